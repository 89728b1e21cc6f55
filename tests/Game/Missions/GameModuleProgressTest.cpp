// The script module game's player progress: race names, the inspected
// player's shares and averages (with counts that would overflow), the PVP
// reroll's price, mission rewards and the specialisation queries.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/UI/MenuModuleHost.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Game/App/GameModuleCall.h"
#include "tests/Game/Missions/ItemsFixture.h"

using namespace items_test;

namespace
{
// Each test sets what the host answers, calls a script function and compares the returned values
// as texts. The fixture hands its account to the host and makes the host current, so a call can
// read or change the account's user data, the slot table or the inspected tree. CallModule gives
// the returned values themselves, while Fields evaluates an expression over a returned table. The
// slot table is static to CPlayerAccount and outlives a test, so it is cleared both before and
// after each one.
class ProgressHost : public IMenuModuleHost
{
public:
    CPlayerAccount* GetAccount() override { return m_pAccount; }
    // Null until a test assigns a tree, which stands for no player being inspected.
    CQVarObject* GetInspectProfile() override { return m_spInspect.Get(); }
    void NotifyItemUpdate() override { ++m_nUpdates; }
    bool IsGameRunning() override { return m_bRunning; }
    CPlayerForce* GetPlayerForce(int) override { return nullptr; }
    BaseMap* GetMap() override { return nullptr; }
    CBaseFaction* GetLocalFaction() override { return nullptr; }

    // Not owned here: the fixture holds the reference and releases it in TearDown.
    CPlayerAccount* m_pAccount = nullptr;
    CQVarObjectPtr m_spInspect;
    int m_nUpdates = 0;
    bool m_bRunning = false;
};

// HUMAN_SPECAC and INSPECT_HUMAN_SPECAC differ in max_stars (2 and 3) and give_stars (1 and 2), so
// a result shows which of the two kinds was read.
const char* const PROGRESS_SLOTS =
    "item_slots {\n"
    "\tMISSION {\n\t\tcount = 2\n\t}\n"
    "\tPVP {\n\t\tcount = 5\n\t}\n"
    "\tHUMAN_SPECAA {\n\t\tcount = 1\n\t\tspec = 1\n\t\tbind = \"#30\"\n\t\tmax_stars = 3\n"
    "\t\tgive_stars = 1\n\t\trace = 'humans'\n\t}\n"
    "\tHUMAN_SPECAC {\n\t\tcount = 1\n\t\tspec = 1\n\t\tbind = \"#30\"\n\t\treq_to_reveal = 'HUMAN_SPECAA'\n"
    "\t\tmax_stars = 2\n\t\tgive_stars = 1\n\t\trace = 'humans'\n\t}\n"
    "\tINSPECT_HUMAN_SPECAC {\n\t\tcount = 1\n\t\tspec = 1\n\t\tbind = \"#30\"\n\t\treq_to_reveal = 'HUMAN_SPECAA'\n"
    "\t\tmax_stars = 3\n\t\tgive_stars = 2\n\t\trace = 'humans'\n\t}\n"
    "}\n";

class GameModuleProgressTest : public ItemsFixture
{
protected:
    void SetUp() override
    {
        ItemsFixture::SetUp();
        CPlayerAccount::GetSlotTable().clear();
        std::string strItems = ITEM_COLUMNS;
        strItems += "21\t3\tHumans\t3\tShard\tglobal\thull = 5\n";
        strItems += "30\t2\tHumans\t3\tSpecA\tglobal\thull = 2\n";
        // Both files have to be on disk before Load.
        Write("db/items/items.tsv", strItems);
        Write("db/pvp/items.dt", PROGRESS_SLOTS);
        Load();
        m_pAccount = new CPlayerAccount;
        // Pairs with the Release in TearDown; the account is never deleted directly.
        m_pAccount->AddRef();
        m_pAccount->Init("Tess", "", true);
        m_Host.m_pAccount = m_pAccount;
        IMenuModuleHost::SetCurrent(&m_Host);
    }
    void TearDown() override
    {
        // The current host points to a member of this fixture, so it is withdrawn first; after
        // that no call can reach the released account through it.
        IMenuModuleHost::SetCurrent(nullptr);
        m_pAccount->Release();
        CPlayerAccount::GetSlotTable().clear();
        ClearItemCache();
        ItemsFixture::TearDown();
    }
    CQVarObject& UserData() { return *m_pAccount->GetUserData(); }
    // The true passed to GetChild makes a missing child, so the result can be dereferenced even on
    // an empty tree.
    static CQVarObjectPtr Child(CQVarObject& kParent, const char* pszName)
    {
        return kParent.GetChild(CQSID(pszName, true), true);
    }
    // The values of a Lua expression over the table the function gave.
    static std::vector<std::string> Fields(const char* pszName, const char* pszArgs, const char* pszExpr)
    {
        // No libraries are opened, so an expression can use only operators and fields, not
        // functions such as string.lower.
        lua_State* L = luaL_newstate();
        lua_newtable(L);
        lua_pushcfunction(L, FindModuleFunction(pszName));
        lua_setfield(L, -2, "f");
        lua_setglobal(L, "game");
        // A nil result becomes 'none', which keeps "no table" apart from a table whose field is
        // nil.
        const std::string strCode = std::string("local t = game.f(") + pszArgs + ") if t == nil then return 'none' end return " + pszExpr;
        std::vector<std::string> out;
        // lua_setglobal left the stack empty, so after a successful run lua_gettop is the number
        // of returned values. Numbers pass lua_isstring and come out as text; a boolean would read
        // "<other>".
        if (luaL_dostring(L, strCode.c_str()) != 0)
            out.push_back(std::string("<error> ") + lua_tostring(L, -1));
        else
            for (int i = 1; i <= lua_gettop(L); ++i)
                out.push_back(lua_isstring(L, i) ? lua_tostring(L, i) : (lua_isnil(L, i) ? "nil" : "<other>"));
        // Closing the state frees its strings, which is why the texts were copied into out before.
        lua_close(L);
        return out;
    }

    CPlayerAccount* m_pAccount = nullptr;
    ProgressHost m_Host;
};

using TTexts = std::vector<std::string>;

// A wrong race gives no values at all rather than zeros; only the lower-case name is accepted.
TEST_F(GameModuleProgressTest, RaceNamesAreComparedExactly)
{
    EXPECT_EQ(CallModule("GetPlayerStars", "'Humans'"), TTexts{});
    EXPECT_EQ(CallModule("GetSpecInfo", "'Humans', 'AA'"), TTexts{});
    EXPECT_EQ(CallModule("SpecClicked", "'robots', 'AA'"), TTexts{});
    EXPECT_EQ(CallModule("GetPlayerStars", "'humans'").size(), 2u);
}

TEST_F(GameModuleProgressTest, SpecInfoGivesTheSlotsMaximumAndThePrerequisitesShortName)
{
    // The names lead to HUMAN_SPECAC: its max_stars is 2, and its req_to_reveal 'HUMAN_SPECAA' is
    // cut down to "AA".
    const TTexts values = CallModule("GetSpecInfo", "'humans', 'AC'");
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[2], "2");
    EXPECT_EQ(values[3], "AA");
    // Without a slot both are nil (printed as "<other>" by the caller).
    const TTexts none = CallModule("GetSpecInfo", "'humans', 'ZZ'");
    // An unknown specialisation still gives five values, so a script can unpack them in the same
    // way.
    ASSERT_EQ(none.size(), 5u);
    EXPECT_EQ(none[2], "<other>");
    EXPECT_EQ(none[3], "<other>");
}

TEST_F(GameModuleProgressTest, InspectSpecInfoBuildsTheInspectionKindFromTheRace)
{
    // The 3 is max_stars of the INSPECT_ kind, where the player's own kind has 2. The prerequisite
    // keeps its full name here, unlike in GetSpecInfo.
    const TTexts expected = {"2", "0", "3", "HUMAN_SPECAA"};
    EXPECT_EQ(CallModule("GetInspectSpecInfo", "'humans', 'AC'"), expected);
    // The race is upper-cased, so its case does not matter here.
    EXPECT_EQ(CallModule("GetInspectSpecInfo", "'Humans', 'AC'"), expected);
    EXPECT_EQ(CallModule("GetInspectSpecInfo", "'humans', ''"), TTexts{});
    EXPECT_EQ(CallModule("GetInspectSpecInfo", "'mutants', 'AC'"), TTexts{});
}

TEST_F(GameModuleProgressTest, InspectedSharesGiveTheRemainderToTheAliensAndAveragesTruncate)
{
    EXPECT_EQ(Fields("GetInspectStatsInfo", "", "t.humans"), TTexts{"none"});
    // A tree without "userdata" counts as no profile, just like a null one.
    m_Host.m_spInspect = new CQVarTree;
    EXPECT_EQ(Fields("GetInspectStatsInfo", "", "t.humans"), TTexts{"none"});
    CQVarObjectPtr spUser = Child(*m_Host.m_spInspect, "userdata");
    spUser->SetInt(CQSID("bpoints", true), 17);
    // Without "stats": zeros and no numbered values.
    EXPECT_EQ(Fields("GetInspectStatsInfo", "", "t.durm, t.durs, t.humans, t.aliens, t[1], t.bp"),
              (TTexts{"0", "0", "0", "0", "nil", "17"}));
    // One game per race: 100 / 3 gives 33 each for humans and mutants, and the aliens take 100 -
    // 66 = 34. The third numbered value is never set and reads 0 once "stats" exists.
    CQVarObjectPtr spStats = Child(*spUser, "stats");
    for (const char* pszRace : {"humans", "mutants", "aliens"})
        spStats->SetInt(CQSID(pszRace, true), 1);
    spStats->SetInt(CQSID("pvp_games_duration", true), 7385);
    spStats->SetInt(CQSID("pvp_games_count", true), 3);
    spStats->SetInt(CQSID("count", true), 4);
    spStats->SetInt(CQSID::FromNumber(1), 10);
    spStats->SetInt(CQSID::FromNumber(2), -10);
    // 7385 / 3 = 2461 s = 41 min 1 s; 10 / 4 = 2; -10 / 4 = -2, plus one half
    // truncated toward zero is -1.
    EXPECT_EQ(Fields("GetInspectStatsInfo", "", "t.durm, t.durs, t.humans, t.mutants, t.aliens, t[1], t[2], t[3]"),
              (TTexts{"41", "1", "33", "33", "34", "2", "-1", "0"}));
}

TEST_F(GameModuleProgressTest, NegativeInspectedCountsReadAsZeroWithoutOverflow)
{
    m_Host.m_spInspect = new CQVarTree;
    CQVarObjectPtr spStats = Child(*Child(*m_Host.m_spInspect, "userdata"), "stats");
    spStats->SetInt(CQSID("pvp_games_duration", true), INT_MIN);
    // INT_MIN / -1 does not fit an int, so a count of -1 must be caught before the division.
    spStats->SetInt(CQSID("pvp_games_count", true), -1);
    // With all three counts read as 0 there is no total to share, and the aliens get 0 instead of
    // a remainder of 100.
    spStats->SetInt(CQSID("humans", true), -1);
    spStats->SetInt(CQSID("mutants", true), -2);
    spStats->SetInt(CQSID("aliens", true), -2);
    spStats->SetInt(CQSID("count", true), INT_MIN);
    // -2147483648 + 0.5 truncates to -2147483647. A binary32 float cannot hold the half at this
    // size and would give -2147483648.
    spStats->SetInt(CQSID::FromNumber(1), INT_MIN);
    // The count reads 0 and so divides as 1: INT_MIN / 1, plus one half.
    EXPECT_EQ(Fields("GetInspectStatsInfo", "", "t.durm, t.durs, t.humans, t.mutants, t.aliens, t[1]"),
              (TTexts{"0", "0", "0", "0", "0", "-2147483647"}));
    // Here a negative count must not divide as 1: 600 seconds would then show as 10 minutes.
    spStats->SetInt(CQSID("pvp_games_count", true), INT_MIN);
    spStats->SetInt(CQSID("pvp_games_duration", true), 600);
    EXPECT_EQ(Fields("GetInspectStatsInfo", "", "t.durm, t.durs"), (TTexts{"0", "0"}));
}

TEST_F(GameModuleProgressTest, AveragePVPDurationOfTheOwnProfile)
{
    EXPECT_EQ(CallModule("GetPlayerAveragePVPDuration", "nil"), (TTexts{"0", "0"}));
    CQVarObjectPtr spStats = Child(UserData(), "stats");
    spStats->SetInt(CQSID("pvp_games_duration", true), 7385);
    spStats->SetInt(CQSID("pvp_games_count", true), 3);
    EXPECT_EQ(CallModule("GetPlayerAveragePVPDuration", "nil"), (TTexts{"41", "1"}));
    // Dividing these two equal values would give 1 second, so the expected zeros show that the
    // negative inputs are dropped first.
    spStats->SetInt(CQSID("pvp_games_count", true), INT_MIN);
    spStats->SetInt(CQSID("pvp_games_duration", true), INT_MIN);
    EXPECT_EQ(CallModule("GetPlayerAveragePVPDuration", "nil"), (TTexts{"0", "0"}));
}

TEST_F(GameModuleProgressTest, TheRerollAsksForTheOfferAndFirstLevelButTakesTheOffer)
{
    // 9 points would cover the offer's cost of 8 but not the 10 asked for, so the call is refused
    // and the points stay.
    UserData().SetInt(CQSID("bpoints", true), 9);
    EXPECT_EQ(CallModule("RerollPVPItemsOffer", "nil"), TTexts{"0"});
    EXPECT_EQ(UserData().GetIntDefault(CQSID("bpoints", true), -1), 9);
    // 10 points are enough, and 10 - 8 leaves 2.
    UserData().SetInt(CQSID("bpoints", true), 10);
    EXPECT_EQ(CallModule("RerollPVPItemsOffer", "nil"), TTexts{"1"});
    EXPECT_EQ(UserData().GetIntDefault(CQSID("bpoints", true), -1), 2);
    EXPECT_EQ(CallModule("GetPlayerBattlePoints", "nil"), TTexts{"2"});
    EXPECT_EQ(CallModule("GetPVPOfferCost", "nil"), TTexts{"8"});
}

TEST_F(GameModuleProgressTest, MissionRewardsNeedANumberedMapAndNoRunningGame)
{
    const CQSID sidMission("MISSION", true);
    // The filled slot is the marker: it stays at 1 while calls are refused and drops to 0 once the
    // rewards are loaded.
    ASSERT_TRUE(m_pAccount->PutItemInFreeSlot(sidMission, CQSID::FromNumber(21)));
    // An empty path, a name without a number and the number 0 are each refused.
    for (const char* pszPath : {"''", "'data/maps/missions/intro.map'", "'data/maps/missions/0.map'"}) {
        CallModule("LoadMissionRewards", pszPath);
        EXPECT_EQ(CPlayerAccount::CountFilledSlots(sidMission), 1) << pszPath;
    }
    // The path is now a good one, so only the running game can hold the call back.
    m_Host.m_bRunning = true;
    CallModule("LoadMissionRewards", "'data/maps/missions/3.map'");
    EXPECT_EQ(CPlayerAccount::CountFilledSlots(sidMission), 1);
    // None of the refused calls told the host of an item update.
    EXPECT_EQ(m_Host.m_nUpdates, 0);
    m_Host.m_bRunning = false;
    CallModule("LoadMissionRewards", "'data/maps/missions/3.map'");
    EXPECT_EQ(CPlayerAccount::CountFilledSlots(sidMission), 0);
    EXPECT_EQ(m_Host.m_nUpdates, 1);
}

TEST_F(GameModuleProgressTest, ItemsByTemplateAndTheirQuality)
{
    // "#21" names the template by its number; an unknown number gives no value. GetItem returns
    // something that is not text, hence "<other>".
    EXPECT_EQ(CallModule("GetItemQuality", "'#21'"), TTexts{"3"});
    EXPECT_EQ(CallModule("GetItemQuality", "'#99'"), TTexts{});
    EXPECT_EQ(CallModule("GetItem", "''"), TTexts{});
    EXPECT_EQ(CallModule("GetItem", "'#21'"), TTexts{"<other>"});
    EXPECT_EQ(CallModule("GetResetGems", "nil"), TTexts{"10"});
}
}  // namespace
