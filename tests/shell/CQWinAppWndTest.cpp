/*
 * Checks the application's main window: its creation with class, menu and title, its part in
 * closing and activation, its status bar and its frame style. Most tests send messages straight to
 * a window made under the shell fixture and read the results from the test application. The last
 * fixture uses a real SDL window on the offscreen driver and lets the application's own loop carry
 * SDL events to the window. Ownership differs between them: a window given to CreateMainWindow is
 * deleted by the application, while the other fixtures keep theirs.
 */
#include "library/shell/CQWinAppWnd.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "library/shell/CQCursor.h"
#include "library/shell/CQWinStatusWnd.h"
#include "platform/window/OSSDLEventSource.h"
#include "platform/window/OSWindowSystem.h"
#include "tests/renderer/GLDriverKeeper.h"
#include "tests/shell/ShellWindowFixture.h"

namespace
{
using TRect = CQWnd::TRect;
enum : uint32_t { MENU_ID = 300 };

class CQWinAppWndFixture : public ShellWindowFixture
{
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        // Only this menu is registered here, so the tests can use the number after it as an
        // unknown one.
        OSWindowSystem::RegisterMenu(MENU_ID);
    }

    // Takes messages off the queue until it meets a quit, so whatever came before is lost to later
    // checks. After a false answer the queue has been emptied.
    bool QuitPosted()
    {
        OSMessage msg;
        while (m_Source.PeekMessage(msg))
        {
            if (msg.uMessage == OSMSG_QUIT)
                return true;
        }
        return false;
    }

    CQWinAppWnd m_Main;
};

TEST_F(CQWinAppWndFixture, CreateMakesTheMainWindowWithItsCursor)
{
    // The window is registered as the main one on construction, before Create has given it a
    // handle.
    EXPECT_EQ(CQWinAppWnd::GetMainWnd(), &m_Main);
    ASSERT_TRUE(m_Main.Create({10, 20, 330, 220}, 0));
    OSWindowHandle hWnd = m_Main.GetHandle();
    char szClass[32];
    OSWindowSystem::GetClassName(hWnd, szClass, sizeof(szClass));
    EXPECT_STREQ(szClass, "CQLAppWndClass");
    EXPECT_EQ(OSWindowSystem::GetText(hWnd), "CQLAppWndClass");
    EXPECT_EQ(m_Main.GetStyle(), static_cast<uint32_t>(OSWS_OVERLAPPEDWINDOW));
    EXPECT_EQ(m_Main.GetWindowRect(), (TRect{10, 20, 330, 220}));
    EXPECT_EQ(m_Source.GetMainWindow(), hWnd);
    EXPECT_EQ(m_Main.GetParent(), nullptr);
    ASSERT_EQ(m_App.GetCursors().size(), 1u);
    EXPECT_EQ(m_App.GetCursors()[0]->GetNameId(), CQSID("default"));

    CQWinAppWnd withMenu;
    ASSERT_TRUE(withMenu.Create({0, 0, 100, 50}, MENU_ID));
    EXPECT_TRUE(withMenu.HasMenu());
    // The menu bar's height is added to the 50 asked for.
    EXPECT_EQ(withMenu.GetWindowRect(), (TRect{0, 0, 100, 50 + OSMENU_BAR_HEIGHT}));
    CQWinAppWnd unknownMenu;
    // An unknown menu is no failure: the window is made without one and keeps the height asked
    // for.
    ASSERT_TRUE(unknownMenu.Create({0, 0, 100, 50}, MENU_ID + 1));
    EXPECT_FALSE(unknownMenu.HasMenu());
    EXPECT_EQ(unknownMenu.GetWindowRect().Height(), 50);
}

// Counts its deletions; its creation can be made to fail.
class CountedAppWnd : public CQWinAppWnd
{
public:
    // The counter is held by reference and is raised in the destructor, so it must outlive the
    // window.
    CountedAppWnd(int& iDeleted, bool bFail) : m_iDeleted(iDeleted), m_bFail(bFail) {}
    ~CountedAppWnd() override { ++m_iDeleted; }
    // When told to fail, it answers false before any window is made, which leaves the caller with
    // an object that has no handle.
    bool Create(const TRect& rect, uint32_t uMenuId) override
    {
        return !m_bFail && CQWinAppWnd::Create(rect, uMenuId);
    }

    int& m_iDeleted;
    bool m_bFail;
};

class MainWindowApp : public ShellTestApp
{
public:
    // The title has bytes outside ASCII, to show that it reaches the window unchanged.
    const char* GetTitle() override { return "Quandor \xc3\xa9"; }
};

TEST(CQWinApp, CreateMainWindowTitlesItOrDeletesItOnFailure)
{
    OSScriptedEventSource source;
    OSEventSource::SetCurrent(&source);
    // Declared outside the block because the application inside it may delete windows until its
    // own end.
    int iDeleted = 0;
    {
        MainWindowApp app;
        EXPECT_TRUE(OSWindowSystem::IsClassRegistered("CQLAppWndClass"));
        ASSERT_TRUE(app.Create(nullptr, ""));
        // The application owns the window from the call on, even if creation fails: it deletes it
        // at once and keeps no main window.
        EXPECT_FALSE(app.CreateMainWindow(new CountedAppWnd(iDeleted, true), {0, 0, 100, 100}, 0));
        EXPECT_EQ(iDeleted, 1);
        EXPECT_EQ(app.GetMainWindow(), nullptr);

        CountedAppWnd* pMain = new CountedAppWnd(iDeleted, false);
        ASSERT_TRUE(app.CreateMainWindow(pMain, {5, 5, 105, 85}, 0));
        EXPECT_EQ(app.GetMainWindow(), pMain);
        EXPECT_EQ(OSWindowSystem::GetText(pMain->GetHandle()), "Quandor \xc3\xa9");
        // Client coordinates start at 0, so 5 to 105 across and 5 to 85 down become 100 by 80.
        EXPECT_EQ(pMain->GetClientRect(), (TRect{0, 0, 100, 80}));
        app.Shutdown();
        EXPECT_EQ(iDeleted, 2);
        EXPECT_EQ(app.GetMainWindow(), nullptr);
        EXPECT_EQ(CQWinAppWnd::GetMainWnd(), nullptr);
    }
    // Shutdown has already deleted the window, and the application's destructor must not do so
    // again.
    EXPECT_EQ(iDeleted, 2);
    // The source is a local object, so it is taken out of use before it goes out of scope.
    OSEventSource::SetCurrent(nullptr);
}

TEST_F(CQWinAppWndFixture, CloseAsksTheApplicationToQuit)
{
    ASSERT_TRUE(m_Main.Create({0, 0, 100, 100}, 0));
    m_App.m_bCanQuit = false;
    // The message counts as handled even when the application declines: the window stays and no
    // quit is posted.
    EXPECT_EQ(OSWindowSystem::SendMessage(m_Main.GetHandle(), OSMSG_CLOSE, 0, 0), 0);
    EXPECT_FALSE(QuitPosted());
    EXPECT_TRUE(OSWindowSystem::IsWindow(m_Main.GetHandle()));
    m_App.m_bCanQuit = true;
    OSWindowSystem::SendMessage(m_Main.GetHandle(), OSMSG_CLOSE, 0, 0);
    EXPECT_TRUE(QuitPosted());
}

TEST_F(CQWinAppWndFixture, ActivationGoesToTheApplication)
{
    ASSERT_TRUE(m_Main.Create({0, 0, 100, 100}, 0));
    OSWindowSystem::SendMessage(m_Main.GetHandle(), OSMSG_ACTIVATE, 1, 0);
    OSWindowSystem::SendMessage(m_Main.GetHandle(), OSMSG_ACTIVATE, 0, 0);
    // The first message parameter tells activation from deactivation, and the application hears of
    // them in the order sent.
    EXPECT_EQ(m_App.m_Active, (std::vector<bool>{true, false}));
    m_Main.BringToTop();
    EXPECT_TRUE(m_Main.IsForeground());
}

TEST_F(CQWinAppWndFixture, StatusBarDocksAtTheBottomWithEqualParts)
{
    ASSERT_TRUE(m_Main.Create({0, 0, 200, 100}, 0));
    EXPECT_FALSE(m_Main.SetStatusText(0, "none yet"));
    // A bar needs at least one part, and while one exists a second is refused.
    EXPECT_FALSE(m_Main.CreateStatusBar(0));
    ASSERT_TRUE(m_Main.CreateStatusBar(3));
    EXPECT_FALSE(m_Main.CreateStatusBar(2));
    CQWinStatusWnd* pStatus = m_Main.GetStatusBar();
    ASSERT_NE(pStatus, nullptr);
    EXPECT_EQ(pStatus->GetAnchor(), static_cast<uint32_t>(CQWinWnd::ANCHOR_BOTTOM));

    // Hidden, the main window does not lay out; shown, it does.
    m_Main.ArrangeChildren();
    EXPECT_EQ(pStatus->GetWindowRect().Width(), 0);
    m_Main.Show(true);
    EXPECT_EQ(pStatus->GetWindowRect(), (TRect{0, 100 - CQWinStatusWnd::BAR_HEIGHT, 200, 100}));
    // Each edge is the width times the part's number over the count, rounded down: 200 / 3 gives
    // 66, 400 / 3 gives 133, and the last reaches the full 200.
    EXPECT_EQ(pStatus->GetPartEdges(), (std::vector<int>{66, 133, 200}));

    EXPECT_TRUE(m_Main.SetStatusText(1, "ready"));
    EXPECT_STREQ(pStatus->GetPartText(1).GetText(), "ready");
    // Three parts are numbered 0 to 2, so 3 is just past the end.
    EXPECT_FALSE(m_Main.SetStatusText(3, "past the last part"));
    m_Main.DestroyStatusBar();
    EXPECT_EQ(m_Main.GetStatusBar(), nullptr);
    EXPECT_TRUE(m_Main.GetChildren().empty());
}

TEST_F(CQWinAppWndFixture, NoStatusBarInFullScreen)
{
    ASSERT_TRUE(m_Main.Create({0, 0, 200, 100}, 0));
    m_App.m_bFullscreen = true;
    EXPECT_FALSE(m_Main.CreateStatusBar(2));
    EXPECT_EQ(m_Main.GetStatusBar(), nullptr);
}

TEST_F(CQWinAppWndFixture, FrameStyleSetsAndClearsExactlyTheFrameBits)
{
    ASSERT_TRUE(m_Main.Create({0, 0, 200, 100}, 0));
    // Starts with only one of the frame bits, the caption, next to two bits that have nothing to
    // do with the frame and must survive both calls.
    m_Main.SetStyle(OSWS_VISIBLE | OSWS_CLIPCHILDREN | OSWS_CAPTION);
    m_Main.SetFrameStyle(false);
    EXPECT_EQ(m_Main.GetStyle(), static_cast<uint32_t>(OSWS_VISIBLE | OSWS_CLIPCHILDREN));
    m_Main.SetFrameStyle(true);
    EXPECT_EQ(m_Main.GetStyle(), static_cast<uint32_t>(OSWS_VISIBLE | OSWS_CLIPCHILDREN | OSWS_OVERLAPPEDWINDOW));
}

// The main window as SDL's window on the offscreen driver (chosen before
// SDL starts), driven through the application's loop.
class SDLMainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SDL reads this when its video part starts, so it has to be set before the event source
        // is made.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        m_pSource = new OSSDLEventSource;
        ASSERT_TRUE(m_pSource->HasVideo()) << SDL_GetError();
        OSEventSource::SetCurrent(m_pSource);
        ASSERT_TRUE(m_App.Create(nullptr, ""));
        m_pMain = new CQWinAppWnd;
        ASSERT_TRUE(m_pMain->Create({0, 0, 320, 200}, 0));
        // The offscreen driver's window loads the GL driver through EGL.
        KeepGLDriverLoaded();
        m_pMain->Show(true);
        m_uWindowId = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(m_pMain->GetHandle()));
        ASSERT_NE(m_uWindowId, 0u);
        // Creating and showing the window can queue events of their own. They are gathered and
        // thrown away so that the test's loop sees just the ones it pushes.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        // The window goes first, while the application and the event source it was made under
        // still exist.
        delete m_pMain;
        m_App.Shutdown();
        delete m_pSource;
    }

    void PushWindowEvent(uint8_t uEvent, int iData1 = 0, int iData2 = 0)
    {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        // SDL events name their window by number, so the event must carry this one's to be matched
        // to it.
        event.window.windowID = m_uWindowId;
        event.window.event = uEvent;
        event.window.data1 = iData1;
        event.window.data2 = iData2;
        // SDL answers 1 when the event was queued, 0 when a filter dropped it and a negative
        // number on an error.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    OSSDLEventSource* m_pSource = nullptr;
    ShellTestApp m_App;
    CQWinAppWnd* m_pMain = nullptr;
    uint32_t m_uWindowId = 0;
};

TEST_F(SDLMainWindowFixture, ResizeArrangesFocusLossDeactivatesAndCloseQuits)
{
    EXPECT_EQ(m_pSource->GetMainWindow(), m_pMain->GetHandle());
    OSWindowHandle hFill = OSWindowSystem::CreateWindow(0, "Static", "", OSWS_CHILD | OSWS_VISIBLE, 0, 0, 10, 10,
                                                        m_pMain->GetHandle());
    CQWinWnd* pFill = new CQWinWnd;
    pFill->Attach(m_pMain, hFill);
    pFill->SetAnchor(CQWinWnd::ANCHOR_FILL);
    ASSERT_TRUE(m_pMain->CreateStatusBar(2));

    // All three are queued before the loop starts and are handled in this order, so the close
    // comes last and the results of the other two are already there when Run returns.
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 400, 300);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(m_App.Run(), 0);
    EXPECT_LT(m_App.m_iSteps, 10000);  // the close, not the runaway guard, ended it

    EXPECT_EQ(m_pMain->GetClientRect(), (TRect{0, 0, 400, 300}));
    TRect fill = pFill->GetWindowRect();
    // The window rectangle is in screen coordinates, so both corners are converted before
    // comparing with the client area.
    m_pMain->ScreenToClient(fill.iLeft, fill.iTop);
    m_pMain->ScreenToClient(fill.iRight, fill.iBottom);
    // The filling child gets what the docked bar leaves: the full new width of 400, and 300 less
    // the bar's height.
    EXPECT_EQ(fill, (TRect{0, 0, 400, 300 - CQWinStatusWnd::BAR_HEIGHT}));
    ASSERT_FALSE(m_App.m_Active.empty());
    // Showing the window may have reported activations earlier, so only the last entry is checked,
    // and the lost focus must have made it false.
    EXPECT_FALSE(m_App.m_Active.back());
}
}  // namespace
