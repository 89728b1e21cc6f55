/*
 * Drives actors by hand along the map's logic clock and checks what changes with time: energy,
 * temporary statistics, cooldowns and healing, plus the parser for statistic texts. Tests set the
 * clock to a known time first, because end times are computed from it. Tick then moves the clock
 * and runs one update, so effects lapse only when a test asks for it. Experience awards are caught
 * by XPActor, the class behind the healer definition.
 */
#include <string>
#include <vector>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Effects/TempStatsController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Actors/ActorFixture.h"

// An actor that notes the experience it is given ("kind amount").
class XPActor : public Actor
{
    QCLASS_DECLARE(XPActor)

public:
    // Replaces the normal award, so the healer's own experience is not touched here.
    // std::to_string prints six decimals, hence "heal 25.000000" in the expected list.
    bool GainKillXP(const char* pszKind, TFixp xAmount, bool) override
    {
        m_Deeds.push_back(std::string(pszKind) + " " + std::to_string(FixpToDouble(xAmount)));
        return false;
    }
    std::vector<std::string> m_Deeds;
};
QCLASS_REGISTER(XPActor, Actor)

namespace
{
// Logic steps are 0.05 s long, so step 60 is 3 s.
TFixp Step(int i)
{
    return Fx(i * 0.05);
}

// One logic step of the actor as the map runs it.
void Tick(Actor& kActor, ActorTestMap& kMap, TFixp xNow)
{
    // The clock moves first, so code that reads it during the update sees the same time as the
    // argument. The last update time follows afterwards, which leaves the previous one in place
    // while the update runs.
    kMap.SetLogicTime(xNow);
    kActor.UpdatePhase2(xNow);
    kActor.SetLastUpdateTime(xNow);
}
}  // namespace

TEST_F(ActorFixture, EnergyComesBackInThirtiethsAtMostEveryTwoSecondsAfterTheDrainPause)
{
    Actor* pTank = Make("tank", 1000, 1000, 1);
    ASSERT_NE(pTank, nullptr);
    ASSERT_EQ(pTank->GetMaxPower(), FixpFromInt(100));
    m_pMap->SetLogicTime(TFixp{});
    ASSERT_TRUE(pTank->UsePower(FixpFromInt(100)));
    EXPECT_EQ(pTank->GetCurPower(), TFixp{});
    // 60 per minute: 2 each time, first at 3 s (the pause), then every 41 steps.
    std::vector<int> vecSteps;
    TFixp xLast = pTank->GetCurPower();
    // Notes the steps at which energy changes, so the test checks both the size and the timing of
    // each gain.
    for (int i = 1; i <= 150; ++i) {
        Tick(*pTank, *m_pMap, Step(i));
        if (pTank->GetCurPower() != xLast) {
            EXPECT_EQ(pTank->GetCurPower() - xLast, FixpFromInt(2)) << "step " << i;
            vecSteps.push_back(i);
            xLast = pTank->GetCurPower();
        }
    }
    // Steps 60, 101 and 142 are 3.00 s, 5.05 s and 7.10 s. Step 100, two seconds after the first
    // gain, still brings nothing; the next step does.
    EXPECT_EQ(vecSteps, (std::vector<int>{60, 101, 142}));
    // Spending exactly what is left succeeds and leaves nothing.
    ASSERT_TRUE(pTank->UsePower(FixpFromInt(6)));
    // Three gains of 2 make the 6 that were just spent. The half point asked for next is refused,
    // as nothing is left.
    EXPECT_EQ(pTank->GetCurPower(), TFixp{});
    EXPECT_FALSE(pTank->UsePower(Fx(0.5)));
}

TEST_F(ActorFixture, RecalcStatsScalesHealthWithTheNewMaximum)
{
    Actor* pTank = Make("tank", 1000, 1000, 1);
    Actor* pShell = Make("shell", 1400, 1000, 1);
    ASSERT_TRUE(pTank && pShell);
    pTank->SetVar(K("cur_hull"), fixp(FixpFromInt(100)));
    // Written to the own list, the new maximum takes effect through RecalcStats. Health keeps its
    // share: 100 of 200 becomes 150 of 300.
    pTank->GetOwnVars()->SetVar(K("hull"), fixp(FixpFromInt(300)));
    pTank->RecalcStats();
    EXPECT_EQ(pTank->GetHull(), FixpFromInt(300));
    EXPECT_EQ(pTank->GetCurHull(), FixpFromInt(150));
    ASSERT_EQ(pShell->GetHull(), TFixp{});
    // With an old maximum of 0 there is no share to keep, so the shell starts full at 300.
    pShell->GetOwnVars()->SetVar(K("hull"), fixp(FixpFromInt(300)));
    pShell->RecalcStats();
    EXPECT_EQ(pShell->GetHull(), FixpFromInt(300));
    EXPECT_EQ(pShell->GetCurHull(), FixpFromInt(300));
}

TEST_F(ActorFixture, TemporaryStatsStackBySourceAndLapseBackToTheDefinition)
{
    Actor* pTank = Make("tank", 1000, 1000, 1);
    ASSERT_NE(pTank, nullptr);
    ASSERT_NE(pTank->GetTempStats(), nullptr);
    m_pMap->SetLogicTime(TFixp{});
    pTank->RecalcStats();
    ASSERT_EQ(pTank->GetArmor(), FixpFromInt(20));

    // Adds a flat 10 for 5 s under the source aura_a. A second source adds its own 10, so armor
    // goes from 20 to 40.
    ASSERT_TRUE(pTank->AddTempStat(K("armor"), TFixp{}, FixpFromInt(10), K("aura_a"), FixpFromInt(5), true));
    ASSERT_TRUE(pTank->AddTempStat(K("armor"), TFixp{}, FixpFromInt(10), K("aura_b"), FixpFromInt(5), true));
    EXPECT_EQ(pTank->GetArmor(), FixpFromInt(40));
    // The same source again refreshes its end time and does not stack.
    ASSERT_TRUE(pTank->AddTempStat(K("armor"), TFixp{}, FixpFromInt(10), K("aura_a"), FixpFromInt(8), true));
    EXPECT_EQ(pTank->GetArmor(), FixpFromInt(40));
    const auto& lstEntries = pTank->GetTempStats()->GetEntries();
    ASSERT_EQ(lstEntries.size(), 2u);
    // The clock stands at 0, so a duration of 8 gives an end time of 8. The refreshed entry keeps
    // its place at the front.
    EXPECT_EQ(lstEntries.front().m_xEnd, FixpFromInt(8));
    pTank->RemoveStatModifiers(K("aura_a"), CQSID());
    pTank->RemoveStatModifiers(K("aura_b"), CQSID());
    EXPECT_EQ(pTank->GetArmor(), FixpFromInt(20));

    // +50 % of 20 for 10 s, from a set of stat modifiers.
    CQVarList* pSet = new CQVarList;
    pSet->AddRef();
    pSet->SetVar(K("armor"), str(CQString("+50%, 10")));
    pTank->ApplyStatModifiers(K("rage"), pSet);
    pSet->Release();
    EXPECT_EQ(pTank->GetArmor(), FixpFromInt(30));
    fixp kOwn;
    // While the change runs, the controller's own list holds an armor value; once it lapses the
    // key must be gone, not merely reset.
    EXPECT_TRUE(pTank->GetTempStats()->GetOwnList()->GetVar(K("armor"), kOwn));
    // The end time is exclusive: at 9.95 s the bonus still counts, at exactly 10 s it is gone.
    Tick(*pTank, *m_pMap, Fx(9.95));
    EXPECT_EQ(pTank->GetArmor(), FixpFromInt(30));
    Tick(*pTank, *m_pMap, FixpFromInt(10));
    EXPECT_EQ(pTank->GetArmor(), FixpFromInt(20));
    EXPECT_FALSE(pTank->GetTempStats()->GetOwnList()->GetVar(K("armor"), kOwn));
}

TEST_F(ActorFixture, TheBrutesRageComesFromItsDefinition)
{
    Actor* pBrute = Make("Brute", 1000, 1000, 1);
    ASSERT_NE(pBrute, nullptr);
    m_pMap->SetLogicTime(TFixp{});
    ASSERT_EQ(pBrute->GetArmor(), FixpFromInt(6));
    // With no set passed, the modifiers for rage come from the Brute's definition: 6 plus half of
    // it is 9, for 10 s.
    pBrute->ApplyStatModifiers(K("rage"), nullptr);
    EXPECT_EQ(pBrute->GetArmor(), FixpFromInt(9));
    Tick(*pBrute, *m_pMap, FixpFromInt(10));
    EXPECT_EQ(pBrute->GetArmor(), FixpFromInt(6));
}

TEST_F(ActorFixture, ACooldownEndsAtItsEndTime)
{
    Actor* pTank = Make("tank", 1000, 1000, 1);
    ASSERT_NE(pTank, nullptr);
    m_pMap->SetLogicTime(FixpFromInt(4));
    EXPECT_EQ(pTank->GetCooldown(7), TFixp{});
    // The answer is the end time on the logic clock, 4 + 3 = 7, not the time left. GetCooldown
    // gives the same 7 until the clock reaches it, then 0.
    EXPECT_EQ(pTank->StartCooldown(7, FixpFromInt(3)), FixpFromInt(7));
    EXPECT_EQ(pTank->GetCooldown(0), TFixp{});
    m_pMap->SetLogicTime(Fx(6.5));
    EXPECT_EQ(pTank->GetCooldown(7), FixpFromInt(7));
    // Bit 31 does not make another id.
    EXPECT_EQ(pTank->GetCooldown(7u | 0x80000000u), FixpFromInt(7));
    m_pMap->SetLogicTime(FixpFromInt(7));
    EXPECT_EQ(pTank->GetCooldown(7), TFixp{});
}

TEST_F(ActorFixture, HealingFollowsTheTakenModifierAndRewardsOnlyARealGain)
{
    Actor* pTank = Make("tank", 1000, 1000, 1);
    Actor* pHealer = Make("healer", 1200, 1000, 1);
    ASSERT_TRUE(pTank && pHealer);
    XPActor* pXP = XPActor::DynamicCast(pHealer);
    ASSERT_NE(pXP, nullptr);
    CObjectDef* pHealerDef = pHealer->GetDefinition();
    ASSERT_NE(pHealerDef, nullptr);
    m_pMap->SetLogicTime(TFixp{});
    // At full health nothing changes and nobody gains.
    EXPECT_EQ(pTank->Heal(FixpFromInt(50), pHealer), TFixp{});
    EXPECT_TRUE(pXP->m_Deeds.empty());
    EXPECT_EQ(pHealerDef->m_kTotals.m_iHealingDone, 0);

    pTank->SetVar(K("cur_hull"), fixp(FixpFromInt(100)));
    // A taken modifier of 50 halves incoming healing: 50 becomes 25, and health goes from 100 to
    // 125. The reward and the healer's total count those 25, not the 50 offered.
    ASSERT_TRUE(pTank->AddTempStat(K("healing_taken_mod"), TFixp{}, FixpFromInt(50), K("curse"), FixpFromInt(60), true));
    EXPECT_EQ(pTank->Heal(FixpFromInt(50), pHealer), FixpFromInt(25));
    EXPECT_EQ(pTank->GetCurHull(), FixpFromInt(125));
    EXPECT_EQ(pXP->m_Deeds, (std::vector<std::string>{"heal 25.000000"}));
    EXPECT_EQ(pHealerDef->m_kTotals.m_iHealingDone, 25);
    // A negative heal lowers health and answers the loss, never below 0.
    EXPECT_EQ(pTank->Heal(FixpFromInt(-400), nullptr), FixpFromInt(-125));
    EXPECT_EQ(pTank->GetCurHull(), TFixp{});
}

TEST(StatTextTest, NumbersWithPercentAndDurationAndNothingElse)
{
    struct Case
    {
        const char* m_pszText;
        bool m_bRead;
        double m_dPercent;
        double m_dAmount;
        bool m_bDuration;
        double m_dDuration;
    };
    // A percent sign decides which field is filled; the other stays 0. Spaces are allowed around
    // the sign and number, an unreadable duration is dropped without failing the text, and a text
    // without a leading number is refused.
    const Case aCases[] = {
        {"+15%, 10", true, 15, 0, true, 10}, {"-40", true, 0, -40, false, 0},  {"25%", true, 25, 0, false, 0},
        {" 7", true, 0, 7, false, 0},         {"15 %", true, 15, 0, false, 0}, {"+ 2.5 ,3", true, 0, 2.5, true, 3},
        {"x5", false, 0, 0, false, 0},        {"", false, 0, 0, false, 0},     {"%5", false, 0, 0, false, 0},
        {"-", false, 0, 0, false, 0},         {"+.5", true, 0, 0.5, false, 0}, {"10, never", true, 0, 10, false, 0},
    };
    for (const Case& c : aCases) {
        TStatChange kChange;
        EXPECT_EQ(ParseStatChange(c.m_pszText, true, kChange), c.m_bRead) << "'" << c.m_pszText << "'";
        if (!c.m_bRead)
            continue;
        EXPECT_EQ(kChange.m_xPercent, Fx(c.m_dPercent)) << c.m_pszText;
        EXPECT_EQ(kChange.m_xAmount, Fx(c.m_dAmount)) << c.m_pszText;
        EXPECT_EQ(kChange.m_bHasDuration, c.m_bDuration) << c.m_pszText;
        if (c.m_bDuration) {
            EXPECT_EQ(kChange.m_xDuration, Fx(c.m_dDuration)) << c.m_pszText;
        }
    }
    // The aura form reads no duration.
    TStatChange kAura;
    // The part after the comma is skipped here, yet the text still counts as read.
    ASSERT_TRUE(ParseStatChange("+15%, 10", false, kAura));
    EXPECT_FALSE(kAura.m_bHasDuration);
    EXPECT_EQ(kAura.m_xPercent, FixpFromInt(15));
}
