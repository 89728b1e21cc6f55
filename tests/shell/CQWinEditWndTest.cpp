/*
 * Checks that an edit field with the focus withholds key events from other handlers, that
 * replacing a selection changes just that range, and that AsEditWnd accepts edits and their
 * subclasses.
 */
#include "library/shell/CQWinEditWnd.h"

#include <gtest/gtest.h>

#include "library/shell/CEditPropWnd.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQWinComboWnd.h"
#include "tests/shell/ControlFixture.h"

namespace
{
// Counts the key events that reach it after the edit field.
class CountingHandler : public CQEventHandler
{
public:
    bool OnEvent(CQEvent*) override
    {
        // Returning true lets the event go on, so this handler does not affect the result itself.
        ++m_iEvents;
        return true;
    }
    int m_iEvents = 0;
};

TEST_F(ControlFixture, AFocusedEditKeepsKeyEventsFromOtherHandlers)
{
    CQWinEditWnd edit;
    ASSERT_TRUE(edit.Create(&m_Parent, {0, 0, 100, 20}, 0));
    EXPECT_TRUE(edit.GetFlags() & CQWinWnd::FLAG_POST_INPUT);
    CountingHandler other;
    CQEventManager* pManager = m_App.GetEventManager();
    pManager->AddHandler(&other, &CQInput::KEY_DOWN, 0);

    auto DeliverKey = [&]() {
        CQInput::CEvent event(&CQInput::KEY_DOWN, CQInput::KEY_SHIFT);
        pManager->Deliver(&event);
    };
    // The count goes 1, 1, 2: the key gets through before the edit has the focus, is held back
    // while it does, and gets through again once the parent takes over.
    DeliverKey();
    EXPECT_EQ(other.m_iEvents, 1);
    edit.SetFocus();
    DeliverKey();
    EXPECT_EQ(other.m_iEvents, 1);
    m_Parent.SetFocus();
    DeliverKey();
    EXPECT_EQ(other.m_iEvents, 2);
    // The handler is a local object and must leave the manager before it goes out of scope.
    pManager->RemoveHandler(&other, &CQInput::KEY_DOWN);

    CQEvent plain(&CQInput::KEY_DOWN);
    // The parent has the focus by now, so a direct call refuses a key event whatever the focus is.
    EXPECT_FALSE(edit.OnInputEvent(&plain));
    static const uint32_t s_uOtherKind = 0x7FFF0001u;
    CQEvent other2(&s_uOtherKind);
    EXPECT_TRUE(edit.OnInputEvent(&other2));
}

TEST_F(ControlFixture, ReplaceSelEditsTheSelectedRange)
{
    CQWinEditWnd edit;
    ASSERT_TRUE(edit.Create(&m_Parent, {0, 0, 100, 20}, 0));
    edit.SetText(CQStringW(u"0,0,0"));
    // The end is exclusive: 2 to 3 selects the middle zero of 0,0,0.
    edit.SetSel(2, 3);
    edit.ReplaceSel(CQStringW(u"255"));
    EXPECT_STREQ(CQString::FromWide(edit.GetText().GetText()).GetText(), "0,255,0");
    // A start beyond the seven characters falls back to the end of the text, so the new text is
    // appended.
    edit.SetSel(40, -1);
    edit.ReplaceSel(CQStringW(u"!"));
    EXPECT_STREQ(CQString::FromWide(edit.GetText().GetText()).GetText(), "0,255,0!");
}
TEST(CQWinEditWnd, AsEditWndTakesEditsAndTheirSubclassesOnly)
{
    CQWinEditWnd edit;
    CEditPropWnd propEdit;
    CQWinComboWnd combo;
    EXPECT_EQ(AsEditWnd(&edit), &edit);
    EXPECT_EQ(AsEditWnd(&propEdit), &propEdit);
    EXPECT_EQ(AsEditWnd(&combo), nullptr);
    EXPECT_EQ(AsEditWnd(nullptr), nullptr);
}
}  // namespace
