// Mission command posts: the site is beaten down to health 1 and never dies,
// is no target in phase 0 at health 1, offers no actions, shows its gauge
// only outside phase 0, and only such a site in phase 0 at health 1 is
// captured by its controller.
#include "Src/Game/Missions/MissionCommand.h"

#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Buildings/BuildingFixture.h"

namespace
{
// Counts the gauges shown and removed by kind.
class CommandPostGauges : public IWorkSubjects
{
public:
    void* CreateProgressDisplay(CMapObject&, const char* pszKind, CQVarObject&) override
    {
        m_vecKinds.emplace_back(pszKind);
        return &m_iRemoved;
    }
    void RemoveProgressDisplay(void* p) override
    {
        if (p == &m_iRemoved)
            ++m_iRemoved;
    }
    std::vector<std::string> m_vecKinds;
    int m_iRemoved = 0;
};

class MissionCommandTest : public BuildingFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        AddBuildingFiles(strData);
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/mission_command_test.dt",
                                   strData + "/db/test/mission_command_test.dt");
    }
    void SetUp() override
    {
        BuildingFixture::SetUp();
        IWorkSubjects::SetCurrent(&m_Gauges);
    }
    void TearDown() override
    {
        IWorkSubjects::SetCurrent(nullptr);
        BuildingFixture::TearDown();
    }
    // A site of faction 1 on a new deposit.
    CMissionCommandConstruction* Post(const char* pszId, double x, double y)
    {
        CMapObject::Create(K("Xenolite"), Vec3{Fx(x), Fx(y), TFixp{}}, 0, nullptr, "", nullptr, 0);
        CConstruction* pSite = CConstruction::Create(1, Vec3{Fx(x), Fx(y), TFixp{}},
                                                     &CMissionCommandConstruction::s_ClassRecord, K(pszId));
        return CMissionCommandConstruction::DynamicCast(pSite);
    }
    static bool Hit(Actor& kVictim, double dAmount)
    {
        TDamageInfo* pDamage = new TDamageInfo(nullptr, Fx(dAmount), CQSID(), nullptr);
        pDamage->AddRef();
        const bool bResult = kVictim.TakeDamage(pDamage);
        pDamage->Release();
        return bResult;
    }
    // The map's two passes of one step at the time; true while the site stays.
    bool Step(CConstruction& kSite, double dTime)
    {
        m_pMap->SetLogicTime(Fx(dTime));
        int iResult = kSite.UpdatePhase2(Fx(dTime));
        if (iResult < 4)
            iResult = kSite.UpdatePhase3(Fx(dTime));
        return iResult < 4;
    }

    CommandPostGauges m_Gauges;
};
}  // namespace

TEST_F(MissionCommandTest, TheSiteIsBeatenDownToOneAndNeverDies)
{
    CMissionCommandConstruction* pPost = Post("TestCommandPost", 2000, 2000);
    CMissionCommandConstruction* pPhased = Post("TestCommandPostPhased", 3000, 2000);
    ASSERT_NE(pPost, nullptr);
    ASSERT_NE(pPhased, nullptr);
    // One phase: the site starts and stays in phase 0; four: in phase 1.
    EXPECT_EQ(pPost->GetCurrentPhase(), 0);
    EXPECT_EQ(pPhased->GetCurrentPhase(), 1);
    for (CMissionCommandConstruction* pSite : {pPost, pPhased}) {
        EXPECT_TRUE(pSite->GetActions().empty());
        pSite->SetHealth(Fx(30));
        EXPECT_TRUE(pSite->IsTargetable());
        // 30 - 50 would be -20: the hit brings the health to 0, which the
        // result tells, and the site stands at 1.
        EXPECT_FALSE(Hit(*pSite, 50));
        EXPECT_EQ(pSite->GetCurHull(), FixpFromInt(1));
        EXPECT_FALSE(pSite->IsDead());
    }
    // At 1 the phase-0 site is no target and takes no further hit; in
    // another phase it is a normal target that still never dies.
    EXPECT_FALSE(pPost->IsTargetable());
    EXPECT_TRUE(pPhased->IsTargetable());
    EXPECT_TRUE(Hit(*pPost, 500));
    EXPECT_FALSE(Hit(*pPhased, 500));
    for (CMissionCommandConstruction* pSite : {pPost, pPhased}) {
        EXPECT_EQ(pSite->GetCurHull(), FixpFromInt(1));
        EXPECT_FALSE(pSite->IsDead());
        // The map keeps the site, which regains health as it grows.
        EXPECT_TRUE(Step(*pSite, 1));
        EXPECT_GT(pSite->GetCurHull(), FixpFromInt(1));
    }
    // A small hit above 1 is taken as the actor takes it.
    pPhased->SetHealth(Fx(30));
    EXPECT_TRUE(Hit(*pPhased, 10));
    EXPECT_EQ(pPhased->GetCurHull(), FixpFromInt(20));
}

TEST_F(MissionCommandTest, TheGaugeShowsOutsidePhaseZero)
{
    m_Services.m_iLocalSlot = 1;
    CMissionCommandConstruction* pPost = Post("TestCommandPost", 2000, 2000);
    ASSERT_NE(pPost, nullptr);
    EXPECT_FALSE(pPost->HasGauge());
    CMissionCommandConstruction* pPhased = Post("TestCommandPostPhased", 3000, 2000);
    ASSERT_NE(pPhased, nullptr);
    EXPECT_TRUE(pPhased->HasGauge());
    pPhased->InitModel(0);
    EXPECT_EQ(pPhased->GetCurrentPhase(), 0);
    EXPECT_FALSE(pPhased->HasGauge());
    pPhased->InitModel(2);
    EXPECT_TRUE(pPhased->HasGauge());
}

// The capture controller of each owner with an enemy soldier beside it.
TEST_F(MissionCommandTest, OnlyAPhaseZeroSiteAtHealthOneIsCaptured)
{
    struct TCase
    {
        const char* m_pszName;
        const char* m_pszOwner;
        int m_iPhase;          // -1: the phase the site starts in
        double m_dHealth;
        bool m_bCaptured;
    } const aCases[] = {
        {"phase 0 at 1", "TestCommandPost", -1, 1, true},
        {"phase 0 at 2", "TestCommandPost", -1, 2, false},
        {"phase 2 at 1", "TestCommandPostPhased", 2, 1, false},
        {"phase 0 of four at 1", "TestCommandPostPhased", 0, 1, true},
        {"a building at 1", "TestPost", -1, 1, false},
    };
    double x = 400;
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        x += 800;
        const std::string strOwner = c.m_pszOwner;
        Actor* pOwner = nullptr;
        if (strOwner == "TestPost") {
            pOwner = Make("TestPost", x, 2000, 1);
        } else {
            CMissionCommandConstruction* pSite = Post(c.m_pszOwner, x, 2000);
            if (pSite && c.m_iPhase >= 0)
                pSite->InitModel(c.m_iPhase);
            pOwner = pSite;
        }
        ASSERT_NE(pOwner, nullptr);
        const TClassRecord* pRecord = &CMissionCommandCaptureController::s_ClassRecord;
        CWorldObject::CController* pController = pOwner->FindController(pRecord);
        // The one-phase post brings its controller in its definition.
        EXPECT_EQ(pController != nullptr, strOwner == "TestCommandPost");
        if (!pController)
            pController = pOwner->CreateController(pRecord);
        auto* pCapture = CMissionCommandCaptureController::DynamicCast(pController);
        ASSERT_NE(pCapture, nullptr);
        pCapture->SetVar(K("capture_time"), fixp(Fx(1)));
        pCapture->SetVar(K("capture_radius"), fixp(Fx(300)));
        pCapture->SetVar(K("guard_radius"), fixp(Fx(500)));
        pOwner->SetHealth(Fx(c.m_dHealth));
        ASSERT_NE(Make("soldier", x + 100, 2000, 2), nullptr);
        for (double dTime : {5.0, 5.5, 6.0}) {
            m_pMap->SetLogicTime(Fx(dTime));
            EXPECT_EQ(pCapture->UpdatePhase2(0.0f), 0);
        }
        EXPECT_EQ(pOwner->GetFaction(), c.m_bCaptured ? 2 : 1);
    }
}
