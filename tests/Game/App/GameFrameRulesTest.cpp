// The frame's rules that need no application: edge scrolling and volumes.
#include <gtest/gtest.h>

#include "Src/Game/App/CGameApp.h"

// The cases put the right band at 1020 to 1043 and the left at -19 to 4: 5 pixels inside the
// window and 19 or 20 beyond it.
TEST(GameFrameRules, EdgeScrollAcrossAWidth1024)
{
    const struct
    {
        int iX;
        int iExpected;
    } aCases[] = {{1020, 1}, {1019, 0}, {1043, 1}, {1044, 0}, {4, -1}, {5, 0}, {-19, -1}, {-20, 0}, {512, 0}};
    for (const auto& c : aCases)
        EXPECT_EQ(CGameApp::EdgeScrollX(c.iX, 1024), c.iExpected) << "x = " << c.iX;
}

// The top edge gives 1 and the bottom -1. With a height of 768, 763 is still outside the bottom
// band and 787 is its last row.
TEST(GameFrameRules, EdgeScrollVerticalIsInverted)
{
    const int iHeight = 768;
    EXPECT_EQ(CGameApp::EdgeScrollY(0, iHeight), 1);
    EXPECT_EQ(CGameApp::EdgeScrollY(iHeight - 1, iHeight), -1);
    EXPECT_EQ(CGameApp::EdgeScrollY(iHeight - 5, iHeight), 0);
    EXPECT_EQ(CGameApp::EdgeScrollY(iHeight + 19, iHeight), -1);
    EXPECT_EQ(CGameApp::EdgeScrollY(iHeight + 20, iHeight), 0);
    EXPECT_EQ(CGameApp::EdgeScrollY(-20, iHeight), 0);
}

TEST(GameFrameRules, VolumesRoundThroughWholePercentages)
{
    EXPECT_EQ(CGameApp::MillibelsToPercent(-3500), 0);
    EXPECT_EQ(CGameApp::MillibelsToPercent(0), 100);
    EXPECT_EQ(CGameApp::MillibelsToPercent(-1750), 50);
    // Integer division truncates toward zero: -3499 mB is 0 %, -1 mB 99 %.
    EXPECT_EQ(CGameApp::MillibelsToPercent(-3499), 0);
    EXPECT_EQ(CGameApp::MillibelsToPercent(-1), 99);
    // Values below -3500 are not clamped, so the percentage goes negative.
    EXPECT_EQ(CGameApp::MillibelsToPercent(-10000), -185);
    // 0 % maps to -10000, not to the -3500 that gives 0 % the other way.
    EXPECT_EQ(CGameApp::PercentToMillibels(0), -10000);
    EXPECT_EQ(CGameApp::PercentToMillibels(100), 0);
    // -1000 gives 71.4, cut to 71 %, and 71 * 35 - 3500 is -1015.
    EXPECT_EQ(CGameApp::PercentToMillibels(CGameApp::MillibelsToPercent(-1000)), -1015);
}
