/*
 * Builds, loads, saves and tears down the game map together with the helpers it owns. Load and the
 * three scene steps create what is still absent or replace what a set-up must renew, asking the
 * host for the weather and the computer players. The setters take ownership and delete the former
 * object, and the destructor releases what is left, after the cleanup hooks have run.
 */
#include "Src/Game/GameMap/CGameMap.h"

#include "Src/Common/Map/IWeatherEffect.h"
#include "Src/Common/Map/MapVarAccess.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/MapEvents.h"
#include "Src/Game/GameMap/IComputerPlayers.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapLooks.h"
#include "Src/Game/GameMap/TickParts.h"
#include "library/foundation/CQEvent.h"
#include "library/script/CQPrgVM.h"

namespace
{
void PostProgressEvent(const char* pszText, const char* pszKind)
{
    IGameMapHost::Get().PostPLEvent(pszText, pszKind);
}
} // namespace

CGameMap::CGameMap()
{
    // Set only when empty, so a poster installed earlier stays.
    if (!ProgressEventPoster())
        ProgressEventPoster() = &PostProgressEvent;
    m_itCursor = m_lstTicked.end();
    m_pMapEvents = new CMapEvents;
    m_pMapEvents->AddRef();
}

namespace
{
CGameMap::TCleanupHook s_apfnCleanup[16] = {};
}  // namespace

// Slots fill from the front and are never emptied, so the first free or equal slot settles the
// search. Adding a hook twice keeps one entry; with 16 others in place the result is false. The
// table is shared, so hooks run at the end of each game map.
bool CGameMap::AddCleanupHook(TCleanupHook pfnHook)
{
    for (TCleanupHook& p : s_apfnCleanup)
        if (!p || p == pfnHook) {
            p = pfnHook;
            return true;
        }
    return false;
}

CGameMap::~CGameMap()
{
    m_bTearingDown = true;
    for (TCleanupHook p : s_apfnCleanup)
        if (p)
            p();
    // Pending events go back to the queue before it is deleted.
    while (CMapEventQueue::CEvent* pEvent = m_pPendingHead)
    {
        // The next pointer is read before the event is deleted.
        m_pPendingHead = pEvent->m_pNext;
        if (m_pQueue)
            m_pQueue->DeleteEvent(pEvent);
        else
            delete pEvent;
    }
    m_pPendingTail = nullptr;
    delete m_pQueue;
    m_pQueue = nullptr;
    for (CDecal* pDecal : m_vecAnimatedDecals)
        pDecal->Release();
    m_vecAnimatedDecals.clear();
    if (m_pMapEvents)
        m_pMapEvents->Release();
    m_pMapEvents = nullptr;
    delete m_pPrgVM;
    m_pPrgVM = nullptr;
    delete m_pComputerPlayers;
    m_pComputerPlayers = nullptr;
    for (IFlock* pFlock : m_lstFlocks)
        delete pFlock;
    m_lstFlocks.clear();
    delete m_pWeather;
    m_pWeather = nullptr;
    if (m_pBars)
        IGameMapLooks::Get().ReleaseBarsManager(m_pBars);
    m_pBars = nullptr;
    m_itCursor = m_lstTicked.end();
}

CQObject* CGameMap::Create()
{
    return new CGameMap;
}

void CGameMap::SetEventQueue(CMapEventQueue* pQueue)
{
    // Without this test, passing the current queue again would delete it and keep a dangling
    // pointer. The weather and interpreter setters guard against the same.
    if (pQueue == m_pQueue)
        return;
    delete m_pQueue;
    m_pQueue = pQueue;
}

void CGameMap::SetWeatherEffect(IWeatherEffect* pWeather)
{
    if (pWeather == m_pWeather)
        return;
    delete m_pWeather;
    m_pWeather = pWeather;
}

void CGameMap::SetProgramVM(CQPrgVM* pVM)
{
    if (pVM == m_pPrgVM)
        return;
    delete m_pPrgVM;
    m_pPrgVM = pVM;
}

bool CGameMap::Load(CQVarObject& kSource)
{
    if (!CMap::Load(kSource))
        return false;
    m_pMapEvents->Load(kSource);
    TMapObjectVector<CDecal> vecDecals;
    ReadDecalList(kSource, CQSID("anim_decals", true), vecDecals);
    for (CDecal* pDecal : vecDecals)
        AddAnimatedDecal(pDecal);
    // An interpreter handed over before loading is kept.
    if (!m_pPrgVM)
        m_pPrgVM = new CQPrgVM;
    return true;
}

bool CGameMap::Save(CQVarObject& kTarget)
{
    if (!CMap::Save(kTarget))
        return false;
    m_pMapEvents->Save(kTarget);
    // The saving function takes CQObject pointers, and an array of CDecal pointers cannot be
    // passed as one, so the pointers are converted into a new vector.
    const std::vector<CQObject*> vecDecals(m_vecAnimatedDecals.begin(), m_vecAnimatedDecals.end());
    return SaveObjectVector(kTarget, vecDecals.data(), vecDecals.size(), CQSID("anim_decals", true));
}

void CGameMap::InitSceneFirst()
{
    IGameMapHost::Get().SetShotInstancingTime(GetTime());
    // Covers a map that was set up without Load.
    if (!m_pPrgVM)
        m_pPrgVM = new CQPrgVM;
}

void CGameMap::InitSceneMiddle()
{
    IGameMapHost& kHost = IGameMapHost::Get();
    kHost.ResetInterfaceTimers();
    const bool bSnow = GetIntDefault(CQSID("snow", true), 0) != 0;
    const bool bRain = GetIntDefault(CQSID("rain", true), 0) != 0;
    // Replaces the effect of an earlier set-up. The host may return null, and the map then has no
    // weather.
    SetWeatherEffect(kHost.CreateWeatherEffect(*this));
    if (!m_pWeather)
        return;
    // Snow wins when both are set. With neither, the effect stays in place but inactive.
    const int iSystem = bSnow ? IWeatherEffect::SYSTEM_SNOW : (bRain ? IWeatherEffect::SYSTEM_RAIN : IWeatherEffect::SYSTEM_NONE);
    m_pWeather->SetSceneRoots(GetSceneRoot(ROOT_OBJ), GetSceneRoot(ROOT_WEATHER_PLANES));
    m_pWeather->SetSystem(iSystem);
    m_pWeather->SetActive(iSystem != IWeatherEffect::SYSTEM_NONE);
}

void CGameMap::InitSceneLast()
{
    ReadFootprintSettings();
    IGameMapHost& kHost = IGameMapHost::Get();
    // Deleted before the host makes new ones, so a repeated set-up does not leak the old set.
    delete m_pComputerPlayers;
    m_pComputerPlayers = kHost.CreateComputerPlayers(*this);
    kHost.SetNetworkPause(!m_pQueue || m_pQueue->IsPaused());
}

void CGameMap::ScatterArtifacts()
{
    IGameMapHost& kHost = IGameMapHost::Get();
    // The host is asked at the time of the call, so it must know the game kind by then.
    if (kHost.IsGameKind12() || kHost.IsLocalGameKind0())
        CMap::ScatterArtifacts();
}

QCLASS_REGISTER_EX(CGameMap, CMap, "CGameMap", &CGameMap::Create)
