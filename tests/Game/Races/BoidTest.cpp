// The boids' steering rules, worked by hand: separation weighted by
// nearness, cohesion toward the neighbours' centre, the height band's pull,
// and the flock's list.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerManager.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Races/BirdsFixture.h"

namespace
{
struct TAltitudeCase
{
    const char* m_pszName;
    double m_dZ;
    double m_dExpected;   // the vertical pull; altitude 500, forces 50 and 200
};

// The band is 400 to 600, 20 % either side of the altitude, and the pull grows in it from 0 to 50.
// Above, it rises from 50 at 600 to 200 at 1200 and stays there; below, it rises from 50 at 400 to
// 200 at the ground. At 700 that is 50 + 150 x 100 / 600 = 75, downward.
const TAltitudeCase kAltitudeCases[] = {
    {"AtTheAltitudeNoPull", 500, 0},
    {"InsideTheBandBelow", 450, 25},      // s = 0.5, length 50 / 100 x 50
    {"AtTheBandTop", 600, -50},
    {"AboveTheBand", 700, -75},           // 50 + 150 x 100 / 600
    {"AtTwiceTheBandTop", 1200, -200},    // 2.4 x the altitude
    {"HighAbove", 1300, -200},
    {"BelowTheBand", 200, 125},           // 200 - 150 x 200 / 400
    {"AtTheGround", 0, 200},
    {"BelowTheGround", -10, 200},
};

// Altitude 0: the band 0.8 A .. 1.2 A shrinks to the ground level, so
// anything above it takes the full downward force and below it the full
// upward one (maximum force 200).
struct TGroundAltitudeCase
{
    double m_dZ;
    double m_dExpected;
};

const TGroundAltitudeCase kGroundAltitudeCases[] = {{0, 0}, {0.5, -200}, {300, -200}, {-10, 200}};
}  // namespace

class BoidTest : public BirdsFixture
{
protected:
    // Make is given x and y, and Place sets the height afterwards. Returns null after a failed
    // cast, so tests check the result first.
    CBoid* MakeBoid(double x, double y, double z)
    {
        CBoid* pBoid = CBoid::DynamicCast(Make("TestBoid", x, y, 0));
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot stand in a function that returns one.
        EXPECT_NE(pBoid, nullptr);
        if (pBoid)
            Place(*pBoid, x, y, z);
        return pBoid;
    }
    static void Place(CBoid& kBoid, double x, double y, double z)
    {
        kBoid.SetPos(Vec3{Fx(x), Fx(y), Fx(z)});
        // Proves that the height was kept as given, which the worked forces depend on. A failure
        // here leaves Place, not the calling test.
        ASSERT_NEAR(FixpToDouble(kBoid.GetPosition().z), z, 1e-3);
    }
    static void ExpectVector(const Vec3& v, double x, double y, double z)
    {
        EXPECT_NEAR(FixpToDouble(v.x), x, 1e-3);
        EXPECT_NEAR(FixpToDouble(v.y), y, 1e-3);
        EXPECT_NEAR(FixpToDouble(v.z), z, 1e-3);
    }
    // As a member it outlives the fixture's TearDown, so boids still pointing at it then do not
    // outlast it.
    CBoidsFlock m_Flock;
};

TEST_F(BoidTest, StartTakesTheForcesFromTheSpeed)
{
    CBoid* pBoid = MakeBoid(1000, 1000, 500);
    ASSERT_NE(pBoid, nullptr);
    // The speed of 200 becomes the maximum force and a quarter of it the base force. The
    // definition's force of 4000 plays no part in either.
    EXPECT_NEAR(FixpToDouble(pBoid->GetParams().m_xMaxForce), 200, 1e-6);
    EXPECT_NEAR(FixpToDouble(pBoid->GetParams().m_xBaseForce), 50, 1e-6);
}

TEST_F(BoidTest, ALoneBoidSteersByAltitudeOnly)
{
    CBoid* pBoid = MakeBoid(1000, 1000, 700);
    ASSERT_NE(pBoid, nullptr);
    pBoid->SetFlock(&m_Flock);
    // 200 above the altitude of 500, so the pull is that of the table's AboveTheBand case. Without
    // neighbours, separation and cohesion add nothing.
    ExpectVector(pBoid->Steer(), 0, 0, -75);
    EXPECT_EQ(pBoid->GetNearest(), nullptr);
    EXPECT_TRUE(MoveIsMax(pBoid->GetNearestDistance()));
    // Ending a boid also takes it off its flock's list, with no call on the flock.
    End(pBoid);
    EXPECT_TRUE(m_Flock.GetBoids().empty());
}

TEST_F(BoidTest, TwoBoidsAtOnePointDoNotSeparate)
{
    CBoid* a = MakeBoid(1000, 1000, 500);
    CBoid* b = MakeBoid(1000, 1000, 500);
    ASSERT_TRUE(a && b);
    a->SetFlock(&m_Flock);
    b->SetFlock(&m_Flock);
    // Leaves separation as the one rule at work, so the sum shows it alone.
    a->SetRuleFlags(CBoid::RULE_SEPARATION);
    // Between two equal points there is no direction to push in, so the result is zero and not a
    // division by a zero length. The neighbour is still noted as the nearest, at distance 0.
    ExpectVector(a->Steer(), 0, 0, 0);
    EXPECT_EQ(a->GetNearest(), b);
    EXPECT_EQ(FixpToDouble(a->GetNearestDistance()), 0.0);
}

TEST_F(BoidTest, SeparationWeighsByNearnessAndCohesionPullsToTheCentre)
{
    // All three stand at the altitude of 500, where the height rule pulls with 0, so the expected
    // sums hold just the rule under test.
    CBoid* a = MakeBoid(1000, 1000, 500);
    CBoid* b = MakeBoid(1100, 1000, 500);
    CBoid* c = MakeBoid(1000, 1400, 500);
    ASSERT_TRUE(a && b && c);
    for (CBoid* p : {a, b, c})
        p->SetFlock(&m_Flock);
    // Only b is within 200: weight 1 - 100 / 200, length 50 + 150 x 0.5.
    a->SetRuleFlags(CBoid::RULE_SEPARATION);
    // The push of 125 points away from b, which lies on the +x side. c is 400 away, outside the
    // radius of 200, and adds nothing.
    ExpectVector(a->Steer(), -125, 0, 0);
    // Both within 500: centre (1050, 1200), direction (50, 200) at length 50.
    a->SetRuleFlags(CBoid::RULE_COHESION);
    // The centre is that of b and c without a itself. The length is about 206.2, which gives a
    // pull of about (12.1, 48.5).
    const double dLength = std::sqrt(50.0 * 50.0 + 200.0 * 200.0);
    ExpectVector(a->Steer(), 50 * 50 / dLength, 200 * 50 / dLength, 0);
    // With all rules off nothing pulls.
    a->SetRuleFlags(0);
    ExpectVector(a->Steer(), 0, 0, 0);
}

class BoidAltitudeTest : public BoidTest, public ::testing::WithParamInterface<TAltitudeCase>
{
};

TEST_P(BoidAltitudeTest, TheBandPullsTowardTheAltitude)
{
    const TAltitudeCase& k = GetParam();
    CBoid* pBoid = MakeBoid(1000, 1000, k.m_dZ);
    ASSERT_NE(pBoid, nullptr);
    // Altitude is called directly, so the boid needs no flock and no rule flags here.
    ExpectVector(pBoid->Altitude(), 0, 0, k.m_dExpected);
}

INSTANTIATE_TEST_SUITE_P(Heights, BoidAltitudeTest, ::testing::ValuesIn(kAltitudeCases),
                         [](const ::testing::TestParamInfo<TAltitudeCase>& info) {
                             return std::string(info.param.m_pszName);
                         });

TEST_F(BoidTest, AnAltitudeOfZeroPullsToTheGroundLevelWithoutDividingByZero)
{
    CBoid* pBoid = MakeBoid(1000, 1000, 0);
    ASSERT_NE(pBoid, nullptr);
    // A changed copy is set back, so the forces of 50 and 200 stay as Start made them and the
    // altitude alone differs.
    CBoid::TParams6 kParams = pBoid->GetParams();
    kParams.m_xAltitude = TFixp{};
    pBoid->SetParams(kParams);
    for (const TGroundAltitudeCase& k : kGroundAltitudeCases) {
        Place(*pBoid, 1000, 1000, k.m_dZ);
        EXPECT_NEAR(FixpToDouble(pBoid->Altitude().z), k.m_dExpected, 1e-3) << k.m_dZ;
        EXPECT_EQ(FixpToDouble(pBoid->Altitude().x), 0.0) << k.m_dZ;
    }
}

// The default gull, whose model is animated.
TEST_F(BoidTest, AStoppedSequenceKeepsItsPhaseAndTakesNoDraw)
{
    CBoid* pBoid = CBoid::DynamicCast(Make("Gull", 1000, 1000, 0));
    ASSERT_NE(pBoid, nullptr);
    NiCharacterAnimator* pkAnimator = GetAnimationSet(pBoid);
    NiControllerManager* pkManager = pkAnimator ? pkAnimator->GetControllerManager() : nullptr;
    ASSERT_NE(pkManager, nullptr);
    // The first two clips run, the rest stay off.
    ASSERT_GE(pkManager->GetSequenceArraySize(), 3u);
    std::vector<NiControllerSequence*> vecRunning;
    // Activates a clip just if it is inactive, since the model may already have started it.
    for (uint32_t i = 0; i < 2; ++i) {
        NiControllerSequence* p = pkManager->GetSequenceAt(i);
        ASSERT_NE(p, nullptr);
        if (p->GetState() == NiControllerSequence::INACTIVE)
            p->Activate(nullptr, 0, true, 1.0f, 0.0f);
        ASSERT_NE(p->GetState(), NiControllerSequence::INACTIVE);
        vecRunning.push_back(p);
    }
    NiControllerSequence* pRunning = vecRunning.front();
    const double dSpan = double(pRunning->GetEndKeyTime()) - double(pRunning->GetBeginKeyTime());
    // A span this long puts the expected span / 4 at 0.025 or more, well clear of 0 at the
    // tolerance of 1e-3.
    ASSERT_GT(dSpan, 0.1);
    CountingRandom kRandom;
    kRandom.m_uValue = 500000;   // the middle of every range
    m_pMap->ScriptRandom(&kRandom);
    for (NiControllerSequence* p : vecRunning) {
        // Frequency 0 stops the clip although it stays active. The range of phases, span /
        // frequency, would have no value for it, so it must be passed over.
        p->SetFrequency(0.0f);
        p->SetPhase(0.25f);
    }
    pBoid->SpreadSequencePhases();
    EXPECT_EQ(kRandom.m_iDraws, 0);
    for (NiControllerSequence* p : vecRunning)
        EXPECT_FLOAT_EQ(p->GetPhase(), 0.25f);
    // At frequency 2 the phase is the middle of 0 .. span / 2.
    pRunning->SetFrequency(2.0f);
    pBoid->SpreadSequencePhases();
    m_pMap->ScriptRandom(nullptr);
    // Just the first clip has a frequency again. The second, still at 0, and those that are off
    // take no draw.
    EXPECT_EQ(kRandom.m_iDraws, 1);
    EXPECT_NEAR(pRunning->GetPhase(), dSpan / 4, 1e-3);
}

TEST_F(BoidTest, DeleteAllEndsEveryBoidOfTheFlock)
{
    CBoidsFlock* pFlock = new CBoidsFlock;
    for (int i = 0; i < 3; ++i) {
        // Made straight on the map, so it is DeleteAll that has to end them.
        CMapObject* pMade = CMapObject::Create(K("TestBoid"), Vec3{Fx(500 + 100 * i), Fx(500), Fx(0)}, 0, nullptr,
                                               "", nullptr, 0);
        ASSERT_NE(CBoid::DynamicCast(pMade), nullptr);
        CBoid::DynamicCast(pMade)->SetFlock(pFlock);
    }
    ASSERT_EQ(pFlock->GetBoids().size(), 3u);
    const uint32_t hFirst = pFlock->GetBoids().front()->GetHandle();
    pFlock->DeleteAll();
    EXPECT_TRUE(pFlock->GetBoids().empty());
    // Looked up by handle, because the boid itself is gone after DeleteAll.
    EXPECT_EQ(FindObjectByID(hFirst), nullptr);
    delete pFlock;
}
