/*
 * Checks the render window that fits a desktop and an interface object to its client size and
 * hands input to the main window. The wrapper is attached to an existing child window, and from
 * then on size changes of that window drive the desktop, the interface and the docked children.
 * Input runs from the wrapper, or from the application's event manager, to the main window's
 * handler, whose answer is passed back to the caller.
 */
#include "library/shell/CQWinUIDesktopWnd.h"

#include <gtest/gtest.h>

#include <vector>

#include "library/shell/CQInput.h"
#include "library/shell/CQUI.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/CQWinAppWnd.h"
#include "platform/window/OSWindowSystem.h"
#include "tests/shell/ShellWindowFixture.h"

namespace
{
using TRect = CQWnd::TRect;

// Counts its deletions.
class CountedDesktop : public CQUIDesktop
{
public:
    explicit CountedDesktop(int& iDeleted) : m_iDeleted(iDeleted) {}
    ~CountedDesktop() override { ++m_iDeleted; }
    // A reference, because the count is read after the object is gone.
    int& m_iDeleted;
};

// Records the input events it is handed and answers as told.
class RecordingMainWnd : public CQWinAppWnd
{
public:
    bool OnInputEvent(CQEvent* pEvent) override
    {
        m_Ids.push_back(pEvent->GetId());
        return m_bAnswer;
    }
    std::vector<uint32_t> m_Ids;
    bool m_bAnswer = false;
};

class UIDesktopFixture : public ShellWindowFixture
{
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        ASSERT_TRUE(m_Main.Create({0, 0, 800, 600}, 0));
        m_Main.Show(true);
        // A bare child of the main window, which therefore has to exist first; each test attaches
        // its own wrapper to it.
        m_hRender = OSWindowSystem::CreateWindow(0, "CQLAppWndClass", "", OSWS_CHILD | OSWS_VISIBLE, 0, 0, 640, 480,
                                                 m_Main.GetHandle());
    }

    RecordingMainWnd m_Main;
    OSWindowHandle m_hRender = nullptr;
};

TEST(CQUI, ResizeKeepsTheVirtualSizeAtLeastTheMinimum)
{
    struct TCase
    {
        int iWidth, iHeight, iVirtualWidth, iVirtualHeight;
    };
    // The minimum is 1280 by 960, and smaller sizes are scaled up with their proportions kept. In
    // the last row both sides are too small: scaling by the width would give a height of 479 *
    // 1280 / 640 = 958, still too low, so the height decides.
    const TCase aCases[] = {
        {1920, 1080, 1920, 1080},  // large enough
        {1024, 768, 1280, 960},    // height below the minimum: 1024 * 960 / 768
        {1000, 1200, 1280, 1536},  // width below the minimum: 1200 * 1280 / 1000
        {640, 479, 1282, 960},     // 640 * 960 / 479 = 1282.6, truncated
    };
    for (const TCase& c : aCases)
    {
        CQUI ui;
        ui.Resize(c.iWidth, c.iHeight);
        EXPECT_EQ(ui.GetRealWidth(), c.iWidth);
        EXPECT_EQ(ui.GetRealHeight(), c.iHeight);
        EXPECT_EQ(ui.GetVirtualWidth(), c.iVirtualWidth) << c.iWidth << "x" << c.iHeight;
        EXPECT_EQ(ui.GetVirtualHeight(), c.iVirtualHeight) << c.iWidth << "x" << c.iHeight;
    }
    CQUI ui;
    ui.Resize(1920, 1080);
    // A zero side makes the whole call have no effect: the height stays 1080 and does not become
    // 500.
    ui.Resize(0, 500);
    EXPECT_EQ(ui.GetRealHeight(), 1080);
}

TEST_F(UIDesktopFixture, AttachingAndResizingFitDesktopAndInterfaceToTheClient)
{
    int iDeleted = 0;
    CQWinUIDesktopWnd* pRender = new CQWinUIDesktopWnd;
    EXPECT_TRUE(pRender->GetFlags() & CQWinWnd::FLAG_POST_INPUT);
    CountedDesktop* pDesktop = new CountedDesktop(iDeleted);
    // Desktop and interface are set before Attach, so attaching alone has to fit them to the 640
    // by 480 client.
    pRender->SetDesktop(pDesktop);
    pRender->SetUI(new CQUI);
    ASSERT_TRUE(pRender->Attach(&m_Main, m_hRender));
    EXPECT_EQ(pDesktop->GetHostWindow(), pRender);
    EXPECT_EQ(pDesktop->GetWidth(), 640);
    EXPECT_EQ(pDesktop->GetReferenceWidth(), 640);
    EXPECT_EQ(pDesktop->GetReferenceHeight(), 480);
    EXPECT_EQ(pRender->GetUI()->GetHostWindow(), pRender);
    EXPECT_EQ(pRender->GetUI()->GetRealHeight(), 480);
    // The client is below the minimum virtual size, so the width becomes 640 * 960 / 480 = 1280.
    EXPECT_EQ(pRender->GetUI()->GetVirtualWidth(), 1280);

    // A child docked left follows the layout; the sizes follow the client,
    // the reference size stays.
    OSWindowHandle hChild =
        OSWindowSystem::CreateWindow(0, "Static", "", OSWS_CHILD | OSWS_VISIBLE, 5, 5, 30, 30, m_hRender);
    CQWinWnd* pChild = new CQWinWnd;
    pChild->Attach(pRender, hChild);
    pChild->SetAnchor(CQWinWnd::ANCHOR_LEFT);
    OSWindowSystem::MoveWindow(m_hRender, 0, 0, 1600, 1200);
    EXPECT_EQ(pDesktop->GetWidth(), 1600);
    EXPECT_EQ(pDesktop->GetHeight(), 1200);
    EXPECT_EQ(pDesktop->GetReferenceWidth(), 640);
    // 1600 by 1200 is above the minimum on both sides, so the virtual width equals the real one.
    EXPECT_EQ(pRender->GetUI()->GetVirtualWidth(), 1600);
    EXPECT_EQ(OSWindowSystem::GetWindowRect(hChild).Height(), 1200);

    // Hidden, nothing follows.
    pRender->Show(false);
    OSWindowSystem::MoveWindow(m_hRender, 0, 0, 700, 500);
    EXPECT_EQ(pDesktop->GetWidth(), 1600);

    // The wrapper owns its desktop: setting another deletes the old one at once, before the
    // wrapper itself is deleted.
    pRender->SetDesktop(new CQUIDesktop);
    EXPECT_EQ(iDeleted, 1);
    delete pRender;
    EXPECT_FALSE(OSWindowSystem::IsWindow(hChild));
}

TEST_F(UIDesktopFixture, WithoutDesktopOrInterfaceChildrenStay)
{
    CQWinUIDesktopWnd render;
    ASSERT_TRUE(render.Attach(&m_Main, m_hRender));
    OSWindowHandle hChild =
        OSWindowSystem::CreateWindow(0, "Static", "", OSWS_CHILD | OSWS_VISIBLE, 5, 5, 30, 30, m_hRender);
    CQWinWnd* pChild = new CQWinWnd;
    pChild->Attach(&render, hChild);
    pChild->SetAnchor(CQWinWnd::ANCHOR_FILL);
    // If the child were arranged, its fill anchor would make it 300 wide. It keeps 30 because the
    // wrapper has neither a desktop nor an interface.
    OSWindowSystem::MoveWindow(m_hRender, 0, 0, 300, 200);
    EXPECT_EQ(OSWindowSystem::GetWindowRect(hChild).Width(), 30);
}

TEST_F(UIDesktopFixture, InputGoesToTheMainWindow)
{
    CQWinUIDesktopWnd render;
    ASSERT_TRUE(render.Attach(&m_Main, m_hRender));
    CQInput::CEvent key(&CQInput::KEY_DOWN, CQInput::KEY_RETURN);
    // The false is the main window's initial m_bAnswer, coming back through the render window.
    EXPECT_FALSE(render.OnInputEvent(&key));
    m_Main.m_bAnswer = true;
    // ForMouse returns a heap event that the test still has to delete, even after the handler has
    // answered true.
    CQInput::CEvent* pMove = CQInput::CEvent::ForMouse(3, 4, 0, 0);
    EXPECT_TRUE(render.OnInputEvent(pMove));
    delete pMove;
    // Its event member takes the key events of the event manager.
    CQInput::CEvent up(&CQInput::KEY_UP, CQInput::KEY_ESCAPE);
    m_App.GetEventManager()->Deliver(&up);
    EXPECT_EQ(m_Main.m_Ids, (std::vector<uint32_t>{CQInput::KEY_DOWN, CQInput::MOUSE_MOVE, CQInput::KEY_UP}));
}
}  // namespace
