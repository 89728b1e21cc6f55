// Unit: the category of "idiot", the heal-target and heal-need rules, the
// choice between heal candidates, and the drain-life and mend hits.
#include "Src/Game/Actors/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Vars/TagList.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/SmallUnitClasses.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// The effects the hits ask for, recorded; beams get handles from 900 on.
class FakeUnitEffects : public IUnitEffects
{
public:
    void StartReaction(Actor&, const CQSID& sidReaction) override
    {
        m_Log.push_back("react " + std::string(sidReaction.GetText().GetText()));
    }
    void StartDrainHeal(Actor&, TFixp xAmount) override
    {
        m_Log.push_back("drainheal " + std::to_string(FixpToIntTrunc(xAmount)));
    }
    void ShowText(Actor&, const char* pszKey, int iAmount) override
    {
        m_Log.push_back(std::string("text ") + pszKey + " " + std::to_string(iAmount));
    }
    uint32_t CreateBeam(Actor&, const CQSID& sidDefinition, Actor&, const CQSID& sidSource, const CQSID& sidPoint,
                        TFixp xLifetime, const float* pfColor) override
    {
        m_Log.push_back("beam " + std::string(sidDefinition.GetText().GetText()) + " " +
                        std::string(sidSource.GetText().GetText()) + " " + sidPoint.GetText().GetText() + " " +
                        std::to_string(FixpToIntTrunc(xLifetime)) + (pfColor ? " tinted" : ""));
        return m_uNextBeam++;
    }

    std::vector<std::string> m_Log;
    uint32_t m_uNextBeam = 900;
};

class UnitTest : public ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        IUnitEffects::SetCurrent(&m_Effects);
    }
    void TearDown() override
    {
        IUnitEffects::SetCurrent(nullptr);
        ActorFixture::TearDown();
    }
    Unit* MakeUnit(double x, int iFaction, CQVarList* pVars = nullptr)
    {
        Unit* p = CastToUnit(Make("soldier", x, 500, iFaction, pVars));
        EXPECT_NE(p, nullptr);
        return p;
    }
    FakeUnitEffects m_Effects;
};

CQVarList* NewVars()
{
    CQVarList* p = new CQVarList;
    p->AddRef();
    return p;
}
}  // namespace

TEST_F(UnitTest, CategoryOfIdiot)
{
    const struct
    {
        const char* m_pszIdiot;   // null: no variable
        int m_iCategory;
    } aCases[] = {{"civilian", 1}, {"military", 2}, {"tower", 3}, {"building", 4},
                  {"", 2},         {"Tower", 2},    {"towers", 2}, {nullptr, 2}};
    double x = 300;
    for (const auto& c : aCases) {
        CQVarList* pVars = NewVars();
        if (c.m_pszIdiot)
            pVars->SetVar(K("idiot"), str(CQString(c.m_pszIdiot)));
        Unit* p = MakeUnit(x, 1, pVars);
        pVars->Release();
        x += 300;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetCategory(), c.m_iCategory) << (c.m_pszIdiot ? c.m_pszIdiot : "(none)");
    }
}

TEST_F(UnitTest, SurgeonsAndTechniciansAreCiviliansWhateverTheirIdiotSays)
{
    // Both definitions set "idiot" to something else.
    Unit* pSurgeon = CastToUnit(Make("field_surgeon", 300, 500, 1));
    Unit* pTechnician = CastToUnit(Make("field_technician", 600, 500, 1));
    Unit* pCommander = CastToUnit(Make("field_commander", 900, 500, 1));
    ASSERT_NE(pSurgeon, nullptr);
    ASSERT_NE(pTechnician, nullptr);
    ASSERT_NE(pCommander, nullptr);
    EXPECT_NE(Surgeon::DynamicCast(pSurgeon), nullptr);
    EXPECT_NE(Technician::DynamicCast(pTechnician), nullptr);
    EXPECT_NE(Commander::DynamicCast(pCommander), nullptr);
    EXPECT_EQ(pSurgeon->GetCategory(), 1);
    EXPECT_EQ(pTechnician->GetCategory(), 1);
    // The commander is a plain unit: no "idiot", military.
    EXPECT_EQ(pCommander->GetCategory(), 2);
}

namespace
{
// The races' commanders and builders of data/db/units.
class DefaultLeadersTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        for (const char* pszRace : {"humans", "mutants", "aliens"})
            std::filesystem::copy(strRepository + "db/units/" + pszRace, strData + "/db/units/" + pszRace);
    }
};

struct LeaderCase
{
    const char* m_pszId;
    const char* m_pszClass;
    bool m_bCommander;
    int m_iCategory;
};

const LeaderCase s_aLeaderCases[] = {
    {"Commander", "Commander", true, 2}, {"HighPriest", "Unit", true, 2}, {"Master", "Master", true, 2},
    {"Technician", "Technician", false, 1}, {"Worker", "Worker", false, 1},
};
}  // namespace

// Each commander leads the faction it joins; the builders are civilians and
// the worker is counted among its faction's workers.
TEST_F(DefaultLeadersTest, TheRacesCommandersLeadAndTheirBuildersAreCivilians)
{
    int iFaction = 1;
    for (const LeaderCase& c : s_aLeaderCases) {
        Unit* p = CastToUnit(Make(c.m_pszId, 500.0 * iFaction, 500, iFaction));
        ASSERT_NE(p, nullptr) << c.m_pszId;
        EXPECT_STREQ(p->GetClass()->m_pszName, c.m_pszClass);
        EXPECT_NE(p->GetModel(), nullptr) << c.m_pszId;
        auto* pFaction = dynamic_cast<CFaction*>(p->GetFactionObject());
        ASSERT_NE(pFaction, nullptr);
        EXPECT_EQ(pFaction->GetCommander() == p, c.m_bCommander) << c.m_pszId;
        EXPECT_EQ(p->GetCategory(), c.m_iCategory) << c.m_pszId;
        const auto& lstWorkers = pFaction->GetWorkers();
        const bool bWorker = std::find(lstWorkers.begin(), lstWorkers.end(), p) != lstWorkers.end();
        EXPECT_EQ(bWorker, std::string(c.m_pszId) == "Worker") << c.m_pszId;
        ++iFaction;
    }
}

TEST_F(UnitTest, TargetPriorityAndTheLink)
{
    Unit* p = MakeUnit(500, 1);
    ASSERT_NE(p, nullptr);
    int_ kPriority;
    ASSERT_TRUE(p->GetVar(K("target_priority"), kPriority));
    EXPECT_EQ(kPriority.m_iValue, 2000);
    EXPECT_TRUE(p->IsTargetable());
    CQObject kLink;
    p->SetLink(&kLink);
    EXPECT_FALSE(p->IsTargetable());
    p->SetLink(nullptr);
    EXPECT_TRUE(p->IsTargetable());
}

// Allies only, the required tag when one is asked for, never an animal,
// only a target that can be targeted.
TEST_F(UnitTest, HealTargets)
{
    Unit* pHealer = MakeUnit(500, 1);
    Unit* pAlly = MakeUnit(800, 1);
    Unit* pEnemy = MakeUnit(1100, 2);
    Unit* pAnimal = MakeUnit(1400, 1);
    pAnimal->GetTagList()->Add(K("animal"));
    EXPECT_TRUE(Unit::CanHealTarget(pAlly, pHealer, CQSID()));
    EXPECT_FALSE(Unit::CanHealTarget(pEnemy, pHealer, CQSID()));
    EXPECT_FALSE(Unit::CanHealTarget(pAnimal, pHealer, CQSID()));
    EXPECT_FALSE(Unit::CanHealTarget(pAnimal, pHealer, K("animal")));
    EXPECT_FALSE(Unit::CanHealTarget(pAlly, pHealer, K("bio")));
    pAlly->GetTagList()->Add(K("bio"));
    EXPECT_TRUE(Unit::CanHealTarget(pAlly, pHealer, K("bio")));
    CQObject kLink;
    pAlly->SetLink(&kLink);
    EXPECT_FALSE(Unit::CanHealTarget(pAlly, pHealer, CQSID()));
    pAlly->SetLink(nullptr);

    // Hull 80 at 60 with 4 on its way: 100 - 100 x 64 / 80 = 20.
    pAlly->SetHealth(Fx(60));
    pAlly->SetVar(K("incoming_heal"), fixp(Fx(4)));
    EXPECT_EQ(Unit::GetHealNeed(pAlly), Fx(20));
    EXPECT_EQ(Unit::NeedsHeal(pAlly, pHealer, Fx(20), CQSID()), Fx(20));
    EXPECT_EQ(Unit::NeedsHeal(pAlly, pHealer, Fx(21), CQSID()), Fx(0));
    pAnimal->SetHealth(Fx(10));
    EXPECT_GT(Unit::GetHealNeed(pAnimal), Fx(80));
    EXPECT_EQ(Unit::NeedsHeal(pAnimal, pHealer, Fx(0), CQSID()), Fx(0));
    // What is on its way fills the gap: no need.
    pAlly->SetVar(K("incoming_heal"), fixp(Fx(25)));
    EXPECT_EQ(Unit::GetHealNeed(pAlly), Fx(0));
    EXPECT_EQ(Unit::GetHealNeed(pHealer), Fx(0));
}

// Heal range 500, threshold 30; distances and needs worked by hand.
TEST_F(UnitTest, CompareHealCandidates)
{
    Unit* pBest = MakeUnit(500, 1);
    const TFixp R = Fx(500), T = Fx(30);
    const struct
    {
        bool m_bBest;
        double m_dBestNeed, m_dBestDistance, m_dNeed, m_dDistance;
        bool m_bWins;
    } aCases[] = {
        {false, 0, 0, 0, 10, false},      // need 0 never wins
        {true, 50, 100, 0, 10, false},
        {false, 0, 0, 10, 9000, true},    // no best
        {true, 20, 200, 40, 9000, true},  // best below T: one at T or above wins
        {true, 20, 200, 30, 9000, true},
        {true, 20, 200, 25, 100, true},   // both below T: the strictly closer
        {true, 20, 200, 25, 300, false},
        {true, 20, 200, 25, 200, false},
        {true, 50, 400, 25, 10, false},   // best at T or above: one below loses
        {true, 50, 400, 60, 600, false},  // best within R: one beyond loses
        {true, 50, 400, 60, 450, true},   // both within: the strictly higher need
        {true, 50, 400, 50, 100, false},
        {true, 50, 500, 51, 500, true},   // R itself is within
        {true, 50, 800, 40, 300, true},   // best beyond R: one within wins
        {true, 50, 800, 90, 700, true},   // both beyond: the strictly closer
        {true, 50, 800, 90, 900, false},
        {true, 50, 800, 90, 800, false},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(CompareHealCandidates(c.m_bBest ? pBest : nullptr, Fx(c.m_dBestNeed), Fx(c.m_dBestDistance),
                                        Fx(c.m_dNeed), Fx(c.m_dDistance), R, T),
                  c.m_bWins)
            << c.m_dBestNeed << "/" << c.m_dBestDistance << " vs " << c.m_dNeed << "/" << c.m_dDistance;
}

TEST_F(UnitTest, WithinReachEdgeToEdge)
{
    Unit* a = MakeUnit(500, 1);
    Unit* b = MakeUnit(1500, 1);
    const TFixp xGap = DistanceBetweenObjects(*a, *b);
    EXPECT_TRUE(Unit::IsWithinReach(a, Vec3{}, b, xGap));
    EXPECT_FALSE(Unit::IsWithinReach(a, Vec3{}, b, xGap - Fx(1)));
    const Vec3 kPoint{Fx(500), Fx(500), Fx(0)};
    const TFixp xEdge = DistanceToObjectEdge(kPoint, *b);
    EXPECT_TRUE(Unit::IsWithinReach(nullptr, kPoint, b, xEdge));
    EXPECT_FALSE(Unit::IsWithinReach(nullptr, kPoint, b, xEdge - Fx(1)));
}

// 30 over 3 s with a beam each second: 10 a hit, half of it back to the
// caster; the beam from one of the listed points.
TEST_F(UnitTest, DrainLifeDealsItsShareOfTheDamage)
{
    CQVarList* pVars = NewVars();
    pVars->SetVar(K("drnlife_damage"), fixp(Fx(30)));
    pVars->SetVar(K("drnlife_duration"), fixp(Fx(3)));
    pVars->SetVar(K("drnlife_beam_spawn_time"), fixp(Fx(1)));
    pVars->SetVar(K("drnlife_heal_perc"), fixp(Fx(50)));
    pVars->SetVar(K("drnlife_react"), sid(K("drained")));
    pVars->SetVar(K("drnlife_beam"), sid(K("drain_beam")));
    pVars->SetVar(K("drnlife_source"), sid(K("pt_hand")));
    pVars->SetVar(K("drnlife_beam_timelife"), fixp(Fx(2)));
    pVars->SetVar(K("drnlife_points"), str(CQString("pt_a")));
    Unit* pCaster = MakeUnit(500, 1, pVars);
    pVars->Release();
    Unit* pTarget = MakeUnit(900, 2);
    ASSERT_EQ(pTarget->GetCurHull(), Fx(80));
    EXPECT_EQ(Unit::StartDrainLife(pCaster, pTarget), Fx(10));
    EXPECT_EQ(pTarget->GetCurHull(), Fx(70));
    const std::vector<std::string> vecExpected = {"react drained", "drainheal 5", "text drnlife 10",
                                                  "beam drain_beam pt_hand pt_a 2"};
    EXPECT_EQ(m_Effects.m_Log, vecExpected);
    EXPECT_EQ(pCaster->GetBeams(), std::vector<uint32_t>{900u});
    EXPECT_EQ(Unit::StartDrainLife(pCaster, pTarget), Fx(10));
    EXPECT_EQ(pTarget->GetCurHull(), Fx(60));
}

// A duration or spawn time of 0 deals and heals nothing (no division by 0).
TEST_F(UnitTest, AZeroDurationOrSpawnTimeDoesNothing)
{
    for (const char* pszZero : {"drnlife_duration", "drnlife_beam_spawn_time"}) {
        CQVarList* pVars = NewVars();
        pVars->SetVar(K("drnlife_damage"), fixp(Fx(30)));
        pVars->SetVar(K(pszZero), fixp(Fx(0)));
        pVars->SetVar(K("drnlife_beam"), sid(K("drain_beam")));
        Unit* pCaster = MakeUnit(500, 1, pVars);
        pVars->Release();
        Unit* pTarget = MakeUnit(900, 2);
        EXPECT_EQ(Unit::StartDrainLife(pCaster, pTarget), Fx(0)) << pszZero;
        EXPECT_EQ(pTarget->GetCurHull(), Fx(80));
        End(pCaster);
        End(pTarget);
    }
    CQVarList* pVars = NewVars();
    pVars->SetVar(K("mend_heal"), fixp(Fx(12)));
    pVars->SetVar(K("mend_duration"), fixp(Fx(0)));
    Unit* pMender = MakeUnit(500, 1, pVars);
    pVars->Release();
    Unit* pHurt = MakeUnit(900, 1);
    pHurt->SetHealth(Fx(40));
    EXPECT_EQ(Unit::StartMend(pMender, pHurt), Fx(0));
    EXPECT_EQ(pHurt->GetCurHull(), Fx(40));
    EXPECT_TRUE(m_Effects.m_Log.empty());
}

// 12 over 2 s with a beam each half second: 3 a mend; the beam first, then
// the health, from "pt_center" when no points are listed.
TEST_F(UnitTest, MendHealsItsShare)
{
    CQVarList* pVars = NewVars();
    pVars->SetVar(K("mend_heal"), fixp(Fx(12)));
    pVars->SetVar(K("mend_duration"), fixp(Fx(2)));
    pVars->SetVar(K("mend_beam_spawn_time"), fixp(Fx(0.5)));
    pVars->SetVar(K("mend_beam"), sid(K("mend_beam")));
    pVars->SetVar(K("mend_source"), sid(K("pt_tool")));
    Unit* pMender = MakeUnit(500, 1, pVars);
    pVars->Release();
    Unit* pHurt = MakeUnit(900, 1);
    pHurt->SetHealth(Fx(40));
    EXPECT_EQ(Unit::StartMend(pMender, pHurt), Fx(3));
    EXPECT_EQ(pHurt->GetCurHull(), Fx(43));
    const std::vector<std::string> vecExpected = {"beam mend_beam pt_tool pt_center 0", "text mend 3"};
    EXPECT_EQ(m_Effects.m_Log, vecExpected);
}
