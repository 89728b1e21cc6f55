// The ground-unit behaviour on a navigation mesh: direct moves, intercepting
// a target, keeping or dropping a path, re-planning off the path, deadlines,
// and two units sent to one point.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/MoveBehaviorFixture.h"

namespace
{
// Each test starts with a navigation mesh built on the base fixture's map. The tests either step
// whole units through RunUntilDone, or set a step time and call the ground behaviour's Update
// themselves to look at one step at a time.
class GroundUnitBehaviorTest : public MoveBehaviorFixture
{
protected:
    void SetUp() override
    {
        MoveBehaviorFixture::SetUp();
        BuildMesh();
        ASSERT_NE(m_pMap->GetNavMesh(), nullptr);
    }
    // The cast is unchecked and the pointer is dereferenced at once, so the unit must already have
    // its ground behaviour. The tests call this only after Order.
    static CGroundUnitBehavior& Ground(CGameObject* p)
    {
        return *static_cast<CGroundUnitBehavior*>(Mover(p).GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, false));
    }
    // With a target handle the order carries no point, and x and y are ignored. The tests take a
    // null return as an accepted order; a timeout of 0 sets no deadline.
    const char* Order(CGameObject* p, double x, double y, double dMax, double dTimeout, RecordingMoveState* pState,
                      uint32_t uTarget = 0)
    {
        TMoveOrder kOrder;
        kOrder.m_kPoint = uTarget ? MoveNoPoint() : MoveV(x, y, 50);
        kOrder.m_uTarget = uTarget;
        kOrder.m_xMinRange = g_fixpZero;
        kOrder.m_xMaxRange = MoveX(dMax);
        kOrder.m_xTimeout = MoveX(dTimeout);
        return StartMove(*p, kOrder, pState);
    }
    // Steps every unit by 0.1 s until each state heard a result.
    void RunUntilDone(std::initializer_list<std::pair<CGameObject*, RecordingMoveState*>> units, int iSteps)
    {
        // Running out of steps is not reported here, so callers must check the recorded results
        // themselves. 40 steps are at most 4 s of logic time, 300 at most 30 s.
        for (int i = 0; i < iSteps; ++i) {
            bool bAll = true;
            m_dTime += 0.1;
            m_pMap->SetLogicTime(MoveX(m_dTime));
            for (auto& u : units)
                Mover(u.first).UpdatePhase1(static_cast<float>(m_dTime));
            // Phase 2 starts only when all units have been through phase 1 of the same step, so
            // the order of the list does not give one unit a newer time than another.
            for (auto& u : units) {
                Mover(u.first).UpdatePhase2(static_cast<float>(m_dTime));
                bAll = bAll && !u.second->m_Results.empty();
            }
            if (bAll)
                return;
        }
    }
    // Seconds, fed both to the map's logic time and to the phases. As a member it goes on from
    // where an earlier run stopped.
    double m_dTime = 0;
};
}  // namespace

TEST_F(GroundUnitBehaviorTest, ANegativeMaxDistMovesStraightWithoutAReservation)
{
    CGameObject* p = Unit(1000, 1000, 50);
    RecordingMoveState kState;
    ASSERT_EQ(Order(p, 1730, 1270, -1, 0, &kState), nullptr);
    EXPECT_TRUE(Ground(p).m_bDirect);
    RunUntilDone({{p, &kState}}, 40);
    ASSERT_EQ(kState.m_Results.size(), 1u);
    EXPECT_EQ(kState.m_Results[0], "");
    EXPECT_FALSE(Mover(p).HasDestination());
    EXPECT_LE(std::hypot(MoveD(Pos(p).x) - 1730, MoveD(Pos(p).y) - 1270), 1.0);
    End(p);
}

TEST_F(GroundUnitBehaviorTest, AnInterceptorAimsOneSecondAheadOfATargetThatRunsAway)
{
    struct TCase
    {
        const char* m_pszName;
        double m_dTargetVx;
        bool m_bAhead;
    };
    // The sign of the target's speed along x decides the case: the interceptor stands at x = 1000
    // and the target at 1400, so +100 leads away from it and -100 towards it.
    const TCase aCases[] = {{"running away", 100, true}, {"coming closer", -100, false}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        CGameObject* p = Unit(1000, 1000, 50);
        CGameObject* pTarget = Unit(1400, 1000, 50);
        Mover(pTarget).SetVelocity(MoveV(c.m_dTargetVx, 0, 0));
        RecordingMoveState kState;
        SetStepTime(p, 0.1);
        ASSERT_EQ(Order(p, 0, 0, 500, 0, &kState, pTarget->GetHandle()), nullptr);
        Ground(p).m_bIntercept = true;
        // A destination and its reserved cell are set by hand, so that the step can show whether
        // it drops them. Only the interception ahead of the target does, and it must free the cell
        // as well as forget the destination.
        Mover(p).SetDestination(MoveV(1100, 1100, 50));
        MapCellReserve(MoveV(1100, 1100, 50));
        EXPECT_TRUE(Ground(p).Update(Mover(p)));
        if (c.m_bAhead) {
            // Where the target will be in a second, reached in that second.
            EXPECT_NEAR(MoveD(Mover(p).GetVelocity().x), 500, 1e-2);
            // The speed is derived from the lead: 1400 + 100 x 1 s is 1500, which is 500 away from
            // 1000 and so needs 500 a second. Both units share one y, which leaves no sideways
            // part.
            EXPECT_NEAR(MoveD(Mover(p).GetVelocity().y), 0, 1e-2);
            EXPECT_FALSE(Mover(p).HasDestination());
            EXPECT_TRUE(MapCellIsFree(MoveV(1100, 1100, 50)));
        } else {
            EXPECT_TRUE(Mover(p).HasDestination());
            EXPECT_GT(MoveD(Mover(p).GetVelocity().x), 0.0);
        }
        // When the target comes closer the destination still stands, so its cell is given back
        // before the units end.
        Mover(p).ReleaseReservedCell();
        End(pTarget);
        End(p);
    }
}

TEST_F(GroundUnitBehaviorTest, ATargetThatMovesLessThanMaxDistKeepsThePath)
{
    CGameObject* p = Unit(500, 500, 50);
    SetStepTime(p, 0.1);
    RecordingMoveState kState;
    ASSERT_EQ(Order(p, 5500, 5500, 300, 0, &kState), nullptr);
    // The counter is static and not tied to this unit, so the test compares with its value at the
    // start instead of with fixed numbers.
    const uint32_t u0 = CGroundUnitBehavior::GetPathRequestCount();
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    ASSERT_NE(Ground(p).m_pPath, nullptr);
    EXPECT_EQ(CGroundUnitBehavior::GetPathRequestCount(), u0 + 1);
    // Far from the target: no reservation.
    EXPECT_FALSE(Mover(p).HasDestination());
    // 200 from the planned goal at y = 5500, within the maximum distance of 300: the old path
    // still serves and no request is made.
    CTarget kMoved(0, MoveV(5500, 5300, 50), MoveX(300), g_fixpZero);
    Ground(p).SetDest(kMoved);
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    EXPECT_EQ(CGroundUnitBehavior::GetPathRequestCount(), u0 + 1);
    // 600 from the planned goal, beyond 300: the next step asks for a new path, and the path's
    // goal moves to y = 4900.
    kMoved.m_kPoint = MoveV(5500, 4900, 50);
    Ground(p).SetDest(kMoved);
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    EXPECT_EQ(CGroundUnitBehavior::GetPathRequestCount(), u0 + 2);
    EXPECT_EQ(MoveD(Ground(p).m_kPathGoal.y), 4900.0);

    // Pushed 300 off the path: one new plan per step while off it.
    const Vec3 kBeside = Vec3Add(Pos(p), MoveV(300, -300, 0));
    p->SetPos(Vec3{kBeside.x, kBeside.y, MoveX(50)});
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    EXPECT_EQ(CGroundUnitBehavior::GetPathRequestCount(), u0 + 3);
    // The request of the step before already served the new position, so this step adds none.
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    EXPECT_EQ(CGroundUnitBehavior::GetPathRequestCount(), u0 + 3);
    End(p);
}

TEST_F(GroundUnitBehaviorTest, APassedDeadlineReportsEveryStepUntilTheStateReacts)
{
    CGameObject* p = Unit(500, 500, 50);
    SetStepTime(p, 0.1);
    RecordingMoveState kState;
    ASSERT_EQ(Order(p, 5500, 5500, 0, 1.0, &kState), nullptr);
    // Reaching the limit counts as passing it: logic time 1.0 is enough for a timeout of 1.0.
    m_pMap->SetLogicTime(MoveX(1.0));
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    // The behaviour does not give up by itself after a timeout. It stays active and adds one
    // result per Update until the order is cancelled.
    EXPECT_TRUE(Ground(p).IsActive());
    EXPECT_EQ(kState.m_Results, (std::vector<std::string>{"TIMEOUT", "TIMEOUT"}));
    // Cancelled: no state, no target; standing still, it leaves the list.
    CancelMove(*p);
    EXPECT_FALSE(Ground(p).Update(Mover(p)));
    EXPECT_FALSE(Ground(p).IsActive());
    // Cancelling adds no result of its own.
    EXPECT_EQ(kState.m_Results.size(), 2u);
    End(p);
}

TEST_F(GroundUnitBehaviorTest, TwoUnitsSentToOnePointEndOnTwoFreeCells)
{
    // The starts lie 400 to either side of the goal's y = 1900, so both units have equally far to
    // go and compete for the same cell.
    CGameObject* a = Unit(700, 1500, 40);
    CGameObject* b = Unit(700, 2300, 40);
    RecordingMoveState kA, kB;
    ASSERT_EQ(Order(a, 3000, 1900, 0, 0, &kA), nullptr);
    ASSERT_EQ(Order(b, 3000, 1900, 0, 0, &kB), nullptr);
    RunUntilDone({{a, &kA}, {b, &kB}}, 300);
    ASSERT_EQ(kA.m_Results, (std::vector<std::string>{""}));
    ASSERT_EQ(kB.m_Results, (std::vector<std::string>{""}));
    const TGridCell ca = m_pMap->PointToCellExact(Pos(a));
    const TGridCell cb = m_pMap->PointToCellExact(Pos(b));
    EXPECT_FALSE(ca.x == cb.x && ca.y == cb.y);
    const double dGap = std::hypot(MoveD(Pos(a).x) - MoveD(Pos(b).x), MoveD(Pos(a).y) - MoveD(Pos(b).y));
    // 80 is twice the 40 that both units are created with. The bound of 400 below keeps the unit
    // that had to give way near the point it was sent to.
    EXPECT_GE(dGap, 80.0);
    for (CGameObject* p : {a, b})
        EXPECT_LE(std::hypot(MoveD(Pos(p).x) - 3000, MoveD(Pos(p).y) - 1900), 400.0);
    End(b);
    End(a);
}
