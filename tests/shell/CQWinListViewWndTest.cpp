/*
 * Checks a list view's rows, columns, groups, item states and sorting. The fixture creates a
 * native list control, has the parent wrap it and adds two columns, and the tests then work
 * through that wrapper. Rows and columns are addressed by position, so an insertion, a deletion or
 * a sort changes which item an index means.
 */
#include "library/shell/CQWinListViewWnd.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/window/OSWindowSystem.h"
#include "tests/shell/ControlFixture.h"

namespace
{
using TRect = CQWnd::TRect;

class ListViewFixture : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        OSWindowHandle hList =
            OSWindowSystem::CreateWindow(0, "SysListView32", "", OSWS_CHILD | OSWS_VISIBLE, 0, 0, 180, 90,
                                         m_Parent.GetHandle());
        // The wrapper is made from the window handle, and the cast gives null if the control's
        // class did not lead to a list view. The fixture only borrows the pointer.
        m_pList = CQWinListViewWnd::DynamicCast(CQWinWnd::FromHandle(&m_Parent, hList));
        ASSERT_NE(m_pList, nullptr);
        m_pList->InsertColumn(0, "Name", 80);
        m_pList->InsertColumn(1, "Value", 60);
    }
    std::string Text(int iItem, int iSubItem)
    {
        CQStringW text;
        EXPECT_TRUE(m_pList->GetItemText(iItem, iSubItem, text));
        return CQString::FromWide(text.GetText()).GetText();
    }

    CQWinListViewWnd* m_pList = nullptr;
};

TEST_F(ListViewFixture, ItemsKeepTextsParametersGroupsAndRows)
{
    EXPECT_EQ(m_pList->InsertGroup(-1, 7, CQStringW(u"Scene")), 0);
    EXPECT_EQ(m_pList->InsertGroup(0, 8, CQStringW(u"Light")), 0);
    // Group id 7 is already taken, so the insertion fails with -1.
    EXPECT_EQ(m_pList->InsertGroup(5, 7, CQStringW(u"again")), -1);
    EXPECT_EQ(m_pList->InsertItem(-1, CQStringW(u"radius"), 11, 7), 0);
    // Inserting at 0 pushes radius down to row 1, and -1 then appends name as row 2.
    EXPECT_EQ(m_pList->InsertItem(0, CQStringW(u"colour"), 22, 0), 0);
    EXPECT_EQ(m_pList->InsertItem(-1, CQStringW(u"name"), 33, 8), 2);
    EXPECT_TRUE(m_pList->SetItemText(1, 1, CQStringW(u"2.5")));
    // Columns 0 and 1 exist, so 2 is refused.
    EXPECT_FALSE(m_pList->SetItemText(1, 2, CQStringW(u"no column")));
    EXPECT_EQ(Text(0, 0), "colour");
    EXPECT_EQ(Text(1, 0), "radius");
    EXPECT_EQ(Text(1, 1), "2.5");
    EXPECT_EQ(Text(0, 1), "");
    EXPECT_EQ(m_pList->GetItemParam(1), 11);
    // A row that does not exist gives 0, which cannot be told from a stored parameter of 0.
    EXPECT_EQ(m_pList->GetItemParam(9), 0);
    EXPECT_EQ(m_pList->GetItemGroup(2), 8);
    EXPECT_TRUE(m_pList->RemoveGroup(8));
    EXPECT_FALSE(m_pList->RemoveGroup(8));
    EXPECT_EQ(m_pList->GetGroupCount(), 1);

    TRect rect;
    ASSERT_TRUE(m_pList->GetItemRect(2, 0, rect));
    // Sub-item 0 stands for the whole row, 80 + 60 = 140 wide, while sub-item 1 covers just its
    // own column, from 80 to 140.
    EXPECT_EQ(rect, (TRect{0, 2 * CQWinListViewWnd::ROW_HEIGHT, 140, 3 * CQWinListViewWnd::ROW_HEIGHT}));
    ASSERT_TRUE(m_pList->GetItemRect(1, 1, rect));
    EXPECT_EQ(rect, (TRect{80, CQWinListViewWnd::ROW_HEIGHT, 140, 2 * CQWinListViewWnd::ROW_HEIGHT}));
    EXPECT_FALSE(m_pList->GetItemRect(3, 0, rect));
    EXPECT_EQ(m_pList->GetColumnWidth(1), 60);
    EXPECT_TRUE(m_pList->DeleteColumn(0));
    // Deleting column 0 moves the 60 wide column into its place.
    EXPECT_EQ(m_pList->GetColumnWidth(0), 60);

    EXPECT_TRUE(m_pList->DeleteItem(0));
    EXPECT_FALSE(m_pList->DeleteItem(5));
    EXPECT_EQ(Text(0, 0), "radius");
    m_pList->DeleteAllItems();
    EXPECT_EQ(m_pList->GetItemCount(), 0);
}

TEST_F(ListViewFixture, SelectionStylesAndLongTexts)
{
    for (int i = 0; i < 3; ++i)
        m_pList->InsertItem(-1, CQStringW(u"item"), i, 0);
    EXPECT_EQ(m_pList->GetSelected(), -1);
    m_pList->SetItemState(2, CQWinListViewWnd::STATE_SELECTED | CQWinListViewWnd::STATE_FOCUSED);
    m_pList->SetItemState(1, CQWinListViewWnd::STATE_SELECTED);
    // Rows 1 and 2 are both selected here, and the lowest index is returned. Setting a state on
    // one row does not clear the others.
    EXPECT_EQ(m_pList->GetSelected(), 1);
    m_pList->ClearItemState(1, CQWinListViewWnd::STATE_SELECTED);
    EXPECT_EQ(m_pList->GetSelected(), 2);
    EXPECT_EQ(m_pList->GetItemState(1), 0u);
    EXPECT_EQ(m_pList->GetItemState(2), static_cast<uint32_t>(CQWinListViewWnd::STATE_SELECTED | CQWinListViewWnd::STATE_FOCUSED));

    m_pList->SetExtendedStyle(0x20);
    m_pList->EnableGridLines();
    // Grid lines add bit 0x1 and keep the 0x20 set before.
    EXPECT_EQ(m_pList->GetExtendedStyle(), 0x21u);
    m_pList->EnableGroupView(true);
    EXPECT_TRUE(m_pList->IsGroupView());

    // Texts come back through a 250-byte buffer.
    std::u16string long300(300, u'x');
    m_pList->SetItemText(0, 0, CQStringW(long300.c_str()));
    // One of the 250 bytes goes to the terminator, which leaves 249 characters.
    EXPECT_EQ(Text(0, 0), std::string(249, 'x'));
}

TEST_F(ListViewFixture, SortingComparesIndicesFromBeforeTheSort)
{
    const int64_t aParams[] = {30, 10, 20, 10};
    for (int64_t iParam : aParams)
        m_pList->InsertItem(-1, CQStringW(u"p"), iParam, 0);
    m_pList->SetItemText(1, 1, CQStringW(u"first ten"));
    // The callback receives row indices, not item parameters, so it looks the parameters up
    // through the list passed as iData. The lookups stay right only because indices keep their
    // meaning from before the sort while it runs.
    auto compare = [](int64_t iFirst, int64_t iSecond, int64_t iData) -> int {
        auto* pList = reinterpret_cast<CQWinListViewWnd*>(iData);
        return static_cast<int>(pList->GetItemParam(static_cast<int>(iFirst)) -
                                pList->GetItemParam(static_cast<int>(iSecond)));
    };
    ASSERT_TRUE(m_pList->SortItems(compare, reinterpret_cast<int64_t>(m_pList)));
    int64_t aSorted[4];
    for (int i = 0; i < 4; ++i)
        aSorted[i] = m_pList->GetItemParam(i);
    EXPECT_EQ(aSorted[0], 10);
    EXPECT_EQ(aSorted[1], 10);
    EXPECT_EQ(aSorted[2], 20);
    EXPECT_EQ(aSorted[3], 30);
    // Both rows with 10 compare equal, and the one that stood first, row 1, still comes before row
    // 3. The sorted order of old rows is 1, 3, 2, 0, and the second column's text moves with its
    // row.
    EXPECT_EQ(Text(0, 1), "first ten");
    EXPECT_FALSE(m_pList->SortItems(nullptr, 0));
}
}  // namespace
