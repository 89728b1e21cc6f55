// The computer players' registry: sectors, regions and their unit lists as
// objects start, move and end, covered regions, and the assignment of a
// faction's military units.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/SyncLog.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Presentation/CGameObjectServices.h"
#include "engine/scene/NiNode.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/AI/AIFixture.h"
#include "tests/TestLogChannel.h"

namespace
{
bool AIListHolds(const std::vector<GIRL*>* pList, const GIRL* pRegion)
{
    return pList && std::find(pList->begin(), pList->end(), pRegion) != pList->end();
}

bool AIHoldsUnit(const GIRL& kRegion, const Actor* pActor)
{
    return std::count(kRegion.m_vecUnits.begin(), kRegion.m_vecUnits.end(), pActor->GetHandle()) == 1;
}

class AIRegistryTest : public AIFixture
{
protected:
    void StartAt(int iFaction, double x, double y)
    {
        m_pMap->GetFaction(static_cast<uint8_t>(iFaction))->SetStartPos(Vec3{Fx(x), Fx(y), Fx(0)});
    }
    GIRL* RegionOf(Actor* pActor) { return m_pRegistry->FindGIRLOfObject(*pActor); }
};
} // namespace

TEST(AIRegistrySectors, TableOfAMapOf64By48Cells)
{
    CMap* pMap = new CMap;
    pMap->AddRef();
    ASSERT_TRUE(pMap->AllocTerrainArrays(16, 64, 48));
    {
        GAI kRegistry(*pMap);
        kRegistry.Init();
        EXPECT_EQ(kRegistry.GetWidth(), 16);
        EXPECT_EQ(kRegistry.GetHeight(), 12);
        int x = 0, y = 0;
        EXPECT_FALSE(kRegistry.SectorOf(Vec3{Fx(12850), Fx(100), Fx(0)}, x, y));
        EXPECT_TRUE(kRegistry.SectorOf(Vec3{Fx(12799), Fx(9599), Fx(0)}, x, y));
        EXPECT_EQ(x, 15);
        EXPECT_EQ(y, 11);
        EXPECT_FALSE(kRegistry.SectorOf(Vec3{Fx(100), Fx(9600), Fx(0)}, x, y));
        // Truncation toward zero: -799 lies in sector 0.
        EXPECT_TRUE(kRegistry.SectorOf(Vec3{Fx(-799), Fx(0), Fx(0)}, x, y));
        EXPECT_EQ(x, 0);
        EXPECT_EQ(kRegistry.GetSectorList(16, 0, true), nullptr);
        EXPECT_EQ(kRegistry.GetSectorList(3, 3, false), nullptr);
        EXPECT_NE(kRegistry.GetSectorList(3, 3, true), nullptr);
        EXPECT_EQ(GAI::Of(pMap), &kRegistry);
    }
    EXPECT_EQ(GAI::Of(pMap), nullptr);
    pMap->Release();
}

TEST_F(AIRegistryTest, DepositRegionCoversTheSectorsWithinEight)
{
    Actor* pDeposit = Make("Xenolite", 1000, 1000, 0);
    ASSERT_NE(pDeposit, nullptr);
    GIRL* pRegion = RegionOf(pDeposit);
    ASSERT_NE(pRegion, nullptr);
    EXPECT_EQ(pRegion->m_iType, GIRL::TYPE_RESOURCE);
    EXPECT_EQ(pRegion->m_uId, 1u);
    EXPECT_EQ(pRegion->m_kTarget.m_kPoint.x, Fx(1200));
    EXPECT_EQ(pRegion->m_kTarget.m_kPoint.y, Fx(1200));
    EXPECT_EQ(pRegion->m_kTarget.m_kPoint.z, Fx(0));
    EXPECT_EQ(pRegion->GetRadius(), Fx(6400));
    EXPECT_EQ(std::string(pRegion->ToText().GetText()),
              "[1] Resource Xenolite(" + std::to_string(pDeposit->GetHandle()) + ")");
    // (x - 1)^2 + (y - 1)^2 < 64, worked by hand at the circle's edge.
    struct TCell
    {
        int x, y;
        bool bCovered;
    } const aCells[] = {{1, 1, true}, {0, 0, true}, {1, 8, true}, {1, 9, false}, {9, 1, false},
                        {6, 6, true}, {7, 6, true}, {7, 7, false}, {8, 4, true}, {15, 15, false}};
    for (const TCell& c : aCells)
        EXPECT_EQ(AIListHolds(m_pRegistry->GetSectorList(c.x, c.y, false), pRegion), c.bCovered)
            << c.x << "," << c.y;
    int nListed = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            nListed += AIListHolds(m_pRegistry->GetSectorList(x, y, false), pRegion) ? 1 : 0;
    // Lattice points with dx, dy in -1..7 (the table's lower edge cuts the
    // rest), counted by hand row by row, dy = -1..7: 9 9 9 9 9 8 8 7 5.
    EXPECT_EQ(nListed, 73);
    End(pDeposit);
    EXPECT_EQ(m_pRegistry->FindGIRL(1), nullptr);
    EXPECT_FALSE(AIListHolds(m_pRegistry->GetSectorList(1, 1, false), pRegion));
}

TEST_F(AIRegistryTest, UnitsJoinAndLeaveTheRegionsOfTheirSector)
{
    Actor* pInside = Make("Grunt", 700, 700, 1);
    Actor* pDeposit = Make("Xenolite", 1000, 1000, 0);
    Actor* pFar = Make("Grunt", 10000, 10000, 1);
    Actor* pBeast = Make("walker", 900, 900, 1);   // no unit: not counted
    ASSERT_TRUE(pInside && pDeposit && pFar && pBeast);
    GIRL& kRegion = *RegionOf(pDeposit);
    // The region found the unit that stood there before it.
    EXPECT_TRUE(AIHoldsUnit(kRegion, pInside));
    EXPECT_FALSE(AIHoldsUnit(kRegion, pFar));
    EXPECT_EQ(std::count(kRegion.m_vecUnits.begin(), kRegion.m_vecUnits.end(), pBeast->GetHandle()), 0);
    // A unit made inside after the region joins it once.
    Actor* pLate = Make("Farmer", 1500, 1500, 2);
    ASSERT_NE(pLate, nullptr);
    EXPECT_TRUE(AIHoldsUnit(kRegion, pLate));
    // Moves inside one sector change nothing; across the circle's edge they
    // add and remove.
    pFar->SetPos(Vec3{Fx(10100), Fx(10100), Fx(0)});
    EXPECT_FALSE(AIHoldsUnit(kRegion, pFar));
    pFar->SetPos(Vec3{Fx(2500), Fx(2500), Fx(0)});
    EXPECT_TRUE(AIHoldsUnit(kRegion, pFar));
    pFar->SetPos(Vec3{Fx(2600), Fx(2600), Fx(0)});
    EXPECT_TRUE(AIHoldsUnit(kRegion, pFar));
    pInside->SetPos(Vec3{Fx(8000), Fx(8000), Fx(0)});
    EXPECT_FALSE(AIHoldsUnit(kRegion, pInside));
    End(pLate);
    ASSERT_EQ(kRegion.m_vecUnits.size(), 1u);
    EXPECT_EQ(kRegion.m_vecUnits[0], pFar->GetHandle());
}

TEST_F(AIRegistryTest, ForcesAndDistanceToBase)
{
    StartAt(1, 400, 400);
    Actor* pHome = Make("ControlTower", 400, 400, 1);
    Actor* pRelic = Make("Relic", 4400, 400, 0);
    Make("Grunt", 600, 600, 1);         // own military 50
    Make("Grunt40", 700, 700, 2);       // enemy military 40
    Make("Farmer", 800, 800, 2);        // enemy civilian 10
    Make("Bunker", 900, 900, 2);        // enemy building 20
    ASSERT_TRUE(pHome && pRelic);
    GIRL& kHome = *RegionOf(pHome);
    EXPECT_EQ(kHome.m_iType, GIRL::TYPE_HOME);
    EXPECT_EQ(std::string(kHome.ToText().GetText()), "[1] Home of 1");
    TForces kEnemies, kOwn, kE2, kO2;
    m_pRegistry->EvaluateForces(kHome, 1, kEnemies, kOwn, kE2, kO2);
    EXPECT_EQ(kEnemies.aEntries[0].iCount, 3);
    EXPECT_EQ(kEnemies.aEntries[0].xStrength, Fx(70));
    EXPECT_EQ(kEnemies.aEntries[1].xStrength, Fx(10));
    EXPECT_EQ(kEnemies.aEntries[2].xStrength, Fx(40));
    EXPECT_EQ(kEnemies.aEntries[4].xStrength, Fx(20));
    // Own: the grunt and the tower itself (2000 / 200).
    EXPECT_EQ(kOwn.aEntries[0].iCount, 2);
    EXPECT_EQ(kOwn.aEntries[2].xStrength, Fx(50));
    EXPECT_EQ(kOwn.aEntries[4].xStrength, Fx(10));
    EXPECT_EQ(kE2.aEntries[0].iCount, 0);
    // A faction without a team counts nothing.
    m_pMap->GetFaction(2)->SetTeam(0);
    m_pRegistry->EvaluateForces(kHome, 1, kEnemies, kOwn, kE2, kO2);
    EXPECT_EQ(kEnemies.aEntries[0].iCount, 0);
    // Distances from (400, 400): the home's point (400, 400) gives 0; the
    // artifact's (4400, 400) 4000, twice; a home of a faction 1 moved away
    // a quarter; no faction 1000000.
    EXPECT_EQ(m_pRegistry->DistanceToBase(kHome, 1), 0);
    EXPECT_EQ(m_pRegistry->DistanceToBase(*RegionOf(pRelic), 1), 8000);
    StartAt(1, 400, 4400);
    EXPECT_EQ(m_pRegistry->DistanceToBase(kHome, 1), 1000);
    EXPECT_EQ(m_pRegistry->DistanceToBase(kHome, 0), 1000000);
}

TEST_F(AIRegistryTest, TheLargerHandleOfTwoHomesInASectorIsCovered)
{
    StartAt(1, 6000, 6000);
    Actor* pFirst = Make("ControlTower", 6100, 6100, 2);
    Actor* pSecond = Make("Temple", 6300, 6300, 3);
    Actor* pGrunt = Make("Grunt", 6000, 6000, 1);
    ASSERT_TRUE(pFirst && pSecond && pGrunt);
    ASSERT_LT(pFirst->GetHandle(), pSecond->GetHandle());
    EXPECT_FALSE(m_pRegistry->IsCovered(*RegionOf(pFirst)));
    EXPECT_TRUE(m_pRegistry->IsCovered(*RegionOf(pSecond)));
    // A deposit beside them: a lower type covers it as well.
    Actor* pDeposit = Make("Xenolite", 6200, 6200, 0);
    EXPECT_TRUE(m_pRegistry->IsCovered(*RegionOf(pDeposit)));
    m_pRegistry->AssignUnits(1);
    // The only record is the enemy home: minimum 250 above the 50 at hand,
    // assigned as the first record all the same.
    EXPECT_EQ(pGrunt->GetAssignedRegion(), RegionOf(pFirst)->m_uId);
}

// A dying actor takes a new handle; the registry still knows it by the old
// one. Its region goes when it dies (a stale one would cover the home built
// next to it), and it leaves the unit lists of the regions around it.
TEST_F(AIRegistryTest, ADeadHomeLeavesNoRegionToCoverTheNextOne)
{
    StartAt(1, 6000, 6000);
    Actor* pFirst = Make("ControlTower", 6100, 6100, 2);
    Actor* pSecond = Make("ControlTower", 6300, 6300, 2);
    Actor* pGuard = Make("Grunt", 6200, 6200, 2);
    Actor* pGrunt = Make("Grunt", 6000, 6000, 1);
    ASSERT_TRUE(pFirst && pSecond && pGuard && pGrunt);
    GIRL* pFirstRegion = RegionOf(pFirst);
    ASSERT_NE(pFirstRegion, nullptr);
    const uint32_t uFirstId = pFirstRegion->m_uId;
    const uint32_t uSecondId = RegionOf(pSecond)->m_uId;
    ASSERT_TRUE(m_pRegistry->IsCovered(*RegionOf(pSecond)));
    ASSERT_TRUE(AIHoldsUnit(*RegionOf(pSecond), pGuard));
    const uint32_t uGuard = pGuard->GetHandle();

    pFirst->Die();
    pGuard->Die();
    EXPECT_EQ(m_pRegistry->FindGIRL(uFirstId), nullptr);
    EXPECT_FALSE(AIListHolds(m_pRegistry->GetSectorList(7, 7, false), pFirstRegion));
    GIRL* pSecondRegion = m_pRegistry->FindGIRL(uSecondId);
    ASSERT_NE(pSecondRegion, nullptr);
    EXPECT_FALSE(m_pRegistry->IsCovered(*pSecondRegion));
    EXPECT_EQ(std::count(pSecondRegion->m_vecUnits.begin(), pSecondRegion->m_vecUnits.end(), uGuard), 0);
    // The grunt is sent to the home left standing.
    m_pRegistry->AssignUnits(1);
    EXPECT_EQ(pGrunt->GetAssignedRegion(), uSecondId);
}

// The game's own object services carry the objects' starts, moves and ends
// to the registry, as the test's services do.
TEST_F(AIRegistryTest, TheGameObjectServicesReachTheRegistry)
{
    CGameObjectServices kGame;
    IGameObjectServices::SetCurrent(&kGame);
    Actor* pDeposit = Make("Xenolite", 1000, 1000, 0);
    Actor* pGrunt = Make("Grunt", 9000, 9000, 1);
    ASSERT_TRUE(pDeposit && pGrunt);
    GIRL* pRegion = RegionOf(pDeposit);
    ASSERT_NE(pRegion, nullptr);
    const uint32_t uId = pRegion->m_uId;
    EXPECT_FALSE(AIHoldsUnit(*pRegion, pGrunt));
    pGrunt->SetPos(Vec3{Fx(1100), Fx(1100), Fx(0)});
    EXPECT_TRUE(AIHoldsUnit(*pRegion, pGrunt));
    End(pDeposit);
    EXPECT_EQ(m_pRegistry->FindGIRL(uId), nullptr);
    IGameObjectServices::SetCurrent(&m_AIServices);
}

TEST_F(AIRegistryTest, OneRecruitIsFirmForTheFirstRegionAndTheSecondIsPassedOver)
{
    StartAt(1, 400, 400);
    Actor* pNear = Make("Relic", 1200, 1200, 0);      // sector (1, 1)
    Actor* pFarRelic = Make("Relic", 10000, 10000, 0); // sector (12, 12)
    Make("Grunt40", 1300, 1300, 2);                   // minimum 40 at the first
    Make("Grunt30", 10100, 10100, 2);                 // minimum 30 at the second
    Actor* pRecruit = Make("Grunt", 9000, 9000, 1);   // strength 50
    ASSERT_TRUE(pNear && pFarRelic && pRecruit);
    m_pRegistry->AssignUnits(1);
    EXPECT_EQ(pRecruit->GetAssignedRegion(), RegionOf(pNear)->m_uId);
}

TEST_F(AIRegistryTest, BuildingsOnlyRegionAssignsWithoutTakingAndALaterIdWins)
{
    StartAt(1, 400, 400);
    Actor* pNear = Make("Relic", 1200, 1200, 0);
    Make("Bunker", 1300, 1300, 2);                     // minimum 0, maximum 1
    Actor* pRecruit = Make("Grunt", 1500, 1500, 1);
    Actor* pOther = Make("Grunt", 3000, 3000, 1);
    ASSERT_TRUE(pNear && pRecruit && pOther);
    m_pRegistry->AssignUnits(1);
    // The nearest recruit only (the maximum is reached at once).
    EXPECT_EQ(pRecruit->GetAssignedRegion(), RegionOf(pNear)->m_uId);
    EXPECT_EQ(pOther->GetAssignedRegion(), 0u);
    Actor* pFarRelic = Make("Relic", 10000, 10000, 0);
    Make("Grunt30", 10100, 10100, 2);                  // minimum 30 <= 100 left
    m_pRegistry->AssignUnits(1);
    // The near region again gives pRecruit its id, loose. The far one then
    // (minimum 30, maximum 90) takes its nearest, pOther, firm (0 < 30),
    // and pRecruit loose (50 < 90 still open): the later id wins.
    EXPECT_EQ(pOther->GetAssignedRegion(), RegionOf(pFarRelic)->m_uId);
    EXPECT_EQ(pRecruit->GetAssignedRegion(), RegionOf(pFarRelic)->m_uId);
}

TEST_F(AIRegistryTest, HomesWeighTheirMinimums)
{
    // Own home with an enemy military of 40: minimum 80, maximum 120; an
    // enemy home without defenders: minimum 250, maximum 2000.
    StartAt(1, 400, 400);
    Actor* pOwnHome = Make("ControlTower", 400, 400, 1);
    Make("Grunt40", 500, 500, 2);
    Actor* pEnemyHome = Make("Temple", 12000, 12000, 2);
    Actor* pA = Make("Grunt", 300, 300, 1);
    Actor* pB = Make("Grunt", 350, 350, 1);
    Actor* pC = Make("Grunt", 11000, 11000, 1);
    Actor* pD = Make("Grunt", 11100, 11100, 1);
    ASSERT_TRUE(pOwnHome && pEnemyHome && pA && pB && pC && pD);
    m_pRegistry->AssignUnits(1);
    // Own home first (a quarter of 0): pB and pA are firm (0 < 80, 50 <
    // 80), then pC loose (100 < 120), and 150 ends the walk before pD.
    const uint32_t uOwn = RegionOf(pOwnHome)->m_uId;
    EXPECT_EQ(pB->GetAssignedRegion(), uOwn);
    EXPECT_EQ(pA->GetAssignedRegion(), uOwn);
    EXPECT_EQ(pC->GetAssignedRegion(), uOwn);
    // 100 left < 250: the enemy home is passed over.
    EXPECT_EQ(pD->GetAssignedRegion(), 0u);
    EXPECT_NE(RegionOf(pEnemyHome), nullptr);
}

TEST_F(AIRegistryTest, NoMilitaryWritesNoLogLine)
{
    static std::string s_strNet;
    StartAt(1, 400, 400);
    Make("Relic", 1200, 1200, 0);
    Make("Farmer", 1300, 1300, 1);
    Actor* pGrunt = nullptr;
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    ApplySyncLogSwitches(true, true, false, false);
    const TLogConsolePrint pfnOld = LogSetConsolePrint([](const char* pszLine) { s_strNet += pszLine; });
    {
        TestLogChannel kLog("NET", "ai_registry_net.log", true);
        s_strNet.clear();
        m_pRegistry->AssignUnits(1);
        EXPECT_EQ(s_strNet, "");
        pGrunt = Make("Grunt", 1300, 1300, 1);
        s_strNet.clear();
        m_pRegistry->AssignUnits(1);
    }
    LogSetConsolePrint(pfnOld);
    ResetSyncLogSwitches();
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
    ASSERT_NE(pGrunt, nullptr);
    // The region has no enemies: maximum 0, nothing assigned.
    EXPECT_NE(s_strNet.find("AI 1 AssignUnits start ..."), std::string::npos) << s_strNet;
    EXPECT_NE(s_strNet.find("AI 1 AssignUnits: GIRLs: 1, recruits: 1/1, eval: 50/50"), std::string::npos)
        << s_strNet;
    EXPECT_EQ(pGrunt->GetAssignedRegion(), 0u);
}

// Homes, deposits, artifacts and units of three factions at drawn places,
// units moved about, then both factions' assignments: every region's list,
// priorities, cover and enemy strength, and every unit's region.
TEST_F(AIRegistryTest, AssignmentRecordForEveryBuild)
{
    DeterminismDraw kDraw(127);
    auto Coordinate = [&kDraw]() {
        const auto [iWhole, iFraction] = kDraw.WholeAndFraction(6000);
        return FixpFromInt(6400 + iWhole) + FixpFromInt(iFraction) / FixpFromInt(32768);
    };
    auto Place = [&](const char* pszId, int iFaction) {
        const TFixp x = Coordinate();
        const TFixp y = Coordinate();
        return Make(pszId, FixpToDouble(x), FixpToDouble(y), iFaction);
    };
    for (int iFaction = 1; iFaction <= 2; iFaction++) {
        const TFixp x = Coordinate();
        const TFixp y = Coordinate();
        m_pMap->GetFaction(static_cast<uint8_t>(iFaction))->SetStartPos(Vec3{x, y, Fx(0)});
    }
    Place("ControlTower", 1);
    Place("Temple", 2);
    for (int i = 0; i < 4; i++)
        Place("Xenolite", 0);
    Place("Relic", 0);
    Place("Relic", 0);
    static const char* const s_apszUnits[] = {"Grunt", "Grunt40", "Grunt30", "Farmer", "Bunker"};
    std::vector<Actor*> vecUnits;
    for (int i = 0; i < 30; i++) {
        const int iKind = kDraw.Next() % 5;
        const int iFaction = 1 + kDraw.Next() % 3;
        vecUnits.push_back(Place(s_apszUnits[iKind], iFaction));
        ASSERT_NE(vecUnits.back(), nullptr);
    }
    for (int i = 0; i < 20; i++) {
        Actor* pUnit = vecUnits[static_cast<size_t>(kDraw.Next() % 30)];
        const TFixp x = Coordinate();
        const TFixp y = Coordinate();
        pUnit->SetPos(Vec3{x, y, Fx(0)});
    }
    m_pRegistry->AssignUnits(1);
    m_pRegistry->AssignUnits(2);
    DeterminismRecord kRecord;
    for (const auto& [uId, pRegion] : m_pRegistry->GetRegions()) {
        TForces kEnemies, kOwn, kE2, kO2;
        m_pRegistry->EvaluateForces(*pRegion, 1, kEnemies, kOwn, kE2, kO2);
        kRecord.Add("region", static_cast<int>(uId));
        kRecord.Add("units", static_cast<int>(pRegion->m_vecUnits.size()));
        kRecord.Add("priority1", m_pRegistry->DistanceToBase(*pRegion, 1));
        kRecord.Add("priority2", m_pRegistry->DistanceToBase(*pRegion, 2));
        kRecord.Add("covered", m_pRegistry->IsCovered(*pRegion) ? 1 : 0);
        kRecord.Add("enemies", kEnemies.aEntries[0].xStrength.m_uBits);
        kRecord.Add("own", kOwn.aEntries[0].xStrength.m_uBits);
    }
    for (Actor* pUnit : vecUnits)
        kRecord.Add("assigned", static_cast<int>(pUnit->GetAssignedRegion()));
    EXPECT_EQ(m_pRegistry->GetRegions().size(), 8u);
    WriteDeterminism(kRecord);
}

// The developer view replaces the "__GIRLs" node below the map's root only
// while its switch is on; it changes no region.
TEST_F(AIRegistryTest, DebugViewFollowsTheSwitch)
{
    NiNode* pRoot = new NiNode;
    m_pMap->SetSceneRoot(BaseMap::ROOT_MAP, pRoot);
    // Held here, so that the replaced node is not freed and reused.
    RefPtr<NiNode> spMarker = new NiNode;
    NiNode* pMarker = spMarker;
    pMarker->SetName("__GIRLs");
    pRoot->AttachChild(pMarker);
    Make("Xenolite", 1000, 1000, 0);
    EXPECT_EQ(pRoot->GetAt(0), pMarker);
    GAI::SetDebugView(true);
    Actor* pHome = Make("ControlTower", 5000, 5000, 1);
    GAI::SetDebugView(false);
    ASSERT_NE(pHome, nullptr);
    NiNode* pView = DynamicCast<NiNode>(pRoot->GetObjectByName("__GIRLs"));
    ASSERT_NE(pView, nullptr);
    EXPECT_NE(pView, pMarker);
    // A quad and two border lines for each of the 16 x 16 sectors.
    EXPECT_EQ(pView->GetChildCount(), 16u * 16u * 3u);
    EXPECT_EQ(m_pRegistry->GetRegions().size(), 2u);
    float af[3];
    m_pRegistry->GetTypeColour(m_pRegistry->GetSectorList(6, 6, false), nullptr, af);
    EXPECT_EQ(af[0], 0.5f);   // the home's colour over the deposit's
    EXPECT_EQ(af[1], 0.0f);
    m_pRegistry->GetTypeColour(nullptr, nullptr, af);
    EXPECT_EQ(af[2], 0.5f);   // no region: grey
    m_pMap->SetSceneRoot(BaseMap::ROOT_MAP, nullptr);
}

// The enemy choice's region pass reads the registry: the regions of the
// owner's sector, or its own region while that covers the sector.
TEST_F(AIRegistryTest, EnemyChoiceLooksAtTheUnitsOfTheRegions)
{
    Actor* pDeposit = Make("Xenolite", 1000, 1000, 0);
    Actor* pFarRelic = Make("Relic", 10000, 10000, 0);
    Actor* pOwner = Make("Grunt", 1100, 1100, 1);
    Actor* pEnemy = Make("Grunt", 1500, 1500, 2);
    ASSERT_TRUE(pDeposit && pFarRelic && pOwner && pEnemy);
    CTargetList* pList = pOwner->GetTargetList(true);
    const Vec3 kCentre = pOwner->GetPosition();
    const TFixp xRegions = FixpFromInt(-69);
    ASSERT_EQ(IInterestRegions::GetCurrent() != nullptr, true);
    EXPECT_EQ(ChooseEnemyAI(*pList, kCentre, xRegions, TFixp{}), pEnemy);
    pOwner->SetAssignedRegion(RegionOf(pFarRelic)->m_uId);
    EXPECT_EQ(ChooseEnemyAI(*pList, kCentre, xRegions, TFixp{}), nullptr);
    pOwner->SetAssignedRegion(RegionOf(pDeposit)->m_uId);
    EXPECT_EQ(ChooseEnemyAI(*pList, kCentre, xRegions, TFixp{}), pEnemy);
}
