// Obstacle avoidance: the circle sweeps and detour points on hand-worked
// circles, the first obstacle in the way with the other's own motion, and
// the sidestep of the unit-avoidance behaviour.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/Common/Map/MoveBehaviorFixture.h"

namespace
{
constexpr double kFltMax = 3.4028234663852886e38;

bool s_bBusy = false;
bool BusyQuery(CWorldObject&)
{
    return s_bBusy;
}

class ObstacleAvoidanceTest : public MoveBehaviorFixture
{
protected:
    void TearDown() override
    {
        SetMoveBusyQuery(nullptr);
        s_bBusy = false;
        MoveBehaviorFixture::TearDown();
    }
};
}  // namespace

TEST(CircleSweep, HandWorkedContactsMissesAndOverlaps)
{
    struct TCase
    {
        const char* m_pszName;
        double px, py, wx, wy, r2;
        bool m_bHit;
        double m_dTime;
        double m_dClosest2;
    };
    const TCase aCases[] = {
        {"approach along the axis: contact at 10 - 2", -10, 0, 1, 0, 4, true, 8, 0},
        {"passes 3 beside a circle of radius 2", -10, 3, 1, 0, 4, false, kFltMax, 9},
        {"overlapping and separating: time 0", 1, 0, 1, 0, 4, true, 0, 1},
        {"overlapping at rest", 1, 0, 0, 0, 4, true, -kFltMax, 1},
        {"apart at rest", 5, 0, 0, 0, 4, false, kFltMax, 25},
        {"grazing at 45 degrees", -10, -10, 1, 1, 4, true, 10 - std::sqrt(2.0), 0},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        const TCircleSweep s = CircleSweep(MoveV(c.px, c.py, 0), MoveV(c.wx, c.wy, 0), MoveX(c.r2));
        EXPECT_EQ(s.m_bHit, c.m_bHit);
        if (std::abs(c.m_dTime) >= kFltMax) {
            EXPECT_EQ(MoveD(s.m_xTime), c.m_dTime);
        } else {
            EXPECT_NEAR(MoveD(s.m_xTime), c.m_dTime, 1e-4);
        }
        EXPECT_NEAR(MoveD(s.m_xClosest2), c.m_dClosest2, 1e-3);
    }
}

TEST(TwoPhaseSweep, TheEarlierStopperStandsAfterItStops)
{
    // Sizes 50 and 50, head-on at 100 and -100 per second, 1000 apart: both
    // moving they touch after (1000 - 100) / 200 = 4.5 s; when the other
    // stops after 2 s at 800, the owner, 600 from it, touches at 2 + 5.
    const Vec3 a = MoveV(1000, 1000, 0), va = MoveV(100, 0, 0);
    const Vec3 b = MoveV(2000, 1000, 0), vb = MoveV(-100, 0, 0);
    const TTwoPhaseSweep kBoth = TwoPhaseSweep(a, va, MoveX(10), b, vb, MoveX(kFltMax), MoveX(10000));
    ASSERT_TRUE(kBoth.m_bHit);
    EXPECT_NEAR(MoveD(kBoth.m_xTime), 4.5, 1e-4);
    const TTwoPhaseSweep kStops = TwoPhaseSweep(a, va, MoveX(10), b, vb, MoveX(2), MoveX(10000));
    ASSERT_TRUE(kStops.m_bHit);
    EXPECT_NEAR(MoveD(kStops.m_xTime), 7.0, 1e-4);
    EXPECT_NEAR(MoveD(kStops.m_xClosest2), 0.0, 1e-3);
    EXPECT_NEAR(MoveD(kStops.m_xApproachTime), 8.0, 1e-4);
    // The owner stops after 3 s at 1300, 500 short of where the other stands.
    const TTwoPhaseSweep kShort = TwoPhaseSweep(a, va, MoveX(3), b, vb, MoveX(2), MoveX(10000));
    EXPECT_FALSE(kShort.m_bHit);
    EXPECT_NEAR(MoveD(kShort.m_xClosest2), 500.0 * 500.0, 1.0);
}

TEST(TangentPoints, HandWorkedCircles)
{
    // Radius 5 seen from 10 along an axis: the tangent points lie 2.5 from
    // the centre toward the eye and sqrt(25 - 6.25) beside it.
    const double h = std::sqrt(25.0 - 6.25);
    struct TCase
    {
        const char* m_pszName;
        double fx, fy;
        int m_iCount;
        double x1, y1, x2, y2;
    };
    const TCase aCases[] = {
        {"eye on the x axis", 10, 0, 2, 2.5, -h, 2.5, h},
        {"eye on the y axis", 0, 10, 2, -h, 2.5, h, 2.5},
        {"eye inside: two points beside the centre", 3, 0, 2, 0, 5, 0, -5},
        {"eye at the centre", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        Vec3 a{}, b{};
        const Vec3 kCentre = MoveV(100, 200, 7);
        const int n = TangentPoints(kCentre, MoveX(25), MoveV(100 + c.fx, 200 + c.fy, 0), a, b);
        ASSERT_EQ(n, c.m_iCount);
        if (!n)
            continue;
        EXPECT_NEAR(MoveD(a.x), 100 + c.x1, 1e-3);
        EXPECT_NEAR(MoveD(a.y), 200 + c.y1, 1e-3);
        EXPECT_NEAR(MoveD(b.x), 100 + c.x2, 1e-3);
        EXPECT_NEAR(MoveD(b.y), 200 + c.y2, 1e-3);
        EXPECT_EQ(MoveD(a.z), 7.0);
        // Each lies on the circle.
        EXPECT_NEAR((MoveD(a.x) - 100) * (MoveD(a.x) - 100) + (MoveD(a.y) - 200) * (MoveD(a.y) - 200), 25, 1e-3);
    }
}

TEST(SidePoints, StandingAndMovingObstacles)
{
    struct TCase
    {
        const char* m_pszName;
        double cx, cy, fx, fy, dx, dy, dist;
        double x1, y1, x2, y2;
    };
    const TCase aCases[] = {
        {"standing: the near side first", 10, 0, 0, 0, 0, 0, 5, 5, 0, 15, 0},
        {"standing on the eye: along x", 3, 4, 3, 4, 0, 0, 2, 5, 4, 1, 4},
        {"moving across: beside the foot of the line", 10, 0, 0, 0, 0, 1, 5, 5, 0, -5, 0},
        {"moving through the eye's line: across the motion", 0, 10, 0, 0, 0, 1, 5, -5, 10, 5, 10},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        Vec3 a{}, b{};
        SidePoints(MoveV(c.cx, c.cy, 0), MoveV(c.fx, c.fy, 0), MoveV(c.dx, c.dy, 0), MoveX(c.dist), a, b);
        EXPECT_NEAR(MoveD(a.x), c.x1, 1e-4);
        EXPECT_NEAR(MoveD(a.y), c.y1, 1e-4);
        EXPECT_NEAR(MoveD(b.x), c.x2, 1e-4);
        EXPECT_NEAR(MoveD(b.y), c.y2, 1e-4);
    }
}

TEST_F(ObstacleAvoidanceTest, FirstContactWithTheOthersMotion)
{
    struct TCase
    {
        const char* m_pszName;
        double ox, oy, vx, vy;       // the obstacle and its velocity
        double m_dOtherStops;        // seconds of motion left, 0: none set
        double m_dSpeed;             // the owner's proposal along +x
        bool m_bDestination;         // the owner reserved (1250, 1000)
        bool m_bBusy;
        double m_dTime;
    };
    const TCase aCases[] = {
        {"an overlap at time 0", 1060, 1000, 0, 0, 0, 100, false, false, 0},
        {"head-on, both moving", 1300, 1000, -100, 0, 0, 100, false, false, 1.0},
        {"head-on, the other stops after 0.25 s", 1300, 1000, -100, 0, 0.25, 100, false, false, 1.75},
        {"standing 200 ahead", 1200, 1000, 0, 0, 0, 100, false, false, 1.0},
        {"standing on the reserved destination", 1200, 1000, 0, 0, 0, 100, true, false, kFltMax},
        {"a busy slow unit does not dodge", 1060, 1000, 0, 0, 0, 5, false, true, kFltMax},
        {"a busy unit that moves still does", 1060, 1000, 0, 0, 0, 100, false, true, 0},
        {"beyond one second of motion", 1400, 1000, 0, 0, 0, 100, false, false, kFltMax},
    };
    SetMoveBusyQuery(&BusyQuery);
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        CGameObject* pOwner = Unit(1000, 1000, 50);
        CGameObject* pOther = Unit(c.ox, c.oy, 50);
        ASSERT_TRUE(pOwner && pOther);
        Mover(pOther).SetVelocity(MoveV(c.vx, c.vy, 0));
        if (c.m_dOtherStops > 0)
            Mover(pOther).SetStopTime(MoveX(c.m_dOtherStops));
        if (c.m_bDestination)
            Mover(pOwner).SetDestination(MoveV(1250, 1000, 50));
        s_bBusy = c.m_bBusy;
        const TAvoidResult r =
            AvoidObstacles(nullptr, Mover(pOwner), MoveV(c.m_dSpeed, 0, 0), MoveX(kFltMax), nullptr);
        if (c.m_dTime >= kFltMax) {
            EXPECT_EQ(MoveD(r.m_xContactTime), kFltMax);
        } else {
            EXPECT_NEAR(MoveD(r.m_xContactTime), c.m_dTime, 1e-3);
        }
        s_bBusy = false;
        End(pOther);
        End(pOwner);
    }
}

TEST_F(ObstacleAvoidanceTest, EqualContactTimesTheCloserCentreWinsInEitherOrder)
{
    // Both overlap at time 0; the one ahead (80 along the motion) is passed
    // through its centre, the one beside (60 across) separates at once.
    for (bool bAheadFirst : {true, false}) {
        SCOPED_TRACE(bAheadFirst ? "ahead created first" : "beside created first");
        CGameObject* pOwner = Unit(1000, 1000, 50);
        CGameObject* pFirst = bAheadFirst ? Unit(1080, 1000, 50) : Unit(1000, 1060, 50);
        CGameObject* pSecond = bAheadFirst ? Unit(1000, 1060, 50) : Unit(1080, 1000, 50);
        const TAvoidResult r = AvoidObstacles(nullptr, Mover(pOwner), MoveV(100, 0, 0), MoveX(kFltMax), nullptr);
        EXPECT_EQ(MoveD(r.m_xContactTime), 0.0);
        EXPECT_NEAR(MoveD(r.m_xClosest2), 0.0, 1e-3);
        EXPECT_NEAR(MoveD(r.m_xApproachTime), 0.8, 1e-4);
        End(pSecond);
        End(pFirst);
        End(pOwner);
    }
}

TEST_F(ObstacleAvoidanceTest, DetoursPassTheTangentsOrTheSides)
{
    // Standing obstacle 200 ahead, sizes 50 + 50 + 5: the tangents from the
    // owner's centre touch the circle of 105 at 200 - 105^2 / 200 along the
    // way and sqrt(105^2 - (105^2 / 200)^2) beside it.
    CGameObject* pOwner = Unit(1000, 1000, 50);
    CGameObject* pOther = Unit(1200, 1000, 50);
    TDetour aDetours[2];
    TAvoidResult r = AvoidObstacles(nullptr, Mover(pOwner), MoveV(100, 0, 0), MoveX(kFltMax), aDetours);
    EXPECT_NEAR(MoveD(r.m_xContactTime), 1.0, 1e-4);
    ASSERT_EQ(r.m_iCount, 2);
    const double dIn = 105.0 * 105.0 / 200;
    const double dAlong = 200 - dIn, dBeside = std::sqrt(105.0 * 105.0 - dIn * dIn);
    const double dLen = std::sqrt(dAlong * dAlong + dBeside * dBeside);
    EXPECT_NEAR(MoveD(aDetours[0].m_kVelocity.x), 100 * dAlong / dLen, 1e-3);
    EXPECT_NEAR(MoveD(aDetours[0].m_kVelocity.y), -100 * dBeside / dLen, 1e-3);
    EXPECT_NEAR(MoveD(aDetours[1].m_kVelocity.y), 100 * dBeside / dLen, 1e-3);
    EXPECT_EQ(MoveD(aDetours[0].m_xTime), kFltMax);

    // A slow proposal against an overlapping obstacle: the two side points
    // 105 from its centre, the near one first, reached at the unit's speed
    // within a step at most (step 0.1 s, speed 600).
    SetStepTime(pOwner, 0.1);
    pOther->SetPos(MoveV(1060, 1000, 50));
    r = AvoidObstacles(nullptr, Mover(pOwner), MoveV(0, 0, 0), MoveX(kFltMax), aDetours);
    EXPECT_EQ(MoveD(r.m_xContactTime), 0.0);
    ASSERT_EQ(r.m_iCount, 2);
    // Near side: 1060 - 105 = 955, 45 behind the owner; far side 1165.
    EXPECT_NEAR(MoveD(aDetours[0].m_kVelocity.x), -450, 1e-2);
    EXPECT_NEAR(MoveD(aDetours[0].m_xTime), 0.1, 1e-5);
    EXPECT_NEAR(MoveD(aDetours[1].m_kVelocity.x), 600, 1e-2);
    EXPECT_NEAR(MoveD(aDetours[1].m_xTime), 165.0 / 600, 1e-5);
    End(pOther);
    End(pOwner);
}

TEST_F(ObstacleAvoidanceTest, UnitAvoidanceTurnsLeftBeforeAStraightObstacleAndStopsStandingOverlaps)
{
    // Straight at a standing unit 150 ahead (sizes 50 + 50): contact after
    // half a second, no offset across the motion, so the unit turns left by
    // R x step / 0.5 = 100 x 0.1 / 0.5 and keeps its speed.
    CGameObject* pOwner = Unit(1000, 1000, 50);
    CGameObject* pOther = Unit(1150, 1000, 50);
    SetStepTime(pOwner, 0.1);
    Mover(pOwner).SetVelocity(MoveV(100, 0, 0));
    CAvoidUnitsBehavior kAvoid;
    EXPECT_TRUE(kAvoid.Update(Mover(pOwner)));
    const double dLen = std::sqrt(100.0 * 100.0 + 20.0 * 20.0);
    EXPECT_NEAR(MoveD(Mover(pOwner).GetVelocity().x), 100 * 100 / dLen, 1e-3);
    EXPECT_NEAR(MoveD(Mover(pOwner).GetVelocity().y), 100 * 20 / dLen, 1e-3);
    CMovementBehavior* pStop = Mover(pOwner).GetBehavior(MOVEBEHAVIOR_STOP, true);
    EXPECT_TRUE(!pStop || !pStop->IsActive());

    // Standing and overlapping: each keeps a zero velocity and stops.
    pOther->SetPos(MoveV(1060, 1000, 50));
    for (CGameObject* p : {pOwner, pOther}) {
        Mover(p).SetVelocity(Vec3{});
        CAvoidUnitsBehavior kStand;
        EXPECT_TRUE(kStand.Update(Mover(p)));
        EXPECT_TRUE(Point3IsZero(Mover(p).GetVelocity()));
        pStop = Mover(p).GetBehavior(MOVEBEHAVIOR_STOP, true);
        ASSERT_NE(pStop, nullptr);
        EXPECT_TRUE(pStop->IsActive());
    }
    // Nothing near: no contact.
    pOther->SetPos(MoveV(4000, 4000, 50));
    Mover(pOwner).SetVelocity(MoveV(100, 0, 0));
    EXPECT_FALSE(kAvoid.Update(Mover(pOwner)));
    End(pOther);
    End(pOwner);
}
