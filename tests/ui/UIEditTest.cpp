// The scripted edit field: focus and selection by click, typed characters
// with the length limit, the allowed set and capitals, password display,
// the cursor keys with Shift and Control, read-only, hiding, and markup
// tags the cursor skips.
#include "tests/ui/UIScriptFixture.h"

#include "library/foundation/CQCharCase.h"
#include "library/ui/UIEdit.h"

namespace
{
// A 300 x 30 field at 100, 300; the test font is 20 units tall and each
// character 10 wide.
std::string EditWindow(const std::string& keys)
{
    // The extra keys are pasted straight after the anchors table, so a non-empty string has to
    // begin with a comma, as in ", maxchars = 5".
    return "DESKTOP = uiwnd {}\n"
           "E = uiedit { hidden = false, size = {300, 30}, anchors = { TOPLEFT = {'TOPLEFT', 100, 300} }" +
           keys + " }\n";
}

class UIEdit : public UIScriptFixture
{
protected:
    // Loads the window, renders once and then looks up E, so m_pEdit is set for the rest of the
    // test. The text goes in through the script between single quotes, so it must hold no quote or
    // backslash of its own.
    void LoadEdit(const std::string& keys = "", const std::string& text = "")
    {
        LoadScript(EditWindow(keys));
        m_pUI->Render(0.0f);
        m_pEdit = uiedit::DynamicCast(Element("E"));
        ASSERT_NE(m_pEdit, nullptr);
        if (!text.empty())
        {
            ASSERT_TRUE(Exec("E:SetStr('" + text + "')"));
        }
    }
    // The point 150, 310 lies inside the field, which covers 100 to 400 across and 300 to 330
    // down.
    void ClickField()
    {
        Send(Mouse(CQInput::MOUSE_MOVE, 150, 310));
        Send(Mouse(CQInput::MOUSE_LBD, 150, 310));
        Send(Mouse(CQInput::MOUSE_LBU, 150, 310));
    }
    // Sends one KEY_CHAR event per UTF-16 unit. True means that the interface passed on each
    // event; one consumed event makes the result false.
    bool Type(const std::u16string& text)
    {
        bool bPassed = true;
        for (char16_t c : text)
        {
            CQInput::CEvent e(&CQInput::KEY_CHAR, int(c));
            e.m_cChar = c;
            // OnInput stands on the left of the && so that later characters are still sent after
            // one has been consumed.
            bPassed = m_pUI->OnInput(&e) && bPassed;
        }
        return bPassed;
    }
    // The flags travel with these two events only. A Shift that is to stay held across several
    // presses is sent as a separate KEY_DOWN of KEY_SHIFT.
    void Press(int iCode, uint32_t uFlags = 0)
    {
        Send(Key(CQInput::KEY_DOWN, iCode, uFlags));
        Send(Key(CQInput::KEY_UP, iCode, uFlags));
    }
    // The lower index comes first even when the selection was made leftwards: Shift and Home from
    // 3 gives 0, 3.
    std::pair<int32_t, int32_t> Selection() const
    {
        int32_t a, b;
        m_pEdit->GetSelection(a, b);
        return {a, b};
    }

    uiedit* m_pEdit = nullptr;
};
}  // namespace

TEST_F(UIEdit, AClickFocusesAndSelectsAllAndACharacterReplacesIt)
{
    LoadEdit("", "hello");
    EXPECT_EQ(Eval("E:IsFocused()"), "false");
    ClickField();
    EXPECT_EQ(m_pUI->GetFocus(), m_pEdit);
    EXPECT_EQ(Selection(), std::make_pair(0, 5));
    // False means consumed: the focused field took the character. It replaces all five selected
    // letters, which leaves "x" and the cursor at 1.
    EXPECT_FALSE(Type(u"x"));
    EXPECT_EQ(Eval("E:GetStr()"), "x");
    EXPECT_EQ(m_pEdit->GetCursor(), 1);
    EXPECT_FALSE(m_pEdit->HasSelection());
}

TEST_F(UIEdit, TypingBeyondMaxCharsKeepsTheFirstFive)
{
    LoadEdit(", maxchars = 5");
    ClickField();
    Type(u"abcdef");
    EXPECT_EQ(Eval("E:GetStr()"), "abcde");
    EXPECT_EQ(m_pEdit->GetCursor(), 5);
}

TEST_F(UIEdit, AllowedCharsDropOthersAndCharactersBelowThirtyTwoAreIgnored)
{
    LoadEdit(", allowed_chars = '0123456789'");
    ClickField();
    // A rejected character does not end the input: the digits after the letters, the tab and the
    // carriage return still arrive, giving "123".
    Type(u"a1b2\t\r3");
    EXPECT_EQ(Eval("E:GetStr()"), "123");
}

TEST_F(UIEdit, AutoCapsUsesTheEnginesCaseTable)
{
    LoadEdit(", autocaps = true");
    ClickField();
    // The accented Latin, Cyrillic and final sigma letters lie outside ASCII, so an ASCII-only
    // conversion would fail here. The digit has no capital and stays as it is.
    Type(u"a\u00e9\u044f\u03c2z1");
    EXPECT_EQ(m_pEdit->GetRawText().GetText(), std::u16string(u"A\u00c9\u042f\u03a3Z1"));
}

TEST_F(UIEdit, ThePasswordFieldShowsAsterisksWithTheCursorAfterTheThird)
{
    LoadEdit(", password = true, color = {0, 255, 0, 255}", "abc");
    ClickField();
    // The click selected the whole text. Without this key the highlight would be recorded as a
    // second box beside the cursor.
    Press(uiedit::KEY_END);   // no selection
    m_pUI->Render(0.0f);
    const auto texts = m_pDraw->Calls("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].m_strText, "***");
    const auto boxes = m_pDraw->Calls("box");
    ASSERT_EQ(boxes.size(), 1u);
    // 3 x 10 units after the left edge, 3 wide, one font height tall.
    EXPECT_FLOAT_EQ(boxes[0].m_afRect[0], 130.0f);
    EXPECT_FLOAT_EQ(boxes[0].m_afRect[1], 300.0f);
    EXPECT_FLOAT_EQ(boxes[0].m_afRect[2], 133.0f);
    EXPECT_FLOAT_EQ(boxes[0].m_afRect[3], 320.0f);
    EXPECT_FLOAT_EQ(boxes[0].m_afColor[1], 1.0f);
    // The asterisks are for display only; the script still reads the real text.
    EXPECT_EQ(Eval("E:GetStr()"), "abc");
}

TEST_F(UIEdit, TheSelectionIsHighlightedInTheTextColourAtThirtyPercent)
{
    LoadEdit(", color = {255, 0, 0, 255}", "hello");
    ClickField();
    Press(uiedit::KEY_HOME);
    // Shift is never released here and the presses below carry no flag, so the selection grows
    // from the held key alone.
    Send(Key(CQInput::KEY_DOWN, CQInput::KEY_SHIFT));
    Press(uiedit::KEY_RIGHT);
    Press(uiedit::KEY_RIGHT);
    EXPECT_EQ(Selection(), std::make_pair(0, 2));
    m_pUI->Render(0.0f);
    const auto boxes = m_pDraw->Calls("box");
    ASSERT_EQ(boxes.size(), 2u);   // the highlight, then the cursor
    // Two selected characters of 10 units span 100 to 120, and the cursor stands at the end of
    // that span.
    EXPECT_FLOAT_EQ(boxes[0].m_afRect[0], 100.0f);
    EXPECT_FLOAT_EQ(boxes[0].m_afRect[2], 120.0f);
    EXPECT_FLOAT_EQ(boxes[0].m_afRect[3], 320.0f);
    EXPECT_FLOAT_EQ(boxes[0].m_afColor[0], 1.0f);
    EXPECT_FLOAT_EQ(boxes[0].m_afColor[3], 0.3f);
    EXPECT_FLOAT_EQ(boxes[1].m_afRect[0], 120.0f);
}

TEST_F(UIEdit, ShiftHomeSelectsToTheStartAndDeleteRemovesTheSelection)
{
    LoadEdit("", "hello");
    ClickField();
    // The first Left drops the selection and also moves, from 5 to 4; the second reaches 3.
    Press(uiedit::KEY_LEFT);
    Press(uiedit::KEY_LEFT);
    EXPECT_EQ(m_pEdit->GetCursor(), 3);
    EXPECT_FALSE(m_pEdit->HasSelection());
    Send(Key(CQInput::KEY_DOWN, CQInput::KEY_SHIFT));
    Press(uiedit::KEY_HOME, CQInput::FLAG_SHIFT);
    Send(Key(CQInput::KEY_UP, CQInput::KEY_SHIFT));
    EXPECT_EQ(Selection(), std::make_pair(0, 3));
    Press(CQInput::KEY_DELETE);
    EXPECT_EQ(Eval("E:GetStr()"), "lo");
    EXPECT_EQ(m_pEdit->GetCursor(), 0);
    // Delete and Backspace without a selection take one character.
    Press(CQInput::KEY_DELETE);
    EXPECT_EQ(Eval("E:GetStr()"), "o");
    Press(uiedit::KEY_END);
    Press(uiedit::KEY_BACKSPACE);
    // An emptied field gives the script nil rather than an empty string.
    EXPECT_EQ(Eval("E:GetStr() == nil"), "true");
    Press(uiedit::KEY_BACKSPACE);
    EXPECT_EQ(m_pEdit->GetCursor(), 0);
}

// The words of "ab  cd ef" start at 0, 4 and 7, and the text ends at 9. Left goes to the start of
// the current word, or to the previous one when already at a start; Right from the last word goes
// to the end.
TEST_F(UIEdit, ControlArrowsJumpToWordStarts)
{
    LoadEdit("", "ab  cd ef");
    ClickField();
    struct TCase
    {
        int32_t m_iFrom;
        int m_iKey;
        int32_t m_iTo;
    } aCases[] = {
        {1, uiedit::KEY_LEFT, 0}, {9, uiedit::KEY_LEFT, 7}, {7, uiedit::KEY_LEFT, 4}, {5, uiedit::KEY_LEFT, 4},
        {4, uiedit::KEY_LEFT, 0}, {0, uiedit::KEY_RIGHT, 4}, {4, uiedit::KEY_RIGHT, 7}, {7, uiedit::KEY_RIGHT, 9},
    };
    for (const TCase& c : aCases)
    {
        // Starting from Home with single steps makes each case independent of where the last one
        // ended.
        Press(uiedit::KEY_HOME);
        for (int32_t i = 0; i < c.m_iFrom; ++i)
            Press(uiedit::KEY_RIGHT);
        ASSERT_EQ(m_pEdit->GetCursor(), c.m_iFrom);
        Press(c.m_iKey, CQInput::FLAG_CONTROL);
        EXPECT_EQ(m_pEdit->GetCursor(), c.m_iTo) << c.m_iFrom << " key " << c.m_iKey;
    }
}

TEST_F(UIEdit, AReadOnlyFieldTakesNoTextAndConsumesEveryEvent)
{
    LoadEdit(", readonly = true", "fixed");
    ClickField();
    // A click does not focus a read-only field, but the script still can, and the checks below run
    // with the focus set that way.
    EXPECT_EQ(m_pUI->GetFocus(), nullptr);
    Exec("E:SetFocus()");
    EXPECT_EQ(m_pUI->GetFocus(), m_pEdit);
    EXPECT_FALSE(Type(u"x"));
    CQInput::CEvent kDown = Key(CQInput::KEY_DOWN, CQInput::KEY_DELETE);
    EXPECT_FALSE(m_pUI->OnInput(&kDown));
    CQInput::CEvent kMove = Mouse(CQInput::MOUSE_MOVE, 160, 310);
    EXPECT_FALSE(m_pUI->OnInput(&kMove));
    EXPECT_EQ(Eval("E:GetStr()"), "fixed");
    // The field kept its focus, so typing works as soon as the flag is cleared, without another
    // click.
    Exec("E:SetReadOnly(false)");
    Press(uiedit::KEY_END);
    Type(u"!");
    EXPECT_EQ(Eval("E:GetStr()"), "fixed!");
}

TEST_F(UIEdit, HidingTheFieldRemovesTheFocus)
{
    LoadEdit("", "abc");
    ClickField();
    ASSERT_EQ(m_pUI->GetFocus(), m_pEdit);
    Exec("E:Hide()");
    EXPECT_EQ(m_pUI->GetFocus(), nullptr);
    Exec("E:Show() E:SetFocus()");
    EXPECT_EQ(Eval("E:IsFocused()"), "true");
    Exec("E:RemoveFocus()");
    EXPECT_EQ(Eval("E:IsFocused()"), "false");
    // Unfocused, keys pass on.
    CQInput::CEvent kChar(&CQInput::KEY_CHAR, 'q');
    kChar.m_cChar = u'q';
    EXPECT_TRUE(m_pUI->OnInput(&kChar));
}

TEST_F(UIEdit, ParsingKeepsTheCursorOutOfMarkupTags)
{
    LoadEdit(", parsing = true", "<b>hi</b>!");
    // One entry per index of the raw text plus one for its end: the number of shown characters
    // before it, or -1 where the cursor may not stand. In "<b>hi</b>!" the h is at 3, the i at 4,
    // the ! at 9 and the end at 10.
    const std::vector<int32_t> expected = {-1, -1, -1, 0, 1, -1, -1, -1, -1, 2, 3};
    EXPECT_EQ(m_pEdit->GetPositions(), expected);
    CQStringW shown;
    m_pEdit->GetDisplayText(shown);
    EXPECT_EQ(std::u16string(shown.GetText()), u"hi!");
    ClickField();
    EXPECT_EQ(m_pEdit->GetCursor(), 10);
    // Left from 10 stops at 9, jumps over the closing tag to 4, then 3. The last press stays at 3
    // because only the opening tag lies before it.
    for (int32_t iExpected : {9, 4, 3, 3})
    {
        Press(uiedit::KEY_LEFT);
        EXPECT_EQ(m_pEdit->GetCursor(), iExpected);
    }
    Press(uiedit::KEY_RIGHT);
    EXPECT_EQ(m_pEdit->GetCursor(), 4);
    Press(uiedit::KEY_RIGHT);
    EXPECT_EQ(m_pEdit->GetCursor(), 9);
    // Index 9 of the marked-up text has two shown characters before it, h and i.
    EXPECT_EQ(m_pEdit->GetCursorRaw(), 2);
    Press(uiedit::KEY_HOME);
    EXPECT_EQ(m_pEdit->GetCursor(), 3);
    // The cursor's x counts shown characters only.
    float fX, fY;
    m_pEdit->GetCursorPos(fX, fY);
    EXPECT_FLOAT_EQ(fX, 100.0f);
}

TEST_F(UIEdit, ASurrogatePairArrivesAsTwoCharactersAndIsKeptWhole)
{
    LoadEdit();
    ClickField();
    // Type walks UTF-16 units, so the emoji is sent as two events. The raw length is therefore 3,
    // while the script reads the pair as one four-byte UTF-8 sequence.
    Type(u"a\U0001F600");
    EXPECT_EQ(m_pEdit->GetRawText().GetLength(), 3);
    EXPECT_EQ(Eval("E:GetStr()"), "a\xF0\x9F\x98\x80");
}

TEST_F(UIEdit, TheFieldScrollsToKeepTheCursorInView)
{
    LoadEdit("", "0123456789012345678901234567890123456789");   // 400 units in a 300-unit field
    EXPECT_EQ(m_pEdit->GetCursor(), 40);
    // The scroll counts characters: 30 of the 40 fit into 300 units, so 10 are hidden on the left.
    // The cursor then sits at 100 + (40 - 10) * 10 = 400, the right edge.
    EXPECT_EQ(m_pEdit->GetScroll(), 10);
    float fX, fY;
    m_pEdit->GetCursorPos(fX, fY);
    EXPECT_FLOAT_EQ(fX, 400.0f);
    ClickField();
    Press(uiedit::KEY_HOME);
    EXPECT_EQ(m_pEdit->GetScroll(), 0);
}

TEST(UICharCase, TheCaseTableUpperCasesLettersOfTheCoveredScriptsOnly)
{
    // The pairs include exceptions to a fixed offset: U+00F7 is a sign among lower-case letters,
    // U+00FF has its capital in another block, U+013A is an even code whose capital is one lower,
    // and U+0138 has none.
    const std::pair<char16_t, char16_t> aCases[] = {
        {u'a', u'A'},         {u'Z', u'Z'},         {u'1', u'1'},         {u'\u00e0', u'\u00c0'},
        {u'\u00f7', u'\u00f7'}, {u'\u00ff', u'\u0178'}, {u'\u0101', u'\u0100'}, {u'\u013a', u'\u0139'},
        {u'\u0131', u'I'},    {u'\u0138', u'\u0138'}, {u'\u017e', u'\u017d'}, {u'\u03b1', u'\u0391'},
        {u'\u03c2', u'\u03a3'}, {u'\u03cc', u'\u038c'}, {u'\u0430', u'\u0410'}, {u'\u0451', u'\u0401'},
        {u'\u4e2d', u'\u4e2d'},
    };
    for (const auto& [cIn, cOut] : aCases)
        EXPECT_EQ(int(UpperCaseChar16(cIn)), int(cOut)) << int(cIn);
}

TEST_F(UIEdit, ReplaceSelectionFromTheScriptPutsTheCursorAfterTheInsertedText)
{
    LoadEdit("", "hello");
    ClickField();
    Press(uiedit::KEY_HOME);
    Press(uiedit::KEY_RIGHT);
    // Nothing is selected, so this is a plain insertion at 1, and the cursor moves on by the three
    // new characters to 4.
    ASSERT_TRUE(Exec("E:ReplaceSelection('xyz')"));
    EXPECT_EQ(Eval("E:GetStr()"), "hxyzello");
    EXPECT_EQ(m_pEdit->GetCursor(), 4);
    // With a selection the text replaces it.
    Send(Key(CQInput::KEY_DOWN, CQInput::KEY_SHIFT));
    // Shift and End select from 4 to 8, the "ello" that the exclamation mark then replaces.
    Press(uiedit::KEY_END);
    Send(Key(CQInput::KEY_UP, CQInput::KEY_SHIFT));
    ASSERT_TRUE(Exec("E:ReplaceSelection('!')"));
    EXPECT_EQ(Eval("E:GetStr()"), "hxyz!");
    EXPECT_EQ(m_pEdit->GetCursor(), 5);
}
