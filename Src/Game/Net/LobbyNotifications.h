#pragma once
// The lobby's notifications turned into named events of the multiplayer
// interface: the game list (GAMEADDED, GAMEUPDATED, GAMEREMOVED), join
// results, chat, invitations, automatch, buddies, records and the online
// connection and log-in.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Src/Game/Net/LobbyPresence.h"
#include "Src/Game/Net/LobbyUIEvents.h"
#include "library/foundation/CQVarObject.h"
#include "library/net/CQLobby.h"

struct TGameSettings;

// Posts the interface's event for a refused join (the join filter's and the
// lobby's refusal codes); other codes post nothing.
void PostJoinRefusalEvent(int32_t iResult);

// What the notifications need of the front-end and its lobby.
class ILobbyFrontEnd
{
public:
    virtual ~ILobbyFrontEnd() = default;
    virtual bool IsInGame() = 0;
    virtual bool HasStagingRoom() = 0;
    // The game type being set up (1 and 2: automatch); -1 for none.
    virtual int32_t CurrentGameType() = 0;
    virtual bool HasCurrentGame() = 0;
    virtual bool IsSearching() = 0;
    virtual uint32_t GetGameInvitationCount() = 0;
    virtual int32_t GetSearchMode() = 0;
    virtual void AnswerGameInvitation(const char* pszInviter, int32_t iAnswer) = 0;
    // The lobby leaves its game; the staging room is left.
    virtual void LeaveGame() = 0;
    virtual void LeaveStagingRoom() = 0;
    // Any staging room goes and a new, empty one is made.
    virtual void NewStagingRoom() = 0;
    // The browse command through the command channel; it comes back to
    // CLobbyNotifications::OnBrowseReturned.
    virtual void QueueBrowse(uint64_t uHandle, uint32_t uTransportId, bool bAdded) = 0;
    // The command channel's own channel name; null without one.
    virtual const char* CommandChannelName() = 0;
    virtual void OnCommandChannelJoined() = 0;
    virtual uint32_t GetGameCount() = 0;
    virtual const CQLobby::TGameInfo* GetListedGame(uint32_t uIndex) = 0;
    virtual void DebugOutput(const char* pszText) = 0;

    // Online connection and log-in.
    // A line of the in-game chat.
    virtual void AddInGameChat(const std::string& strText) = 0;
    virtual std::string PatchAddress() = 0;
    // The lobby's callback is removed, then the lobby shut down, deleted and
    // forgotten.
    virtual void ShutDownLobby() = 0;
    // The lobby's player name and the local external and internal IPv4
    // addresses in dotted form.
    virtual std::string LobbyPlayerName() = 0;
    virtual void LocalAddresses(std::string& strExternal, std::string& strInternal) = 0;
    // "%d.%d.%d (%s-%d)" of the application's version record.
    virtual std::string VersionText() = 0;
    virtual uint32_t GameDataChecksum() = 0;
    // A record of the online event log.
    virtual void LogOnlineEvent(const char* pszKind, const std::string& strRecord) = 0;
    virtual void SetProfileName(const std::string& strName) = 0;
    virtual void RefreshPresence() = 0;
    virtual void PublishPlayerLogo() = 0;
    // The lobby's ReportError.
    virtual void ReportError(int32_t iCode, bool bToOthers) = 0;

    // Automatch.
    // The type of the lobby's pending game record's settings; -1 for none.
    virtual int32_t PendingGameType() = 0;
    virtual bool IsHost() = 0;
    virtual int32_t PlayingSlotCount() = 0;
    // The lobby's expected player count, and the current game's maximum when
    // there is one.
    virtual void SetExpectedPlayers(int32_t iCount) = 0;
    // Automatch 1, auto-start 1 and the local player's race into the pending
    // settings.
    virtual void MarkPendingAutomatch() = 0;
    // AUTOFINDGAME_PLAYERSCHANGED from the staging room.
    virtual void PostStagingSides() = 0;
    // An online lobby starts finding games on the game port: true then.
    virtual bool StartFindingGames() = 0;
    // Pending settings, or a current game with settings.
    virtual bool HasGameSettings() = 0;
    // The staging room waits for players; the wait's start tick.
    virtual uint32_t StartWaitingForPlayers() = 0;
    // The staging room's logos by nick.
    virtual void StoreLogo(const char* pszNick, CQVarObjectPtr spLogo) = 0;
    virtual void NoticeLogo(const char* pszNick) = 0;

    // Records of the online service.
    virtual void LoadPlayerProfile(const void* pData, uint32_t uSize, const char* pszNick) = 0;
    // Host with a staging room: session state 2 (created) or 3, and game key
    // 12 published.
    virtual void OnCompetitionSession(bool bCreated) = 0;
    // The report intention record arrived (bOk) or failed.
    virtual void OnReportIntention(bool bOk, const void* pData, uint32_t uSize) = 0;
};

class CLobbyNotifications
{
public:
    enum : uint32_t
    {
        GAME_LISTED = 1u << 28,
        GAME_ANNOUNCED = 1u << 29,
    };

    CLobbyNotifications(ILobbyFrontEnd& kFrontEnd, TMapInfoSources kSources)
        : m_kFrontEnd(kFrontEnd), m_kSources(std::move(kSources))
    {
    }

    void OnLobbyNotification(const CQLobby::TNotification& kNotification);
    // The browse command came back: GAMEADDED or GAMEUPDATED for the game
    // with that handle and transport id, if it is still listed.
    void OnBrowseReturned(uint64_t uHandle, uint32_t uTransportId, bool bAdded);
    // The game's handle (given out on first use, from 1); 0 for null.
    uint64_t HandleOf(const CQLobby::TGameInfo* pGame);
    // The listed game of the handle, or null.
    const CQLobby::TGameInfo* GameOfHandle(uint64_t uHandle);
    // The twelve automatch counters [players per side][kind][invite-only].
    TLobbyUITable AutomatchStatistics();
    // The game's settings when it carries a whole record.
    static const TGameSettings* SettingsOf(const CQLobby::TGameInfo& kGame);
    static const char* GameTypeName(uint32_t uType);

private:
    void OnGameList(uint32_t uCode, CQLobby::TGameInfo* pGame);
    void OnJoinResult(int32_t iResult);
    void OnChat(const CQLobby::TNotification& k);
    void OnInvitation(const CQLobby::TNotification& k);
    void OnOnline(const CQLobby::TNotification& k);
    void OnLoginFinished(int32_t iResult);
    void OnAutomatch(const CQLobby::TNotification& k);
    void OnPlayerKeys(const CQLobby::TNotification& k);
    void OnBuddy(const CQLobby::TNotification& k);
    void OnRecords(const CQLobby::TNotification& k);
    void OnVersion(const CQLobby::TNotification& k);
    std::string Localised(const char* pszKey) const;
    TLobbyUITable GameTable(const CQLobby::TGameInfo& kGame, uint64_t uHandle);
    void ForgetGame(const CQLobby::TGameInfo* pGame);

    ILobbyFrontEnd& m_kFrontEnd;
    TMapInfoSources m_kSources;
    // Handles by game record, in the order given out.
    std::vector<std::pair<const CQLobby::TGameInfo*, uint64_t>> m_vecHandles;
    uint64_t m_uNextHandle = 1;
};
