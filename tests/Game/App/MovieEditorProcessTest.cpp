// The camera-movie editor of the game with its default data on an X server of
// its own: in a skirmish F11 opens the editor; three views are recorded with
// its buttons (the start at the opening view, a point at the map's south west
// corner, the end at its north east one); played, the movie starts at the
// start's view and passes the three views in order; saved by name, reset
// and loaded by name it saves again to the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/Game/App/GameWindowRun.h"

namespace MovieEditorProcess
{
using TMovieRunRGB = GameProcess::TScreenRGB;

class MovieEditorRun : public GameProcess::WindowRun
{
protected:
    MovieEditorRun() : WindowRun("movie_editor") {}

    TMovieRunRGB PixelOf(const std::string& strShot, int iX, int iY)
    {
        return GameProcess::ScreenRGB(strShot, iX, iY);
    }
    TMovieRunRGB PixelNow(const GameProcess::XvfbServer& screen, int iX, int iY)
    {
        return PixelOf(Shoot(screen, iX, iY, 1, 1), 0, 0);
    }
    // Until the pixel of the window passes the test, up to iSeconds.
    template <class TTest>
    bool WaitForPixel(const GameProcess::XvfbServer& screen, GameProcess::Child& game, int iX, int iY, TTest fnTest,
                      int iSeconds = 120)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
        while (game.Running() && std::chrono::steady_clock::now() < end) {
            if (fnTest(PixelNow(screen, iX, iY)))
                return true;
            Wait(250);
        }
        return false;
    }
    void ClickAt(const GameProcess::XvfbServer& screen, int iX, int iY)
    {
        Pointer(screen, iX, iY);
        Wait(300);
        screen.Run("xdotool click 1");
        Wait(300);
    }
    // The part of the view clear of the editor at the top, the name field
    // in the middle and the panels at the bottom.
    std::string ShootView(const GameProcess::XvfbServer& screen) { return Shoot(screen, 270, 290, 740, 400); }
    // The root mean square difference of two shots scaled down to 37 x 20,
    // 0..1: a view a little off its point stays close, another view does not.
    // Scaled to 9 x 5 blocks of some 80 pixels it compares the views' layout
    // (where the ground, the map's cliff and the space beyond its edges lie)
    // and hardly their texture.
    static double Apart(const std::string& strA, const std::string& strB, const char* pszScale = "37x20")
    {
        const std::string strOut =
            GameProcess::CommandOutput("convert " + strA + " " + strB + " -scale " + pszScale +
                                       "! -metric RMSE -compare -format '%[distortion]' info: 2>&1");
        char* pEnd = nullptr;
        const double d = std::strtod(strOut.c_str(), &pEnd);
        return pEnd == strOut.c_str() ? -1.0 : d;
    }
    // Until two views 600 ms apart agree (up to 60 s); the last one.
    std::string StillView(const GameProcess::XvfbServer& screen, GameProcess::Child& game)
    {
        std::string strNow = ShootView(screen);
        for (int i = 0; i < 100 && game.Running(); ++i) {
            Wait(600);
            std::string strNext = ShootView(screen);
            const double d = Apart(strNow, strNext);
            strNow = std::move(strNext);
            if (d >= 0.0 && d < 0.01)
                break;
        }
        return strNow;
    }
    // Once the view has left strFrom (up to 60 s: a slow build may draw its
    // next frame late), the still view it comes to.
    std::string MovedView(const GameProcess::XvfbServer& screen, GameProcess::Child& game, const std::string& strFrom)
    {
        for (int i = 0; i < 200 && game.Running(); ++i) {
            if (Apart(ShootView(screen), strFrom) > 0.03)
                break;
            Wait(300);
        }
        return StillView(screen, game);
    }
    // The name field in the middle (480..800 x 468..492) asks for the
    // movie's name: dark at its ends.
    static bool FieldDark(const TMovieRunRGB& c) { return c.r < 60 && c.g < 65 && c.b < 70 && c.b >= c.r; }
    bool FieldShown(const GameProcess::XvfbServer& screen)
    {
        const std::string strField = Shoot(screen, 480, 468, 320, 24);
        return FieldDark(PixelOf(strField, 4, 2)) && FieldDark(PixelOf(strField, 315, 21));
    }
    // Pixels of the name field whose darkest channel passes 160: its typed
    // text, white on the dark field, not the field's own colour.
    long FieldTextPixels(const GameProcess::XvfbServer& screen)
    {
        const std::string strOut =
            GameProcess::CommandOutput("convert " + Shoot(screen, 480, 468, 320, 24) +
                                       " -separate -evaluate-sequence min -threshold 62.7% -format "
                                       "'%[fx:round(mean*w*h)]' info: 2>&1");
        char* pEnd = nullptr;
        const long l = std::strtol(strOut.c_str(), &pEnd, 10);
        return pEnd == strOut.c_str() ? -1 : l;
    }
    // Once the field shows (a slow build shows it frames after the click),
    // the name is typed (the game takes the keys in order) and shows in
    // white; after Return the field hides.
    void TypeName(const GameProcess::XvfbServer& screen, GameProcess::Child& game, const char* pszName)
    {
        ASSERT_TRUE(WaitUntil(game, [&] { return FieldShown(screen); })) << GameProcess::ReadText(m_strLog);
        Wait(500);
        screen.Run(std::string("xdotool type --delay 150 ") + pszName);
        // The blinking cursor is 72 white pixels (3 x 24); a letter of the
        // 16-pixel font some 40.
        const long lLetters = long(std::strlen(pszName));
        EXPECT_TRUE(WaitUntil(game, [&] { return FieldTextPixels(screen) > 72 + 20 * lLetters; }))
            << FieldTextPixels(screen) << " white pixels";
        screen.Run("xdotool key Return");
        ASSERT_TRUE(WaitUntil(game, [&] { return !FieldShown(screen); })) << GameProcess::ReadText(m_strLog);
    }
    // Until the condition holds, up to iSeconds.
    template <class TCondition>
    bool WaitUntil(GameProcess::Child& game, TCondition fnDone, int iSeconds = 120)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
        while (game.Running() && std::chrono::steady_clock::now() < end) {
            if (fnDone())
                return true;
            Wait(250);
        }
        return false;
    }
    bool WaitForFile(GameProcess::Child& game, const std::string& strPath, int iSeconds = 120)
    {
        for (int i = 0; i < iSeconds * 4 && game.Running(); ++i) {
            if (std::filesystem::exists(strPath))
                return true;
            Wait(250);
        }
        return std::filesystem::exists(strPath);
    }
    // In a skirmish F11 opens the editor, whose start point holds the view
    // it opened on (rkViews[0]); a click on the minimap's bottom left takes
    // the view to the map's south west corner, where the map's end shows: a
    // point added in the middle of the timeline holds it (rkViews[1]); the
    // minimap's top right, the north east corner: the end point, selected,
    // holds it (rkViews[2]). Then the view leaves for the south east corner
    // (rstrAway) and the movie's seconds become 20, 10 a flight.
    void RecordThreeViews(const GameProcess::XvfbServer& screen, GameProcess::Child& game, std::string (&rkViews)[3],
                          std::string& rstrAway)
    {
        ASSERT_NO_FATAL_FAILURE(StartSkirmish(screen, game));
        rkViews[0] = StillView(screen, game);
        screen.Run("xdotool key F11");
        ASSERT_TRUE(WaitForPixel(screen, game, 1217, 147, White)) << GameProcess::ReadText(m_strLog);

        ClickAt(screen, 8, 952);
        rkViews[1] = MovedView(screen, game, rkViews[0]);
        ClickAt(screen, 640, 165);
        ClickAt(screen, 864, 206);
        ASSERT_TRUE(WaitForPixel(screen, game, 637, 147, [](const auto& c) { return White(c) || Red(c); }))
            << GameProcess::ReadText(m_strLog);

        ClickAt(screen, 248, 712);
        rkViews[2] = MovedView(screen, game, rkViews[1]);
        ClickAt(screen, 1217, 147);
        ASSERT_TRUE(WaitForPixel(screen, game, 1217, 147, Red)) << GameProcess::ReadText(m_strLog);
        ClickAt(screen, 1152, 206);
        for (int i = 0; i < 3; ++i)
            ASSERT_GT(Apart(rkViews[i], rkViews[(i + 1) % 3]), 0.03) << i;

        ClickAt(screen, 248, 952);
        rstrAway = MovedView(screen, game, rkViews[2]);
        ASSERT_GT(Apart(rstrAway, rkViews[0]), 0.03);
        ClickAt(screen, 371, 206);
        screen.Run("xdotool key --delay 100 BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace 2 0 Return");
        Wait(1000);
    }
    // The names in the movies folder, for a failure's message.
    std::string MovieFiles() const
    {
        std::string strNames = "movies:";
        std::error_code ec;
        for (const auto& kEntry : std::filesystem::directory_iterator(m_Dir.Root() + "/local/movies", ec))
            strNames += " " + kEntry.path().filename().string();
        return strNames;
    }
    static std::string UnsignedZeros(std::string str)
    {
        for (size_t uAt = str.find("-0.000000"); uAt != std::string::npos; uAt = str.find("-0.000000", uAt))
            str.erase(uAt, 1);
        return str;
    }
    static bool White(const TMovieRunRGB& c) { return c.r > 200 && c.g > 200 && c.b > 200; }
    static bool Red(const TMovieRunRGB& c) { return c.r > 200 && c.g < 60 && c.b < 60; }
};
}  // namespace MovieEditorProcess

using MovieEditorProcess::MovieEditorRun;

// The 1280 x 960 window. The editor spans its width from y 77 to 269: the
// track of the points at y 135..159 from x 62 to 1212 (the end point white
// at 1217, red when selected), below it the buttons' row at y 206: Load 480,
// Save 576, Play 672, Stop 768, Add point 864, Reset 1056, Set view 1152 and
// the movie's seconds at 371. The minimap fills 0..256 x 704..960.
TEST_F(MovieEditorRun, F11OpensTheEditorWhoseRecordedMoviePlaysFromItsStart)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    std::string akViews[3], strAway;
    ASSERT_NO_FATAL_FAILURE(RecordThreeViews(screen, game, akViews, strAway));

    // Play takes the view from where it was to the start's at once.
    ClickAt(screen, 672, 206);
    double dStart = 2.0;
    for (int i = 0; i < 40 && game.Running() && dStart >= Apart(strAway, akViews[0]) / 3; ++i) {
        const double d = Apart(ShootView(screen), akViews[0]);
        dStart = d >= 0.0 ? std::min(dStart, d) : dStart;
        Wait(200);
    }
    EXPECT_LT(dStart, Apart(strAway, akViews[0]) / 3);
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}

// Saved as "flight" once the movie has ended, reset, loaded by name and
// saved as "again": the same file, with its three points and 20 s (a zero
// the camera's rotation holds as -0 is read back as 0).
TEST_F(MovieEditorRun, AMovieSavedByNameLoadsBackByName)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    std::string akViews[3], strAway;
    ASSERT_NO_FATAL_FAILURE(RecordThreeViews(screen, game, akViews, strAway));
    ClickAt(screen, 672, 206);
    const auto played = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(played + std::chrono::seconds(22));
    StillView(screen, game);

    const std::string strMovies = m_Dir.Root() + "/local/movies/";
    ClickAt(screen, 576, 206);
    ASSERT_NO_FATAL_FAILURE(TypeName(screen, game, "flight"));
    ASSERT_TRUE(WaitForFile(game, strMovies + "flight")) << MovieFiles() << "\n" << GameProcess::ReadText(m_strLog);
    ClickAt(screen, 1056, 206);
    ClickAt(screen, 480, 206);
    ASSERT_NO_FATAL_FAILURE(TypeName(screen, game, "flight"));
    Wait(2000);
    ClickAt(screen, 576, 206);
    ASSERT_NO_FATAL_FAILURE(TypeName(screen, game, "again"));
    ASSERT_TRUE(WaitForFile(game, strMovies + "again")) << MovieFiles() << "\n" << GameProcess::ReadText(m_strLog);
    Wait(500);
    const std::string strFlight = GameProcess::ReadText(strMovies + "flight");
    EXPECT_EQ(UnsignedZeros(GameProcess::ReadText(strMovies + "again")), UnsignedZeros(strFlight));
    EXPECT_NE(strFlight.find("movie_dur = FLOAT: 20"), std::string::npos) << strFlight;
    for (const char* pszChild : {"[#0]", "[#1]", "[#2]"})
        EXPECT_NE(strFlight.find(pszChild), std::string::npos) << pszChild << "\n" << strFlight;
    EXPECT_EQ(strFlight.find("[#3]"), std::string::npos) << strFlight;
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}

// Played, the view passes the start's, the point's and the end's views in
// that order. The camera is at each view when its key's time comes (the
// in-process CameraMovieGroundGLTest reads it there), but it crosses the
// map in 10 s and goes round the point's corner of the map at some 600
// units a second, while a shot of the screen takes 0.4 s and more on a
// loaded machine: the shot nearest the point's view may show the corner a
// few hundred units off. So the flight is shot as often as the screen can
// be read, each shot with its time, until the end's view has stood for 3 s
// past the 20 s (a slow build draws a frame a second, and its clock then
// runs slower). The shot whose layout is nearest the point's view must
// be less than half as far from it as from the start's and the end's views
// (the view came to the point, not to a place between its neighbours), and
// come more than 7 s after Play (its key is at 10 s of the game's clock,
// which runs no faster than the real one); before it the start's view
// shows, and the end's only after it.
TEST_F(MovieEditorRun, APlayedMovieShowsItsThreeViewsInOrder)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    std::string akViews[3], strAway;
    ASSERT_NO_FATAL_FAILURE(RecordThreeViews(screen, game, akViews, strAway));

    ClickAt(screen, 672, 206);
    struct TShot
    {
        std::string strFile;
        double dSeconds = 0.0;
    };
    std::vector<TShot> vecShots;
    const auto played = std::chrono::steady_clock::now();
    auto fnSince = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count(); };
    // A slow build may show one frame for seconds on the way: the flight is
    // over once three shots a second apart show the end's view.
    int iAtEnd = 0;
    while (game.Running() && iAtEnd < 3 && fnSince() < 600.0) {
        const double dAt = fnSince();
        vecShots.push_back({ShootView(screen), dAt});
        if (dAt < 23.0)
            continue;
        const double dFromEnd = Apart(vecShots.back().strFile, akViews[2]);
        iAtEnd = dFromEnd >= 0.0 && dFromEnd < 0.01 ? iAtEnd + 1 : 0;
        Wait(1000);
    }
    std::string strTimes = "shots at";
    for (const TShot& kShot : vecShots)
        strTimes += " " + std::to_string(kShot.dSeconds).substr(0, 5);
    ASSERT_EQ(iAtEnd, 3) << strTimes << "\n" << GameProcess::ReadText(m_strLog);
    const size_t uEnd = vecShots.size() - 3;

    size_t uPoint = 0;
    double dPoint = 2.0;
    for (size_t i = 0; i < vecShots.size(); ++i) {
        const double d = Apart(vecShots[i].strFile, akViews[1], "9x5");
        if (d >= 0.0 && d < dPoint) {
            dPoint = d;
            uPoint = i;
        }
    }
    const TShot& kPoint = vecShots[uPoint];
    const double dFromStart = Apart(kPoint.strFile, akViews[0], "9x5");
    const double dFromEnd = Apart(kPoint.strFile, akViews[2], "9x5");
    EXPECT_LT(dPoint, dFromStart / 2) << "at " << kPoint.dSeconds << " s; " << strTimes;
    EXPECT_LT(dPoint, dFromEnd / 2) << "at " << kPoint.dSeconds << " s; " << strTimes;
    EXPECT_GT(kPoint.dSeconds, 7.0) << strTimes;

    EXPECT_LT(uPoint, uEnd) << strTimes;
    double dStart = 2.0;
    for (size_t i = 0; i < uPoint; ++i)
        dStart = std::min(dStart, Apart(vecShots[i].strFile, akViews[0]));
    const double dAB = Apart(akViews[0], akViews[1]);
    EXPECT_LT(dStart, dAB / 3) << "start " << dStart << " of " << dAB;
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}
