// The minimap of a skirmish started from the menu, with the default data on
// an X server of its own: the widget draws in the window's lower left
// corner (its picture is built after the start) with the squares of the
// local start in the local faction's colour and none of the unseen one, the
// ground beside the base seen through the fog, and a left click on two far
// apart points of it moves the view each time (the terrain in the view
// changes almost everywhere, and the camera marker stands a little north of
// the clicked point).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/Game/App/GameWindowRun.h"

namespace MinimapProcess
{
class MinimapRun : public GameProcess::WindowRun
{
protected:
    MinimapRun() : WindowRun("minimap_process") {}
    struct SquareBox
    {
        int m_iW = 0, m_iH = 0;
        double m_dX = 0.0, m_dY = 0.0;
    };
    // The rectangles of the colour ("rgb(r,g,b)", within a tenth of the
    // range) up to 10 pixels a side (the camera marker is no rectangle; a
    // square drawn over another shows a part): "id: WxH+X+Y cx,cy area
    // gray(255)" lines of ImageMagick's connected components.
    static std::vector<SquareBox> Squares(const std::string& strShot, const std::string& strColour)
    {
        const std::string strOut = GameProcess::CommandOutput(
            "convert " + strShot + " -fuzz 10% -fill black +opaque '" + strColour + "' -fill white -opaque '" +
            strColour + "' -define connected-components:verbose=true -connected-components 8 null: 2>&1");
        std::vector<SquareBox> squares;
        std::istringstream lines(strOut);
        std::string strLine;
        while (std::getline(lines, strLine)) {
            SquareBox k;
            int iX = 0, iY = 0;
            long lArea = 0;
            char acColor[32] = {};
            if (std::sscanf(strLine.c_str(), " %*d: %dx%d+%d+%d %lf,%lf %ld %31s", &k.m_iW, &k.m_iH, &iX, &iY, &k.m_dX,
                            &k.m_dY, &lArea, acColor) == 8 &&
                std::string(acColor).find("255") != std::string::npos && k.m_iW >= 2 && k.m_iH >= 2 &&
                k.m_iW <= 10 && k.m_iH <= 10 && lArea == long(k.m_iW) * k.m_iH)
                squares.push_back(k);
        }
        return squares;
    }
    // Pixels whose channels all stay below 8.
    static long DarkPixels(const std::string& strShot)
    {
        const std::string strOut = GameProcess::CommandOutput(
            "convert " + strShot + " -fill white -fuzz 3% +opaque black -fill black -opaque black -negate "
            "-format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
        return strOut.empty() ? -1 : std::atol(strOut.c_str());
    }
    // The centre of the largest white patch, the camera marker; false when
    // there is none.
    static bool MarkerCentre(const std::string& strShot, double& dX, double& dY)
    {
        const std::string strOut = GameProcess::CommandOutput(
            "convert " + strShot + " -fuzz 10% -fill black +opaque white -fill white -opaque white "
            "-define connected-components:verbose=true -connected-components 8 null: 2>&1");
        std::istringstream lines(strOut);
        std::string strLine;
        long lLargest = 0;
        while (std::getline(lines, strLine)) {
            double dCX = 0.0, dCY = 0.0;
            long lArea = 0;
            char acColor[32] = {};
            if (std::sscanf(strLine.c_str(), " %*d: %*dx%*d+%*d+%*d %lf,%lf %ld %31s", &dCX, &dCY, &lArea, acColor) ==
                    4 &&
                std::string(acColor).find("255") != std::string::npos && lArea > lLargest) {
                lLargest = lArea;
                dX = dCX;
                dY = dCY;
            }
        }
        return lLargest > 0;
    }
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

    // The local start shows its main building's 12-pixel square and the
    // commander's 8-pixel one in the local faction's colour: player 1's of
    // the default data's ui.PlayerColors, (204, 26, 26); none is white (a
    // faction without a colour shows white). The other start lies where no
    // one has looked: the fog is opaque there and its unseen buildings leave
    // no proxy, so every square stands within the sight of the main
    // building (1,200 units, 12 pixels), and most of the map is black.
    const std::vector<SquareBox> squares = Squares(strMinimap, "rgb(204,26,26)");
    ASSERT_GE(squares.size(), 2u);
    for (const SquareBox& k : Squares(strMinimap, "white"))
        EXPECT_LT(k.m_iW * k.m_iH, 36) << "a white square at " << k.m_dX << "," << k.m_dY;
    SquareBox kBase = squares.front();
    for (const SquareBox& k : squares)
        if (k.m_iW * k.m_iH > kBase.m_iW * kBase.m_iH)
            kBase = k;
    EXPECT_EQ(kBase.m_iW, 10) << "the building's square inside its border";
    EXPECT_EQ(kBase.m_iH, 10);
    for (const SquareBox& k : squares)
        EXPECT_LT(std::hypot(k.m_dX - kBase.m_dX, k.m_dY - kBase.m_dY), 12.0 + 6.0)
            << "a square at " << k.m_dX << "," << k.m_dY << ", the base at " << kBase.m_dX << "," << kBase.m_dY;
    EXPECT_GT(DarkPixels(strMinimap), 256L * 256L * 8 / 10);

    // Beside the base the ground shows through the seen part of the fog: 8
    // or 9 pixels out to the sides of the building's square (the commander
    // stands below it), no pixel is black. A slow build fades the fog in
    // late: waited for up to 120 s.
    auto GroundBeside = [&](const std::string& strShot) {
        for (const auto& [iX, iY] : {std::pair{-9, 0}, std::pair{9, 0}, std::pair{-8, 4}, std::pair{8, 4}}) {
            const GameProcess::TScreenRGB p = GameProcess::ScreenRGB(strShot, int(kBase.m_dX) + iX, int(kBase.m_dY) + iY);
            if (p.r < 0 || p.r + p.g + p.b < 60)
                return false;
        }
        return true;
    };
    std::string strBeside = strMinimap;
    for (int i = 0; i < 240 && !GroundBeside(strBeside) && game.Running(); i++) {
        Wait(500);
        strBeside = Shoot(screen, 0, 704, 256, 256);
    }
    EXPECT_TRUE(GroundBeside(strBeside)) << "black beside the base at " << kBase.m_dX << "," << kBase.m_dY;

    // Near the world's lower left corner, then near its upper right one.
    std::string strView = Shoot(screen, iViewX, iViewY, iViewW, iViewH);
    for (const auto& [iX, iY] : {std::pair{30, 930}, std::pair{226, 734}}) {
        Pointer(screen, iX, iY);
        Wait(200);
        screen.Run("xdotool click 1");
        Pointer(screen, 640, 480);
        // A slow build draws the moved view late: waited for up to 60 s.
        std::string strAfter = Shoot(screen, iViewX, iViewY, iViewW, iViewH);
        for (int i = 0; i < 120 && Changed(strView, strAfter) <= lMoved && game.Running(); i++) {
            Wait(500);
            strAfter = Shoot(screen, iViewX, iViewY, iViewW, iViewH);
        }
        EXPECT_GT(Changed(strView, strAfter), lMoved) << "click at " << iX << "," << iY;
        // Then it settles: two pictures 600 ms apart agree.
        for (int i = 0; i < 30 && game.Running(); i++) {
            Wait(600);
            const std::string strNow = Shoot(screen, iViewX, iViewY, iViewW, iViewH);
            const long lStep = Changed(strAfter, strNow);
            strAfter = strNow;
            if (lStep >= 0 && lStep < lViewPixels / 200)
                break;
        }
        // The view looks at the clicked point from the south and shows the
        // ground beyond it: the marker stands over that ground, a little
        // north of the click (21 pixels on this map, less where the
        // widget's top edge holds it).
        double dMarkerX = 0.0, dMarkerY = 0.0;
        auto MarkerNorthOfClick = [&](const std::string& strShot) {
            return MarkerCentre(strShot, dMarkerX, dMarkerY) && std::fabs(dMarkerX - iX) < 12.0 &&
                   dMarkerY < double(iY - 704) && dMarkerY > double(iY - 704) - 40.0;
        };
        std::string strMinimapAfter = Shoot(screen, 0, 704, 256, 256);
        for (int i = 0; i < 60 && (Changed(strMinimap, strMinimapAfter) <= 20L || !MarkerNorthOfClick(strMinimapAfter)) &&
                        game.Running();
             i++) {
            Wait(500);
            strMinimapAfter = Shoot(screen, 0, 704, 256, 256);
        }
        EXPECT_GT(Changed(strMinimap, strMinimapAfter), 20L) << "the marker stayed, click at " << iX;
        EXPECT_GT(WhitePixels(strMinimapAfter), 20L) << "click at " << iX;
        EXPECT_TRUE(MarkerNorthOfClick(strMinimapAfter))
            << "the marker at " << dMarkerX << "," << dMarkerY << ", click at " << iX << "," << iY - 704;
        strView = strAfter;
        strMinimap = strMinimapAfter;
    }
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}
