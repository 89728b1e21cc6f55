// The edit widget: typing, selections with Shift, deleting at the edges,
// focus, horizontal scrolling and the drawn caret and selection.
#include "library/ui/CQEditUI.h"

#include <gtest/gtest.h>

#include "tests/ui/FixedFont.h"
#include "tests/ui/WidgetFixture.h"

namespace
{
class EditTest : public WidgetTest
{
protected:
    // An edit 100 pixels wide (ten characters of the fixed font) at x 50.
    CQEditUI* Edit(const char16_t* pszText = u"")
    {
        CQEditUI* p = TopWindow<CQEditUI>(50, 10, 150, 30, 1);
        p->SetFont(&m_kFont);
        p->SetText(CQStringW(pszText));
        return p;
    }
    static void Key(CQEditUI* pEdit, uint32_t& ruId, int iCode, uint32_t uFlags = 0)
    {
        CQInput::CEvent kEvent(&ruId, iCode);
        kEvent.m_uFlags = uFlags;
        pEdit->OnEvent(&kEvent);
    }
    static bool Type(CQEditUI* pEdit, char16_t c)
    {
        CQInput::CEvent kEvent(&CQInput::KEY_CHAR);
        kEvent.m_cChar = c;
        return pEdit->OnEvent(&kEvent);
    }
    static void Press(CQEditUI* pEdit, int iCode, uint32_t uFlags = 0)
    {
        Key(pEdit, CQInput::KEY_DOWN, iCode, uFlags);
        Key(pEdit, CQInput::KEY_UP, iCode, uFlags);
    }
    static std::u16string Text(CQEditUI* pEdit) { return std::u16string(pEdit->GetText().GetText()); }
    static std::pair<int32_t, int32_t> Selection(CQEditUI* pEdit)
    {
        int32_t a = 0, b = 0;
        pEdit->GetSelection(a, b);
        return {a, b};
    }

    FixedFont m_kFont;
};

TEST_F(EditTest, TypedCharactersAreAppendedAndTheCaretFollows)
{
    CQEditUI* pEdit = Edit();
    for (char16_t c : std::u16string(u"abc"))
    {
        EXPECT_FALSE(Type(pEdit, c));
        EXPECT_EQ(pEdit->GetCaret(), int32_t(Text(pEdit).size()));
    }
    EXPECT_EQ(Text(pEdit), u"abc");
    // Tab and Return typed as characters pass on and insert nothing.
    EXPECT_TRUE(Type(pEdit, u'\t'));
    EXPECT_TRUE(Type(pEdit, u'\r'));
    EXPECT_EQ(Text(pEdit), u"abc");
    // Markup is plain text in an edit.
    Type(pEdit, u'<');
    Type(pEdit, u'b');
    Type(pEdit, u'>');
    EXPECT_EQ(Text(pEdit), u"abc<b>");
    EXPECT_EQ(pEdit->GetVisibleText(), u"abc<b>");
}

TEST_F(EditTest, ShiftLeftThreeTimesSelectsAndTypingReplacesTheSelection)
{
    CQEditUI* pEdit = Edit(u"hello");
    ASSERT_EQ(pEdit->GetCaret(), 5);
    Key(pEdit, CQInput::KEY_DOWN, CQEditUI::KEY_SHIFT);
    for (int i = 0; i < 3; ++i)
        Press(pEdit, CQEditUI::KEY_LEFT, CQInput::FLAG_SHIFT);
    EXPECT_EQ(Selection(pEdit), (std::pair<int32_t, int32_t>(2, 5)));
    Type(pEdit, u'y');
    EXPECT_EQ(Text(pEdit), u"hey");
    EXPECT_EQ(pEdit->GetCaret(), 3);
    // Typing cleared selecting although Shift is still held: Left only moves.
    EXPECT_FALSE(pEdit->IsSelecting());
    Press(pEdit, CQEditUI::KEY_LEFT, CQInput::FLAG_SHIFT);
    EXPECT_EQ(pEdit->GetCaret(), 2);
    EXPECT_EQ(Selection(pEdit), (std::pair<int32_t, int32_t>(0, 0)));
    // Pressing Shift again anchors a new selection at the caret.
    Key(pEdit, CQInput::KEY_DOWN, CQEditUI::KEY_SHIFT);
    Press(pEdit, CQEditUI::KEY_RIGHT, CQInput::FLAG_SHIFT);
    EXPECT_EQ(Selection(pEdit), (std::pair<int32_t, int32_t>(2, 3)));
    Key(pEdit, CQInput::KEY_UP, CQEditUI::KEY_SHIFT);
    Press(pEdit, CQEditUI::KEY_HOME);
    EXPECT_EQ(Selection(pEdit), (std::pair<int32_t, int32_t>(0, 0)));
}

TEST_F(EditTest, DeletingStopsAtTheEdgesOfTheText)
{
    CQEditUI* pEdit = Edit(u"abc");
    Press(pEdit, CQEditUI::KEY_DELETE);   // at the end
    EXPECT_EQ(Text(pEdit), u"abc");
    Press(pEdit, CQEditUI::KEY_HOME);
    Press(pEdit, CQEditUI::KEY_BACKSPACE);   // at the start
    EXPECT_EQ(Text(pEdit), u"abc");
    EXPECT_EQ(pEdit->GetCaret(), 0);
    Press(pEdit, CQEditUI::KEY_DELETE);
    EXPECT_EQ(Text(pEdit), u"bc");
    EXPECT_EQ(pEdit->GetCaret(), 0);
    Press(pEdit, CQEditUI::KEY_END);
    Press(pEdit, CQEditUI::KEY_BACKSPACE);
    EXPECT_EQ(Text(pEdit), u"b");
    EXPECT_EQ(pEdit->GetCaret(), 1);
}

TEST_F(EditTest, ControlLeftAndRightJumpByWords)
{
    CQEditUI* pEdit = Edit(u"ab  cd ef");
    Press(pEdit, CQEditUI::KEY_LEFT, CQInput::FLAG_CONTROL);
    EXPECT_EQ(pEdit->GetCaret(), 7);
    Press(pEdit, CQEditUI::KEY_LEFT, CQInput::FLAG_CONTROL);
    EXPECT_EQ(pEdit->GetCaret(), 4);
    Press(pEdit, CQEditUI::KEY_LEFT, CQInput::FLAG_CONTROL);
    EXPECT_EQ(pEdit->GetCaret(), 0);
    Press(pEdit, CQEditUI::KEY_RIGHT, CQInput::FLAG_CONTROL);
    EXPECT_EQ(pEdit->GetCaret(), 4);
    Press(pEdit, CQEditUI::KEY_RIGHT, CQInput::FLAG_CONTROL);
    Press(pEdit, CQEditUI::KEY_RIGHT, CQInput::FLAG_CONTROL);
    EXPECT_EQ(pEdit->GetCaret(), 9);
}

TEST_F(EditTest, FocusFromAnotherEditSelectsAllAndAClickOnTheSameChangesNothing)
{
    CQEditUI* pFirst = Edit(u"one");
    CQEditUI* pSecond = TopWindow<CQEditUI>(0, 100, 100, 120, 2);
    pSecond->SetFont(&m_kFont);
    pSecond->SetText(CQStringW(u"second"));
    Press(pSecond, CQEditUI::KEY_HOME);
    CQEditUI::SetKeyboardFocus(pFirst);
    CQEditUI::SetKeyboardFocus(pSecond);
    EXPECT_EQ(pSecond->GetCaret(), 6);
    EXPECT_EQ(Selection(pSecond), (std::pair<int32_t, int32_t>(0, 6)));
    Press(pSecond, CQEditUI::KEY_HOME);
    CQEditUI::SetKeyboardFocus(pSecond);
    EXPECT_EQ(pSecond->GetCaret(), 0);
    EXPECT_EQ(Selection(pSecond), (std::pair<int32_t, int32_t>(0, 0)));
}

TEST_F(EditTest, ALongTextScrollsToKeepTheCaretInside)
{
    // 26 characters, 260 pixels, in an edit 100 wide.
    CQEditUI* pEdit = Edit(u"abcdefghijklmnopqrstuvwxyz");
    int32_t iX = 0, iY = 0;
    pEdit->GetCaretPos(iX, iY);
    EXPECT_LE(iX, 150);
    EXPECT_GT(pEdit->GetScroll(), 0);
    // Scrolled no further than needed: one character less and the caret is outside.
    EXPECT_EQ(pEdit->GetScroll(), 16);
    EXPECT_EQ(pEdit->GetVisibleText(), u"qrstuvwxyz");
    Press(pEdit, CQEditUI::KEY_HOME);
    EXPECT_EQ(pEdit->GetScroll(), 0);
    Press(pEdit, CQEditUI::KEY_END);
    const int32_t iFirst = pEdit->GetScroll();
    for (int i = 0; i < 26 - iFirst - 1; ++i)
        Press(pEdit, CQEditUI::KEY_LEFT);
    ASSERT_EQ(pEdit->GetCaret(), iFirst + 1);
    EXPECT_EQ(pEdit->GetScroll(), iFirst);
    // Onto the first visible character: the text scrolls back by five.
    Press(pEdit, CQEditUI::KEY_LEFT);
    EXPECT_EQ(pEdit->GetCaret(), iFirst);
    EXPECT_EQ(pEdit->GetScroll(), iFirst - 5);
}

TEST_F(EditTest, OnlyTheFocusHolderDrawsTheSelectionAndTheCaret)
{
    CQEditUI* pEdit = Edit(u"abcd");
    pEdit->SetBackColor(ColorA(0, 0, 0, 1));
    RecordingDraw::Calls().clear();
    m_kDesktop.RenderTopWindows(0.0f);
    ASSERT_EQ(RecordingDraw::Calls().size(), 2u);   // back colour and text
    EXPECT_EQ(RecordingDraw::Calls()[1].m_strText, u"abcd");
    EXPECT_EQ(RecordingDraw::Calls()[1].m_uFlags, 0x14u);

    CQEditUI::SetKeyboardFocus(pEdit);   // selects "abcd"
    RecordingDraw::Calls().clear();
    m_kDesktop.RenderTopWindows(0.6f);   // odd phase: the caret is always drawn
    const std::vector<TDrawCall>& k = RecordingDraw::Calls();
    ASSERT_EQ(k.size(), 4u);
    // Inset (20 - 16) / 2 = 2; selection 0..40 px, as tall as the font size.
    EXPECT_EQ(k[2].m_strWhat, "fill");
    EXPECT_EQ(k[2].m_rc, (CQWnd::TRect{50, 12, 90, 26}));
    EXPECT_FLOAT_EQ(k[2].m_kColor.a, 0.3f);
    // The caret, 3 wide, after the fourth character.
    EXPECT_EQ(k[3].m_rc, (CQWnd::TRect{90, 12, 93, 28}));

    // Even phases draw it only while the hold lasts, one frame less each time.
    const int32_t iHold = pEdit->GetCaretHold();
    ASSERT_GT(iHold, 0);
    for (int i = 0; i < iHold; ++i)
        m_kDesktop.RenderTopWindows(1.0f);
    RecordingDraw::Calls().clear();
    m_kDesktop.RenderTopWindows(1.0f);
    EXPECT_EQ(RecordingDraw::Calls().size(), 3u);
}
}  // namespace
