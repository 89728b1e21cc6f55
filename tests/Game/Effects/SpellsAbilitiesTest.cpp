// The spell-casting state with the real spells (costs, timing, repeats,
// cooldowns, extra projectiles in a cone, effects tied to the cast, the
// target's temporary variables) and the units' automatic abilities (chance
// against an independent Mersenne Twister, intervals, targets, casts); a
// cross-build record of units casting, buffing and using abilities.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Common/Animation/CSpellCast.h"
#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Controllers/ConditionsController.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Game/Actors/Abilities.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Effects/EffectHelpers.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Effects/BuffsFixture.h"
#include "tests/Game/Script/ActorScriptState.h"
#include "tests/TestPython.h"

namespace
{
// Script errors collected during a test. The hook is a plain function pointer and cannot carry the
// fixture, so the list lives at file scope; SetUp empties it and TearDown turns each entry into a
// test failure.
std::vector<std::string> g_ScriptErrors;

void NoteScriptError(const char* pszText)
{
    // A null message is stored as an empty string, because building a std::string from null is
    // undefined. The entry still fails the test.
    g_ScriptErrors.emplace_back(pszText ? pszText : "");
}

// The launch time an ability holds once its launch is done, given as exact bits so that it can be
// compared with EXPECT_EQ.
const TFixp kNoLaunch = FixpFromBits(0x7F7FFFFFu);

// Runs casts through the caster's Lua controller. Cast starts the script program PrgCast, which
// calls CastSpell and writes its result into the Lua table rec; CastStep moves the time on by
// hand, and Rec reads the result back. No time passes unless a test sets it, so a test can look
// just before and at the moment of a performance.
class SpellsTest : public BuffsFixture
{
protected:
    void SetUp() override
    {
        BuffsFixture::SetUp();
        L = OpenActorScriptState(m_Script);
        ASSERT_NE(L, nullptr);
        // The hook is shared by the whole process, so the old one is kept for TearDown to put
        // back.
        m_pfnOldError = g_pfnScriptErrorHook;
        g_pfnScriptErrorHook = &NoteScriptError;
        g_ScriptErrors.clear();
        Lua("rec = {}");
        // CastSpell's nil result is stored as 'none', so Rec can tell a cast that ended without a
        // result ("none") from one that has not returned yet ("nil"). The long sleep afterwards
        // keeps the program from ending while the test is still looking.
        Lua("function actors.Actor.PrgCast(self, args) rec.cast = self:CastSpell(args.h, args.spell) or 'none';"
            " self:Sleep(100) end");
        // Starting this program in place of PrgCast is how the tests cancel a running cast.
        Lua("function actors.Actor.PrgRest(self) self:Sleep(100) end");
    }
    void TearDown() override
    {
        // Controllers that exist are detached from their units before the base fixture tears down
        // and before the Lua state closes; passing false avoids creating controllers just for
        // this.
        for (Actor* p : m_Actors)
            if (CLuaController* c = p->GetLuaController(false))
                c->SetOwner(nullptr);
        BuffsFixture::TearDown();
        // The controllers' shared script state is cleared before lua_close, so nothing keeps a
        // pointer to a closed state.
        CLuaController::SetScriptState(nullptr);
        g_pfnScriptErrorHook = m_pfnOldError;
        lua_close(L);
        // Reported last, so errors raised during the base fixture's teardown, while the hook was
        // still set, count too.
        for (const std::string& s : g_ScriptErrors)
            ADD_FAILURE() << "script error: " << s;
    }
    // A failed ASSERT returns from this helper only; the test is marked as failed but goes on with
    // its next line.
    void Lua(const char* pszCode) { ASSERT_EQ(luaL_dostring(L, pszCode), 0) << lua_tostring(L, -1); }
    // Reads one field of rec as text. Numbers come back converted, so a count of one compares
    // equal to "1", and an unset field gives "nil".
    std::string Rec(const char* pszKey)
    {
        lua_getglobal(L, "rec");
        lua_getfield(L, -1, pszKey);
        // Copied into a std::string before the pop, since Lua guarantees the pointer only while
        // the value is on the stack.
        std::string s = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 2);
        return s;
    }
    // Starts PrgCast on the caster. The program runs at once up to its first wait, so a refusal
    // such as "NOT_POWER" can be read without a CastStep. With a null target "h" is left out and
    // the script passes nil to CastSpell.
    void Cast(Actor* pCaster, const char* pszSpell, Actor* pTarget)
    {
        // Without this a test could read the result of the cast before.
        Lua("rec.cast = nil");
        CQVarList* pArgs = new CQVarList;
        // The reference held here keeps the arguments alive until RunProgram has returned; Release
        // then gives it up.
        pArgs->AddRef();
        pArgs->SetVar(K("spell"), str(CQString(pszSpell)));
        if (pTarget) {
            // Its script table, which _ACTORS lists.
            pTarget->GetLuaController(true);
            pArgs->SetVar(K("h"), int_(static_cast<int>(pTarget->GetHandle())));
        }
        pCaster->RunProgram(K("PrgCast"), pArgs);
        pArgs->Release();
    }
    // The caster's program, then every unit's effects, at that time.
    void CastStep(Actor* pCaster, double dTime)
    {
        // The map's clock goes first, so that code reading the map's time and code using the time
        // passed to Update see the same moment.
        m_pMap->SetLogicTime(Fx(dTime));
        pCaster->GetLuaController(true)->Update(Fx(dTime));
    }
    CSpellCastAS* CastState(Actor* p)
    {
        // The cast to the derived type holds because the state is looked up by CSpellCastAS's own
        // class record.
        return static_cast<CSpellCastAS*>(p->GetLuaController(true)->GetState(&CSpellCastAS::s_ClassRecord));
    }
    // Compares state objects, so it is true only while the spell cast is the controller's current
    // state, not merely one that the controller has.
    bool Casting(Actor* p) { return p->GetLuaController(true)->GetCurrentState() == CastState(p); }

    TScriptState m_Script;
    lua_State* L = nullptr;
    TScriptErrorHook m_pfnOldError = nullptr;
};

// The lines a tool prints.
std::vector<std::string> GoldenLines(const std::string& strArgs)
{
    // The -S switch keeps Python from importing its site module, so locally installed packages do
    // not affect the run.
    const std::string strCommand =
        TestPython() + " -S " + std::string(QUANDOR_TEST_DATA) + "/../../tools/mt19937_golden.py " + strArgs;
    std::vector<std::string> vecLines;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    // A command that cannot be started gives an empty list, which the caller catches by checking
    // the number of lines.
    if (!pPipe)
        return vecLines;
    char acLine[256];
    // fgets keeps the newline at the end of each entry, which std::stoull ignores when it parses
    // the number. A line longer than the buffer would become two entries.
    while (std::fgets(acLine, sizeof(acLine), pPipe))
        vecLines.emplace_back(acLine);
    pclose(pPipe);
    return vecLines;
}
}  // namespace

// ------------------------------------------------------------------ spells

TEST_F(SpellsTest, CostsTargetsAndTheFirstPerformance)
{
    Actor* pCaster = Make("caster", 1000, 1000, 1);
    Actor* pEnemy = Make("grunt", 1500, 1000, 2);
    ASSERT_TRUE(pCaster && pEnemy);
    const TFixp xPower = pCaster->GetCurPower();
    ASSERT_EQ(xPower, Fx(100));
    // Neither an object nor a point: nothing paid, the state ends with no
    // result at its next step.
    Cast(pCaster, "Quick", nullptr);
    // The cast state is entered even without a target; it is the next update that ends it.
    EXPECT_TRUE(Casting(pCaster));
    CastStep(pCaster, 1);
    EXPECT_EQ(Rec("cast"), "none");
    EXPECT_EQ(pCaster->GetCurPower(), xPower);
    // No cast block: paid, performed and finished in the first update.
    m_pMap->SetLogicTime(Fx(2));
    // The clock was set to 2 before this call, so the cast starts at 2 and the step to 2.05 is its
    // first update.
    Cast(pCaster, "Quick", pEnemy);
    EXPECT_EQ(pEnemy->GetCurHull(), Fx(100));
    CastStep(pCaster, 2.05);
    EXPECT_EQ(pEnemy->GetCurHull(), Fx(95));
    EXPECT_EQ(pCaster->GetCurPower(), xPower - Fx(10));
    EXPECT_EQ(Rec("cast"), "none");
    // No "cooldown": none starts; "cooldown" 4 starts on the spell id.
    EXPECT_EQ(pCaster->GetCooldown(K("Quick").GetValue()), Fx(0));
    // Unknown spells and too little power are refused at once.
    Cast(pCaster, "NoSuchSpell", pEnemy);
    EXPECT_EQ(Rec("cast"), "INVALID_ACTION");
    // Quick costs 10, as the drop from 100 to 90 above shows, so 5 is too little. The power is
    // filled up again afterwards for the Slow cast.
    pCaster->SetPower(Fx(5));
    Cast(pCaster, "Quick", pEnemy);
    EXPECT_EQ(Rec("cast"), "NOT_POWER");
    pCaster->SetPower(Fx(100));
    // The cast block: performed at the "action" key (the prepare phase's
    // end, 0.5 s), finished with the animation (2 s), then cooling down.
    m_pMap->SetLogicTime(Fx(10));
    Cast(pCaster, "Slow", pEnemy);
    CastStep(pCaster, 10.25);
    EXPECT_EQ(pEnemy->GetCurHull(), Fx(95));
    CastStep(pCaster, 10.5);
    EXPECT_EQ(pEnemy->GetCurHull(), Fx(90));
    // Checked while the cast is still running: the cooldown starts with the performance at 10.5,
    // not with the end of the cast at 12.
    EXPECT_NE(pCaster->GetCooldown(K("Slow").GetValue()), Fx(0));
    CastStep(pCaster, 11.5);
    EXPECT_TRUE(Casting(pCaster));
    CastStep(pCaster, 12.0);
    EXPECT_EQ(Rec("cast"), "none");
    Cast(pCaster, "Slow", pEnemy);
    EXPECT_EQ(Rec("cast"), "COOLDOWN");
}

// "call_map_lua" calls the map script's function with the spell, the caster
// and the target at each performance; a function the map lacks is skipped.
TEST_F(SpellsTest, ThePerformanceCallsTheMapScript)
{
    Actor* pCaster = Make("caster", 1000, 1000, 1);
    Actor* pEnemy = Make("grunt", 1500, 1000, 2);
    ASSERT_TRUE(pCaster && pEnemy);
    pCaster->GetLuaController(true);
    // OnSpell leaves what it was given in rec. "calls" counts the performances, and "extra" would
    // show a fourth argument if one were passed; tostring turns its absence into the text "nil".
    Lua("map = { OnSpell = function(s, c, t, extra) rec.calls = (rec.calls or 0) + 1; rec.spell = s;"
        " rec.caster = c.h; rec.target = t and t.h or 'nil'; rec.extra = tostring(extra) end }");
    m_pMap->SetLogicTime(Fx(1));
    Cast(pCaster, "Called", pEnemy);
    CastStep(pCaster, 1.05);
    EXPECT_EQ(pEnemy->GetCurHull(), Fx(99));
    EXPECT_EQ(Rec("calls"), "1");
    EXPECT_EQ(Rec("spell"), "Called");
    EXPECT_EQ(Rec("caster"), std::to_string(pCaster->GetHandle()));
    EXPECT_EQ(Rec("target"), std::to_string(pEnemy->GetHandle()));
    EXPECT_EQ(Rec("extra"), "nil");
    m_pMap->SetLogicTime(Fx(2));
    // Unheard still does its damage, 99 to 98, while "calls" stays at 1: a missing map function
    // costs the call and not the performance.
    Cast(pCaster, "Unheard", pEnemy);
    CastStep(pCaster, 2.05);
    EXPECT_EQ(pEnemy->GetCurHull(), Fx(98));
    EXPECT_EQ(Rec("calls"), "1");
}

// The beam stands from the cast's start to its last performance (the
// "action" key at 0.5 s), not to the end of the cast (2 s).
TEST_F(SpellsTest, TheBeamGoesRightAfterTheLastPerformance)
{
    Actor* pCaster = Make("caster", 1000, 1000, 1);
    Actor* pEnemy = Make("grunt", 1500, 1000, 2);
    ASSERT_TRUE(pCaster && pEnemy);
    // The live beams on the map.
    const auto Beams = [&]() {
        const float afCentre[3] = {0.0f, 0.0f, 0.0f};
        // Searching around the origin with FLT_MAX as the range takes in the whole map, wherever
        // the beam's object is placed.
        CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, nullptr, false);
        int n = 0;
        // The conditional applies to the whole && expression, so an object adds 1 only if it is a
        // CP2PGameObject and not marked dead. The dead mark matters because a finished object can
        // still be met by the iterator.
        while (CMapObject* pObject = kIterator.Next())
            n += CP2PGameObject::DynamicCast(pObject) && !(pObject->GetStateWord() & CMapObject::STATE_DEAD) ? 1 : 0;
        return n;
    };
    // The map starts with no such object, so the counts below belong to this cast alone.
    ASSERT_EQ(Beams(), 0);
    m_pMap->SetLogicTime(Fx(10));
    Cast(pCaster, "Rayed", pEnemy);
    // Seen before any update: the beam is created as the cast starts.
    EXPECT_EQ(Beams(), 1);
    CastStep(pCaster, 10.25);
    EXPECT_EQ(Beams(), 1);
    CastStep(pCaster, 10.5);
    EXPECT_EQ(pEnemy->GetCurHull(), Fx(95));
    EXPECT_TRUE(Casting(pCaster));
    EXPECT_EQ(Beams(), 0);
    CastStep(pCaster, 12.0);
    EXPECT_EQ(Rec("cast"), "none");
}

TEST_F(SpellsTest, RepeatsArePaidOnce)
{
    // repeat 2 at 1 s after a 0.5 s cast without an "action" key: at 0.5,
    // 1.5 and 2.5, paid once.
    Actor* pCaster = Make("caster", 1000, 1000, 1);
    Actor* pEnemy = Make("grunt", 1500, 1000, 2);
    ASSERT_TRUE(pCaster && pEnemy);
    m_pMap->SetLogicTime(Fx(0));
    Cast(pCaster, "Triple", pEnemy);
    const double adTimes[] = {0.25, 0.5, 1.0, 1.5, 2.0, 2.5};
    const double adHull[] = {100, 95, 95, 90, 90, 85};
    // The samples at 0.25, 1.0 and 2.0 fall between performances, so one that came early would
    // show there. Each performance takes 5 hull, which leads from 100 over 95 and 90 to 85.
    for (size_t i = 0; i < 6; ++i) {
        CastStep(pCaster, adTimes[i]);
        EXPECT_EQ(pEnemy->GetCurHull(), Fx(adHull[i])) << adTimes[i];
    }
    // Three performances paid one by one would have left 70 instead of 90.
    EXPECT_EQ(pCaster->GetCurPower(), Fx(90));
    EXPECT_EQ(Rec("cast"), "none");
}

TEST_F(SpellsTest, ExtraProjectilesInTheCone)
{
    // Count 3, cone 30 degrees: two other enemies inside, one behind, an
    // ally inside; the main target takes only the main projectile.
    Actor* pCaster = Make("caster", 1000, 1000, 1);
    // The cone points from the caster to this target, along the x axis. pNear lies about 7 degrees
    // off that line (100 across, 800 along) and pFar about 5 degrees on the other side, both well
    // inside the cone, while pBehind lies in the opposite direction.
    Actor* pMain = Make("grunt", 2000, 1000, 2);
    Actor* pNear = Make("grunt", 1800, 1100, 2);
    // Of a third faction, so being hostile to the caster is enough; an extra target need not share
    // the main target's side.
    Actor* pFar = Make("grunt", 2200, 900, 3);
    Actor* pBehind = Make("grunt", 500, 1000, 2);
    Actor* pAlly = Make("grunt", 1700, 1000, 1);
    ASSERT_TRUE(pCaster && pMain && pNear && pFar && pBehind && pAlly);
    m_pMap->SetLogicTime(Fx(0));
    Cast(pCaster, "Fan", pMain);
    CastStep(pCaster, 0.05);
    // The main projectile takes 5 and an extra one 7. At 95 the main target has taken no extra
    // projectile, which would have left 88; at 93 pNear and pFar have taken one each, since two
    // would have left 86.
    EXPECT_EQ(pMain->GetCurHull(), Fx(95));
    EXPECT_EQ(pNear->GetCurHull(), Fx(93));
    EXPECT_EQ(pFar->GetCurHull(), Fx(93));
    EXPECT_EQ(pBehind->GetCurHull(), Fx(100));
    EXPECT_EQ(pAlly->GetCurHull(), Fx(100));
}

TEST_F(SpellsTest, TiedEffectsAndTemporaryVariablesEndWithTheCast)
{
    Actor* pCaster = Make("caster", 1000, 1000, 1);
    Actor* pEnemy = Make("grunt", 1500, 1000, 2);
    ASSERT_TRUE(pCaster && pEnemy);
    // "remove_effects": the hit's buff goes when the cast is cancelled
    // after its first performance.
    m_pMap->SetLogicTime(Fx(0));
    Cast(pCaster, "Tied", pEnemy);
    CastStep(pCaster, 0.5);
    CEffectsController* pEffects = FindEffectsController(pEnemy);
    ASSERT_NE(pEffects, nullptr);
    EXPECT_NE(pEffects->FindEffectByTemplate(K("Mark")), nullptr);
    // The rest program replaces the cast program, which cancels the cast after its hit has already
    // put the buff on the enemy.
    pCaster->RunProgram(K("PrgRest"), nullptr);
    CastStep(pCaster, 1.0);
    EXPECT_EQ(pEffects->GetCount(), 0);
    // "target_temp_vars": armour +5 from the start to the end, whether it
    // finishes or is cancelled.
    Actor* pTrooper = Make("Trooper", 1400, 1100, 2);
    ASSERT_NE(pTrooper, nullptr);
    fixp kArmor;
    // Reads the variable afresh at each call, so the same expression can be used before, during
    // and after the cast.
    const auto Armor = [&]() {
        pTrooper->GetVar(K("armor"), kArmor);
        return kArmor.m_xValue;
    };
    // Taken before the cast, as the trooper has armour of its own; the checks below are relative
    // to it.
    const TFixp xBase = Armor();
    m_pMap->SetLogicTime(Fx(5));
    Cast(pCaster, "Armour", pTrooper);
    // No update has run yet, so the bonus comes with the start of the cast and not with its
    // performance.
    EXPECT_EQ(Armor(), xBase + Fx(5));
    CastStep(pCaster, 6);
    EXPECT_EQ(Armor(), xBase + Fx(5));
    CastStep(pCaster, 7);
    EXPECT_EQ(Rec("cast"), "none");
    EXPECT_EQ(Armor(), xBase);
    Cast(pCaster, "Armour", pTrooper);
    // Base plus 5 and not plus 10: the first cast has taken its bonus back before the second adds
    // its own.
    EXPECT_EQ(Armor(), xBase + Fx(5));
    pCaster->RunProgram(K("PrgRest"), nullptr);
    CastStep(pCaster, 7.5);
    EXPECT_EQ(Armor(), xBase);
}

TEST_F(SpellsTest, TheTroopersFireboltIsItsAction)
{
    // The definition is the action's "spell" block: 20 power, 6 s cooldown.
    Actor* pTrooper = Make("Trooper", 1000, 1000, 1);
    Actor* pEnemy = Make("grunt", 1400, 1000, 2);
    ASSERT_TRUE(pTrooper && pEnemy);
    ASSERT_NE(pTrooper->FindAction(K("Firebolt")), nullptr);
    const TFixp xPower = pTrooper->GetCurPower();
    ASSERT_EQ(xPower, Fx(100));
    m_pMap->SetLogicTime(Fx(0));
    Cast(pTrooper, "Firebolt", pEnemy);
    EXPECT_TRUE(Casting(pTrooper));
    // Small steps let each phase of the cast meet an update. Adding 0.1 in doubles gives slightly
    // less than 1.0 after ten terms, so the loop also runs a tenth step at practically 1 s.
    for (double t = 0.1; t < 1.0; t += 0.1)
        CastStep(pTrooper, t);
    EXPECT_EQ(pTrooper->GetCurPower(), xPower - Fx(20));
    EXPECT_NE(pTrooper->GetCooldown(K("Firebolt").GetValue()), Fx(0));
    EXPECT_EQ(Rec("cast"), "none");
}

// --------------------------------------------------------------- abilities

namespace
{
// Builds single abilities from definition text and calls them directly, without a unit definition
// that lists them. The fixture owns both the abilities and the parsed trees they were made from.
class AbilitiesTest : public SpellsTest
{
protected:
    // Makes an ability for the given owner from definition text. The pointer belongs to the
    // fixture and is valid until TearDown; a test must not delete it.
    CAbility* MakeAbility(Actor* pOwner, const char* pszText)
    {
        // Init receives a raw pointer to the tree, so the fixture holds a reference for as long as
        // the ability exists.
        m_spParams.push_back(Tree(pszText));
        CAbility* p = new CAbility;
        m_Abilities.push_back(p);
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        // The ability is already in the list, so it is deleted even if Init fails.
        EXPECT_TRUE(p->Init(K("test_ability"), pOwner, m_spParams.back().Get()));
        return p;
    }
    void TearDown() override
    {
        // The abilities go first, while their owners and their parameter trees still exist; the
        // units are left to the base fixture's teardown.
        for (CAbility* p : m_Abilities)
            delete p;
        m_Abilities.clear();
        m_spParams.clear();
        // The walk test is set for the whole process, so one installed by a test must not stay for
        // the next.
        SetShiftWalkTest(nullptr);
        SpellsTest::TearDown();
    }
    std::vector<CAbility*> m_Abilities;
    std::vector<CQVarObjectPtr> m_spParams;
};

// A walk test that refuses every move, for the case where a "shift" finds no place to stand.
bool NotWalkable(const Vec3&, const Vec3&)
{
    return false;
}

// The handle in the unsigned form that CTarget::m_uHandle uses, so the two compare without a sign
// warning.
uint32_t H(Actor* p)
{
    return static_cast<uint32_t>(p->GetHandle());
}
}  // namespace

TEST_F(AbilitiesTest, ChanceAgainstAnIndependentGenerator)
{
    Actor* pOwner = Make("grunt", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    // With a cast, Evaluate answers whether it performed.
    const char* const pszCast = "cast {\n prepare {\n  min_duration = 1\n }\n}\n";
    CAbility* pAbility = MakeAbility(pOwner, (std::string("chance = 25\nwhen = fight\ntarget = self\n") + pszCast).c_str());
    EXPECT_EQ(pAbility->GetChance(), Fx(0.25));
    // Seeded after the ability is made, so that nothing drawn during Init shifts the sequence.
    // From here on each Evaluate has to take exactly one draw to stay in step with the 400 values
    // of the tool.
    m_pMap->GetRandom()->Seed(4242);
    int nSucceeded = 0;
    for (int i = 0; i < 400; ++i)
        nSucceeded += pAbility->Evaluate(K("fight")) ? 1 : 0;
    // r = (n mod 1000001) / 1000000; the ability performs unless 0.25 < r.
    const std::vector<std::string> vecValues = GoldenLines("values 4242 400");
    // Also catches a tool that did not run, which would give no lines at all.
    ASSERT_EQ(vecValues.size(), 400u);
    int nExpected = 0;
    for (const std::string& s : vecValues)
        nExpected += std::stoull(s) % 1000001u <= 250000u ? 1 : 0;
    EXPECT_EQ(nSucceeded, nExpected);
    // The counters hang on the string id and not on the ability object. They are read before the
    // next abilities are made, because those use the same id and are evaluated too.
    CQVarList* pStats = K("test_ability").GetProperties<CQVarList>(false);
    ASSERT_NE(pStats, nullptr);
    int_ kTotal, kSucc;
    ASSERT_TRUE(pStats->GetVar(K("abi_total"), kTotal));
    ASSERT_TRUE(pStats->GetVar(K("abi_succ"), kSucc));
    EXPECT_EQ(kTotal.m_iValue, 400);
    EXPECT_EQ(kSucc.m_iValue, nExpected);
    // -1 never, whatever the draws; no "when" and no "lua_when" never.
    CAbility* pNever = MakeAbility(pOwner, "chance = -1\nwhen = fight\ntarget = self\n");
    CAbility* pNoWhen = MakeAbility(pOwner, "target = self\n");
    // Names two occasions and no chance, so it performs at each of them; "move", tried at the end,
    // is not in its list.
    CAbility* pAlways = MakeAbility(pOwner, (std::string("when = fight, idle\ntarget = self\n") + pszCast).c_str());
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(pNever->Evaluate(K("fight")));
        EXPECT_FALSE(pNoWhen->Evaluate(K("fight")));
        EXPECT_TRUE(pAlways->Evaluate(K("idle")));
    }
    EXPECT_FALSE(pAlways->Evaluate(K("move")));
}

TEST_F(AbilitiesTest, IntervalCountsTimeInTheListedStates)
{
    Actor* pOwner = Make("grunt", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    // Seeded before the ability is made, because the jitter is already fixed when MakeAbility
    // returns.
    m_pMap->GetRandom()->Seed(77);
    CAbility* pAbility =
        MakeAbility(pOwner, "interval = 10\nwhen = idle\ntarget = self\ncast {\n prepare {\n  min_duration = 1\n }\n}\n");
    const TFixp xJitter = pAbility->GetJitter();
    // The jitter stays within 3 s either way of the interval of 10, so the ability needs between 7
    // and 13 s of idling.
    EXPECT_GE(xJitter, Fx(-3));
    EXPECT_LE(xJitter, Fx(3));
    // 5 s idle, 95 s moving (not counted), then idle until it performs.
    double dPerformed = -1;
    // Up to 200 s in steps of 0.5, far more than needed; dPerformed stays at -1 if the ability
    // never performs, which the ASSERT below catches.
    for (int i = 0; i <= 400 && dPerformed < 0; ++i) {
        const double t = i * 0.5;
        const bool bIdle = t <= 5 || t >= 100;
        // The time is added before Evaluate is asked, so the step that completes the interval is
        // also the one that performs. With a jitter of 1 the ability needs 11 s: 5 before the move
        // and 6 after it, so it performs at 106.
        pAbility->AccumulateStateTime(K(bIdle ? "idle" : "move"), Fx(t));
        m_pMap->SetLogicTime(Fx(t));
        if (bIdle && pAbility->Evaluate(K("idle")))
            dPerformed = t;
    }
    const double dNeeded = 10 + FixpDetail::ToFloat(xJitter);
    ASSERT_GT(dPerformed, 0);
    // 5 s counted before the move, the rest from 100 on, in 0.5 s steps.
    EXPECT_GE(dPerformed, 100 + (dNeeded - 5));
    EXPECT_LT(dPerformed, 100 + (dNeeded - 5) + 0.5);
    // Without the 95 s of moving, what is left is the idle time: at least 10 - 3, and at most 10 +
    // 3 plus one step of 0.5.
    EXPECT_GE(dPerformed - 95, 7.0);
    EXPECT_LE(dPerformed - 95, 13.5);
    // Performing starts the count again from zero.
    EXPECT_EQ(pAbility->GetTimeInState(), Fx(0));
}

TEST_F(AbilitiesTest, PowerTargetsAndCasts)
{
    Actor* pOwner = Make("grunt", 1000, 1000, 1);
    Actor* pAlly = Make("grunt", 1200, 1000, 1);
    ASSERT_TRUE(pOwner && pAlly);
    // min_power is raised to power.
    EXPECT_EQ(MakeAbility(pOwner, "power = 20\nmin_power = 5\n")->GetMinPower(), Fx(20));
    // prefer_self 100 always picks the owner, 0 never.
    struct TCase
    {
        const char* pszText;
        uint32_t hExpected;
    };
    const TCase aCases[] = {
        {"ally target {\n prefer_self = 100\n area = 1000\n}\n", static_cast<uint32_t>(pOwner->GetHandle())},
        {"ally target {\n prefer_self = 0\n area = 1000\n}\n", static_cast<uint32_t>(pAlly->GetHandle())},
    };
    for (const TCase& c : aCases) {
        CAbility* p = MakeAbility(pOwner, c.pszText);
        // Repeated because the choice may depend on a draw; a share of 0 or 100 must give the same
        // target each time.
        for (int i = 0; i < 10; ++i) {
            CTarget k;
            ASSERT_TRUE(p->SelectTargets(k)) << c.pszText;
            EXPECT_EQ(k.m_uHandle, c.hExpected) << c.pszText;
        }
    }
    // aoe_min_ally_count 2: an enemy with one of the owner's allies beside
    // it is refused, with two it is taken.
    Actor* pEnemy = Make("grunt", 3000, 3000, 2);
    Actor* pGuard = Make("grunt", 3100, 3000, 1);
    ASSERT_TRUE(pEnemy && pGuard);
    // The owner and the first ally stand more than 2600 from the enemy, outside the range of 300.
    // Only pGuard and pSecond, each 100 away from it, can count.
    CAbility* pArea = MakeAbility(pOwner, "enemy target {\n aoe_min_ally_count = 2\n aoe_range = 300\n}\n");
    CTarget kEnemy(static_cast<uint32_t>(pEnemy->GetHandle()), EffectHelpers::PosOf(*pEnemy), Fx(0), Fx(0));
    EXPECT_FALSE(pArea->CheckTarget(kEnemy, true));
    Actor* pSecond = Make("grunt", 3000, 3100, 1);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_TRUE(pArea->CheckTarget(kEnemy, true));
    // "shift": the point behind the attack target, none when unwalkable.
    const CTarget kAttack(static_cast<uint32_t>(pEnemy->GetHandle()), EffectHelpers::PosOf(*pEnemy), Fx(0), Fx(0));
    // "shift" takes its direction from the owner's current attack target, so one is set here; the
    // ASSERT below checks that the owner really reports it.
    SetActorTargetRecord(&kAttack, *pOwner);
    CAbility* pShift = MakeAbility(pOwner, "target = shift\n");
    CTarget kShift;
    ASSERT_EQ(pOwner->GetAttackTarget().m_uHandle, static_cast<uint32_t>(pEnemy->GetHandle()));
    ASSERT_TRUE(pShift->SelectTargets(kShift));
    TFixp xOwnerSize{}, xEnemySize{};
    pOwner->GetSize(xOwnerSize);
    pEnemy->GetSize(xEnemySize);
    Vec3 kFrom{}, kTo{};
    pOwner->GetCenter(kFrom);
    pEnemy->GetCenter(kTo);
    const double dDx = FixpDetail::ToFloat(kTo.x - kFrom.x), dDy = FixpDetail::ToFloat(kTo.y - kFrom.y);
    const double dLength = std::sqrt(dDx * dDx + dDy * dDy);
    // Measured from the owner's centre along the line to the target, so the point lies past the
    // target's centre by both sizes together. With sizes of 50 each it would be 100 beyond.
    const double dDistance = FixpDetail::ToFloat(xOwnerSize) + dLength + FixpDetail::ToFloat(xEnemySize);
    // The expected point is computed in doubles and the ability's in TFixp, hence the small
    // tolerance.
    EXPECT_NEAR(FixpDetail::ToFloat(kShift.m_kPoint.x), FixpDetail::ToFloat(kFrom.x) + dDx / dLength * dDistance, 0.05);
    EXPECT_NEAR(FixpDetail::ToFloat(kShift.m_kPoint.y), FixpDetail::ToFloat(kFrom.y) + dDy / dLength * dDistance, 0.05);
    EXPECT_EQ(kShift.m_uHandle, static_cast<uint32_t>(pEnemy->GetHandle()));
    SetShiftWalkTest(&NotWalkable);
    EXPECT_FALSE(pShift->SelectTargets(kShift));
    // A cast without an "action" key launches at half its length; with a
    // finish phase, at the end of the prepare phase.
    m_pMap->SetLogicTime(Fx(10));
    // A prepare phase of 2 s and nothing else: half of it after the start at 10 gives 11.
    CAbility* pHalf = MakeAbility(pOwner, "target = self\ncast {\n prepare {\n  min_duration = 2\n }\n}\n");
    CTarget kSelf(static_cast<uint32_t>(pOwner->GetHandle()), EffectHelpers::PosOf(*pOwner), Fx(0), Fx(0));
    ASSERT_TRUE(pHalf->PerformOn(kSelf));
    EXPECT_EQ(pHalf->GetLaunchTime(), Fx(11));
    CAbility* pKeyed = MakeAbility(
        pOwner, "target = self\ncast {\n prepare {\n  min_duration = 0.5\n }\n finish {\n  min_duration = 1\n }\n}\n");
    ASSERT_TRUE(pKeyed->PerformOn(kSelf));
    // Prepare ends at 10 + 0.5, and the finish phase of 1 s then runs to 11.5. Half of the whole
    // cast would have been 10.75, so the two rules can be told apart.
    EXPECT_EQ(pKeyed->GetLaunchTime(), Fx(10.5));
    EXPECT_TRUE(pKeyed->Update(Fx(10.25)));
    // This update launches the ability and clears the launch time, so a later one cannot launch it
    // again. Update answers true while the cast lasts and false once it is over at 11.5.
    EXPECT_TRUE(pKeyed->Update(Fx(10.5)));
    EXPECT_EQ(pKeyed->GetLaunchTime(), kNoLaunch);
    EXPECT_FALSE(pKeyed->Update(Fx(11.5)));
    EXPECT_FALSE(pKeyed->IsCasting());
}

TEST_F(AbilitiesTest, TheBruteEnragesBelowHalfHealth)
{
    Actor* pBrute = Make("Brute", 1000, 1000, 1);
    ASSERT_NE(pBrute, nullptr);
    CAbilityController* pController = FindAbilityController(pBrute);
    ASSERT_NE(pController, nullptr);
    ASSERT_NE(pController->FindAbility(K("Enrage")), nullptr);
    EXPECT_TRUE(pBrute->IsAbilityReady(K("Enrage")));
    // The cast turns the controller into its interface pointer before the comparison, so both
    // sides point to the same base.
    EXPECT_EQ(FindStateAbilities(*pBrute), static_cast<IStateAbilities*>(pController));
    m_pMap->SetLogicTime(Fx(1));
    EXPECT_FALSE(pController->PerformAbility(K("fight")));
    pBrute->SetHealth(Fx(150));
    // The health is low enough now, but "idle" is not an occasion of Enrage. As PerformAbility
    // also answers false for an ability without a cast, it is the buffs collected below that show
    // what happened.
    EXPECT_FALSE(pController->PerformAbility(K("idle")));
    EXPECT_FALSE(pController->PerformAbility(K("fight")));   // performed at once: nothing runs
    std::vector<CBuffEffect*> vecBuffs;
    CollectBuffs(pBrute, vecBuffs);
    ASSERT_EQ(vecBuffs.size(), 1u);
    EXPECT_EQ(vecBuffs[0]->m_kBuffId, K("Rage"));
    // Performed at 1 with a cooldown of 20 s. The try at 20 is therefore still one second too
    // early.
    EXPECT_EQ(pController->FindAbility(K("Enrage"))->GetCooldownEnd(), Fx(21));
    // Cooling down: the second try waits.
    m_pMap->SetLogicTime(Fx(20));
    pController->PerformAbility(K("fight"));
    vecBuffs.clear();
    CollectBuffs(pBrute, vecBuffs);
    EXPECT_EQ(vecBuffs.size(), 1u);
}

TEST_F(AbilitiesTest, AKillingBlowIsAnOccasion)
{
    Actor* pSlayer = Make("slayer", 1000, 1000, 1);
    Actor* pFriend = Make("grunt", 1100, 1000, 1);
    Actor* pVictim = Make("grunt", 1200, 1000, 2);
    ASSERT_TRUE(pSlayer && pFriend && pVictim);
    CAbilityController* pController = FindAbilityController(pSlayer);
    ASSERT_NE(pController, nullptr);
    m_pMap->SetLogicTime(Fx(1));
    // Deals 1000 damage with the slayer as its source, far more than a grunt's hull of 100. The
    // reference taken here keeps the damage record alive until TakeDamage has returned.
    const auto Kill = [&](Actor* pTarget) {
        TDamageInfo* pDamage = new TDamageInfo(pSlayer, Fx(1000), CQSID(), nullptr);
        pDamage->AddRef();
        pTarget->TakeDamage(pDamage);
        pDamage->Release();
    };
    // Killing a friend is no occasion; an enemy is.
    Kill(pFriend);
    EXPECT_TRUE(pFriend->IsDead());
    EXPECT_FALSE(pController->IsPerforming());
    Kill(pVictim);
    EXPECT_TRUE(pVictim->IsDead());
    EXPECT_TRUE(pController->IsPerforming());
    EXPECT_EQ(pController->GetRunningAbility(), K("Triumph"));
    // Triumph started at 1, when the victim died, and its cast is over by 2.5.
    pController->UpdateRunning(Fx(2.5));
    EXPECT_FALSE(pController->IsPerforming());
}

// "condition": the owner's mission condition of that name must exist and
// hold; a condition of another unit does not count.
TEST_F(AbilitiesTest, TheOwnersConditionMustHold)
{
    Actor* pOwner = Make("grunt", 1000, 1000, 1);
    Actor* pOther = Make("grunt", 1200, 1000, 1);
    ASSERT_TRUE(pOwner && pOther);
    CAbility* pAbility = MakeAbility(
        pOwner, "condition = Ready\nwhen = fight\ntarget = self\ncast {\n prepare {\n  min_duration = 1\n }\n}\n");
    EXPECT_EQ(pAbility->m_sidCondition, K("Ready"));
    // No condition of that name exists yet, and a missing condition counts as one that does not
    // hold.
    EXPECT_FALSE(pAbility->Evaluate(K("fight")));
    const auto AddFlag = [&](Actor* pActor) {
        // Conditions are kept in lists by unit handle; true creates the list for a unit that has
        // none. AddFlag returns null if the list or the condition could not be made, and the
        // ASSERTs check for that.
        CConditionsController::TConditionList* pList = CConditionsController::Get(pActor->GetHandle(), true);
        CCondition* pFlag = pList ? CCondition::Create(pActor->GetHandle(), K("Flag"), K("Ready"), nullptr, nullptr) : nullptr;
        if (pFlag)
            pList->push_back(pFlag);
        return pFlag;
    };
    CCondition* pOthers = AddFlag(pOther);
    ASSERT_NE(pOthers, nullptr);
    pOthers->SetValue(true, Fx(0));
    EXPECT_FALSE(pAbility->Evaluate(K("fight")));
    CCondition* pFlag = AddFlag(pOwner);
    ASSERT_NE(pFlag, nullptr);
    pFlag->SetValue(false, Fx(0));
    EXPECT_FALSE(pAbility->Evaluate(K("fight")));
    pFlag->SetValue(true, Fx(1));
    EXPECT_TRUE(pAbility->Evaluate(K("fight")));
    pFlag->SetValue(false, Fx(2));
    // The false comes from the condition and not from the cast started just before: the chance
    // test evaluates an ability with the same cast block 400 times in a row without being held up
    // by it.
    EXPECT_FALSE(pAbility->Evaluate(K("fight")));
    // Without "condition" nothing is asked.
    EXPECT_TRUE(MakeAbility(pOwner, "when = fight\ntarget = self\ncast {\n prepare {\n  min_duration = 1\n }\n}\n")
                    ->Evaluate(K("fight")));
}

// "named_group": one member of the map's named group that passes the
// target filter, drawn uniformly; members that are gone or refused are not
// candidates; a group the map makes after the ability was read is found.
TEST_F(AbilitiesTest, TheNamedGroupRuleDrawsAmongItsMembers)
{
    Actor* pOwner = Make("grunt", 1000, 1000, 1);
    Actor* pNear = Make("grunt", 1200, 1000, 2);
    // Far away and on the owner's side, while pNear is close and hostile: without a filter,
    // neither distance nor faction keeps a member out.
    Actor* pFar = Make("grunt", 3000, 3000, 1);
    Actor* pBrute = Make("Brute", 1400, 1000, 2);
    ASSERT_TRUE(pOwner && pNear && pFar && pBrute);
    const char* const pszRule = "named_group target {\n group = squad\n}\n";
    // Read before the group exists, to show later that the name is looked up when targets are
    // selected and not once in Init.
    CAbility* pEarly = MakeAbility(pOwner, pszRule);
    CTarget kNone;
    EXPECT_FALSE(pEarly->SelectTargets(kNone));
    CNamedGroup* pGroup = new CNamedGroup;
    pGroup->SetVar(K("name"), str(CQString("squad")));
    for (Actor* p : {pNear, pFar, pBrute})
        pGroup->m_vecIds.push_back(static_cast<int32_t>(p->GetHandle()));
    pGroup->m_vecIds.push_back(987654);   // no such object
    m_pMap->GetNamedThings().AddNamedGroup(pGroup);
    CAbility* pAbility = MakeAbility(pOwner, pszRule);
    m_pMap->GetRandom()->Seed(5);
    std::vector<int> vecSeen(3, 0);
    // Three members and 60 draws give about 20 each. More than 5 is a loose bound that still
    // proves that each member is drawn, and the fixed seed makes the outcome repeatable.
    for (int i = 0; i < 60; ++i) {
        CTarget k;
        ASSERT_TRUE(pAbility->SelectTargets(k));
        const uint32_t h = k.m_uHandle;
        // An unknown handle gives -1 and stops the test, which also keeps the index into vecSeen
        // in range.
        const int iMember = h == H(pNear) ? 0 : h == H(pFar) ? 1 : h == H(pBrute) ? 2 : -1;
        ASSERT_GE(iMember, 0) << h;
        ++vecSeen[static_cast<size_t>(iMember)];
        // The target carries the member's own position, not only its handle.
        EXPECT_EQ(k.m_kPoint.x, EffectHelpers::PosOf(*CastToActor(ResolveHandle(h))).x);
    }
    for (int n : vecSeen)
        EXPECT_GT(n, 5);
    // The early ability finds the group now.
    CTarget kLate;
    EXPECT_TRUE(pEarly->SelectTargets(kLate));
    // The filter applies: only the Brute is of that definition.
    CAbility* pBrutes = MakeAbility(pOwner, "named_group target {\n group = squad\n def = Brute\n}\n");
    for (int i = 0; i < 10; ++i) {
        CTarget k;
        ASSERT_TRUE(pBrutes->SelectTargets(k));
        EXPECT_EQ(k.m_uHandle, H(pBrute));
    }
    CAbility* pNobody = MakeAbility(pOwner, "named_group target {\n group = squad\n def = Trooper\n}\n");
    CTarget k;
    EXPECT_FALSE(pNobody->SelectTargets(k));
    // The draw is the map's, with its call-site tag: the same seed, the
    // same targets.
    std::vector<uint32_t> vecFirst, vecSecond;
    for (std::vector<uint32_t>* pRun : {&vecFirst, &vecSecond}) {
        // Reseeding before each run is what makes the two lists comparable; without it the second
        // run would go on with the sequence of the first.
        m_pMap->GetRandom()->Seed(99);
        for (int i = 0; i < 10; ++i) {
            CTarget kDrawn;
            pAbility->SelectTargets(kDrawn);
            pRun->push_back(kDrawn.m_uHandle);
        }
    }
    EXPECT_EQ(vecFirst, vecSecond);
}

namespace
{
// A profile holding one item, of the template "medkit".
class ItemAccount : public IPlayerAccount
{
public:
    ItemAccount()
    {
        m_spMedkit = CQVarObjectPtr(new CQVarList);
        m_spMedkit->SetVar(K("name"), str(CQString("Field medkit")));
        m_spMedkit->SetVar(K("text"), str(CQString("Heals [hp] a second")));
    }
    CQString GetName() override { return CQString("tester"); }
    CQObject* GetForce(int) override { return nullptr; }
    void ClearSlots(const char*) override {}
    bool Save() override { return true; }
    const TMPPlayerDataList& GetPlayerData() override { return m_Data; }
    CQObject* GetItemObject(int) override { return nullptr; }
    CQVarObject* FindItemByTemplate(const CQSID& sidTemplate) override
    {
        ++m_iAsked;
        // Gives out a plain pointer; the item stays owned by m_spMedkit and lives as long as the
        // account.
        return sidTemplate == K("medkit") ? m_spMedkit.Get() : nullptr;
    }

    CQVarObjectPtr m_spMedkit;
    TMPPlayerDataList m_Data;
    int m_iAsked = 0;
};

// Answers "missing" both for a null list and for a variable that is not there, so a test can
// compare texts without checking first.
std::string TextOf(CQVarObject* pVars, const char* pszKey)
{
    str k;
    return pVars && pVars->GetVar(K(pszKey), k) ? std::string(k.m_Text.GetText()) : std::string("missing");
}
}  // namespace

// "item": when the local player's profile holds an item of that template,
// its template's "name" and "text" become the ability's; otherwise the
// ability keeps its own.
TEST_F(AbilitiesTest, AnItemOfTheProfileGivesTheAbilityItsTexts)
{
    Actor* pOwner = Make("grunt", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    // No profile: nothing asked, nothing copied.
    CAbility* pNoProfile = MakeAbility(pOwner, "item = medkit\nname = Own\ntarget = self\n");
    EXPECT_EQ(TextOf(pNoProfile->m_spParams.Get(), "name"), "Own");
    ItemAccount kAccount;
    // The account is a local variable, so the previous one is kept and set again before the test
    // returns.
    IPlayerAccount* pOld = SetLocalPlayerAccount(&kAccount);
    EXPECT_EQ(GetLocalPlayerAccount(), &kAccount);
    CAbility* pHeld = MakeAbility(pOwner, "item = medkit\nname = Own\ntarget = self\n");
    EXPECT_EQ(TextOf(pHeld->m_spParams.Get(), "name"), "Field medkit");
    // The ability's own text names no "text" at all, so the item adds variables as well as
    // replacing them.
    EXPECT_EQ(TextOf(pHeld->m_spParams.Get(), "text"), "Heals [hp] a second");
    CAbility* pNotHeld = MakeAbility(pOwner, "item = grenade\nname = Own\ntarget = self\n");
    EXPECT_EQ(TextOf(pNotHeld->m_spParams.Get(), "name"), "Own");
    EXPECT_EQ(TextOf(pNotHeld->m_spParams.Get(), "text"), "missing");
    // Only the difference matters: an ability without "item" must not ask the profile, however
    // many lookups the earlier ones took.
    const int iAsked = kAccount.m_iAsked;
    MakeAbility(pOwner, "name = Own\ntarget = self\n");
    EXPECT_EQ(kAccount.m_iAsked, iAsked);
    SetLocalPlayerAccount(pOld);
}

namespace
{
// A unit that rests (a regeneration on itself) after about 10 s of idling.
class IdleAbilitiesTest : public AbilitiesTest
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        AbilitiesTest::AddDataFiles(strData);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before anything reads it.
        std::ofstream(strData + "/db/test/idle_abilities.dt") << "Unit sentinel {\n"
                                                                  "\thull = 100\n"
                                                                  "\tCAbilityController abilities {\n"
                                                                  "\t\tRest {\n"
                                                                  "\t\t\twhen = idle\n"
                                                                  "\t\t\tinterval = 10\n"
                                                                  "\t\t\ttarget = self\n"
                                                                  "\t\t\teffect = Regeneration\n"
                                                                  "\t\t}\n"
                                                                  "\t}\n"
                                                                  "}\n";
    }
};
}  // namespace

// The idle state reports its name and its time to the unit's abilities: the
// unit idling through its own program rests once the interval and its
// jitter have passed in that state.
TEST_F(IdleAbilitiesTest, AnIdlingUnitRestsAfterItsInterval)
{
    // The unit's idle program only idles.
    Lua("function actors.Actor.PrgIdle(self) while true do self:Idle(1) end end");
    // Before Make, because the jitter is drawn while the unit's abilities are created.
    m_pMap->GetRandom()->Seed(31);
    Actor* pSentinel = Make("sentinel", 1000, 1000, 1);
    ASSERT_NE(pSentinel, nullptr);
    CAbilityController* pController = FindAbilityController(pSentinel);
    ASSERT_NE(pController, nullptr);
    CAbility* pRest = pController->FindAbility(K("Rest"));
    ASSERT_NE(pRest, nullptr);
    const double dNeeded = 10 + FixpDetail::ToFloat(pRest->GetJitter());
    ASSERT_GE(dNeeded, 7.0);
    ASSERT_LE(dNeeded, 13.0);
    double dRested = -1;
    // 400 steps of 0.05 reach 20 s, beyond the latest expected moment: 13 s for the longest
    // interval and 1.1 s of slack.
    for (int iStep = 0; iStep <= 400 && dRested < 0; ++iStep) {
        const double t = iStep * 0.05;
        m_pMap->SetLogicTime(Fx(t));
        pSentinel->GetLuaController(true)->Update(Fx(t));
        std::vector<CBuffEffect*> vecBuffs;
        CollectBuffs(pSentinel, vecBuffs);
        if (!vecBuffs.empty()) {
            EXPECT_EQ(vecBuffs[0]->m_kBuffId, K("Regeneration"));
            dRested = t;
        }
    }
    // The idle state tries its abilities when it starts and at most once a
    // second while it lasts.
    EXPECT_GE(dRested, dNeeded);
    // A try can come just before the interval is complete, and the next follows a second later;
    // the last 0.1 allows for two steps. A jitter of -2 needs 8 s, so the rest has to show between
    // 8 and 9.1.
    EXPECT_LE(dRested, dNeeded + 1.1);
    EXPECT_EQ(pRest->GetTimeInState(), Fx(0));
}

// ------------------------------------------------------------ cross-build

TEST_F(AbilitiesTest, CastingBuffingAndAbilitiesDeterminism)
{
    m_pMap->GetRandom()->Seed(2026);
    // The scene's choices have a generator of their own, apart from the map's, so the number of
    // draws the game takes does not change who casts what on whom.
    DeterminismDraw kDraw(116);
    std::vector<Actor*> vecUnits;
    const char* const apszKinds[] = {"caster", "Brute", "grunt", "Trooper"};
    for (int i = 0; i < 24; ++i) {
        // Each draw has its own statement. As arguments of one call their order would be
        // unspecified in C++, and two builds could place the units differently.
        const int iX = 500 + kDraw.Next() % 3000;
        const int iY = 500 + kDraw.Next() % 3000;
        // Alternates with i while the kinds repeat every four, so casters and grunts form faction
        // 1, Brutes and Troopers faction 2.
        const int iFaction = 1 + i % 2;
        Actor* p = Make(apszKinds[i % 4], iX, iY, iFaction);
        ASSERT_NE(p, nullptr);
        vecUnits.push_back(p);
    }
    const char* const apszSpells[] = {"Quick", "Slow", "Triple", "Fan", "Tied"};
    const char* const apszBuffs[] = {"Regeneration", "Poison", "Rage", "Ticker", "Mark3"};
    DeterminismRecord kRecord;
    for (int iStep = 0; iStep < 2000; ++iStep) {
        // Computed from the step number and not added up, so rounding errors do not build up over
        // the 2000 steps.
        const double t = iStep * 0.05;
        m_pMap->SetLogicTime(Fx(t));
        if (iStep % 20 == 0) {
            // All three draws are made before anything is checked, so a dead or busy unit does not
            // shift the draws that follow.
            const int iCaster = kDraw.Next() % 24;
            const int iTarget = kDraw.Next() % 24;
            const int iSpell = kDraw.Next() % 5;
            // Rounds down to a multiple of four, which is where the units of kind "caster" stand:
            // 23 gives 20, 5 gives 4.
            Actor* pCaster = vecUnits[static_cast<size_t>(iCaster - iCaster % 4)];
            Actor* pTarget = vecUnits[static_cast<size_t>(iTarget)];
            if (!pCaster->IsDead() && !pTarget->IsDead() && !Casting(pCaster))
                Cast(pCaster, apszSpells[iSpell], pTarget);
        }
        if (iStep % 15 == 0) {
            const int iSource = kDraw.Next() % 24;
            const int iTarget = kDraw.Next() % 24;
            const int iBuff = kDraw.Next() % 5;
            if (!vecUnits[static_cast<size_t>(iTarget)]->IsDead())
                CreateOn(apszBuffs[iBuff], vecUnits[static_cast<size_t>(iSource)], vecUnits[static_cast<size_t>(iTarget)]);
        }
        // The order is part of the record: for each living unit its script, then its effects, then
        // its abilities, in order of creation. Changing it can change who dies first and so the
        // recorded values.
        for (Actor* p : vecUnits) {
            if (p->IsDead())
                continue;
            if (CLuaController* c = p->GetLuaController(false))
                c->Update(Fx(t));
            if (CEffectsController* pEffects = FindEffectsController(p))
                pEffects->UpdatePhase2(0.0f);
            if (CAbilityController* pAbilities = FindAbilityController(p)) {
                pAbilities->UpdateRunning(Fx(t));
                // Every tenth step, so twice a second, each living unit with abilities gets an
                // occasion to use one.
                if (iStep % 10 == 0)
                    pAbilities->PerformAbility(K("fight"));
            }
        }
        // Every 5 s, at steps 99, 199 and so on, which makes 20 samples. Dead units are recorded
        // too, so each sample has the same number of entries.
        if (iStep % 100 == 99)
            for (Actor* p : vecUnits) {
                // The raw bits and not a printed number, so even a difference in the last bit
                // between two builds shows.
                kRecord.Add("hull", p->GetCurHull().m_uBits);
                kRecord.Add("power", p->GetCurPower().m_uBits);
                std::vector<CBuffEffect*> vecBuffs;
                CollectBuffs(p, vecBuffs);
                kRecord.Add("buffs", static_cast<int>(vecBuffs.size()));
            }
    }
    // Something happened: damage, heals and buffs.
    int nHurt = 0;
    // Guards against a record that agrees only because nothing took place: at least one unit must
    // end below its full hull.
    for (Actor* p : vecUnits)
        nHurt += p->GetCurHull() < p->GetHull() ? 1 : 0;
    EXPECT_GT(nHurt, 0);
    WriteDeterminism(kRecord);
}
