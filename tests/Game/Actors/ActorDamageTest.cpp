/*
 * Checks how a damage record becomes lost hull and what follows when the hull reaches zero. A hit
 * starts with an amount and an attacker, named sources on it add absorption or reflection,
 * GetFinalDamage settles these, and TakeDamage brings in armour, monitors and the death rules.
 * TakeDamage returns false for the hit that brings the hull to zero, and true both for a hit
 * survived and for one refused. Tests that need scripts or points install a local world as the
 * global one and must put the old one back before the local one goes out of scope.
 */
#include <string>
#include <vector>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Actors/DelayedDeathController.h"
#include "Src/Game/Weapons/CallMapLuaDamageMonitor.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/DamageMonitor.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Actions/ActionFixture.h"

// A monitor that sets every amount its owner takes to 0.
class ZeroingMonitor : public CDamageMonitor
{
    // CreateController is given a class record and not an object, so the monitor has to be
    // declared and registered as a class before a test can put it on an actor.
    QCLASS_DECLARE(ZeroingMonitor)

public:
    // The amount is passed by reference, so writing zero changes what the rest of the damage
    // calculation works with.
    void ModifyDamage(Actor*, TFixp& xAmount, TDamageInfo&) override { xAmount = TFixp{}; }
};
QCLASS_REGISTER(ZeroingMonitor, CDamageMonitor)

namespace
{
// Answers the game's questions from plain fields a test sets beforehand, and logs points and
// script calls in the order they arrive so that a test can compare the whole sequence.
class PointsWorld : public IActorWorld
{
public:
    int GetPvPCountByte() override { return m_iCount; }
    // A key other than "killedofficer" is worth 0, so the 100 seen in a test can come from an
    // officer's death alone.
    int GetPvPPoints(const char* pszKey) override { return std::string(pszKey) == "killedofficer" ? 100 : 0; }
    void AddFactionPoints(CBaseFaction&, int iPoints) override { m_Points.push_back(iPoints); }
    bool IsRunningOwnProgram(Actor&) override { return m_bInProgram; }
    bool CallMapLua(Actor&, CQVarObject& kList) override
    {
        CQString strFunction;
        kList.GetStr(strFunction, K("func"));
        TFixp xDamage{};
        kList.GetFixp(K("damage"), xDamage);
        // std::to_string prints six decimals, which is why the expected texts read "30.000000".
        m_Calls.push_back(std::string(strFunction.GetText()) + " " + std::to_string(FixpToDouble(xDamage)));
        return true;
    }
    int m_iCount = 0;
    bool m_bInProgram = false;
    std::vector<int> m_Points;
    std::vector<std::string> m_Calls;
};

// A counted record; the test's reference is released at the end.
class Hit
{
public:
    // A new record starts with a count of 0, so the reference taken here is what the destructor's
    // release gives back.
    Hit(Actor* pAttacker, double dAmount) : m_pDamage(new TDamageInfo(pAttacker, Fx(dAmount), CQSID(), nullptr))
    {
        m_pDamage->AddRef();
    }
    ~Hit() { m_pDamage->Release(); }
    // Each value becomes a source of its own, with the parameter's name as the source id.
    // Returning the object lets calls be chained, and the percentages of several sources then act
    // on the same hit.
    Hit& With(const char* pszName, double dValue)
    {
        CQVarList* pSet = new CQVarList;
        pSet->AddRef();
        pSet->SetVar(K(pszName), fixp(Fx(dValue)));
        m_pDamage->AddSource(CQSID(pszName, true), pSet);
        return *this;
    }
    TDamageInfo* operator->() const { return m_pDamage; }
    TDamageInfo* Get() const { return m_pDamage; }

private:
    TDamageInfo* m_pDamage;
};

TFixp HealthAfter(Actor& kVictim, TDamageInfo* pDamage)
{
    kVictim.TakeDamage(pDamage);
    return kVictim.GetCurHull();
}
}  // namespace

// Percentages are summed and taken from the original amount, not applied one after the other: 25
// and 50 leave 40 x 0.25 = 10, where chaining them would leave 15.
TEST_F(ActorFixture, AbsorptionAndReflectionShareTheHit)
{
    Actor* pVictim = Make("tank", 1000, 1000, 1);
    Actor* pAttacker = Make("gunner", 1500, 1000, 2);
    ASSERT_TRUE(pVictim && pAttacker);
    Hit kAbsorbed(pAttacker, 40);
    kAbsorbed.With("percent_absorbtion", 25);
    EXPECT_EQ(kAbsorbed->GetFinalDamage(), FixpFromInt(30));

    Hit kReflected(pAttacker, 40);
    kReflected.With("percent_absorbtion", 25).With("reflect_percent", 50);
    // This query has a side effect: the attacker is hurt when the amount is first worked out,
    // before the victim has taken the hit.
    EXPECT_EQ(kReflected->GetFinalDamage(), FixpFromInt(10));
    // The attacker took the reflected copy: 40 x (1 - 0.25 - 0.5).
    EXPECT_EQ(pAttacker->GetCurHull(), FixpFromInt(90));
    // The amount is kept: asking again reflects nothing more.
    EXPECT_EQ(kReflected->GetFinalDamage(), FixpFromInt(10));
    EXPECT_EQ(pAttacker->GetCurHull(), FixpFromInt(90));
    EXPECT_EQ(HealthAfter(*pVictim, kReflected.Get()), FixpFromInt(190));
}

// The tank starts each case with 200 hull. With armour 50 and penetration 20, 20 points pass
// untouched and the other 80 are halved to 40, so 60 are lost and 140 left. A scratch of 0.2 is
// raised to 1, but an amount the monitor has set to zero stays zero. A negative m_dTakenMod means
// the variable is not set at all.
TEST_F(ActorFixture, ArmourModifiersAndTheMinimumShapeTheAmount)
{
    struct Case
    {
        const char* m_pszName;
        double m_dAmount;
        double m_dArmor;
        double m_dPenetration;
        double m_dTakenMod;
        bool m_bZeroing;
        double m_dLeft;
    };
    const Case aCases[] = {
        {"a scratch costs one", 0.2, 0, 0, -1, false, 199},
        {"a zeroing monitor cancels it", 0.2, 0, 0, -1, true, 200},
        {"armour 50 halves what does not penetrate", 100, 50, 20, -1, false, 140},
        {"armour 50 without penetration", 100, 50, 0, -1, false, 150},
        {"damage_taken_mod 50 halves", 100, 0, 0, 50, false, 150},
    };
    for (const Case& c : aCases) {
        Actor* pVictim = Make("tank", 1000, 1000, 1);
        Actor* pAttacker = Make("gunner", 1500, 1000, 2);
        ASSERT_TRUE(pVictim && pAttacker);
        // Armour is set in each case, even to 0, so that the definition's own value cannot shift
        // the result. Armour and damage_taken_mod belong to the victim, penetration to the
        // attacker.
        pVictim->SetVar(K("armor"), fixp(Fx(c.m_dArmor)));
        if (c.m_dPenetration > 0)
            pAttacker->SetVar(K("penetration"), fixp(Fx(c.m_dPenetration)));
        if (c.m_dTakenMod >= 0)
            pVictim->SetVar(K("damage_taken_mod"), fixp(Fx(c.m_dTakenMod)));
        if (c.m_bZeroing)
            pVictim->CreateController(&ZeroingMonitor::s_ClassRecord);
        Hit kHit(pAttacker, c.m_dAmount);
        EXPECT_TRUE(pVictim->TakeDamage(kHit.Get())) << c.m_pszName;
        EXPECT_EQ(pVictim->GetCurHull(), Fx(c.m_dLeft)) << c.m_pszName;
        // Both actors are ended so that the next case meets fresh ones without the variables or
        // the monitor of this case.
        End(pVictim);
        End(pAttacker);
    }
}

// A hit of 10 takes a hull of 5 down to 1, but leaves a hull of 1.5 as it was. The rule is
// therefore not a plain clamp to 1, which would have cost the second victim half a point.
TEST_F(ActorFixture, AReflectedHitNeverKills)
{
    Actor* pVictim = Make("gunner", 1000, 1000, 1);
    ASSERT_NE(pVictim, nullptr);
    const double adHealth[] = {5, 1.5};
    const double adLeft[] = {1, 1.5};
    for (int i = 0; i < 2; ++i) {
        pVictim->SetVar(K("cur_hull"), fixp(Fx(adHealth[i])));
        Hit kHit(nullptr, 10);
        // The flag is set by hand, so the rule can be tested without an attacker or a reflecting
        // source.
        kHit->m_bReflected = true;
        EXPECT_TRUE(pVictim->TakeDamage(kHit.Get()));
        EXPECT_EQ(pVictim->GetCurHull(), Fx(adLeft[i])) << adHealth[i];
    }
}

// The ends of the scale must hold whatever number is drawn, so twenty rounds are tried. The seed
// makes a failure repeatable. Each round needs new records because a record keeps its amount once
// it has been worked out.
TEST_F(ActorFixture, AFullAbsorbChanceOfAHundredAlwaysAbsorbsAndOfZeroNever)
{
    Actor* pAttacker = Make("gunner", 1500, 1000, 2);
    ASSERT_NE(pAttacker, nullptr);
    m_pMap->GetRandom()->Seed(5);
    for (int i = 0; i < 20; ++i) {
        Hit kAlways(pAttacker, 40);
        kAlways.With("full_absorb_chance", 100);
        EXPECT_EQ(kAlways->GetFinalDamage(), TFixp{});
        Hit kNever(pAttacker, 40);
        kNever.With("full_absorb_chance", 0);
        EXPECT_EQ(kNever->GetFinalDamage(), FixpFromInt(40));
    }
}

// The divisor is not the count itself: counts 0 to 2 pay the full 100, while 3 and 4 pay 50. These
// results fit half the count rounded up, with 1 as the least.
TEST_F(ActorFixture, AnOfficersDeathGivesPointsDividedByTheCountByte)
{
    PointsWorld kWorld;
    IActorWorld* pOldWorld = &IActorWorld::Get();
    IActorWorld::SetCurrent(&kWorld);
    const int aiCount[] = {0, 1, 2, 3, 4};
    const int aiPoints[] = {100, 100, 100, 50, 50};
    for (int i = 0; i < 5; ++i) {
        kWorld.m_iCount = aiCount[i];
        // Cleared for each round, so the comparison with a one-element vector also proves that a
        // death pays exactly once.
        kWorld.m_Points.clear();
        Actor* pOfficer = Make("soldier", 1000, 1000, 1);
        Actor* pAttacker = Make("gunner", 1500, 1000, 2);
        ASSERT_TRUE(pOfficer && pAttacker);
        pOfficer->SetVar(K("officer"), int_(1));
        Hit kHit(pAttacker, 500);
        EXPECT_FALSE(pOfficer->TakeDamage(kHit.Get()));
        EXPECT_EQ(kWorld.m_Points, std::vector<int>{aiPoints[i]}) << "k " << aiCount[i];
        End(pOfficer);
        End(pAttacker);
    }
    IActorWorld::SetCurrent(pOldWorld);
}

// While the actor's own program is running, a fatal hit takes the hull to zero but does not kill.
// A delayed death controller is attached instead, and it carries out the death in a later update
// and is then gone. Until that update, code must not take zero hull to mean dead.
TEST_F(ActorFixture, DeathInsideTheOwnProgramLandsAtTheNextUpdate)
{
    PointsWorld kWorld;
    IActorWorld* pOldWorld = &IActorWorld::Get();
    IActorWorld::SetCurrent(&kWorld);
    Actor* pVictim = Make("gunner", 1000, 1000, 1);
    ASSERT_NE(pVictim, nullptr);
    kWorld.m_bInProgram = true;
    Hit kHit(nullptr, 500);
    EXPECT_FALSE(pVictim->TakeDamage(kHit.Get()));
    EXPECT_EQ(pVictim->GetCurHull(), TFixp{});
    EXPECT_FALSE(pVictim->IsDead());
    EXPECT_NE(pVictim->FindController(&CDelayedDeathController::s_ClassRecord), nullptr);
    // The program has to be over before the update, as this is the state in which the waiting
    // death is expected to land.
    kWorld.m_bInProgram = false;
    pVictim->UpdatePhase2(FixpFromInt(1));
    EXPECT_TRUE(pVictim->IsDead());
    EXPECT_EQ(pVictim->FindController(&CDelayedDeathController::s_ClassRecord), nullptr);
    IActorWorld::SetCurrent(pOldWorld);
}

// Death gives the actor a new handle and takes the old one out of the table, so whoever stored the
// old number finds null instead of a corpse. The object itself stays reachable under the new
// handle.
TEST_F(ActorFixture, TheDeadActorsOldHandleNamesNothing)
{
    Actor* pVictim = Make("gunner", 1000, 1000, 1);
    ASSERT_NE(pVictim, nullptr);
    const uint32_t hOld = pVictim->CMapObject::GetHandle();
    ASSERT_EQ(FindObjectByID(hOld), pVictim);
    Hit kHit(nullptr, 500);
    EXPECT_FALSE(pVictim->TakeDamage(kHit.Get()));
    EXPECT_TRUE(pVictim->IsDead());
    EXPECT_EQ(FindObjectByID(hOld), nullptr);
    const uint32_t hNew = pVictim->CMapObject::GetHandle();
    EXPECT_NE(hNew, hOld);
    EXPECT_EQ(FindObjectByID(hNew), pVictim);
    int_ kHandle;
    ASSERT_TRUE(pVictim->GetOwnVars()->GetVar(K("handle"), kHandle));
    // The script-visible "handle" variable must change together with the real one, or a script
    // would look up a number that names nothing.
    EXPECT_EQ(static_cast<uint32_t>(kHandle.m_iValue), hNew);
    // A further hit on the dead is refused.
    Hit kMore(nullptr, 10);
    EXPECT_TRUE(pVictim->TakeDamage(kMore.Get()));
    EXPECT_EQ(pVictim->GetCurHull(), TFixp{});
}

// TakeDamage still returns false here, as for a real death, so its result alone does not tell
// whether the actor died.
TEST_F(ActionFixture, AnIndestructibleActorReachesZeroButNeverDiesAndRenewsItsActions)
{
    Actor* pHero = Make("gunner", 1000, 1000, 1);
    ASSERT_NE(pHero, nullptr);
    pHero->SetVar(K("indestructible"), int_(1));
    ASSERT_TRUE(pHero->AddAction(K("Poke"), K("Poke"), nullptr, nullptr));
    ASSERT_EQ(Names(*pHero), (std::vector<std::string>{"Stop", "Poke"}));
    Hit kHit(nullptr, 500);
    EXPECT_FALSE(pHero->TakeDamage(kHit.Get()));
    EXPECT_FALSE(pHero->IsDead());
    EXPECT_EQ(pHero->GetCurHull(), TFixp{});
    // The list is built anew from the definition.
    EXPECT_EQ(Names(*pHero), (std::vector<std::string>{"Stop"}));
    // At no health it is no target: a further hit is refused and changes
    // nothing.
    ASSERT_TRUE(pHero->AddAction(K("Poke"), K("Poke"), nullptr, nullptr));
    EXPECT_FALSE(pHero->IsTargetable());
    Hit kMore(nullptr, 500);
    EXPECT_TRUE(pHero->TakeDamage(kMore.Get()));
    EXPECT_FALSE(pHero->IsDead());
    EXPECT_EQ(Names(*pHero), (std::vector<std::string>{"Stop", "Poke"}));
}

// The same monitor class serves both sides. The attacker's reports onDamageDone first, then the
// victim's reports onDamageTaken.
TEST_F(ActorFixture, TheMapScriptMonitorReportsAndMayIgnoreDamage)
{
    PointsWorld kWorld;
    IActorWorld* pOldWorld = &IActorWorld::Get();
    IActorWorld::SetCurrent(&kWorld);
    Actor* pVictim = Make("tank", 1000, 1000, 1);
    Actor* pAttacker = Make("gunner", 1500, 1000, 2);
    ASSERT_TRUE(pVictim && pAttacker);
    // Without armour the full 30 reaches the hull, 200 to 170, and both reports carry the same
    // number.
    pVictim->SetVar(K("armor"), fixp(TFixp{}));
    pVictim->CreateController(&CCallMapLuaDamageMonitor::s_ClassRecord);
    pAttacker->CreateController(&CCallMapLuaDamageMonitor::s_ClassRecord);
    Hit kHit(pAttacker, 30);
    EXPECT_TRUE(pVictim->TakeDamage(kHit.Get()));
    EXPECT_EQ(kWorld.m_Calls, (std::vector<std::string>{"onDamageDone 30.000000", "onDamageTaken 30.000000"}));
    EXPECT_EQ(pVictim->GetCurHull(), FixpFromInt(170));

    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    pParams->SetVar(K("ignore_damage"), char_(1));
    // Built by hand because Attach can pass the ignore_damage parameter. The first monitor stays
    // on the victim, so one ignoring monitor is enough to cancel the hit. After the test's release
    // the monitor still works, held by its attachment.
    auto* pIgnoring = new CCallMapLuaDamageMonitor;
    pIgnoring->AddRef();
    ASSERT_TRUE(pIgnoring->Attach(pVictim, pParams));
    pIgnoring->Release();
    pParams->Release();
    Hit kIgnored(pAttacker, 30);
    EXPECT_TRUE(pVictim->TakeDamage(kIgnored.Get()));
    EXPECT_EQ(pVictim->GetCurHull(), FixpFromInt(170));
    IActorWorld::SetCurrent(pOldWorld);
}

// Covers the counting rules that the other tests rely on through Hit: counts start at 0, and the
// release that brings a held record to 0 ends it.
TEST(DamageInfoTest, AReleaseTooManyIsRefusedAndTheCopyOwnsItsParameters)
{
    TDamageInfo* pDamage = new TDamageInfo(nullptr, FixpFromInt(40), CQSID(), nullptr);
    pDamage->AddRef();
    pDamage->AddRef();
    CQVarList* pSet = new CQVarList;
    pSet->AddRef();
    pSet->SetVar(K("percent_absorbtion"), fixp(FixpFromInt(50)));
    EXPECT_TRUE(pDamage->AddSource(K("shield"), pSet));
    EXPECT_TRUE(pDamage->HasSource(K("shield")));
    EXPECT_FALSE(pDamage->HasSource(K("other")));
    TDamageInfo* pCopy = new TDamageInfo(*pDamage);
    pCopy->AddRef();
    // The original has a count of 2 at this point. The copy does not take that over but starts
    // from 0, so the one AddRef makes it 1.
    EXPECT_EQ(pCopy->GetRefCount(), 1);
    // 50 percent of 40 is absorbed, which shows that the copy took over the source's parameters
    // and not just its id.
    EXPECT_EQ(pCopy->GetFinalDamage(), FixpFromInt(20));
    EXPECT_EQ(pDamage->Release(), 1);
    // The last reference is gone here, so pDamage must not be touched from this point on.
    EXPECT_EQ(pDamage->Release(), 0);
    // The copy's parameter sets outlive the original.
    EXPECT_TRUE(pCopy->HasSource(K("shield")));
    EXPECT_EQ(pCopy->Release(), 0);

    // A record nobody holds is not freed by a stray release (the sanitizer
    // build would see the use below).
    TDamageInfo* pLoose = new TDamageInfo(nullptr, FixpFromInt(1), CQSID(), nullptr);
    EXPECT_EQ(pLoose->Release(), 0);
    // Reading the count and taking a reference after the stray release is the actual check. The
    // release that follows the AddRef is the one that frees the record.
    EXPECT_EQ(pLoose->GetRefCount(), 0);
    pLoose->AddRef();
    EXPECT_EQ(pLoose->Release(), 0);
}
