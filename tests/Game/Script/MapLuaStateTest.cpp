// The "map" module's functions on mission state, variables, factions,
// resources, conditions, random numbers and logging, called from Lua on the
// actor tests' map.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Missions/condition.h"
#include "Src/Game/Script/MapLua.h"
#include "library/foundation/CQRandom.h"
#include "library/script/TScriptReg.h"
#include "tests/Game/Actors/ActorFixture.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/TestLogChannel.h"

namespace
{
// Runs expressions against the "map" functions in a fresh Lua state and compares what comes back
// as text. SetUp() fills a global table "map" from the script registration table and installs a
// host and a random number source that belong to the fixture. Eval() then turns the results of an
// expression, or its error, into one string. The host writes down the player events and counts the
// selection clears. Effects on the map, its factions and the host are checked directly in C++
// beside the Lua results.
class RecordingScriptHost : public IMapScriptHost
{
public:
    bool HasLobby() override { return true; }
    void ReportPlayerEvent(int iSeconds, const char* pszKind, const char* pszName) override
    {
        m_strEvents += std::to_string(iSeconds) + " " + pszKind + " " + pszName + ";";
    }
    void ClearSelection() override { m_nClears++; }
    std::string m_strEvents;
    int m_nClears = 0;
};

class MapLuaStateTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        // A fixed draw of 5 makes the random results computable by hand; the source also counts
        // its draws, which the tests read from m_iDraws.
        m_Random.m_uValue = 5;
        m_pMap->ScriptRandom(&m_Random);
        IMapScriptHost::SetCurrent(&m_Host);
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        const CQScriptRegTable& kTable = GetScriptRegTable();
        for (int i = 0; i < kTable.GetCount(); i++)
        {
            const TScriptReg* pRecord = kTable.GetAt(i);
            // Records that name a table of their own are passed over, so only plain module
            // functions land in "map". The null checks come before the comparison and the use of
            // the name.
            if (pRecord->m_pszModule && std::strcmp(pRecord->m_pszModule, "map") == 0 && pRecord->m_pszName &&
                !pRecord->m_pszTable)
            {
                lua_pushcfunction(L, pRecord->m_pfnFunction);
                lua_setfield(L, -2, pRecord->m_pszName);
            }
        }
        lua_setglobal(L, "map");
    }
    void TearDown() override
    {
        // The host and the random source are members of this fixture, so both pointers to them are
        // taken back before the base TearDown() runs.
        lua_close(L);
        IMapScriptHost::SetCurrent(nullptr);
        m_pMap->ScriptRandom(nullptr);
        ActorFixture::TearDown();
    }

    // The results of the expression list as "a|b|c" (nil as "nil"), or the
    // error text.
    std::string Eval(const std::string& strExpression)
    {
        // select('#', ...) counts nils too, so a call returning 1 and nil gives "1|nil". A call
        // without results gives "", the same text as a single empty string, so an expected ""
        // covers both.
        const std::string strCode = "local function pack(...) return {n = select('#', ...), ...} end "
                                    "local t = pack(" + strExpression + ") local o = {} "
                                    "for i = 1, t.n do o[i] = tostring(t[i]) end return table.concat(o, '|')";
        if (luaL_dostring(L, strCode.c_str()) != 0)
        {
            std::string strError = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + strError;
        }
        std::string strOut = lua_tostring(L, -1);
        lua_pop(L, 1);
        return strOut;
    }

    lua_State* L = nullptr;
    CountingRandom m_Random;
    RecordingScriptHost m_Host;
};
} // namespace

TEST_F(MapLuaStateTest, VariablesOfTheMap)
{
    EXPECT_EQ(Eval("map.GetVar('wt_never_set_here')"), "");
    EXPECT_EQ(Eval("map.SetVar('gold', 5)"), "true");
    EXPECT_EQ(Eval("map.GetVar('gold')"), "5");
    // A missing value is refused and leaves 5 in place, while an explicit nil is accepted and
    // empties the variable. The two calls differ only in their argument count.
    EXPECT_EQ(Eval("map.SetVar('gold')"), "false");
    EXPECT_EQ(Eval("map.GetVar('gold')"), "5");
    EXPECT_EQ(Eval("map.SetVar('gold', nil)"), "true");
    EXPECT_EQ(Eval("map.GetVar('gold')"), "");
    EXPECT_NE(Eval("map.GetVar({})").find("string expected"), std::string::npos);
}

TEST_F(MapLuaStateTest, TimeTextsAndRandomNumbers)
{
    // 125 seconds are 2 * 60 + 5, so "2:05", and 59.9 loses its fraction. Equal or reversed bounds
    // give back the first one without a draw, which leaves the random sequence where it was.
    struct TCase
    {
        const char* pszCall;
        const char* pszResult;
        int nDraws;
    } const aCases[] = {
        {"map.SecondsToStr(125)", "2:05", 0},
        {"map.SecondsToStr(59.9)", "0:59", 0},
        {"map.SIRND(5, 5)", "5", 0},
        {"map.SIRND(7, 3)", "7", 0},
        {"map.SRND(2, 2)", "2", 0},
        // 5 mod 11 = 5 over 10.
        {"map.SIRND(10, 20)", "15", 1},
        // The whole 32-bit range: one draw, no modulo by zero.
        {"map.SIRND(-2147483648, 2147483647)", "-2147483643", 1},
        // 5 / 1000000 of the way from 0 to 1000000.
        {"map.SRND(0, 1000000)", "5", 1},
    };
    for (const TCase& c : aCases)
    {
        const int nBefore = m_Random.m_iDraws;
        EXPECT_EQ(Eval(c.pszCall), c.pszResult) << c.pszCall;
        EXPECT_EQ(m_Random.m_iDraws - nBefore, c.nDraws) << c.pszCall;
    }
}

TEST_F(MapLuaStateTest, FactionsAndResources)
{
    // Slot 7 holds no faction.
    BaseMap::TFactionVector& rvecFactions = m_pMap->GetFactionVector();
    // Lua counts factions from 1, so slot 7 is index 6 and the vector needs at least seven
    // entries.
    ASSERT_GE(rvecFactions.size(), 7u);
    CBaseFaction* pSeventh = rvecFactions[6];
    rvecFactions[6] = nullptr;
    EXPECT_EQ(Eval("map.IsFactionDefeated(7)"), "true");
    EXPECT_EQ(Eval("map.IsFactionAIEnabled(7)"), "false");
    EXPECT_EQ(Eval("map.GetRes(7)"), "");
    EXPECT_EQ(Eval("map.AddRes(7, 50, 'res')"), "");
    // The checks since the slot was emptied are EXPECTs, which do not leave the test on failure,
    // so the faction is put back in either case.
    rvecFactions[6] = pSeventh;

    EXPECT_EQ(Eval("map.IsFactionDefeated(0)"), "");
    EXPECT_NE(Eval("map.IsFactionDefeated('x')").find("number expected"), std::string::npos);
    EXPECT_EQ(Eval("map.IsFactionDefeated('13')"), "");

    auto* pFaction = CFaction::DynamicCast(m_pMap->GetFaction(1));
    ASSERT_NE(pFaction, nullptr);
    pFaction->GetRes().m_iRes = 200;
    EXPECT_EQ(Eval("map.AddRes(1, 50, 'res')"), "250");
    EXPECT_EQ(pFaction->GetRes().m_iRes, 250);
    // The amount is cut to 20 before it is subtracted: 250 - 20 = 230, where 250 - 20.9 cut
    // afterwards would give 229. 'R' names the same resource as 'res'.
    EXPECT_EQ(Eval("map.SubRes(1, 20.9, 'R')"), "230");
    EXPECT_EQ(Eval("map.AddRes(1, 50, 'x')"), "");
    EXPECT_EQ(Eval("map.AddRes(13, 50, 'res')"), "");
    // A text that is no number gives no result here, whereas IsFactionDefeated('x') raises an
    // error. The 230 read next shows that the three refused calls changed nothing.
    EXPECT_EQ(Eval("map.AddRes('a', 50, 'res')"), "");
    EXPECT_EQ(Eval("map.GetRes(1)"), "230");
    EXPECT_EQ(pFaction->GetRes().m_iRes, 230);
    EXPECT_EQ(Eval("map.GetCredits(1)"), "");
    EXPECT_EQ(Eval("map.GetFocus()"), "");
    // Teams follow the slot: 1 and 2 are enemies.
    EXPECT_EQ(Eval("map.IsEnemyFaction(1, 2)"), "true");
    EXPECT_EQ(Eval("map.IsEnemyFaction(1, 1)"), "false");
    EXPECT_EQ(Eval("map.IsEnemyFaction(1, 0)"), "");
}

TEST_F(MapLuaStateTest, GlobalConditions)
{
    CCondition* pFlag = CCondition::Create(0, K("Flag"), K("Doors"), nullptr, nullptr);
    ASSERT_NE(pFlag, nullptr);
    condition::DynamicCast(pFlag)->SetMuted(true);
    m_pMap->GetNamedThings().AddCondition(pFlag);
    // SetCondition() below stamps the condition with this time; until then the last true time
    // reads -1.
    m_pMap->SetLogicTime(Fx(12.5));
    EXPECT_EQ(Eval("map.CheckCondition('Doors')"), "false");
    EXPECT_EQ(Eval("map.GetConditionLastTrueTime('Doors')"), "-1");
    EXPECT_EQ(Eval("map.SetCondition('Doors', true)"), "");
    EXPECT_EQ(Eval("map.CheckCondition('Doors')"), "true");
    EXPECT_EQ(Eval("map.GetConditionLastTrueTime('Doors')"), "12.5");
    EXPECT_EQ(Eval("map.CheckCondition('wt_no_condition_by_this_name')"), "");
    EXPECT_EQ(Eval("map.GetTime()"), "12.5");
    m_pMap->SetVar(K("type"), sid(K("special_location")));
    EXPECT_EQ(Eval("map.GetType()"), "special_location");
    // No faction of this map has a player force.
    EXPECT_EQ(Eval("#map.GetActiveFactions()"), "0");
}

TEST_F(MapLuaStateTest, LogKeepsItsTextAndPlayerEventsReachTheLobby)
{
    // The print callback is a plain function pointer, so its lambda cannot capture a local; a
    // static needs no capture. It outlives the test, hence the clear().
    static std::string s_strEchoed;
    s_strEchoed.clear();
    const TLogConsolePrint pfnOld = LogSetConsolePrint([](const char* pszLine) { s_strEchoed += pszLine; });
    {
        TestLogChannel kChannel("MISSION", "mission_state.log", true);
        EXPECT_EQ(Eval("map.Log('MISSION', '100% done %d')"), "");
        EXPECT_EQ(Eval("map.Log('MISSION')"), "");
    }
    LogSetConsolePrint(pfnOld);
    EXPECT_NE(s_strEchoed.find("100% done %d"), std::string::npos) << s_strEchoed;
    // The full text starts at the last "100%" found, so it was echoed once, and its %d came
    // through without being treated as a format.
    EXPECT_EQ(s_strEchoed.find("100% done %d"), s_strEchoed.rfind("100%")) << s_strEchoed;

    m_pMap->SetLogicTime(Fx(61.75));
    m_pMap->SetVar(K("type"), sid(K("mission")));
    EXPECT_EQ(Eval("map.PLEvent('IT', 'Sword')"), "");
    EXPECT_EQ(Eval("map.PLEvent('KILL')"), "");
    // 61.75 is reported as 61 whole seconds, and a missing name arrives as an empty text. With the
    // type "skirmish" further down, nothing is added.
    EXPECT_EQ(m_Host.m_strEvents, "61 IT Sword;61 KILL ;");
    m_pMap->SetVar(K("type"), sid(K("skirmish")));
    EXPECT_EQ(Eval("map.PLEvent('IT', 'Axe')"), "");
    EXPECT_EQ(m_Host.m_strEvents, "61 IT Sword;61 KILL ;");

    EXPECT_EQ(Eval("map.HidePlayerActions(true)"), "");
    EXPECT_TRUE(m_pMap->GetHidePlayerActions());
    EXPECT_EQ(m_Host.m_nClears, 1);
}
