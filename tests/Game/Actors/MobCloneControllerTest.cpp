// The mob clone controller: a clone leaves at its 16th check in a row
// without an enemy near, a summoning mob calls up its clones once at the
// first check that finds an enemy, and a mob without a team never does.
#include "Src/Game/Actors/MobCloneController.h"

#include <fstream>
#include <string>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Mob.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
class MobCloneControllerTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        std::ofstream(strData + "/db/test/mob_clone_test.dt") << "Mob clone_boss {\n\thull = 50\n"
                                                                  "\tauto_activate_clones = 3\n}\n";
    }
    CMobCloneController* ControllerOf(CMapObject& kObject)
    {
        return static_cast<CMobCloneController*>(kObject.FindController(&CMobCloneController::s_ClassRecord));
    }
    int Check(CMobCloneController& kController, double dTime)
    {
        m_pMap->SetLogicTime(Fx(dTime));
        return kController.UpdatePhase2(static_cast<float>(dTime));
    }
};
}  // namespace

TEST_F(MobCloneControllerTest, ACloneLeavesAtItsSixteenthIdleCheck)
{
    Actor* pSummoner = Make("critter", 600, 600, 3);
    Actor* pClone = Make("critter", 400, 400, 3);
    // 8000 away, beyond the 5000 of the default range.
    Actor* pEnemy = Make("soldier", 6000, 6000, 1);
    ASSERT_TRUE(pSummoner && pClone && pEnemy);
    auto* pController = new CMobCloneController(0, pSummoner->GetHandle());
    pController->AddRef();
    pController->SetOwner(pClone);
    pController->Release();
    // The first check comes two seconds after the owner is set.
    EXPECT_EQ(Check(*pController, 1.5), 0);
    EXPECT_EQ(pController->GetCount(), 0);
    double dTime = 2;
    for (int i = 1; i <= 10; ++i, dTime += 1)
        ASSERT_EQ(Check(*pController, dTime), 0) << i;
    EXPECT_EQ(pController->GetCount(), -10);
    // An enemy in range resets the count.
    pEnemy->SetPos(Vec3{Fx(1000), Fx(400), Fx(0)});
    EXPECT_EQ(Check(*pController, dTime), 0);
    dTime += 1;
    EXPECT_EQ(pController->GetCount(), 0);
    pEnemy->SetPos(Vec3{Fx(6000), Fx(6000), Fx(0)});
    for (int i = 1; i <= 15; ++i, dTime += 1)
        ASSERT_EQ(Check(*pController, dTime), 0) << i;
    EXPECT_EQ(Check(*pController, dTime), 5);
}

TEST_F(MobCloneControllerTest, TheSummonerCallsUpItsClonesOnce)
{
    Actor* pBoss = Make("clone_boss", 1000, 1000, 3);
    Actor* pEnemy = Make("soldier", 5000, 1000, 1);
    ASSERT_TRUE(pBoss && pEnemy);
    CMobCloneController* pController = ControllerOf(*pBoss);
    ASSERT_NE(pController, nullptr);
    EXPECT_EQ(pController->GetCount(), 3);
    EXPECT_EQ(pController->GetTemplate(), 0u);
    EXPECT_EQ(Check(*pController, 1), 0);
    EXPECT_TRUE(pController->GetClones().empty());
    EXPECT_EQ(Check(*pController, 2), 1);
    ASSERT_EQ(pController->GetClones().size(), 3u);
    for (uint32_t hClone : pController->GetClones()) {
        auto* pClone = Mob::DynamicCast(FindObjectByID(hClone));
        ASSERT_NE(pClone, nullptr);
        EXPECT_EQ(pClone->GetDefinitionId(), K("clone_boss"));
        CMobCloneController* pOwn = ControllerOf(*pClone);
        ASSERT_NE(pOwn, nullptr);
        EXPECT_EQ(pOwn->GetTemplate(), pBoss->GetHandle());
        EXPECT_EQ(pOwn->GetCount(), 0);
    }
    // A clone dies; the enemy is still there: nothing is called up.
    auto* pDead = Mob::DynamicCast(FindObjectByID(pController->GetClones()[0]));
    pDead->SetStateBits(pDead->GetStateBits() | CMapObject::STATE_DEAD);
    EXPECT_EQ(Check(*pController, 3), 0);
    EXPECT_EQ(pController->GetClones().size(), 2u);
}

TEST_F(MobCloneControllerTest, NoTeamNoClones)
{
    m_pMap->GetFaction(3)->SetTeam(0);
    Actor* pBoss = Make("clone_boss", 1000, 1000, 3);
    Make("soldier", 5000, 1000, 1);
    CMobCloneController* pController = ControllerOf(*pBoss);
    ASSERT_NE(pController, nullptr);
    for (int t = 2; t < 6; ++t)
        EXPECT_EQ(Check(*pController, t), 0) << t;
    EXPECT_TRUE(pController->GetClones().empty());
}
