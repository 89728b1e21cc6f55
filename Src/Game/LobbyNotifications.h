#pragma once
// The lobby's notifications turned into named events of the multiplayer
// interface: the game list (GAMEADDED, GAMEUPDATED, GAMEREMOVED), join
// results, chat, invitations and the automatch statistics.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Src/Game/LobbyPresence.h"
#include "Src/Game/LobbyUIEvents.h"
#include "library/net/CQLobby.h"

struct TGameSettings;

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
    TLobbyUITable GameTable(const CQLobby::TGameInfo& kGame, uint64_t uHandle);
    void ForgetGame(const CQLobby::TGameInfo* pGame);

    ILobbyFrontEnd& m_kFrontEnd;
    TMapInfoSources m_kSources;
    // Handles by game record, in the order given out.
    std::vector<std::pair<const CQLobby::TGameInfo*, uint64_t>> m_vecHandles;
    uint64_t m_uNextHandle = 1;
};
