/*
 * Lets a test drive a whole map load without game data. MapStartFixture builds a MapStartApp and
 * hands it a FakeMapFactory; the factory answers the load with FakeStartMap objects, which note
 * the calls of interest in the TMapLog that the factory owns. The log is therefore still readable
 * after a map is deleted, and its mutex lets the loader and the test use it at once. The other
 * plain fields have no lock: set the factory's switches before a load starts, and read the map
 * after the loader was joined.
 */
#pragma once
// A map, factions and a map factory that record what the map start asks of
// them, and a game application whose clock, sleeps and thread starts the
// tests control. The map's calls come from the loader thread; the tests
// read them after the load has ended.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/World/IGameMapStart.h"
#include "Src/Game/App/IMapSessionHooks.h"
#include "Src/Game/App/TMapStartParams.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint3.h"
#include "platform/os/OSThread.h"
#include "tests/Game/App/GameAppFixture.h"

class FakeFaction : public IMapFaction
{
public:
    void SetName(const CQString& name) override { m_strName = name.GetText(); }
    void SetRace(int iRace) override { m_iRace = iRace; }
    int GetRace() override { return m_iRace; }
    void SetTeam(int iTeam) override { m_iTeam = iTeam; }
    // Writes the stored position even when none was set, so without a start the caller gets (0, 0,
    // 0) together with false and has to look at the result.
    bool GetStartPos(Point3& out) override
    {
        out = m_kStart;
        return m_bHasStart;
    }
    // The factory seeds its positions through this same call, and a later call overwrites the
    // seed, so after a load m_kStart holds the final position.
    void SetStartPos(const Point3& kPos) override
    {
        m_kStart = kPos;
        m_bHasStart = true;
    }
    float GetCameraRotation() override { return 0.0f; }
    bool IsPlayerFaction() override { return true; }
    void SetPlayer(CQObject* pPlayer) override { m_pPlayer = pPlayer; }
    void SetItemSet(CQObject* pItems) override { m_pItems = pItems; }
    void BuildVisuals() override { ++m_iVisuals; }
    bool GetColor(float afColor[3]) override
    {
        for (int i = 0; i < 3; ++i)
            afColor[i] = m_afColor[i];
        return true;
    }
    void SetColor(const float afColor[3]) override
    {
        for (int i = 0; i < 3; ++i)
            m_afColor[i] = afColor[i];
        // Tells a colour that was set to black from the untouched default, which is black too.
        m_bColorSet = true;
    }
    void SetComputer(bool bComputer) override { m_iComputer = bComputer ? 1 : 0; }

    std::string m_strName;
    bool m_bColorSet = false;
    // -1 while neither computer nor human was set.
    int m_iComputer = -1;
    float m_afColor[3] = {0.0f, 0.0f, 0.0f};
    int m_iRace = 0;
    int m_iTeam = 0;
    Point3 m_kStart {0.0f, 0.0f, 0.0f};
    bool m_bHasStart = false;
    // Both object pointers are borrowed: no reference is taken here, so the reference counts that
    // the tests check come from the application and the account alone.
    CQObject* m_pPlayer = nullptr;
    CQObject* m_pItems = nullptr;
    int m_iVisuals = 0;
};

// What the fake maps did, kept past their deletion.
struct TMapLog
{
    // Guards the call list and the live count. It is not recursive, so code that already holds it
    // must push to m_Calls directly instead of calling Add.
    std::mutex m_Lock;
    std::vector<std::string> m_Calls;
    // The constructor of FakeStartMap adds one and its destructor takes one away, so 0 after a
    // close shows that no map was left behind.
    int m_iLiveMaps = 0;

    void Add(const std::string& strCall)
    {
        std::lock_guard<std::mutex> kLock(m_Lock);
        m_Calls.push_back(strCall);
    }
    // Compares whole strings: "start objects" or "window start" does not count as "start".
    bool Has(const std::string& strCall)
    {
        std::lock_guard<std::mutex> kLock(m_Lock);
        for (const std::string& s : m_Calls)
            if (s == strCall)
                return true;
        return false;
    }
};

// An object of a fake map: a bird or not, kept in network games or not.
class FakeMapObject : public IMapObjectQuery
{
public:
    FakeMapObject(std::string strName, bool bBird, bool bKept) : m_strName(std::move(strName)), m_bBird(bBird), m_bKept(bKept) {}
    bool IsBird() override { return m_bBird; }
    bool IsKeptInNetworkGames() override { return m_bKept; }

    std::string m_strName;
    bool m_bBird;
    bool m_bKept;
};

// Records the application's calls around the map into the map log.
class FakeMapHooks : public IMapSessionHooks
{
public:
    explicit FakeMapHooks(TMapLog& log) : m_Log(log) {}
    void ClearCheckpoint() override { m_Log.Add("checkpoint"); }
    // A null map gets its own text, so an exact comparison with "window start" fails if the hook
    // is called without a map.
    void OnWindowMapStart(IGameMapStart* pMap) override { m_Log.Add(pMap ? "window start" : "window start null"); }
    void RefreshSpecialActions() override { m_Log.Add("special actions"); }
    void ResetMapUIFlags() override { m_Log.Add("ui flags"); }
    void RefreshRenderCache() override { m_Log.Add("render cache"); }
    void SetMapClosedUIFlags() override { m_Log.Add("ui close flags"); }
    void OnWindowMapEnd() override { m_Log.Add("window end"); }
    void ResetDefinitionsForMap() override { m_Log.Add("definitions"); }
    void DestroyDesktopWidgets() override { m_Log.Add("desktop"); }
    void RefreshItemsUI() override { m_Log.Add("items ui"); }
    void UpdatePresence() override { m_Log.Add("presence"); }

    TMapLog& m_Log;
};

// Owns its event queue and its objects. The factions are sized once in the constructor, so the
// addresses that GetFaction gives out stay valid for the life of the map.
class FakeStartMap : public IGameMapStart
{
public:
    explicit FakeStartMap(TMapLog& log, int iFactions = 8) : m_Log(log), m_spScene(new NiNode)
    {
        m_Factions.resize(size_t(iFactions));
        // A map may be built on the loader thread while the test reads the log, so the count
        // changes under the log's lock.
        std::lock_guard<std::mutex> kLock(m_Log.m_Lock);
        ++m_Log.m_iLiveMaps;
    }
    ~FakeStartMap() override
    {
        delete m_pQueue;
        std::lock_guard<std::mutex> kLock(m_Log.m_Lock);
        --m_Log.m_iLiveMaps;
        // Pushed directly because Add would lock the mutex that this destructor already holds.
        m_Log.m_Calls.push_back("deleted");
    }

    // IGameMap
    void UpdateFrame() override { ++m_iUpdates; }
    IGameEventQueue* GetEventQueue() override { return m_pQueue; }
    // True from Start on, so a map that is loaded but never started, such as the globe, counts as
    // not running.
    bool IsRunning() override { return m_bStarted; }
    uint8_t GetPauseCount() override { return 0; }
    void SetPauseCount(uint8_t) override {}
    void BuildMinimap(bool) override {}
    bool IsMinimapReady() override { return true; }
    float GetLogicSeconds() override { return m_fLogicSeconds; }
    // Tells a step only when the test set one.
    bool GetTickStep(double& dStep) override
    {
        dStep = m_dTickStep;
        return m_dTickStep > 0.0;
    }

    void SetStartArgument(int32_t iArgument, int32_t iValue) override
    {
        m_Log.Add("argument " + std::to_string(iArgument) + " " + std::to_string(iValue));
    }
    bool CreateNew(int iSize, const char* pszTileset) override
    {
        // A null tileset is logged as "-": size 0 without a tileset gives "create 0 -".
        m_Log.Add("create " + std::to_string(iSize) + " " + (pszTileset ? pszTileset : "-"));
        return true;
    }
    bool GenerateRandomMap(int iSizeX, int iSizeY, const char* pszTemplate) override
    {
        // The template must not be null, as it is appended to a std::string unchecked. Size 192 by
        // 192 with Snow gives "generate 192x192 Snow".
        m_Log.Add("generate " + std::to_string(iSizeX) + "x" + std::to_string(iSizeY) + " " + pszTemplate);
        return true;
    }
    void ResetFactions() override { m_Log.Add("reset factions"); }
    IMapFaction* GetFaction(int iIndex) override
    {
        // Indices count from 1: with 8 factions, 1 gives m_Factions[0], 8 gives m_Factions[7], and
        // 0 or 9 gives null.
        return (iIndex >= 1 && iIndex <= int(m_Factions.size())) ? &m_Factions[size_t(iIndex - 1)] : nullptr;
    }
    CQString GetKind() override { return CQString(m_strKind.c_str()); }
    bool HasRandomStartPositions() override { return m_bRandomStarts; }
    void GetExtent(float& fX, float& fY) override
    {
        // The centre is (5000, 4000), the position the test with one usable start relies on.
        fX = 10000.0f;
        fY = 8000.0f;
    }
    bool HasFogOfWar() override { return m_bFog; }
    void SetFogOfWar(bool bFog) override { m_bFog = bFog; }
    void ResetFogOfWar() override { m_Log.Add("reset fog"); }
    void BuildFogTexture() override { m_Log.Add("fog texture"); }
    void SetGlobe(bool bGlobe) override { m_bGlobe = bGlobe; }
    bool IsGlobe() override { return m_bGlobe; }
    NiNode* GetSceneNode() override { return m_spScene; }
    void SetGlobeNode(NiNode* pkNode) override { m_spGlobe = pkNode; }
    // Ownership passes to the map, whose destructor deletes the queue, so a test that allocates
    // one must not delete it or use it after the map is closed.
    void SetEventQueue(IGameEventQueue* pQueue) override { m_pQueue = pQueue; }
    void CreateEarthObject() override { m_Log.Add("earth"); }
    void Start() override
    {
        m_bStarted = true;
        m_Log.Add("start");
    }
    void StartSkirmish(const TMapStartParams&) override
    {
        // Taken at the moment of the call, as the depth has changed again by the time a test can
        // look. It is -1 without an application, so a value above 0 shows an open deterministic
        // section.
        m_iStartDepth = CGameApp::GetGameApp() ? CGameApp::GetGameApp()->GetDeterministicDepth() : -1;
        m_Log.Add("skirmish");
    }
    void StartMission(const TMapStartParams& params) override
    {
        m_kMissionParams = params;
        m_iMissionDepth = CGameApp::GetGameApp() ? CGameApp::GetGameApp()->GetDeterministicDepth() : -1;
        m_Log.Add("mission");
    }
    // The application's deterministic depth during the two starts.
    int m_iStartDepth = -1;
    int m_iMissionDepth = -1;
    // The parameters the mission start was given.
    TMapStartParams m_kMissionParams;
    void FinishStart() override { m_Log.Add("finish"); }
    void OnStartObjects() override { m_Log.Add("start objects"); }
    void Stop() override { m_Log.Add("stop"); }
    void SetupFactionColors() override {}
    void ClearNetworkFlag() override { m_Log.Add("network flag"); }
    void GetObjects(std::vector<IMapObjectQuery*>& out) override
    {
        // Slots emptied by DeleteObject are passed over, so the caller gets no null pointers.
        for (auto& pObject : m_Objects)
            if (pObject)
                out.push_back(pObject.get());
    }
    // Empties the slot instead of erasing it, so the size of m_Objects stays the same: four
    // objects less two birds still count 4. The object must not be null, as an emptied slot
    // compares equal to null.
    void DeleteObject(IMapObjectQuery* pObject) override
    {
        for (auto& pOwned : m_Objects) {
            if (pOwned.get() == pObject) {
                // Logged before the reset, which frees the object and its name.
                m_Log.Add("delete " + pOwned->m_strName);
                pOwned.reset();
            }
        }
    }

    TMapLog& m_Log;
    std::vector<std::unique_ptr<FakeMapObject>> m_Objects;
    std::vector<FakeFaction> m_Factions;
    RefPtr<NiNode> m_spScene;
    RefPtr<NiNode> m_spGlobe;
    IGameEventQueue* m_pQueue = nullptr;
    std::string m_strKind = "skirmish";
    float m_fLogicSeconds = 0.0f;
    double m_dTickStep = 0.0;
    bool m_bRandomStarts = false;
    bool m_bFog = false;
    bool m_bGlobe = false;
    bool m_bStarted = false;
    int m_iUpdates = 0;
};

class FakeMapFactory : public IMapFactory
{
public:
    // A map made here takes none of the factory's switches: random starts, birds and seeded
    // positions apply to maps from LoadMapFile.
    IGameMapStart* CreateMap() override
    {
        m_pLast = new FakeStartMap(m_Log);
        return m_pLast;
    }
    IGameMapStart* LoadMapFile(const char* pszPath) override
    {
        // Logged before the switch is read, so a load that gives no map still shows which path was
        // asked for.
        m_Log.Add(std::string("load ") + pszPath);
        if (!m_bFileGivesMap)
            return nullptr;
        FakeStartMap* pMap = new FakeStartMap(m_Log);
        pMap->m_bRandomStarts = m_bRandomStarts;
        // Two of the four are birds that network games leave out. The tree and the kept bird show
        // that neither test alone decides a deletion.
        if (m_bWithBirds) {
            pMap->m_Objects.push_back(std::make_unique<FakeMapObject>("bird", true, false));
            pMap->m_Objects.push_back(std::make_unique<FakeMapObject>("tree", false, false));
            pMap->m_Objects.push_back(std::make_unique<FakeMapObject>("kept bird", true, true));
            pMap->m_Objects.push_back(std::make_unique<FakeMapObject>("second bird", true, false));
        }
        // Position i goes to faction i + 1. Surplus positions are dropped, and factions without
        // one report no start.
        for (size_t i = 0; i < m_StartPositions.size() && i < pMap->m_Factions.size(); ++i)
            pMap->m_Factions[i].SetStartPos(m_StartPositions[i]);
        m_pLast = pMap;
        return pMap;
    }
    // Leaves the size unwritten, so a random map falls back to the size for its player count, such
    // as 192 for 4 players.
    bool GetRandomMapSize(int, int&) override { return false; }
    IGameEventQueue* CreateSinglePlayerQueue() override { return new FakeQueue; }

    TMapLog m_Log;
    // Borrowed, and dangling once the application has deleted the map.
    FakeStartMap* m_pLast = nullptr;  // the loader's; read after the load
    bool m_bFileGivesMap = true;
    bool m_bRandomStarts = false;
    bool m_bWithBirds = false;
    std::vector<Point3> m_StartPositions;
};

// The clock advances only by the application's sleeps; the sleeps are
// recorded. Thread starts can be made to fail.
class MapStartApp : public TestGameApp
{
public:
    using TestGameApp::TestGameApp;

    // Returns at once and moves the clock instead, so code that waits for time to pass still gets
    // on without slowing the test.
    void Sleep(uint32_t uMilliseconds) override
    {
        {
            std::lock_guard<std::mutex> kLock(m_SleepLock);
            m_Sleeps.push_back(uMilliseconds);
        }
        m_uTicks += uMilliseconds;
    }
    uint32_t GetTimeMs() override { return m_uTicks.load(); }
    OSThread* StartWorkerThread(void (*pfnRun)(void*), void* pContext, const OSThreadOptions& options) override
    {
        if (m_bFailThreads)
            return nullptr;
        // Starts a real thread, so the loads in these tests run truly beside the frames.
        return CGameApp::StartWorkerThread(pfnRun, pContext, options);
    }
    // Returns a copy, so the caller can walk it while another thread adds sleeps.
    std::vector<uint32_t> Sleeps()
    {
        std::lock_guard<std::mutex> kLock(m_SleepLock);
        return m_Sleeps;
    }
    void AdvanceClock(uint32_t uMilliseconds) { m_uTicks += uMilliseconds; }

    std::atomic<uint32_t> m_uTicks {1000};
    std::atomic<bool> m_bFailThreads {false};
    std::mutex m_SleepLock;
    std::vector<uint32_t> m_Sleeps;
};

// An application made (not initialised) with a fake map factory and an
// interface of its own.
class MapStartFixture : public GameAppFixture
{
protected:
    MapStartApp& MakeStartApp(const std::string& strSettings = "")
    {
        WriteSettings(strSettings);
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pStartApp = new MapStartApp(strLine.c_str());
        // The base fixture's pointer owns the application; m_pStartApp is a borrowed pointer that
        // keeps the derived type.
        m_pApp.reset(m_pStartApp);
        EXPECT_TRUE(m_pStartApp->Create(nullptr, strLine.c_str()));
        m_pStartApp->SetMapFactory(&m_Factory);
        m_pUI = std::make_unique<CGameUI>();
        m_pStartApp->SetGameUI(m_pUI.get());
        return *m_pStartApp;
    }
    void TearDown() override
    {
        // The loader is joined first so that nothing still works on the map being closed. The
        // interface is detached before it is freed at the end, so the application never holds a
        // dead pointer.
        if (m_pStartApp) {
            m_pStartApp->JoinLoaderThread();
            m_pStartApp->CloseMap();
            m_pStartApp->SetGameUI(nullptr);
        }
        GameAppFixture::TearDown();
        m_pUI.reset();
    }
    // Frames until the load has ended (bounded by count, not by time).
    bool RunFramesUntilLoaded(MapStartApp& app, int iMaxFrames = 200000)
    {
        for (int i = 0; i < iMaxFrames; ++i) {
            // Also true for a load that ended without a map. The join lets the thread finish
            // before the test reads fields that have no lock.
            if (!app.IsLoading()) {
                app.JoinLoaderThread();
                return true;
            }
            app.Step();
            // The loader gets the processor too on a loaded machine.
            std::this_thread::yield();
        }
        return false;
    }
    // The list is not cleared between calls, so expectations grow over a test: "EARTH_LOADED"
    // first, then "EARTH_LOADED" and "EARTH_CLOSED".
    std::vector<std::string> Events()
    {
        std::vector<std::string> events;
        for (const CQString& event : m_pUI->GetPostedEvents())
            events.push_back(event.GetText());
        return events;
    }

    FakeMapFactory m_Factory;
    MapStartApp* m_pStartApp = nullptr;
    std::unique_ptr<CGameUI> m_pUI;
};
