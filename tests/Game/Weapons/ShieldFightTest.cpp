// Troopers' bolts against a shielded guard: the shots fly over several
// steps, the guard's shield takes half of each hit and wears its hull, and
// the fight's checksums go into the cross-build records.
#include "Src/Game/Weapons/MovingProjectile.h"
#include "Src/Game/Weapons/Shield.h"
#include "Src/Game/Weapons/WeaponController.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Weapons/ForcesFixture.h"
#include "tools/simrun/SimForces.h"

class ShieldFightTest : public ForcesFixture
{
};

TEST_F(ShieldFightTest, BoltsFlyToTheShieldedGuardWhoseShieldTakesHalfOfEachHit)
{
    m_pMap->GetRandom()->Seed(114);
    Actor* pGuard = Make("Guard", 1400, 1000, 2);
    Actor* aTroopers[2] = {Make("Trooper", 1000, 900, 1), Make("Trooper", 1000, 1100, 1)};
    ASSERT_TRUE(pGuard && aTroopers[0] && aTroopers[1]);
    std::vector<CShieldController*> vecShields = ShieldsOf(*pGuard);
    ASSERT_EQ(vecShields.size(), 1u);
    CShieldController& kShield = *vecShields[0];
    EXPECT_EQ(FixpToDouble(kShield.GetHullMax()), 100);
    TFixp xPercent{};
    CQVarObjectPtr spEffects = kShield.GetChild(K("effects"), false);
    ASSERT_TRUE(spEffects && spEffects->GetFixp(K("percent_absorbtion"), xPercent));
    EXPECT_EQ(FixpToDouble(xPercent), 50);

    ASSERT_TRUE(OrderAttack({aTroopers[0], aTroopers[1]}, *pGuard));
    std::vector<Actor*> vecAll = {pGuard, aTroopers[0], aTroopers[1]};
    DeterminismRecord kRecord;
    int iMostInFlight = 0;
    int iFirstHit = -1;
    double dGuardLoss = 0, dShieldLoss = 0;
    const TFixp xFullHull = pGuard->GetCurHull();
    for (int iStep = 1; iStep <= 400 && !pGuard->IsDead(); ++iStep) {
        const TFixp xHullBefore = pGuard->GetCurHull(), xShieldBefore = kShield.GetHull();
        Step(iStep);
        // A dead guard's shield is detached and gone.
        if (pGuard->IsDead()) {
            kRecord.Add("step", ForcesChecksum(vecAll));
            break;
        }
        iMostInFlight = std::max(iMostInFlight, CountFlyingShots(*m_pMap));
        if (iFirstHit < 0 && pGuard->GetCurHull() != xHullBefore) {
            iFirstHit = iStep;
            dGuardLoss = FixpToDouble(xHullBefore - pGuard->GetCurHull());
            dShieldLoss = FixpToDouble(xShieldBefore - kShield.GetHull());
        }
        kRecord.Add("step", ForcesChecksum(vecAll));
        kRecord.Add("shield", kShield.GetHull().m_uBits);
    }
    // The bolts were in the air for some steps before the first hit.
    EXPECT_GE(iMostInFlight, 1);
    ASSERT_GT(iFirstHit, 0);
    // Half absorbed: the guard loses at most half of what wore the hull.
    EXPECT_GT(dShieldLoss, 0);
    EXPECT_LE(dGuardLoss, dShieldLoss / 2 + 1e-3);
    EXPECT_LT(FixpToDouble(pGuard->GetCurHull()), FixpToDouble(xFullHull));
    kRecord.Add("first_hit", iFirstHit);
    kRecord.Add("guard", pGuard->GetCurHull().m_uBits);
    WriteDeterminism(kRecord);
}
