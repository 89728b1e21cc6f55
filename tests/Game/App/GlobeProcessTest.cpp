// The game with its default data on an X server of its own: a click skips
// the logo; behind the main menu the campaign globe shows, a lit disc at the
// centre of the window on the dark blue of space, and turns; the humans'
// missions fly the camera to their region's ground, and closing them brings
// the globe back; so does leaving a skirmish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/Game/App/GameWindowRun.h"

namespace GlobeProcess
{
using TGlobeRunRGB = GameProcess::TScreenRGB;

class GlobeRun : public GameProcess::WindowRun
{
protected:
    GlobeRun() : WindowRun("globe") {}
    TGlobeRunRGB PixelOf(const std::string& strShot, int iX, int iY)
    {
        return GameProcess::ScreenRGB(strShot, iX, iY);
    }
    // The logo plays first, over the window's middle 1024 x 768; a click on
    // it skips it. Then the menu's background (25, 30, 40) shows below its
    // rows at (450, 650), the globe lit behind it.
    void SkipTheLogoToTheLitMenu(const GameProcess::XvfbServer& screen, GameProcess::Child& game,
                                 std::string& strShot)
    {
        bool bLogo = false;
        for (int i = 0; i < 300 && !bLogo && game.Running(); ++i) {
            bLogo = IsLogo(PixelOf(Shoot(screen, 620, 465, 1, 1), 0, 0));
            if (!bLogo)
                Wait(100);
        }
        ASSERT_TRUE(bLogo) << GameProcess::ReadText(m_strLog);
        Pointer(screen, 640, 800);
        screen.Run("xdotool click 1");
        bool bLit = false;
        for (int i = 0; i < 120 && !bLit && game.Running(); ++i) {
            Wait(500);
            strShot = Shoot(screen);
            bLit = Brightest(PixelOf(strShot, 640, 260)) > 30 && Brightest(PixelOf(strShot, 640, 700)) > 30 &&
                   Off(PixelOf(strShot, 450, 650), 25, 30, 40) <= 4;
        }
        ASSERT_TRUE(bLit) << GameProcess::ReadText(m_strLog);
    }
    static int Brightest(const TGlobeRunRGB& p) { return std::max({p.r, p.g, p.b}); }
    static int Off(const TGlobeRunRGB& p, int r, int g, int b)
    {
        return std::abs(p.r - r) + std::abs(p.g - g) + std::abs(p.b - b);
    }
    // The logo's gold square (red from 110 up, green three quarters of it,
    // blue 40) at the window's (620, 465).
    static bool IsLogo(const TGlobeRunRGB& c)
    {
        return c.r >= 110 && std::abs(c.g - c.r * 3 / 4) <= 12 && std::abs(c.b - 40) <= 12;
    }
};
}  // namespace GlobeProcess

using GlobeProcess::GlobeRun;

// The 1280 x 960 window: the menu spans 440..840 x 300..660 and the panel
// left of it 40..400 x 370..590. The globe's disc, about 500 across at the
// centre, shows above and below the menu: (640, 260) and (640, 700). Its
// own glow alone, (0.05, 0.05, 0.08), gives no channel above 20; lit by the
// sun of the earth settings it passes 30. Space, the globe map's fog
// (0.02, 0.03, 0.08), is (5, 8, 20).
TEST_F(GlobeRun, AClickSkipsTheLogoAndTheGlobeShowsLitBehindTheMenuAndTurns)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));

    std::string strShot;
    ASSERT_NO_FATAL_FAILURE(SkipTheLogoToTheLitMenu(screen, game, strShot));
    EXPECT_FALSE(IsLogo(PixelOf(strShot, 620, 465)));
    const std::pair<int, int> akCorners[] = {{100, 100}, {1180, 100}, {100, 860}, {1180, 860}};
    for (const auto& corner : akCorners) {
        const GlobeProcess::TGlobeRunRGB c = PixelOf(strShot, corner.first, corner.second);
        EXPECT_LE(Off(c, 5, 8, 20), 4) << corner.first << "," << corner.second << ": " << c.r << "," << c.g << ","
                                       << c.b;
    }

    // Two seconds of its spin change the disc's pixels above and below the
    // menu (the menu itself stays).
    const std::string strTop = Shoot(screen, 540, 232, 200, 64), strBottom = Shoot(screen, 540, 664, 200, 64);
    const std::string strMenu = Shoot(screen, 460, 320, 360, 320);
    Wait(2000);
    const long lTop = Changed(strTop, Shoot(screen, 540, 232, 200, 64));
    const long lBottom = Changed(strBottom, Shoot(screen, 540, 664, 200, 64));
    EXPECT_GT(lTop + lBottom, 50) << lTop << " " << lBottom;
    EXPECT_EQ(Changed(strMenu, Shoot(screen, 460, 320, 360, 320)), 0);

    EXPECT_TRUE(game.Running());
}

// The humans' region lies at the globe map's camera point 1, looking north
// and down on the map's lit ground of sand and dry grass, its west edge
// (x = 0) in the top left of the view.
TEST_F(GlobeRun, TheHumansMissionsFlyToTheirRegionAndBack)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    std::string strShot;
    ASSERT_NO_FATAL_FAILURE(SkipTheLogoToTheLitMenu(screen, game, strShot));
    // Space above the globe and at the right, beside and below the menu:
    // where the region's ground shows.
    const std::pair<int, int> akGround[] = {{640, 100}, {1180, 100}, {1180, 860}, {640, 860}};

    // "Missions", the middle row of the panel left of the menu (60..380 x
    // 456..504), opens the humans' missions, and the camera goes to their
    // region's view of the globe map: its ground, far from the dark blue of
    // space and lit, fills the view around the menu. A slow build may
    // present the new view many seconds later.
    Pointer(screen, 220, 480);
    Wait(300);
    screen.Run("xdotool click 1");
    bool bRegion = false;
    for (int i = 0; i < 240 && !bRegion && game.Running(); ++i) {
        Wait(500);
        strShot = Shoot(screen);
        bRegion = true;
        for (const auto& point : akGround) {
            const GlobeProcess::TGlobeRunRGB c = PixelOf(strShot, point.first, point.second);
            bRegion = bRegion && Off(c, 5, 8, 20) > 40 && Brightest(c) > 30;
        }
    }
    EXPECT_TRUE(bRegion) << GameProcess::ReadText(m_strLog);

    // Their list's "Close" (60..380 x 856..904) brings the globe back.
    Pointer(screen, 220, 880);
    Wait(300);
    screen.Run("xdotool click 1");
    bool bGlobe = false;
    for (int i = 0; i < 240 && !bGlobe && game.Running(); ++i) {
        Wait(500);
        strShot = Shoot(screen);
        bGlobe = Off(PixelOf(strShot, 1180, 100), 5, 8, 20) <= 4 && Brightest(PixelOf(strShot, 640, 260)) > 30;
    }
    EXPECT_TRUE(bGlobe) << GameProcess::ReadText(m_strLog);
    EXPECT_TRUE(game.Running());
}

// A skirmish started from the menu and left by its "Leave" button (the
// in-game layer's top right, at 1160, 40) brings the menu back with the
// globe lit behind it on space, not the grey of a frame without a map. The
// game's end screen then stands at the top right (900..1260 x 20..280).
TEST_F(GlobeRun, LeavingASkirmishBringsTheGlobeBackBehindTheMenu)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    std::string strShot;
    ASSERT_NO_FATAL_FAILURE(SkipTheLogoToTheLitMenu(screen, game, strShot));
    ASSERT_NO_FATAL_FAILURE(StartSkirmish(screen, game));

    Pointer(screen, 1160, 40);
    Wait(300);
    screen.Run("xdotool click 1");
    auto fnGlobeBack = [&](const std::string& strNow) {
        return Brightest(PixelOf(strNow, 640, 260)) > 30 && Brightest(PixelOf(strNow, 640, 700)) > 30 &&
               Off(PixelOf(strNow, 100, 860), 5, 8, 20) <= 4 && Off(PixelOf(strNow, 100, 100), 5, 8, 20) <= 4 &&
               Off(PixelOf(strNow, 450, 650), 25, 30, 40) <= 4;
    };
    // The globe's map loads again (the start's was the first load, the
    // skirmish the second), then its first frames show.
    ASSERT_TRUE(WaitForLog(game, "Map loaded in", 200, 3)) << GameProcess::ReadText(m_strLog);
    bool bGlobe = false;
    for (int i = 0; i < 240 && !bGlobe && game.Running(); ++i) {
        Wait(500);
        strShot = Shoot(screen);
        bGlobe = fnGlobeBack(strShot);
    }
    const GlobeProcess::TGlobeRunRGB c = PixelOf(strShot, 640, 260), s = PixelOf(strShot, 100, 860);
    EXPECT_TRUE(bGlobe) << "disc " << c.r << "," << c.g << "," << c.b << " space " << s.r << "," << s.g << ","
                        << s.b << "\n"
                        << GameProcess::ReadText(m_strLog);
    EXPECT_TRUE(game.Running());
}
