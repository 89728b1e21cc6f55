/*
 * Checks sphere bounds and the plane of a two-child BSP node. The sphere tests merge, fit,
 * transform and sweep bounds against values worked out by hand. The BSP tests replace two static
 * hooks, one that reads the camera and one that visits objects, so that a plain struct can stand
 * in for a camera and the visiting order can be recorded. The final test takes the node's plane
 * through loading, saving, cloning and moving.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NiBSPNode.h"
#include "engine/scene/NiBound.h"
#include "engine/scene/NiTransform.h"
#include "tests/scene/TestAVObjects.h"

TEST(SphereBoundTest, MergeKeepsAContainingSphereExactlyAndEnclosesDisjointOnes)
{
    struct Row
    {
        SphereBound m_kA;
        SphereBound m_kB;
        SphereBound m_kExpected;
    };
    const Row aRows[] = {
        // Merged into a larger sphere that holds it: the larger, exactly.
        {SphereBound(Point3(0.1f, 0.2f, 0.3f), 1), SphereBound(Point3(1, 1, 1), 10), SphereBound(Point3(1, 1, 1), 10)},
        // A held smaller sphere changes nothing.
        {SphereBound(Point3(1, 1, 1), 10), SphereBound(Point3(0.1f, 0.2f, 0.3f), 1), SphereBound(Point3(1, 1, 1), 10)},
        // Coincident centres: the larger radius.
        {SphereBound(Point3(2, 0, 0), 3), SphereBound(Point3(2, 0, 0), 5), SphereBound(Point3(2, 0, 0), 5)},
        {SphereBound(Point3(2, 0, 0), 5), SphereBound(Point3(2, 0, 0), 3), SphereBound(Point3(2, 0, 0), 5)},
        // [-1, 1] and [4, 8] on x: [-1, 8].
        {SphereBound(Point3(0, 0, 0), 1), SphereBound(Point3(6, 0, 0), 2), SphereBound(Point3(3.5f, 0, 0), 4.5f)},
    };
    for (const Row& kRow : aRows)
    {
        // Merge changes the sphere it is called on, so it works on a copy of the constant row.
        SphereBound kMerged = kRow.m_kA;
        kMerged.Merge(kRow.m_kB);
        EXPECT_NEAR(kMerged.m_fRadius, kRow.m_kExpected.m_fRadius, 1e-6f);
        EXPECT_NEAR(kMerged.m_kCenter.x, kRow.m_kExpected.m_kCenter.x, 1e-6f);
        EXPECT_NEAR(kMerged.m_kCenter.y, kRow.m_kExpected.m_kCenter.y, 1e-6f);
        EXPECT_NEAR(kMerged.m_kCenter.z, kRow.m_kExpected.m_kCenter.z, 1e-6f);
    }
    // The rows above allow a small error. This exact comparison shows that a containing sphere is
    // taken over as it is, without its centre being recalculated.
    SphereBound kExact(Point3(0.1f, 0.2f, 0.3f), 1);
    kExact.Merge(SphereBound(Point3(1, 1, 1), 10));
    EXPECT_EQ(kExact, SphereBound(Point3(1, 1, 1), 10));
}

TEST(SphereBoundTest, PointsTransformsAndSweptOverlap)
{
    const Point3 akPoints[] = {Point3(0, 0, 0), Point3(4, 0, 0), Point3(0, 2, 0), Point3(1, 1, 6)};
    SphereBound kBound;
    kBound.ComputeFromPoints(4, akPoints);
    // The centre is the middle of the points' box, which runs from (0, 0, 0) to (4, 2, 6). It is
    // not their average, which would be (1.25, 0.75, 1.5).
    EXPECT_EQ(kBound.m_kCenter, Point3(2, 1, 3));
    // Farthest: (0,0,0), (4,0,0), (0,2,0) and (1,1,6) all at sqrt(14) or less.
    EXPECT_NEAR(kBound.m_fRadius, std::sqrt(14.0f), 1e-6f);

    Transform kMove;
    kMove.MakeIdentity();
    kMove.m_Rotate.MakeZRotation(1.5707963f);
    kMove.m_Translate = Point3(10, 0, 0);
    kMove.m_fScale = 2;
    SphereBound kMoved;
    SphereBound(Point3(1, 0, 0), 3).Transform(kMove, kMoved);
    // Scale gives (2, 0, 0), the quarter turn takes that to (0, -2, 0), and the translation gives
    // (10, -2, 0). A positive MakeZRotation angle therefore carries +x toward -y.
    EXPECT_NEAR(kMoved.m_kCenter.x, 10.0f, 1e-5f);
    EXPECT_NEAR(kMoved.m_kCenter.y, -2.0f, 1e-5f);
    // Only the scale affects the radius: 3 * 2 = 6.
    EXPECT_EQ(kMoved.m_fRadius, 6.0f);

    // A unit sphere moving along x past B (radius 1 at (5, 1.5, 0)): the
    // closest approach is 1.5 < 2 within the move, never by time 0.
    const SphereBound kA(Point3(0, 0, 0), 1);
    const SphereBound kB(Point3(5, 1.5f, 0), 1);
    // The distance along x shrinks from 5 to 0 halfway through the move, leaving 1.5 between the
    // centres against radii that sum to 2. At time 0 it is still about 5.2. In the third case the
    // gap of 2.5 never gets below 2.
    EXPECT_TRUE(SphereBound::TestSweptOverlap(kA, Point3(0, 0, 0), Point3(-10, 0, 0), 1.0f, kB));
    EXPECT_FALSE(SphereBound::TestSweptOverlap(kA, Point3(0, 0, 0), Point3(-10, 0, 0), 0.0f, kB));
    EXPECT_FALSE(SphereBound::TestSweptOverlap(kA, Point3(0, 0, 0), Point3(-10, 0, 0), 1.0f,
                                               SphereBound(Point3(5, 2.5f, 0), 1)));
    char* pcText = SphereBound(Point3(1, 2, 3), 4).DebugText("b");
    EXPECT_STREQ(pcText, "b = (1, 2, 3) , 4");
    // The text is a buffer handed to the caller, who releases it with NiContainerFree once done
    // reading.
    NiContainerFree(pcText);
}

namespace
{
struct FakeCamera
{
    Point3 m_kLocation;
    Point3 m_kDirection;
};
void FakeCameraView(const NiCamera* pkCamera, Point3& kLocation, Point3& kDirection)
{
    // Casts back to the type the object really has. The test passes a FakeCamera's address as a
    // NiCamera pointer, so it must only reach code that treats it the same way or merely passes it
    // on.
    const FakeCamera* pkFake = reinterpret_cast<const FakeCamera*>(pkCamera);
    kLocation = pkFake->m_kLocation;
    kDirection = pkFake->m_kDirection;
}
// The fake camera is no NiCamera: objects are visited without its plane test.
void VisitWithoutCulling(NiCamera* pkCamera, NiAVObject* pkObject)
{
    if (!pkObject->GetAppCulled())
        pkObject->OnVisible(pkCamera);
}

class NiBSPNodeTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        RegisterTestAVClasses();
        NiBSPNode::ms_pfnCameraView = FakeCameraView;
        // The hooks are static and outlast a single test, so the old visitor is saved before it is
        // replaced and put back in TearDown.
        m_pfnSavedVisible = NiAVObject::ms_pfnProcessVisible;
        NiAVObject::ms_pfnProcessVisible = VisitWithoutCulling;
    }
    void TearDown() override
    {
        NiAVObject::ms_pfnProcessVisible = m_pfnSavedVisible;
        NiBSPNode::ms_pfnCameraView = nullptr;
        NiSceneClassTest::TearDown();
    }

    void (*m_pfnSavedVisible)(NiCamera*, NiAVObject*) = nullptr;
};
} // namespace

TEST_F(NiBSPNodeTest, TheCameraSideOfTheWorldPlaneIsHandedOverFirst)
{
    NiBSPNodePtr spBSP = new NiBSPNode;
    EXPECT_EQ(spBSP->GetCapacity(), 2u);
    TestShape* pkFront = MakeShape(Point3(1, 0, 0), 1);
    TestShape* pkBack = MakeShape(Point3(-1, 0, 0), 1);
    // Attach order matters: the first child belongs to the side the plane normal points to, the
    // second to the other side.
    spBSP->AttachChild(pkFront);
    spBSP->AttachChild(pkBack);
    // Plane x = 1 in model space; the node sits at x = 2 with scale 2: x = 4.
    spBSP->SetModelPlane(Plane(Point3(1, 0, 0), 1));
    spBSP->SetTranslate(Point3(2, 0, 0));
    spBSP->SetScale(2);
    spBSP->Update(0.0f);
    EXPECT_EQ(spBSP->GetWorldPlane(), Plane(Point3(1, 0, 0), 4));

    std::vector<NiAVObject*> kVisited;
    // Visited shapes are recorded in this list in the order the node hands them over.
    TestShape::ms_pkVisited = &kVisited;
    struct Row
    {
        Point3 m_kLocation;
        Point3 m_kDirection;
        NiAVObject* m_pkFirst;
    };
    const Row aRows[] = {
        {Point3(9, 0, 0), Point3(-1, 0, 0), pkFront},
        {Point3(0, 0, 0), Point3(1, 0, 0), pkBack},
        // On the plane: the view direction decides.
        {Point3(4, 3, 0), Point3(-1, 0, 0), pkBack},
        {Point3(4, 3, 0), Point3(5, 0, 0), pkFront},
    };
    for (const Row& kRow : aRows)
    {
        kVisited.clear();
        FakeCamera kCamera{kRow.m_kLocation, kRow.m_kDirection};
        NiAVObject::ProcessVisible(reinterpret_cast<NiCamera*>(&kCamera), spBSP);
        ASSERT_EQ(kVisited.size(), 2u);
        EXPECT_EQ(kVisited[0], kRow.m_pkFirst);
    }
    // The static pointer must not outlive kVisited, which is local to this test.
    TestShape::ms_pkVisited = nullptr;
}

TEST_F(NiBSPNodeTest, BSPNodesRoundTripAndPropagateMovesThePlane)
{
    for (uint32_t uiVersion : {NiStreamVersion(4, 2, 0, 0), V_CURRENT})
    {
        NiSceneWriter w(uiVersion);
        WriteNodePart(w, AVPart(), {-1, -1});
        // The plane follows the node part as the normal's x, y and z and then the constant, in
        // both versions.
        w.F32(0);
        w.F32(1);
        w.F32(0);
        w.F32(2.5f);
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, {RawRecord("NiBSPNode", w)})));
        NiBSPNode* pkBSP = DynamicCast<NiBSPNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pkBSP, nullptr);
        EXPECT_EQ(pkBSP->GetModelPlane(), Plane(Point3(0, 1, 0), 2.5f));
        // The byte-for-byte check is kept to the current version; the older one is checked by the
        // reload below.
        if (uiVersion == V_CURRENT) {
            EXPECT_EQ(SaveSceneBytes(kStream), SceneBytes(V_CURRENT, {RawRecord("NiBSPNode", w)}));
        }
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkBSP));
        const CloneNameMode eOld = CloneNameCopyMode;
        // This setting is global, so it is changed just around the Clone call and restored at
        // once.
        CloneNameCopyMode = NAME_COPY_EXACT;
        NiObjectPtr spClone = pkBSP->Clone();
        CloneNameCopyMode = eOld;
        EXPECT_TRUE(spClone->IsEqual(pkBSP));

        // Moving the contents by (0, 1, 0) moves the plane y = 2.5 to y = 3.5.
        pkBSP->PropagateTransform(Matrix3::IDENTITY, Point3(0, 1, 0), false);
        EXPECT_EQ(pkBSP->GetModelPlane(), Plane(Point3(0, 1, 0), 3.5f));
        // The clone has a plane of its own that stays at 2.5, and IsEqual has to see the
        // difference.
        EXPECT_FALSE(spClone->IsEqual(pkBSP));
    }
}
