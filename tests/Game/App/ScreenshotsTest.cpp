// Screenshot numbering under the local folder's "shots", the large shot's
// level-of-detail bias and tile limits.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/Game/App/GameAppFixture.h"

namespace
{
class ScreenshotsTest : public GameAppFixture
{
protected:
    void SetUp() override
    {
        GameAppFixture::SetUp();
        MakeApp();
    }
};
}  // namespace

TEST_F(ScreenshotsTest, TheNextNumberFollowsTheHighestFileBeginningWithS)
{
    EXPECT_EQ(CBaseApp::FindLastShotNumber(), 0);
    m_Dir.Write("shots/s0000041.bmp", "x");
    m_Dir.Write("shots/S0000007.z.bmp", "x");
    // Not counted: a folder, a hidden name, other letters and other kinds.
    std::filesystem::create_directories(m_Dir.Path("shots/s0000500.bmp"));
    m_Dir.Write("shots/.s0000600.bmp", "x");
    m_Dir.Write("shots/t0000700.bmp", "x");
    m_Dir.Write("shots/s0000800.png", "x");
    EXPECT_EQ(CBaseApp::FindLastShotNumber(), 41);
    EXPECT_STREQ(CBaseApp::ShotFileName(42, false).GetText(), "LOCAL/shots/s0000042.bmp");
    EXPECT_STREQ(CBaseApp::ShotFileName(42, true).GetText(), "LOCAL/shots/s0000042.z.bmp");

    // Digits stop at the first other character; a number beyond the int
    // range counts as the largest.
    m_Dir.Write("shots/S12abc.bmp", "x");
    EXPECT_EQ(CBaseApp::FindLastShotNumber(), 41);
    m_Dir.Write("shots/s99999999999999999999.bmp", "x");
    EXPECT_EQ(CBaseApp::FindLastShotNumber(), 0x7FFFFFFF);
}

TEST_F(ScreenshotsTest, LargeShotBiasAndTiles)
{
    const int aiExpected[] = {-2, -1, -2, -2, -3, -3, -3, -3};
    for (int iTiles = 1; iTiles <= 8; ++iTiles)
        EXPECT_EQ(CBaseApp::LargeShotLODBias(iTiles), aiExpected[iTiles - 1]) << iTiles;
    EXPECT_EQ(CBaseApp::LargeShotLODBias(40), -3);

    EXPECT_FALSE(m_pApp->RequestLargeScreenshot(0, false));
    EXPECT_FALSE(m_pApp->RequestLargeScreenshot(CBaseApp::LARGE_SHOT_TILES_MAX + 1, false));
    EXPECT_FALSE(m_pApp->IsLargeShotRequested());
    EXPECT_TRUE(m_pApp->RequestLargeScreenshot(2, true));
    EXPECT_TRUE(m_pApp->IsLargeShotRequested());
}
