// Switches on the actor test map: the state machine between hidden, ready,
// disabled, cooling down, in use and gone, the users, the outcomes and the
// operate-target state of the unit that uses one. Conditions are plain
// conditions of the switch whose values the test sets.
#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Buildings/Switch.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

// A switch that records the animations it plays.
class RecordingSwitch : public Switch
{
    QCLASS_DECLARE(RecordingSwitch)

public:
    bool PlayAnim(const CQSID& sidId, int iPriority, TFixp xDuration, const void* pRequester) override
    {
        // Null ids are left out of the record but still passed on, so the switch behaves just as
        // it would without the recording.
        if (!sidId.IsNull())
            m_Played.emplace_back(sidId.GetText().GetText());
        return Switch::PlayAnim(sidId, iPriority, xDuration, pRequester);
    }
    // The record is never cleared, so this tells whether the animation was asked for at any time
    // since the switch was made.
    bool Played(const char* pszAnim) const
    {
        return std::find(m_Played.begin(), m_Played.end(), pszAnim) != m_Played.end();
    }
    std::vector<std::string> m_Played;
};
// The registered class name is what the definitions below begin with, so that making a lever from
// them gives a recording switch.
QCLASS_REGISTER(RecordingSwitch, Switch)

namespace
{
// Each lever sets just the few keys its tests need. Names such as "gone_again" or "trap_sprung"
// are conditions of the switch itself, which the tests add under the same names.
const char* const kSwitchDefinitions = R"(
RecordingSwitch lever_near {
	users = "soldier, lieutenant"
	appear_dist = 500
}
RecordingSwitch lever_again {
	users = "soldier"
	repeatable = 1
	despawn_condition = "gone_again"
}
RecordingSwitch lever_once {
	users = "soldier"
	despawn_condition = "gone_once"
}
RecordingSwitch lever_guarded {
	users = "soldier"
	use_duration = 10
	enabled_condition = "open_guarded"
	cancel_map_lua = "OnLeverCanceled"
	repeatable = 1
	success_cooldown = 30
	cancel_cooldown = 5
}
RecordingSwitch lever_trap {
	users = "soldier"
	use_duration = 10
	fail_condition = "trap_sprung"
	fail_map_lua = "OnLeverFailed"
	fail_set_flags = "trap_told"
	success_program = "PrgRewarded"
}
RecordingSwitch lever_officers {
	users = "officers"
	user_faction = "own"
}
RecordingSwitch lever_combat {
	users = "soldier"
	user_faction = 1
	disable_in_combat = 1
}
RecordingSwitch lever_cycle {
	users = "soldier"
	repeatable = 1
	use_duration = 2.5
	success_cooldown = 3.7
	success_toggle_flags = "trap_cycle"
	fail_condition = "trap_cycle"
	fail_cooldown = 1.3
	fail_clear_flags = "trap_cycle"
}
RecordingSwitch lever_reward {
	users = "soldier"
	use_duration = 2
	repeatable = 1
	success_program = "PrgRewarded"
	cancel_map_lua = "OnRewardCanceled"
}
RecordingSwitch lever_warded {
	users = "soldier"
	use_duration = 5
	repeatable = 1
	use_effect = "Ward"
}
CBuffEffect Ward {
	stack_count = 0
}
RecordingSwitch lever_block {
	success_effect = "CallTroopers { count = 3; kind = Trooper; }"
}
)";

// A condition of one object whose value only the test changes.
class FixedCondition : public CCondition
{
public:
    // The switch finds the condition by its own handle together with the name, so both must match
    // the definition. It is marked valid at once, since no evaluation here would ever work out a
    // value.
    FixedCondition(uint32_t uActor, const char* pszName)
    {
        m_uActor = uActor;
        m_sidName = CQSID(pszName, true);
        m_bValid = true;
    }
    // Holds what the test sets: an evaluation keeps the value.
    bool Evaluate(TFixp) override { return GetValue(); }
};

// Lua entry for the operate-target state: takes the unit and the target's handle and returns what
// the state's Start returns. A unit without a Lua controller gives no results, because the
// controller is looked up here but not created.
int TestOperate(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    CLuaController* c = pActor ? pActor->GetLuaController(false) : nullptr;
    if (!c)
        return 0;
    auto* pState = static_cast<COperateTargetAS*>(c->GetState(&COperateTargetAS::s_ClassRecord));
    // For the length of the call the controller works on the Lua state that called in; the old one
    // is put back afterwards, so an outer call goes on with its own.
    lua_State* pOld = c->m_pCallState;
    c->m_pCallState = L;
    const int n = pState->Start(c, static_cast<uint32_t>(lua_tonumber(L, 2)), 0);
    c->m_pCallState = pOld;
    return n;
}

// A test makes a switch, adds its conditions, lets a unit operate it from a Lua program and moves
// time on with Advance. The program's answer lands in rec.r, which reads "nil" until the first use
// has ended and then SUCCESS, FAIL or CANCELED. Factions 1 and 2 have a player behind them; the
// others have none.
class SwitchTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kSwitchDefinitions; }
    void AddSuiteFiles(const std::string& strData) override
    {
        std::string strFrom = Repository();
        strFrom += "db/units/switches.dt";
        // Brings in the default switches for the test of the "Lever". The target folder must exist
        // by now, since copy_file throws when it cannot copy.
        std::filesystem::copy_file(strFrom, strData + "/db/units/switches.dt");
    }
    void SetUp() override
    {
        // The base comes first: the Lua state and the map used below are made there.
        ScriptedActorFixture::SetUp();
        lua_register(L, "TestOperate", &TestOperate);
        // Gives every actor an Operate method that leads to TestOperate, so a unit's program can
        // simply call self:Operate(lever).
        Lua("function actors.Actor.Operate(self, h) return TestOperate(self, h) end");
        for (int i = 1; i <= 2; ++i)
            Faction(i)->SetPlayerForce(&m_Forces[i - 1]);
    }
    void TearDown() override
    {
        // The forces are members of this fixture, so the factions let go of them while the map
        // still exists.
        for (int i = 1; i <= 2; ++i)
            Faction(i)->SetPlayerForce(nullptr);
        ScriptedActorFixture::TearDown();
    }
    CFaction* Faction(int i) { return dynamic_cast<CFaction*>(m_pMap->GetFaction(uint8_t(i))); }
    RecordingSwitch* MakeSwitch(const char* pszId, int iFaction = 1)
    {
        // The map's clock is set before the switch is made, so that it starts at the test's time
        // and not at an older one.
        m_pMap->SetLogicTime(m_xNow);
        return dynamic_cast<RecordingSwitch*>(Make(pszId, 1000, 1000, iFaction));
    }
    // Registers a condition of the switch with the map. The returned pointer is only for changing
    // the value later; the tests do not delete it.
    FixedCondition* Condition(Switch* p, const char* pszName, bool bValue)
    {
        auto* pCondition = new FixedCondition(p->CMapObject::GetHandle(), pszName);
        pCondition->SetValue(bValue, m_xNow);
        m_pMap->GetNamedThings().AddCondition(pCondition);
        return pCondition;
    }
    // Moves the map's time on and lets the switch and every program step.
    void Advance(double dSeconds, Switch* p)
    {
        // Time moves first, then the programs run, and the switch comes last, so its state after
        // one Advance already reflects what its user did at that time. Only the given switch is
        // stepped; a second one needs its own UpdateState call.
        m_xNow = m_xNow + Fx(dSeconds);
        m_pMap->SetLogicTime(m_xNow);
        for (Actor* a : m_Actors)
            if (CLuaController* c = a->GetLuaController(false))
                c->Update(m_xNow);
        p->UpdateState();
    }
    void Operate(Actor* pUser, Switch* p)
    {
        Global("lever", p);
        // The assignment happens only when Operate returns, so rec.r keeps its old value during a
        // use. The word 'none' stands for a call that returned nothing.
        Run(pUser, "rec.r = self:Operate(lever) or 'none'");
    }

    CPlayerForce m_Forces[2];
    TFixp m_xNow = Fx(1);
};
}  // namespace

// ------------------------------------------------------------ transitions

TEST_F(SwitchTest, AppearsWhenAnAcceptedPlayersUnitComesNear)
{
    RecordingSwitch* p = MakeSwitch("lever_near", 0);
    ASSERT_NE(p, nullptr);
    // With appear_dist = 500 and the lever at x = 1000, this unit is 1000 away and too far. The
    // next one is only 200 away but has no player, and the one made later at 1450 is 450 away and
    // counts.
    Make("soldier", 2000, 1000, 1);
    Make("soldier", 1200, 1000, 3);   // a faction without a player
    Advance(1, p);
    EXPECT_EQ(p->GetState(), Switch::STATE_HIDDEN);
    EXPECT_EQ(p->GetFade(), 0.0f);
    Make("soldier", 1450, 1000, 1);
    Advance(1, p);
    EXPECT_EQ(p->GetState(), Switch::STATE_READY);
    // The spawn animation is played once on appearing, while idle_green is the lasting animation
    // of the ready state.
    EXPECT_TRUE(p->Played("spawn_green"));
    EXPECT_EQ(p->GetStateAnim(), K("idle_green"));
    EXPECT_EQ(p->GetFade(), 1.0f);
}

TEST_F(SwitchTest, DespawnHidesARepeatableSwitchAndEndsAnother)
{
    RecordingSwitch* pAgain = MakeSwitch("lever_again");
    RecordingSwitch* pOnce = MakeSwitch("lever_once");
    FixedCondition* pGoneAgain = Condition(pAgain, "gone_again", false);
    FixedCondition* pGoneOnce = Condition(pOnce, "gone_once", false);
    Advance(1, pAgain);
    // Advance stepped only the first lever; time has already moved on for both.
    pOnce->UpdateState();
    ASSERT_EQ(pAgain->GetState(), Switch::STATE_READY);
    ASSERT_EQ(pOnce->GetState(), Switch::STATE_READY);
    pGoneAgain->SetValue(true, m_xNow);
    pGoneOnce->SetValue(true, m_xNow);
    Advance(1, pAgain);
    pOnce->UpdateState();
    EXPECT_EQ(pAgain->GetState(), Switch::STATE_HIDDEN);
    EXPECT_TRUE(pAgain->Played("success_despawn"));
    EXPECT_EQ(pOnce->GetState(), Switch::STATE_GONE);
    // Both conditions turn false again, but only the repeatable lever comes back.
    pGoneAgain->SetValue(false, m_xNow);
    pGoneOnce->SetValue(false, m_xNow);
    Advance(1, pAgain);
    pOnce->UpdateState();
    EXPECT_EQ(pAgain->GetState(), Switch::STATE_READY);
    EXPECT_EQ(pOnce->GetState(), Switch::STATE_GONE) << "gone for good";
}

TEST_F(SwitchTest, AUseGoesOnWhileEnabledAndIsCancelledWhenNot)
{
    Lua("function OnLeverCanceled(s, u) rec.canceled = (s ~= nil and u ~= nil) end");
    RecordingSwitch* p = MakeSwitch("lever_guarded");
    FixedCondition* pOpen = Condition(p, "open_guarded", true);
    Actor* pUser = Make("soldier", 1100, 1000, 1);
    Advance(1, p);
    ASSERT_EQ(p->GetState(), Switch::STATE_READY);
    Operate(pUser, p);
    EXPECT_EQ(Rec("r"), "nil");
    EXPECT_EQ(p->GetState(), Switch::STATE_IN_USE);
    EXPECT_EQ(p->GetUser(), pUser->CMapObject::GetHandle());
    // Neither the cooldown's end nor a true condition stops the use.
    Advance(4, p);
    EXPECT_EQ(p->GetState(), Switch::STATE_IN_USE);
    EXPECT_EQ(Rec("r"), "nil");
    // The condition turning false cancels it.
    pOpen->SetValue(false, m_xNow);
    // Five of the ten seconds have passed, so the use can only have ended through the condition.
    Advance(1, p);
    EXPECT_EQ(Rec("r"), "CANCELED");
    EXPECT_EQ(Rec("canceled"), "true");
    // The cancel cooldown is running as well, but the false condition decides the state: disabled,
    // not cooling down.
    EXPECT_EQ(p->GetState(), Switch::STATE_DISABLED);
    EXPECT_EQ(p->GetUser(), 0u);
    // The cancel cooldown runs.
    EXPECT_EQ(p->GetCooldownEnd(), m_xNow + Fx(5));
}

TEST_F(SwitchTest, ASuccessCooldownIsNotCutByALaterShorterOne)
{
    RecordingSwitch* p = MakeSwitch("lever_guarded");
    Condition(p, "open_guarded", true);
    Actor* pUser = Make("soldier", 1100, 1000, 1);
    Advance(1, p);
    Operate(pUser, p);
    // The use starts at 2 and lasts 10, so this step to 12.5 goes past its end at 12.
    Advance(10.5, p);
    EXPECT_EQ(Rec("r"), "SUCCESS");
    const TFixp xEnd = p->GetCooldownEnd();
    // The cooldown counts from the step that noticed the end, not from the planned end: 12.5 + 30
    // = 42.5.
    EXPECT_EQ(xEnd, m_xNow + Fx(30));
    EXPECT_EQ(p->GetState(), Switch::STATE_COOLDOWN);
    // A cancel outcome inside the same interval keeps the longer cooldown.
    p->ApplyCancelOutcomes();
    // The cancel cooldown alone would end at 12.5 + 5 = 17.5. The later end wins, and the start
    // stays too, so the part passed is still measured over the full 30.
    EXPECT_EQ(p->GetCooldownEnd(), xEnd);
    EXPECT_EQ(p->GetCooldownStart(), m_xNow);
    // The statistics tell the cooldown state and the part passed: 7.5 of 30.
    Advance(7.5, p);
    // A separate Lua state that hides the fixture's own L within this test; it is closed at the
    // end.
    lua_State* L = luaL_newstate();
    // BuildStatsText fills the table on top of the stack, so one must be pushed before the call.
    lua_newtable(L);
    p->BuildStatsText(L);
    lua_getfield(L, -1, "state");
    EXPECT_STREQ(lua_tostring(L, -1), "cooldown");
    // The state string now lies above the table, which has therefore moved from -1 to -2.
    lua_getfield(L, -2, "cooldown");
    EXPECT_DOUBLE_EQ(lua_tonumber(L, -1), 0.25);
    // Drops the two strings and numbers read so far and leaves only the table at the bottom; the
    // second call gets a fresh table, so no old entry can answer for it.
    lua_settop(L, 1);
    // 7.5 + 23 = 30.5 is past the 30 seconds, so the lever is ready again, which the statistics
    // call "active".
    Advance(23, p);
    EXPECT_EQ(p->GetState(), Switch::STATE_READY);
    lua_newtable(L);
    p->BuildStatsText(L);
    lua_getfield(L, -1, "state");
    EXPECT_STREQ(lua_tostring(L, -1), "active");
    lua_close(L);
}

TEST_F(SwitchTest, ATrueFailConditionAtTheEndFailsTheUse)
{
    // The reward program is defined only to show that it does not run when the use fails.
    Lua("function OnLeverFailed(s, u) rec.failed = 1 end;"
        "function actors.Actor.PrgRewarded(self) rec.rewarded = 1; self:Sleep() end");
    RecordingSwitch* p = MakeSwitch("lever_trap");
    // True from the start, yet the use begins and goes on: the fail condition is looked at only
    // when the duration is over.
    Condition(p, "trap_sprung", true);
    FixedCondition* pTold = Condition(p, "trap_told", false);
    Actor* pUser = Make("soldier", 1100, 1000, 1);
    Advance(1, p);
    Operate(pUser, p);
    // 9.5 of the 10 seconds: still in use. The next step reaches 10.5 and brings the failure.
    Advance(9.5, p);
    EXPECT_EQ(Rec("r"), "nil");
    Advance(1, p);
    EXPECT_EQ(Rec("r"), "FAIL");
    EXPECT_EQ(Rec("failed"), "1");
    EXPECT_EQ(Rec("rewarded"), "nil");
    // The name in fail_set_flags is a condition of the switch, which the failure turns to true.
    EXPECT_TRUE(pTold->GetValue());
    // A failed switch may be used again.
    EXPECT_EQ(p->GetState(), Switch::STATE_READY);
}

// A success that starts a program of the user is still a success: the
// user's operate state ending on the way cancels nothing.
TEST_F(SwitchTest, ASuccessProgramReplacesTheUsersProgramWithoutCancelling)
{
    // Starting PrgRewarded ends the program that was operating the lever. Its Sleep keeps the new
    // program alive, and the cancel function is there only to show that it is not called.
    Lua("function OnRewardCanceled(s, u) rec.canceled = 1 end;"
        "function actors.Actor.PrgRewarded(self, args) rec.rewarded = 1; self:Sleep() end");
    RecordingSwitch* p = MakeSwitch("lever_reward");
    Actor* pUser = Make("soldier", 1100, 1000, 1);
    Advance(1, p);
    Operate(pUser, p);
    Advance(2.5, p);
    EXPECT_NE(Rec("rewarded"), "nil");
    EXPECT_EQ(Rec("canceled"), "nil");
    EXPECT_EQ(p->GetUser(), 0u);
    // The lever is repeatable and has no success cooldown, so it is ready within the same step.
    EXPECT_EQ(p->GetState(), Switch::STATE_READY);
}

// Counts the effects on the actor that were made from the "Ward" template; an actor without an
// effects controller has 0.
int WardsOn(Actor* p)
{
    CEffectsController* c = FindEffectsController(p);
    int n = 0;
    if (c) {
        std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
        c->Collect(lst);
        // The comparison binds before the ?: and the += comes last, so each matching effect adds
        // 1.
        for (CEffect* e : lst)
            n += e->GetTemplateId() == CQSID("Ward", true) ? 1 : 0;
    }
    return n;
}

// The use's effect lasts as long as the use, however it ends.
TEST_F(SwitchTest, TheUseEffectLastsAsLongAsTheUse)
{
    RecordingSwitch* p = MakeSwitch("lever_warded");
    Actor* pUser = Make("soldier", 1100, 1000, 1);
    Advance(1, p);
    Operate(pUser, p);
    // The effect is there as soon as the use begins, before any time has passed.
    EXPECT_EQ(WardsOn(pUser), 1);
    Advance(5.5, p);
    EXPECT_EQ(Rec("r"), "SUCCESS");
    EXPECT_EQ(WardsOn(pUser), 0);
    // Given up by the user: the effect goes as well.
    Advance(0.5, p);
    ASSERT_EQ(p->GetState(), Switch::STATE_READY);
    Operate(pUser, p);
    EXPECT_EQ(WardsOn(pUser), 1);
    // A new program replaces the one waiting in Operate, which gives up the use. Effect and user
    // are gone without another step of the switch.
    Run(pUser, "rec.s = 1");
    EXPECT_EQ(WardsOn(pUser), 0);
    EXPECT_EQ(p->GetUser(), 0u);
}

// ------------------------------------------------------------------ users

TEST_F(SwitchTest, UsersByDefinitionOfficerFlagAndFaction)
{
    RecordingSwitch* pNamed = MakeSwitch("lever_again");
    RecordingSwitch* pOfficers = MakeSwitch("lever_officers");
    Actor* pSoldier = Make("soldier", 1100, 1000, 1);
    Actor* pOfficer = Make("lieutenant", 1100, 1000, 1);
    Actor* pForeignOfficer = Make("lieutenant", 1100, 1000, 2);
    Actor* pDeer = Make("walker", 1100, 1000, 1);
    EXPECT_TRUE(pNamed->CanBeUsedBy(pSoldier));
    // The list names only "soldier", so being an officer does not help here.
    EXPECT_FALSE(pNamed->CanBeUsedBy(pOfficer));
    EXPECT_FALSE(pNamed->CanBeUsedBy(nullptr));
    // The word "officers" admits units by their officer flag, and user_faction = "own" asks for
    // the switch's own faction, here 1. Both must hold: the soldier fails the first, the
    // lieutenant of faction 2 the second.
    EXPECT_TRUE(pOfficers->CanBeUsedBy(pOfficer));
    EXPECT_FALSE(pOfficers->CanBeUsedBy(pSoldier));
    EXPECT_FALSE(pOfficers->CanBeUsedBy(pForeignOfficer)) << "not of the switch's own faction";
    EXPECT_FALSE(pOfficers->CanBeUsedBy(pDeer));
    EXPECT_TRUE(pOfficers->IsUserFaction(1));
    EXPECT_FALSE(pOfficers->IsUserFaction(2));
}

TEST_F(SwitchTest, ABraceBlockOutcomeBecomesItsWordAndTable)
{
    RecordingSwitch* p = MakeSwitch("lever_block");
    // List 1 holds the success outcomes and list 3, used below, the cancel outcomes. The success_
    // part of the name picks the list, and the rest, "effect", becomes the key.
    const Switch::TOutcomes& kSuccess = p->GetOutcomes(1);
    ASSERT_EQ(kSuccess.size(), 1u);
    EXPECT_EQ(kSuccess[0].m_sidKey, K("effect"));
    EXPECT_STREQ(kSuccess[0].m_strValue.GetText(), "CallTroopers");
    // The part in braces is parsed into a table, with count as a number and the unquoted Trooper
    // as text; the word before it stays as the value.
    ASSERT_TRUE(kSuccess[0].m_spTable);
    int iCount = 0;
    EXPECT_TRUE(kSuccess[0].m_spTable->GetInt(K("count"), iCount));
    EXPECT_EQ(iCount, 3);
    CQString strKind;
    EXPECT_TRUE(kSuccess[0].m_spTable->GetStr(strKind, K("kind")));
    EXPECT_STREQ(strKind.GetText(), "Trooper");
    // The guarded lever's outcomes in their lists' order.
    RecordingSwitch* pGuarded = MakeSwitch("lever_guarded");
    EXPECT_TRUE(pGuarded->GetOutcomes(0).empty());
    ASSERT_EQ(pGuarded->GetOutcomes(3).size(), 2u);
    // The definition names cancel_map_lua before cancel_cooldown, yet the cooldown comes first:
    // the order is fixed and does not follow the text.
    EXPECT_EQ(pGuarded->GetOutcomes(3)[0].m_sidKey, K("cooldown"));
    EXPECT_EQ(pGuarded->GetOutcomes(3)[1].m_sidKey, K("map_lua"));
}

// A saved switch comes back in its state, look and cooldown; a hidden one
// stays invisible whatever fade was saved.
TEST_F(SwitchTest, TheSavedStateComesBack)
{
    RecordingSwitch* p = MakeSwitch("lever_guarded");
    Condition(p, "open_guarded", true);
    Actor* pUser = Make("soldier", 1100, 1000, 1);
    Advance(1, p);
    Operate(pUser, p);
    Advance(10.5, p);
    ASSERT_EQ(p->GetState(), Switch::STATE_COOLDOWN);
    CQVarObjectPtr spSaved(new CQVarList);
    ASSERT_TRUE(p->ExportState(*spSaved));
    // The copy is made from another definition, without any cooldown, so the state and the times
    // checked below can only come from the saved data.
    RecordingSwitch* pCopy = MakeSwitch("lever_again");
    ASSERT_TRUE(pCopy->ImportState(*spSaved));
    EXPECT_EQ(pCopy->GetState(), Switch::STATE_COOLDOWN);
    EXPECT_EQ(pCopy->GetStateAnim(), K("idle_red"));
    EXPECT_EQ(pCopy->GetCooldownStart(), p->GetCooldownStart());
    EXPECT_EQ(pCopy->GetCooldownEnd(), p->GetCooldownEnd());
    EXPECT_EQ(pCopy->GetFade(), 1.0f);
    // Only the state is changed in the saved data, so the saved fade stays and must give way to
    // the hidden state.
    spSaved->SetVar(K("state"), int_(Switch::STATE_HIDDEN));
    ASSERT_TRUE(pCopy->ImportState(*spSaved));
    EXPECT_EQ(pCopy->GetState(), Switch::STATE_HIDDEN);
    EXPECT_EQ(pCopy->GetFade(), 0.0f);
}

// --------------------------------------------------------------- in combat

TEST_F(SwitchTest, DisableInCombatIsTheSameForEveryLocalPlayer)
{
    RecordingSwitch* p = MakeSwitch("lever_combat");
    Actor* pOurs = Make("soldier", 3000, 1000, 1);
    Actor* pTheirs = Make("soldier", 3100, 1000, 2);
    // The local slot says which player sits at this machine. The switch's state must not depend on
    // it, or the machines of one game would drift apart.
    for (int iLocal : {1, 2}) {
        m_Services.m_iLocalSlot = iLocal;
        Advance(1, p);
        EXPECT_EQ(p->GetState(), Switch::STATE_READY) << "local player " << iLocal;
    }
    // The enemy sees faction 1's soldier: faction 1 is in combat.
    pTheirs->GetTargetList(true)->AddEnemy(
        CTarget(pOurs->CMapObject::GetHandle(), pOurs->GetPosition(), TFixp{}, TFixp{}), m_xNow + Fx(100), false);
    // The entry is in faction 2's list but counts for faction 1, whose soldier it names; without
    // it the checks below would prove nothing.
    ASSERT_NE(CTargetList::GetSlotEntries(1), 0);
    for (int iLocal : {1, 2}) {
        m_Services.m_iLocalSlot = iLocal;
        Advance(1, p);
        EXPECT_EQ(p->GetState(), Switch::STATE_DISABLED) << "local player " << iLocal;
    }
    // Only an accepted local player sees it.
    m_Services.m_iLocalSlot = 2;
    // Asks for full fade, but user_faction = 1 does not accept local player 2, so the fade stays
    // at 0. The same call for player 1 takes effect.
    p->SetFade(1.0f);
    EXPECT_EQ(p->GetFade(), 0.0f);
    m_Services.m_iLocalSlot = 1;
    p->SetFade(1.0f);
    EXPECT_EQ(p->GetFade(), 1.0f);
    // The entry count is read without an object and so is not tied to this map; clearing the list
    // keeps faction 1 from staying in combat after the test.
    pTheirs->GetTargetList(true)->Clear();
}

// ----------------------------------------------------------- default data

TEST_F(SwitchTest, TheDefaultLeverCallsTroopersForItsOwnFaction)
{
    // Comes from the copied default file and is a plain Switch, hence the cast to that class and
    // not to the recording one.
    Switch* p = Switch::DynamicCast(Make("Lever", 1000, 1000, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetUseDuration(), Fx(5));
    EXPECT_EQ(p->GetUseAnim(), K("idle"));
    const Switch::TOutcomes& kSuccess = p->GetOutcomes(1);
    ASSERT_EQ(kSuccess.size(), 2u);
    EXPECT_EQ(kSuccess[0].m_sidKey, K("cooldown"));
    EXPECT_STREQ(kSuccess[0].m_strValue.GetText(), "30");
    EXPECT_EQ(kSuccess[1].m_sidKey, K("effect"));
    EXPECT_STREQ(kSuccess[1].m_strValue.GetText(), "CallTroopers");
    Actor* pOwn = Make("Trooper", 1100, 1000, 1);
    Actor* pOther = Make("Trooper", 1100, 1000, 2);
    EXPECT_TRUE(p->CanUseNow(pOwn));
    // The unit is of the accepted kind, as the one of faction 1 shows, so only its faction rules
    // it out.
    EXPECT_FALSE(p->CanBeUsedBy(pOther));
    ASSERT_TRUE(IWorkSubjects::Get().FindSwitch(*p));
    // An actor that is no switch gives null, so the lookup also serves as a test of what the actor
    // is.
    EXPECT_EQ(IWorkSubjects::Get().FindSwitch(*pOwn), nullptr);
}

// --------------------------------------------------------------- records

// A soldier uses a repeatable lever whenever it is ready; success arms the
// trap, the trap fails the next use and is cleared again. The states and
// cooldowns step by step are the same bits in every build.
TEST_F(SwitchTest, ARepeatedlyUsedLeverRecord)
{
    RecordingSwitch* p = MakeSwitch("lever_cycle");
    // Starts false, so the first use succeeds. That success toggles it to true, the next use
    // fails, and the failure clears it again.
    Condition(p, "trap_cycle", false);
    Actor* pUser = Make("soldier", 1100, 1000, 1);
    DeterminismRecord kRecord;
    int nSuccesses = 0;
    int nFailures = 0;
    // A success and a failure take 2.5 + 3.7 + 2.5 + 1.3 = 10 seconds together. 600 steps of 0.05
    // are 30 seconds, about three such rounds, so asking for two of each leaves room for the steps
    // lost in between.
    for (int iStep = 1; iStep <= 600; ++iStep) {
        Advance(0.05, p);
        if (Rec("r") == "SUCCESS")
            ++nSuccesses;
        else if (Rec("r") == "FAIL")
            ++nFailures;
        // Cleared after counting, so that one outcome is not counted again in the following steps.
        if (Rec("r") != "nil")
            Lua("rec.r = nil");
        if (p->GetState() == Switch::STATE_READY && !p->GetUser())
            Operate(pUser, p);
        // Taken after a new use may have started, so the record shows the state in which the step
        // ends.
        kRecord.Add("state", p->GetState());
        // The raw bits are recorded, so a difference cannot be lost in rounding or printing.
        kRecord.Add("cooldown_end", p->GetCooldownEnd().m_uBits);
    }
    EXPECT_GE(nSuccesses, 2);
    EXPECT_GE(nFailures, 2);
    kRecord.Add("successes", nSuccesses);
    kRecord.Add("failures", nFailures);
    WriteDeterminism(kRecord);
}
