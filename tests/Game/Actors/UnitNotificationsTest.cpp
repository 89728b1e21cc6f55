/*
 * Checks the event strings that unit and boss notifications leave in the fixture's log. Each check
 * clears the log, triggers a change and compares the whole list, so an extra, missing or reordered
 * event fails. Selection and the boss live in the fixture's services and map, which the steps of a
 * test share.
 */
#include "Src/Game/Actors/UnitNotifications.h"

#include "Src/Common/Map/BaseMap.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
std::string Handle(Actor* pActor)
{
    // The qualified call runs CMapObject's own version, with no virtual dispatch.
    return std::to_string(pActor->CMapObject::GetHandle());
}
}  // namespace

TEST_F(ActorFixture, HealthAndPowerGoOutForSelectedUnitsWithAFaction)
{
    Actor* pOther = Make("soldier", 1000, 1000, 2);
    Actor* pLoner = Make("soldier", 1100, 1000, 0);
    Actor* pOwn = Make("shell", 1200, 1000, 1);
    ASSERT_TRUE(pOther && pLoner && pOwn);
    m_Events.m_Events.clear();
    NotifyUnitHealth(*pOther);
    NotifyUnitPower(*pOther);
    // Selection alone is not enough: faction 0 still keeps this unit silent.
    m_Services.m_Selected.push_back(pLoner);
    NotifyUnitHealth(*pLoner);
    NotifyUnitXP(*pLoner);
    EXPECT_TRUE(m_Events.m_Events.empty());

    // No maximum: both ratios are 0.
    m_Services.m_Selected.push_back(pOwn);
    NotifyUnitPower(*pOwn);
    NotifyUnitHealth(*pOwn);
    NotifyUnitXP(*pOwn);
    const std::vector<std::string> expected = {"UNIT_POWER argHandle=" + Handle(pOwn) + " argPower=0",
                                               "UNIT_HEALTH argHandle=" + Handle(pOwn) + " argHealth=0",
                                               "UNIT_XP argHandle=" + Handle(pOwn) + " argXP=0"};
    EXPECT_EQ(m_Events.m_Events, expected);

    m_Events.m_Events.clear();
    // 50 of 200 gives 0.25. SetHealth sends the event itself, and setting the maximum sends none.
    pOwn->SetVar(CQSID("hull", true), fixp(FixpFromInt(200)));
    pOwn->SetHealth(FixpFromInt(50));
    EXPECT_EQ(m_Events.m_Events, std::vector<std::string>({"UNIT_HEALTH argHandle=" + Handle(pOwn) + " argHealth=0.25"}));
}

TEST_F(ActorFixture, ADeadBossEndsTheFightUnlessTheMapHoldsIt)
{
    // Either flag value clears the map's boss; only false also sends BOSS_END.
    for (bool bFlag : {false, true}) {
        Actor* pBoss = Make("soldier", 1000, 1000, 3);
        ASSERT_NE(pBoss, nullptr);
        m_pMap->SetBoss(pBoss);
        m_pMap->SetBossFlag(bFlag);
        m_Events.m_Events.clear();
        pBoss->UpdateBossInfo();
        EXPECT_EQ(m_Events.m_Events, std::vector<std::string>({"BOSS_UPDATE argBoss=" + Handle(pBoss)}));
        m_Events.m_Events.clear();
        pBoss->FinishDeath();
        EXPECT_EQ(m_pMap->GetBoss(), nullptr);
        EXPECT_EQ(m_Events.m_Events, bFlag ? std::vector<std::string>() : std::vector<std::string>({"BOSS_END"}));
        End(pBoss);
    }
    // The last pass leaves the flag true.
    m_pMap->SetBossFlag(false);
}
