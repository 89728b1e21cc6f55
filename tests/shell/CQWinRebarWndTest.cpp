/*
 * Fills a rebar to its band limit and checks how band ids are handed out, given back and passed
 * on. The id is stored in a variable on the child window, while a 32-bit mask in the rebar records
 * which ids are taken.
 */
#include "library/shell/CQWinRebarWnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/shell/ControlFixture.h"

namespace
{
TEST_F(ControlFixture, RebarRefusesTheThirtyThirdBandAndReusesFreedIds)
{
    CQWinRebarWnd rebar;
    ASSERT_TRUE(rebar.Create(&m_Parent));
    EXPECT_EQ(rebar.GetAnchor(), static_cast<uint32_t>(CQWinWnd::ANCHOR_TOP));
    std::vector<std::unique_ptr<CQWinWnd>> children;
    // The bound is inclusive, which gives 33 children: 32 fill the mask, and the last is there to
    // be refused.
    for (int i = 0; i <= CQWinRebarWnd::MAX_BANDS; ++i)
        children.push_back(std::make_unique<CQWinWnd>());
    for (int i = 0; i < CQWinRebarWnd::MAX_BANDS; ++i)
        ASSERT_TRUE(rebar.AddBand(children[static_cast<size_t>(i)].get(), 0, 10, 10));
    EXPECT_EQ(rebar.GetUsedMask(), 0xFFFFFFFFu);
    EXPECT_FALSE(rebar.AddBand(children.back().get(), 0, 10, 10));
    EXPECT_EQ(rebar.GetBands().size(), 32u);
    EXPECT_FALSE(children.back()->HasVar(CQWinRebarWnd::BandIdName()));

    rebar.RemoveBand(children[5].get());
    EXPECT_FALSE(children[5]->HasVar(CQWinRebarWnd::BandIdName()));
    ASSERT_TRUE(rebar.AddBand(children.back().get(), 0, 10, 10));
    // With all other ids taken, the 5 that children[5] gave back is the one the new band gets.
    EXPECT_EQ(children.back()->GetIntDefault(CQWinRebarWnd::BandIdName(), -1), 5);
    EXPECT_EQ(rebar.GetBands().back().uStyle, CQWinRebarWnd::BAND_STYLE_ADDED);

    rebar.ReplaceBandChild(children.back().get(), children[5].get());
    EXPECT_EQ(children[5]->GetIntDefault(CQWinRebarWnd::BandIdName(), -1), 5);
    EXPECT_EQ(rebar.GetBands().back().pChild, children[5].get());
}
}  // namespace
