// The resource record's text and script forms and the faction base: its
// stock's notifications, the bound "team" and "name", load and save, the
// relations by team and the colour from the interface's table.
#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <string>

#include "Src/Common/World/BaseFaction.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
CQSID FK(const char* pszName)
{
    return CQSID(pszName, true);
}

// One text with the result of parsing it. For a text that fails, the numbers are what had been
// stored before the failure, since a failed parse does not undo them.
struct TResTextCase
{
    const char* m_pszText;   // parsed over a zero record
    bool m_bParses;
    int m_iRes, m_iPoints, m_iPower, m_iTime;
    const char* m_pszBack;   // the text form afterwards
};

// The letters r, u, w and t fill m_iRes, m_iPoints, m_iPower and m_iTime. A space may stand
// between entries, but "12 r" fails because it splits a number from its letter. "5r7" fails at the
// 7 without a letter and keeps the 5. Upper case is read and lower case printed, and zero amounts
// are left out of the text.
const TResTextCase g_aResTexts[] = {
    {"", true, 0, 0, 0, 0, ""},
    {"150r2u", true, 150, 2, 0, 0, "150r2u"},
    {"90r30t", true, 90, 0, 0, 30, "90r30t"},
    {"12r 3u", true, 12, 3, 0, 0, "12r3u"},
    {"12 r", false, 0, 0, 0, 0, ""},
    {"5r7", false, 5, 0, 0, 0, "5r"},
    {"4W", true, 0, 0, 4, 0, "4w"},
};

// Counts the notifications that the stock sends to its faction, so tests can tell how many writes
// were reported.
class CountingFaction : public CBaseFaction
{
public:
    void OnResChanged() override { m_nChanges++; }
    int m_nChanges = 0;
};
} // namespace

TEST(FactionRes, TextFormsParseAndPrintAsWorkedOut)
{
    for (const TResTextCase& c : g_aResTexts)
    {
        CRes kRes;
        TTextCursor kCursor(c.m_pszText);
        EXPECT_EQ(CRes::Parse(kCursor, kRes), c.m_bParses) << c.m_pszText;
        EXPECT_EQ(kRes.m_iRes, c.m_iRes) << c.m_pszText;
        EXPECT_EQ(kRes.m_iPoints, c.m_iPoints) << c.m_pszText;
        EXPECT_EQ(kRes.m_iPower, c.m_iPower) << c.m_pszText;
        EXPECT_EQ(kRes.m_iTime, c.m_iTime) << c.m_pszText;
        // The text of an all-zero record may be a null pointer, which EXPECT_STREQ does not treat
        // as equal to "".
        EXPECT_STREQ(kRes.GetText().GetText() ? kRes.GetText().GetText() : "", c.m_pszBack) << c.m_pszText;
    }
}

TEST(FactionRes, ScriptTablesCarryResAndPointsTruncatedTowardZero)
{
    // No Lua libraries are opened; the chunk below only builds a table and needs none.
    lua_State* pState = luaL_newstate();
    CountingFaction kFaction;
    CRes& kRes = kFaction.GetRes();
    // Power is set so that the script's 99 can be seen to have no effect. Writing the field
    // directly sends no notification, as the count of 0 below confirms.
    kRes.m_iPower = 7;
    lua_pushnumber(pState, 3);
    EXPECT_FALSE(kRes.ReadFromScript(pState));
    EXPECT_EQ(kFaction.m_nChanges, 0);
    // Removes the rejected number, so the table is the only value on the stack when it is read.
    lua_settop(pState, 0);
    ASSERT_EQ(luaL_dostring(pState, "return { res = 12.9, points = -3.7, power = 99 }"), 0);
    EXPECT_TRUE(kRes.ReadFromScript(pState));
    // Truncation drops the fraction: 12.9 becomes 12 and -3.7 becomes -3, where rounding down
    // would give -4.
    EXPECT_EQ(kRes.m_iRes, 12);
    EXPECT_EQ(kRes.m_iPoints, -3);
    EXPECT_EQ(kRes.m_iPower, 7);
    // One notification for each of the two fields read; the refused number and the ignored power
    // add none.
    EXPECT_EQ(kFaction.m_nChanges, 2);
    lua_settop(pState, 0);
    kRes.PushToScript(pState);
    // The stack was emptied before the push, so the table is at index 1. The two fields then lie
    // above it, with res at -2 and points at -1.
    lua_getfield(pState, 1, "res");
    lua_getfield(pState, 1, "points");
    EXPECT_EQ(lua_tonumber(pState, -2), 12.0);
    EXPECT_EQ(lua_tonumber(pState, -1), -3.0);
    lua_close(pState);
}

TEST(FactionBase, ALoadWithoutTeamTakesTheIndexAndTheBoundEntriesLoadAndSave)
{
    CQVarObjectPtr spEntry(new CQVarList);
    spEntry->SetVar(FK("index"), char_(3));
    // The true asks for the child to be created when it is missing. The bound name is read from
    // this child, while the index lies in the entry itself.
    CQVarObjectPtr spVars = spEntry->GetChild(FK("$vars"), true);
    spVars->SetVar(FK("name"), str(CQString("Reds")));
    CBaseFaction kThree;
    ASSERT_TRUE(kThree.LoadVars(*spEntry));
    EXPECT_EQ(kThree.GetIndex(), 3);
    EXPECT_EQ(kThree.GetTeam(), 3);
    EXPECT_STREQ(kThree.GetName().GetText(), "Reds");

    CQVarObjectPtr spOther(new CQVarList);
    spOther->SetVar(FK("index"), char_(5));
    CBaseFaction kFive;
    ASSERT_TRUE(kFive.LoadVars(*spOther));
    EXPECT_EQ(kFive.GetTeam(), 5);
    EXPECT_TRUE(IsEnemyFaction(&kThree, &kFive));
    EXPECT_FALSE(IsAllyFaction(&kThree, &kFive));

    // A saved team wins over the index.
    spOther->SetVar(FK("team"), char_(3));
    CBaseFaction kAlly;
    ASSERT_TRUE(kAlly.LoadVars(*spOther));
    EXPECT_EQ(kAlly.GetTeam(), 3);
    // The indices 3 and 5 differ, but both teams are 3, and it is the team that decides.
    EXPECT_TRUE(IsAllyFaction(&kThree, &kAlly));

    CQVarObjectPtr spSaved(new CQVarList);
    ASSERT_TRUE(kThree.SaveVars(*spSaved));
    char_ kIndex;
    ASSERT_TRUE(spSaved->GetVar(FK("index"), kIndex));
    EXPECT_EQ(kIndex.m_cValue, 3);
    // The saved form is loaded into a fresh faction to show that team and name survive the round
    // trip.
    CBaseFaction kAgain;
    ASSERT_TRUE(kAgain.LoadVars(*spSaved));
    EXPECT_EQ(kAgain.GetTeam(), 3);
    EXPECT_STREQ(kAgain.GetName().GetText(), "Reds");

    kThree.GetRes().m_iRes = 250;
    CQVarObjectPtr spState(new CQVarList);
    kThree.ExportState(*spState);
    CQVarObjectPtr spRes = spState->GetChild(FK("res"), false);
    ASSERT_TRUE(spRes);
    int iRes = 0;
    EXPECT_TRUE(spRes->GetInt(FK("res"), iRes));
    EXPECT_EQ(iRes, 250);
}

TEST(FactionBase, RelationsWithItselfFollowTheTeam)
{
    const struct
    {
        uint8_t m_ucTeam;
        bool m_bAlly;
    } aCases[] = {{0, false}, {1, true}, {12, true}};
    // Team 0 makes no allies, not even the faction with itself, and it is no enemy either. The
    // team is set after Init so that the value under test is the one in force.
    for (const auto& c : aCases)
    {
        CBaseFaction kFaction;
        kFaction.Init(4, "Faction 4");
        kFaction.SetTeam(c.m_ucTeam);
        EXPECT_FALSE(IsEnemyFaction(&kFaction, &kFaction)) << int(c.m_ucTeam);
        EXPECT_EQ(IsAllyFaction(&kFaction, &kFaction), c.m_bAlly) << int(c.m_ucTeam);
    }
    CBaseFaction kNone;
    EXPECT_FALSE(IsEnemyFaction(&kNone, nullptr));
    EXPECT_FALSE(IsAllyFaction(nullptr, nullptr));
}

TEST(FactionBase, TheStockReportsEveryChangeToItsFaction)
{
    CountingFaction kFaction;
    TTextCursor kCursor("5r7u");
    ASSERT_TRUE(CRes::Parse(kCursor, kFaction.GetRes()));
    // The text "5r7u" fills two fields, and each is reported once.
    EXPECT_EQ(kFaction.m_nChanges, 2);
    // Without a database the race is stored and the stock left alone.
    kFaction.SetRace(2);
    EXPECT_EQ(kFaction.GetRace(), 2);
    EXPECT_EQ(kFaction.GetRes().m_iRes, 5);
}

TEST(FactionBase, TheColourFollowsTheIndexInTheInterfaceTableUnlessSet)
{
    lua_State* pState = luaL_newstate();
    // The table is keyed by the faction's index. Entry 2 is there to catch a lookup that is off by
    // one: it would give (1, 0, 0.2), not (0, 1, 0).
    ASSERT_EQ(luaL_dostring(pState, "ui = { PlayerColors = { [2] = { 255, 0, 51 }, [3] = { 0, 255, 0 } } }"), 0);
    CBaseFaction kFaction;
    kFaction.Init(3, "Faction 3");
    float afColor[3] = {};
    kFaction.GetColor(afColor, pState);
    EXPECT_EQ(afColor[0], 0.0f);
    EXPECT_EQ(afColor[1], 1.0f);
    EXPECT_EQ(afColor[2], 0.0f);
    // A colour set by hand wins over the table and comes back as given, without the division by
    // 255 that table entries get.
    kFaction.SetColor(0.25f, 0.5f, 0.75f);
    kFaction.GetColor(afColor, pState);
    EXPECT_EQ(afColor[0], 0.25f);
    EXPECT_EQ(afColor[1], 0.5f);
    EXPECT_EQ(afColor[2], 0.75f);
    lua_close(pState);
}
