// Unit programs on the actor test map: the program controller, the state
// protocol between program, controller and state, the basic states and the
// orders of the script module "actors". Programs are written in Lua here and
// record what they see in the global table "rec".
#include <lua.hpp>

#include <string>
#include <vector>

#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/MovementBehaviors.h"
#include "Src/Common/MovementController.h"
#include "Src/Common/NetDebugOptions.h"
#include "Src/Game/ActorStates.h"
#include "library/foundation/CQLog.h"
#include "Src/Game/LuaController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptState.h"
#include "tests/DeterminismRecord.h"
#include "tests/actor/ActorFixture.h"

namespace
{
// Process-wide, so SetUp empties it before each test.
std::vector<std::string> g_Errors;

// A null text is kept as an empty entry, so that the error still counts.
void RecordError(const char* pszText)
{
    g_Errors.emplace_back(pszText ? pszText : "");
}

// An ability controller that the test steers through its flags. Nothing here changes m_bRunning:
// accepting a request does not make an ability run, so a test that needs one running sets the flag
// itself.
class FakeAbilities : public IStateAbilities
{
public:
    bool HasRunningAbility() override { return m_bRunning; }
    CQSID GetRunningAbility() override { return m_bRunning ? CQSID("heal", true) : CQSID(); }
    void StopAbility() override { ++m_iStops; }
    bool PerformAbility(const CQSID& sidTrigger) override
    {
        // Refused requests count too, which lets a test tell "not asked" from "asked and refused".
        ++m_iPerforms;
        m_sidLastTrigger = sidTrigger;
        return m_bAccept;
    }
    void UpdateStateTime(const CQSID&, TFixp) override {}
    bool HasAbility(const CQSID&) override { return false; }
    bool DoAbility(const CTarget*, const CQSID&) override { return false; }

    bool m_bRunning = false;
    bool m_bAccept = true;
    int m_iPerforms = 0;
    int m_iStops = 0;
    CQSID m_sidLastTrigger;
};

// A weapon that counts how often the fight state drives it. With m_pszFinishWith set it finishes
// that state from inside the drive, which is how a test gets a finish nested in the state's own
// start.
class FakeWeapon : public IStateWeapon
{
public:
    bool IsActive() override { return m_bActive; }
    int UpdatePhase2(TFixp) override
    {
        ++m_iDrives;
        if (m_pszFinishWith && m_pFightState)
            m_pFightState->Finish(m_pszFinishWith);
        return 0;
    }
    bool m_bActive = true;
    int m_iDrives = 0;
    const char* m_pszFinishWith = nullptr;
};

// Read at each query, so a test may install its fake at any time before the controller looks for
// it. Null stands for an actor without abilities or weapon. Every actor of a test gets the same
// fake.
FakeAbilities* g_pAbilities = nullptr;
FakeWeapon* g_pWeapon = nullptr;

IStateAbilities* TestAbilities(Actor&)
{
    return g_pAbilities;
}

IStateWeapon* TestWeapon(Actor&)
{
    return g_pWeapon;
}

class ActorStatesTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        CreateMainLuaState(m_Script);
        L = m_Script.m_pState;
        ASSERT_NE(L, nullptr);
        OpenScriptLibraries(m_Script);
        RegisterScriptClasses(m_Script);
        CreateScriptEnvironment(L, "actors");
        InitActorScripts(L);
        CLuaController::SetScriptState(L);
        // The hook is global to the process; TearDown puts the old one back.
        m_pfnOldError = g_pfnScriptErrorHook;
        g_pfnScriptErrorHook = &RecordError;
        g_Errors.clear();
        g_pAbilities = nullptr;
        g_pWeapon = nullptr;
        SetStateAbilitiesQuery(&TestAbilities);
        SetStateWeaponQuery(&TestWeapon);
        Lua("rec = {}");
    }
    void TearDown() override
    {
        // Controllers let go of their actors while the Lua state and the query functions are still
        // in place. Passing false avoids creating controllers for actors that never had one. The
        // Lua state is closed last of all.
        for (Actor* p : m_Actors)
            if (CLuaController* c = p->GetLuaController(false))
                c->SetOwner(nullptr);
        ActorFixture::TearDown();
        SetStateAbilitiesQuery(nullptr);
        SetStateWeaponQuery(nullptr);
        CLuaController::SetScriptState(nullptr);
        g_pfnScriptErrorHook = m_pfnOldError;
        lua_close(L);
    }
    void Lua(const char* pszCode)
    {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(luaL_dostring(L, pszCode), 0) << lua_tostring(L, -1);
    }
    // rec[key] as text ("nil" when absent).
    std::string Rec(const char* pszKey)
    {
        lua_getglobal(L, "rec");
        lua_getfield(L, -1, pszKey);
        // lua_tostring gives null for booleans, hence the branch. It turns a number into text in
        // place, but only in the copy on the stack, so rec keeps its number. The text is copied
        // into s before the pop releases it. Other values must be strings or numbers.
        std::string s = lua_isnil(L, -1) ? "nil" : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                           : lua_tostring(L, -1));
        lua_pop(L, 2);
        return s;
    }
    // Creates the controller when the actor has none yet.
    CLuaController* Controller(Actor* p) { return p->GetLuaController(true); }
    void Step(Actor* p, double dTime)
    {
        // The map's clock and the time given to Update must agree, so both are set from one value.
        m_pMap->SetLogicTime(Fx(dTime));
        Controller(p)->Update(Fx(dTime));
    }
    template <class T>
    T* State(Actor* p)
    {
        // The lookup goes by T's own class record, which is what makes the downcast valid.
        return static_cast<T*>(Controller(p)->GetState(&T::s_ClassRecord));
    }

    // The fakes outlive the controllers that found them.
    FakeAbilities m_Abilities;
    FakeWeapon m_Weapon;
    TScriptState m_Script;
    lua_State* L = nullptr;
    TScriptErrorHook m_pfnOldError = nullptr;
};
}  // namespace

// ------------------------------------------------------------- protocol

TEST_F(ActorStatesTest, AnOrderTwiceInARowCancelsAndRestartsTheSameState)
{
    Actor* p = Make("shell", 500, 500, 1);
    ASSERT_NE(p, nullptr);
    // A shell cannot move, so both orders give their answer before RunProgram returns, without a
    // step in between. The start count of 2 shows that the second order did not simply reuse the
    // running state.
    Lua("function actors.Actor.PrgTwice(self) rec.a = self:MoveTo({1, 2, 3}); rec.b = self:MoveTo({1, 2, 3});"
        " rec.n = 1; self:Sleep() end");
    p->RunProgram(K("PrgTwice"), nullptr);
    EXPECT_EQ(Rec("a"), "IMMOVABLE");
    EXPECT_EQ(Rec("b"), "IMMOVABLE");
    EXPECT_EQ(State<CMoveAS>(p)->GetStartCount(), 2);
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CSleepAS>(p));
}

TEST_F(ActorStatesTest, FinishResumesWithItsResultOrNothingAndOnlyASuspendedProgram)
{
    Actor* p = Make("shell", 500, 500, 1);
    // select('#', ...) counts the returned values, so 0 means that nothing came back; a plain
    // assignment would give nil for that and for a returned nil alike.
    Lua("function actors.Actor.PrgCount(self) rec.first = select('#', self:Sleep(0)); rec.resumed = 1;"
        " rec.second = self:Sleep(0); rec.resumed = 2; self:Sleep() end");
    p->RunProgram(K("PrgCount"), nullptr);
    // Even a sleep of 0 suspends the program until an update.
    EXPECT_EQ(Rec("resumed"), "nil");
    Step(p, 0.05);
    EXPECT_EQ(Rec("first"), "0");
    EXPECT_EQ(Rec("resumed"), "1");
    // A result text comes back as the order's value.
    State<CSleepAS>(p)->Finish("TIMEOUT");
    // No step was taken: Finish itself resumed the program and ran it up to its last Sleep.
    EXPECT_EQ(Rec("second"), "TIMEOUT");
    EXPECT_EQ(Rec("resumed"), "2");

    // A state finished inside its own start: the program runs on with what
    // the start returned, and is not resumed by that finish.
    FakeWeapon& kWeapon = m_Weapon;
    kWeapon.m_bActive = false;
    kWeapon.m_pszFinishWith = "FAIL";
    g_pWeapon = &kWeapon;
    Actor* pEnemy = Make("shell", 600, 500, 2);
    pEnemy->SetVar(K("hull"), fixp(Fx(100)));   // a target has health
    p->GetAttackTarget().m_uHandle = pEnemy->GetHandle();
    p->SetVar(K("range"), fixp(Fx(5000)));
    Lua("function actors.Actor.PrgFight(self) rec.runs = (rec.runs or 0) + 1;"
        " rec.fight = select('#', self:Fight()); rec.after = (rec.after or 0) + 1; self:Sleep() end");
    Lua("rec.runs = nil");
    FakeAbilities& kAbilities = m_Abilities;
    kAbilities.m_bAccept = false;
    g_pAbilities = &kAbilities;
    // This controller was already in use before the fakes were installed. Detaching it makes the
    // actor's next use of a controller look for them again.
    Controller(p)->SetOwner(nullptr);
    p->RunProgram(K("PrgFight"), nullptr);
    EXPECT_EQ(kWeapon.m_iDrives, 1);
    // A resume by the nested finish would have handed "FAIL" to the program and made this count 1.
    // The two counters below show that the program went past Fight once and was not started again.
    EXPECT_EQ(Rec("fight"), "0");
    EXPECT_EQ(Rec("after"), "1");
    EXPECT_EQ(Rec("runs"), "1");
}

TEST_F(ActorStatesTest, TryAbilityAtMostOncePerSecond)
{
    Actor* p = Make("shell", 500, 500, 1);
    // No ability controller.
    CSleepAS* pSleep = State<CSleepAS>(p);
    // The qualified call skips the override in the sleep state and does only the base's start, so
    // the state knows its controller without beginning a real sleep.
    pSleep->CActorState::Start(Controller(p));
    EXPECT_FALSE(pSleep->TryAbility(Fx(5), nullptr));
    EXPECT_FALSE(pSleep->IsAbilityActive());
    CQVarList* pVars = new CQVarList;
    pVars->AddRef();
    pSleep->SaveVars(*pVars);
    sid kAbility;
    // The entry is written even when no ability has run; its name is then null.
    ASSERT_TRUE(pVars->GetVar(K("ability"), kAbility));
    EXPECT_TRUE(kAbility.m_Sid.IsNull());
    pVars->Release();

    FakeAbilities& kAbilities = m_Abilities;
    g_pAbilities = &kAbilities;
    // The first part ran without abilities; a fresh controller is needed to find the fake.
    Controller(p)->SetOwner(nullptr);
    Controller(p);
    CIdleAS* pIdle = State<CIdleAS>(p);
    pIdle->CActorState::Start(Controller(p));
    struct TCase
    {
        double dTime;
        bool bRunning;
        bool bAccept;
        bool bExpected;
        int iPerformsAfter;
        double dTickAfter;
    };
    // The rows run in order on one state, each going on from the tick that the row before left. At
    // 4.0 exactly one second has passed since 3.0, which is enough. That row keeps the tick, so
    // 4.5 may ask again, and its refusal keeps it too: only an ability that starts begins a new
    // second.
    const TCase aCases[] = {
        {3.0, false, true, true, 1, 3.0},    // starts: tick moves
        {3.5, false, true, false, 1, 3.0},   // within the second: not asked
        {3.9, true, true, false, 1, 3.0},    // within the second even while one runs
        {4.0, true, true, true, 1, 3.0},     // one runs: true, tick kept
        {4.5, false, false, false, 2, 3.0},  // asked, none starts
        {6.0, false, true, true, 3, 6.0},
    };
    for (const TCase& c : aCases) {
        kAbilities.m_bRunning = c.bRunning;
        kAbilities.m_bAccept = c.bAccept;
        EXPECT_EQ(pIdle->TryAbility(Fx(c.dTime), nullptr), c.bExpected) << c.dTime;
        EXPECT_EQ(kAbilities.m_iPerforms, c.iPerformsAfter) << c.dTime;
        EXPECT_EQ(pIdle->GetLastAbilityTick(), Fx(c.dTickAfter)) << c.dTime;
    }
    // The request carries the state's own name as its trigger.
    EXPECT_EQ(kAbilities.m_sidLastTrigger, K("idle"));
}

TEST_F(ActorStatesTest, AYieldAcrossAMetamethodRaisesTheLuaError)
{
    Actor* p = Make("shell", 500, 500, 1);
    // Reading t.x calls the __index function from inside the interpreter. The Sleep in it would
    // have to yield through that call, which Lua refuses with an error, so the program ends there
    // and never reaches rec.done.
    Lua("function actors.Actor.PrgMeta(self) local t = setmetatable({}, {__index = function() return self:Sleep(1) end});"
        " rec.x = t.x; rec.done = 1 end");
    p->RunProgram(K("PrgMeta"), nullptr);
    ASSERT_FALSE(g_Errors.empty());
    EXPECT_NE(g_Errors.back().find("attempt to yield across metamethod/C-call boundary"), std::string::npos);
    EXPECT_EQ(Rec("done"), "nil");
}

// ----------------------------------------------------------- basic states

TEST_F(ActorStatesTest, IdleCandidatesFollowTheModelsList)
{
    std::vector<CQSID> vecMany;
    // One name more than the 20 that the list may hold.
    for (int i = 0; i < 21; ++i)
        vecMany.push_back(K(("idle" + std::to_string(i)).c_str()));
    const std::vector<CQSID> vecFirst20(vecMany.begin(), vecMany.begin() + 20);
    struct TCase
    {
        std::vector<CQSID> vecNames;
        std::vector<CQSID> vecExpected;
    };
    // "Idle_b" drops out of the first row, so the prefix must be in lower case. In the second row
    // a name that is exactly "idle", in whatever case, becomes the only candidate although others
    // carry the prefix. Without a match the list is empty.
    const TCase aCases[] = {
        {{K("walk"), K("idle_a"), K("Idle_b")}, {K("idle_a")}},
        {{K("idle_a"), K("IDLE"), K("idle_b")}, {K("IDLE")}},
        {{K("walk"), K("run")}, {}},
        {vecMany, vecFirst20},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(CIdleAS::IdleCandidates(c.vecNames), c.vecExpected);
}

TEST_F(ActorStatesTest, IdleWithoutEndAndSleepWhileAnAbilityRuns)
{
    Actor* p = Make("shell", 500, 500, 1);
    Lua("function actors.Actor.PrgIdleLong(self) self:Idle(); rec.woke = 1 end");
    p->RunProgram(K("PrgIdleLong"), nullptr);
    // The steps reach 100 s, and the last one falls on a retry of the animation, which puts the
    // next at 102.
    for (int i = 1; i <= 200; ++i)
        Step(p, i * 0.5);
    EXPECT_EQ(Rec("woke"), "nil");
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CIdleAS>(p));
    // The shell's model has no idle animation: retried every 2 s.
    EXPECT_EQ(State<CIdleAS>(p)->GetNextAnimTime(), Fx(100.0) + Fx(2.0));

    FakeAbilities& kAbilities = m_Abilities;
    kAbilities.m_bRunning = true;
    g_pAbilities = &kAbilities;
    // The idle part above already used a controller without abilities.
    Controller(p)->SetOwner(nullptr);
    Lua("function actors.Actor.PrgNap(self) self:Sleep(1); rec.napped = 1; self:Sleep() end");
    // The sleep is due at 11. At 12 it is overdue but held by the running ability, and the first
    // step after the ability has stopped ends it.
    m_pMap->SetLogicTime(Fx(10));
    p->RunProgram(K("PrgNap"), nullptr);
    Step(p, 12);
    EXPECT_EQ(Rec("napped"), "nil");
    kAbilities.m_bRunning = false;
    Step(p, 12.05);
    EXPECT_EQ(Rec("napped"), "1");
}

TEST_F(ActorStatesTest, DestroyRemovesTheUnitAtTheNextStep)
{
    Actor* p = Make("shell", 500, 500, 1);
    Lua("function actors.Actor.PrgGo(self) self:Destroy(); rec.back = 1 end");
    m_pMap->SetLogicTime(Fx(5));
    p->RunProgram(K("PrgGo"), nullptr);
    // Update gives the same result on both calls, and the program is not resumed after Destroy, so
    // rec.back stays unset.
    EXPECT_EQ(Controller(p)->Update(Fx(5)), 5);
    EXPECT_EQ(Controller(p)->Update(Fx(5.05)), 5);
    EXPECT_EQ(Rec("back"), "nil");
}

TEST_F(ActorStatesTest, SingleShotFightAndItsRange)
{
    Actor* p = Make("shell", 500, 500, 1);
    Actor* pEnemy = Make("shell", 700, 500, 2);
    pEnemy->SetVar(K("hull"), fixp(Fx(100)));   // a target has health
    FakeWeapon& kWeapon = m_Weapon;
    kWeapon.m_fFireRate = Fx(0.5);
    // Long before the fight begins, so this shot cannot count as the one that ends it.
    kWeapon.m_fLastShot = Fx(-100);
    g_pWeapon = &kWeapon;
    p->GetAttackTarget().m_uHandle = pEnemy->GetHandle();
    p->SetVar(K("range"), fixp(Fx(5000)));
    Lua("function actors.Actor.PrgShoot(self) rec.fight = select('#', self:Fight()); self:Sleep() end");
    m_pMap->SetLogicTime(Fx(1));
    p->RunProgram(K("PrgShoot"), nullptr);
    ASSERT_EQ(Controller(p)->GetCurrentState(), State<CFightAS>(p));
    // A shot at 1.2: not done before 1.7.
    kWeapon.m_eFireState = 1;
    kWeapon.m_fLastShot = Fx(1.2);
    Step(p, 1.5);
    EXPECT_EQ(Rec("fight"), "nil");
    // The shot at 1.2 plus the fire rate of 0.5 gives 1.7. At 1.5 only 0.3 s have passed; at 1.7
    // the wait is just over and the fight ends without a value.
    Step(p, 1.7);
    EXPECT_EQ(Rec("fight"), "0");

    // Beyond range + 1000 (strictly) the fight ends with "OUTOFRANGE"; a
    // negative range skips the order's own check.
    const TFixp xGap = DistanceBetweenObjects(*p, *pEnemy);
    // The two ranges below are chosen for a gap of exactly 200.
    ASSERT_EQ(xGap, Fx(200));
    // The 'none' stands for a Fight that returned without a value, so "nil" below can only mean
    // that it has not returned yet.
    Lua("function actors.Actor.PrgKeep(self) rec.keep = self:Fight() or 'none'; self:Sleep() end");
    // -800 + 1000 = 200 equals the gap, and the fight goes on. -801 + 1000 = 199 is less than the
    // gap, and it ends.
    const std::pair<double, const char*> aCases[] = {{-800, "nil"}, {-801, "OUTOFRANGE"}};
    for (const auto& [dRange, pszExpected] : aCases) {
        Lua("rec.keep = nil");
        p->SetVar(K("range"), fixp(Fx(dRange)));
        kWeapon.m_fLastShot = Fx(-100);
        kWeapon.m_eFireState = 1;
        p->RunProgram(K("PrgKeep"), nullptr);
        ASSERT_EQ(Controller(p)->GetCurrentState(), State<CFightAS>(p));
        Step(p, 3);
        EXPECT_EQ(Rec("keep"), pszExpected) << dRange;
    }
}

// ---------------------------------------------------------------- orders

TEST_F(ActorStatesTest, OrdersWithoutAnActorReturnNothing)
{
    Actor* p = Make("shell", 500, 500, 1);
    // Calling through the class table allows a nil self. Counts cannot be negative, so a sum of 0
    // proves that each call returned nothing.
    Lua("function actors.Actor.PrgNil(self) local A = actors.Actor;"
        " rec.n = select('#', A.MoveTo(nil, {1, 2, 3})) + select('#', A.Sleep(nil, 1)) + select('#', A.Idle(nil))"
        " + select('#', A.PlayAnim(nil, 'x')) + select('#', A.Destroy(nil)) + select('#', A.Fight(nil))"
        " + select('#', A.CastSpell(nil)) + select('#', A.CheckAbilities(nil, 'x'))"
        " + select('#', A.DoAbility(nil, 'x')) + select('#', A.Execute(nil))"
        " + select('#', A.ScatterAlliesInRange(nil, 100, nil, 0, 0));"
        // An actor without a program controller.
        " local b = _ACTORS[bare]; rec.m = select('#', A.MoveTo(b, P)) + select('#', A.Sleep(b, 1))"
        " + select('#', A.Idle(b)) + select('#', A.PlayAnim(b, 'x')) + select('#', A.Fight(b)); self:Sleep() end");
    Actor* pBare = Make("shell", 900, 500, 1);
    // The program looks up the globals bare and P when it runs, so they may be set after its text
    // was loaded, but must be set before RunProgram.
    lua_pushnumber(L, static_cast<double>(pBare->GetHandle()));
    lua_setglobal(L, "bare");
    xpoint3(Fx(100), Fx(100), Fx(0)).ToLua(L);
    lua_setglobal(L, "P");
    p->RunProgram(K("PrgNil"), nullptr);
    EXPECT_EQ(Rec("n"), "0");
    EXPECT_EQ(Rec("m"), "0");
    // The orders must not create a controller as a side effect.
    EXPECT_EQ(pBare->GetLuaController(false), nullptr);
    EXPECT_TRUE(g_Errors.empty());
}

TEST_F(ActorStatesTest, CastSpellAtADeadActorAndFightWithoutATarget)
{
    Actor* p = Make("shell", 500, 500, 1);
    Actor* pDead = Make("shell", 600, 500, 2);
    // The actor stays on the map with its handle, so the script still finds it; only the state bit
    // tells that it is dead.
    pDead->SetStateBits(pDead->GetStateBits() | CMapObject::STATE_DEAD);
    lua_pushnumber(L, static_cast<double>(pDead->GetHandle()));
    lua_setglobal(L, "dead");
    Lua("function actors.Actor.PrgCast(self) rec.cast = self:CastSpell(_ACTORS[dead], 'bolt');"
        " rec.fight = self:Fight(); self:Sleep() end");
    p->RunProgram(K("PrgCast"), nullptr);
    // Both orders are refused at their start: the answers are there without a step. Fight has no
    // target because the test never set one.
    EXPECT_EQ(Rec("cast"), "TARGET_LOST");
    EXPECT_EQ(Rec("fight"), "NOTARGET");
}

TEST_F(ActorStatesTest, ProgramArgumentsAndTheIdleProgram)
{
    Actor* p = Make("shell", 500, 500, 1);
    Actor* pOther = Make("shell", 900, 500, 2);
    Lua("function actors.Actor.PrgIdle(self) rec.idle = (rec.idle or 0) + 1; self:Sleep() end"
        " function actors.Actor.PrgArgs(self, args) rec.h = args.h.h; rec.x = args.speed; self:Sleep(0) end");
    CQVarList* pArgs = new CQVarList;
    pArgs->AddRef();
    // The handle goes in as a plain integer, but the script receives a table for it and reads the
    // number from its field h.
    pArgs->SetVar(K("h"), int_(static_cast<int>(pOther->GetHandle())));
    pArgs->SetVar(K("speed"), int_(7));
    p->RunProgram(K("PrgArgs"), pArgs);
    pArgs->Release();
    EXPECT_EQ(Rec("h"), std::to_string(pOther->GetHandle()));
    EXPECT_EQ(Rec("x"), "7");
    // The argument "h" also becomes the actor's target.
    EXPECT_EQ(p->GetTarget() ? p->GetTarget()->m_uHandle : 0u, pOther->GetHandle());
    // The program ends at the next step; the step after starts the idle one.
    Step(p, 1);
    Step(p, 1.05);
    // Nobody asked for PrgIdle by name: the controller falls back on it when a program has run
    // out.
    EXPECT_EQ(Rec("idle"), "1");
    CQVarList* pSaved = new CQVarList;
    pSaved->AddRef();
    Controller(p)->SaveState(*pSaved, false);
    sid kActive;
    ASSERT_TRUE(pSaved->GetVar(K("active_state"), kActive));
    EXPECT_EQ(kActive.m_Sid, K("sleep"));
    pSaved->Release();
}

// Handles with a table index in bits 28 to 31 reach scripts and back exactly.
TEST_F(ActorStatesTest, LargeHandlesRoundTrip)
{
    // This is 2^28 + 11. Single-precision floats lie 32 apart there and would round it to
    // 0x10000000, losing the index part; a double holds it exactly.
    const uint32_t h = 0x1000000Bu;
    lua_newtable(L);
    lua_pushnumber(L, static_cast<double>(h));
    lua_setfield(L, -2, "h");
    EXPECT_EQ(ReadScriptHandle(L, -1), h);
    lua_pushnumber(L, static_cast<double>(h));
    // A bare number is not taken for a handle; only a table with the field h is.
    EXPECT_EQ(ReadScriptHandle(L, -1), 0u);
    lua_pop(L, 2);
}

// A program that idles, fights and sleeps for 30 s of game time: its state
// trace lines and the actor's state per step go into the cross-build record.
TEST_F(ActorStatesTest, AProgramTracesAlikeInEveryBuild)
{
    Actor* p = Make("shell", 500, 500, 1);
    Actor* pEnemy = Make("shell", 900, 500, 2);
    FakeWeapon& kWeapon = m_Weapon;
    kWeapon.m_fFireRate = Fx(0.7);
    g_pWeapon = &kWeapon;
    p->SetVar(K("range"), fixp(Fx(1000)));
    p->GetAttackTarget().m_uHandle = pEnemy->GetHandle();
    // The trace is read back from the channel's ring in memory, so the ring needs lines and its
    // flag set before the program starts.
    LogOpen("NET", "states-trace.log", 4096);
    LogFindChannel("NET")->m_uFlags |= LOG_FLAG_RING;
    LogSetRingBuffer(true);
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    SetActorStateTrace(true, true);
    Lua("function actors.Actor.PrgCycle(self) while true do self:Idle(1.3); rec.fight = self:Fight() or 'none';"
        " self:Sleep(0.45); rec.move = self:MoveTo({100, 200, 0}) end end");
    m_pMap->SetLogicTime(Fx(0));
    p->RunProgram(K("PrgCycle"), nullptr);
    DeterminismRecord kRecord;
    for (int iStep = 1; iStep <= 600; ++iStep) {
        // Computed from the step number instead of summed up, so rounding does not build up over
        // the 600 steps.
        const TFixp xNow = Fx(0.05) * FixpFromInt(iStep);
        // The weapon fires every 0.7 s of its own.
        kWeapon.m_eFireState = (iStep % 14) < 3 ? 1 : 0;
        if (iStep % 14 == 0)
            kWeapon.m_fLastShot = xNow;
        m_pMap->SetLogicTime(xNow);
        Controller(p)->Update(xNow);
        CActorState* pState = Controller(p)->GetCurrentState();
        const CQSID sidName = pState ? pState->GetName() : CQSID();
        // Small fixed numbers, with 0 for no state and 4 for any other, keep the record free of
        // values that could differ between builds.
        const int iState = !pState ? 0 : sidName == K("idle") ? 1 : sidName == K("fight") ? 2 : sidName == K("sleep") ? 3 : 4;
        kRecord.Add("state", iState);
    }
    // Both switches are global and would go on tracing in later tests.
    SetActorStateTrace(false, false);
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
    uint64_t uHash = 1469598103934665603ull;
    int iLines = 0;
    const TLogChannel* pChannel = LogFindChannel("NET");
    // Starting at the next slot to be written visits a full ring from its oldest line to its
    // newest. Slots not yet written are skipped. The order matters because the hash depends on it.
    for (uint32_t i = 0; pChannel && pChannel->m_ppRingLines && i < pChannel->m_uRingLines; ++i) {
        const char* psz = pChannel->m_ppRingLines[(pChannel->m_uRingNext + i) % pChannel->m_uRingLines];
        if (!psz || !*psz)
            continue;
        ++iLines;
        for (const char* c = psz; *c; ++c) {
            // Whether plain char is signed depends on the platform. Without the cast a byte of
            // 0x80 or more could be sign-extended and change the hash.
            uHash ^= static_cast<unsigned char>(*c);
            uHash *= 1099511628211ull;
        }
    }
    // Only after the lines were read, since this closes the channel that holds them.
    LogOpen("NET", nullptr, 0);
    // An empty trace would hash alike in every build and prove nothing.
    EXPECT_GT(iLines, 20);
    EXPECT_EQ(Rec("move"), "IMMOVABLE");
    kRecord.Add("trace", uHash);
    kRecord.Add("idle_starts", State<CIdleAS>(p)->GetStartCount());
    kRecord.Add("fight_starts", State<CFightAS>(p)->GetStartCount());
    WriteDeterminism(kRecord);
}

namespace
{
// Null when the actor has no movement controller or the controller has no behaviour of that kind.
CMovementBehavior* Behavior(Actor* p, int iKind)
{
    auto* c = static_cast<CMovementController*>(p->GetMovementController());
    return c ? c->GetBehavior(iKind, true) : nullptr;
}
}  // namespace

// The argument forms of MoveTo as the ground behaviour receives them: point,
// handle, the two range words (largest first; unset gives 0) and deadline.
TEST_F(ActorStatesTest, MoveToArgumentForms)
{
    Actor* p = Make("walker", 1000, 1000, 1);
    Actor* pOther = Make("shell", 3000, 2000, 2);
    ASSERT_NE(p->GetMovementController(), nullptr);
    lua_pushnumber(L, static_cast<double>(pOther->GetHandle()));
    lua_setglobal(L, "other");
    xpoint3(Fx(100), Fx(200), Fx(0)).ToLua(L);
    lua_setglobal(L, "P1");
    xpoint3(Fx(1500), Fx(1600), Fx(0)).ToLua(L);
    lua_setglobal(L, "P2");
    struct TCase
    {
        const char* pszCall;
        double dX, dY;
        bool bHandle;
        double dMaxWord, dMinWord;
        double dTimeout;   // 0: no deadline
    };
    // With ranges 30 and 40 the words become 40 and 30. A second argument of 55 leaves both at 0.
    // A list may name a point and an actor: the point then gives the position and the actor the
    // handle. A timeout of 5 from time 7 gives the deadline 12, while 0 sets none. An actor may be
    // given by its bare handle or by its script object.
    const TCase aCases[] = {
        {"self:MoveTo(P1)", 100, 200, false, 0, 0, 0},
        {"self:MoveTo(other)", 3000, 2000, true, 0, 0, 0},
        {"self:MoveTo(P2, 55)", 1500, 1600, false, 0, 0, 0},
        {"self:MoveTo(P2, nil, 30, 40)", 1500, 1600, false, 40, 30, 0},
        {"self:MoveTo({P1, _ACTORS[other]})", 100, 200, true, 0, 0, 0},
        {"self:MoveTo({_ACTORS[other], timeout = 0})", 3000, 2000, true, 0, 0, 0},
        {"self:MoveTo({_ACTORS[other], timeout = 5, minRange = 10, maxRange = 20})", 3000, 2000, true, 20, 10, 5},
    };
    const TFixp xNow = Fx(7);
    for (const TCase& c : aCases) {
        const std::string strProgram = std::string("function actors.Actor.PrgGo(self) rec.r = ") + c.pszCall +
                                       " or 'moving'; self:Sleep() end";
        Lua(strProgram.c_str());
        Lua("rec.r = nil");
        m_pMap->SetLogicTime(xNow);
        p->RunProgram(K("PrgGo"), nullptr);
        // Still nil: the order has suspended the program. 'moving' would mean that it had returned
        // without a value.
        EXPECT_EQ(Rec("r"), "nil") << c.pszCall;
        auto* pGround = static_cast<CGroundUnitBehavior*>(Behavior(p, MOVEBEHAVIOR_GROUND_UNIT));
        ASSERT_NE(pGround, nullptr);
        EXPECT_EQ(pGround->m_kTarget.m_kPoint.x, Fx(c.dX)) << c.pszCall;
        EXPECT_EQ(pGround->m_kTarget.m_kPoint.y, Fx(c.dY)) << c.pszCall;
        EXPECT_EQ(pGround->m_kTarget.m_uHandle, c.bHandle ? pOther->GetHandle() : 0u) << c.pszCall;
        EXPECT_EQ(pGround->m_kTarget.m_axData[0], Fx(c.dMaxWord)) << c.pszCall;
        EXPECT_EQ(pGround->m_kTarget.m_axData[1], Fx(c.dMinWord)) << c.pszCall;
        EXPECT_EQ(pGround->m_xDeadline, c.dTimeout ? xNow + Fx(c.dTimeout) : FixpFromBits(0x7F7FFFFFu)) << c.pszCall;
        // The behaviour keeps a pointer to the state, through which it later reports the end of
        // the move.
        EXPECT_EQ(pGround->m_pState, State<CMoveAS>(p)) << c.pszCall;
    }
    // Leaving the move detaches the state and stops the unit.
    Lua("function actors.Actor.PrgStop(self) self:Sleep() end");
    p->RunProgram(K("PrgStop"), nullptr);
    auto* pGround = static_cast<CGroundUnitBehavior*>(Behavior(p, MOVEBEHAVIOR_GROUND_UNIT));
    EXPECT_EQ(pGround->m_pState, nullptr);
    EXPECT_EQ(pGround->m_kTarget.m_uHandle, 0u);

    // A flyer takes the arrive behaviour and no deadline.
    Actor* pFlyer = Make("flyer", 1000, 1000, 1);
    ASSERT_NE(pFlyer->GetMovementController(), nullptr);
    Lua("function actors.Actor.PrgFly(self) rec.f = self:MoveTo(P2, nil, nil, nil) or 'moving';"
        " self:Sleep() end");
    pFlyer->RunProgram(K("PrgFly"), nullptr);
    EXPECT_EQ(Rec("f"), "nil");
    auto* pArrive = static_cast<CArriveBehavior*>(Behavior(pFlyer, MOVEBEHAVIOR_ARRIVE));
    ASSERT_NE(pArrive, nullptr);
    EXPECT_EQ(pArrive->m_pState, State<CMoveAS>(pFlyer));
    EXPECT_EQ(pArrive->m_kTarget.m_axData[0], g_fixpZero);
    EXPECT_EQ(pArrive->m_kTarget.m_axData[1], g_fixpZero);
    // The controller exists, as asserted above, so null here means that a flyer has no ground
    // behaviour.
    EXPECT_EQ(Behavior(pFlyer, MOVEBEHAVIOR_GROUND_UNIT), nullptr);
    // The behaviour's report ends the state and resumes the program.
    pArrive->m_pState->Finish("FAIL");
    // Finish resumed the program at once, and it went on into its Sleep.
    EXPECT_EQ(Controller(pFlyer)->GetCurrentState(), State<CSleepAS>(pFlyer));
}

// Scattering: members of a group leave its centre by min(d, 300) + 100 and
// run "PrgMove" with the destination; one at the centre is sent to its own
// position, a group of one moves nobody.
TEST_F(ActorStatesTest, ScatterAlliesInRange)
{
    // The caller stands at y 3600, off the line of the other three. It is not part of the group:
    // the group's centre is (2000, 3000), and counting the caller would move it off y 3000.
    Actor* p = Make("soldier", 2000, 3600, 1);
    Actor* pLeft = Make("soldier", 1000, 3000, 1);
    Actor* pMiddle = Make("soldier", 2000, 3000, 1);
    Actor* pRight = Make("soldier", 3000, 3000, 1);
    Make("soldier", 2500, 3000, 2);   // another team's: no ally
    Lua("function actors.Actor.PrgMove(self, args) self:Sleep() end"
        " function actors.Actor.PrgScatter(self, args) actors.Actor.ScatterAlliesInRange(self, args.r, nil, 0, 0);"
        " self:Sleep() end");
    // True only when the member runs PrgMove with a point "pt". The check on y holds for every
    // member, as the whole group lies on y 3000 and scatters along x.
    const auto Destination = [&](Actor* pMember, double& dX) {
        CLuaController* c = pMember->GetLuaController(false);
        if (!c || c->GetProgram() != K("PrgMove") || !c->GetArgs())
            return false;
        xpoint3 kPoint;
        if (!c->GetArgs()->GetVar(K("pt"), kPoint))
            return false;
        dX = static_cast<double>(FloatOfFixp(kPoint.m_axValues[0]));
        EXPECT_EQ(kPoint.m_axValues[1], Fx(3000));
        return true;
    };
    // Only the left one within 1250 of the lone soldier: a group of one.
    Actor* pLone = Make("soldier", 600, 4000, 1);
    CQVarList* pArgs = new CQVarList;
    pArgs->AddRef();
    // From (600, 4000) the left soldier is about 1077 away and the middle one about 1720, so 1250
    // takes in the left one alone.
    pArgs->SetVar(K("r"), fixp(Fx(1250)));
    pLone->RunProgram(K("PrgScatter"), pArgs);
    double dX = 0;
    EXPECT_FALSE(Destination(pLeft, dX));

    // From (2000, 3600) the outer two are about 1166 away, so 1300 reaches all three. The lone
    // soldier, about 1456 away, stays out.
    pArgs->SetVar(K("r"), fixp(Fx(1300)));
    p->RunProgram(K("PrgScatter"), pArgs);
    pArgs->Release();
    ASSERT_TRUE(Destination(pLeft, dX));
    // The distance to the centre is 1000, so the step is min(1000, 300) + 100 = 400, which leads
    // from 1000 to 600 here and from 3000 to 3400 on the right.
    EXPECT_EQ(dX, 600.0);
    ASSERT_TRUE(Destination(pMiddle, dX));
    EXPECT_EQ(dX, 2000.0);
    ASSERT_TRUE(Destination(pRight, dX));
    EXPECT_EQ(dX, 3400.0);
}

// A stunned program is saved and restarted with what its save function
// gave, or with its starting arguments; its end hook runs once.
TEST_F(ActorStatesTest, StunSavesAndRestoresTheProgram)
{
    Actor* p = Make("shell", 500, 500, 1);
    // The end hook is set on every start, the save hook only when the arguments ask for it.
    Lua("function actors.Actor.PrgHold(self, args) rec.starts = (rec.starts or 0) + 1; rec.v = args.v;"
        " self.onPrgEnd = function() rec.ends = (rec.ends or 0) + 1 end;"
        " if args.save then self.onPrgSave = function() return {v = 'saved'} end end; self:Sleep() end");
    for (const bool bSave : {true, false}) {
        Lua("rec = {}");
        CQVarList* pArgs = new CQVarList;
        pArgs->AddRef();
        pArgs->SetVar(K("v"), str(CQString("given")));
        if (bSave)
            pArgs->SetVar(K("save"), int_(1));
        m_pMap->SetLogicTime(Fx(1));
        p->RunProgram(K("PrgHold"), pArgs);
        // The restart after the stun still finds "given", so the controller keeps the arguments
        // beyond this release.
        pArgs->Release();
        CStunAS* pStun = State<CStunAS>(p);
        // Two seconds from time 1: the step at 2 is still within the stun, the step at 3 ends it
        // and restarts the program.
        EXPECT_EQ(pStun->Start(Controller(p), Fx(2)), 0);
        EXPECT_EQ(Controller(p)->GetCurrentState(), pStun);
        Step(p, 2);
        EXPECT_EQ(Rec("starts"), "1");
        // Cleared so that the 1 expected below counts the hook's calls in the step at 3 alone.
        Lua("rec.ends = nil");
        Step(p, 3);
        EXPECT_EQ(Rec("starts"), "2");
        // On the second pass, "given" also shows that the save hook which the first pass set on
        // the same actor no longer acts.
        EXPECT_EQ(Rec("v"), bSave ? "saved" : "given");
        EXPECT_EQ(Rec("ends"), "1");
        EXPECT_EQ(Controller(p)->GetCurrentState(), State<CSleepAS>(p));
    }
}

// A program started while a state updates waits for the next update.
TEST_F(ActorStatesTest, AProgramStartedDuringAnUpdateIsPending)
{
    Actor* p = Make("shell", 500, 500, 1);
    // The Sleep(0) moves the rest of PrgFirst into an update, so its Execute runs while the sleep
    // state is being updated.
    Lua("function actors.Actor.PrgNext(self) rec.next = 1; self:Sleep() end"
        " function actors.Actor.PrgFirst(self) self:Sleep(0); rec.first = 1; self:Execute('PrgNext');"
        " rec.after = 1; self:Sleep() end");
    p->RunProgram(K("PrgFirst"), nullptr);
    Step(p, 1);
    EXPECT_EQ(Rec("first"), "1");
    // Execute returned to its caller: the old program runs on to its next Sleep before the new one
    // replaces it.
    EXPECT_EQ(Rec("after"), "1");
    EXPECT_EQ(Rec("next"), "nil");
    Step(p, 1.05);
    EXPECT_EQ(Rec("next"), "1");
    EXPECT_EQ(Controller(p)->GetProgram(), K("PrgNext"));
}
