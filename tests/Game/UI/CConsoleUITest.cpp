// The console window on a started game: opened and closed by the console
// key from the layout "console", typed lines run and enter the history once,
// Up and Down recall, Control+Return runs and closes, the clipboard pastes,
// and the output is drawn from the newest line at the bottom.
#include "Src/Game/UI/CConsoleUI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Game/Console/CGameConsole.h"
#include "library/shell/CQClipboard.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/ui/CQEditUI.h"
#include "library/ui/CQScrollUI.h"
#include "tests/Game/App/GameAppFixture.h"
#include "tests/ui/FixedFont.h"
#include "tests/ui/WidgetFixture.h"

namespace
{
class ConsoleWindowTest : public GameAppFixture
{
protected:
    void SetUp() override
    {
        GameAppFixture::SetUp();
        WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 640x480\n");
        InitApp();
        ASSERT_NE(g_pGameConsole, nullptr);
    }
    void Deliver(uint32_t& ruId, int iKey, uint32_t uFlags = 0, char16_t cChar = 0)
    {
        CQInput::CEvent event(&ruId, iKey);
        event.m_uFlags = uFlags;
        event.m_cChar = cChar;
        m_pApp->GetEventManager()->Deliver(&event);
    }
    void Press(int iKey, uint32_t uFlags = 0)
    {
        Deliver(CQInput::KEY_DOWN, iKey, uFlags);
        Deliver(CQInput::KEY_UP, iKey, uFlags);
    }
    void Type(const char* pszText)
    {
        for (const char* p = pszText; *p; ++p)
        {
            Deliver(CQInput::KEY_DOWN, 0);
            Deliver(CQInput::KEY_CHAR, 0, 0, char16_t(*p));
            Deliver(CQInput::KEY_UP, 0);
        }
    }
    // The console key as a player presses it: down, the character it types, up.
    void Tilde()
    {
        Deliver(CQInput::KEY_DOWN, CQInput::KEY_TILDE);
        Deliver(CQInput::KEY_CHAR, CQInput::KEY_TILDE, 0, u'`');
        Deliver(CQInput::KEY_UP, CQInput::KEY_TILDE);
    }
    CConsoleUI* Window() { return g_pGameConsole->GetWindow(); }
    std::string EditText()
    {
        return Window() && Window()->GetEdit() ? CQString::FromUtf16(Window()->GetEdit()->GetText()).GetText() : "";
    }
    bool Printed(const char* pszLine)
    {
        for (const CQString& line : g_pGameConsole->GetOutputLines())
            if (line.Equals(pszLine))
                return true;
        return false;
    }
};

TEST_F(ConsoleWindowTest, TheConsoleKeyOpensTheLayoutOverTheUpperHalfAndClosesIt)
{
    Tilde();
    CConsoleUI* pWindow = Window();
    ASSERT_NE(pWindow, nullptr);
    EXPECT_EQ(m_pApp->GetConsoleWindow(), pWindow);
    EXPECT_EQ(pWindow->GetParent(), nullptr);
    CQUIDesktop* pDesktop = pWindow->GetDesktop();
    ASSERT_NE(pDesktop, nullptr);
    EXPECT_EQ(pWindow->GetRect(),
              (CQWnd::TRect{0, 0, pDesktop->GetVirtualWidth(), pDesktop->GetVirtualHeight() / 2}));
    ASSERT_NE(pWindow->GetEdit(), nullptr);
    ASSERT_NE(pWindow->GetScroll(), nullptr);
    EXPECT_EQ(g_pFocusWnd, pWindow->GetEdit());
    // The edit line along the bottom, the scroll bar along the right side above it.
    const CQWnd::TRect rcEdit = pWindow->GetEdit()->GetRect(), rcBar = pWindow->GetScroll()->GetRect();
    EXPECT_NEAR(rcEdit.iBottom, pWindow->GetRect().iBottom, 1);
    EXPECT_EQ(rcEdit.iLeft, 0);
    EXPECT_GT(rcEdit.Height(), 0);
    EXPECT_NEAR(rcBar.iRight, pWindow->GetRect().iRight, 1);
    EXPECT_NEAR(rcBar.iBottom, rcEdit.iTop, 1);
    EXPECT_LE(rcEdit.iRight, rcBar.iLeft + 1);
    // The grave accent the key typed is not in the edit line.
    EXPECT_EQ(EditText(), "");
    Tilde();
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(m_pApp->GetConsoleWindow(), nullptr);
    EXPECT_EQ(g_pFocusWnd, nullptr);
    Tilde();
    EXPECT_NE(Window(), nullptr);
}

TEST_F(ConsoleWindowTest, ReturnRunsTheLineOnceIntoTheHistoryAndTheBarFollowsTheOutput)
{
    Tilde();
    ASSERT_NE(Window(), nullptr);
    Type("help");
    EXPECT_EQ(EditText(), "help");
    Press(CQInput::KEY_RETURN);
    EXPECT_EQ(EditText(), "");
    EXPECT_TRUE(Printed("> help"));
    // "help" lists the commands, "console" among them.
    bool bListed = false;
    for (const CQString& line : g_pGameConsole->GetOutputLines())
        bListed |= std::string(line.GetText()).find("console - opens the console window") != std::string::npos;
    EXPECT_TRUE(bListed);
    CQScrollUI* pBar = Window()->GetScroll();
    const int32_t iLines = int32_t(g_pGameConsole->GetOutputLines().size());
    EXPECT_EQ(pBar->GetRange(), iLines - 1);
    EXPECT_EQ(pBar->GetPos(), iLines - 1);
    Type("help");
    Press(CQInput::KEY_RETURN);
    ASSERT_EQ(g_pGameConsole->GetHistory().size(), 1u);
    Type("nosuchcommand");
    Press(CQInput::KEY_RETURN);
    EXPECT_TRUE(Printed("Unrecognised command"));
    EXPECT_EQ(g_pGameConsole->GetHistory().size(), 2u);
    // An empty line adds an empty output line and no history.
    const size_t uBefore = g_pGameConsole->GetOutputLines().size();
    Press(CQInput::KEY_RETURN);
    EXPECT_EQ(g_pGameConsole->GetOutputLines().size(), uBefore + 1);
    EXPECT_STREQ(g_pGameConsole->GetOutputLines().front().GetText(), "");
    EXPECT_EQ(g_pGameConsole->GetHistory().size(), 2u);
    EXPECT_NE(Window(), nullptr);
    // Past the kept lines the bar stays at the kept count.
    for (int i = 0; i < CGameConsole::OUTPUT_LINES_KEPT; ++i)
        g_pGameConsole->Print("filler");
    EXPECT_EQ(pBar->GetRange(), 9999);
    EXPECT_EQ(pBar->GetPos(), 9999);
}

TEST_F(ConsoleWindowTest, UpAndDownRecallTheHistoryWrappingAround)
{
    Tilde();
    ASSERT_NE(Window(), nullptr);
    // An empty history recalls nothing.
    Press(CConsoleUI::KEY_UP_ARROW);
    EXPECT_EQ(EditText(), "");
    for (const char* pszLine : {"echo one", "echo two", "echo three"})
    {
        Type(pszLine);
        Press(CQInput::KEY_RETURN);
    }
    const char* const apszUp[] = {"echo three", "echo two", "echo one", "echo three"};
    for (const char* pszWant : apszUp)
    {
        Press(CConsoleUI::KEY_UP_ARROW);
        EXPECT_EQ(EditText(), pszWant);
    }
    Press(CConsoleUI::KEY_DOWN_ARROW);
    EXPECT_EQ(EditText(), "echo one");
    Press(CConsoleUI::KEY_DOWN_ARROW);
    EXPECT_EQ(EditText(), "echo two");
    // A line run puts the cursor back at the end: Down from there gives the oldest.
    Press(CQInput::KEY_RETURN);
    Press(CConsoleUI::KEY_DOWN_ARROW);
    EXPECT_EQ(EditText(), "echo one");
}

TEST_F(ConsoleWindowTest, ControlReturnRunsTheLineAndClosesTheWindow)
{
    Tilde();
    ASSERT_NE(Window(), nullptr);
    Type("help");
    Deliver(CQInput::KEY_DOWN, CQInput::KEY_RETURN, CQInput::FLAG_CONTROL);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_TRUE(Printed("> help"));
    Deliver(CQInput::KEY_UP, CQInput::KEY_RETURN, CQInput::FLAG_CONTROL);
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(ConsoleWindowTest, ControlVOrInsertAppendsTheClipboard)
{
    CQClipboard* pClipboard = m_pApp->GetClipboard();
    ASSERT_NE(pClipboard, nullptr);
    pClipboard->SetText(u"ver");
    Tilde();
    ASSERT_NE(Window(), nullptr);
    Type("a ");
    Press(CConsoleUI::KEY_V, CQInput::FLAG_CONTROL);
    EXPECT_EQ(EditText(), "a ver");
    Press(CConsoleUI::KEY_INSERT, CQInput::FLAG_CONTROL);
    EXPECT_EQ(EditText(), "a verver");
    // Without Control, V is only typed.
    Type("v");
    EXPECT_EQ(EditText(), "a ververv");
}

// The window's own drawing, on a desktop of its own with a recording painter.
class ConsoleDrawTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_pPrevious = g_pGameConsole;
        g_pGameConsole = &m_kConsole;
    }
    void TearDown() override
    {
        WidgetTest::TearDown();
        g_pGameConsole = m_pPrevious;
    }

    CGameConsole m_kConsole;
    CGameConsole* m_pPrevious = nullptr;
    FixedFont m_kFont;
};

TEST_F(ConsoleDrawTest, OutputIsDrawnNewestAtTheBottomFromTheScrollPosition)
{
    CConsoleUI* pWindow = TopWindow<CConsoleUI>(0, 0, 400, 100, 12);
    pWindow->SetFont(&m_kFont);
    CQEditUI* pEdit = Child<CQEditUI>(pWindow, 0, 80, 380, 100, CConsoleUI::EDIT_ID);
    CQScrollUI* pBar = new CQScrollUI;
    pBar->Create(pWindow, 380, 0, 400, 80, CConsoleUI::SCROLL_ID, true);
    ASSERT_TRUE(pWindow->ChildrenReady());
    EXPECT_EQ(pWindow->GetEdit(), pEdit);
    EXPECT_EQ(g_pFocusWnd, pEdit);
    m_kConsole.SetWindow(pWindow);
    m_kConsole.Print("one\ntwo\nthree\nfour\nfive\nsix");
    EXPECT_EQ(pBar->GetRange(), 5);
    EXPECT_EQ(pBar->GetPos(), 5);

    auto Lines = [&]() {
        RecordingDraw::Calls().clear();
        m_kDesktop.RenderTopWindows(0.0f);
        std::vector<std::pair<std::u16string, int32_t>> k;
        for (const TDrawCall& c : RecordingDraw::Calls())
            if (c.m_pOwner == pWindow && c.m_strWhat == "text")
                k.push_back({c.m_strText, c.m_rc.iTop});
        return k;
    };
    // Line height 16: the newest line at 80 - 19 = 61, then 45, 29, 13.
    using TLines = std::vector<std::pair<std::u16string, int32_t>>;
    EXPECT_EQ(Lines(), (TLines{{u"six", 61}, {u"five", 45}, {u"four", 29}, {u"three", 13}}));
    pBar->SetPos(3);
    EXPECT_EQ(Lines(), (TLines{{u"four", 61}, {u"three", 45}, {u"two", 29}, {u"one", 13}}));
    // A new line brings the bar back to the newest.
    m_kConsole.Print("seven");
    EXPECT_EQ(pBar->GetPos(), 6);
    EXPECT_EQ(Lines().front().first, u"seven");
    delete pWindow;
    EXPECT_EQ(m_kConsole.GetWindow(), nullptr);
}

TEST_F(ConsoleDrawTest, ScrollEventsOfTheBarMoveThePosition)
{
    CConsoleUI* pWindow = TopWindow<CConsoleUI>(0, 0, 400, 100, 12);
    CQScrollUI* pBar = new CQScrollUI;
    pBar->Create(pWindow, 380, 0, 400, 80, CConsoleUI::SCROLL_ID, true);
    m_kConsole.Print("1\n2\n3\n4\n5");
    ASSERT_TRUE(pWindow->ChildrenReady());
    ASSERT_EQ(pBar->GetPos(), 4);
    CQScrollUI::CScrollEvent kLine(&CQScrollUI::EV_LINE);
    kLine.m_iVertical = -1;
    EXPECT_FALSE(pWindow->OnEvent(&kLine));
    EXPECT_EQ(pBar->GetPos(), 3);
    CQScrollUI::CScrollEvent kPage(&CQScrollUI::EV_PAGE);
    kPage.m_iVertical = -1;
    EXPECT_FALSE(pWindow->OnEvent(&kPage));
    EXPECT_EQ(pBar->GetPos(), 3);
    CQScrollUI::CScrollEvent kPos(&CQScrollUI::EV_POS);
    kPos.m_iVertical = 1;
    EXPECT_FALSE(pWindow->OnEvent(&kPos));
    EXPECT_EQ(pBar->GetPos(), 1);
    // The wheel moves it by one each way and ends the event there.
    CQInput::CEvent kUp(&CQInput::MOUSE_WHEEL_UP), kDown(&CQInput::MOUSE_WHEEL_DOWN);
    EXPECT_FALSE(pWindow->OnInputEvent(&kUp));
    EXPECT_EQ(pBar->GetPos(), 2);
    EXPECT_FALSE(pWindow->OnInputEvent(&kDown));
    EXPECT_FALSE(pWindow->OnInputEvent(&kDown));
    EXPECT_EQ(pBar->GetPos(), 0);
}
}  // namespace
