// The construct order on a real construction site: the command pays and
// places the site on its deposit, hands it to the builder's program, whose
// build state follows the site's phases to its end, and the refund of a
// cancelled order gives the whole cost back; the humans' own build program
// raises a site with two technicians.
#include <algorithm>
#include <filesystem>
#include <string>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Actions/ActionKinds.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/Construction.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Actions/KindsFixture.h"
#include "tests/Game/Buildings/BuildingFixture.h"

namespace
{
class ConstructOrderTest : public KindsFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        KindsFixture::AddDataFiles(strData);
        AddBuildingFiles(strData);
        const std::string strTests = std::string(QUANDOR_TEST_DATA);
        std::filesystem::copy_file(strTests + "/buildings/construction_test.dt", strData + "/db/test/construction_test.dt");
        std::filesystem::copy_file(strTests + "/actors/construct_order.dt", strData + "/db/test/construct_order.dt");
    }
    void SetUp() override
    {
        KindsFixture::SetUp();
        // Real sites, not the fixture's fakes.
        IWorkSubjects::SetCurrent(nullptr);
        // The site reaches the program as its script table.
        Lua("function actors.Actor.PrgBuild(self, args) rec.h = args.h.h; rec.results = '';"
            " repeat local r = Work('build', args.h.h, -1) or 'none'; rec.results = rec.results .. r .. ' '"
            " until r ~= 'NEXT_PHASE'; rec.r = 'done'; self:Sleep() end");
    }
    CFaction* Faction(int i) { return dynamic_cast<CFaction*>(m_pMap->GetFaction(static_cast<uint8_t>(i))); }
    static CConstruction* SiteOf(uint32_t h)
    {
        CMapObject* p = h ? CMapObject::DynamicCast(FindObjectByID(h)) : nullptr;
        return p && !(p->GetStateBits() & CMapObject::STATE_DEAD) ? CastToConstruction(p) : nullptr;
    }
    int Towers()
    {
        int n = 0;
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, &Building::s_ClassRecord, false);
        while (CMapObject* p = it.Next())
            if (Building* b = CastToBuilding(p); b && !(b->GetStateBits() & CMapObject::STATE_DEAD) &&
                                                 b->GetDefinition() && b->GetDefinition()->m_kId == K("TestSiteTower"))
                ++n;
        return n;
    }
    // The command at the point; the new site's handle, 0 when refused.
    uint32_t Order(Actor* pBuilder, double x, double y)
    {
        CAction* pRaise = pBuilder->FindAction(K("RaiseTower"));
        if (!pRaise)
            return 0;
        CQVarList* pParams = new CQVarList;
        pParams->AddRef();
        CQVarObject::SetXPoint3(Fx(x), Fx(y), Fx(0), *pParams, K("pt"));
        CQDeterministic::Enter();
        const bool bDone = pRaise->Execute(pParams);
        CQDeterministic::Leave();
        int_ kHandle;
        const uint32_t h = bDone && pParams->GetVar(K("h"), kHandle) ? static_cast<uint32_t>(kHandle.m_iValue) : 0u;
        pParams->Release();
        return h;
    }
    void Deposit(double x, double y)
    {
        CMapObject::Create(K("Xenolite"), Vec3{Fx(x), Fx(y), TFixp{}}, 0, nullptr, "", nullptr, 0);
    }
    // The actors' step, then the site's two passes; a site that ends is
    // destroyed as the map would.
    void StepWithSite(int iStep, uint32_t hSite)
    {
        Step(iStep);
        CConstruction* pSite = SiteOf(hSite);
        if (!pSite)
            return;
        const TFixp xNow = FixpFromInt(iStep) / FixpFromInt(20);
        CQDeterministic::Enter();
        int iResult = pSite->UpdatePhase2(xNow);
        if (iResult < 4)
            iResult = pSite->UpdatePhase3(xNow);
        if (iResult >= 4)
            DestroyMapObject(pSite);
        CQDeterministic::Leave();
    }
};
}  // namespace

TEST_F(ConstructOrderTest, TheOrderPlacesASiteThatTheBuildersProgramRaises)
{
    Faction(1)->GetRes().m_iRes = 1000;
    Actor* pBuilder = Make("towerbuilder", 1000, 1000, 1);
    ASSERT_NE(pBuilder, nullptr);
    s_pWorker = pBuilder;
    // No deposit there: refused, and the cost comes back.
    EXPECT_EQ(Order(pBuilder, 1500, 1000), 0u);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000);
    Deposit(1500, 1000);
    m_pMap->SetLogicTime(Fx(0));
    const uint32_t hSite = Order(pBuilder, 1500, 1000);
    CConstruction* pSite = SiteOf(hSite);
    ASSERT_NE(pSite, nullptr);
    EXPECT_EQ(pSite->GetDefinition()->m_kId, K("TestSiteTower"));
    EXPECT_EQ(pSite->GetFaction(), 1);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 900);
    EXPECT_EQ(Rec("h"), std::to_string(hSite));
    EXPECT_EQ(pBuilder->GetLuaController(true)->GetProgram(), K("PrgBuild"));
    EXPECT_TRUE(pSite->IsBuilderOf(*pBuilder));
    // The site takes its building time (10 s); the builder's state ends with
    // it, after a new phase each time the site changed its look.
    int iStep = 1;
    for (; iStep <= 260 && Rec("r") != "done"; ++iStep)
        StepWithSite(iStep, hSite);
    EXPECT_EQ(Rec("r"), "done");
    const std::string strResults = Rec("results");
    EXPECT_GE(strResults.size(), std::string("NEXT_PHASE FINISHED ").size()) << strResults;
    EXPECT_EQ(strResults.substr(strResults.size() - 9), "FINISHED ") << strResults;
    for (size_t uAt = 0; uAt + 9 < strResults.size(); uAt += 11)
        EXPECT_EQ(strResults.substr(uAt, 11), "NEXT_PHASE ") << strResults;
    // 10 s at 20 steps a second: the site is full at step 200, the builder
    // hears it at its next step.
    EXPECT_GE(iStep, 201);
    EXPECT_LE(iStep, 203);
    for (int i = 0; i < 5 && SiteOf(hSite); ++i, ++iStep)
        StepWithSite(iStep, hSite);
    EXPECT_EQ(SiteOf(hSite), nullptr);
    EXPECT_EQ(Towers(), 1);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 900);
}

// "Stop" and the cancel command refund a site through one call: a real site
// gives its whole cost back once, whatever its progress.
TEST_F(ConstructOrderTest, ARefundedOrderGivesTheWholeCostBack)
{
    Faction(1)->GetRes().m_iRes = 1000;
    Actor* pBuilder = Make("towerbuilder", 1000, 1000, 1);
    ASSERT_NE(pBuilder, nullptr);
    s_pWorker = pBuilder;
    Deposit(1500, 1000);
    m_pMap->SetLogicTime(Fx(0));
    const uint32_t hSite = Order(pBuilder, 1500, 1000);
    ASSERT_NE(SiteOf(hSite), nullptr);
    for (int iStep = 1; iStep <= 60; ++iStep)
        StepWithSite(iStep, hSite);
    CConstruction* pSite = SiteOf(hSite);
    ASSERT_NE(pSite, nullptr);
    EXPECT_GT(pSite->GetCurPower(), TFixp{});
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 900);
    RefundConstructionSite(*pSite);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000);
}

// A building placed on a host targets the first host of that definition
// within the sticky radius of the point; without one the target is
// unavailable.
TEST_F(ConstructOrderTest, AHostedBuildingTargetsItsHostNearThePoint)
{
    Actor* pPlanter = Make("hutplanter", 1000, 1000, 1);
    ASSERT_NE(pPlanter, nullptr);
    CAction* pBuild = pPlanter->FindAction(K("BuildHostedHut"));
    ASSERT_NE(pBuild, nullptr);
    // The cursor on the ground at the point, over no object.
    m_Actions.m_bCursorOnGround = true;
    m_Actions.m_kCursorPoint = Vec3{Fx(2000), Fx(2000), Fx(0)};
    m_Actions.m_hCursorObject = 0;
    pBuild->UpdateTargeting();
    EXPECT_FALSE(pBuild->IsTargetAvailable());
    EXPECT_EQ(pBuild->GetTargetHandle(), 0u);
    Actor* pFar = Make("shell", 2400, 2000, 0);
    ASSERT_NE(pFar, nullptr);
    pBuild->UpdateTargeting();
    EXPECT_FALSE(pBuild->IsTargetAvailable());
    Actor* pNear = Make("shell", 2200, 2000, 0);
    ASSERT_NE(pNear, nullptr);
    pBuild->UpdateTargeting();
    EXPECT_TRUE(pBuild->IsTargetAvailable());
    EXPECT_EQ(pBuild->GetTargetHandle(), pNear->CMapObject::GetHandle());
    EXPECT_EQ(pBuild->GetTargetPoint().x, Fx(2000));
    // A building without a host keeps the object under the cursor.
    Actor* pBuilder = Make("towerbuilder", 1000, 1000, 1);
    CAction* pRaise = pBuilder->FindAction(K("RaiseTower"));
    ASSERT_NE(pRaise, nullptr);
    m_Actions.m_hCursorObject = pFar->CMapObject::GetHandle();
    pRaise->UpdateTargeting();
    EXPECT_EQ(pRaise->GetTargetHandle(), pFar->CMapObject::GetHandle());
}

namespace
{
// The humans' own build program on a real site, run by two technicians of
// the default data.
class TechnicianBuildProgramTest : public ConstructOrderTest
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ConstructOrderTest::AddDataFiles(strData);
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/db/";
        std::filesystem::copy_file(strRepository + "units/humans/technician.dt", strData + "/db/test/technician.dt");
        std::filesystem::create_directories(strData + "/db/scripts/actors");
        for (const char* pszFile : {"actor.lua", "unit.lua", "humans.lua"})
            std::filesystem::copy_file(strRepository + "scripts/actors/" + pszFile,
                                       strData + "/db/scripts/actors/" + pszFile,
                                       std::filesystem::copy_options::skip_existing);
    }
    void SetUp() override
    {
        ConstructOrderTest::SetUp();
        // The walk to a spot is counted, not made.
        Lua("rec.walks = 0; actors.Actor.MoveTo = function(self, t) rec.walks = rec.walks + 1 end");
    }
    static void Build(Actor* pBuilder, uint32_t hSite)
    {
        CQVarList* pArgs = new CQVarList;
        pArgs->AddRef();
        pArgs->SetVar(K("h"), int_(static_cast<int>(hSite)));
        pBuilder->RunProgram(K("PrgBuild"), pArgs);
        pArgs->Release();
    }
};
}  // namespace

// Phases 1 to 3 take 35, 30 and 35 % of the 10 s. The two start on spots
// of their own; each new phase sends each to a new spot, and they build on
// until the site completes in its time; then they go back to idling.
TEST_F(TechnicianBuildProgramTest, TwoTechniciansRaiseASiteThroughItsPhases)
{
    Faction(1)->GetRes().m_iRes = 1000;
    Actor* pFirst = Make("Technician", 1000, 1000, 1);
    Actor* pSecond = Make("Technician", 1000, 1200, 1);
    ASSERT_TRUE(pFirst && pSecond);
    Deposit(1500, 1000);
    m_pMap->SetLogicTime(Fx(0));
    CConstruction* pSite = CConstruction::Create(1, Vec3{Fx(1500), Fx(1000), Fx(0)}, nullptr, K("TestSiteTower"));
    ASSERT_NE(pSite, nullptr);
    const uint32_t hSite = pSite->GetHandle();
    ASSERT_EQ(pSite->GetCurrentPhase(), 1);
    ASSERT_EQ(pSite->GetSpots().size(), 4u);
    Build(pFirst, hSite);
    Build(pSecond, hSite);
    StepWithSite(1, hSite);
    const auto& vecSpots = pSite->GetSpots();
    EXPECT_EQ(std::count_if(vecSpots.begin(), vecSpots.end(),
                            [](const CConstruction::TBuildSpot& s) { return s.m_bOccupied; }),
              2);
    EXPECT_EQ(Rec("walks"), "2");
    int iStep = 2;
    int iLastPhase = 1;
    for (; iStep <= 260 && SiteOf(hSite); ++iStep) {
        StepWithSite(iStep, hSite);
        if (CConstruction* p = SiteOf(hSite)) {
            iLastPhase = std::max(iLastPhase, p->GetCurrentPhase());
            for (Actor* pBuilder : {pFirst, pSecond})
                EXPECT_TRUE(p->IsBuilderOf(*pBuilder)) << iStep;
        }
    }
    EXPECT_EQ(iLastPhase, 3);
    // At least one new spot each for each of the two new phases.
    EXPECT_GE(std::stoi(Rec("walks")), 6);
    EXPECT_EQ(SiteOf(hSite), nullptr);
    EXPECT_EQ(Towers(), 1);
    // 10 s at 20 steps a second, and the ready step after it.
    EXPECT_GE(iStep, 201);
    EXPECT_LE(iStep, 205);
    for (int i = 0; i < 3; ++i, ++iStep)
        Step(iStep);
    for (Actor* p : {pFirst, pSecond})
        EXPECT_EQ(p->GetLuaController(true)->GetProgram(), K("PrgIdle"));
}
