/*
 * Checks look-at, roll, path and UV controllers by building a small scene in memory, driving a
 * controller at chosen times and reading the result from the object it drives. The fixture hangs
 * two nodes under a root, Object at index 0 and Target at index 1, and the save and clone checks
 * find their controllers by those indexes. SetTarget links a controller into the driven object's
 * list, so the tests keep plain pointers to controllers. Node controllers take effect in Update,
 * while the UV controller changes its shape in PrepareForRender. The last test reads old-version
 * records, then saves, reloads and clones the fixture's scene.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/animation/NiLookAtController.h"
#include "engine/scene/animation/NiPathController.h"
#include "engine/scene/animation/NiPathInterpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiRollController.h"
#include "engine/scene/animation/NiUVController.h"
#include "tests/scene/AnimOldControllerRecords.h"

namespace
{
void ExpectColumns(const Matrix3& kM, const Point3& kC0, const Point3& kC1, const Point3& kC2)
{
    const Point3 akExpected[3] = {kC0, kC1, kC2};
    for (int c = 0; c < 3; c++)
    {
        EXPECT_NEAR(kM.GetColumn(c).x, akExpected[c].x, 1e-5f) << "column " << c;
        EXPECT_NEAR(kM.GetColumn(c).y, akExpected[c].y, 1e-5f) << "column " << c;
        EXPECT_NEAR(kM.GetColumn(c).z, akExpected[c].z, 1e-5f) << "column " << c;
    }
}

// Takes (time, value) pairs and joins them linearly: {{0, 0}, {1, 1}} gives back the time itself,
// 0.25 at 0.25. ReplaceKeys adopts the key array, so it is not freed here.
NiFloatData* FloatData(const std::vector<std::pair<float, float>>& kKeys)
{
    NiFloatData* pkData = new NiFloatData;
    pkData->ReplaceKeys(FloatKeys(KEYKIND_LINEAR, kKeys), (uint32_t)kKeys.size(), KEYKIND_LINEAR);
    return pkData;
}

// Copies into a block from NiContainerAlloc for the arrays that a NiTriShapeData constructor
// receives. No constructor runs for the elements, so T must be a plain value type such as Point3
// or uint16_t. Three uint16_t indices take 2 * 3 = 6 bytes.
template <class T> T* CopyToEngine(const std::vector<T>& kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    std::copy(kValues.begin(), kValues.end(), p);
    return p;
}

class KeyDataControllers : public AnimLibraryTest
{
protected:
    void SetUp() override
    {
        AnimLibraryTest::SetUp();
        m_spRoot = new NiNode;
        m_spObject = new NiNode;
        m_spObject->SetName("Object");
        m_spTarget = new NiNode;
        m_spTarget->SetName("Target");
        // The order counts: later checks read Object with GetAt(0) and Target with GetAt(1).
        m_spRoot->AttachChild(m_spObject);
        m_spRoot->AttachChild(m_spTarget);
    }
    // Drops the nodes before the base class tears down. Left to the member destructors, they would
    // be released only after AnimLibraryTest::TearDown had run.
    void TearDown() override
    {
        m_spObject = nullptr;
        m_spTarget = nullptr;
        m_spRoot = nullptr;
        AnimLibraryTest::TearDown();
    }

    RefPtr<NiNode> m_spRoot;
    RefPtr<NiNode> m_spObject;
    RefPtr<NiNode> m_spTarget;
};
} // namespace

// The four updates share time 0, so a controller that skipped an unchanged time would keep the
// first aim and fail from the second case on. The object stays at the origin.
TEST_F(KeyDataControllers, TheLookAtControllerAimsAtEveryCallWithYAsUpAlongZ)
{
    NiLookAtController* pkController = new NiLookAtController;
    EXPECT_FALSE(pkController->GetScaleTimeOnSkipTest());
    pkController->SetLookAt(m_spTarget);
    pkController->SetActive(true);
    pkController->SetTarget(m_spObject);
    const struct
    {
        Point3 kTarget;
        // Column 0 points from the target back to the object, column 1 is the up direction and
        // column 2 is column 0 cross column 1. For the target (0, 0, 10) that is (0, 0, -1), (0,
        // 1, 0) and (1, 0, 0). A target along y cannot use y as up, so z takes its place.
        Point3 akColumns[3];
    } akCases[] = {
        {Point3(0, 0, 10), {Point3(0, 0, -1), Point3(0, 1, 0), Point3(1, 0, 0)}},
        {Point3(0, 0, -10), {Point3(0, 0, 1), Point3(0, 1, 0), Point3(-1, 0, 0)}},
        {Point3(0, 10, 0), {Point3(0, -1, 0), Point3(0, 0, 1), Point3(-1, 0, 0)}},
        // On the looked-at point: the identity.
        {Point3(0, 0, 0), {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)}},
    };
    for (const auto& k : akCases)
    {
        SCOPED_TRACE(testing::Message() << k.kTarget.y << " " << k.kTarget.z);
        m_spTarget->SetTranslate(k.kTarget);
        m_spRoot->Update(0.0f, false);
        pkController->Update(0.0f);   // the same time each call
        ExpectColumns(m_spObject->GetRotate(), k.akColumns[0], k.akColumns[1], k.akColumns[2]);
    }
}

// Rolls pile up on the rotation the previous update left, so the result depends on the sequence of
// times: a lone update at 0.5 would give 0.5, not 0.75. The linear keys make the roll equal to the
// time.
TEST_F(KeyDataControllers, ARollControllerAddsItsRollAtEachUpdate)
{
    NiRollController* pkController = new NiRollController;
    pkController->SetFloatData(FloatData({{0.0f, 0.0f}, {1.0f, 1.0f}}));
    pkController->SetActive(true);
    pkController->SetCycleType(NiTimeController::CLAMP);
    pkController->SetKeyTimes(0.0f, 1.0f);
    pkController->SetTarget(m_spObject);
    pkController->Update(0.0f);
    pkController->Update(0.25f);
    pkController->Update(0.5f);
    // Rolls of 0, 0.25 and 0.5 about z add up to 0.75.
    Matrix3 kExpected;
    // A positive roll corresponds to a negative MakeZRotation angle, hence the minus.
    kExpected.MakeZRotation(-0.75f);
    ExpectColumns(m_spObject->GetRotate(), kExpected.GetColumn(0), kExpected.GetColumn(1), kExpected.GetColumn(2));
    // An unchanged time adds nothing.
    pkController->Update(0.5f);
    ExpectColumns(m_spObject->GetRotate(), kExpected.GetColumn(0), kExpected.GetColumn(1), kExpected.GetColumn(2));
}

TEST_F(KeyDataControllers, ThePathControllerMovesAsThePathInterpolator)
{
    // Makes fresh data on each call, so controller and interpolator share nothing. The path is an
    // L, 10 units along x and then 10 along y, 20 in all.
    auto fnPath = []() {
        NiPosData* pkPath = new NiPosData;
        pkPath->ReplaceKeys(PosKeys({{0.0f, Point3(0, 0, 0)}, {0.5f, Point3(10, 0, 0)}, {1.0f, Point3(10, 10, 0)}}),
                            3, KEYKIND_LINEAR);
        return pkPath;
    };
    NiPathController* pkController = new NiPathController;
    pkController->SetPathData(fnPath());
    pkController->SetPercentData(FloatData({{0.0f, 0.0f}, {1.0f, 1.0f}}));
    pkController->GetCurve().m_usFlags |= NiPathCurve::FOLLOW | NiPathCurve::CONSTANT_VELOCITY;
    pkController->SetActive(true);
    pkController->SetCycleType(NiTimeController::CLAMP);
    pkController->SetKeyTimes(0.0f, 1.0f);
    pkController->SetTarget(m_spObject);

    RefPtr<NiPathInterpolator> spInterp = new NiPathInterpolator(fnPath(), FloatData({{0.0f, 0.0f}, {1.0f, 1.0f}}));
    spInterp->GetCurve().m_usFlags |= NiPathCurve::FOLLOW;
    spInterp->SetConstantVelocity(true);
    // One time per segment: 0.3 * 20 = 6 units gives (6, 0, 0), heading +x, and 0.75 * 20 = 15
    // gives (10, 5, 0).
    for (float t : {0.3f, 0.75f})
    {
        SCOPED_TRACE(t);
        pkController->Update(t);
        NiQuatTransform kValue;
        ASSERT_TRUE(spInterp->UpdateTransform(t, nullptr, kValue));
        // Positions must agree exactly; the interpolator's rotation comes as a quaternion and is
        // converted first, so it is compared with a tolerance.
        EXPECT_EQ(m_spObject->GetTranslate(), kValue.m_kTranslate);
        Matrix3 kRotate;
        kValue.m_kRotate.ToRotation(kRotate);
        ExpectColumns(m_spObject->GetRotate(), kRotate.GetColumn(0), kRotate.GetColumn(1), kRotate.GetColumn(2));
    }
    // 0.75 of the length 20 lies 5 units up the second segment, heading +y.
    EXPECT_NEAR(m_spObject->GetTranslate().y, 5.0f, 1e-4f);
    // Column 0 is the heading, column 2 stays on z, and column 1 is z cross heading, (-1, 0, 0).
    ExpectColumns(m_spObject->GetRotate(), Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1));
}

// Update leaves a request and PrepareForRender carries it out on the texture coordinates. Only U
// tiling has keys, so v must come through unchanged.
TEST_F(KeyDataControllers, TheUVControllerTilesAndShiftsBeforeDrawing)
{
    const std::vector<Point2> kUV = {Point2(0, 0), Point2(1, 0), Point2(0.25f, 1)};
    const std::vector<Point3> kVerts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    RefPtr<NiTriShape> spShape = new NiTriShape(new NiTriShapeData(3, CopyToEngine(kVerts), nullptr, nullptr,
                                                                   CopyToEngine(kUV), 1, 0, 1,
                                                                   CopyToEngine<uint16_t>({0, 1, 2})));
    NiUVData* pkData = new NiUVData;
    pkData->ReplaceKeys(NiUVData::U_TILING, FloatKeys(KEYKIND_LINEAR, {{0.0f, 1.0f}, {1.0f, 2.0f}}), 2,
                        KEYKIND_LINEAR);
    NiUVController* pkController = new NiUVController;
    pkController->SetUVData(pkData);
    pkController->SetActive(true);
    pkController->SetCycleType(NiTimeController::CLAMP);
    pkController->SetKeyTimes(0.0f, 1.0f);
    pkData->m_afLastValue[NiUVData::U_TILING] = 5.0f;   // reset by the target
    pkController->SetTarget(spShape);

    // A set the data lacks keeps the request pending.
    pkController->SetCoordinateSet(1);
    pkController->Update(1.0f);
    pkController->PrepareForRender();
    EXPECT_TRUE(pkController->GetNeedUpdate());
    // No new Update is made: the request from time 1 is still waiting and is served once the set
    // exists.
    pkController->SetCoordinateSet(0);
    pkController->PrepareForRender();
    EXPECT_FALSE(pkController->GetNeedUpdate());

    const Point2* pkGot = spShape->GetModelData()->GetTextureSet(0);
    for (size_t i = 0; i < kUV.size(); i++)
    {
        // Tiling scales about the middle of the texture: (u - 0.5) * 2 + 0.5 = 2u - 0.5. So u of
        // 0, 1 and 0.25 become -0.5, 1.5 and 0.
        EXPECT_FLOAT_EQ(pkGot[i].x, 2.0f * kUV[i].x - 0.5f) << i;
        EXPECT_FLOAT_EQ(pkGot[i].y, kUV[i].y) << i;
    }
    EXPECT_NE(spShape->GetModelData()->GetDirtyFlags() & NiUVController::DIRTY_TEXTURES, 0);
    EXPECT_EQ(pkData->m_afLastValue[NiUVData::U_TILING], 2.0f);
}

TEST_F(KeyDataControllers, OldFilesKeepOptionsInTheFlagWordAndEveryControllerReloadsEqual)
{
    const uint16_t usOptions = NiPathCurve::OPEN_CURVE | NiPathCurve::FOLLOW | NiPathCurve::FLIP;
    // The controllers as read, before the old-file conversion replaces them.
    struct NoConversion
    {
        // The member is initialised before the constructor body clears the global, so it holds the
        // converter that was set. The destructor puts it back at the end of each pass, also when a
        // failed ASSERT returns early.
        NiPostProcessFunction* m_pfnSaved = g_pfnOldAnimationConverter;
        NoConversion() { g_pfnOldAnimationConverter = nullptr; }
        ~NoConversion() { g_pfnOldAnimationConverter = m_pfnSaved; }
    };
    for (uint32_t v : {V10_0_1_0, NiStreamVersion(10, 0, 1, 1)})
    {
        NoConversion kAsRead;
        SCOPED_TRACE(v);
        // Node (0) with a path controller (1) on path (2) and percent (3) data,
        // and a look-at controller (4) looking at node 5.
        // The target is a second top object, so the loaded scene keeps it.
        const std::vector<TestRecord> kRecords = {
            OldNodeRecord(v, "Object", 1), OldPathControllerRecord(v, 4, 0, usOptions, 2, 3),
            PosDataRecord(v, {{0.0f, Point3(0, 0, 0)}, {1.0f, Point3(10, 0, 0)}}),
            FloatDataRecord(v, {{0.0f, 0.0f}, {1.0f, 1.0f}}), OldLookAtControllerRecord(v, -1, 0, 5, 0x5),
            OldNodeRecord(v, "Target", -1)};
        NiSceneWriter kWriter(v);
        // Records 0 and 5 become the top objects, which GetObjectAt then counts as 0 and 1.
        kWriter.Scene(kRecords, {0, 5});
        const std::vector<uint8_t> kFile = kWriter.GetBytes();
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
        NiNode* pkNode = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pkNode, nullptr);
        NiPathController* pkPath = DynamicCast<NiPathController>(pkNode->GetControllers());
        ASSERT_NE(pkPath, nullptr);
        // The link marks the lengths stale.
        EXPECT_EQ(pkPath->GetCurve().m_usFlags, usOptions | NiPathCurve::LENGTHS_DIRTY);
        EXPECT_TRUE(pkPath->GetActive());
        NiLookAtController* pkLookAt = DynamicCast<NiLookAtController>(pkPath->GetNext());
        ASSERT_NE(pkLookAt, nullptr);
        // 0x5 is binary 101: bit 0 is the flip, and the bits above it give the axis, 5 >> 1 = 2.
        EXPECT_EQ(pkLookAt->GetAimOptions(), 0x5);
        EXPECT_TRUE(pkLookAt->GetFlip());
        EXPECT_EQ(pkLookAt->GetAxis(), 2);
        EXPECT_EQ(pkLookAt->GetLookAt(), kStream.GetObjectAt(1));

        // A target nothing keeps after the load is dropped, not left dangling.
        NiSceneStream kAlone;
        const std::vector<uint8_t> kOrphan = SceneFile(v, kRecords);
        ASSERT_TRUE(kAlone.LoadFromMemory(kOrphan.data(), kOrphan.size())) << kAlone.GetErrorText();
        NiNode* pkAlone = DynamicCast<NiNode>(kAlone.GetObjectAt(0));
        ASSERT_NE(pkAlone, nullptr);
        // The look-at controller itself survives, second in the list after the path controller;
        // just its link is cleared.
        NiLookAtController* pkDropped = DynamicCast<NiLookAtController>(pkAlone->GetControllers()->GetNext());
        ASSERT_NE(pkDropped, nullptr);
        EXPECT_EQ(pkDropped->GetLookAt(), nullptr);
    }

    // Each controller saved with its data reloads equal.
    NiRollController* pkRoll = new NiRollController;
    pkRoll->SetFloatData(FloatData({{0.0f, 1.0f}}));
    pkRoll->SetTarget(m_spObject);
    NiLookAtController* pkLookAt = new NiLookAtController;
    pkLookAt->SetAimOptions(3);
    pkLookAt->SetLookAt(m_spTarget);
    pkLookAt->SetTarget(m_spObject);
    NiPathController* pkPath = new NiPathController;
    NiPosData* pkPathData = new NiPosData;
    // A straight path of length sqrt(3 * 3 + 4 * 4) = 5, the figure expected after the reload.
    pkPathData->ReplaceKeys(PosKeys({{0.0f, Point3(0, 0, 0)}, {1.0f, Point3(3, 4, 0)}}), 2, KEYKIND_LINEAR);
    pkPath->GetCurve().m_usFlags |= NiPathCurve::CONSTANT_VELOCITY;
    pkPath->SetPathData(pkPathData);
    pkPath->SetPercentData(FloatData({{0.0f, 0.5f}}));
    pkPath->GetCurve().m_iBankSense = -1;
    pkPath->SetTarget(m_spTarget);
    NiSceneStream kSave;
    kSave.InsertTopObject(m_spRoot);
    const std::vector<uint8_t> kBytes = SaveBytes(kSave);
    WriteSceneSeed("keydata_controllers", NiSceneStream::MAX_VERSION, kBytes);
    NiSceneStream kLoad;
    ASSERT_TRUE(kLoad.LoadFromMemory(kBytes.data(), kBytes.size()));
    EXPECT_TRUE(kLoad.GetObjectAt(0)->IsEqual(m_spRoot));
    NiNode* pkRoot = DynamicCast<NiNode>(kLoad.GetObjectAt(0));
    NiPathController* pkLoadedPath = DynamicCast<NiPathController>(pkRoot->GetAt(1)->GetControllers());
    ASSERT_NE(pkLoadedPath, nullptr);
    EXPECT_FLOAT_EQ(pkLoadedPath->GetCurve().m_fPathLength, 5.0f);

    // A clone looks at the cloned target.
    RefPtr<NiNode> spCopy = static_cast<NiNode*>(m_spRoot->Clone());
    NiAVObject* pkCopyObject = spCopy->GetAt(0);
    NiLookAtController* pkCopyLookAt = nullptr;
    // Object carries a roll and a look-at controller, so the loop takes the first look-at wherever
    // it stands in the list.
    for (NiTimeController* p = pkCopyObject->GetControllers(); p; p = p->GetNext())
        if (!pkCopyLookAt)
            pkCopyLookAt = DynamicCast<NiLookAtController>(p);
    ASSERT_NE(pkCopyLookAt, nullptr);
    EXPECT_EQ(pkCopyLookAt->GetLookAt(), spCopy->GetAt(1));
}
