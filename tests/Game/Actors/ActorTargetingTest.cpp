/*
 * Drives an actor's target list through its refresh and through hits it takes, and checks who is
 * listed, until when, and what empties the list. The sight and hold-fire tests place actors on the
 * fixture's map, set the logic time, run the refresh and then look the enemy up by handle. The
 * later tests add remembering an attacker, which also reaches a friend nearby, and the order
 * target, which is resolved from a handle or a point. Times within a test only move forward,
 * because refreshes and repeated hits are limited by the clock.
 */
#include <vector>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Actors/TargetList.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Overrides a single answer of the actor world, so a test can switch the alert controller on and
// off between refreshes.
class AlertWorld : public IActorWorld
{
public:
    bool HasAlertController(Actor&) override { return m_bAlert; }
    bool m_bAlert = false;
};

// An actor that has no list yet counts as listing nobody, so a false result does not prove that a
// list exists.
bool Lists(Actor& kObserver, Actor& kSeen)
{
    CTargetList* pList = kObserver.GetTargetList(false);
    return pList && pList->FindEnemy(kSeen.CMapObject::GetHandle()) != nullptr;
}

// Runs the refresh at the time (it refreshes at most once a second).
void Refresh(Actor& kActor, ActorTestMap& kMap, double dTime)
{
    // The time has to be set first, since the refresh reads it both for its once-a-second limit
    // and for the expiry of entries.
    kMap.SetLogicTime(Fx(dTime));
    kActor.UpdateTargets();
}
}  // namespace

TEST_F(ActorFixture, SightDecidesWhoIsListedAsAnEnemy)
{
    struct Case
    {
        const char* m_pszName;
        const char* m_pszEnemy;
        double m_dDistance;
        int m_iPriority;
        bool m_bListed;
    };
    // "gunner" has neither "sight" nor "range": it sees 2000.
    const Case aCases[] = {
        {"within the default sight", "soldier", 1900, 0, true},
        {"beyond the default sight", "soldier", 2200, 0, false},
        {"stealthy at 400", "sneak", 400, 0, false},
        {"stealthy at 250", "sneak", 250, 0, true},
        {"never a target", "soldier", 300, -1, false},
    };
    for (const Case& c : aCases) {
        Actor* pGunner = Make("gunner", 1000, 3000, 1);
        // The pair differs in x only, so the case's distance is exact: 1900 puts the enemy at x
        // 2900, inside the default 2000, and 2200 puts it outside.
        Actor* pEnemy = Make(c.m_pszEnemy, 1000 + c.m_dDistance, 3000, 2);
        ASSERT_TRUE(pGunner && pEnemy) << c.m_pszName;
        pEnemy->SetVar(K("target_priority"), int_(c.m_iPriority));
        Refresh(*pGunner, *m_pMap, 1.0);
        EXPECT_EQ(Lists(*pGunner, *pEnemy), c.m_bListed) << c.m_pszName;
        // Both are ended so that the next case starts with a new gunner, which can refresh at 1.0
        // again.
        End(pGunner);
        End(pEnemy);
    }
}

TEST_F(ActorFixture, GlobalSightListsLowPriorityEnemiesOnlyForCreatures)
{
    Actor* pHunter = Make("hunter", 500, 500, 1);
    Actor* pGunner = Make("gunner", 600, 500, 1);
    Actor* pFar = Make("soldier", 6000, 6000, 2);
    ASSERT_TRUE(pHunter && pGunner && pFar);
    // A sight of -1 lifts the distance limit: the soldier is about 7700 away and is still listed
    // once its priority is 0.
    pGunner->SetVar(K("sight"), fixp(FixpFromInt(-1)));
    pFar->SetVar(K("target_priority"), int_(-1));
    Refresh(*pHunter, *m_pMap, 1.0);
    Refresh(*pGunner, *m_pMap, 1.0);
    EXPECT_TRUE(Lists(*pHunter, *pFar));
    EXPECT_FALSE(Lists(*pGunner, *pFar));
    pFar->SetVar(K("target_priority"), int_(0));
    Refresh(*pGunner, *m_pMap, 2.0);
    EXPECT_TRUE(Lists(*pGunner, *pFar));
    // An entry lives two seconds past the last refresh that saw it.
    EXPECT_EQ(pGunner->GetTargetList(false)->FindEnemy(pFar->CMapObject::GetHandle())->m_fExpire, FixpFromInt(4));
}

TEST_F(ActorFixture, HoldFireEmptiesTheListUnlessAnAlertControllerWatches)
{
    AlertWorld kWorld;
    IActorWorld* pOldWorld = &IActorWorld::Get();
    IActorWorld::SetCurrent(&kWorld);
    Actor* pGunner = Make("gunner", 1000, 1000, 1);
    Actor* pEnemy = Make("soldier", 1500, 1000, 2);
    ASSERT_TRUE(pGunner && pEnemy);
    Refresh(*pGunner, *m_pMap, 1.0);
    ASSERT_TRUE(Lists(*pGunner, *pEnemy));
    pGunner->SetVar(K("hold_fire"), int_(1));
    kWorld.m_bAlert = true;
    Refresh(*pGunner, *m_pMap, 2.0);
    EXPECT_TRUE(Lists(*pGunner, *pEnemy));
    kWorld.m_bAlert = false;
    // An entry renewed at 2.0 would last until 4, so the empty list at 3.0 comes from holding fire
    // and not from expiry.
    Refresh(*pGunner, *m_pMap, 3.0);
    EXPECT_TRUE(pGunner->GetTargetList(false)->GetEnemies().empty());
    IActorWorld::SetCurrent(pOldWorld);
}

TEST_F(ActorFixture, ADyingActorClearsItsTargetsAndAnObjectWithoutHealthRefreshes)
{
    Actor* pGunner = Make("gunner", 1000, 1000, 1);
    Actor* pTurret = Make("gunner", 1200, 1000, 1);
    Actor* pEnemy = Make("soldier", 1500, 1000, 2);
    ASSERT_TRUE(pGunner && pTurret && pEnemy);
    // An object without health at all still sees.
    pTurret->SetVar(K("hull"), fixp(TFixp{}));
    Refresh(*pGunner, *m_pMap, 1.0);
    Refresh(*pTurret, *m_pMap, 1.0);
    ASSERT_TRUE(Lists(*pGunner, *pEnemy));
    EXPECT_TRUE(Lists(*pTurret, *pEnemy));
    pGunner->GetAttackTarget() = CTarget(pEnemy->CMapObject::GetHandle(), Vec3{}, TFixp{}, TFixp{});
    // Current health is zero here while the maximum stays, which means dying; the turret above has
    // a maximum of zero instead and keeps seeing.
    pGunner->SetVar(K("cur_hull"), fixp(TFixp{}));
    // Only half a second after the last refresh, so the clearing does not wait for the one-second
    // limit.
    Refresh(*pGunner, *m_pMap, 1.5);
    EXPECT_TRUE(pGunner->GetTargetList(false)->GetEnemies().empty());
    EXPECT_EQ(pGunner->GetTargetPoint(), nullptr);
}

TEST_F(ActorFixture, ASecondHitWithinASecondNeitherExtendsNorAlerts)
{
    Actor* pVictim = Make("gunner", 1000, 1000, 1);
    Actor* pFriend = Make("gunner", 1300, 1000, 1);
    Actor* pAttacker = Make("soldier", 2500, 1000, 2);
    ASSERT_TRUE(pVictim && pFriend && pAttacker);
    // Both lists are requested with true up front, because the lookups below use the result of
    // GetTargetList(false) unchecked.
    pVictim->GetTargetList(true);
    pFriend->GetTargetList(true);
    const uint32_t hAttacker = pAttacker->CMapObject::GetHandle();
    m_pMap->SetLogicTime(FixpFromInt(10));
    // The friend stands 300 from the victim, within the 500 passed here, and learns of the
    // attacker too. The last argument is the lifetime, 10 + 5 = 15, and the 2000 ends up in the
    // entry's m_axData[0].
    ASSERT_TRUE(pVictim->RememberAttacker(pAttacker, FixpFromInt(500), FixpFromInt(2000), FixpFromInt(5)));
    const TTargetEntry* pEntry = pVictim->GetTargetList(false)->FindEnemy(hAttacker);
    ASSERT_NE(pEntry, nullptr);
    EXPECT_EQ(pEntry->m_fExpire, FixpFromInt(15));
    EXPECT_EQ(pEntry->m_kTarget.m_axData[0], FixpFromInt(2000));
    ASSERT_NE(pFriend->GetTargetList(false)->FindEnemy(hAttacker), nullptr);
    // Emptied so that a renewed alert would show up as a new entry.
    pFriend->GetTargetList(false)->Clear();

    m_pMap->SetLogicTime(Fx(10.5));
    // Had this hit counted, the expiry would have moved to 15.5.
    EXPECT_FALSE(pVictim->RememberAttacker(pAttacker, FixpFromInt(500), FixpFromInt(2000), FixpFromInt(5)));
    EXPECT_EQ(pVictim->GetTargetList(false)->FindEnemy(hAttacker)->m_fExpire, FixpFromInt(15));
    EXPECT_EQ(pFriend->GetTargetList(false)->FindEnemy(hAttacker), nullptr);
    // After a second it counts again and alerts again.
    m_pMap->SetLogicTime(Fx(11.5));
    EXPECT_TRUE(pVictim->RememberAttacker(pAttacker, FixpFromInt(500), FixpFromInt(2000), FixpFromInt(5)));
    EXPECT_EQ(pVictim->GetTargetList(false)->FindEnemy(hAttacker)->m_fExpire, Fx(16.5));
    EXPECT_NE(pFriend->GetTargetList(false)->FindEnemy(hAttacker), nullptr);
}

TEST_F(ActorFixture, AnOrderTargetNeedsAnObjectOrAPoint)
{
    Actor* pGunner = Make("gunner", 1000, 1000, 1);
    Actor* pOther = Make("soldier", 1500, 1200, 2);
    ASSERT_TRUE(pGunner && pOther);
    EXPECT_TRUE(pGunner->SetTarget(pOther->CMapObject::GetHandle(), nullptr));
    ASSERT_NE(pGunner->GetTarget(), nullptr);
    EXPECT_EQ(pGunner->GetTarget()->m_kPoint.x, FixpFromInt(1500));
    // A handle that finds no object is still accepted with true, but it replaces the former target
    // and leaves none, with the stored handle back at 0.
    EXPECT_TRUE(pGunner->SetTarget(0x0FFFFFF0u, nullptr));
    EXPECT_EQ(pGunner->GetTarget(), nullptr);
    EXPECT_EQ(pGunner->GetOrderTarget().m_uHandle, 0u);
    const Vec3 kPoint{FixpFromInt(7), FixpFromInt(8), FixpFromInt(9)};
    EXPECT_TRUE(pGunner->SetTarget(0, &kPoint));
    ASSERT_NE(pGunner->GetTarget(), nullptr);
    EXPECT_EQ(pGunner->GetTarget()->m_kPoint.y, FixpFromInt(8));
}
