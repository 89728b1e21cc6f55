// The human ability controllers: a damaged vehicle's repair crew (health
// bands, the extra low-health crew, losses with and without cooldown) and
// the bomber's drop as it passes its destination; the default data's tank,
// whose technicians mend it through the humans' repair program, and bomber.
#include "Src/Game/Races/HumanAbilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/SpecialStateHosts.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/Turret.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// Stands in for the hosts that show effects: notes each effect as "name x,y" in whole units, in
// the order they come, and leaves out the object and the height.
class BombEffectHosts : public ISpecialStateHosts
{
public:
    void CreateEffect(CMapObject&, const CQSID& sidEffect, const Vec3& kAt) override
    {
        m_Effects.push_back(std::string(sidEffect.GetText().GetText()) + " " +
                            std::to_string(FixpToInt(kAt.x)) + "," + std::to_string(FixpToInt(kAt.y)));
    }
    std::vector<std::string> m_Effects;
};

// The base of the suites below: small test definitions, a Lua program that notes how each crew
// member was started, and a helper that attaches a crew controller.
class HumanAbilitiesTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override
    {
        // The trucks' hull of 200 is what the health percentages below refer to; hollow_truck has
        // none and so a maximum of 0. Both perimeter actions name just a first model, which leaves
        // their second stage without one.
        return "Unit crew_truck {\n hull = 200\n machine = 1\n}\n"
               "Unit stubborn_truck {\n hull = 200\n no_crew = 1\n}\n"
               "Unit hollow_truck {\n machine = 1\n}\n"
               "Unit crewman {\n hull = 30\n}\n"
               "CPerimeterDefenseUpgradeAction PerimeterDefense {\n duration = 2\n turret_count = 4\n"
               " model1 = \"data/models/test/walker.nif\"\n turret_id = guard_turret\n}\n"
               "CPerimeterDefenseUpgradeAction NoPerimeter {\n duration = 2\n turret_count = 0\n"
               " model1 = \"data/models/test/walker.nif\"\n}\n"
               "Unit guard_turret {\n hull = 50\n}\n"
               "Unit tower_base {\n hull = 500\n actions {\n PerimeterDefense;\n NoPerimeter;\n }\n}\n";
    }
    void SetUp() override
    {
        // The base goes first: Lua and the rec table are used right after it.
        ScriptedActorFixture::SetUp();
        // The program adds the member's stop_at and a space to rec.stops and then sleeps, so the
        // string shows how many were started, in which order and up to which percentage each
        // repairs.
        Lua("rec.stops = ''; function actors.Actor.PrgCrewTest(self, args) "
            "rec.stops = rec.stops .. tostring(args.stop_at) .. ' '; self:Sleep() end");
    }
    // A crew controller on the owner with the extra variables (name, int).
    CCrewController* Crew(Actor* pOwner, int iLowHpCount, bool* pbAttached = nullptr)
    {
        CQVarList* pParams = new CQVarList;
        pParams->AddRef();
        // Sets who comes, what program they run and how many extra come at low health. The size of
        // the regular crew is left to its default, two in the tests below.
        pParams->SetVar(K("spawn"), sid(K("crewman")));
        pParams->SetVar(K("program"), sid(K("PrgCrewTest")));
        pParams->SetVar(K("low_hp_count"), int_(iLowHpCount));
        auto* c = new CCrewController;
        c->AddRef();
        const bool bAttached = c->Attach(pOwner, pParams);
        if (pbAttached)
            *pbAttached = bAttached;
        // Gives up this function's own reference. After a successful Attach the owner keeps the
        // controller alive, so the pointer may be returned; after a refusal it must not be used,
        // hence the null.
        c->Release();
        pParams->Release();
        return bAttached ? c : nullptr;
    }
    // Null once the object is gone, so a handle kept from the crew's list must be checked after
    // each lookup.
    static Actor* Member(uint32_t h) { return CastToActor(FindObjectByID(h)); }
};
}  // namespace

TEST_F(HumanAbilitiesTest, CrewComesOutByHealthBand)
{
    const struct
    {
        // Out of a hull of 200, so 180 is 90 % and 40 is 20 %.
        double m_dHealth;
        size_t m_uRegular, m_uLowHp;
        const char* m_pszStops;
    } aCases[] = {{190, 0, 0, ""},            // 95 %: above the 90 % threshold
                  {180, 2, 0, "100 100 "},   // exactly 90 %
                  {40, 2, 1, "100 100 30 "}};  // 20 %: the extra one repairs up to 30 %
    double x = 600;
    for (const auto& k : aCases) {
        SCOPED_TRACE(k.m_dHealth);
        Actor* pTruck = Make("crew_truck", x, 1000, 1);
        x += 900;
        ASSERT_NE(pTruck, nullptr);
        // One extra member for low health, who shows up in the last case alone.
        CCrewController* c = Crew(pTruck, 1);
        ASSERT_NE(c, nullptr);
        pTruck->SetHealth(Fx(k.m_dHealth));
        Lua("rec.stops = ''");
        // One step brings out the whole crew that the health band asks for.
        c->UpdatePhase2(0.0f);
        EXPECT_EQ(c->GetRegularCrew().size(), k.m_uRegular);
        EXPECT_EQ(c->GetLowHpCrew().size(), k.m_uLowHp);
        EXPECT_EQ(c->GetCrew().size(), k.m_uRegular + k.m_uLowHp);
        // The regular members start first and repair up to 100 %, then comes the extra one with
        // its 30 %.
        EXPECT_EQ(Rec("stops"), k.m_pszStops);
        for (uint32_t h : c->GetCrew()) {
            Actor* p = Member(h);
            ASSERT_NE(p, nullptr);
            int_ kCreator;
            ASSERT_TRUE(p->GetVar(K("creator"), kCreator));
            // The script variable is a signed int while handles are unsigned, so it is cast back
            // before the comparison.
            EXPECT_EQ(static_cast<uint32_t>(kCreator.m_iValue), pTruck->GetHandle());
        }
        // A second step adds nobody: the lists are full.
        c->UpdatePhase2(0.0f);
        EXPECT_EQ(c->GetCrew().size(), k.m_uRegular + k.m_uLowHp);
    }
}

TEST_F(HumanAbilitiesTest, LostCrewStartsTheCooldownUnlessDespawnsAreCounted)
{
    Actor* pTruck = Make("crew_truck", 1000, 1000, 1);
    ASSERT_NE(pTruck, nullptr);
    // No extra crew, so the counts below are of the regular two.
    CCrewController* c = Crew(pTruck, 0);
    ASSERT_NE(c, nullptr);
    // Half of the hull: under the 90 % threshold, so a crew is wanted throughout the test.
    pTruck->SetHealth(Fx(100));
    // The cooldown is measured on the map's logic time, so each step sets it along with the float
    // passed to UpdatePhase2.
    m_pMap->SetLogicTime(Fx(10));
    c->UpdatePhase2(10.0f);
    ASSERT_EQ(c->GetCrew().size(), 2u);
    // One counted departure: no cooldown, the counter drops and a new one comes.
    pTruck->SetVar(K("crew_despawned"), int_(1));
    Member(c->GetCrew()[0])->Die();
    c->UpdatePhase2(10.0f);
    int_ kLeft;
    ASSERT_TRUE(pTruck->GetVar(K("crew_despawned"), kLeft));
    EXPECT_EQ(kLeft.m_iValue, 0);
    EXPECT_EQ(c->GetCrew().size(), 2u) << "replaced at once";
    // An uncounted loss: 30 s before anyone comes again.
    Member(c->GetCrew()[0])->Die();
    c->UpdatePhase2(10.0f);
    // The loss was noticed at 10, so the wait ends at 10 + 30 = 40. The one survivor stays in the
    // list meanwhile.
    EXPECT_EQ(c->GetNextSpawnTime(), Fx(40));
    EXPECT_EQ(c->GetCrew().size(), 1u);
    m_pMap->SetLogicTime(Fx(40));
    c->UpdatePhase2(40.0f);
    EXPECT_EQ(c->GetCrew().size(), 1u) << "at 40 the wait is not over";
    // One logic step of 0.05 after the end of the wait, which has to be past and not just reached.
    m_pMap->SetLogicTime(Fx(40.05));
    c->UpdatePhase2(40.05f);
    EXPECT_EQ(c->GetCrew().size(), 2u);
}

TEST_F(HumanAbilitiesTest, NoCrewForARefusingOwnerOrOneWithoutMaximumHealth)
{
    Actor* pStubborn = Make("stubborn_truck", 1000, 1000, 1);
    Actor* pHollow = Make("hollow_truck", 2000, 1000, 1);
    ASSERT_TRUE(pStubborn && pHollow);
    // Starts as true, so a false below can come from Crew alone.
    bool bAttached = true;
    // no_crew makes Attach itself refuse, and nothing is left on the owner. The truck without a
    // hull does take the controller, which then has to do without a share of health.
    EXPECT_EQ(Crew(pStubborn, 0, &bAttached), nullptr);
    EXPECT_FALSE(bAttached);
    EXPECT_EQ(pStubborn->FindController(&CCrewController::s_ClassRecord), nullptr);
    CCrewController* c = Crew(pHollow, 2);
    ASSERT_NE(c, nullptr);
    // The case depends on a maximum of 0, where a percentage of health would mean dividing by
    // zero. The step returns 0 and sends nobody.
    ASSERT_EQ(pHollow->GetHull(), TFixp{});
    EXPECT_EQ(c->UpdatePhase2(0.0f), 0);
    EXPECT_TRUE(c->GetCrew().empty());
}

namespace
{
// The default data's tank and its crew of technicians, who run the
// humans' own repair program.
class ShippedTankCrewTest : public HumanAbilitiesTest
{
protected:
    void AddSuiteFiles(const std::string& strData) override
    {
        // The definitions join the test data in db/test under a human_ name, while the scripts
        // below keep their own path under db/scripts/actors.
        for (const char* pszFile : {"tank.dt", "technician.dt"})
            std::filesystem::copy_file(Repository() + "db/units/humans/" + pszFile,
                                       strData + "/db/test/human_" + pszFile);
        // copy_file makes no directories, so the folder has to be there first.
        std::filesystem::create_directories(strData + "/db/scripts/actors");
        for (const char* pszFile : {"actor.lua", "unit.lua", "humans.lua"})
            std::filesystem::copy_file(Repository() + "db/scripts/actors/" + pszFile,
                                       strData + "/db/scripts/actors/" + pszFile);
    }
    // One logic step of the actors at step i (20 a second).
    void StepCrew(const std::vector<Actor*>& vecActors, int iStep)
    {
        // Worked out afresh from the step number, so no rounding piles up from step to step: step
        // 10 is 0.5 s and step 20 is 1 s.
        const TFixp xNow = FixpFromInt(iStep) / FixpFromInt(20);
        const float fNow = static_cast<float>(FixpToDouble(xNow));
        // Both phases run between Enter and Leave; PostUpdate comes after Leave.
        CQDeterministic::Enter();
        // All actors finish phase 1 before the map's time moves on, and phase 2 begins after that.
        // The cast selects the overload of CWorldObject that takes a float.
        for (Actor* p : vecActors)
            static_cast<CWorldObject*>(p)->UpdatePhase1(fNow);
        m_pMap->SetLogicTime(xNow);
        // The object's own pass, then its controllers' (the programs among them).
        for (Actor* p : vecActors) {
            // The two calls are different overloads: this one takes the fixed-point time, the next
            // one, reached by the cast, the float.
            p->UpdatePhase2(xNow);
            static_cast<CWorldObject*>(p)->UpdatePhase2(fNow);
            // Set last, so that both passes above still find the previous step's time.
            p->SetLastUpdateTime(xNow);
        }
        CQDeterministic::Leave();
        for (Actor* p : vecActors)
            p->PostUpdate(fNow);
    }
};

TEST_F(ShippedTankCrewTest, ATankAtAFifthOfItsHealthCallsOutThreeTechniciansWhoMendItWhole)
{
    Actor* pTank = Make("Tank", 1000, 1000, 1);
    ASSERT_NE(pTank, nullptr);
    EXPECT_NE(pTank->GetModel(), nullptr);
    EXPECT_TRUE(pTank->IsMachine());
    // FindController is asked for this very class record, which is what makes the static_cast
    // valid.
    auto* c = static_cast<CCrewController*>(pTank->FindController(&CCrewController::s_ClassRecord));
    ASSERT_NE(c, nullptr) << "the definition carries no crew";
    // The shares below rest on this hull: 475 is 95 %, 100 is 20 % and 150 is 30 %.
    ASSERT_EQ(pTank->GetHull(), Fx(500));
    // 95 %: nobody comes.
    pTank->SetHealth(Fx(475));
    c->UpdatePhase2(0.0f);
    EXPECT_TRUE(c->GetCrew().empty());
    // The walk is noted, not made: the crew come out beside the tank,
    // within reach of it.
    Lua("rec.walks = 0; actors.Actor.MoveTo = function(self, t) rec.walks = rec.walks + 1 end");
    // 20 %: the two of the crew and the one more of low health.
    pTank->SetHealth(Fx(100));
    c->UpdatePhase2(0.0f);
    EXPECT_EQ(c->GetRegularCrew().size(), 2u);
    ASSERT_EQ(c->GetLowHpCrew().size(), 1u);
    ASSERT_EQ(c->GetCrew().size(), 3u);
    // The tank stands first, then the crew in their list's order, and StepCrew updates them in
    // that order. The order of the repair pulses depends on it.
    std::vector<Actor*> vecAll{pTank};
    for (uint32_t h : c->GetCrew()) {
        Actor* p = Member(h);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetDefinitionId(), K("Technician"));
        ASSERT_NE(p->GetLuaController(false), nullptr);
        // Shows that the definition leads to the program in humans.lua and not to the PrgCrewTest
        // used above.
        EXPECT_EQ(p->GetLuaController(false)->GetProgram(), K("PrgRepair"));
        vecAll.push_back(p);
    }
    // Each of them mends 25 a pulse, a pulse a second, in the order they
    // came: the two of the crew lift the tank from 100 to 150, its 30 %, so
    // the one of low health leaves at once; the two need seven more rounds
    // for the remaining 350.
    const uint32_t hLowHp = c->GetLowHpCrew()[0];
    int iStep = 1;
    // Ten steps are half a second, time for one pulse each: 100 + 25 + 25 = 150. The third member
    // then finds its limit already reached and adds nothing.
    for (; iStep <= 10; ++iStep)
        StepCrew(vecAll, iStep);
    EXPECT_EQ(pTank->GetCurHull(), Fx(150));
    const std::vector<uint32_t>& vecRepairers = CastToUnit(pTank)->GetRepairers();
    EXPECT_EQ(vecRepairers.size(), 2u);
    EXPECT_EQ(std::count(vecRepairers.begin(), vecRepairers.end(), hLowHp), 0);
    // Ends once the hull is whole; the cap of 600 steps, or 30 seconds, keeps a crew that does not
    // repair from hanging the test.
    for (; iStep <= 600 && pTank->GetCurHull() < pTank->GetHull(); ++iStep)
        StepCrew(vecAll, iStep);
    EXPECT_EQ(Rec("walks"), "3");
    EXPECT_EQ(pTank->GetCurHull(), Fx(500));
    // Two members mend 50 a second, so the remaining 350 take seven rounds of 20 steps. The bounds
    // of 6 and 8 seconds leave a round to either side.
    EXPECT_GE(iStep, 20 * 6);
    EXPECT_LE(iStep, 20 * 8);
    // They leave it once the pulse in hand is over.
    for (int i = 0; i < 30; ++i, ++iStep)
        StepCrew(vecAll, iStep);
    // The 30 steps before this are 1.5 seconds, longer than a pulse of one second, so the last
    // pulse has run out.
    EXPECT_TRUE(CastToUnit(pTank)->GetRepairers().empty());
}

// Adds effect hosts that record the bombs and helpers that put a flyer on course. No movement step
// is run: the controller judges the drop from the position, velocity and destination set here.
class BombDropTest : public HumanAbilitiesTest
{
protected:
    void SetUp() override
    {
        HumanAbilitiesTest::SetUp();
        // From here on effects go to m_Hosts, which is where the tests read them.
        ISpecialStateHosts::SetCurrent(&m_Hosts);
    }
    void TearDown() override
    {
        // Both pointers lead to objects of the test or its fixture, so they are taken back before
        // the base's TearDown.
        ISpecialStateHosts::SetCurrent(nullptr);
        m_pMap->ScriptRandom(nullptr);
        HumanAbilitiesTest::TearDown();
    }
    // A flyer heading for (1300, 1000) at the velocity, with a bomb
    // controller of that dispersion.
    CDropBombController* Bomber(Actor*& rpFlyer, double x, double dSpeed, double dDispersion)
    {
        rpFlyer = Make("flyer", x, 1000, 1);
        EXPECT_NE(rpFlyer, nullptr);
        if (!rpFlyer || !HeadForTheDrop(rpFlyer, dSpeed))
            return nullptr;
        CQVarList* pParams = new CQVarList;
        pParams->AddRef();
        pParams->SetVar(K("effect"), sid(K("Bomb")));
        pParams->SetVar(K("dispersion"), fixp(Fx(dDispersion)));
        auto* pBomb = new CDropBombController;
        // This reference is kept in m_Bombs and given back by TearDownBombs, unlike in Crew, where
        // the owner's hold is enough.
        pBomb->AddRef();
        EXPECT_TRUE(pBomb->Attach(rpFlyer, pParams));
        pParams->Release();
        m_Bombs.push_back(pBomb);
        return pBomb;
    }
    // Sends the flyer along +x toward (1300, 1000) at that speed.
    static bool HeadForTheDrop(Actor* pFlyer, double dSpeed)
    {
        // The actor hands out its controller by a more general type, while behaviours and velocity
        // need this class. A failed cast ends in false, and Bomber then returns null.
        auto* c = dynamic_cast<CMovementController*>(pFlyer->GetMovementController());
        EXPECT_NE(c, nullptr);
        if (!c)
            return false;
        CMovementBehavior* pArrive = c->GetBehavior(MOVEBEHAVIOR_ARRIVE, false);
        pArrive->SetDest(CTarget(0, Vec3{Fx(1300), Fx(1000), Fx(0)}, TFixp{}, TFixp{}));
        // The destination and its behaviour have to be active for the bomb controller to have a
        // point to compare with.
        pArrive->SetActive(true);
        // Set directly, so the flyer has its full speed at once with no step to accelerate in.
        c->SetVelocity(Vec3{Fx(dSpeed), Fx(0), Fx(0)});
        return true;
    }
    // Called at the end of the tests that use Bomber, to give back the references it took.
    void TearDownBombs()
    {
        for (CDropBombController* p : m_Bombs)
            p->Release();
        m_Bombs.clear();
    }
    BombEffectHosts m_Hosts;
    std::vector<CDropBombController*> m_Bombs;
};
}  // namespace

TEST_F(BombDropTest, TheBombFallsInTheQuarterSecondBeforeTheDestination)
{
    CountingRandom kRandom;
    m_pMap->ScriptRandom(&kRandom);
    const struct
    {
        // At 400 a quarter second covers 100. From 1000 that reaches 1100, short of 1300; from
        // 1250 it reaches 1350, past it. From 1800 the destination lies 500 back, which is 1.25
        // seconds and over the limit of one.
        double m_dX, m_dSpeed;
        int m_iResult;
        const char* m_pszName;
    } aCases[] = {{1000, 400, 0, "a quarter second short of it"},
                  {1250, 400, 4, "passes it within the quarter second"},
                  {1250, 90, 0, "too slow to drop"},
                  {1800, 400, 0, "far past it: the destination lies more than a second behind"}};
    for (const auto& k : aCases) {
        SCOPED_TRACE(k.m_pszName);
        Actor* pFlyer = nullptr;
        CDropBombController* c = Bomber(pFlyer, k.m_dX, k.m_dSpeed, 0);
        ASSERT_NE(c, nullptr);
        // The step returns 4 when it drops the bomb and 0 otherwise.
        EXPECT_EQ(c->UpdatePhase2(0.0f), k.m_iResult);
    }
    // The list runs over all four cases, so one entry means one drop. It falls at the destination
    // and not at the flyer's own 1250.
    EXPECT_EQ(m_Hosts.m_Effects, std::vector<std::string>{"Bomb 1300,1000"});
    EXPECT_EQ(kRandom.m_iDraws, 0) << "no dispersion, no draws";
    TearDownBombs();
}

TEST_F(BombDropTest, DispersionScattersTheBombByTwoDraws)
{
    ScriptedRandom kRandom;
    // 50 of 100 away, at a quarter turn: sin 1, cos 0.
    kRandom.m_Values = {500000, 250000};
    m_pMap->ScriptRandom(&kRandom);
    Actor* pFlyer = nullptr;
    CDropBombController* c = Bomber(pFlyer, 1250, 400, 100);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->UpdatePhase2(0.0f), 4);
    // The first draw gives the distance, 0.5 x 100 = 50, the second the angle, a quarter of the
    // full turn.
    EXPECT_EQ(kRandom.m_iDraws, 2);
    // x takes the sine and y the cosine, so a quarter turn moves the bomb along x: 1300 + 50 =
    // 1350.
    EXPECT_EQ(m_Hosts.m_Effects, std::vector<std::string>{"Bomb 1350,1000"});
    TearDownBombs();
}

namespace
{
// The default data's bomber, its bomb controller from its definition.
class ShippedBomberTest : public BombDropTest
{
protected:
    void AddSuiteFiles(const std::string& strData) override
    {
        std::filesystem::copy_file(Repository() + "db/units/humans/bomber.dt", strData + "/db/test/human_bomber.dt");
    }
};
}  // namespace

TEST_F(ShippedBomberTest, TheBomberDropsItsBlastOnceAsItPassesItsDestination)
{
    Actor* pBomber = Make("Bomber", 1250, 1000, 1);
    ASSERT_NE(pBomber, nullptr);
    EXPECT_NE(pBomber->GetModel(), nullptr);
    // The controller comes from the definition here, so the test holds no reference to it and
    // needs no TearDownBombs.
    auto* c = static_cast<CDropBombController*>(pBomber->FindController(&CDropBombController::s_ClassRecord));
    ASSERT_NE(c, nullptr) << "the definition carries no bomb";
    ScriptedRandom kRandom;
    // Slower than 100: no drop, no draw.
    ASSERT_TRUE(HeadForTheDrop(pBomber, 90));
    m_pMap->ScriptRandom(&kRandom);
    // The speed is checked before the dispersion is drawn, so a refused drop leaves the sequence
    // of random numbers as it was.
    EXPECT_EQ(c->UpdatePhase2(0.0f), 0);
    EXPECT_EQ(kRandom.m_iDraws, 0);
    EXPECT_TRUE(m_Hosts.m_Effects.empty());
    // At 700 it will be 175 on in a quarter second, past the point 50
    // ahead: the blast falls half of the 200 away, a quarter turn round
    // (sin 1, cos 0), so 100 along +x.
    ASSERT_TRUE(HeadForTheDrop(pBomber, 700));
    kRandom.m_Values = {500000, 250000};
    EXPECT_EQ(c->UpdatePhase2(0.0f), 4);
    // Counts both steps together: the slow one took none, so the two belong to the drop.
    EXPECT_EQ(kRandom.m_iDraws, 2);
    // The destination at 1300 moved by 100. The flyer's speed has no part in where the blast
    // falls.
    EXPECT_EQ(m_Hosts.m_Effects, std::vector<std::string>{"Blast 1400,1000"});
}

TEST_F(HumanAbilitiesTest, PerimeterTurretsStandAQuarterTurnApartAroundTheBuilding)
{
    Actor* pBase = Make("tower_base", 1600, 1600, 1);
    ASSERT_NE(pBase, nullptr);
    auto* pAction = dynamic_cast<CPerimeterDefenseUpgradeAction*>(pBase->FindAction(K("PerimeterDefense")));
    ASSERT_NE(pAction, nullptr);
    ScriptedRandom kRandom;
    kRandom.m_Values = {250000};   // a start angle of 90 degrees
    m_pMap->ScriptRandom(&kRandom);
    m_pMap->SetLogicTime(Fx(5));
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    ASSERT_TRUE(pAction->Execute(pParams));
    // One draw sets the start angle and the turrets follow at fixed quarter turns, so their number
    // does not change how many draws are taken.
    EXPECT_EQ(kRandom.m_iDraws, 1);
    TFixp xSize{};
    pBase->GetSize(xSize);
    // The ring lies 400 outside the building's own size, measured from its centre.
    const double r = FixpToDouble(xSize) + 400;
    Vec3 kCentre{};
    pBase->GetCenter(kCentre);
    const double cx = FixpToDouble(kCentre.x), cy = FixpToDouble(kCentre.y);
    // sin/cos of 90, 180, 270 and 360 degrees.
    const double aExpected[4][2] = {{cx + r, cy}, {cx, cy - r}, {cx - r, cy}, {cx, cy + r}};
    ASSERT_EQ(pAction->GetTurretPoints().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(FixpToDouble(pAction->GetTurretPoints()[i].x), aExpected[i][0], 1.0) << i;
        EXPECT_NEAR(FixpToDouble(pAction->GetTurretPoints()[i].y), aExpected[i][1], 1.0) << i;
    }
    EXPECT_EQ(pAction->GetPlaced().size(), 4u) << "the first stage's models";
    EXPECT_FALSE(pAction->Execute(pParams)) << "its models still stand";
    // The duration of 2 is split into two stages of one second. Started at 5, the first ends at 6,
    // where its models go, and the second at 7, where the turrets come.
    m_pMap->SetLogicTime(Fx(6));
    pAction->UpdatePhase2(6.0f);
    EXPECT_TRUE(pAction->GetPlaced().empty()) << "no second-stage model";
    EXPECT_FALSE(pAction->IsUpgradeDone());
    m_pMap->SetLogicTime(Fx(7));
    pAction->UpdatePhase2(7.0f);
    EXPECT_TRUE(pAction->IsUpgradeDone());
    int nTurrets = 0;
    for (const Vec3& p : pAction->GetTurretPoints()) {
        const float af[3] = {FixpDetail::ToFloat(p.x), FixpDetail::ToFloat(p.y), 0.0f};
        // The callback takes no captures, so the counter and the wanted creator travel through its
        // void pointer.
        struct TFound
        {
            int n = 0;
            uint32_t hCreator = 0;
        } kFound{0, static_cast<uint32_t>(pBase->GetHandle())};
        // Looks within 5 units of the point and counts those objects that have the turret's
        // definition and name this building as their creator. The definition may be null and is
        // tested first.
        m_pMap->ForEachObjectInRange(
            [](CMapObject* pObject, void* pData) {
                auto* k = static_cast<TFound*>(pData);
                int_ kCreator;
                if (pObject->GetDefinition() && pObject->GetDefinition()->m_kId == CQSID("guard_turret", true) &&
                    pObject->GetVar(CQSID("creator", true), kCreator) &&
                    static_cast<uint32_t>(kCreator.m_iValue) == k->hCreator)
                    ++k->n;
                return false;
            },
            &kFound, af, 5.0f, 255);
        nTurrets += kFound.n;
    }
    // The points lie far more than 5 units apart, so no turret is counted twice.
    EXPECT_EQ(nTurrets, 4);
    pParams->Release();
}

TEST_F(HumanAbilitiesTest, APerimeterOfNoTurretsPlacesNothing)
{
    Actor* pBase = Make("tower_base", 1600, 1600, 1);
    ASSERT_NE(pBase, nullptr);
    auto* pAction = dynamic_cast<CPerimeterDefenseUpgradeAction*>(pBase->FindAction(K("NoPerimeter")));
    ASSERT_NE(pAction, nullptr);
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    // A count of 0 is a valid request: Execute succeeds and leaves both lists empty.
    EXPECT_TRUE(pAction->Execute(pParams));
    EXPECT_TRUE(pAction->GetTurretPoints().empty());
    EXPECT_TRUE(pAction->GetPlaced().empty());
    pParams->Release();
}

namespace
{
// The default data's control tower, its perimeter defence and the turret
// it raises (the fixture's data holds the default forces).
class ShippedPerimeterTest : public HumanAbilitiesTest
{
protected:
    void AddSuiteFiles(const std::string& strData) override
    {
        // The building, its action and their models are all needed. Copying the models folder
        // creates the target folder but takes just the files directly in it, whereas models/ui has
        // to be made before copy_file can write there.
        std::filesystem::copy_file(Repository() + "db/buildings/humans.dt", strData + "/db/test/human_buildings.dt");
        std::filesystem::copy_file(Repository() + "db/actions/humans.dt", strData + "/db/test/human_actions.dt");
        std::filesystem::copy(Repository() + "models/buildings", strData + "/models/buildings");
        std::filesystem::create_directories(strData + "/models/ui");
        std::filesystem::copy_file(Repository() + "models/ui/def_confirmation.nif",
                                   strData + "/models/ui/def_confirmation.nif");
    }
};
}  // namespace

TEST_F(ShippedPerimeterTest, TheControlTowerRaisesFourTurretsAQuarterTurnApart)
{
    m_pMap->GetFaction(1)->GetRes().m_iRes = 1000;
    Actor* pTower = Make("ControlTower", 3000, 3000, 1);
    ASSERT_NE(pTower, nullptr);
    auto* pAction = dynamic_cast<CPerimeterDefenseUpgradeAction*>(pTower->FindAction(K("PerimeterDefense")));
    ASSERT_NE(pAction, nullptr);
    ScriptedRandom kRandom;
    kRandom.m_Values = {500000};   // a start angle of 180 degrees
    m_pMap->ScriptRandom(&kRandom);
    m_pMap->SetLogicTime(Fx(5));
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    ASSERT_TRUE(pAction->Execute(pParams));
    pParams->Release();
    EXPECT_EQ(kRandom.m_iDraws, 1);
    TFixp xSize{};
    pTower->GetSize(xSize);
    const double r = FixpToDouble(xSize) + 400;
    Vec3 kCentre{};
    pTower->GetCenter(kCentre);
    const double cx = FixpToDouble(kCentre.x), cy = FixpToDouble(kCentre.y);
    // sin/cos of 180, 270, 360 and 450 degrees.
    const double aExpected[4][2] = {{cx, cy - r}, {cx - r, cy}, {cx, cy + r}, {cx + r, cy}};
    ASSERT_EQ(pAction->GetTurretPoints().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(FixpToDouble(pAction->GetTurretPoints()[i].x), aExpected[i][0], 1.0) << i;
        EXPECT_NEAR(FixpToDouble(pAction->GetTurretPoints()[i].y), aExpected[i][1], 1.0) << i;
    }
    // A second each for its two stages, each showing its model at every
    // point, then the turrets.
    EXPECT_EQ(pAction->GetPlaced().size(), 4u);
    m_pMap->SetLogicTime(Fx(6));
    pAction->UpdatePhase2(6.0f);
    // Four again, and not none as with the test definitions: the second stage has a model here,
    // which replaces the first one at each point.
    EXPECT_EQ(pAction->GetPlaced().size(), 4u);
    EXPECT_FALSE(pAction->IsUpgradeDone());
    m_pMap->SetLogicTime(Fx(7));
    pAction->UpdatePhase2(7.0f);
    // The models have to be gone when the turrets take their places.
    EXPECT_TRUE(pAction->GetPlaced().empty());
    EXPECT_TRUE(pAction->IsUpgradeDone());
    int nTurrets = 0;
    for (const Vec3& p : pAction->GetTurretPoints()) {
        const float af[3] = {FixpDetail::ToFloat(p.x), FixpDetail::ToFloat(p.y), 0.0f};
        struct TFound
        {
            int n = 0;
            uint32_t hCreator = 0;
        } kFound{0, static_cast<uint32_t>(pTower->GetHandle())};
        m_pMap->ForEachObjectInRange(
            [](CMapObject* pObject, void* pData) {
                auto* k = static_cast<TFound*>(pData);
                int_ kCreator;
                // Asks for the Turret class as well as the definition, since the default turret is
                // one, while guard_turret above is a plain Unit.
                if (Turret::DynamicCast(pObject) && pObject->GetDefinition() &&
                    pObject->GetDefinition()->m_kId == CQSID("Turret", true) &&
                    pObject->GetVar(CQSID("creator", true), kCreator) &&
                    static_cast<uint32_t>(kCreator.m_iValue) == k->hCreator)
                    ++k->n;
                return false;
            },
            &kFound, af, 5.0f, 255);
        nTurrets += kFound.n;
    }
    EXPECT_EQ(nTurrets, 4);
}
