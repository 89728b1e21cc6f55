// Starting maps: the start on the loader thread, the loading sequence, the
// random start positions and teams, the per-map start and end hooks and
// closing a map.
//
// Threads: StartMap (main thread) sets the loading flag before the loader
// thread exists, and the loader clears it as its last change. While it is
// set the frame leaves the map, the event queue and the map's own state
// alone; what the loader changes that the frame still reads (frame tasks,
// cursors, settings, the scene root, the random generator, the console) it
// changes under the application lock, and the interface through its lock,
// never taking the application lock while it holds the interface's.
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Render/SkyBox.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMapStart.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/App/CampaignGlobe.h"
#include "Src/Game/App/IMapSessionHooks.h"
#include "Src/Game/App/TMapStartParams.h"
#include "Src/Game/Camera/CameraController.h"
#include "Src/Game/Camera/CameraOperators.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Missions/Checkpoint.h"
#include "Src/Game/Missions/MapObjectsEnd.h"
#include "Src/Game/Net/IGameLobby.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/Script/IGameLogicEnvironment.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiMath.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSystem.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQThreadGate.h"
#include "platform/os/OSCritSection.h"
#include "platform/os/OSThread.h"

namespace
{
// Counts frames down and posts its event to the interface at zero.
class CMapStartedTask : public CBaseApp::CFrameTask
{
public:
    CMapStartedTask(CGameApp& app, int iCountdown, const char* pszEvent)
        : m_App(app), m_iCountdown(iCountdown), m_strEvent(pszEvent)
    {
    }

    bool Run() override
    {
        // The count drops before the test, so a countdown of 3 returns true twice and posts on the
        // third run, while a countdown of 1 or less posts on the first.
        if (--m_iCountdown > 0)
            return true;
        if (CGameUI* pUI = m_App.GetGameUI())
            pUI->PostEvent(m_strEvent.GetText());
        // False marks the task as finished, also when there was no interface to take the event.
        return false;
    }

private:
    CGameApp& m_App;
    int m_iCountdown;
    CQString m_strEvent;
};

// Height is ignored and the comparison is exact: (0, 0, 5) counts as zero, (0.1, 0, 0) does not.
// RandomizeStartPositions reads such a position as a start that was not placed.
bool IsZeroXY(const Point3& kPos)
{
    return kPos.x == 0.0f && kPos.y == 0.0f;
}

// The loader parks only where it holds neither the interface's lock nor the
// application's, which the main thread needs to go on.
bool LoaderMayPark()
{
    if (CQUI::IsLockedByThisThread())
        return false;
    CGameApp* pApp = CGameApp::GetGameApp();
    // Without an application there is no render lock to hold, so parking is allowed.
    return !pApp || pApp->GetRenderLock().GetOwningThreadID() != OSCurrentThreadId();
}

// Between two stages of the loading sequence.
void LoaderStageDone()
{
    CQThreadGate::GetLoader().SafePoint();
}
}  // namespace

// The loader thread's routine: one load, then the copy goes.
void MapLoaderThread(void* pContext)
{
    CQThreadGate& kGate = CQThreadGate::GetLoader();
    // Bound before the load begins, so that PauseLoading, if it is reached from this thread,
    // recognises the loader and does not wait for itself.
    kGate.BindWorker();
    TMapStartParams* pParams = static_cast<TMapStartParams*>(pContext);
    if (CGameApp* pApp = CGameApp::GetGameApp())
        pApp->LoadMap(*pParams);
    // StartMap allocated this copy and handed it over with the thread. LoadMap resets
    // m_pLoadingParams on both of its exits, so no member still points at the copy here.
    delete pParams;
    kGate.EndRun();
}

bool CGameApp::GetGlobalGauge() const
{
    return Actor::GlobalGauge();
}

void CGameApp::SetGlobalGauge(bool bShow)
{
    Actor::GlobalGauge() = bShow;
}

bool CGameApp::StartMap(const TMapStartParams& params)
{
    // The flag stays set from an accepted start until LoadMap ends, so a second request during a
    // load is refused before it touches the running loader or the map.
    if (m_bPaused)
        return false;
    // The thread of the previous load has ended its load; it is joined
    // before another starts.
    JoinLoaderThread();
    m_dwLoadStartMs = GetTimeMs();
    // The old map is closed on the calling thread, before the loading flag goes up. LoadMap
    // repeats the check for callers that reach it directly.
    if (m_pGameMap)
        CloseMap();
    m_bPaused = true;
    // The loader outlives this call, so it works on its own copy. A failed allocation gives null
    // and takes the same way out as a thread that could not start.
    TMapStartParams* pCopy = new (std::nothrow) TMapStartParams(params);
    OSThreadOptions options;
    options.m_uStackBytes = LOADER_STACK_BYTES;
    options.m_bBelowNormal = true;
    CQThreadGate& kGate = CQThreadGate::GetLoader();
    kGate.SetParkCheck(&LoaderMayPark);
    // The run is opened before the thread exists and closed once: by MapLoaderThread at its end,
    // or below when no thread started.
    kGate.BeginRun();
    OSThread* pThread = pCopy ? StartWorkerThread(&MapLoaderThread, pCopy, options) : nullptr;
    if (!pThread) {
        // Nothing loads: the copy goes and the game is not left loading.
        kGate.EndRun();
        delete pCopy;
        m_bPaused = false;
        return false;
    }
    // Kept for JoinLoaderThread, which the next StartMap calls before it starts another loader.
    m_hLoaderThread = pThread;
    return true;
}

OSThread* CGameApp::StartWorkerThread(void (*pfnRun)(void*), void* pContext, const OSThreadOptions& options)
{
    return OSStartThread(pfnRun, pContext, options);
}

// Blocks until the loader thread has ended. Clearing the handle makes a second call return at
// once. When StartMap calls it the loading flag is already down, so the thread has at most its
// clean-up left.
void CGameApp::JoinLoaderThread()
{
    if (!m_hLoaderThread)
        return;
    // A held loader would never end.
    CQThreadGate::GetLoader().Release();
    OSJoinThread(m_hLoaderThread);
    m_hLoaderThread = nullptr;
}

void CGameApp::PauseLoading()
{
    CQThreadGate& kGate = CQThreadGate::GetLoader();
    // The loader would wait for itself here, and a refused hold leaves nothing to wait for. Both
    // cases return with the locks untouched.
    if (kGate.IsWorkerThread() || !kGate.RequestHold())
        return;
    // A script asks under the interface lock, a frame's draw holds the
    // application's; the loader takes both between its safe points. They
    // are given up for the wait and taken again in their order.
    const int32_t iUIDepth = m_pGameUI ? m_pGameUI->ReleaseLockFully() : 0;
    CritSection& kLock = GetRenderLock();
    uint32_t uHeld = 0;
    // The application lock can be held several times by one thread, so it is unlocked until this
    // thread no longer owns it. With two holds the loop runs twice, uHeld is 2, and two Lock calls
    // below restore the same depth.
    while (kLock.GetOwningThreadID() == OSCurrentThreadId()) {
        kLock.Unlock();
        ++uHeld;
    }
    // Neither lock is held during this wait, so the loader can finish the stage it is in and reach
    // its next safe point.
    kGate.WaitUntilHeld();
    // The application lock comes back first and the interface lock after it. The reverse would ask
    // for the application lock while holding the interface's and could deadlock with a thread that
    // takes them in the usual order.
    for (; uHeld > 0; --uHeld)
        kLock.Lock();
    if (m_pGameUI)
        m_pGameUI->RetakeLock(iUIDepth);
}

void CGameApp::ResumeLoading()
{
    CQThreadGate::GetLoader().Release();
}

// The generator is created on the first draw. Creation and draw share one lock, so the loader and
// the main thread cannot create it twice or draw at the same moment. Without a generator the
// result is 0.
uint32_t CGameApp::DrawRandom()
{
    CritSectionLock kLock(GetRenderLock());
    if (!GetRandom())
        CreateRandom();
    CQRandom* pRandom = GetRandom();
    return pRandom ? pRandom->Next() : 0;
}

int CGameApp::ChooseAIRace()
{
    // The remainder is 0 to 2, so the race is 1 to 3: a draw of 7 leaves 1 and gives race 2. A
    // missing generator draws 0 and gives race 1.
    return static_cast<int>(DrawRandom() % 3) + 1;
}

void CGameApp::PostUIEvent(const char* pszName)
{
    if (m_pGameUI)
        m_pGameUI->PostEvent(pszName);
}

// Runs the whole load in stages, with a point between them where PauseLoading can hold the loader.
// It creates and adopts the map, gives it its queue, starts objects, factions and mission, then
// runs scripts and builds visuals. It returns false if no map could be made. The parameters are
// changed on the way: the event queue pointer is taken out of them.
bool CGameApp::LoadMap(TMapStartParams& params)
{
    // Already set when StartMap began the load; a direct caller relies on this line.
    m_bPaused = true;
    // Points at the caller's parameters, so both ways out of this method must reset it before
    // those parameters go.
    m_pLoadingParams = &params;
    m_strLastTemplate = params.m_strTemplate;
    m_strGeneratedTemplate = CQString("");
    m_nLastTotalPlayers = params.m_ucTotalPlayers;
    SetGlobalGauge(false);

    if (m_pGameMap)
        CloseMap();
    m_bMapRunning = false;
    {
        CritSectionLock kLock(GetRenderLock());
        SetCursor(CQSID("lobby", true));
        // Also a load not started through StartMap (the globe's) is timed.
        m_dwLoadStartMs = GetTimeMs();
    }
    // Paired with LeaveDeterministic on the failure path and again after the mission start.
    // CloseMap has a pair of its own, which has ended by now.
    EnterDeterministic();

    m_ucLocalPlayerSlot = params.m_ucLocalSlot;
    m_ucSecondSlot = params.m_ucSecondSlot;
    m_iGameKind = params.m_iGameKind;
    {
        CritSectionLock kLock(GetRenderLock());
        m_strStartMap = params.m_strMapName;
    }
    // The path and the seed are handed over before a map is created or loaded below.
    if (m_pFileHost) {
        m_pFileHost->SetMapPath(params.m_strMapName.GetText());
        m_pFileHost->SetStartSeed(params.m_bHasRandomSeed, params.m_uRandomSeed);
    }
    for (int i = 0; i < TMapStartParams::MAX_PLAYERS; ++i) {
        CQObject* pForce = params.m_aPlayers[i].m_pForce;
        // The new reference is taken before the old one is released. If the slot already holds the
        // same object, releasing first could destroy it before it is stored again.
        if (pForce)
            pForce->AddRef();
        if (m_apPlayers[i])
            m_apPlayers[i]->Release();
        m_apPlayers[i] = pForce;
    }
    m_nPlayers = params.m_ucHumanPlayers;
    PreparePlayerItems(params);

    IGameEventQueue* pQueue = params.m_pEventQueue;
    // Taken from the caller's queue before the single-player queue is created below, so a load
    // that came without a queue does not count as networked.
    const bool bNetworked = pQueue && pQueue->IsNetworked();

    bool bGlobeFile = false;
    if (m_pMapFactory) {
        // The flags are tested in a fixed order: a random map wins over the globe, the globe over
        // an empty map, and a map file is the case left over.
        if (params.m_bRandomMap)
            MakeRandomMap(params);
        else if (params.m_bGlobe)
            bGlobeFile = MakeGlobeMap(params);
        else if (params.m_bEmptyMap)
            MakeEmptyMap(params, false);
        else
            MakeFileMap(params);
    }
    // The Make methods report failure by leaving m_pGameMap null; any earlier map was closed
    // above. What this load switched on is undone here, so that another map can be started.
    if (!m_pGameMap) {
        m_pLoadingParams = nullptr;
        LeaveDeterministic();
        m_bPaused = false;
        return false;
    }
    IGameMapStart* pMap = m_pGameMap;
    LoaderStageDone();

    // The factory exists at this point, because the map that passed the test above can only have
    // come from it.
    if (!params.m_pEventQueue)
        params.m_pEventQueue = m_pMapFactory->CreateSinglePlayerQueue();
    pQueue = params.m_pEventQueue;
    pMap->SetEventQueue(pQueue);
    // The queue is the map's now; the copy of the parameters forgets it.
    params.m_pEventQueue = nullptr;

    StartObjects();
    LoaderStageDone();

    const bool bGlobe = params.m_bGlobe;
    // The globe's file holds its own "Earth".
    if (bGlobe && params.m_strMapName.IsEmpty() && !bGlobeFile)
        pMap->CreateEarthObject();
    // The globe and an empty map are shown but not run: they skip Start, the mission and the start
    // camera. The member copy also decides which closing event CloseMap posts and whether
    // GetLocalRace and GetLocalColor answer.
    const bool bRuns = !bGlobe && !params.m_bEmptyMap;
    m_bMapRunning = bRuns;
    if (bRuns)
        pMap->Start();

    // Slot 0 falls back to the account's own force when the parameters brought none. The extra
    // reference matches the Release in CloseMap.
    if (!m_apPlayers[0] && m_pPlayerAccount) {
        m_apPlayers[0] = m_pPlayerAccount->GetForce(params.m_iLocalRace);
        if (m_apPlayers[0])
            m_apPlayers[0]->AddRef();
    }
    // Player slots count from 0 and factions from 1, so slot 0 goes to faction 1. The second bound
    // keeps the index inside the array if the human player count exceeds it.
    for (int i = 0; i < m_nPlayers && i < TMapStartParams::MAX_PLAYERS; ++i) {
        IMapFaction* pFaction = pMap->GetFaction(i + 1);
        if (pFaction && pFaction->IsPlayerFaction()) {
            pFaction->SetPlayer(m_apPlayers[i]);
            pFaction->SetItemSet(params.m_aPlayers[i].m_apObjects[1]);
        }
    }

    if (bGlobe) {
        PostUIEvent("EARTH_LOADED");
    } else {
        if (m_pMapHooks)
            m_pMapHooks->RefreshSpecialActions();
        // A multiplayer queue gets no MAP_LOADED from here, but its MAP_STARTED task is still
        // added below.
        if (!pQueue || pQueue->GetKind() != IGameEventQueue::QUEUE_MULTIPLAYER)
            PostUIEvent("MAP_LOADED");
        CritSectionLock kLock(GetRenderLock());
        // The event is delayed by frames, not sent at once: the task counts down as the frame runs
        // it.
        AddFrameTask(new CMapStartedTask(*this, MAP_STARTED_FRAMES, "MAP_STARTED"));
    }
    LoaderStageDone();

    if (bRuns) {
        if (m_pMapHooks)
            m_pMapHooks->ResetMapUIFlags();
        if (params.m_iStartSetup)
            pMap->StartSkirmish(params);
        LoaderStageDone();
        // The skirmish setup comes before the mission and FinishStart after it. The camera is
        // placed last, when these steps have had their chance to move the local start.
        pMap->StartMission(params);
        LoaderStageDone();
        pMap->FinishStart();
        if (m_pPlayerAccount)
            for (const char* pszKind : {"REWARDS", "MISSION", "PVP"})
                m_pPlayerAccount->ClearSlots(pszKind);
        PlaceCameraAtStart();
    }
    if (bNetworked)
        RemoveNetworkBirds();
    LeaveDeterministic();

    // Scripts need both the interface and the logic state. The file name is set before the map
    // scripts are initialised, and both calls share one hold of the interface lock.
    if (m_pGameUI && m_pGameLua) {
        m_pGameUI->Lock();
        m_pGameLua->SetMapFileName(params.m_strMapName.GetText());
        m_pGameLua->InitMapScripts();
        m_pGameUI->Unlock();
    }
    LoaderStageDone();

    m_pLoadingParams = nullptr;
    // A map without a file, such as a generated one with no name, leaves the remembered last map
    // as it was.
    if (!params.m_strMapName.IsEmpty()) {
        CritSectionLock kLock(GetRenderLock());
        str title(PathGetTitle(params.m_strMapName.GetText()));
        SetConfigValue("last_map", title);
    }

    {
        // Application lock first, then the interface's, as everywhere both are held together.
        CritSectionLock kLock(GetRenderLock());
        if (m_pGameUI)
            m_pGameUI->Lock();
        if (m_pMapHooks)
            m_pMapHooks->RefreshRenderCache();
        if (!bGlobe) {
            for (int i = 1; i <= m_nPlayers; ++i)
                if (IMapFaction* pFaction = pMap->GetFaction(i))
                    pFaction->BuildVisuals();
        }
        if (m_pGameUI)
            m_pGameUI->Unlock();
    }
    LoaderStageDone();
    // The frame's clock is the main thread's: its next frame schedules the
    // next track.
    m_bMusicDue = true;

    pMap->SetupFactionColors();
    // A paused start applies only to a map that runs; it goes through the queue as a pause of the
    // local player.
    if (params.m_bStartPaused && pQueue && bRuns)
        pQueue->SetPause(true, IGameEventQueue::LOCAL_PAUSE_PLAYER, false);
    {
        CritSectionLock kLock(GetRenderLock());
        if (!bRuns)
            QueueUpdateTasks();
        // The division drops the rest: 12999 ms is printed as 12 seconds. Time spent in StartMap
        // is not counted, since the start time was set again in this method.
        const int iSeconds = int((GetTimeMs() - m_dwLoadStartMs) / 1000u);
        if (CQConsole* pConsole = GetConsole())
            pConsole->Printf("Map loaded in %d seconds", iSeconds);
    }
    m_bPaused = false;
    return true;
}

// Birds are picked out in a first pass and deleted in a second, so no object is questioned after
// deletions have begun. Those marked as kept in network games stay.
void CGameApp::RemoveNetworkBirds()
{
    IGameMapStart* pMap = m_pGameMap;
    pMap->ClearNetworkFlag();
    std::vector<IMapObjectQuery*> objects;
    pMap->GetObjects(objects);
    std::vector<IMapObjectQuery*> birds;
    for (IMapObjectQuery* pObject : objects)
        if (pObject && pObject->IsBird() && !pObject->IsKeptInNetworkGames())
            birds.push_back(pObject);
    for (IMapObjectQuery* pBird : birds)
        pMap->DeleteObject(pBird);
}

// Both records of the current map change under one hold of the lock, so a frame holding it never
// sees one without the other. From here CloseMap is what deletes the map; before this call its
// maker must.
void CGameApp::AdoptMap(IGameMapStart* pMap)
{
    CritSectionLock kLock(GetRenderLock());
    m_pGameMap = pMap;
    SetMap(pMap);
}

void CGameApp::MakeRandomMap(TMapStartParams& params)
{
    IGameMapStart* pMap = m_pMapFactory->CreateMap();
    if (!pMap)
        return;
    pMap->SetStartArgument(params.m_iMapArgument, params.m_iMapValue);
    const int iTotal = params.m_ucTotalPlayers;
    // The size derived from the player count is the starting value that the factory is given along
    // with that count.
    int iSize = RandomMapSizeForPlayers(iTotal);
    m_pMapFactory->GetRandomMapSize(iTotal, iSize);
    pMap->ResetFactions();
    for (int n = 1; n <= iTotal; ++n) {
        IMapFaction* pFaction = pMap->GetFaction(n);
        if (!pFaction)
            continue;
        CQString name;
        name.Format("Faction %d", n);
        pFaction->SetName(name);
        // Faction 1 starts with the local race, but a human slot with a force replaces race and
        // name. With 2 humans of 4 players, factions 3 and 4 draw a race, and faction 2 keeps its
        // reset race if it has no force.
        if (n == 1)
            pFaction->SetRace(params.m_iLocalRace);
        if (n <= params.m_ucHumanPlayers) {
            const TStartPlayer& player = params.m_aPlayers[n - 1];
            if (player.m_pForce) {
                pFaction->SetRace(player.m_iForceRace);
                pFaction->SetName(player.m_strProfileName);
            }
        } else {
            pFaction->SetRace(ChooseAIRace());
        }
    }
    // Normalised before it is used to pick a tileset. A template named in the parameters takes
    // precedence over the climate.
    NormalizeClimate(params.m_afClimate);
    const char* pszTemplate =
        params.m_strTemplate.IsEmpty() ? TilesetForClimate(params.m_afClimate) : params.m_strTemplate.GetText();
    m_strGeneratedTemplate = CQString(pszTemplate);
    // The map is adopted only after generation succeeds. On failure it is deleted here, m_pGameMap
    // stays null and LoadMap reports the failed load.
    if (!pMap->GenerateRandomMap(iSize, iSize, pszTemplate)) {
        delete pMap;
        return;
    }
    AdoptMap(pMap);
    // The generator placed the starts itself and cleared the shuffle: the
    // sides still need their teams (reset factions have none).
    if (!pMap->HasRandomStartPositions())
        AssignStartTeams(params);
    // Returns at once when the map has no random starts, the case in which the teams were just
    // assigned. Otherwise it shuffles and assigns them itself, so the two paths do not overlap.
    RandomizeStartPositions(params);
    if (!pMap->HasFogOfWar()) {
        pMap->SetFogOfWar(true);
        pMap->ResetFogOfWar();
        pMap->BuildFogTexture();
    }
}

// With bGlobe set the empty map becomes a globe, which is how MakeGlobeMap falls back when it has
// no file. A map that cannot be created is deleted and m_pGameMap stays null.
void CGameApp::MakeEmptyMap(TMapStartParams&, bool bGlobe)
{
    IGameMapStart* pMap = m_pMapFactory->CreateMap();
    if (!pMap)
        return;
    if (!pMap->CreateNew(0, nullptr)) {
        delete pMap;
        return;
    }
    AdoptMap(pMap);
    if (bGlobe)
        MarkGlobeMap(pMap);
}

// True means the globe file was loaded; LoadMap then leaves out CreateEarthObject. False covers
// the empty fallback map, and also the case where even that could not be made, which LoadMap sees
// from the null map.
bool CGameApp::MakeGlobeMap(TMapStartParams& params)
{
    IGameMapStart* pMap = params.m_strMapName.IsEmpty() ? m_pMapFactory->LoadMapFile(GLOBE_MAP_FILE) : nullptr;
    if (!pMap) {
        MakeEmptyMap(params, true);
        return false;
    }
    AdoptMap(pMap);
    MarkGlobeMap(pMap);
    return true;
}

void CGameApp::MarkGlobeMap(IGameMapStart* pMap)
{
    pMap->SetGlobe(true);
    // The smart pointer keeps the new node alive while it is handed to the map and the scene, even
    // if there is no scene to attach it to.
    RefPtr<NiNode> spEarth = new NiNode;
    spEarth->SetName("__Earth");
    pMap->SetGlobeNode(spEarth);
    if (NiNode* pkScene = pMap->GetSceneNode())
        pkScene->AttachChild(spEarth);
}

void CGameApp::MakeFileMap(TMapStartParams& params)
{
    IGameMapStart* pMap = m_pMapFactory->LoadMapFile(params.m_strMapName.GetText());
    if (!pMap)
        return;
    pMap->SetStartArgument(params.m_iMapArgument, params.m_iMapValue);
    // Must come before RandomizeStartPositions, which works on m_pGameMap and not on a map passed
    // to it.
    AdoptMap(pMap);
    if (IMapFaction* pFirst = pMap->GetFaction(1))
        pFirst->SetRace(params.m_iLocalRace);
    // Factions beyond the human players get a drawn race: with 1 human of 3 players these are 2
    // and 3. If the humans fill the total, the loop does not run.
    for (int n = params.m_ucHumanPlayers + 1; n <= params.m_ucTotalPlayers; ++n)
        if (IMapFaction* pFaction = pMap->GetFaction(n))
            pFaction->SetRace(ChooseAIRace());
    RandomizeStartPositions(params);
}

// Shuffles the placed start positions among the first factions, then assigns teams. Maps of kind
// "mission" keep both as they are.
void CGameApp::RandomizeStartPositions(TMapStartParams& params)
{
    IGameMapStart* pMap = m_pGameMap;
    if (!pMap || !pMap->HasRandomStartPositions())
        return;
    const CQString kind = pMap->GetKind();
    if (kind.Equals("mission"))
        return;
    const bool bSpecial = kind.Equals("special_location");
    float fExtentX = 0.0f;
    float fExtentY = 0.0f;
    pMap->GetExtent(fExtentX, fExtentY);
    const Point3 kCentre(fExtentX * 0.5f, fExtentY * 0.5f, 0.0f);

    Point3 akPositions[12];
    int n = 0;
    // Reads up to 12 factions, or 3 on a special location, and stops at the first that is missing
    // or has no placed start. The n positions therefore belong to factions 1 to n without gaps.
    for (int i = 1; i <= 12 && !(bSpecial && i > 3); ++i) {
        IMapFaction* pFaction = pMap->GetFaction(i);
        if (!pFaction)
            break;
        Point3 kPos(0.0f, 0.0f, 0.0f);
        pFaction->GetStartPos(kPos);
        // A start exactly at the map's centre or at zero counts as not placed. On an extent of
        // 8000 by 6000 the centre is (4000, 3000, 0).
        if (kPos == kCentre || IsZeroXY(kPos))
            break;
        akPositions[n++] = kPos;
    }
    // One position cannot be exchanged, so nothing is drawn below two.
    if (n >= 2) {
        int aiFactions[12];
        // Every draw goes through the application's generator under its lock.
        class CAppDraws : public CQRandom
        {
        public:
            explicit CAppDraws(CGameApp& app) : m_App(app) {}
            uint32_t Next() override { return m_App.DrawRandom(); }

        private:
            CGameApp& m_App;
        } draws(*this);
        MakeStartPermutation(n, draws, aiFactions);
        // The positions were copied before any is written back, so no start is lost. If the
        // permutation begins with 2, faction 2 gets the start that faction 1 had.
        for (int k = 0; k < n; ++k)
            if (IMapFaction* pFaction = pMap->GetFaction(aiFactions[k]))
                pFaction->SetStartPos(akPositions[k]);
    }
    // A special location has its starts shuffled but its teams left alone.
    if (bSpecial)
        return;
    AssignStartTeams(params);
}

void CGameApp::AssignStartTeams(TMapStartParams& params)
{
    IGameMapStart* pMap = m_pGameMap;
    if (!pMap)
        return;
    IGameEventQueue* pQueue = params.m_pEventQueue;
    // In multiplayer the slots and teams stay as they are. This must read the queue from the
    // parameters, since LoadMap gives the map its queue only after the Make methods have returned.
    if (pQueue && pQueue->GetKind() == IGameEventQueue::QUEUE_MULTIPLAYER)
        return;
    if (params.m_ucLocalSlot == 0)
        params.m_ucLocalSlot = 1;
    if (params.m_ucSecondSlot == 0)
        params.m_ucSecondSlot = 1;
    const int iTotal = params.m_ucTotalPlayers;
    for (int k = 1; k <= iTotal; ++k)
        if (IMapFaction* pFaction = pMap->GetFaction(k))
            pFaction->SetTeam(TeamForFaction(k, iTotal));
}

// Fills in the items a lone human player brings from the account, then applies the players' items
// to the game items. Without an account nothing is done, not even the colours.
void CGameApp::PreparePlayerItems(TMapStartParams& params)
{
    if (!m_pPlayerAccount)
        return;
    // With several human players, the data that came in the parameters is used unchanged.
    if (params.m_ucHumanPlayers == 1) {
        TStartPlayer& first = params.m_aPlayers[0];
        first.m_lstPlayerData = m_pPlayerAccount->GetPlayerData();
        first.SetObject(0, m_pPlayerAccount->GetItemObject(0));
        first.SetObject(1, m_pPlayerAccount->GetItemObject(1));
    }
    if (m_pGameItems) {
        // A player's definition index is its 1-based place.
        std::vector<std::pair<int, const TMPPlayerData::TItem*>> applied;
        for (int i = 0; i < TMapStartParams::MAX_PLAYERS; ++i)
            for (const TMPPlayerData& data : params.m_aPlayers[i].m_lstPlayerData)
                for (const TMPPlayerData::TItem& item : data.m_lstItems)
                    if (m_pGameItems->ApplyToTargets(i + 1, item))
                        applied.emplace_back(i + 1, &item);
        m_pGameItems->RefreshItemEffects();
        // Energy bonuses wait until the effects of all applied items have been refreshed, and go
        // only to items that ApplyToTargets accepted.
        for (const auto& [iIndex, pItem] : applied)
            m_pGameItems->ApplyEnergyBonus(iIndex, *pItem);
    }
    // No map exists yet when LoadMap calls this method, so the test fails there, and LoadMap sets
    // the colours near its end.
    if (m_pGameMap)
        m_pGameMap->SetupFactionColors();
}

void CGameApp::StartObjects()
{
    // Checkpoints are cleared in the game data and through the hooks before the new map's objects
    // start, so nothing from the previous map is left in them.
    if (CGameData* pData = CGameData::Get())
        pData->GetCheckpoint().Clear();
    if (m_pMapHooks)
        m_pMapHooks->ClearCheckpoint();
    if (m_pMapHooks)
        m_pMapHooks->OnWindowMapStart(m_pGameMap);
    // The cameras know the map's extent and the local start before the objects are started.
    StartMapCamera();
    if (m_pGameMap)
        m_pGameMap->OnStartObjects();
    {
        // The map's scene is drawn once this thread has built its terrain and
        // started its objects: the frames drawn meanwhile do not see it change.
        CritSectionLock kLock(GetRenderLock());
        if (m_pGameMap)
            if (NiNode* pkScene = m_pGameMap->GetSceneNode())
                if (NiNode* pkRoot = GetSceneRoot())
                    pkRoot->AttachChild(pkScene);
    }
    QueueMinimapBuild();
}

// Sets the scene camera and the active controller for the new map and rebuilds the game's own
// controller. Without a map the extent stays zero.
void CGameApp::StartMapCamera()
{
    CritSectionLock kLock(GetRenderLock());
    IGameMapStart* pMap = m_pGameMap;
    float fX = 0.0f, fY = 0.0f;
    if (pMap)
        pMap->GetExtent(fX, fY);
    // Placed halfway along the map's width, in front of its lower edge and high above it: an
    // extent of 8000 gives x = 4000.
    if (m_spCamera)
        m_spCamera->SetTranslate(Point3(fX * 0.5f, -1000.0f, 5500.0f));
    // The cast gives null for another controller type and for a null pointer, so no separate test
    // is needed.
    if (CCameraController* pMain = dynamic_cast<CCameraController*>(m_pCameraController))
        pMain->SetMapExtent(fX, fY);
    if (m_pCameraController) {
        m_pCameraController->Reset();
        // Chosen only if no operator is active after the reset, so one that is still active is not
        // replaced.
        if (m_pCameraController->GetActiveOperator() == ICameraController::OPERATOR_NONE)
            m_pCameraController->SetOperator(ICameraController::OPERATOR_PLAY);
    }

    // The game's own controller, on a camera of its own.
    delete m_pGameCameraController;
    m_pGameCameraController = new CCameraController(new NiCamera);
    m_pGameCameraController->SetMapExtent(fX, fY);
    m_pGameCameraController->AddOperator(&CFollowCameraOperator::s_ClassRecord, nullptr);
    m_pGameCameraController->AddOperator(&CDefaultCameraOperator::s_ClassRecord, nullptr);
    m_pGameCameraController->AddOperator(&CPlayCameraOperator::s_ClassRecord, nullptr);
    m_pGameCameraController->AddOperator(&CMetaCameraOperator::s_ClassRecord, nullptr);
    m_pGameCameraController->SetActiveOperator(&CFollowCameraOperator::s_ClassRecord);
    Point3 kStart(0.0f, 0.0f, 0.0f);
    float fRotation = 0.0f;
    if (IMapFaction* pLocal = pMap ? pMap->GetFaction(m_ucLocalPlayerSlot) : nullptr) {
        pLocal->GetStartPos(kStart);
        fRotation = pLocal->GetCameraRotation();
    }
    // Only the ground position is used; the start's height is dropped. Without a local faction the
    // view goes to the origin, unrotated.
    m_pGameCameraController->Move(Point3(kStart.x, kStart.y, 0.0f));
    m_pGameCameraController->Rotate(fRotation);
}

void CGameApp::PlaceCameraAtStart()
{
    CritSectionLock kLock(GetRenderLock());
    if (!m_pCameraController || !m_pGameMap)
        return;
    Point3 kStart(0.0f, 0.0f, 0.0f);
    float fRotation = 0.0f;
    if (IMapFaction* pLocal = m_pGameMap->GetFaction(m_ucLocalPlayerSlot)) {
        // If the faction has no start, whatever the call left in kStart is replaced by the origin.
        if (!pLocal->GetStartPos(kStart))
            kStart = Point3(0.0f, 0.0f, 0.0f);
        fRotation = pLocal->GetCameraRotation();
    }
    // The active view looks at the local start, turned as its faction says.
    m_pCameraController->SetPosition(kStart);
    m_pCameraController->SetRotation(fRotation);
    m_pCameraController->Refresh();
}

// Makes scripts, cameras and the window let go of the map while it still exists; CloseMap deletes
// it afterwards. The application lock is held throughout and the interface lock is taken inside
// it, twice.
void CGameApp::ReleaseMapTextures()
{
    CritSectionLock kLock(GetRenderLock());
    // The interface's scripts run on a thread of the game-logic state.
    if (m_pGameLua) {
        if (m_pGameUI)
            m_pGameUI->Lock();
        m_pGameLua->ClearMapGlobal();
        if (m_pGameUI)
            m_pGameUI->Unlock();
    }
    // StartMapCamera builds a new controller for the next map.
    delete m_pGameCameraController;
    m_pGameCameraController = nullptr;
    if (CCameraController* pMain = dynamic_cast<CCameraController*>(m_pCameraController))
        pMain->ClearMapExtent();
    if (m_pMapHooks)
        m_pMapHooks->OnWindowMapEnd();
    // After the window has let go of the map: what the scripts held of it goes.
    if (m_pGameUI)
        m_pGameUI->Lock();
    if (m_pGameLua)
        m_pGameLua->CollectGarbage();
    if (m_pGameUI) {
        m_pGameUI->CollectGarbage();
        m_pGameUI->Unlock();
    }
    // The map's volume-occlusion texture; the next map brings its own.
    SetVolumeOcclusionTexture(nullptr);
    CBaseApp::ReleaseMapTextures();
}

// Takes the current map down: stop it, make its users let go, detach and delete it, then reset
// what belonged to the session. The order matters, because later steps rely on earlier ones having
// dropped their pointers. Without a map it returns at once.
void CGameApp::CloseMap()
{
    IGameMapStart* pMap = m_pGameMap;
    if (!pMap)
        return;
    StopMusic();
    // Remembered because the member is cleared below. A map that ran tells the lobby and posts
    // MAP_CLOSED; a globe or empty map posts EARTH_CLOSED.
    const bool bRunning = m_bMapRunning;
    if (bRunning) {
        // The lobby pointer is tested and used under one hold of its lock.
        std::lock_guard<std::recursive_mutex> kLobby(m_LobbyLock);
        if (g_pGameLobby)
            g_pGameLobby->OnMapEnd();
    }
    pMap->Stop();
    PostUIEvent(bRunning ? "MAP_CLOSED" : "EARTH_CLOSED");
    m_bMapRunning = false;
    if (m_pMapHooks)
        m_pMapHooks->SetMapClosedUIFlags();
    ReleaseMapTextures();
    EnterDeterministic();
    {
        CritSectionLock kLock(GetRenderLock());
        // The map's sky goes before the map.
        if (IMapHost* pHost = IMapHost::GetCurrent()) {
            if (TSkyBox* pSky = pHost->GetSkyBox()) {
                // The host forgets the sky before it is released and deleted, so it never points
                // at a freed one.
                pHost->SetSkyBox(nullptr);
                pSky->Release();
                delete pSky;
            }
        }
        // The objects the map's start and its run made end before the map.
        if (CGameMapStart* pStart = dynamic_cast<CGameMapStart*>(pMap); pStart && pStart->GetMap())
            EndAllMapObjects(*pStart->GetMap());
        // The scene leaves the root and both map pointers are cleared under the same lock, so the
        // next frame to take it finds no part of the map. The deletion can then follow outside the
        // lock.
        if (NiNode* pkScene = pMap->GetSceneNode())
            if (NiNode* pkRoot = GetSceneRoot())
                pkRoot->DetachChild(pkScene);
        SetMap(nullptr);
        m_pGameMap = nullptr;
        // Without a map the frame is cleared with the renderer's default
        // colour again, not with the closed map's fog.
        if (NiDX9Renderer* pkRenderer = GetRenderer())
            pkRenderer->SetBackgroundColorRaw(NiDX9Renderer::DEFAULT_BACKGROUND);
    }
    delete pMap;
    // The map's objects have given their models back; entries that the
    // database's terrain sets and decal definitions still use stay.
    if (g_Data)
        g_Data->FlushModelCache();
    if (m_pMapHooks)
        m_pMapHooks->ResetDefinitionsForMap();
    LeaveDeterministic();
    DestroyEarthUI();
    if (m_pMapHooks) {
        m_pMapHooks->DestroyDesktopWidgets();
        m_pMapHooks->RefreshItemsUI();
    }
    // Iterating by reference clears the slots themselves. Each Release matches an AddRef made in
    // LoadMap.
    for (CQObject*& rpPlayer : m_apPlayers) {
        if (rpPlayer)
            rpPlayer->Release();
        rpPlayer = nullptr;
    }
    m_iGameKind = TMapStartParams::GAME_KIND_NONE;
    if (m_pMapHooks)
        m_pMapHooks->UpdatePresence();
    if (m_pPlayerAccount)
        m_pPlayerAccount->Save();
}

// The result says whether a map is running, not whether a race was found: a running map without a
// local faction gives true with race 0.
bool CGameApp::GetLocalRace(int& iRace)
{
    IMapFaction* pLocal = m_bMapRunning && m_pGameMap ? m_pGameMap->GetFaction(m_ucLocalPlayerSlot) : nullptr;
    iRace = pLocal ? pLocal->GetRace() : 0;
    return m_bMapRunning && m_pGameMap;
}

bool CGameApp::GetLocalColor(float afColor[3])
{
    IMapFaction* pLocal = m_bMapRunning && m_pGameMap ? m_pGameMap->GetFaction(m_ucLocalPlayerSlot) : nullptr;
    // Unlike GetLocalRace, this fails when the local faction is missing, and afColor is then left
    // untouched.
    return pLocal && pLocal->GetColor(afColor);
}
