// Unit programs on the actor test map: the program controller, the state
// protocol between program, controller and state, the basic states and the
// orders of the script module "actors". Programs are written in Lua here and
// record what they see in the global table "rec".
#include <lua.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Game/Actions/DirectControlEvent.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Camera/CameraOperators.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/GameMap/IGameMapUI.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQInput.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actions/ActionFixture.h"
#include "tests/Game/Actors/ActorFixture.h"
#include "tests/Game/Script/ActorScriptState.h"

namespace
{
// The FNV-1a hash of the "NET" channel's ring lines, oldest first; their
// count in iLines.
uint64_t HashNetRing(int& iLines)
{
    uint64_t uHash = 1469598103934665603ull;
    iLines = 0;
    const TLogChannel* pChannel = LogFindChannel("NET");
    for (uint32_t i = 0; pChannel && pChannel->m_ppRingLines && i < pChannel->m_uRingLines; ++i) {
        const char* psz = pChannel->m_ppRingLines[(pChannel->m_uRingNext + i) % pChannel->m_uRingLines];
        if (!psz || !*psz)
            continue;
        ++iLines;
        for (const char* c = psz; *c; ++c) {
            uHash ^= static_cast<unsigned char>(*c);
            uHash *= 1099511628211ull;
        }
    }
    return uHash;
}

std::vector<std::string> g_Errors;

void RecordError(const char* pszText)
{
    g_Errors.emplace_back(pszText ? pszText : "");
}

class FakeAbilities : public IStateAbilities
{
public:
    bool HasRunningAbility() override { return m_bRunning; }
    CQSID GetRunningAbility() override { return m_bRunning ? CQSID("heal", true) : CQSID(); }
    void StopAbility() override { ++m_iStops; }
    bool PerformAbility(const CQSID& sidTrigger) override
    {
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
        L = OpenActorScriptState(m_Script);
        ASSERT_NE(L, nullptr);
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
        ASSERT_EQ(luaL_dostring(L, pszCode), 0) << lua_tostring(L, -1);
    }
    // rec[key] as text ("nil" when absent).
    std::string Rec(const char* pszKey)
    {
        lua_getglobal(L, "rec");
        lua_getfield(L, -1, pszKey);
        std::string s = lua_isnil(L, -1) ? "nil" : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                           : lua_tostring(L, -1));
        lua_pop(L, 2);
        return s;
    }
    CLuaController* Controller(Actor* p) { return p->GetLuaController(true); }
    void Step(Actor* p, double dTime)
    {
        m_pMap->SetLogicTime(Fx(dTime));
        Controller(p)->Update(Fx(dTime));
    }
    template <class T>
    T* State(Actor* p)
    {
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
    Lua("function actors.Actor.PrgCount(self) rec.first = select('#', self:Sleep(0)); rec.resumed = 1;"
        " rec.second = self:Sleep(0); rec.resumed = 2; self:Sleep() end");
    p->RunProgram(K("PrgCount"), nullptr);
    EXPECT_EQ(Rec("resumed"), "nil");
    Step(p, 0.05);
    EXPECT_EQ(Rec("first"), "0");
    EXPECT_EQ(Rec("resumed"), "1");
    // A result text comes back as the order's value.
    State<CSleepAS>(p)->Finish("TIMEOUT");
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
    Controller(p)->SetOwner(nullptr);
    p->RunProgram(K("PrgFight"), nullptr);
    EXPECT_EQ(kWeapon.m_iDrives, 1);
    EXPECT_EQ(Rec("fight"), "0");
    EXPECT_EQ(Rec("after"), "1");
    EXPECT_EQ(Rec("runs"), "1");
}

TEST_F(ActorStatesTest, TryAbilityAtMostOncePerSecond)
{
    Actor* p = Make("shell", 500, 500, 1);
    // No ability controller.
    CSleepAS* pSleep = State<CSleepAS>(p);
    pSleep->CActorState::Start(Controller(p));
    EXPECT_FALSE(pSleep->TryAbility(Fx(5), nullptr));
    EXPECT_FALSE(pSleep->IsAbilityActive());
    CQVarList* pVars = new CQVarList;
    pVars->AddRef();
    pSleep->SaveVars(*pVars);
    sid kAbility;
    ASSERT_TRUE(pVars->GetVar(K("ability"), kAbility));
    EXPECT_TRUE(kAbility.m_Sid.IsNull());
    pVars->Release();

    FakeAbilities& kAbilities = m_Abilities;
    g_pAbilities = &kAbilities;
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
    EXPECT_EQ(kAbilities.m_sidLastTrigger, K("idle"));
}

TEST_F(ActorStatesTest, AYieldAcrossAMetamethodRaisesTheLuaError)
{
    Actor* p = Make("shell", 500, 500, 1);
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
    for (int i = 0; i < 21; ++i)
        vecMany.push_back(K(("idle" + std::to_string(i)).c_str()));
    const std::vector<CQSID> vecFirst20(vecMany.begin(), vecMany.begin() + 20);
    struct TCase
    {
        std::vector<CQSID> vecNames;
        std::vector<CQSID> vecExpected;
    };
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
    for (int i = 1; i <= 200; ++i)
        Step(p, i * 0.5);
    EXPECT_EQ(Rec("woke"), "nil");
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CIdleAS>(p));
    // The shell's model has no idle animation: retried every 2 s.
    EXPECT_EQ(State<CIdleAS>(p)->GetNextAnimTime(), Fx(100.0) + Fx(2.0));

    FakeAbilities& kAbilities = m_Abilities;
    kAbilities.m_bRunning = true;
    g_pAbilities = &kAbilities;
    Controller(p)->SetOwner(nullptr);
    Lua("function actors.Actor.PrgNap(self) self:Sleep(1); rec.napped = 1; self:Sleep() end");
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
    Step(p, 1.7);
    EXPECT_EQ(Rec("fight"), "0");

    // Beyond range + 1000 (strictly) the fight ends with "OUTOFRANGE"; a
    // negative range skips the order's own check.
    const TFixp xGap = DistanceBetweenObjects(*p, *pEnemy);
    ASSERT_EQ(xGap, Fx(200));
    Lua("function actors.Actor.PrgKeep(self) rec.keep = self:Fight() or 'none'; self:Sleep() end");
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
    Lua("function actors.Actor.PrgNil(self) local A = actors.Actor;"
        " rec.n = select('#', A.MoveTo(nil, {1, 2, 3})) + select('#', A.Sleep(nil, 1)) + select('#', A.Idle(nil))"
        " + select('#', A.PlayAnim(nil, 'x')) + select('#', A.Destroy(nil)) + select('#', A.Fight(nil))"
        " + select('#', A.CastSpell(nil)) + select('#', A.CheckAbilities(nil, 'x'))"
        " + select('#', A.DoAbility(nil, 'x')) + select('#', A.Execute(nil))"
        " + select('#', A.ScatterAlliesInRange(nil, 100, nil, 0, 0)) + select('#', A.ExecuteAction(nil, nil, {}))"
        " + select('#', A.Upgrade(nil, 'x')) + select('#', A.WSAD(nil)) + select('#', A.ActionSequenceWaitFeedback(nil))"
        " + select('#', A.WaitForAction(nil, 1));"
        // An actor without a program controller.
        " local b = _ACTORS[bare]; rec.m = select('#', A.MoveTo(b, P)) + select('#', A.Sleep(b, 1))"
        " + select('#', A.Idle(b)) + select('#', A.PlayAnim(b, 'x')) + select('#', A.Fight(b)); self:Sleep() end");
    // Made while no scripts run, so its class's table gives it no controller.
    CLuaController::SetScriptState(nullptr);
    Actor* pBare = Make("shell", 900, 500, 1);
    CLuaController::SetScriptState(L);
    lua_pushnumber(L, static_cast<double>(pBare->GetHandle()));
    lua_setglobal(L, "bare");
    xpoint3(Fx(100), Fx(100), Fx(0)).ToLua(L);
    lua_setglobal(L, "P");
    p->RunProgram(K("PrgNil"), nullptr);
    EXPECT_EQ(Rec("n"), "0");
    EXPECT_EQ(Rec("m"), "0");
    EXPECT_EQ(pBare->GetLuaController(false), nullptr);
    EXPECT_TRUE(g_Errors.empty());
}

TEST_F(ActorStatesTest, CastSpellAtADeadActorAndFightWithoutATarget)
{
    Actor* p = Make("shell", 500, 500, 1);
    Actor* pDead = Make("shell", 600, 500, 2);
    pDead->SetStateBits(pDead->GetStateBits() | CMapObject::STATE_DEAD);
    lua_pushnumber(L, static_cast<double>(pDead->GetHandle()));
    lua_setglobal(L, "dead");
    Lua("function actors.Actor.PrgCast(self) rec.cast = self:CastSpell(_ACTORS[dead], 'bolt');"
        " rec.fight = self:Fight(); self:Sleep() end");
    p->RunProgram(K("PrgCast"), nullptr);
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
    pArgs->SetVar(K("h"), int_(static_cast<int>(pOther->GetHandle())));
    pArgs->SetVar(K("speed"), int_(7));
    p->RunProgram(K("PrgArgs"), pArgs);
    pArgs->Release();
    EXPECT_EQ(Rec("h"), std::to_string(pOther->GetHandle()));
    EXPECT_EQ(Rec("x"), "7");
    EXPECT_EQ(p->GetTarget() ? p->GetTarget()->m_uHandle : 0u, pOther->GetHandle());
    // The program ends at the next step; the step after starts the idle one.
    Step(p, 1);
    Step(p, 1.05);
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
    const uint32_t h = 0x1000000Bu;
    lua_newtable(L);
    lua_pushnumber(L, static_cast<double>(h));
    lua_setfield(L, -2, "h");
    EXPECT_EQ(ReadScriptHandle(L, -1), h);
    lua_pushnumber(L, static_cast<double>(h));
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
        const TFixp xNow = Fx(0.05) * FixpFromInt(iStep);
        // The weapon fires every 0.7 s of its own.
        kWeapon.m_eFireState = (iStep % 14) < 3 ? 1 : 0;
        if (iStep % 14 == 0)
            kWeapon.m_fLastShot = xNow;
        m_pMap->SetLogicTime(xNow);
        Controller(p)->Update(xNow);
        CActorState* pState = Controller(p)->GetCurrentState();
        const CQSID sidName = pState ? pState->GetName() : CQSID();
        const int iState = !pState ? 0 : sidName == K("idle") ? 1 : sidName == K("fight") ? 2 : sidName == K("sleep") ? 3 : 4;
        kRecord.Add("state", iState);
    }
    SetActorStateTrace(false, false);
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
    int iLines = 0;
    const uint64_t uHash = HashNetRing(iLines);
    LogOpen("NET", nullptr, 0);
    EXPECT_GT(iLines, 20);
    EXPECT_EQ(Rec("move"), "IMMOVABLE");
    kRecord.Add("trace", uHash);
    kRecord.Add("idle_starts", State<CIdleAS>(p)->GetStartCount());
    kRecord.Add("fight_starts", State<CFightAS>(p)->GetStartCount());
    WriteDeterminism(kRecord);
}

namespace
{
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
        EXPECT_EQ(Rec("r"), "nil") << c.pszCall;
        auto* pGround = static_cast<CGroundUnitBehavior*>(Behavior(p, MOVEBEHAVIOR_GROUND_UNIT));
        ASSERT_NE(pGround, nullptr);
        EXPECT_EQ(pGround->m_kTarget.m_kPoint.x, Fx(c.dX)) << c.pszCall;
        EXPECT_EQ(pGround->m_kTarget.m_kPoint.y, Fx(c.dY)) << c.pszCall;
        EXPECT_EQ(pGround->m_kTarget.m_uHandle, c.bHandle ? pOther->GetHandle() : 0u) << c.pszCall;
        EXPECT_EQ(pGround->m_kTarget.m_axData[0], Fx(c.dMaxWord)) << c.pszCall;
        EXPECT_EQ(pGround->m_kTarget.m_axData[1], Fx(c.dMinWord)) << c.pszCall;
        EXPECT_EQ(pGround->m_xDeadline, c.dTimeout ? xNow + Fx(c.dTimeout) : FixpFromBits(0x7F7FFFFFu)) << c.pszCall;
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
    EXPECT_EQ(Behavior(pFlyer, MOVEBEHAVIOR_GROUND_UNIT), nullptr);
    // The behaviour's report ends the state and resumes the program.
    pArrive->m_pState->Finish("FAIL");
    EXPECT_EQ(Controller(pFlyer)->GetCurrentState(), State<CSleepAS>(pFlyer));
}

// StopMoving gives the ground movement no target and frees the cell kept
// for it while the unit is still on its way; an arrived unit keeps its cell.
TEST_F(ActorStatesTest, StopMovingDropsTheGroundTargetAndItsCell)
{
    Actor* p = Make("walker", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    auto* pMove = static_cast<CMovementController*>(p->GetMovementController());
    ASSERT_NE(pMove, nullptr);
    auto* pGround = static_cast<CGroundUnitBehavior*>(pMove->GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, false));
    ASSERT_NE(pGround, nullptr);
    const Vec3 kAway{Fx(2100), Fx(1100), Fx(0)};
    ASSERT_TRUE(MapCellReserve(kAway));
    pMove->SetDestination(kAway);
    pGround->SetDest(CTarget(0, kAway, g_fixpZero, g_fixpZero));
    p->StopMoving();
    EXPECT_FALSE(pGround->m_kTarget.HasPoint());
    EXPECT_FALSE(pMove->HasDestination());
    EXPECT_TRUE(MapCellIsFree(kAway));

    // Through the script function, at the point where it stands.
    const Vec3 kHere = p->GetPosition();
    ASSERT_TRUE(MapCellReserve(kHere));
    pMove->SetDestination(kHere);
    pGround->SetDest(CTarget(0, kHere, g_fixpZero, g_fixpZero));
    lua_pushnumber(L, static_cast<double>(p->GetHandle()));
    lua_setglobal(L, "me");
    Lua("actors.Actor.StopMoving(_ACTORS[me])");
    EXPECT_FALSE(pGround->m_kTarget.HasPoint());
    EXPECT_TRUE(pMove->HasDestination());
    EXPECT_FALSE(MapCellIsFree(kHere));
}

// Scattering: members of a group leave its centre by min(d, 300) + 100 and
// run "PrgMove" with the destination; one at the centre is sent to its own
// position, a group of one moves nobody.
TEST_F(ActorStatesTest, ScatterAlliesInRange)
{
    Actor* p = Make("soldier", 2000, 3600, 1);
    Actor* pLeft = Make("soldier", 1000, 3000, 1);
    Actor* pMiddle = Make("soldier", 2000, 3000, 1);
    Actor* pRight = Make("soldier", 3000, 3000, 1);
    Make("soldier", 2500, 3000, 2);   // another team's: no ally
    Lua("function actors.Actor.PrgMove(self, args) self:Sleep() end"
        " function actors.Actor.PrgScatter(self, args) actors.Actor.ScatterAlliesInRange(self, args.r, nil, 0, 0);"
        " self:Sleep() end");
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
    pArgs->SetVar(K("r"), fixp(Fx(1250)));
    pLone->RunProgram(K("PrgScatter"), pArgs);
    double dX = 0;
    EXPECT_FALSE(Destination(pLeft, dX));

    pArgs->SetVar(K("r"), fixp(Fx(1300)));
    p->RunProgram(K("PrgScatter"), pArgs);
    pArgs->Release();
    ASSERT_TRUE(Destination(pLeft, dX));
    EXPECT_EQ(dX, 600.0);
    ASSERT_TRUE(Destination(pMiddle, dX));
    EXPECT_EQ(dX, 2000.0);
    ASSERT_TRUE(Destination(pRight, dX));
    EXPECT_EQ(dX, 3400.0);
}

namespace
{
// An effect of the program interruption's class name, "dstate", with a
// record of its own that the registry does not know.
class HeldEffect : public CEffect
{
public:
    static TClassRecord s_Held;
    const TClassRecord* GetClass() const override { return &s_Held; }
};
TClassRecord HeldEffect::s_Held = {"dstate", nullptr, &CEffect::s_ClassRecord, 0, 0, nullptr};
}  // namespace

// A member a program interruption holds stays where it is; it still counts
// for the group's centre.
TEST_F(ActorStatesTest, ScatterLeavesAMemberAProgramInterruptionHolds)
{
    Actor* p = Make("soldier", 2000, 3600, 1);
    Actor* pLeft = Make("soldier", 1000, 3000, 1);
    Actor* pRight = Make("soldier", 3000, 3000, 1);
    ASSERT_TRUE(p && pLeft && pRight);
    Lua("function actors.Actor.PrgMove(self, args) self:Sleep() end"
        " function actors.Actor.PrgScatter(self, args) actors.Actor.ScatterAlliesInRange(self, 1300, nil, 0, 0);"
        " self:Sleep() end");
    ASSERT_TRUE((new HeldEffect)->AttachTo(pRight));
    p->RunProgram(K("PrgScatter"), nullptr);
    CLuaController* pLeftProgram = pLeft->GetLuaController(false);
    ASSERT_NE(pLeftProgram, nullptr);
    ASSERT_EQ(pLeftProgram->GetProgram(), K("PrgMove"));
    xpoint3 kPoint;
    ASSERT_TRUE(pLeftProgram->GetArgs()->GetVar(K("pt"), kPoint));
    // 1000 from the centre at 2000: 400 further out.
    EXPECT_EQ(kPoint.m_axValues[0], Fx(600));
    CLuaController* pRightProgram = pRight->GetLuaController(false);
    EXPECT_TRUE(!pRightProgram || pRightProgram->GetProgram() != K("PrgMove"));
}

// A stunned program is saved and restarted with what its save function
// gave, or with its starting arguments; its end hook runs once.
TEST_F(ActorStatesTest, StunSavesAndRestoresTheProgram)
{
    Actor* p = Make("shell", 500, 500, 1);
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
        pArgs->Release();
        CStunAS* pStun = State<CStunAS>(p);
        EXPECT_EQ(pStun->Start(Controller(p), Fx(2)), 0);
        EXPECT_EQ(Controller(p)->GetCurrentState(), pStun);
        Step(p, 2);
        EXPECT_EQ(Rec("starts"), "1");
        Lua("rec.ends = nil");
        Step(p, 3);
        EXPECT_EQ(Rec("starts"), "2");
        EXPECT_EQ(Rec("v"), bSave ? "saved" : "given");
        EXPECT_EQ(Rec("ends"), "1");
        EXPECT_EQ(Controller(p)->GetCurrentState(), State<CSleepAS>(p));
    }
}

// A program started while a state updates waits for the next update.
TEST_F(ActorStatesTest, AProgramStartedDuringAnUpdateIsPending)
{
    Actor* p = Make("shell", 500, 500, 1);
    Lua("function actors.Actor.PrgNext(self) rec.next = 1; self:Sleep() end"
        " function actors.Actor.PrgFirst(self) self:Sleep(0); rec.first = 1; self:Execute('PrgNext');"
        " rec.after = 1; self:Sleep() end");
    p->RunProgram(K("PrgFirst"), nullptr);
    Step(p, 1);
    EXPECT_EQ(Rec("first"), "1");
    EXPECT_EQ(Rec("after"), "1");
    EXPECT_EQ(Rec("next"), "nil");
    Step(p, 1.05);
    EXPECT_EQ(Rec("next"), "1");
    EXPECT_EQ(Controller(p)->GetProgram(), K("PrgNext"));
}

// ------------------------------------------------- spells and sequences

namespace
{
class FakeSpells : public IStateSpells
{
public:
    const char* BeginCast(Actor&, const CQSID& sidSpell, const CQSID& sidCast, const CTarget& kTarget,
                          TSpellPlan& kPlan) override
    {
        m_Begun.push_back(sidSpell);
        m_sidCast = sidCast;
        m_kTarget = kTarget;
        kPlan = m_kPlan;
        return m_pszRefuse;
    }
    const char* PayCast(Actor&, const CQSID&, const CQSID&) override
    {
        ++m_iPays;
        return m_pszPayFailure;
    }
    void PerformCast(Actor&, const CQSID&, const CTarget&) override { m_Performed.push_back(m_xNow); }
    void EndCast(Actor&, const CQSID&) override { ++m_iEnds; }

    TSpellPlan m_kPlan;
    const char* m_pszRefuse = nullptr;
    const char* m_pszPayFailure = nullptr;
    std::vector<CQSID> m_Begun;
    CQSID m_sidCast;
    CTarget m_kTarget;
    int m_iPays = 0;
    int m_iEnds = 0;
    TFixp m_xNow{};
    std::vector<TFixp> m_Performed;
};

class FakeSequence : public IStateSequence
{
public:
    int GetSequenceState() override { return m_iState; }
    int GetSequenceIndex() override { return m_iIndex; }
    void OnProgramChange(const CQSID& sidFrom, const CQSID& sidTo) override
    {
        m_Changes.push_back(NameText(sidFrom) + ">" + NameText(sidTo));
    }
    static std::string NameText(const CQSID& s)
    {
        const CQString strText = s.GetText();
        return strText.GetText() ? strText.GetText() : "";
    }
    int m_iState = 2;
    int m_iIndex = 0;
    std::vector<std::string> m_Changes;
};

FakeSequence* g_pSequence = nullptr;

IStateSequence* TestSequence(Actor&)
{
    return g_pSequence;
}

class ActorCastStatesTest : public ActorStatesTest
{
protected:
    void SetUp() override
    {
        ActorStatesTest::SetUp();
        SetStateSpells(&m_Spells);
        SetStateSequenceQuery(&TestSequence);
    }
    void TearDown() override
    {
        ActorStatesTest::TearDown();
        SetStateSpells(nullptr);
        SetStateSequenceQuery(nullptr);
        g_pSequence = nullptr;
    }
    // Steps the controller with the spells told the time.
    void CastStep(Actor* p, double dTime)
    {
        m_Spells.m_xNow = Fx(dTime);
        Step(p, dTime);
    }

    FakeSpells m_Spells;
    FakeSequence m_Sequence;
};
}  // namespace

// The order's own range check: a point target with a negative attack range
// is never "OUTOFRANGE"; the fight state then wants an object.
TEST_F(ActorCastStatesTest, FightAtAPointTarget)
{
    Actor* p = Make("shell", 500, 500, 1);
    g_pWeapon = &m_Weapon;
    Lua("function actors.Actor.PrgHit(self) rec.hit = self:Fight() or 'none'; self:Sleep() end");
    struct TCase
    {
        double dRange;   // 0: no "range" (-1)
        double dX;
        const char* pszExpected;
    };
    const TCase aCases[] = {
        {0, 90000, "NOTARGET"}, {-5, 90000, "NOTARGET"}, {10, 90000, "OUTOFRANGE"}, {5000, 1000, "NOTARGET"}};
    for (const TCase& c : aCases) {
        p->RemoveVar(K("range"));
        if (c.dRange != 0)
            p->SetVar(K("range"), fixp(Fx(c.dRange)));
        p->GetAttackTarget() = CTarget(0, Vec3{Fx(c.dX), Fx(500), Fx(0)}, g_fixpZero, g_fixpZero);
        Lua("rec.hit = nil");
        p->RunProgram(K("PrgHit"), nullptr);
        EXPECT_EQ(Rec("hit"), c.pszExpected) << c.dRange;
    }
    // With an attack spell the point is cast at.
    p->SetVar(K("range"), fixp(Fx(-1)));
    p->SetVar(K("attack_spell"), sid(K("bolt")));
    p->RunProgram(K("PrgHit"), nullptr);
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CSpellCastAS>(p));
    EXPECT_EQ(m_Spells.m_kTarget.m_uHandle, 0u);
    EXPECT_EQ(m_Spells.m_kTarget.m_kPoint.x, Fx(1000));
}

// "alt_attack_chance" 100 takes the alternative spell (a draw of exactly 100
// aside); 0 draws nothing and keeps the attack spell.
TEST_F(ActorCastStatesTest, TheAlternativeAttackDraw)
{
    Actor* p = Make("shell", 500, 500, 1);
    Actor* pEnemy = Make("shell", 700, 500, 2);
    pEnemy->SetVar(K("hull"), fixp(Fx(100)));   // a target has health
    p->SetVar(K("range"), fixp(Fx(5000)));
    p->SetVar(K("attack_spell"), sid(K("bolt")));
    p->SetVar(K("alt_attack_spell"), sid(K("storm")));
    Lua("function actors.Actor.PrgHit(self) self:Fight(); self:Sleep() end");
    CQMTRandom* pRandom = m_pMap->GetRandom();
    ASSERT_NE(pRandom, nullptr);
    pRandom->Seed(20261218u);
    const std::pair<double, const char*> aCases[] = {{100, "storm"}, {0, "bolt"}, {100, "storm"}, {0, "bolt"}};
    for (const auto& [dChance, pszSpell] : aCases) {
        p->SetVar(K("alt_attack_chance"), fixp(Fx(dChance)));
        p->GetAttackTarget().m_uHandle = pEnemy->GetHandle();
        const uint32_t uIndex = pRandom->GetIndex();
        m_Spells.m_Begun.clear();
        p->RunProgram(K("PrgHit"), nullptr);
        ASSERT_EQ(m_Spells.m_Begun.size(), 1u);
        EXPECT_EQ(m_Spells.m_Begun[0], K(pszSpell)) << dChance;
        EXPECT_EQ(pRandom->GetIndex() != uIndex, dChance > 0) << dChance;
    }
    // Half the time: the choices of 64 fights go into the cross-build record.
    p->SetVar(K("alt_attack_chance"), fixp(Fx(50)));
    DeterminismRecord kRecord;
    int iAlternatives = 0;
    for (int i = 0; i < 64; ++i) {
        p->GetAttackTarget().m_uHandle = pEnemy->GetHandle();
        m_Spells.m_Begun.clear();
        p->RunProgram(K("PrgHit"), nullptr);
        ASSERT_EQ(m_Spells.m_Begun.size(), 1u);
        const bool bAlternative = m_Spells.m_Begun[0] == K("storm");
        iAlternatives += bAlternative ? 1 : 0;
        kRecord.Add("alternative", bAlternative ? 1 : 0);
    }
    EXPECT_GT(iAlternatives, 16);
    EXPECT_LT(iAlternatives, 48);
    WriteDeterminism(kRecord);
}

// The spell cast: refusals at once, the performances at the cast's "action"
// moment or its end, repeats a repeat interval apart, paying once, the
// cooldown, and the target lost.
TEST_F(ActorCastStatesTest, SpellCastTimingAndResults)
{
    Actor* p = Make("shell", 500, 500, 1);
    Actor* pEnemy = Make("shell", 900, 500, 2);
    lua_pushnumber(L, static_cast<double>(pEnemy->GetHandle()));
    lua_setglobal(L, "enemy");
    // Spell names are looked up, not made: the spell's id exists.
    const CQSID sidBolt = K("bolt");
    Lua("function actors.Actor.PrgCast(self, args) rec.cast = self:CastSpell(args.at == 1 and _ACTORS[enemy] or nil,"
        " 'bolt', args.anim) or 'none'; self:Sleep() end");
    const auto Cast = [&](double dNow, bool bAtEnemy) {
        Lua("rec.cast = nil");
        m_Spells.m_Performed.clear();
        m_Spells.m_iPays = 0;
        m_pMap->SetLogicTime(Fx(dNow));
        CQVarList* pArgs = new CQVarList;
        pArgs->AddRef();
        pArgs->SetVar(K("at"), int_(bAtEnemy ? 1 : 0));
        p->RunProgram(K("PrgCast"), pArgs);
        pArgs->Release();
    };

    // Without spells nothing is defined.
    SetStateSpells(nullptr);
    Cast(1, true);
    EXPECT_EQ(Rec("cast"), "INVALID_ACTION");
    SetStateSpells(&m_Spells);
    m_Spells.m_pszRefuse = "COOLDOWN";
    Cast(1, true);
    EXPECT_EQ(Rec("cast"), "COOLDOWN");
    m_Spells.m_pszRefuse = nullptr;
    EXPECT_EQ(m_Spells.m_sidCast, K("cast"));

    // No cast animation: performed and finished at the first step; the
    // cooldown starts on the spell.
    m_Spells.m_kPlan = TSpellPlan();
    m_Spells.m_kPlan.m_fCooldown = Fx(5);
    Cast(1, true);
    EXPECT_EQ(Rec("cast"), "nil");
    CastStep(p, 1.05);
    EXPECT_EQ(Rec("cast"), "none");
    EXPECT_EQ(m_Spells.m_Performed, std::vector<TFixp>{Fx(1.05)});
    EXPECT_EQ(m_Spells.m_iPays, 1);
    EXPECT_NE(p->GetCooldown(sidBolt.GetValue()), g_fixpZero);

    // Two repeats a second apart: three performances, paid once.
    m_Spells.m_kPlan = TSpellPlan();
    m_Spells.m_kPlan.m_iRepeat = 2;
    m_Spells.m_kPlan.m_fRepeatInterval = Fx(1);
    Cast(10, true);
    for (const double t : {10.05, 10.5, 11.05, 11.5, 12.05, 12.5, 13.05})
        CastStep(p, t);
    EXPECT_EQ(m_Spells.m_Performed, (std::vector<TFixp>{Fx(10.05), Fx(11.05), Fx(12.05)}));
    EXPECT_EQ(m_Spells.m_iPays, 1);
    EXPECT_EQ(Rec("cast"), "none");

    // A cast animation of 2 s with its "action" at 0.5 s.
    m_Spells.m_kPlan = TSpellPlan();
    m_Spells.m_kPlan.m_fCastLength = Fx(2);
    m_Spells.m_kPlan.m_fActionKey = Fx(0.5);
    Cast(20, true);
    CastStep(p, 20.25);
    EXPECT_TRUE(m_Spells.m_Performed.empty());
    CastStep(p, 20.5);
    EXPECT_EQ(m_Spells.m_Performed, std::vector<TFixp>{Fx(20.5)});
    CastStep(p, 21.5);
    EXPECT_EQ(Rec("cast"), "nil");
    CastStep(p, 22);
    EXPECT_EQ(Rec("cast"), "none");

    // No target at all: nothing paid or performed, done at the next step.
    Cast(30, false);
    CastStep(p, 30.05);
    EXPECT_EQ(Rec("cast"), "none");
    EXPECT_EQ(m_Spells.m_iPays, 0);
    EXPECT_TRUE(m_Spells.m_Performed.empty());

    // Paying fails; the target dies while casting.
    m_Spells.m_kPlan = TSpellPlan();
    m_Spells.m_pszPayFailure = "NOT_POWER";
    Cast(40, true);
    CastStep(p, 40.05);
    EXPECT_EQ(Rec("cast"), "NOT_POWER");
    m_Spells.m_pszPayFailure = nullptr;
    m_Spells.m_kPlan.m_fCastLength = Fx(2);
    m_Spells.m_kPlan.m_fActionKey = Fx(1);
    const int iEnds = m_Spells.m_iEnds;
    Cast(50, true);
    pEnemy->SetStateBits(pEnemy->GetStateBits() | CMapObject::STATE_DEAD);
    CastStep(p, 50.05);
    EXPECT_EQ(Rec("cast"), "TARGET_LOST");
    EXPECT_EQ(m_Spells.m_iEnds, iEnds + 1);
    EXPECT_TRUE(m_Spells.m_Performed.empty());
}

// The caster turns to a target more than 100 away in x or in y and stops
// its ground movement at the start; it keeps facing an object that moves.
TEST_F(ActorCastStatesTest, TheCasterFacesItsTargetAndStandsStill)
{
    Actor* p = Make("walker", 1000, 1000, 1);
    Actor* pEnemy = Make("walker", 1400, 1000, 2);
    ASSERT_TRUE(p && pEnemy);
    auto* pMove = static_cast<CMovementController*>(p->GetMovementController());
    ASSERT_NE(pMove, nullptr);
    lua_pushnumber(L, static_cast<double>(pEnemy->GetHandle()));
    lua_setglobal(L, "enemy");
    // Spell names are looked up, not made.
    ASSERT_FALSE(K("bolt").IsNull());
    Lua("function actors.Actor.PrgCast(self) rec.cast = self:CastSpell(_ACTORS[enemy], 'bolt') or 'none';"
        " self:Sleep() end");
    const auto Facing = [&]() {
        Vec3 k{};
        GetForwardVector(*p, k);
        return k;
    };
    m_Spells.m_kPlan = TSpellPlan();
    m_Spells.m_kPlan.m_fCastLength = Fx(2);
    m_Spells.m_kPlan.m_fActionKey = Fx(1);
    // The logic nodes take their turns inside the deterministic section.
    struct TLogicSection
    {
        TLogicSection() { CQDeterministic::Enter(); }
        ~TLogicSection() { CQDeterministic::Leave(); }
    } kSection;

    // On its way north when the cast begins.
    p->SetDirection(Vec3{Fx(0), Fx(1), Fx(0)}, Vec3{});
    auto* pGround = static_cast<CGroundUnitBehavior*>(pMove->GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, false));
    ASSERT_NE(pGround, nullptr);
    pGround->SetDest(CTarget(0, Vec3{Fx(1000), Fx(3000), Fx(0)}, g_fixpZero, g_fixpZero));
    m_pMap->SetLogicTime(Fx(1));
    p->RunProgram(K("PrgCast"), nullptr);
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CSpellCastAS>(p));
    EXPECT_FALSE(pGround->m_kTarget.HasPoint());
    EXPECT_GT(FixpToDouble(Facing().x), 0.99);

    // The target walks round to the north: the caster follows it.
    pEnemy->SetPos(Vec3{Fx(1000), Fx(1400), Fx(0)});
    CastStep(p, 1.05);
    EXPECT_GT(FixpToDouble(Facing().y), 0.99);

    // A target within 100 in both x and y turns nobody at the start.
    Lua("function actors.Actor.PrgIdle(self) self:Sleep() end");
    p->RunProgram(K("PrgIdle"), nullptr);
    p->SetDirection(Vec3{Fx(-1), Fx(0), Fx(0)}, Vec3{});
    pEnemy->SetPos(Vec3{Fx(1080), Fx(1090), Fx(0)});
    p->RunProgram(K("PrgCast"), nullptr);
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CSpellCastAS>(p));
    EXPECT_LT(FixpToDouble(Facing().x), -0.99);
}

// The sequence state answers by the sequence's state; the program's changes
// are told to the sequence.
TEST_F(ActorCastStatesTest, SequenceStateAnswersByTheSequence)
{
    Actor* p = Make("shell", 500, 500, 1);
    Lua("function actors.Actor.PrgWait(self) rec.r = self:ActionSequenceWaitFeedback() or 'none'; self:Sleep() end");
    p->RunProgram(K("PrgWait"), nullptr);
    EXPECT_EQ(Rec("r"), "none");
    FakeSequence& kSequence = m_Sequence;
    g_pSequence = &kSequence;
    const std::pair<int, const char*> aCases[] = {{3, "3"}, {4, "FINISHED"}, {7, "FAIL"}};
    for (const auto& [iState, pszExpected] : aCases) {
        Lua("rec.r = nil");
        kSequence.m_iState = 2;
        kSequence.m_iIndex = 2;
        p->RunProgram(K("PrgWait"), nullptr);
        Step(p, 1);
        EXPECT_EQ(Rec("r"), "nil");
        kSequence.m_iState = iState;
        Step(p, 1.05);
        EXPECT_EQ(Rec("r"), pszExpected);
    }
    ASSERT_FALSE(kSequence.m_Changes.empty());
    EXPECT_EQ(kSequence.m_Changes.back(), "PrgWait>PrgWait");
}

// Direct control links the state to the direct-control behaviour; an actor
// that cannot move is "IMMOVABLE".
TEST_F(ActorCastStatesTest, DirectControlLinksTheBehaviour)
{
    Actor* pShell = Make("shell", 500, 500, 1);
    Lua("function actors.Actor.PrgKeys(self) rec.r = self:WSAD() or 'none'; self:Sleep() end");
    pShell->RunProgram(K("PrgKeys"), nullptr);
    EXPECT_EQ(Rec("r"), "IMMOVABLE");
    Actor* p = Make("walker", 1000, 1000, 1);
    auto* c = static_cast<CMovementController*>(p->GetMovementController());
    ASSERT_NE(c, nullptr);
    auto* pDirect = static_cast<CDirectControlBehavior*>(c->GetBehavior(MOVEBEHAVIOR_DIRECT_CONTROL, false));
    ASSERT_NE(pDirect, nullptr);
    Lua("rec.r = nil");
    p->RunProgram(K("PrgKeys"), nullptr);
    EXPECT_EQ(Rec("r"), "nil");
    EXPECT_EQ(pDirect->m_pLink, static_cast<IMoveActorState*>(State<CWSADAS>(p)));
    Lua("function actors.Actor.PrgRest(self) self:Sleep() end");
    p->RunProgram(K("PrgRest"), nullptr);
    EXPECT_EQ(pDirect->m_pLink, nullptr);
}

// W with the camera following a unit: one queued event, and the unit's input
// changes only when the queue runs it.
TEST_F(ActorCastStatesTest, FollowedUnitHearsItsKeysOnlyThroughTheQueue)
{
    Actor* p = Make("walker", 1000, 1000, 1);
    auto* c = static_cast<CMovementController*>(p->GetMovementController());
    ASSERT_NE(c, nullptr);
    Lua("function actors.Actor.PrgWSAD(self) rec.r = self:WSAD() or 'none'; self:Sleep() end");
    CLocalEventQueue kQueue;
    IEventQueue::SetCurrent(&kQueue);
    struct TQueueReset
    {
        ~TQueueReset() { IEventQueue::SetCurrent(nullptr); }
    } kQueueReset;
    CCameraController kCamera(nullptr);
    kCamera.AddMainOperators();
    kCamera.SetActive(true);
    kCamera.SetOperator(ICameraController::OPERATOR_FOLLOW);
    auto* pFollow = static_cast<CFollowCameraOperator*>(kCamera.GetActiveOperatorObject());
    pFollow->SetFollowed(p);
    ASSERT_EQ(pFollow->GetFollowedHandle(), p->GetHandle());
    auto Key = [&](const uint32_t& uId, int iKey) {
        CQInput::CEvent kEvent(&uId, iKey);
        kCamera.HandleInput(&kEvent);
    };
    Key(CQInput::KEY_DOWN, CameraKeys::KEY_W);
    Key(CQInput::KEY_DOWN, CameraKeys::KEY_W);  // a repeat: the direction stays
    ASSERT_EQ(kQueue.m_lstKept.size(), 1u);
    auto* pEvent = dynamic_cast<CDirectControlEvent*>(kQueue.m_lstKept[0]);
    ASSERT_NE(pEvent, nullptr);
    EXPECT_EQ(pEvent->m_uUnit, p->GetHandle());
    EXPECT_EQ(pEvent->m_iSideways, 0);
    EXPECT_EQ(pEvent->m_iForward, 1);
    EXPECT_FALSE(c->GetDirectControlInput().m_bActive);
    EXPECT_EQ(Rec("r"), "nil");
    kQueue.RunDue();
    EXPECT_TRUE(c->GetDirectControlInput().m_bActive);
    EXPECT_EQ(c->GetDirectControlInput().m_iForward, 1);
    EXPECT_EQ(c->GetDirectControlInput().m_iSideways, 0);
    EXPECT_NE(State<CWSADAS>(p), nullptr);
    // Releasing W sends the rest; another faction's event is ignored.
    Key(CQInput::KEY_UP, CameraKeys::KEY_W);
    kQueue.RunDue();
    EXPECT_FALSE(c->GetDirectControlInput().m_bActive);
    kQueue.m_ucPlayer = 2;
    Key(CQInput::KEY_DOWN, CameraKeys::KEY_D);
    kQueue.RunDue();
    EXPECT_FALSE(c->GetDirectControlInput().m_bActive);
}

// The heading travels in sine-table steps; the record's camera columns are
// the view (-sin, cos, 0), up +Z and right (cos, sin, 0).
TEST(DirectControlEventTest, HeadingStepsAndTheCameraColumns)
{
    const struct
    {
        float fYaw;
        int iSteps;
    } aYaws[] = {{0.0f, 0}, {90.0f, 1024}, {-90.0f, 3072}, {180.0f, 2048}, {-180.0f, 2048}, {359.99f, 0},
                 {725.0f, 57}};
    for (const auto& y : aYaws)
        EXPECT_EQ(CDirectControlEvent::HeadingFromYaw(y.fYaw), y.iSteps) << y.fYaw;
    const TDirectControlInput k = CDirectControlEvent(5, -1, 0, 1024).MakeInput();
    EXPECT_TRUE(k.m_bActive);
    EXPECT_EQ(k.m_iSideways, -1);
    const double adExpected[3][3] = {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(FixpToDouble(k.m_kCameraRotation.m[r][i]), adExpected[r][i]) << r << i;
}

// A written event reads back; a missing key or a value out of range is refused.
TEST(DirectControlEventTest, LoadRefusesMissingAndOutOfRangeFields)
{
    CDirectControlEvent kOut(7, 1, -1, 4095);
    kOut.m_ucPlayer = 1;
    CQVarList* pGood = new CQVarList;
    pGood->AddRef();
    ASSERT_TRUE(kOut.Save(*pGood));
    CDirectControlEvent kIn;
    ASSERT_TRUE(kIn.Load(*pGood));
    EXPECT_EQ(kIn.m_uUnit, 7u);
    EXPECT_EQ(kIn.m_iSideways, 1);
    EXPECT_EQ(kIn.m_iForward, -1);
    EXPECT_EQ(kIn.m_iHeading, 4095);
    pGood->Release();
    const struct
    {
        const char* pszKey;
        int iValue;  // written as the key's own type; INT32_MIN leaves it out
        bool bChar;
    } aBad[] = {{"unit", 0, false},      {"unit", INT32_MIN, false},   {"side", 2, true},     {"side", -2, true},
                {"fwd", 3, true},        {"fwd", INT32_MIN, true},     {"heading", 4096, false},
                {"heading", -1, false},  {"heading", INT32_MIN, false}};
    for (const auto& b : aBad) {
        CQVarList* pForm = new CQVarList;
        pForm->AddRef();
        ASSERT_TRUE(kOut.Save(*pForm));
        if (b.iValue == INT32_MIN)
            pForm->RemoveVar(CQSID(b.pszKey, true));
        else if (b.bChar)
            pForm->SetVar(CQSID(b.pszKey, true), char_(int8_t(b.iValue)));
        else
            pForm->SetVar(CQSID(b.pszKey, true), int_(b.iValue));
        CDirectControlEvent kBad;
        EXPECT_FALSE(kBad.Load(*pForm)) << b.pszKey << " " << b.iValue;
        pForm->Release();
    }
}

TEST(ActorUpgradeText, EntriesAddAnAmountOrAPercentage)
{
    const TFixp x50 = Fx(50);
    struct TCase
    {
        const char* pszText;
        const TFixp* pValue;
        double dExpected;
    };
    const TCase aCases[] = {{"10%", &x50, 55}, {"10", &x50, 60}, {"10", nullptr, 10}, {"10%", nullptr, 0},
                            {"-20%", &x50, 40}};
    for (const TCase& c : aCases)
        EXPECT_EQ(CUpgradeAS::ApplyUpgradeText(c.pszText, c.pValue), Fx(c.dExpected)) << c.pszText;
}

// A program that starts another from its own code runs on to its end even
// when the collector runs meanwhile.
TEST_F(ActorStatesTest, AProgramThatStartsAnotherFromItsOwnCodeRunsOn)
{
    Actor* p = Make("shell", 500, 500, 1);
    Lua("function actors.Actor.PrgNext(self) collectgarbage('collect'); rec.next = 1; self:Sleep() end"
        " function actors.Actor.PrgFirst(self) local t = {}; self:Execute('PrgNext'); collectgarbage('collect');"
        " t.x = 1; rec.after = t.x end");
    p->RunProgram(K("PrgFirst"), nullptr);
    EXPECT_EQ(Rec("next"), "1");
    EXPECT_EQ(Rec("after"), "1");
    EXPECT_EQ(Controller(p)->GetProgram(), K("PrgNext"));
    Step(p, 1);
    Lua("collectgarbage('collect')");
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CSleepAS>(p));
    EXPECT_TRUE(g_Errors.empty());
}

// Actors of a class with a table in "actors" get their program controller
// when they are made; a class without its own table gets none.
TEST_F(ActorStatesTest, ScriptedActorClassesGetAController)
{
    EXPECT_NE(Make("shell", 500, 500, 1)->GetLuaController(false), nullptr);
    // A class without a table of its own in "actors" (mobs and units have one).
    Actor* pTechnician = Make("field_technician", 900, 500, 1);
    ASSERT_NE(pTechnician, nullptr);
    EXPECT_EQ(pTechnician->GetLuaController(false), nullptr);
    EXPECT_NE(Make("critter", 1300, 500, 1)->GetLuaController(false), nullptr);
}

namespace
{
// The programs' world with the default actions and the test commands, and
// the default actor scripts.
class ActorScriptDataTest : public ActorStatesTest
{
protected:
    static std::string ActorScriptPath()
    {
        return std::string(QUANDOR_TEST_DATA) + "/../../data/db/scripts/actors/actor.lua";
    }
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/db/actions");
        std::filesystem::create_directories(strData + "/db/scripts/actors");
        std::filesystem::copy_file(strRepository + "db/actions/default.dt", strData + "/db/actions/default.dt");
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/actors/commands.dt",
                                   strData + "/db/test/commands.dt");
        std::filesystem::copy_file(ActorScriptPath(), strData + "/db/scripts/actors/actor.lua");
    }
    void SetUp() override
    {
        ActorStatesTest::SetUp();
        IActionServices::SetCurrent(&m_ActionServices);
        IEventQueue::SetCurrent(&m_Queue);
    }
    void TearDown() override
    {
        ActorStatesTest::TearDown();
        IEventQueue::SetCurrent(nullptr);
        IActionServices::SetCurrent(nullptr);
        CAction::ClearGlobalActions();
    }

    FakeActionServices m_ActionServices;
    CLocalEventQueue m_Queue;
};
}  // namespace

// ExecuteAction runs the default or the named action at once with the
// table's pairs; check-only runs nothing.
TEST_F(ActorScriptDataTest, ExecuteActionRunsAnActionAtOnce)
{
    Actor* p = Make("commander", 1000, 1000, 1);
    Actor* pEnemy = Make("commander", 3000, 1000, 2);
    ASSERT_TRUE(p && pEnemy);
    lua_pushnumber(L, static_cast<double>(p->GetHandle()));
    lua_setglobal(L, "me");
    lua_pushnumber(L, static_cast<double>(pEnemy->GetHandle()));
    lua_setglobal(L, "enemy");
    xpoint3(Fx(1500), Fx(1200), Fx(0)).ToLua(L);
    lua_setglobal(L, "P");
    Lua("function actors.Actor.PrgMove(self) self:Sleep() end function actors.Actor.PrgAttack(self) self:Sleep() end"
        " function actors.Actor.PrgRest(self) self:Sleep() end");
    struct TCase
    {
        const char* pszCall;
        const char* pszResult;
        const char* pszProgram;   // the program running afterwards
    };
    const TCase aCases[] = {
        {"nil, {pt = P, speed = 7}", "true", "PrgAttack"},
        {"'Move', {pt = P, speed = 7}", "true", "PrgMove"},
        {"'Move', {pt = P}, true", "true", "PrgRest"},
        {"nil, {pt = P}, true", "true", "PrgRest"},
        {"'Attack', {pt = P}", "none", "PrgRest"},
        {"'Nope', {pt = P}", "none", "PrgRest"},
        {"'Move', 5", "none", "PrgRest"},
        {"'Attack', {h = {h = 99999}}", "none", "PrgRest"},
        {"'Attack', {h = _ACTORS[enemy]}", "true", "PrgAttack"},
    };
    for (const TCase& c : aCases) {
        p->RunProgram(K("PrgRest"), nullptr);
        const std::string strCall =
            std::string("rec.r = tostring(actors.Actor.ExecuteAction(_ACTORS[me], ") + c.pszCall + ") or 'none')";
        Lua(strCall.c_str());
        EXPECT_EQ(Rec("r"), c.pszResult) << c.pszCall;
        EXPECT_EQ(Controller(p)->GetProgram(), K(c.pszProgram)) << c.pszCall;
    }
    // The action's own arguments and the table's pairs reach the program.
    Lua("rec.r = actors.Actor.ExecuteAction(_ACTORS[me], 'Move', {pt = P, speed = 7, skip = true})");
    CQVarObject* pArgs = Controller(p)->GetArgs();
    ASSERT_NE(pArgs, nullptr);
    xpoint3 kPoint;
    ASSERT_TRUE(pArgs->GetVar(K("pt"), kPoint));
    EXPECT_EQ(kPoint.m_axValues[0], Fx(1500));
    EXPECT_EQ(kPoint.m_axValues[1], Fx(1200));
    fixp kSpeed;
    ASSERT_TRUE(pArgs->GetVar(K("speed"), kSpeed));
    EXPECT_EQ(kSpeed.m_xValue, Fx(7));
    EXPECT_FALSE(pArgs->HasVar(K("skip")));
}

// The default idle program attacks the nearest listed enemy within sight
// and idles without one.
TEST_F(ActorScriptDataTest, TheIdleProgramAttacksAListedEnemy)
{
    Actor* p = Make("shell", 500, 500, 1);
    Actor* pFar = Make("shell", 5000, 500, 2);
    g_pWeapon = &m_Weapon;
    p->SetVar(K("range"), fixp(Fx(600)));
    CTargetList* pList = p->GetTargetList(true);
    ASSERT_NE(pList, nullptr);
    pList->AddEnemy(CTarget(pFar->GetHandle(), Vec3{Fx(5000), Fx(500), Fx(0)}, g_fixpZero, g_fixpZero), Fx(1000),
                    false);
    // Beyond the default sight of 1000 and the attack range: it idles.
    Step(p, 1);
    EXPECT_EQ(Controller(p)->GetProgram(), K("PrgIdle"));
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CIdleAS>(p));
    Actor* pNear = Make("shell", 900, 500, 2);
    pNear->SetVar(K("hull"), fixp(Fx(100)));   // a target has health
    pList->AddEnemy(CTarget(pNear->GetHandle(), Vec3{Fx(900), Fx(500), Fx(0)}, g_fixpZero, g_fixpZero), Fx(1000),
                    false);
    Step(p, 2.05);
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CFightAS>(p));
    EXPECT_EQ(p->GetAttackTarget().m_uHandle, pNear->GetHandle());
    // The enemy gone: the fight ends, and so does the program; idle again.
    pNear->SetStateBits(pNear->GetStateBits() | CMapObject::STATE_DEAD);
    Step(p, 2.1);
    Step(p, 2.15);
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CIdleAS>(p));
    EXPECT_TRUE(g_Errors.empty());
}

// The actor scripts' bytes, each line with "\r\n", go into the data
// checksum.
TEST_F(ActorScriptDataTest, TheActorScriptsCountInTheDataChecksum)
{
    std::ifstream kFile(ActorScriptPath(), std::ios::binary);
    ASSERT_TRUE(kFile.good());
    uint32_t uExpected = 0;
    std::string strLine;
    while (std::getline(kFile, strLine)) {
        strLine += "\r\n";
        for (const char c : strLine)
            uExpected += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    ASSERT_GT(uExpected, 1000u);
    const uint32_t uOld = g_uDataChecksum;
    g_uDataChecksum = 5;
    InitActorScripts(L);
    EXPECT_EQ(g_uDataChecksum, 5u + uExpected);
    g_uDataChecksum = uOld;
}

// An upgrade pays at its start, gives the cost back once when it is left
// early, and applies its entries when its time is up.
TEST_F(ActorScriptDataTest, UpgradePaysRefundsOnceAndApplies)
{
    Actor* p = Make("upgrader", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    m_pMap->GetFaction(1)->GetRes().m_iRes = 150;
    p->SetVar(K("armor"), fixp(Fx(50)));
    Lua("function actors.Actor.PrgUp(self) rec.up = self:Upgrade('Plating') or 'none'; self:Sleep() end"
        " function actors.Actor.PrgRest(self) self:Sleep() end");
    m_pMap->SetLogicTime(Fx(1));
    p->RunProgram(K("PrgUp"), nullptr);
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CUpgradeAS>(p));
    EXPECT_EQ(m_pMap->GetFaction(1)->GetRes().m_iRes, 50);
    m_pMap->SetLogicTime(Fx(2));
    fixp kProgress;
    ASSERT_TRUE(State<CUpgradeAS>(p)->GetVar(K("cur_progress"), kProgress));
    EXPECT_EQ(kProgress.m_xValue, Fx(1));
    p->RunProgram(K("PrgRest"), nullptr);
    EXPECT_EQ(m_pMap->GetFaction(1)->GetRes().m_iRes, 150);
    p->RunProgram(K("PrgRest"), nullptr);
    EXPECT_EQ(m_pMap->GetFaction(1)->GetRes().m_iRes, 150);

    // Not enough to pay: the program hears "FAIL" at once and goes on.
    m_pMap->GetFaction(1)->GetRes().m_iRes = 40;
    p->RunProgram(K("PrgUp"), nullptr);
    EXPECT_EQ(Rec("up"), "FAIL");
    EXPECT_NE(Controller(p)->GetCurrentState(), State<CUpgradeAS>(p));
    EXPECT_EQ(m_pMap->GetFaction(1)->GetRes().m_iRes, 40);

    m_pMap->GetFaction(1)->GetRes().m_iRes = 100;
    m_pMap->SetLogicTime(Fx(10));
    Lua("rec.up = nil");
    p->RunProgram(K("PrgUp"), nullptr);
    Step(p, 13.95);
    EXPECT_EQ(Rec("up"), "nil");
    Step(p, 14);
    EXPECT_EQ(Rec("up"), "OK");
    fixp kArmor, kSpeed;
    ASSERT_TRUE(p->GetVar(K("armor"), kArmor));
    EXPECT_EQ(kArmor.m_xValue, Fx(55));
    ASSERT_TRUE(p->GetVar(K("speed"), kSpeed));
    EXPECT_EQ(kSpeed.m_xValue, Fx(5));
    // Finished: nothing to give back.
    p->RunProgram(K("PrgRest"), nullptr);
    EXPECT_EQ(m_pMap->GetFaction(1)->GetRes().m_iRes, 0);
}

// WaitForAction without a waiting action sleeps as Sleep does, and wants a
// number for its duration.
TEST_F(ActorStatesTest, WaitForActionSleepsWithoutAWaitingAction)
{
    Actor* p = Make("shell", 500, 500, 1);
    ASSERT_EQ(p->GetPendingAction(), nullptr);
    Lua("function actors.Actor.PrgWait(self) self:WaitForAction(1); rec.woke = 1;"
        " rec.bad = pcall(actors.Actor.WaitForAction, self, 'soon') and 'no error' or 'error'; self:Sleep() end");
    m_pMap->SetLogicTime(Fx(1));
    p->RunProgram(K("PrgWait"), nullptr);
    EXPECT_EQ(Controller(p)->GetCurrentState(), State<CSleepAS>(p));
    Step(p, 1.95);
    EXPECT_EQ(Rec("woke"), "nil");
    Step(p, 2);
    EXPECT_EQ(Rec("woke"), "1");
    EXPECT_EQ(Rec("bad"), "error");
}

// ------------------------------------------------ program controller edges

// Starting a program with an empty name stops the running one and clears
// the target; the next update starts the idle program.
TEST_F(ActorStatesTest, AnEmptyProgramNameStopsAndTheIdleOneFollows)
{
    Actor* p = Make("shell", 500, 500, 1);
    Actor* pOther = Make("shell", 900, 500, 2);
    Lua("function actors.Actor.PrgIdle(self) rec.idle = (rec.idle or 0) + 1; self:Sleep() end"
        " function actors.Actor.PrgHold(self, args) self.onPrgEnd = function() rec.ends = (rec.ends or 0) + 1 end;"
        " self:Sleep() end");
    CQVarList* pArgs = new CQVarList;
    pArgs->AddRef();
    pArgs->SetVar(K("h"), int_(static_cast<int>(pOther->GetHandle())));
    p->RunProgram(K("PrgHold"), pArgs);
    pArgs->Release();
    ASSERT_NE(p->GetTarget(), nullptr);
    EXPECT_EQ(p->GetTarget()->m_uHandle, pOther->GetHandle());

    Controller(p)->Run(nullptr, CQSID());
    EXPECT_EQ(Rec("ends"), "1");
    EXPECT_TRUE(Controller(p)->GetProgram().IsNull());
    EXPECT_EQ(Controller(p)->GetThread(), nullptr);
    EXPECT_EQ(Controller(p)->GetCurrentState(), nullptr);
    EXPECT_TRUE(p->GetTarget() == nullptr || p->GetTarget()->m_uHandle == 0u);
    Lua(("rec.state = type(_ACTORS[" + std::to_string(p->GetHandle()) + "].state)").c_str());
    EXPECT_EQ(Rec("state"), "nil");
    EXPECT_EQ(Rec("idle"), "nil");

    // A further program does not call the cleared end hook again.
    Step(p, 1);
    EXPECT_EQ(Rec("idle"), "1");
    EXPECT_EQ(Controller(p)->GetProgram(), K("PrgIdle"));
    EXPECT_EQ(Rec("ends"), "1");
}

// A handle argument becomes the actor's table (and the target), a point
// argument the point; the save of a controller without a state names none.
TEST_F(ActorStatesTest, HandleAndPointArgumentsAndAnEmptyActiveState)
{
    Actor* p = Make("shell", 500, 500, 1);
    Actor* pOther = Make("shell", 900, 500, 2);
    Lua("function actors.Actor.PrgArgs(self, args) rec.self = self.h; rec.h = args.h.h;"
        " rec.x = args.pt.x; rec.y = args.pt.y end");
    CQVarList* pArgs = new CQVarList;
    pArgs->AddRef();
    pArgs->SetVar(K("h"), int_(static_cast<int>(pOther->GetHandle())));
    pArgs->SetVar(K("pt"), xpoint3(Fx(120), Fx(-40), Fx(0)));
    p->RunProgram(K("PrgArgs"), pArgs);
    pArgs->Release();
    EXPECT_EQ(Rec("self"), std::to_string(p->GetHandle()));
    EXPECT_EQ(Rec("h"), std::to_string(pOther->GetHandle()));
    EXPECT_EQ(Rec("x"), "120");
    EXPECT_EQ(Rec("y"), "-40");
    ASSERT_NE(p->GetTarget(), nullptr);
    EXPECT_EQ(p->GetTarget()->m_uHandle, pOther->GetHandle());

    // The program returned without a state.
    EXPECT_EQ(Controller(p)->GetCurrentState(), nullptr);
    CQVarList* pSaved = new CQVarList;
    pSaved->AddRef();
    Controller(p)->SaveState(*pSaved, false);
    sid kActive(K("unset"));
    ASSERT_TRUE(pSaved->GetVar(K("active_state"), kActive));
    EXPECT_TRUE(kActive.m_Sid.IsNull());
    pSaved->Release();
}

// A dead owner detaches the controller even with a program pending; a name
// that no class table holds is printed and starts nothing.
TEST_F(ActorStatesTest, ADeadOwnerAndAMissingProgram)
{
    Actor* p = Make("shell", 500, 500, 1);
    Lua("print = function(text) rec.printed = text end"
        " function actors.Actor.PrgIdle(self) rec.idle = 1; self:Sleep() end");
    p->RunProgram(K("PrgNowhere"), nullptr);
    EXPECT_EQ(Rec("printed"), "function not found: Actor.PrgNowhere");
    EXPECT_EQ(Controller(p)->GetCurrentState(), nullptr);

    Controller(p)->SetPending(nullptr, K("PrgIdle"));
    p->SetStateBits(p->GetStateBits() | CMapObject::STATE_DEAD);
    EXPECT_EQ(Controller(p)->Update(Fx(1)), 4);
    EXPECT_EQ(Rec("idle"), "nil");
    p->SetStateBits(p->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
    EXPECT_EQ(Controller(p)->Update(Fx(1.05)), 1);
    EXPECT_EQ(Rec("idle"), "1");
}

// An error in "onPrgSave" is reported and saves nothing: the program starts
// again with its starting arguments.
TEST_F(ActorStatesTest, AFailingSaveRestartsWithTheStartingArguments)
{
    Actor* p = Make("shell", 500, 500, 1);
    Lua("ui = { _ERROR = function(text) rec.error = text end }"
        " function actors.Actor.PrgHold(self, args) rec.starts = (rec.starts or 0) + 1; rec.v = args and args.v;"
        " self.onPrgSave = function() local t = nil; return t.field end; self:Sleep() end");
    CQVarList* pArgs = new CQVarList;
    pArgs->AddRef();
    pArgs->SetVar(K("v"), str(CQString("given")));
    m_pMap->SetLogicTime(Fx(1));
    p->RunProgram(K("PrgHold"), pArgs);
    pArgs->Release();
    TPrgSave kSave;
    ASSERT_TRUE(SavePrgState(Controller(p), kSave));
    EXPECT_NE(Rec("error"), "nil");
    EXPECT_EQ(kSave.m_iKey, 0);
    EXPECT_EQ(kSave.m_sidProgram, K("PrgHold"));
    RestorePrgState(Controller(p), kSave);
    EXPECT_EQ(Rec("starts"), "2");
    EXPECT_EQ(Rec("v"), "given");
    ReleasePrgSave(kSave);
}

// ------------------------------------------------------ actor script tables

namespace
{
// The interface's side of the actor tables: its lock depth and each posted
// event with the handle of ui.argActor at that moment.
class FakeTableUI : public IGameMapUI
{
public:
    void Lock() override { ++m_iDepth; }
    void Unlock() override { --m_iDepth; }
    void PostEvent(const char* pszName) override
    {
        lua_getglobal(m_L, "ui");
        lua_getfield(m_L, -1, "argActor");
        std::string strHandle = "none";
        if (lua_istable(m_L, -1)) {
            lua_getfield(m_L, -1, "h");
            strHandle = std::to_string(static_cast<uint32_t>(lua_tonumber(m_L, -1)));
            lua_pop(m_L, 1);
        }
        lua_pop(m_L, 2);
        m_Events.push_back(std::string(pszName) + " " + strHandle + (m_iDepth > 0 ? " locked" : " unlocked"));
    }
    void SetArgInt(const char*, int32_t) override {}
    void SetArgBool(const char*, bool) override {}
    void SetArgNil(const char*) override {}
    bool PushActorList(const char*) override { return false; }
    void AddChatLine(const CQStringW&) override {}
    void ProcessChatMessage(uint8_t, uint8_t, uint32_t, const CQStringW&, const CQStringW&) override {}
    void NotifyPauseChange(const CQStringW&, bool) override {}

    lua_State* m_L = nullptr;
    int m_iDepth = 0;
    std::vector<std::string> m_Events;
};

class ActorTablesTest : public ActorStatesTest
{
protected:
    void SetUp() override
    {
        ActorStatesTest::SetUp();
        m_UI.m_L = L;
        SetActorTableUI(&m_UI);
        Lua("ui = {}");
    }
    void TearDown() override
    {
        ActorStatesTest::TearDown();
        SetActorTableUI(nullptr);
    }
    std::string TableExpr(Actor* p, const char* pszExpr)
    {
        Lua((std::string("local t = _ACTORS[") + std::to_string(p->GetHandle()) + "] rec.v = " + pszExpr).c_str());
        return Rec("v");
    }
    FakeTableUI m_UI;
};
}  // namespace

// A class without a table falls back to actors.Actor and gets no program
// controller; the local player's units are announced under the lock with
// their table in ui.argActor, other factions' silently.
TEST_F(ActorTablesTest, TablesFallBackAndTheLocalPlayersUnitsAreAnnounced)
{
    // A technician: actors.Unit has functions of its own, actors.Technician none.
    Actor* pUnit = Make("field_technician", 500, 500, 1);
    ASSERT_NE(pUnit, nullptr);
    EXPECT_EQ(TableExpr(pUnit, "t ~= nil and t.h"), std::to_string(pUnit->GetHandle()));
    EXPECT_EQ(TableExpr(pUnit, "getmetatable(t).__index == actors.Actor"), "true");
    EXPECT_EQ(pUnit->GetLuaController(false), nullptr);
    ASSERT_EQ(m_UI.m_Events.size(), 1u);
    EXPECT_EQ(m_UI.m_Events[0], "UNIT_REGISTER " + std::to_string(pUnit->GetHandle()) + " locked");
    EXPECT_EQ(m_UI.m_iDepth, 0);

    Make("soldier", 900, 500, 2);
    Make("shell", 900, 900, 1);   // not a unit: no event
    EXPECT_EQ(m_UI.m_Events.size(), 1u);
    Lua("rec.v = ui.argActor == nil");
    EXPECT_EQ(Rec("v"), "true");

    // The notice comes while the table still exists; a second removal finds
    // none and posts nothing.
    const uint32_t hUnit = pUnit->GetHandle();
    RegisterActorScriptTable(L, *pUnit, false);
    ASSERT_EQ(m_UI.m_Events.size(), 2u);
    EXPECT_EQ(m_UI.m_Events[1], "UNIT_UNREGISTER " + std::to_string(hUnit) + " locked");
    RegisterActorScriptTable(L, *pUnit, false);
    EXPECT_EQ(m_UI.m_Events.size(), 2u);
    Lua(("rec.v = _ACTORS[" + std::to_string(hUnit) + "] == nil").c_str());
    EXPECT_EQ(Rec("v"), "true");
}

// A class with a table in actors gets its own metatable and a controller.
TEST_F(ActorTablesTest, AScriptedClassGetsItsTableAndAController)
{
    Lua("actors.Unit = { PrgIdle = function(self) rec.unit_idle = 1; self:Sleep() end }");
    Actor* pUnit = Make("soldier", 500, 500, 1);
    EXPECT_EQ(TableExpr(pUnit, "getmetatable(t).__index == actors.Unit"), "true");
    EXPECT_NE(pUnit->GetLuaController(false), nullptr);
}

TEST_F(ActorTablesTest, ActorListsAndHandles)
{
    const int iTop = lua_gettop(L);
    std::vector<Actor*> vecNone;
    EXPECT_FALSE(PushActorList(L, &vecNone, nullptr));
    EXPECT_EQ(lua_gettop(L), iTop);

    Actor* a = Make("soldier", 500, 500, 1);
    Actor* b = Make("shell", 900, 500, 1);
    Actor* c = Make("soldier", 1300, 500, 2);
    std::vector<Actor*> vecThree = {b, a, c};
    ASSERT_TRUE(PushActorList(L, &vecThree, nullptr));
    lua_setglobal(L, "list");
    EXPECT_EQ(lua_gettop(L), iTop);
    Lua(("rec.count = list.count rec.active = list.active rec.a = list[" + std::to_string(a->GetHandle()) +
         "] rec.b = list[" + std::to_string(b->GetHandle()) + "]")
            .c_str());
    EXPECT_EQ(Rec("count"), "3");
    EXPECT_EQ(Rec("active"), std::to_string(b->GetHandle()));
    EXPECT_EQ(Rec("a"), "soldier");
    EXPECT_EQ(Rec("b"), "shell");

    // Without a list: every actor of the map.
    ASSERT_TRUE(PushActorList(L, nullptr, m_pMap));
    lua_getfield(L, -1, "count");
    EXPECT_EQ(lua_tonumber(L, -1), 3.0);
    lua_settop(L, iTop);

    lua_pushnumber(L, static_cast<double>(a->GetHandle()));
    EXPECT_EQ(ReadActorHandle(L, -1), 0);
    lua_newtable(L);
    lua_pushnumber(L, 17.75);
    lua_setfield(L, -2, "h");
    EXPECT_EQ(ReadActorHandle(L, -1), 17);
    lua_pushnil(L);
    EXPECT_EQ(ReadActorHandle(L, -1), 0);
    EXPECT_EQ(ReadActorHandle(L, lua_gettop(L) + 1), 0);
    lua_settop(L, iTop);
}

// Fifty scripted units of two factions, each running its program with
// drawn timings for 2,000 steps: their state traces, states and script
// counters go into the cross-build record.
TEST_F(ActorStatesTest, FiftyScriptedUnitsTraceAlikeInEveryBuild)
{
    Lua("actors.Unit = setmetatable({}, { __index = actors.Actor })"
        " function actors.Unit.PrgIdle(self) rec.idle = (rec.idle or 0) + 1; self:Sleep(0.5) end"
        " function actors.Unit.PrgCycle(self, args)"
        "  while true do"
        "   self:Idle(args.idle)"
        "   if args.h then rec.dist = (rec.dist or 0) + self:DistTo(args.h) end"
        "   if self:Sleep(args.sleep) == nil then rec.slept = (rec.slept or 0) + 1 end"
        "   if args.stop and self:GetTime() > args.stop then return end"
        "  end"
        " end");
    DeterminismDraw kDraw(123);
    std::vector<Actor*> vecUnits;
    for (int i = 0; i < 50; ++i) {
        const int iX = 200 + kDraw.Next() % 3600;
        const int iY = 200 + kDraw.Next() % 3600;
        const int iIdle = 1 + kDraw.Next() % 40;
        const int iSleep = 1 + kDraw.Next() % 30;
        const int iPartner = kDraw.Next() % 50;
        const int iStop = kDraw.Next() % 3;
        Actor* p = Make("soldier", iX, iY, 1 + i % 2);
        ASSERT_NE(p, nullptr);
        CQVarList* pArgs = new CQVarList;
        pArgs->AddRef();
        pArgs->SetVar(K("idle"), fixp(Fx(0.05) * FixpFromInt(iIdle)));
        pArgs->SetVar(K("sleep"), fixp(Fx(0.05) * FixpFromInt(iSleep)));
        if (iPartner < i)
            pArgs->SetVar(K("h"), int_(static_cast<int>(vecUnits[static_cast<size_t>(iPartner)]->GetHandle())));
        if (iStop == 0)
            pArgs->SetVar(K("stop"), fixp(FixpFromInt(20 + i)));
        m_pMap->SetLogicTime(Fx(0));
        p->RunProgram(K("PrgCycle"), pArgs);
        pArgs->Release();
        vecUnits.push_back(p);
    }
    LogOpen("NET", "units-trace.log", 16384);
    LogFindChannel("NET")->m_uFlags |= LOG_FLAG_RING;
    LogSetRingBuffer(true);
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    SetActorStateTrace(true, true);
    uint64_t uSteps = 1469598103934665603ull;
    for (int iStep = 1; iStep <= 2000; ++iStep) {
        const TFixp xNow = Fx(0.05) * FixpFromInt(iStep);
        m_pMap->SetLogicTime(xNow);
        for (size_t i = 0; i < vecUnits.size(); ++i) {
            CLuaController* c = Controller(vecUnits[i]);
            c->Update(xNow);
            CActorState* pState = c->GetCurrentState();
            const CQString strState = pState ? pState->GetName().GetText() : CQString("-");
            const CQString strProgram = c->GetProgram().GetText();
            for (const char* psz : {strState.GetText(), strProgram.GetText()})
                for (const char* ch = psz ? psz : ""; *ch; ++ch) {
                    uSteps ^= static_cast<unsigned char>(*ch);
                    uSteps *= 1099511628211ull;
                }
        }
    }
    SetActorStateTrace(false, false);
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
    int iLines = 0;
    const uint64_t uTrace = HashNetRing(iLines);
    LogOpen("NET", nullptr, 0);
    EXPECT_GT(iLines, 100);
    // Some programs returned and the idle program took over.
    EXPECT_NE(Rec("idle"), "nil");
    EXPECT_NE(Rec("slept"), "nil");
    DeterminismRecord kRecord;
    kRecord.Add("steps", uSteps);
    kRecord.Add("trace", uTrace);
    kRecord.Add("idle", std::stoi(Rec("idle")));
    kRecord.Add("slept", std::stoi(Rec("slept")));
    ASSERT_NE(Rec("dist"), "nil");
    kRecord.Add("dist", static_cast<float>(std::stod(Rec("dist"))));
    for (Actor* p : vecUnits)
        kRecord.Add("idle_starts", State<CIdleAS>(p)->GetStartCount());
    WriteDeterminism(kRecord);
}
