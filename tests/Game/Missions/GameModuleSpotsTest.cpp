// The script module game's campaign spots, maps and modes: how spots are
// found and listed, what a spot offers, the current map's name and best
// time, and the loading pictures' fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Game/Missions/Checkpoint.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/UI/MenuModuleHost.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Game/App/GameModuleCall.h"
#include "tests/Game/Missions/ItemsFixture.h"

using namespace items_test;

namespace
{
// Spot data written to disk and a host with a settable path, map, account and win flag are the two
// inputs of the script functions tested here. SetUp writes the files, loads them and makes the
// host current; the tests then compare returned values or table fields as texts. The host starts
// without account or map, and a test that needs them sets them itself. The checkpoint test builds
// its own Lua states, because it needs a script-side map table for the function to call back into.
class SpotsHost : public IMenuModuleHost
{
public:
    CPlayerAccount* GetAccount() override { return m_pAccount; }
    BaseMap* GetMap() override { return m_pMap; }
    CQString GetMapPath() override { return m_strPath; }
    bool HasPlayerWon() override { return m_bWon; }
    // Counted so that the checkpoint test can tell a load that went ahead from one that did
    // nothing.
    void ClearSelection() override { ++m_nCleared; }

    // May stay null; a test that sets it also takes a reference, which TearDown gives back.
    CPlayerAccount* m_pAccount = nullptr;
    BaseMap* m_pMap = nullptr;
    CQString m_strPath;
    bool m_bWon = false;
    int m_nCleared = 0;
};

// The trooper's two costs tell the callers apart: 9 where cost_sloc is used, 4 where cost is. The
// captain's 7 must not show up for a location, since an officer costs 1 there.
const char* const SPOT_UNITS =
    "Unit trooper {\n\thull = 10\n\tcost = \"50r4u\"\n\tcost_sloc = \"9u\"\n}\n"
    "Unit captain {\n\thull = 10\n\tcost = \"50r7u\"\n\tofficer = 1\n}\n";

// The spots cover the cases of the lookups: no type, a type without a block, a block with
// "num_players" and an empty block. The 3 players of shared_location appear in no expected result,
// so a spot without its own number does not fall back on them.
const char* const SPOTS_DATA =
    "shared_location {\n\tnum_players = 3\n}\n"
    "earth_spots {\n"
    "\tfirst {\n\t\tmap = \"missions/1\"\n\t\tnext = \"second\"\n\t\ttitle = \"First title\"\n\t}\n"
    "\tsecond {\n\t\tmap = \"missions/2\"\n\t\topen {\n\t\t\tthird\n\t\t\tfourth = 2\n\t\t}\n"
    "\t\tstory_bits {\n\t\t\tbit_a\n\t\t\tbit_b\n\t\t}\n\t}\n"
    "\tthird {\n\t\tmap = \"missions/3\"\n\t\ttype = \"mission\"\n\t}\n"
    "\tcamp {\n\t\tmap = \"locations/camp\"\n\t\ttype = \"location\" {\n\t\t\tnum_players = 2\n\t\t\tweather = 5\n"
    "\t\t\tunits {\n\t\t\t\ttrooper = 3\n\t\t\t\tcaptain\n\t\t\t}\n\t\t}\n\t}\n"
    "\tarena {\n\t\tmap = \"locations/arena\"\n\t\ttype = \"special_location\" {\n\t\t}\n\t}\n"
    "}\n"
    "skirmish_mode {\n\tstart_res = 500\n\tunits {\n\t\ttrooper = 2\n\t}\n}\n";

// The unnamed template sits between two named ones, so a gap left in the result's numbering would
// show.
const char* const SPOT_TEMPLATES =
    "random_map_templates {\n\tDesert {\n\t\tname = \"Desert\"\n\t}\n\tHidden {\n\t}\n"
    "\tSnow {\n\t\tname = \"Snow\"\n\t}\n}\n";

class GameModuleSpotsTest : public ItemsFixture
{
protected:
    void SetUp() override
    {
        ItemsFixture::SetUp();
        // Load has to find all three files, so they are written first.
        Write("db/pvp/spot_units.dt", SPOT_UNITS);
        Write("db/etc/earth.dt", SPOTS_DATA);
        Write("db/etc/mp.dt", SPOT_TEMPLATES);
        Load();
        IMenuModuleHost::SetCurrent(&m_Host);
    }
    void TearDown() override
    {
        // Withdrawn before the account is released, so that nothing can reach the account through
        // the host afterwards.
        IMenuModuleHost::SetCurrent(nullptr);
        // Most tests never create an account.
        if (m_Host.m_pAccount)
            m_Host.m_pAccount->Release();
        ItemsFixture::TearDown();
    }
    // The values of a Lua expression over the table the function gave (its
    // name is f; pairs of the base library are there).
    static std::vector<std::string> Fields(const char* pszName, const char* pszArgs, const char* pszExpr)
    {
        lua_State* L = luaL_newstate();
        // Some expressions call string.lower, which needs the libraries.
        luaL_openlibs(L);
        lua_newtable(L);
        lua_pushcfunction(L, FindModuleFunction(pszName));
        lua_setfield(L, -2, "f");
        lua_setglobal(L, "game");
        const std::string strCode =
            std::string("local t = game.f(") + pszArgs + ") if t == nil then return 'none' end return " + pszExpr;
        std::vector<std::string> out;
        // On failure only the message on top of the stack is taken. On success the stack holds
        // just the returned values, and booleans are tested first because lua_isstring is false
        // for them.
        if (luaL_dostring(L, strCode.c_str()) != 0)
            out.push_back(std::string("<error> ") + lua_tostring(L, -1));
        else
            for (int i = 1; i <= lua_gettop(L); ++i)
                if (lua_isboolean(L, i))
                    out.push_back(lua_toboolean(L, i) ? "true" : "false");
                else
                    out.push_back(lua_isstring(L, i) ? lua_tostring(L, i) : (lua_isnil(L, i) ? "nil" : "<other>"));
        // The texts in out are copies, so they outlive the state and its strings.
        lua_close(L);
        return out;
    }

    SpotsHost m_Host;
};

using TTexts = std::vector<std::string>;

TEST_F(GameModuleSpotsTest, SpotsAreFoundByTheirExactMapName)
{
    // An empty expected list means that the function returned nothing, which differs from
    // returning 1 for a spot that was found.
    const struct
    {
        const char* m_pszArgs;
        TTexts m_Expected;
    } aCases[] = {
        {"'locations/camp'", {"2"}},
        // No type entry, or one without "num_players": one player.
        {"'missions/1'", {"1"}},
        {"'locations/arena'", {"1"}},
        {"'Missions/1'", {}},
        {"''", {}},
        {"nil", {}},
    };
    for (const auto& kCase : aCases)
        EXPECT_EQ(CallModule("GetMapNumPlayers", kCase.m_pszArgs), kCase.m_Expected) << kCase.m_pszArgs;
}

TEST_F(GameModuleSpotsTest, OnlyTheFirstMissionIsOpenAndTypedSpotsAreNoMissions)
{
    // Spot third is left out although its type is "mission": having a type entry at all excludes
    // it. Of the two that remain, the first is open and the next disabled.
    EXPECT_EQ(Fields("LoadMissionsList", "", "#t, t[1].map, t[1].state, t[2].map, t[2].state"),
              (TTexts{"2", "missions/1", "open", "missions/2", "disabled"}));
    // Only the type "location" is listed, so the "special_location" arena is missing, and the
    // entries carry no state.
    EXPECT_EQ(Fields("LoadLocationsList", "", "#t, t[1].map, t[1].state"), (TTexts{"1", "locations/camp", "nil"}));
}

TEST_F(GameModuleSpotsTest, LocationInfoOpensTheNextSpotAndListsUnits)
{
    // The file gives this spot no open block; "next" alone puts second into t.open.
    EXPECT_EQ(Fields("GetLocationInfo", "'missions/1'", "t.type, t.title, t.descr, t.next, t.open and t.open.second"),
              (TTexts{"mission", "First title", "nil", "second", "open"}));
    // An entry without a value reads "open", while fourth keeps its 2. The story bits become a
    // list numbered from 1 in file order.
    EXPECT_EQ(Fields("GetLocationInfo", "'missions/2'",
                     "t.next, t.open.third, t.open.fourth, t.story_bits[1], t.story_bits[2], #t.story_bits"),
              (TTexts{"nil", "open", "2", "bit_a", "bit_b", "2"}));
    // With neither "next" nor an open block there is no t.open table, so a script has to test for
    // nil before indexing it.
    EXPECT_EQ(Fields("GetLocationInfo", "'missions/3'", "t.type, t.open"), (TTexts{"mission", "nil"}));
    // The location's cost text replaces the cost; an officer costs 1.
    EXPECT_EQ(Fields("GetLocationInfo", "'locations/camp'",
                     "t.type, t.weather, t.num_players, #t.units, t.units[1].id, t.units[1].max, t.units[1].officer, "
                     "t.units[1].recruitment_cost, t.units[2].id, t.units[2].max, t.units[2].officer, "
                     "t.units[2].recruitment_cost"),
              (TTexts{"location", "5", "2", "2", "trooper", "3", "nil", "9", "captain", "-1", "true", "1"}));
    // A game mode uses the plain cost, 4 for the trooper, although the unit also has a cost_sloc
    // of 9.
    EXPECT_EQ(Fields("GetGameModeInfo", "'skirmish_mode'", "t.start_res, t.units[1].id, t.units[1].recruitment_cost"),
              (TTexts{"500", "trooper", "4"}));
    EXPECT_EQ(CallModule("GetGameModeInfo", "'no_such_mode'"), TTexts{});
}

TEST_F(GameModuleSpotsTest, MapNameDropsTheDataFolderAndLowersTheTitle)
{
    // The prefix is matched in any case, the extension goes, and only the part after the last
    // separator is lowered: "Data/Maps/Skirmish/Desert.map" gives "Skirmish/desert". A backslash
    // separates the title too, though it does not count in the prefix.
    const struct
    {
        const char* m_pszPath;
        TTexts m_Expected;
    } aCases[] = {
        {"Data/Maps/Skirmish/Desert.map", {"Skirmish/desert"}},
        {"maps2/x.map", {"maps2/x"}},
        // Only the prefix written with "/" is dropped.
        {"DATA\\MAPS\\Missions\\Intro.MAP", {"DATA\\MAPS\\Missions\\intro"}},
        {"DATA/MAPS/Missions\\Intro.MAP", {"Missions\\intro"}},
        {"Top.map", {"top"}},
        {"", {}},
    };
    for (const auto& kCase : aCases) {
        m_Host.m_strPath = kCase.m_pszPath;
        EXPECT_EQ(CallModule("GetMapName", "nil"), kCase.m_Expected) << kCase.m_pszPath;
    }
}

TEST_F(GameModuleSpotsTest, MissionTimeReportsARecordOnlyBelowANonZeroBestTime)
{
    m_Host.m_pAccount = new CPlayerAccount;
    m_Host.m_pAccount->AddRef();
    m_Host.m_pAccount->Init("Tess", "", true);
    // The reference stays valid for the test, which moves the map's clock through it between
    // calls.
    ClockMap& kMap = RunMap(1);
    m_Host.m_pMap = &kMap;
    m_Host.m_strPath = "DATA/Maps/Missions/Intro.map";
    m_Host.m_bWon = true;
    // A won map without a record in the user data gives no values at all.
    EXPECT_EQ(CallModule("GetMissionTime", "nil"), TTexts{});
    CQVarObjectPtr spMissions = m_Host.m_pAccount->GetUserData()->GetChild(CQSID("Missions", true), true);
    CQVarObjectPtr spRecord = spMissions->GetChild(CQSID("m1", true), true);
    // The record is in lower case and the path is not, so the two are matched regardless of case.
    spRecord->SetVar(CQSID("map", true), str("missions/intro"));
    // 3725.5 s is 1 h (3600), 2 min (120) and 5.5 s; the fraction is dropped in the text, giving
    // 01:02:05.
    kMap.SetLogicTime(3725.5f);
    EXPECT_EQ(Fields("GetMissionTime", "", "t.show_fastest, t.record, t.curr_time, t.fast_time"),
              (TTexts{"false", "false", "01:02:05", "00:00:00"}));
    // An entry of 0 is enough to show the fastest time, but there is nothing to beat yet, so it is
    // no record.
    spRecord->SetInt(CQSID("besttime", true), 0);
    EXPECT_EQ(Fields("GetMissionTime", "", "t.show_fastest, t.record"), (TTexts{"true", "false"}));
    // 3725.5 is below 3726, so this run is a record; fast_time still shows the old best, 01:02:06.
    spRecord->SetInt(CQSID("besttime", true), 3726);
    EXPECT_EQ(Fields("GetMissionTime", "", "t.record, t.fast_time"), (TTexts{"true", "01:02:06"}));
    // The times are unchanged, so losing alone takes the record away.
    m_Host.m_bWon = false;
    EXPECT_EQ(Fields("GetMissionTime", "", "t.record"), (TTexts{"false"}));
}

TEST_F(GameModuleSpotsTest, TemplatesWithoutANameAreLeftOut)
{
    // Snow comes second, not third: leaving out Hidden does not leave a hole in the list.
    EXPECT_EQ(Fields("EnumMapTemplates", "", "#t, t[1].template, t[1].name, t[2].template"),
              (TTexts{"2", "Desert", "Desert", "Snow"}));
}

TEST_F(GameModuleSpotsTest, LoadingShotsFallBackOnTheGeneralFolderInListingOrder)
{
    // Without any picture the function returns nothing rather than an empty table.
    EXPECT_EQ(CallModule("EnumLoadingShots", "'desert'"), TTexts{});
    // 02 is written before 01, yet 01 is expected first, so the order does not come from the order
    // of writing. The files appear after Load, so they are looked up when the function is called.
    Write("textures/loading/general/02.bmp", "b");
    Write("textures/loading/general/01.bmp", "a");
    Write("textures/loading/Desert_1.bmp", "c");
    // One matching picture is enough to keep the general ones out, and "Desert_1" matches 'desert'
    // despite its case. The results are lowered so that the case of the returned path does not
    // matter.
    EXPECT_EQ(Fields("EnumLoadingShots", "'desert'", "#t, string.lower(t[1])"),
              (TTexts{"1", "data/textures/loading/desert_1.bmp"}));
    EXPECT_EQ(Fields("EnumLoadingShots", "'jungle'", "#t, string.lower(t[1]), string.lower(t[2])"),
              (TTexts{"2", "data/textures/loading/general/01.bmp", "data/textures/loading/general/02.bmp"}));
}
TEST_F(GameModuleSpotsTest, CheckpointLoadAsksTheMapScriptWithTheCheckpointsName)
{
    ClockMap& kMap = RunMap(1);
    m_Host.m_pMap = &kMap;
    // The handler appends its argument to a global, which records both that it was called and with
    // what name.
    const char* const pszPrelude = "calls = '' map = { onCheckpointLoad = function(name) calls = calls .. name end }";
    // Runs the given script in a new state, calls the function there and returns the global calls.
    // lua_call is unprotected, so an error leaving the function would end the test program instead
    // of coming back as text.
    auto callLoad = [&](const char* pszCode) {
        lua_State* L = luaL_newstate();
        EXPECT_EQ(luaL_dostring(L, pszCode), 0);
        lua_pushcfunction(L, FindModuleFunction("CheckpointLoad"));
        lua_call(L, 0, 0);
        lua_getglobal(L, "calls");
        const std::string strCalls = lua_isstring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_close(L);
        return strCalls;
    };
    // Without a checkpoint nothing happens.
    EXPECT_EQ(callLoad(pszPrelude), "");
    EXPECT_EQ(m_Host.m_nCleared, 0);
    // This is the game data's own checkpoint, not a copy, so what is set here is what the function
    // sees.
    TCheckpoint& kCheckpoint = CGameData::Get()->GetCheckpoint();
    kCheckpoint.m_strName = "gate";
    kCheckpoint.m_spState = new CQVarTree;
    EXPECT_EQ(callLoad(pszPrelude), "gate");
    EXPECT_EQ(m_Host.m_nCleared, 1);
    // A handler that fails is reported and leaves the stack as it was.
    EXPECT_EQ(callLoad("calls = 'x' map = { onCheckpointLoad = function(name) error('no') end }"), "x");
    EXPECT_EQ(m_Host.m_nCleared, 2);
    // Emptied again because the checkpoint belongs to the game data and not to this test.
    kCheckpoint.Clear();
}
// Whatever the arguments, with or without a map and an account, the
// functions give values or none but raise no script error.
TEST_F(GameModuleSpotsTest, NoArgumentRaisesAnError)
{
    const char* const apszFunctions[] = {
        "GetMapNumPlayers", "GetLocationInfo", "GetGameModeInfo", "LoadMissionsList", "LoadLocationsList",
        "GetMapType", "GetMapName", "GetMapInfo", "GetGameInfo", "GetMissionTime", "GetMapMaxOfficers",
        "EnumMapTemplates", "EnumLoadingShots", "CheckpointLoad", "EarthZoomInLocation", "IsEarthZoomed",
        "GetResetGems", "GetPlayerGems", "GetPlayerStars", "GetSpecInfo", "SpecClicked", "ResetSpecs",
        "GetInspectSpecInfo", "GetInspectStatsInfo", "GetItem", "GetItemQuality", "LoadMissionRewards",
        "GetPVPOfferCost", "GetPlayerBattlePoints", "GetPlayerAveragePVPDuration", "AddPVPItem",
        "FillPVPItemSlots", "RerollPVPItemsOffer", "GetPlayerAcquiredShards", "GetPlayerColorByName",
        "GetOutcomeStats"};
    // One argument of each basic kind, a pair that fits the race functions, and a longer list with
    // a table where a text may be expected.
    const char* const apszArgs[] = {"nil", "1", "-1", "'text'", "{}", "'humans', 'AA'", "{}, 'x', 2"};
    // The bare host comes first; the second round runs with an account and a map, so the functions
    // get past their early returns. Changes to the account add up from call to call within that
    // round.
    for (int iState = 0; iState < 2; ++iState) {
        if (iState == 1) {
            m_Host.m_pAccount = new CPlayerAccount;
            m_Host.m_pAccount->AddRef();
            m_Host.m_pAccount->Init("Tess", "", true);
            m_Host.m_pMap = &RunMap(1);
            // Without the data folder this is "missions/1", the map of the spot first, and it also
            // carries a mission number.
            m_Host.m_strPath = "data/maps/missions/1.map";
        }
        for (const char* pszFunction : apszFunctions)
            for (const char* pszArgs : apszArgs) {
                const TTexts values = CallModule(pszFunction, pszArgs);
                // The test for an empty result comes first so that values[0] is read only when it
                // exists. The first failure ends the test and names the call.
                ASSERT_TRUE(values.empty() || (values[0].rfind("<error>", 0) != 0 && values[0] != "<missing>"))
                    << pszFunction << "(" << pszArgs << ") " << values[0];
            }
    }
}
}  // namespace
