// The default turret in a fight: stepped as the map steps (the post-update
// inside the deterministic section, before the events and the second
// phase), its yaw node turns toward the trooper that shoots it, or toward
// the dummy it is ordered to attack, and its shots follow once the barrels
// point there.
#include <algorithm>
#include <cmath>
#include <string>

#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Game/Weapons/AimingController.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "engine/scene/NiNode.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Weapons/ForcesFixture.h"

class TurretFightsBackTest : public ForcesFixture
{
protected:
    // Step n at n x 50 ms in the map's pass order.
    void MapOrderStep(int iStep)
    {
        const TFixp xNow = FixpFromInt(iStep) / FixpFromInt(20);
        const float fNow = static_cast<float>(FixpToDouble(xNow));
        CQDeterministic::Enter();
        m_pMap->SetLogicTime(xNow);
        for (Actor* pActor : m_Actors)
            static_cast<CWorldObject*>(pActor)->UpdatePhase1(fNow);
        for (Actor* pActor : m_Actors)
            pActor->PostUpdate(xNow);
        m_Queue.m_fTime = xNow;
        m_Queue.RunDue();
        for (Actor* pActor : m_Actors)
            pActor->UpdatePhase2(xNow);
        for (Actor* pActor : m_Actors) {
            pActor->UpdatePhase3(xNow);
            pActor->SetLastUpdateTime(xNow);
        }
        StepFlyingShots(*m_pMap, xNow);
        CQDeterministic::Leave();
    }
    // The bearing in degrees (counter-clockwise from +x) of the forward
    // (local -y) of the turret's yaw node, read from the scene.
    static double YawBearing(Actor& kTurret)
    {
        NiAVObject* pYaw = kTurret.GetModel()->GetRoot()->GetObjectByName("rot_z");
        const Matrix3 R = pYaw->GetWorldRotate();
        return std::atan2(-R.GetEntry(1, 1), -R.GetEntry(0, 1)) * 180.0 / M_PI;
    }
    int m_iStep = 1;
};

// A trooper 500 north of the turret attacks it; the turret, never ordered,
// turns its barrels north (a half turn at 90 degrees a second) and hurts
// the trooper. Ordered to attack a dummy 500 west, it turns west and
// shoots. Before the barrels point at the target it holds its fire. The
// steps and the targets' health go into the determinism record.
TEST_F(TurretFightsBackTest, TheTurretTurnsTowardItsTargetAndShoots)
{
    struct Case
    {
        const char* pszTarget;
        double dX, dY;       // from the turret
        bool bTurretOrdered;  // else the target attacks
        double dBearing;
    } aCases[] = {
        {"Trooper", 0, 500, false, 90.0},
        {"Dummy", -500, 0, true, 180.0},
    };
    DeterminismRecord kRecord;
    double dX = 1000.0;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszTarget);
        Actor* pTurret = Make("Turret", dX, 1000, 1);
        Actor* pTarget = Make(c.pszTarget, dX + c.dX, 1000 + c.dY, 2);
        ASSERT_TRUE(pTurret && pTarget);
        dX += 2500.0;
        CWeaponController* pWeapon = pTurret->GetWeapon();
        ASSERT_NE(pWeapon, nullptr);
        const TFixp xFull = pTarget->GetCurHull();
        // Turret's forward starts at -y: bearing -90.
        EXPECT_NEAR(YawBearing(*pTurret), -90.0, 1e-3);
        ASSERT_TRUE(c.bTurretOrdered ? OrderAttack({pTurret}, *pTarget) : OrderAttack({pTarget}, *pTurret));
        int iAimedStep = 0, iFirstShotStep = 0;
        for (int iStep = 1; iStep <= 200 && !iFirstShotStep; ++iStep) {
            MapOrderStep(m_iStep++);
            double dOff = std::fabs(YawBearing(*pTurret) - c.dBearing);
            dOff = std::min(dOff, 360.0 - dOff);
            if (!iAimedStep && dOff < 5.0)
                iAimedStep = iStep;
            if (pWeapon->GetShotsFired() > 0)
                iFirstShotStep = iStep;
        }
        ASSERT_GT(iAimedStep, 0) << "the yaw node never pointed at the target";
        ASSERT_GT(iFirstShotStep, 0) << "no shot";
        EXPECT_GE(iFirstShotStep, iAimedStep);
        for (int iStep = 0; iStep < 100; ++iStep)
            MapOrderStep(m_iStep++);
        EXPECT_LT(pTarget->GetCurHull(), xFull);
        const std::string strName = c.pszTarget;
        kRecord.Add((strName + ".aimed").c_str(), iAimedStep);
        kRecord.Add((strName + ".first_shot").c_str(), iFirstShotStep);
        kRecord.Add((strName + ".hull").c_str(), pTarget->GetCurHull().m_uBits);
    }
    WriteDeterminism(kRecord);
}

// A turret whose barrels do not tilt (its pitch node renamed, the aim nodes
// built again) has a yaw-only aim group: its weapon fires only once the yaw
// node stands exactly at the angle the target needs. Ordered to attack a
// dummy 500 west, its yaw turns 90 degrees at 90 a second: no shot in the
// first 20 steps, and none in 80 steps while the yaw is not exactly there.
TEST_F(TurretFightsBackTest, AYawOnlyTurretFiresOnceItsYawStandsAtTheTarget)
{
    Actor* pTurret = Make("Turret", 1000, 1000, 1);
    Actor* pDummy = Make("Dummy", 500, 1000, 2);
    ASSERT_TRUE(pTurret && pDummy);
    auto* pAim = CAimingController::DynamicCast(pTurret->FindController(&CAimingController::s_ClassRecord));
    ASSERT_NE(pAim, nullptr);
    NiAVObject* pPitch = pTurret->GetModel()->GetRoot()->GetObjectByName("rot_x");
    ASSERT_NE(pPitch, nullptr);
    pPitch->SetName("tilt");
    pAim->BuildAimNodes();
    CWeaponController* pWeapon = pTurret->GetWeapon();
    ASSERT_NE(pWeapon, nullptr);
    ASSERT_EQ(pWeapon->GetAimingMode(), 2);
    CAimingController::TGroup* pGroup = pAim->GetGroups();
    ASSERT_TRUE(pGroup && pGroup->m_pNodes && !pGroup->m_pNodes->m_pNext && !pGroup->m_pNext);
    const CAimingController::TNode& kYaw = *pGroup->m_pNodes;
    ASSERT_TRUE(kYaw.IsYaw());
    Vec3 kCentre{};
    pDummy->GetCenter(kCentre);

    ASSERT_TRUE(OrderAttack({pTurret}, *pDummy));
    const TFixp xNoShot = pWeapon->GetLastShot();
    int iExactStep = 0, iFirstShotStep = 0;
    TFixp xLastShot = xNoShot;
    for (int iStep = 1; iStep <= 80; ++iStep) {
        MapOrderStep(m_iStep++);
        const bool bExact = NormalizeAngleDegExact(kYaw.m_xCurAngle - CAimingController::CalcAngles(kYaw, kCentre)) ==
                            TFixp{};
        if (bExact && !iExactStep)
            iExactStep = iStep;
        if (pWeapon->GetLastShot() != xLastShot) {
            xLastShot = pWeapon->GetLastShot();
            EXPECT_TRUE(bExact) << "a shot started at step " << iStep;
            if (!iFirstShotStep) {
                iFirstShotStep = iStep;
                EXPECT_NEAR(FixpToDouble(kYaw.m_xCurAngle), 90.0, 0.01);
            }
        }
    }
    ASSERT_GT(iExactStep, 0) << "the yaw never reached the target's angle";
    ASSERT_GT(iFirstShotStep, 0) << "no shot";
    EXPECT_GE(iFirstShotStep, iExactStep);
    EXPECT_GT(iFirstShotStep, 20);
}
