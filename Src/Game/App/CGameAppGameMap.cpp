/*
 * Stands between the application and a running game map. A factory makes or loads a map and wraps
 * it in a start object, which passes the map start's questions and steps to the map and then
 * drives it once per frame. Setting an event queue hands the queue to the map and, unless it is a
 * replay, opens a demo recording. The frame update also makes this map the current receiver of
 * gauges, shots and actions, so the destructor has to withdraw what is still current before the
 * map goes. The host classes work the other way, answering the map's and factions' questions from
 * the application, with neutral values when a part is absent.
 */
#include "Src/Game/App/CGameAppGameMap.h"

#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Data/IModelServices.h"
#include "Src/Common/MapScene/BaseAppMapHost.h"
#include "Src/Common/Models/Minimap.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/AI/AIRegistry.h"
#include "Src/Game/Actions/GameActionEventSink.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameEventQueue.h"
#include "Src/Game/App/TMapStartParams.h"
#include "Src/Game/Camera/CameraOperators.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/MapDemo.h"
#include "Src/Game/Net/IGameLobby.h"
#include "Src/Game/Presentation/BarsManager.h"
#include "Src/Game/Presentation/ShotInstancing.h"
#include "Src/Game/Races/BirdsFlock.h"
#include "Src/Game/Script/IGameLogicEnvironment.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiMath.h"
#include "engine/scene/NiShaderRegistry.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/net/CQMPEventQueue.h"

namespace
{
// A queue of another layer, seen as the map's queue: it owns that queue.
class CBridgedEventQueue : public CMapEventQueue
{
public:
    explicit CBridgedEventQueue(IGameEventQueue* pQueue) : m_pQueue(pQueue) {}
    // The wrapped queue dies with the bridge, so once the map drops the bridge nobody may use the
    // inner queue either.
    ~CBridgedEventQueue() override { delete m_pQueue; }

    // The kind is asked on each call; only the multiplayer kind holds the map back.
    bool CanAdvance() override { return m_pQueue->GetKind() != IGameEventQueue::QUEUE_MULTIPLAYER; }
    bool IsPaused() override { return m_pQueue->IsPaused(); }

private:
    IGameEventQueue* m_pQueue;
};

}  // namespace

//----------------------------------------------------------------------------
// The map start's view

CGameMapStart::CGameMapStart(CGameMap* pMap) : m_pMap(pMap), m_kScene(pMap), m_kCommands(pMap), m_kPickGrid(pMap)
{
}

// Tears down in dependency order: the sinks built on the map's bars and queue go first, then the
// map, then the demo.
CGameMapStart::~CGameMapStart()
{
    // The current sink is cleared only while it is still this one, so a sink that another map has
    // installed since stays in place.
    if (&IBarSink::Get() == m_pBarsSink)
        IBarSink::SetCurrent(nullptr);
    delete m_pBarsSink;
    RemoveActionSink();
    // The shot manager is shared, so it is emptied only if a frame of this map has driven it. A
    // start that is discarded before its first frame leaves the shots of another map alone.
    if (m_bShotsStarted)
        if (CInstanceManager* pShots = CInstanceManager::GetCurrent())
            pShots->Clear();
    // The map owns the queue (or its bridge, which owns the queue); the
    // demo is written once the queue and this release it.
    if (m_pMap)
        m_pMap->Release();
    if (m_pDemo)
        m_pDemo->Release();
}

// Runs whether or not Start was called: m_bRunning decides only about the action sink, not about
// the map's time or its objects.
void CGameMapStart::UpdateFrame()
{
    m_pMap->AdvanceTime();
    m_pMap->UpdateObjects();
    // Read after AdvanceTime, so that culling, decals, weather, shots and roots all work with the
    // time of this frame and not of the one before.
    const float fTime = m_pMap->GetTime();
    Point3 kCamera;
    // Without a camera there is no point to cull from, so the node objects keep their culling
    // state for this frame.
    if (IGameMapHost::Get().GetCameraPosition(kCamera))
        m_pMap->UpdateNodeObjectCulling(kCamera, fTime);
    m_pMap->UpdateAnimatedDecals(fTime);
    m_pMap->UpdateWeather(fTime);
    // The gauges feed the running map's bars; made here, on the main thread,
    // not where the map loads.
    if (!m_pBarsSink)
        if (CBarsManager* pBars = m_pMap->GetBarsManager())
            m_pBarsSink = new CBarsManagerSink(*pBars);
    // Checked each frame, because another map's start may have taken the place in between. If the
    // map has no bars manager, m_pBarsSink is still null and this clears the current sink, so the
    // gauges do not go on feeding another map's bars.
    if (&IBarSink::Get() != m_pBarsSink)
        IBarSink::SetCurrent(m_pBarsSink);
    m_pMap->UpdateBars();
    if (CInstanceManager* pShots = CInstanceManager::GetCurrent()) {
        // The manager may still stand at another map's time. The first frame that finds it
        // therefore sets its clock before Update; later frames only update. The flag also tells
        // the destructor that there are shots to clear.
        if (!m_bShotsStarted)
            pShots->SetTime(fTime);
        m_bShotsStarted = true;
        pShots->Update(fTime);
    }
    // Repeated every frame because both the running flag and the map's queue can change between
    // frames.
    InstallActionSink();
    m_pMap->UpdateSelectionRoot(fTime);
    m_pMap->UpdateSpareRoot(fTime);
    m_pMap->UpdateEarthRoot(fTime);
}

// The flag falls first, so the next UpdateFrame does not install the sink again. Frames may still
// follow and go on advancing the map.
void CGameMapStart::Stop()
{
    m_bRunning = false;
    RemoveActionSink();
}

void CGameMapStart::InstallActionSink()
{
    // Gives a bridge only while the map runs on a lockstep queue. A stopped map, a map without a
    // queue and one with any other queue type all give null, and the sink is then removed.
    auto* pBridge = m_bRunning ? dynamic_cast<CNetEventQueueBridge*>(m_pMap->GetEventQueue()) : nullptr;
    if (!pBridge) {
        RemoveActionSink();
        return;
    }
    // Installed once per queue: a path someone installs later stays.
    if (!m_pActionSink || m_pActionSink->GetQueue() != pBridge) {
        // The sink is tied to the queue it was made with, so a change of queue needs a new sink;
        // the old one leaves the current place before it is deleted.
        RemoveActionSink();
        m_pActionSink = new CMapActionEventSink(*pBridge);
        IEventQueue::SetCurrent(m_pActionSink);
    }
}

// Can be called at any time and repeatedly, as Stop, the destructor and InstallActionSink do: with
// no sink it changes nothing. The current queue is reset only if it is still this sink, so a path
// installed by someone else survives.
void CGameMapStart::RemoveActionSink()
{
    if (m_pActionSink && IEventQueue::Get() == m_pActionSink)
        IEventQueue::SetCurrent(nullptr);
    delete m_pActionSink;
    m_pActionSink = nullptr;
}

IWeatherEffect* CGameMapStart::GetWeatherEffect()
{
    return m_pMap->GetWeatherEffect();
}

void CGameMapStart::SetStartArgument(int32_t iArgument, int32_t iValue)
{
    m_iStartArgument = iArgument;
    m_iStartValue = iValue;
}

void CGameMapStart::ResetFactions()
{
    m_pMap->ResetFactions();
}

IMapFaction* CGameMapStart::GetFaction(int iIndex)
{
    // Slots count from 1 to 12, so 0 and 13 give null. Slot 1 uses m_aFactions[0] and slot 12 uses
    // m_aFactions[11].
    if (iIndex < 1 || iIndex > 12)
        return nullptr;
    CBaseFaction* pFaction = m_pMap->GetFaction(static_cast<uint8_t>(iIndex));
    if (!pFaction)
        return nullptr;
    CMapFactionView& kView = m_aFactions[iIndex - 1];
    // The view belongs to this start and is bound anew on every call, so callers must not delete
    // it or keep it beyond the start's life. Asking twice for the same slot returns the same view.
    kView.Bind(pFaction, static_cast<uint8_t>(iIndex));
    return &kView;
}

bool CGameMapStart::GenerateRandomMap(int iSizeX, int iSizeY, const char* pszTemplate)
{
    return m_pMap->GenerateRandomMap(iSizeX, iSizeY, pszTemplate);
}

float CGameMapStart::GetLogicSeconds()
{
    return FixpDetail::ToFloat(m_pMap->GetLogicTime());
}

bool CGameMapStart::GetTickStep(double& dStep)
{
    dStep = FixpToDouble(m_pMap->GetTickStep());
    return true;
}

// The result says that a value was given, which holds for every game map; the fixed-point speed is
// turned into a float.
bool CGameMapStart::GetGameSpeed(float& fSpeed)
{
    fSpeed = FixpDetail::ToFloat(m_pMap->GetGameSpeed());
    return true;
}

CQString CGameMapStart::GetKind()
{
    return m_pMap->GetKind().GetText();
}

bool CGameMapStart::HasRandomStartPositions()
{
    return m_pMap->GetIntDefault(CQSID("random_start_positions", true), 0) != 0;
}

bool CGameMapStart::HasFogOfWar()
{
    return m_pMap->HasFogOfWar();
}

void CGameMapStart::SetFogOfWar(bool bFog)
{
    m_pMap->SetFogOfWar(bFog);
}

void CGameMapStart::ResetFogOfWar()
{
    m_pMap->ResetFogOfWar();
}

void CGameMapStart::BuildFogTexture()
{
    m_pMap->BuildFogTexture();
}

NiNode* CGameMapStart::GetSceneNode()
{
    return m_pMap->GetSceneRoot(BaseMap::ROOT_MAP);
}

namespace
{
// The start parameters as the map's starts take them: each player's force
// (its variables name definitions with counts) and the local slot.
TMapStartObjects StartObjectsOf(const TMapStartParams& params)
{
    TMapStartObjects kStart;
    // Stops at the smaller of the two limits, so neither array is overrun; start slots beyond it
    // keep their default.
    for (int i = 0; i < TMapStartParams::MAX_PLAYERS && i < TMapStartObjects::SLOTS; ++i)
        kStart.m_apStartData[i] = CQVarObject::DynamicCast(params.m_aPlayers[i].m_pForce);
    // Slot 0 means that no local slot was given, and the first faction is taken: 0 becomes 1,
    // while 3 stays 3.
    kStart.m_ucLocalFaction = params.m_ucLocalSlot ? params.m_ucLocalSlot : 1;
    return kStart;
}
}  // namespace

void CGameMapStart::StartSkirmish(const TMapStartParams& params)
{
    m_pMap->StartSkirmish(StartObjectsOf(params));
}

void CGameMapStart::StartMission(const TMapStartParams& params)
{
    m_pMap->StartMission(StartObjectsOf(params));
}

void CGameMapStart::FinishStart()
{
    m_pMap->RecordInitialForces();
}

void CGameMapStart::BuildMinimap(bool bUseMissionBitmap)
{
    // A map without a minimap is passed over silently; IsMinimapReady then goes on answering
    // false.
    if (CMinimap* pMinimap = m_pMap ? m_pMap->GetMinimap() : nullptr)
        pMinimap->Render(bUseMissionBitmap);
}

bool CGameMapStart::IsMinimapReady()
{
    CMinimap* pMinimap = m_pMap ? m_pMap->GetMinimap() : nullptr;
    return pMinimap && pMinimap->GetMapPicture();
}

void CGameMapStart::OnStartObjects()
{
    IGameMapHost& kHost = IGameMapHost::Get();
    // The section covers the scene set-up, every object's start and the flora batching. Nothing
    // returns in between, so each enter has its leave; an early return added here would have to
    // leave the section too.
    kHost.EnterDeterministic();
    m_pMap->InitScene();
    // The objects the map file placed start now, patch by patch in row
    // order and in each patch's order; an object that started already (one
    // made during the load) is left alone, and what a start makes starts
    // itself.
    for (int iPatchY = 0; iPatchY < m_pMap->GetPatchesY(); ++iPatchY)
        for (int iPatchX = 0; iPatchX < m_pMap->GetPatchesX(); ++iPatchX) {
            CTerrainPatch* pPatch = m_pMap->GetPatchAt(iPatchX, iPatchY);
            if (!pPatch)
                continue;
            // Works on a copy, because a Start may add objects to this very patch or take some
            // away, which would upset a loop over the patch's own list. An object added here is
            // not in the copy; one added to a later patch is met there and skipped if its started
            // bit is set.
            const std::vector<CMapObject*> vecObjects(pPatch->GetObjects().begin(), pPatch->GetObjects().end());
            for (CMapObject* pObject : vecObjects)
                if (!(pObject->GetStateBits() & CMapObject::STATE_STARTED))
                    pObject->Start();
        }
    m_pMap->BatchFlora();
    kHost.LeaveDeterministic();
}

//----------------------------------------------------------------------------
// A faction's view

void CMapFactionView::SetName(const CQString& name)
{
    // Init names the faction with its slot; its team stays.
    const uint8_t ucTeam = m_pFaction->GetTeam();
    // Init takes the slot along with the name, which is why Bind stores the slot. The team is read
    // before this call and put back after it.
    m_pFaction->Init(m_ucSlot, name.GetText());
    m_pFaction->SetTeam(ucTeam);
}

// The range is checked before the value is narrowed to a byte: 3 stays 3, while 4 and -1 become 0.
// Narrowing alone would turn 257 into race 1.
void CMapFactionView::SetRace(int iRace)
{
    m_pFaction->SetRace(static_cast<uint8_t>(iRace >= 0 && iRace <= 3 ? iRace : 0));
}

int CMapFactionView::GetRace()
{
    return m_pFaction->GetRace();
}

bool CMapFactionView::GetColor(float afColor[3])
{
    m_pFaction->GetColor(afColor);
    return true;
}

void CMapFactionView::SetColor(const float afColor[3])
{
    m_pFaction->SetColor(afColor[0], afColor[1], afColor[2]);
}

void CMapFactionView::SetComputer(bool bComputer)
{
    // Keeps every other flag and drops both player kinds, so that after the call exactly one of
    // human and computer is set, whichever was set before.
    const uint8_t ucOthers = m_pFaction->GetFlags() & ~(CBaseFaction::FACTION_HUMAN | CBaseFaction::FACTION_COMPUTER);
    if (bComputer) {
        m_pFaction->SetVar(CQSID("ai", true), int_(1));
        m_pFaction->SetFlags(ucOthers | CBaseFaction::FACTION_COMPUTER);
    } else {
        m_pFaction->SetFlags(ucOthers | CBaseFaction::FACTION_HUMAN);
    }
}

void CMapFactionView::SetTeam(int iTeam)
{
    m_pFaction->SetTeam(static_cast<uint8_t>(iTeam));
}

// The position is written in either case; the result tells whether the faction really has a
// "start_pos" variable or the caller got only what GetStartPos gives without one.
bool CMapFactionView::GetStartPos(Point3& out)
{
    const bool bHas = m_pFaction->FindVar(CQSID("start_pos", true)) != nullptr;
    const Vec3 kPos = m_pFaction->GetStartPos();
    out = Point3(FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y), FixpDetail::ToFloat(kPos.z));
    return bHas;
}

void CMapFactionView::SetStartPos(const Point3& kPos)
{
    m_pFaction->SetStartPos(
        Vec3{FixpDetail::FromFloat(kPos.x), FixpDetail::FromFloat(kPos.y), FixpDetail::FromFloat(kPos.z)});
}

// A faction without the "camera_rotation" variable counts as unrotated and gives 0.
float CMapFactionView::GetCameraRotation()
{
    FLOAT kRotation;
    return m_pFaction->GetVar(CQSID("camera_rotation", true), kRotation) ? kRotation.m_fValue : 0.0f;
}

bool CMapFactionView::IsPlayerFaction()
{
    // The class is looked up by name at run time; if no such class is registered, no faction
    // counts as a player faction.
    const TClassRecord* pRecord = FindClassByName("CFaction");
    return pRecord && CQObject::IsKindOf(m_pFaction, pRecord);
}

// Only the game's faction class keeps a player and an item set; the base
// faction has no place for them.
void CMapFactionView::SetPlayer(CQObject*)
{
}

void CMapFactionView::SetItemSet(CQObject*)
{
}

bool CGameMapStart::CreateNew(int iSize, const char*)
{
    // A size of 0 or less allocates nothing and still succeeds. Otherwise the terrain is square,
    // so a size of 8 asks for 8 by 8, and the result is that of the allocation. The tileset name
    // is not used.
    return iSize <= 0 || m_pMap->AllocTerrainArrays(16, iSize, iSize);
}

void CGameMapStart::GetExtent(float& fX, float& fY)
{
    fX = m_pMap->GetWorldWidth();
    fY = m_pMap->GetWorldHeight();
}

void CGameMapStart::SetEventQueue(IGameEventQueue* pQueue)
{
    // Setting the same queue again must do nothing: a bridged queue would otherwise get a second
    // bridge, and both bridges would delete it.
    if (pQueue == m_pQueue)
        return;
    m_pQueue = pQueue;
    CMapEventQueue* pMapQueue = nullptr;
    if (pQueue) {
        // A queue that also implements the map's interface is handed over directly; only others
        // need the bridge. A null queue skips this block and leaves the map without one.
        pMapQueue = dynamic_cast<CMapEventQueue*>(pQueue);
        if (!pMapQueue)
            pMapQueue = new CBridgedEventQueue(pQueue);
        // The callback gets the map itself, not this start, and is in place before the map
        // receives the queue.
        pMapQueue->SetCallback(&CGameMap::OnQueueCallback, m_pMap);
    }
    // Comes before the demo's release below: the old queue holds the old demo as well, and the
    // demo is written only when both have let go of it.
    m_pMap->SetEventQueue(pMapQueue);
    // The old recording is written before a new one takes its file.
    if (m_pDemo)
        m_pDemo->Release();
    // Cleared at once, because the return below may leave no new demo, and the destructor would
    // otherwise release the old one a second time.
    m_pDemo = nullptr;
    if (!pMapQueue || pQueue->GetKind() == IGameEventQueue::QUEUE_REPLAY)
        return;
    TDemoHeader kHeader;
    IMapHost* pHost = IMapHost::GetCurrent();
    // Without a host the header keeps its defaults and the demo is opened all the same.
    if (pHost) {
        kHeader.m_strMapFile = pHost->GetCurrentMapPath();
        // The flag records whether a seed was set, so that a seed of 0 can be told from no seed.
        kHeader.m_bHasSeed = pHost->GetStartSeed(kHeader.m_uSeed);
    }
    // The recorder is attached to the queue the map really uses, which is the bridge if one was
    // made. The demo may be null; every release tests for that.
    m_pDemo = OpenDemo(*pMapQueue, kHeader);
}

//----------------------------------------------------------------------------
// The factory

IGameEventQueue* CGameMapFactory::CreateSinglePlayerQueue()
{
    return CGameEventQueue::CreateSinglePlayer();
}

// Leaves iSize untouched when the tuning table has no size for this player count.
bool CGameMapFactory::GetRandomMapSize(int iPlayers, int& iSize)
{
    int32_t iValue = 0;
    if (!RandomMap::GetParam(iPlayers, "size", iValue))
        return false;
    iSize = iValue;
    return true;
}

IGameMapStart* CGameMapFactory::CreateMap()
{
    CGameMap* pMap = new CGameMap;
    // This reference passes to the start object, whose destructor releases it.
    pMap->AddRef();
    return new CGameMapStart(pMap);
}

IGameMapStart* CGameMapFactory::LoadMapFile(const char* pszPath)
{
    // From here until EndFileLoad the host answers with this file's path, so whatever asks for the
    // current map path during the load gets the file being read and not the start map.
    if (m_pHost)
        m_pHost->BeginFileLoad(pszPath ? pszPath : "");
    CGameMap* pMap = CGameMap::LoadFile(pszPath);
    // Called before the result is tested, so a failed load does not leave the host in its loading
    // state.
    if (m_pHost)
        m_pHost->EndFileLoad();
    if (!pMap)
        return nullptr;
    // The map is the application's current map, not the load's.
    if (IMapHost* pHost = IMapHost::GetCurrent())
        pHost->SetCurrentMap(pMap);
    // Unlike in CreateMap no reference is added: the one that comes with the loaded map goes to
    // the start object.
    return new CGameMapStart(pMap);
}

//----------------------------------------------------------------------------
// The application's map host

void CGameAppFileHost::BeginFileLoad(const char* pszPath)
{
    // Path and flag change under one lock, so another thread never sees the loading flag together
    // with the previous path.
    std::lock_guard<std::mutex> kLock(m_Lock);
    m_strLoadingPath = CQString(pszPath ? pszPath : "");
    m_bLoading = true;
}

void CGameAppFileHost::EndFileLoad()
{
    std::lock_guard<std::mutex> kLock(m_Lock);
    m_strLoadingPath = CQString("");
    m_bLoading = false;
}

bool CGameAppFileHost::IsLoadingFile()
{
    std::lock_guard<std::mutex> kLock(m_Lock);
    return m_bLoading;
}

void CGameAppFileHost::SetStartSeed(bool bHasSeed, uint32_t uSeed)
{
    std::lock_guard<std::mutex> kLock(m_Lock);
    m_bHasStartSeed = bHasSeed;
    m_uStartSeed = uSeed;
}

// Leaves uSeed untouched when no seed was set. The seed and its flag are read under the same lock
// that SetStartSeed writes them under, so they always belong together.
bool CGameAppFileHost::GetStartSeed(uint32_t& uSeed)
{
    std::lock_guard<std::mutex> kLock(m_Lock);
    if (!m_bHasStartSeed)
        return false;
    uSeed = m_uStartSeed;
    return true;
}

void CGameAppFileHost::SetMapPath(const char* pszPath)
{
    std::lock_guard<std::mutex> kLock(m_Lock);
    m_strMapPath = CQString(pszPath ? pszPath : "");
}

CQString CGameAppFileHost::GetCurrentMapPath()
{
    std::lock_guard<std::mutex> kLock(m_Lock);
    // A copy of its own: the text never shares a count across threads.
    return CQString(m_bLoading ? m_strLoadingPath.GetText() : m_strMapPath.GetText());
}

bool CGameAppFileHost::FindTerrainSet(const char* pszName, int iKind)
{
    return g_Data && g_Data->FindTerrainSet(pszName, iKind);
}

//----------------------------------------------------------------------------
// The host

void CGameAppMapUI::Lock()
{
    // The interface is fetched anew for each call, as it may not exist yet or no longer; calls
    // made without it are dropped.
    if (CGameUI* pUI = m_kApp.GetGameUI())
        pUI->Lock();
}

void CGameAppMapUI::Unlock()
{
    if (CGameUI* pUI = m_kApp.GetGameUI())
        pUI->Unlock();
}

void CGameAppMapUI::PostEvent(const char* pszName)
{
    if (CGameUI* pUI = m_kApp.GetGameUI())
        pUI->PostEvent(pszName);
}

void CGameAppMapUI::NotifyPauseChange(const CQStringW& strName, bool bPaused)
{
    m_kApp.NotifyPauseChange(strName, bPaused);
}

int CGameAppFactionHost::GetLocalPlayerSlot()
{
    return m_kApp.GetLocalPlayerSlot();
}

bool CGameAppFactionHost::IsLiveGame()
{
    return m_kApp.IsMapRunning();
}

bool CGameAppFactionHost::IsMultiplayer()
{
    return m_kApp.GetPlayMode() == 1;
}

bool CGameAppFactionHost::IsLockstepStarted()
{
    // Asks the current lockstep queue itself and not the play mode, so a multiplayer game whose
    // queue does not exist yet counts as not started.
    return CQMPEventQueue::s_pCurrent && CQMPEventQueue::s_pCurrent->IsStarted();
}

int32_t CGameAppFactionHost::GetLockstepPlayerValue(int iSlot)
{
    return CQMPEventQueue::s_pCurrent ? CQMPEventQueue::s_pCurrent->GetPlayerValue(iSlot) : 0;
}

void CGameAppMapHost::EnterDeterministic()
{
    m_kApp.EnterDeterministic();
}

void CGameAppMapHost::LeaveDeterministic()
{
    m_kApp.LeaveDeterministic();
}

bool CGameAppMapHost::IsSphereVisible(const float* pfCentre, float fRadius)
{
    // A null centre counts as visible: without a position nothing can be ruled out, and the caller
    // goes on as if the thing were on screen.
    return !pfCentre || m_kApp.IsSphereVisible(Point3(pfCentre[0], pfCentre[1], pfCentre[2]), fRadius);
}

int CGameAppMapHost::GetLocalPlayerSlot()
{
    return m_kApp.GetLocalPlayerSlot();
}

bool CGameAppMapHost::IsGameMap()
{
    return m_kApp.IsMapRunning();
}

bool CGameAppMapHost::IsGameKind12()
{
    return m_kApp.GetGameKind() == 1 || m_kApp.GetGameKind() == 2;
}

bool CGameAppMapHost::IsLocalGameKind0()
{
    // An online lobby rules the answer out before the game kind is looked at.
    if (g_pGameLobby && g_pGameLobby->IsOnline())
        return false;
    return m_kApp.GetGameKind() == 0;
}

IGameMapUI* CGameAppMapHost::GetUI()
{
    // Gives null while there is no interface, so callers can test for it. The object behind the
    // pointer is a member and lives as long as this host.
    return m_kApp.GetGameUI() ? &m_UI : nullptr;
}

CQRandom* CGameAppMapHost::GetAppRandom()
{
    return m_kApp.GetRandom();
}

// Needs the database, its "footprints_consts" section and the "settings_id" entry; if one is
// missing the answer is false.
bool CGameAppMapHost::GetFootprintSettingsId(CQSID& sidId)
{
    if (!g_Data)
        return false;
    CQVarObjectPtr spConsts = g_Data->GetSection(CQSID("footprints_consts", true));
    return spConsts && spConsts->GetSID(CQSID("settings_id", true), sidId, false);
}

IDecalsManager* CGameAppMapHost::GetDecalsManager()
{
    CGameData* pData = CGameData::Get();
    return pData ? pData->GetDecalsManager() : nullptr;
}

void CGameAppMapHost::SetNetworkPause(bool bPaused)
{
    CCameraController* pMain = dynamic_cast<CCameraController*>(m_kApp.GetCameraController());
    // Both steps may fail quietly: with another kind of controller, or with an active view that is
    // not derived from the default operator, nothing is locked or unlocked.
    if (CDefaultCameraOperator* pView = pMain ? CDefaultCameraOperator::DynamicCast(pMain->GetActiveOperatorObject()) : nullptr)
        pView->SetInputLocked(bPaused);
}

// On false the position is left as it was, and CGameMapStart::UpdateFrame skips its culling.
bool CGameAppMapHost::GetCameraPosition(Point3& out)
{
    NiCamera* pkCamera = m_kApp.GetCamera();
    if (!pkCamera)
        return false;
    out = pkCamera->GetWorldTranslate();
    return true;
}

// Once a logic step, after the program interpreter.
void CGameAppMapHost::ResumeMapScript()
{
    if (IGameLogicEnvironment* pLogic = m_kApp.GetGameLogic())
        pLogic->ResumeMissionScript();
}

NiTexture* CGameAppMapHost::GetShadowTexture()
{
    return GetModelServices().GetShadowDepthTexture();
}

void CGameAppMapHost::SetGeometryShader(NiGeometry* pkGeometry, const char* pszName)
{
    // The registry goes first. Without a geometry or a registry, or if the registry does not
    // supply the named shader, the base host's way is used.
    if (pkGeometry && NiShaderRegistry::GetRegistry() && NiShaderRegistry::RetrieveShader(pkGeometry, pszName, 0))
        return;
    IGameMapHost::SetGeometryShader(pkGeometry, pszName);
}

IComputerPlayers* CGameAppMapHost::CreateComputerPlayers(CGameMap& kMap)
{
    GAI* pRegistry = new GAI(kMap);
    pRegistry->Init();
    return pRegistry;
}

// ------------------------------------------------------------------ flocks

namespace
{
// The cast gives null both when there is no database and when it is not the game's kind, so the
// flock methods need just one test, and answer 0 in either case.
const CGameData* FlockData()
{
    return dynamic_cast<const CGameData*>(g_Data);
}
}  // namespace

float CGameAppMapHost::GetFlockSpawnInterval()
{
    const CGameData* pData = FlockData();
    return pData ? FixpDetail::ToFloat(pData->GetFlockSpawnInterval()) : 0.0f;
}

// Flocks fly over maps generated from a template whose entry of
// "random_map_templates" sets "flocks".
int CGameAppMapHost::GetMaxFlocks()
{
    const CGameData* pData = FlockData();
    const CQString& strTemplate = m_kApp.GetGeneratedTemplate();
    // An empty template name means that the map did not come from a template, so it gets no
    // flocks.
    if (!pData || strTemplate.IsEmpty())
        return 0;
    // g_Data needs no test of its own here: pData is the same pointer after a cast and was found
    // not null above.
    CQVarObjectPtr spTemplates = g_Data->GetSection(CQSID("random_map_templates", true));
    CQVarObjectPtr spTemplate =
        spTemplates ? spTemplates->GetChild(CQSID(strTemplate.GetText(), false), false) : CQVarObjectPtr();
    int iFlocks = 0;
    // The entry is only a switch: a missing section, template or value, or a 0, gives no flocks,
    // while 1 and 5 both lead to the same database maximum below.
    if (!spTemplate || !spTemplate->GetInt(CQSID("flocks", true), iFlocks) || iFlocks == 0)
        return 0;
    return pData->GetMaxFlocks();
}

int CGameAppMapHost::GetFlockDefinitionCount()
{
    const CGameData* pData = FlockData();
    return pData ? static_cast<int>(pData->GetFlockDefs().size()) : 0;
}

IFlock* CGameAppMapHost::CreateFlock()
{
    return new CBirdsFlock;
}
