// The game with its default data on an X server of its own, started with a
// stored profile whose stash holds an item: the profile screen shows the
// item's icon, and a drag with the mouse moves it into a commander slot
// with the item's drag cursor at the pointer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/Game/App/GameWindowRun.h"
#include "tests/TestPython.h"

namespace ProfileDragProcess
{
using TDragRGB = GameProcess::TScreenRGB;

bool IsNearRGB(const TDragRGB& p, const TDragRGB& want, int iTolerance)
{
    return std::abs(p.r - want.r) <= iTolerance && std::abs(p.g - want.g) <= iTolerance &&
           std::abs(p.b - want.b) <= iTolerance;
}

class ProfileDragRun : public GameProcess::WindowRun
{
protected:
    ProfileDragRun() : WindowRun("profiledrag") {}
    TDragRGB PixelOf(const std::string& strShot, int iX, int iY)
    {
        return GameProcess::ScreenRGB(strShot, iX, iY);
    }
};
}  // namespace ProfileDragProcess

using ProfileDragProcess::IsNearRGB;
using ProfileDragProcess::ProfileDragRun;
using ProfileDragProcess::TDragRGB;

// The 1280 x 960 window: the menu's "Profile" row (320 x 48 at 20, 16 of the
// 360 x 220 panel left-anchored at 40 and centred upright) spans 60..380 x
// 386..434. The 440 x 300 profile screen is centred at 420..860 x 330..630:
// its first commander slot (64 x 64 at 20, 60) spans 440..504 x 390..454,
// its first stash slot (at 20, 150) 440..504 x 480..544. An empty slot is
// (45, 50, 60); an item's icon has a white diamond in its middle. The drag
// begins once the held pointer has moved more than 10 pixels.
TEST_F(ProfileDragRun, ADragMovesTheStashItemIntoACommanderSlot)
{
    const std::string strTool = GameProcess::s_strRoot + "/tools/profile_writer.py";
    std::filesystem::create_directories(m_Dir.Root() + "/local/profiles");
    ASSERT_EQ(std::system((TestPython() + " " + strTool + " " + m_Dir.Root() + "/local/profiles/dragger.local.acc" +
                           " Dragger --slot REWARDS:1:#102")
                              .c_str()),
              0);
    {
        std::ofstream settings(m_Dir.Root() + "/local/Cfg/Settings.ini", std::ios::app);
        // The software cursor draws the chosen cursor: the X server's own
        // cursor is left out of screenshots.
        settings << "player = Dragger\nlocal = 1\nsoftware_cursor = 1\n";
    }
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    ASSERT_TRUE(WaitForLog(game, "Profile \"Dragger\" logged in", 30)) << GameProcess::ReadText(m_strLog);
    screen.Run("xdotool windowfocus --sync " + m_strWindow);

    const TDragRGB kEmpty{45, 50, 60}, kWhite{255, 255, 255};
    // The profile row is clicked until the screen shows its stash.
    bool bOpen = false;
    for (int i = 0; i < 40 && !bOpen && game.Running(); ++i) {
        Pointer(screen, 220, 410);
        Wait(300);
        screen.Run("xdotool click 1");
        Wait(500);
        Pointer(screen, 700, 900);
        Wait(300);
        bOpen = IsNearRGB(PixelOf(Shoot(screen), 472, 512), kWhite, 8);
    }
    ASSERT_TRUE(bOpen) << GameProcess::ReadText(m_strLog);
    const std::string strBefore = Shoot(screen);
    EXPECT_TRUE(IsNearRGB(PixelOf(strBefore, 472, 422), kEmpty, 4));
    EXPECT_TRUE(IsNearRGB(PixelOf(strBefore, 502, 452), kEmpty, 4));

    Pointer(screen, 472, 512);
    Wait(300);
    screen.Run("xdotool mousedown 1");
    Pointer(screen, 472, 505);
    Wait(500);
    // 7 pixels held: no drag yet.
    EXPECT_EQ(GameProcess::ReadText(m_strLog).find("Item drag begins"), std::string::npos);
    for (int y = 500; y >= 422; y -= 13) {
        Pointer(screen, 472, y);
        Wait(60);
    }
    Pointer(screen, 472, 422);
    // Still held, the drag has begun.
    EXPECT_TRUE(WaitForLog(game, "Item drag begins", 60)) << GameProcess::ReadText(m_strLog);
    // The drag cursor's picture hangs from the pointer (its hot spot at the
    // top left): its 2-pixel gold frame (230, 190, 60) at (30, 30) and
    // (31, 16) of the picture, over the empty commander slot.
    const TDragRGB kGold{230, 190, 60};
    Wait(500);
    const std::string strDragging = Shoot(screen);
    EXPECT_TRUE(IsNearRGB(PixelOf(strDragging, 502, 452), kGold, 8));
    EXPECT_TRUE(IsNearRGB(PixelOf(strDragging, 503, 438), kGold, 8));
    screen.Run("xdotool mouseup 1");
    Wait(500);
    Pointer(screen, 700, 900);
    Wait(700);

    const std::string strAfter = Shoot(screen);
    EXPECT_TRUE(IsNearRGB(PixelOf(strAfter, 472, 422), kWhite, 8)) << GameProcess::ReadText(m_strLog);
    EXPECT_TRUE(IsNearRGB(PixelOf(strAfter, 472, 512), kEmpty, 4));
    EXPECT_TRUE(game.Running());
}
