#pragma once
// A run of the game executable in a window on an X server of its own: the
// game's folders in a temporary directory with the developer's settings, the
// child's arguments and environment, its window and origin on the screen,
// the menu's "Skirmish" row clicked until the map loads, pointer moves,
// screenshots and their comparison.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/Game/App/GameProcess.h"

namespace GameProcess
{
class WindowRun : public ::testing::Test
{
protected:
    explicit WindowRun(const char* pszTag) : m_Dir(pszTag) {}

    void SetUp() override
    {
        m_strQuandor = QuandorPath();
        ASSERT_TRUE(std::filesystem::exists(m_strQuandor)) << m_strQuandor;
        std::filesystem::create_directories(m_Dir.Root() + "/runtime");
        std::filesystem::create_directories(m_Dir.Root() + "/local/Cfg");
        std::filesystem::copy_file(s_strRoot + "/tools/run/Settings.ini", m_Dir.Root() + "/local/Cfg/Settings.ini");
        m_strLog = m_Dir.Root() + "/run.log";
    }

    std::vector<std::string> GameArgs() const { return {m_strQuandor, "-local_dir", m_Dir.Root() + "/local/"}; }
    // The X driver only: a game that cannot reach the X server says so in
    // its log, where SDL would go on without a window on its offscreen one.
    std::vector<std::string> GameEnv(const XvfbServer& screen) const
    {
        return {"XDG_RUNTIME_DIR=" + m_Dir.Root() + "/runtime", "XDG_DATA_HOME=" + m_Dir.Root() + "/data",
                "DISPLAY=" + screen.Display(), "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"};
    }

    // The game's visible window (waited for up to 180 s: a sanitized build
    // on a loaded machine starts slowly, and runs the searches slowly too)
    // and its origin.
    void FindWindow(const XvfbServer& screen, Child& game)
    {
        std::string strIds;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (strIds.empty() && game.Running() && std::chrono::steady_clock::now() < end) {
            strIds = screen.Run("xdotool search --onlyvisible --name '^Quandor$'");
            if (strIds.empty())
                Wait(100);
        }
        m_strWindow = strIds.substr(0, strIds.find('\n'));
        ASSERT_FALSE(m_strWindow.empty()) << (game.Running() ? "running" : "ended") << ", windows:\n"
                                          << screen.Run("xdotool search --name '.'") << ReadText(m_strLog);
        const std::string strGeometry = screen.Run("xdotool getwindowgeometry " + m_strWindow);
        const size_t uAt = strGeometry.find("Position: ");
        ASSERT_NE(uAt, std::string::npos) << strGeometry;
        ASSERT_EQ(std::sscanf(strGeometry.c_str() + uAt + 10, "%d,%d", &m_iOriginX, &m_iOriginY), 2) << strGeometry;
    }

    // The menu's "Skirmish" row spans 480..800 x 420..468 of the 1280 x 960
    // window and answers once the menu is up: clicked until the map loads
    // (a load after the globe's, which the start loads behind the menu),
    // then the pointer rests in the middle, the map's interface shows and
    // the view settles (the minimap's picture is built after the start,
    // later in slow builds: shots 0.6 s apart until they agree but for where
    // the scene animates).
    // With a template row (1 Desert, 2 Jungle, 3 Snow) the "Skirmish maps"
    // button left of the menu (60..380 x 526..574) opens the list of
    // templates, whose rows span 60..380 from 56..104 in steps of 60.
    // A scene that never stands still (weather) is waited for a fixed time
    // only (bWaitForStill false).
    void StartSkirmish(const XvfbServer& screen, Child& game, int iTemplateRow = 0, bool bWaitForStill = true)
    {
        screen.Run("xdotool windowfocus --sync " + m_strWindow);
        ASSERT_TRUE(WaitForLog(game, "Map loaded in", 240)) << ReadText(m_strLog);
        bool bLoaded = false;
        for (int i = 0; i < 20 && !bLoaded && game.Running(); ++i) {
            if (iTemplateRow > 0) {
                Pointer(screen, 220, 550);
                Wait(300);
                screen.Run("xdotool click 1");
                Wait(500);
                Pointer(screen, 220, 20 + 60 * iTemplateRow);
            } else {
                Pointer(screen, 640, 444);
            }
            Wait(300);
            screen.Run("xdotool click 1");
            // Clicked again only while the start has not begun: a click
            // that lands during a slow generation would start a second map.
            for (int j = 0; j < 24 && !bLoaded && game.Running(); ++j) {
                bLoaded = CountInLog("Map loaded in") >= 2;
                if (!bLoaded && CountInLog("Loading and merging tiles") > 0)
                    bLoaded = WaitForLog(game, "Map loaded in", 300, 2);
                if (!bLoaded)
                    Wait(250);
            }
        }
        ASSERT_TRUE(bLoaded) << ReadText(m_strLog);
        Pointer(screen, 640, 480);
        ASSERT_TRUE(WaitForMapInterface(screen, game)) << ReadText(m_strLog);
        Wait(3000);
        for (int i = 0; i < 30 && bWaitForStill && game.Running(); ++i) {
            const std::string strBefore = Shoot(screen);
            Wait(600);
            const long lChanged = Changed(strBefore, Shoot(screen));
            if (lChanged >= 0 && lChanged < 1280L * 960L / 400)
                break;
        }
    }

    // The map's interface is up once its "Leave" button shows at the top
    // right (its face at 1086, 24 of the window). A slow build keeps the
    // menu's picture, or presents the cleared screen, for many seconds after
    // the map has loaded, while its first frame compiles the map's shaders:
    // such a picture stands still. Waited for up to iSeconds.
    bool WaitForMapInterface(const XvfbServer& screen, Child& game, int iSeconds = 300)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
        while (game.Running() && std::chrono::steady_clock::now() < end) {
            if (ScreenPixel(Shoot(screen, 1080, 20, 8, 8), 6, 4) == "60,70,90")
                return true;
            Wait(500);
        }
        return false;
    }

    // A part of the window's picture (its origin at the window's), in a file
    // of its own, written with the fastest compression: the default's costs
    // seconds a shot of the textured view on a loaded machine.
    std::string Shoot(const XvfbServer& screen, int iX = 0, int iY = 0, int iW = 1280, int iH = 960)
    {
        const std::string strShot = m_Dir.Root() + "/shot" + std::to_string(++m_iShots) + ".png";
        screen.Run("import -window root -crop " + std::to_string(iW) + "x" + std::to_string(iH) + "+" +
                   std::to_string(m_iOriginX + iX) + "+" + std::to_string(m_iOriginY + iY) +
                   " +repage -define png:compression-level=1 " + strShot);
        return strShot;
    }
    // Pixels of two shots that differ by more than a hundredth of the range.
    static long Changed(const std::string& strA, const std::string& strB)
    {
        const std::string strOut = CommandOutput("compare -metric AE -fuzz 1% " + strA + " " + strB + " null: 2>&1");
        return strOut.empty() ? -1 : long(std::strtod(strOut.c_str(), nullptr));
    }
    // Until the log holds the text the given number of times.
    bool WaitForLog(Child& game, const std::string& strText, int iSeconds, int iTimes = 1)
    {
        for (int i = 0; i < iSeconds * 4 && game.Running(); ++i) {
            if (CountInLog(strText) >= iTimes)
                return true;
            Wait(250);
        }
        return CountInLog(strText) >= iTimes;
    }
    int CountInLog(const std::string& strText) const
    {
        const std::string strLog = ReadText(m_strLog);
        int iCount = 0;
        for (size_t uAt = strLog.find(strText); uAt != std::string::npos; uAt = strLog.find(strText, uAt + 1))
            ++iCount;
        return iCount;
    }
    void Pointer(const XvfbServer& screen, int iX, int iY)
    {
        screen.Run("xdotool mousemove --window " + m_strWindow + " " + std::to_string(iX) + " " + std::to_string(iY));
    }
    static void Wait(int iMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(iMilliseconds)); }

    TestTempDir m_Dir;
    std::string m_strQuandor;
    std::string m_strLog;
    std::string m_strWindow;
    int m_iOriginX = 0, m_iOriginY = 0;
    int m_iShots = 0;
};
}  // namespace GameProcess
