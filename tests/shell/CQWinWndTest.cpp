/*
 * Checks the base window wrapper: how it attaches to a platform window, docks its children, routes
 * messages and is torn down. Attaching stores the wrapper in the window's user data and puts a
 * shared procedure in place of the class procedure. Messages then meet the wrapper first, and what
 * it does not finish goes on to the replaced procedure. The test class has a procedure that
 * records what reaches it, so an empty record means the wrapper kept the message. A parent holds
 * its children in a list, and the order of that list decides the docking.
 */
#include "library/shell/CQWinWnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/shell/CQInput.h"
#include "platform/window/OSVirtualKey.h"
#include "platform/window/OSWindowSystem.h"
#include "tests/shell/ShellWindowFixture.h"

namespace
{
using TRect = CQWnd::TRect;

// The procedure of the test class: what reaches the default processing.
std::vector<uint32_t>& DefaultMessages()
{
    // One list for the whole process, which is why SetUp clears it before each test.
    static std::vector<uint32_t> s_Messages;
    return s_Messages;
}

int64_t RecordingClassProc(OSWindowHandle, uint32_t uMessage, uint64_t, int64_t)
{
    DefaultMessages().push_back(uMessage);
    return 0;
}

// Records its handlers' calls.
class RecordingWnd : public CQWinWnd
{
public:
    bool OnInputEvent(CQEvent* pEvent) override
    {
        m_Inputs.push_back(pEvent->GetId());
        return m_bInputGoesOn;
    }
    void OnSetFocus(CQWinWnd* pLosing) override { m_Focus.push_back({true, pLosing}); }
    void OnKillFocus(CQWinWnd* pReceiving) override { m_Focus.push_back({false, pReceiving}); }

    std::vector<uint32_t> m_Inputs;
    // True marks focus gained and false focus lost; the pointer is the other wrapper, or null if
    // there is none.
    std::vector<std::pair<bool, CQWinWnd*>> m_Focus;
    // Returned by OnInputEvent: true lets the message go on to the default processing, false ends
    // it at the handler.
    bool m_bInputGoesOn = true;
};

class CQWinWndFixture : public ShellWindowFixture
{
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        DefaultMessages().clear();
        // The class must be registered before Make creates windows of it. The parent's client area
        // of 200 by 100 is what the docking and offset rectangles below are worked out from.
        OSWindowSystem::RegisterClass("CQWinWndTest", RecordingClassProc);
        m_pParent = Make(nullptr, {0, 0, 200, 100}, "parent");
    }
    void TearDown() override
    {
        // Windows that a test leaves under the parent have to go with it, so the count must be 0
        // afterwards.
        delete m_pParent;
        EXPECT_EQ(OSWindowSystem::GetWindowCount(), 0);
        ShellWindowFixture::TearDown();
    }

    // A visible window of the test class, wrapped.
    template <class T = CQWinWnd>
    T* Make(CQWinWnd* pParent, const TRect& rect, const char* pszText = "", uint32_t uStyle = OSWS_VISIBLE)
    {
        OSWindowHandle hWnd = OSWindowSystem::CreateWindow(0, "CQWinWndTest", pszText, uStyle, rect.iLeft, rect.iTop,
                                                           rect.Width(), rect.Height(),
                                                           pParent ? pParent->GetHandle() : nullptr);
        T* pWnd = new T;
        // Attaching also appends the wrapper to the parent's child list, so the order of the Make
        // calls is the docking order.
        EXPECT_TRUE(pWnd->Attach(pParent, hWnd));
        return pWnd;
    }
    // Window rectangles are in screen coordinates. Both corners are converted, so that the result
    // can be compared with rectangles given in the parent's client area.
    TRect ClientRectOf(CQWinWnd* pWnd)
    {
        TRect rect = pWnd->GetWindowRect();
        m_pParent->ScreenToClient(rect.iLeft, rect.iTop);
        m_pParent->ScreenToClient(rect.iRight, rect.iBottom);
        return rect;
    }

    CQWinWnd* m_pParent = nullptr;
};

// A leading $ makes the window text a key for a localised string. A $ further in is left alone,
// and an unknown key gives an empty text.
TEST_F(CQWinWndFixture, AttachLocalisesDollarTextsStoresTheWrapperAndSubclasses)
{
    CQWinWnd* pTitled = Make(m_pParent, {0, 0, 10, 10}, "$title_key");
    CQWinWnd* pPlain = Make(m_pParent, {0, 0, 10, 10}, "plain $text");
    CQWinWnd* pMissing = Make(m_pParent, {0, 0, 10, 10}, "$no_such_key");
    EXPECT_STREQ(CQString::FromWide(pTitled->GetText().GetText()).GetText(), "Localised title");
    EXPECT_STREQ(CQString::FromWide(pPlain->GetText().GetText()).GetText(), "plain $text");
    EXPECT_TRUE(pMissing->GetText().IsEmpty());

    EXPECT_EQ(OSWindowSystem::GetUserData(pTitled->GetHandle()), pTitled);
    EXPECT_EQ(OSWindowSystem::GetWindowProc(pTitled->GetHandle()), CQWinWnd::SharedWindowProc);
    EXPECT_EQ(CQWinWnd::FromHandle(m_pParent, pTitled->GetHandle()), pTitled);
    ASSERT_EQ(m_pParent->GetChildren().size(), 3u);
    EXPECT_EQ(m_pParent->GetChildren()[0], pTitled);
    EXPECT_EQ(pTitled->GetStoredRect(), (TRect{0, 0, 10, 10}));

    // The replaced class procedure is the default processing now.
    OSWindowSystem::SendMessage(pTitled->GetHandle(), OSMSG_PAINT, 0, 0);
    // Exactly one entry: creating and attaching the three windows left nothing in the record.
    EXPECT_EQ(DefaultMessages(), std::vector<uint32_t>{OSMSG_PAINT});
}

struct TDockChild
{
    uint32_t uAnchor;
    TRect start;  // in the parent's client area
    TRect expected;
    uint32_t uStyle = OSWS_VISIBLE;
};

struct TDockCase
{
    const char* pszName;
    std::vector<TDockChild> children;
};

// Each docked child takes a strip off the rectangle still free: it keeps its own thickness and
// spans the free length, and later children see only what is left. In the second case the top
// child takes 20 and the bottom one 10, so the right child, 50 wide, runs from 20 to 90 and the
// fill gets 0, 20, 150, 90.
TEST_F(CQWinWndFixture, DockingPlacesChildrenInListOrder)
{
    const uint32_t POPUP = OSWS_VISIBLE | OSWS_POPUP;
    // In these rows anchor 1 docks left, 2 top, 3 right, 4 bottom, 5 fills the rest and 0 leaves
    // the child where it is. In the fourth case the two left children use up the whole width, 120
    // + 80 = 200, so there is no room for the fill child.
    const TDockCase aCases[] = {
        {"two lefts side by side, fill takes the rest",
         {{1, {5, 5, 35, 25}, {0, 0, 30, 100}},
          {1, {0, 0, 40, 10}, {30, 0, 70, 100}},
          {5, {1, 1, 2, 2}, {70, 0, 200, 100}}}},
        {"top, bottom and right around the fill",
         {{2, {0, 0, 10, 20}, {0, 0, 200, 20}},
          {4, {0, 0, 10, 10}, {0, 90, 200, 100}},
          {3, {0, 0, 50, 10}, {150, 20, 200, 90}},
          {5, {0, 0, 1, 1}, {0, 20, 150, 90}}}},
        {"anchor 0 keeps its place",
         {{0, {7, 8, 27, 38}, {7, 8, 27, 38}}, {2, {0, 0, 5, 10}, {0, 0, 200, 10}}}},
        {"nothing left: the fill child is not moved",
         {{1, {0, 0, 120, 5}, {0, 0, 120, 100}},
          {1, {0, 0, 80, 5}, {120, 0, 200, 100}},
          {5, {3, 4, 13, 14}, {3, 4, 13, 14}}}},
        {"hidden children and pop-up fills are not placed",
         {{1, {0, 0, 50, 5}, {0, 0, 50, 5}, 0},
          {5, {3, 4, 13, 14}, {3, 4, 13, 14}, POPUP},
          {1, {0, 0, 20, 5}, {0, 0, 20, 100}}}},
    };
    for (const TDockCase& dockCase : aCases)
    {
        SCOPED_TRACE(dockCase.pszName);
        std::vector<CQWinWnd*> children;
        for (const TDockChild& child : dockCase.children)
        {
            CQWinWnd* pChild = Make(m_pParent, child.start, "", child.uStyle);
            pChild->SetAnchor(child.uAnchor);
            children.push_back(pChild);
        }
        // The children are all attached by now, so a single pass has to place them by list order.
        m_pParent->ArrangeChildren();
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(ClientRectOf(children[i]), dockCase.children[i].expected) << "child " << i;
        // Walks the test's own vector, because each deletion takes the child out of the parent's
        // list. The list must be empty again, or leftovers would take part in the next case.
        for (CQWinWnd* pChild : children)
            delete pChild;
        EXPECT_TRUE(m_pParent->GetChildren().empty());
    }
}

TEST_F(CQWinWndFixture, OffsetBitsFollowTheParentsSizeChangeOnce)
{
    CQWinWnd* pMoveY = Make(m_pParent, {10, 80, 50, 90});
    pMoveY->SetAnchor(CQWinWnd::ANCHOR_MOVE_Y);
    CQWinWnd* pStretchY = Make(m_pParent, {60, 10, 70, 90});
    pStretchY->SetAnchor(CQWinWnd::ANCHOR_STRETCH_Y);
    CQWinWnd* pMoveX = Make(m_pParent, {150, 10, 190, 20});
    pMoveX->SetAnchor(CQWinWnd::ANCHOR_MOVE_X);
    CQWinWnd* pStretchX = Make(m_pParent, {10, 30, 190, 40});
    pStretchX->SetAnchor(CQWinWnd::ANCHOR_STRETCH_X | CQWinWnd::ANCHOR_MOVE_Y);

    // The size message arranges the children.
    OSWindowSystem::MoveWindow(m_pParent->GetHandle(), 0, 0, 260, 130);
    EXPECT_EQ(ClientRectOf(pMoveY), (TRect{10, 110, 50, 120}));
    EXPECT_EQ(ClientRectOf(pStretchY), (TRect{60, 10, 70, 120}));
    EXPECT_EQ(ClientRectOf(pMoveX), (TRect{210, 10, 250, 20}));
    EXPECT_EQ(ClientRectOf(pStretchX), (TRect{10, 60, 250, 70}));

    // The parent has kept its size since the last pass, so the change is now 0. Applying the old
    // 30 again would put pMoveY at 140.
    m_pParent->ArrangeChildren();
    EXPECT_EQ(ClientRectOf(pMoveY), (TRect{10, 110, 50, 120}));
    EXPECT_EQ(ClientRectOf(pStretchX), (TRect{10, 60, 250, 70}));
}

TEST_F(CQWinWndFixture, AMinimisedWindowsSizeMessageDoesNotArrange)
{
    CQWinWnd* pLeft = Make(m_pParent, {50, 50, 80, 60});
    pLeft->SetAnchor(CQWinWnd::ANCHOR_LEFT);
    // The start rectangle must survive both SetAnchor and the minimising. Docking happens with the
    // size message of the restore, which gives the child its own width of 30 and the full height
    // of 100.
    m_pParent->Minimize();
    EXPECT_TRUE(m_pParent->IsIconic());
    EXPECT_EQ(ClientRectOf(pLeft), (TRect{50, 50, 80, 60}));
    OSWindowSystem::Restore(m_pParent->GetHandle());
    EXPECT_EQ(ClientRectOf(pLeft), (TRect{0, 0, 30, 100}));
}

TEST_F(CQWinWndFixture, TheFiveSystemCommandsNeverReachTheDefault)
{
    for (uint64_t uCommand : {OSSC_NEXTWINDOW, OSSC_PREVWINDOW, OSSC_MOUSEMENU, OSSC_KEYMENU, OSSC_TASKLIST})
        EXPECT_EQ(OSWindowSystem::SendMessage(m_pParent->GetHandle(), OSMSG_SYS_COMMAND, uCommand, 0), 0);
    EXPECT_TRUE(DefaultMessages().empty());
    // The counterpart to the loop above: a close command is not held back and does reach the class
    // procedure.
    OSWindowSystem::SendMessage(m_pParent->GetHandle(), OSMSG_SYS_COMMAND, OSSC_CLOSE, 0);
    EXPECT_EQ(DefaultMessages(), std::vector<uint32_t>{OSMSG_SYS_COMMAND});
}

TEST_F(CQWinWndFixture, InputMessagesGoToTheHandlerOrToTheEventManager)
{
    RecordingWnd* pOwn = Make<RecordingWnd>(m_pParent, {0, 0, 10, 10});
    OSWindowSystem::SendMessage(pOwn->GetHandle(), OSMSG_KEY_DOWN, VK_SPACE, 0);
    ASSERT_EQ(pOwn->m_Inputs, std::vector<uint32_t>{CQInput::KEY_DOWN});
    // The handler answered true, so the same message went on to the class procedure after it.
    EXPECT_EQ(DefaultMessages(), std::vector<uint32_t>{OSMSG_KEY_DOWN});
    // A handler that consumes the event finishes the message.
    pOwn->m_bInputGoesOn = false;
    OSWindowSystem::SendMessage(pOwn->GetHandle(), OSMSG_KEY_UP, VK_SPACE, 0);
    EXPECT_EQ(pOwn->m_Inputs.size(), 2u);
    // Still 1, the key-down from before; the key-up stopped at the handler.
    EXPECT_EQ(DefaultMessages().size(), 1u);

    // A window that posts its input queues it instead.
    class PostingWnd : public RecordingWnd
    {
    public:
        // Set in the constructor, so the flag is in force before Make attaches the window.
        PostingWnd() { m_uFlags |= FLAG_POST_INPUT; }
    };
    PostingWnd* pPosting = Make<PostingWnd>(m_pParent, {0, 0, 10, 10});
    CQEventManager* pManager = m_App.GetEventManager();
    // The queue may already hold events, so the lambda below reads only the entries from this
    // index on.
    const int iQueued = pManager->GetQueueCount();
    auto fnQueued = [&] {
        std::vector<std::pair<uint32_t, std::pair<int, int>>> kEvents;
        auto it = pManager->GetQueueBegin();
        for (int i = 0; i < pManager->GetQueueCount(); ++i, ++it)
            if (i >= iQueued) {
                // The cast relies on nothing but input events being queued after that index.
                const auto* pInput = static_cast<const CQInput::CEvent*>(*it);
                kEvents.push_back({pInput->GetId(), {pInput->m_iX, pInput->m_iY}});
            }
        return kEvents;
    };
    OSWindowSystem::SendMessage(pPosting->GetHandle(), OSMSG_LBUTTON_DOWN, 0, OSPackPoint(3, 4));
    // Posted input skips the window's own handler, yet the button state of the input object is
    // already up to date when SendMessage returns.
    EXPECT_TRUE(pPosting->m_Inputs.empty());
    EXPECT_TRUE(m_App.GetInput()->IsMouseButtonDown(1));
    // Moves are polled once a frame: a press away from the last point seen
    // is preceded by a move there, a release at the same point is not.
    auto kEvents = fnQueued();
    ASSERT_EQ(kEvents.size(), 2u);
    // The position is taken from the queued event and not assumed to be 3, 4; later positions are
    // checked relative to it.
    const std::pair<int, int> kPress = kEvents[1].second;
    EXPECT_EQ(kEvents[0], std::make_pair(CQInput::MOUSE_MOVE, kPress));
    EXPECT_EQ(kEvents[1].first, CQInput::MOUSE_LBD);
    OSWindowSystem::SendMessage(pPosting->GetHandle(), OSMSG_LBUTTON_UP, 0, OSPackPoint(3, 4));
    OSWindowSystem::SendMessage(pPosting->GetHandle(), OSMSG_RBUTTON_DOWN, 0, OSPackPoint(7, 4));
    kEvents = fnQueued();
    // Two from the press, one for the release at the same point, and two for the right press,
    // which lies 7 - 3 = 4 further right and so needs a move first.
    ASSERT_EQ(kEvents.size(), 5u);
    EXPECT_EQ(kEvents[2], std::make_pair(CQInput::MOUSE_LBU, kPress));
    const std::pair<int, int> kRight{kPress.first + 4, kPress.second};
    EXPECT_EQ(kEvents[3], std::make_pair(CQInput::MOUSE_MOVE, kRight));
    EXPECT_EQ(kEvents[4], std::make_pair(CQInput::MOUSE_RBD, kRight));
}

TEST_F(CQWinWndFixture, FocusHandlersNameTheOtherWrapper)
{
    RecordingWnd* pA = Make<RecordingWnd>(m_pParent, {0, 0, 10, 10});
    RecordingWnd* pB = Make<RecordingWnd>(m_pParent, {0, 0, 10, 10});
    pA->SetFocus();
    // This one call reaches both wrappers: pA loses the focus to pB, and pB gains it from pA. At
    // the first SetFocus no wrapper had the focus, hence the null in pA's first entry.
    pB->SetFocus();
    ASSERT_EQ(pA->m_Focus.size(), 2u);
    EXPECT_EQ(pA->m_Focus[0], std::make_pair(true, static_cast<CQWinWnd*>(nullptr)));
    EXPECT_EQ(pA->m_Focus[1], std::make_pair(false, static_cast<CQWinWnd*>(pB)));
    ASSERT_EQ(pB->m_Focus.size(), 1u);
    EXPECT_EQ(pB->m_Focus[0], std::make_pair(true, static_cast<CQWinWnd*>(pA)));
}

TEST_F(CQWinWndFixture, DeletingAWrapperDestroysItsWindowAndItsChildren)
{
    CQWinWnd* pChild = Make(m_pParent, {0, 0, 10, 10});
    CQWinWnd* pGrandChild = Make(pChild, {0, 0, 5, 5});
    OSWindowHandle hChild = pChild->GetHandle();
    OSWindowHandle hGrandChild = pGrandChild->GetHandle();
    CQWinWnd* pSibling = Make(m_pParent, {0, 0, 10, 10});
    // Only pChild is deleted by hand. The window of its child goes too, and pChild leaves the
    // parent's list, so the sibling moves up to index 0.
    delete pChild;
    EXPECT_FALSE(OSWindowSystem::IsWindow(hChild));
    EXPECT_FALSE(OSWindowSystem::IsWindow(hGrandChild));
    ASSERT_EQ(m_pParent->GetChildren().size(), 1u);
    EXPECT_EQ(m_pParent->GetChildren()[0], pSibling);
}

TEST_F(CQWinWndFixture, WrapChildChoosesByExactClassName)
{
    // This window is created without a wrapper, so the first FromHandle has to make one and place
    // it under the parent. It is a plain CQWinWnd, as the class record shows. The second call must
    // find that same wrapper and not make another.
    OSWindowHandle hLower =
        OSWindowSystem::CreateWindow(0, "CQWinWndTest", "", OSWS_CHILD, 0, 0, 1, 1, m_pParent->GetHandle());
    CQWinWnd* pWrapped = CQWinWnd::FromHandle(m_pParent, hLower);
    ASSERT_NE(pWrapped, nullptr);
    EXPECT_EQ(pWrapped->GetClass(), &CQWinWnd::s_ClassRecord);
    EXPECT_EQ(pWrapped->GetParent(), m_pParent);
    EXPECT_EQ(CQWinWnd::FromHandle(m_pParent, hLower), pWrapped);
    EXPECT_EQ(CQWinWnd::FromHandle(m_pParent, nullptr), nullptr);
}
}  // namespace
