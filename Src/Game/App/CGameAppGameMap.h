#pragma once
// The game's map in the application: the game map behind the frame's and
// the map start's interfaces, the map factory the
// application uses when none is installed, and the game map's host over the
// application (deterministic section, interface lock and posts, database,
// shadow texture, shader registry).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Src/Common/MapScene/BaseAppMapHost.h"
#include "Src/Common/MapScene/MapScene.h"
#include "Src/Common/MapScene/MapScreenPickGrid.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMapStart.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Console/GameMapCommands.h"
#include "Src/Game/GameMap/CMapEventQueue.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapUI.h"

class CBaseFaction;
class CGameApp;
class CGameMap;
class CQIni;

// A faction of the map as the map start sees it.
class CMapFactionView : public IMapFaction
{
public:
    // The faction of the 1-based slot.
    void Bind(CBaseFaction* pFaction, uint8_t ucSlot)
    {
        m_pFaction = pFaction;
        m_ucSlot = ucSlot;
    }
    CBaseFaction* GetFaction() const { return m_pFaction; }

    void SetName(const CQString& name) override;
    void SetRace(int iRace) override;
    int GetRace() override;
    bool GetColor(float afColor[3]) override;
    void SetColor(const float afColor[3]) override;
    void SetComputer(bool bComputer) override;
    void SetTeam(int iTeam) override;
    bool GetStartPos(Point3& out) override;
    void SetStartPos(const Point3& kPos) override;
    float GetCameraRotation() override;
    // The game's faction class ("CFaction") or one derived from it.
    bool IsPlayerFaction() override;
    void SetPlayer(CQObject* pPlayer) override;
    void SetItemSet(CQObject* pItems) override;
    void BuildVisuals() override {}

private:
    CBaseFaction* m_pFaction = nullptr;
    uint8_t m_ucSlot = 0;
};

// The frame's and the map start's view of a game map (counted, held): the
// start's questions and steps go to the map.
class IBarSink;
class CMapActionEventSink;

class CGameMapStart : public IGameMapStart
{
public:
    // Takes the caller's reference.
    explicit CGameMapStart(CGameMap* pMap);
    ~CGameMapStart() override;

    CGameMap* GetMap() const { return m_pMap; }
    int32_t GetStartArgument() const { return m_iStartArgument; }
    int32_t GetStartValue() const { return m_iStartValue; }

    // IGameMap: a frame paces the map's time, runs its steps, then the
    // map's per-frame updates of decals, weather and roots.
    void UpdateFrame() override;
    IGameEventQueue* GetEventQueue() override { return m_pQueue; }
    bool IsRunning() override { return m_bRunning; }
    uint8_t GetPauseCount() override { return m_ucPauseCount; }
    void SetPauseCount(uint8_t ucCount) override { m_ucPauseCount = ucCount; }
    // The map's minimap renders its picture; ready once it has one.
    void BuildMinimap(bool bUseMissionBitmap) override;
    bool IsMinimapReady() override;
    IWeatherEffect* GetWeatherEffect() override;
    IMapScene* GetScene() override { return &m_kScene; }
    IMapCommands* GetCommands() override { return &m_kCommands; }
    // The map's ground and objects under the camera's rays.
    IMapPickGrid* GetPickGrid() override { return &m_kPickGrid; }
    float GetLogicSeconds() override;
    bool GetGameSpeed(float& fSpeed) override;
    bool GetTickStep(double& dStep) override;

    // IGameMapStart
    void SetStartArgument(int32_t iArgument, int32_t iValue) override;
    bool CreateNew(int iSize, const char* pszTileset) override;
    // The map's generator on a square grid (always true).
    bool GenerateRandomMap(int iSizeX, int iSizeY, const char* pszTemplate) override;
    void ResetFactions() override;
    IMapFaction* GetFaction(int iIndex) override;
    CQString GetKind() override;
    // The map variable "random_start_positions" (0 when absent).
    bool HasRandomStartPositions() override;
    void GetExtent(float& fX, float& fY) override;
    bool HasFogOfWar() override;
    void SetFogOfWar(bool bFog) override;
    void ResetFogOfWar() override;
    void BuildFogTexture() override;
    void SetGlobe(bool bGlobe) override { m_bGlobe = bGlobe; }
    bool IsGlobe() override { return m_bGlobe; }
    // "__MapGeometry".
    NiNode* GetSceneNode() override;
    void SetGlobeNode(NiNode*) override {}
    // A queue that is no CMapEventQueue is bridged: a local one never waits,
    // a lockstep one without the map's interface always does. Every queue
    // but a replay then records into a new demo (the map's file and the
    // start seed as its header).
    void SetEventQueue(IGameEventQueue* pQueue) override;
    void CreateEarthObject() override {}
    // From the first frame of a running map on, the actions issue into its
    // lockstep queue; Stop takes that path away.
    void Start() override { m_bRunning = true; }
    // The map's own starts with the players' start objects (their forces'
    // variables) and the local slot.
    void StartSkirmish(const TMapStartParams& params) override;
    void StartMission(const TMapStartParams& params) override;
    // The players' initial forces.
    void FinishStart() override;
    // The map's scene set-up, inside the deterministic section.
    void OnStartObjects() override;
    void Stop() override;
    void SetupFactionColors() override {}
    // No map object answers the start's query yet.
    void ClearNetworkFlag() override {}
    void GetObjects(std::vector<IMapObjectQuery*>&) override {}
    void DeleteObject(IMapObjectQuery*) override {}

private:
    // The actions' path into the map's lockstep queue, on the main thread.
    void InstallActionSink();
    void RemoveActionSink();

    CGameMap* m_pMap;
    CMapScene m_kScene;
    CGameMapCommands m_kCommands;
    CMapScreenPickGrid m_kPickGrid;
    CMapActionEventSink* m_pActionSink = nullptr;
    // The gauges' sink on the map's bars, from the first frame on.
    IBarSink* m_pBarsSink = nullptr;
    bool m_bShotsStarted = false;  // the shot effects run on this map's time
    IGameEventQueue* m_pQueue = nullptr;
    CQIni* m_pDemo = nullptr;   // counted
    CMapFactionView m_aFactions[12];
    int32_t m_iStartArgument = 0;
    int32_t m_iStartValue = 0;
    uint8_t m_ucPauseCount = 0;
    bool m_bRunning = false;
    bool m_bGlobe = false;
};

// The application's map host for its whole life: the base application's,
// with the path of the file being loaded (the loader thread's) for the side
// file, and the database's terrain sets to bind to. Its path and current map
// may be asked from either thread.
class CGameAppFileHost : public CBaseAppMapHost
{
public:
    // The file's path answers GetCurrentMapPath until EndFileLoad.
    void BeginFileLoad(const char* pszPath);
    void EndFileLoad();
    bool IsLoadingFile();
    // The application's start map, as GetCurrentMapPath answers it outside
    // a file load (a copy of its own, so that no thread reads the
    // application's text while the loader changes it).
    void SetMapPath(const char* pszPath);

    CQString GetCurrentMapPath() override;
    // The seed of the start parameters being loaded; set by the loader before
    // it makes the map.
    void SetStartSeed(bool bHasSeed, uint32_t uSeed);
    bool GetStartSeed(uint32_t& uSeed) override;
    bool FindTerrainSet(const char* pszName, int iKind) override;
    // The map binds to the database's set itself.
    bool AppendTerrainSetCopy(const char* pszName) override { return FindTerrainSet(pszName, 1); }
    BaseMap* GetCurrentMap() override { return m_pMap.load(std::memory_order_acquire); }
    void SetCurrentMap(BaseMap* pMap) override { m_pMap.store(pMap, std::memory_order_release); }

private:
    std::mutex m_Lock;
    CQString m_strLoadingPath;
    CQString m_strMapPath;
    bool m_bLoading = false;
    bool m_bHasStartSeed = false;
    uint32_t m_uStartSeed = 0;
    std::atomic<BaseMap*> m_pMap {nullptr};
};

// Game maps: empty ones, map files (their terrain set bound to the
// database's), and single-player queues.
class CGameMapFactory : public IMapFactory
{
public:
    // The host that learns the path of each file load (null: none).
    explicit CGameMapFactory(CGameAppFileHost* pHost = nullptr) : m_pHost(pHost) {}

    IGameMapStart* CreateMap() override;
    IGameMapStart* LoadMapFile(const char* pszPath) override;
    // The tuning table's "size" for the player count.
    bool GetRandomMapSize(int iPlayers, int& iSize) override;
    IGameEventQueue* CreateSinglePlayerQueue() override;

private:
    CGameAppFileHost* m_pHost;
};

// The interface's lock and posts for the game map.
class CGameAppMapUI : public IGameMapUI
{
public:
    explicit CGameAppMapUI(CGameApp& kApp) : m_kApp(kApp) {}

    void Lock() override;
    void Unlock() override;
    void PostEvent(const char* pszName) override;
    void SetArgInt(const char*, int32_t) override {}
    void SetArgBool(const char*, bool) override {}
    void SetArgNil(const char*) override {}
    bool PushActorList(const char*) override { return false; }
    // Through the chat window of the interface (ChatMessagesGame.cpp).
    void AddChatLine(const CQStringW& strText) override;
    // The colour is 0xRRGGBB.
    void ProcessChatMessage(uint8_t ucSlot, uint8_t ucFlag, uint32_t uColor, const CQStringW& strText,
                            const CQStringW& strName) override;
    void NotifyPauseChange(const CQStringW& strName, bool bPaused) override;

private:
    CGameApp& m_kApp;
};

// The factions' questions to the application: its local slot and
// live-game flag, its play mode, and the current lockstep queue.
class CGameAppFactionHost : public IFactionHost
{
public:
    explicit CGameAppFactionHost(CGameApp& kApp) : m_kApp(kApp) {}

    int GetLocalPlayerSlot() override;
    bool IsLiveGame() override;
    bool IsMultiplayer() override;
    bool IsLockstepStarted() override;
    int32_t GetLockstepPlayerValue(int iSlot) override;

private:
    CGameApp& m_kApp;
};

// The game map's host over the application.
class CGameAppMapHost : public IGameMapHost
{
public:
    explicit CGameAppMapHost(CGameApp& kApp) : m_kApp(kApp), m_UI(kApp) {}

    void EnterDeterministic() override;
    void LeaveDeterministic() override;
    bool IsSphereVisible(const float* pfCentre, float fRadius) override;
    int GetLocalPlayerSlot() override;
    // 0xRRGGBB of the faction, of the local faction for null (ChatMessagesGame.cpp).
    uint32_t GetFactionColor(CBaseFaction* pFaction) override;
    bool IsGameMap() override;
    bool IsGameKind12() override;
    bool IsLocalGameKind0() override;
    IGameMapUI* GetUI() override;
    CQRandom* GetAppRandom() override;
    bool GetFootprintSettingsId(CQSID& sidId) override;
    // The game database's decals manager.
    IDecalsManager* GetDecalsManager() override;
    bool GetCameraPosition(Point3& out) override;
    // Locks the input of the main camera's active view while a network
    // player holds the game paused (the strategy view and those derived
    // from it).
    void SetNetworkPause(bool bPaused) override;
    void ResumeMapScript() override;
    NiTexture* GetShadowTexture() override;
    void SetGeometryShader(NiGeometry* pkGeometry, const char* pszName) override;
    // The computer players' registry of interest regions, initialised.
    IComputerPlayers* CreateComputerPlayers(CGameMap& kMap) override;
    // The map's weather (WeatherAppHost.cpp).
    IWeatherEffect* CreateWeatherEffect(CGameMap& kMap) override;
    // The database's flock values; the flocks are bird flocks.
    float GetFlockSpawnInterval() override;
    int GetMaxFlocks() override;
    int GetFlockDefinitionCount() override;
    IFlock* CreateFlock() override;

private:
    CGameApp& m_kApp;
    CGameAppMapUI m_UI;
};
