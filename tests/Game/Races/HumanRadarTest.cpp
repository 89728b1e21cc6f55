// The human radar: a building's "radar_range" gives it a radar, which marks
// moving enemies of the local player's faction with a ping that fades in and
// out; other factions' radars scan nothing, and an enemy outside every radar
// loses its mark and ping. The default data's tower takes its range from its
// definition.
#include "Src/Game/Races/HumanRadar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/UI/UIMinimap.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/foundation/CQChecksumStore.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/scenegraph/SceneTraversal.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Re-exports ReadObjectFacts with public access so a test can ask a minimap it owns about one
// object; it adds no behaviour.
class RadarFactsMinimap : public uiminimap
{
public:
    using uiminimap::ReadObjectFacts;
};

}  // namespace

// The tests drive the controllers by hand: they call UpdatePhase2 on the radar to scan and on the
// mark to fade, so the order of calls in a test is the order of events. m_xNow is the test's own
// clock, which Step copies to the map.
class HumanRadarTest : public ActorFixture
{
protected:
    // radar_post is written without a radar_range, so a radar on it can only come from the
    // variable that Radar sets.
    void AddDataFiles(const std::string& strData) override
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and is complete for whatever reads it next.
        std::ofstream(strData + "/db/test/radar.dt")
            << "Building radar_post {\n model = \"data/models/test/walker.nif\"\n hull = 500\n}\n"
               "CRadarPingAnim RadarPing {\n model = \"data/models/test/walker.nif\"\n looped = 1\n}\n";
    }
    // Sets the range after the building has been made, so the radar has to appear in answer to the
    // variable. Returns null if the object is not a Building; callers must check.
    Building* Radar(double x, double y, int iFaction, double dRange)
    {
        Building* pRadar = Building::DynamicCast(Make("radar_post", x, y, iFaction));
        if (pRadar)
            pRadar->SetVar(K("radar_range"), fixp(Fx(dRange)));
        return pRadar;
    }
    // The static cast relies on the lookup by class record, which picks the matching type. Null
    // means the object has no radar.
    static CRadarController* RadarOf(CWorldObject* p)
    {
        return static_cast<CRadarController*>(p->FindController(&CRadarController::s_ClassRecord));
    }
    static CDetectMotionController* MarkOf(CWorldObject* p)
    {
        return static_cast<CDetectMotionController*>(p->FindController(&CDetectMotionController::s_ClassRecord));
    }
    // ASSERT_NE needs a void function, and its failure leaves only this helper: the calling test
    // goes on.
    static void Move(Actor* p, double dx)
    {
        auto* pMove = static_cast<CMovementController*>(p->GetMovementController());
        ASSERT_NE(pMove, nullptr);
        pMove->SetVelocity(Vec3{Fx(dx), Fx(0), Fx(0)});
    }
    // One step of the mark at the map's time, then 0.05 s on.
    int Step(CDetectMotionController* c)
    {
        // The update sees the time before the advance, so the first step runs at 0, the second at
        // 0.05. The tests read 1 as the mark going on and 4 as its end.
        const int iResult = c->UpdatePhase2(FloatOfTime());
        m_xNow = m_xNow + Fx(0.05);
        m_pMap->SetLogicTime(m_xNow);
        return iResult;
    }
    // Converted afresh from the fixed-point clock on each call, so no float rounding builds up
    // from step to step.
    float FloatOfTime() const { return static_cast<float>(FixpToDouble(m_xNow)); }
    TFixp m_xNow{};
};

TEST_F(HumanRadarTest, AMovingEnemysPingFadesInAndOutAndTheMinimapSeesIt)
{
    Building* pRadar = Radar(1000, 1000, 1, 1500);
    ASSERT_NE(pRadar, nullptr);
    CRadarController* pScan = RadarOf(pRadar);
    ASSERT_NE(pScan, nullptr) << "the range gives the building its radar";
    EXPECT_EQ(pScan->GetRadius(), Fx(1500));
    // Distances from the radar at (1000, 1000) with range 1500: the enemy is 800 away and inside.
    // The ally is only 200 away, so its missing mark can only be due to its faction.
    Actor* pEnemy = Make("walker", 1800, 1000, 2);
    Actor* pAlly = Make("walker", 1200, 1000, 1);
    Actor* pFar = Make("walker", 1000, 2900, 2);
    ASSERT_TRUE(pEnemy && pAlly && pFar);
    EXPECT_EQ(pScan->UpdatePhase2(0.0f), 0);
    CDetectMotionController* c = MarkOf(pEnemy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(MarkOf(pAlly), nullptr);
    EXPECT_EQ(MarkOf(pFar), nullptr) << "1900 from the radar";
    ASSERT_EQ(c->GetRadars().size(), 1u);
    EXPECT_EQ(c->GetRadars()[0], pRadar->GetHandle());
    // The scan at time 0 puts the next one 0.2 later.
    EXPECT_EQ(pScan->GetNextScanTime(), Fx(0.2));

    // One facts object serves all the reads, so ReadObjectFacts has to write m_bMotionDetected
    // each time: the true from the fade-in must turn back to false later.
    RadarFactsMinimap kMinimap;
    uiminimap::TObjectFacts o;
    // Standing still: no ping yet.
    EXPECT_EQ(Step(c), 1);
    // The scan alone attaches the mark; the ping object is made only once the enemy moves.
    EXPECT_EQ(c->GetPingHandle(), 0u);
    ASSERT_TRUE(kMinimap.ReadObjectFacts(pEnemy->GetHandle(), o));
    EXPECT_FALSE(o.m_bMotionDetected);

    Move(pEnemy, 200);
    // In: 0.05 a step (float32 sums worked out apart reach 1 at the 20th).
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Step(c), 1);
        EXPECT_NEAR(FixpToDouble(c->GetOpacity()), std::min(1.0, 0.05 * i), 1e-5);
    }
    // Exact, unlike the check in the loop: the level is held at 1 and the step drops to 0, so the
    // fade is over and not merely close to its end.
    EXPECT_EQ(c->GetOpacity(), Fx(1));
    EXPECT_EQ(c->GetStep(), Fx(0));
    const uint32_t hPing = c->GetPingHandle();
    ASSERT_NE(hPing, 0u);
    CRadarPingAnim* pPing = CRadarPingAnim::DynamicCast(FindObjectByID(hPing));
    ASSERT_NE(pPing, nullptr);
    EXPECT_TRUE(pPing->IsSilent()) << "a ping is no synchronised object";
    // The ping belongs to the radar's side, 1, not to the marked enemy's, 2.
    EXPECT_EQ(pPing->GetFaction(), 1);
    ASSERT_TRUE(kMinimap.ReadObjectFacts(pEnemy->GetHandle(), o));
    EXPECT_TRUE(o.m_bMotionDetected);

    // Out: 0.02 a step; in float32 the 50th leaves 3.9e-7 and the 51st ends it.
    Move(pEnemy, 0);
    for (int i = 1; i <= 50; ++i)
        EXPECT_EQ(Step(c), 1);
    EXPECT_NEAR(FixpToDouble(c->GetOpacity()), 0.0, 1e-5);
    // A level just above zero still keeps the ping; the object goes only when the level is exactly
    // 0.
    EXPECT_GT(c->GetOpacity(), Fx(0));
    EXPECT_EQ(c->GetPingHandle(), hPing);
    // Level 0.3 and below with no motion: the minimap shows nothing.
    ASSERT_TRUE(kMinimap.ReadObjectFacts(pEnemy->GetHandle(), o));
    EXPECT_FALSE(o.m_bMotionDetected);
    EXPECT_EQ(Step(c), 1);
    EXPECT_EQ(c->GetOpacity(), Fx(0));
    EXPECT_EQ(c->GetStep(), Fx(0));
    // The ping object is destroyed and its handle cleared, while the mark itself stays, as the
    // step's result of 1 shows.
    EXPECT_EQ(FindObjectByID(hPing), nullptr);
    EXPECT_EQ(c->GetPingHandle(), 0u);
    // Standing still, nothing more happens.
    EXPECT_EQ(Step(c), 1);
    EXPECT_EQ(c->GetPingHandle(), 0u);
}

// The detailed checksum record of a marked enemy, whose mark lives on one
// machine only, is the record without the mark.
TEST_F(HumanRadarTest, AMarkStaysOutOfTheDetailedChecksumRecord)
{
    Building* pRadar = Radar(1000, 1000, 1, 1500);
    Actor* pEnemy = Make("walker", 1400, 1000, 2);
    ASSERT_TRUE(pRadar && pEnemy);
    // Each call fills a new store, so the two sums are independent of each other.
    auto Sum = [&]() {
        CQVarObjectPtr spStore(new CQChecksumStore);
        pEnemy->DumpChecksum(*spStore, true);
        return static_cast<CQChecksumStore*>(spStore.Get())->GetSum();
    };
    const auto uBefore = Sum();
    RadarOf(pRadar)->UpdatePhase2(0.0f);
    // Without this check the equal sums would also pass if the scan had marked nothing.
    ASSERT_NE(MarkOf(pEnemy), nullptr);
    EXPECT_EQ(Sum(), uBefore);
}

TEST_F(HumanRadarTest, OnlyTheLocalFactionsRadarsScan)
{
    Building* pRadar = Radar(1000, 1000, 2, 1500);
    ASSERT_NE(pRadar, nullptr);
    Actor* pEnemy = Make("walker", 1400, 1000, 1);
    ASSERT_NE(pEnemy, nullptr);
    Move(pEnemy, 200);
    CRadarController* pScan = RadarOf(pRadar);
    ASSERT_NE(pScan, nullptr);
    // A foreign radar's update marks nothing but still uses up its turn: the next scan moves to
    // 0.2, which is why the call at 0.1 below finds nothing even after the local slot has changed.
    pScan->UpdatePhase2(0.0f);
    EXPECT_EQ(MarkOf(pEnemy), nullptr) << "faction 2 is not the local player";
    // The same radar on the other player's machine.
    m_Services.m_iLocalSlot = 2;
    pScan->UpdatePhase2(0.1f);
    EXPECT_EQ(MarkOf(pEnemy), nullptr) << "the next scan is at 0.2";
    m_pMap->SetLogicTime(Fx(0.2));
    // The time limit is inclusive: a scan due at 0.2 runs at 0.2.
    pScan->UpdatePhase2(0.2f);
    EXPECT_NE(MarkOf(pEnemy), nullptr);
}

TEST_F(HumanRadarTest, AnEnemyNoRadarCoversLosesItsMarkAndPing)
{
    Building* pNear = Radar(1000, 1000, 1, 1500);
    Building* pOther = Radar(2000, 1000, 1, 1500);
    ASSERT_TRUE(pNear && pOther);
    ASSERT_TRUE(RadarOf(pNear) && RadarOf(pOther));
    Actor* pEnemy = Make("walker", 1500, 1000, 2);
    ASSERT_NE(pEnemy, nullptr);
    Move(pEnemy, 200);
    // The enemy stands 500 from either radar, so both detect it. pOther scans first and therefore
    // comes first in the list.
    RadarOf(pOther)->UpdatePhase2(0.0f);
    RadarOf(pNear)->UpdatePhase2(0.0f);
    CDetectMotionController* c = MarkOf(pEnemy);
    ASSERT_NE(c, nullptr);
    // The latest detection last; a second one moves the radar to the end.
    ASSERT_EQ(c->GetRadars(), (std::vector<uint32_t>{uint32_t(pOther->GetHandle()), uint32_t(pNear->GetHandle())}));
    // Adding a radar already listed moves it and makes no duplicate: the list stays at two
    // handles.
    CDetectMotionController::AddRadar(*pOther, *c);
    ASSERT_EQ(c->GetRadars(), (std::vector<uint32_t>{uint32_t(pNear->GetHandle()), uint32_t(pOther->GetHandle())}));
    EXPECT_EQ(Step(c), 1);
    const uint32_t hPing = c->GetPingHandle();
    ASSERT_NE(hPing, 0u);
    // A dead radar leaves the list; the other still covers.
    pNear->Die();
    // The mark's own step drops the dead radar; no new scan is needed.
    EXPECT_EQ(Step(c), 1);
    EXPECT_EQ(c->GetRadars(), std::vector<uint32_t>{uint32_t(pOther->GetHandle())});
    // Far beyond the remaining radar's range.
    pEnemy->SetPos(Vec3{Fx(2000), Fx(3000), Fx(0)});
    // The enemy is now 2000 from pOther, whose range is 1500, so no listed radar covers it. The
    // mark ends at once, taking the ping with it without a fade.
    EXPECT_EQ(Step(c), 4);
    EXPECT_EQ(FindObjectByID(hPing), nullptr);
}

TEST(HumanRadarPing, EachGeometryFadesItsOwnMaterialFromItsKeptAlpha)
{
    RefPtr<NiNode> spRoot(new NiNode);
    RefPtr<NiMaterialProperty> spShared(new NiMaterialProperty);
    spShared->SetAlpha(0.8f);
    // The shapes are reference counted; once attached, the root keeps them alive, so the raw
    // pointers hold as long as spRoot does.
    NiTriShape* pA = new NiTriShape(new NiTriShapeData);
    NiTriShape* pB = new NiTriShape(new NiTriShapeData);
    NiTriShape* pBare = new NiTriShape(new NiTriShapeData);
    pA->AttachProperty(spShared.Get());
    pB->AttachProperty(spShared.Get());
    spRoot->AttachChild(pA);
    spRoot->AttachChild(pB);
    spRoot->AttachChild(pBare);
    CDetectMotionController::PreparePingScene(spRoot.Get());
    // Gives null for a shape without a material, as pBare must remain after the preparation.
    auto MaterialOf = [](NiAVObject* p) {
        return static_cast<NiMaterialProperty*>(p->GetPropertyByType(NiProperty::MATERIAL));
    };
    ASSERT_TRUE(MaterialOf(pA) && MaterialOf(pB));
    EXPECT_NE(MaterialOf(pA), spShared.Get()) << "the model's shared material stays as it is";
    EXPECT_NE(MaterialOf(pA), MaterialOf(pB));
    EXPECT_EQ(MaterialOf(pBare), nullptr);
    for (NiTriShape* p : {pA, pB, pBare})
        EXPECT_EQ(p->GetRenderClass(), 25);
    // The starting alpha is kept as extra data on each shape's own copy of the material, so later
    // fades need not read the alpha they have already changed.
    auto* pKept = ::DynamicCast<NiFloatExtraData>(MaterialOf(pA)->GetExtraData(CQSID("alpha_store", true)));
    ASSERT_NE(pKept, nullptr);
    EXPECT_EQ(pKept->GetValue(), 0.8f);

    CDetectMotionController::TakePingOpacity(spRoot.Get(), 0.5f);
    // Kept alpha times opacity: 0.8 * 0.5 = 0.4.
    EXPECT_FLOAT_EQ(MaterialOf(pA)->GetAlpha(), 0.4f);
    EXPECT_FLOAT_EQ(MaterialOf(pB)->GetAlpha(), 0.4f);
    EXPECT_EQ(spShared->GetAlpha(), 0.8f);
    // A second preparation keeps the prepared materials and their alpha.
    NiMaterialProperty* pOwnA = MaterialOf(pA);
    // The current alpha is 0.4 here. Had the second pass stored that as the kept value, full
    // opacity would give 0.4 below instead of 0.8.
    CDetectMotionController::PreparePingScene(spRoot.Get());
    EXPECT_EQ(MaterialOf(pA), pOwnA);
    CDetectMotionController::TakePingOpacity(spRoot.Get(), 1.0f);
    EXPECT_FLOAT_EQ(MaterialOf(pA)->GetAlpha(), 0.8f);
}

// The default data's radar tower: its range lives in its definition alone.
class ShippedRadarTowerTest : public HumanRadarTest
{
protected:
    // Replaces the base version, so radar_post and RadarPing are not written here and the Radar
    // helper has no definition to build from. copy_file throws if the source is missing or the
    // target already exists.
    void AddDataFiles(const std::string& strData) override
    {
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/../../data/db/units/humans/support.dt",
                                   strData + "/db/test/human_support.dt");
    }
};

TEST_F(ShippedRadarTowerTest, TheTowersDefinedRangeGivesItARadarThatScansForItsOwnerOnly)
{
    Building* pTower = Building::DynamicCast(Make("RadarTower", 500, 500, 1));
    ASSERT_NE(pTower, nullptr);
    EXPECT_NE(pTower->GetModel(), nullptr);
    TFixp xRange{};
    ASSERT_NE(pTower->GetDefinitionVars(), nullptr);
    ASSERT_TRUE(pTower->GetDefinitionVars()->GetFixp(K("radar_range"), xRange));
    // The placements below depend on this bound: the ally, 400 from the tower, must be well inside
    // the range.
    ASSERT_GT(xRange, Fx(1000));
    CRadarController* pScan = RadarOf(pTower);
    ASSERT_NE(pScan, nullptr) << "no SetVar carried the range";
    EXPECT_EQ(pScan->GetRadius(), xRange);
    auto* pFaction = dynamic_cast<CFaction*>(pTower->GetFactionObject());
    ASSERT_NE(pFaction, nullptr);
    const auto& lstRadars = pFaction->GetRadarUnits();
    // Exactly one entry: the tower is registered with its faction and not listed twice.
    EXPECT_EQ(std::count(lstRadars.begin(), lstRadars.end(), pTower), 1);

    const double dRange = FixpToDouble(xRange);
    // Positions follow the defined range, so changing the data does not break the test: the near
    // enemy is 300 inside the edge, the far one 600 beyond it. With a range of 1500 that is 1200
    // and 2100 away.
    Actor* pNear = Make("walker", 500 + dRange - 300, 500, 2);
    Actor* pFar = Make("walker", 500, 500 + dRange + 600, 2);
    Actor* pAlly = Make("walker", 900, 500, 1);
    ASSERT_TRUE(pNear && pFar && pAlly);
    pScan->UpdatePhase2(0.0f);
    EXPECT_NE(MarkOf(pNear), nullptr);
    EXPECT_EQ(MarkOf(pFar), nullptr);
    EXPECT_EQ(MarkOf(pAlly), nullptr);

    // The other player's tower scans nothing on this machine.
    Building* pTheirs = Building::DynamicCast(Make("RadarTower", 500, 900, 2));
    ASSERT_NE(pTheirs, nullptr);
    ASSERT_NE(RadarOf(pTheirs), nullptr);
    RadarOf(pTheirs)->UpdatePhase2(0.0f);
    // The ally is about 566 from this second tower and the first tower 400, both within range, so
    // only the faction rule keeps them unmarked.
    EXPECT_EQ(MarkOf(pAlly), nullptr);
    EXPECT_EQ(MarkOf(pTower), nullptr);
}
