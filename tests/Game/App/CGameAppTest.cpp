/*
 * Tests the game application from its settings and start-up through frame tasks, pausing, the
 * floating-point section, window commands, script events and the shadows switch. Settings are
 * written before the fixture creates the application, because creation reads them. MakeApp serves
 * the tests that need just the object, while InitApp serves those that need its windows,
 * interface, cursor or message loop. Fake maps and queues are handed to the application, and the
 * tests then read back the calls these recorded. Globals and the processor's control state outlive
 * a single test, so the tests that change them also restore them.
 */
#include "Src/Common/Render/CPostProcessEffect.h"
#include "Src/Game/App/CGameApp.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include "Src/Common/Data/IModelServices.h"
#include "Src/Game/App/CGameAppWnd.h"
#include "Src/Game/UI/CGameDesktop.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/shell/CQInput.h"
#include "platform/os/OSFpu.h"
#include "tests/Game/App/GameAppFixture.h"

namespace
{
// The explicit zero matters: without the start_fullscreen key the application starts in full
// screen. The last part of the rectangle is width x height, here 800 by 600.
const char* const WINDOWED_SETTINGS = "start_fullscreen = 0\nrect_windowed = 0, 0, 800x600\n";

// A frame task that reports through references to the test's own locals, so its run count and its
// deletion can still be read after the application has destroyed it. Those locals must outlive the
// task.
class CountingTask : public CBaseApp::CFrameTask
{
public:
    CountingTask(int& riRuns, bool& rbDeleted, bool bStay) : m_riRuns(riRuns), m_rbDeleted(rbDeleted), m_bStay(bStay)
    {
    }
    ~CountingTask() override { m_rbDeleted = true; }
    // The result decides the task's future: true keeps it for the next frame, false ends it after
    // this run.
    bool Run() override
    {
        ++m_riRuns;
        return m_bStay;
    }

private:
    int& m_riRuns;
    bool& m_rbDeleted;
    bool m_bStay;
};

using GameAppTest = GameAppFixture;
}

TEST_F(GameAppTest, CreateReadsTheWindowSettings)
{
    WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 1280x960\nstart_maximized = 1\n");
    TestGameApp& app = MakeApp("dune");
    EXPECT_FALSE(app.GetStartFullscreen());
    EXPECT_FALSE(app.GetFullscreenRequest());
    EXPECT_EQ(app.GetWindowedRect().Width(), 1280);
    EXPECT_EQ(app.GetWindowedRect().Height(), 960);
    // The map name comes from the "dune" given to MakeApp, with the temporary maps folder put in
    // front.
    EXPECT_STREQ(app.GetStartMapName().GetText(), "DATA/maps/temp/dune");
    EXPECT_STREQ(app.GetConfigFileName().GetText(), "config.ini");
    EXPECT_NE(CGameAppWnd::GetGameAppWnd(), nullptr);
    int_ slot(0);
    // The value arrives in a variant slot, so it goes through CQVariant::ToInt before it is
    // compared.
    ASSERT_TRUE(app.GetConfigValue("cur_faction", slot));
    EXPECT_EQ(CQVariant::ToInt(slot), 1);
    EXPECT_STREQ(app.GetTitle(), "Quandor");
}

TEST_F(GameAppTest, WithoutStartFullscreenTheGameStartsFullscreen)
{
    // "netgame" is not taken as a map name the way "dune" is: it selects the network configuration
    // file and leaves the start map empty.
    TestGameApp& app = MakeApp("netgame");
    EXPECT_TRUE(app.GetStartFullscreen());
    EXPECT_TRUE(app.GetFullscreenRequest());
    EXPECT_STREQ(app.GetConfigFileName().GetText(), "config-net.ini");
    EXPECT_TRUE(app.GetStartMapName().IsEmpty());
}

TEST_F(GameAppTest, InitMakesTheGameWindowsAndTheCursor)
{
    WriteSettings(WINDOWED_SETTINGS);
    TestGameApp& app = InitApp();
    ASSERT_NE(app.GetGameUI(), nullptr);
    EXPECT_EQ(app.GetUI(), app.GetGameUI());
    EXPECT_NE(CGameDesktop::GetGameDesktop(), nullptr);
    EXPECT_NE(app.GetCursor(), nullptr);
    // "APP_START", and the globe it opens behind the menu: loaded, it flies
    // the camera to its start view, #0 of earth_states.ini.
    ASSERT_GE(app.GetGameUI()->GetPostedEvents().size(), 2u);
    EXPECT_STREQ(app.GetGameUI()->GetPostedEvents()[0].GetText(), "APP_START");
    EXPECT_STREQ(app.GetGameUI()->GetPostedEvents()[1].GetText(), "EARTH_LOADED");
    // Post-processing is on by default: the bloom chain of the default data
    // draws the frame through the off-screen target.
    EXPECT_EQ(app.GetPostprocessSetting(), 1);
    // An assertion that stops the test, because the next line dereferences the chain.
    ASSERT_NE(app.GetPostChain(), nullptr);
    EXPECT_STREQ(app.GetPostChain()->GetShaderName().GetText(), "PostBloomDownSample4x");
    EXPECT_TRUE(app.IsOffscreenEnabled());
    EXPECT_EQ(app.GetCamera()->GetTranslate(), Point3(0.0f, -22000.0f, 4000.0f));
}

TEST_F(GameAppTest, PostprocessZeroLeavesNoOffscreenTarget)
{
    WriteSettings(std::string(WINDOWED_SETTINGS) + "postprocess = 0\n");
    TestGameApp& app = InitApp();
    EXPECT_EQ(app.GetPostprocessSetting(), 0);
    EXPECT_FALSE(app.IsOffscreenEnabled());
    EXPECT_EQ(app.GetOffscreenTexture(), nullptr);
}

TEST_F(GameAppTest, FrameTaskThatStaysRunsUntilCleared)
{
    TestGameApp& app = MakeApp();
    int iStayRuns = 0, iOnceRuns = 0;
    bool bStayDeleted = false, bOnceDeleted = false;
    // The application owns the tasks it is given and deletes them, either when Run returns false
    // or when the list is cleared.
    app.AddFrameTask(new CountingTask(iStayRuns, bStayDeleted, true));
    app.AddFrameTask(new CountingTask(iOnceRuns, bOnceDeleted, false));
    for (int i = 0; i < 5; ++i)
        app.RunFrameTasks();
    // Five rounds give the staying task five runs, while the other is deleted after its first and
    // leaves one task in the list.
    EXPECT_EQ(iStayRuns, 5);
    EXPECT_EQ(iOnceRuns, 1);
    EXPECT_TRUE(bOnceDeleted);
    EXPECT_FALSE(bStayDeleted);
    EXPECT_EQ(app.GetFrameTaskCount(), 1u);
    app.ClearFrameTasks();
    EXPECT_TRUE(bStayDeleted);
    app.RunFrameTasks();
    // Still five after another round, so clearing really removed the task.
    EXPECT_EQ(iStayRuns, 5);
}

TEST_F(GameAppTest, MinimapBuildsOnTheTenthUnpausedFrame)
{
    TestGameApp& app = MakeApp();
    FakeMap map;
    app.SetMap(&map);
    app.QueueMinimapBuild();
    app.SetLoading(true);
    for (int i = 0; i < 20; ++i)
        app.RunFrameTasks();
    // Twenty frames pass while loading and none counts towards the ten the build waits for.
    EXPECT_TRUE(map.m_Builds.empty());
    app.SetLoading(false);
    for (int i = 0; i < 9; ++i)
        app.RunFrameTasks();
    // Nine frames after loading are still one short; the next call is the tenth and triggers the
    // single build, after which the task is gone.
    EXPECT_TRUE(map.m_Builds.empty());
    app.RunFrameTasks();
    ASSERT_EQ(map.m_Builds.size(), 1u);
    EXPECT_TRUE(map.m_Builds[0]);
    EXPECT_EQ(app.GetFrameTaskCount(), 0u);

    // With a minimap already present the request queues no task at all.
    map.m_bMinimapReady = true;
    app.QueueMinimapBuild();
    EXPECT_EQ(app.GetFrameTaskCount(), 0u);
}

TEST_F(GameAppTest, PlayModeAndPauseWithoutAndWithAMap)
{
    TestGameApp& app = MakeApp();
    EXPECT_TRUE(app.IsPaused());
    EXPECT_EQ(app.GetPlayMode(), 0);
    g_pGameLobby = new FakeLobby;
    // With no map, the lobby alone decides the mode, and gives the same 1 as a multiplayer queue
    // does below.
    EXPECT_EQ(app.GetPlayMode(), 1);
    delete g_pGameLobby;
    // The global must be cleared after the delete, or the mode queries below and later tests would
    // see a dangling pointer.
    g_pGameLobby = nullptr;

    FakeMap map;
    app.SetMap(&map);
    EXPECT_TRUE(app.IsPaused());  // a map without a queue
    EXPECT_EQ(app.GetPlayMode(), 0);
    FakeQueue queue;
    map.m_pQueue = &queue;
    EXPECT_FALSE(app.IsPaused());
    EXPECT_EQ(app.GetPlayMode(), 0);
    queue.m_eKind = IGameEventQueue::QUEUE_REPLAY;
    EXPECT_EQ(app.GetPlayMode(), 2);
    queue.m_eKind = IGameEventQueue::QUEUE_MULTIPLAYER;
    EXPECT_EQ(app.GetPlayMode(), 1);
}

TEST_F(GameAppTest, NetworkedPlayersGetThreePauses)
{
    TestGameApp& app = MakeApp();
    FakeMap map;
    FakeQueue queue;
    queue.m_bNetworked = true;
    queue.m_eKind = IGameEventQueue::QUEUE_MULTIPLAYER;
    map.m_pQueue = &queue;
    app.SetMap(&map);
    for (int i = 0; i < 3; ++i) {
        app.SetPaused(true, true);
        EXPECT_TRUE(queue.m_bPaused) << "pause " << i + 1;
        app.SetPaused(false, true);
        EXPECT_FALSE(queue.m_bPaused);
    }
    // Only the pause half of each pair is counted: three pauses and three resumes leave the count
    // at 3.
    EXPECT_EQ(map.m_ucPauseCount, 3);
    app.SetPaused(true, true);
    // The fourth request is refused before it reaches the queue, so the recorded calls stay at 3 x
    // 2 = 6.
    EXPECT_FALSE(queue.m_bPaused);
    ASSERT_EQ(queue.m_Pauses.size(), 6u);
    for (const FakeQueue::TPause& pause : queue.m_Pauses) {
        EXPECT_EQ(pause.ucPlayer, 255);
        EXPECT_TRUE(pause.bPlayerRequest);
    }
    // The system still pauses and resumes, uncounted.
    app.SetPaused(true, false);
    EXPECT_TRUE(queue.m_bPaused);
    EXPECT_FALSE(queue.m_Pauses.back().bPlayerRequest);
    EXPECT_EQ(map.m_ucPauseCount, 3);
}

TEST_F(GameAppTest, PausesOutsideNetworkedGamesAreNotCounted)
{
    TestGameApp& app = MakeApp();
    FakeMap map;
    FakeQueue queue;
    // The queue keeps its default, not networked, so five pauses pass where a networked game would
    // stop at three.
    map.m_pQueue = &queue;
    app.SetMap(&map);
    for (int i = 0; i < 5; ++i) {
        app.SetPaused(true, true);
        EXPECT_TRUE(queue.m_bPaused);
        app.SetPaused(false, true);
    }
    EXPECT_EQ(map.m_ucPauseCount, 0);
    // Asking for the state it is in does nothing; a stopped map takes no pause.
    const size_t uCalls = queue.m_Pauses.size();
    app.SetPaused(false, true);
    map.m_bRunning = false;
    app.SetPaused(true, true);
    EXPECT_EQ(queue.m_Pauses.size(), uCalls);
}

TEST_F(GameAppTest, ChangedMxcsrInsideTheSectionIsReportedOnce)
{
    TestGameApp& app = MakeApp();
    // The report is given once per process until re-armed, so an earlier test could otherwise have
    // used it up.
    CGameApp::RearmFPUReport();
    const uint32_t uSaved = OSGetMXCSR();
    app.EnterDeterministic();
    EXPECT_EQ(app.GetDeterministicDepth(), 1);
    // All these bits clear means rounding to nearest, with denormals neither flushed to zero nor
    // read as zero.
    EXPECT_EQ(CGameApp::GetDeterministicControlWord() & (MXCSR_RC_MASK | MXCSR_FTZ | MXCSR_DAZ), 0u);
    OSSetMXCSR(OSGetMXCSR() | MXCSR_FTZ);
    app.EnterDeterministic();  // nested: resets the state it remembers
    OSSetMXCSR(OSGetMXCSR() | MXCSR_DAZ);
    app.LeaveDeterministic();
    EXPECT_EQ(app.GetDeterministicDepth(), 1);
    app.LeaveDeterministic();
    EXPECT_EQ(app.GetDeterministicDepth(), 0);
    // Restored before the assertion below, which could leave the test early with the altered state
    // in force.
    OSSetMXCSR(uSaved);
    // Two alterations, one before the nested entry and one before the inner leave, yield a single
    // message.
    ASSERT_EQ(app.m_WideBoxes.size(), 1u);
    EXPECT_EQ(app.m_WideBoxes[0], "Unexpected FPU state altering!");

    // The section goes on and stays silent from now on.
    app.EnterDeterministic();
    OSSetMXCSR(OSGetMXCSR() | MXCSR_RC_MASK);
    app.LeaveDeterministic();
    OSSetMXCSR(uSaved);
    EXPECT_EQ(app.m_WideBoxes.size(), 1u);
    // Re-armed again so that later tests can still get a report.
    CGameApp::RearmFPUReport();
}

TEST_F(GameAppTest, UnchangedMxcsrIsNotReported)
{
    TestGameApp& app = MakeApp();
    CGameApp::RearmFPUReport();
    app.EnterDeterministic();
    // Volatile keeps the compiler from working out the sum in advance, so the inexact divisions
    // really run and set the sticky status flags.
    volatile float fSum = 0.0f;
    for (int i = 1; i < 100; ++i)
        fSum = fSum + 1.0f / float(i);  // sets status flags, not control bits
    app.LeaveDeterministic();
    EXPECT_TRUE(app.m_WideBoxes.empty());
}

// The application's section is the one the logic asks for (the logic nodes
// change, and the aiming controller turns its nodes, only inside it).
TEST_F(GameAppTest, TheApplicationsSectionIsTheLogicsSection)
{
    TestGameApp& app = MakeApp();
    // Depths are compared with the starting value, so the test does not depend on it being zero.
    const int iOuter = CQDeterministic::GetDepth();
    app.EnterDeterministic();
    EXPECT_EQ(CQDeterministic::GetDepth(), iOuter + 1);
    app.EnterDeterministic();
    app.LeaveDeterministic();
    EXPECT_EQ(CQDeterministic::GetDepth(), iOuter + 1);
    app.LeaveDeterministic();
    EXPECT_EQ(CQDeterministic::GetDepth(), iOuter);
    EXPECT_TRUE(app.m_WideBoxes.empty());
}

TEST_F(GameAppTest, ClosingTheMainWindowEndsRunWithZero)
{
    WriteSettings(WINDOWED_SETTINGS);
    TestGameApp& app = InitApp();
    CQWinAppWnd* pMain = app.GetMainWindow();
    ASSERT_NE(pMain, nullptr);
    m_Source.Queue({pMain->GetHandle(), OSMSG_CLOSE, 0, 0});
    EXPECT_EQ(app.Run(), 0);
}

TEST_F(GameAppTest, QuitCommandEndsRunButNotWhileLoading)
{
    WriteSettings(WINDOWED_SETTINGS);
    TestGameApp& app = InitApp();
    app.SetLoading(true);
    app.OnCommand(CGameAppWnd::COMMAND_QUIT);
    OSMessage msg;
    // The message is read only if one was fetched; an empty queue and a different message both
    // pass.
    EXPECT_FALSE(m_Source.PeekMessage(msg) && msg.uMessage == OSMSG_QUIT);
    app.SetLoading(false);
    // This time the command goes in through the window, and Run then finds the quit request and
    // returns.
    CGameAppWnd::GetGameAppWnd()->OnCommand(CGameAppWnd::COMMAND_QUIT, 0, nullptr);
    EXPECT_EQ(app.Run(), 0);
}

TEST_F(GameAppTest, AltReturnReleasedTogglesFullScreen)
{
    WriteSettings(WINDOWED_SETTINGS);
    TestGameApp& app = InitApp();
    ASSERT_FALSE(app.IsFullscreen());
    CGameAppWnd* pMain = CGameAppWnd::GetGameAppWnd();
    // Sends a release of Return with the given modifier flags and hands back the window's answer.
    auto Release = [&](uint32_t uFlags) {
        CQInput::CEvent event(&CQInput::KEY_UP, CQInput::KEY_RETURN);
        event.m_uFlags = uFlags;
        return pMain->OnInputEvent(&event);
    };
    EXPECT_FALSE(Release(CQInput::FLAG_ALT));
    EXPECT_TRUE(app.IsFullscreen());
    EXPECT_GE(app.GetFrameTaskCount(), 1u);  // the re-activation task
    Release(CQInput::FLAG_ALT);
    EXPECT_FALSE(app.IsFullscreen());
    // Without Alt the same key leaves the mode alone.
    Release(0);
    EXPECT_FALSE(app.IsFullscreen());
}

TEST_F(GameAppTest, FrameFeedsEdgeScrollFromTheCursor)
{
    WriteSettings(WINDOWED_SETTINGS);
    TestGameApp& app = InitApp();
    FakeCamera* pCamera = new FakeCamera;
    app.SetCameraController(pCamera);
    app.GetInput()->SetMousePos({2, 300});
    app.Step();
    // x = 2 lies at the left edge of the 800 wide window and y = 300 is halfway down, so only the
    // horizontal scroll is set, to -1.
    EXPECT_EQ(pCamera->m_fX, -1.0f);
    EXPECT_EQ(pCamera->m_fY, 0.0f);
    app.SetEdgeScrollLock(true);
    app.Step();
    // The lock does not just skip the call: the controller is fed zeros, which replace the -1 of
    // the frame before.
    EXPECT_EQ(pCamera->m_fX, 0.0f);
    EXPECT_EQ(pCamera->m_fY, 0.0f);
}

TEST_F(GameAppTest, GameCommandsGoThroughTheMapsQueue)
{
    TestGameApp& app = MakeApp();
    FakeMap map;
    FakeQueue queue;
    app.SetMap(&map);
    app.ExecuteGameCommand("speed 2");  // a map without a queue drops it
    map.m_pQueue = &queue;
    app.ExecuteGameCommand("speed 3");
    // A count of one also shows that the command given without a queue was not kept and sent
    // later.
    ASSERT_EQ(queue.m_Lines.size(), 1u);
    EXPECT_EQ(queue.m_Lines[0], "speed 3");
    EXPECT_EQ(app.GetDeterministicDepth(), 0);
}

TEST_F(GameAppTest, PauseNoticeGivesTheHandlersTheStateAndTheNameOnlyDuringTheEvent)
{
    WriteSettings(WINDOWED_SETTINGS);
    TestGameApp& app = InitApp();
    ASSERT_NE(app.GetGameUI(), nullptr);
    lua_State* L = app.GetGameUI()->GetScriptState();
    ASSERT_NE(L, nullptr);
    // The menu's window records what its handler saw, in the interface's environment.
    const char* pszProbe =
        "function MainMenu:OnEvent(name)\n"
        "  if name == 'GAME_PAUSED' then seenPaused = argPaused; seenName = argName end\n"
        "end\n"
        "MainMenu:RegisterEvent('GAME_PAUSED')\n";
    ASSERT_EQ(luaL_loadstring(L, pszProbe), 0) << lua_tostring(L, -1);
    lua_getglobal(L, "ui");
    // Pops the table and makes it the chunk's environment, so MainMenu is looked up there. The
    // handler inherits that environment, which is why its two records land in the table read
    // below.
    lua_setfenv(L, -2);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);

    app.NotifyPauseChange(CQStringW::FromUtf8("J\xC3\xB6rg"), true);
    lua_getglobal(L, "ui");
    lua_getfield(L, -1, "seenPaused");
    EXPECT_TRUE(lua_isboolean(L, -1) && lua_toboolean(L, -1));
    lua_getfield(L, -2, "seenName");
    // The name is converted from UTF-8 to wide text and must reach the script as the same UTF-8
    // bytes.
    EXPECT_STREQ(lua_tostring(L, -1), "J\xC3\xB6rg");
    // Each pushed field moves the table one place deeper, hence the indices -1, -2, -3 and -4.
    lua_getfield(L, -3, "argPaused");
    EXPECT_TRUE(lua_isnil(L, -1)) << "cleared after the event";
    lua_getfield(L, -4, "argName");
    EXPECT_TRUE(lua_isnil(L, -1));
    // The table and the four fields read from it.
    lua_pop(L, 5);
    EXPECT_STREQ(app.GetGameUI()->GetPostedEvents().back().GetText(), "GAME_PAUSED");
}

TEST_F(GameAppTest, ModelsFollowTheApplicationsShadowsSwitchWhileItLives)
{
    WriteSettings(WINDOWED_SETTINGS);
    TestGameApp& app = MakeApp();
    const bool bShadows = app.AreShadowsEnabled();
    EXPECT_EQ(GetModelServices().AreShadowsOn(), bShadows);
    app.EnableShadows(false);
    EXPECT_FALSE(GetModelServices().AreShadowsOn());
    // Without a shadow map the depth texture stays the default's.
    EXPECT_EQ(GetModelServices().GetShadowDepthTexture(), nullptr);
    app.EnableShadows(true);
    // Compared with the application's own answer, not with true, so the test holds even where
    // shadows cannot be turned on.
    EXPECT_EQ(GetModelServices().AreShadowsOn(), app.AreShadowsEnabled());

    // Gone with the application: the defaults answer again.
    DestroyApp();
    IModelServices defaults;
    // The call returns the services installed before it; null shows that the destroyed application
    // had withdrawn its own. The app reference must not be used from here on.
    IModelServices* pOld = SetModelServices(&defaults);
    EXPECT_EQ(pOld, nullptr) << "the application left its services installed";
    // The local object has to be uninstalled before it goes out of scope, or the global pointer
    // would dangle.
    SetModelServices(nullptr);
}
