#pragma once
// The multiplayer front-end: the process's one lobby (the lobby layer's
// current one), the staging room and the command channel, the lobby's
// notifications turned into interface events and commands, and what the
// staging room needs of the lobby and the application. The script table net
// works on it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/Net/CommandChannel.h"
#include "Src/Game/Net/LobbyNotifications.h"
#include "Src/Game/Net/StagingRoom.h"
#include "library/foundation/CQString.h"
#include "library/net/CQSocialLobby.h"

class CLANLobby;
class CQVarObject;

// What the front-end needs of the application and the player's profile. The
// defaults stand for an application without profile, settings or map.
class INetFrontEndHost
{
public:
    virtual ~INetFrontEndHost() = default;
    virtual CQString ProfileName() { return CQString(); }
    virtual void SaveProfile() {}
    // A named integer of the application's settings; false when absent.
    virtual bool ConfigInt(const char* /*pszName*/, int32_t& /*rValue*/) { return false; }
    virtual uint32_t GameDataChecksum() { return 0; }
    virtual uint32_t Now();
    // The profile's "accdev" value.
    virtual int32_t AccDev() { return 0; }
    // The profile's preference object (its child "player_logo"); null without.
    virtual CQVarObject* ProfilePreferences() { return nullptr; }
    // The local record's items from the profile; the front-end adds the user
    // data, preferences and logo of ProfileTreeText and ProfilePreferences.
    virtual void FillFromProfile(TMPPlayerData& kPlayer) { FillItemsForRace(kPlayer); }
    // The profile's items of the record's race into its item list.
    virtual void FillItemsForRace(TMPPlayerData& /*kPlayer*/) {}
    // The profile's user data (4) or preferences (5) as data-tree text.
    virtual CQString ProfileTreeText(int /*iField*/) { return CQString(); }
    // The profile name check; rExists when a local profile of that name is
    // the reason of a refusal.
    virtual bool ValidateProfileName(const char* /*pszName*/, bool& rExists)
    {
        rExists = false;
        return false;
    }
    // The application's map's event queue: 0 no map or no queue, 1 a
    // multiplayer queue, 2 another.
    virtual int MapQueueKind() { return 0; }
    // The application's current game kind (0 practice ... 4 mission).
    virtual int32_t GameKind() { return 6; }
    virtual bool HasPatchAddress() { return false; }
    virtual std::string LocalText(const char* pszKey) { return pszKey ? pszKey : ""; }
    virtual void DebugOutput(const char* /*pszText*/) {}
    // The front-end took a new lobby: the application polls it.
    virtual void LobbyAdopted() {}
    // A new LAN lobby (it becomes the lobby layer's current one).
    virtual CLANLobby* NewLANLobby();
    // The start of a game; null: the staging room does not start maps.
    virtual IStagingStartServices* StartServices() { return nullptr; }
    virtual TMapInfoSources MapSources() { return TMapInfoSources(); }
    // The colour value (0xRRGGBB) of the interface's "PlayerColors" for the
    // 1-based colour number; 0 without an interface.
    virtual uint32_t PlayerColorValue(int /*iNumber*/) { return 0; }
};

class CNetFrontEnd : public ILobbyFrontEnd, public ICommandChannelLobby
{
public:
    enum : uint16_t { DEFAULT_LAN_GAME_PORT = 26500, DEFAULT_GAME_PORT = 26600 };
    enum : uint32_t { IDLE_WAIT_MS = 5000, AUTOMATCH_CANCEL_MS = 2000 };

    explicit CNetFrontEnd(INetFrontEndHost& kHost);
    ~CNetFrontEnd() override;
    CNetFrontEnd(const CNetFrontEnd&) = delete;
    CNetFrontEnd& operator=(const CNetFrontEnd&) = delete;

    // The process's front-end, or null; the net functions do nothing without.
    static CNetFrontEnd* GetCurrent();
    static void SetCurrent(CNetFrontEnd* pFrontEnd);

    INetFrontEndHost& Host() { return m_kHost; }
    CQSocialLobby* GetLobby() const { return m_pLobby; }
    CLANLobby* GetLANLobby() const;
    CStagingRoom* GetRoom() const { return m_spRoom.get(); }
    TCommandChannel* GetChannel() const { return m_spChannel.get(); }
    CLobbyNotifications& Notifications() { return *m_spNotes; }
    ICommandExecutor& Executor();
    uint16_t GetGamePort() const { return m_uGamePort; }

    // The lobby becomes the front-end's: the three callbacks go in.
    void AdoptLobby(CQSocialLobby* pLobby, uint16_t uGamePort);
    // Shuts the lobby down and forgets it; a later poll deletes it once it
    // asks to be.
    void ForgetLobby();
    // The application's poll: deletes a lobby that asks to be, else updates
    // the current one.
    void Poll();
    void NewChannel(const char* pszNick);
    void DestroyChannel() { m_spChannel.reset(); }
    // "net_lan_game_port" or "net_game_port", else its default.
    uint16_t ReadPort(const char* pszSetting, uint16_t uDefault);
    // The staging room's view of the lobby's current game (type, maximum).
    void SyncRoomGame();
    // The lobby's current game's settings when it carries a whole record.
    TGameSettings* CurrentGameSettingsRecord();
    // The current game type: 6 without a current game with settings.
    int32_t CurrentType();
    // Any staging room goes and a new one is made.
    CStagingRoom* MakeRoom();
    // GL_EXIT, GL_SHOWLOBBY, the status cleared, the room deleted (after
    // the call when the room is the caller), the presence refreshed.
    void LeaveStaging();
    // While the lobby is leaving (at most IDLE_WAIT_MS) it updates; then
    // the staging room is left and the UDP lobby's own Close runs.
    void WaitIdle();
    // The chat marker of "accdev" in front of the text.
    std::string MarkChat(const char* pszText);
    void PublishLogo();
    bool IsLobbySearching();

    void OnNotification(const CQLobby::TNotification& k);
    static void NotificationCallback(const CQLobby::TNotification* pNotification);
    static int32_t JoinFilterCallback(const CQLobby::TGameInfo* pGame, const char* pszPassword);
    static bool KeyFilterCallback(int iSlot, int iKey, const CQLobby::TKeyTable* pKeys);

    // ILobbyFrontEnd
    bool IsInGame() override;
    bool HasStagingRoom() override { return m_spRoom != nullptr; }
    int32_t CurrentGameType() override;
    bool HasCurrentGame() override;
    bool IsSearching() override { return IsLobbySearching(); }
    uint32_t GetGameInvitationCount() override;
    int32_t GetSearchMode() override;
    void AnswerGameInvitation(const char* pszInviter, int32_t iAnswer) override;
    void LeaveGame() override;
    void LeaveStagingRoom() override { LeaveStaging(); }
    void NewStagingRoom() override { MakeRoom(); }
    void QueueBrowse(uint64_t uHandle, uint32_t uTransportId, bool bAdded) override;
    const char* CommandChannelName() override;
    void OnCommandChannelJoined() override;
    uint32_t GetGameCount() override;
    const CQLobby::TGameInfo* GetListedGame(uint32_t uIndex) override;
    void DebugOutput(const char* pszText) override { m_kHost.DebugOutput(pszText); }
    void AddInGameChat(const std::string& /*strText*/) override {}
    std::string PatchAddress() override { return std::string(); }
    void ShutDownLobby() override { ForgetLobby(); }
    std::string LobbyPlayerName() override;
    void LocalAddresses(std::string& strExternal, std::string& strInternal) override;
    std::string VersionText() override { return std::string(); }
    uint32_t GameDataChecksum() override { return m_kHost.GameDataChecksum(); }
    void LogOnlineEvent(const char* /*pszKind*/, const std::string& /*strRecord*/) override {}
    void SetProfileName(const std::string& /*strName*/) override {}
    void RefreshPresence() override {}
    void PublishPlayerLogo() override { PublishLogo(); }
    void ReportError(int32_t iCode, bool bToOthers) override;
    int32_t PendingGameType() override;
    bool IsHost() override;
    int32_t PlayingSlotCount() override;
    void SetExpectedPlayers(int32_t /*iCount*/) override {}
    void MarkPendingAutomatch() override {}
    void PostStagingSides() override {}
    bool StartFindingGames() override { return false; }
    bool HasGameSettings() override;
    uint32_t StartWaitingForPlayers() override;
    void StoreLogo(const char* pszNick, CQVarObjectPtr spLogo) override;
    void NoticeLogo(const char* pszNick) override;
    void LoadPlayerProfile(const void* /*pData*/, uint32_t /*uSize*/, const char* /*pszNick*/) override {}
    void OnCompetitionSession(bool /*bCreated*/) override {}
    void OnReportIntention(bool /*bOk*/, const void* /*pData*/, uint32_t /*uSize*/) override {}

    // ICommandChannelLobby
    void SendInternalCommand(const char* pszKey, const char* pszText) override;
    void EnterChannel(const char* pszName) override;
    void LeaveChannel(const char* pszName) override;

    class CExecutor;
    class CServices;
    class CLink;

private:
    void DeleteRoom();

    INetFrontEndHost& m_kHost;
    CQSocialLobby* m_pLobby = nullptr;
    uint16_t m_uGamePort = DEFAULT_LAN_GAME_PORT;
    std::unique_ptr<CExecutor> m_spExecutor;
    std::unique_ptr<CServices> m_spServices;
    std::unique_ptr<IStagingLobbyLink> m_spLink;
    std::unique_ptr<CStagingRoom> m_spRoom;
    std::unique_ptr<TCommandChannel> m_spChannel;
    std::unique_ptr<CLobbyNotifications> m_spNotes;
    // Depth of calls into the room; a room left meanwhile goes afterwards.
    int m_iRoomCalls = 0;
    std::vector<std::unique_ptr<CStagingRoom>> m_vecRoomsToDelete;
};
