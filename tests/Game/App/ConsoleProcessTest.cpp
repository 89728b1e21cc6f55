// The game with its default data on an X server of its own: the console key
// (the key left of 1, typing the grave accent) opens the console window over
// the upper half of the window, "help" typed into it lists the commands, and
// the key closes it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/Game/App/GameWindowRun.h"

namespace ConsoleProcess
{
using TRGB = GameProcess::TScreenRGB;

bool IsNear(const TRGB& p, const TRGB& want, int iTolerance)
{
    return std::abs(p.r - want.r) <= iTolerance && std::abs(p.g - want.g) <= iTolerance &&
           std::abs(p.b - want.b) <= iTolerance;
}

class ConsoleRun : public GameProcess::WindowRun
{
protected:
    ConsoleRun() : WindowRun("console") {}
    TRGB Pixel(const GameProcess::XvfbServer& screen, int iX, int iY)
    {
        const std::string strShot = m_Dir.Root() + "/screen.png";
        screen.Run("import -window root " + strShot);
        return GameProcess::ScreenRGB(strShot, m_iOriginX + iX, m_iOriginY + iY);
    }
    // Screenshots until the window pixel is near the colour.
    TRGB WaitFor(const GameProcess::XvfbServer& screen, GameProcess::Child& game, int iX, int iY, TRGB want)
    {
        TRGB p;
        for (int i = 0; i < 60 && game.Running(); ++i)
        {
            p = Pixel(screen, iX, iY);
            if (IsNear(p, want, 4))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return p;
    }
    void Keys(const GameProcess::XvfbServer& screen, const std::string& strKeys)
    {
        screen.Run("xdotool key --delay 60 " + strKeys);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
};
}  // namespace ConsoleProcess

using ConsoleProcess::ConsoleRun;
using ConsoleProcess::IsNear;
using ConsoleProcess::TRGB;

// The window is 1280 x 960 and the interface as large: the console covers
// 0..1280 x 0..480, its back colour (0.02, 0.03, 0.06) at 0.8 over the
// scene. Behind the menu the scene is the campaign globe on the dark blue of
// space, (5, 8, 20), which (100, 100) and (100, 700) show; (420, 420) lies
// on the globe's disc (about 500 across, at the centre) left of the menu,
// where the console's colour over the lit globe differs from the globe
// alone.
TEST_F(ConsoleRun, TheConsoleKeyOpensTheConsoleWhichRunsHelpAndClosesAgain)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));

    const TRGB kSpace{5, 8, 20};
    ASSERT_TRUE(IsNear(WaitFor(screen, game, 100, 100, kSpace), kSpace, 4)) << GameProcess::ReadText(m_strLog);
    screen.Run("xdotool mousemove --window " + m_strWindow + " 640 900");
    screen.Run("xdotool windowfocus --sync " + m_strWindow);
    // The globe's look settles (its lighting and bloom come with its window).
    TRGB kGlobe = Pixel(screen, 420, 420);
    for (int i = 0; i < 30 && game.Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const TRGB kNext = Pixel(screen, 420, 420);
        const bool bSettled = IsNear(kNext, kGlobe, 2);
        kGlobe = kNext;
        if (bSettled)
            break;
    }
    ASSERT_GT(std::max({kGlobe.r, kGlobe.g, kGlobe.b}), 30) << kGlobe.r << "," << kGlobe.g << "," << kGlobe.b;
    // The globe turns on while a slow build opens the console: over it, the
    // pixel is the console's colour at 0.8 over some globe colour, each
    // channel within 0.8 x back .. 0.8 x back + 0.2 x 255, and darker than
    // the globe was.
    auto Over = [&](const TRGB& p) {
        const double adBack[] = {5.1, 7.65, 15.3};
        const int aiP[] = {p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c)
            if (aiP[c] < 0.8 * adBack[c] - 3.0 || aiP[c] > 0.8 * adBack[c] + 0.2 * 255.0 + 3.0)
                return false;
        return std::max({p.r, p.g, p.b}) + 4 < std::max({kGlobe.r, kGlobe.g, kGlobe.b});
    };

    Keys(screen, "grave");
    TRGB kOpen = Pixel(screen, 420, 420);
    for (int i = 0; i < 60 && game.Running() && !Over(kOpen); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kOpen = Pixel(screen, 420, 420);
    }
    EXPECT_TRUE(Over(kOpen)) << kOpen.r << "," << kOpen.g << "," << kOpen.b << " over " << kGlobe.r << ","
                             << kGlobe.g << "," << kGlobe.b << "\n"
                             << GameProcess::ReadText(m_strLog);
    // Below the console the scene shows as before.
    EXPECT_TRUE(IsNear(Pixel(screen, 100, 700), kSpace, 4));

    Keys(screen, "h e l p Return");
    EXPECT_TRUE(WaitForLog(game, "> help", 60)) << GameProcess::ReadText(m_strLog);
    EXPECT_TRUE(WaitForLog(game, "console - opens the console window", 60));
    // The grave accent the key typed did not reach the edit line.
    EXPECT_EQ(GameProcess::ReadText(m_strLog).find("> `"), std::string::npos);

    // Closed, the globe shows undimmed again (turned a little meanwhile).
    Keys(screen, "grave");
    TRGB kClosed;
    for (int i = 0; i < 60 && game.Running(); ++i) {
        kClosed = Pixel(screen, 420, 420);
        if (!Over(kClosed))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_FALSE(Over(kClosed)) << kClosed.r << "," << kClosed.g << "," << kClosed.b;
    EXPECT_GT(std::max({kClosed.r, kClosed.g, kClosed.b}), 30);
    EXPECT_TRUE(WaitForLog(game, "Console window closed", 60));

    EXPECT_TRUE(game.Running());
}
