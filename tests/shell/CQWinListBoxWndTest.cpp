/*
 * Checks that removing a list box item shifts the later ones and the selection down, and that bad
 * input changes nothing.
 */
#include "library/shell/CQWinListBoxWnd.h"

#include <gtest/gtest.h>

#include "tests/shell/ControlFixture.h"

namespace
{
TEST_F(ControlFixture, ListBoxRemovesTheItemAtItsIndex)
{
    CQWinListBoxWnd list;
    // A null text is refused and adds no item.
    EXPECT_EQ(list.AddString(nullptr, 0), -1);
    for (const char* pszText : {"a", "b", "c"})
        list.AddString(pszText, 0);
    list.SetCurSel(2);
    EXPECT_TRUE(list.RemoveItem(1));
    ASSERT_EQ(list.GetCount(), 2);
    CQString text;
    ASSERT_TRUE(list.GetItemText(1, text));
    EXPECT_STREQ(text.GetText(), "c");
    // The selection follows its item.
    EXPECT_EQ(list.GetCurSel(), 1);
    // Index 2 was valid before the removal and is now one past the end.
    EXPECT_FALSE(list.RemoveItem(2));
    EXPECT_FALSE(list.RemoveItem(-1));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.FindString("c"), 1);
    EXPECT_EQ(list.FindString("C"), -1);
}
}  // namespace
