/*
 * Reacts to a slot being joined in a multiplayer staging room. The local player's slot is filled
 * in, sent out and, on the host, followed by the game's own settings. Another slot is either
 * complete at once or belongs to a peer whose connection is then set up.
 */
#include "Src/Game/StagingRoom.h"

#include <cstdio>
#include <cstring>

#include "library/net/CQNetSession.h"
#include "library/net/TGameSettings.h"

void CStagingRoom::OnSlotJoined(TMPPlayerData& kPlayer, bool bLocal)
{
    if (bLocal) {
        JoinOwnSlot(kPlayer);
        return;
    }
    // Preset to a non-zero value, so the slot counts as a peer's only if the link actually writes
    // 0.
    int32_t iValue = 8;
    GetLink().GetSlotValue(kPlayer.m_ucLobbySlot, &iValue);
    if (iValue != 0) {
        // A computer's or a closed slot is complete at once: the host sends
        // its fields with empty preferences.
        if (GetLink().IsHost())
            SendPlayerField(kPlayer, FIELD_COUNT);
        UpdateGameCounts();
        m_kServices.RefreshPresence();
        return;
    }
    CQNetSession* pSession = m_kServices.LobbySession();
    // The host treats every peer as direct, a client only slot 0. On a client, slot 3 is therefore
    // set untimed and keeps its connection state.
    const bool bDirect = GetLink().IsHost() || kPlayer.m_ucLobbySlot == 0;
    if (pSession)
        pSession->SetPeerTimed(kPlayer.m_ucLobbySlot, bDirect);
    if (bDirect)
        kPlayer.m_iConnectionState = 2;
}

void CStagingRoom::JoinOwnSlot(TMPPlayerData& kPlayer)
{
    GetLink().ShowStatus(nullptr);
    kPlayer.m_iConnectionState = 2;
    if (CQNetSession* pSession = m_kServices.LobbySession())
        pSession->SetTimeouts(PEER_INTERVAL_MS, PEER_TIMEOUT_MS);
    kPlayer.m_strName = m_kServices.LobbyPlayerName();
    uint8_t ucSide = 0, ucPosition = 0;
    if (const TGameSettings* pPending = m_kServices.PendingSettings()) {
        kPlayer.m_iRace = static_cast<int32_t>(pPending->m_uRace);
        // COLOUR_NONE means no request, so the colour already in the record stays.
        if (pPending->m_ucColour != TGameSettings::COLOUR_NONE)
            kPlayer.m_ucColor = pPending->m_ucColour;
        char acText[64];
        std::snprintf(acText, sizeof acText, "Automatch (IN GAME): Own Race set to : %d", kPlayer.m_iRace);
        GetLink().Log(acText);
        ucSide = pPending->m_ucRequestedSide;
        ucPosition = pPending->m_ucRequestedPosition;
    }
    kPlayer.m_bReady = 0;
    m_kServices.FillOwnAddresses(kPlayer);
    // The current position is packed back in with the requested position and side, which are both
    // 0 without pending settings.
    kPlayer.m_uPositionWord = TMPPlayerData::PackPosition(kPlayer.Position(), ucPosition, ucSide, 1);
    m_kServices.FillFromProfile(kPlayer);
    char acJoined[128];
    std::snprintf(acJoined, sizeof acJoined, "Player Joined (%s, %d, %d)\r\n", kPlayer.m_strName.GetText(),
                  int(kPlayer.m_bReady), int(kPlayer.m_iRace));
    m_kServices.DebugOutput(acJoined);
    // Sent only after name, race, addresses, position and profile are filled in; a field changed
    // later needs a send of its own.
    SendPlayerField(kPlayer, FIELD_COUNT);
    if (GetLink().IsHost()) {
        if (const TGameSettings* pSettings = m_kServices.CurrentSettings()) {
            // The name may fill its array without a terminator, so strnlen bounds the read and the
            // string adds one. The temporary lives only for this call.
            SetZoneName(std::string(pSettings->m_szName, strnlen(pSettings->m_szName, sizeof pSettings->m_szName)).c_str());
            SetVisibility((pSettings->m_uFlags & TGameSettings::FLAG_VISIBLE) != 0);
        }
        SetGameName(m_kServices.CurrentGameName().GetText());
        SetNetSettings(m_kServices.ReadNetSettings());
        // Published after the name, visibility and net settings are set, so that the keys go out
        // with the new values.
        PublishGameKey(GAME_KEY_COUNT);
        PostGameChanged(GAME_ALL);
        return;
    }
    if (m_kServices.IsOnlineLobby() && !kPlayer.m_bReady) {
        // Only types 1 and 2 post the statistics; polling starts for any type.
        const int32_t iType = GetGameType();
        if (iType == 1 || iType == 2)
            m_kServices.PostAutomatchStatistics();
        m_kServices.StartRoomPolling();
    }
}
