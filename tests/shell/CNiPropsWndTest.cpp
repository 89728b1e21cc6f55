/*
 * Drives the edit controls and the list of a property window with focus changes, keys,
 * notifications and commands, and checks which edit events they queue. PropEditFixture reads the
 * application's event queue without emptying it, so each expected list holds the events since the
 * start of the test. Messages go through the window system or straight to a handler, depending on
 * which part of the path is under test.
 */
#include "library/shell/CNiPropsWnd.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "library/shell/CComboPropWnd.h"
#include "library/shell/CEditPropWnd.h"
#include "library/shell/CPropsListViewWnd.h"
#include "library/shell/CQWinButtonWnd.h"
#include "platform/window/OSWindowSystem.h"
#include "library/shell/CQInput.h"
#include "platform/window/OSVirtualKey.h"
#include "tests/shell/ControlFixture.h"

namespace
{
class PropEditFixture : public ControlFixture
{
protected:
    // The ids of the queued events, in queue order.
    std::vector<uint32_t> Queued()
    {
        std::vector<uint32_t> ids;
        CQEventManager* pManager = m_App.GetEventManager();
        auto it = pManager->GetQueueBegin();
        // The walk is bounded by the queue's count. Nothing is removed, so later calls see the
        // same events again.
        for (int i = 0; i < pManager->GetQueueCount(); ++i, ++it)
            ids.push_back((*it)->GetId());
        return ids;
    }
    std::vector<uint32_t> QueuedPropEvents()
    {
        std::vector<uint32_t> ids;
        for (uint32_t uId : Queued())
        {
            // The category bits are compared, with EVENT_ACCEPTEDIT standing for its whole
            // category. Posted input and other events drop out this way.
            if ((uId & EVENT_CATEGORY_MASK) == (CNiPropsWnd::EVENT_ACCEPTEDIT & EVENT_CATEGORY_MASK))
                ids.push_back(uId);
        }
        return ids;
    }
};

TEST_F(PropEditFixture, FocusOnAnEditPartKeepsTheEditElsewhereEndsIt)
{
    CEditPropWnd edit;
    ASSERT_TRUE(edit.Create(&m_Parent, {0, 0, 100, 20}, 0));
    CQWinWnd* pButton = new CQWinWnd;
    pButton->Attach(&m_Parent, OSWindowSystem::CreateWindow(0, "Button", "...", OSWS_CHILD | OSWS_VISIBLE, 100, 0,
                                                            20, 20, m_Parent.GetHandle()));
    // A value of 1 marks the window as part of the edit, so moving the focus to it must not end
    // editing. The other window carries the name with 0, which has to count as unmarked.
    pButton->SetInt(CQSID("prop_edit_part"), 1);
    CQWinWnd* pUnmarked = new CQWinWnd;
    pUnmarked->Attach(&m_Parent, OSWindowSystem::CreateWindow(0, "Button", "", OSWS_CHILD, 0, 50, 20, 20,
                                                              m_Parent.GetHandle()));
    pUnmarked->SetInt(CQSID("prop_edit_part"), 0);

    edit.SetFocus();
    pButton->SetFocus();
    EXPECT_TRUE(QueuedPropEvents().empty());
    edit.SetFocus();
    pUnmarked->SetFocus();
    EXPECT_EQ(QueuedPropEvents(), std::vector<uint32_t>{CNiPropsWnd::EVENT_DESTROYEDIT});
    edit.SetFocus();
    // Focus going to no window ends the edit too, adding a second event to the one already queued.
    OSWindowSystem::SetFocus(nullptr);
    EXPECT_EQ(QueuedPropEvents().size(), 2u);
}

TEST_F(PropEditFixture, ReturnAndEscapeActOnKeyRelease)
{
    CComboPropWnd combo;
    ASSERT_TRUE(combo.Create(&m_Parent, {0, 0, 100, 20}, 0));
    CEditPropWnd edit;
    ASSERT_TRUE(edit.Create(&m_Parent, {0, 0, 100, 20}, 0));
    // The press alone must queue nothing; the release below is what accepts the edit.
    OSWindowSystem::SendMessage(combo.GetHandle(), OSMSG_KEY_DOWN, VK_RETURN, 0);
    EXPECT_TRUE(QueuedPropEvents().empty());

    // The input is posted; delivering it reaches the combo's handler.
    OSWindowSystem::SendMessage(combo.GetHandle(), OSMSG_KEY_UP, VK_RETURN, 0);
    CQEventManager* pManager = m_App.GetEventManager();
    ASSERT_EQ(Queued().back(), CQInput::KEY_UP);
    // Steps one past the last queued event and then one back, which needs a queue that is not
    // empty. The ASSERT above has already read its last entry.
    CQEvent* pPosted = *std::prev(std::next(pManager->GetQueueBegin(), pManager->GetQueueCount()));
    // Taken out of the queue before it is delivered, because it is deleted here and the queue must
    // not keep a pointer to it.
    pManager->Remove(pPosted);
    pManager->Deliver(pPosted);
    delete pPosted;
    EXPECT_EQ(QueuedPropEvents(), std::vector<uint32_t>{CNiPropsWnd::EVENT_ACCEPTEDIT});

    // Handed directly to the handler, bypassing the queue. The result is false for press and
    // release alike, but just the release adds an event.
    CQInput::CEvent escape(&CQInput::KEY_UP, CQInput::KEY_ESCAPE);
    EXPECT_FALSE(edit.OnInputEvent(&escape));
    CQInput::CEvent escapeDown(&CQInput::KEY_DOWN, CQInput::KEY_ESCAPE);
    EXPECT_FALSE(edit.OnInputEvent(&escapeDown));
    EXPECT_EQ(QueuedPropEvents(),
              (std::vector<uint32_t>{CNiPropsWnd::EVENT_ACCEPTEDIT, CNiPropsWnd::EVENT_DESTROYEDIT}));
    CQEvent notInput(&CNiPropsWnd::EVENT_CREATEEDIT);
    EXPECT_TRUE(combo.OnInputEvent(&notInput));
}
// Records the scrolling it is passed.
class ScrollRecorder : public CQWinWnd
{
public:
    void OnHScroll(int iCode, int iPosition) override { m_aiLast = {iCode, iPosition}; }
    // Stays empty until a scroll arrives, so a message that is not passed on fails the comparison.
    std::vector<int> m_aiLast;
};

TEST_F(PropEditFixture, PropertyListTurnsNotificationsAndCommandsIntoEditEvents)
{
    ScrollRecorder holder;
    holder.Attach(&m_Parent, OSWindowSystem::CreateWindow(0, "Static", "", OSWS_CHILD | OSWS_VISIBLE, 0, 0, 200,
                                                          100, m_Parent.GetHandle()));
    CPropsListViewWnd list;
    list.Attach(&holder, OSWindowSystem::CreateWindow(0, "SysListView32", "", OSWS_CHILD | OSWS_VISIBLE, 0, 0, 200,
                                                      100, holder.GetHandle()));
    CQWinButtonWnd button;
    ASSERT_TRUE(button.Create(&list, {0, 0, 20, 20}, 0));
    OSWindowHandle hOther = OSWindowSystem::CreateWindow(0, "Static", "", OSWS_CHILD, 0, 0, 5, 5, list.GetHandle());

    OSNotifyHeader header;
    header.iCode = CPropsListViewWnd::NOTIFY_RELEASED_CAPTURE;
    EXPECT_EQ(OSWindowSystem::SendMessage(list.GetHandle(), OSMSG_NOTIFY, 0, reinterpret_cast<int64_t>(&header)), 0);
    // A different notification code, which has to queue nothing.
    header.iCode = -2;
    OSWindowSystem::SendMessage(list.GetHandle(), OSMSG_NOTIFY, 0, reinterpret_cast<int64_t>(&header));
    // A button with id 0 asks for the advanced edit. The plain window after it sends the same id
    // and code and must not.
    list.OnCommand(0, 0, button.GetHandle());
    list.OnCommand(0, 0, hOther);
    list.OnCommand(5, CPropsListViewWnd::CODE_SELECTION_CHANGE, hOther);
    // A button with id 0 whose code is also a selection change does both.
    list.OnCommand(0, CPropsListViewWnd::CODE_SELECTION_CHANGE, button.GetHandle());
    // In order: the released capture, the button, the selection change, then two events from the
    // last command, with the advanced edit first.
    EXPECT_EQ(QueuedPropEvents(),
              (std::vector<uint32_t>{CNiPropsWnd::EVENT_ACCEPTEDIT, CNiPropsWnd::EVENT_ADVANCEDEDIT,
                                     CNiPropsWnd::EVENT_ACCEPTEDIT, CNiPropsWnd::EVENT_ADVANCEDEDIT,
                                     CNiPropsWnd::EVENT_ACCEPTEDIT}));

    // The low word is the scroll code and the high word the position, so this is code 3 at
    // position 40. The list has to pass it to its parent.
    OSWindowSystem::SendMessage(list.GetHandle(), OSMSG_HSCROLL, 3 | (40 << 16), 0);
    EXPECT_EQ(holder.m_aiLast, (std::vector<int>{3, 40}));
}
}  // namespace
