// The script module game's profiles, menu flow, queries and movie files:
// what each gives the scripts with and without the objects it reads, the
// best times a won mission keeps, and that no argument raises an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/IGameModuleServices.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Game/App/GameModuleCall.h"
#include "tests/Game/App/MapStartFakes.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
using TValues = std::vector<std::string>;

// This account gives fixed answers, and a test varies just the user data, which it fills in before
// handing the account to the app. The name, second name and false local flag are the three values
// GetPlayerInfo is later expected to return.
class FrameAccount : public IPlayerAccount
{
public:
    CQString GetName() override { return "Rook"; }
    CQString GetSecondName() override { return "second"; }
    bool IsLocalProfile() override { return false; }
    CQObject* GetForce(int) override { return nullptr; }
    void ClearSlots(const char*) override {}
    bool Save() override { return true; }
    const TMPPlayerDataList& GetPlayerData() override { return m_Data; }
    CQObject* GetItemObject(int) override { return nullptr; }
    // The returned raw pointer is borrowed from the smart pointer member. It is null until a test
    // assigns a tree, so the tests that set no user data also run the module against an account
    // without any.
    CQVarObject* GetUserData() override { return m_spUserData.Get(); }

    TMPPlayerDataList m_Data;
    CQVarObjectPtr m_spUserData;
};

// Logins and creations are written to a log, and the answers are picked so that each way a
// creation can be refused is reachable by name: "Al" exists already, and a name of fewer than
// three characters is not valid.
class FrameProfiles : public IPlayerProfiles
{
public:
    // The entry is logged before the answer is worked out, so a failed login leaves its trace too:
    // "broken" without a flag logs "login broken 0" and returns false.
    bool Login(const char* pszName, bool bFlag) override
    {
        m_Log.push_back(std::string("login ") + pszName + (bFlag ? " 1" : " 0"));
        return std::string(pszName) != "broken";
    }
    void ListAccounts(std::vector<TProfileListing>& out) override
    {
        out.push_back({"Rook", "a.bmp", false});
        out.push_back({"Pawn", "b.bmp", true});
    }
    bool ValidateName(const char* pszName, bool) override { return std::string(pszName).size() >= 3; }
    // "Al" is also too short for ValidateName, so it meets both refusals at once. The profile test
    // uses that to fix which error is named first, while "Bo" is refused for its length alone.
    bool Exists(const char* pszName) override { return std::string(pszName) == "Al"; }
    bool Create(const char* pszName, const char* pszSecond, bool bLocal) override
    {
        m_Log.push_back(std::string("create ") + pszName + " " + pszSecond + (bLocal ? " 1" : " 0"));
        return true;
    }

    std::vector<std::string> m_Log;
};

// Calls go into one log in the order they come. The tests compare that log whole, so an extra,
// missing or reordered call to the globe fails them.
class FrameGlobe : public IGameGlobe
{
public:
    void Open() override { m_Log.push_back("open"); }
    void SetActive(bool bActive) override { m_Log.push_back(bActive ? "active" : "inactive"); }
    void SelectScene(const char* pszName) override { m_Log.push_back(std::string("scene ") + pszName); }
    void CancelZoneSelection() override { m_Log.push_back("cancel zone"); }
    void ShowHotSpotGroup(const char* pszName) override { m_Log.push_back(std::string("show ") + pszName); }
    void HideHotSpotGroup(const char* pszName) override { m_Log.push_back(std::string("hide ") + pszName); }

    std::vector<std::string> m_Log;
};

// Save receives a path and Load a name. The log keeps each as it arrived, which lets a test tell
// that the module puts the folder in front for saving but passes the bare name on for loading.
class FrameMovies : public ICameraMovies
{
public:
    void Save(const char* pszPath) override { m_Log.push_back(std::string("save ") + pszPath); }
    void Load(const char* pszName) override { m_Log.push_back(std::string("load ") + pszName); }

    std::vector<std::string> m_Log;
};

class GameModuleFrameTest : public MapStartFixture
{
protected:
    // The app is given the addresses of members of this fixture, so they are taken back before the
    // base fixture tears down. The check on the app covers a test that ends before creating one.
    // The account is not reset here, as the tests hand it over with new and never delete it
    // themselves.
    void TearDown() override
    {
        if (m_pStartApp) {
            m_pStartApp->SetPlayerProfiles(nullptr);
            m_pStartApp->SetGlobe(nullptr);
            m_pStartApp->SetCameraMovies(nullptr);
        }
        MapStartFixture::TearDown();
    }
    // A file map of the fake factory, running; its local slot is 1.
    FakeStartMap* RunMap(MapStartApp& app)
    {
        // The map file has to be written before LoadMap is called, because a name without a file
        // is refused and no loading would start.
        TestDiskFiles files("framemaps", "DATA/");
        files.Write("maps/temp/field.map", "x");
        CallModule("LoadMap", "'field', 'mutants'");
        // The checks here are EXPECT and not ASSERT, because ASSERT can only be used in functions
        // that return void. Callers that need the map therefore assert the returned pointer
        // themselves.
        EXPECT_TRUE(RunFramesUntilLoaded(app));
        EXPECT_TRUE(app.IsMapRunning());
        return m_Factory.m_pLast;
    }

    FrameProfiles m_Profiles;
    FrameGlobe m_Globe;
    FrameMovies m_Movies;
};

// A function added to the module's menu, profile or movie part has to be named here to be covered
// by the sweep over odd arguments. ShowLastRendered and ShowLastVisible are absent because they
// are looked up under "render" and called separately.
const char* const s_apszFrameFunctions[] = {
    "GetPlayerInfo", "LoginPlayer", "EnumPlayerAccounts", "GetAllAvatarTextures", "CreateNewProfile",
    "GetCustomMapList", "GetPlayerRace", "IsMultiplayer", "GetMapTitle", "LoadEarth", "SetEarthActive",
    "SetEarthHSOff", "SelectScene", "CancelZoneSelection", "CancelItemDrag", "ShowHSGroup", "HideHSpots",
    "EnterLobby", "LeaveLobby", "ConfirmQuit", "GetAppTime", "GetMapTime", "GetFrameRate", "GetSpeed",
    "GetVersion", "ToggleGlobalGauge", "GetCustomMoviesList", "SaveMovie", "LoadMovie",
};

// The three passes build on each other in one app: first nothing is set, then the account and
// services are added, then a map runs as well. Nothing is undone between them, so their order
// decides what each pass covers.
TEST_F(GameModuleFrameTest, NoArgumentRaisesAnErrorWithOrWithoutTheirObjects)
{
    MapStartApp& app = MakeStartApp();
    const char* const apszArgs[] = {"", "nil", "1", "'text'", "{}", "{}, 'x', 2"};
    // An ASSERT inside the lambda leaves only the lambda, so after a failure in one state the
    // later states are still tried. The state's name in the message tells them apart.
    auto callAll = [&](const char* pszState) {
        for (const char* pszArgs : apszArgs) {
            for (const char* pszName : s_apszFrameFunctions) {
                const TValues values = CallModule(pszName, *pszArgs ? pszArgs : "nil");
                // Searching backwards from position 0 can match only at the start, which makes
                // this a prefix test. The emptiness check comes first so that values[0] is read
                // only if there is one, and the failure text is built only when a value exists.
                ASSERT_TRUE(values.empty() || values[0].rfind("<error>", 0) != 0)
                    << pszName << "(" << pszArgs << ") " << pszState << ": " << values[0];
            }
            for (const char* pszName : {"ShowLastRendered", "ShowLastVisible"})
                EXPECT_TRUE(CallModule(pszName, pszArgs[0] ? pszArgs : "nil", "render").empty()) << pszName;
        }
    };
    callAll("bare");
    app.SetPlayerAccount(new FrameAccount);
    app.SetPlayerProfiles(&m_Profiles);
    app.SetGlobe(&m_Globe);
    app.SetCameraMovies(&m_Movies);
    callAll("with services");
    RunMap(app);
    callAll("in a map");
}

// No movie object is set here, so SaveMovie and LoadMovie also have to stay silent without one,
// even for a usable name such as 'a'.
TEST_F(GameModuleFrameTest, FunctionsOfNoValueGiveNoneWithAnyArguments)
{
    MapStartApp& app = MakeStartApp();
    app.SetGlobe(&m_Globe);
    app.SetPlayerProfiles(&m_Profiles);
    for (const char* pszArgs : {"nil", "1", "'text'", "{}", "'a', 'b', 'c'"}) {
        for (const char* pszName : {"GetZoneInfo", "ShowHSGroup", "HideHSpots", "ToggleGlobalGauge", "SetEarthHSOff",
                                    "SelectScene", "CancelItemDrag", "SaveMovie", "LoadMovie"})
            EXPECT_TRUE(CallModule(pszName, pszArgs).empty()) << pszName << "(" << pszArgs << ")";
    }
    // A table is no name: nobody is logged in.
    EXPECT_TRUE(CallModule("LoginPlayer", "{}, true").empty());
    // The log being empty covers the loop above as well: none of those calls may log in or create
    // a profile.
    EXPECT_TRUE(m_Profiles.m_Log.empty());
    // The second argument is read by Lua's idea of truth, so 1 is logged as 1 and a missing flag
    // as 0. A failed login gives no value at all, not false.
    EXPECT_EQ(CallModule("LoginPlayer", "'Rook', 1"), TValues{"true"});
    EXPECT_TRUE(CallModule("LoginPlayer", "'broken'").empty());
    EXPECT_EQ(m_Profiles.m_Log, (std::vector<std::string>{"login Rook 1", "login broken 0"}));
    // The gauge flag follows its argument; the hot-spot colour turns white.
    CallModule("ToggleGlobalGauge", "false");
    EXPECT_FALSE(app.GetGlobalGauge());
    // In Lua the number 0 counts as true, unlike in C++, so this call has to switch the gauge on.
    CallModule("ToggleGlobalGauge", "0");
    EXPECT_TRUE(app.GetGlobalGauge());
    app.SetGlobalGauge(false);
    CallModule("SetEarthHSOff", "");
    // With channels of at most 1, a sum of 3 is reached only when all three are 1, which is white.
    EXPECT_EQ(app.GetHotSpotColor()[0] + app.GetHotSpotColor()[1] + app.GetHotSpotColor()[2], 3.0f);
}

// The steps run from no services to profiles to an account, and each block relies on what was set
// before it. The refused names come before the accepted one so that the log can show they never
// reached Create.
TEST_F(GameModuleFrameTest, ProfilesAreListedCreatedAndTheirErrorsNamed)
{
    MapStartApp& app = MakeStartApp();
    EXPECT_TRUE(CallModule("GetPlayerInfo", "").empty());
    EXPECT_TRUE(CallModule("CreateNewProfile", "'Knight'").empty());
    app.SetPlayerProfiles(&m_Profiles);
    EXPECT_EQ(CallModule("CreateNewProfile", "'Al', 'x', true"), TValues{"ol_accountalreadycreated"});
    EXPECT_EQ(CallModule("CreateNewProfile", "'Bo', 'x', true"), TValues{"ol_invalidnick"});
    EXPECT_TRUE(CallModule("CreateNewProfile", "'Knight', 'sir', false, 'ignored'").empty());
    // A successful creation is followed by a login under the same name. "Al" and "Bo" leave no
    // entry, and the fourth argument has no effect on either call.
    EXPECT_EQ(m_Profiles.m_Log, (std::vector<std::string>{"create Knight sir 0", "login Knight 0"}));

    const TValues accounts = CallModule("EnumPlayerAccounts", "", "game",
                                        nullptr);
    EXPECT_EQ(accounts, TValues{"<table>"});
    // The listing's fields, read back by a script.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // CallModule reports a table just as "<table>", so the function is called here in a separate
    // Lua state. Its result becomes a global that a script can index.
    lua_pushcfunction(L, FindModuleFunction("EnumPlayerAccounts"));
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    lua_setglobal(L, "accounts");
    ASSERT_EQ(luaL_dostring(L, "return accounts[1].name .. accounts[1].avatar .. tostring(accounts[1].localtype) .. "
                               "accounts[2].name .. tostring(accounts[2].localtype) .. #accounts"),
              0);
    // The text is the fields run together: "Rook", "a.bmp", "false", "Pawn", "true" and the count
    // 2. The pointer belongs to the Lua state, so it has to be compared before lua_close.
    EXPECT_STREQ(lua_tostring(L, -1), "Rooka.bmpfalsePawntrue2");
    lua_close(L);

    app.SetPlayerAccount(new FrameAccount);
    EXPECT_EQ(CallModule("GetPlayerInfo", ""), (TValues{"Rook", "second", "false"}));
}

// Before a map runs, the race and speed give no value, while the map time gives 0 and the
// multiplayer query gives false. Scripts can therefore always use the last two as values but have
// to allow for nil from the others.
TEST_F(GameModuleFrameTest, InAMapTheRaceColourTimeAndSpeedComeFromTheMap)
{
    MapStartApp& app = MakeStartApp();
    EXPECT_TRUE(CallModule("GetPlayerRace", "").empty());
    EXPECT_TRUE(CallModule("GetSpeed", "").empty());
    EXPECT_EQ(CallModule("GetMapTime", ""), TValues{"0"});
    EXPECT_EQ(CallModule("IsMultiplayer", ""), TValues{"false"});
    app.SetPlayerAccount(new FrameAccount);
    FakeStartMap* pMap = RunMap(app);
    ASSERT_TRUE(pMap);
    // 12.5 has an exact binary form, so the text compared below cannot differ by rounding.
    pMap->m_fLogicSeconds = 12.5f;
    EXPECT_EQ(CallModule("GetMapTime", ""), TValues{"12.5"});
    // The race texts, with "invalid" for none and "common" beyond the three.
    const struct
    {
        int iRace;
        const char* pszText;
    } races[] = {{0, "invalid"}, {1, "humans"}, {2, "mutants"}, {3, "aliens"}, {4, "common"}};
    for (const auto& c : races) {
        // The local slot is 1 and its faction is the entry at index 0, so this is the entry that
        // the race and colour queries read.
        pMap->m_Factions[0].m_iRace = c.iRace;
        EXPECT_EQ(CallModule("GetPlayerRace", ""), TValues{c.pszText}) << c.iRace;
    }
    // Each channel times 255, truncated, over 255: 0.5 gives 127/255, which the
    // colour value holds as the byte 127.
    pMap->m_Factions[0].m_afColor[0] = 0.5f;
    pMap->m_Factions[0].m_afColor[1] = 1.0f;
    // 0.999 * 255 is 254.745, which truncates to 254. Rounding would give 255, so this channel
    // tells the two apart.
    pMap->m_Factions[0].m_afColor[2] = 0.999f;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, FindModuleFunction("GetPlayerInfo"));
    // LUA_MULTRET keeps every result on the stack. In a map there are four, one more than outside
    // it, and lua_setglobal then takes the topmost, which is the colour.
    ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
    ASSERT_EQ(lua_gettop(L), 4);
    lua_setglobal(L, "colour");
    ASSERT_EQ(luaL_dostring(L, "local c = colour; return string.format('%d %d %d', c[1] or c.r, c[2] or c.g, "
                               "c[3] or c.b)"),
              0)
        << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "127 255 254");
    lua_close(L);
}

// The files are written with zed before ace and the default picture in upper case. The expected
// list is therefore neither the writing order nor the spelling on disk: def.bmp comes first and
// once, the others follow by name, and the text file and the picture in a subfolder are left out.
TEST_F(GameModuleFrameTest, AvatarsListTheDefaultPictureOnceAndFirst)
{
    MakeStartApp();
    EXPECT_EQ(CallModule("GetAllAvatarTextures", ""), TValues{"<table>"});
    TestDiskFiles files("frameavatars", "DATA/");
    files.Write("textures/avatars/DEF.bmp", "x");
    files.Write("textures/avatars/zed.bmp", "x");
    files.Write("textures/avatars/ace.bmp", "x");
    files.Write("textures/avatars/notes.txt", "x");
    files.Write("textures/avatars/def.bmp/inner.bmp", "x");
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, FindModuleFunction("GetAllAvatarTextures"));
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    lua_setglobal(L, "list");
    ASSERT_EQ(luaL_dostring(L, "return table.concat(list, ' ')"), 0);
    EXPECT_STREQ(lua_tostring(L, -1),
                 "data/textures/avatars/def.bmp data/textures/avatars/ace.bmp data/textures/avatars/zed.bmp");
    lua_close(L);
}

TEST_F(GameModuleFrameTest, TheGlobeLobbyAndQuitPostWhatTheirStateAllows)
{
    MapStartApp& app = MakeStartApp();
    app.SetGlobe(&m_Globe);
    // Given two names, this call shows "Missions" and leaves no entry for 'first'. The empty name
    // that follows shows nothing either, so the log holds a single "show".
    CallModule("ShowHSGroup", "'first', 'Missions'");
    CallModule("ShowHSGroup", "''");
    CallModule("HideHSpots", "");
    CallModule("LoadEarth", "");
    EXPECT_EQ(m_Globe.m_Log, (std::vector<std::string>{"show Missions", "hide Missions", "hide SpecialLocations",
                                                        "open"}));
    m_Globe.m_Log.clear();
    // The lobby needs an account and no map.
    CallModule("EnterLobby", "", "game", "sys = {InitMissions = function() error('no missions') end}");
    EXPECT_TRUE(m_Globe.m_Log.empty());
    app.SetPlayerAccount(new FrameAccount);
    // The InitMissions stub raises an error, and the empty result shows that it does not come out
    // of EnterLobby. The globe is still switched, as the log below records.
    EXPECT_TRUE(CallModule("EnterLobby", "", "game", "sys = {InitMissions = function() error('no missions') end}")
                    .empty());
    CallModule("LeaveLobby", "");
    EXPECT_EQ(m_Globe.m_Log, (std::vector<std::string>{"inactive", "scene earth_start", "inactive"}));

    CallModule("ConfirmQuit", "");
    const std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "QUIT_CONFIRMED");
    // The log is cleared before the map is loaded, so the empty log at the end covers the loading
    // as well as LoadEarth and LeaveLobby during a running map.
    m_Globe.m_Log.clear();
    RunMap(app);
    CallModule("LoadEarth", "");
    CallModule("LeaveLobby", "");
    EXPECT_TRUE(m_Globe.m_Log.empty());
}

TEST_F(GameModuleFrameTest, MoviesAreListedAndTakeOnlyPlainNames)
{
    MakeStartApp().SetCameraMovies(&m_Movies);
    // These cover the ways a name could lead out of the movies folder: going up, a separator, a
    // drive colon and a bare "..". The empty name and the table are no names at all. A dot within
    // a name is fine, as 'tour.cam' shows.
    for (const char* pszArgs : {"''", "'../x'", "'a/b'", "'c:x'", "'..'", "{}"}) {
        CallModule("SaveMovie", pszArgs);
        CallModule("LoadMovie", pszArgs);
    }
    EXPECT_TRUE(m_Movies.m_Log.empty());
    CallModule("SaveMovie", "'tour.cam'");
    CallModule("LoadMovie", "'tour.cam'");
    EXPECT_EQ(m_Movies.m_Log, (std::vector<std::string>{"save local/movies/tour.cam", "load tour.cam"}));
}

// Records of the account's "Missions": each with its map and best time.
CQVarObjectPtr MissionRecords(const std::vector<std::pair<std::string, int>>& records, bool bWithoutTime)
{
    CQVarObjectPtr spRoot(new CQVarTree);
    CQVarObjectPtr spMissions = spRoot->GetChild(CQSID("Missions", true), true);
    int i = 0;
    for (const auto& record : records) {
        // Records are named m0, m1 and so on in list order, which is how BestTime finds one by its
        // index. The last argument asks for a missing child to be created.
        CQVarObjectPtr spRecord = spMissions->GetChild(CQSID(("m" + std::to_string(i++)).c_str(), true), true);
        str map(CQString(record.first.c_str()));
        spRecord->SetVar(CQSID("map", true), map);
        // With the flag set, a negative time means that no "besttime" is stored. Without it, -1 is
        // stored as a real value, so the two situations can be tested apart.
        if (!(bWithoutTime && record.second < 0))
            spRecord->SetInt(CQSID("besttime", true), record.second);
    }
    return spRoot;
}

// The record has to exist, since the children are followed without a check. A record without a
// best time gives -12345, a value none of the tests use as a time.
int BestTime(CQVarObject* pRoot, int i)
{
    CQVarObjectPtr spRecord = pRoot->GetChild(CQSID("Missions", true), false)
                                  ->GetChild(CQSID(("m" + std::to_string(i)).c_str(), true), false);
    return spRecord->GetIntDefault(CQSID("besttime", true), -12345);
}

// bLowers is the expected outcome for the pair before it: best times may change only when the map
// is of the kind "mission" and the player won.
struct TCloseCase
{
    const char* pszKind;
    bool bWon;
    bool bLowers;
};

class GameModuleCloseTest : public GameModuleFrameTest, public ::testing::WithParamInterface<TCloseCase>
{
};

TEST_P(GameModuleCloseTest, AWonMissionLowersTheBestTimesOfItsRecords)
{
    // Map "field" played 50.9 s: the time is 50. Records: a longer time, a
    // shorter one, an equal one, -1 (0xFFFFFFFF, unsigned larger), another
    // map's, a name in other case.
    const std::vector<std::pair<std::string, int>> records = {
        {"missions/field", 70}, {"missions/field", 30}, {"missions/field", 50},
        {"missions/field", -1}, {"missions/other", 90}, {"Missions/Field", 80}};
    // 70 and -1 become 50, the second because it compares as a large unsigned number. 30 and 50
    // stay, being no longer than the new time. 90 belongs to another map, and 80 stays because the
    // map name is compared with its case.
    const int aiLowered[] = {50, 30, 50, 50, 90, 80};
    MapStartApp& app = MakeStartApp();
    FrameAccount* pAccount = new FrameAccount;
    pAccount->m_spUserData = MissionRecords(records, false);
    // A reference of its own keeps the tree readable after CloseMap, whatever becomes of the
    // account that was handed to the app.
    CQVarObjectPtr spData = pAccount->m_spUserData;
    app.SetPlayerAccount(pAccount);
    FakeStartMap* pMap = RunMap(app);
    ASSERT_TRUE(pMap);
    pMap->m_fLogicSeconds = 50.9f;
    pMap->m_strKind = GetParam().pszKind;
    // The result, the kind and the played time all have to be in place before CloseMap, which is
    // the call that updates the records.
    m_pUI->SetPlayerWon(GetParam().bWon);
    EXPECT_TRUE(CallModule("CloseMap", "").empty());
    EXPECT_FALSE(app.IsMapRunning());
    for (int i = 0; i < int(records.size()); ++i)
        EXPECT_EQ(BestTime(spData.Get(), i), GetParam().bLowers ? aiLowered[i] : records[size_t(i)].second)
            << "record " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, GameModuleCloseTest,
                         ::testing::Values(TCloseCase {"mission", true, true}, TCloseCase {"mission", false, false},
                                           TCloseCase {"skirmish", true, false}));

TEST_F(GameModuleFrameTest, ARecordWithoutABestTimeGetsOne)
{
    MapStartApp& app = MakeStartApp();
    FrameAccount* pAccount = new FrameAccount;
    // The flag makes MissionRecords leave "besttime" out, so the record has nothing to compare
    // with and the played 7 seconds are stored as they are.
    pAccount->m_spUserData = MissionRecords({{"missions/field", -1}}, true);
    CQVarObjectPtr spData = pAccount->m_spUserData;
    app.SetPlayerAccount(pAccount);
    FakeStartMap* pMap = RunMap(app);
    ASSERT_TRUE(pMap);
    pMap->m_fLogicSeconds = 7.0f;
    pMap->m_strKind = "mission";
    m_pUI->SetPlayerWon(true);
    CallModule("CloseMap", "");
    EXPECT_EQ(BestTime(spData.Get(), 0), 7);
}
}  // namespace

namespace
{
// The game's scripts would miss every function registered past the table's room.
TEST(GameScriptRegistrations, EveryRecordOfTheGameIsKept)
{
    EXPECT_TRUE(CheckScriptRegistrations());
    EXPECT_EQ(GetScriptRegTable().GetRefusedCount(), 0);
}
}  // namespace
