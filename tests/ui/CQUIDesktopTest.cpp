/*
 * Sends mouse and key events through a desktop and checks which probe widget records them and what
 * ends up in the shared globals g_pHoverWnd, g_pCaptureWnd and g_pFocusWnd. A widget's answer
 * decides whether an event goes on: false stops it, true passes it along. The order of events
 * matters, because a press sets the capture and focus that later moves, releases and keys depend
 * on. The later tests cover the desktop's priority among the event manager's handlers and the
 * ownership of transitions.
 */
#include "library/shell/CQUIDesktop.h"

#include <gtest/gtest.h>

#include "library/shell/CQApp.h"
#include "library/shell/CQUITransition.h"
#include "tests/ui/WidgetFixture.h"

namespace
{
using Desktop = WidgetTest;

template <class T>
uint32_t LastId(const T& k)
{
    // Gives 0 for an empty list, because back() on an empty container is undefined.
    return k.m_kEvents.empty() ? 0 : k.m_kEvents.back().m_uId;
}

TEST_F(Desktop, OverlappingWindowsTakeMouseEventsInZOrder)
{
    ProbeWidget* pFirst = TopWindow(0, 0, 100, 100, 1);
    // The two rectangles share 50..100 on both axes, so the move at 75, 75 lies in both and only
    // the z-order can decide.
    ProbeWidget* pSecond = TopWindow(50, 50, 150, 150, 2);
    CQInput::CEvent kMove = Mouse(CQInput::MOUSE_MOVE, 75, 75);
    EXPECT_FALSE(m_kDesktop.DispatchInput(&kMove));
    EXPECT_EQ(g_pHoverWnd, pSecond);
    EXPECT_EQ(LastId(*pSecond), CQInput::MOUSE_MOVE);
    pFirst->BringToFront();
    m_kDesktop.DispatchInput(&kMove);
    EXPECT_EQ(g_pHoverWnd, pFirst);
    // The last entry of the list is the front window, so BringToFront moves a window to the end.
    EXPECT_EQ(m_kDesktop.GetTopWindows().back(), pFirst);
}

TEST_F(Desktop, ACaptureThatRefusesAMoveKeepsTheHover)
{
    ProbeWidget* pButton = TopWindow(0, 0, 100, 100, 1);
    ProbeWidget* pOther = TopWindow(200, 0, 300, 100, 2);
    CQInput::CEvent kDown = Mouse(CQInput::MOUSE_LBD, 10, 10, 1.0f);
    m_kDesktop.DispatchInput(&kDown);
    EXPECT_EQ(g_pCaptureWnd, pButton);
    CQWndUI* pHover = g_pHoverWnd;
    CQInput::CEvent kMove = Mouse(CQInput::MOUSE_MOVE, 250, 10, 2.0f);
    // The button answers false, which ends the dispatch at the capture: the hover stays and the
    // widget at 250, 10 hears nothing.
    EXPECT_FALSE(m_kDesktop.DispatchInput(&kMove));
    EXPECT_EQ(g_pHoverWnd, pHover);
    EXPECT_TRUE(pOther->m_kEvents.empty());
    // A capture that lets the move go on: the widget under the mouse gets it too.
    pButton->m_bAnswer = true;
    m_kDesktop.DispatchInput(&kMove);
    EXPECT_EQ(g_pHoverWnd, pOther);
    EXPECT_EQ(LastId(*pOther), CQInput::MOUSE_MOVE);
}

TEST_F(Desktop, AReleaseOutsideGoesToTheCapturedButtonOnce)
{
    ProbeWidget* pButton = TopWindow(0, 0, 100, 100, 1);
    ProbeWidget* pOther = TopWindow(200, 0, 300, 100, 2);
    CQInput::CEvent kDown = Mouse(CQInput::MOUSE_LBD, 10, 10, 1.0f);
    m_kDesktop.DispatchInput(&kDown);
    pButton->m_bAnswer = true;   // the captured button lets moves on
    CQInput::CEvent kMove = Mouse(CQInput::MOUSE_MOVE, 250, 10, 2.0f);
    m_kDesktop.DispatchInput(&kMove);
    ASSERT_EQ(g_pHoverWnd, pOther);
    // The move above is already on record. Without this clear, the empty checks below could not
    // show that the release stayed away from this widget.
    pOther->m_kEvents.clear();
    CQInput::CEvent kUp = Mouse(CQInput::MOUSE_LBU, 250, 10, 3.0f);
    m_kDesktop.DispatchInput(&kUp);
    EXPECT_EQ(LastId(*pButton), CQInput::MOUSE_LBU);
    EXPECT_EQ(g_pCaptureWnd, nullptr);
    EXPECT_TRUE(pOther->m_kEvents.empty());
    // The same release seen again (another desktop's dispatch) is not given to the hover.
    m_kDesktop.DispatchInput(&kUp);
    EXPECT_TRUE(pOther->m_kEvents.empty());
    // A new press reaches the hover again, so only the repeated release is held back.
    CQInput::CEvent kLater = Mouse(CQInput::MOUSE_RBD, 250, 10, 4.0f);
    m_kDesktop.DispatchInput(&kLater);
    EXPECT_EQ(LastId(*pOther), CQInput::MOUSE_RBD);
}

TEST_F(Desktop, ClickingAnotherWidgetKeepsTheEditFocus)
{
    ProbeEdit* pEdit = TopWindow<ProbeEdit>(0, 0, 100, 20, 1);
    ProbeWidget* pButton = TopWindow(0, 50, 100, 70, 2);
    CQInput::CEvent kDown = Mouse(CQInput::MOUSE_LBD, 10, 10, 1.0f);
    m_kDesktop.DispatchInput(&kDown);
    EXPECT_EQ(g_pFocusWnd, pEdit);
    ASSERT_EQ(pEdit->m_kFocus.size(), 1u);
    EXPECT_TRUE(pEdit->m_kFocus[0].first);
    // The release ends the edit's capture. Without it the next press would still belong to the
    // edit instead of the button.
    CQInput::CEvent kUp = Mouse(CQInput::MOUSE_LBU, 10, 10, 1.5f);
    m_kDesktop.DispatchInput(&kUp);
    CQInput::CEvent kDown2 = Mouse(CQInput::MOUSE_LBD, 10, 60, 2.0f);
    m_kDesktop.DispatchInput(&kDown2);
    EXPECT_EQ(g_pFocusWnd, pEdit);
    EXPECT_EQ(g_pCaptureWnd, pButton);
    // Dropping the earlier mouse events means that only the key can supply the last id checked
    // below.
    pEdit->m_kEvents.clear();
    CQInput::CEvent kKey(&CQInput::KEY_CHAR);
    kKey.m_cChar = u'a';
    EXPECT_FALSE(m_kDesktop.DispatchInput(&kKey));
    EXPECT_EQ(LastId(*pEdit), CQInput::KEY_CHAR);
    EXPECT_TRUE(pButton->m_kEvents.empty() || LastId(*pButton) != CQInput::KEY_CHAR);
}

TEST_F(Desktop, AReusedIdReplacesTheOldEntry)
{
    ProbeWidget* pOld = TopWindow(0, 0, 10, 10, 7);
    // Both widgets register under id 7, and the later one wins the lookup. Removal therefore has
    // to compare the widget as well as the id, or deleting the old one would drop the new entry.
    ProbeWidget* pNew = TopWindow(0, 0, 10, 10, 7);
    EXPECT_EQ(m_kDesktop.FindWindowById(7), pNew);
    // The old widget going away leaves the new entry alone.
    delete pOld;
    EXPECT_EQ(m_kDesktop.FindWindowById(7), pNew);
    EXPECT_EQ(m_kDesktop.FindWindowById(8), nullptr);
}

TEST_F(Desktop, ScreenPointsArriveInVirtualUnits)
{
    m_kDesktop.SetSize(1280, 1024);
    m_kDesktop.SetVirtualSize(1024, 768);
    ProbeWidget* pTop = TopWindow(0, 0, 1024, 768, 1);
    // The axes scale separately: 640 * 1024 / 1280 = 512 across and 512 * 768 / 1024 = 384 down.
    // VirtualToScreenPoint undoes exactly this.
    CQInput::CEvent kMove = Mouse(CQInput::MOUSE_MOVE, 640, 512);
    m_kDesktop.DispatchInput(&kMove);
    ASSERT_FALSE(pTop->m_kEvents.empty());
    EXPECT_EQ(pTop->m_kEvents.back().m_iX, 512);
    EXPECT_EQ(pTop->m_kEvents.back().m_iY, 384);
    EXPECT_EQ(kMove.m_iX, 640);   // the caller's event is left as it was
    int32_t iX = 512, iY = 384;
    m_kDesktop.VirtualToScreenPoint(iX, iY);
    EXPECT_EQ(iX, 640);
    EXPECT_EQ(iY, 512);
}

TEST_F(Desktop, GeneratedIdsCountUpWithBit16)
{
    // The counter starts at 1 and 0x10000 is set on top, which keeps generated ids apart from
    // small hand-given ones such as 5.
    EXPECT_EQ(m_kDesktop.NewWindowId(), 0x10001);
    EXPECT_EQ(m_kDesktop.NewWindowId(), 0x10002);
    EXPECT_TRUE(CQUIDesktop::IsGeneratedId(0x10005));
    EXPECT_FALSE(CQUIDesktop::IsGeneratedId(5));
    EXPECT_EQ(m_kDesktop.GetMode(), 2);
}

TEST_F(Desktop, AWidgetRegisteredUnderTheMouseBecomesTheHover)
{
    // No window exists yet, so the desktop has to remember this position and replay it as a move
    // when a widget registers there.
    CQInput::CEvent kMove = Mouse(CQInput::MOUSE_MOVE, 30, 30);
    m_kDesktop.DispatchInput(&kMove);
    ProbeWidget* pTop = TopWindow(0, 0, 100, 100, 1);
    EXPECT_EQ(g_pHoverWnd, pTop);
    ASSERT_EQ(pTop->m_kEvents.size(), 1u);
    EXPECT_EQ(pTop->m_kEvents[0].m_uId, CQInput::MOUSE_MOVE);
    EXPECT_EQ(pTop->m_kEvents[0].m_iX, 30);
}

TEST_F(Desktop, DestroyingAWidgetClearsTheSharedPointers)
{
    ProbeEdit* pEdit = TopWindow<ProbeEdit>(0, 0, 100, 20, 1);
    CQInput::CEvent kDown = Mouse(CQInput::MOUSE_LBD, 10, 10, 1.0f);
    m_kDesktop.DispatchInput(&kDown);
    ASSERT_EQ(g_pCaptureWnd, pEdit);
    ASSERT_EQ(g_pFocusWnd, pEdit);
    // The widget is deleted while it holds both capture and focus. The globals are raw pointers,
    // so any one left set would dangle.
    delete pEdit;
    EXPECT_EQ(g_pCaptureWnd, nullptr);
    EXPECT_EQ(g_pFocusWnd, nullptr);
    EXPECT_EQ(g_pHoverWnd, nullptr);
    EXPECT_TRUE(m_kDesktop.GetTopWindows().empty());
}

// Consumes every event it is given.
class EatingHandler : public CQEventHandler
{
public:
    bool OnEvent(CQEvent*) override
    {
        // Returning false stops the delivery, so the count tells whether this handler was reached
        // before the desktop.
        ++m_iCount;
        return false;
    }
    int m_iCount = 0;
};

TEST(DesktopPriority, TheCaptureHoldersDesktopTakesMouseEventsBeforeOtherHandlers)
{
    CQApp kApp;
    kApp.CreateEventManager();
    CQEventManager* pManager = kApp.GetEventManager();
    ASSERT_NE(pManager, nullptr);
    EatingHandler kEater;
    // The handler registers for the category bits of the id instead of the single event.
    // RemoveHandler below is given the same key.
    uint32_t uMouse = CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK;
    ASSERT_TRUE(pManager->AddHandler(&kEater, &uMouse, 500));
    {
        // The inner scope destroys the desktop while the event manager still exists, before
        // Shutdown.
        CQUIDesktop kDesktop;
        kDesktop.SetSize(100, 100);
        kDesktop.SetVirtualSize(100, 100);
        ProbeWidget* pWidget = new ProbeWidget;
        pWidget->Create(nullptr, 0, 0, 50, 50, 1);
        pWidget->SetDesktop(&kDesktop);
        pWidget->m_kEvents.clear();   // the move a widget under the mouse gets on registering
        CQInput::CEvent kMove(&CQInput::MOUSE_MOVE);
        kMove.m_iX = 10;
        kMove.m_iY = 10;
        // Priority 0 below the handler's 500: the handler consumes the move first.
        pManager->Deliver(&kMove);
        EXPECT_EQ(kEater.m_iCount, 1);
        EXPECT_TRUE(pWidget->m_kEvents.empty());
        // Raised by 1010 while its widget holds the capture.
        CQWndUI::SetMouseCapture(pWidget);
        pManager->Deliver(&kMove);
        // 1010 beats 500, so the desktop comes first. The probe answers false, the event stops
        // there and the count stays at 1.
        EXPECT_EQ(kEater.m_iCount, 1);
        ASSERT_FALSE(pWidget->m_kEvents.empty());
        EXPECT_EQ(pWidget->m_kEvents.back().m_uId, CQInput::MOUSE_MOVE);
        // Giving up the capture takes the raise away again, so the next move goes to the handler
        // first and the count becomes 2.
        CQWndUI::SetMouseCapture(nullptr);
        pManager->Deliver(&kMove);
        EXPECT_EQ(kEater.m_iCount, 2);
    }
    pManager->RemoveHandler(&kEater, &uMouse);
    // This test runs without the fixture, so it resets the globals itself to keep its widget out
    // of the next test.
    g_pHoverWnd = g_pCaptureWnd = g_pFocusWnd = nullptr;
    kApp.Shutdown();
}

// Counts live transitions; finishes itself on its second update.
class CountedTransition : public CQUITransition
{
public:
    CountedTransition() { ++s_iAlive; }
    ~CountedTransition() override { --s_iAlive; }
    void Update(float) override
    {
        // Compares for equality so that Finish is called once, even if further updates were to
        // follow.
        if (++m_iUpdates == 2)
            Finish();
    }
    // Shared by the tests and not reset between them, so each test has to bring it back to 0.
    static int s_iAlive;
    int m_iUpdates = 0;
};
int CountedTransition::s_iAlive = 0;

TEST_F(Desktop, TheDesktopDeletesFinishedAndReplacedTransitions)
{
    ProbeWidget* pTop = TopWindow(0, 0, 100, 100, 1);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(pTop->SetTransition(new CountedTransition));
    // Each new transition replaces the one before: 49 of the 50 are deleted at once, and they
    // leave the update list too. The widget counts as disabled while the last one runs.
    EXPECT_EQ(CountedTransition::s_iAlive, 1);
    EXPECT_EQ(m_kDesktop.GetUpdatables().size(), 1u);
    EXPECT_FALSE(pTop->IsEnabled());
    m_kDesktop.UpdateAll(0.0f);
    EXPECT_EQ(CountedTransition::s_iAlive, 1);
    // The second update finishes the transition, and the same UpdateAll call deletes it and
    // enables the widget again.
    m_kDesktop.UpdateAll(0.1f);
    EXPECT_EQ(CountedTransition::s_iAlive, 0);
    EXPECT_EQ(pTop->GetTransition(), nullptr);
    EXPECT_TRUE(pTop->IsEnabled());
    EXPECT_TRUE(m_kDesktop.GetUpdatables().empty());

    // A widget deleted while its transition runs takes it along.
    ASSERT_TRUE(pTop->SetTransition(new CountedTransition));
    delete pTop;
    EXPECT_EQ(CountedTransition::s_iAlive, 0);
    EXPECT_TRUE(m_kDesktop.GetUpdatables().empty());
}

TEST_F(Desktop, ATransitionOnAWidgetWithoutDesktopIsRefusedAndDeleted)
{
    ProbeWidget kLoose;
    // SetTransition takes ownership even when it refuses, so the caller must not delete the
    // transition after a false result.
    EXPECT_FALSE(kLoose.SetTransition(new CountedTransition));
    EXPECT_EQ(CountedTransition::s_iAlive, 0);
    EXPECT_EQ(kLoose.GetTransition(), nullptr);
}
}  // namespace
