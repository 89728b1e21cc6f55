// The game executable run as a player runs it: the tool mode's exit code,
// the single-instance guard, and a windowed run on an X server of its own
// that a scripted close ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/OSInstanceLock.h"
#include "tests/Game/App/GameProcess.h"
#include "tests/TestPython.h"

namespace
{
using namespace GameProcess;

class ProcessRun : public ::testing::Test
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

    std::vector<std::string> Env(const std::string& strDisplay = "") const
    {
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + m_Dir.Root() + "/runtime",
                                        "XDG_DATA_HOME=" + m_Dir.Root() + "/data"};
        if (strDisplay.empty()) {
            env.push_back("SDL_VIDEODRIVER=offscreen");
        } else {
            env.push_back("DISPLAY=" + strDisplay);
            // The GL driver unloads with its last context, and what it kept
            // then shows as leaks of an unknown module in sanitizer builds;
            // the classes the run uses are leak-checked in-process.
            env.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
        return env;
    }
    std::string Log() const { return m_Dir.Root() + "/run.log"; }
    std::string LocalDir() const { return m_Dir.Root() + "/local/"; }

    TestTempDir m_Dir {"process"};
    std::string m_strQuandor;
};

// The game's windows that xwininfo lists with their sizes.
std::string QuandorWindows(const XvfbServer& server)
{
    std::string strList;
    const std::string strTree = server.Run("xwininfo -root -tree");
    size_t uAt = 0;
    while ((uAt = strTree.find("\"Quandor\"", uAt)) != std::string::npos) {
        const size_t uEnd = strTree.find('\n', uAt);
        strList += strTree.substr(uAt, uEnd - uAt) + "\n";
        uAt = uEnd;
    }
    return strList;
}


// "r,g,b" within 1 of the clear colour behind the menu: the globe map's
// fog, the (0.02, 0.03, 0.08) of space, is (5.1, 7.65, 20.4) of 255.
::testing::AssertionResult NearSpaceClear(const std::string& strPixel)
{
    int aiChannel[3] = {-1, -1, -1};
    if (sscanf(strPixel.c_str(), "%d,%d,%d", &aiChannel[0], &aiChannel[1], &aiChannel[2]) != 3)
        return ::testing::AssertionFailure() << "pixel \"" << strPixel << "\"";
    const double adClear[3] = {5.1, 7.65, 20.4};
    for (int i = 0; i < 3; ++i)
        if (std::abs(aiChannel[i] - adClear[i]) > 1.0)
            return ::testing::AssertionFailure() << "pixel " << strPixel << " is not 5.1,7.65,20.4 within 1";
    return ::testing::AssertionSuccess();
}
}

TEST_F(ProcessRun, ShaderPrecompilationEndsWith245)
{
    Child child({m_strQuandor, "precompileshaders"}, Env(), Log());
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(120), 245) << ReadText(Log());
}

TEST_F(ProcessRun, SecondInstanceEndsWith248WithoutAWindow)
{
    OSInstanceLock running;
    const std::string strRuntime = m_Dir.Root() + "/runtime";
    setenv("XDG_RUNTIME_DIR", strRuntime.c_str(), 1);
    ASSERT_EQ(running.Acquire("Quandor", nullptr), OSInstanceLock::LOCK_ACQUIRED);
    unsetenv("XDG_RUNTIME_DIR");
    Child child({m_strQuandor, "-local_dir", LocalDir()}, Env(), Log());
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(60), 248);
    const std::string strLog = ReadText(Log());
    EXPECT_NE(strLog.find("Quandor already running!"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("starting"), std::string::npos) << strLog;
}

TEST_F(ProcessRun, WindowedRunOpensItsWindowAndEndsWithZeroWhenClosed)
{
    XvfbServer server;
    ASSERT_TRUE(server.Ready());
    Child child({m_strQuandor, "-local_dir", LocalDir()}, Env(server.Display()), Log());
    ASSERT_TRUE(child.Started());
    std::string strWindows;
    for (int i = 0; i < 300 && strWindows.find("1280x960") == std::string::npos && child.Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        strWindows = QuandorWindows(server);
    }
    // On a miss the whole tree with the tool's errors tells what the screen held.
    EXPECT_NE(strWindows.find("1280x960"), std::string::npos)
        << strWindows << CommandOutput("DISPLAY=" + server.Display() + " xwininfo -root -tree 2>&1") << ReadText(Log());
    // A few frames, then the close a player's window manager would send.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(child.Running()) << ReadText(Log());
    const std::string strIds = server.Run("xdotool search --name '^Quandor$'");
    server.Run(
        TestPython() + " " + s_strRoot + "/tools/x11/close_window.py " + strIds.substr(0, strIds.find('\n')));
    EXPECT_EQ(child.Wait(60), 0) << ReadText(Log());
}

// The frame reaches the X screen itself, not only the renderer's back buffer.
TEST_F(ProcessRun, ScreenShowsTheClearedBackgroundAndTheCursor)
{
    XvfbServer server;
    ASSERT_TRUE(server.Ready());
    Child child({m_strQuandor, "-local_dir", LocalDir()}, Env(server.Display()), Log());
    ASSERT_TRUE(child.Started());
    std::string strWindows;
    for (int i = 0; i < 300 && strWindows.find("1280x960") == std::string::npos && child.Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        strWindows = QuandorWindows(server);
    }
    // Listed before it is mapped under load: wait until it is visible too.
    std::string strIds;
    for (int i = 0; i < 100 && strIds.empty() && child.Running(); ++i) {
        strIds = server.Run("xdotool search --onlyvisible --name '^Quandor$'");
        if (strIds.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string strWindow = strIds.substr(0, strIds.find('\n'));
    ASSERT_FALSE(strWindow.empty()) << strWindows;
    // Below and left of the default menu (440 to 840 by 300 to 660 of the
    // window), so that what is read beside the pointer is the background;
    // moved again after the game's start has put the pointer in the middle.
    for (int i = 0; i < 2; ++i) {
        server.Run("xdotool mousemove --window " + strWindow + " 60 760");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    std::string strLocation;
    int iX = 0, iY = 0;
    const std::string strShot = m_Dir.Root() + "/screen.png";
    // A loaded machine may take a while for the first frames, and a motion
    // that came before the game's window listened is lost: shots are taken
    // until the arrow is drawn where the pointer is, away from the menu, and
    // the motion is made again now and then, as a player would nudge the
    // mouse. The pointer is read again for every shot.
    for (int i = 0; i < 60; ++i) {
        strLocation = server.Run("xdotool getmouselocation --shell");
        iX = atoi(strLocation.c_str() + strLocation.find("X=") + 2);
        iY = atoi(strLocation.c_str() + strLocation.find("Y=") + 2);
        server.Run("import -window root " + strShot);
        if ((ScreenPixel(strShot, iX + 2, iY + 8) == "255,255,255" &&
             NearSpaceClear(ScreenPixel(strShot, iX + 20, iY + 2))) ||
            !child.Running())
            break;
        if (i % 4 == 3) {
            server.Run("xdotool mousemove --window " + strWindow + " 61 761");
            server.Run("xdotool mousemove --window " + strWindow + " 60 760");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // The clear colour, the globe map's fog.
    EXPECT_TRUE(NearSpaceClear(ScreenPixel(strShot, iX + 200, iY + 150)));
    EXPECT_EQ(ScreenPixel(strShot, iX, iY), "0,0,0");            // the arrow's tip, outlined
    EXPECT_EQ(ScreenPixel(strShot, iX + 2, iY + 8), "255,255,255");  // inside the arrow's head
    EXPECT_TRUE(NearSpaceClear(ScreenPixel(strShot, iX + 20, iY + 2))) << strLocation;  // beside it, the background
    server.Run(TestPython() + " " + s_strRoot + "/tools/x11/close_window.py " + strWindow);
    EXPECT_EQ(child.Wait(60), 0) << ReadText(Log());
}
