// The campaign globe behind the menu on the real device layer (llvmpipe on
// the offscreen video driver) with the default data: game.LoadEarth loads
// the globe's map, and the frame's scene, read back before the interface is
// drawn, shows a lit globe at the centre on the dark blue of space, turning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "Src/Game/App/CampaignGlobe.h"
#include "tests/Game/App/DefaultDataGLRun.h"

using DefaultDataGL::PixelAt;
using DefaultDataGL::TRGB;

class CampaignGlobeGLTest : public DefaultDataGL::Run
{
protected:
    CampaignGlobeGLTest() : Run("globe_gl") {}
    RefPtr<NiPixelData> ShootScene()
    {
        Shoot();
        return m_pApp->m_spScene;
    }
};

// The globe's sphere (radius 5000) fills about half the height of the
// 640 x 480 view from state 0. Its material's own glow is (0.05, 0.05,
// 0.08): lit by nothing but that, no channel of the textured sphere passes
// 0.08 x 255 = 20. Lit by the earth settings' sun, its sea and land pass
// twice that. Outside the sphere lies the globe map's fog, (0.02, 0.03,
// 0.08) of space: (5, 8, 20).
TEST_F(CampaignGlobeGLTest, LoadEarthShowsTheGlobeLitAtTheCentreOnSpaceAndTurning)
{
    ASSERT_NO_FATAL_FAILURE(StartApp("640x480"));
    ASSERT_TRUE(Frames([&] { return Posted("APP_START"); }, 200));
    ASSERT_EQ(UIScript("game.LoadEarth()"), "");
    ASSERT_TRUE(Frames([] { return CEarthUI::GetCurrent() != nullptr; }, 200));
    ASSERT_NE(m_pApp->GetGameMap(), nullptr);
    EXPECT_TRUE(m_pApp->GetGameMap()->IsGlobe());
    // Its load, made in the script's call, is timed on the application's clock.
    EXPECT_LE(m_pApp->GetTimeMs() - m_pApp->GetLoadStartMs(), 60000u);
    Frames([] { return false; }, 4);

    RefPtr<NiPixelData> spFirst = ShootScene();
    ASSERT_TRUE(spFirst);
    ASSERT_EQ(spFirst->GetWidth(), 640u);
    ASSERT_EQ(spFirst->GetHeight(), 480u);

    // A 7 x 7 grid within 80 pixels of the centre: all on the sphere.
    int iLit = 0, iPoints = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const TRGB c = PixelAt(*spFirst, uint32_t(320 + dx * 18), uint32_t(240 + dy * 18));
            ++iPoints;
            if (std::max({c.r, c.g, c.b}) > 40)
                ++iLit;
        }
    EXPECT_GE(iLit, iPoints * 3 / 4) << iLit << " of " << iPoints;
    for (const auto& corner : {std::pair<uint32_t, uint32_t>{5, 5}, {634, 5}, {5, 474}, {634, 474}}) {
        const TRGB c = PixelAt(*spFirst, corner.first, corner.second);
        EXPECT_LE(std::abs(c.r - 5) + std::abs(c.g - 8) + std::abs(c.b - 20), 4)
            << corner.first << "," << corner.second << ": " << c.r << "," << c.g << "," << c.b;
    }

    // Two seconds of its spin: 400 steps of 0.001 degrees about the globe's
    // own vertical axis, and the sphere shows other pixels.
    NiNode* pkGlobe = CEarthUI::GetCurrent()->GetGlobe();
    ASSERT_NE(pkGlobe, nullptr);
    const Matrix3 kBefore = pkGlobe->GetRotate();
    Frames([] { return false; }, 40);
    const Matrix3 kAfter = pkGlobe->GetRotate();
    double adTurn[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                adTurn[r][c] += double(kBefore.GetEntry(k, r)) * kAfter.GetEntry(k, c);
    EXPECT_NEAR(std::atan2(adTurn[1][0], adTurn[0][0]) * 180.0 / M_PI, 0.4, 0.01);
    EXPECT_NEAR(adTurn[2][2], 1.0, 1e-5);
    RefPtr<NiPixelData> spLater = ShootScene();
    ASSERT_TRUE(spLater);
    int iChanged = 0;
    for (uint32_t y = 120; y < 360; ++y)
        for (uint32_t x = 200; x < 440; ++x) {
            const TRGB a = PixelAt(*spFirst, x, y), b = PixelAt(*spLater, x, y);
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 3)
                ++iChanged;
        }
    EXPECT_GT(iChanged, 0);
}

// The globe map clears the frame with its fog, the (5, 8, 20) of space.
// Once the map is closed no map sets a colour: the frame is cleared with
// the renderer's default again, opaque mid-grey (128, 128, 128), not with
// the fog of the map that was last shown.
TEST_F(CampaignGlobeGLTest, ClosingTheMapClearsTheFrameWithTheDefaultGreyInPlaceOfItsFog)
{
    ASSERT_NO_FATAL_FAILURE(StartApp("640x480"));
    ASSERT_TRUE(Frames([&] { return Posted("APP_START"); }, 200));
    ASSERT_EQ(UIScript("game.LoadEarth()"), "");
    ASSERT_TRUE(Frames([] { return CEarthUI::GetCurrent() != nullptr; }, 200));
    Frames([] { return false; }, 4);
    RefPtr<NiPixelData> spGlobe = ShootScene();
    ASSERT_TRUE(spGlobe);
    const TRGB kSpace = PixelAt(*spGlobe, 5, 5);
    EXPECT_LE(std::abs(kSpace.r - 5) + std::abs(kSpace.g - 8) + std::abs(kSpace.b - 20), 4)
        << kSpace.r << "," << kSpace.g << "," << kSpace.b;

    m_pApp->CloseMap();
    EXPECT_EQ(m_pApp->GetGameMap(), nullptr);
    EXPECT_EQ(CEarthUI::GetCurrent(), nullptr);
    Frames([] { return false; }, 2);
    RefPtr<NiPixelData> spClosed = ShootScene();
    ASSERT_TRUE(spClosed);
    for (const auto& point : {std::pair<uint32_t, uint32_t>{5, 5}, {320, 240}, {634, 474}}) {
        const TRGB c = PixelAt(*spClosed, point.first, point.second);
        EXPECT_EQ(c.r, 128) << point.first << "," << point.second;
        EXPECT_EQ(c.g, 128) << point.first << "," << point.second;
        EXPECT_EQ(c.b, 128) << point.first << "," << point.second;
    }
}
