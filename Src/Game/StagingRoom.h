#pragma once
// The staging room of the running front-end: what a slot taken in the lobby
// sets up (the joining sequence), over the lobby's session, the profile and
// the application's settings.
#include <cstdint>

#include "Src/Game/GameLobbyPlayers.h"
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

class CStagingRoom : public CGameLobby
{
public:
    enum : uint32_t { PEER_INTERVAL_MS = 1000, PEER_TIMEOUT_MS = 20000 };

    CStagingRoom(IStagingLobbyLink& kLink, IStagingServices& kServices) : CGameLobby(kLink), m_kServices(kServices) {}

protected:
    void OnSlotJoined(TMPPlayerData& kPlayer, bool bLocal) override;

private:
    void JoinOwnSlot(TMPPlayerData& kPlayer);

    IStagingServices& m_kServices;
};
