// A mob's death: the last of its herd to die keeps its death spot, a boss
// posts "BK" with the whole seconds of its fight, and a drop id the
// database lacks is reported (once to the interface) and drops nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Stands in as the mobs' host and keeps what a dying mob sends it, so a test can compare whole
// lists: a missing or an extra call both fail.
class RecordingMobHost : public Mob::IHost
{
public:
    // Kind and text are joined by one space, so a boss event is stored as "BK death_queen|75".
    void PostCampaignEvent(const char* pszKind, const char* pszText) override
    {
        m_vecEvents.push_back(std::string(pszKind) + " " + pszText);
    }
    void CountBossKill() override { ++m_nBosses; }
    void ReportMissingDrop(int iDropId) override { m_vecMissing.push_back(iDropId); }
    std::vector<std::string> m_vecEvents;
    std::vector<int> m_vecMissing;
    int m_nBosses = 0;
};

class MobDeathTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before the method returns.
        std::ofstream(strData + "/db/test/mob_death_test.dt") << "Mob death_queen {\n\thull = 40\n\tboss = 1\n}\n"
                                                                  "Mob death_looter {\n\thull = 40\n"
                                                                  "\tdrop_item = \"17\"\n}\n"
                                                                  "CGameObject Artifact2 {\n}\n";
    }
    void SetUp() override
    {
        ActorFixture::SetUp();
        Mob::IHost::SetCurrent(&m_Host);
    }
    void TearDown() override
    {
        // The current host is a static setting that outlasts the fixture, while m_Host dies with
        // it; without this reset the next test would start with a dangling pointer.
        Mob::IHost::SetCurrent(nullptr);
        ActorFixture::TearDown();
    }
    static void Kill(Actor& kVictim)
    {
        // The reference taken here keeps the damage alive through TakeDamage, and Release gives it
        // back. The amount of 1000 is far above the hull of 40 of the mobs defined above.
        TDamageInfo* pDamage = new TDamageInfo(nullptr, Fx(1000), CQSID(), nullptr);
        pDamage->AddRef();
        kVictim.TakeDamage(pDamage);
        pDamage->Release();
    }
    // Looks up handles 1 to 199 and counts the objects of the definition; an object with a handle
    // of 200 or more would be missed.
    int CountOnMap(const char* pszDefinition)
    {
        int n = 0;
        for (int h = 1; h < 200; ++h)
            if (CWorldObject* p = CWorldObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(h))))
                n += p->GetDefinitionId() == K(pszDefinition) ? 1 : 0;
        return n;
    }

    RecordingMobHost m_Host;
};
}  // namespace

TEST_F(MobDeathTest, TheLastOfTheHerdKeepsItsDeathSpot)
{
    Mob* pFirst = Mob::DynamicCast(Make("critter", 1000, 1000, 0));
    Mob* pSecond = Mob::DynamicCast(Make("critter", 1400, 1200, 0));
    ASSERT_TRUE(pFirst && pSecond);
    // Each list names both mobs, its own owner included, so the owner's entry must not count as a
    // living herd member.
    pFirst->GetCoSpawns() = {pFirst->CMapObject::GetHandle(), pSecond->CMapObject::GetHandle()};
    pSecond->GetCoSpawns() = {pFirst->CMapObject::GetHandle(), pSecond->CMapObject::GetHandle()};
    // Read before the kill, because the handle may differ afterwards.
    const uint32_t hFirst = pFirst->CMapObject::GetHandle();
    Kill(*pFirst);
    ASSERT_TRUE(pFirst->IsDead());
    EXPECT_FALSE(pFirst->IsLastDead());
    // The dead one's handle may have moved on; its old handle still names it
    // in the herd's list.
    pSecond->GetCoSpawns() = {hFirst, pSecond->CMapObject::GetHandle()};
    Kill(*pSecond);
    ASSERT_TRUE(pSecond->IsDead());
    EXPECT_TRUE(pSecond->IsLastDead());
    EXPECT_EQ(pSecond->GetDeathSpot().x, Fx(1400));
    EXPECT_EQ(pSecond->GetDeathSpot().y, Fx(1200));
    EXPECT_TRUE(m_Host.m_vecEvents.empty());
}

TEST_F(MobDeathTest, ABossPostsTheWholeSecondsOfItsFight)
{
    Mob* pQueen = Mob::DynamicCast(Make("death_queen", 2000, 2000, 0));
    ASSERT_NE(pQueen, nullptr);
    // The fight runs from 10 to 85.9, which is 75.9 seconds; the expected 75 shows that the
    // fraction is cut, as rounding would give 76.
    pQueen->SetVar(K("combat_start_time"), fixp(Fx(10)));
    m_pMap->SetLogicTime(Fx(85.9));
    Kill(*pQueen);
    ASSERT_TRUE(pQueen->IsDead());
    EXPECT_EQ(m_Host.m_vecEvents, std::vector<std::string>{"BK death_queen|75"});
    EXPECT_EQ(m_Host.m_nBosses, 1);
}

TEST_F(MobDeathTest, AMissingDropIsReportedAndDropsNothing)
{
    Mob* pLooter = Mob::DynamicCast(Make("death_looter", 3000, 3000, 0));
    ASSERT_NE(pLooter, nullptr);
    Kill(*pLooter);
    ASSERT_TRUE(pLooter->IsDead());
    EXPECT_EQ(m_Host.m_vecMissing, std::vector<int>{17});
    // Artifact2 is defined in the test data, so the count of zero does not come from a lacking
    // definition.
    EXPECT_EQ(CountOnMap("Artifact2"), 0);
}

TEST_F(MobDeathTest, TheDefaultReportPostsEachMissingIdOnce)
{
    // Without a host the report takes the default way, which shows up in m_Events and not in
    // m_Host.
    Mob::IHost::SetCurrent(nullptr);
    Mob* pFirst = Mob::DynamicCast(Make("death_looter", 3000, 3000, 0));
    Mob* pSecond = Mob::DynamicCast(Make("death_looter", 3300, 3000, 0));
    ASSERT_TRUE(pFirst && pSecond);
    // A text id beyond the int range is held at its largest value.
    pFirst->SetVar(K("drop_item"), str(CQString("99999999999")));
    // Both mobs carry the same id, so the second death would post a second event if the first were
    // not remembered.
    pSecond->SetVar(K("drop_item"), str(CQString("99999999999")));
    Kill(*pFirst);
    Kill(*pSecond);
    // 2147483647 as the recorder prints it ("%g").
    EXPECT_EQ(std::count(m_Events.m_Events.begin(), m_Events.m_Events.end(),
                         std::string("DROP_NOT_FOUND argDrop=2.14748e+09")),
              1);
}
