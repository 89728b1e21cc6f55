// The states of single unit kinds on the actor test map: barrage and shield
// stance entered by name, the rain of fire, the officer teleport, the repair
// drone and direct control. The unit classes behind them are fakes.
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Game/Actors/ActorSpecialStates.h"
#include "Src/Game/Actors/SpecialStateHosts.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Weapons/Shield.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// The names in this text are what the tests hand to Make. Two entries decide results further down:
// guard has the shield block that the shield stance needs, and rocketeer has none but carries a
// battery of 100, against which barrage costs and drain are measured. The kinds "flyer" and
// "Guard" used below are not defined here.
const char* const kSpecialDefinitions = R"(
Actor rocketeer {
	hull = 100
	battery = 100
}
Actor guard {
	hull = 100
	shield {
		absorb = 50
	}
}
Actor rainmaker {
	hull = 10
}
Unit officer_unit {
	hull = 50
	race = "mutant"
}
Unit mender {
	hull = 100
}
)";

// self:Enter(name, ...) starts a state found by name; self:Special(kind,
// a, b) starts one of the states of the unit classes.
int TestEnter(lua_State* L)
{
    // Argument 1 is self and argument 2 the state name, so the state's own arguments begin at 3.
    // An actor or controller that is missing, or a name that finds no state, gives 0 results,
    // which the tests tell apart from a nil result by select('#').
    Actor* pActor = LuaToActor(L, 1);
    CLuaController* c = pActor ? pActor->GetLuaController(false) : nullptr;
    CDefaultAS* pState = c ? static_cast<CDefaultAS*>(c->FindStateByName(lua_tostring(L, 2))) : nullptr;
    if (!pState)
        return 0;
    // Start runs with the calling Lua state set as the controller's call state. The old pointer is
    // put back afterwards, so a call made while another is under way leaves the outer one as it
    // was.
    lua_State* pOld = c->m_pCallState;
    c->m_pCallState = L;
    const int n = pState->Start(c, L);
    c->m_pCallState = pOld;
    // Lua takes a C function's return value as its count of results, so the number from Start must
    // be passed on unchanged.
    return n;
}

// Fetches a state by the class record of T. The unchecked cast holds because the record and the
// target type come from the same template argument.
template <class T>
T* StateOf(CLuaController& c)
{
    return static_cast<T*>(c.GetState(&T::s_ClassRecord));
}

int TestSpecial(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    CLuaController* c = pActor ? pActor->GetLuaController(false) : nullptr;
    if (!c)
        return 0;
    // The kind must be a string: lua_tostring gives null for other types such as nil or a table,
    // and std::string cannot be built from null.
    const std::string strKind = lua_tostring(L, 2);
    lua_State* pOld = c->m_pCallState;
    c->m_pCallState = L;
    // A kind that matches no branch leaves this at 0, so the script sees a call without results.
    int n = 0;
    // Handles travel as Lua numbers. lua_tonumber gives 0 for a value that is no number, so a
    // missing handle reaches Start as handle 0, the same value the test for a rain without a
    // source passes on purpose.
    if (strKind == "rain")
        n = StateOf<CRainOfFireAS>(*c)->Start(c, static_cast<uint32_t>(lua_tonumber(L, 3)));
    else if (strKind == "teleport")
        n = StateOf<CTeleportOfficerAS>(*c)->Start(c, static_cast<int>(lua_tonumber(L, 3)), lua_tostring(L, 4));
    else if (strKind == "bird")
        n = StateOf<CBirdAS>(*c)->Start(c, static_cast<uint32_t>(lua_tonumber(L, 3)), Fx(lua_tonumber(L, 4)));
    else if (strKind == "drone")
        n = StateOf<CRepairDroneAS>(*c)->Start(c, static_cast<uint32_t>(lua_tonumber(L, 3)));
    c->m_pCallState = pOld;
    return n;
}

// Hands out whatever the test wrote into m_kParams and reports success each time. The owner handle
// is kept apart from the source object, so a test can see for which of the two the effects are
// created.
class FakeRain : public IRainOfFire
{
public:
    bool GetParams(TRainOfFireParams& kOut) override
    {
        kOut = m_kParams;
        return true;
    }
    uint32_t GetOwnerHandle() override { return m_hOwner; }
    TRainOfFireParams m_kParams;
    uint32_t m_hOwner = 0;
};

// A drone with fixed timings: 60 seconds to live, a tick of 2 seconds and a heal radius of 300.
// The tests steer it through the owner handle and m_hFound, the answer to a target search, and
// read back the chosen target and the repair count.
class FakeDrone : public IRepairDrone
{
public:
    uint32_t GetOwnerHandle() override { return m_hOwner; }
    TFixp GetTimeToLive() override { return Fx(60); }
    TFixp GetTickTime() override { return Fx(2); }
    TFixp GetHealRadius() override { return Fx(300); }
    bool IsFinished() override { return false; }
    uint32_t GetTargetHandle() override { return m_hTarget; }
    void ClearTarget() override { m_hTarget = 0; }
    void SetTarget(uint32_t h) override
    {
        m_hTarget = h;
        ++m_iRetargets;
    }
    // Counts the call and leaves the actor's hull alone, so health in the drone tests changes only
    // where a test sets cur_hull.
    void Repair(Actor&) override { ++m_iRepairs; }
    uint32_t FindTargets() override { return m_hFound; }
    uint32_t m_hOwner = 0;
    uint32_t m_hTarget = 0;
    uint32_t m_hFound = 0;
    int m_iRetargets = 0;
    int m_iRepairs = 0;
};

class FakeFlock : public IBirdsFlock
{
public:
    Vec3 GetTarget() override { return m_kTarget; }
    void SetTarget(const Vec3& k) override { m_kTarget = k; }
    TFixp GetLeaveTime() override { return m_xLeave; }
    Vec3 m_kTarget{};
    // With -1 the leave time lies behind the logic times used here, and the flock counts as
    // leaving. A test that wants it to stay sets a time ahead of its steps, such as 100 against a
    // step at 2.
    TFixp m_xLeave = Fx(-1);
};

// Plain values behind the bird interface. Because the members have defaults, assigning a fresh
// FakeBird clears what the last case set, including the flock pointer.
class FakeBird : public IBird
{
public:
    int GetMode() override { return m_iMode; }
    int GetSubMode() override { return m_iSubMode; }
    IBirdsFlock* GetFlock() override { return m_pFlock; }
    Vec3 GetOffset() override { return m_kOffset; }
    Vec3 GetWaypoint() override { return m_kWaypoint; }
    void SetWaypoint(const Vec3& k) override { m_kWaypoint = k; }
    TFixp GetTimeValue() override { return m_xTime; }
    bool IsBelowHigh() override { return m_bBelowHigh; }
    bool IsBelowLow() override { return m_bBelowLow; }
    int m_iMode = 0;
    int m_iSubMode = 0;
    IBirdsFlock* m_pFlock = nullptr;
    Vec3 m_kOffset{};
    Vec3 m_kWaypoint{};
    TFixp m_xTime{};
    bool m_bBelowHigh = false;
    bool m_bBelowLow = false;
};

// Stands in for the game services that the special states call, and logs or answers from plain
// members. Bird, rain and drone are found by comparing object addresses, so an object counts as
// one of them just while the matching pointer names it; a null pointer matches no object.
class FakeHosts : public ISpecialStateHosts
{
public:
    IBird* FindBird(CMapObject& k) override { return &k == m_pBirdObject ? &m_Bird : nullptr; }
    IRainOfFire* FindRainOfFire(CMapObject& k) override { return &k == m_pRainObject ? &m_Rain : nullptr; }
    IRepairDrone* FindRepairDrone(CMapObject& k) override { return &k == m_pDroneObject ? &m_Drone : nullptr; }
    int CountAttendingDrones(Actor&) override { return m_nDrones; }
    TFixp GetModelTiming(const CQString& strModel, CQSID& sidMapAnim) override
    {
        sidMapAnim = CQSID();
        // A named model lasts one second and an empty name takes no time. The rain test relies on
        // this: a launch model moves the earliest strike from 10.5 to 11.5.
        return strModel.IsEmpty() ? TFixp{} : Fx(1);
    }
    void PlayModel(const CQString& strModel, const Vec3&) override { m_Played.emplace_back(strModel.GetText()); }
    void CreateEffect(CMapObject& kCreator, const CQSID& sidEffect, const Vec3&) override
    {
        // The entry joins effect name and creator handle, for example "Burn@12" for a creator with
        // handle 12, so one string comparison checks both.
        m_Effects.push_back(sidEffect.GetText().GetText() + std::string("@") + std::to_string(kCreator.GetHandle()));
    }
    // A slot is taken as soon as its key exists, even with a null actor. Reading m_Slots with
    // square brackets would therefore occupy a free slot.
    bool IsOfficerSlotTaken(Actor&, int iSlot) override { return m_Slots.count(iSlot) != 0; }
    bool GetUnitCost(const CQString&, int& iRes, int& iPoints) override
    {
        iRes = m_iCost;
        iPoints = 0;
        return true;
    }
    // Just stock number 1 holds anything; other numbers read 0.
    int GetStock(Actor&, int iWhich) override { return iWhich == 1 ? m_iStock : 0; }
    // A refund adds the same amount that a payment takes: 500 less 100 is 400, and the refund
    // restores 500. The points argument is ignored, in line with the zero points of GetUnitCost.
    void PayCost(Actor&, int iRes, int, bool bRefund) override { m_iStock += bRefund ? iRes : -iRes; }
    Actor* BringOfficer(Actor&, int iSlot, const CQString&) override
    {
        // Storing the officer makes the slot count as taken from here on. m_pOfficer must be set
        // beforehand, or the slot is filled with null and null is returned.
        m_Slots[iSlot] = m_pOfficer;
        return m_pOfficer;
    }

    CMapObject* m_pBirdObject = nullptr;
    FakeBird m_Bird;
    CMapObject* m_pRainObject = nullptr;
    CMapObject* m_pDroneObject = nullptr;
    FakeRain m_Rain;
    FakeDrone m_Drone;
    int m_nDrones = 0;
    std::vector<std::string> m_Played;
    std::vector<std::string> m_Effects;
    std::map<int, Actor*> m_Slots;
    int m_iCost = 100;
    int m_iStock = 500;
    Actor* m_pOfficer = nullptr;
};

// Fixture for the tests on the actor map. It installs the fake hosts and the event recorder, and
// adds Enter and Special to the Lua actor class so that scripts can start states which the tests
// then drive with Step.
class SpecialStatesTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kSpecialDefinitions; }
    void SetUp() override
    {
        // The base set-up comes first because the Lua state and the actors table used below have
        // to exist by then.
        ScriptedActorFixture::SetUp();
        ISpecialStateHosts::SetCurrent(&m_Hosts);
        IUIEvents::SetCurrent(&m_Events);
        lua_register(L, "TestEnter", &TestEnter);
        lua_register(L, "TestSpecial", &TestSpecial);
        Lua("function actors.Actor.Enter(self, ...) return TestEnter(self, ...) end;"
            "function actors.Actor.Special(self, ...) return TestSpecial(self, ...) end");
    }
    void TearDown() override
    {
        // The current pointers are cleared before the base tears down, so nothing it ends can
        // reach the fakes through them. It also keeps a pointer to m_Hosts, a member of this test
        // object, from outliving it.
        ISpecialStateHosts::SetCurrent(nullptr);
        IUIEvents::SetCurrent(nullptr);
        ScriptedActorFixture::TearDown();
    }
    CLuaController* Controller(Actor* p) { return p->GetLuaController(true); }
    // Takes an absolute time, not a difference. The map's logic time is set first and the
    // controller gets the same value, so a state that reads either one sees the same moment.
    void Step(Actor* p, double dTime)
    {
        m_pMap->SetLogicTime(Fx(dTime));
        Controller(p)->Update(Fx(dTime));
    }
    // A plain controller with that id and optional "shoot_drain".
    CWorldObject::CController* AddController(Actor* p, const char* pszId, bool bActive, double dDrain = -1)
    {
        auto* c = new CWorldObject::CController;
        // The local reference keeps the controller alive through Attach and the set-up. After the
        // Release at the end the returned pointer is borrowed: it is valid as long as the actor
        // keeps the controller, and callers must not release it.
        c->AddRef();
        CQVarList* pParams = new CQVarList;
        pParams->AddRef();
        // A negative drain, the default, leaves the parameter out altogether, while 0 would write
        // it.
        if (dDrain >= 0)
            pParams->SetVar(K("shoot_drain"), fixp(Fx(dDrain)));
        EXPECT_TRUE(c->Attach(p, pParams));
        pParams->Release();
        c->SetId(K(pszId));
        c->SetActive(bActive);
        c->Release();
        return c;
    }
    bool Active(Actor* p, const char* pszId) { return p->FindControllerById(K(pszId))->IsActive(); }
    int HoldFire(Actor* p)
    {
        // The start value -1 differs from the 0 and 1 the tests expect, so a value that was not
        // read cannot pass for either.
        int i = -1;
        p->GetInt(K("hold_fire"), i);
        return i;
    }

    FakeHosts m_Hosts;
};
}  // namespace

// ---------------------------------------------------------------- barrage

TEST_F(SpecialStatesTest, BarrageEndsWhenItsTimeOrRocketsRunOut)
{
    struct TCase
    {
        const char* pszName;
        double dDuration;   // < 0: no "barrage_duration"
        int iEnd;           // 0 drained power, 1 rockets off, 2 time up
    };
    // The barrage starts at 1 in each case and is still running at 2. The first two cases have no
    // duration and end at 2.5 through power or rockets; the timed one ends at 1 + 3 = 4.
    const TCase aCases[] = {
        {"drained", -1, 0},
        {"switched_off", -1, 1},
        {"timed", 3, 2},
    };
    for (const TCase& k : aCases) {
        SCOPED_TRACE(k.pszName);
        Actor* p = Make("rocketeer", 1000, 1000, 1);
        AddController(p, "weapon", true);
        CWorldObject::CController* pRockets = AddController(p, "rockets", false, 10);
        if (k.dDuration >= 0)
            p->SetVar(K("barrage_duration"), fixp(Fx(k.dDuration)));
        m_pMap->SetLogicTime(Fx(1));
        // While the state runs, the script is suspended inside Enter and rec.r stays unset, which
        // Rec reports as "nil". Once the script resumes without a value, 'or' turns that into
        // "none". The tests below read their results the same way.
        Run(p, "rec.r = self:Enter('barrage', {1500, 1000, 0}) or 'none'");
        EXPECT_EQ(Rec("r"), "nil");
        EXPECT_FALSE(Active(p, "weapon"));
        EXPECT_TRUE(Active(p, "rockets"));
        // The Lua table becomes the attack target as a bare point: x is 1500 and the handle is 0,
        // so no actor is targeted.
        EXPECT_EQ(p->GetAttackTarget().m_kPoint.x, Fx(1500));
        EXPECT_EQ(p->GetAttackTarget().m_uHandle, 0u);
        Step(p, 2);
        EXPECT_EQ(Rec("r"), "nil") << "the barrage goes on";
        // The rockets were added with a shoot_drain of 10, so a power of 9 is less than what one
        // shot takes.
        if (k.iEnd == 0)
            p->SetVar(K("cur_power"), fixp(Fx(9)));
        else if (k.iEnd == 1)
            pRockets->SetActive(false);
        Step(p, k.iEnd == 2 ? 4 : 2.5);
        EXPECT_EQ(Rec("r"), "none");
        // Ending undoes the barrage: the weapon is back, the rockets off.
        EXPECT_TRUE(Active(p, "weapon"));
        EXPECT_FALSE(Active(p, "rockets"));
        // Once the barrage has ended, the target's x no longer holds 1500 but the value with
        // exactly these bits, so the check compares bits and not a rounded number.
        EXPECT_EQ(p->GetAttackTarget().m_kPoint.x, FixpFromBits(0x7F7FFFFFu));
        // The record is emptied so that the next case's check for "nil" cannot read this case's
        // "none", and the actor is ended because the next one is made at the same spot.
        Lua("rec = {}");
        End(p);
    }
}

TEST_F(SpecialStatesTest, BarrageTooDearFailsAndCancelsNothing)
{
    Actor* p = Make("rocketeer", 1000, 1000, 1);
    AddController(p, "weapon", true);
    AddController(p, "rockets", false);
    // The battery holds 100, so a cost of 150 cannot be paid. The barrage must fail at once, and
    // the power check below shows that no part of the cost was taken.
    p->SetVar(K("barrage_cost"), fixp(Fx(150)));
    Run(p, "rec.r = self:Enter('barrage', {1500, 1000, 0}) or 'none'");
    EXPECT_EQ(Rec("r"), "FAIL");
    EXPECT_EQ(p->GetCurPower(), Fx(100));
    // Replacing the barrage that never ran leaves the controllers alone.
    Run(p, "rec.s = 1");
    EXPECT_TRUE(Active(p, "weapon"));
    EXPECT_FALSE(Active(p, "rockets"));
    // An unreadable point: no results, nothing changed.
    Run(p, "rec.n = select('#', self:Enter('barrage', 'nowhere'))");
    EXPECT_EQ(Rec("n"), "0");
    EXPECT_TRUE(Active(p, "weapon"));
    // A state that is not entered by name is not found.
    Run(p, "rec.m = select('#', self:Enter('CSleepAS'))");
    EXPECT_EQ(Rec("m"), "0");
}

TEST_F(SpecialStatesTest, ShieldStanceRaisesTheDefinitionsShieldUntilReplaced)
{
    Actor* p = Make("guard", 1000, 1000, 1);
    Run(p, "rec.r = self:Enter('shield_stance') or 'none'");
    EXPECT_EQ(Rec("r"), "nil");
    // A shield controller is present now although this actor was made without one: the stance
    // attached it from the shield block of the definition. Replacing the program below has to
    // remove it again.
    auto* pShield = CShieldController::DynamicCast(p->FindController(&CShieldController::s_ClassRecord));
    ASSERT_NE(pShield, nullptr);
    EXPECT_EQ(HoldFire(p), 1);
    Step(p, 100);
    EXPECT_EQ(Rec("r"), "nil") << "the stance lasts until it is replaced";
    Run(p, "rec.s = 1");
    EXPECT_EQ(p->FindController(&CShieldController::s_ClassRecord), nullptr);
    EXPECT_EQ(HoldFire(p), 0);

    Actor* pBare = Make("rocketeer", 2000, 1000, 1);
    // The rocketeer has no shield block, so the stance refuses with zero results and attaches
    // nothing.
    Run(pBare, "rec.n = select('#', self:Enter('shield_stance'))");
    EXPECT_EQ(Rec("n"), "0");
    EXPECT_EQ(pBare->FindController(&CShieldController::s_ClassRecord), nullptr);
}

// A unit with a shield of its own keeps it when the stance ends.
TEST_F(SpecialStatesTest, ShieldStanceTakesOffOnlyTheShieldItRaised)
{
    Actor* p = Make("Guard", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    // Collects the shield controllers as pointers, in the order the actor lists them. Comparing
    // two such lists proves that the same object survived, which a count of one could not show.
    const auto Shields = [p] {
        std::vector<CWorldObject::CController*> vecOut;
        for (const CWorldObject::TControllerEntry& e : p->GetControllers())
            if (CShieldController::DynamicCast(e.m_pController))
                vecOut.push_back(e.m_pController);
        return vecOut;
    };
    const std::vector<CWorldObject::CController*> vecOwn = Shields();
    ASSERT_EQ(vecOwn.size(), 1u);
    Run(p, "rec.r = self:Enter('shield_stance') or 'none'");
    EXPECT_EQ(Rec("r"), "nil");
    // The stance adds a second shield beside the actor's own and does not reuse the first, so its
    // end must pick the right one of the two.
    EXPECT_EQ(Shields().size(), 2u);
    EXPECT_EQ(HoldFire(p), 1);
    Run(p, "rec.s = 1");
    EXPECT_EQ(Shields(), vecOwn);
    EXPECT_EQ(HoldFire(p), 0);
}

// ------------------------------------------------------------------ bird

TEST_F(SpecialStatesTest, ABirdEndsByTimeHeightOrItsFlocksExit)
{
    Actor* p = Make("flyer", 1000, 1000, 1);
    FakeFlock kFlock;
    FakeBird& kBird = m_Hosts.m_Bird;
    Global("me", p);
    // Not a bird: "FAIL" at the first step.
    m_pMap->SetLogicTime(Fx(1));
    // No object is named as the bird yet, so FindBird gives null. The start itself still suspends
    // the script, and the failure shows at the following step.
    Run(p, "rec.r = self:Special('bird', me, 30) or 'none'");
    Step(p, 1.05);
    EXPECT_EQ(Rec("r"), "FAIL");

    struct TCase
    {
        const char* pszName;
        int iMode;
        int iSubMode;
        bool bHigh;
        bool bLow;
        double dTimeValue;
        double dStep;
        const char* pszResult;
    };
    // Each case starts at 1 with a duration of 30, so "time_up" steps to 31. The same height flag
    // ends the bird in sub mode 0 but not in 1, where the low flag is needed. A time value of 5 is
    // ahead of the step at 2 and ends it; 1.5 is already behind and does not.
    const TCase aCases[] = {
        {"time_up", 1, 1, true, false, 0, 31, "OK"},
        {"high_in_sub_mode_0", 1, 0, true, false, 0, 2, "OK"},
        {"high_in_sub_mode_1", 1, 1, true, false, 0, 2, "nil"},
        {"low_in_sub_mode_1", 1, 1, false, true, 0, 2, "OK"},
        {"own_time_ahead", 1, 1, false, false, 5, 2, "OK"},
        {"own_time_passed", 1, 1, false, false, 1.5, 2, "nil"},
    };
    m_Hosts.m_pBirdObject = p;
    for (const TCase& k : aCases) {
        SCOPED_TRACE(k.pszName);
        // kBird refers to the bird inside m_Hosts, so this assignment resets that object in place
        // and no flag leaks from one case into the next.
        kBird = FakeBird();
        kBird.m_iMode = k.iMode;
        kBird.m_iSubMode = k.iSubMode;
        kBird.m_bBelowHigh = k.bHigh;
        kBird.m_bBelowLow = k.bLow;
        kBird.m_xTime = Fx(k.dTimeValue);
        Lua("rec = {}");
        m_pMap->SetLogicTime(Fx(1));
        Run(p, "rec.r = self:Special('bird', me, 30) or 'none'");
        Step(p, k.dStep);
        EXPECT_EQ(Rec("r"), k.pszResult);
    }

    // Near its flock's target with the flock leaving: "PROCEED_EXIT".
    kBird = FakeBird();
    kBird.m_pFlock = &kFlock;
    // Target (990, 1000) plus offset (10, 0) is (1000, 1000), just where the bird stands. The
    // distance is measured with the offset included, while the waypoint at x 3000 is far off.
    kFlock.m_kTarget = Vec3{Fx(990), Fx(1000), Fx(0)};
    kBird.m_kOffset = Vec3{Fx(10), Fx(0), Fx(0)};
    kBird.m_kWaypoint = Vec3{Fx(3000), Fx(1000), Fx(0)};
    Lua("rec = {}");
    m_pMap->SetLogicTime(Fx(1));
    Run(p, "rec.r = self:Special('bird', me, 30) or 'none'");
    Step(p, 2);
    EXPECT_EQ(Rec("r"), "PROCEED_EXIT");
}

// A flock that stays gets the farthest of four border points from its old
// target, drawn y, x, y, x; a point sharing a coordinate with the old
// target does not count.
TEST_F(SpecialStatesTest, AStayingFlockFliesToTheFarthestBorderPoint)
{
    // One side length serves for both axes, which is why the map must be square. The bound of 400
    // comes from the corner case: the squared distance to (side, side/2) exceeds that to (0, side)
    // by side * side / 4 - 100 * side, which is positive above 400.
    const double dSide = FixpToDouble(m_pMap->GetWorldWidthExact());
    ASSERT_GT(dSide, 400.0);
    ASSERT_EQ(m_pMap->GetWorldHeightExact(), m_pMap->GetWorldWidthExact());
    ScriptedRandom kRandom;
    // Fractions 1/2, 0, 1/4 and 1 of the side.
    kRandom.m_Values = {500000u, 0u, 250000u, 1000000u};
    m_pMap->ScriptRandom(&kRandom);
    Actor* p = Make("flyer", 1000, 1000, 1);
    FakeFlock kFlock;
    kFlock.m_xLeave = Fx(100);
    FakeBird& kBird = m_Hosts.m_Bird;
    m_Hosts.m_pBirdObject = p;
    kBird.m_pFlock = &kFlock;
    kBird.m_kOffset = Vec3{Fx(10), Fx(20), Fx(0)};
    struct TCase
    {
        const char* pszName;
        double x, y;             // the old target; the bird is at it plus the offset
        double dWantX, dWantY;   // in sides
    };
    // From (100, 100): (side, side/2) beats (0, side), (0, side/4) and
    // (side, 0) once the side is above 400. From (side, 300) the first
    // point shares x and (0, side) is the farthest of the rest.
    const TCase aCases[] = {{"corner", 100, 100, 1.0, 0.5}, {"on_the_east_border", dSide, 300, 0.0, 1.0}};
    Global("me", p);
    for (const TCase& k : aCases) {
        SCOPED_TRACE(k.pszName);
        // Both cases expect the same four candidate points and exactly four draws, so the draw
        // count starts again at 0.
        kRandom.m_iDraws = 0;
        kFlock.m_kTarget = Vec3{Fx(k.x), Fx(k.y), Fx(7)};
        // The bird is put at the flock's target plus its offset of (10, 20), so it has already
        // arrived and the step has to choose a new target.
        p->SetPos(Vec3{Fx(k.x + 10), Fx(k.y + 20), Fx(0)});
        kBird.m_kWaypoint = Vec3{Fx(k.x + 500), Fx(k.y + 20), Fx(0)};
        Lua("rec = {}");
        m_pMap->SetLogicTime(Fx(1));
        Run(p, "rec.r = self:Special('bird', me, 30) or 'none'");
        Step(p, 2);
        EXPECT_EQ(Rec("r"), "nil");
        EXPECT_EQ(kRandom.m_iDraws, 4);
        EXPECT_NEAR(FixpToDouble(kFlock.m_kTarget.x), k.dWantX * dSide, 1e-3 * dSide);
        EXPECT_NEAR(FixpToDouble(kFlock.m_kTarget.y), k.dWantY * dSide, 1e-3 * dSide);
        // The new border point replaces x and y alone; the flock keeps its height. The bird's
        // waypoint then follows as the new target plus its own offset.
        EXPECT_EQ(kFlock.m_kTarget.z, Fx(7));
        EXPECT_EQ(kBird.m_kWaypoint.x, kFlock.m_kTarget.x + Fx(10));
        EXPECT_EQ(kBird.m_kWaypoint.y, kFlock.m_kTarget.y + Fx(20));
    }
    // The generator is a local of this test, so the map must let go of it before it goes out of
    // scope.
    m_pMap->ScriptRandom(nullptr);
}

// ----------------------------------------------------------- rain of fire

TEST_F(SpecialStatesTest, RainOfFireQueuesTheLaunchAndTheStrikes)
{
    struct TCase
    {
        const char* pszName;
        bool bLaunchModel;
        bool bStrikeModel;
        size_t uQueued;
    };
    // The count is one launch plus three strikes, less whatever has no model: 1 + 3 = 4, then 3.
    // Without strike models nothing is queued, even though three strikes and an effect are asked
    // for.
    const TCase aCases[] = {
        {"both", true, true, 4},
        {"no_launch_model", false, true, 3},
        {"no_models", false, false, 0},
    };
    for (const TCase& k : aCases) {
        SCOPED_TRACE(k.pszName);
        Actor* pSource = Make("rainmaker", 1000, 1000, 1);
        Actor* pOwner = Make("rocketeer", 1200, 1000, 1);
        m_Hosts.m_pRainObject = pSource;
        m_Hosts.m_Rain.m_hOwner = pOwner->GetHandle();
        TRainOfFireParams& kParams = m_Hosts.m_Rain.m_kParams;
        // kParams refers to the parameters held by m_Hosts, which outlive the case, so they are
        // reset before the models of this case are filled in.
        kParams = TRainOfFireParams();
        // Equal lower and upper bounds take the chance out of the number of strikes and the first
        // delay. Radius and strike delay keep a real range, so those are checked against bounds
        // and not exact values.
        kParams.m_aiCount[0] = kParams.m_aiCount[1] = 3;
        kParams.m_afRadius[0] = Fx(100);
        kParams.m_afRadius[1] = Fx(200);
        kParams.m_afStrikeDelay[1] = Fx(1);
        kParams.m_afFirstDelay[0] = kParams.m_afFirstDelay[1] = Fx(0.5);
        if (k.bLaunchModel)
            kParams.m_vecLaunchModels = {CQString("launch.nif")};
        if (k.bStrikeModel)
            kParams.m_vecStrikeModels = {CQString("strike_a.nif"), CQString("strike_b.nif")};
        kParams.m_vecStrikeEffects = {K("Burn")};
        m_Hosts.m_Played.clear();
        m_Hosts.m_Effects.clear();
        m_pMap->SetLogicTime(Fx(10));
        Global("src", pSource);
        Run(pSource, "rec.r = self:Special('rain', src) or 'none'");
        EXPECT_EQ(Rec("r"), "nil");
        CRainOfFireAS* pState = StateOf<CRainOfFireAS>(*Controller(pSource));
        ASSERT_EQ(pState->GetEvents().size(), k.uQueued);
        for (const TRainOfFireEvent& e : pState->GetEvents()) {
            if (e.m_strModel.Equals("launch.nif"))
                continue;
            // Each strike lies within the radius range of the centre.
            const double dx = FixpToDouble(e.m_kPos.x) - 1000.0;
            const double dy = FixpToDouble(e.m_kPos.y) - 1000.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            // The tenth of a unit on either side of 100 and 200 leaves room for rounding in the
            // strike position.
            EXPECT_GE(d, 99.9);
            EXPECT_LE(d, 200.1);
            // The rain starts at 10 and waits a first delay of 0.5; a launch model adds its one
            // second, so strikes come no earlier than 11.5 with it and 10.5 without.
            EXPECT_GE(FixpToDouble(e.m_fFireTime), 10.0 + 0.5 + (k.bLaunchModel ? 1.0 : 0.0));
        }
        if (!k.bStrikeModel) {
            // Only strikes raise the last end time: the first later step ends it.
            Step(pSource, 10.05);
            EXPECT_EQ(Rec("r"), "OK");
        } else {
            Step(pSource, 11.5);
            // Even if the three strike delays of up to one second added up, the last strike would
            // start by 10 + 1 + 0.5 + 3 = 14.5 and its model end by 15.5, so at 20 the whole queue
            // is done.
            Step(pSource, 20);
            EXPECT_EQ(Rec("r"), "OK");
            EXPECT_EQ(m_Hosts.m_Played.size(), k.uQueued);
            // The effects land for the owner of the rain-of-fire object.
            const std::string strBurn = "Burn@" + std::to_string(pOwner->GetHandle());
            // Three entries for three strikes: the launch, where there is one, is played as a
            // model but creates no effect.
            EXPECT_EQ(std::count(m_Hosts.m_Effects.begin(), m_Hosts.m_Effects.end(), strBurn), 3);
        }
        Lua("rec = {}");
        End(pSource);
        End(pOwner);
    }
}

TEST_F(SpecialStatesTest, RainOfFireWithoutASourceReturnsNothing)
{
    Actor* p = Make("rainmaker", 1000, 1000, 1);
    Run(p, "rec.n = select('#', self:Special('rain', 0))");
    EXPECT_EQ(Rec("n"), "0");
}

// ------------------------------------------------------- officer teleport

TEST_F(SpecialStatesTest, TeleportOfficerWithAllSlotsTakenIsAnInvalidSlot)
{
    Actor* p = Make("rocketeer", 1000, 1000, 1);
    // Slots 0 to 9 are the whole range, and a slot of -1 asks for a free one. With all ten taken
    // the request fails before any stock is spent.
    for (int i = 0; i < 10; ++i)
        m_Hosts.m_Slots[i] = p;
    Run(p, "rec.r = self:Special('teleport', -1, 'officer_unit') or 'none'");
    EXPECT_EQ(Rec("r"), "INVALID_SLOT");
    EXPECT_EQ(m_Hosts.m_iStock, 500);
    // Slot 4 is free again, so the slot no longer stops the request. The cost of 600 against a
    // stock of 500 does, and the stock stays untouched.
    m_Hosts.m_Slots.erase(4);
    m_Hosts.m_iCost = 600;
    Run(p, "rec.r = self:Special('teleport', -1, 'officer_unit') or 'none'");
    EXPECT_EQ(Rec("r"), "NOT_RES");
    EXPECT_EQ(m_Hosts.m_iStock, 500);
}

TEST_F(SpecialStatesTest, TeleportOfficerCancelRefundsAndCompletionEnds)
{
    // The actors made below for player 1 belong to the local player, so their teleports post
    // interface events. The actor of player 2 at the end must post none.
    m_Services.m_iLocalSlot = 1;
    Actor* p = Make("rocketeer", 1000, 1000, 1);
    m_Hosts.m_pOfficer = Make("officer_unit", 1100, 1000, 1);
    m_Hosts.m_Slots[0] = p;
    m_pMap->SetLogicTime(Fx(5));
    Run(p, "rec.r = self:Special('teleport', -1, 'officer_unit') or 'none'");
    CTeleportOfficerAS* pState = StateOf<CTeleportOfficerAS>(*Controller(p));
    // Slot 0 is taken, so -1 resolves to slot 1. The events count slots from one, which is why
    // they carry argSlot=2 here and argSlot=4 for slot 3.
    EXPECT_EQ(pState->GetSlot(), 1);
    EXPECT_EQ(m_Hosts.m_iStock, 400);
    Step(p, 7.5);
    TFixp xElapsed{};
    EXPECT_TRUE(pState->GetFixp(K("cur_progress"), xElapsed));
    // Started at 5 and stepped to 7.5, so 2.5 seconds have passed. The event's argValue of 25 at
    // this point fits a run of ten seconds.
    EXPECT_EQ(xElapsed, Fx(2.5));
    // Cancelled while it runs: the cost comes back.
    Run(p, "rec.s = 1");
    EXPECT_EQ(m_Hosts.m_iStock, 500);
    // Asserted because the lines below index the list. It is a lower bound, so further progress
    // events between the first two and the last do not matter.
    ASSERT_GE(m_Events.m_Events.size(), 3u);
    EXPECT_EQ(m_Events.m_Events[0], "UNIT_TELEPORTOFFICER argAction=BEGIN argSlot=2");
    EXPECT_EQ(m_Events.m_Events[1], "UNIT_TELEPORTOFFICER argAction=PROGRESS argSlot=2 argValue=25");
    EXPECT_EQ(m_Events.m_Events.back(), "UNIT_TELEPORTOFFICER argAction=CANCEL argSlot=2");

    m_Events.m_Events.clear();
    Run(p, "rec.r = self:Special('teleport', 3, 'officer_unit') or 'none'");
    EXPECT_EQ(m_Hosts.m_iStock, 400);
    // The second teleport began at 7.5, so ten seconds are over at 17.5 and a step to 18 lies past
    // its end.
    Step(p, 18);
    EXPECT_EQ(Rec("r"), "none");
    EXPECT_EQ(m_Hosts.m_Slots[3], m_Hosts.m_pOfficer);
    EXPECT_TRUE(pState->IsDone());
    // Completion posts the end and keeps the payment.
    EXPECT_EQ(m_Events.m_Events.back(), "UNIT_TELEPORTOFFICER argAction=END argSlot=4");
    EXPECT_EQ(m_Hosts.m_iStock, 400);

    // Another player's teleport tells the local interface nothing.
    m_Events.m_Events.clear();
    Actor* pOther = Make("rocketeer", 3000, 1000, 2);
    Run(pOther, "rec.o = self:Special('teleport', 5, 'officer_unit') or 'none'");
    Step(pOther, 19);
    EXPECT_TRUE(m_Events.m_Events.empty());
}

// ----------------------------------------------------------- repair drone

TEST(RepairDroneNeed, HealthBandsCallForDrones)
{
    struct TCase
    {
        double dRatio;
        int nDrones;
        bool bNeeds;
    };
    // The samples show three bands: 0.75 accepts one drone, 0.3 accepts two and 0.1 accepts three.
    // The band edges 0.5 and 0.25 belong to no band and call for none even when no drone attends,
    // and neither does full health.
    const TCase aCases[] = {
        {0.5, 0, false}, {0.75, 0, true}, {0.75, 1, false}, {0.3, 1, true},
        {0.3, 2, false}, {0.25, 0, false}, {0.1, 2, true}, {0.1, 3, false}, {1.0, 0, false},
    };
    for (const TCase& k : aCases)
        EXPECT_EQ(CRepairDroneAS::OwnerNeedsDrone(Fx(k.dRatio), k.nDrones), k.bNeeds)
            << k.dRatio << " with " << k.nDrones;
}

TEST_F(SpecialStatesTest, RepairDroneFliesToItsOwnerOrRepairsItsTarget)
{
    Actor* pOwner = Make("mender", 1000, 1000, 1);
    Actor* pDrone = Make("flyer", 1100, 1000, 1);
    Actor* pHurt = Make("mender", 1200, 1000, 1);
    m_Hosts.m_pDroneObject = pDrone;
    FakeDrone& kDrone = m_Hosts.m_Drone;
    kDrone.m_hOwner = pOwner->GetHandle();
    kDrone.m_hFound = pHurt->GetHandle();
    Global("drone", pDrone);
    // Owner at exactly half health with no drone: no call by the owner rule.
    pOwner->SetVar(K("cur_hull"), fixp(Fx(50)));
    pHurt->SetVar(K("cur_hull"), fixp(Fx(40)));
    m_Hosts.m_nDrones = 0;
    m_pMap->SetLogicTime(Fx(1));
    Run(pDrone, "rec.r = self:Special('drone', drone) or 'none'");
    Step(pDrone, 1);
    // The owner makes no call, so the drone takes the result of the search, the hurt actor.
    EXPECT_EQ(kDrone.m_hTarget, pHurt->GetHandle());
    Step(pDrone, 2);
    Step(pDrone, 3.5);
    EXPECT_EQ(kDrone.m_iRepairs, 0) << "a tick is two seconds";
    // These times fit a tick counted from the step at 2 and not from the start at 1: 3.5 is 1.5
    // seconds after it, too soon for a repair, and 4.5 is 2.5 seconds after it.
    Step(pDrone, 4.5);
    EXPECT_EQ(kDrone.m_iRepairs, 1);
    // At 0.3 with one drone attending the owner calls for a second.
    pOwner->SetVar(K("cur_hull"), fixp(Fx(30)));
    m_Hosts.m_nDrones = 1;
    Step(pDrone, 5);
    // The owner's call takes the drone off a target it is already repairing; it does not wait for
    // that target to be healed.
    EXPECT_EQ(kDrone.m_hTarget, pOwner->GetHandle());
    // The time to live ends the flight.
    Step(pDrone, 62);
    EXPECT_EQ(Rec("r"), "FAIL");
}

// Cancelled in flight, the drone's flight destination goes to the origin.
TEST_F(SpecialStatesTest, ACancelledDroneDropsItsDestination)
{
    Actor* pOwner = Make("mender", 1000, 1000, 1);
    Actor* pDrone = Make("flyer", 1100, 1000, 1);
    m_Hosts.m_pDroneObject = pDrone;
    m_Hosts.m_Drone.m_hOwner = pOwner->GetHandle();
    m_Hosts.m_Drone.m_hFound = pOwner->GetHandle();
    Global("drone", pDrone);
    m_pMap->SetLogicTime(Fx(1));
    Run(pDrone, "rec.r = self:Special('drone', drone) or 'none'");
    Step(pDrone, 1);
    auto* c = static_cast<CMovementController*>(pDrone->GetMovementController());
    ASSERT_NE(c, nullptr);
    // The destination is set by hand to a point away from the origin, so that the change made by
    // the cancel can be seen.
    c->SetDestination(Vec3{Fx(1500), Fx(1000), Fx(0)});
    // A new program cancels the flight at once.
    Run(pDrone, "self:Idle()");
    EXPECT_EQ(c->GetDestination().x, Fx(0));
    EXPECT_EQ(c->GetDestination().y, Fx(0));
}

// --------------------------------------------------------- direct control

TEST_F(SpecialStatesTest, DirectControlWithoutItsBehaviourIsImmovable)
{
    Actor* p = Make("flyer", 1000, 1000, 1);
    auto* c = static_cast<CMovementController*>(p->GetMovementController());
    ASSERT_NE(c, nullptr);
    // The premise of the test: the flyer starts without this behaviour, so WSAD has nothing to
    // switch on.
    ASSERT_EQ(c->GetBehavior(MOVEBEHAVIOR_DIRECT_CONTROL, true), nullptr);
    Run(p, "rec.r = self:WSAD() or 'none'");
    EXPECT_EQ(Rec("r"), "IMMOVABLE");
    // Whatever the next state's cancel leaves is idle and unlinked.
    if (auto* pDirect = static_cast<CDirectControlBehavior*>(c->GetBehavior(MOVEBEHAVIOR_DIRECT_CONTROL, true))) {
        EXPECT_FALSE(pDirect->IsActive());
        EXPECT_EQ(pDirect->m_pLink, nullptr);
    }
}

// --------------------------------------------------------------- records

// The strikes of several rains of fire drawn from a seeded map generator,
// and a barrage's end: the same bits in every build.
TEST_F(SpecialStatesTest, RainOfFireAndBarrageRecord)
{
    // A fixed seed makes the draws repeatable, so a difference in the record comes from the
    // calculations. The eight rains share one stream: an extra draw in one of them shifts the
    // values that follow.
    CQMTRandom kRandom;
    kRandom.Seed(20261219u);
    m_pMap->ScriptRandom(&kRandom);
    DeterminismRecord kRecord;
    Actor* pSource = Make("rainmaker", 1000, 1000, 1);
    m_Hosts.m_pRainObject = pSource;
    TRainOfFireParams& kParams = m_Hosts.m_Rain.m_kParams;
    kParams.m_aiCount[0] = 2;
    kParams.m_aiCount[1] = 6;
    kParams.m_afRadius[0] = Fx(50);
    kParams.m_afRadius[1] = Fx(400);
    kParams.m_afStrikeDelay[0] = Fx(0.1);
    kParams.m_afStrikeDelay[1] = Fx(2.5);
    kParams.m_afFirstDelay[0] = Fx(0.25);
    kParams.m_afFirstDelay[1] = Fx(1.5);
    kParams.m_vecLaunchModels = {CQString("launch_a.nif"), CQString("launch_b.nif")};
    kParams.m_vecStrikeModels = {CQString("strike_a.nif"), CQString("strike_b.nif"), CQString("strike_c.nif")};
    kParams.m_vecStrikeEffects = {K("Burn"), K("Scorch")};
    Global("src", pSource);
    for (int iRain = 0; iRain < 8; ++iRain) {
        // The starts run from 10 to 59 in steps of 7. No update happens in between; each new
        // program replaces the rain before it, and the queue is read right after the start while
        // it is complete.
        const double dStart = 10.0 + 7.0 * iRain;
        m_pMap->SetLogicTime(Fx(dStart));
        Run(pSource, "self:Special('rain', src)");
        CRainOfFireAS* pState = StateOf<CRainOfFireAS>(*Controller(pSource));
        kRecord.Add("events", static_cast<int>(pState->GetEvents().size()));
        for (const TRainOfFireEvent& e : pState->GetEvents()) {
            // Raw bits are recorded in place of rounded numbers, so a difference in the last bit
            // shows up too.
            kRecord.Add("fire", e.m_fFireTime.m_uBits);
            kRecord.Add("end", e.m_fEndTime.m_uBits);
            kRecord.Add("x", e.m_kPos.x.m_uBits);
            kRecord.Add("y", e.m_kPos.y.m_uBits);
            // The record takes numbers, so the effect becomes 1 for Burn and 2 for whatever else
            // an event carries.
            kRecord.Add("effect", e.m_sidEffect == K("Burn") ? 1 : 2);
        }
        kRecord.Add("last_end", pState->GetLastEndTime().m_uBits);
    }
    // A floor that catches an empty or nearly empty record: even a rain of two strikes adds 1 + 2
    // * 5 + 1 = 12 values, twice the six asked for.
    EXPECT_GE(kRecord.Lines(), 8u * 6u);

    Actor* pRocketeer = Make("rocketeer", 2000, 1000, 1);
    AddController(pRocketeer, "weapon", true);
    AddController(pRocketeer, "rockets", false);
    pRocketeer->SetVar(K("barrage_duration"), fixp(Fx(2.7)));
    // The logic time goes back from 59 to 3.3, on an actor that took no part in the rains. 3.3 and
    // 2.7 have no exact binary form, so their sum, about 6, puts the rounding of the end time into
    // the record.
    m_pMap->SetLogicTime(Fx(3.3));
    Run(pRocketeer, "self:Enter('barrage', {2400, 1300, 0})");
    kRecord.Add("barrage_end", StateOf<barrage>(*Controller(pRocketeer))->GetEndTime().m_uBits);
    // The seeded generator is a local too, so the map drops it before the test returns.
    m_pMap->ScriptRandom(nullptr);
    WriteDeterminism(kRecord);
}
