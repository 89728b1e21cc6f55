// Construction sites: paying on a deposit, the phases by their shares, the
// build spots, hull and progress, completion into the building, cancelling
// and destruction, the gauge, and a two-builder run for the determinism
// record.
#include "Src/Game/Buildings/Construction.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/Xenolite.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Buildings/ConstructionFixture.h"

namespace
{
// Turns a fixed-point value into a double for the EXPECT_NEAR checks. Checks that must hold to the
// last bit compare the TFixp values themselves.
double D(TFixp x)
{
    return FixpDetail::ToFloat(x);
}

// Counts the gauges made and removed.
class SiteGaugeSubjects : public IWorkSubjects
{
public:
    // The address of m_iMade serves as the display's handle: it is never null and belongs to this
    // object alone. How many gauges were made is read from the size of m_vecKinds.
    void* CreateProgressDisplay(CMapObject&, const char* pszKind, CQVarObject&) override
    {
        m_vecKinds.emplace_back(pszKind);
        return &m_iMade;
    }
    // Counts only the handle given out by CreateProgressDisplay; any other pointer, null included,
    // is ignored.
    void RemoveProgressDisplay(void* p) override
    {
        if (p == &m_iMade)
            ++m_iRemoved;
    }
    std::vector<std::string> m_vecKinds;
    int m_iMade = 0;
    int m_iRemoved = 0;
};

class ConstructionTest : public ConstructionFixture
{
};
}  // namespace

// "100r10t": the cost is paid, the deposit names the site, the progress
// reaches its maximum on step 200 (10 s) and the building stands on the next
// step with the site's share of health (damaged to 400 of 1000 at step 190,
// then +5 on each of steps 190 to 200: 455).
TEST_F(ConstructionTest, ASiteOnADepositPaysGrowsAndBecomesItsBuilding)
{
    // The cost is taken when the site is created, so the money has to be there first: 1000 - 100
    // leaves the 900 checked below.
    Faction(1)->GetRes().m_iRes = 1000;
    CConstruction* pSite = SiteOnDeposit("TestSiteTower", 200, 200, 1);
    ASSERT_NE(pSite, nullptr);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 900);
    CMapObject* pDeposit = DepositAt(200, 200);
    ASSERT_NE(pDeposit, nullptr);
    // The holder is cast because a handle is unsigned; a free deposit reads 0.
    EXPECT_EQ(static_cast<uint32_t>(DepositHolder(*pDeposit)), pSite->GetHandle());
    EXPECT_EQ(IWorkSubjects::Get().FindConstructionSite(*pSite), pSite);
    // Kept now because Step clears pSite once the site is gone, and the building must stand on the
    // same spot.
    const Vec3 kAt = pSite->GetPosition();
    int iStep = 1;
    // Runs steps 1 to 199. If the site ended early, Step would have cleared pSite, the loop would
    // stop and the ASSERT after it would report that.
    for (; iStep < 200 && pSite; ++iStep) {
        // The damage is set before step 190 runs, so that step already repairs: 11 steps of 1000 x
        // 0.05 s / 10 s = 5 each give 55.
        if (iStep == 190)
            pSite->SetHealth(Fx(400));
        EXPECT_EQ(Step(pSite, iStep), 0) << iStep;
    }
    ASSERT_NE(pSite, nullptr);
    EXPECT_LT(pSite->GetCurPower(), pSite->GetMaxPower());
    // The step that fills the progress still returns 0 and leaves the site standing. Completion is
    // acted on one step later, which is why no building is found yet.
    EXPECT_EQ(Step(pSite, 200), 0);
    ASSERT_NE(pSite, nullptr);
    EXPECT_EQ(pSite->GetCurPower(), pSite->GetMaxPower());
    EXPECT_NEAR(D(pSite->GetCurHull()), 455.0, 0.5);
    EXPECT_TRUE(Buildings("TestSiteTower").empty());
    // A site destroyed at zero hull ends with 4 as well. Only the building found afterwards tells
    // completion from destruction.
    EXPECT_EQ(Step(pSite, 201), 4);
    EXPECT_EQ(pSite, nullptr);
    const std::vector<Building*> vec = Buildings("TestSiteTower");
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_NEAR(D(vec[0]->GetCurHull()), 455.0, 0.5);
    EXPECT_EQ(vec[0]->GetPosition().x, kAt.x);
    EXPECT_EQ(vec[0]->GetPosition().y, kAt.y);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 900);
}

TEST_F(ConstructionTest, WithoutADepositTheCostComesBackAndNoSiteStands)
{
    Faction(1)->GetRes().m_iRes = 1000;
    EXPECT_EQ(Site("TestSiteTower", 200, 200, 1), nullptr);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000);
    // Farther than 10 from the deposit is no deposit either.
    Deposit(200, 200);
    // 15 away from the deposit along x, so past the limit of 10.
    EXPECT_EQ(Site("TestSiteTower", 215, 200, 1), nullptr);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000);
}

TEST_F(ConstructionTest, AFactionThatCannotPayGetsNoSite)
{
    // One short of the cost of 100, the closest amount that must still be refused.
    Faction(1)->GetRes().m_iRes = 99;
    Deposit(200, 200);
    EXPECT_EQ(Site("TestSiteTower", 200, 200, 1), nullptr);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 99);
    // Fatal on purpose: back() on an empty container would be undefined.
    ASSERT_FALSE(m_Events.m_Events.empty());
    EXPECT_EQ(m_Events.m_Events.back(), "ERR_NOTENOUGHRES");
}

// Two sites on one deposit would free it while one still stands: the second
// is refused and refunded.
TEST_F(ConstructionTest, ADepositHeldByALivingSiteRefusesASecond)
{
    Faction(1)->GetRes().m_iRes = 1000;
    CConstruction* pFirst = SiteOnDeposit("TestSiteTower", 200, 200, 1);
    ASSERT_NE(pFirst, nullptr);
    // Site rather than SiteOnDeposit, because the deposit made for the first site is still on the
    // map. The 900 below shows that only one cost stayed paid.
    EXPECT_EQ(Site("TestSiteTower", 200, 200, 1), nullptr);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 900);
    CMapObject* pDeposit = DepositAt(200, 200);
    ASSERT_NE(pDeposit, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(DepositHolder(*pDeposit)), pFirst->GetHandle());
    // Once the first is gone (cancelled: all back) the deposit is free again.
    pFirst->RefundCost();
    // The refund has to come before this, as the site cannot be used once it is destroyed.
    // Destruction frees the deposit but pays nothing back by itself.
    DestroyMapObject(pFirst);
    EXPECT_EQ(DepositHolder(*pDeposit), 0);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000);
    CConstruction* pSecond = Site("TestSiteTower", 200, 200, 1);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(DepositHolder(*pDeposit)), pSecond->GetHandle());
}

// A site the map cannot place (here: the definition's alive limit) keeps
// none of the cost.
TEST_F(ConstructionTest, ASiteThatCannotBePlacedRefundsTheCost)
{
    Faction(1)->GetRes().m_iRes = 1000;
    Deposit(200, 200);
    CObjectDef* pDef = m_pData->GetObjectDef(K("TestSiteTower"), 1);
    ASSERT_NE(pDef, nullptr);
    // A limit of 0 leaves no room for even one object, so placing fails although the money and the
    // deposit are both there.
    pDef->m_iMaxAlive = 0;
    EXPECT_EQ(Site("TestSiteTower", 200, 200, 1), nullptr);
    // The definition was changed in place. The check before this line is an EXPECT, not an ASSERT,
    // so the limit is lifted again even when that check fails.
    pDef->m_iMaxAlive = -1;
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000);
}

TEST_F(ConstructionTest, MoreThanTenPhasesUseTheFirstTenAndLogOneError)
{
    // The error log is directed to its own file only around the creation of the site, so the lines
    // counted below come from that. The call with a null name takes the channel off the file
    // before it is read.
    LogOpen("ERROR", "DATA/site_errors.log", 0);
    CConstruction* pSite = SiteOnDeposit("TestSiteCrowded", 200, 200, 0);
    LogOpen("ERROR", nullptr, 0);
    ASSERT_NE(pSite, nullptr);
    // The ten include phase 0, which has no part in the shares; this leaves phases 1 to 9 with
    // 1/9, about 0.111, each.
    EXPECT_EQ(pSite->GetPhaseCount(), 10);
    std::string strLog;
    // Searched by file name below the test's folder, so the test does not depend on where the log
    // puts the "DATA/" path.
    for (const auto& kEntry : std::filesystem::recursive_directory_iterator(m_strFolder))
        if (kEntry.path().filename() == "site_errors.log")
            strLog = kEntry.path().string();
    ASSERT_FALSE(strLog.empty());
    std::ifstream in(strLog);
    std::string strLine;
    int iLines = 0;
    // Only lines naming this definition count; errors about anything else do not disturb the
    // result.
    while (std::getline(in, strLine))
        if (strLine.find("TestSiteCrowded") != std::string::npos)
            ++iLines;
    EXPECT_EQ(iLines, 1);
    // The nine used shares split the whole.
    for (int i = 1; i < 10; ++i)
        EXPECT_NEAR(D(pSite->GetPhaseShare(i)), 1.0 / 9.0, 1e-4) << i;
}

struct PhaseCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // characters GoogleTest accepts there.
    const char* m_pszName;
    // Share of the whole progress, from 0 to 1.
    double m_dFraction;
    int m_iPhase;
};

// The borders are the running sums of the shares: 0.35, then 0.35 + 0.30 = 0.65. Each is tried
// just below and exactly on it, since the border itself belongs to the later phase.
const PhaseCase s_aPhaseCases[] = {
    {"EarlyIsPhaseOne", 0.10, 1},     {"JustBelowAThirdAndAHalf", 0.349, 1},
    {"AtZeroThirtyFiveIsPhaseTwo", 0.35, 2}, {"JustBelowSixtyFive", 0.649, 2},
    {"AtSixtyFiveIsPhaseThree", 0.65, 3},    {"LateIsPhaseThree", 0.95, 3},
};

// WithParamInterface rather than TestWithParam: the fixture already derives from testing::Test,
// and a second copy of that base would be ambiguous.
class ConstructionPhaseTest : public ConstructionTest, public ::testing::WithParamInterface<PhaseCase>
{
};

// Phases 1 to 3 with "perc" 0, 30, 0: shares 0.35, 0.30, 0.35.
TEST_P(ConstructionPhaseTest, TheShownPhaseFollowsTheShares)
{
    const PhaseCase& c = GetParam();
    CConstruction* pSite = SiteOnDeposit("TestSiteTower", 200, 200, 0);
    ASSERT_NE(pSite, nullptr);
    // Four with phase 0, which is never shown here: the site starts in phase 1.
    ASSERT_EQ(pSite->GetPhaseCount(), 4);
    EXPECT_NEAR(D(pSite->GetPhaseShare(1)), 0.35, 1e-5);
    EXPECT_NEAR(D(pSite->GetPhaseShare(2)), 0.30, 1e-5);
    EXPECT_NEAR(D(pSite->GetPhaseShare(3)), 0.35, 1e-5);
    EXPECT_EQ(pSite->GetCurrentPhase(), 1);
    const int iResult = ProgressTo(*pSite, c.m_dFraction);
    EXPECT_EQ(pSite->GetCurrentPhase(), c.m_iPhase);
    // 1 reports that the shown phase changed, however far: going from phase 1 to 3 at 0.95 gives 1
    // just as going to phase 2 does.
    EXPECT_EQ(iResult, c.m_iPhase == 1 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Shares, ConstructionPhaseTest, ::testing::ValuesIn(s_aPhaseCases),
                         [](const ::testing::TestParamInfo<PhaseCase>& info) { return info.param.m_pszName; });

TEST_F(ConstructionTest, ASinglePhaseNeverChanges)
{
    CConstruction* pSite = SiteOnDeposit("TestSiteSingle", 200, 200, 0);
    ASSERT_NE(pSite, nullptr);
    for (double d : {0.1, 0.5, 0.9}) {
        EXPECT_EQ(ProgressTo(*pSite, d), 0) << d;
        EXPECT_EQ(pSite->GetCurrentPhase(), 0) << d;
    }
    // 2 reports that the progress has reached its maximum, as distinct from 0 (nothing new) and 1
    // (pick a new spot).
    EXPECT_EQ(ProgressTo(*pSite, 1.0), 2);
}

TEST_F(ConstructionTest, ABuilderOnAnOlderPhaseMustPickANewSpot)
{
    CConstruction* pSite = SiteOnDeposit("TestSiteTower", 200, 200, 0);
    ASSERT_NE(pSite, nullptr);
    // A spot handle holds the phase in its upper 16 bits and the index in the lower ones, so 1 <<
    // 16 is spot 0 of phase 1, the phase shown.
    EXPECT_EQ(pSite->UpdateProgress(Fx(0.5), 1 << 16), 0);
    // Handle 0 is spot 0 of phase 0. The builder is told to pick again although the site's own
    // phase has not changed: the three calls bring at most 1.5 s of 10 s, below the first border
    // of 0.35.
    EXPECT_EQ(pSite->UpdateProgress(Fx(0.5), 0), 1);
    // -1 means no spot at all and is never taken for an outdated one.
    EXPECT_EQ(pSite->UpdateProgress(Fx(0.5), -1), 0);
    EXPECT_EQ(pSite->GetCurrentPhase(), 1);
}

// "construct" 4 and no "pt_work": four spots on a circle of 1.3 x the size.
TEST_F(ConstructionTest, TheRefpointsRingGivesFourSpots)
{
    CConstruction* pSite = SiteOnDeposit("TestSiteTower", 200, 300, 0);
    ASSERT_NE(pSite, nullptr);
    TFixp xSize{};
    // The qualified call asks for the size as CWorldObject gives it, whatever CConstruction has
    // under the same name.
    pSite->CWorldObject::GetSize(xSize);
    const double dRadius = 1.3 * D(xSize);
    // With a radius near zero all four spots would fall together and the position checks would
    // prove little.
    ASSERT_GT(dRadius, 1.0);
    // The spots run from 0 degrees in quarter turns around (200, 300): index 0 lies at +x, 1 at
    // +y, 2 at -x and 3 at -y.
    const double adX[4] = {200 + dRadius, 200, 200 - dRadius, 200};
    const double adY[4] = {300, 300 + dRadius, 300, 300 - dRadius};
    ASSERT_EQ(pSite->GetSpots().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(D(pSite->GetSpots()[i].x), adX[i], 0.05) << i;
        EXPECT_NEAR(D(pSite->GetSpots()[i].y), adY[i], 0.05) << i;
        EXPECT_TRUE(pSite->GetSpots()[i].m_vecAnims.empty());
    }
    // A spot without animations of its own falls back to "work", and so does index 7, which lies
    // beyond the four spots.
    EXPECT_EQ(pSite->GetBuildAnim(0), K("work"));
    EXPECT_EQ(pSite->GetBuildAnim(7), K("work"));
}

TEST_F(ConstructionTest, BuildSpotsAreTakenOnceAndByTheirPhase)
{
    CConstruction* pSite = SiteOnDeposit("TestSiteTower", 200, 300, 0);
    ASSERT_NE(pSite, nullptr);
    Actor* pWorker = Make("TestEgg", 200, 100, 0);
    ASSERT_NE(pWorker, nullptr);
    // The nearest to (200, 100) is the spot at 270 degrees.
    const int h = pSite->ChooseBuildSpot(pWorker, 0);
    // Phase 1 in the upper half, index 3 in the lower: 65536 + 3 = 65539.
    EXPECT_EQ(h, (1 << 16) | 3);
    EXPECT_TRUE(pSite->TakeBuildSpot(h));
    // Taking a spot reserves it, so a second take fails, and choosing passes over it from then on.
    EXPECT_FALSE(pSite->TakeBuildSpot(h));
    EXPECT_NE(pSite->ChooseBuildSpot(pWorker, 0), h);
    // Index 3 exists, but the handle names phase 0 while the site shows phase 1, so it is refused.
    EXPECT_FALSE(pSite->TakeBuildSpot(3));            // phase 0
    EXPECT_FALSE(pSite->TakeBuildSpot((1 << 16) | 4));  // out of range
    // The same outdated handle gives a zero position. It cannot be mistaken for the real spot,
    // whose x is 200.
    EXPECT_EQ(pSite->GetBuildSpotPos(3).x, TFixp{});
    // Mode 0 picks the nearest spot and mode 1 a random one. 2 is neither and gives -1 although
    // spots are still free.
    EXPECT_EQ(pSite->ChooseBuildSpot(pWorker, 2), -1);
    pSite->FreeBuildSpot(h);
    EXPECT_TRUE(pSite->TakeBuildSpot(h));
    // Spot 3 has just been taken again, so these three fill the ring. After that both modes find
    // nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pSite->TakeBuildSpot((1 << 16) | i));
    EXPECT_EQ(pSite->ChooseBuildSpot(pWorker, 0), -1);
    EXPECT_EQ(pSite->ChooseBuildSpot(pWorker, 1), -1);
}

TEST_F(ConstructionTest, ADamagedSiteRegainsHullInProportionUpToItsMaximum)
{
    CConstruction* pSite = SiteOnDeposit("TestSiteTower", 200, 200, 0);
    ASSERT_NE(pSite, nullptr);
    // A new site starts with its full hull, so each repair check has to damage it first.
    EXPECT_EQ(pSite->GetHull(), FixpFromInt(1000));
    pSite->SetHealth(Fx(400));
    // A tenth of the 10 s building time gives a tenth of the maximum.
    pSite->UpdateProgress(Fx(1), -1);
    EXPECT_NEAR(D(pSite->GetCurHull()), 500.0, 0.05);
    // 990 + 100 would be 1090. The hull stops at the maximum, which is why the comparison can be
    // exact.
    pSite->SetHealth(Fx(990));
    pSite->UpdateProgress(Fx(1), -1);
    EXPECT_EQ(pSite->GetCurHull(), FixpFromInt(1000));
}

TEST_F(ConstructionTest, AtZeroHullTheSiteIsDestroyedWithoutRefund)
{
    Faction(1)->GetRes().m_iRes = 1000;
    CConstruction* pSite = SiteOnDeposit("TestSiteTower", 200, 200, 1);
    ASSERT_NE(pSite, nullptr);
    EXPECT_EQ(Step(pSite, 1), 0);
    ASSERT_NE(pSite, nullptr);
    // Setting the health to zero does not end the site by itself; the next step notices it and
    // returns 4.
    pSite->SetHealth(TFixp{});
    EXPECT_EQ(Step(pSite, 2), 4);
    EXPECT_EQ(Faction(1)->GetRes().m_iRes, 900);
    EXPECT_TRUE(Buildings("TestSiteTower").empty());
    CMapObject* pDeposit = DepositAt(200, 200);
    ASSERT_NE(pDeposit, nullptr);
    EXPECT_EQ(DepositHolder(*pDeposit), 0);
}

TEST_F(ConstructionTest, CancellingAtAnyProgressRefundsAll)
{
    // The fraction also moves the site along x, to 200, 350 and 497, so each round has its own
    // deposit. 0.99 stays just short of completion.
    for (double d : {0.0, 0.5, 0.99}) {
        Faction(1)->GetRes().m_iRes = 1000;
        CConstruction* pSite = SiteOnDeposit("TestSiteTower", 200 + 300 * d, 200, 1);
        ASSERT_NE(pSite, nullptr) << d;
        ProgressTo(*pSite, d);
        EXPECT_EQ(Faction(1)->GetRes().m_iRes, 900) << d;
        pSite->RefundCost();
        DestroyMapObject(pSite);
        EXPECT_EQ(Faction(1)->GetRes().m_iRes, 1000) << d;
    }
}

TEST_F(ConstructionTest, OnlyTheLocalPlayersSitesShowAGauge)
{
    SiteGaugeSubjects kSubjects;
    IWorkSubjects::SetCurrent(&kSubjects);
    // The local slot and the gauge receiver are both set before the sites are created, because
    // HasGauge is checked without a step in between.
    m_Services.m_iLocalSlot = 1;
    Faction(1)->GetRes().m_iRes = 1000;
    Faction(2)->GetRes().m_iRes = 1000;
    CConstruction* pOwn = SiteOnDeposit("TestSiteTower", 200, 200, 1);
    CConstruction* pOther = SiteOnDeposit("TestSiteTower", 600, 200, 2);
    ASSERT_NE(pOwn, nullptr);
    ASSERT_NE(pOther, nullptr);
    EXPECT_TRUE(pOwn->HasGauge());
    EXPECT_FALSE(pOther->HasGauge());
    // Two sites but one gauge: nothing was requested for the other player's site.
    ASSERT_EQ(kSubjects.m_vecKinds.size(), 1u);
    EXPECT_EQ(kSubjects.m_vecKinds[0], "construct");
    DestroyMapObject(pOwn);
    EXPECT_EQ(kSubjects.m_iRemoved, 1);
}

// Without building time the site is complete on its first step and stands
// as its building on the next (no ready animation).
TEST_F(ConstructionTest, ABuildingTimeOfZeroCompletesAtOnce)
{
    Faction(1)->GetRes().m_iRes = 1000;
    CConstruction* pSite = SiteOnDeposit("TestSiteInstant", 200, 200, 1);
    ASSERT_NE(pSite, nullptr);
    // Already the full share before any step, though there is no building time to divide by.
    EXPECT_EQ(pSite->GetProgressFraction(), FixpFromInt(1));
    EXPECT_EQ(Step(pSite, 1), 0);
    ASSERT_NE(pSite, nullptr);
    EXPECT_EQ(Step(pSite, 2), 4);
    EXPECT_EQ(Buildings("TestSiteInstant").size(), 1u);
}

// Two builders on a 60 s site over 1,200 steps: each calls the progress with
// its spot and picks a new random spot on a phase change.
TEST_F(ConstructionTest, TwoBuildersRaiseASiteAlikeInEveryBuild)
{
    Faction(1)->GetRes().m_iRes = 1000;
    CConstruction* pSite = SiteOnDeposit("TestSiteHall", 200, 200, 1);
    ASSERT_NE(pSite, nullptr);
    Actor* apWorkers[2] = {Make("TestEgg", 100, 100, 1), Make("TestEgg", 300, 300, 1)};
    int aiSpot[2] = {-1, -1};
    DeterminismRecord kRecord;
    uint32_t uSum = 0;
    int iStep = 1;
    // The bound of 1210 ends the loop even if the site never completes; the null check after it
    // then fails instead of the test hanging.
    for (; iStep <= 1210 && pSite; ++iStep) {
        for (int w = 0; w < 2; ++w) {
            if (aiSpot[w] == -1) {
                aiSpot[w] = pSite->ChooseBuildSpot(apWorkers[w], 1);
                pSite->TakeBuildSpot(aiSpot[w]);
            }
            // The builders add unequal times, 0.02 s and 0.04 s, always in the same order, so the
            // recorded sums are repeatable.
            const TFixp xElapsed = Fx(0.02) * FixpFromInt(w + 1);
            if (pSite->UpdateProgress(xElapsed, aiSpot[w]) == 1) {
                // The old spot is given back before a new one is chosen on the next step. When one
                // builder's call changes the phase, the other's handle is outdated too and its own
                // call returns 1.
                pSite->FreeBuildSpot(aiSpot[w]);
                aiSpot[w] = -1;
            }
        }
        // Every 20th step is recorded in readable form to show where two runs part, while the
        // checksum covers every step. Both are taken before Step, which may clear pSite.
        if (iStep % 20 == 0) {
            const std::string strStep = std::to_string(iStep);
            kRecord.Add(("progress " + strStep).c_str(), pSite->GetCurPower().m_uBits);
            kRecord.Add(("hull " + strStep).c_str(), pSite->GetCurHull().m_uBits);
            kRecord.Add(("spot1 " + strStep).c_str(), aiSpot[0]);
            kRecord.Add(("spot2 " + strStep).c_str(), aiSpot[1]);
        }
        // Built from the raw bits, so a difference in the last bit shows. The factor 31 makes the
        // order count, and unsigned overflow simply wraps.
        uSum = uSum * 31u + pSite->GetCurPower().m_uBits + static_cast<uint32_t>(pSite->GetCurrentPhase());
        Step(pSite, iStep);
    }
    EXPECT_EQ(pSite, nullptr);
    EXPECT_EQ(Buildings("TestSiteHall").size(), 1u);
    kRecord.Add("checksum", uSum);
    // One more than the step that completed the site, because the loop counts up before it tests
    // pSite.
    kRecord.Add("done_at", iStep);
    WriteDeterminism(kRecord);
}

// A unit on the site's spot shows as state 1 (the site is still placed) and
// never blocks; a building overlapping a site does not block it, while the
// same building blocks another building; a placement rule ignores both.
TEST_F(ConstructionTest, UnitsInTheWayGiveStateOneAndNothingBlocksASite)
{
    CConstruction* pSite = SiteOnDeposit("TestSiteTower", 400, 400, 0);
    ASSERT_NE(pSite, nullptr);
    Actor* pWalker = Make("walker", 400, 400, 2);
    ASSERT_NE(pWalker, nullptr);
    int iState = 0;
    EXPECT_EQ(CConstruction::CanBlock(*pSite, *pWalker, iState), 0);
    EXPECT_EQ(iState, 1);
    // The state is passed in and out and only rises: a unit, which would set 1, leaves a 2 from an
    // earlier object alone.
    iState = 2;
    EXPECT_EQ(CConstruction::CanBlock(*pSite, *pWalker, iState), 0);
    EXPECT_EQ(iState, 2);
    // Far away the same unit leaves 0, so the 1 above came from the overlap and not from the kind
    // of object.
    pWalker->SetPos(Vec3{Fx(2500), Fx(2500), TFixp{}});
    iState = 0;
    EXPECT_EQ(CConstruction::CanBlock(*pSite, *pWalker, iState), 0);
    EXPECT_EQ(iState, 0);

    Actor* pNeighbour = Make("TestBase", 420, 400, 2);
    ASSERT_NE(pNeighbour, nullptr);
    iState = 0;
    EXPECT_EQ(CConstruction::CanBlock(*pSite, *pNeighbour, iState), 0);
    EXPECT_EQ(iState, 0);
    Actor* pPlaced = Make("TestBase", 400, 420, 1);
    ASSERT_NE(pPlaced, nullptr);
    // The return value 2 says blocked, and the state is raised to the same value.
    EXPECT_EQ(CConstruction::CanBlock(*pPlaced, *pNeighbour, iState), 2);
    EXPECT_EQ(iState, 2);
    // A placement rule ("place") is never blocked.
    CQVarObjectPtr spPlace = pPlaced->GetChild(K("place"), true);
    ASSERT_TRUE(spPlace);
    // Nothing but this rule changes for the pair that has just blocked, so the 0 below is due to
    // it alone.
    spPlace->SetVar(K("place_on_id"), sid(K("Xenolite")));
    // Reset because a state of 2 would survive the next call and hide its result.
    iState = 0;
    EXPECT_EQ(CConstruction::CanBlock(*pPlaced, *pNeighbour, iState), 0);
    EXPECT_EQ(iState, 0);
}

TEST_F(ConstructionTest, OtherObjectsBlockWhereTheirShapesOverlap)
{
    Actor* pPlaced = Make("TestBase", 400, 400, 1);
    Actor* pOther = Make("TestBase", 410, 400, 2);
    ASSERT_NE(pPlaced, nullptr);
    ASSERT_NE(pOther, nullptr);
    int iState = 0;
    EXPECT_EQ(CConstruction::CanBlock(*pPlaced, *pOther, iState), 2);
    EXPECT_EQ(iState, 2);
    pOther->SetPos(Vec3{Fx(2400), Fx(2400), TFixp{}});
    iState = 0;
    EXPECT_EQ(CConstruction::CanBlock(*pPlaced, *pOther, iState), 0);
    EXPECT_EQ(iState, 0);
}

struct StatsCase
{
    const char* m_pszName;
    const char* m_pszId;
    // In percent, so a finished site reports 100 and not 1.
    double m_dProgress;
};

const StatsCase s_aStatsCases[] = {
    {"AQuarterOfTheTime", "TestSiteTower", 25.0},
    {"NoBuildingTimeIsDone", "TestSiteInstant", 100.0},
};

class ConstructionStatsTest : public ConstructionTest, public ::testing::WithParamInterface<StatsCase>
{
};

// At 2.5 s of a 10 s site; a site without building time reports 100, not a
// division by zero.
TEST_P(ConstructionStatsTest, TheStatsTellTheShareOfTheBuildingTime)
{
    const StatsCase& c = GetParam();
    Faction(1)->GetRes().m_iRes = 1000;
    CConstruction* pSite = SiteOnDeposit(c.m_pszId, 200, 200, 1);
    ASSERT_NE(pSite, nullptr);
    // No step is run here: the share follows the logic time, 2.5 of 10 s giving 25.
    m_pMap->SetLogicTime(Fx(2.5));
    lua_State* L = luaL_newstate();
    // BuildStatsText writes into the table on top of the stack and must leave it there, since the
    // lookup below starts from index -1.
    lua_newtable(L);
    pSite->BuildStatsText(L);
    lua_getfield(L, -1, "construct");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "progress");
    EXPECT_NEAR(lua_tonumber(L, -1), c.m_dProgress, 1e-3);
    lua_close(L);
}

INSTANTIATE_TEST_SUITE_P(Progress, ConstructionStatsTest, ::testing::ValuesIn(s_aStatsCases),
                         [](const ::testing::TestParamInfo<StatsCase>& info) { return info.param.m_pszName; });

// The changer comes once the delay has passed, with the site's
// "env_changer" settings, and goes with the site.
TEST_F(ConstructionTest, TheHiddenEnvironmentChangerComesAfterItsDelayAndGoesWithTheSite)
{
    CConstruction* pSite = SiteOnDeposit("TestSiteChanger", 200, 200, 0);
    ASSERT_NE(pSite, nullptr);
    auto Changers = [&]() {
        std::vector<CMapObject*> vec;
        // The radius is the largest float and the class record is that of CMapObject, so neither
        // distance nor type leaves an object out.
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, &CMapObject::s_ClassRecord, false);
        while (CMapObject* p = it.Next())
            if (p->GetDefinition() && p->GetDefinition()->m_kId == K("HiddenEnvChanger") &&
                !(p->GetStateBits() & CMapObject::STATE_DEAD))
                vec.push_back(p);
        return vec;
    };
    // 20 steps of 0.05 s make 1 s, and up to then no changer may exist.
    for (int iStep = 1; iStep <= 20; ++iStep)
        Step(pSite, iStep);
    ASSERT_NE(pSite, nullptr);
    EXPECT_TRUE(Changers().empty());
    Step(pSite, 21);
    Step(pSite, 22);
    const std::vector<CMapObject*> vec = Changers();
    ASSERT_EQ(vec.size(), 1u);
    TFixp xValue{};
    EXPECT_TRUE(vec[0]->GetFixp(K("appearrange"), xValue));
    EXPECT_EQ(xValue, FixpFromInt(4));
    EXPECT_TRUE(vec[0]->GetFixp(K("brightness"), xValue));
    EXPECT_EQ(xValue, FixpFromInt(2));
    // The helper skips objects marked dead, so the changer counts as gone as soon as it is marked,
    // even if it has not left the map yet.
    DestroyMapObject(pSite);
    EXPECT_TRUE(Changers().empty());
}

TEST_F(ConstructionTest, ADyingSiteShowsItsLastPhase)
{
    CConstruction* pSite = SiteOnDeposit("TestSiteTower", 200, 200, 0);
    ASSERT_NE(pSite, nullptr);
    EXPECT_EQ(pSite->GetCurrentPhase(), 1);
    pSite->SetHealth(TFixp{});
    // The site goes straight from phase 1 to 3, the last of phases 0 to 3, without any progress
    // having been made.
    pSite->Die();
    EXPECT_EQ(pSite->GetCurrentPhase(), 3);
}
