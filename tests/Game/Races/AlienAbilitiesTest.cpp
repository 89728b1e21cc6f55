// The alien ability controllers on the actor test map: the plasma seed's
// timing and end, the frenzy's stacking, cap, reset and refused threshold,
// the reflect shield's delay and the shifting ray's ranges.
#include <cmath>
#include <string>
#include <vector>

#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Races/AlienAbilities.h"
#include "Src/Game/Races/Aliens.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// Drives the plasma seed, frenzy and reflect controllers and the shifting ray action on real
// actors built from these definitions. Time does not run by itself: a test sets the map's logic
// time, calls UpdatePhase2 and then looks at hull, counters or state. The time has to be set
// before a seed is restored, because its first effect is scheduled from that moment. Visual
// changes go to RecordedLooks, which the fixture installs for the length of a test. The two seed
// effects deal 10 and 100 damage so that a loss of hull tells which one fired.
const char* const kAlienAbilityDefinitions = R"(
Unit seedling {
	hull = 1000
}
CDamageEffect SeedHit {
	amount = 10
	area = 100
}
CDamageEffect SeedEnd {
	amount = 100
	area = 100
}
CBuffEffect FrenzyBuff {
	duration = 100
	stack_count = 10
	stats_change {
		damage {
			perc = 10
		}
	}
}
Unit brute_alien {
	hull = 5000
}
Unit reflector {
	hull = 100
	CReflectController reflect {
		active = 0
		deactivate_delay = 3
	}
}
Unit ray_commander {
	hull = 100
	commander = 1
}
Unit ray_walker {
	model = "data/models/test/walker.nif"
	movement_type = walk
	speed = 300
	force = 20000
	mass = 2
	movable = 1
	hull = 100
}
Unit plain_reflector {
	hull = 100
	CReflectController reflect {
		active = 0
	}
}
)";

// Stands in for the visual side and writes its calls down as text, in order, so a test can check
// the sequence as well as the values.
class RecordedLooks : public IAlienLooks
{
public:
    void ApplyTexture(CWorldObject&, const char* pszTexture) override { m_Calls.push_back(std::string("tex ") + pszTexture); }
    // The fixed base scale. With a scale_step of 0.5 the applications lead to 2.5, 3.0 and 3.5.
    TFixp GetScale(CWorldObject&) override { return FixpFromInt(2); }
    void AnimateScale(CWorldObject&, TFixp xTarget, TFixp, TFixp) override
    {
        // std::to_string prints six decimals, hence expected texts such as "scale 2.500000". The
        // other two arguments are not recorded.
        m_Calls.push_back("scale " + std::to_string(FixpToDouble(xTarget)));
    }
    void ReturnScale(CWorldObject&) override { m_Calls.push_back("return"); }
    std::vector<std::string> m_Calls;
};

// A shifting ray with the ranges a template would give it.
class RangedShiftingRay : public CShiftingRayAction
{
public:
    RangedShiftingRay(double dMin, double dMax)
    {
        m_fMinRange = Fx(dMin);
        m_fMaxRange = Fx(dMax);
    }
};

// Adds to the scripted actor fixture the definitions above, the buff file from the repository and
// the recorder for the looks.
class AlienAbilitiesTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kAlienAbilityDefinitions; }
    void AddSuiteFiles(const std::string& strData) override
    {
        std::filesystem::create_directories(strData + "/db/effects");
        // Copied into the test's own data folder, so the suite uses the same buff definitions as
        // the repository.
        std::filesystem::copy_file(Repository() + "db/effects/buffs.dt", strData + "/db/effects/buffs.dt");
    }
    void SetUp() override
    {
        ScriptedActorFixture::SetUp();
        IAlienLooks::SetCurrent(&m_Looks);
    }
    void TearDown() override
    {
        // Uninstalled before the base class tears down, so calls made during that stage no longer
        // reach m_Looks, and the global does not outlive the member it points to.
        IAlienLooks::SetCurrent(nullptr);
        ScriptedActorFixture::TearDown();
    }
    // A list of the values; the caller releases it.
    static CQVarList* Params(std::initializer_list<std::pair<const char*, double>> values)
    {
        CQVarList* p = new CQVarList;
        p->AddRef();
        for (const auto& [pszName, dValue] : values)
            p->SetVar(K(pszName), fixp(Fx(dValue)));
        return p;
    }
    template <class T>
    T* Restore(Actor& kOwner, const char* pszClass, CQVarObject* pParams)
    {
        // The cast is unchecked, so T has to be the class that pszClass names. A refused
        // controller comes back as null, and the cast keeps it null.
        return static_cast<T*>(kOwner.RestoreController(K(pszClass), K(pszClass), pParams));
    }
    static void Hit(Actor& kVictim, double dAmount)
    {
        TDamageInfo* pDamage = new TDamageInfo(nullptr, Fx(dAmount), CQSID(), nullptr);
        // The reference taken here keeps the damage object alive for the whole of TakeDamage, even
        // if the receiver takes and drops one of its own; the Release then gives it up.
        pDamage->AddRef();
        kVictim.TakeDamage(pDamage);
        pDamage->Release();
    }
    RecordedLooks m_Looks;
};
}  // namespace

TEST_F(AlienAbilitiesTest, APlasmaSeedFiresOneIntervalAfterEachEffectAndEndsWithItsFinalOne)
{
    Actor* pOwner = Make("seedling", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    // Zero before the seed is restored, so that its effect time of 5 ends at 5.0 on the clock of
    // the loop below.
    m_pMap->SetLogicTime(TFixp{});
    CQVarList* pParams = Params({{"effect_time", 5}, {"effect_interval", 1}});
    pParams->SetVar(K("effect"), sid(K("SeedHit")));
    pParams->SetVar(K("effect_final"), sid(K("SeedEnd")));
    auto* pSeed = Restore<CPlasmaSeedController>(*pOwner, "CPlasmaSeedController", pParams);
    pParams->Release();
    ASSERT_NE(pSeed, nullptr);
    EXPECT_EQ(CastToPlasmaSeedController(pOwner->FindController(&CPlasmaSeedController::s_ClassRecord)), pSeed);
    std::vector<int> vecHitSteps;
    int iResult = 0;
    int iEndStep = 0;
    // Steps of 0.05 seconds, so step 100 is 5.0. The loop leaves at the final effect; if that
    // never came, iEndStep would stay 0 and fail the check below.
    for (int iStep = 1; iStep <= 100 && iEndStep == 0; ++iStep) {
        m_pMap->SetLogicTime(Fx(iStep * 0.05));
        const TFixp xBefore = pOwner->GetCurHull();
        iResult = pSeed->UpdatePhase2(0.0f);
        const TFixp xTaken = xBefore - pOwner->GetCurHull();
        if (xTaken == FixpFromInt(10)) {
            vecHitSteps.push_back(iStep);
        } else if (xTaken == FixpFromInt(100)) {
            iEndStep = iStep;
        } else {
            // Any other loss, such as both effects in one step, is reported together with its
            // step.
            EXPECT_EQ(xTaken, TFixp{}) << iStep;
        }
        if (iEndStep == 0) {
            EXPECT_EQ(iResult, 0);
        }
    }
    // 1.05, 2.10, 3.15 and 4.20; the end at 5.0, detaching the controller.
    EXPECT_EQ(vecHitSteps, (std::vector<int>{21, 42, 63, 84}));
    // The end includes its own moment: the time 5.0 is enough, with no further step.
    EXPECT_EQ(iEndStep, 100);
    EXPECT_EQ(iResult, 4);
}

TEST_F(AlienAbilitiesTest, ASeedWithoutTimeEndsAtOnceAndADummySeedEndsItsOwner)
{
    Actor* pOwner = Make("seedling", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    m_pMap->SetLogicTime(FixpFromInt(3));
    // Neither a time nor an interval is given, so the defaults apply.
    CQVarList* pParams = Params({});
    pParams->SetVar(K("effect"), sid(K("SeedHit")));
    auto* pSeed = Restore<CPlasmaSeedController>(*pOwner, "CPlasmaSeedController", pParams);
    ASSERT_NE(pSeed, nullptr);
    // Restored at time 3 with the default interval of one second: 3 + 1 = 4.
    EXPECT_EQ(pSeed->GetNextEffectTime(), FixpFromInt(4));
    EXPECT_EQ(pSeed->UpdatePhase2(0.0f), 4);
    // Nothing was dealt on the way out: no final effect was named, and the normal one was not due
    // before 4.
    EXPECT_EQ(pOwner->GetCurHull(), FixpFromInt(1000));
    // The same seed, now marked as a dummy, answers 5 instead of 4.
    pSeed->SetDummy(true);
    EXPECT_EQ(pSeed->UpdatePhase2(0.0f), 5);
    // Without parameters there is no seed.
    EXPECT_EQ(Restore<CPlasmaSeedController>(*pOwner, "CPlasmaSeedController", nullptr), nullptr);
    pParams->Release();
}

TEST_F(AlienAbilitiesTest, FrenzyStacksOneApplicationAThresholdUpToItsMaximum)
{
    struct Case
    {
        int m_iMax;
        int m_iApplications;
        double m_dKept;
    };
    // 350 on a threshold of 100: three applications and 50 kept; with a
    // maximum of 2 the damage held at the threshold.
    const Case aCases[] = {{0, 3, 50}, {2, 2, 100}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_iMax);
        m_Looks.m_Calls.clear();
        Actor* pOwner = Make("brute_alien", 1000, 1000, 1);
        ASSERT_NE(pOwner, nullptr);
        // The hit lands at time 1, so with a reset_time of 5 the frenzy is due to end at 6.
        m_pMap->SetLogicTime(FixpFromInt(1));
        CQVarList* pParams = Params({{"threshold", 100}, {"reset_time", 5}, {"scale_step", 0.5}});
        pParams->SetVar(K("max_applications"), int_(c.m_iMax));
        pParams->SetVar(K("effect"), sid(K("FrenzyBuff")));
        pParams->SetVar(K("tex_frenzy"), str(CQString("red.dds")));
        pParams->SetVar(K("tex_normal"), str(CQString("plain.dds")));
        auto* pFrenzy = Restore<CFrenzyController>(*pOwner, "CFrenzyController", pParams);
        pParams->Release();
        ASSERT_NE(pFrenzy, nullptr);
        Hit(*pOwner, 350);
        EXPECT_EQ(pFrenzy->GetApplicationCount(), c.m_iApplications);
        EXPECT_EQ(pFrenzy->GetAccumulated(), Fx(c.m_dKept));
        // Base scale 2, half a unit more an application.
        std::vector<std::string> vecExpected = {"scale 2.500000", "scale 3.000000"};
        // The frenzy texture belongs to reaching the maximum and is set just before the scale of
        // that last application, hence its place between the two scales. Without a maximum it is
        // never applied, and a third scale follows instead.
        if (c.m_iMax == 2)
            vecExpected.insert(vecExpected.begin() + 1, "tex red.dds");
        else
            vecExpected.push_back("scale 3.500000");
        EXPECT_EQ(m_Looks.m_Calls, vecExpected);
        // Five seconds without damage remove everything.
        m_Looks.m_Calls.clear();
        // At 5.9 the quiet time is 4.9 seconds and the applications stay; at exactly 6 they go.
        m_pMap->SetLogicTime(Fx(5.9));
        pFrenzy->UpdatePhase2(0.0f);
        EXPECT_EQ(pFrenzy->GetApplicationCount(), c.m_iApplications);
        m_pMap->SetLogicTime(FixpFromInt(6));
        pFrenzy->UpdatePhase2(0.0f);
        EXPECT_EQ(pFrenzy->GetApplicationCount(), 0);
        EXPECT_EQ(pFrenzy->GetAccumulated(), TFixp{});
        vecExpected = {"return"};
        // The normal texture is put back only where the frenzy texture had been applied.
        if (c.m_iMax == 2)
            vecExpected.push_back("tex plain.dds");
        EXPECT_EQ(m_Looks.m_Calls, vecExpected);
        // The actor is removed so that the next case starts with a fresh one at the same place.
        End(pOwner);
    }
}

TEST_F(AlienAbilitiesTest, AFrenzyWithoutAPositiveThresholdIsRefused)
{
    Actor* pOwner = Make("brute_alien", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    // Zero and a negative value are both tried: a threshold has to be above zero for damage to be
    // counted off in steps of it.
    for (double dThreshold : {0.0, -5.0}) {
        CQVarList* pParams = Params({{"threshold", dThreshold}});
        EXPECT_EQ(Restore<CFrenzyController>(*pOwner, "CFrenzyController", pParams), nullptr) << dThreshold;
        pParams->Release();
    }
    // A refused controller must not stay attached to the owner. The hit that follows then takes
    // its plain 50 from the hull of 5000.
    EXPECT_EQ(pOwner->FindController(&CFrenzyController::s_ClassRecord), nullptr);
    Hit(*pOwner, 50);
    EXPECT_EQ(pOwner->GetCurHull(), FixpFromInt(4950));
}

TEST_F(AlienAbilitiesTest, AReflectShieldSwitchesItselfOffAfterItsDelay)
{
    Actor* pOwner = Make("reflector", 1000, 1000, 1);
    Actor* pPlain = Make("plain_reflector", 1500, 1000, 1);
    ASSERT_TRUE(pOwner && pPlain);
    auto* pShield = static_cast<CReflectController*>(pOwner->FindController(&CReflectController::s_ClassRecord));
    auto* pPlainShield = static_cast<CReflectController*>(pPlain->FindController(&CReflectController::s_ClassRecord));
    ASSERT_TRUE(pShield && pPlainShield);
    m_pMap->SetLogicTime(FixpFromInt(10));
    pShield->SetActive(true);
    pPlainShield->SetActive(true);
    // Switched on at 10 with a delay of 3, so the end is set to 13.
    EXPECT_EQ(pShield->GetDeactivateTime(), FixpFromInt(13));
    // Its definition has no deactivate_delay, and -1 stands for no time set.
    EXPECT_EQ(pPlainShield->GetDeactivateTime(), FixpFromInt(-1));
    m_pMap->SetLogicTime(FixpFromInt(13));
    pShield->UpdatePhase2(0.0f);
    // The end time itself still counts as active; the shield drops at the first update after it,
    // here at 13.05.
    EXPECT_TRUE(pShield->IsActive());
    pPlainShield->UpdatePhase2(0.0f);
    // Without a delay the shield is already off after its first update.
    EXPECT_FALSE(pPlainShield->IsActive());
    m_pMap->SetLogicTime(Fx(13.05));
    pShield->UpdatePhase2(0.0f);
    EXPECT_FALSE(pShield->IsActive());
    // Switching off clears the time back to -1.
    EXPECT_EQ(pShield->GetDeactivateTime(), FixpFromInt(-1));
}

TEST_F(AlienAbilitiesTest, TheShiftingRayTakesPointsWithinItsRangesOfTheCommander)
{
    Actor* pCommander = Make("ray_commander", 1000, 1000, 1);
    ASSERT_NE(pCommander, nullptr);
    auto* pFaction = CFaction::DynamicCast(pCommander->GetFactionObject());
    ASSERT_NE(pFaction, nullptr);
    // The ray finds its origin through the event's faction, so the test first makes sure that this
    // faction really has the actor as its commander.
    ASSERT_EQ(pFaction->GetCommander(), pCommander);
    struct Case
    {
        double m_dMin;
        double m_dMax;
        double m_dAway;
        bool m_bTaken;
    };
    // Ranges of 0 set no limit.
    const Case aCases[] = {{0, 0, 100, true},     {0, 0, 20000, true},   {0, 1000, 5000, false},
                           {0, 1000, 500, true},  {300, 0, 100, false},  {300, 0, 2000, true}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.m_dMin) + " " + std::to_string(c.m_dMax) + " " + std::to_string(c.m_dAway));
        RangedShiftingRay kRay(c.m_dMin, c.m_dMax);
        // Moved from the commander along x alone, so the distance is exactly m_dAway.
        const Vec3 kPoint{Fx(1000 + c.m_dAway), Fx(1000), TFixp{}};
        EXPECT_EQ(kRay.IsPointInRangeOf(*pCommander, kPoint), c.m_bTaken);
        // The event's faction names the commander; without a point it fails.
        CQVarList kEvent;
        kEvent.SetVar(K("faction"), char_(1));
        EXPECT_FALSE(kRay.PreExec(&kEvent));
        CQVarObject::SetXPoint3(kPoint.x, kPoint.y, kPoint.z, kEvent, K("pt"));
        EXPECT_EQ(kRay.PreExec(&kEvent), c.m_bTaken);
        // Faction 2 has no commander here, so there is nothing to measure from and the point is
        // refused even when in range.
        kEvent.SetVar(K("faction"), char_(2));
        EXPECT_FALSE(kRay.PreExec(&kEvent));
    }
}

TEST_F(AlienAbilitiesTest, TheShiftingRayMovesTheCommandersMovableUnitsAroundItToThePoint)
{
    Actor* pCommander = Make("ray_commander", 1000, 1000, 1);
    // 400 from the commander and so inside the radius of 2000. The next walker stands 2500 away,
    // and the third is as near as this one but belongs to faction 2.
    Actor* pNear = Make("ray_walker", 1400, 1000, 1);
    Actor* pBeyond = Make("ray_walker", 3500, 1000, 1);
    Actor* pEnemy = Make("ray_walker", 1000, 1400, 2);
    ASSERT_TRUE(pCommander && pNear && pBeyond && pEnemy);
    ASSERT_NE(pNear->GetMovementController(), nullptr);
    // With both ranges 0 the distance of the target point cannot be the reason for a refusal.
    RangedShiftingRay kRay(0, 0);
    CQVarList kEvent;
    kEvent.SetVar(K("faction"), char_(1));
    // Without a point nothing moves.
    EXPECT_FALSE(kRay.Execute(&kEvent));
    EXPECT_EQ(pNear->GetPosition().x, FixpFromInt(1400));
    const Vec3 kPoint{FixpFromInt(2600), FixpFromInt(3000), TFixp{}};
    CQVarObject::SetXPoint3(kPoint.x, kPoint.y, kPoint.z, kEvent, K("pt"));
    ASSERT_TRUE(kRay.Execute(&kEvent));
    // Within the default radius of 2000: the own unit that can move; the
    // commander has no movement, the others are too far or foreign.
    const Vec3 kMoved = pNear->GetPosition();
    // The unit starts about 2332 from the point, so being within 300 proves the move. It also
    // shows that its distance of 400 to the commander is not carried over, as that would place it
    // 400 away.
    EXPECT_LT(std::hypot(FixpToDouble(kMoved.x) - 2600, FixpToDouble(kMoved.y) - 3000), 300.0);
    EXPECT_EQ(pCommander->GetPosition().x, FixpFromInt(1000));
    EXPECT_EQ(pBeyond->GetPosition().x, FixpFromInt(3500));
    EXPECT_EQ(pEnemy->GetPosition().y, FixpFromInt(1400));
    // Another faction's event without a commander moves nothing.
    kEvent.SetVar(K("faction"), char_(2));
    EXPECT_FALSE(kRay.Execute(&kEvent));
    EXPECT_EQ(pEnemy->GetPosition().y, FixpFromInt(1400));
}
