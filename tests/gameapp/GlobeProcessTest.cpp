// The game with its default data on an X server of its own: behind the
// main menu the campaign globe shows, a lit disc at the centre of the
// window on the dark blue of space, and turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/gameapp/GameWindowRun.h"

namespace GlobeProcess
{
struct TGlobeRunRGB
{
    int r = -1, g = -1, b = -1;
};

class GlobeRun : public GameProcess::WindowRun
{
protected:
    GlobeRun() : WindowRun("globe") {}
    TGlobeRunRGB PixelOf(const std::string& strShot, int iX, int iY)
    {
        TGlobeRunRGB p;
        std::sscanf(GameProcess::ScreenPixel(strShot, iX, iY).c_str(), "%d,%d,%d", &p.r, &p.g, &p.b);
        return p;
    }
    static int Brightest(const TGlobeRunRGB& p) { return std::max({p.r, p.g, p.b}); }
};
}  // namespace GlobeProcess

using GlobeProcess::GlobeRun;

// The 1280 x 960 window: the menu spans 440..840 x 300..660 and the panel
// left of it 40..400 x 370..590. The globe's disc, about 500 across at the
// centre, shows above and below the menu: (640, 260) and (640, 700). Its
// own glow alone, (0.05, 0.05, 0.08), gives no channel above 20; lit by the
// sun of the earth settings it passes 30. Space, the globe map's fog
// (0.02, 0.03, 0.08), is (5, 8, 20).
TEST_F(GlobeRun, TheGlobeShowsLitBehindTheMenuAndTurns)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));

    // Once the logo has played, the menu's background (25, 30, 40) shows
    // below its rows at (450, 650).
    std::string strShot;
    bool bLit = false;
    for (int i = 0; i < 120 && !bLit && game.Running(); ++i) {
        Wait(500);
        strShot = Shoot(screen);
        const GlobeProcess::TGlobeRunRGB kMenu = PixelOf(strShot, 450, 650);
        bLit = Brightest(PixelOf(strShot, 640, 260)) > 30 && Brightest(PixelOf(strShot, 640, 700)) > 30 &&
               std::abs(kMenu.r - 25) + std::abs(kMenu.g - 30) + std::abs(kMenu.b - 40) <= 4;
    }
    ASSERT_TRUE(bLit) << GameProcess::ReadText(m_strLog);
    for (const auto& corner : {std::pair<int, int>{100, 100}, {1180, 100}, {100, 860}, {1180, 860}}) {
        const GlobeProcess::TGlobeRunRGB c = PixelOf(strShot, corner.first, corner.second);
        EXPECT_LE(std::abs(c.r - 5) + std::abs(c.g - 8) + std::abs(c.b - 20), 4)
            << corner.first << "," << corner.second << ": " << c.r << "," << c.g << "," << c.b;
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
