// The default data's judge: its promotion ability waits (chance -1) until
// the fourth star and the wait after it, then its shot promotes a wounded
// ally, heals it whole and spends the judge's points.
#include <gtest/gtest.h>

#include <filesystem>

#include "Src/Game/Actors/Abilities.h"
#include "Src/Game/Races/HumanUnits.h"
#include "tests/Game/Actors/ActorFixture.h"

class HumanLeadershipTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/../../data/db/units/humans/support.dt",
                                   strData + "/db/test/human_support.dt");
    }
};

TEST_F(HumanLeadershipTest, TheJudgesShotWaitsForTheFourthStarThenPromotesAWoundedAlly)
{
    Judge* pJudge = Judge::DynamicCast(Make("Judge", 1000, 1000, 1));
    Actor* pAlly = Make("soldier", 1300, 1000, 1);
    ASSERT_TRUE(pJudge && pAlly);
    CAbilityController* c = FindAbilityController(pJudge);
    ASSERT_NE(c, nullptr);
    CAbility* pLeadership = c->FindAbility(K("LeadershipAbi"));
    ASSERT_NE(pLeadership, nullptr);
    EXPECT_EQ(pLeadership->GetChance(), Fx(-1));
    const TFixp xMax = pAlly->GetHull();
    pAlly->SetHealth(xMax / FixpFromInt(4));
    EXPECT_FALSE(c->PerformAbility(K("idle"))) << "no promotion before the stars";

    // 200 points are the four stars of "promote_xp_cost" 200; the wait is 5 s.
    pJudge->GainKillXP("kill", Fx(200), false);
    ASSERT_EQ(pJudge->GetStars(), 4);
    EXPECT_EQ(pJudge->GetReadyTime(), Fx(5));
    m_pMap->SetLogicTime(Fx(5));
    pJudge->UpdatePhase2(Fx(5));
    EXPECT_EQ(pLeadership->GetChance(), Fx(1));
    // Without a cast the shot leaves at once and nothing keeps running.
    c->PerformAbility(K("idle"));
    for (int i = 0; i < 10 && pJudge->GetPoints() != Fx(0); ++i) {
        m_pMap->SetLogicTime(Fx(5.05 + 0.05 * i));
        c->UpdatePhase2(static_cast<float>(5.05 + 0.05 * i));
    }
    EXPECT_EQ(pJudge->GetPoints(), Fx(0));
    EXPECT_EQ(pAlly->GetCurHull(), xMax) << "healed by 100 % of its maximum";
    EXPECT_EQ(pLeadership->GetChance(), Fx(-1)) << "one promotion per four stars";
}
