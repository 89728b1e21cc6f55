// The in-game view of the game with its default data on an X server of its
// own: after "Skirmish" the pointer at the left edge of the window scrolls
// the picture, the Right key held for a second moves it, the wheel zooms in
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

#include "tests/gameapp/GameProcess.h"

namespace CameraProcess
{
class CameraRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strQuandor = GameProcess::QuandorPath();
        ASSERT_TRUE(std::filesystem::exists(m_strQuandor)) << m_strQuandor;
        std::filesystem::create_directories(m_Dir.Root() + "/runtime");
        std::filesystem::create_directories(m_Dir.Root() + "/local/Cfg");
        std::filesystem::copy_file(GameProcess::s_strRoot + "/tools/run/Settings.ini",
                                   m_Dir.Root() + "/local/Cfg/Settings.ini");
    }
    // The window's picture, 1280 x 960 from its origin, in a file of its own.
    std::string Shoot(const GameProcess::XvfbServer& screen)
    {
        const std::string strShot = m_Dir.Root() + "/shot" + std::to_string(++m_iShots) + ".png";
        screen.Run("import -window root -crop 1280x960+" + std::to_string(m_iOriginX) + "+" +
                   std::to_string(m_iOriginY) + " +repage " + strShot);
        return strShot;
    }
    // Pixels of two shots that differ by more than a hundredth of the range.
    static long Changed(const std::string& strA, const std::string& strB)
    {
        const std::string strOut =
            GameProcess::CommandOutput("compare -metric AE -fuzz 1% " + strA + " " + strB + " null: 2>&1");
        return strOut.empty() ? -1 : long(std::strtod(strOut.c_str(), nullptr));
    }
    bool WaitForLog(GameProcess::Child& game, const std::string& strText, int iSeconds)
    {
        for (int i = 0; i < iSeconds * 4 && game.Running(); ++i) {
            if (GameProcess::ReadText(m_strLog).find(strText) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return GameProcess::ReadText(m_strLog).find(strText) != std::string::npos;
    }
    void Pointer(const GameProcess::XvfbServer& screen, int iX, int iY)
    {
        screen.Run("xdotool mousemove --window " + m_strWindow + " " + std::to_string(iX) + " " + std::to_string(iY));
    }
    static void Wait(int iMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(iMilliseconds)); }

    TestTempDir m_Dir{"camera_process"};
    std::string m_strQuandor;
    std::string m_strLog;
    std::string m_strWindow;
    int m_iOriginX = 0, m_iOriginY = 0;
    int m_iShots = 0;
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
    m_strLog = m_Dir.Root() + "/run.log";
    GameProcess::Child game({m_strQuandor, "-local_dir", m_Dir.Root() + "/local/"},
                            {"XDG_RUNTIME_DIR=" + m_Dir.Root() + "/runtime", "XDG_DATA_HOME=" + m_Dir.Root() + "/data",
                             "DISPLAY=" + screen.Display(), "ASAN_OPTIONS=detect_leaks=0"},
                            m_strLog);
    ASSERT_TRUE(game.Started());
    std::string strIds;
    for (int i = 0; i < 300 && strIds.empty() && game.Running(); ++i) {
        strIds = screen.Run("xdotool search --onlyvisible --name '^Quandor$'");
        if (strIds.empty())
            Wait(100);
    }
    m_strWindow = strIds.substr(0, strIds.find('\n'));
    ASSERT_FALSE(m_strWindow.empty()) << GameProcess::ReadText(m_strLog);
    const std::string strGeometry = screen.Run("xdotool getwindowgeometry " + m_strWindow);
    const size_t uAt = strGeometry.find("Position: ");
    ASSERT_NE(uAt, std::string::npos) << strGeometry;
    ASSERT_EQ(std::sscanf(strGeometry.c_str() + uAt + 10, "%d,%d", &m_iOriginX, &m_iOriginY), 2) << strGeometry;
    screen.Run("xdotool windowfocus --sync " + m_strWindow);

    // The menu's row answers once the menu is up: clicked until the map loads.
    bool bLoaded = false;
    for (int i = 0; i < 20 && !bLoaded && game.Running(); ++i) {
        Pointer(screen, 640, 444);
        Wait(300);
        screen.Run("xdotool click 1");
        bLoaded = WaitForLog(game, "Map loaded in", 6);
    }
    ASSERT_TRUE(bLoaded) << GameProcess::ReadText(m_strLog);
    Pointer(screen, 640, 480);
    Wait(3000);

    const long lPixels = 1280L * 960L;
    const std::string strStill = Shoot(screen);
    Wait(600);
    const long lBaseline = Changed(strStill, Shoot(screen));
    ASSERT_GE(lBaseline, 0);
    ASSERT_LT(lBaseline, lPixels / 200) << "the still view changes by itself";
    const long lMoved = std::max(lPixels / 50, 4 * lBaseline);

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
    screen.Run("xdotool keyup Right");
    Wait(300);
    EXPECT_GT(Changed(strAfterEdge, Shoot(screen)), lMoved);

    // The view starts at its farthest: the wheel towards the player (button
    // 5) changes nothing, three notches away from the player (button 4) zoom
    // in to the nearest, and a fourth changes nothing.
    std::string strBefore = Shoot(screen);
    screen.Run("xdotool click 5");
    Wait(500);
    std::string strAfter = Shoot(screen);
    EXPECT_LT(Changed(strBefore, strAfter), lMoved) << "zoomed out beyond the start";
    for (int i = 0; i < 3; ++i) {
        strBefore = strAfter;
        screen.Run("xdotool click 4");
        Wait(500);
        strAfter = Shoot(screen);
        EXPECT_GT(Changed(strBefore, strAfter), lMoved) << "notch " << i + 1;
    }
    strBefore = strAfter;
    screen.Run("xdotool click 4");
    Wait(500);
    EXPECT_LT(Changed(strBefore, Shoot(screen)), lMoved) << "zoomed in beyond the nearest";

    // The console names the view the map start chose.
    screen.Run("xdotool key --delay 60 grave");
    Wait(500);
    screen.Run("xdotool key --delay 60 c a m e r a Return");
    EXPECT_TRUE(WaitForLog(game, "Camera Mode: play", 10)) << GameProcess::ReadText(m_strLog);
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}
