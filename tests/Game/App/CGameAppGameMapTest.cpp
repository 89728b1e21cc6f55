// The game's map in the application: a map file written by
// tools/map_writer.py, started through the application's own map factory,
// advances by logic steps in the application's frames.
#include "Src/Game/App/CGameAppGameMap.h"

#include <atomic>
#include <cfloat>
#include <filesystem>
#include <thread>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/IModelServices.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/IWeatherEffect.h"
#include "Src/Common/Models/IMapPickGrid.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/App/CGameEventQueue.h"
#include "Src/Game/App/TMapStartParams.h"
#include "Src/Game/Camera/CameraOperators.h"
#include "Src/Game/Console/CGameConsole.h"
#include "Src/Game/Data/StatText.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/TickParts.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/Presentation/WeatherEffect.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/Script/MapLua.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/UIMinimap.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQWinFile.h"
#include "library/net/CQFakeSession.h"
#include "library/net/CQMPEventQueue.h"
#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "library/shell/CNiApp.h"
#include "tests/Game/App/MapStartFakes.h"
#include "tests/TestPython.h"

namespace
{
float s_fSeconds = 0.0f;
float TestSeconds()
{
    return s_fSeconds;
}

// Counts the logic steps it sees.
class StepCounter : public CMapObject, public ITickedObject
{
public:
    int32_t UpdatePhase1(TFixp) override
    {
        ++m_iSteps;
        return 0;
    }
    void PostUpdate(TFixp) override {}
    int32_t UpdatePhase2(TFixp) override { return 0; }
    int32_t UpdatePhase3(TFixp) override { return 0; }
    int32_t IsKept() override { return 1; }
    void Done() override {}
    void UpdateVisible(float) override {}
    uint32_t GetStateBits() const override { return ITickedObject::STATE_AUXILIARY; }
    void SetLastUpdateTime(TFixp) override {}
    const char* GetTickClassName() const override { return "StepCounter"; }
    int32_t GetHandle() const override { return 1; }
    Vec3 GetTickPosition() const override { return GetPosition(); }
    void DumpChecksum(CQVarObject&, bool) override {}

    int m_iSteps = 0;
};

// Answers a shadow depth texture of its own.
class ShadowServices : public IModelServices
{
public:
    NiTexture* GetShadowDepthTexture() override { return m_spTexture; }
    RefPtr<NiSourceTexture> m_spTexture = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
};

// Records the times of its frame updates.
class FrameWeather : public IWeatherEffect
{
public:
    void Update(float fTime) override { m_vecTimes.push_back(fTime); }
    void SetActive(bool) override {}
    void SetSystem(int) override {}
    void SetPaused(bool) override {}
    // With the step of the bridge named, when there is one.
    void SetEmitterSize(int iSize) override
    {
        m_iEmitterSize = iSize;
        m_vecEmitterSizes.push_back({m_pSteps ? m_pSteps->GetStepCount() : -1, iSize});
    }
    void SetParticleSize(float) override {}
    void SetFallTime(float) override {}
    void SetGenerationRate(float) override {}
    void SetVariableParticleSize(bool) override {}
    void SetWindMode(int) override {}
    void ToggleTerrainSpecular() override {}
    void SetPreset(int) override {}
    void StartLightning() override {}
    void SetPolarScale(float) override {}
    void SetPolarRotateSpeed(float) override {}
    void SetPolarColor(float, float, float) override {}
    void SetPolarAlpha(float) override {}
    void SetSnowScale(bool, float, float) override {}

    std::vector<float> m_vecTimes;
    const CNetEventQueueBridge* m_pSteps = nullptr;
    int m_iEmitterSize = 0;
    std::vector<std::pair<int32_t, int>> m_vecEmitterSizes;
};

// A game object of the state dump whose position is the weather's emitter
// size, so the console events that set it change the game-state checksum.
class WeatherProbe : public CMapObject, public ITickedObject
{
public:
    explicit WeatherProbe(const FrameWeather& kWeather) : m_kWeather(kWeather) {}
    int32_t UpdatePhase1(TFixp) override { return 0; }
    void PostUpdate(TFixp) override {}
    int32_t UpdatePhase2(TFixp) override { return 0; }
    int32_t UpdatePhase3(TFixp) override { return 0; }
    int32_t IsKept() override { return 1; }
    void Done() override {}
    void UpdateVisible(float) override {}
    uint32_t GetStateBits() const override { return 0; }
    void SetLastUpdateTime(TFixp) override {}
    const char* GetTickClassName() const override { return "WeatherProbe"; }
    int32_t GetHandle() const override { return 7; }
    Vec3 GetTickPosition() const override
    {
        return Vec3{FixpFromInt(100 * m_kWeather.m_iEmitterSize), FixpFromInt(5), FixpFromInt(0)};
    }

private:
    const FrameWeather& m_kWeather;
};

class CGameAppGameMapTest : public GameAppFixture
{
protected:
    void SetUp() override
    {
        GameAppFixture::SetUp();
        s_fSeconds = 0.0f;
        CNiApp::SetSecondsSource(&TestSeconds);
    }
    void TearDown() override
    {
        if (m_pStartApp) {
            m_pStartApp->JoinLoaderThread();
            if (m_pStartApp->GetGameMap())
                m_pStartApp->GetGameMap()->Stop();
            m_pStartApp->CloseMap();
            m_pStartApp->SetGameUI(nullptr);
        }
        GameAppFixture::TearDown();
        m_pUI.reset();
        CNiApp::SetSecondsSource(nullptr);
    }

    // An application made with its own map factory and a map file of the
    // writer under "testmaps/".
    MapStartApp& MakeMapApp()
    {
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pStartApp = new MapStartApp(strLine.c_str());
        m_pApp.reset(m_pStartApp);
        EXPECT_TRUE(m_pStartApp->Create(nullptr, strLine.c_str()));
        m_pUI = std::make_unique<CGameUI>();
        m_pStartApp->SetGameUI(m_pUI.get());
        const std::string strMaps = std::string(QUANDOR_TEST_DATA) + "/maps/";
        for (const char* pszName : {"grid16.map", "grid16.bin"})
            std::filesystem::copy_file(strMaps + pszName, m_Maps.Path(pszName));
        EXPECT_NE(g_Files, nullptr);
        if (g_Files)
            g_Files->AddContainer(new CQWinContainer("testmaps/", m_Maps.Root().c_str()));
        return *m_pStartApp;
    }
    // The globe's start on the globe map files of the folder, loaded to its
    // end (null when the start made no map start); the application's main
    // camera controller in *ppMain.
    CGameMapStart* StartGlobeFrom(MapStartApp& app, const std::string& strFolder,
                                  CCameraController** ppMain = nullptr)
    {
        g_Files->AddContainer(new CQWinContainer("data/maps/globe/", strFolder.c_str()));
        CCameraController* pMain = new CCameraController(nullptr);
        if (ppMain)
            *ppMain = pMain;
        pMain->AddMainOperators();
        app.SetCameraController(pMain);
        TMapStartParams params = MakeStartParams("", 1);
        params.m_bGlobe = true;
        EXPECT_TRUE(app.StartMap(params));
        for (int i = 0; i < 200000 && app.IsLoading(); ++i)
            app.Step();
        app.JoinLoaderThread();
        return dynamic_cast<CGameMapStart*>(app.GetGameMap());
    }
    // The loaded game map (null when none).
    CGameMap* Load(MapStartApp& app, bool bStartPaused, IGameEventQueue* pQueue = nullptr,
                   int32_t iGameKind = TMapStartParams::GAME_KIND_NONE)
    {
        TMapStartParams params = MakeStartParams("testmaps/grid16.map", 1);
        params.m_iGameKind = iGameKind;
        params.m_bStartPaused = bStartPaused;
        params.m_pEventQueue = pQueue;
        if (!app.StartMap(params))
            return nullptr;
        for (int i = 0; i < 200000 && app.IsLoading(); ++i)
            app.Step();
        app.JoinLoaderThread();
        CGameMapStart* pStart = dynamic_cast<CGameMapStart*>(app.GetGameMap());
        return pStart ? pStart->GetMap() : nullptr;
    }
    // Frames of 50 ms of the application's clock.
    void RunFrames(MapStartApp& app, int iFrames)
    {
        for (int i = 0; i < iFrames; ++i) {
            s_fSeconds += 0.05f;
            app.Step();
        }
    }
    int CountEvents(const char* pszName)
    {
        int n = 0;
        for (const CQString& event : m_pUI->GetPostedEvents())
            n += event.Equals(pszName) ? 1 : 0;
        return n;
    }

    TestTempDir m_Maps {"gameappmaps"};
    MapStartApp* m_pStartApp = nullptr;
    std::unique_ptr<CGameUI> m_pUI;
};
}  // namespace

TEST_F(CGameAppGameMapTest, FramesAdvanceALoadedMapByLogicSteps)
{
    MapStartApp& app = MakeMapApp();
    CGameMap* pMap = Load(app, false);
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(pMap->GetCellsX(), 16);
    EXPECT_TRUE(app.IsMapRunning());
    ASSERT_NE(pMap->GetEventQueue(), nullptr);
    EXPECT_EQ(app.GetGameMap()->GetEventQueue()->GetKind(), IGameEventQueue::QUEUE_SINGLE_PLAYER);

    StepCounter kCounter;
    pMap->AddObject(&kCounter);
    RunFrames(app, 2);
    const int iBefore = kCounter.m_iSteps;
    const TFixp xBefore = pMap->GetLogicTime();
    RunFrames(app, 40);
    // 2 s of frames at speed 1 are 40 steps of 0.05 s; the float pacing may
    // hold the last one back to the next frame.
    const int iSteps = kCounter.m_iSteps - iBefore;
    EXPECT_GE(iSteps, 39);
    EXPECT_LE(iSteps, 41);
    // Each step moved the logic time on by one step.
    TFixp xExpected = xBefore;
    for (int i = 0; i < iSteps; ++i)
        xExpected = xExpected + pMap->GetTickStep();
    EXPECT_TRUE(pMap->GetLogicTime() == xExpected);
    pMap->RemoveObject(&kCounter);
}

TEST_F(CGameAppGameMapTest, StartPausedMapHoldsUntilTheQueueResumes)
{
    MapStartApp& app = MakeMapApp();
    CGameMap* pMap = Load(app, true);
    ASSERT_NE(pMap, nullptr);
    StepCounter kCounter;
    pMap->AddObject(&kCounter);
    RunFrames(app, 20);
    EXPECT_EQ(kCounter.m_iSteps, 0);
    EXPECT_TRUE(app.IsPaused());
    app.GetGameMap()->GetEventQueue()->SetPause(false, IGameEventQueue::LOCAL_PAUSE_PLAYER, false);
    RunFrames(app, 20);
    EXPECT_GE(kCounter.m_iSteps, 19);
    pMap->RemoveObject(&kCounter);
}

TEST_F(CGameAppGameMapTest, MapServicesReachTheApplication)
{
    MapStartApp& app = MakeMapApp();
    CGameMap* pMap = Load(app, false);
    ASSERT_NE(pMap, nullptr);
    // The selection post goes to the application's interface after a frame.
    const int iBefore = CountEvents("SEL_CHANGE");
    pMap->MarkSelectionChanged();
    RunFrames(app, 1);
    EXPECT_EQ(CountEvents("SEL_CHANGE"), iBefore + 1);
    // The map's host and the script-error report are the application's.
    EXPECT_NE(dynamic_cast<CGameAppMapHost*>(&IGameMapHost::Get()), nullptr);
    EXPECT_EQ(g_pfnScriptErrorHook, &CMap::OnScriptError);
    // A fog reset (the minimap's picture makes two) gives the objects back
    // their sight.
    EXPECT_EQ(BaseMap::FogSightHooks().m_pfnRestoreSight, &CMapObject::RestoreSight);
    EXPECT_EQ(IGameMapHost::Get().GetLocalPlayerSlot(), 1);
    EXPECT_TRUE(IGameMapHost::Get().IsGameMap());
    // The shadow texture is the model services' depth texture.
    EXPECT_EQ(IGameMapHost::Get().GetShadowTexture(), nullptr);
    ShadowServices kShadows;
    IModelServices* pOld = SetModelServices(&kShadows);
    EXPECT_EQ(IGameMapHost::Get().GetShadowTexture(), kShadows.m_spTexture.Get());
    SetModelServices(pOld);

    // The map's start made the game's own weather, which runs a frame.
    auto* pGameWeather = dynamic_cast<CWeatherEffect*>(pMap->GetWeatherEffect());
    ASSERT_NE(pGameWeather, nullptr);
    pGameWeather->SetSystem(CWeatherEffect::KIND_RAIN);
    pGameWeather->SetPreset(3);
    RunFrames(app, 2);
    EXPECT_EQ(pGameWeather->GetSystemKind(), CWeatherEffect::KIND_RAIN);
    EXPECT_NE(pGameWeather->GetWeatherRoot(), nullptr);

    // The frame updates the map's weather with the map's time, and the
    // console reaches the same weather.
    FrameWeather* pWeather = new FrameWeather;
    pMap->SetWeatherEffect(pWeather);
    EXPECT_EQ(app.GetGameMap()->GetWeatherEffect(), pWeather);
    RunFrames(app, 3);
    ASSERT_EQ(pWeather->m_vecTimes.size(), 3u);
    EXPECT_EQ(pWeather->m_vecTimes.back(), pMap->GetTime());
    EXPECT_LT(pWeather->m_vecTimes[0], pWeather->m_vecTimes[2]);
}

TEST_F(CGameAppGameMapTest, ANetworkPauseLocksTheMainCamerasStrategyViews)
{
    MapStartApp& app = MakeMapApp();
    CCameraController* pMain = new CCameraController(nullptr);
    pMain->AddMainOperators();
    app.SetCameraController(pMain);
    pMain->SetOperator(ICameraController::OPERATOR_PLAY);
    CDefaultCameraOperator* pPlay = static_cast<CDefaultCameraOperator*>(pMain->GetActiveOperatorObject());
    IGameMapHost::Get().SetNetworkPause(true);
    EXPECT_TRUE(pPlay->IsInputLocked());
    IGameMapHost::Get().SetNetworkPause(false);
    EXPECT_FALSE(pPlay->IsInputLocked());
    // A follow view has no such lock; nothing else is touched.
    pMain->SetOperator(ICameraController::OPERATOR_FOLLOW);
    IGameMapHost::Get().SetNetworkPause(true);
    EXPECT_FALSE(pPlay->IsInputLocked());
}

// The factions ask the application: its local slot and live-game flag (on
// while a map runs as a game), its play mode and the current lockstep queue.
TEST_F(CGameAppGameMapTest, TheFactionsHostAnswersFromTheApplicationAndTheLockstepQueue)
{
    MapStartApp& app = MakeMapApp();
    IFactionHost& kHost = IFactionHost::Get();
    ASSERT_NE(dynamic_cast<CGameAppFactionHost*>(&kHost), nullptr);
    EXPECT_FALSE(kHost.IsLiveGame());
    CGameMap* pMap = Load(app, false);
    ASSERT_NE(pMap, nullptr);
    EXPECT_TRUE(kHost.IsLiveGame());
    EXPECT_EQ(kHost.GetLocalPlayerSlot(), 1);
    EXPECT_FALSE(kHost.IsMultiplayer());
    EXPECT_FALSE(kHost.IsLockstepStarted());
    EXPECT_EQ(kHost.GetLockstepPlayerValue(0), 0);
    {
        CQFakeNetwork kNetwork(1, 0);
        CQMPEventQueue kQueue(kNetwork.CreateSession(0), 0);
        kQueue.SetPlayerValue(0, 7);
        EXPECT_FALSE(kHost.IsLockstepStarted());
        kQueue.SetStarted(true);
        EXPECT_TRUE(kHost.IsLockstepStarted());
        EXPECT_EQ(kHost.GetLockstepPlayerValue(0), 7);
        EXPECT_EQ(kHost.GetLockstepPlayerValue(1), 0);
    }
    EXPECT_FALSE(kHost.IsLockstepStarted());
    app.GetGameMap()->Stop();
    app.CloseMap();
    EXPECT_FALSE(kHost.IsLiveGame());
}

// The application's map host stays the same object for the application's
// life; it answers the loading file's path while that file loads (so the
// side file is found) and the start map's afterwards. Another thread asks it
// all the while.
TEST_F(CGameAppGameMapTest, ThreadsAskThePermanentHostWhileMapFilesLoad)
{
    MapStartApp& app = MakeMapApp();
    CGameAppFileHost* pHost = app.GetFileHost();
    ASSERT_NE(pHost, nullptr);
    EXPECT_EQ(IMapHost::GetCurrent(), pHost);

    std::atomic<bool> bStop {false};
    std::atomic<int> iForeign {0};
    std::atomic<int> iAsked {0};
    std::thread kAsker([&] {
        // Asks until told to stop, at least a hundred times.
        while (!bStop.load()) {
            IMapHost* pSeen = IMapHost::GetCurrent();
            if (pSeen != pHost)
                ++iForeign;
            const CQString path = pSeen->GetCurrentMapPath();
            if (!path.IsEmpty() && !path.Equals("testmaps/grid16.map"))
                ++iForeign;
            ++iAsked;
        }
    });
    int iLoaded = 0;
    for (int i = 0; i < 3; ++i) {
        CGameMap* pMap = Load(app, false);
        EXPECT_NE(pMap, nullptr) << "load " << i;
        if (!pMap)
            break;
        ++iLoaded;
        // The side file was read through the loading path: its heights.
        EXPECT_NE(pMap->GetCellsX(), 0);
        EXPECT_FALSE(pHost->IsLoadingFile());
        EXPECT_EQ(pHost->GetCurrentMap(), pMap);
        RunFrames(app, 2);
        app.CloseMap();
    }
    while (iAsked.load() < 100)
        std::this_thread::yield();
    bStop = true;
    kAsker.join();
    EXPECT_EQ(iLoaded, 3);
    EXPECT_EQ(iForeign.load(), 0);
    EXPECT_EQ(IMapHost::GetCurrent(), pHost);

    // Outside a load the path is the application's start map.
    pHost->BeginFileLoad("testmaps/other.map");
    EXPECT_TRUE(pHost->GetCurrentMapPath().Equals("testmaps/other.map"));
    pHost->EndFileLoad();
    EXPECT_TRUE(pHost->GetCurrentMapPath().Equals(app.GetStartMapName().GetText()));
}

// The map start's questions and steps reach the game map: its factions,
// kind, fog and scene node, and the scene set-up that the start runs.
TEST_F(CGameAppGameMapTest, TheStartViewAsksTheGameMapAndSetsUpItsScene)
{
    MapStartApp& app = MakeMapApp();
    CGameMap* pMap = Load(app, false);
    ASSERT_NE(pMap, nullptr);
    IGameMapStart* pStart = app.GetGameMap();
    // The scene set-up ran: an interpreter and a navigation mesh.
    EXPECT_NE(pMap->GetProgramVM(), nullptr);
    ASSERT_NE(pMap->GetNavMesh(), nullptr);
    EXPECT_GT(pMap->GetNavMesh()->GetPolyHigh(), 0u);
    EXPECT_TRUE(pStart->HasFogOfWar());
    EXPECT_TRUE(pMap->HasFogOfWar());
    EXPECT_EQ(pStart->GetSceneNode(), pMap->GetSceneRoot(BaseMap::ROOT_MAP));
    EXPECT_STREQ(pStart->GetKind().GetText(), pMap->GetKind().GetText().GetText());
    EXPECT_FALSE(pStart->HasRandomStartPositions());
    double dStep = 0.0;
    EXPECT_TRUE(pStart->GetTickStep(dStep));
    EXPECT_NEAR(dStep, 0.05, 1e-6);
    pMap->SetInt(CQSID("random_start_positions", true), 1);
    EXPECT_TRUE(pStart->HasRandomStartPositions());

    EXPECT_EQ(pStart->GetFaction(0), nullptr);
    EXPECT_EQ(pStart->GetFaction(13), nullptr);
    IMapFaction* pFaction = pStart->GetFaction(2);
    ASSERT_NE(pFaction, nullptr);
    CBaseFaction* pMapFaction = pMap->GetFaction(2);
    pFaction->SetRace(3);
    EXPECT_EQ(pMapFaction->GetRace(), 3);
    EXPECT_EQ(pFaction->GetRace(), 3);
    pFaction->SetTeam(1);
    pFaction->SetName(CQString("Faction 2"));
    EXPECT_STREQ(pMapFaction->GetName().GetText(), "Faction 2");
    EXPECT_EQ(pMapFaction->GetTeam(), 1);
    EXPECT_EQ(pMapFaction->GetIndex(), 2);
    pMapFaction->RemoveVar(CQSID("start_pos", true));
    Point3 kPos(9.0f, 9.0f, 9.0f);
    EXPECT_FALSE(pFaction->GetStartPos(kPos));
    EXPECT_EQ(kPos, Point3(0.0f, 0.0f, 0.0f));
    pFaction->SetStartPos(Point3(1200.0f, 800.5f, 0.0f));
    ASSERT_TRUE(pFaction->GetStartPos(kPos));
    EXPECT_EQ(kPos, Point3(1200.0f, 800.5f, 0.0f));
    EXPECT_EQ(FixpDetail::ToFloat(pMapFaction->GetStartPos().y), 800.5f);
    EXPECT_EQ(pFaction->GetCameraRotation(), 0.0f);
    pMapFaction->SetVar(CQSID("camera_rotation", true), FLOAT(1.5f));
    EXPECT_EQ(pFaction->GetCameraRotation(), 1.5f);
    // No game faction class yet: no faction is a player's.
    EXPECT_FALSE(pFaction->IsPlayerFaction());

    // A computer player: "ai" 1 and the computer flag; a human: the human
    // flag alone; the other flags stay.
    pMapFaction->SetFlags(CBaseFaction::FACTION_HUMAN | CBaseFaction::FACTION_DROPPED);
    pFaction->SetComputer(true);
    int iAI = 0;
    EXPECT_TRUE(pMapFaction->GetInt(CQSID("ai", true), iAI));
    EXPECT_EQ(iAI, 1);
    EXPECT_EQ(pMapFaction->GetFlags(), CBaseFaction::FACTION_COMPUTER | CBaseFaction::FACTION_DROPPED);
    pFaction->SetComputer(false);
    EXPECT_EQ(pMapFaction->GetFlags(), CBaseFaction::FACTION_HUMAN | CBaseFaction::FACTION_DROPPED);
    const float afColor[3] = {0.25f, 0.5f, 1.0f};
    pFaction->SetColor(afColor);
    float afRead[3] = {};
    ASSERT_TRUE(pFaction->GetColor(afRead));
    EXPECT_EQ(afRead[0], 0.25f);
    EXPECT_EQ(afRead[1], 0.5f);
    EXPECT_EQ(afRead[2], 1.0f);
}

// The globe request loads the globe's map file, as tools/make_globe_map.py
// writes it, with the camera points 0 to 3, 1,500 south of and above the
// middle (3200, 3200) and the regions (1600, 1600), (4800, 1600), (3200,
// 4800).
TEST_F(CGameAppGameMapTest, TheGlobeLoadsItsMapFileWithTheRegionsCameraPoints)
{
    MapStartApp& app = MakeMapApp();
    // The tool's map without its "Earth": the object's model needs a
    // renderer, which this application has not.
    TestTempDir kGlobe("globemap");
    const std::string strTools = std::string(QUANDOR_TEST_DATA) + "/../../tools";
    const std::string strScript = "import sys; sys.path.insert(0, '" + strTools + "')\n"
                                  "import map_writer as w, make_globe_map as g\n"
                                  "m = g.globe_map()\n"
                                  "m.objects = []\n"
                                  "w.write_map(m, '" + kGlobe.Root() + "/earth.map')\n";
    kGlobe.Write("write_globe.py", strScript);
    ASSERT_EQ(std::system((TestPython() + " " + kGlobe.Path("write_globe.py").string()).c_str()), 0);
    CCameraController* pMain = nullptr;
    CGameMapStart* pStart = StartGlobeFrom(app, kGlobe.Root(), &pMain);
    ASSERT_NE(pStart, nullptr);
    EXPECT_TRUE(pStart->IsGlobe());
    EXPECT_FALSE(app.IsMapRunning());
    CGameMap* pMap = pStart->GetMap();
    EXPECT_EQ(pMap->GetWorldWidth(), 32 * 200.0f);
    EXPECT_TRUE(pMap->GetFileObjects().empty());
    NiNode* pkScene = pStart->GetSceneNode();
    ASSERT_NE(pkScene, nullptr);
    EXPECT_NE(pkScene->GetObjectByName("__Earth"), nullptr);
    EXPECT_EQ(CountEvents("EARTH_LOADED"), 1);
    EXPECT_EQ(CountEvents("MAP_LOADED"), 0);

    CFPCameraOperator* pFirst = static_cast<CFPCameraOperator*>(pMain->GetOperator(&CFPCameraOperator::s_ClassRecord));
    ASSERT_NE(pFirst, nullptr);
    ASSERT_EQ(pFirst->GetPointCount(), 4u);
    const float afSpots[4][2] = {{3200, 3200}, {1600, 1600}, {4800, 1600}, {3200, 4800}};
    const float c = std::sqrt(0.5f);
    for (size_t i = 0; i < 4; ++i) {
        const TCameraPoint& kPoint = pFirst->GetPoint(i);
        EXPECT_EQ(kPoint.m_iIndex, static_cast<int32_t>(i));
        EXPECT_NEAR(kPoint.m_kPosition.x, afSpots[i][0], 1e-3f) << i;
        EXPECT_NEAR(kPoint.m_kPosition.y, afSpots[i][1] - 1500.0f, 1e-3f) << i;
        EXPECT_NEAR(kPoint.m_kPosition.z, 1500.0f, 1e-3f) << i;
        // Looking north and 45 degrees down, right along +x.
        const Point3 kView = kPoint.m_kOrientation.GetColumn(0);
        const Point3 kRight = kPoint.m_kOrientation.GetColumn(2);
        EXPECT_NEAR(kView.x, 0.0f, 1e-6f);
        EXPECT_NEAR(kView.y, c, 1e-6f);
        EXPECT_NEAR(kView.z, -c, 1e-6f);
        EXPECT_NEAR(kRight.x, 1.0f, 1e-6f);
    }
}

TEST_F(CGameAppGameMapTest, FileThatGivesNoMapLeavesNoMap)
{
    MapStartApp& app = MakeMapApp();
    m_Maps.Write("bad.map", "map = int: 5\n[#5]\n  class = sid: CQIni\n[/]\n");
    TMapStartParams params = MakeStartParams("testmaps/bad.map", 1);
    ASSERT_TRUE(app.StartMap(params));
    for (int i = 0; i < 200000 && app.IsLoading(); ++i)
        app.Step();
    app.JoinLoaderThread();
    EXPECT_EQ(app.GetGameMap(), nullptr);
    EXPECT_FALSE(app.IsMapRunning());
}

namespace
{
std::vector<CMapEventQueue::TCallback> s_vecQueueReports;
int RecordQueueReport(const CMapEventQueue::TCallback& kRecord)
{
    s_vecQueueReports.push_back(kRecord);
    return 0;
}
}  // namespace

TEST(GameEventQueueTest, PostedLinesLeaveInOrderAsConsoleEventsBeforeTheStepMayRun)
{
    std::unique_ptr<CGameEventQueue> pQueue(CGameEventQueue::CreateSinglePlayer());
    CGameEventQueue& queue = *pQueue;
    CMapEventQueue& kMapSide = queue;
    EXPECT_EQ(queue.GetKind(), IGameEventQueue::QUEUE_SINGLE_PLAYER);
    EXPECT_FALSE(queue.IsNetworked());
    EXPECT_TRUE(kMapSide.CanAdvance());
    queue.PostConsoleLine("first");
    queue.PostConsoleLine("second");
    EXPECT_FALSE(kMapSide.CanAdvance());
    CMapEventQueue::CEvent* pFirst = nullptr;
    CMapEventQueue::CEvent* pSecond = nullptr;
    CMapEventQueue::CEvent* pNone = pFirst;
    ASSERT_TRUE(kMapSide.GetEvent(pFirst));
    ASSERT_TRUE(kMapSide.GetEvent(pSecond));
    ASSERT_TRUE(kMapSide.GetEvent(pNone));
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pFirst->m_pNext, nullptr);
    EXPECT_EQ(pNone, nullptr);
    // Console events of the single player (1), stamped with the queue's time.
    const char* apszLines[] = {"first", "second"};
    CMapEventQueue::CEvent* apTaken[] = {pFirst, pSecond};
    for (int i = 0; i < 2; ++i) {
        CGameConsole::CEvent* pLine =
            CGameConsole::CEvent::DynamicCast(CNetEventQueueBridge::GetQueueEvent(apTaken[i]));
        ASSERT_NE(pLine, nullptr) << i;
        EXPECT_STREQ(pLine->GetCommand().GetText(), apszLines[i]);
        EXPECT_EQ(pLine->m_ucPlayer, 1);
        EXPECT_TRUE(pLine->m_fTime == TFixp{});
    }
    EXPECT_TRUE(kMapSide.CanAdvance());
    kMapSide.DeleteEvent(pFirst);
    kMapSide.DeleteEvent(pSecond);

    // Both sides see one pause state; a player's pause is shown (mode 0),
    // any other is not.
    s_vecQueueReports.clear();
    kMapSide.SetCallback(&RecordQueueReport, &queue);
    queue.SetPause(true, IGameEventQueue::LOCAL_PAUSE_PLAYER, true);
    EXPECT_TRUE(kMapSide.IsPaused());
    EXPECT_TRUE(queue.IsPaused());
    queue.SetPause(false, IGameEventQueue::LOCAL_PAUSE_PLAYER, false);
    EXPECT_FALSE(kMapSide.IsPaused());
    ASSERT_EQ(s_vecQueueReports.size(), 2u);
    EXPECT_EQ(s_vecQueueReports[0].m_iCode, CMapEventQueue::CB_PAUSE);
    EXPECT_EQ(s_vecQueueReports[0].m_ucFlag, 1);
    EXPECT_EQ(s_vecQueueReports[0].m_uWord, 0u);
    EXPECT_EQ(s_vecQueueReports[0].m_pUserData, &queue);
    EXPECT_EQ(s_vecQueueReports[1].m_ucFlag, 0);
    EXPECT_EQ(s_vecQueueReports[1].m_uWord, 1u);
    // A line still queued goes with the queue.
    queue.PostConsoleLine("third");
}

TEST(GameEventQueueTest, AReplayTakesNoLinesAndEndsWithItsRecording)
{
    CQIni* pRecording = CQIni::Create("");
    CQVarObjectPtr spRecording(pRecording);
    pRecording->SetAutoSave(false);
    std::unique_ptr<CGameEventQueue> pQueue(CGameEventQueue::CreateReplay(*pRecording));
    EXPECT_EQ(pQueue->GetKind(), IGameEventQueue::QUEUE_REPLAY);
    pQueue->PostConsoleLine("w_lightning");
    CMapEventQueue& kMapSide = *pQueue;
    EXPECT_FALSE(kMapSide.CanAdvance());
    CMapEventQueue::CEvent* pEvent = nullptr;
    ASSERT_TRUE(kMapSide.GetEvent(pEvent));
    EXPECT_EQ(pEvent, nullptr);
}

TEST_F(CGameAppGameMapTest, GameCommandIsTakenByTheNextStep)
{
    MapStartApp& app = MakeMapApp();
    CGameMap* pMap = Load(app, false);
    ASSERT_NE(pMap, nullptr);
    CGameEventQueue* pQueue = dynamic_cast<CGameEventQueue*>(app.GetGameMap()->GetEventQueue());
    ASSERT_NE(pQueue, nullptr);
    EXPECT_EQ(pMap->GetEventQueue(), static_cast<CMapEventQueue*>(pQueue));
    RunFrames(app, 2);
    const TFixp xBefore = pMap->GetLogicTime();
    app.ExecuteGameCommand("hi");
    EXPECT_FALSE(static_cast<CMapEventQueue*>(pQueue)->CanAdvance());
    RunFrames(app, 1);
    EXPECT_TRUE(static_cast<CMapEventQueue*>(pQueue)->CanAdvance());
    EXPECT_TRUE(xBefore < pMap->GetLogicTime());
}

// A single-player game records its console events into the demo; a replay
// of the demo runs each at the step it ran in, gives the same game-state
// checksum at every step, stops after the step of the last event and leaves
// the recording as it was.
TEST_F(CGameAppGameMapTest, ASinglePlayerGameWritesADemoWhoseReplayGivesTheSameChecksums)
{
    MapStartApp& app = MakeMapApp();
    using TSizes = std::vector<std::pair<int32_t, int>>;
    // The weather and the probe are in place before the first step.
    struct TRun
    {
        CGameMap* m_pMap = nullptr;
        CGameEventQueue* m_pQueue = nullptr;
        FrameWeather* m_pWeather = nullptr;
        std::unique_ptr<WeatherProbe> m_pProbe;
    };
    auto begin = [&](TRun& kRun, IGameEventQueue* pQueue) {
        kRun.m_pMap = Load(app, false, pQueue);
        ASSERT_NE(kRun.m_pMap, nullptr);
        kRun.m_pQueue = dynamic_cast<CGameEventQueue*>(app.GetGameMap()->GetEventQueue());
        ASSERT_NE(kRun.m_pQueue, nullptr);
        kRun.m_pQueue->SetKeepChecksums(true);
        kRun.m_pWeather = new FrameWeather;
        kRun.m_pWeather->m_pSteps = kRun.m_pQueue;
        kRun.m_pMap->SetWeatherEffect(kRun.m_pWeather);
        kRun.m_pProbe = std::make_unique<WeatherProbe>(*kRun.m_pWeather);
        kRun.m_pMap->AddObject(kRun.m_pProbe.get());
    };
    auto end = [&](TRun& kRun) {
        kRun.m_pMap->RemoveObject(kRun.m_pProbe.get());
        app.CloseMap();
    };

    TRun kRecord;
    begin(kRecord, nullptr);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(kRecord.m_pQueue->GetKind(), IGameEventQueue::QUEUE_SINGLE_PLAYER);
    RunFrames(app, 4);
    app.ExecuteGameCommand("w_emitter_size 3");
    RunFrames(app, 6);
    app.ExecuteGameCommand("w_emitter_size 7");
    app.ExecuteGameCommand("w_emitter_size 9");
    RunFrames(app, 6);
    const std::vector<CNetEventQueueBridge::TChecksum> vecRecorded = kRecord.m_pQueue->GetChecksums();
    const TSizes vecRecordedSizes = kRecord.m_pWeather->m_vecEmitterSizes;
    end(kRecord);
    // Each line ran in the step after it was posted; the last two in one.
    ASSERT_EQ(vecRecordedSizes.size(), 3u);
    EXPECT_EQ(vecRecordedSizes[0].second, 3);
    EXPECT_EQ(vecRecordedSizes[1].second, 7);
    EXPECT_EQ(vecRecordedSizes[2].second, 9);
    EXPECT_GE(vecRecordedSizes[0].first, 1);
    EXPECT_GT(vecRecordedSizes[1].first, vecRecordedSizes[0].first);
    EXPECT_EQ(vecRecordedSizes[2].first, vecRecordedSizes[1].first);
    const int32_t iLastEventStep = vecRecordedSizes[2].first;
    ASSERT_FALSE(vecRecorded.empty());
    EXPECT_EQ(vecRecorded.front().m_iStep, 1);
    EXPECT_GT(vecRecorded.back().m_iStep, iLastEventStep);

    // The demo: the map's file, then one section per event handed out.
    auto readDemo = []() { return CQVarObjectPtr(CQIni::CreateFromFile("LOCAL/Capture/Demo.exd", false)); };
    CQVarObjectPtr spDemo = readDemo();
    CQString strMap;
    ASSERT_TRUE(spDemo->GetStr(strMap, CQSID("map_file", true)));
    EXPECT_STREQ(strMap.GetText(), "testmaps/grid16.map");
    const CQEventQueue::TClassList vecClasses = CQEventQueue::CollectEventClasses();
    const char* apszLines[] = {"w_emitter_size 3", "w_emitter_size 7", "w_emitter_size 9"};
    for (int i = 0; i < 3; ++i) {
        CQVarObjectPtr spEvent = spDemo->GetChild(CQSID::FromNumber(i + 1), false);
        ASSERT_TRUE(spEvent) << i;
        int iClass = 0;
        ASSERT_TRUE(spEvent->GetInt(CQSID("class_id", true), iClass)) << i;
        ASSERT_GE(iClass, 1);
        ASSERT_LE(iClass, static_cast<int>(vecClasses.size()));
        EXPECT_STREQ(vecClasses[size_t(iClass - 1)]->m_pszName, "CGameConsole::CEvent");
        CQString strLine;
        EXPECT_TRUE(spEvent->GetStr(strLine, CQSID("command", true))) << i;
        EXPECT_STREQ(strLine.GetText(), apszLines[i]);
    }
    EXPECT_FALSE(spDemo->GetChild(CQSID::FromNumber(4), false));

    TRun kReplay;
    begin(kReplay, CGameEventQueue::CreateReplay(*spDemo));
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(kReplay.m_pQueue->GetKind(), IGameEventQueue::QUEUE_REPLAY);
    // Lines typed during a replay have no effect.
    app.ExecuteGameCommand("w_emitter_size 5");
    RunFrames(app, 30);
    const std::vector<CNetEventQueueBridge::TChecksum> vecReplayed = kReplay.m_pQueue->GetChecksums();
    const TSizes vecReplayedSizes = kReplay.m_pWeather->m_vecEmitterSizes;
    end(kReplay);
    EXPECT_EQ(vecReplayedSizes, vecRecordedSizes);
    ASSERT_FALSE(vecReplayed.empty());
    EXPECT_EQ(vecReplayed.back().m_iStep, iLastEventStep);
    ASSERT_LE(vecReplayed.size(), vecRecorded.size());
    for (size_t i = 0; i < vecReplayed.size(); ++i) {
        EXPECT_EQ(vecReplayed[i].m_iStep, vecRecorded[i].m_iStep) << i;
        EXPECT_EQ(vecReplayed[i].m_iSum, vecRecorded[i].m_iSum) << "step " << vecRecorded[i].m_iStep;
    }
    // The replay recorded nothing over its recording.
    spDemo = readDemo();
    EXPECT_TRUE(spDemo->GetChild(CQSID::FromNumber(3), false));
}

// "mmping" as a console event: at the step that runs it, a ping at the point
// on a marker of the asynchronous table, listed by the minimap, and gone
// with its marker two seconds later; a line this machine must not act on
// makes nothing.
TEST_F(CGameAppGameMapTest, AnMmpingEventPutsAPingOnTheMinimapOfAnAlly)
{
    MapStartApp& app = MakeMapApp();
    CGameMap* pMap = Load(app, false);
    ASSERT_NE(pMap, nullptr);
    m_pUI->SetReady(true);
    // The local slot 1 and slot 2 on different teams; the world is
    // 3200 x 3200.
    ASSERT_EQ(app.GetLocalPlayerSlot(), 1);
    ASSERT_TRUE(pMap->GetFaction(1) && pMap->GetFaction(2));
    pMap->GetFaction(1)->SetTeam(3);
    pMap->GetFaction(2)->SetTeam(4);
    // The database's kind.
    const CQSID sidGeneral("general", true);
    std::unique_ptr<uiminimap> upMinimap = std::make_unique<uiminimap>();
    uiminimap* pMinimap = upMinimap.get();
    ASSERT_EQ(m_pUI->GetMinimap(), pMinimap);
    RunFrames(app, 2);

    const char* const apszIgnored[] = {
        "mmping 1200.000000,800.000000,2,general",   // an enemy's
        "mmping 1200.000000,800.000000,7,general",   // no such slot
        "mmping 1200.000000,800.000000,1,nosuchping",
        "mmping 5000.000000,800.000000,1,general",   // off the map
        "mmping -50.000000,800.000000,1,general",
        "mmping 1e39,800.000000,1,general",           // not a finite number
        "mmping #999999,1,general",                  // no such object
    };
    for (const char* pszLine : apszIgnored) {
        app.ExecuteGameCommand(pszLine);
        RunFrames(app, 2);
        EXPECT_TRUE(pMinimap->GetPings().empty()) << pszLine;
    }

    const TFixp xBefore = pMap->GetLogicTime();
    app.ExecuteGameCommand("mmping 1000.000000,700.000000,1,general");
    RunFrames(app, 2);
    ASSERT_EQ(pMinimap->GetPings().size(), 1u);
    CMapPingController* pPing = pMinimap->GetPings()[0];
    EXPECT_EQ(pPing->GetKind(), sidGeneral);
    EXPECT_TRUE(pPing->GetRemoveOwner());
    EXPECT_FALSE(pPing->GetStartTime() < xBefore);
    EXPECT_FALSE(pMap->GetLogicTime() < pPing->GetStartTime());
    CMapObject* pMarker = CMapObject::DynamicCast(pPing->GetOwner());
    ASSERT_NE(pMarker, nullptr);
    EXPECT_NE(CAsyncGameObject::DynamicCast(pMarker), nullptr);
    const uint32_t uMarker = pMarker->GetHandle();
    // The handle of the silent table, outside the synchronised numbering.
    EXPECT_EQ(uMarker >> OBJECTID_TABLE_SHIFT, 1u);
    EXPECT_FLOAT_EQ(FixpDetail::ToFloat(pMarker->GetPosition().x), 1000.0f);
    EXPECT_FLOAT_EQ(FixpDetail::ToFloat(pMarker->GetPosition().y), 700.0f);

    // The object form pings the marker itself and leaves it in place.
    CQString strLine;
    app.ExecuteGameCommand(strLine.Format("mmping #%u,1,general", uMarker));
    RunFrames(app, 2);
    ASSERT_EQ(pMinimap->GetPings().size(), 2u);
    EXPECT_EQ(pMinimap->GetPings()[1]->GetOwner(), pMarker);
    EXPECT_FALSE(pMinimap->GetPings()[1]->GetRemoveOwner());

    // Two seconds of steps (0.05 s each) end both pings and the marker.
    RunFrames(app, 45);
    EXPECT_TRUE(pMinimap->GetPings().empty());
    EXPECT_EQ(FindObjectByID(uMarker), nullptr);
}

namespace
{
class MissionEndLobby : public FakeLobby
{
public:
    bool HasCompetitionRecord() override { return true; }
    void ReportOutcome(bool bWin) override { m_Reports.push_back(bWin); }
    std::vector<bool> m_Reports;
};

class MissionEndAccount : public IPlayerAccount
{
public:
    CQString GetName() override { return "Rook"; }
    CQObject* GetForce(int) override { return nullptr; }
    void ClearSlots(const char*) override {}
    bool Save() override { return true; }
    const TMPPlayerDataList& GetPlayerData() override { return m_Data; }
    CQObject* GetItemObject(int) override { return nullptr; }
    CQVarObject* GetUserData() override { return m_spUserData.Get(); }

    TMPPlayerDataList m_Data;
    CQVarObjectPtr m_spUserData {new CQVarList};
};

// The map script's SetPlayerWin with the outcome.
void CallSetPlayerWin(bool bWin)
{
    lua_CFunction pfn = nullptr;
    const CQScriptRegTable& kTable = GetScriptRegTable();
    for (int i = 0; i < kTable.GetCount(); ++i) {
        const TScriptReg* r = kTable.GetAt(i);
        if (r->m_pszModule && std::string(r->m_pszModule) == "map" && r->m_pszName &&
            std::string(r->m_pszName) == "SetPlayerWin")
            pfn = r->m_pfnFunction;
    }
    ASSERT_NE(pfn, nullptr);
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, pfn);
    lua_pushboolean(L, bWin ? 1 : 0);
    EXPECT_EQ(lua_pcall(L, 1, 0, 0), 0);
    lua_close(L);
}
}  // namespace

// A game of kind 1 won: the interface's flags, the lobby's report and the
// profile's points and game count come from the application; a second end
// changes nothing.
TEST_F(CGameAppGameMapTest, AMissionEndsOnceInTheInterfaceTheLobbyAndTheProfile)
{
    MapStartApp& app = MakeMapApp();
    auto* pLobby = new MissionEndLobby;
    g_pGameLobby = pLobby;
    auto* pAccount = new MissionEndAccount;
    pAccount->m_spUserData->SetInt(CQSID("bpoints", true), 98);
    app.SetPlayerAccount(pAccount);
    CGameMap* pMap = Load(app, true, nullptr, 1);
    ASSERT_NE(pMap, nullptr);
    ASSERT_NE(g_Data, nullptr);
    // winpoints 3 over 98 stops at the cap of 99.
    CQVarObjectPtr spPvp = g_Data->GetSection(CQSID("pvp", true));
    ASSERT_TRUE(spPvp);
    spPvp->SetInt(CQSID("winpoints", true), 3);
    spPvp->SetInt(CQSID("maxpoints", true), 99);

    EXPECT_FALSE(app.GetGameUI()->IsMissionEnded());
    CallSetPlayerWin(true);
    EXPECT_TRUE(app.GetGameUI()->IsMissionEnded());
    EXPECT_TRUE(app.GetGameUI()->HasPlayerWon());
    EXPECT_EQ(pLobby->m_Reports, std::vector<bool>{true});
    CQVarObject& kProfile = *pAccount->m_spUserData;
    EXPECT_EQ(kProfile.GetIntDefault(CQSID("bpoints", true), -1), 99);
    CQVarObjectPtr spStats = kProfile.GetChild(CQSID("stats", true), false);
    ASSERT_TRUE(spStats);
    EXPECT_EQ(spStats->GetIntDefault(CQSID("pvp_games_count", true), -1), 1);

    CallSetPlayerWin(false);
    EXPECT_TRUE(app.GetGameUI()->HasPlayerWon());
    EXPECT_EQ(pLobby->m_Reports, std::vector<bool>{true});
    EXPECT_EQ(spStats->GetIntDefault(CQSID("pvp_games_count", true), -1), 1);
}

// Item texts fall back on the game interface's two text contexts.
TEST_F(CGameAppGameMapTest, ItemTextsReadTheInterfacesTextContexts)
{
    MapStartApp& app = MakeMapApp();
    CQVarObjectPtr spDefinition(new CQVarList);
    CQVarObjectPtr spFirst(new CQVarList);
    CQVarObjectPtr spSecond(new CQVarList);
    spFirst->SetVar(CQSID("radius", true), str(CQString("12")));
    spSecond->SetInt(CQSID("kills", true), 7);
    const char* const pszText = "[radius] [stat:kills]";
    EXPECT_EQ(FormatItemStatText(pszText, nullptr, spDefinition.Get()), pszText);
    app.GetGameUI()->SetTextContexts(spFirst.Get(), spSecond.Get());
    EXPECT_EQ(FormatItemStatText(pszText, nullptr, spDefinition.Get()),
              "<color=0,150,0,255>12</color> <color=0,255,0,255>7</color>");
    app.GetGameUI()->SetTextContexts(nullptr, nullptr);
    EXPECT_EQ(FormatItemStatText(pszText, nullptr, spDefinition.Get()), pszText);
}

// A mission's rewards are the templates of the rewards list tagged with its
// number: "M02" marks each race's second item in the default data.
TEST_F(CGameAppGameMapTest, TheMissionHostRollsTheRewardsTaggedWithTheMissionsNumber)
{
    MakeMapApp();
    ASSERT_NE(g_Data, nullptr);
    std::vector<CQSID> vecRewards;
    IMapScriptHost::Get().RollRewardItems(2, vecRewards);
    EXPECT_EQ(vecRewards, (std::vector<CQSID>{CQSID::FromNumber(102), CQSID::FromNumber(202), CQSID::FromNumber(302)}));
    vecRewards.clear();
    IMapScriptHost::Get().RollRewardItems(7, vecRewards);
    EXPECT_TRUE(vecRewards.empty());
}

// A running map's first frame opens the actions' path into its lockstep
// queue: an event issued there runs in a later step; closing the map takes
// the path away. Its picking meets the map's ground.
TEST_F(CGameAppGameMapTest, TheActionsIssueIntoTheRunningMapsQueue)
{
    MapStartApp& app = MakeMapApp();
    EXPECT_EQ(IEventQueue::Get(), nullptr);
    CGameMap* pMap = Load(app, false);
    ASSERT_NE(pMap, nullptr);
    auto* pQueue = dynamic_cast<CGameEventQueue*>(app.GetGameMap()->GetEventQueue());
    ASSERT_NE(pQueue, nullptr);
    auto* pWeather = new FrameWeather;
    pWeather->m_pSteps = pQueue;
    pMap->SetWeatherEffect(pWeather);
    RunFrames(app, 2);
    IEventQueue* pActions = IEventQueue::Get();
    ASSERT_NE(pActions, nullptr);
    const int32_t iIssued = pQueue->GetStepCount();
    CGameConsole::CEvent kEvent(CQString("w_emitter_size 6"));
    EXPECT_TRUE(pActions->AddEvent(kEvent));
    EXPECT_TRUE(pWeather->m_vecEmitterSizes.empty());
    RunFrames(app, 4);
    ASSERT_EQ(pWeather->m_vecEmitterSizes.size(), 1u);
    EXPECT_EQ(pWeather->m_vecEmitterSizes[0].second, 6);
    EXPECT_GT(pWeather->m_vecEmitterSizes[0].first, iIssued);
    // A path installed over it stays through the frames.
    CLocalEventQueue kOther;
    IEventQueue::SetCurrent(&kOther);
    RunFrames(app, 2);
    EXPECT_EQ(IEventQueue::Get(), &kOther);
    IEventQueue::SetCurrent(pActions);

    // Straight down onto the middle of the grid.
    IMapPickGrid* pGrid = app.GetGameMap()->GetPickGrid();
    ASSERT_NE(pGrid, nullptr);
    Point3 kHit;
    ASSERT_TRUE(pGrid->PickRay(Point3(1500.0f, 1700.0f, 50000.0f), Point3(0.0f, 0.0f, -1.0f), FLT_MAX, kHit));
    EXPECT_NEAR(kHit.x, 1500.0f, 0.01f);
    EXPECT_NEAR(kHit.y, 1700.0f, 0.01f);
    EXPECT_NEAR(kHit.z, FixpToDouble(pMap->GetGroundHeightExact(FixpFromDouble(1500.0), FixpFromDouble(1700.0))), 0.5);

    app.CloseMap();
    EXPECT_EQ(IEventQueue::Get(), nullptr);
}

// The globe's map file as committed holds the "Earth" object, whose model
// this application (no renderer) cannot make: the object is dropped, with
// nothing of it left in the map's handle table or its file objects, and the
// map loads on.
TEST_F(CGameAppGameMapTest, AFileObjectWhoseModelFailsIsDroppedWholeAndTheMapLoads)
{
    MapStartApp& app = MakeMapApp();
    TestTempDir kGlobe("globemap_earth");
    const std::string strData = std::string(QUANDOR_TEST_DATA) + "/../../data/maps/globe/";
    for (const char* pszName : {"earth.map", "earth.bin"})
        std::filesystem::copy_file(strData + pszName, kGlobe.Path(pszName));
    CGameMapStart* pStart = StartGlobeFrom(app, kGlobe.Root());
    ASSERT_NE(pStart, nullptr);
    CGameMap* pMap = pStart->GetMap();
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(pMap->GetWorldWidth(), 32 * 200.0f);
    EXPECT_TRUE(pMap->GetFileObjects().empty());
    for (int i = 0; i < int(BaseMap::OBJECT_ID_TABLES); ++i) {
        CQObjectIDTable* pTable = pMap->GetObjectIdTable(i);
        for (uint32_t uKey = 1; pTable && uKey < pTable->GetNextKey(); ++uKey) {
            const uint32_t uHandle = (pTable->GetTableIndex() << OBJECTID_TABLE_SHIFT) | uKey;
            const CMapObject* pObject = CMapObject::DynamicCast(pTable->Find(uHandle));
            EXPECT_FALSE(pObject && pObject->GetDefinitionId() == CQSID("Earth")) << uHandle;
        }
    }
    EXPECT_EQ(CountEvents("EARTH_LOADED"), 1);
    app.CloseMap();
}
