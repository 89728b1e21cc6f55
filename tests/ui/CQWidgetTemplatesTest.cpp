/*
 * Loads tab-separated tables into look templates and checks the parsed fields. The class column
 * selects the type of look, the id names it, and the other columns fill colours, rectangles and
 * offsets. The results collect in the global g_vLookTemplates, from which widgets pick a look by
 * name.
 */
#include "library/ui/CQWidgetTemplates.h"

#include <gtest/gtest.h>

#include "library/foundation/CQTextVariants.h"
#include "library/ui/CQBtnUI.h"
#include "library/ui/CQScrollUI.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/ui/WidgetFixture.h"

namespace
{
class WidgetTemplates : public WidgetTest
{
protected:
    void TearDown() override
    {
        // The list is global, so entries left in it would shift the counts and indices of the next
        // test.
        ClearWidgetTemplates();
        WidgetTest::TearDown();
    }
};

TEST_F(WidgetTemplates, ButtonRowsGiveTheirStatesAndEvenRowOffsets)
{
    TestDiskFiles kDisk("looks", "DATA/");
    kDisk.Write("db/etc/ui_btns.tsv",
                "class\tid\ttexture\tnormal_text_color\thi_text_color\tpushed_texture_coords\trows_offsets\n"
                "CQBtnUI::CBtnLook\tmenu\tui/btn.bmp\t1,0,0,1\t\t0,20,100x20\t0,20,0,40\n"
                "CQBtnUI::CBtnLook\todd\tui/b.bmp\t\t\t\t0,20,0\n"
                "NoSuchClass\tlost\t\t\t\t\t\n"
                "CQWndUI\tnotalook\t\t\t\t\t\n");
    // Two of the four rows are skipped: one names an unknown class, the other a class that is not
    // a look.
    EXPECT_EQ(LoadWidgetTemplates(), 2);
    ASSERT_EQ(g_vLookTemplates.size(), 2u);
    CQBtnUI::CBtnLook* pMenu = CQBtnUI::CBtnLook::DynamicCast(g_vLookTemplates[0]);
    ASSERT_NE(pMenu, nullptr);
    EXPECT_STREQ(pMenu->m_strName.GetText(), "menu");
    EXPECT_STREQ(pMenu->m_strTexture.GetText(), "ui/btn.bmp");
    EXPECT_EQ(pMenu->m_aStates[0].m_kTextColor, ColorA(1, 0, 0, 1));
    EXPECT_EQ(pMenu->m_aStates[1].m_kTextColor, ColorA(1, 1, 1, 1));   // empty cell: default
    // A rectangle is written as left, top, width x height and stored as edges: 0,20,100x20 becomes
    // 0, 20, 100, 40.
    EXPECT_EQ(pMenu->m_aStates[2].m_rcTexture, (CQWnd::TRect{0, 20, 100, 40}));
    EXPECT_EQ(pMenu->m_aStates[0].m_rcTexture, (CQWnd::TRect{0, 0, -1, -1}));
    ASSERT_EQ(pMenu->m_kRowOffsets.size(), 2u);
    EXPECT_EQ(pMenu->m_kRowOffsets[1], (std::pair<int32_t, int32_t>(0, 40)));
    // Three numbers do not form pairs, so the whole list is dropped, not just the last value.
    EXPECT_TRUE(CQBtnUI::CBtnLook::DynamicCast(g_vLookTemplates[1])->m_kRowOffsets.empty());

    EXPECT_EQ(FindLookTemplate("odd"), 1);
    EXPECT_EQ(FindLookTemplate("Menu"), -1);   // names match with case
    ProbeWidget* pTop = TopWindow(0, 0, 10, 10, 1);
    EXPECT_TRUE(pTop->SetVar(CQSID("look"), str(CQString("odd"))));
    EXPECT_EQ(pTop->GetLookTemplate(), g_vLookTemplates[1]);
    str kName;
    ASSERT_TRUE(pTop->GetVar(CQSID("look"), kName));
    EXPECT_STREQ(kName.m_Text.GetText(), "odd");
    // An unknown name is refused with false.
    EXPECT_FALSE(pTop->SetVar(CQSID("look"), str(CQString("none"))));
}

TEST_F(WidgetTemplates, ScrollRowsFillEveryPartAndState)
{
    EXPECT_EQ(LoadWidgetTemplateText("class\tid\ttexture\tprev_tex_nrc\tthumb_tex_hclr\tathumb_tex_prc\n"
                                     "CQScrollUI::CScrollLook\tbar\tui/s.bmp\t0,0,16x16\t0,1,0,1\t32,0,16x16\n"),
              1);
    CQScrollUI::CScrollLook* pBar = CQScrollUI::CScrollLook::DynamicCast(g_vLookTemplates.at(0));
    ASSERT_NE(pBar, nullptr);
    using L = CQScrollUI::CScrollLook;
    // The column name selects part, state and field: prev_tex_nrc sets the normal rectangle of the
    // previous part, thumb_tex_hclr the highlighted colour of the thumb.
    EXPECT_EQ(pBar->m_aParts[L::PART_PREV][L::STATE_NORMAL].m_rcTexture, (CQWnd::TRect{0, 0, 16, 16}));
    EXPECT_EQ(pBar->m_aParts[L::PART_THUMB][L::STATE_HIGHLIGHTED].m_kColor, ColorA(0, 1, 0, 1));
    EXPECT_EQ(pBar->m_aParts[L::PART_ACTIVE_THUMB][L::STATE_PUSHED].m_rcTexture, (CQWnd::TRect{32, 0, 48, 16}));
    // No column names this part, so it keeps its default.
    EXPECT_EQ(pBar->m_aParts[L::PART_NEXT][L::STATE_PUSHED].m_rcTexture, (CQWnd::TRect{0, 0, -1, -1}));
}

TEST_F(WidgetTemplates, MissingTablesAddNothing)
{
    TestDiskFiles kDisk("nolooks", "DATA/");
    // An absent table counts as no rows, not as an error.
    EXPECT_EQ(LoadWidgetTemplates(), 0);
    EXPECT_TRUE(g_vLookTemplates.empty());
}
}  // namespace
