// The minimap of a skirmish started from the menu, with the default data on
// an X server of its own: the widget draws in the window's lower left
// corner (its picture is built after the start), and a left click on two
// far apart points of it moves the view each time (the terrain in the view
// changes almost everywhere, and so does the camera marker's place on the
// minimap).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/gameapp/GameWindowRun.h"

namespace MinimapProcess
{
class MinimapRun : public GameProcess::WindowRun
{
protected:
    MinimapRun() : WindowRun("minimap_process") {}
    // Pixels within a tenth of the range of white.
    static long WhitePixels(const std::string& strShot)
    {
        const std::string strOut = GameProcess::CommandOutput(
            "convert " + strShot + " -fuzz 10% -fill black +opaque white -fill white -opaque white "
            "-format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
        return strOut.empty() ? -1 : std::atol(strOut.c_str());
    }
};
}  // namespace MinimapProcess

using MinimapProcess::MinimapRun;

// The 1280 x 960 window shows the interface at one pixel per virtual unit:
// the minimap's 256 x 256 units span 0..256 x 704..960, the view above
// and beside it is compared in the part 300..1280 x 100..700.
TEST_F(MinimapRun, ALeftClickOnTheMinimapMovesTheViewAndItsMarker)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    ASSERT_NO_FATAL_FAILURE(StartSkirmish(screen, game));

    const int iViewX = 300, iViewY = 100, iViewW = 980, iViewH = 600;
    const long lViewPixels = long(iViewW) * iViewH;
    // A still view changes only where the scene animates.
    // A slow build draws the first pictures late: the view counts as still
    // once two pictures 600 ms apart agree.
    long lBaseline = -1;
    for (int i = 0; i < 30 && (lBaseline < 0 || lBaseline >= lViewPixels / 200); i++) {
        const std::string strStill = Shoot(screen, iViewX, iViewY, iViewW, iViewH);
        Wait(600);
        lBaseline = Changed(strStill, Shoot(screen, iViewX, iViewY, iViewW, iViewH));
    }
    ASSERT_GE(lBaseline, 0);
    ASSERT_LT(lBaseline, lViewPixels / 200) << "the still view changes by itself";
    const long lMoved = std::max(lViewPixels / 50, 4 * lBaseline);

    // The widget draws in its square: the fog of war over the picture (no
    // unit has seen the ground yet) and the white camera marker. The
    // picture is built after the start, later on a loaded machine.
    std::string strMinimap = Shoot(screen, 0, 704, 256, 256);
    for (int i = 0; i < 40 && WhitePixels(strMinimap) <= 20L; i++) {
        Wait(500);
        strMinimap = Shoot(screen, 0, 704, 256, 256);
    }
    EXPECT_GT(WhitePixels(strMinimap), 20L);

    // Near the world's lower left corner, then near its upper right one.
    std::string strView = Shoot(screen, iViewX, iViewY, iViewW, iViewH);
    for (const auto& [iX, iY] : {std::pair{30, 930}, std::pair{226, 734}}) {
        Pointer(screen, iX, iY);
        Wait(200);
        screen.Run("xdotool click 1");
        Pointer(screen, 640, 480);
        Wait(1500);
        const std::string strAfter = Shoot(screen, iViewX, iViewY, iViewW, iViewH);
        EXPECT_GT(Changed(strView, strAfter), lMoved) << "click at " << iX << "," << iY;
        const std::string strMinimapAfter = Shoot(screen, 0, 704, 256, 256);
        EXPECT_GT(Changed(strMinimap, strMinimapAfter), 20L) << "the marker stayed, click at " << iX;
        EXPECT_GT(WhitePixels(strMinimapAfter), 20L) << "click at " << iX;
        strView = strAfter;
        strMinimap = strMinimapAfter;
    }
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}
