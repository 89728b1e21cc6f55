// The game with its default interface data on an X server of its own: the
// logo plays first, where the menu will be; then the main menu is drawn
// where its anchors put it, a click on "About" shows the About window,
// "Back" brings the menu back, the "Quit" button turns lighter under the
// pointer and darker while pressed, and its click ends the game with 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/Game/App/GameProcess.h"

namespace MenuProcess
{
using namespace GameProcess;

using TPixel = GameProcess::TScreenRGB;

TPixel PixelOf(const std::string& strShot, int iX, int iY)
{
    return GameProcess::ScreenRGB(strShot, iX, iY);
}

::testing::AssertionResult Near(const TPixel& p, int r, int g, int b)
{
    if (std::abs(p.r - r) <= 2 && std::abs(p.g - g) <= 2 && std::abs(p.b - b) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << p.r << "," << p.g << "," << p.b << " is not " << r << ","
                                         << g << "," << b << " within 2";
}

class MenuRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strQuandor = QuandorPath();
        ASSERT_TRUE(std::filesystem::exists(m_strQuandor)) << m_strQuandor;
        std::filesystem::create_directories(m_Dir.Root() + "/runtime");
        std::filesystem::create_directories(m_Dir.Root() + "/local/Cfg");
        std::filesystem::copy_file(s_strRoot + "/tools/run/Settings.ini", m_Dir.Root() + "/local/Cfg/Settings.ini");
    }

    // Screenshots until the pixel (window coordinates) is near the colour.
    TPixel WaitForPixel(const XvfbServer& screen, Child& game, int iX, int iY, int r, int g, int b)
    {
        const std::string strShot = m_Dir.Root() + "/screen.png";
        TPixel p;
        for (int i = 0; i < 60 && game.Running(); ++i) {
            screen.Run("import -window root " + strShot);
            p = PixelOf(strShot, m_iOriginX + iX, m_iOriginY + iY);
            if (Near(p, r, g, b))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return p;
    }
    void Click(const XvfbServer& screen, int iX, int iY)
    {
        screen.Run("xdotool mousemove --window " + m_strWindow + " " + std::to_string(iX) + " " + std::to_string(iY));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        screen.Run("xdotool click 1");
    }

    TestTempDir m_Dir{"menu"};
    std::string m_strQuandor;
    std::string m_strWindow;
    int m_iOriginX = 0, m_iOriginY = 0;
};
}  // namespace MenuProcess

using MenuProcess::MenuRun;
using MenuProcess::Near;

// In a 1280 x 960 window the virtual size is the screen's. The menu (400 x
// 360, centred) spans 440..840 x 300..660; its "Skirmish" row (320 x 48, 120
// below its top) 480..800 x 420..468, "About" 480..800 x 490..538, "Quit"
// 480..800 x 560..608. About
// (500 x 300, centred) spans 390..890 x 330..630 with "Back" at 480..800 x
// 552..600. Behind them the campaign globe turns on the dark blue of space,
// the globe map's fog (0.02, 0.03, 0.08): (5, 8, 20); the globe's disc
// (about 500 across, at the centre) does not reach the points read here.
TEST_F(MenuRun, TheMenuShowsAboutAndQuitsWithZero)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    const std::string strLog = m_Dir.Root() + "/run.log";
    GameProcess::Child game({m_strQuandor, "-local_dir", m_Dir.Root() + "/local/"},
                              {"XDG_RUNTIME_DIR=" + m_Dir.Root() + "/runtime", "XDG_DATA_HOME=" + m_Dir.Root() + "/data",
                               "DISPLAY=" + screen.Display(), "ASAN_OPTIONS=detect_leaks=0"},
                              strLog);
    ASSERT_TRUE(game.Started());
    std::string strIds;
    for (int i = 0; i < 300 && strIds.empty() && game.Running(); ++i) {
        strIds = screen.Run("xdotool search --onlyvisible --name '^Quandor$'");
        if (strIds.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_strWindow = strIds.substr(0, strIds.find('\n'));
    ASSERT_FALSE(m_strWindow.empty()) << GameProcess::ReadText(strLog);
    // "Position: x,y (screen: 0)".
    const std::string strGeometry = screen.Run("xdotool getwindowgeometry " + m_strWindow);
    const size_t uAt = strGeometry.find("Position: ");
    ASSERT_NE(uAt, std::string::npos) << strGeometry;
    ASSERT_EQ(std::sscanf(strGeometry.c_str() + uAt + 10, "%d,%d", &m_iOriginX, &m_iOriginY), 2) << strGeometry;

    // The logo's centre: its gold square (red from 120 up, green three
    // quarters of it, blue 40), up and left of the pointer that rests in
    // the middle, while the menu's rows are not drawn yet.
    const std::string strShot = m_Dir.Root() + "/logo.png";
    const std::string strCrop = "200x100+" + std::to_string(m_iOriginX + 440) + "+" + std::to_string(m_iOriginY + 420);
    bool bLogo = false;
    MenuProcess::TPixel kRowDuringLogo;
    for (int i = 0; i < 200 && !bLogo && game.Running(); ++i) {
        screen.Run("import -window root -crop " + strCrop + " +repage " + strShot);
        const MenuProcess::TPixel c = MenuProcess::PixelOf(strShot, 180, 45);
        bLogo = c.r >= 110 && std::abs(c.g - c.r * 3 / 4) <= 12 && std::abs(c.b - 40) <= 12;
        kRowDuringLogo = MenuProcess::PixelOf(strShot, 44, 10);
    }
    ASSERT_TRUE(bLogo) << GameProcess::ReadText(strLog);
    EXPECT_FALSE(MenuProcess::Near(kRowDuringLogo, 60, 70, 90));

    // The menu's background below its rows, and its edges.
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 450, 650, 25, 30, 40), 25, 30, 40)) << GameProcess::ReadText(strLog);
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 437, 650, 5, 8, 20), 5, 8, 20));
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 450, 663, 5, 8, 20), 5, 8, 20));
    // The About row's background beside its centred label.
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 484, 494, 60, 70, 90), 60, 70, 90));

    Click(screen, 640, 514);
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 395, 335, 30, 40, 30), 30, 40, 30));
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 450, 650, 5, 8, 20), 5, 8, 20));

    Click(screen, 640, 576);
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 450, 650, 25, 30, 40), 25, 30, 40));

    // The rows' colours: normal 60, 70, 90; under the pointer 90, 105, 135;
    // pressed 35, 40, 55. Back's place is over Quit's row: the pointer moves
    // off the menu first.
    screen.Run("xdotool mousemove --window " + m_strWindow + " 100 100");
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 484, 564, 60, 70, 90), 60, 70, 90));
    screen.Run("xdotool mousemove --window " + m_strWindow + " 640 584");
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 484, 564, 90, 105, 135), 90, 105, 135));
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 484, 494, 60, 70, 90), 60, 70, 90));
    screen.Run("xdotool mousedown 1");
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 484, 564, 35, 40, 55), 35, 40, 55));
    EXPECT_TRUE(game.Running()) << "the press alone does not click";
    screen.Run("xdotool mouseup 1");
    EXPECT_EQ(game.Wait(60), 0) << GameProcess::ReadText(strLog);
}
