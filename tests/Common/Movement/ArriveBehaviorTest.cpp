// The arrive behaviour: the distance band, braking to a stop within it,
// flyers turning for a target behind, walkers in the air, object targets
// that are followed and never finished, deadlines and lost targets.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/Common/Map/MoveBehaviorFixture.h"

namespace
{
class ArriveBehaviorTest : public MoveBehaviorFixture
{
protected:
    CArriveBehavior& Arrive(CGameObject* p)
    {
        auto* pArrive = static_cast<CArriveBehavior*>(Mover(p).GetBehavior(MOVEBEHAVIOR_ARRIVE, false));
        pArrive->SetActive(true);
        Mover(p).SetActive(true);
        return *pArrive;
    }
};
}  // namespace

TEST(ArriveDistanceBand, AimsFiveInsideTheBandAndBacksOffWhenTooClose)
{
    struct TCase
    {
        const char* m_pszName;
        double m_dDist, m_dMin, m_dMax;
        double m_dDesiredX;   // along +x, where the target lies
        double m_dRemaining;
    };
    const TCase aCases[] = {
        {"max 300 at 1000: 295 from the edge", 1000, 0, 300, 705, 705},
        {"max 300 at 300: inside", 300, 0, 300, 0, 0},
        {"max 300 at 301: 6 to go", 301, 0, 300, 6, 6},
        {"min 200 at 150: backs off 50", 150, 200, 0, -50, 50},
        {"min 200 and max 300 at 250: inside", 250, 200, 300, 0, 0},
        {"no band: the whole way", 1000, 0, 0, 1200, 1000},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        Vec3 kDesired;
        TFixp xRemaining;
        // The centres lie 1200 apart along x; the edge distance is given.
        ArriveDistanceBand(MoveV(1200, 0, 0), MoveX(c.m_dDist), MoveX(c.m_dMin), MoveX(c.m_dMax), kDesired,
                           xRemaining);
        EXPECT_NEAR(MoveD(kDesired.x), c.m_dDesiredX, 1e-3);
        EXPECT_NEAR(MoveD(kDesired.y), 0, 1e-6);
        EXPECT_NEAR(MoveD(xRemaining), c.m_dRemaining, 1e-3);
    }
}

TEST_F(ArriveBehaviorTest, AHoverBrakesToAStopWithinTheBandAndReportsSuccess)
{
    // A point 1050 from the centre (edge distance 1000 with size 50), band 300.
    CGameObject* p = Unit(1000, 1000, 50, MOVEMENT_HOVER);
    p->SetFixp(CQSID("hover_altitude", true), FixpFromInt(0));
    RecordingMoveState kState;
    CArriveBehavior& a = Arrive(p);
    a.m_pState = &kState;
    a.SetDest(CTarget(0, MoveV(2050, 1000, 50), MoveX(300), g_fixpZero));
    double dTime = 0;
    for (int i = 0; i < 400 && a.IsActive(); ++i) {
        dTime += 0.05;
        m_pMap->SetLogicTime(MoveX(dTime));
        Step(p, 0.05);
    }
    ASSERT_FALSE(a.IsActive());
    ASSERT_EQ(kState.m_Results.size(), 1u);
    EXPECT_EQ(kState.m_Results[0], "");
    const double dEdge = 2050 - MoveD(Pos(p).x) - 50;
    EXPECT_LE(dEdge, 300.0);
    EXPECT_GT(dEdge, 250.0);
    EXPECT_TRUE(Point3IsZero(Mover(p).GetVelocity()));
    End(p);
}

TEST_F(ArriveBehaviorTest, AFlyerWithItsTargetStraightBehindTurnsAside)
{
    struct TCase
    {
        const char* m_pszName;
        double m_dBehind;
        double m_dAcross;   // the steering force's part across the line to the target
    };
    // The flyer faces its local -y, here world -y; the X axis gets forceX[1].
    const TCase aCases[] = {{"4000 behind: breaks the tie", 4000, 1000}, {"at 2000 it turns with thrust", 2000, 0}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        CGameObject* p = Unit(3000, 500, 50, MOVEMENT_FLY, "glider");
        CMovementController& k = Mover(p);
        CArriveBehavior& a = Arrive(p);
        a.m_bKeepAfterArrival = true;
        a.SetDest(CTarget(0, MoveV(3000, 500 + c.m_dBehind, 50), g_fixpZero, g_fixpZero));
        EXPECT_TRUE(k.UpdateBehaviors());
        const Vec3 f = k.GetSteeringForce();
        EXPECT_NEAR(std::abs(MoveD(f.x)), c.m_dAcross, 1e-2);
        EXPECT_EQ(k.GetFlightPhase(), 1);
        if (c.m_dBehind < 3000) {
            // forward thrust: f = forward x 10000 - 2 x (d across forward) = (0, -10000).
            EXPECT_NEAR(MoveD(f.y), -10000, 1e-2);
        }
        End(p);
    }
}

TEST_F(ArriveBehaviorTest, AWalkerInTheAirIsNotSteered)
{
    CGameObject* p = Unit(1000, 1000, 50);
    p->SetPos(MoveV(1000, 1000, 70));
    Mover(p).MarkMoved();
    CArriveBehavior& a = Arrive(p);
    a.SetDest(CTarget(0, MoveV(3000, 1000, 50), g_fixpZero, g_fixpZero));
    SetStepTime(p, 0.1);
    EXPECT_FALSE(a.Update(Mover(p)));
    EXPECT_TRUE(Point3IsZero(Mover(p).GetVelocity()));
    // At 10 above the ground it steers.
    p->SetPos(MoveV(1000, 1000, 60));
    Mover(p).MarkMoved();
    EXPECT_TRUE(a.Update(Mover(p)));
    EXPECT_GT(MoveD(Mover(p).GetVelocity().x), 0.0);
    End(p);
}

TEST_F(ArriveBehaviorTest, AnObjectTargetIsFollowedAndNeverFinishedByArrival)
{
    CGameObject* p = Unit(1000, 1000, 50, MOVEMENT_HOVER);
    p->SetFixp(CQSID("hover_altitude", true), FixpFromInt(0));
    CGameObject* pLeader = Unit(1300, 1000, 50);
    RecordingMoveState kState;
    CArriveBehavior& a = Arrive(p);
    a.m_pState = &kState;
    a.SetDest(CTarget(pLeader->GetHandle(), MoveNoPoint(), MoveX(300), g_fixpZero));
    SetStepTime(p, 0.1);
    // Edge distance 300 - 50 - 50 = 200: inside the band.
    EXPECT_TRUE(a.Update(Mover(p)));
    EXPECT_TRUE(a.IsActive());
    EXPECT_TRUE(kState.m_Results.empty());
    // The leader walks off: the follower accelerates after it.
    pLeader->SetPos(MoveV(2500, 1000, 50));
    Step(p, 0.1);
    EXPECT_GT(MoveD(Mover(p).GetVelocity().x), 0.0);
    EXPECT_TRUE(a.IsActive());
    EXPECT_TRUE(kState.m_Results.empty());
    // The leader vanishes: with failWhenTargetLost the state hears "FAIL".
    a.m_bFailWhenTargetLost = true;
    End(pLeader);
    EXPECT_FALSE(a.Update(Mover(p)));
    EXPECT_FALSE(a.IsActive());
    ASSERT_EQ(kState.m_Results.size(), 1u);
    EXPECT_EQ(kState.m_Results[0], "FAIL");
    End(p);
}

TEST_F(ArriveBehaviorTest, ADeadlineEqualToTheLogicTimeHasPassed)
{
    struct TCase
    {
        const char* m_pszName;
        double m_dDeadline;
        bool m_bTimedOut;
    };
    const TCase aCases[] = {{"5 at 5", 5, true}, {"5.001 at 5", 5.001, false}, {"4 at 5", 4, true}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        CGameObject* p = Unit(1000, 1000, 50, MOVEMENT_HOVER);
        SetStepTime(p, 0.1);
        RecordingMoveState kState;
        CArriveBehavior& a = Arrive(p);
        a.m_pState = &kState;
        a.m_xDeadline = MoveX(c.m_dDeadline);
        a.SetDest(CTarget(0, MoveV(3000, 1000, 50), g_fixpZero, g_fixpZero));
        m_pMap->SetLogicTime(MoveX(5));
        EXPECT_TRUE(a.Update(Mover(p)));
        EXPECT_EQ(!a.IsActive(), c.m_bTimedOut);
        EXPECT_EQ(kState.m_Results.size(), c.m_bTimedOut ? 1u : 0u);
        if (c.m_bTimedOut) {
            EXPECT_EQ(kState.m_Results[0], "TIMEOUT");
        }
        End(p);
    }
}
