// The human units: the repair drone's steering (expected values from
// tools/drone_steer_golden.py), its target choice and repair pulse, the
// drone launcher, the constructor's nano heals and the judge's stars and
// promotion.
#include "Src/Game/Races/HumanAbilities.h"
#include "Src/Game/Races/HumanUnits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Movement/MovementController.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// Stands in for the effects layer and writes texts and beams into one shared log, so a test can
// check the order between the two kinds as well as their content. The actor a text or beam belongs
// to is not written, so a log line alone does not tell which unit it came from.
class HumanFakeEffects : public IUnitEffects
{
public:
    void ShowText(Actor&, const char* pszKey, int iAmount) override
    {
        m_Log.push_back(std::string("text ") + pszKey + " " + std::to_string(iAmount));
    }
    uint32_t CreateBeam(Actor&, const CQSID& sidDefinition, Actor&, const CQSID& sidSource, const CQSID& sidPoint,
                        TFixp, const float*) override
    {
        m_Log.push_back("beam " + std::string(sidDefinition.GetText().GetText()) + " " +
                        sidSource.GetText().GetText() + " " + sidPoint.GetText().GetText());
        // Handles count up from 700 over the whole test and are not reset when the log is cleared.
        // Each beam therefore has its own nonzero number that can be looked for later, as in the
        // constructor's beam list.
        return m_uNextBeam++;
    }
    std::vector<std::string> m_Log;
    uint32_t m_uNextBeam = 700;
};

// Puts the recording effects in place of the current ones for the length of each test and offers
// helpers for a configured drone and a set health.
class HumanUnitsTest : public ScriptedActorFixture
{
protected:
    // The values are chosen for the sums in the tests: a hull of 200 is full health for the
    // trucks, 90 over 3 s at one beam every 0.5 s gives 15 a pulse, and a promotion cost of 100
    // gives one star for each 25 points. The spaces around the comma in nano_restore_points are
    // deliberate, since the expected beam ends are the bare names. plain_judge has no cost at all,
    // which is the no-stars case.
    const char* Definitions() const override
    {
        return "RepairDrone RepairDrone {\n hull = 40\n speed = 200\n sight = 1500\n machine = 1\n}\n"
               "Unit truck {\n hull = 200\n machine = 1\n}\n"
               "Unit plated_truck {\n hull = 200\n machine = 1\n nano_restore_points = \"pt_a , pt_b\"\n}\n"
               "Unit grunt {\n hull = 100\n crit_chance = 10\n}\n"
               "Constructor builder {\n hull = 80\n nano_restore_heal = 90\n nano_restore_duration = 3\n"
               " nano_restore_beam_spawn_time = 0.5\n nano_restore_beam = NanoBeam\n"
               " nano_restore_source = pt_gun\n nano_fix_heal = 25\n nano_fix_beam = FixBeam\n"
               " nano_fix_source = pt_gun\n}\n"
               "Judge judge {\n hull = 100\n xp = 5\n max_energy_charges = 1\n promote_xp_cost = 100\n}\n"
               "Judge plain_judge {\n hull = 100\n}\n";
    }
    void SetUp() override
    {
        ScriptedActorFixture::SetUp();
        IUnitEffects::SetCurrent(&m_Effects);
    }
    void TearDown() override
    {
        // The scripted generators are locals of the test bodies and are already destroyed when
        // this runs, so the map must let go of its pointer before the base class takes the world
        // down.
        m_pMap->ScriptRandom(nullptr);
        // The current effects are a global pointer to a member of this fixture, so it has to be
        // cleared before the fixture goes away.
        IUnitEffects::SetCurrent(nullptr);
        ScriptedActorFixture::TearDown();
    }
    // A drone of master and target, speeds 50 to 200, heal radius 300.
    RepairDrone* Drone(Actor* pMaster, double x, double y, double dPhase = 0.2)
    {
        // The drone belongs to player 1, the side of the trucks it serves. A failed cast is
        // reported here and null is returned, which is why callers assert on the result before
        // they use it.
        RepairDrone* p = RepairDrone::DynamicCast(Make("RepairDrone", x, y, 1));
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        p->SetMaster(pMaster->GetHandle());
        // The steering tests rest on these two speeds: 50 is the length reached at the edge of the
        // inner ring and 200 is the upper clamp.
        p->SetSpeeds(Fx(50), Fx(200));
        p->SetPhase(Fx(dPhase));
        // The master is also the first repair target. Taking a target links the drone to it, and
        // that link has to be gone again once the target is cleared.
        p->SetRepairTarget(pMaster);
        return p;
    }
    // Sets the health that is left, not the amount taken: Damage(p, 50) on a truck of 200 leaves
    // 50, and Damage(p, 200) makes it whole again.
    void Damage(Actor* p, double dHealth) { p->SetHealth(Fx(dHealth)); }

    HumanFakeEffects m_Effects;
};

// The tolerance of 0.001 leaves room for fixed point rounding, which shows in expected values such
// as -200.000015.
void ExpectVec(const Vec3& v, double x, double y, double z, const char* pszWhat)
{
    EXPECT_NEAR(FixpToDouble(v.x), x, 1e-3) << pszWhat;
    EXPECT_NEAR(FixpToDouble(v.y), y, 1e-3) << pszWhat;
    EXPECT_NEAR(FixpToDouble(v.z), z, 1e-3) << pszWhat;
}
}  // namespace

// Checks the two parts of the steering that keep a drone on a ring of radius r = 300 around its
// target: one corrects the distance, the other moves it sideways along the ring.
TEST_F(HumanUnitsTest, KeepDistanceAndCircleFollowTheRingBands)
{
    Actor* pTruck = Make("truck", 1000, 1000, 1);
    ASSERT_NE(pTruck, nullptr);
    RepairDrone* pDrone = Drone(pTruck, 1100, 1050);
    ASSERT_NE(pDrone, nullptr);
    // The expected lengths follow the distance d. At (100, 50) d is 111.8 and the push is 50 x
    // (300 - 111.8) / 300 = 31.4 outwards. At 450 the pull is 50 x 150 / 300 = 25. Beyond 600 it
    // rises from 50 to 200 over the next 300: at (650, 200) d is 680.1, which gives 50 + 150 x
    // 80.1 / 300 = 90.0.
    const struct
    {
        double m_dX, m_dY, m_dOutX, m_dOutY;
        const char* m_pszName;
    } aKeep[] = {{100, 50, 28.0546932, 14.0273466, "inside r: pushed out"},
                 {450, 0, -25, 0, "between r and 2r: drawn in slowly"},
                 {650, 200, -86.0552597, -26.4785404, "beyond 2r"},
                 {1500, 0, -200.000015, 0, "beyond 3r: clamped to max"}};
    for (const auto& c : aKeep) {
        // The table holds offsets from the truck at (1000, 1000), so the truck's position is added
        // before the drone is placed.
        pDrone->SetPositionField(Vec3{Fx(1000 + c.m_dX), Fx(1000 + c.m_dY), Fx(0)});
        ExpectVec(pDrone->SteerKeepDistance(), c.m_dOutX, c.m_dOutY, 0, c.m_pszName);
    }
    // The offset is (300, 400), 500 away, and the result stands at a right angle to it: 300 x -32
    // + 400 x 24 = 0. The length is half of a speed picked by the phase between 50 and 200: (50 +
    // 0.2 x 150) / 2 = 40, and for phase 0.7 (50 + 0.7 x 150) / 2 = 77.5.
    pDrone->SetPositionField(Vec3{Fx(1300), Fx(1400), Fx(0)});
    ExpectVec(pDrone->SteerCircle(), -32, 24, 0, "phase 0.2");
    pDrone->SetPhase(Fx(0.7));
    ExpectVec(pDrone->SteerCircle(), 62, -46.5, 0, "phase 0.7 circles the other way");
    // Without a target the ring steering is off.
    pDrone->ClearRepairTarget();
    EXPECT_TRUE(Point3IsZero(pDrone->SteerKeepDistance()));
    EXPECT_TRUE(Point3IsZero(pDrone->SteerCircle()));
    // Clearing the target must also remove the drone from the truck's linked objects, or the truck
    // would keep a link to a drone that no longer serves it.
    EXPECT_TRUE(pTruck->GetLinkedObjects().empty());
}

// Feeds drawn positions, phases and times to the steering and records the raw results. The test
// itself asserts only the speed bounds; sameness between builds has to be judged from the written
// record.
TEST_F(HumanUnitsTest, SteeringOfRandomRingsIsTheSameInEveryBuild)
{
    Actor* pTruck = Make("truck", 2000, 2000, 1);
    ASSERT_NE(pTruck, nullptr);
    RepairDrone* pDrone = Drone(pTruck, 2100, 2000);
    // A second drone of the same master stays in place, so the summed steering is taken with a
    // fellow drone on the map.
    RepairDrone* pOther = Drone(pTruck, 2000, 2100);
    ASSERT_TRUE(pDrone && pOther);
    pDrone->SetHoverBand(Fx(100), Fx(200));
    // The fixed seed gives the same draws in each run. The draws inside the loop must keep their
    // order and number, since one more or one fewer would change the inputs of all later rounds
    // and with them the record.
    DeterminismDraw kDraw(136);
    DeterminismRecord kRecord;
    for (int i = 0; i < 40; ++i) {
        const auto [iX, iFx] = kDraw.WholeAndFraction(1000);
        const auto [iY, iFy] = kDraw.WholeAndFraction(1000);
        const auto [iZ, iFz] = kDraw.WholeAndFraction(300);
        const int iPhase = kDraw.Next();
        const int iTime = kDraw.Next();
        // The coordinate is put together from whole numbers in fixed point, so no floating point
        // conversion can bring a difference between builds into the inputs.
        const TFixp xX = FixpFromInt(2000 + iX) + FixpFromInt(iFx) / FixpFromInt(32768);
        const TFixp xY = FixpFromInt(2000 + iY) + FixpFromInt(iFy) / FixpFromInt(32768);
        const TFixp xZ = FixpFromInt(iZ) + FixpFromInt(iFz) / FixpFromInt(32768);
        pDrone->SetPositionField(Vec3{xX, xY, xZ});
        pDrone->SetPhase(FixpFromInt(iPhase) / FixpFromInt(32767));
        m_pMap->SetLogicTime(FixpFromInt(iTime) / FixpFromInt(64));
        const Vec3 kKeep = pDrone->SteerKeepDistance();
        const Vec3 kCircle = pDrone->SteerCircle();
        const Vec3 kSum = pDrone->GetSteering();
        const Vec3 kWander = pDrone->SteerWander();
        // Each part stays within its speed.
        EXPECT_LE(FixpToDouble(Vec3Length(kKeep)), 200.01);
        // Circling is held to half the maximum speed and wandering to the minimum speed of 50,
        // while keeping the distance may use the full 200. The extra 0.01 allows for rounding.
        EXPECT_LE(FixpToDouble(Vec3Length(kCircle)), 100.01);
        EXPECT_LE(FixpToDouble(Vec3Length(kWander)), 50.01);
        const std::string strAt = std::to_string(i);
        for (const auto& [pszName, v] : {std::pair{"keep", kKeep}, std::pair{"sum", kSum}, std::pair{"wander", kWander}}) {
            // The raw bits are stored, not a rounded number, so a difference in the last bit
            // shows. The round number leads the key, as in "0keep.x", which keeps the keys of the
            // 40 rounds apart.
            kRecord.Add((strAt + pszName + ".x").c_str(), v.x.m_uBits);
            kRecord.Add((strAt + pszName + ".y").c_str(), v.y.m_uBits);
            kRecord.Add((strAt + pszName + ".z").c_str(), v.z.m_uBits);
        }
    }
    WriteDeterminism(kRecord);
}

// Two drones at one point have no direction between them, so the separation must take one from two
// random numbers. Without that they would stay on top of each other.
TEST_F(HumanUnitsTest, TwoDronesOnOneSpotSeparateThroughTheJitter)
{
    Actor* pTruck = Make("truck", 1000, 1000, 1);
    ASSERT_NE(pTruck, nullptr);
    RepairDrone* pFirst = Drone(pTruck, 1200, 1000);
    RepairDrone* pSecond = Drone(pTruck, 1200, 1000);
    ASSERT_TRUE(pFirst && pSecond);
    const Vec3 kSpot{Fx(1200), Fx(1000), Fx(0)};
    // Both are set to the very same value, so their distance is exactly zero wherever the spawn
    // had put them.
    pFirst->SetPositionField(kSpot);
    pSecond->SetPositionField(kSpot);
    ScriptedRandom kRandom;
    // The numbers fit a range of 50 to 100: 500000 is half way, 50 + 0.5 x 50 = 75, and 0 is the
    // lower end, 50.
    kRandom.m_Values = {500000, 0};   // jitter 75 and 50
    m_pMap->ScriptRandom(&kRandom);
    // The twin is taken to stand at (+75, +50), so the drone leaves towards the negative side of
    // both axes in the same ratio of 3 to 2. The length is about 177.5, just under the maximum of
    // 200.
    ExpectVec(pFirst->SteerSeparate(), -147.660065, -98.4400406, 0, "away from the jittered twin");
    EXPECT_EQ(kRandom.m_iDraws, 2);
}

// Checks the vertical part of the steering: it points down above the hover altitude, up below it,
// is zero exactly on it and never exceeds the maximum speed in these cases.
TEST_F(HumanUnitsTest, HoverSteersIntoTheBandAndAZeroBandDoesNothing)
{
    Actor* pTruck = Make("truck", 1000, 1000, 1);
    RepairDrone* pDrone = Drone(pTruck, 1200, 1000);
    ASSERT_TRUE(pTruck && pDrone);
    // The ground must lie at height 0 here, because the cases below give world heights and are
    // read as heights above the ground.
    ASSERT_EQ(m_pMap->GetGroundHeightExact(Fx(1200), Fx(1000)), Fx(0));
    // Close to the altitude of 100 the speed is 2.5 for each unit of error: 10 too high gives -25
    // and 5 too low gives 12.5. Far off it stops at 200, as for 300 and for -10, which lies below
    // the ground.
    const struct
    {
        double m_dZ, m_dOut;
    } aCases[] = {{300, -200},  {200, -149.999985}, {110, -24.9999962}, {95, 12.4999981},
                  {50, 106.25}, {-10, 200},         {100, 0}};
    // With both ends of the band at 100 the altitude is 100 whatever phase the drone has, so the
    // expected speeds do not depend on it.
    pDrone->SetHoverBand(Fx(100), Fx(100));
    for (const auto& c : aCases) {
        pDrone->SetPositionField(Vec3{Fx(1200), Fx(1000), Fx(c.m_dZ)});
        const Vec3 v = pDrone->SteerHover();
        EXPECT_EQ(pDrone->GetHoverAltitude(), Fx(100));
        ExpectVec(v, 0, 0, c.m_dOut, std::to_string(c.m_dZ).c_str());
    }
    pDrone->SetHoverBand(Fx(0), Fx(0));
    // At a height of 500 a drone with a working band would be sent down, so the zero result shows
    // that the empty band switches the hovering off.
    pDrone->SetPositionField(Vec3{Fx(1200), Fx(1000), Fx(500)});
    EXPECT_TRUE(Point3IsZero(pDrone->SteerHover()));
}

// The choice of a target may use the map's generator only when there is a real choice. A needless
// draw would shift the numbers that all later users of the same generator get.
TEST_F(HumanUnitsTest, TargetSearchDrawsOnlyAmongSeveralCandidates)
{
    Actor* pMaster = Make("truck", 1000, 1000, 1);
    Actor* pWreck = Make("truck", 1400, 1000, 1);
    Actor* pOther = Make("truck", 1000, 1400, 1);
    Actor* pEnemy = Make("truck", 1200, 1200, 2);
    RepairDrone* pDrone = Drone(pMaster, 1100, 1000);
    ASSERT_TRUE(pMaster && pWreck && pOther && pEnemy && pDrone);
    CountingRandom kRandom;
    m_pMap->ScriptRandom(&kRandom);
    EXPECT_EQ(RepairDrone::FindTargets(pDrone), nullptr) << "nobody is damaged";
    // The enemy is damaged and near enough, so its side is the only thing that keeps it from being
    // chosen.
    Damage(pEnemy, 10);
    EXPECT_EQ(RepairDrone::FindTargets(pDrone), nullptr) << "enemies are not repaired";
    Damage(pWreck, 50);
    EXPECT_EQ(RepairDrone::FindTargets(pDrone), pWreck);
    EXPECT_EQ(kRandom.m_iDraws, 0) << "one candidate, no draw";
    Damage(pOther, 50);
    kRandom.m_uValue = 7;   // 7 mod 2: the second one walked
    Actor* pPicked = RepairDrone::FindTargets(pDrone);
    EXPECT_EQ(kRandom.m_iDraws, 1);
    // Both are accepted, because the order in which the search walks the units is not something
    // this test wants to fix. The number of draws is what counts.
    EXPECT_TRUE(pPicked == pWreck || pPicked == pOther);
    // The drone's state falls back to the master when none is found.
    Damage(pWreck, 200);
    Damage(pOther, 200);
    // The member function answers with a handle and says 0 for nobody, unlike the static one,
    // which returns a pointer.
    EXPECT_EQ(pDrone->FindTargets(), 0u);
}

// One tick adds 20 health, draws a beam from the drone to the target and shows the amount. The two
// trucks differ in whether they name points of their own for the beam to end at.
TEST_F(HumanUnitsTest, ARepairTickHealsAndEndsItsBeamAtTheTargetsPoints)
{
    Actor* pTruck = Make("truck", 1000, 1000, 1);
    Actor* pPlated = Make("plated_truck", 1300, 1000, 1);
    RepairDrone* pDrone = Drone(pTruck, 1100, 1000);
    ASSERT_TRUE(pTruck && pPlated && pDrone);
    Damage(pTruck, 100);
    // This truck names no restore points, so the beam falls back to pt_center.
    pDrone->RepairTick(pTruck);
    EXPECT_EQ(pTruck->GetCurHull(), Fx(120));
    ScriptedRandom kRandom;
    // The list "pt_a , pt_b" has two entries and 3 mod 2 = 1 picks the one at index 1, pt_b, with
    // the space before it removed.
    kRandom.m_Values = {3};   // 3 mod 2: the second point
    m_pMap->ScriptRandom(&kRandom);
    Damage(pPlated, 50);
    pDrone->RepairTick(pPlated);
    EXPECT_EQ(pPlated->GetCurHull(), Fx(70));
    // The beam comes before the text in both ticks, and the shared log makes that order part of
    // the check.
    const std::vector<std::string> vecExpected = {"beam RepairDronesBeam pt_cast pt_center", "text nano_restore 20",
                                                  "beam RepairDronesBeam pt_cast pt_b", "text nano_restore 20"};
    EXPECT_EQ(m_Effects.m_Log, vecExpected);
}

// Follows a launch in its two steps: LaunchDrones picks the points and recalls earlier drones, and
// the controller's later UpdatePhase2 creates the new ones.
TEST_F(HumanUnitsTest, LaunchesSpawnBoundDronesAndASecondLaunchRecallsTheFirst)
{
    Actor* pTruck = Make("truck", 1500, 1500, 1);
    ASSERT_NE(pTruck, nullptr);
    CRepairDronesController* c = GetRepairDronesController(*pTruck);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GetRepairDronesController(*pTruck), c) << "one controller per unit";
    ScriptedRandom kRandom;
    // Draws 0: angle -pi for both, so x = 1500 + sin(-pi) r, y = 1500 + cos(-pi) r.
    m_pMap->ScriptRandom(&kRandom);
    // The number of drones is read from a variable of the launching unit, so it is set before each
    // launch that depends on it.
    pTruck->SetVar(K("repairdrones_number"), int_(2));
    c->LaunchDrones(pTruck);
    ASSERT_EQ(c->GetLaunchPoints().size(), 2u);
    EXPECT_NEAR(FixpToDouble(c->GetLaunchPoints()[0].x), 1500, 0.5);
    // With the angle at -pi the sine is 0 and the cosine -1, so the point lies straight down the y
    // axis: 1500 - 300 = 1200.
    EXPECT_NEAR(FixpToDouble(c->GetLaunchPoints()[0].y), 1200, 0.5);
    // Unit draws: 1 (2 angles per drone, then each drone's phase at its start).
    EXPECT_EQ(kRandom.m_iDraws, 4);
    m_pMap->SetLogicTime(Fx(1));
    c->UpdatePhase2(1.0f);
    ASSERT_EQ(c->GetDrones().size(), 2u);
    RepairDrone* pFirst = RepairDrone::DynamicCast(FindObjectByID(c->GetDrones()[0]));
    ASSERT_NE(pFirst, nullptr);
    // The launching unit is both owner and first target, and each of the two drones has linked
    // itself to it.
    EXPECT_EQ(pFirst->GetOwnerHandle(), pTruck->GetHandle());
    EXPECT_EQ(pFirst->GetTargetHandle(), pTruck->GetHandle());
    EXPECT_EQ(pTruck->GetLinkedObjects().size(), 2u);
    EXPECT_EQ(pFirst->GetMaxSpeed(), Fx(200));
    EXPECT_EQ(pFirst->GetMinSpeed(), Fx(50));
    EXPECT_FALSE(pFirst->IsRecalled());
    // The handle is kept for the comparison after the second launch, when this drone is no longer
    // in the controller's list.
    const uint32_t hFirst = pFirst->GetHandle();
    c->LaunchDrones(pTruck);
    EXPECT_TRUE(pFirst->IsRecalled()) << "the earlier drones are recalled at once";
    // The list is empty between the launch and the next update, so code that reads it right after
    // a launch finds no drones yet.
    EXPECT_TRUE(c->GetDrones().empty());
    c->UpdatePhase2(1.0f);
    ASSERT_EQ(c->GetDrones().size(), 2u);
    EXPECT_NE(c->GetDrones()[0], hFirst);
    // Number 0: no points, nothing spawns however long it waits.
    pTruck->SetVar(K("repairdrones_number"), int_(0));
    c->LaunchDrones(pTruck);
    EXPECT_TRUE(c->GetLaunchPoints().empty());
    // The time is moved on by two seconds, so a missing drone cannot be put down to an update that
    // came too early.
    m_pMap->SetLogicTime(Fx(3));
    c->UpdatePhase2(3.0f);
    EXPECT_TRUE(c->GetDrones().empty());
}

// Calls the script functions with fitting and unfitting actors. A wrong class has to give nil and
// must not raise a script error or act on the actor.
TEST_F(HumanUnitsTest, RepairDronesAndDroneScriptFunctionsTakeOnlyTheirClasses)
{
    Actor* pTruck = Make("truck", 1500, 1500, 1);
    Actor* pBuilder = Make("builder", 1700, 1500, 1);
    ASSERT_TRUE(pTruck && pBuilder);
    Global("truck", pTruck);
    Global("builder", pBuilder);
    Lua("rec.delay = actors.Unit.RepairDrones(_ACTORS[truck])");
    EXPECT_EQ(Rec("delay"), "0") << "no appear animation timing in the test data";
    // The lookup does not go through GetRepairDronesController, because that one hands a
    // controller to a unit that had none and would hide a script call that did nothing.
    EXPECT_NE(pTruck->FindController(&CRepairDronesController::s_ClassRecord), nullptr);
    Lua("rec.none = actors.RepairDrone.Disappear(_ACTORS[truck])");
    EXPECT_EQ(Rec("none"), "nil");
    Lua("rec.fix = actors.Constructor.NanoFix(_ACTORS[truck], _ACTORS[builder])");
    EXPECT_EQ(Rec("fix"), "nil") << "a truck is no constructor";
}

// Compares the two heals of the constructor: NanoRestore gives its amount in pulses over a
// duration and the call brings the first one, while NanoFix gives its 25 at once.
TEST_F(HumanUnitsTest, NanoRestoreHealsOnlyTheDamagedByOnePulse)
{
    Actor* pBuilder = Make("builder", 1000, 1000, 1);
    Actor* pTruck = Make("truck", 1200, 1000, 1);
    Actor* pPlated = Make("plated_truck", 1400, 1000, 1);
    ASSERT_TRUE(pBuilder && pTruck && pPlated);
    Global("builder", pBuilder);
    Global("truck", pTruck);
    Global("plated", pPlated);
    // The truck still has its full hull of 200. The call answers false and leaves no text or beam
    // behind.
    Lua("rec.full = actors.Constructor.NanoRestore(_ACTORS[builder], _ACTORS[truck])");
    EXPECT_EQ(Rec("full"), "false");
    EXPECT_TRUE(m_Effects.m_Log.empty());
    Damage(pTruck, 100);
    Lua("rec.hurt = actors.Constructor.NanoRestore(_ACTORS[builder], _ACTORS[truck])");
    EXPECT_EQ(Rec("hurt"), "true");
    // 90 over 3 s in pulses of 0.5 s: 15 a pulse; no points, no beam.
    EXPECT_EQ(pTruck->GetCurHull(), Fx(115));
    // The truck has no restore points and here that means no beam at all, unlike the repair
    // drone's tick, which falls back to pt_center.
    EXPECT_EQ(m_Effects.m_Log, std::vector<std::string>{"text nano_restore 15"});
    m_Effects.m_Log.clear();
    CountingRandom kRandom;
    m_pMap->ScriptRandom(&kRandom);
    Damage(pPlated, 100);
    Lua("rec.fixed = actors.Constructor.NanoFix(_ACTORS[builder], _ACTORS[plated])");
    EXPECT_EQ(Rec("fixed"), "true");
    EXPECT_EQ(pPlated->GetCurHull(), Fx(125));
    const std::vector<std::string> vecExpected = {"beam FixBeam pt_gun pt_a", "text nano_restore 25"};
    EXPECT_EQ(m_Effects.m_Log, vecExpected);
    // One draw chooses between pt_a and pt_b, and the logged beam shows that the first was taken.
    EXPECT_EQ(kRandom.m_iDraws, 1);
    auto* pConstructor = Constructor::DynamicCast(pBuilder);
    ASSERT_NE(pConstructor, nullptr);
    // The restore on the truck made no beam, so the fix beam got the first handle, 700, and is the
    // only one the constructor holds.
    EXPECT_EQ(pConstructor->GetBeams(), std::vector<uint32_t>{700u});
}

// Checks how points turn into stars and what a promotion costs and gives when it is called
// directly.
TEST_F(HumanUnitsTest, JudgeStarsStopAtFourAndPromotionNeedsATarget)
{
    Judge* pJudge = Judge::DynamicCast(Make("judge", 1000, 1000, 1));
    Judge* pPlain = Judge::DynamicCast(Make("plain_judge", 1200, 1000, 1));
    Actor* pGrunt = Make("grunt", 1400, 1000, 1);
    ASSERT_TRUE(pJudge && pPlain && pGrunt);
    // A star stands for a quarter of the cost and parts are cut off: 74 / 25 = 2.96 gives 2 and
    // 99.9 gives 3. Points beyond the cost add nothing, so 1000 still gives 4.
    const struct
    {
        double m_dPoints;
        int m_iStars;
    } aCases[] = {{0, 0}, {24.9, 0}, {25, 1}, {74, 2}, {99.9, 3}, {100, 4}, {1000, 4}};
    for (const auto& c : aCases) {
        pJudge->SetPoints(Fx(c.m_dPoints));
        pPlain->SetPoints(Fx(c.m_dPoints));
        EXPECT_EQ(pJudge->GetStars(), c.m_iStars) << c.m_dPoints;
        EXPECT_EQ(pPlain->GetStars(), 0) << "no cost, no stars";
    }
    pJudge->SetPoints(Fx(100));
    pJudge->Promote(nullptr);
    EXPECT_EQ(pJudge->GetPoints(), Fx(100)) << "a gone target changes nothing";
    Damage(pGrunt, 40);
    pJudge->Promote(pGrunt);
    // The promotion uses up the points, and the grunt gets its missing 60 health and 5 more crit
    // chance, from 10 to 15.
    EXPECT_EQ(pJudge->GetPoints(), Fx(0));
    EXPECT_EQ(pGrunt->GetCurHull(), Fx(100)) << "healed by the full default 100 %";
    fixp kCrit;
    ASSERT_TRUE(pGrunt->GetVar(K("crit_chance"), kCrit));
    EXPECT_EQ(kCrit.m_xValue, Fx(15));
}

namespace
{
// The shot's source and target set by hand.
class AimedPromotion : public PromoteTrooper
{
public:
    // The source and target are members a test cannot reach from outside, so a derived class sets
    // them without a shot being fired.
    void Aim(uint32_t hSource, uint32_t hTarget)
    {
        m_hSource = hSource;
        m_kTarget.m_uHandle = hTarget;
    }
};
}  // namespace

// TargetHit has to look up both handles when the shot lands, since either actor may be gone or of
// the wrong class by then. In such a case neither the judge's points nor the target may change.
TEST_F(HumanUnitsTest, APromotionShotPromotesOnlyForAJudgeAndALivingTarget)
{
    Judge* pJudge = Judge::DynamicCast(Make("judge", 1000, 1000, 1));
    Actor* pGrunt = Make("grunt", 1400, 1000, 1);
    Actor* pOther = Make("grunt", 1600, 1000, 1);
    ASSERT_TRUE(pJudge && pGrunt && pOther);
    auto* pShot = new AimedPromotion;
    AimedPromotion& kShot = *pShot;
    pJudge->SetPoints(Fx(100));
    kShot.Aim(pJudge->GetHandle(), 987654);   // a gone target
    kShot.TargetHit();
    EXPECT_EQ(pJudge->GetPoints(), Fx(100));
    kShot.Aim(pOther->GetHandle(), pGrunt->GetHandle());   // not fired by a judge
    kShot.TargetHit();
    EXPECT_EQ(pJudge->GetPoints(), Fx(100));
    fixp kCrit;
    ASSERT_TRUE(pGrunt->GetVar(K("crit_chance"), kCrit));
    // The crit chance is still 10 after both refused shots, which makes the rise to 15 below the
    // work of the third one alone.
    EXPECT_EQ(kCrit.m_xValue, Fx(10));
    kShot.Aim(pJudge->GetHandle(), pGrunt->GetHandle());
    kShot.TargetHit();
    EXPECT_EQ(pJudge->GetPoints(), Fx(0));
    ASSERT_TRUE(pGrunt->GetVar(K("crit_chance"), kCrit));
    EXPECT_EQ(kCrit.m_xValue, Fx(15));
    // The shot was made with new and never given to the map, so the test has to delete it.
    delete pShot;
}

// Kills give the judge points in place of experience, and reaching the fourth star starts a
// waiting time before the promotion is ready.
TEST_F(HumanUnitsTest, KillsBecomePromotionPointsAndTheFourthStarSetsTheReadyTime)
{
    Judge* pJudge = Judge::DynamicCast(Make("judge", 1000, 1000, 1));
    ASSERT_NE(pJudge, nullptr);
    m_pMap->SetLogicTime(Fx(10));
    pJudge->SetPoints(Fx(90));
    // A deed with no setting of its own gives its amount as it stands.
    EXPECT_FALSE(pJudge->GainKillXP("test_deed", Fx(5), true));
    // The definition gives the judge xp = 5, yet the value reads 0, and the amount of 5 went into
    // the points instead: 90 + 5 = 95.
    EXPECT_EQ(pJudge->GetXP(), Fx(0)) << "the judge never keeps experience";
    EXPECT_EQ(pJudge->GetPoints(), Fx(95));
    EXPECT_EQ(pJudge->GetReadyTime(), Fx(0)) << "three stars only";
    EXPECT_FALSE(pJudge->GainKillXP("test_deed", Fx(30), true));
    EXPECT_EQ(pJudge->GetPoints(), Fx(125));
    EXPECT_EQ(pJudge->GetStars(), 4);
    // Going from 95 to 125 passes the cost of 100, so the ready time is set to the current time of
    // 10 plus 5.
    EXPECT_EQ(pJudge->GetReadyTime(), Fx(15));
    EXPECT_EQ(pJudge->GetEnergyCharges(), 1);
    // Further kills past the fourth star set no new ready time.
    m_pMap->SetLogicTime(Fx(12));
    pJudge->GainKillXP("test_deed", Fx(30), true);
    // A fresh start at time 12 would have given 17. The old value shows that only the step up to
    // the fourth star sets the time.
    EXPECT_EQ(pJudge->GetReadyTime(), Fx(15));
}

namespace
{
// The default data's drone under the humans' own drone program.
class ShippedDroneProgramTest : public ScriptedActorFixture
{
protected:
    // Only the unit to be repaired is defined here. The drone itself comes from the humans' data
    // file, which is copied in next to this definition.
    const char* Definitions() const override { return "Unit hauler {\n hull = 200\n machine = 1\n}\n"; }
    void AddSuiteFiles(const std::string& strData) override
    {
        std::filesystem::copy_file(Repository() + "db/units/humans/support.dt", strData + "/db/test/human_support.dt");
        // The directory must exist first, because copy_file does not create missing parents.
        std::filesystem::create_directories(strData + "/db/scripts/actors");
        for (const char* pszFile : {"actor.lua", "unit.lua", "humans.lua"})
            std::filesystem::copy_file(Repository() + "db/scripts/actors/" + pszFile,
                                       strData + "/db/scripts/actors/" + pszFile);
    }
    // One step at time t of the object passes and of their controllers.
    static void StepAll(const std::vector<CWorldObject*>& vecObjects, double t)
    {
        const TFixp xNow = Fx(t);
        // The updates run between Enter and Leave, which must stay paired, so nothing in between
        // may return early.
        CQDeterministic::Enter();
        for (CWorldObject* p : vecObjects) {
            // An actor has two updates with the same name, one taking fixed point time and one
            // taking float. Each actor gets both in this order; an object that is no actor gets
            // only the float one.
            if (Actor* pActor = CastToActor(p))
                pActor->UpdatePhase2(xNow);
            p->UpdatePhase2(static_cast<float>(t));
        }
        CQDeterministic::Leave();
    }
};
}  // namespace

// One drone with a life of 5 s: its program binds it to the damaged hauler
// (the first tick only starts the clock), repairs 20 after more than 2 s
// and again after 4.1 s, then, its time run out, drops its target and dies.
TEST_F(ShippedDroneProgramTest, ADroneRepairsInTicksUntilItsTimeRunsOutThenGoes)
{
    Actor* pHauler = Make("hauler", 1500, 1500, 1);
    ASSERT_NE(pHauler, nullptr);
    pHauler->SetHealth(Fx(100));
    // The count and the lifetime are variables of the hauler and must be set before the launch.
    pHauler->SetVar(K("repairdrones_number"), int_(1));
    pHauler->SetVar(K("repairdrones_time_to_live"), fixp(Fx(5)));
    CRepairDronesController* c = GetRepairDronesController(*pHauler);
    ASSERT_NE(c, nullptr);
    m_pMap->SetLogicTime(Fx(1));
    c->LaunchDrones(pHauler);
    c->UpdatePhase2(1.0f);
    ASSERT_EQ(c->GetDrones().size(), 1u);
    RepairDrone* pDrone = RepairDrone::DynamicCast(FindObjectByID(c->GetDrones()[0]));
    ASSERT_NE(pDrone, nullptr);
    ASSERT_NE(pDrone->GetLuaController(false), nullptr) << "the drone class has a program table";
    std::vector<CWorldObject*> vecAll{pHauler, pDrone};
    double t = 1.0;
    // The 40 steps run from time 1.0 to 2.95, so just under 2 s have passed since the drone was
    // made. That is still before its first repair.
    for (int i = 0; i < 40; ++i, t += 0.05) {
        m_pMap->SetLogicTime(Fx(t));
        StepAll(vecAll, t);
    }
    EXPECT_EQ(pDrone->GetLuaController(false)->GetProgram(), K("PrgIdle"));
    EXPECT_FALSE(pDrone->IsDead());
    EXPECT_EQ(pHauler->GetCurHull(), Fx(100)) << "no tick within the first 2 s";
    // The 100 further steps reach far past the end of the life at about time 6, so a drone that
    // never dies ends the loop and fails the check below. The loop stops at its death, so a dead
    // drone is not stepped again.
    for (int i = 0; i < 100 && !pDrone->IsDead(); ++i, t += 0.05) {
        m_pMap->SetLogicTime(Fx(t));
        StepAll(vecAll, t);
    }
    EXPECT_TRUE(pDrone->IsDead());
    // Two repairs of 20 on top of 100. A third would need more than another 2 s, which the life of
    // 5 s does not leave.
    EXPECT_EQ(pHauler->GetCurHull(), Fx(140));
    EXPECT_EQ(pDrone->GetTargetHandle(), 0u);
    EXPECT_TRUE(pHauler->GetLinkedObjects().empty());
}
