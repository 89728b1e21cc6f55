// A skirmish started from the menu, with the default data on an X server of
// its own: a drag around the local commander selects it and the command
// panel shows its Move and Attack icons; a right click on the ground sends
// one action event for it to that point (the game's demo recording, written
// when the map is left, holds it), and the commander walks there (its square
// on the minimap moves to the point). The ground is drawn with its texture,
// in the view and on the minimap where the base sees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/gameapp/GameWindowRun.h"

namespace SelectionProcess
{
// One white region of a black and white picture: its box and centroid.
struct TBlob
{
    int m_iX = 0, m_iY = 0, m_iW = 0, m_iH = 0;
    double m_dX = 0.0, m_dY = 0.0;
    long m_lArea = 0;
};

// The white regions of at least iMinArea pixels ("id: WxH+X+Y cx,cy area
// gray(255)" lines of ImageMagick's connected components).
std::vector<TBlob> WhiteBlobs(const std::string& strMask, int iMinArea)
{
    const std::string strOut = GameProcess::CommandOutput(
        "convert " + strMask + " -define connected-components:verbose=true -connected-components 8 null: 2>&1");
    std::vector<TBlob> blobs;
    std::istringstream lines(strOut);
    std::string strLine;
    while (std::getline(lines, strLine)) {
        TBlob b;
        char acColor[32] = {};
        if (std::sscanf(strLine.c_str(), " %*d: %dx%d+%d+%d %lf,%lf %ld %31s", &b.m_iW, &b.m_iH, &b.m_iX, &b.m_iY,
                        &b.m_dX, &b.m_dY, &b.m_lArea, acColor) == 8 &&
            std::string(acColor).find("255") != std::string::npos && b.m_lArea >= iMinArea)
            blobs.push_back(b);
    }
    return blobs;
}

bool Near(const TBlob& a, const TBlob& b, double dReach)
{
    return std::hypot(a.m_dX - b.m_dX, a.m_dY - b.m_dY) <= dReach;
}

struct TRGB
{
    int r = -1, g = -1, b = -1;
};

class SelectionRun : public GameProcess::WindowRun
{
protected:
    SelectionRun() : WindowRun("selection_process") {}

    TRGB Pixel(const std::string& strShot, int iX, int iY)
    {
        TRGB p;
        std::sscanf(GameProcess::ScreenPixel(strShot, iX, iY).c_str(), "%d,%d,%d", &p.r, &p.g, &p.b);
        return p;
    }
    size_t LogCount(const std::string& strText)
    {
        const std::string strLog = GameProcess::ReadText(m_strLog);
        size_t n = 0;
        for (size_t u = strLog.find(strText); u != std::string::npos; u = strLog.find(strText, u + 1))
            ++n;
        return n;
    }
    // A console line typed into the console, which closes again (the log
    // tells both); then the view settles.
    void Console(const GameProcess::XvfbServer& screen, GameProcess::Child& game, const std::string& strKeys,
                 const std::string& strEcho)
    {
        const size_t uEchoes = LogCount(strEcho), uClosed = LogCount("Console window closed");
        screen.Run("xdotool key --delay 60 grave");
        Wait(700);
        screen.Run("xdotool key --delay 60 " + strKeys + " Return");
        for (int i = 0; i < 60 && LogCount(strEcho) <= uEchoes && game.Running(); ++i)
            Wait(250);
        screen.Run("xdotool key --delay 60 grave");
        for (int i = 0; i < 60 && LogCount("Console window closed") <= uClosed && game.Running(); ++i)
            Wait(250);
        for (int i = 0; i < 20 && game.Running(); ++i) {
            const std::string strBefore = Shoot(screen, 0, 0, 1280, 700);
            Wait(600);
            if (Changed(strBefore, Shoot(screen, 0, 0, 1280, 700)) < 200)
                break;
        }
    }
    // The white squares of the minimap (0..256 x 704..960 of the window).
    std::vector<TBlob> MinimapSquares(const GameProcess::XvfbServer& screen)
    {
        const std::string strShot = Shoot(screen, 0, 704, 256, 256);
        const std::string strMask = strShot + ".mask.png";
        GameProcess::CommandOutput("convert " + strShot +
                                   " -fuzz 10% -fill black +opaque white -fill white -opaque white " + strMask);
        return WhiteBlobs(strMask, 4);
    }
};

constexpr bool IsNearColour(const TRGB& p, int r, int g, int b, int iTolerance)
{
    return std::abs(p.r - r) <= iTolerance && std::abs(p.g - g) <= iTolerance && std::abs(p.b - b) <= iTolerance;
}
}  // namespace SelectionProcess

using SelectionProcess::SelectionRun;
using SelectionProcess::TBlob;

// The window is 1280 x 960 at one pixel per interface unit. The command
// panel's first row of 38-pixel buttons starts at (900, 846); the icons are
// the cells of data/textures/ui/actions.dds: Move's grey (128, 128, 128),
// Attack's red (220, 60, 60) inside a 2-pixel black border. A two-player
// random map is 128 cells of 200 units: the 256-pixel minimap shows 100
// units a pixel, world (x, y) at (x / 100, 256 - y / 100) of its square.
TEST_F(SelectionRun, ADragSelectsTheCommanderAndARightClickSendsItToTheGround)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    ASSERT_NO_FATAL_FAILURE(StartSkirmish(screen, game));

    // The objects are where the view changes when the console hides them:
    // the main building and, smaller, the commander below it.
    // A loaded machine can shoot the view before it settles: when more than
    // half of it changed, the pair is taken again.
    std::string strShown, strHidden;
    for (int iTry = 0; iTry < 3 && game.Running(); ++iTry) {
        strShown = Shoot(screen, 0, 0, 1280, 700);
        Console(screen, game, "r f space o b j", "> rf obj");
        // Slow builds draw the changed view a while later.
        strHidden = Shoot(screen, 0, 0, 1280, 700);
        for (int i = 0; i < 40 && Changed(strShown, strHidden) < 400 && game.Running(); ++i) {
            Wait(500);
            strHidden = Shoot(screen, 0, 0, 1280, 700);
        }
        Console(screen, game, "r f space o b j", "> rf obj");
        for (int i = 0; i < 40 && Changed(strShown, Shoot(screen, 0, 0, 1280, 700)) >= 400 && game.Running(); ++i)
            Wait(500);
        if (Changed(strShown, strHidden) < 1280 * 700 / 2)
            break;
        Wait(2000);
    }
    const std::string strObjects = m_Dir.Root() + "/objects.png";
    GameProcess::CommandOutput("compare -fuzz 3% " + strShown + " " + strHidden +
                               " -compose src -highlight-color white -lowlight-color black " + strObjects);
    std::vector<TBlob> objects = SelectionProcess::WhiteBlobs(strObjects, 200);
    ASSERT_GE(objects.size(), 2u) << Changed(strShown, strHidden) << " pixels differ\n"
                                  << GameProcess::ReadText(m_strLog);
    TBlob kCommander = objects.front();
    for (const TBlob& b : objects)
        if (b.m_lArea < kCommander.m_lArea)
            kCommander = b;

    // Nothing selected: the panel's first two buttons are empty.
    std::string strPanel = Shoot(screen);
    EXPECT_FALSE(SelectionProcess::IsNearColour(Pixel(strPanel, 919, 865), 128, 128, 128, 6));
    EXPECT_FALSE(SelectionProcess::IsNearColour(Pixel(strPanel, 957, 865), 220, 60, 60, 6));

    const std::vector<TBlob> before = MinimapSquares(screen);
    ASSERT_FALSE(before.empty());

    // The ground shows its texture's warm sand (red over blue), not the
    // blue-grey clear colour, at points clear of the objects and panels.
    for (const auto& [iX, iY] : {std::pair{200, 600}, std::pair{1000, 300}, std::pair{640, 200}, std::pair{300, 150}}) {
        const SelectionProcess::TRGB p = Pixel(strPanel, iX, iY);
        EXPECT_GT(p.r, p.b + 8) << iX << "," << iY << ": " << p.r << "," << p.g << "," << p.b;
    }
    // On the minimap the ground the main building sees (1,000 units, 10
    // pixels) is drawn: 6 pixels beside and 8 below its square it is not black.
    TBlob kBase = before.front();
    for (const TBlob& b : before)
        if (b.m_lArea > kBase.m_lArea)
            kBase = b;
    const std::string strMinimap = Shoot(screen, 0, 704, 256, 256);
    for (const auto& [iDX, iDY] : {std::pair{-6, 0}, std::pair{6, 0}, std::pair{0, 8}}) {
        const SelectionProcess::TRGB p = Pixel(strMinimap, int(kBase.m_dX) + iDX, int(kBase.m_dY) + iDY);
        EXPECT_GT(p.r + p.g + p.b, 60) << "beside the base square at " << kBase.m_dX << "," << kBase.m_dY;
    }

    // A drag 30 pixels around the commander's picture.
    const int iLeft = kCommander.m_iX - 30, iTop = kCommander.m_iY - 30;
    const int iRight = kCommander.m_iX + kCommander.m_iW + 30, iBottom = kCommander.m_iY + kCommander.m_iH + 30;
    Pointer(screen, iLeft, iTop);
    Wait(300);
    screen.Run("xdotool mousedown 1");
    Wait(300);
    Pointer(screen, (iLeft + iRight) / 2, (iTop + iBottom) / 2);
    Wait(300);
    Pointer(screen, iRight, iBottom);
    Wait(300);
    screen.Run("xdotool mouseup 1");
    bool bIcons = false;
    for (int i = 0; i < 20 && !bIcons && game.Running(); ++i) {
        Wait(500);
        strPanel = Shoot(screen);
        bIcons = SelectionProcess::IsNearColour(Pixel(strPanel, 919, 865), 128, 128, 128, 6) &&
                 SelectionProcess::IsNearColour(Pixel(strPanel, 957, 865), 220, 60, 60, 6);
    }
    EXPECT_TRUE(bIcons) << "commander at " << kCommander.m_dX << "," << kCommander.m_dY;

    // A right click on the ground below and right of it.
    const int iTargetX = int(kCommander.m_dX) + 130, iTargetY = int(kCommander.m_dY) + 110;
    Pointer(screen, iTargetX, iTargetY);
    Wait(300);
    screen.Run("xdotool click 3");
    Wait(300);
    Pointer(screen, 640, 480);

    // The square that moved: one of now that was not there before, and one
    // of before that is gone; once the squares stand still for 3 s (slow
    // builds walk in slow motion).
    TBlob kMoved, kLeft;
    bool bMoved = false;
    std::vector<TBlob> after, last;
    int iStill = 0;
    for (int i = 0; i < 90 && iStill < 3 && game.Running(); ++i) {
        Wait(1000);
        after = MinimapSquares(screen);
        bool bSame = !last.empty() && after.size() == last.size();
        for (size_t k = 0; bSame && k < after.size(); ++k)
            bSame = SelectionProcess::Near(after[k], last[k], 0.01);
        last = after;
        iStill = bSame ? iStill + 1 : 0;
    }
    for (const TBlob& a : after) {
        bool bWasThere = false;
        for (const TBlob& b : before)
            bWasThere = bWasThere || SelectionProcess::Near(a, b, 1.0);
        if (!bWasThere) {
            kMoved = a;
            bMoved = true;
        }
    }
    for (const TBlob& b : before) {
        bool bStays = false;
        for (const TBlob& a : after)
            bStays = bStays || SelectionProcess::Near(a, b, 1.0);
        if (!bStays)
            kLeft = b;
    }
    ASSERT_TRUE(bMoved) << before.size() << " squares before, " << after.size() << " after";

    // Leaving the map writes the demo recording.
    const std::string strDemo = m_Dir.Root() + "/local/Capture/Demo.exd";
    std::filesystem::remove(strDemo);
    Pointer(screen, 1160, 40);
    Wait(300);
    screen.Run("xdotool click 1");
    for (int i = 0; i < 60 && !std::filesystem::exists(strDemo) && game.Running(); ++i)
        Wait(500);
    Wait(500);
    const std::string strRecording = GameProcess::ReadText(strDemo);
    ASSERT_FALSE(strRecording.empty()) << GameProcess::ReadText(m_strLog);

    // Exactly one event, for one actor, at a ground point.
    size_t uEvents = 0;
    for (size_t u = strRecording.find("[#"); u != std::string::npos; u = strRecording.find("[#", u + 2))
        ++uEvents;
    EXPECT_EQ(uEvents, 1u) << strRecording;
    EXPECT_NE(strRecording.find("actors_count = char: 1"), std::string::npos) << strRecording;
    const size_t uPoint = strRecording.find("pt = xpoint3: ");
    ASSERT_NE(uPoint, std::string::npos) << strRecording;
    double dX = 0.0, dY = 0.0, dZ = 0.0;
    ASSERT_EQ(std::sscanf(strRecording.c_str() + uPoint + 14, "%lf,%lf,%lf", &dX, &dY, &dZ), 3) << strRecording;

    // The commander's square stands where the point is on the minimap, and
    // it came from elsewhere.
    const double dMapX = dX / 100.0, dMapY = 256.0 - dY / 100.0;
    EXPECT_NEAR(kMoved.m_dX, dMapX, 2.0) << "point " << dX << "," << dY << ", square at " << kMoved.m_dX << ","
                                         << kMoved.m_dY << " of " << after.size();
    EXPECT_NEAR(kMoved.m_dY, dMapY, 2.0) << "point " << dX << "," << dY << ", square at " << kMoved.m_dX << ","
                                         << kMoved.m_dY << " of " << after.size();
    EXPECT_GT(std::hypot(kLeft.m_dX - kMoved.m_dX, kLeft.m_dY - kMoved.m_dY), 2.5);
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}
