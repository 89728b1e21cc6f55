// The alien units on the actor test map: the health link's split, dormancy
// and reactivation by charges, the sacrifice, the master's map rule, the
// harvester's sprint, the arbiter's twisted sense and the eggs' expiry.
#include <string>
#include <vector>

#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Navigation/CNavMeshPath.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Effects/TempStatsController.h"
#include "Src/Game/Presentation/ReactController.h"
#include "Src/Game/Races/AlienAbilities.h"
#include "Src/Game/Races/Aliens.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/Game/Script/ScriptedActorFixture.h"
#include "tests/TestLogChannel.h"

namespace
{
// Several entries are near copies, so that a test can show what one key does: "loose_bomber" is
// "bomber" without "explode_range", and "watcher" is an arbiter without the attachment keys. The
// hulls are chosen to leave easy sums, or in the long run at the end to outlast all the hits.
const char* const kAlienUnitDefinitions = R"(
Alien linkling {
	hull = 200
	reacts {
		link_health_start {
			duration = 1
		}
		link_health_damage {
			duration = 1
		}
	}
}
Alien sleeper {
	hull = 100
	indestructible = 1
	activate_minions = 3
	max_energy_charges = 2
	sacrifice_on_death = 1
}
Alien bomber {
	hull = 50
	sacrifice_on_death = 1
	sacrifice_effect = Blast
	explode_range = 500
}
Alien loose_bomber {
	hull = 50
	sacrifice_on_death = 1
	sacrifice_effect = Blast
}
Master boss {
	hull = 300
	indestructible = 1
}
Harvester reaper {
	model = "data/models/test/walker.nif"
	movement_type = walk
	speed = 600
	force = 20000
	mass = 2
	movable = 1
	hull = 100
	sprint_distance = 300
	sprint_relative_speed = 50
	sprint_cooldown = 4
}
Arbiter watcher {
	hull = 100
}
Arbiter sensing_watcher {
	hull = 100
	attack_spell = "shot"
	range = 1500
	sight = 900
}
Arbiter shown_watcher {
	hull = 100
	twisted_sense_attachment_point = "head"
	twisted_sense_attachment = "eye"
	twisted_sense_no_orientation = 1
}
AlienEgg egg {
	hull = 20
}
Alien shooting_linkling {
	hull = 200
	link_health_projectile {
		damage = 10
	}
}
Alien big_linkling {
	hull = 2000
}
Building hive {
	hull = 3000
	egg_spawn_time = 2, 6
	max_eggs = 3
	eggs {
		egg;
	}
}
Unit seed_target {
	hull = 100000
}
CDamageEffect SeedBurn {
	amount = 7
	area = 50
}
CBuffEffect Fury {
	duration = 3
	stack_count = 10
}
Alien fury_alien {
	hull = 3000
	CFrenzyController frenzy {
		threshold = 40
		reset_time = 2
		max_applications = 4
		effect = Fury
	}
}
Unit target {
	hull = 200
}
)";

// An entry marked as removed can still be in the list, so it has to be passed over, or a react
// that has ended would count as playing.
bool HasReact(CWorldObject& kObject, const char* pszId)
{
    for (const auto& kEntry : kObject.GetControllers())
        if (auto* pReact = CReactController::DynamicCast(kEntry.m_pController);
            pReact && !kEntry.m_bRemoved && pReact->GetReactId() == CQSID(pszId, true))
            return true;
    return false;
}

// Both calls write to one list, so a test can check their order as well as their number. A test
// that makes this current has to unset it before the object goes out of scope.
class RecordedAttachments : public IAlienLooks
{
public:
    void RemoveAttachment(CWorldObject&, const char* pszPoint) override { m_Calls.push_back(std::string("remove ") + pszPoint); }
    void Attach(CWorldObject&, const char* pszPoint, const char* pszName, bool bNoOrientation) override
    {
        m_Calls.push_back(std::string("attach ") + pszPoint + " " + pszName + (bNoOrientation ? " fixed" : ""));
    }
    std::vector<std::string> m_Calls;
};

// The log hook is a plain function pointer with no room for context, so the captured lines have to
// live outside the test. Whoever uses them clears them first.
std::vector<std::string> s_vecAlienNetLines;
void AlienCaptureNetLine(const char* pszLine)
{
    s_vecAlienNetLines.push_back(pszLine);
}

class AlienUnitsTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kAlienUnitDefinitions; }

    Alien* MakeAlien(const char* pszId, double x, double y, int iFaction)
    {
        return CastToAlien(Make(pszId, x, y, iFaction));
    }
    // A hit of the amount from no attacker.
    static void Hit(Actor& kVictim, double dAmount)
    {
        // The damage object is reference counted. The reference taken here keeps it alive through
        // TakeDamage, however often it is referenced and released in there, and the final Release
        // gives it up.
        TDamageInfo* pDamage = new TDamageInfo(nullptr, Fx(dAmount), CQSID(), nullptr);
        pDamage->AddRef();
        kVictim.TakeDamage(pDamage);
        pDamage->Release();
    }
    // Each end stores its own partner, end time and parameters, so all calls are made for both.
    // The link lasts 30 seconds from the current logic time, and the interval of 1000 keeps
    // repeated projectiles out of the tests that use this.
    void Link(Alien& a, Alien& b, double dPrimary, double dSecondary)
    {
        a.LinkHealth(&b, FixpFromInt(30));
        b.LinkHealth(&a, FixpFromInt(30));
        a.SetLinkParams(Fx(dPrimary), Fx(dSecondary), FixpFromInt(1000));
        b.SetLinkParams(Fx(dPrimary), Fx(dSecondary), FixpFromInt(1000));
    }
};
}  // namespace

// The two shares are worked out separately from the full hit: 100 * (100 - 30) % = 70 for the
// struck alien and 100 * (100 - 60) % = 40 for its partner. They need not add up to the hit. Were
// the partner's share split again, part of it would come back and the struck alien would have less
// than 130.
TEST_F(AlienUnitsTest, ALinkedDamageIsSplitOnceByTheAbsorptions)
{
    struct Case
    {
        double m_dAmount;
        double m_dStruckLeft;
        double m_dPartnerLeft;
        bool m_bReacts;
    };
    // Absorptions 30 and 60: the struck alien takes 70 of 100, its partner
    // 40. A damage of 0 goes to the actor's own handling, unsplit.
    const Case aCases[] = {{100, 130, 160, true}, {0, 200, 200, false}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_dAmount);
        Alien* a = MakeAlien("linkling", 1000, 1000, 1);
        Alien* b = MakeAlien("linkling", 1500, 1000, 1);
        ASSERT_TRUE(a && b);
        Link(*a, *b, 30, 60);
        // The start react comes from linking alone, before any damage.
        EXPECT_TRUE(HasReact(*a, "link_health_start"));
        Hit(*a, c.m_dAmount);
        EXPECT_EQ(a->GetCurHull(), Fx(c.m_dStruckLeft));
        EXPECT_EQ(b->GetCurHull(), Fx(c.m_dPartnerLeft));
        // Both ends show the damage react, including the partner that was not hit itself. With an
        // amount of 0 neither does.
        EXPECT_EQ(HasReact(*a, "link_health_damage"), c.m_bReacts);
        EXPECT_EQ(HasReact(*b, "link_health_damage"), c.m_bReacts);
        End(a);
        End(b);
    }
}

// One set of aliens goes through three ways to lose a link: a new partner, the end time, and a
// partner that has fallen dormant. In each of them the other end has to be let go too, or it would
// point at an alien that no longer points back.
TEST_F(AlienUnitsTest, ALinkEndsOnBothEndsWithTimeOrADormantPartner)
{
    Alien* a = MakeAlien("linkling", 1000, 1000, 1);
    Alien* b = MakeAlien("linkling", 1500, 1000, 1);
    Alien* c = MakeAlien("linkling", 2000, 1000, 1);
    ASSERT_TRUE(a && b && c);
    m_pMap->SetLogicTime(FixpFromInt(10));
    // The absorptions are 0 because the first two parts look at partners and times, not at damage.
    // Linking at 10 for 30 seconds gives the end time 40.
    Link(*a, *b, 0, 0);
    EXPECT_EQ(a->GetLinkEndTime(), FixpFromInt(40));
    // Relinking a to c breaks b's end too.
    a->LinkHealth(c, FixpFromInt(5));
    EXPECT_FALSE(b->HasLink());
    EXPECT_EQ(b->GetLinkPartner(), 0u);
    // The call on a set just a's end, so c needs one of its own. Both links now run from 10 to 15.
    c->LinkHealth(a, FixpFromInt(5));
    m_pMap->SetLogicTime(FixpFromInt(14));
    a->UpdatePhase2(FixpFromInt(14));
    EXPECT_TRUE(a->HasLink());
    m_pMap->SetLogicTime(FixpFromInt(15));
    // The link is over at 15 exactly, not just after it. Updating a alone is enough to free c as
    // well.
    a->UpdatePhase2(FixpFromInt(15));
    EXPECT_FALSE(a->HasLink());
    EXPECT_FALSE(c->HasLink());
    // A dormant partner ends the link at the next damage, which is then whole.
    Link(*a, *b, 30, 60);
    // The fresh link would last until 15 + 30 = 45, so time cannot be what ends it here.
    b->SetActivated(false);
    Hit(*a, 100);
    EXPECT_FALSE(a->HasLink());
    // With the link still in force the loss would have been 70. The whole 100 shows that the link
    // was dropped before the split, and the partner's hull stays untouched.
    EXPECT_EQ(a->GetCurHull(), FixpFromInt(100));
    EXPECT_EQ(b->GetCurHull(), FixpFromInt(200));
}

// The projectile's damage of 10 is itself damage to a linked alien and goes through the split. The
// parameters are chosen so that it lands whole on the partner, which makes each shot readable as a
// loss of 10.
TEST_F(AlienUnitsTest, ALinkSendsAProjectileToThePartnerEveryIntervalAndLogsIt)
{
    Alien* a = MakeAlien("shooting_linkling", 1000, 1000, 1);
    Alien* b = MakeAlien("linkling", 1500, 1000, 1);
    ASSERT_TRUE(a && b);
    m_pMap->SetLogicTime(FixpFromInt(10));
    a->LinkHealth(b, FixpFromInt(30));
    b->LinkHealth(a, FixpFromInt(30));
    // The struck end keeps its whole hit of 10, the other end none of it.
    a->SetLinkParams(TFixp{}, FixpFromInt(100), FixpFromInt(2));
    // The second end gets the same parameters because the absorptions used are those of the alien
    // that is struck, and here that is the partner.
    b->SetLinkParams(TFixp{}, FixpFromInt(100), FixpFromInt(2));

    // The former print function is kept so that it can be put back at the end. Other tests would
    // otherwise go on writing into this file's list.
    TLogConsolePrint pfnOld = LogSetConsolePrint(AlienCaptureNetLine);
    TestLogChannel kChannel("NET", "alien_net.log", true);
    s_vecAlienNetLines.clear();
    // Counts the lines that name the creating call and its source file, so other lines on the
    // channel do not disturb the result.
    auto Lines = [] {
        int n = 0;
        for (const std::string& s : s_vecAlienNetLines)
            n += s.find("CProjectile::Create: Src/Game/Aliens.cpp(") != std::string::npos ? 1 : 0;
        return n;
    };
    // Hull and line count are running totals over the steps, not changes per step.
    struct Step
    {
        int m_iTime;
        bool m_bLog;
        int m_iPartnerHull;
        int m_iLines;
    };
    // A shot at once, then one every 2 s; the line only while the log is on.
    const Step aSteps[] = {{10, true, 190, 1}, {11, true, 190, 1}, {12, true, 180, 2}, {14, false, 170, 2}};
    for (const Step& c : aSteps) {
        SCOPED_TRACE(c.m_iTime);
        // The option is set anew in each step, so the shot at 14 still does its damage but adds no
        // line.
        SetNetDebugOption(NETDEBUG_DESTROY_LOGS, c.m_bLog);
        m_pMap->SetLogicTime(FixpFromInt(c.m_iTime));
        a->UpdatePhase2(FixpFromInt(c.m_iTime));
        // Just a has been updated, so the projectile is made and lands within the same call. At 11
        // nothing happens because the next shot is due at 10 + 2 = 12.
        EXPECT_EQ(b->GetCurHull(), FixpFromInt(c.m_iPartnerHull));
        EXPECT_EQ(a->GetCurHull(), FixpFromInt(200));
        EXPECT_EQ(Lines(), c.m_iLines);
    }
    // The option and the print function outlive the test, so both are reset here.
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
    kChannel.Close();
    LogSetConsolePrint(pfnOld);
    // Without a projectile of its own the partner's flies back.
    m_pMap->SetLogicTime(FixpFromInt(15));
    // Each end keeps its own shot time. This is b's first update since the link, so its shot is
    // due at once and takes a from 200 to 190.
    b->UpdatePhase2(FixpFromInt(15));
    EXPECT_EQ(a->GetCurHull(), FixpFromInt(190));
}

// Follows one alien from full charges through dormancy and back. Two counters are involved: the
// energy charges, at most 2 here, and the progress towards waking, which needs 3. AddEnergyCharge
// feeds one or the other depending on whether the alien is activated.
TEST_F(AlienUnitsTest, ADormantAlienWakesWhole)
{
    Alien* a = MakeAlien("sleeper", 1000, 1000, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetActivationThreshold(), 3);
    // Activated at its maximum: nothing wanted, a charge stays clamped.
    a->SetEnergyCharges(2);
    EXPECT_FALSE(a->CanAddEnergyCharge());
    a->AddEnergyCharge();
    EXPECT_EQ(a->GetEnergyCharges(), 2);
    // Indestructible: it "dies" into dormancy with its health and flag kept.
    Hit(*a, 60);
    // The hit before this leaves 100 - 60 = 40. Going dormant keeps that hull, so the later 100
    // can be told apart as the effect of waking.
    a->Die();
    EXPECT_FALSE(a->IsDead());
    EXPECT_FALSE(a->IsActivated());
    EXPECT_EQ(a->GetCurHull(), FixpFromInt(40));
    // The two charges it held are lost with dormancy and do not count towards waking, which is why
    // the loop starts at three wanted.
    EXPECT_EQ(a->GetEnergyCharges(), 0);
    EXPECT_TRUE(a->GetSacrificeOnDeath());
    // The number wanted is the threshold less the progress: 3 - 0, 3 - 1, 3 - 2. The check at the
    // top of each round shows that two charges are not enough, and the third wakes it.
    for (int iWanted : {3, 2, 1}) {
        EXPECT_FALSE(a->IsActivated());
        EXPECT_EQ(a->GetChargesWanted(), iWanted);
        a->AddEnergyCharge();
    }
    EXPECT_TRUE(a->IsActivated());
    EXPECT_EQ(a->GetCurHull(), FixpFromInt(100));
    // The charges that woke it are used up: they become no energy charges, and the progress is
    // back at 0 for another dormancy.
    EXPECT_EQ(a->GetEnergyCharges(), 0);
    EXPECT_EQ(a->GetActivationProgress(), 0);
    int_ kCharges;
    // The count is also kept as the object variable "charges", so a setter that skipped the
    // variable would fail here.
    a->SetEnergyCharges(1);
    ASSERT_TRUE(a->GetVar(K("charges"), kCharges));
    EXPECT_EQ(kCharges.m_iValue, 1);
}

// The bomber stands at 1000, so an ally at 1400 is 400 away, inside the "explode_range" of 500,
// and holds the blast back. At 1600 it is 600 away and the blast goes off, taking the enemy from
// 200 to 160. Without "explode_range" no ally is looked for.
TEST_F(AlienUnitsTest, ASacrificeNeedsNoLivingAllyWithinItsRange)
{
    struct Case
    {
        const char* m_pszBomber;
        double m_dAllyX;
        double m_dTargetLeft;
    };
    // Blast hits the enemy 100 away for 40 when the sacrifice goes off.
    const Case aCases[] = {{"bomber", 1400, 200}, {"bomber", 1600, 160}, {"loose_bomber", 1400, 160}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string(c.m_pszBomber) + " " + std::to_string(c.m_dAllyX));
        Alien* pBomber = MakeAlien(c.m_pszBomber, 1000, 1000, 1);
        Actor* pAlly = Make("target", c.m_dAllyX, 1000, 1);
        Actor* pEnemy = Make("target", 1000, 1100, 2);
        ASSERT_TRUE(pBomber && pAlly && pEnemy);
        // 100 against a hull of 50 kills the bomber outright. It is not indestructible, so it has
        // no dormancy to fall into.
        Hit(*pBomber, 100);
        EXPECT_TRUE(pBomber->IsDead());
        // The flag is cleared by a real death in every case, even where the ally prevented the
        // blast. An alien that goes dormant keeps it.
        EXPECT_FALSE(pBomber->GetSacrificeOnDeath());
        EXPECT_EQ(pEnemy->GetCurHull(), Fx(c.m_dTargetLeft));
        // The ally keeps its 200 whether or not the blast goes off.
        EXPECT_EQ(pAlly->GetCurHull(), FixpFromInt(200));
        End(pBomber);
        End(pAlly);
        End(pEnemy);
    }
}

// The boss is marked indestructible in its definition, so its death on the first two kinds of map
// comes from the map rule overriding that mark. On a skirmish map the same hit makes it dormant.
TEST_F(AlienUnitsTest, AMasterDiesOnlyOnMissionMaps)
{
    for (const char* pszKind : {"mission", "special_location", "skirmish"}) {
        SCOPED_TRACE(pszKind);
        // The kind is set before the master is made, so it holds both for its creation and for the
        // hit.
        m_pMap->SetKind(K(pszKind));
        Alien* pMaster = MakeAlien("boss", 1000, 1000, 1);
        ASSERT_NE(pMaster, nullptr);
        Hit(*pMaster, 1000);
        const bool bDestructible = std::string(pszKind) != "skirmish";
        EXPECT_EQ(pMaster->IsDead(), bDestructible);
        // A master that really dies keeps its activated state, and one that falls dormant loses
        // it. The same value therefore fits both checks.
        EXPECT_EQ(pMaster->IsActivated(), bDestructible);
        End(pMaster);
    }
}

// The sprint depends on the target's faction, the length of the path left and the cooldown. The
// path is laid by hand and stays the same, so the changes between the steps come from the target
// and the time alone.
TEST_F(AlienUnitsTest, AHarvesterSprintsOnlyCloseBehindAnEnemy)
{
    Harvester* pHarvester = Harvester::DynamicCast(Make("reaper", 1000, 1000, 1));
    Actor* pEnemy = Make("target", 1200, 1000, 2);
    // The ally stands on the very spot of the enemy, so the faction is the one thing that tells
    // the two targets apart.
    Actor* pAlly = Make("target", 1200, 1000, 1);
    ASSERT_TRUE(pHarvester && pEnemy && pAlly);
    auto* pMovement = CMovementController::DynamicCast(pHarvester->GetMovementController());
    ASSERT_NE(pMovement, nullptr);
    auto* pGround = static_cast<CGroundUnitBehavior*>(pMovement->GetBehavior(MOVEBEHAVIOR_GROUND_UNIT, false));
    ASSERT_NE(pGround, nullptr);
    // A path of 100 + 150 (under "sprint_distance" 300) from the harvester.
    pGround->FreePath();
    // The former path was freed just before, since its pointer is overwritten here. The new one
    // belongs to the behavior from now on, so the test does not free it.
    pGround->m_pPath = AllocNavPath(3);
    const float afX[3] = {1000.0f, 1100.0f, 1250.0f};
    for (uint32_t i = 0; i < 3; ++i)
        pGround->m_pPath->points[i] = TNavPathPoint{afX[i], 1000.0f, 0.0f, 0u, 0u};
    pGround->SetActive(true);
    // The lambda below dereferences the temporary stats without a check, so a null has to stop the
    // test here.
    ASSERT_NE(pHarvester->GetTempStats(), nullptr);
    // The sprint's temporary "speed" percentage, 0 without one.
    auto SprintPercent = [&] {
        // Entries from the sprint are summed, so a bonus applied twice would show as 100 instead
        // of 50, and one left behind would show after the sprint has ended.
        TFixp xPercent{};
        for (const auto& kEntry : pHarvester->GetTempStats()->GetEntries())
            if (kEntry.m_sidSource == K("harvester_sprint") && kEntry.m_sidStat == K("speed"))
                xPercent += kEntry.m_xPercent;
        return xPercent;
    };
    m_pMap->SetLogicTime(FixpFromInt(1));
    pHarvester->SetTarget(pAlly->GetHandle(), nullptr);
    pHarvester->UpdatePhase2(FixpFromInt(1));
    EXPECT_FALSE(pHarvester->IsSprinting());
    EXPECT_EQ(SprintPercent(), TFixp{});
    pHarvester->SetTarget(pEnemy->GetHandle(), nullptr);
    // The same time is used again with another target, so nothing but the change of target starts
    // the sprint.
    pHarvester->UpdatePhase2(FixpFromInt(1));
    EXPECT_TRUE(pHarvester->IsSprinting());
    EXPECT_EQ(SprintPercent(), FixpFromInt(50));
    // The chase ends: so do the sprint and its speed, and the cooldown runs.
    m_pMap->SetLogicTime(FixpFromInt(2));
    pHarvester->SetTarget(pAlly->GetHandle(), nullptr);
    pHarvester->UpdatePhase2(FixpFromInt(2));
    EXPECT_FALSE(pHarvester->IsSprinting());
    EXPECT_EQ(SprintPercent(), TFixp{});
    // The cooldown starts when the sprint ends and not when it begins: 2 + 4 = 6. Counted from the
    // start at 1 it would be 5.
    EXPECT_EQ(pHarvester->GetCooldown(K("sprint").GetValue()), FixpFromInt(6));
    // Within the cooldown even a close enemy gives no sprint.
    m_pMap->SetLogicTime(FixpFromInt(5));
    pHarvester->SetTarget(pEnemy->GetHandle(), nullptr);
    // At 5 the conditions that started the first sprint hold again, and just the cooldown up to 6
    // is in the way.
    pHarvester->UpdatePhase2(FixpFromInt(5));
    EXPECT_FALSE(pHarvester->IsSprinting());
}

// One arbiter has an attachment in its definition and the other has none. The plain one shows the
// effect on "aggro_range", the other the order of the calls that change its looks.
TEST_F(AlienUnitsTest, TheTwistedSenseShowsItsAttachmentAndHidesTheAggroRange)
{
    RecordedAttachments kAttachments;
    // This is a global pointer to a local object, so it has to be set back to null before the test
    // returns.
    IAlienLooks::SetCurrent(&kAttachments);
    Arbiter* pPlain = Arbiter::DynamicCast(Make("watcher", 1000, 1000, 1));
    Arbiter* pShown = Arbiter::DynamicCast(Make("shown_watcher", 1500, 1000, 1));
    ASSERT_TRUE(pPlain && pShown);
    pPlain->SetVar(K("aggro_range"), fixp(FixpFromInt(700)));
    pPlain->SetTwistedSense(true);
    // Without the attachment keys the sense changes no looks at all, not even by a removal.
    EXPECT_TRUE(kAttachments.m_Calls.empty());
    fixp kAggro;
    ASSERT_TRUE(pPlain->GetVar(K("aggro_range"), kAggro));
    // The range reads as 0 while the sense is on. The 700 has to be kept somewhere meanwhile,
    // because switching off brings it back.
    EXPECT_EQ(kAggro.m_xValue, TFixp{});
    pPlain->SetTwistedSense(false);
    ASSERT_TRUE(pPlain->GetVar(K("aggro_range"), kAggro));
    EXPECT_EQ(kAggro.m_xValue, FixpFromInt(700));
    pShown->SetTwistedSense(true);
    pShown->SetTwistedSense(true);
    pShown->SetTwistedSense(false);
    // Switching on clears the point before attaching, so nothing is attached twice. The second
    // switching on adds no calls since the sense is on already.
    const std::vector<std::string> vecExpected = {"remove head", "attach head eye fixed", "remove head"};
    EXPECT_EQ(kAttachments.m_Calls, vecExpected);
    IAlienLooks::SetCurrent(nullptr);
}

// With the sense on, an enemy in an ally's list is taken over if it lies within "range" 1500. One
// in the arbiter's own list is dropped beyond "sight" 900 unless it comes in that way. Targets are
// written straight into the lists, so nothing has to be spotted first.
TEST_F(AlienUnitsTest, TheTwistedSenseSeesWhatItsSideSeesWithinRangeAndForgetsBeyondSight)
{
    Arbiter* pArbiter = Arbiter::DynamicCast(Make("sensing_watcher", 1000, 1000, 1));
    Actor* pScout = Make("target", 1000, 3000, 1);
    // 1200 away: beyond sight, within range; 2000 away: beyond both; the
    // last one 1100 away, beyond sight, only in the arbiter's own list.
    Actor* pSeen = Make("target", 2200, 1000, 2);
    Actor* pFar = Make("target", 3000, 1000, 2);
    Actor* pForgotten = Make("target", 1000, 2100, 2);
    ASSERT_TRUE(pArbiter && pScout && pSeen && pFar && pForgotten);
    const Vec3 kNowhere{};
    // Asking for the list with true also makes it usable for an actor that has had no target yet.
    auto Remember = [&](Actor& kOwner, Actor& kEnemy) {
        kOwner.GetTargetList(true)->AddEnemy(CTarget(kEnemy.CMapObject::GetHandle(), kNowhere, Fx(0), Fx(0)),
                                             Fx(100), false);
    };
    auto Knows = [&](Actor& kEnemy) {
        return pArbiter->GetTargetList(true)->FindEnemy(kEnemy.CMapObject::GetHandle()) != nullptr;
    };
    Remember(*pScout, *pSeen);
    Remember(*pScout, *pFar);
    Remember(*pArbiter, *pForgotten);

    // With the sense off only the arbiter's own view counts.
    m_pMap->SetLogicTime(FixpFromInt(10));
    pArbiter->UpdateTargets();
    // 1100 is beyond the sight of 900, yet the plain update keeps the entry. Its loss further down
    // is therefore the work of the sense.
    EXPECT_TRUE(Knows(*pForgotten));
    EXPECT_FALSE(Knows(*pSeen));

    pArbiter->SetTwistedSense(true);
    m_pMap->SetLogicTime(FixpFromInt(12));
    pArbiter->UpdateTargets();
    // It is within the range of 1500, but no ally has it in a list, so the range does not save it.
    EXPECT_FALSE(Knows(*pForgotten));
    EXPECT_FALSE(Knows(*pFar));
    // The next line dereferences the found entry, so the test has to stop here if there is none.
    ASSERT_TRUE(Knows(*pSeen));
    // The entry lasts two seconds from the update that took it over: 12 + 2 = 14.
    EXPECT_EQ(pArbiter->GetTargetList(true)->FindEnemy(pSeen->CMapObject::GetHandle())->m_fExpire, FixpFromInt(14));

    // Within a second of the last sense update the plain update runs alone.
    Remember(*pArbiter, *pForgotten);
    // Half a second after the update at 12 the sense does not run again. If it did, it would drop
    // this enemy as before.
    m_pMap->SetLogicTime(Fx(12.5));
    pArbiter->UpdateTargets();
    EXPECT_TRUE(Knows(*pForgotten));
}

// The egg's life is a random point in its race's range: 10 + 0.25 * (20 - 10) = 12.5 seconds,
// which from logic time 2 gives 14.5. The scripted random source makes the draw known and counts
// how often it is asked.
TEST_F(AlienUnitsTest, AnEggLivesTheDrawnTimeOfItsRace)
{
    m_pMap->GetFaction(1)->SetRace(3);
    ScriptedRandom kRandom;
    // 250000 of 1000000: a quarter of the way from 10 to 20.
    kRandom.m_Values = {250000u};
    m_pMap->ScriptRandom(&kRandom);
    AlienEgg* pEgg = ToAlienEgg(Make("egg", 1000, 1000, 1));
    Actor* pOther = Make("egg", 1200, 1000, 2);
    ASSERT_TRUE(pEgg && pOther);
    // Until StartExpiry is called the time is the largest float, so the egg does not run out by
    // itself.
    EXPECT_EQ(ToAlienEgg(pOther)->GetExpiryTime(), Fx(3.4028235e38));
    m_pMap->SetLogicTime(FixpFromInt(2));
    pEgg->StartExpiry();
    EXPECT_EQ(kRandom.m_iDraws, 1);
    EXPECT_EQ(pEgg->GetExpiryTime(), Fx(14.5));
    m_pMap->SetLogicTime(Fx(14.5));
    pEgg->UpdatePhase2(Fx(14.5));
    // At exactly 14.5 the egg still lives; the time has to be passed. A health link, by contrast,
    // ends on its very end time.
    EXPECT_FALSE(pEgg->IsDead());
    m_pMap->SetLogicTime(Fx(14.55));
    pEgg->UpdatePhase2(Fx(14.55));
    EXPECT_TRUE(pEgg->IsDead());
    // Faction 2 has no race entry with a time: ten seconds, no draw.
    ToAlienEgg(pOther)->StartExpiry();
    // The draw count stays at 1, and the fixed ten seconds are added to the current time: 14.55 +
    // 10 = 24.55.
    EXPECT_EQ(kRandom.m_iDraws, 1);
    EXPECT_EQ(ToAlienEgg(pOther)->GetExpiryTime(), Fx(24.55));
    // The map must not keep a pointer to the local random source after the test.
    m_pMap->ScriptRandom(nullptr);
}

// Runs 2000 steps of 0.05, which is 100 seconds, with links, a seed, a frenzy and a hive all under
// a repeatable stream of hits. The raw results are written down so that runs of different builds
// can be compared bit by bit. Any change to the order of draws, hits or updates changes the
// record.
TEST_F(AlienUnitsTest, AnAlienBaseUnderAttackRunsAlikeInEveryBuild)
{
    m_pMap->GetFaction(1)->SetRace(3);
    Building* pHive = CastToBuilding(Make("hive", 1000, 1000, 1));
    Alien* a = MakeAlien("big_linkling", 1400, 1000, 1);
    Alien* b = MakeAlien("big_linkling", 1600, 1000, 1);
    Alien* pFury = MakeAlien("fury_alien", 1000, 1400, 1);
    Actor* pSeeded = Make("seed_target", 2000, 2000, 2);
    ASSERT_TRUE(pHive && a && b && pFury && pSeeded);
    auto* pFrenzy = static_cast<CFrenzyController*>(pFury->FindController(&CFrenzyController::s_ClassRecord));
    ASSERT_NE(pFrenzy, nullptr);
    // The fixed start value gives the same hits in every run. The map's own random source is not
    // replaced in this test.
    DeterminismDraw kDraw(138);
    Actor* apTargets[] = {a, b, pFury, pHive};
    int iMostEggs = 0;
    for (int iStep = 1; iStep <= 2000; ++iStep) {
        // The time is worked out afresh from the step number, so rounding errors do not add up
        // over the steps.
        const TFixp xNow = FixpFromInt(iStep) * Fx(0.05);
        m_pMap->SetLogicTime(xNow);
        // Every 400 steps are 20 seconds while a link lasts 8, so the run covers hits on linked
        // and on unlinked aliens.
        if (iStep % 400 == 1) {
            a->LinkHealth(b, FixpFromInt(8));
            b->LinkHealth(a, FixpFromInt(8));
            a->SetLinkParams(FixpFromInt(25), FixpFromInt(55), FixpFromInt(1));
            b->SetLinkParams(FixpFromInt(25), FixpFromInt(55), FixpFromInt(1));
        }
        // The test for a running seed keeps a second controller from being restored on top of the
        // first. A seed lasts 4 seconds and the attempts are 15 seconds apart.
        if (iStep % 300 == 1 && !pSeeded->FindController(&CPlasmaSeedController::s_ClassRecord)) {
            CQVarList* pParams = new CQVarList;
            pParams->AddRef();
            pParams->SetVar(K("effect_time"), fixp(FixpFromInt(4)));
            pParams->SetVar(K("effect_interval"), fixp(Fx(0.5)));
            pParams->SetVar(K("effect"), sid(K("SeedBurn")));
            // The seed is put on directly with its parameters, without a master casting it. The
            // reference held around the call keeps the list alive until the controller has read
            // it.
            pSeeded->RestoreController(K("CPlasmaSeedController"), K("CPlasmaSeedController"), pParams);
            pParams->Release();
        }
        // All three draws are made in each step, even when no hit follows, so the sequence stays
        // the same if the rhythm of the hits is changed.
        const int iWho = kDraw.Next() % 4;
        const int iWhole = kDraw.Next() % 8;
        const int iFraction = kDraw.Next();
        // Dividing by 32768, a power of two, is exact in a double, so the amount itself brings in
        // no rounding that could differ between builds.
        if (iStep % 3 == 0)
            Hit(*apTargets[iWho], iWhole + iFraction / 32768.0);
        // The order of the updates is part of the result, since a hive, a link or a seed acts on
        // others within its own update.
        for (Actor* p : {static_cast<Actor*>(pHive), static_cast<Actor*>(a), static_cast<Actor*>(b),
                         static_cast<Actor*>(pFury), pSeeded})
            p->UpdatePhase2(xNow);
        iMostEggs = std::max(iMostEggs, static_cast<int>(pHive->GetEggs().size()));
    }
    // The hive laid eggs and never more than its three; all still stand.
    EXPECT_EQ(iMostEggs, 3);
    for (Actor* p : apTargets)
        EXPECT_FALSE(p->IsDead());
    // The hits are aimed at the other four, so a loss here shows that the seed's effect was at
    // work.
    EXPECT_LT(pSeeded->GetCurHull(), FixpFromInt(100000));
    DeterminismRecord kRecord;
    // The bits of the fixed-point values are recorded instead of printed numbers, so a difference
    // in the last place is not rounded away.
    kRecord.Add("a", a->GetCurHull().m_uBits);
    kRecord.Add("b", b->GetCurHull().m_uBits);
    kRecord.Add("fury", pFury->GetCurHull().m_uBits);
    kRecord.Add("fury_kept", pFrenzy->GetAccumulated().m_uBits);
    kRecord.Add("fury_applications", pFrenzy->GetApplicationCount());
    kRecord.Add("hive", pHive->GetCurHull().m_uBits);
    kRecord.Add("eggs", static_cast<int>(pHive->GetEggs().size()));
    kRecord.Add("next_egg", pHive->GetNextEggTime().m_uBits);
    kRecord.Add("seeded", pSeeded->GetCurHull().m_uBits);
    WriteDeterminism(kRecord);
}

// The hive keeps handles of its eggs, and an egg keeps its hive as parent. The test breaks this
// tie from both sides: first an egg goes while the hive stands, then the hive goes with an egg
// left.
TEST_F(AlienUnitsTest, AnEggLeavesItsHivesListAndGoesWithTheHive)
{
    m_pMap->GetFaction(1)->SetRace(3);
    ScriptedRandom kRandom;
    // Every draw half-way: eggs after 4 s.
    kRandom.m_Values = {500000u};
    m_pMap->ScriptRandom(&kRandom);
    Building* pHive = CastToBuilding(Make("hive", 1000, 1000, 1));
    ASSERT_NE(pHive, nullptr);
    // The half-way draw gives 2 + 0.5 * (6 - 2) = 4 seconds for an egg. The bound of 200 steps, or
    // 100 seconds, ends the loop even if no egg comes, and the next check then fails.
    for (int iStep = 1; iStep <= 200 && pHive->GetEggs().size() < 2; ++iStep) {
        m_pMap->SetLogicTime(FixpFromInt(iStep) * Fx(0.5));
        pHive->UpdatePhase2(m_pMap->GetLogicTime());
    }
    ASSERT_EQ(pHive->GetEggs().size(), 2u);
    AlienEgg* pFirst = ToAlienEgg(FindObjectByID(pHive->GetEggs()[0]));
    AlienEgg* pSecond = ToAlienEgg(FindObjectByID(pHive->GetEggs()[1]));
    ASSERT_TRUE(pFirst && pSecond);
    EXPECT_EQ(pFirst->GetParent(), pHive->GetHandle());
    // The hive's death below takes this egg along, and without a reference of its own the test
    // could be reading freed memory when it asks whether the egg is dead.
    pSecond->AddRef();
    DestroyMapObject(pFirst);
    ASSERT_EQ(pHive->GetEggs().size(), 1u);
    // The list closes up, so the second egg moves to index 0.
    EXPECT_EQ(pHive->GetEggs()[0], pSecond->GetHandle());
    // While the hive stands, its egg has no running expiry, and the loss of the other egg does not
    // start one.
    EXPECT_EQ(pSecond->GetExpiryTime(), Fx(3.4028235e38));
    // A hive off a deposit takes its eggs with it.
    Hit(*pHive, 5000);
    ASSERT_TRUE(pHive->IsDead());
    EXPECT_TRUE(pSecond->IsDead());
    // The extra reference is given back once the last check on the egg is done.
    pSecond->Release();
    m_pMap->ScriptRandom(nullptr);
}
