/*
 * Checks how mission conditions take their kind from ids, text or names, how often they evaluate,
 * and which times they record. The first tests drive bare conditions with hand-written times,
 * without a map or application. One test puts an application over a Lua state, so that value
 * changes travel from Update through the owner-table function into a recording map script. The
 * last test is separate and compares the initial game settings byte by byte.
 */
#include "Src/Game/Missions/condition.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Game/App/GameSettingsRecord.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/net/TGameSettings.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// Test times are written as floats. Those read back and compared exactly are whole numbers or
// halves, which survive the conversion both ways.
TFixp Seconds(float f)
{
    return FixpDetail::FromFloat(f);
}

// A condition whose test answers a scripted value and counts its calls.
class ScriptedCondition : public condition
{
public:
    // Ignores the time it is given: the inherited Update decides whether an evaluation is due, so
    // the counter shows how many it let through.
    bool Evaluate(TFixp) override
    {
        ++m_iEvaluations;
        return m_bAnswer;
    }
    bool m_bAnswer = false;
    int m_iEvaluations = 0;
};

// Offers the test's own Lua state as the interface's script state. It does not close the state,
// which therefore has to outlive it.
class ScriptApp : public CBaseApp
{
public:
    ScriptApp(const std::string& strCommandLine, lua_State* pState)
        : CBaseApp(strCommandLine.c_str()), m_pState(pState)
    {
    }
    lua_State* GetUIScriptState() override { return m_pState; }

private:
    lua_State* m_pState;
};

class ConditionTest : public ::testing::Test
{
protected:
    // The pusher is static and shared by all conditions, so one left set would carry over into
    // later tests.
    void TearDown() override { condition::SetActorTablePusher(nullptr); }
};

// On success exactly one table is left on the Lua stack; for a handle other than 77 nothing is
// pushed.
bool PushOwnerTable(lua_State* pState, uint32_t uHandle)
{
    if (uHandle != 77)
        return false;
    lua_newtable(pState);
    lua_pushinteger(pState, static_cast<lua_Integer>(uHandle));
    lua_setfield(pState, -2, "handle");
    return true;
}
} // namespace

TEST_F(ConditionTest, IntervalFollowsTheKind)
{
    // Expected intervals in seconds. The lower-case "allinarea" gets 0 where "AllInArea" gets 1,
    // so the spelling's case matters.
    struct TCase
    {
        const char* pszKind;
        float fInterval;
    } const aCases[] = {
        {"AllInArea", 1.0f},         {"AtLeastOneInArea", 0.5f}, {"ObjectInArea", 0.5f},
        {"AtLeastOneAlive", 0.5f},   {"AllAlive", 0.5f},         {"NumAlive", 0.5f},
        {"AtLeastOneInCombat", 0.5f}, {"AllInCombat", 0.5f},     {"EnemyInRange", 0.5f},
        {"AllyInRange", 0.5f},       {"IsAlive", 0.0f},          {"allinarea", 0.0f},
        {"Timer", 0.0f},
    };
    for (const TCase& c : aCases)
    {
        // Without a map most kinds miss their references; the interval
        // follows the kind alone (an unknown kind has none).
        condition cond;
        cond.Parse(0, CQSID(c.pszKind, true), CQSID("c", true), nullptr, nullptr);
        EXPECT_EQ(FixpDetail::ToFloat(cond.GetInterval()), c.fInterval) << c.pszKind;
    }
}

TEST_F(ConditionTest, NumAliveIsEvaluatedEveryHalfSecond)
{
    ScriptedCondition cond;
    cond.SetMuted(true);
    cond.Parse(0, CQSID("NumAlive", true), CQSID("n", true), nullptr, nullptr);
    // Evaluations happen only once the time is past the last one plus 0.5.
    const float afTimes[] = {0.0f, 0.25f, 0.5f, 0.55f, 1.0f, 1.1f, 1.3f};
    // Running totals. The evaluation at 0 makes 0.5 too early, since the time must be past 0 +
    // 0.5; 0.55 passes and moves the limit to 1.05, so 1.0 waits and 1.1 counts; 1.3 is then short
    // of 1.6.
    const int aiExpected[] = {1, 1, 1, 2, 2, 3, 3};
    for (size_t i = 0; i < std::size(afTimes); ++i)
    {
        cond.Update(Seconds(afTimes[i]));
        EXPECT_EQ(cond.m_iEvaluations, aiExpected[i]) << "t = " << afTimes[i];
    }

    ScriptedCondition other;
    other.SetMuted(true);
    other.Parse(0, CQSID("IsAlive", true), CQSID("o", true), nullptr, nullptr);
    other.Update(Seconds(0.0f));
    // The same time again is not later than the last evaluation, so it adds nothing even with
    // interval 0.
    other.Update(Seconds(0.0f));
    other.Update(Seconds(0.05f));
    EXPECT_EQ(other.m_iEvaluations, 2); // interval 0: every later time evaluates
}

TEST_F(ConditionTest, UpdateKeepsTheValueHistory)
{
    ScriptedCondition cond;
    cond.SetMuted(true);
    // Parse clears this kind because it is not in the table, yet Update still evaluates, with no
    // interval to wait for.
    cond.Parse(0, CQSID("Timer", true), CQSID("t", true), nullptr, nullptr);
    // A time of -1 means the event has not happened yet.
    EXPECT_EQ(FixpDetail::ToFloat(cond.GetLastEvaluated()), -1.0f);
    cond.m_bAnswer = true;
    EXPECT_TRUE(cond.Update(Seconds(1.0f)));
    // Still true: the last true time moves on to 2, while the change time stays at 1.
    cond.Update(Seconds(2.0f));
    cond.m_bAnswer = false;
    EXPECT_FALSE(cond.Update(Seconds(3.0f)));
    EXPECT_EQ(FixpDetail::ToFloat(cond.GetLastTrue()), 2.0f);
    EXPECT_EQ(FixpDetail::ToFloat(cond.GetLastFalse()), 3.0f);
    EXPECT_EQ(FixpDetail::ToFloat(cond.GetLastChange()), 3.0f);
    EXPECT_EQ(FixpDetail::ToFloat(cond.GetLastEvaluated()), 3.0f);

    // Sets the value without calling Evaluate, but keeps the same history as Update.
    cond.SetValue(true, Seconds(4.0f));
    EXPECT_TRUE(cond.GetValue());
    EXPECT_EQ(FixpDetail::ToFloat(cond.GetLastChange()), 4.0f);
    cond.SetValue(true, Seconds(5.0f));
    EXPECT_EQ(FixpDetail::ToFloat(cond.GetLastChange()), 4.0f); // no change, no new change time
    EXPECT_EQ(FixpDetail::ToFloat(cond.GetLastTrue()), 5.0f);
}

TEST_F(ConditionTest, RestoreStateClearsTheSubConditionsTimes)
{
    condition root;
    root.SetMuted(true);
    root.Parse(0, CQSID("and", true), CQSID("r", true), nullptr, nullptr);
    condition* pSub = new condition;
    pSub->SetMuted(true);
    pSub->Parse(0, CQSID("Timer", true), CQSID("s", true), nullptr, nullptr);
    pSub->SetValue(true, Seconds(2.0f));
    root.SetSubCondition(0, pSub);

    // The last argument asks for notification. With it the change time reads 9 instead of the 6
    // passed in, and the last true time is 9 as well, while the last false time keeps its 7.
    root.RestoreState(true, Seconds(9.0f), Seconds(8.0f), Seconds(7.0f), Seconds(6.0f), true);
    EXPECT_TRUE(root.GetValue());
    // Notified: the change happened at the restored evaluation time.
    EXPECT_EQ(FixpDetail::ToFloat(root.GetLastChange()), 9.0f);
    EXPECT_EQ(FixpDetail::ToFloat(root.GetLastTrue()), 9.0f);
    EXPECT_EQ(FixpDetail::ToFloat(root.GetLastFalse()), 7.0f);
    // The sub-condition keeps its value; its times fall back to -1, although SetValue had set them
    // at 2.
    EXPECT_TRUE(pSub->GetValue());
    EXPECT_EQ(FixpDetail::ToFloat(pSub->GetLastEvaluated()), -1.0f);
    EXPECT_EQ(FixpDetail::ToFloat(pSub->GetLastChange()), -1.0f);

    condition quiet;
    quiet.RestoreState(true, Seconds(9.0f), Seconds(8.0f), Seconds(7.0f), Seconds(6.0f), false);
    EXPECT_EQ(FixpDetail::ToFloat(quiet.GetLastChange()), 6.0f);
}

TEST_F(ConditionTest, KindComesFromTheTextOrTheName)
{
    // A kind word in a text must already be a known string id.
    const CQSID sidAllInArea("AllInArea", true);
    condition byText;
    // Without a map the area and the group are missing: invalid, but kept.
    EXPECT_FALSE(byText.Parse(0, CQSID(), CQSID("cname", true), "  AllInArea area_name = north", nullptr));
    // The kind is the first word of the text, with leading blanks skipped.
    EXPECT_EQ(byText.GetKind(), sidAllInArea);
    condition byName;
    EXPECT_FALSE(byName.Parse(0, CQSID(), CQSID("NumAlive", true), nullptr, nullptr));
    EXPECT_EQ(byName.GetKind(), CQSID("NumAlive", true));
    // A kind outside the table is cleared.
    condition unknownKind;
    EXPECT_FALSE(unknownKind.Parse(0, CQSID("Timer", true), CQSID("t", true), nullptr, nullptr));
    EXPECT_TRUE(unknownKind.GetKind().IsNull());
    condition unknownWord;
    EXPECT_FALSE(unknownWord.Parse(0, CQSID(), CQSID("x", true), "NoSuchKindWordAnywhere7", nullptr));
    EXPECT_FALSE(unknownWord.IsValid());

    // The factory makes the game's class, and drops a kindless failure.
    CCondition* pMade = CCondition::Create(0, CQSID("AllAlive", true), CQSID("m", true), nullptr, nullptr);
    // Parsing fails here too without a map, but the kind is known, so the object is still returned
    // and the caller must delete it.
    ASSERT_NE(pMade, nullptr);
    EXPECT_NE(condition::DynamicCast(pMade), nullptr);
    EXPECT_EQ(FixpDetail::ToFloat(pMade->GetInterval()), 0.5f);
    delete pMade;
    EXPECT_EQ(CCondition::Create(0, CQSID(), CQSID(), "NoSuchKindWordAnywhere7", nullptr), nullptr);
}

TEST_F(ConditionTest, SaveThenLoadKeepsNameKindActorAndParameters)
{
    condition original;
    CQVarList* pParams = new CQVarList;
    pParams->SetVar(CQSID("count", true), int_(3));
    original.Parse(42, CQSID("NumAlive", true), CQSID("guards", true), nullptr, pParams);
    CQVarList stored;
    ASSERT_TRUE(original.Save(stored));

    condition loaded;
    loaded.Load(stored); // invalid without a map: the group is missing
    EXPECT_EQ(loaded.GetActor(), 42u);
    EXPECT_EQ(loaded.GetKind(), CQSID("NumAlive", true));
    EXPECT_EQ(loaded.GetName(), CQSID("guards", true));
    // Starts at 0, so the 3 below can come only from the loaded parameters.
    int_ count(0);
    ASSERT_TRUE(loaded.GetParameters()->GetVar(CQSID("count", true), count));
    EXPECT_EQ(count.m_iValue, 3);
}

TEST_F(ConditionTest, ChangesReachTheMapScriptWithTheOwnersTable)
{
    TestTempDir dir;
    lua_State* pState = luaL_newstate();
    luaL_openlibs(pState);
    // The stub appends its arguments to the global calls, writing 'nil' for an owner without a
    // table.
    ASSERT_EQ(luaL_dostring(pState, "map = {} calls = {} "
                                    "function map.onConditionChanging(owner, name, state, t, lt, lf, lc, le) "
                                    "  calls[#calls + 1] = {owner and owner.handle or 'nil', name, state, t, lt, lf, lc, le} "
                                    "end"),
              0);
    condition::SetActorTablePusher(PushOwnerTable);
    {
        // The inner block destroys the application and the conditions before lua_close ends the
        // state they use.
        ScriptApp app("-local_dir " + dir.Root() + "/", pState);
        ScriptedCondition parent;
        parent.Parse(77, CQSID("and", true), CQSID("outer", true), nullptr, nullptr);
        ScriptedCondition* pChild = new ScriptedCondition;
        pChild->Parse(77, CQSID("Flag", true), CQSID("inner", true), nullptr, nullptr);
        parent.SetSubCondition(0, pChild);

        pChild->m_bAnswer = true;
        pChild->Update(Seconds(1.0f)); // a sub-condition tells nothing
        parent.m_bAnswer = true;
        parent.Update(Seconds(1.5f));

        ScriptedCondition orphan;
        orphan.Parse(5, CQSID("Timer", true), CQSID("lost", true), nullptr, nullptr);
        orphan.m_bAnswer = true;
        orphan.Update(Seconds(2.0f)); // object 5 has no table

        ScriptedCondition muted;
        muted.SetMuted(true);
        muted.Parse(77, CQSID("Timer", true), CQSID("muted", true), nullptr, nullptr);
        muted.m_bAnswer = true;
        // Object 77 has a table, so only the muting keeps this change out of the result.
        muted.Update(Seconds(3.0f));
    }
    // Flattens the calls into one string: spaces between the eight fields, a bar between calls.
    ASSERT_EQ(luaL_dostring(pState, "local out = {} "
                                    "for _, c in ipairs(calls) do "
                                    "  local row = {} "
                                    "  for i = 1, 8 do row[i] = tostring(c[i]) end "
                                    "  out[#out + 1] = table.concat(row, ' ') "
                                    "end "
                                    "result = table.concat(out, '|')"),
              0);
    lua_getglobal(pState, "result");
    // Two calls remain, from outer and lost. The four -1 fields show that the script receives the
    // history as it was before the change.
    EXPECT_STREQ(lua_tostring(pState, -1), "77 outer true 1.5 -1 -1 -1 -1|nil lost true 2 -1 -1 -1 -1");
    lua_close(pState);
}

TEST(GameSettingsRecord, DefaultsAreTheListedBytes)
{
    TGameSettings settings;
    // Filling with 0xAB first makes a byte that InitGameSettings leaves unwritten show up as a
    // difference.
    std::memset(&settings, 0xAB, sizeof settings);
    InitGameSettings(settings);
    // All bytes are expected to be zero except the four set below; the offsets fix the record's
    // layout as well as its values.
    unsigned char aExpected[83] = {};
    aExpected[64] = 6; // type none
    aExpected[68] = 1; // flags
    aExpected[78] = 1; // race
    aExpected[82] = 255; // no colour
    EXPECT_EQ(std::memcmp(&settings, aExpected, sizeof aExpected), 0);
}
