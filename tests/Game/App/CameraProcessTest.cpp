// The in-game view of the game with its default data on an X server of its
// own: after "Skirmish" the pointer at the left edge of the window scrolls
// the picture, the Right key held moves it, the wheel zooms in
// three notches and no further out than the start, and the console's camera
// command names the in-game view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/Game/App/GameWindowRun.h"

namespace CameraProcess
{
class CameraRun : public GameProcess::WindowRun
{
protected:
    CameraRun() : WindowRun("camera_process") {}
};
}  // namespace CameraProcess

using CameraProcess::CameraRun;

// The menu's "Skirmish" row spans 480..800 x 420..468 of the 1280 x 960
// window. What the view does is read from pictures: a still view changes
// only where the scene animates (the baseline), a moved one almost
// everywhere.
TEST_F(CameraRun, EdgeKeysAndWheelMoveTheInGameViewOfASkirmish)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    ASSERT_NO_FATAL_FAILURE(StartSkirmish(screen, game));

    const long lPixels = 1280L * 960L;
    // The minimap's picture comes a while after the start on a slow build:
    // the view counts as still once two pictures 600 ms apart agree.
    long lBaseline = -1;
    for (int i = 0; i < 30 && (lBaseline < 0 || lBaseline >= lPixels / 200); i++) {
        const std::string strStill = Shoot(screen);
        Wait(600);
        lBaseline = Changed(strStill, Shoot(screen));
    }
    ASSERT_GE(lBaseline, 0);
    ASSERT_LT(lBaseline, lPixels / 200) << "the still view changes by itself";
    const long lMoved = std::max(lPixels / 50, 4 * lBaseline);
    // A slow build draws a frame a second or less: after an input that moves
    // the view, the picture is taken once it has moved and then stands still
    // (or after 20 s); one that must not move it gets 3 s to show a change.
    auto MovedFrom = [&](const std::string& strFrom) {
        std::string strNow = Shoot(screen);
        for (int i = 0; i < 40 && Changed(strFrom, strNow) <= lMoved; ++i) {
            Wait(500);
            strNow = Shoot(screen);
        }
        for (int i = 0; i < 10; ++i) {
            Wait(1000);
            std::string strNext = Shoot(screen);
            const bool bStill = Changed(strNow, strNext) < lMoved;
            strNow = std::move(strNext);
            if (bStill)
                break;
        }
        return strNow;
    };

    // The pointer at the window's left edge scrolls the view to the map's
    // left bound, where the map's end shows; Right held for a second then
    // takes it back inside.
    const std::string strBeforeEdge = Shoot(screen);
    Pointer(screen, 0, 480);
    Wait(3000);
    Pointer(screen, 640, 480);
    Wait(300);
    const std::string strAfterEdge = Shoot(screen);
    EXPECT_GT(Changed(strBeforeEdge, strAfterEdge), lMoved);
    screen.Run("xdotool keydown Right");
    Wait(1000);
    for (int i = 0; i < 30 && Changed(strAfterEdge, Shoot(screen)) <= lMoved; ++i)
        Wait(500);
    screen.Run("xdotool keyup Right");
    EXPECT_GT(Changed(strAfterEdge, MovedFrom(strAfterEdge)), lMoved);

    // The view starts at its farthest: the wheel towards the player (button
    // 5) changes nothing, three notches away from the player (button 4) zoom
    // in to the nearest, and a fourth changes nothing.
    std::string strBefore = Shoot(screen);
    screen.Run("xdotool click 5");
    Wait(3000);
    std::string strAfter = Shoot(screen);
    EXPECT_LT(Changed(strBefore, strAfter), lMoved) << "zoomed out beyond the start";
    for (int i = 0; i < 3; ++i) {
        strBefore = strAfter;
        screen.Run("xdotool click 4");
        strAfter = MovedFrom(strBefore);
        EXPECT_GT(Changed(strBefore, strAfter), lMoved) << "notch " << i + 1;
    }
    strBefore = strAfter;
    screen.Run("xdotool click 4");
    Wait(3000);
    EXPECT_LT(Changed(strBefore, Shoot(screen)), lMoved) << "zoomed in beyond the nearest";

    // The console names the view the map start chose.
    screen.Run("xdotool key --delay 60 grave");
    Wait(500);
    screen.Run("xdotool key --delay 60 c a m e r a Return");
    EXPECT_TRUE(WaitForLog(game, "Camera Mode: play", 60)) << GameProcess::ReadText(m_strLog);
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}
