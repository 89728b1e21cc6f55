// The minimap of a skirmish started from the menu, with the default data on
// an X server of its own: the widget draws in the window's lower left
// corner (its picture is built after the start), and a left click on two
// far apart points of it moves the view each time (the terrain in the view
// changes almost everywhere, and so does the camera marker's place on the
// minimap).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/gameapp/GameProcess.h"

namespace MinimapProcess
{
class MinimapRun : public ::testing::Test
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
    // A part of the window's picture (its origin at the window's), in a file
    // of its own.
    std::string ShootPart(const GameProcess::XvfbServer& screen, int iX, int iY, int iW, int iH)
    {
        const std::string strShot = m_Dir.Root() + "/part" + std::to_string(++m_iShots) + ".png";
        screen.Run("import -window root -crop " + std::to_string(iW) + "x" + std::to_string(iH) + "+" +
                   std::to_string(m_iOriginX + iX) + "+" + std::to_string(m_iOriginY + iY) + " +repage " + strShot);
        return strShot;
    }
    static long ChangedPixels(const std::string& strA, const std::string& strB)
    {
        const std::string strOut =
            GameProcess::CommandOutput("compare -metric AE -fuzz 1% " + strA + " " + strB + " null: 2>&1");
        return strOut.empty() ? -1 : long(std::strtod(strOut.c_str(), nullptr));
    }
    // Pixels within a tenth of the range of white.
    static long WhitePixels(const std::string& strShot)
    {
        const std::string strOut = GameProcess::CommandOutput(
            "convert " + strShot + " -fuzz 10% -fill black +opaque white -fill white -opaque white "
            "-format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
        return strOut.empty() ? -1 : std::atol(strOut.c_str());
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
    void MoveTo(const GameProcess::XvfbServer& screen, int iX, int iY)
    {
        screen.Run("xdotool mousemove --window " + m_strWindow + " " + std::to_string(iX) + " " + std::to_string(iY));
    }
    static void Pause(int iMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(iMilliseconds)); }

    TestTempDir m_Dir{"minimap_process"};
    std::string m_strQuandor;
    std::string m_strLog;
    std::string m_strWindow;
    int m_iOriginX = 0, m_iOriginY = 0;
    int m_iShots = 0;
};
}  // namespace MinimapProcess

using MinimapProcess::MinimapRun;

// The 1280 x 960 window shows the interface at one pixel per virtual unit:
// the minimap's 256 x 256 units span 0..256 x 704..960, the view above
// and beside it is compared in the part 300..1280 x 100..700.
TEST_F(MinimapRun, ALeftClickOnTheMinimapMovesTheViewAndItsMarker)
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
            Pause(100);
    }
    m_strWindow = strIds.substr(0, strIds.find('\n'));
    ASSERT_FALSE(m_strWindow.empty()) << GameProcess::ReadText(m_strLog);
    const std::string strGeometry = screen.Run("xdotool getwindowgeometry " + m_strWindow);
    const size_t uAt = strGeometry.find("Position: ");
    ASSERT_NE(uAt, std::string::npos) << strGeometry;
    ASSERT_EQ(std::sscanf(strGeometry.c_str() + uAt + 10, "%d,%d", &m_iOriginX, &m_iOriginY), 2) << strGeometry;
    screen.Run("xdotool windowfocus --sync " + m_strWindow);

    // The menu's "Skirmish" row (480..800 x 420..468), clicked until the map loads.
    bool bLoaded = false;
    for (int i = 0; i < 20 && !bLoaded && game.Running(); ++i) {
        MoveTo(screen, 640, 444);
        Pause(300);
        screen.Run("xdotool click 1");
        bLoaded = WaitForLog(game, "Map loaded in", 6);
    }
    ASSERT_TRUE(bLoaded) << GameProcess::ReadText(m_strLog);
    MoveTo(screen, 640, 480);
    Pause(3000);

    const int iViewX = 300, iViewY = 100, iViewW = 980, iViewH = 600;
    const long lViewPixels = long(iViewW) * iViewH;
    // A still view changes only where the scene animates.
    const std::string strStill = ShootPart(screen, iViewX, iViewY, iViewW, iViewH);
    Pause(600);
    const long lBaseline = ChangedPixels(strStill, ShootPart(screen, iViewX, iViewY, iViewW, iViewH));
    ASSERT_GE(lBaseline, 0);
    ASSERT_LT(lBaseline, lViewPixels / 200) << "the still view changes by itself";
    const long lMoved = std::max(lViewPixels / 50, 4 * lBaseline);

    // The widget draws in its square: the fog of war over the picture (no
    // unit has seen the ground yet) and the white camera marker.
    std::string strMinimap = ShootPart(screen, 0, 704, 256, 256);
    EXPECT_GT(WhitePixels(strMinimap), 20L);

    // Near the world's lower left corner, then near its upper right one.
    std::string strView = ShootPart(screen, iViewX, iViewY, iViewW, iViewH);
    for (const auto& [iX, iY] : {std::pair{30, 930}, std::pair{226, 734}}) {
        MoveTo(screen, iX, iY);
        Pause(200);
        screen.Run("xdotool click 1");
        MoveTo(screen, 640, 480);
        Pause(1500);
        const std::string strAfter = ShootPart(screen, iViewX, iViewY, iViewW, iViewH);
        EXPECT_GT(ChangedPixels(strView, strAfter), lMoved) << "click at " << iX << "," << iY;
        const std::string strMinimapAfter = ShootPart(screen, 0, 704, 256, 256);
        EXPECT_GT(ChangedPixels(strMinimap, strMinimapAfter), 20L) << "the marker stayed, click at " << iX;
        EXPECT_GT(WhitePixels(strMinimapAfter), 20L) << "click at " << iX;
        strView = strAfter;
        strMinimap = strMinimapAfter;
    }
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}
