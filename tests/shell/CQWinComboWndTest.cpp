/*
 * Checks how a combo box answers text lookups, selection and bad indices, on three items added by
 * the fixture, two of which share a text.
 */
#include "library/shell/CQWinComboWnd.h"

#include <gtest/gtest.h>

#include "tests/shell/ControlFixture.h"

namespace
{
std::string Utf8(const CQStringW& text)
{
    return CQString::FromWide(text.GetText()).GetText();
}

class CQWinComboWndFixture : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        ASSERT_TRUE(m_Combo.Create(&m_Parent, {0, 0, 100, 20}, 0));
        EXPECT_EQ(m_Combo.AddString(u"red", 0), 0);
        // The equal texts differ in their data, 7 and 8, so the tests can tell the first match
        // from the second.
        EXPECT_EQ(m_Combo.AddString(u"green", 7), 1);
        EXPECT_EQ(m_Combo.AddString(u"green", 8), 2);
    }
    CQWinComboWnd m_Combo;
};

TEST_F(CQWinComboWndFixture, WithoutSelectionTheEditTextIsTheItemText)
{
    m_Combo.SetText(CQStringW(u"typed"));
    CQStringW text;
    ASSERT_TRUE(m_Combo.GetItemText(-1, text));
    EXPECT_EQ(Utf8(text), "typed");
    // Index -1 now gives the selected item's text instead of the typed one.
    m_Combo.SetCurSel(1);
    ASSERT_TRUE(m_Combo.GetItemText(-1, text));
    EXPECT_EQ(Utf8(text), "green");
    EXPECT_FALSE(m_Combo.GetItemText(3, text));
    EXPECT_FALSE(m_Combo.GetItemText(-2, text));
}

TEST_F(CQWinComboWndFixture, FindAndSelectTakeTheFirstExactMatch)
{
    EXPECT_EQ(m_Combo.FindString(CQStringW(u"green")), 1);
    EXPECT_EQ(m_Combo.FindString(CQStringW(u"Green")), -1);
    EXPECT_EQ(m_Combo.FindString(CQStringW(u"gree")), -1);
    m_Combo.SelectString(CQStringW(u"green"));
    EXPECT_EQ(m_Combo.GetCurSel(), 1);
    // An empty string leaves the selection alone, while a text that matches no item clears it to
    // -1.
    m_Combo.SelectString(CQStringW());
    EXPECT_EQ(m_Combo.GetCurSel(), 1);
    m_Combo.SelectString(CQStringW(u"blue"));
    EXPECT_EQ(m_Combo.GetCurSel(), -1);
    EXPECT_EQ(m_Combo.GetItemData(2), 8);
    // An index past the end answers -1, so stored data of -1 would look the same.
    EXPECT_EQ(m_Combo.GetItemData(9), -1);
    m_Combo.ResetContent();
    EXPECT_EQ(m_Combo.GetCount(), 0);
}
}  // namespace
