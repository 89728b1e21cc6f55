// The ground-unit behaviour on a navigation mesh: direct moves, intercepting
// a target, keeping or dropping a path, re-planning off the path, deadlines,
// and two units sent to one point.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/Common/Map/MoveBehaviorFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
// Sends ground units across a map with a navigation mesh and checks where they go, how often they
// plan a path and what their move state hears. Order turns plain numbers into a move order; the
// outcome comes back as text in the recording state, empty for an arrival and "TIMEOUT" for a
// passed deadline. Some tests call the behaviour's Update by hand with a fixed step time, while
// others let RunUntilDone advance the clock and run both controller phases. The mesh must be built
// again whenever a test blocks cells.
class GroundUnitBehaviorTest : public MoveBehaviorFixture
{
protected:
    void SetUp() override
    {
        MoveBehaviorFixture::SetUp();
        BuildMesh();
        ASSERT_NE(m_pMap->GetNavMesh(), nullptr);
    }
    static CGroundUnitBehavior& Ground(CGameObject* p)
    {
        return *static_cast<CGroundUnitBehavior*>(Mover(p).GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, false));
    }
    // Returns null when the move was accepted. A non-zero uTarget makes it an order to follow an
    // object, and x and y are then ignored. A negative dMax asks for a direct move, and a dTimeout
    // of 0 sets no deadline: the long runs here pass 0 and still end with an arrival.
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
    using TUnits = std::vector<std::pair<CGameObject*, RecordingMoveState*>>;
    // Steps every unit by 0.1 s, phase 1 of all before phase 2 of all, until
    // each state heard a result; with a record, a hash of the units'
    // positions and velocities per step. The steps it took.
    int RunUntilDone(const TUnits& units, int iSteps, DeterminismRecord* pRecord = nullptr)
    {
        // The return value is iSteps both when the last step finished the job and when time ran
        // out, so callers must look at the recorded results. Units that are done early go on being
        // stepped until the others are done too.
        for (int i = 0; i < iSteps; ++i) {
            bool bAll = true;
            // The clock is a member and runs on between calls, which lets a test call this one
            // step at a time without time jumping back.
            m_dTime += 0.1;
            m_pMap->SetLogicTime(MoveX(m_dTime));
            // Positions change in phase 1 and velocities are decided in phase 2. Finishing phase 1
            // for the whole group first means that each unit decides from positions of the same
            // step, whatever its place in the list.
            for (auto& u : units)
                Mover(u.first).UpdatePhase1(static_cast<float>(m_dTime));
            uint64_t uHash = 1469598103934665603ull;
            for (auto& u : units) {
                Mover(u.first).UpdatePhase2(static_cast<float>(m_dTime));
                bAll = bAll && !u.second->m_Results.empty();
                const Vec3 p = Pos(u.first), v = Mover(u.first).GetVelocity();
                // Mixing in the raw bits makes the hash depend on the order of units and
                // components. Multiplying by an odd number loses nothing in 64 bits, so one
                // differing value is enough to change the result.
                for (TFixp x : {p.x, p.y, p.z, v.x, v.y, v.z})
                    uHash = (uHash ^ x.m_uBits) * 1099511628211ull;
            }
            if (pRecord)
                pRecord->Add(("step " + std::to_string(i)).c_str(), uHash);
            if (bAll)
                return i + 1;
        }
        return iSteps;
    }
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
    // A direct move ends at the exact point. The cell around (1730, 1270) has its centre at (1700,
    // 1300), about 42 away, so a stop at the cell centre would fail.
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
        // A destination and its reserved cell are planted by hand, to see whether the intercept
        // drops both or leaves them alone.
        Mover(p).SetDestination(MoveV(1100, 1100, 50));
        MapCellReserve(MoveV(1100, 1100, 50));
        EXPECT_TRUE(Ground(p).Update(Mover(p)));
        // In one second the target runs from x 1400 to 1500. From x 1000 that is 500 to cover in a
        // second, hence a velocity of 500 straight along x.
        if (c.m_bAhead) {
            // Where the target will be in a second, reached in that second.
            EXPECT_NEAR(MoveD(Mover(p).GetVelocity().x), 500, 1e-2);
            EXPECT_NEAR(MoveD(Mover(p).GetVelocity().y), 0, 1e-2);
            EXPECT_FALSE(Mover(p).HasDestination());
            EXPECT_TRUE(MapCellIsFree(MoveV(1100, 1100, 50)));
        } else {
            // For an approaching target the planted destination stays, so the unit is steered the
            // ordinary way and just the direction of its motion is checked.
            EXPECT_TRUE(Mover(p).HasDestination());
            EXPECT_GT(MoveD(Mover(p).GetVelocity().x), 0.0);
        }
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
    // The counter is static and shared by all units, so the test compares differences from this
    // starting value instead of absolute counts.
    const uint32_t u0 = CGroundUnitBehavior::GetPathRequestCount();
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    ASSERT_NE(Ground(p).m_pPath, nullptr);
    EXPECT_EQ(CGroundUnitBehavior::GetPathRequestCount(), u0 + 1);
    // Far from the target: no reservation.
    EXPECT_FALSE(Mover(p).HasDestination());
    // The goal shifts by 200, which is less than the maximum range of 300, so the old path still
    // serves.
    CTarget kMoved(0, MoveV(5500, 5300, 50), MoveX(300), g_fixpZero);
    Ground(p).SetDest(kMoved);
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    EXPECT_EQ(CGroundUnitBehavior::GetPathRequestCount(), u0 + 1);
    // Now the goal is 600 from the one the path was planned for, and 400 from the last one set;
    // both exceed 300, so a second request is due.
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
    // The new plan starts where the unit now stands, so it is on its path again and the count
    // stays.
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
    // The clock stands exactly at the timeout of 1.0: a deadline that is equal to the logic time
    // already counts as passed.
    m_pMap->SetLogicTime(MoveX(1.0));
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    EXPECT_TRUE(Ground(p).Update(Mover(p)));
    EXPECT_TRUE(Ground(p).IsActive());
    EXPECT_EQ(kState.m_Results, (std::vector<std::string>{"TIMEOUT", "TIMEOUT"}));
    // Cancelled: no state, no target; standing still, it leaves the list.
    CancelMove(*p);
    EXPECT_FALSE(Ground(p).Update(Mover(p)));
    EXPECT_FALSE(Ground(p).IsActive());
    EXPECT_EQ(kState.m_Results.size(), 2u);
    End(p);
}

TEST_F(GroundUnitBehaviorTest, TwoUnitsSentToOnePointEndOnTwoFreeCells)
{
    CGameObject* a = Unit(700, 1500, 40);
    // Both units start 400 to the side of the target's line, at equal distances from it, so
    // neither is sure to get there first.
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
    // Both units have size 40, so at 80 between the centres they just touch.
    EXPECT_GE(dGap, 80.0);
    for (CGameObject* p : {a, b})
        EXPECT_LE(std::hypot(MoveD(Pos(p).x) - 3000, MoveD(Pos(p).y) - 1900), 400.0);
    End(b);
    End(a);
}

TEST_F(GroundUnitBehaviorTest, EightWalkersThroughTheGapOfAWallEndApartOnFreeCells)
{
    // A wall of blocked cells at x = 16 with a gap of four cells (y 14 to
    // 17); the mesh is built again around it.
    for (int y = 0; y < 32; ++y)
        if (y < 14 || y > 17)
            Block(16, y);
    // The mesh from SetUp was built before the wall existed; without a new one, paths would lead
    // straight through the blocked cells.
    BuildMesh();
    struct TWalker
    {
        double x, y, tx, ty;
    };
    // Walkers are paired on four shared targets. All start west of the wall and end east of it, so
    // the eight must squeeze through a gap 800 wide.
    const TWalker aWalkers[] = {
        {1000, 1200, 5200, 2000}, {1000, 2000, 5200, 2000}, {1400, 2800, 5200, 3200}, {1400, 3600, 5200, 3200},
        {1000, 4400, 4800, 4400}, {1000, 5200, 4800, 4400}, {1800, 1600, 4800, 1200}, {1800, 4800, 4800, 1200},
    };
    // Sized once and not grown afterwards, because the orders and the unit list keep pointers to
    // its elements.
    std::vector<RecordingMoveState> vecStates(8);
    TUnits units;
    for (int i = 0; i < 8; ++i) {
        CGameObject* p = Unit(aWalkers[i].x, aWalkers[i].y, 40);
        vecStates[i].m_pActor = p;
        ASSERT_EQ(Order(p, aWalkers[i].tx, aWalkers[i].ty, 0, 0, &vecStates[i]), nullptr);
        units.push_back({p, &vecStates[i]});
    }
    DeterminismRecord kRecord;
    int iBlockedVisits = 0;
    // 90 s of steps at most; every step checks that no walker stands on a
    // blocked cell.
    int iSteps = 0;
    for (; iSteps < 900; ++iSteps) {
        RunUntilDone(units, 1, &kRecord);
        bool bAll = true;
        for (auto& u : units) {
            const TGridCell kCell = m_pMap->PointToCellExact(Pos(u.first));
            if (m_pMap->GetCellFlags(kCell) & CELL_BLOCKED)
                ++iBlockedVisits;
            bAll = bAll && !u.second->m_Results.empty();
        }
        if (bAll)
            break;
    }
    EXPECT_EQ(iBlockedVisits, 0);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vecStates[i].m_Results, (std::vector<std::string>{""}));
        const Vec3 p = Pos(units[i].first);
        kRecord.Add(("x " + std::to_string(i)).c_str(), p.x.m_uBits);
        kRecord.Add(("y " + std::to_string(i)).c_str(), p.y.m_uBits);
        // On the far side, near its target.
        EXPECT_GT(MoveD(p.x), 3400.0);
        EXPECT_LE(std::hypot(MoveD(p.x) - aWalkers[i].tx, MoveD(p.y) - aWalkers[i].ty), 700.0);
        // Taking j below i compares each pair once, 28 pairs for eight walkers.
        for (int j = 0; j < i; ++j) {
            const Vec3 q = Pos(units[j].first);
            const TGridCell a = m_pMap->PointToCellExact(p), b = m_pMap->PointToCellExact(q);
            EXPECT_FALSE(a.x == b.x && a.y == b.y) << "walkers " << i << " and " << j << " share a cell";
            EXPECT_GE(std::hypot(MoveD(p.x) - MoveD(q.x), MoveD(p.y) - MoveD(q.y)), 80.0)
                << "walkers " << i << " and " << j << " overlap";
        }
    }
    WriteDeterminism(kRecord);
    for (auto& u : units)
        End(u.first);
}
