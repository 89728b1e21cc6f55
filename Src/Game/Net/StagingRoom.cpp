/*
 * Takes a player from joining a lobby slot to the running game. Joining fills the player's record
 * and sends its fields; the machine's own slot takes the longer path, which on the host also
 * publishes the game. Update then moves the start forward: it checks the connections, has the map
 * loaded, sets up the factions, waits for the other humans and switches over. Each wait is an
 * early return that a later call tests again, so the steps before it rely on flags and the loading
 * percent to run once. Players are numbered by their place among the counted players throughout.
 */
#include "Src/Game/Net/StagingRoom.h"

#include <cstdio>
#include <cstring>

#include "Src/Game/Net/LobbyPresence.h"
#include "library/net/CQNetSession.h"
#include "library/net/TGameSettings.h"

void CStagingRoom::OnSlotJoined(TMPPlayerData& kPlayer, bool bLocal)
{
    if (bLocal) {
        JoinOwnSlot(kPlayer);
        return;
    }
    // Starts as a non-zero value, so a slot the link gives no value for is handled like a
    // computer's or closed one, not like a human's.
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
    // The host exchanges with every human directly, while a client does so only with slot 0. Other
    // clients' slots are therefore set untimed on a client, and their connection state is left as
    // it was.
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
    // Without pending settings the race and colour stay as they are, and the requested side and
    // position go into the position word as 0.
    if (const TGameSettings* pPending = m_kServices.PendingSettings()) {
        kPlayer.m_iRace = static_cast<int32_t>(pPending->m_uRace);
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
    // Packed before the fields are sent below, because the other machines get the record as it
    // stands at that point.
    kPlayer.m_uPositionWord = TMPPlayerData::PackPosition(kPlayer.Position(), ucPosition, ucSide, 1);
    m_kServices.FillFromProfile(kPlayer);
    char acJoined[128];
    std::snprintf(acJoined, sizeof acJoined, "Player Joined (%s, %d, %d)\r\n", kPlayer.m_strName.GetText(),
                  int(kPlayer.m_bReady), int(kPlayer.m_iRace));
    m_kServices.DebugOutput(acJoined);
    SendPlayerField(kPlayer, FIELD_COUNT);
    if (GetLink().IsHost()) {
        if (const TGameSettings* pSettings = m_kServices.CurrentSettings()) {
            // The name sits in a fixed array that may be filled to its end without a terminator,
            // so strnlen bounds the read before the string is built.
            SetZoneName(std::string(pSettings->m_szName, strnlen(pSettings->m_szName, sizeof pSettings->m_szName)).c_str());
            SetVisibility((pSettings->m_uFlags & TGameSettings::FLAG_VISIBLE) != 0);
        }
        SetGameName(m_kServices.CurrentGameName().GetText());
        SetNetSettings(m_kServices.ReadNetSettings());
        PublishGameKey(GAME_KEY_COUNT);
        PostGameChanged(GAME_ALL);
        return;
    }
    if (m_kServices.IsOnlineLobby() && !kPlayer.m_bReady) {
        const int32_t iType = GetGameType();
        if (iType == 1 || iType == 2)
            m_kServices.PostAutomatchStatistics();
        m_kServices.StartRoomPolling();
    }
}

// Runs in three stretches: until loading has started it watches the connections, then it requests
// the map once, and after that it polls until the map and the other players are ready. Without
// start services or a lobby, or once the game has begun, it does nothing.
void CStagingRoom::Update()
{
    if (!m_pStart || !m_pStart->HasLobby() || m_bStarted)
        return;
    IStagingStartServices& s = *m_pStart;
    if (!IsLoadingStarted()) {
        if (GetStartState() == 1) {
            bool bFailed = false, bPending = false;
            // State 3 is a failure and state 1 is still pending. With states 2, 1, 2 the start
            // state stays 1 and the next call looks again; with 2, 2, 2 it moves on to 2. One 3
            // ends the attempt even while others are pending.
            for (int i = 0; i < int(MAX_SLOTS); ++i)
                if (const TMPPlayerData* p = GetPlayer(i)) {
                    bFailed |= p->m_iConnectionState == 3;
                    bPending |= p->m_iConnectionState == 1;
                }
            if (bFailed) {
                if (GetLink().GetSearchMode() == 1) {
                    s.SendAutoMatchError(18);
                } else {
                    ILobbyUIEvents::Send("GL_CANNOTESTABLISHCONNECTION");
                    s.LeaveGame();
                    s.LeaveStagingRoom();
                }
                // Returns at once so that the automatic start isn't checked after the attempt was
                // given up.
                return;
            }
            if (!bPending)
                SetStartState(2);
        }
        CheckAutoStart();
        return;
    }
    TMPPlayerData* pLocal = GetLocalPlayer();
    if (!pLocal)
        return;
    if (!m_bMapRequested) {
        if (pLocal->m_ucLoadingPercent == 0)
            BeginLoading(s);
        return;
    }
    if (s.IsLoadingMap())
        return;
    // The unsigned difference stays right when the clock wraps. A wait begun at 10000 still holds
    // at 39999 (29999 ms) and ends at 40000, even if the states are still waiting.
    if (s.HasStatistics() && (GetSessionState() == WAIT_WAITING || GetIntentionState() == WAIT_WAITING) &&
        s.Now() - m_uStatisticsWait < STATISTICS_WAIT_MS)
        return;
    if (!s.IsMapLoaded())
        return;
    // The own percent doubles as the mark that this block has run: it is raised to 100 here, so
    // later calls go straight to waiting for the others.
    if (pLocal->m_ucLoadingPercent < 100) {
        s.NetLog("Map Loaded!\r\n");
        GetLink().ShowStatus("StartGame_WaitForPlayers");
        s.HoldEventQueue(true);
        SetLoadingPercent(*pLocal, 100);
        SendPlayerField(*pLocal, 11);
        // BeginLoading stored an empty map name for a random map, and that is what is read back
        // here.
        const bool bRandom = GetMapName().IsEmpty();
        // Counts in the same order as the forces in BeginLoading, so faction n belongs to the
        // player whose force was entry n.
        int iNumber = 0;
        for (TMPPlayerData* p : CountedPlayers())
            s.SetUpFaction(++iNumber, EffectiveSlotValue(*p), *p, bRandom);
        s.FinishFactions();
        // Only humans on a valid position are announced; computers and players without a position
        // are passed over.
        for (TMPPlayerData* p : CountedPlayers()) {
            if (EffectiveSlotValue(*p) != 0 || p->Position() < 1 || p->Position() > MAX_POSITIONS)
                continue;
            TLobbyUIArgs args;
            if (!p->m_strName.IsEmpty())
                args.emplace_back("argName", TLobbyUIValue::Text(p->m_strName.GetText()));
            args.emplace_back("argIndex", TLobbyUIValue::Number(p->Position()));
            args.emplace_back("argColor", TLobbyUIValue::Number(p->m_uColorValue));
            ILobbyUIEvents::Send("GL_PLAYERSET", args);
        }
    }
    if (!WaitForPlayers(s))
        return;
    // Versions.
    for (TMPPlayerData* p : CountedPlayers())
        if (EffectiveSlotValue(*p) == 0 && p->m_uChecksum != pLocal->m_uChecksum)
            s.AddChatLine(ReplaceFirstMarker(s.LocalText("net_checksumdifferent"), p->m_strName.GetText()));
    if (s.HasStatistics()) {
        // The number rises before the test for a human, so it still matches the faction: for a
        // human, a computer and a human, the reports go to 1 and 3.
        int iNumber = 0;
        for (TMPPlayerData* p : CountedPlayers()) {
            ++iNumber;
            if (EffectiveSlotValue(*p) == 0)
                s.GiveReportIntention(iNumber, p->m_vecReportData);
        }
    }
    const int32_t iType = GetGameType();
    s.BeginGame(StagingMinEventsOffset(s.MapStep(), GetNetSettings().m_uMinEventsOffset),
                GetLink().IsHost() && iType >= 0 && iType <= 3);
    m_bStarted = true;
    ILobbyUIEvents::Send("GL_START");
}

// Prepares and requests the map. The counted players are taken once into a list, and all numbers
// below come from that list, so forces, factions and the local number agree.
void CStagingRoom::BeginLoading(IStagingStartServices& s)
{
    TMPPlayerData* pLocal = GetLocalPlayer();
    s.StopAutoMatch();
    m_bMultiplayer = HasSeveralHumans();
    // Both states are set to waiting before the clock is noted, since Update measures its longest
    // statistics wait from this moment.
    if (s.HasStatistics()) {
        SetSessionState(WAIT_WAITING);
        SetIntentionState(WAIT_WAITING);
        m_uStatisticsWait = s.Now();
        if (GetLink().IsHost())
            s.CreateCompetitionSession();
    }
    // With fewer than two humans the game can still count as multiplayer when that mode is forced.
    // The flag must be final here, as the log switches and the game session depend on it.
    if (m_bMultiplayer)
        s.CheckMessageOfTheDay();
    else
        m_bMultiplayer = StagingIsMultiplayer(false, s.IsMultiplayerForced());
    const TNetSettings& kNet = GetNetSettings();
    if (m_bMultiplayer)
        s.SetNetLogFlags(kNet.m_bNetLogs, kNet.m_bKillingNetLogs, kNet.m_bBackwardLogs);

    TMapStartParams params = MakeStartParams(GetMapName().GetText(), pLocal->m_iRace);
    const std::vector<TMPPlayerData*> vecCounted = CountedPlayers();
    // The lobby forgets a slot once its connection closes, which may come
    // before this machine's version check: from here on the kept value
    // says who is human.
    for (TMPPlayerData* p : vecCounted)
        p->m_iSlotOverride = EffectiveSlotValue(*p);
    // One-based, while the session wants a zero-based index: a local player third in the list
    // gives local slot 3 and session index 2.
    int iLocalNumber = 0;
    for (size_t i = 0; i < vecCounted.size(); ++i)
        if (vecCounted[i] == pLocal)
            iLocalNumber = static_cast<int>(i) + 1;
    params.m_ucLocalSlot = static_cast<uint8_t>(iLocalNumber);
    params.m_ucSecondSlot = static_cast<uint8_t>(pLocal->Side());
    params.m_ucTotalPlayers = static_cast<uint8_t>(vecCounted.size());
    if (m_bMultiplayer) {
        // The indices must be assigned before peers are added. The player itself, computers and
        // players with index 255 get no peer; if the session can't be opened, loading goes on
        // without peers.
        AssignQueueIndices();
        if (s.OpenGameSession(static_cast<uint8_t>(iLocalNumber - 1), kNet))
            for (TMPPlayerData* p : vecCounted)
                if (p != pLocal && p->m_ucQueuePlayer != 255 && EffectiveSlotValue(*p) == 0)
                    s.AddGamePeer(p->m_ucQueuePlayer, p->m_ucLobbySlot);
    }
    if (kNet.m_bNetLogs)
        s.NetLog("CloseMap!\r\n");
    s.CloseMap();
    // Forces are added in rising order from 1, after the local slot and the total are set.
    // AddPlayerForce needs this: it saves the local force at number 1 and drops it at the last
    // number.
    int iNumber = 0;
    for (TMPPlayerData* p : vecCounted)
        s.AddPlayerForce(params, ++iNumber, *p);
    const TStagingMapChoice kMap = ResolveStagingMap(GetMapName().GetText(), GetGameType() != 6,
                                                     GetZoneName().GetText(), GetGameType(),
                                                     [&s](const char* psz) { return s.FileExists(psz); });
    char acLine[256];
    if (!kMap.m_bRandom) {
        params.m_strMapName = kMap.m_strMapPath;
        StoreMapName(kMap.m_strMapPath.GetText());
        std::snprintf(acLine, sizeof acLine, "MAP: %s\r\n", kMap.m_strMapPath.GetText());
    } else {
        // The empty name is kept in the room as well, because Update later recognises a random map
        // by it.
        params.m_strMapName = "";
        StoreMapName("");
        params.m_bRandomMap = true;
        params.m_strTemplate = kMap.m_strTerrainSet;
        std::snprintf(acLine, sizeof acLine, "Random MAP (Terrain Set): %s\r\n", kMap.m_strTerrainSet.GetText());
    }
    s.NetLog(acLine);
    s.ClearItemMarks();
    m_bMapRequested = true;
    SendPlayerField(*pLocal, 11);
    s.NetLog("LoadMap!\r\n");
    s.StartMap(params);
}

// Works in two phases: first the other humans must have loaded, then their lobby connections must
// close. Returns false while either is unfinished and is called again on the next update.
bool CStagingRoom::WaitForPlayers(IStagingStartServices& s)
{
    if (m_bAllLoaded)
        return true;
    // The host closes its connections only after its own wait for loading is over, so on a client
    // a closed slot 0 ends the wait for percentages.
    const bool bHostGone = !GetLink().IsHost() && s.IsLobbyPeerClosed(0);
    // A player whose connection is closed no longer counts, so someone who left during loading
    // doesn't hold up the rest.
    if (!bHostGone)
        for (TMPPlayerData* p : CountedPlayers())
            if (EffectiveSlotValue(*p) == 0 && p != GetLocalPlayer() && !s.IsLobbyPeerClosed(p->m_ucLobbySlot) &&
                p->m_ucLoadingPercent < 100)
                return false;
    // Disconnects once and notes the time; later calls only watch the connections close.
    if (!IsClosingStarted()) {
        for (TMPPlayerData* p : CountedPlayers())
            if (EffectiveSlotValue(*p) == 0 && p != GetLocalPlayer())
                s.DisconnectLobbyPeer(p->m_ucLobbySlot);
        SetClosingStarted();
        m_uClosingStart = s.Now();
    }
    // With a closing start of 1000, the time 6000 still waits, as 5000 isn't more than the limit;
    // 6001 goes on and logs each connection that is still open.
    const bool bClosingOver = s.Now() - m_uClosingStart > CLOSING_WAIT_MS;
    for (TMPPlayerData* p : CountedPlayers())
        if (EffectiveSlotValue(*p) == 0 && p != GetLocalPlayer() && !s.IsLobbyPeerClosed(p->m_ucLobbySlot)) {
            if (!bClosingOver)
                return false;
            char acText[96];
            std::snprintf(acText, sizeof acText, "Lobby connection %d not closed in time\r\n", int(p->m_ucLobbySlot));
            s.NetLog(acText);
        }
    m_bAllLoaded = true;
    return true;
}
