// The game with its default data on an X server of its own: the console key
// (the key left of 1, typing the grave accent) opens the console window over
// the upper half of the window, "help" typed into it lists the commands, and
// the key closes it again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/gameapp/GameProcess.h"

namespace ConsoleProcess
{
struct TRGB
{
    int r = -1, g = -1, b = -1;
};

bool IsNear(const TRGB& p, const TRGB& want, int iTolerance)
{
    return std::abs(p.r - want.r) <= iTolerance && std::abs(p.g - want.g) <= iTolerance &&
           std::abs(p.b - want.b) <= iTolerance;
}

class ConsoleRun : public ::testing::Test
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
    TRGB Pixel(const GameProcess::XvfbServer& screen, int iX, int iY)
    {
        const std::string strShot = m_Dir.Root() + "/screen.png";
        screen.Run("import -window root " + strShot);
        TRGB p;
        std::sscanf(GameProcess::ScreenPixel(strShot, m_iOriginX + iX, m_iOriginY + iY).c_str(), "%d,%d,%d", &p.r,
                    &p.g, &p.b);
        return p;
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
    // Waits until the log holds the text.
    bool WaitForLog(GameProcess::Child& game, const std::string& strLog, const std::string& strText)
    {
        for (int i = 0; i < 60 && game.Running(); ++i)
        {
            if (GameProcess::ReadText(strLog).find(strText) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return GameProcess::ReadText(strLog).find(strText) != std::string::npos;
    }
    void Keys(const GameProcess::XvfbServer& screen, const std::string& strKeys)
    {
        screen.Run("xdotool key --delay 60 " + strKeys);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    TestTempDir m_Dir{"console"};
    std::string m_strQuandor;
    std::string m_strWindow;
    int m_iOriginX = 0, m_iOriginY = 0;
};
}  // namespace ConsoleProcess

using ConsoleProcess::ConsoleRun;
using ConsoleProcess::TRGB;

// The window is 1280 x 960 and the interface as large: the console covers
// 0..1280 x 0..480, its back colour (0.02, 0.03, 0.06) at 0.8 over the grey
// 0.5 of the scene gives about (30, 32, 38). The point (100, 100) lies
// outside the menu.
TEST_F(ConsoleRun, TheConsoleKeyOpensTheConsoleWhichRunsHelpAndClosesAgain)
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
    for (int i = 0; i < 300 && strIds.empty() && game.Running(); ++i)
    {
        strIds = screen.Run("xdotool search --onlyvisible --name '^Quandor$'");
        if (strIds.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_strWindow = strIds.substr(0, strIds.find('\n'));
    ASSERT_FALSE(m_strWindow.empty()) << GameProcess::ReadText(strLog);
    const std::string strGeometry = screen.Run("xdotool getwindowgeometry " + m_strWindow);
    const size_t uAt = strGeometry.find("Position: ");
    ASSERT_NE(uAt, std::string::npos) << strGeometry;
    ASSERT_EQ(std::sscanf(strGeometry.c_str() + uAt + 10, "%d,%d", &m_iOriginX, &m_iOriginY), 2) << strGeometry;

    const TRGB kGrey{128, 128, 128}, kConsole{30, 32, 38};
    ASSERT_TRUE(IsNear(WaitFor(screen, game, 100, 100, kGrey), kGrey, 4)) << GameProcess::ReadText(strLog);
    screen.Run("xdotool mousemove --window " + m_strWindow + " 640 900");
    screen.Run("xdotool windowfocus --sync " + m_strWindow);

    Keys(screen, "grave");
    const TRGB kOpen = WaitFor(screen, game, 100, 100, kConsole);
    EXPECT_TRUE(IsNear(kOpen, kConsole, 4)) << kOpen.r << "," << kOpen.g << "," << kOpen.b << "\n"
                                            << GameProcess::ReadText(strLog);
    // Below the console the scene shows as before.
    EXPECT_TRUE(IsNear(Pixel(screen, 100, 700), kGrey, 4));

    Keys(screen, "h e l p Return");
    EXPECT_TRUE(WaitForLog(game, strLog, "> help")) << GameProcess::ReadText(strLog);
    EXPECT_TRUE(WaitForLog(game, strLog, "console - opens the console window"));
    // The grave accent the key typed did not reach the edit line.
    EXPECT_EQ(GameProcess::ReadText(strLog).find("> `"), std::string::npos);

    Keys(screen, "grave");
    const TRGB kClosed = WaitFor(screen, game, 100, 100, kGrey);
    EXPECT_TRUE(IsNear(kClosed, kGrey, 4)) << kClosed.r << "," << kClosed.g << "," << kClosed.b;
    EXPECT_TRUE(WaitForLog(game, strLog, "Console window closed"));

    EXPECT_TRUE(game.Running());
}
