// The game module's in-game control: the time split, the news dates, the
// credits, the patch launcher, the quit after a win and the win state.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/Languages.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/UI/CBaseMapUI.h"
#include "Src/Game/UI/CGameDesktop.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/GameModuleControl.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarTree.h"
#include "library/shell/draw/CQWndUI.h"
#include "platform/window/OSScriptedEventSource.h"
#include "tests/Game/App/GameModuleCall.h"
#include "tests/Game/App/MapStartFakes.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// Minutes are the whole time in minutes, not the rest after the hours: 3725 s is 1 h, but also 62
// min with 5 s left over. Fractions are cut off, so 59.9 gives 59, and a negative time gives
// zeros.
TEST(GameTimeSplit, HoursAndMinutesAreEachWholeTotals)
{
    struct
    {
        double dSeconds;
        int iH, iM, iS;
    } const akCases[] = {{3725.0, 1, 62, 5}, {59.9, 0, 0, 59}, {3600.0, 1, 60, 0}, {0.0, 0, 0, 0}, {-5.0, 0, 0, 0}};
    for (const auto& c : akCases)
    {
        const TGameTimeParts k = SplitGameTime(c.dSeconds);
        EXPECT_EQ(k.iHours, c.iH) << c.dSeconds;
        EXPECT_EQ(k.iMinutes, c.iM) << c.dSeconds;
        EXPECT_EQ(k.iSeconds, c.iS) << c.dSeconds;
    }
}

// Weekday and month names depend on the process-wide LC_TIME, so the tests run under "C" to get
// English names and put the former locale back afterwards.
class NewsDateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* pszOld = setlocale(LC_TIME, nullptr);
        // Copied into a string because a later setlocale call may overwrite the buffer that this
        // pointer refers to.
        m_strOldLocale = pszOld ? pszOld : "C";
        setlocale(LC_TIME, "C");
    }
    void TearDown() override { setlocale(LC_TIME, m_strOldLocale.c_str()); }
    std::string m_strOldLocale;
};

// Weekdays from the calendar (Python's datetime).
TEST_F(NewsDateTest, TheLongDateCarriesTheWeekdayOfTheCalendar)
{
    struct
    {
        const char* pszDate;
        const char* pszLong;
    } const akCases[] = {
        {"20080229", "Friday, 29 February 2008"}, {"20080301", "Saturday, 01 March 2008"},
        {"20000101", "Saturday, 01 January 2000"}, {"20000229", "Tuesday, 29 February 2000"},
        {"20991231", "Thursday, 31 December 2099"}, {"20240115", "Monday, 15 January 2024"},
    };
    for (const auto& c : akCases)
        EXPECT_EQ(FormatNewsDate(c.pszDate), c.pszLong) << c.pszDate;
}

// Each text breaks one condition or more: month 13 or 0, day 0 or 32, a year before 2000 or after
// 2099, a wrong length, or a character that is no digit. The function then hands the input back
// unchanged, so the player still sees some date.
TEST_F(NewsDateTest, DatesOutsideTheTableKeepTheirText)
{
    for (const char* pszDate : {"20081301", "20080001", "20080100", "20080132", "19991231", "21000101", "2008",
                                "", "2008x229", "99999999"})
        EXPECT_EQ(FormatNewsDate(pszDate), pszDate) << pszDate;
}

// The language becomes a folder name within the path, so a dot, slash, backslash or space in it
// selects English, as do an empty and a null language. The underscore has to stay allowed for
// names such as pt_BR.
TEST(CreditsFile, OnlyAPlainLanguageTokenNamesTheFolder)
{
    EXPECT_STREQ(CreditsPath("de").GetText(), "data/texts/de/credits.txt");
    EXPECT_STREQ(CreditsPath("pt_BR").GetText(), "data/texts/pt_BR/credits.txt");
    for (const char* pszLanguage : {"", "..", "../../etc", "de/x", "de\\x", "d e", "de.txt"})
        EXPECT_STREQ(CreditsPath(pszLanguage).GetText(), "data/texts/en/credits.txt") << pszLanguage;
    EXPECT_STREQ(CreditsPath(nullptr).GetText(), "data/texts/en/credits.txt");
}

// Writes down the requests instead of carrying them out, so a test can check their order without
// opening a folder or ending the process.
class RecordingPatchLauncher : public IPatchLauncher
{
public:
    bool OpenFolder(const char* pszFolder) override
    {
        m_kLog.push_back(std::string("open ") + pszFolder);
        return true;
    }
    void RequestQuit() override { m_kLog.push_back("quit"); }
    std::vector<std::string> m_kLog;
};

// Runs module functions by name against the app and the fake map of MapStartFixture.
class GameModuleControlTest : public MapStartFixture
{
protected:
    void TearDown() override
    {
        // The launcher is a local of the test and already destroyed here, so the module must not
        // keep its address for the next test.
        SetPatchLauncher(nullptr);
        MapStartFixture::TearDown();
    }
    // The module function's result table as "key=value" texts of its fields.
    static std::vector<std::string> CallForFields(const char* pszName, const char* pszArgs,
                                                  const std::vector<const char*>& kKeys)
    {
        // The function is pushed first and the chunk "return <args>" leaves its values above it,
        // so the stack height minus one is the argument count; an empty argument text gives 0. A
        // result that is no table yields an empty list, which differs from a table whose fields
        // are missing: those read "nil".
        std::vector<std::string> out;
        lua_State* L = luaL_newstate();
        lua_pushcfunction(L, FindModuleFunction(pszName));
        EXPECT_EQ(luaL_dostring(L, (std::string("return ") + pszArgs).c_str()), 0);
        EXPECT_EQ(lua_pcall(L, lua_gettop(L) - 1, 1, 0), 0);
        if (lua_istable(L, -1))
            for (const char* pszKey : kKeys)
            {
                lua_getfield(L, -1, pszKey);
                // lua_isstring also accepts numbers, so numeric fields arrive here as text, for
                // example "h=1".
                out.push_back(std::string(pszKey) + "=" + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "nil"));
                lua_pop(L, 1);
            }
        lua_close(L);
        return out;
    }
};

// An empty CallModule result means that the function returned no values. Without a patch file
// nothing is requested at all; with one, the file name is cut off, its folder is opened and only
// then is the quit requested.
TEST_F(GameModuleControlTest, RunPatchStartsNothingOpensTheFolderAndQuits)
{
    MapStartApp& app = MakeStartApp();
    RecordingPatchLauncher kLauncher;
    SetPatchLauncher(&kLauncher);
    EXPECT_TRUE(CallModule("RunPatch", "").empty());
    EXPECT_TRUE(kLauncher.m_kLog.empty());  // no patch downloaded
    app.SetPatchFile(CQString("/tmp/quandor-patch/update-1.2.exe"));
    EXPECT_TRUE(CallModule("RunPatch", "").empty());
    EXPECT_EQ(kLauncher.m_kLog, (std::vector<std::string>{"open /tmp/quandor-patch", "quit"}));
    // A package under the local directory opens the disk folder behind it.
    kLauncher.m_kLog.clear();
    app.SetPatchFile(CQString("LOCAL/cache/quandor-0.2.zip"));
    EXPECT_TRUE(CallModule("RunPatch", "").empty());
    ASSERT_EQ(kLauncher.m_kLog.size(), 2u);
    // The exact disk path depends on the machine, so only its shape is checked: absolute, with the
    // cache folder in it and without the package name.
    EXPECT_EQ(kLauncher.m_kLog[0].rfind("open /", 0), 0u) << kLauncher.m_kLog[0];
    EXPECT_NE(kLauncher.m_kLog[0].find("cache"), std::string::npos) << kLauncher.m_kLog[0];
    EXPECT_EQ(kLauncher.m_kLog[0].find("quandor-0.2"), std::string::npos) << kLauncher.m_kLog[0];
}

// Index 1.9 is cut to entry 1. Entry 2 has month 13, so its date comes back as stored. An index
// past the last entry and an argument that is no number both return nothing, and so does entry 1
// once DismissNews has run.
TEST_F(GameModuleControlTest, GetNewsFormatsItsEntryAndDismissEmptiesTheSection)
{
    setlocale(LC_TIME, "C");
    MakeStartApp();
    ASSERT_NE(g_Data, nullptr);
    CQVarTree* pNews = new CQVarTree;
    pNews->AddRef();
    pNews->SetInt(CQSID("last", true), 2);
    for (auto [iId, pszDate] : {std::pair{1, "20080229"}, {2, "20081301"}})
    {
        CQVarObjectPtr spEntry = pNews->GetChild(CQSID::FromNumber(iId), true);
        ASSERT_TRUE(spEntry);
        spEntry->SetVar(CQSID("date", true), str(CQString(pszDate)));
        spEntry->SetVar(CQSID("title", true), str(CQString("Title")));
        spEntry->SetVar(CQSID("text", true), str(CQString("Body")));
    }
    g_Data->SetSection(CQSID("news", true), pNews);
    // Drops only the test's own reference; the calls below go on reading the entries through
    // g_Data.
    pNews->Release();
    const std::vector<const char*> kKeys = {"date", "title", "text"};
    EXPECT_EQ(CallForFields("GetNews", "1.9", kKeys),
              (std::vector<std::string>{"date=Friday, 29 February 2008", "title=Title", "text=Body"}));
    EXPECT_EQ(CallForFields("GetNews", "2", kKeys)[0], "date=20081301");
    EXPECT_TRUE(CallModule("GetNews", "3").empty());
    EXPECT_TRUE(CallModule("GetNews", "'x'").empty());
    EXPECT_TRUE(CallModule("DismissNews", "").empty());
    EXPECT_TRUE(CallModule("GetNews", "1").empty());
}

// Two ways lead to the English file: "../de" is rejected as a folder name although a German file
// exists, while "fr" is a valid name without a file. The first line of each file names the columns
// and makes no row.
TEST_F(GameModuleControlTest, CreditsReadEnglishForAFolderThatIsNoToken)
{
    MakeStartApp();
    TestDiskFiles files("credits", "DATA/");
    files.Write("texts/en/credits.txt", "style\ttext\ntitle\tQuandor\nname\t42\n");
    files.Write("texts/de/credits.txt", "style\ttext\ntitle\tDeutsch\n");
    const CQString strOld = g_sLanguage;
    // Calls LoadCredits in a fresh Lua state and joins each row as "style:text". The loop has no
    // count to go by and stops at the first index that holds no table.
    auto Rows = [] {
        std::vector<std::string> out;
        lua_State* L = luaL_newstate();
        lua_pushcfunction(L, FindModuleFunction("LoadCredits"));
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        for (int i = 1; lua_istable(L, -1); ++i)
        {
            lua_rawgeti(L, -1, i);
            if (!lua_istable(L, -1))
                break;
            lua_getfield(L, -1, "style");
            lua_getfield(L, -2, "text");
            out.push_back(std::string(lua_tostring(L, -2)) + ":" + lua_tostring(L, -1));
            // Removes both strings and the row, so the result table is on top again for the next
            // lua_rawgeti.
            lua_pop(L, 3);
        }
        lua_close(L);
        return out;
    };
    g_sLanguage = CQString("de");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"title:Deutsch"}));
    g_sLanguage = CQString("../de");
    // Cells stay texts: "42" is not a number.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"title:Quandor", "name:42"}));
    g_sLanguage = CQString("fr");
    EXPECT_EQ(Rows().size(), 2u);
    // The language is a global that other tests read, so it goes back to its former value.
    g_sLanguage = strOld;
}

// Gives the module a bare Lua state in which the test defines just the script functions and tables
// it wants to observe. The state belongs to this object and is closed with it.
class OwnStateControlUI : public CGameUI
{
public:
    OwnStateControlUI() : m_pState(luaL_newstate()) {}
    ~OwnStateControlUI() override { lua_close(m_pState); }
    lua_State* GetScriptState() override { return m_pState; }
    lua_State* m_pState;
};

// The quit flag is set in all three cases: without a win, after a win, and when the script
// function raises an error. Only a won mission calls sys.UpdateMisLocTables, which the test counts
// through the global "calls".
TEST_F(GameModuleControlTest, PlayerQuitAfterAWinOnlyUpdatesTheMissionTables)
{
    MapStartApp& app = MakeStartApp();
    OwnStateControlUI kUI;
    app.SetGameUI(&kUI);
    lua_State* S = kUI.GetScriptState();
    ASSERT_EQ(luaL_dostring(S, "calls = 0; sys = { UpdateMisLocTables = function() calls = calls + 1 end }"), 0);
    auto Calls = [S] {
        lua_getglobal(S, "calls");
        const int i = int(lua_tointeger(S, -1));
        lua_pop(S, 1);
        return i;
    };
    EXPECT_EQ(CallModule("PlayerWins", ""), (std::vector<std::string>{"false"}));
    EXPECT_TRUE(CallModule("PlayerQuit", "").empty());
    EXPECT_TRUE(kUI.HasPlayerQuit());
    EXPECT_EQ(Calls(), 0);  // a lost mission has no tables to update
    kUI.SetPlayerWon(true);
    EXPECT_EQ(CallModule("PlayerWins", ""), (std::vector<std::string>{"true"}));
    EXPECT_TRUE(CallModule("PlayerQuit", "").empty());
    EXPECT_EQ(Calls(), 1);
    // A failing function is reported and the quit still holds.
    ASSERT_EQ(luaL_dostring(S, "sys.UpdateMisLocTables = function() error('x') end"), 0);
    const int iTop = lua_gettop(S);
    // Cleared so that the check below proves this call set the flag, rather than seeing it left
    // over from the quit before.
    kUI.SetPlayerQuit(false);
    EXPECT_TRUE(CallModule("PlayerQuit", "").empty());
    EXPECT_TRUE(kUI.HasPlayerQuit());
    // An equal stack height shows that the error message was popped as well; a leftover value
    // would pile up in the interface's state with each failure.
    EXPECT_EQ(lua_gettop(S), iTop);
    // kUI is destroyed at the end of the test, so the app has to get the fixture's interface back
    // first.
    app.SetGameUI(m_pUI.get());
}

// A network game with six slots, where 0 marks an empty one. Players 1, 3 and 4 have slots, but
// player 4 is reported as no longer there. m_iLagging starts at 0, which matches none of them, so
// at first nobody lags.
class StallQueue : public IGameEventQueue
{
public:
    TKind GetKind() override { return QUEUE_SINGLE_PLAYER; }
    bool IsNetworked() override { return true; }
    bool IsPaused() override { return false; }
    void SetPause(bool, uint8_t, bool) override {}
    void Poll() override {}
    void PostConsoleLine(const CQString&) override {}
    bool HasStarted() override { return m_bStarted; }
    int GetSlotPlayer(int iSlot) override { return m_aiPlayers[iSlot]; }
    bool HasPlayer(int iPlayer) override { return iPlayer != 4; }
    bool IsPlayerLagging(int iPlayer) override { return iPlayer == m_iLagging; }
    bool m_bStarted = true;
    int m_aiPlayers[6] = {1, 0, 3, 4, 0, 0};
    int m_iLagging = 0;
};

// Records each posted event with the stall fields of ui at that moment.
class StallRecordingUI : public OwnStateControlUI
{
public:
    StallRecordingUI() { luaL_dostring(m_pState, "ui = {}"); }
    void PostEvent(const char* pszName) override
    {
        std::string strLine = pszName;
        for (const char* pszField : {"argIdx", "argColorIdx", "argShow"})
        {
            lua_getglobal(m_pState, "ui");
            lua_getfield(m_pState, -1, pszField);
            strLine += std::string(" ") + (lua_isnumber(m_pState, -1) ? lua_tostring(m_pState, -1) : "nil");
            lua_pop(m_pState, 2);
        }
        m_kPosts.push_back(strLine);
    }
    std::vector<std::string> m_kPosts;
};

// Empty slots post nothing. The second number is 2 for a player who keeps up, 3 for one who lags
// and 1 for one who is gone, so player 4 posts "4 1 1". The closing event is MPSTALL_SHOW if
// someone lags and MPSTALL_HIDE otherwise.
TEST_F(GameModuleControlTest, TheStallIndicatorPostsEachPresentSlotThenShowOrHide)
{
    MapStartApp& app = MakeStartApp();
    TestDiskFiles files("stallmaps", "DATA/");
    files.Write("maps/temp/field.map", "x");
    CallModule("LoadMap", "'field', 'mutants'");
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    ASSERT_TRUE(app.IsMapRunning());
    StallQueue* pQueue = new StallQueue;  // the map's, deleted with it
    // The map deletes its queue, so the one it came with must be deleted here before the pointer
    // is replaced.
    delete m_Factory.m_pLast->m_pQueue;
    m_Factory.m_pLast->m_pQueue = pQueue;
    StallRecordingUI kUI;
    app.SetGameUI(&kUI);
    EXPECT_TRUE(CallModule("GLStartBroadcasting", "false").empty());
    EXPECT_TRUE(kUI.m_kPosts.empty());
    CallModule("GLStartBroadcasting", "true");
    EXPECT_EQ(kUI.m_kPosts, (std::vector<std::string>{"MPSTALL_SET 1 2 1", "MPSTALL_SET 3 2 1", "MPSTALL_SET 4 1 1",
                                                      "MPSTALL_HIDE nil nil nil"}));
    kUI.m_kPosts.clear();
    pQueue->m_iLagging = 3;
    CallModule("GLStartBroadcasting", "true");
    ASSERT_EQ(kUI.m_kPosts.size(), 4u);
    EXPECT_EQ(kUI.m_kPosts[1], "MPSTALL_SET 3 3 1");
    EXPECT_EQ(kUI.m_kPosts[3], "MPSTALL_SHOW nil nil nil");
    kUI.m_kPosts.clear();
    // Before the queue has started no event is posted, not even the one that hides the indicator.
    pQueue->m_bStarted = false;
    CallModule("GLStartBroadcasting", "true");
    EXPECT_TRUE(kUI.m_kPosts.empty());
    app.SetGameUI(m_pUI.get());
}
}  // namespace

namespace
{
TEST_F(GameModuleControlTest, TimeInfoSplitsTheMapsTimeThroughTheScript)
{
    MapStartApp& app = MakeStartApp();
    EXPECT_TRUE(CallModule("GetTimeInfo", "").empty());  // no map
    TestDiskFiles files("timemaps", "DATA/");
    files.Write("maps/temp/field.map", "x");
    CallModule("LoadMap", "'field', 'mutants'");
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    m_Factory.m_pLast->m_fLogicSeconds = 3725.0f;
    // 3725 = 1 * 3600 + 125 = 62 * 60 + 5; the default step is 1/20 s.
    EXPECT_EQ(CallForFields("GetTimeInfo", "", {"time", "h", "m", "s", "lups", "lui"}),
              (std::vector<std::string>{"time=3725", "h=1", "m=62", "s=5", "lups=20", "lui=0.05"}));
    // A map that tells its step: a tenth of a second is ten updates a second.
    m_Factory.m_pLast->m_dTickStep = 0.1;
    EXPECT_EQ(CallForFields("GetTimeInfo", "", {"lups", "lui"}), (std::vector<std::string>{"lups=10", "lui=0.1"}));
}

// With one tip there is nothing to choose, so GetTip must leave the game's random generator alone.
// The text is stored as UTF-16 and reaches the script as UTF-8, where the last letter takes the
// two bytes c3 a4.
TEST_F(GameModuleControlTest, ASingleTipIsTipZeroWithoutADraw)
{
    MapStartApp& app = MakeStartApp();
    ASSERT_NE(g_Data, nullptr);
    ASSERT_NE(app.GetRandom(), nullptr);
    CQTexts* pOld = g_Texts;
    {
        CQTexts kTexts;
        kTexts.Add("tip0", CQStringW(u"Build walls \u00e4"));
        // The number of tips is kept apart from the texts, so it must be counted again after each
        // change of table, here and after the old one is back.
        g_Data->CountTips();
        CQVarTree kBefore;
        ASSERT_TRUE(app.GetRandom()->SaveState(kBefore));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(CallModule("GetTip", ""), (std::vector<std::string>{"Build walls \xc3\xa4"}));
        // The generator's next value is the one it had before the calls.
        const uint32_t uAfter = app.GetRandom()->Next();
        // Going back to the saved state and drawing once must give the value drawn after the three
        // calls; had GetTip drawn a number, the two would come from different places in the
        // sequence.
        ASSERT_TRUE(app.GetRandom()->LoadState(kBefore));
        EXPECT_EQ(app.GetRandom()->Next(), uAfter);
    }
    g_Texts = pOld;
    g_Data->CountTips();
}
}  // namespace

namespace
{
// Logs the window requests and lets a test choose whether raising succeeds and whether the window
// counts as minimized.
class AttentionEventSource : public OSScriptedEventSource
{
public:
    bool RaiseNativeWindow(OSWindowHandle) override
    {
        m_kLog.push_back("raise");
        return m_bRaises;
    }
    void FlashNativeWindow(OSWindowHandle) override { m_kLog.push_back("flash"); }
    bool IsNativeWindowMinimized(OSWindowHandle) override { return m_bMinimized; }
    void RestoreNativeWindow(OSWindowHandle) override { m_kLog.push_back("restore"); }
    std::vector<std::string> m_kLog;
    bool m_bRaises = true;
    bool m_bMinimized = false;
};

// Raising is tried first in each case. If it succeeds, a minimized window is restored too; if it
// fails, the window only flashes and stays minimized.
TEST(GameReadyToStart, TheMainWindowComesForwardOrFlashes)
{
    OSEventSource* pOld = OSEventSource::GetCurrent();
    AttentionEventSource kSource;
    OSEventSource::SetCurrent(&kSource);
    EXPECT_TRUE(CallModule("GameIsReadyToStart", "").empty());
    EXPECT_TRUE(kSource.m_kLog.empty());  // no main window
    int iWindow = 0;
    // The overrides above ignore the handle, so the address of any local will do as long as it is
    // not null.
    kSource.SetMainWindow(reinterpret_cast<OSWindowHandle>(&iWindow));
    using TLog = std::vector<std::string>;
    struct
    {
        bool bRaises, bMinimized;
        TLog kLog;
    } const akCases[] = {
        {true, false, {"raise"}},
        {true, true, {"raise", "restore"}},
        {false, true, {"raise", "flash"}},
        {false, false, {"raise", "flash"}},
    };
    for (const auto& c : akCases)
    {
        kSource.m_kLog.clear();
        kSource.m_bRaises = c.bRaises;
        kSource.m_bMinimized = c.bMinimized;
        EXPECT_TRUE(CallModule("GameIsReadyToStart", "").empty());
        EXPECT_EQ(kSource.m_kLog, c.kLog) << c.bRaises << c.bMinimized;
    }
    // kSource ends with this test, so the former source must be current again before that.
    OSEventSource::SetCurrent(pOld);
}

// A file that does not exist, nil, a number and a table all give an empty result instead of a Lua
// error, so a script can simply test for nil.
TEST_F(GameModuleControlTest, TextureInfoIsNothingForAMissingOrWrongName)
{
    MakeStartApp();
    for (const char* pszArgs : {"'data/textures/none_such.dds'", "nil", "12", "{}"})
        EXPECT_TRUE(CallModule("GetTextureInfo", pszArgs).empty()) << pszArgs;
}
}  // namespace

namespace
{
// Selection needs a running game: the first call returns without making a view. Later the view
// replaces whatever top windows the desktop has, and unit selection switches dragging on that view
// without removing it.
TEST_F(GameModuleControlTest, SelectionLoadsTheMapViewWhileAGameRunsAndUnitSelectionSwitchesIt)
{
    MapStartApp& app = MakeStartApp();
    TestDiskFiles files("selectionmaps", "DATA/");
    // Makes the game's own data folder readable under DATA/ beside the temporary map file.
    files.m_Files.AddContainer(
        new CQWinContainer("DATA/", (std::string(QUANDOR_TEST_DATA) + "/../../data").c_str()));
    files.Write("maps/temp/field.map", "x");
    CGameDesktop kDesktop;
    kDesktop.SetSize(1024, 768);
    kDesktop.SetVirtualSize(1024, 768);
    EXPECT_TRUE(CallModule("EnableSelection", "true").empty());
    EXPECT_EQ(GetCurrentMapView(), nullptr);  // no game yet
    CallModule("LoadMap", "'field', 'mutants'");
    ASSERT_TRUE(RunFramesUntilLoaded(app));
    ASSERT_TRUE(app.IsMapRunning());
    // Stands for the screen shown before the map; it must be gone from the desktop once the view
    // is loaded.
    CQWndUI* pOld = new CQWndUI;
    pOld->Create(nullptr, 0, 0, 10, 10, 0);
    pOld->SetDesktop(&kDesktop);
    kDesktop.AddTopWindow(pOld);
    EXPECT_TRUE(CallModule("EnableSelection", "true").empty());
    CBaseMapUI* pView = GetCurrentMapView();
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(kDesktop.GetTopWindows(), (std::vector<CQWndUI*>{pView}));
    EXPECT_TRUE(pView->IsDragSelectionEnabled());
    EXPECT_TRUE(CallModule("EnableUnitSelection", "false").empty());
    EXPECT_FALSE(pView->IsDragSelectionEnabled());
    // The setting is kept in the interface as well as in the view, so both have to change
    // together.
    EXPECT_FALSE(m_pUI->IsUnitSelectionEnabled());
    EXPECT_TRUE(CallModule("EnableUnitSelection", "true").empty());
    EXPECT_TRUE(pView->IsDragSelectionEnabled());
    // Takes the view off the desktop and clears the current view, so pView must not be used from
    // here on.
    EXPECT_TRUE(CallModule("EnableSelection", "false").empty());
    EXPECT_EQ(GetCurrentMapView(), nullptr);
    EXPECT_TRUE(kDesktop.GetTopWindows().empty());
}
}  // namespace
