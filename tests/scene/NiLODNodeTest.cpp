/*
 * Tests how a LOD node picks the one child to draw, by depth ranges or by share of the screen, and
 * how that data is loaded, saved and cloned. The fixture's Draw moves the node, updates it and
 * calls OnVisible; the shape that gets drawn records itself in m_kVisited through the static
 * TestShape::ms_pkVisited. That pointer and the node's camera override are static and outlive a
 * test, so TearDown clears both. The two tests on index tables and streams use the base fixture
 * and need neither node nor camera.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiLODNode.h"
#include "engine/scene/NiRangeLODData.h"
#include "engine/scene/NiScreenLODData.h"
#include "tests/scene/TestAVObjects.h"

namespace
{
// A LOD node with three shapes, and a camera at the origin looking along +x.
class NiLODNodeTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        m_spNode = new NiLODNode;
        for (int i = 0; i < 3; i++)
        {
            m_apkChild[i] = MakeShape(Point3(), 1.0f);
            m_spNode->AttachChild(m_apkChild[i]);
        }
        m_spCamera = MakeCamera(Point3());
        // The recorder is static, so the shapes write into this fixture's list until TearDown
        // resets it.
        TestShape::ms_pkVisited = &m_kVisited;
    }
    void TearDown() override
    {
        // Cleared first, since the list it points to dies with the fixture. The camera override is
        // reset before the camera is released for the same reason.
        TestShape::ms_pkVisited = nullptr;
        NiLODNode::SetCameraOverride(nullptr);
        m_spNode = nullptr;
        m_spCamera = nullptr;
        NiSceneClassTest::TearDown();
    }
    static RefPtr<NiCamera> MakeCamera(const Point3& kPosition)
    {
        RefPtr<NiCamera> spCamera = new NiCamera;
        spCamera->SetTranslate(kPosition);
        // SetTranslate changes only the local position; Update carries it into the world transform
        // that the depth is measured from.
        spCamera->Update(0.0f);
        // No culling: the tests look at the choice alone.
        spCamera->SetActivePlanes(0);
        return spCamera;
    }
    // The index chosen, and the child drawn (-1 for none).
    int32_t Draw(const Point3& kPosition, NiCamera* pkCamera = nullptr)
    {
        // Moving the node takes effect only after Update, which must therefore come before
        // OnVisible. The list is emptied each time so that it holds this draw alone.
        m_spNode->SetTranslate(kPosition);
        m_spNode->Update(0.0f);
        m_kVisited.clear();
        m_spNode->OnVisible(pkCamera ? pkCamera : m_spCamera.Get());
        int32_t iDrawn = -1;
        for (int i = 0; i < 3; i++)
        {
            if (!m_kVisited.empty() && m_kVisited.back() == m_apkChild[i])
                iDrawn = i;
        }
        EXPECT_LE(m_kVisited.size(), 1u);
        // The index the node reports must match the child that was really drawn, with -1 on both
        // sides when nothing is. Every Draw call checks this as well as returning the index.
        EXPECT_EQ(m_spNode->GetIndex(), iDrawn);
        return iDrawn;
    }
    // Takes a flat list of near and far values, two per level. It installs new data, so a centre
    // set on the previous data is lost.
    void UseRanges(const std::vector<float>& kNearFar)
    {
        NiRangeLODData* pkData = new NiRangeLODData;
        pkData->SetRanges((uint32_t)kNearFar.size() / 2, kNearFar.data());
        m_spNode->SetLODData(pkData);
    }
    // N proportions separate N + 1 levels, so two are enough for the three children. A radius of 0
    // leaves the data without a bound of its own.
    void UseProportions(const std::vector<float>& kProportions, float fRadius)
    {
        NiScreenLODData* pkData = new NiScreenLODData;
        pkData->SetProportions((uint32_t)kProportions.size(), kProportions.data());
        pkData->SetBound(SphereBound(Point3(), fRadius));
        m_spNode->SetLODData(pkData);
    }

    NiLODNodePtr m_spNode;
    // Borrowed pointers: the node keeps the shapes alive. After DetachChildAt a slot may only be
    // compared, as Draw does, and not dereferenced.
    TestShape* m_apkChild[3] = {};
    RefPtr<NiCamera> m_spCamera;
    // Filled by the shapes as they are drawn. Draw accepts at most one entry.
    std::vector<NiAVObject*> m_kVisited;
};
} // namespace

TEST_F(NiLODNodeTest, RangesChooseByDepthAlongTheViewScaledByTheLODAdjust)
{
    UseRanges({0, 100, 100, 200});
    EXPECT_EQ(Draw(Point3(50, 0, 0)), 0);
    // 100 is both the far end of level 0 and the near end of level 1. The near end is inclusive
    // and the far end is not, so level 1 wins.
    EXPECT_EQ(Draw(Point3(100, 0, 0)), 1);
    EXPECT_EQ(Draw(Point3(100, 90, 0)), 1) << "depth, not distance";
    EXPECT_EQ(Draw(Point3(-150, 0, 0)), 1) << "the depth's size counts";
    // Beyond the last far value no level fits, and nothing is drawn.
    EXPECT_EQ(Draw(Point3(250, 0, 0)), -1);
    m_spCamera->SetLODAdjust(2.0f);
    // The adjust multiplies the depth: 60 * 2 = 120 falls in 100..200.
    EXPECT_EQ(Draw(Point3(60, 0, 0)), 1);
    m_spCamera->SetLODAdjust(1.0f);
    // A scaled node scales its ranges; the centre is in node space.
    m_spNode->SetScale(2.0f);
    // The centre is scaled with the node, so 20 becomes 40 in the world and adds to the
    // translation: 150 + 40 = 190. The ranges double to 0..200 and 200..400. At 190 the depth is
    // 230, which is level 1.
    static_cast<NiRangeLODData*>(m_spNode->GetLODData())->SetCenter(Point3(20, 0, 0));
    EXPECT_EQ(Draw(Point3(150, 0, 0)), 0) << "depth 190 within 0..200";
    EXPECT_EQ(Draw(Point3(190, 0, 0)), 1);
    // A missing child: the nearest lower one is drawn.
    m_spNode->SetScale(1.0f);
    static_cast<NiRangeLODData*>(m_spNode->GetLODData())->SetCenter(Point3());
    UseRanges({0, 10, 10, 20, 20, 30});
    // Depth 25 selects level 2, whose slot is now empty, so child 1 is drawn in its place.
    m_spNode->DetachChildAt(2);
    EXPECT_EQ(Draw(Point3(25, 0, 0)), 1);
    m_spNode->SetLODActive(false);
    // Depth 5 would select level 0. The index 1 from the previous draw stays, and its child is
    // still drawn.
    EXPECT_EQ(Draw(Point3(5, 0, 0)), 1) << "an inactive node keeps its index";
}

TEST_F(NiLODNodeTest, ScreenProportionsChooseByTheCoveredShareOfTheView)
{
    // The default frustum is 1 wide and high: the share is 2 x radius / distance.
    struct Row
    {
        float m_fRadius;
        int32_t m_iLevel;
    } akRows[] = {{3.5f, 0}, {1.5f, 1}, {0.25f, 2}, {12.0f, 0}};
    // At distance 10 the shares are 0.7, 0.3, 0.05 and 2.4. Above 0.5 is level 0, between 0.5 and
    // 0.1 level 1, and below 0.1 level 2. In the last row the camera is inside the sphere, which
    // still gives level 0.
    for (const Row& kRow : akRows)
    {
        UseProportions({0.5f, 0.1f}, kRow.m_fRadius);
        EXPECT_EQ(Draw(Point3(10, 0, 0)), kRow.m_iLevel) << "radius " << kRow.m_fRadius;
    }
    // Orthographic: the radius itself, whatever the distance.
    ViewFrustum kFrustum = m_spCamera->GetViewFrustum();
    kFrustum.m_bOrtho = true;
    SetCameraFrustum(kFrustum, m_spCamera);
    // 0.2 lies between 0.1 and 0.5, so level 1 holds at distance 10 and at 1000 alike. In
    // perspective the second would give 0.0004 and level 2.
    UseProportions({0.5f, 0.1f}, 0.2f);
    EXPECT_EQ(Draw(Point3(10, 0, 0)), 1);
    EXPECT_EQ(Draw(Point3(1000, 0, 0)), 1);
    // Without a bound of its own the data takes the children's and keeps it.
    UseProportions({0.5f, 0.1f}, 0.0f);
    // The centres are 2 apart with radius 2 each, so the sphere around both has radius (2 + 2 + 2)
    // / 2 = 3 and is centred at the origin. The third child, radius 1 at the origin, lies inside
    // it.
    m_apkChild[0]->m_kModelBound = SphereBound(Point3(0, 1, 0), 2.0f);
    m_apkChild[1]->m_kModelBound = SphereBound(Point3(0, -1, 0), 2.0f);
    // Called for its side effect: the draw is what fills in the missing bound.
    Draw(Point3(10, 0, 0));
    const NiScreenLODData* pkData = static_cast<const NiScreenLODData*>(m_spNode->GetLODData());
    EXPECT_EQ(pkData->GetBound(), SphereBound(Point3(0, 0, 0), 3.0f));
    EXPECT_EQ(pkData->GetWorldBound(), SphereBound(Point3(10, 0, 0), 3.0f));
}

TEST_F(NiLODNodeTest, TheOverrideCameraChoosesForEveryOtherCamera)
{
    UseRanges({0, 100, 100, 200});
    // From x = -120 the node at x = 50 is 170 deep, which is level 1. From the origin it is 50
    // deep, which is level 0, so the index shows which camera chose.
    RefPtr<NiCamera> spFar = MakeCamera(Point3(-120, 0, 0));
    EXPECT_EQ(Draw(Point3(50, 0, 0), spFar), 1);
    NiLODNode::SetCameraOverride(m_spCamera);
    EXPECT_EQ(Draw(Point3(50, 0, 0), spFar), 0);
    // Null hands the choice back to the camera that draws.
    NiLODNode::SetCameraOverride(nullptr);
    EXPECT_EQ(Draw(Point3(50, 0, 0), spFar), 1);
}

TEST_F(NiSceneClassTest, LODIndexTablesFollowTheOrderOfNearsAndTheProportionCount)
{
    NiRangeLODDataPtr spRanges = new NiRangeLODData;
    EXPECT_EQ(spRanges->GetLODIndex(0), -1);
    const float afNearFar[] = {200, 300, 0, 100, 100, 200};
    spRanges->SetRanges(3, afNearFar);
    // Sorted by near value the ranges are entry 1 (0), entry 2 (100) and entry 0 (200), so levels
    // 0, 1 and 2 map to 1, 2 and 0. Level -1 is clamped to the first and 5 to the last.
    const int32_t aiExpected[][2] = {{-1, 1}, {0, 1}, {1, 2}, {2, 0}, {5, 0}};
    for (const auto& kCase : aiExpected)
        EXPECT_EQ(spRanges->GetLODIndex(kCase[0]), kCase[1]) << "level " << kCase[0];
    const float afEqual[] = {50, 60, 50, 70};
    spRanges->SetRanges(2, afEqual);
    EXPECT_EQ(spRanges->GetLODIndex(0), 1) << "the last of equal nears";
    // Each level looks for the next larger near value. Both are 50, so level 1 finds none and
    // repeats the answer of level 0.
    EXPECT_EQ(spRanges->GetLODIndex(1), 1) << "a pass that finds nothing keeps the result";

    NiScreenLODDataPtr spScreen = new NiScreenLODData;
    const float afProportions[] = {0.5f, 0.1f};
    spScreen->SetProportions(2, afProportions);
    // Two proportions give levels 0 to 2, and any other level is clamped to that span.
    EXPECT_EQ(spScreen->GetLODIndex(-3), 0);
    EXPECT_EQ(spScreen->GetLODIndex(1), 1);
    EXPECT_EQ(spScreen->GetLODIndex(7), 2);
}

TEST_F(NiSceneClassTest, LODNodesLoadInlineRangesOrLinkedDataAndSaveTheLink)
{
    for (uint32_t uiVersion : {NiStreamVersion(5, 0, 0, 19), NiStreamVersion(10, 0, 1, 12), V_CURRENT})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        const bool bLinked = uiVersion >= NiStreamVersion(10, 0, 1, 12);
        NiSceneWriter w(uiVersion);
        WriteNodePart(w, AVPart(), {});
        if (uiVersion >= NiStreamVersion(10, 0, 1, 2))
            w.U16(1);
        w.U32(0);
        // Centre, range count, then the near and far pairs. The same bytes serve both layouts, as
        // the tail of the node or as a record of their own.
        NiSceneWriter kRanges(uiVersion);
        for (float f : {1.0f, 2.0f, 3.0f})
            kRanges.F32(f);
        kRanges.U32(2);
        for (float f : {0.0f, 10.0f, 10.0f, 40.0f})
            kRanges.F32(f);
        std::vector<TestRecord> kRecords;
        if (bLinked)
        {
            // The link is a record index: 1 is the NiRangeLODData that follows the node.
            w.U32(1);
            kRecords = {RawRecord("NiLODNode", w), RawRecord("NiRangeLODData", kRanges)};
        }
        else
        {
            w.Bytes(kRanges.GetBytes().data(), kRanges.GetBytes().size());
            kRecords = {RawRecord("NiLODNode", w)};
        }
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, kRecords)));
        NiLODNode* pkNode = DynamicCast<NiLODNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pkNode, nullptr);
        const NiRangeLODData* pkData = DynamicCast<NiRangeLODData>(pkNode->GetLODData());
        ASSERT_NE(pkData, nullptr);
        EXPECT_EQ(pkData->GetCenter(), Point3(1, 2, 3));
        ASSERT_EQ(pkData->GetRangeCount(), 2u);
        EXPECT_EQ(pkData->GetRange(1).m_fFar, 40.0f);
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkNode));
        const CloneNameMode eOld = CloneNameCopyMode;
        // The mode is a global setting. Exact names keep a renamed clone from failing IsEqual, and
        // the old mode is put back straight after the clone is made.
        CloneNameCopyMode = NAME_COPY_EXACT;
        NiLODNodePtr spClone = static_cast<NiLODNode*>(pkNode->Clone());
        CloneNameCopyMode = eOld;
        EXPECT_NE(spClone->GetLODData(), pkNode->GetLODData()) << "the clone has a duplicate";
        EXPECT_TRUE(spClone->IsEqual(pkNode));
        const float afOther[] = {0, 10, 10, 50};
        // Only the last far value changes, from 40 to 50. The clone then differs from the source,
        // so IsEqual compares the contents of the data and the two nodes do not share it.
        static_cast<NiRangeLODData*>(spClone->GetLODData())->SetRanges(2, afOther);
        EXPECT_FALSE(spClone->IsEqual(pkNode));
    }
    // Screen data: bound, world bound, proportions.
    NiSceneWriter kScreen(V_CURRENT);
    // Two spheres as centre and radius: (0, 1, 0) with 2, then (5, 6, 7) with 4. The record is
    // loaded alone, without a node.
    for (float f : {0.0f, 1.0f, 0.0f, 2.0f, 5.0f, 6.0f, 7.0f, 4.0f})
        kScreen.F32(f);
    kScreen.U32(3);
    for (float f : {0.5f, 0.25f, 0.125f})
        kScreen.F32(f);
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiScreenLODData", kScreen)})));
    const NiScreenLODData* pkScreen = DynamicCast<NiScreenLODData>(kStream.GetObjectAt(0));
    ASSERT_NE(pkScreen, nullptr);
    EXPECT_EQ(pkScreen->GetBound(), SphereBound(Point3(0, 1, 0), 2));
    EXPECT_EQ(pkScreen->GetWorldBound(), SphereBound(Point3(5, 6, 7), 4));
    ASSERT_EQ(pkScreen->GetProportionCount(), 3u);
    EXPECT_EQ(pkScreen->GetProportion(2), 0.125f);
    NiSceneStream kReload;
    ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
    EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkScreen));
}
