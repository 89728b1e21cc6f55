// The aura kinds and the timed controllers on the actor test map: each
// controller's update is driven by hand at the map's logic time.
#include <string>
#include <vector>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Effects/Auras.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/TempStatsController.h"
#include "Src/Game/Effects/TimedControllers.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// Owners and receivers are separate definitions: recruit and plain carry take_auras, the aura
// owners do not. The name after a controller's class, such as drill, later serves as the source of
// its temporary statistics. Warder and stacker differ in non_stackable, and broken_drill lacks the
// stats block on purpose.
const char* const kAuraDefinitions = R"(
Actor captain {
	hull = 100
	xp_boost_amp = 0.5
	CXPBoostAuraController xp {
		range = 500
		exclude_self = 1
	}
}
Actor recruit {
	model = "data/models/units/trooper.nif"
	hull = 100
	xp = 10
	xp_boost_attachment = "data/models/test/walker.nif"
	xp_boost_pt = "pt_top"
	take_auras {
		all = 1
	}
}
Actor medic {
	hull = 100
	restore_hp_interval = 2
	CRestoreAura restore {
		range = 500
		amount = 10
		exclude_self = 1
	}
}
Actor drillmaster {
	hull = 100
	CStatChangeAura drill {
		range = 500
		exclude_self = 1
		stats {
			armor = "50 %"
			sight = 100
		}
	}
}
Actor broken_drill {
	hull = 100
	CStatChangeAura drill {
		range = 500
	}
}
Actor warder {
	hull = 100
	CEffectAura ward {
		range = 500
		exclude_self = 1
		non_stackable = 1
		effect = "Ward"
	}
}
Actor stacker {
	hull = 100
	CEffectAura stack {
		range = 500
		exclude_self = 1
		effect = "Ward"
	}
}
Actor pulser {
	hull = 100
	CPeriodicEffectsController pulse {
		interval = 3
		effect = "Ward"
	}
}
Actor summoned {
	hull = 100
	CAutoDieController autodie {
		duration = 30
		no_enemy_despawn_time = 10
	}
}
Actor doomed {
	hull = 100
	CAutoDieController autodie {
		duration = 4
		with_damage = 1
	}
}
Actor plain {
	hull = 100
	take_auras {
		all = 1
	}
}
CBuffEffect Ward {
	stack_count = 0
}
)";

// Looks a controller up by the class record of T, which is what makes the unchecked cast valid. A
// missing controller comes back as null, so callers can test for it.
template <class T>
T* Find(Actor* p)
{
    return static_cast<T*>(p->FindController(&T::s_ClassRecord));
}

// One aura update of every aura controller of the owners, at the time.
void Tick(ActorTestMap* pMap, const std::vector<Actor*>& vecOwners, double dTime)
{
    // The clock and the update argument get the same time, so it does not matter which of them a
    // controller reads.
    pMap->SetLogicTime(FixpFromDouble(dTime));
    for (Actor* p : vecOwners)
        for (const CWorldObject::TControllerEntry& e : p->GetControllers())
            if (CAuraController::DynamicCast(e.m_pController))
                e.m_pController->UpdatePhase2(static_cast<float>(dTime));
}

// Counts one entry per changed statistic, so an aura that changes two statistics gives 2 for its
// source.
int EntriesOf(CTempStatsController* pStats, const char* pszSource)
{
    int n = 0;
    for (const TTempStatEntry& e : pStats->GetEntries())
        n += e.m_sidSource == CQSID(pszSource, true) ? 1 : 0;
    return n;
}

// Counts the copies of the Ward effect on the actor. An actor without an effects controller counts
// as having none.
int WardsOn(Actor* p)
{
    CEffectsController* c = FindEffectsController(p);
    int n = 0;
    if (c) {
        std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
        c->Collect(lst);
        for (CEffect* e : lst)
            n += e->GetTemplateId() == CQSID("Ward", true) ? 1 : 0;
    }
    return n;
}

class AurasTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kAuraDefinitions; }
};
}  // namespace

TEST_F(AurasTest, TwoXPBoostsAddUpAndShowOneAttachment)
{
    Actor* a = Make("captain", 1000, 1000, 1);
    Actor* b = Make("captain", 1000, 1200, 1);
    Actor* r = Make("recruit", 1000, 1100, 1);
    // A variable that is not there reads as 0, so the same check works before, during and after a
    // boost.
    const auto Mod = [&] { return FloatOfFixp(GetVarOrDefault(r, TFixp{}, "xp_boost_mod")); };
    const auto Attached = [&] {
        auto* c = static_cast<CAttachmentsController*>(r->GetAttachments(false));
        CAttachmentsController::TAttachmentList lst;
        if (c)
            c->Collect("pt_top", lst);
        return lst.size();
    };
    // Both captains stand 100 from the recruit, well inside their range of 500. Their boosts of
    // 0.5 add up to 1.0, while the attachment is shown once.
    Tick(m_pMap, {a, b}, 0);
    EXPECT_EQ(Mod(), 1.0f);
    EXPECT_EQ(Attached(), 1u);
    // Switching an aura off takes its share back at once, without another update. The attachment
    // must stay until the last boost has gone.
    Find<CXPBoostAuraController>(a)->SetActive(false);
    EXPECT_EQ(Mod(), 0.5f);
    EXPECT_EQ(Attached(), 1u);
    Find<CXPBoostAuraController>(b)->SetActive(false);
    EXPECT_EQ(Mod(), 0.0f);
    EXPECT_EQ(Attached(), 0u);
    // The experience a boosted unit gains: 1 + mod / 100 times the deed's.
    Find<CXPBoostAuraController>(a)->SetActive(true);
    // Only the first captain is active again, so the modifier is 0.5 and a deed of 100 gives 100 *
    // (1 + 0.5 / 100) = 100.5. The gain is measured as a difference, which keeps the starting
    // experience out of it; the tolerance allows for fixed-point rounding.
    Tick(m_pMap, {a}, 1);
    const TFixp xBefore = r->GetXP();
    r->GainKillXP("killing_blow", FixpFromInt(100), false);
    EXPECT_NEAR(FloatOfFixp(r->GetXP() - xBefore), 100.5f, 0.01f);
}

TEST_F(AurasTest, StatTexts)
{
    struct TCase
    {
        const char* m_pszText;
        bool m_bOk;
        double m_dPercent, m_dAbsolute;
    } aCases[] = {
        {"15 %", true, 15, 0}, {"15%", true, 15, 0}, {"15", true, 0, 15}, {"-2.5  %", true, -2.5, 0},
        {"15 points", true, 0, 15}, {"x15", false, 0, 0}, {"", false, 0, 0},
    };
    for (const TCase& c : aCases) {
        CStatChangeAura::TStatChange k;
        EXPECT_EQ(CStatChangeAura::ParseStatText(c.m_pszText, k), c.m_bOk) << c.m_pszText;
        if (!c.m_bOk)
            continue;
        EXPECT_EQ(k.m_fPercent, FixpFromDouble(c.m_dPercent)) << c.m_pszText;
        EXPECT_EQ(k.m_fAbsolute, FixpFromDouble(c.m_dAbsolute)) << c.m_pszText;
    }
}

TEST_F(AurasTest, StatChangesLastWhileInRangeAndNeedTheirBlock)
{
    Actor* d = Make("drillmaster", 1000, 1000, 1);
    Actor* p = Make("plain", 1000, 1100, 1);
    CStatChangeAura* pAura = Find<CStatChangeAura>(d);
    ASSERT_NE(pAura, nullptr);
    // The entries follow the order of the stats block: armor as a percentage, then sight as a flat
    // amount.
    ASSERT_EQ(pAura->m_vecStats.size(), 2u);
    EXPECT_EQ(pAura->m_vecStats[0].m_fPercent, FixpFromInt(50));
    EXPECT_EQ(pAura->m_vecStats[1].m_fAbsolute, FixpFromInt(100));
    Tick(m_pMap, {d}, 0);
    CTempStatsController* pStats = p->GetTempStats();
    ASSERT_NE(pStats, nullptr);
    // One entry for armor and one for sight, both under the controller's name. Switching the aura
    // off must remove both without waiting for an end time.
    EXPECT_EQ(EntriesOf(pStats, "drill"), 2);
    pAura->SetActive(false);
    EXPECT_EQ(EntriesOf(pStats, "drill"), 0);
    Actor* pBroken = Make("broken_drill", 3000, 3000, 1);
    // Without a stats block the controller is not kept at all, so the lookup finds nothing.
    EXPECT_EQ(Find<CStatChangeAura>(pBroken), nullptr);
}

// Heals interval x amount every interval, wounded allies only.
TEST_F(AurasTest, RestoreHealsWoundedAlliesAtItsInterval)
{
    Actor* m = Make("medic", 1000, 1000, 1);
    Actor* pWounded = Make("plain", 1000, 1100, 1);
    Actor* pWhole = Make("plain", 1100, 1000, 1);
    // The enemy is wounded, in range and accepts auras, so only its faction can keep it at 40.
    Actor* pEnemy = Make("plain", 900, 1000, 2);
    pWounded->SetHealth(FixpFromInt(40));
    pEnemy->SetHealth(FixpFromInt(40));
    // Each interval of 2 s heals 2 * 10 = 20. Nothing comes at time 0, since a full interval must
    // pass first; 40 then becomes 60, 80 and 100 at 2, 4 and 6 s, and the update at 8 s must not
    // go past the maximum.
    const std::pair<double, int> aSteps[] = {{0, 40}, {1, 40}, {1.5, 40}, {2, 60}, {3, 60}, {4, 80}, {6, 100}, {8, 100}};
    for (const auto& [dTime, iHealth] : aSteps) {
        Tick(m_pMap, {m}, dTime);
        EXPECT_EQ(FixpToIntTrunc(pWounded->GetCurHull()), iHealth) << dTime;
    }
    EXPECT_EQ(FixpToIntTrunc(pWhole->GetCurHull()), 100);
    EXPECT_EQ(FixpToIntTrunc(pEnemy->GetCurHull()), 40);
}

TEST_F(AurasTest, NonStackableEffectAurasShareOneCopy)
{
    struct TCase
    {
        const char* m_pszKind;
        // Two warders leave one copy on the target, and it must survive the first one's leaving
        // because the second still covers the target. Two stackers give a copy each, so one goes
        // with each aura.
        int m_iBoth, m_iAfterFirstLeaves;
    } aCases[] = {{"warder", 1, 1}, {"stacker", 2, 1}};
    double dTime = 0;
    for (const TCase& c : aCases) {
        Actor* a = Make(c.m_pszKind, 1000, 1000, 1);
        Actor* b = Make(c.m_pszKind, 1000, 1200, 1);
        Actor* t = Make("plain", 1000, 1100, 1);
        // Time goes on between the cases, so the second pair never sees the clock run backwards.
        Tick(m_pMap, {a, b}, dTime += 1);
        EXPECT_EQ(WardsOn(t), c.m_iBoth) << c.m_pszKind;
        // Asking for the base class record finds the derived aura, which lets one line serve both
        // definitions.
        CAuraController* pA = CAuraController::DynamicCast(a->FindController(&CAuraController::s_ClassRecord));
        CAuraController* pB = CAuraController::DynamicCast(b->FindController(&CAuraController::s_ClassRecord));
        ASSERT_NE(pA, nullptr);
        pA->SetActive(false);
        EXPECT_EQ(WardsOn(t), c.m_iAfterFirstLeaves) << c.m_pszKind;
        pB->SetActive(false);
        EXPECT_EQ(WardsOn(t), 0) << c.m_pszKind;
        for (Actor* p : {a, b, t})
            End(p);
    }
    // The shared copies are tracked outside the fixture, so they are cleared here to keep them
    // from reaching a later test.
    ClearSharedAuraApplications();
}

TEST_F(AurasTest, PeriodicEffectsOneIntervalPerTick)
{
    // The clock is set before the actor is made, because the controller takes its starting time
    // from it. With an interval of 3 the first effect is due at 13.
    m_pMap->SetLogicTime(FixpFromInt(10));
    Actor* p = Make("pulser", 1000, 1000, 1);
    CPeriodicEffectsController* c = Find<CPeriodicEffectsController>(p);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_fLastTime, FixpFromInt(10));
    EXPECT_EQ(c->UpdatePhase2(12.9f), 0);
    EXPECT_EQ(WardsOn(p), 0);
    EXPECT_EQ(c->UpdatePhase2(13.0f), 1);
    EXPECT_EQ(WardsOn(p), 1);
    // A backlog of three intervals goes one per tick.
    EXPECT_EQ(c->UpdatePhase2(22.0f), 1);
    EXPECT_EQ(c->UpdatePhase2(22.0f), 1);
    EXPECT_EQ(c->UpdatePhase2(22.0f), 1);
    EXPECT_EQ(c->UpdatePhase2(22.0f), 0);
    EXPECT_EQ(WardsOn(p), 4);
    p->SetStateBits(p->GetStateBits() | CMapObject::STATE_DEAD);
    // Intervals are due by 40, but a dead owner ends the controller instead, which the return
    // value 4 reports.
    EXPECT_EQ(c->UpdatePhase2(40.0f), 4);
}

// Duration 30, no enemies for 10: whichever comes first; without damage the
// unit's PrgDespawn decides.
TEST_F(AurasTest, AutoDieAtItsTimeOrAfterEnemiesAreGone)
{
    // Counts its calls, so the test can tell a single call from repeated ones. The count is reset
    // for each case.
    Lua("function actors.Actor.PrgDespawn(self) rec.despawn = (rec.despawn or 0) + 1; self:Sleep() end");
    struct TCase
    {
        double m_dEnemiesUntil;   // enemies listed up to this time (-1: never)
        double m_dDiesAt;
    } aCases[] = {{-1, 10}, {5, 15}, {28, 30.5}, {100, 30.5}};
    for (const TCase& c : aCases) {
        Lua("rec.despawn = nil");
        m_pMap->SetLogicTime(TFixp{});
        Actor* p = Make("summoned", 1000, 1000, 1);
        Actor* pEnemy = Make("plain", 1200, 1000, 2);
        CAutoDieController* pAuto = Find<CAutoDieController>(p);
        ASSERT_NE(pAuto, nullptr);
        double dDied = -1;
        for (double t = 0.5; t <= 40 && dDied < 0; t += 0.5) {
            m_pMap->SetLogicTime(FixpFromDouble(t));
            CTargetList* pList = p->GetTargetList(true);
            // The list is rebuilt at every step, so an enemy from an earlier step cannot keep the
            // unit alive past the case's limit.
            pList->Clear();
            if (t <= c.m_dEnemiesUntil)
                pList->AddEnemy(CTarget(pEnemy->GetHandle(), pEnemy->GetPosition(), TFixp{}, TFixp{}), FixpFromInt(100),
                                false);
            if (pAuto->UpdatePhase2(static_cast<float>(t)) == 4)
                dDied = t;
        }
        EXPECT_EQ(dDied, c.m_dDiesAt) << c.m_dEnemiesUntil;
        EXPECT_EQ(Rec("despawn"), "1") << c.m_dEnemiesUntil;
        // The controller only calls PrgDespawn, which here puts the unit to sleep, so the unit
        // itself is still alive.
        EXPECT_FALSE(p->IsDead());
        EXPECT_EQ(pAuto->GetGauge(), nullptr);
        for (Actor* q : {p, pEnemy})
            End(q);
    }
}

TEST_F(AurasTest, AutoDieWithDamageKillsAndReportsProgress)
{
    // Installed so that an unwanted call would leave a trace: "nil" at the end shows that death by
    // damage bypasses PrgDespawn.
    Lua("function actors.Actor.PrgDespawn(self) rec.despawn = 1; self:Sleep() end");
    m_pMap->SetLogicTime(FixpFromInt(2));
    Actor* p = Make("doomed", 1000, 1000, 1);
    CAutoDieController* pAuto = Find<CAutoDieController>(p);
    ASSERT_NE(pAuto, nullptr);
    m_pMap->SetLogicTime(FixpFromInt(5));
    fixp kCur, kMax;
    ASSERT_TRUE(pAuto->GetVar(CQSID("cur_progress", true), kCur));
    ASSERT_TRUE(pAuto->GetVar(CQSID("max_progress", true), kMax));
    // Made at 2, the unit has used 3 of its 4 seconds at time 5.
    EXPECT_EQ(kCur.m_xValue, FixpFromInt(3));
    EXPECT_EQ(kMax.m_xValue, FixpFromInt(4));
    // The duration is up at 2 + 4 = 6, but the controller acts only once that time is passed, so
    // 6.0 still returns 0.
    EXPECT_EQ(pAuto->UpdatePhase2(6.0f), 0);
    EXPECT_EQ(pAuto->UpdatePhase2(6.5f), 4);
    EXPECT_FALSE(p->GetCurHull() > TFixp{});
    EXPECT_EQ(Rec("despawn"), "nil");
}
