// The small steering behaviours: seek, gravity and setting down, hovering,
// crawlers, keep-on-mesh before a wall, explore and direct control.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/Common/Map/MoveBehaviorFixture.h"

namespace
{
class SteeringBehaviorsTest : public MoveBehaviorFixture
{
};

// The repair drone's two operations for its linked movers.
class FakeDrone : public CGameObject, public IMoveLinkSource
{
    QCLASS_DECLARE(FakeDrone)

public:
    void GetLinkedForce(CWorldObject&, Vec3& out) override { out = MoveV(30, -40, 0); }
    void GetFlockingVelocity(CWorldObject&, Vec3& out) override { out = MoveV(0, 250, 0); }
};
}  // namespace

QCLASS_REGISTER(FakeDrone, CGameObject)

TEST_F(SteeringBehaviorsTest, SeekStopsWithinTheRootOfTenAndSteersTowardFartherTargets)
{
    struct TCase
    {
        const char* m_pszName;
        double m_dOffset;
        bool m_bActs;
    };
    const TCase aCases[] = {{"3 away: arrived", 3, false}, {"3.2 away: still seeks", 3.2, true}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        CGameObject* p = Unit(1000, 1000, 50);
        CMovementController& k = Mover(p);
        k.SetVelocity(MoveV(0, 100, 0));
        auto* pSeek = static_cast<CSeekBehavior*>(k.GetBehavior(MOVEBEHAVIOR_SEEK, false));
        pSeek->SetDest(CTarget(0, MoveV(1000 + c.m_dOffset, 1000, 50), g_fixpZero, g_fixpZero));
        pSeek->SetActive(true);
        EXPECT_TRUE(k.UpdateBehaviors());
        EXPECT_EQ(pSeek->IsActive(), c.m_bActs);
        if (c.m_bActs) {
            // Desired velocity 600 toward the target minus the current one.
            EXPECT_NEAR(MoveD(k.GetSteeringForce().x), 600, 1e-3);
            EXPECT_NEAR(MoveD(k.GetSteeringForce().y), -100, 1e-3);
        } else {
            EXPECT_TRUE(Point3IsZero(k.GetSteeringForce()));
        }
        End(p);
    }
}

TEST_F(SteeringBehaviorsTest, AWalkerOffALedgeFallsAtGravityAndIsSetDown)
{
    CGameObject* p = Unit(1000, 1000, 50);
    CMovementController& k = Mover(p);
    p->SetPos(MoveV(1000, 1000, 550));
    k.MarkMoved();
    k.GetBehavior(MOVEBEHAVIOR_ALTITUDE, false)->SetActive(true);
    // One step of 0.1 s: -mass x gravity / mass over the step.
    Step(p, 0.1);
    EXPECT_NEAR(MoveD(k.GetExternalForce().z), -2 * 1960.0, 1e-3);
    EXPECT_NEAR(MoveD(k.GetVelocity().z), -196.0, 1e-3);
    // It falls (the ground clamp ends the fall at 50) and comes to rest there.
    for (int i = 0; i < 20 && MoveD(Pos(p).z) > 50; ++i)
        Step(p, 0.1);
    EXPECT_EQ(MoveD(Pos(p).z), 50.0);

    // Within 10 of the ground and not rising: set down at once.
    k.SetVelocity(Vec3{});
    p->SetPos(MoveV(1000, 1000, 58));
    k.MarkMoved();
    CAltitudeBehavior kAltitude;
    EXPECT_FALSE(kAltitude.Update(k));
    EXPECT_EQ(MoveD(Pos(p).z), 50.0);
    // Rising at 8 above the ground: gravity still pulls.
    p->SetPos(MoveV(1000, 1000, 58));
    k.MarkMoved();
    k.SetVelocity(MoveV(0, 0, 10));
    EXPECT_TRUE(kAltitude.Update(k));
    EXPECT_EQ(MoveD(Pos(p).z), 58.0);
    End(p);
}

TEST_F(SteeringBehaviorsTest, AHoverAtRestBobsByOneUnitAndACrawlerLeavesTheAltitudeBehaviour)
{
    struct TCase
    {
        const char* m_pszName;
        double m_dVz;
        double m_dForce;   // 20 x (hover altitude -/+ 1 - altitude)
    };
    const TCase aCases[] = {{"sinking or still: aims one below", 0, -20}, {"rising: aims one above", 5, 20}};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        CGameObject* p = Unit(1000, 1000, 50, MOVEMENT_HOVER);
        CMovementController& k = Mover(p);
        p->SetFixp(CQSID("hover_altitude", true), FixpFromInt(200));
        p->SetPos(MoveV(1000, 1000, 250));
        k.MarkMoved();
        k.SetVelocity(MoveV(0, 0, c.m_dVz));
        CAltitudeBehavior kAltitude;
        EXPECT_TRUE(kAltitude.Update(k));
        EXPECT_NEAR(MoveD(k.GetExternalForce().z), c.m_dForce, 1e-3);
        End(p);
    }
    CGameObject* pCrawler = Unit(1000, 1000, 50, MOVEMENT_CRAWL);
    CMovementBehavior* pAltitude = Mover(pCrawler).GetBehavior(MOVEBEHAVIOR_ALTITUDE, false);
    pAltitude->SetActive(true);
    EXPECT_FALSE(pAltitude->Update(Mover(pCrawler)));
    EXPECT_FALSE(pAltitude->IsActive());
    End(pCrawler);
}

TEST_F(SteeringBehaviorsTest, KeepOnMeshBendsOverTheStepsLeftAndSlidesAtTheWall)
{
    // A wall of blocked cells from x = 1200; speed 600, steps of 0.1 s.
    for (int y = 0; y < 32; ++y)
        Block(6, y);
    BuildMesh();
    struct TCase
    {
        const char* m_pszName;
        double x, vx, vy;
        bool m_bBlocked;
        double m_dVx, m_dVy;
    };
    const TCase aCases[] = {
        // Three steps away: a third of the way to the slide (zero across).
        {"three steps away, straight", 1020, 600, 0, false, 400, 0},
        // Within two steps: the slide along the wall at full speed.
        {"one step away, slanted", 1140, 300, 400, true, 0, 500},
        {"the wall beyond a second", 300, 600, 0, false, 600, 0},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        CGameObject* p = Unit(c.x, 1010, 50);
        CMovementController& k = Mover(p);
        SetStepTime(p, 0.1);
        k.SetVelocity(MoveV(c.vx, c.vy, 0));
        auto* pKeep = static_cast<CKeepOnMeshBehavior*>(k.GetBehavior(MOVEBEHAVIOR_KEEP_ON_MESH, false));
        EXPECT_FALSE(pKeep->Update(k));
        EXPECT_EQ(pKeep->m_bBlocked, c.m_bBlocked);
        EXPECT_NEAR(MoveD(k.GetVelocity().x), c.m_dVx, 0.5);
        EXPECT_NEAR(MoveD(k.GetVelocity().y), c.m_dVy, 0.5);
        End(p);
    }
}

TEST_F(SteeringBehaviorsTest, ExploreHeadsForTheNearestUnexploredCellAndStopsWhenNoneIsLeft)
{
    uint8_t* pMask = m_pMap->GetSimExploration();
    ASSERT_NE(pMask, nullptr);
    const int iVertices = (m_pMap->GetCellsX() + 1) * (m_pMap->GetCellsY() + 1);
    for (int k = 0; k < iVertices; ++k)
        pMask[k] |= 1;
    CGameObject* p = Unit(1000, 1000, 50);
    p->SetFactionIndex(1);
    CMovementController& k = Mover(p);
    auto* pExplore = static_cast<CExploreBehavior*>(k.GetBehavior(MOVEBEHAVIOR_EXPLORE, false));
    EXPECT_EQ(MoveD(pExplore->m_kOrigin.x), 1000.0);
    // Two unexplored cells: (12, 5) is nearer the origin's cell (5, 5) than
    // (0, 0), though both are within reach (2000 / 200 + 5 cells).
    pMask[m_pMap->CellToIndex(TGridCell{12, 5})] &= ~1;
    pMask[m_pMap->CellToIndex(TGridCell{0, 0})] &= ~1;
    pExplore->SetActive(true);
    k.SetVelocity(MoveV(1, 1, 0));
    EXPECT_TRUE(pExplore->Update(k));
    const double dx = 2400 - 1000, dy = 1000 - 1000;
    EXPECT_NEAR(MoveD(k.GetVelocity().x), 600 * dx / std::hypot(dx, dy), 1e-3);
    // Everything explored (the owner moved on, so it searches again): it stops.
    pMask[m_pMap->CellToIndex(TGridCell{12, 5})] |= 1;
    pMask[m_pMap->CellToIndex(TGridCell{0, 0})] |= 1;
    p->SetPos(MoveV(1200, 1000, 50));
    EXPECT_FALSE(pExplore->Update(k));
    EXPECT_FALSE(pExplore->IsActive());
    EXPECT_TRUE(Point3IsZero(k.GetVelocity()));
    End(p);
}

TEST_F(SteeringBehaviorsTest, DirectControlWithoutInputBrakesThenStopsAndTellsItsState)
{
    CGameObject* p = Unit(1000, 1000, 50);
    CMovementController& k = Mover(p);
    SetStepTime(p, 0.1);
    RecordingMoveState kState;
    auto* pDirect = static_cast<CDirectControlBehavior*>(k.GetBehavior(MOVEBEHAVIOR_DIRECT_CONTROL, false));
    pDirect->m_pLink = &kState;
    pDirect->SetActive(true);
    // Braking force min(5000, mass x 300 / 0.1) = 5000: 250 less per step.
    k.SetVelocity(MoveV(300, 0, 0));
    EXPECT_TRUE(pDirect->Update(k));
    EXPECT_NEAR(MoveD(k.GetVelocity().x), 50, 1e-3);
    // At 50 the force that stops within the step, 1000, is below 5000.
    EXPECT_TRUE(pDirect->Update(k));
    EXPECT_NEAR(MoveD(k.GetVelocity().x), 0, 1e-3);
    EXPECT_TRUE(kState.m_Results.empty());
    EXPECT_TRUE(pDirect->Update(k));
    ASSERT_EQ(kState.m_Results.size(), 1u);
    EXPECT_EQ(kState.m_Results[0], "");
    // Input from a record that is not active (the camera follows another
    // unit) is no input either.
    TDirectControlInput kInput;
    kInput.m_iForward = 1;
    k.SetDirectControlInput(kInput);
    k.SetVelocity(MoveV(300, 0, 0));
    EXPECT_TRUE(pDirect->Update(k));
    EXPECT_NEAR(MoveD(k.GetVelocity().x), 50, 1e-3);
    // Forward input pushes along the heading with the thrust (10000 / 2).
    kInput.m_bActive = true;
    k.SetDirectControlInput(kInput);
    EXPECT_TRUE(pDirect->Update(k));
    EXPECT_NEAR(MoveD(k.GetVelocity().x), 550, 1e-3);
    End(p);
}

TEST_F(SteeringBehaviorsTest, LinkedBehavioursFollowTheirDroneAndLeaveWhenItIsGone)
{
    CGameObject* p = Unit(1000, 1000, 50);
    CGameObject* pDrone = Make("runner", 1500, 1000, 50, nullptr, &FakeDrone::s_ClassRecord);
    CGameObject* pPlain = Unit(1800, 1000, 50);
    ASSERT_NE(FakeDrone::DynamicCast(pDrone), nullptr);
    CMovementController& k = Mover(p);
    CMovementBehavior* pForce = k.GetBehavior(MOVEBEHAVIOR_LINKED_FORCE, false);
    CMovementBehavior* pVelocity = k.GetBehavior(MOVEBEHAVIOR_LINKED_VELOCITY, false);
    pForce->SetDestHandle(pDrone->GetHandle());
    pVelocity->SetDestHandle(pDrone->GetHandle());
    pForce->SetActive(true);
    pVelocity->SetActive(true);
    EXPECT_TRUE(k.UpdateBehaviors());
    EXPECT_EQ(MoveD(k.GetSteeringForce().x), 30.0);
    EXPECT_EQ(MoveD(k.GetSteeringForce().y), -40.0);
    EXPECT_EQ(MoveD(k.GetVelocity().y), 250.0);
    // An object that is no repair drone, then none at all: both leave.
    pVelocity->SetDestHandle(pPlain->GetHandle());
    EXPECT_TRUE(pVelocity->Update(k));
    EXPECT_FALSE(pVelocity->IsActive());
    End(pDrone);
    EXPECT_TRUE(pForce->Update(k));
    EXPECT_FALSE(pForce->IsActive());
    End(pPlain);
    End(p);
}
