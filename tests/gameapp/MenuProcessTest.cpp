// The game with its default interface data on an X server of its own: the
// main menu is drawn where its anchors put it, a click on "About" shows the
// About window, "Back" brings the menu back and "Quit" ends the game with 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/OSProcess.h"
#include "tests/foundation/TestTempDir.h"

// Drives the game from outside with shell tools: Screen starts an Xvfb server, Process spawns the
// game on its display, and Output runs the xdotool and ImageMagick commands and returns their
// text. The test body first stores the window's id and origin in the fixture, since Click needs
// the one and WaitForPixel the other. A check then shoots the whole screen, shifts window
// coordinates by the origin and compares one pixel. A tool that fails shows up as empty text or a
// -1 pixel, not as an error.
extern char** environ;

namespace MenuProcess
{
const std::string s_strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";

// The exit status is dropped: a pipe that did not open and a command that printed nothing both
// give an empty string, which is what callers test for.
std::string Output(const std::string& strCommand)
{
    std::string strOut;
    if (FILE* pPipe = popen(strCommand.c_str(), "r")) {
        char acBuffer[4096];
        size_t uRead;
        while ((uRead = fread(acBuffer, 1, sizeof(acBuffer), pPipe)) > 0)
            strOut.append(acBuffer, uRead);
        pclose(pPipe);
    }
    return strOut;
}

std::string FileText(const std::string& strPath)
{
    return Output("cat '" + strPath + "' 2>/dev/null");
}

class Process
{
public:
    // Spawns args[0] with env plus those variables of this process that env does not name.
    // posix_spawn does not search PATH, so args[0] has to be a path. On failure m_Pid is -1, which
    // Started() reports.
    Process(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& strLog)
    {
        std::vector<std::string> all(env);
        for (char** pp = environ; *pp; ++pp) {
            const std::string strEntry = *pp;
            // The name keeps its '=', so a given "DISPLAY=:120" replaces "DISPLAY=:0" but not a
            // variable whose name merely begins with DISPLAY.
            const std::string strName = strEntry.substr(0, strEntry.find('=') + 1);
            bool bGiven = false;
            for (const std::string& s : env)
                bGiven = bGiven || s.compare(0, strName.size(), strName) == 0;
            if (!bGiven)
                all.push_back(strEntry);
        }
        // The pointers refer to the strings in args and all, which must stay unchanged until
        // posix_spawn returns. Both arrays have to end in a null pointer.
        std::vector<char*> argv, envp;
        for (const std::string& s : args)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        for (const std::string& s : all)
            envp.push_back(const_cast<char*>(s.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The actions run in the order added, so this must follow the open: stderr then shares the
        // log's file offset with stdout and neither overwrites the other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process()
    {
        // A child that Wait has reaped is left alone, as its pid may belong to another process by
        // now. Otherwise the waitpid after the kill keeps it from staying a zombie.
        if (m_Pid > 0 && !m_bDone) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    bool Started() const { return m_Pid > 0; }
    int Wait(int iSeconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
        while (!m_bDone && std::chrono::steady_clock::now() < end) {
            int iStatus = 0;
            if (waitpid(m_Pid, &iStatus, WNOHANG) == m_Pid) {
                m_bDone = true;
                // An exit code is kept as it is and a signal becomes 128 plus its number, so
                // SIGKILL (9) gives 137. The value is stored because a child can be reaped only
                // once; later calls return it again.
                m_iStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_bDone ? m_iStatus : -1;
    }
    bool Running() { return Wait(0) == -1; }

private:
    pid_t m_Pid = -1;
    bool m_bDone = false;
    int m_iStatus = -1;
};

// An X server on a free display, stopped at the end.
class Screen
{
public:
    Screen()
    {
        // Tries displays 120 to 159 and passes over one with a socket or lock file. m_pServer
        // stays null if no server is kept, which Ready() reports.
        for (int iDisplay = 120; iDisplay < 160 && !m_pServer; ++iDisplay) {
            const std::string strSocket = "/tmp/.X11-unix/X" + std::to_string(iDisplay);
            const std::string strLock = "/tmp/.X" + std::to_string(iDisplay) + "-lock";
            if (std::filesystem::exists(strSocket) || std::filesystem::exists(strLock))
                continue;
            m_strDisplay = ":" + std::to_string(iDisplay);
            m_pServer = new Process({"/usr/bin/Xvfb", m_strDisplay, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                                    {}, "/dev/null");
            for (int i = 0; i < 100 && !std::filesystem::exists(strSocket); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!std::filesystem::exists(strSocket) || !m_pServer->Running()) {
                delete m_pServer;
                m_pServer = nullptr;
            }
        }
    }
    ~Screen() { delete m_pServer; }
    bool Ready() const { return m_pServer != nullptr; }
    const std::string& Display() const { return m_strDisplay; }
    std::string Run(const std::string& strCommand) const
    {
        // The DISPLAY= prefix holds for one simple command only, so the later parts of a pipeline
        // would not get it.
        return Output("DISPLAY=" + m_strDisplay + " " + strCommand + " 2>/dev/null");
    }

private:
    Process* m_pServer = nullptr;
    std::string m_strDisplay;
};

struct TPixel
{
    // -1 marks a pixel that was not read. It is more than 2 away from the colours this test
    // expects, whose smallest component is 25.
    int r = -1, g = -1, b = -1;
};

TPixel PixelOf(const std::string& strShot, int iX, int iY)
{
    const std::string strText = Output("convert " + strShot + " -crop 1x1+" + std::to_string(iX) + "+" +
                                       std::to_string(iY) + " -depth 8 txt:- 2>/dev/null");
    TPixel p;
    // The txt: output holds a line such as "0,0: (25,30,40)"; adding 3 skips the ": (" and lands
    // on the first number.
    const size_t uOpen = strText.find(": (");
    if (uOpen != std::string::npos)
        std::sscanf(strText.c_str() + uOpen + 3, "%d,%d,%d", &p.r, &p.g, &p.b);
    return p;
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
        char szFolder[4096];
        ASSERT_TRUE(OSGetExecutableFolder(szFolder, sizeof(szFolder)));
        m_strQuandor = std::string(szFolder) + "../bin/quandor";
        ASSERT_TRUE(std::filesystem::exists(m_strQuandor));
        std::filesystem::create_directories(m_Dir.Root() + "/runtime");
        std::filesystem::create_directories(m_Dir.Root() + "/local/Cfg");
        std::filesystem::copy_file(s_strRoot + "/tools/run/Settings.ini", m_Dir.Root() + "/local/Cfg/Settings.ini");
    }

    // Screenshots until the pixel (window coordinates) is near the colour.
    TPixel WaitForPixel(const Screen& screen, Process& game, int iX, int iY, int r, int g, int b)
    {
        const std::string strShot = m_Dir.Root() + "/screen.png";
        TPixel p;
        // At most 60 shots with 500 ms between them, so about 30 s plus the time of the shots. The
        // last pixel read is returned even without a match, so that the caller's Near can print
        // the colour found.
        for (int i = 0; i < 60 && game.Running(); ++i) {
            screen.Run("import -window root " + strShot);
            p = PixelOf(strShot, m_iOriginX + iX, m_iOriginY + iY);
            if (Near(p, r, g, b))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return p;
    }
    void Click(const Screen& screen, int iX, int iY)
    {
        screen.Run("xdotool mousemove --window " + m_strWindow + " " + std::to_string(iX) + " " + std::to_string(iY));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        screen.Run("xdotool click 1");
    }

    TestTempDir m_Dir{"menu"};
    std::string m_strQuandor;
    // Both this id and the origin below are filled in by the test body once the window is up, not
    // by SetUp.
    std::string m_strWindow;
    int m_iOriginX = 0, m_iOriginY = 0;
};
}  // namespace MenuProcess

using MenuProcess::MenuRun;

// In a 1280 x 960 window the virtual size is the screen's. The menu (400 x
// 360, centred) spans 440..840 x 300..660; its "About" row (320 x 48, 120
// below its top) 480..800 x 420..468, "Quit" 480..800 x 490..538. About
// (500 x 300, centred) spans 390..890 x 330..630 with "Back" at 480..800 x
// 552..600. The background of the screen is the 0.5 grey.
TEST_F(MenuRun, TheMenuShowsAboutAndQuitsWithZero)
{
    // Declared before the game so that it is destroyed after it: the game never loses its display
    // while it still runs.
    MenuProcess::Screen screen;
    ASSERT_TRUE(screen.Ready());
    const std::string strLog = m_Dir.Root() + "/run.log";
    // The XDG folders and -local_dir point into the temporary folder, which keeps the user's own
    // files out of the run. Leak detection is off because a leak report would change the exit code
    // that the last check compares with 0.
    MenuProcess::Process game({m_strQuandor, "-local_dir", m_Dir.Root() + "/local/"},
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
    ASSERT_FALSE(m_strWindow.empty()) << MenuProcess::FileText(strLog);
    // "Position: x,y (screen: 0)".
    const std::string strGeometry = screen.Run("xdotool getwindowgeometry " + m_strWindow);
    const size_t uAt = strGeometry.find("Position: ");
    ASSERT_NE(uAt, std::string::npos) << strGeometry;
    // "Position: " is 10 characters long, so "Position: 160,120 (screen: 0)" gives the origin 160,
    // 120.
    ASSERT_EQ(std::sscanf(strGeometry.c_str() + uAt + 10, "%d,%d", &m_iOriginX, &m_iOriginY), 2) << strGeometry;

    // The menu's background below its rows, and its edges.
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 450, 650, 25, 30, 40), 25, 30, 40)) << MenuProcess::FileText(strLog);
    // 3 pixels left of the menu's edge at 440; the next point is 3 below its bottom at 660. Grey
    // at both shows that the menu ends there.
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 437, 650, 128, 128, 128), 128, 128, 128));
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 450, 663, 128, 128, 128), 128, 128, 128));
    // The About row's background beside its centred label.
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 484, 424, 60, 70, 90), 60, 70, 90));

    // The centre of the About row: 480 + 160 and 420 + 24.
    Click(screen, 640, 444);
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 395, 335, 30, 40, 30), 30, 40, 30));
    // This point lies inside the menu but below the About window, which ends at 630, so grey here
    // means that the menu is gone and not just covered.
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 450, 650, 128, 128, 128), 128, 128, 128));

    Click(screen, 640, 576);
    EXPECT_TRUE(Near(WaitForPixel(screen, game, 450, 650, 25, 30, 40), 25, 30, 40));

    Click(screen, 640, 514);
    // A timeout gives -1 and a death by signal 128 or more, so 0 can only come from a normal exit.
    EXPECT_EQ(game.Wait(60), 0) << MenuProcess::FileText(strLog);
}
