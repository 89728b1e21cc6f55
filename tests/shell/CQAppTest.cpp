/*
 * Takes the application object through creation, module hooks, cursors, the message loop, quitting
 * and shutdown. The loop tests queue messages on a scripted event source that takes the place of
 * the window system; the application finds it through the global current source, dispatches the
 * messages to a recording window procedure and runs a step when a poll finds nothing. A test
 * therefore has to arrange a quit before it calls Run. Registered modules, the current source and
 * the source factory are global and outlast a single test.
 */
#include "library/shell/CQApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/CQConsole.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQRandom.h"
#include "library/script/IScriptHost.h"
#include "library/shell/AppModule.h"
#include "library/shell/CQClipboard.h"
#include "library/shell/CQCursor.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQWinApp.h"
#include "platform/os/OSDebug.h"
#include "platform/window/OSAcceleratorTable.h"
#include "platform/window/OSScriptedEventSource.h"
#include "platform/window/OSVirtualKey.h"

namespace
{
// A local static is built on first use, so the log exists whenever a hook runs. It is shared by
// the whole process.
std::vector<std::string>& ModuleLog()
{
    static std::vector<std::string> s_Log;
    return s_Log;
}

class LoggingModule : public AppModule
{
public:
    explicit LoggingModule(const char* pszName) : m_pszName(pszName) {}
    void OnAppCreate() override { ModuleLog().push_back(std::string("create ") + m_pszName); }
    void OnAppDestroy() override { ModuleLog().push_back(std::string("destroy ") + m_pszName); }

private:
    // The pointer is kept, not the text, so the name must outlive the module. The string literals
    // used here do.
    const char* m_pszName;
};

// Fills module slots without adding lines to the log.
class SilentModule : public AppModule
{
public:
    void OnAppCreate() override {}
    void OnAppDestroy() override {}
};

// Statics in one source file are built from top to bottom, so the modules must stand above the
// registrars that take their addresses. The order of the registrars sets the order of the hooks.
LoggingModule s_FirstModule("first");
LoggingModule s_SecondModule("second");
const AppModuleRegistrar s_FirstRegistrar(&s_FirstModule);
const AppModuleRegistrar s_SecondRegistrar(&s_SecondModule);

TEST(AppModule, HooksRunInRegistrationOrderBothWays)
{
    // Applications created by earlier tests have run the same hooks and left their lines here.
    ModuleLog().clear();
    {
        CQApp app;
        EXPECT_EQ(CQApp::GetGlobal(), &app);
        // The constructor alone runs the create hooks; no Create call is needed.
        EXPECT_EQ(ModuleLog(), (std::vector<std::string>{"create first", "create second"}));
    }
    EXPECT_EQ(CQApp::GetGlobal(), nullptr);
    // Destruction goes through the modules in the same order as creation, not in reverse.
    EXPECT_EQ(ModuleLog(), (std::vector<std::string>{"create first", "create second", "destroy first",
                                                     "destroy second"}));
}

TEST(AppModule, AFullGroupIgnoresFurtherModules)
{
    // Static because the group keeps the pointers after this test returns, and later applications
    // go through them.
    static SilentModule s_aFiller[AppModule::GROUP_SIZE];
    int iAccepted = 0;
    for (SilentModule& module : s_aFiller)
        iAccepted += AppModule::Register(&module) ? 1 : 0;
    EXPECT_EQ(AppModule::GetCount(0), AppModule::GROUP_SIZE);
    EXPECT_EQ(iAccepted, AppModule::GROUP_SIZE - 2);  // two were registered at start-up
    // A full group refuses the module, and the refused one does not spill over into group 1.
    EXPECT_FALSE(AppModule::Register(&s_FirstModule));
    EXPECT_EQ(AppModule::GetCount(1), 0);
}

// Counts its activations.
class CountingCursor : public CQCursor
{
public:
    CountingCursor(const char* pszName, int& iActivations) : CQCursor(CQSID(pszName)), m_iActivations(iActivations) {}
    void Activate() override { ++m_iActivations; }

private:
    // Refers to a counter in the test, so the count can be read without going through the cursor,
    // which the application may already have deleted.
    int& m_iActivations;
};

TEST(CQAppCursor, AddRefusesNullDuplicatesAndSecondNames)
{
    CQApp app;
    int iCount = 0;
    // The test hands the cursor over and does not delete it; Shutdown empties the list.
    CountingCursor* pDefault = new CountingCursor("default", iCount);
    EXPECT_FALSE(app.AddCursor(nullptr));
    EXPECT_TRUE(app.AddCursor(pDefault));
    EXPECT_FALSE(app.AddCursor(pDefault));
    // Refused for its name although it is a different object. It can live on the stack because the
    // application does not take it.
    CountingCursor sameName("default", iCount);
    EXPECT_FALSE(app.AddCursor(&sameName));
    EXPECT_EQ(app.GetCursors().size(), 1u);

    EXPECT_TRUE(app.AddCursor(new CountingCursor("busy", iCount)));
    app.RemoveCursor(CQSID("busy"));
    // Removing a name that was never added must leave the list as it is.
    app.RemoveCursor(CQSID("never"));
    ASSERT_EQ(app.GetCursors().size(), 1u);
    EXPECT_EQ(app.GetCursors()[0], pDefault);
    app.Shutdown();
    EXPECT_TRUE(app.GetCursors().empty());
}

TEST(CQAppCursor, SetCursorActivatesOnceAndFallsBackToDefault)
{
    CQApp app;
    int iDefault = 0, iBusy = 0;
    app.AddCursor(new CountingCursor("default", iDefault));
    app.AddCursor(new CountingCursor("busy", iBusy));

    // An empty id selects the cursor named "default".
    app.SetCursor(CQSID());
    EXPECT_EQ(iDefault, 1);
    EXPECT_EQ(app.GetCurrentCursorId(), CQSID("default"));
    // Selecting the cursor that is already current does not activate it again, so the count stays
    // at 1.
    app.SetCursor(CQSID("default"));
    EXPECT_EQ(iDefault, 1);

    app.SetCursor(CQSID("busy"));
    app.SetCursor(CQSID("busy"));
    EXPECT_EQ(iBusy, 1);

    // An unknown name makes "default" the current id, but this path does not call Activate: both
    // counts stay at 1.
    app.SetCursor(CQSID("nobody"));
    EXPECT_EQ(app.GetCurrentCursorId(), CQSID("default"));
    EXPECT_EQ(iDefault, 1);
    EXPECT_EQ(iBusy, 1);
    app.Shutdown();
}

TEST(CQAppCursor, WinCursorActivationSetsTheSystemCursor)
{
    OSScriptedEventSource source;
    OSEventSource::SetCurrent(&source);
    CQWinCursor cursor(CQSID("wait"), OSCURSOR_WAIT);
    cursor.Activate();
    EXPECT_EQ(source.GetSystemCursor(), OSCURSOR_WAIT);
    // A number the source does not know gives the arrow.
    source.SetSystemCursor(99);
    EXPECT_EQ(source.GetSystemCursor(), OSCURSOR_ARROW);
}

TEST(CQApp, BaseStepCountsFramesAsMilliseconds)
{
    CQApp app;
    EXPECT_TRUE(app.CreateSubsystems());
    EXPECT_NE(app.GetEventManager(), nullptr);
    EXPECT_NE(app.GetClipboard(), nullptr);
    EXPECT_NE(app.GetRandom(), nullptr);
    // The base class creates no input; CQWinApp does.
    EXPECT_EQ(app.GetInput(), nullptr);
    EXPECT_STREQ(app.GetTitle(), "CQL Application");
    // The base Run returns at once without stepping, which is why the frame count below is exactly
    // the 1500 steps made by hand.
    EXPECT_EQ(app.Run(), 0);
    for (int i = 0; i < 1500; ++i)
        app.Step();
    EXPECT_EQ(app.GetFrameCount(), 1500u);
    // The base clock counts one millisecond per frame: 1500 frames give 1.5 seconds, a value a
    // float holds exactly.
    EXPECT_EQ(app.GetTime(), 1.5f);
    EXPECT_EQ(app.GetRefCount(), 0u);
    EXPECT_EQ(app.MessageBoxW(u"text", u"caption", MB_OK), 0);
    app.Shutdown();
    EXPECT_EQ(app.GetEventManager(), nullptr);
    EXPECT_EQ(app.GetClipboard(), nullptr);
    EXPECT_EQ(app.GetRandom(), nullptr);
}

TEST(CQApp, CreateEventManagerReturnsTheHeldCount)
{
    CQApp app;
    EXPECT_EQ(app.CreateEventManager(), 1u);
    app.Shutdown();
}

// An application whose console and message box the scripts reach.
class ScriptHostApp : public CQApp
{
public:
    CQConsole* GetConsole() override { return &m_Console; }
    int MessageBox(const char* pszText, const char*, uint32_t) override
    {
        m_strBox = pszText;
        // Differs from the 0 that the base message box answers, so the test can tell that the
        // override was reached.
        return IDCANCEL;
    }

    CQConsole m_Console;
    std::string m_strBox;
};

TEST(CQApp, IsTheScriptsHostWhileItLives)
{
    {
        ScriptHostApp app;
        // No call registers the application: constructing it makes it the host, and destroying it
        // clears the pointer again.
        IScriptHost* pHost = GetScriptHost();
        ASSERT_NE(pHost, nullptr);
        EXPECT_EQ(pHost->GetConsole(), &app.m_Console);
        EXPECT_EQ(pHost->MessageBox("text", "caption", MB_OK), IDCANCEL);
        EXPECT_EQ(app.m_strBox, "text");
    }
    EXPECT_EQ(GetScriptHost(), nullptr);
}

// Lets the test compare addresses. It owns nothing, and it dangles once the application has
// deleted the source.
OSEventSource* s_pMadeSource = nullptr;

OSEventSource* MakeScriptedSource()
{
    return s_pMadeSource = new OSScriptedEventSource;
}

TEST(CQWinApp, CreateMakesTheProgramsEventSourceWhenNoneIsCurrent)
{
    // Create asks the factory only when no source is current, so one left by another test would
    // hide both cases.
    OSEventSource::SetCurrent(nullptr);
    {
        // No window layer given: no source.
        CQWinApp app;
        ASSERT_TRUE(app.Create(nullptr, ""));
        EXPECT_EQ(app.GetEventSource(), nullptr);
        app.Shutdown();
    }
    CQWinApp::SetEventSourceFactory(&MakeScriptedSource);
    {
        CQWinApp app;
        ASSERT_TRUE(app.Create(nullptr, ""));
        ASSERT_NE(s_pMadeSource, nullptr);
        EXPECT_EQ(app.GetEventSource(), s_pMadeSource);
        app.Shutdown();
    }
    // The factory is static, so it would otherwise serve applications in later tests.
    CQWinApp::SetEventSourceFactory(nullptr);
    // The application owned it.
    EXPECT_EQ(OSEventSource::GetCurrent(), nullptr);
}

// A CQWinApp over a scripted queue that records its frames.
class ScriptedApp : public CQWinApp
{
public:
    // The base step runs first, so a quit asked for here takes effect on a later poll. The limit
    // posts its quit straight to the source, because RequestQuit could be held back by CanQuit.
    void Step() override
    {
        CQWinApp::Step();
        ++m_iSteps;
        // m_iQuitAfter asks once, at exactly that step; m_iQuitFrom asks again at every step from
        // its number on.
        if (m_iSteps == m_iQuitAfter || (m_iQuitFrom > 0 && m_iSteps >= m_iQuitFrom))
            RequestQuit();
        // A runaway loop ends the test instead of hanging it.
        if (m_iSteps > 100000)
            GetEventSource()->PostQuit(0);
    }
    bool CanQuit() override { return m_iSteps >= m_iCanQuitFrom; }

    int m_iSteps = 0;
    // The step count is at least 1 when compared, so -1 means no request.
    int m_iQuitAfter = -1;
    // Zero turns the repeated request off.
    int m_iQuitFrom = 0;
    int m_iCanQuitFrom = 0;
};

// Global because a window procedure is a plain function and cannot carry a pointer to the fixture.
std::vector<OSMessage>& Dispatched()
{
    static std::vector<OSMessage> s_Messages;
    return s_Messages;
}

int64_t RecordingProc(OSWindowHandle hWindow, uint32_t uMessage, uint64_t wParam, int64_t lParam)
{
    Dispatched().push_back({hWindow, uMessage, wParam, lParam});
    return 0;
}

class WinAppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dispatched().clear();
        m_Source.SetWindowProc(RecordingProc);
        m_Source.SetMainWindow(m_hMain);
        // Must precede Create, which takes the current source and makes its input and other
        // subsystems on top of it.
        OSEventSource::SetCurrent(&m_Source);
        ASSERT_TRUE(m_App.Create(reinterpret_cast<void*>(0x400000), "-window"));
    }
    void TearDown() override { m_App.Shutdown(); }

    // Declared before m_App so that it is destroyed after it; the application uses the source
    // until its end.
    OSScriptedEventSource m_Source;
    OSWindowHandle m_hMain = reinterpret_cast<OSWindowHandle>(0x1000);
    ScriptedApp m_App;
};

TEST_F(WinAppFixture, CreateMakesTheSubsystems)
{
    EXPECT_EQ(m_App.GetInstanceHandle(), reinterpret_cast<void*>(0x400000));
    EXPECT_STREQ(m_App.GetCommandLine(), "-window");
    ASSERT_NE(m_App.GetInput(), nullptr);
    EXPECT_EQ(CQInput::GetGlobal(), m_App.GetInput());
    EXPECT_EQ(m_App.GetInput()->GetRefCount(), 1u);
    EXPECT_NE(m_App.GetEventManager(), nullptr);
    EXPECT_NE(m_App.GetClipboard(), nullptr);
    EXPECT_NE(m_App.GetRandom(), nullptr);

    // A second application can be created while the fixture's is alive, and both share the current
    // source.
    ScriptedApp second;
    EXPECT_TRUE(second.Create(nullptr, ""));
    // An empty command line is kept as null, not as an empty string.
    EXPECT_EQ(second.GetCommandLine(), nullptr);
    second.Shutdown();
}

TEST_F(WinAppFixture, EveryEmptyPollIsOneStep)
{
    m_App.m_iQuitAfter = 5;
    // The two moves are dispatched first and cost no step. Only then do polls come back empty, one
    // for each of the five steps.
    m_Source.Queue({m_hMain, OSMSG_MOUSE_MOVE, 0, OSPackPoint(1, 1)});
    m_Source.Queue({m_hMain, OSMSG_MOUSE_MOVE, 0, OSPackPoint(2, 2)});
    EXPECT_EQ(m_App.Run(), 0);
    EXPECT_EQ(m_App.m_iSteps, 5);
    EXPECT_EQ(m_Source.GetEmptyPollCount(), 5);
    EXPECT_EQ(m_App.GetFrameCount(), 5u);
    EXPECT_EQ(Dispatched().size(), 2u);
}

TEST_F(WinAppFixture, QuitEndsRunWithZeroWhateverItsCode)
{
    m_Source.Queue({m_hMain, OSMSG_KEY_DOWN, VK_SPACE, 0});
    m_Source.PostQuit(42);
    // The 42 given to PostQuit is dropped; Run answers 0.
    EXPECT_EQ(m_App.Run(), 0);
    EXPECT_EQ(m_App.m_iSteps, 0);
    // The posted quit came before the window system's queue.
    EXPECT_EQ(m_Source.GetQueuedCount(), 1);
}

TEST_F(WinAppFixture, RequestQuitWaitsForCanQuit)
{
    m_App.m_iCanQuitFrom = 1000;
    m_App.RequestQuit();
    OSMessage msg;
    // Nothing was posted: with 0 steps made and 1000 needed, CanQuit held the request back.
    EXPECT_FALSE(m_Source.PeekMessage(msg));

    // Every step asks to quit; only the fourth is allowed to.
    m_App.m_iQuitFrom = 1;
    m_App.m_iCanQuitFrom = 4;
    EXPECT_EQ(m_App.Run(), 0);
    EXPECT_EQ(m_App.m_iSteps, 4);
}

TEST_F(WinAppFixture, LoopTranslatesCharactersAndAccelerators)
{
    // VK_F1 + 4 is F5, as the function keys have consecutive codes.
    const OSAccelerator aEntries[] = {
        {OSACCEL_VIRTKEY | OSACCEL_CONTROL, 'S', 7},
        {OSACCEL_VIRTKEY, VK_F1 + 4, 9},
    };
    OSAcceleratorTable::Register(101, aEntries, 2);
    ASSERT_TRUE(m_App.LoadAccelerators(101));
    ASSERT_NE(m_App.GetAccelerators(), nullptr);

    // The table tests the Control state, which the source builds from the key messages it has
    // handed out, so the press has to be queued first.
    m_Source.Queue({m_hMain, OSMSG_KEY_DOWN, VK_CONTROL, 0});
    m_Source.Queue({m_hMain, OSMSG_KEY_DOWN, 'S', 0});   // Ctrl+S: command 7
    m_Source.Queue({m_hMain, OSMSG_KEY_DOWN, 'C', 0});   // Ctrl+C: character 3
    m_Source.Queue({m_hMain, OSMSG_KEY_UP, VK_CONTROL, 0});
    m_Source.Queue({m_hMain, OSMSG_KEY_DOWN, VK_F1 + 4, 0});  // F5: command 9
    m_Source.Queue({m_hMain, OSMSG_KEY_DOWN, VK_RETURN, 0});
    m_Source.Queue({m_hMain, OSMSG_KEY_DOWN, 'S', 0});   // plain S: no command, no character
    m_Source.Queue({m_hMain, OSMSG_CHAR, 's', 0});
    // The first step comes after the whole queue is drained, so one step is enough to see every
    // message.
    m_App.m_iQuitAfter = 1;
    EXPECT_EQ(m_App.Run(), 0);

    std::vector<std::pair<uint32_t, uint64_t>> seen;
    for (const OSMessage& msg : Dispatched())
    {
        EXPECT_EQ(msg.hWindow, m_hMain);
        seen.push_back({msg.uMessage, msg.wParam});
    }
    // An accelerator's key press is replaced by its command and gives no character. The command
    // carries 1 in the high word to mark its origin: 0x10000 + 7 = 0x10007. Control with C, the
    // third letter, gives character 3, and Return gives 13.
    std::vector<std::pair<uint32_t, uint64_t>> expected = {
        {OSMSG_KEY_DOWN, VK_CONTROL}, {OSMSG_COMMAND, 0x10007},     {OSMSG_KEY_DOWN, 'C'},
        {OSMSG_CHAR, 3},              {OSMSG_KEY_UP, VK_CONTROL},   {OSMSG_COMMAND, 0x10009},
        {OSMSG_KEY_DOWN, VK_RETURN},  {OSMSG_CHAR, 13},             {OSMSG_KEY_DOWN, 'S'},
        {OSMSG_CHAR, 's'},
    };
    EXPECT_EQ(seen, expected);

    // A failed load also drops the table loaded before.
    EXPECT_FALSE(m_App.LoadAccelerators(999));
    EXPECT_EQ(m_App.GetAccelerators(), nullptr);
}

TEST_F(WinAppFixture, PlatformServicesGoThroughTheEventSource)
{
    m_Source.m_uTicks = 4250;
    EXPECT_EQ(m_App.GetTimeMs(), 4250u);
    EXPECT_EQ(m_App.GetTime(), 4.25f);
    // The scripted source advances its clock instead of waiting: 4250 + 750 = 5000.
    m_App.Sleep(750);
    EXPECT_EQ(m_App.GetTimeMs(), 5000u);

    m_Source.m_bForeground = false;
    EXPECT_FALSE(m_App.IsActive());
    m_Source.m_bForeground = true;
    EXPECT_TRUE(m_App.IsActive());

    m_Source.m_iMessageBoxAnswer = IDNO;
    // The texts go in as UTF-16 and reach the source as UTF-8, so each of the two non-ASCII
    // letters becomes two bytes.
    EXPECT_EQ(m_App.MessageBoxW(u"Stra\u00dfe", u"\u00c4rger", MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_EQ(m_Source.m_MessageBoxes.size(), 1u);
    EXPECT_EQ(m_Source.m_MessageBoxes[0].hOwner, m_hMain);
    // The literal is split because a hex escape takes every hex digit that follows, and the e
    // would be read as part of it.
    EXPECT_EQ(m_Source.m_MessageBoxes[0].strText, "Stra\xc3\x9f" "e");
    EXPECT_EQ(m_Source.m_MessageBoxes[0].strCaption, "\xc3\x84rger");
    EXPECT_EQ(m_Source.m_MessageBoxes[0].uStyle, uint32_t{MB_YESNO | MB_ICONQUESTION});
}

TEST_F(WinAppFixture, SystemCursorShowsWhileTheCountIsNotNegative)
{
    // The count starts at 0. Two hides take it to -2, the first show to -1, which is still hidden,
    // and the second to 0, which is visible. The last call returns 1.
    EXPECT_TRUE(m_Source.IsCursorVisible());
    m_App.HideSystemCursor();
    EXPECT_FALSE(m_Source.IsCursorVisible());
    m_App.HideSystemCursor();
    m_App.ShowSystemCursor();
    EXPECT_FALSE(m_Source.IsCursorVisible());
    m_App.ShowSystemCursor();
    EXPECT_TRUE(m_Source.IsCursorVisible());
    EXPECT_EQ(m_Source.ShowCursor(true), 1);
}

TEST_F(WinAppFixture, StepPostsTheMouseAndDispatchesDueEvents)
{
    int iMoves = 0;
    class MoveCounter : public CQEventHandler
    {
    public:
        explicit MoveCounter(int& iCount) : m_iCount(iCount) {}
        bool OnEvent(CQEvent* pEvent) override
        {
            if (pEvent->GetId() == CQInput::MOUSE_MOVE)
                ++m_iCount;
            return true;
        }

    private:
        int& m_iCount;
    } counter(iMoves);
    m_App.GetEventManager()->AddHandler(&counter, &CQInput::MOUSE_MOVE, 0);
    m_App.m_iQuitAfter = 3;
    EXPECT_EQ(m_App.Run(), 0);
    // The mouse never moves, yet each step posts a move, so three steps give three events.
    EXPECT_EQ(iMoves, 3);
    // The handler lives on this stack frame and must be unhooked before the frame ends, as the
    // event manager survives until TearDown.
    m_App.GetEventManager()->RemoveHandler(&counter, &CQInput::MOUSE_MOVE);
}

TEST(CQClipboard, TextRoundTripsThroughTheSource)
{
    OSScriptedEventSource source;
    CQClipboard clipboard;
    EXPECT_FALSE(clipboard.HasText());  // no source: the clipboard does not open
    EXPECT_FALSE(clipboard.Clear());
    // The clipboard looks up the source at each call, so one constructed earlier starts working
    // now.
    OSEventSource::SetCurrent(&source);
    EXPECT_FALSE(clipboard.HasText());
    EXPECT_TRUE(clipboard.GetText().IsEmpty());
    // The last character lies outside the 16-bit range and takes two units, so the round trip also
    // covers surrogate pairs.
    clipboard.SetText(u"\u00e9t\u00e9 \U0001F600");
    EXPECT_TRUE(clipboard.HasText());
    EXPECT_EQ(std::u16string(clipboard.GetText().GetText()), u"\u00e9t\u00e9 \U0001F600");
    // Null is stored as an empty text, which still counts as having text. Only Clear takes the
    // text away.
    clipboard.SetText(nullptr);
    EXPECT_TRUE(clipboard.HasText());
    EXPECT_EQ(clipboard.GetText().GetLength(), 0);
    EXPECT_TRUE(clipboard.Clear());
    EXPECT_FALSE(clipboard.HasText());
}
}  // namespace
