/*
 * Checks the frustum tests, the world boxes of subtrees and the choice of a perpendicular vector.
 * The frustum tests are compared over many random spheres and boxes with a plain reference
 * computed in double precision from the camera's own planes, then at chosen edge cases. MakeCamera
 * supplies the same turned, lopsided view to both, while Shape and Empty serve the box test. The
 * remaining expected values are worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "library/scenegraph/AABox.h"
#include "library/scenegraph/SceneBounds.h"

namespace
{
// The frustum is uneven on all sides and the rotation axis is not a coordinate axis, so mixed-up
// planes or axes show in the results. The world transform must be updated before the planes, which
// are derived from it. The caller takes ownership of the new camera.
NiCamera* MakeCamera()
{
    NiCamera* pkCamera = new NiCamera;
    ViewFrustum kFrustum;
    kFrustum.m_fLeft = -0.6f;
    kFrustum.m_fRight = 0.4f;
    kFrustum.m_fTop = 0.5f;
    kFrustum.m_fBottom = -0.3f;
    kFrustum.m_fNear = 1.0f;
    kFrustum.m_fFar = 50.0f;
    SetCameraFrustum(kFrustum, pkCamera);
    Matrix3 kRotate;
    kRotate.MakeRotation(0.6f, Point3(0.36f, 0.48f, 0.8f));
    pkCamera->SetRotate(kRotate);
    pkCamera->SetTranslate(Point3(3, -2, 1));
    pkCamera->Update(0.0f);
    pkCamera->UpdateFrustumPlanes();
    return pkCamera;
}

// Signed distances in double precision to the camera's six planes.
double PlaneDistance(const NiCamera& kCamera, uint32_t i, double x, double y, double z)
{
    // The result is positive on the inner side of the plane and negative behind it.
    const Plane& k = kCamera.GetFrustumPlane(i);
    return double(k.m_kNormal.x) * x + double(k.m_kNormal.y) * y + double(k.m_kNormal.z) * z - double(k.m_fConstant);
}

TEST(SceneBounds, FrustumTestsAgreeWithPlaneDistances)
{
    NiCameraPtr spCamera = MakeCamera();
    // The fixed seed makes each run draw the same sequence, so the index printed on failure can be
    // reproduced.
    std::mt19937 kRandom(6141);
    std::uniform_real_distribution<float> kCoordinate(-40.0f, 40.0f);
    std::uniform_real_distribution<float> kSize(0.1f, 10.0f);
    int iInside = 0, iOutside = 0;
    for (int i = 0; i < 20000; i++)
    {
        const Point3 kCenter(kCoordinate(kRandom), kCoordinate(kRandom), kCoordinate(kRandom));
        const float fRadius = kSize(kRandom);
        bool bSphere = true, bNear = false;
        for (uint32_t p = 0; p < 6; p++)
        {
            const double d = PlaneDistance(*spCamera, p, kCenter.x, kCenter.y, kCenter.z);
            // Spheres within 0.001 of touching a plane are skipped, because float rounding in the
            // tested function may decide them either way.
            bNear = bNear || std::fabs(d + fRadius) < 1e-3;
            // A sphere is in when its center is less than a radius behind every plane. With radius
            // 2, a distance of -1.5 passes and -2 does not.
            bSphere = bSphere && d > -double(fRadius);
        }
        if (!bNear)
        {
            ASSERT_EQ(IsSphereInFrustum(spCamera, SphereBound(kCenter, fRadius)), bSphere) << i;
        }

        const float afHalf[3] = {kSize(kRandom), kSize(kRandom), kSize(kRandom)};
        const float afMin[3] = {kCenter.x - afHalf[0], kCenter.y - afHalf[1], kCenter.z - afHalf[2]};
        const float afMax[3] = {kCenter.x + afHalf[0], kCenter.y + afHalf[1], kCenter.z + afHalf[2]};
        bool bBox = true;
        // Reset, since closeness of the sphere says nothing about the box.
        bNear = false;
        for (uint32_t p = 0; p < 6; p++)
        {
            bool bAllBehind = true;
            for (int c = 0; c < 8; c++)
            {
                // The bits of c choose the corner: c = 5 takes the largest x, the smallest y and
                // the largest z.
                const double d = PlaneDistance(*spCamera, p, c & 1 ? afMax[0] : afMin[0], c & 2 ? afMax[1] : afMin[1],
                                               c & 4 ? afMax[2] : afMin[2]);
                bNear = bNear || std::fabs(d) < 1e-3;
                bAllBehind = bAllBehind && d <= 0.0;
            }
            // A box is out only when a single plane has all eight corners behind it. One that lies
            // outside but straddles each plane counts as in, and the tested function has to agree.
            bBox = bBox && !bAllBehind;
        }
        if (!bNear)
        {
            ASSERT_EQ(IsBoxInFrustum(afMin[0], afMax[0], afMin[1], afMax[1], afMin[2], afMax[2], spCamera), bBox)
                << i;
        }
        (bBox ? iInside : iOutside)++;
    }
    // Guards the test itself: with nearly all boxes on one side, a function with a constant answer
    // could almost pass.
    EXPECT_GT(iInside, 1000);
    EXPECT_GT(iOutside, 1000);
}

TEST(SceneBounds, TouchingSpheresAndInvertedBoxes)
{
    NiCameraPtr spCamera = MakeCamera();
    // On the camera's axis, halfway through the view volume: only the near
    // plane decides for a sphere moved behind it.
    const Point3 kInside = spCamera->GetWorldTranslate() + spCamera->GetWorldDirection() * 20.0f;
    ASSERT_TRUE(IsSphereInFrustum(spCamera, SphereBound(kInside, 0.1f)));
    const Point3 kBehind = spCamera->GetWorldTranslate() - spCamera->GetWorldDirection() * 3.0f;
    // Ends as the depth behind the farthest plane, about 4 here: 3 behind the camera plus the near
    // distance of 1. A sphere of that radius just touches the near plane.
    float fRadius = 0.0f;
    for (uint32_t p = 0; p < 6; p++)
        fRadius = std::max(fRadius, -spCamera->GetFrustumPlane(p).Distance(kBehind));
    // Exactly touching from outside is out; a little more reaches in.
    EXPECT_FALSE(IsSphereInFrustum(spCamera, SphereBound(kBehind, fRadius)));
    EXPECT_TRUE(IsSphereInFrustum(spCamera, SphereBound(kBehind, fRadius * 1.01f)));
    EXPECT_TRUE(IsBoxInFrustum(kInside.x - 1, kInside.x + 1, kInside.y - 1, kInside.y + 1, kInside.z - 1,
                               kInside.z + 1, spCamera));
    // Minimum and maximum x are swapped. The eight corners are the same points as in the box
    // above, yet an inverted box must be reported as out.
    EXPECT_FALSE(IsBoxInFrustum(kInside.x + 1, kInside.x - 1, kInside.y - 1, kInside.y + 1, kInside.z - 1,
                                kInside.z + 1, spCamera));
}

// Needs at least three points, because the single triangle uses vertices 0, 1 and 2.
NiTriShape* Shape(std::initializer_list<Point3> kPoints)
{
    const uint16_t usCount = uint16_t(kPoints.size());
    Point3* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * usCount));
    uint16_t i = 0;
    for (const Point3& k : kPoints)
        pkVertex[i++] = k;
    uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3));
    pusList[0] = 0;
    pusList[1] = 1;
    pusList[2] = 2;
    return new NiTriShape(usCount, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
}

// An inverted box at the float limits: the first point merged into it replaces both corners, so it
// adds no extent of its own.
AABox Empty()
{
    const float f = std::numeric_limits<float>::max();
    return AABox(Point3(f, f, f), Point3(-f, -f, -f));
}

TEST(SceneBounds, WorldBoxesOfSubtrees)
{
    NiNodePtr spRoot = new NiNode;
    spRoot->SetTranslate(Point3(10, 0, 0));
    spRoot->SetScale(2.0f);
    NiTriShape* pkA = Shape({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    pkA->SetTranslate(Point3(0, 0, 1));
    NiNode* pkCulled = new NiNode;
    // The flag is on the node, not on its shape, so skipping culled objects has to leave out the
    // whole subtree.
    pkCulled->SetAppCulled(true);
    pkCulled->AttachChild(Shape({{-5, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    spRoot->AttachChild(pkA);
    spRoot->AttachChild(pkCulled);
    spRoot->Update(0.0f);

    AABox kBox = Empty();
    ComputeWorldAABB(spRoot, kBox, nullptr, true);
    // The root doubles and then shifts by 10 in x: the shape's vertex (1, 0, 0), moved to (1, 0,
    // 1), lands at (12, 0, 2).
    EXPECT_EQ(kBox.m_kMin, Point3(10, 0, 2));
    EXPECT_EQ(kBox.m_kMax, Point3(12, 2, 2));
    kBox = Empty();
    ComputeWorldAABB(spRoot, kBox, nullptr, false);
    // With culled objects included, the vertex (-5, 0, 0) lands at -5 * 2 + 10 = 0 and pulls the
    // minimum to the origin.
    EXPECT_EQ(kBox.m_kMin, Point3(0, 0, 0));
    // A parent transform in place of the world data: the root's local
    // transform applies under the given one.
    Transform kParent;
    kParent.MakeIdentity();
    kParent.m_Translate = Point3(0, 100, 0);
    kBox = Empty();
    ComputeWorldAABB(spRoot, kBox, &kParent, true);
    EXPECT_EQ(kBox.m_kMin, Point3(10, 100, 2));
    EXPECT_EQ(kBox.m_kMax, Point3(12, 102, 2));
}

TEST(SceneBounds, AnyPerpendicularCrossesTheSmallestAxis)
{
    struct Case
    {
        Point3 m_kV, m_kExpected;
    };
    const float r13 = 1.0f / std::sqrt(13.0f), r2 = 1.0f / std::sqrt(2.0f), r5 = 1.0f / std::sqrt(5.0f),
                r10 = 1.0f / std::sqrt(10.0f);
    // The expected vector is the input crossed with the axis of its smallest component, then
    // normalized: (1, 2, 3) crossed with x gives (0, 3, -2), of length sqrt(13). Magnitudes are
    // compared, so -4 in the last case is the largest component, not the smallest. On a tie y goes
    // first, then x.
    const Case aCases[] = {
        {{1, 2, 3}, {0, 3 * r13, -2 * r13}},  // x smallest
        {{1, 1, 1}, {-r2, 0, r2}},            // all tie: y
        {{1, 1, 2}, {-2 * r5, 0, r5}},        // x, y tie: y
        {{3, 1, 1}, {-r10, 0, 3 * r10}},      // y, z tie: y
        {{1, 3, 1}, {0, r10, -3 * r10}},      // x, z tie: x
        {{-4, 3, 0}, {3 / 5.0f, 4 / 5.0f, 0}}, // z smallest
    };
    for (const Case& k : aCases)
    {
        const Point3 kP = AnyPerpendicular(k.m_kV);
        EXPECT_NEAR(kP.x, k.m_kExpected.x, 1e-6f);
        EXPECT_NEAR(kP.y, k.m_kExpected.y, 1e-6f);
        EXPECT_NEAR(kP.z, k.m_kExpected.z, 1e-6f);
        EXPECT_NEAR(kP.Dot(k.m_kV), 0.0f, 1e-6f);
    }
}
} // namespace
