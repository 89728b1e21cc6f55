// The movement controller: the behaviour passes by priority, the step that
// turns forces into velocity, rest and restart times, the ground clamp,
// the stop time, short steps, prediction, cell reservation, and the
// destination-cell search.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Src/Common/Map/MapGrid.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/World/SyncLog.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/Common/Map/MovementTestSupport.h"
#include "tests/DeterminismRecord.h"

namespace
{
// Exercises the movement controller piece by piece on small generated maps: the behaviour passes,
// the two-phase time step, the ground clamp, facing, cell reservations and the search for a
// destination cell. Probe behaviours stand in for steering; they append their letter to this
// shared string when they are run, so its content is the order of the calls. The fixture clears it
// before each test. Stepping tests call UpdatePhase2 once first to set the time base; after that,
// phase 1 moves the owner and phase 2 turns forces into the velocity for the next move.
std::string g_strMoveSteps;

// Records its name when updated; acts as told, and sets a force or a
// velocity when given one.
class ProbeBehavior : public CMovementBehavior
{
public:
    ProbeBehavior(char cName, int iKind, int iPriority, bool bActs)
        : m_cName(cName), m_iKind(iKind), m_iPriority(iPriority), m_bActs(bActs)
    {
        // A probe starts active, so adding it to a controller is enough for it to be run; tests
        // switch it off to take it out.
        SetActive(true);
    }
    int GetPriority() const override { return m_iPriority; }
    int GetKind() const override { return m_iKind; }
    bool Update(CMovementController& k) override
    {
        // The letter is written before anything else and even when the probe reports that it did
        // not act. The string therefore shows who was asked, not who acted.
        g_strMoveSteps += m_cName;
        if (m_bForce)
            k.AddSteeringForce(m_kForce);
        if (m_bSetVelocity)
            k.SetVelocity(m_kVelocity);
        // The result is independent of the force or velocity set above, so a test can choose
        // freely whether this level hides the lower ones.
        return m_bActs;
    }

    char m_cName;
    int m_iKind;
    int m_iPriority;
    bool m_bActs;
    bool m_bForce = false;
    Vec3 m_kForce{};
    // A separate flag is needed because a zero velocity is a real order: the rest test uses it to
    // bring a mover to a halt.
    bool m_bSetVelocity = false;
    Vec3 m_kVelocity{};
};

class MovementControllerTest : public MovementFixture
{
protected:
    void SetUp() override
    {
        g_strMoveSteps.clear();
        // 40 x 40 cells of 200 units make a map 8000 wide; tests that need more room replace it.
        MakeMap(40, 40);
    }
    // The caller gets a bare pointer. The owner's controller list holds the reference, so the
    // pointer is good for as long as the controller stays in that list.
    CMovementController* Attach(MoverObject& kOwner)
    {
        CMovementController* p = new CMovementController;
        EXPECT_TRUE(p->Attach(&kOwner, nullptr));
        return p;
    }
    // The ground rises 0.5 units per unit of x: vertex height i x 100.
    void Slope()
    {
        // A map of 40 cells has 41 vertices along each side, hence the inclusive bounds. At x =
        // 1000 the vertex index is 5 and the height 500.
        for (int j = 0; j <= 40; ++j)
            for (int i = 0; i <= 40; ++i)
                m_pMap->SetVertexHeight(i, j, static_cast<float>(i * 100));
    }
    // The flag is added to those already set, so a reservation on the cell survives blocking.
    void Block(int x, int y) { m_pMap->GetFlags()[m_pMap->CellToIndex(TGridCell{x, y})] |= CELL_BLOCKED; }
    uint32_t CellFlags(double x, double y) const
    {
        return m_pMap->GetCellFlags(m_pMap->PointToCellExact(MoveX(x), MoveX(y)));
    }
};
}  // namespace

TEST_F(MovementControllerTest, TheFirstActingLevelHidesLowerLevelsButNotNegativeOnes)
{
    struct TCase
    {
        bool m_bArriveActs;
        bool m_bKeepOnMesh;
        const char* m_pszSteps;
    };
    // In "ASK" the arrive probe runs without acting, so the stop probe at 50 gets its turn, and
    // the probe at -100 runs although stop has acted. In "AK" arrive acts and stop is skipped, but
    // the negative level still runs.
    const TCase aCases[] = {
        {true, false, "A"}, {true, true, "AK"}, {false, false, "AS"}, {false, true, "ASK"},
    };
    for (const TCase& c : aCases) {
        CMovementController k;
        // The lowest of the two positive priorities is added first, so the expected strings can
        // come about only by sorting, not by order of insertion.
        k.AddBehavior(new ProbeBehavior('S', MOVEBEHAVIOR_STOP, 50, true));
        k.AddBehavior(new ProbeBehavior('A', MOVEBEHAVIOR_ARRIVE, 100, c.m_bArriveActs));
        auto* pKeep = new ProbeBehavior('K', MOVEBEHAVIOR_KEEP_ON_MESH, -100, true);
        pKeep->SetActive(c.m_bKeepOnMesh);
        k.AddBehavior(pKeep);
        g_strMoveSteps.clear();
        EXPECT_TRUE(k.UpdateBehaviors());
        EXPECT_EQ(g_strMoveSteps, c.m_pszSteps) << c.m_pszSteps;
    }
}

TEST_F(MovementControllerTest, EqualPrioritiesBothRunNewestFirstAndUnknownKindsAreRefused)
{
    CMovementController k;
    k.AddBehavior(new ProbeBehavior('a', 0, 100, true));
    k.AddBehavior(new ProbeBehavior('b', 1, 100, true));
    // At 500 this probe runs first but does not act, so the level at 100 still gets its turn.
    // There b acts, and a of equal priority is run all the same.
    k.AddBehavior(new ProbeBehavior('c', 4, 500, false));
    EXPECT_TRUE(k.UpdateBehaviors());
    EXPECT_EQ(g_strMoveSteps, "cba");
    // An unknown kind gives null and leaves no entry behind, as the count of three shows.
    EXPECT_EQ(k.GetBehavior(12, false), nullptr);
    EXPECT_EQ(k.GetBehaviors().size(), 3u);
    // Asking for a known kind that is not in the list creates it, here with priority 50 and
    // inactive. A second request returns the same object, and being the lowest it sits at the end.
    CMovementBehavior* pStop = k.GetBehavior(MOVEBEHAVIOR_STOP, false);
    ASSERT_NE(pStop, nullptr);
    EXPECT_EQ(pStop->GetPriority(), 50);
    EXPECT_FALSE(pStop->IsActive());
    EXPECT_EQ(k.GetBehavior(MOVEBEHAVIOR_STOP, true), pStop);
    EXPECT_EQ(k.GetBehaviors().back(), pStop);
    // Nothing active: no pass.
    CMovementController kIdle;
    // The list is not empty here, but its one behaviour was never activated, so there is nothing
    // to run.
    kIdle.GetBehavior(MOVEBEHAVIOR_SEEK, false);
    EXPECT_FALSE(kIdle.UpdateBehaviors());
}

TEST_F(MovementControllerTest, ForcesIntegrateOverTheWholeIntervalAndRestAndRestartAreStamped)
{
    MoverObject* pOwner = MakeMover(MoveV(1000, 1000, 0));
    CMovementController* p = Attach(*pOwner);
    EXPECT_EQ(pOwner->GetMovementController(), p);
    auto* pDrive = new ProbeBehavior('d', MOVEBEHAVIOR_SEEK, 100, true);
    pDrive->m_bForce = true;
    pDrive->m_kForce = MoveV(400, 0, 0);
    p->AddBehavior(pDrive);

    EXPECT_EQ(p->UpdatePhase2(1.0f), 0);   // records the time only
    EXPECT_EQ(MoveD(p->GetLastTime()), 1.0);
    EXPECT_EQ(p->UpdatePhase2(1.005f), 0); // too short: the interval grows
    EXPECT_EQ(MoveD(p->GetLastTime()), 1.0);
    // The step reaches back to 1.0, not to the refused call at 1.005. Otherwise the time between
    // those two would be lost and the velocity would come out too small.
    EXPECT_EQ(p->UpdatePhase2(1.05f), 1);
    // a = 400 / 2 over 0.05 s (1.05 - 1.0 in binary32).
    const double dStep = static_cast<double>(1.05f - 1.0f);
    // 200 x 0.05 gives a velocity of about 10. The step is computed in float above, because the
    // times passed in are floats and 1.05f - 1.0f is slightly below 0.05.
    EXPECT_NEAR(MoveD(p->GetVelocity().x), 200.0 * dStep, 1e-4);
    // The start time is stamped as the mover goes from rest to motion.
    EXPECT_EQ(MoveD(p->GetMoveStartTime()), static_cast<double>(1.05f));

    // The next step moves it by velocity x step in phase 1.
    const double dVx = MoveD(p->GetVelocity().x);
    EXPECT_EQ(p->UpdatePhase1(1.10f), 1);
    // About 10 x 0.05, so the owner moves by roughly half a unit.
    EXPECT_NEAR(MoveD(pOwner->m_kPos.x), 1000.0 + dVx * static_cast<double>(1.10f - 1.05f), 1e-3);

    // Coming to rest stamps the last velocity.
    pDrive->m_bForce = false;
    pDrive->m_bSetVelocity = true;
    pDrive->m_kVelocity = Vec3{};
    // The step that brings the mover to rest still counts as work and returns 1; the later idle
    // step returns 0 and takes the controller out of the tick.
    EXPECT_EQ(p->UpdatePhase2(1.10f), 1);
    EXPECT_EQ(MoveD(p->GetLastVelocity().x), dVx);
    EXPECT_EQ(MoveD(p->GetMoveStopTime()), static_cast<double>(1.10f));
    // Idle and nothing acting: the controller leaves the tick.
    pDrive->SetActive(false);
    EXPECT_EQ(p->UpdatePhase2(1.20f), 0);
    EXPECT_FALSE(p->IsActive());
}

TEST_F(MovementControllerTest, SpeedLimitsClampTheWholeAndTheHorizontalVelocity)
{
    MoverObject* pOwner = MakeMover(MoveV(1000, 1000, 0));
    CMovementController* p = Attach(*pOwner);
    TMovementParams* pParams = p->GetMovementParams();
    ASSERT_NE(pParams, nullptr);
    // The total limit must be the larger one here, so that both clamps have an effect on the same
    // velocity.
    pParams->m_xSpeed = MoveX(1000);
    pParams->m_xMaxGroundSpeed = MoveX(300);
    p->SetVelocity(MoveV(600, 800, 100));
    p->ClampVelocity();
    // |v| 1004.99 -> 1000, then (x, y) to length 300.
    const double dScale = 1000.0 / std::sqrt(600.0 * 600 + 800 * 800 + 100 * 100);
    // The first clamp scales all three parts by 0.995, leaving a horizontal length of 995. The
    // second brings this to 300 in the direction (0.6, 0.8), which gives 180 and 240, and does not
    // touch z, which stays near 99.5.
    EXPECT_NEAR(MoveD(p->GetVelocity().x), 180.0, 1e-3);
    EXPECT_NEAR(MoveD(p->GetVelocity().y), 240.0, 1e-3);
    EXPECT_NEAR(MoveD(p->GetVelocity().z), 100.0 * dScale, 1e-3);
}

TEST_F(MovementControllerTest, AWalkerIsLiftedOntoRisingGroundAndAFastOneLosesItsClimb)
{
    Slope();
    struct TCase
    {
        double m_dSpeed;
        double m_dVz;   // afterwards
    };
    // In 0.1 s a speed of 600 covers 60 and the ground rises 30, or 300 a second, which is the
    // vertical velocity left afterwards. At 400 the rise is 200 a second, and the vertical
    // velocity ends at 0.
    const TCase aCases[] = {{400, 0}, {600, 300}};
    for (const TCase& c : aCases) {
        MoverObject* pOwner = MakeMover(MoveV(1000, 1000, 500));
        CMovementController* p = Attach(*pOwner);
        p->SetVelocity(MoveV(c.m_dSpeed, 0, 0));
        p->Move(MoveX(0.1));
        const double dX = 1000.0 + c.m_dSpeed * static_cast<double>(0.1f);
        EXPECT_NEAR(MoveD(pOwner->m_kPos.x), dX, 1e-3) << c.m_dSpeed;
        // The mover had no vertical velocity of its own, so this height comes from the ground
        // clamp: x 1040 gives 520 and x 1060 gives 530.
        EXPECT_NEAR(MoveD(pOwner->m_kPos.z), dX * 0.5, 1e-2) << c.m_dSpeed;
        EXPECT_NEAR(MoveD(p->GetVelocity().z), c.m_dVz, 0.2) << c.m_dSpeed;
        EXPECT_NEAR(MoveD(p->GetAltitude()), 0.0, 1e-2) << c.m_dSpeed;
    }
    // A crawler stays on the ground; an unbound mover is not clamped.
    const struct
    {
        const char* m_pszType;
        double m_dZ;
    } aTypes[] = {{"crawl", 530}, {"unbound", 900}};
    // Both start at height 900, far above the slope, and move to x 1060. The crawler is put down
    // on the ground at 530 in a single move, while the unbound one keeps its 900.
    for (const auto& t : aTypes) {
        MoverObject* pOwner = MakeMover(MoveV(1000, 1000, 900));
        CMovementController* p = Attach(*pOwner);
        p->GetMovementParams()->m_iMovementType = std::string(t.m_pszType) == "crawl" ? MOVEMENT_CRAWL : MOVEMENT_UNBOUND;
        p->SetVelocity(MoveV(600, 0, 0));
        p->Move(MoveX(0.1));
        EXPECT_NEAR(MoveD(pOwner->m_kPos.z), t.m_dZ, 1e-2) << t.m_pszType;
    }
}

TEST_F(MovementControllerTest, AStopTimeBeforeTheLastStepGivesNoBackwardStep)
{
    MoverObject* pOwner = MakeMover(MoveV(1000, 1000, 0));
    CMovementController* p = Attach(*pOwner);
    // Sets the last time to 1.0, from which both stop times below are measured.
    EXPECT_EQ(p->UpdatePhase2(1.0f), 0);
    p->SetVelocity(MoveV(100, 50, 0));
    p->SetStopTime(MoveX(0.5));
    p->Move(MoveX(0.1));
    // A stop at 0.5 lies half a second before the last step. Taken as a length of -0.5 it would
    // carry the mover back to x 950; the step is held at zero instead.
    EXPECT_EQ(MoveD(pOwner->m_kPos.x), 1000.0);
    EXPECT_EQ(MoveD(pOwner->m_kPos.y), 1000.0);
    // A stop time inside the step cuts it.
    p->SetStopTime(MoveX(1.05));
    p->Move(MoveX(0.1));
    // From 1.0 to 1.05 is half of the 0.1 asked for, so x ends at 1005. Calling Move directly does
    // not advance the last time, so the base is still 1.0.
    EXPECT_NEAR(MoveD(pOwner->m_kPos.x), 1000.0 + 100.0 * (1.05 - 1.0), 1e-3);
}

TEST_F(MovementControllerTest, ThePredictionIsTheDisplacementOfTheMove)
{
    Slope();
    struct TCase
    {
        double vx, vy, vz, dt;
    };
    const TCase aCases[] = {{120, -40, 0, 0.05}, {700, 300, -50, 0.2}, {-30, 10, 500, 0.03}};
    for (const TCase& c : aCases) {
        // The ground at x 3000 is 1500 high, so each mover starts 100 above it.
        MoverObject* pOwner = MakeMover(MoveV(3000, 2000, 1600));
        CMovementController* p = Attach(*pOwner);
        p->SetVelocity(MoveV(c.vx, c.vy, c.vz));
        // The prediction is taken first, because Move changes the position it starts from.
        const Vec3 kPredicted = p->PredictPosition(MoveX(c.dt));
        const Vec3 kBefore = pOwner->m_kPos;
        p->Move(MoveX(c.dt));
        const Vec3 kMoved = Vec3Sub(pOwner->m_kPos, kBefore);
        // Raw bits are compared, since a tolerance would hide a prediction that rounds differently
        // from the move itself.
        EXPECT_EQ(kPredicted.x.m_uBits, kMoved.x.m_uBits) << c.vx;
        EXPECT_EQ(kPredicted.y.m_uBits, kMoved.y.m_uBits) << c.vx;
        EXPECT_EQ(kPredicted.z.m_uBits, kMoved.z.m_uBits) << c.vx;
    }
}

TEST_F(MovementControllerTest, AReservedCellIsSharedAndTheFirstReleaseFreesIt)
{
    const Vec3 p = MoveV(1100, 1100, 0);
    EXPECT_TRUE(MapCellIsFree(p));
    EXPECT_TRUE(MapCellReserve(p));
    // (1150, 1180) lies in the same cell as (1100, 1100), cell (5, 5). Reserving it again
    // succeeds, but the reservation is a flag and not a count, so one release frees the cell for
    // both.
    EXPECT_TRUE(MapCellReserve(MoveV(1150, 1180, 0)));
    EXPECT_FALSE(MapCellIsFree(p));
    EXPECT_TRUE(MapCellRelease(p));
    EXPECT_TRUE(MapCellIsFree(MoveV(1150, 1180, 0)));
    // Outside the map nothing is reserved or free.
    EXPECT_FALSE(MapCellReserve(MoveV(-5, 100, 0)));
    // The map ends at 8000, so y 9000 is outside; such a point counts as not free, which keeps it
    // from being picked as a destination.
    EXPECT_FALSE(MapCellIsFree(MoveV(100, 9000, 0)));
    Block(5, 5);
    EXPECT_FALSE(MapCellIsFree(p));
    // The reservation goes with the owner.
    MoverObject* pOwner = MakeMover(MoveV(500, 500, 0));
    CMovementController* pMove = Attach(*pOwner);
    // The extra reference keeps the controller alive after it loses its owner, so that it can
    // still be examined; the Release at the end balances it.
    pMove->AddRef();
    pMove->SetDestination(MoveV(2100, 2100, 0));
    // SetDestination just stores the point. Marking the cell is a separate call, and both are
    // undone when the owner goes.
    ASSERT_TRUE(MapCellReserve(pMove->GetDestination()));
    pMove->SetOwner(nullptr);
    EXPECT_EQ(CellFlags(2100, 2100) & CELL_RESERVED, 0u);
    EXPECT_FALSE(pMove->HasDestination());
    pMove->Release();
}

// ------------------------------------------------------------ destinations

TEST_F(MovementControllerTest, AUnitInsideItsBandKeepsItsCellWhileTheTargetMovesLessThanACell)
{
    MoverObject* pOwner = MakeMover(MoveV(2000, 3000, 0));
    CMovementController* p = Attach(*pOwner);
    Vec3 kOut;
    const Vec3 kTarget = MoveV(3000, 3000, 0);
    // The unit is 1000 from the target, inside the maximum of 1200, so it need not walk anywhere:
    // the result is the centre of its own cell (10, 15).
    ASSERT_TRUE(FindDestinationCell(*p, pOwner->m_kPos, 0, kTarget, MoveX(0), MoveX(1200), MoveX(0), kOut));
    // The unit's own distance, on the side facing it: the cell at x 2000.
    EXPECT_EQ(MoveD(kOut.x), 2100.0);
    EXPECT_EQ(MoveD(kOut.y), 3100.0);
    EXPECT_NE(CellFlags(2100, 3100) & CELL_RESERVED, 0u);
    const struct
    {
        double m_dTargetX;
        double m_dTargetY;
        bool m_bKept;
    } aMoves[] = {{3150, 3000, true}, {3000, 4500, false}};
    // With the target at x 3150 the shift is 150, less than a cell, and the old cell is given
    // again. With y 4500 the unit is about 1803 from the target, beyond 1200, and must get another
    // cell.
    for (const auto& m : aMoves) {
        Vec3 kAgain;
        const Vec3 kMoved = MoveV(m.m_dTargetX, m.m_dTargetY, 0);
        ASSERT_TRUE(FindDestinationCell(*p, pOwner->m_kPos, 0, kMoved, MoveX(0), MoveX(1200), MoveX(0), kAgain));
        // Each call starts with a fresh output, so equal bits mean that the search handed back the
        // same cell.
        EXPECT_EQ(kAgain.x.m_uBits == kOut.x.m_uBits && kAgain.y.m_uBits == kOut.y.m_uBits, m.m_bKept)
            << m.m_dTargetX;
    }
}

TEST_F(MovementControllerTest, TwoUnitsSentToOnePointReserveTwoCells)
{
    MoverObject* pA = MakeMover(MoveV(1000, 3000, 0));
    // B stands on the target: its first candidate is A's cell.
    MoverObject* pB = MakeMover(MoveV(3000, 3000, 0));
    CMovementController* pMoveA = Attach(*pA);
    CMovementController* pMoveB = Attach(*pB);
    const Vec3 kTarget = MoveV(3000, 3000, 0);
    Vec3 kA, kB;
    ASSERT_TRUE(FindDestinationCell(*pMoveA, pA->m_kPos, 0, kTarget, MoveX(0), MoveX(0), MoveX(0), kA));
    EXPECT_EQ(MoveD(kA.x), 3000.0);   // snapped onto the target with maxDist 0
    ASSERT_TRUE(FindDestinationCell(*pMoveB, pB->m_kPos, 0, kTarget, MoveX(0), MoveX(400), MoveX(0), kB));
    // Cell (15, 15) is taken by A, so B is sent to the neighbour (16, 15). Its centre is about 316
    // from the target, within the allowed 400.
    EXPECT_EQ(MoveD(kB.x), 3300.0);
    EXPECT_EQ(MoveD(kB.y), 3100.0);
    // Dividing by the cell size of 200 gives the cell indices, 15 for A and 16 for B along x.
    EXPECT_FALSE(FixpToIntTrunc(kA.x) / 200 == FixpToIntTrunc(kB.x) / 200 &&
                 FixpToIntTrunc(kA.y) / 200 == FixpToIntTrunc(kB.y) / 200);
    EXPECT_NE(CellFlags(MoveD(kB.x), MoveD(kB.y)) & CELL_RESERVED, 0u);
}

TEST_F(MovementControllerTest, ARepeatedFailedRequestWaitsHalfASecond)
{
    MoverObject* pOwner = MakeMover(MoveV(1000, 3000, 0));
    CMovementController* p = Attach(*pOwner);
    // The retry wait is measured on the controller's last time, so it needs a known start before
    // the first request.
    ASSERT_EQ(p->UpdatePhase2(10.0f), 0);   // lastTime 10, step 0
    Block(15, 15);
    const Vec3 kTarget = MoveV(3000, 3000, 0);
    Vec3 kOut;
    // A blocked target with maxDist 0: only its own cell is tested.
    EXPECT_FALSE(FindDestinationCell(*p, pOwner->m_kPos, 0, kTarget, MoveX(0), MoveX(0), MoveX(0), kOut));
    // The cell is free again, yet the same request still fails: the earlier failure is remembered
    // and no new search is made until the wait is over.
    m_pMap->GetFlags()[m_pMap->CellToIndex(TGridCell{15, 15})] &= ~uint32_t(CELL_BLOCKED);
    EXPECT_FALSE(FindDestinationCell(*p, pOwner->m_kPos, 0, kTarget, MoveX(0), MoveX(0), MoveX(0), kOut));
    // Half a second later the search runs again.
    ASSERT_EQ(p->UpdatePhase2(10.5f), 0);
    EXPECT_TRUE(FindDestinationCell(*p, pOwner->m_kPos, 0, kTarget, MoveX(0), MoveX(0), MoveX(0), kOut));
}

TEST(MovementDestinations, ASnappedCandidateBeyondTheDistanceIsPulledBack)
{
    struct TCase
    {
        double cx, cy, tx, ty, dMax, ex, ey;
    };
    // In the first case the cell centre (300, 100) is 200 from the target and only 100 is allowed,
    // so the point slides along the line towards the target to x 200. In the second the centre is
    // about 283 away, well inside 1000, and is kept.
    const TCase aCases[] = {
        {350, 150, 100, 100, 100, 200, 100},     // centre (300, 100), 200 away, pulled to 100
        {250, 250, 100, 100, 1000, 300, 300},    // inside: the cell centre itself
        {50, 50, 100, 100, 0, 100, 100},         // maxDist 0: the centre point
    };
    for (const TCase& c : aCases) {
        const Vec3 p = SnapToCellCentre(MoveV(c.cx, c.cy, 5), MoveV(c.tx, c.ty, 9), MoveX(c.dMax));
        EXPECT_NEAR(MoveD(p.x), c.ex, 1e-3) << c.cx;
        EXPECT_NEAR(MoveD(p.y), c.ey, 1e-3) << c.cx;
        // The height comes from the target, 9, and not from the candidate, 5.
        EXPECT_EQ(MoveD(p.z), 9.0);
    }
}

TEST_F(MovementControllerTest, AWideSearchBeyondTheStampWindowFindsAFarCell)
{
    // SetUp has already made a 40 x 40 map, which is too small for this search, so it is cleared
    // before the larger one is made.
    TearDown();
    MakeMap(80, 80);
    // The target is the centre of cell (40, 40), in the middle of the 16000 wide map.
    const double tx = 8100, ty = 8100;
    // Every cell whose centre lies within 6700 of the target is blocked.
    for (int y = 0; y <= 80; ++y)
        for (int x = 0; x <= 80; ++x) {
            const double dx = x * 200 + 100 - tx, dy = y * 200 + 100 - ty;
            if (dx * dx + dy * dy < 6700.0 * 6700.0)
                Block(x, y);
        }
    // The unit stands 8000 from the target, so its own cell is outside the blocked disc.
    MoverObject* pOwner = MakeMover(MoveV(100, 8100, 0));
    CMovementController* p = Attach(*pOwner);
    Vec3 kOut;
    // No free cell lies within the maximum distance of 100; the last distance, 9000, is what lets
    // the search go on past the disc.
    ASSERT_TRUE(FindDestinationCell(*p, pOwner->m_kPos, 0, MoveV(tx, ty, 0), MoveX(0), MoveX(100), MoveX(9000), kOut));
    const double d = std::hypot(MoveD(kOut.x) - tx, MoveD(kOut.y) - ty);
    // Free cell centres begin at 6700 from the target. The lower bound leaves 300 of slack, and
    // the upper one is the search distance plus a rounding margin.
    EXPECT_GT(d, 6400.0);
    EXPECT_LE(d, 9000.0 + 1e-3);
    EXPECT_EQ(CellFlags(MoveD(kOut.x), MoveD(kOut.y)) & CELL_BLOCKED, 0u);
}

// ------------------------------------------------------------ determinism

TEST_F(MovementControllerTest, FiftyMoversDrivenByFixedForcesGiveTheSamePositionBits)
{
    TearDown();
    MakeMap(100, 100);
    // Gives uneven ground with whole heights from 0 to 299; vertex (10, 5), for example, gets 425
    // % 300 = 125.
    for (int j = 0; j <= 100; ++j)
        for (int i = 0; i <= 100; ++i)
            m_pMap->SetVertexHeight(i, j, static_cast<float>((i * 37 + j * 11) % 300));
    // The seed is fixed and the draws below are made in separate statements, so their order is
    // defined. Adding, dropping or swapping a draw changes the later starts and forces, and with
    // them the recorded values.
    DeterminismDraw kDraw(99);
    struct TMover
    {
        MoverObject* m_pOwner;
        CMovementController* m_pMove;
        ProbeBehavior* m_pDrive;
    };
    std::vector<TMover> movers;
    for (int i = 0; i < 50; ++i) {
        const auto [iWholeX, iFracX] = kDraw.WholeAndFraction(4000);
        const auto [iWholeY, iFracY] = kDraw.WholeAndFraction(4000);
        const auto [iForceX, iForceFracX] = kDraw.WholeAndFraction(3000);
        const auto [iForceY, iForceFracY] = kDraw.WholeAndFraction(3000);
        // The fraction is scaled by a fixed-point division, so the start values do not pass
        // through floating point.
        const TFixp xScale = FixpFromInt(32768);
        const Vec3 kStart{FixpFromInt(10000 + iWholeX) + FixpFromInt(iFracX) / xScale,
                          FixpFromInt(10000 + iWholeY) + FixpFromInt(iFracY) / xScale, g_fixpZero};
        MoverObject* pOwner = MakeMover(kStart);
        CMovementController* p = Attach(*pOwner);
        // Every third mover crawls, 17 of the 50, so both kinds of ground handling go into the
        // record.
        p->GetMovementParams()->m_iMovementType = i % 3 == 0 ? MOVEMENT_CRAWL : MOVEMENT_WALK;
        auto* pDrive = new ProbeBehavior('f', MOVEBEHAVIOR_SEEK, 100, true);
        pDrive->m_bForce = true;
        pDrive->m_kForce = Vec3{FixpFromInt(iForceX) + FixpFromInt(iForceFracX) / xScale,
                                FixpFromInt(iForceY) + FixpFromInt(iForceFracY) / xScale, g_fixpZero};
        p->AddBehavior(pDrive);
        movers.push_back({pOwner, p, pDrive});
    }
    // A twentieth is formed by dividing fixed-point numbers, not by converting 0.05, and the time
    // is then summed in the same type. 2000 steps make 100 seconds.
    const TFixp xStep = FixpFromInt(1) / FixpFromInt(20);
    TFixp xTime = g_fixpOne;
    // The whole run lies between Enter and Leave; the two calls must stay paired around the loop.
    CQDeterministic::Enter();
    for (int iStep = 0; iStep < 2000; ++iStep) {
        for (TMover& m : movers) {
            // Each mover runs both phases before the next mover begins. The order is the same on
            // each run, as a repeatable record needs.
            m.m_pMove->UpdatePhase1(MapF(xTime));
            m.m_pMove->UpdatePhase2(MapF(xTime));
            // The forces turn back every two seconds (first after one), so
            // the velocities swing around zero and the movers stay near.
            if (iStep % 40 == 19)
                m.m_pDrive->m_kForce = Vec3Negate(m.m_pDrive->m_kForce);
        }
        xTime = xTime + xStep;
    }
    CQDeterministic::Leave();
    DeterminismRecord kRecord;
    for (size_t i = 0; i < movers.size(); ++i) {
        const std::string s = "mover" + std::to_string(i);
        // The raw bits are recorded, so a difference in the last place shows up as well.
        kRecord.Add((s + ".x").c_str(), movers[i].m_pOwner->m_kPos.x.m_uBits);
        kRecord.Add((s + ".y").c_str(), movers[i].m_pOwner->m_kPos.y.m_uBits);
        kRecord.Add((s + ".z").c_str(), movers[i].m_pOwner->m_kPos.z.m_uBits);
        kRecord.Add((s + ".vx").c_str(), movers[i].m_pMove->GetVelocity().x.m_uBits);
    }
    WriteDeterminism(kRecord);
    // The movers stay on the ground they walk.
    for (TMover& m : movers) {
        const Vec3& p = m.m_pOwner->m_kPos;
        // The ground is read at the final position of each mover. The check is one-sided: being
        // above the ground passes, sinking more than 0.001 below it does not.
        EXPECT_GE(MoveD(p.z), MoveD(m_pMap->GetGroundHeightExact(p.x, p.y)) - 1e-3);
    }
}

namespace
{
// The query is a plain function without arguments, so the test passes it the mode through this
// variable.
int MoveTestPlayMode = 0;
int MoveTestQueryPlayMode()
{
    return MoveTestPlayMode;
}
}  // namespace

TEST_F(MovementControllerTest, AnObjectTargetFollowsItsObjectAndFailsWhenTheObjectCannotBeAimedAt)
{
    CQObjectIDTable kTable(13, 1);
    MoverObject* pObject = MakeMover(MoveV(500, 700, 20));
    CMovementController* pMove = Attach(*pObject);
    pMove->SetVelocity(MoveV(100, -40, 0));
    const uint32_t uHandle = kTable.Add(pObject);
    // The query is a global setting. The old one is kept and put back at the end, so that later
    // tests do not go on using this one.
    TPlayModeQuery pfnOld = SetPlayModeQuery(&MoveTestQueryPlayMode);

    CTarget kPoint(0, MoveV(1, 2, 3), MoveX(300), MoveX(100));
    // Handle 0 means a fixed point: it is valid whatever the look-ahead time, and its coordinates
    // are left as given.
    EXPECT_TRUE(kPoint.IsValid(MoveX(0.5), false));
    EXPECT_EQ(MoveD(kPoint.m_kPoint.x), 1.0);

    // The point starts as zero and is filled in by IsValid, so it must be read after that call.
    CTarget kObject(uHandle, Vec3{}, MoveX(300), MoveX(100));
    ASSERT_TRUE(kObject.IsValid(MoveX(0.5), false));
    // Half a second ahead at velocity (100, -40) moves the aim from (500, 700) to (550, 680). With
    // a look-ahead of 0 the point is written again, as the current position.
    EXPECT_EQ(MoveD(kObject.m_kPoint.x), 550.0);
    EXPECT_EQ(MoveD(kObject.m_kPoint.y), 680.0);
    ASSERT_TRUE(kObject.IsValid(MoveX(0), false));
    EXPECT_EQ(MoveD(kObject.m_kPoint.x), 500.0);

    const struct
    {
        uint32_t m_uState;
        int m_iPlayMode;
        bool m_bValid;
    } aCases[] = {{0x8u, 0, false}, {0x1u, 1, false}, {0x1u, 0, true}, {0x0u, 1, true}};
    // State 0x8 makes the target invalid even in play mode 0. State 0x1 does so in mode 1 but not
    // in mode 0, and mode 1 alone does no harm.
    for (const auto& c : aCases) {
        pObject->SetStateWord(c.m_uState);
        MoveTestPlayMode = c.m_iPlayMode;
        EXPECT_EQ(kObject.IsValid(MoveX(0), false), c.m_bValid) << c.m_uState << " " << c.m_iPlayMode;
    }
    // The state is cleared first, so that the last check can fail only because the handle no
    // longer finds an object.
    pObject->SetStateWord(0);
    kTable.Remove(uHandle);
    EXPECT_FALSE(kObject.IsValid(MoveX(0), false));
    SetPlayModeQuery(pfnOld);
}

TEST_F(MovementControllerTest, AWalkerFacesItsMotionAndDirectControlReadsOnlyItsInputRecord)
{
    struct TCase
    {
        const char* m_pszName;
        bool m_bDirect, m_bRecord, m_bHeading;
        int m_iSideways, m_iForward;
        double m_dFacingX, m_dFacingY;   // afterwards, the unit's forward vector
        double m_dFrameY;                // row Y of the movement frame, x part
    };
    // The mover runs along +x; it starts facing +y. The camera looks along -x.
    const TCase aCases[] = {
        {"not controlled", false, false, false, 0, 0, 1, 0, -1},
        {"no record", true, false, false, 0, -1, 0, 1, -1},
        {"forward", true, true, false, 1, 1, 1, 0, -1},
        {"backing up", true, true, false, 0, -1, -1, 0, 1},
        {"no input", true, true, false, 0, 0, 0, 1, -1},
        {"heading mode", true, true, true, 0, -1, -1, 0, -1},
    };
    for (const TCase& c : aCases) {
        MoverObject* pOwner = MakeMover(MoveV(1000, 1000, 0));
        pOwner->m_kRot = MoveRotation(0, 0, 1, 180);   // forward (0, 1, 0)
        CMovementController* p = Attach(*pOwner);
        p->GetBehavior(MOVEBEHAVIOR_DIRECT_CONTROL, false)->SetActive(c.m_bDirect);
        TDirectControlInput kInput;
        kInput.m_bActive = c.m_bRecord;
        kInput.m_bHeadingMode = c.m_bHeading;
        kInput.m_iSideways = c.m_iSideways;
        kInput.m_iForward = c.m_iForward;
        // Columns: direction (-1, 0, 0), up (0, 0, 1).
        kInput.m_kCameraRotation = Mat3{{{MoveX(-1), MoveX(0), MoveX(0)},
                                         {MoveX(0), MoveX(0), MoveX(1)},
                                         {MoveX(0), MoveX(1), MoveX(0)}}};
        p->SetDirectControlInput(kInput);
        // The velocity is set directly and no step is run, so just the orientation is under test,
        // not the way the input record would drive the unit.
        p->SetVelocity(MoveV(100, 0, 0));
        p->CalcOrientation(Vec3{}, pOwner->m_kPos, MoveX(0.05));
        Vec3 f;
        GetForwardVector(*pOwner, f);
        EXPECT_NEAR(MoveD(f.x), c.m_dFacingX, 1e-5) << c.m_pszName;
        EXPECT_NEAR(MoveD(f.y), c.m_dFacingY, 1e-5) << c.m_pszName;
        const Mat3& kFrame = p->GetMovementFrame();
        EXPECT_NEAR(MoveD(kFrame.m[1][0]), c.m_dFrameY, 1e-5) << c.m_pszName;
        // The third axis stays vertical whichever way the unit turns.
        EXPECT_EQ(MoveD(kFrame.m[2][2]), 1.0) << c.m_pszName;
    }
}

TEST_F(MovementControllerTest, AnOrientationControllerWithoutTurnRateGetsTheUprightHeading)
{
    MoverObject* pOwner = MakeMover(MoveV(1000, 1000, 0));
    auto* pOrient = new COrientationController;
    // With this controller attached the turn is passed on as a request, which the count below
    // makes visible. As it has no turn rate, the rotation is already complete when CalcOrientation
    // returns.
    ASSERT_TRUE(pOrient->Attach(pOwner, nullptr));
    CMovementController* p = Attach(*pOwner);
    p->SetVelocity(MoveV(30, 40, 0));
    p->CalcOrientation(Vec3{}, pOwner->m_kPos, MoveX(0.05));
    // d = (0.6, 0.8): columns (-0.8, 0.6, 0), (-0.6, -0.8, 0), (0, 0, 1).
    const double aExpected[3][3] = {{-0.8, -0.6, 0}, {0.6, -0.8, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(MoveD(pOwner->m_kRot.m[r][c]), aExpected[r][c], 1e-6) << r << c;
    EXPECT_EQ(pOrient->GetRequestCount(), 1);
    // The same heading again asks nothing.
    p->CalcOrientation(Vec3{}, pOwner->m_kPos, MoveX(0.05));
    // Without this check for an unchanged heading, a unit walking straight on would send a new
    // request on each step.
    EXPECT_EQ(pOrient->GetRequestCount(), 1);
}

TEST_F(MovementControllerTest, RemovingTheControllerDirectlyClearsTheOwnersLinks)
{
    MoverObject* pOwner = MakeMover(Vec3{MoveX(500), MoveX(500), MoveX(0)});
    CMovementController* pMove = Attach(*pOwner);
    COrientationController* pTurn = new COrientationController;
    ASSERT_TRUE(pTurn->Attach(pOwner, nullptr));
    // Attach is what sets the owner's direct links; they exist beside the controller list and have
    // to be cleared separately.
    ASSERT_EQ(pOwner->GetMovementController(), pMove);
    ASSERT_EQ(pOwner->GetOrientationController(), pTurn);
    // The owner's list held the only references: the links must not outlive them.
    EXPECT_TRUE(pOwner->RemoveController(pMove));
    EXPECT_TRUE(pOwner->RemoveController(pTurn));
    EXPECT_EQ(pOwner->GetMovementController(), nullptr);
    EXPECT_EQ(pOwner->GetOrientationController(), nullptr);
}
