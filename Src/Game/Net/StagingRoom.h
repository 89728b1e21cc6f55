#pragma once
// The staging room of the running front-end: what a slot taken in the lobby
// sets up (the joining sequence), over the lobby's session, the profile and
// the application's settings.
#include <cstdint>
#include <string>
#include <vector>

#include "Src/Game/App/TMapStartParams.h"
#include "Src/Game/Net/GameLobbyPlayers.h"
#include "library/foundation/CQString.h"

class CQNetSession;
struct TGameSettings;

class IStagingServices
{
public:
    virtual ~IStagingServices() = default;
    // The lobby's own session; null without one.
    virtual CQNetSession* LobbySession() = 0;
    virtual CQString LobbyPlayerName() = 0;
    // The lobby's pending game record's settings (the game being joined),
    // and the current game's; null without.
    virtual const TGameSettings* PendingSettings() = 0;
    virtual const TGameSettings* CurrentSettings() = 0;
    virtual CQString CurrentGameName() = 0;
    // The lobby's public and private addresses with the lobby's port.
    virtual void FillOwnAddresses(TMPPlayerData& kPlayer) = 0;
    // The items of the player's race, user data, preferences and logo from
    // the current profile.
    virtual void FillFromProfile(TMPPlayerData& kPlayer) = 0;
    virtual void RefreshPresence() = 0;
    // "netlogs_enabled" ... "mp_min_events_offs" of the settings.
    virtual CGameLobby::TNetSettings ReadNetSettings() = 0;
    virtual bool IsOnlineLobby() = 0;
    virtual void PostAutomatchStatistics() = 0;
    virtual void StartRoomPolling() = 0;
    virtual void DebugOutput(const char* pszText) = 0;
};

// What the start of the game needs of the lobby, the application and its map.
class IStagingStartServices
{
public:
    virtual ~IStagingStartServices() = default;
    virtual bool HasLobby() = 0;
    // The lobby ends any automatch without a notification.
    virtual void StopAutoMatch() = 0;
    virtual void SendAutoMatchError(int32_t iCode) = 0;
    virtual void LeaveGame() = 0;
    virtual void LeaveStagingRoom() = 0;
    // Only the online lobby with its competition service.
    virtual bool HasStatistics() = 0;
    virtual void CreateCompetitionSession() = 0;
    virtual void CheckMessageOfTheDay() = 0;
    // "mpmode_enabled".
    virtual bool IsMultiplayerForced() = 0;
    virtual void SetNetLogFlags(bool bNetLogs, bool bKilling, bool bBackward) = 0;
    // The game's own session on the lobby's socket with its event queue;
    // peers by event-queue index from the lobby session's addresses.
    virtual bool OpenGameSession(uint8_t ucLocalIndex, const CGameLobby::TNetSettings& kNet) = 0;
    virtual void AddGamePeer(uint8_t ucQueueIndex, uint8_t ucLobbySlot) = 0;
    virtual void CloseMap() = 0;
    // The player's force in the start parameters (1-based number).
    virtual void AddPlayerForce(TMapStartParams& params, int iNumber, const TMPPlayerData& kPlayer) = 0;
    virtual bool FileExists(const char* pszPath) = 0;
    virtual void ClearItemMarks() = 0;
    virtual void StartMap(const TMapStartParams& params) = 0;
    virtual bool IsLoadingMap() = 0;
    virtual bool IsMapLoaded() = 0;
    // The map's event queue held back (or released).
    virtual void HoldEventQueue(bool bHold) = 0;
    // The map's faction of the number: enabled, computer (values 3 and 4)
    // or human, the colour value on a random map, and the side.
    virtual void SetUpFaction(int iNumber, int32_t iSlotValue, const TMPPlayerData& kPlayer, bool bRandomMap) = 0;
    // The faction colours set up and MAP_LOADED posted.
    virtual void FinishFactions() = 0;
    virtual bool IsLobbyPeerClosed(int iSlot) = 0;
    virtual void DisconnectLobbyPeer(int iSlot) = 0;
    virtual void AddChatLine(const std::string& strText) = 0;
    virtual std::string LocalText(const char* pszKey) = 0;
    virtual void GiveReportIntention(int iNumber, const std::vector<uint8_t>& vecData) = 0;
    // The switch to the game's own session: the queue's minimum offset, the
    // lobby without its socket, the map view shown; reported when the host
    // starts a game of type 0 to 3.
    virtual void BeginGame(float fMinEventsOffset, bool bReport) = 0;
    virtual float MapStep() = 0;
    virtual uint32_t Now() = 0;
    virtual void NetLog(const char* pszText) = 0;
};

class CStagingRoom : public CGameLobby
{
public:
    enum : uint32_t { PEER_INTERVAL_MS = 1000, PEER_TIMEOUT_MS = 20000 };

    enum : uint32_t { STATISTICS_WAIT_MS = 30000 };
    // The longest wait for the lobby connections to close once the closing
    // started: a close the other side began, whose last answer was lost
    // after it left, never completes.
    enum : uint32_t { CLOSING_WAIT_MS = 5000 };

    CStagingRoom(IStagingLobbyLink& kLink, IStagingServices& kServices) : CGameLobby(kLink), m_kServices(kServices) {}
    void SetStartServices(IStagingStartServices* pStart) { m_pStart = pStart; }
    bool IsMultiplayer() const { return m_bMultiplayer; }
    bool IsMapRequested() const { return m_bMapRequested; }
    // The game began; the front-end deletes the room.
    bool HasStarted() const { return m_bStarted; }

protected:
    void OnSlotJoined(TMPPlayerData& kPlayer, bool bLocal) override;
    void Update() override;

private:
    void JoinOwnSlot(TMPPlayerData& kPlayer);
    void BeginLoading(IStagingStartServices& s);
    bool WaitForPlayers(IStagingStartServices& s);

    IStagingServices& m_kServices;
    IStagingStartServices* m_pStart = nullptr;
    bool m_bMultiplayer = false;
    bool m_bMapRequested = false;
    bool m_bAllLoaded = false;
    bool m_bStarted = false;
    uint32_t m_uStatisticsWait = 0;
    uint32_t m_uClosingStart = 0;
};
