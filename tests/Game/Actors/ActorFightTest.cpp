/*
 * Runs a seeded battle of 500 actors through 2000 steps of 0.05 s and records its state, so that
 * builds can be compared with each other. Each step sets the map's clock, updates the actors,
 * moves the flying shots, then lets the fighters whose turn it is hit an enemy from their own
 * target list. Every 50th step the test checks the limits on hull and power and adds a hash and
 * two counts to the record. The outcome hangs on the order of actors and of random draws, so
 * reordering a loop or adding a draw can change the recorded values.
 */
#include <vector>

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/MovingProjectile.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Takes the lowest byte first by shifting, so the result does not depend on the machine's byte
// order.
uint64_t Mix(uint64_t uHash, uint32_t uValue)
{
    // FNV-1a over the four bytes.
    for (int i = 0; i < 4; ++i) {
        uHash ^= (uValue >> (8 * i)) & 0xFFu;
        uHash *= 1099511628211ull;
    }
    return uHash;
}
}  // namespace

// The default forces of four factions fight for 100 s of game time: they
// see, remember their attackers, regenerate, take absorbed and critical
// hits and die. Every step's state goes into the cross-build record.
TEST_F(ActorFixture, FiveHundredActorsFightAlikeInEveryBuild)
{
    // Places the actors only. The x and y draws stay separate statements because the order of
    // evaluating function arguments is not fixed.
    DeterminismDraw kDraw(4321);
    CQVarList* pFighter = new CQVarList;
    pFighter->AddRef();
    pFighter->SetVar(K("attack_spell"), str(CQString("shot")));
    pFighter->SetVar(K("crit_chance"), int_(10));
    pFighter->SetVar(K("battery"), fixp(FixpFromInt(60)));
    pFighter->SetVar(K("power"), fixp(FixpFromInt(30)));
    pFighter->SetVar(K("hp_gen"), fixp(FixpFromInt(12)));
    std::vector<Actor*> vecActors;
    for (int i = 0; i < 500; ++i) {
        const int iX = kDraw.Next() % 6000 + 200;
        const int iY = kDraw.Next() % 6000 + 200;
        // Every fifth actor is a Brute, 100 in all, and the factions cycle through 1 to 4.
        Actor* pActor = Make(i % 5 ? "Trooper" : "Brute", iX, iY, 1 + i % 4, pFighter);
        ASSERT_NE(pActor, nullptr);
        vecActors.push_back(pActor);
    }
    pFighter->Release();
    // Seeded after the actors are made, so draws taken from it during their creation cannot shift
    // the fight.
    m_pMap->GetRandom()->Seed(77);
    DeterminismRecord kRecord;
    const CQSID sidShield("shield", true);
    int iDeadBefore = 0;
    for (int iStep = 1; iStep <= 2000; ++iStep) {
        const TFixp xNow = Fx(iStep * 0.05);
        m_pMap->SetLogicTime(xNow);
        for (Actor* pActor : vecActors) {
            pActor->UpdatePhase2(xNow);
            pActor->SetLastUpdateTime(xNow);
        }
        StepFlyingShots(*m_pMap, xNow);
        // Each living fighter shoots its nearest listed enemy once a second,
        // at its own phase of the second.
        for (size_t i = 0; i < vecActors.size(); ++i) {
            Actor* pShooter = vecActors[i];
            // Twenty steps make one second. Actor 3 shoots at steps 17, 37, 57 and so on, which
            // spreads the shots over the steps.
            if (pShooter->IsDead() || (static_cast<int>(i) + iStep) % 20 != 0)
                continue;
            CTargetList* pList = pShooter->GetTargetList(false);
            if (!pList)
                continue;
            TFixp xDistance{};
            Actor* pVictim =
                FindNearestListedEnemy(*pList, pShooter->GetPosition(), xDistance, FixpFromInt(900), TFixp{});
            if (!pVictim)
                continue;
            const int iAmount = i % 5 ? 18 : 45;
            TDamageInfo* pHit = new TDamageInfo(pShooter, FixpFromInt(iAmount), CQSID(), nullptr);
            pHit->AddRef();
            if (i % 3 == 0) {
                CQVarList* pSet = new CQVarList;
                pSet->AddRef();
                pSet->SetVar(CQSID("percent_absorbtion", true), fixp(FixpFromInt(20)));
                pSet->SetVar(CQSID("reflect_percent", true), fixp(FixpFromInt(10)));
                pHit->AddSource(sidShield, pSet);
            }
            pHit->RollCritical();
            pVictim->TakeDamage(pHit);
            pHit->Release();
            pShooter->UsePower(FixpFromInt(5));
        }
        if (iStep % 50 != 0)
            continue;
        uint64_t uHash = 1469598103934665603ull;
        int iDead = 0;
        int iEntries = 0;
        for (Actor* pActor : vecActors) {
            // The raw bits go in, so even a difference in the last bit shows up.
            uHash = Mix(uHash, pActor->GetCurHull().m_uBits);
            uHash = Mix(uHash, pActor->GetCurPower().m_uBits);
            uHash = Mix(uHash, pActor->CMapObject::GetHandle());
            if (pActor->IsDead())
                ++iDead;
            if (CTargetList* pList = pActor->GetTargetList(false))
                iEntries += static_cast<int>(pList->GetEnemies().size());
            ASSERT_FALSE(pActor->GetCurHull() < TFixp{});
            ASSERT_FALSE(pActor->GetCurHull() > pActor->GetHull());
            ASSERT_FALSE(pActor->GetCurPower() > pActor->GetMaxPower());
            if (pActor->IsDead()) {
                ASSERT_EQ(pActor->GetCurHull(), TFixp{});
                ASSERT_TRUE(pActor->GetStateBits() & CMapObject::STATE_SILENT);
            }
        }
        // Equal counts are fine, since a sample may pass without a death, but nobody comes back to
        // life.
        EXPECT_GE(iDead, iDeadBefore);
        iDeadBefore = iDead;
        kRecord.Add("state", uHash);
        kRecord.Add("dead", iDead);
        kRecord.Add("entries", iEntries);
    }
    // The fight happened: some fell, some stand.
    EXPECT_GT(iDeadBefore, 0);
    EXPECT_LT(iDeadBefore, 500);
    // The next number reveals a build that drew more or fewer numbers, even when the states agree.
    kRecord.Add("next_draw", m_pMap->GetRandom()->Next());
    WriteDeterminism(kRecord);
}
