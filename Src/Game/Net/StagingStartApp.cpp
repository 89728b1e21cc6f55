/*
 * Carries out the staging room's start requests on the running application, the lobby and the
 * game's own session. The session is opened first, then given its peers, and its queue is handed
 * to the map at the start. While the session object lives, the factions pass their colours and
 * names to that queue. The switch moves the lobby's socket over and drops the session object, so a
 * null session means either no network game or one already switched. Application, map and lobby
 * are looked up on each call, and their absence is mostly answered by doing nothing or by a
 * neutral value.
 */
#include "Src/Game/Net/StagingStartApp.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMapStart.h"
#include "Src/Common/World/SyncLog.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameEventQueue.h"
#include "Src/Game/Net/NetFrontEnd.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLog.h"
#include "library/net/CQMPEventQueue.h"
#include "library/net/CQNetSession.h"

namespace
{
// Gives null while the application is still loading, so the callers never work on a map that is
// only partly there.
IGameMapStart* StagingAppMap()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp && !pApp->IsLoading() ? pApp->GetGameMap() : nullptr;
}
}  // namespace

// Slot values other than 0, 3 and 4 leave the computer flag untouched. An empty name and a map
// that isn't random likewise leave the faction's existing name and colour in place.
void SetUpStagingFaction(IMapFaction& kFaction, int32_t iSlotValue, const TMPPlayerData& kPlayer, bool bRandomMap)
{
    if (iSlotValue == 0 && !kPlayer.m_strName.IsEmpty())
        kFaction.SetName(kPlayer.m_strName);
    if (iSlotValue == 3 || iSlotValue == 4)
        kFaction.SetComputer(true);
    else if (iSlotValue == 0)
        kFaction.SetComputer(false);
    if (bRandomMap) {
        float afColor[3];
        ColorValueToFloats(kPlayer.m_uColorValue, afColor);
        kFaction.SetColor(afColor);
    }
    kFaction.SetRace(kPlayer.m_iRace);
    kFaction.SetTeam(kPlayer.Side());
}

CQNetSession* CAppStagingStart::LobbySession()
{
    CQSocialLobby* pLobby = m_kFront.GetLobby();
    return pLobby ? pLobby->GetSession() : nullptr;
}

bool CAppStagingStart::HasLobby()
{
    return m_kFront.GetLobby() != nullptr;
}

void CAppStagingStart::StopAutoMatch()
{
    if (CQSocialLobby* pLobby = m_kFront.GetLobby())
        pLobby->StopAutoMatch(false);
}

void CAppStagingStart::SendAutoMatchError(int32_t iCode)
{
    if (CQSocialLobby* pLobby = m_kFront.GetLobby())
        pLobby->SendAutoMatchError(iCode);
}

void CAppStagingStart::LeaveGame()
{
    m_kFront.LeaveGame();
}

void CAppStagingStart::LeaveStagingRoom()
{
    m_kFront.LeaveStaging();
}

// A missing setting counts as not forced, the same as a value of 0.
bool CAppStagingStart::IsMultiplayerForced()
{
    int32_t iValue = 0;
    return m_kFront.Host().ConfigInt("mpmode_enabled", iValue) && iValue != 0;
}

void CAppStagingStart::SetNetLogFlags(bool bNetLogs, bool bKilling, bool bBackward)
{
    // The one net log switch drives the first two arguments together.
    ApplySyncLogSwitches(bNetLogs, bNetLogs, bKilling, bBackward);
}

// Replaces any earlier session. On failure the object is dropped again, so the other methods can
// take a non-null session as an opened one.
bool CAppStagingStart::OpenGameSession(uint8_t ucLocalIndex, const CGameLobby::TNetSettings& kNet)
{
    CQNetSession* pLobby = LobbySession();
    m_spSession = std::make_unique<CStagingGameSession>();
    if (!pLobby || !m_spSession->Open(*pLobby, ucLocalIndex, CStagingRoom::PEER_INTERVAL_MS)) {
        m_spSession.reset();
        return false;
    }
    // The lobby can be dereferenced here, because a lobby session was found above and that comes
    // only from an existing lobby.
    m_spSession->WatchLobby(*m_kFront.GetLobby());
    if (kNet.m_bNetLogs) {
        LogPrintf("NET", "Debug: Incremental LOGS (%d)\r\n", static_cast<int>(kNet.m_uMemoryLogEntries));
        LogPrintf("NET", "Debug: Checksum Frequency (%d)\r\n", static_cast<int>(kNet.m_uChecksumFrequency));
        LogPrintf("NET", "Debug: Min Events Offset (%d)\r\n", static_cast<int>(kNet.m_uMinEventsOffset));
    }
    return true;
}

void CAppStagingStart::AddGamePeer(uint8_t ucQueueIndex, uint8_t ucLobbySlot)
{
    CQNetSession* pLobby = LobbySession();
    if (pLobby && m_spSession)
        m_spSession->AddPeer(*pLobby, ucQueueIndex, ucLobbySlot);
}

void CAppStagingStart::CloseMap()
{
    if (CGameApp* pApp = CGameApp::GetGameApp())
        pApp->CloseMap();
}

// Works in place on the entries and relies on being called for 1, 2, 3 and so on. With local slot
// 2 of 3, number 1 saves the local force from entry 0 and then empties that entry, number 2 puts
// the saved force into entry 1, and number 3 empties entry 2. Numbers outside the entries are
// ignored.
void CAppStagingStart::AddPlayerForce(TMapStartParams& params, int iNumber, const TMPPlayerData& kPlayer)
{
    if (iNumber < 1 || iNumber > TMapStartParams::MAX_PLAYERS)
        return;
    // The parameters came with the local account's force as the first entry.
    if (iNumber == 1)
        m_kLocalForce = params.m_aPlayers[0];
    TStartPlayer& kEntry = params.m_aPlayers[iNumber - 1];
    if (iNumber == params.m_ucLocalSlot) {
        kEntry = m_kLocalForce;
    } else {
        kEntry.SetForce(nullptr);
        for (int i = 0; i < 3; ++i)
            kEntry.SetObject(i, nullptr);
    }
    // Race and name come from the lobby record for the local player too, replacing what the saved
    // force carried.
    kEntry.m_iForceRace = kPlayer.m_iRace;
    kEntry.m_strProfileName = kPlayer.m_strName;
    // The player's items and user data, the same on every machine.
    kEntry.m_lstPlayerData.assign(1, kPlayer);
    // Ends as the highest number added, since the numbers rise by one per player.
    params.m_ucHumanPlayers = static_cast<uint8_t>(std::max<int>(params.m_ucHumanPlayers, iNumber));
    // The saved force is needed only while the entries are filled, so the last one resets it.
    if (iNumber == params.m_ucTotalPlayers || iNumber == TMapStartParams::MAX_PLAYERS)
        m_kLocalForce = TStartPlayer();
}

bool CAppStagingStart::FileExists(const char* pszPath)
{
    // A null path or missing file system counts as a file that doesn't exist.
    return pszPath && g_Files && g_Files->Exists(pszPath);
}

void CAppStagingStart::StartMap(const TMapStartParams& params)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp)
        return;
    // A copy is needed because the parameters arrive const and the session's queue has to be put
    // into them.
    TMapStartParams kParams = params;
    if (m_spSession)
        kParams.m_pEventQueue = m_spSession->MakeMapQueue();
    // The pointer is kept because this method must delete the queue itself when the start is
    // refused. Deleting null is harmless, so a game without a session needs no extra test.
    IGameEventQueue* pQueue = kParams.m_pEventQueue;
    if (!pApp->StartMap(kParams))
        delete pQueue;
}

bool CAppStagingStart::IsLoadingMap()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp && pApp->IsLoading();
}

bool CAppStagingStart::IsMapLoaded()
{
    return StagingAppMap() != nullptr;
}

void CAppStagingStart::HoldEventQueue(bool /*bHold*/)
{
    // The lockstep queue stays unstarted until the switch; a game without
    // one waits for nobody, and its map keeps the start's own pause.
}

// Faction numbers start at 1 and the queue's players at 0, so faction 3 fills the queue's entry 2.
// Without a loaded map or a faction of that number nothing is set.
void CAppStagingStart::SetUpFaction(int iNumber, int32_t iSlotValue, const TMPPlayerData& kPlayer, bool bRandomMap)
{
    IGameMapStart* pMap = StagingAppMap();
    IMapFaction* pFaction = pMap ? pMap->GetFaction(iNumber) : nullptr;
    if (!pFaction)
        return;
    SetUpStagingFaction(*pFaction, iSlotValue, kPlayer, bRandomMap);
    CQMPEventQueue* pQueue = m_spSession ? m_spSession->Queue() : nullptr;
    float afColor[3] = {0.0f, 0.0f, 0.0f};
    // On a fixed map the faction's own colour goes to the queue, scaled from 0..1 to 0..255 and
    // rounded: 0.5 gives 127.5 and so 128. If the faction reports no colour, the queue's player
    // info isn't set.
    if (!bRandomMap && pQueue && pFaction->GetColor(afColor)) {
        const int32_t aiInfo[3] = {static_cast<int32_t>(std::lround(afColor[0] * 255.0f)),
                                   static_cast<int32_t>(std::lround(afColor[1] * 255.0f)),
                                   static_cast<int32_t>(std::lround(afColor[2] * 255.0f))};
        pQueue->SetPlayerInfo(iNumber - 1, aiInfo);
    }
    if (pQueue && iSlotValue == 0)
        pQueue->SetPlayerName(iNumber - 1, kPlayer.m_strName);
}

void CAppStagingStart::FinishFactions()
{
    IGameMapStart* pMap = StagingAppMap();
    if (!pMap)
        return;
    // The colours are set up before the event is posted, so whatever reacts to it finds them in
    // place.
    pMap->SetupFactionColors();
    CGameApp* pApp = CGameApp::GetGameApp();
    if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
        pUI->PostEvent("MAP_LOADED");
}

bool CAppStagingStart::IsLobbyPeerClosed(int iSlot)
{
    CQNetSession* pLobby = LobbySession();
    // Without a lobby session every slot counts as closed, so the room's wait for the connections
    // can't hang on a lobby that has gone.
    return !pLobby || pLobby->IsClosed(iSlot);
}

void CAppStagingStart::DisconnectLobbyPeer(int iSlot)
{
    if (CQNetSession* pLobby = LobbySession())
        pLobby->Disconnect(iSlot);
}

void CAppStagingStart::AddChatLine(const std::string& strText)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
        pUI->AddChatLine(CQStringW::FromUtf8(strText.c_str()).GetText());
}

std::string CAppStagingStart::LocalText(const char* pszKey)
{
    return m_kFront.Host().LocalText(pszKey);
}

// Hands the network over from the lobby to the game. Without a session there is nothing to switch
// and the lobby is left alone.
void CAppStagingStart::BeginGame(float fMinEventsOffset, bool /*bReport*/)
{
    if (!m_spSession)
        return;
    CQSocket* pSocket = nullptr;
    // The socket is taken from the lobby only while the lockstep queue lives; otherwise Begin gets
    // null. This comes before the lobby leaves the game, so the socket is already out of its hands
    // by then.
    if (m_spSession->Queue())
        if (CQSocialLobby* pLobby = m_kFront.GetLobby())
            pSocket = pLobby->ReleaseSocket();
    // The offset is recorded only when the switch succeeded, so a failed one leaves the earlier
    // value.
    if (m_spSession->Begin(pSocket, fMinEventsOffset))
        m_fBegunOffset = fMinEventsOffset;
    if (CQSocialLobby* pLobby = m_kFront.GetLobby())
        pLobby->LeaveGame();
    // The queue is the map's now.
    m_spSession.reset();
}

float CAppStagingStart::MapStep()
{
    IGameMapStart* pMap = StagingAppMap();
    double dStep = 0.0;
    // Gives 0 when there is no loaded map or it reports no tick step.
    return pMap && pMap->GetTickStep(dStep) ? static_cast<float>(dStep) : 0.0f;
}

uint32_t CAppStagingStart::Now()
{
    return m_kFront.Host().Now();
}

void CAppStagingStart::NetLog(const char* pszText)
{
    // The text goes through "%s" so that percent signs in it, such as in a map path, aren't read
    // as format codes.
    if (pszText)
        LogPrintf("NET", "%s", pszText);
}
