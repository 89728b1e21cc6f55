/*
 * Takes a small tree through insertion, check states, sorting, expansion and deletion. Items are
 * plain handles, and a returned 0 means there is no such item.
 */
#include "library/shell/CQWinTreeViewWnd.h"

#include <gtest/gtest.h>

#include "tests/shell/ControlFixture.h"

namespace
{
TEST_F(ControlFixture, TreeViewItemsWithoutStateImageCountAsChecked)
{
    CQWinTreeViewWnd tree;
    auto root = tree.InsertItem(0, CQStringW(u"root"), 1);
    auto b = tree.InsertItem(root, CQStringW(u"b"), 2);
    auto a = tree.InsertItem(root, CQStringW(u"a"), 3);
    EXPECT_EQ(tree.InsertItem(99, CQStringW(u"orphan"), 0), 0u);
    EXPECT_TRUE(tree.IsChecked(a));
    tree.SetChecked(a, false);
    EXPECT_FALSE(tree.IsChecked(a));
    tree.SetChecked(a, true);
    EXPECT_TRUE(tree.IsChecked(a));

    EXPECT_EQ(tree.GetRoot(), root);
    EXPECT_EQ(tree.GetChild(root), b);
    EXPECT_EQ(tree.GetNextSibling(b), a);
    // Insertion order was b, a; sorting by text swaps them, while b keeps its handle and its
    // parameter 2.
    EXPECT_TRUE(tree.SortChildren(root, false));
    EXPECT_EQ(tree.GetChild(root), a);
    EXPECT_EQ(tree.GetNextSibling(a), b);
    EXPECT_EQ(tree.GetItemParam(b), 2);

    tree.Select(b);
    // Handle 0 stands for the selected item here, so b is expanded.
    EXPECT_TRUE(tree.Expand(0));
    EXPECT_TRUE(tree.IsExpanded(b));
    EXPECT_FALSE(tree.Collapse(42));
    // The children go with the root, and so does the selection on b.
    EXPECT_TRUE(tree.DeleteItem(root));
    EXPECT_EQ(tree.GetRoot(), 0u);
    EXPECT_EQ(tree.GetSelection(), 0u);
    EXPECT_TRUE(tree.GetItemText(a).IsEmpty());
}
}  // namespace
