/*
 * Checks a scene camera from its plane math up to a rendered frame: projection and its inverse,
 * sphere culling, aiming, cloning, and loading from several stream versions. Helpers put a camera
 * into three poses and work out plane distances in double precision from the frustum values, so
 * culling is compared with a separately derived result. The rendering tests share a fixture whose
 * recording renderer logs the calls it receives, and the order of draws and overlays is compared
 * with that log. Posed cameras and scene shapes need an Update between being placed and being
 * projected, culled or drawn, because that step brings world transforms and bounds up to date.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/NiAlphaAccumulator.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiScreenPolygon.h"
#include "engine/scene/NiScreenTexture.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestAVObjects.h"
#include "tests/scene/TestRecordingRenderer.h"
#include "tests/scene/TestVisibleShape.h"

namespace
{
class NiCameraTest : public NiSceneClassTest
{
};

// The overlay classes leave cloning to their concrete kinds.
template <class Base>
class TestOverlay : public Base
{
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        // The new overlay is default-constructed and takes no values from this one. The map entry
        // pairs the original with its copy for the rest of the clone run.
        TestOverlay* pkClone = new TestOverlay;
        context.m_CloneMap.SetAt(this, pkClone);
        return pkClone;
    }
};
using TestScreenPolygon = TestOverlay<NiScreenPolygon>;
using TestScreenTexture = TestOverlay<NiScreenTexture>;

// An AV object with a settable world bound, for the plane tests.
class BoundObject : public NiAVObject
{
public:
    // Returns null, so a BoundObject can't be part of a graph that a test clones.
    NiObject* CreateClone(NiCloneContext&) override { return nullptr; }
    void OnVisible(NiCamera*) override { m_uiVisits++; }
    uint32_t m_uiVisits = 0;
};

// The rotation whose columns are the view direction, up and right of a camera
// looking along the unit direction with the given approximate up.
Matrix3 ViewRotation(Point3 kDir, const Point3& kUpHint)
{
    // The direction came in by value, so normalising it leaves the caller's vector alone. The hint
    // must not be parallel to it, or the cross product below has no direction to give.
    kDir.Unitize();
    const Point3 kRight = Point3::UnitCross(kDir, kUpHint);
    // Crossing again replaces the approximate up with one exactly perpendicular to the view. With
    // direction (1,0,0) and hint (0,1,0), right comes out as (0,0,1) and up as (0,1,0).
    const Point3 kUp = Point3::UnitCross(kRight, kDir);
    Matrix3 kRotate;
    // Column order is direction, up, right, so an unrotated camera looks along +x with +y up and
    // +z to its right, the same axes the defaults test expects.
    kRotate.SetColumns(kDir, kUp, kRight);
    return kRotate;
}

// One camera placement for the tests that loop over Poses(). The direction may have any non-zero
// length and the up hint need only be roughly up, since ViewRotation squares both.
struct CameraPose
{
    Point3 m_kPosition;
    Point3 m_kDirection;
    Point3 m_kUpHint;
    ViewFrustum m_kFrustum;
};

// Three poses with different demands: the default camera, a perspective view with unequal sides,
// and an orthographic box that is off centre. Unequal sides expose a swapped left and right or top
// and bottom. Each near value is large enough to pass the near clamp unchanged, which matters
// because the tests use the pose's own frustum as the expected one; for the wide pose 300 / 10000
// = 0.03 is far below 1.5.
std::vector<CameraPose> Poses()
{
    ViewFrustum kWide;
    kWide.m_fLeft = -0.8f;
    kWide.m_fRight = 0.6f;
    kWide.m_fTop = 0.45f;
    kWide.m_fBottom = -0.55f;
    kWide.m_fNear = 1.5f;
    kWide.m_fFar = 300.0f;
    ViewFrustum kOrtho;
    kOrtho.m_fLeft = -12.0f;
    kOrtho.m_fRight = 8.0f;
    kOrtho.m_fTop = 6.0f;
    kOrtho.m_fBottom = -9.0f;
    kOrtho.m_fNear = 1.0f;
    kOrtho.m_fFar = 120.0f;
    kOrtho.m_bOrtho = true;
    return {
        {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), ViewFrustum()},
        {Point3(10, -4, 7), Point3(-0.3f, 0.8f, 0.5f), Point3(0, 0, 1), kWide},
        {Point3(-5, 20, 3), Point3(0.2f, -0.4f, -0.9f), Point3(1, 0, 0), kOrtho},
    };
}

// Moves the camera to a pose. Update comes last, so the world position and axes that the tests
// read afterwards belong to the new pose.
void PlaceCamera(NiCamera& kCamera, const CameraPose& kPose)
{
    kCamera.SetTranslate(kPose.m_kPosition);
    kCamera.SetRotate(ViewRotation(kPose.m_kDirection, kPose.m_kUpHint));
    SetCameraFrustum(kPose.m_kFrustum, &kCamera);
    kCamera.Update(0.0f);
}

// Camera coordinates of a world point in double precision.
void CameraCoordinates(const NiCamera& kCamera, const Point3& kPoint, double& x, double& y, double& z)
{
    const Point3& P = kCamera.GetWorldTranslate();
    // Each coordinate is widened before the subtraction, so the difference isn't rounded to single
    // precision first.
    const double d[3] = {(double)kPoint.x - P.x, (double)kPoint.y - P.y, (double)kPoint.z - P.z};
    auto Dot = [&](const Point3& a) { return a.x * d[0] + a.y * d[1] + a.z * d[2]; };
    // The output x runs along the camera's right, y along its up and z along the view, so z is the
    // depth in front of the camera.
    x = Dot(kCamera.GetWorldRightVector());
    y = Dot(kCamera.GetWorldUpVector());
    z = Dot(kCamera.GetWorldDirection());
}

// Signed distances (positive inside) of a camera-space point from the six
// frustum planes, worked out from the frustum values alone.
void FrustumDistances(const ViewFrustum& F, double x, double y, double z, double adDistance[6])
{
    adDistance[0] = z - F.m_fNear;
    adDistance[1] = F.m_fFar - z;
    // In an orthographic frustum the side values are plain offsets from the view axis, so the
    // differences are already distances and need no scaling.
    if (F.m_bOrtho)
    {
        adDistance[2] = x - F.m_fLeft;
        adDistance[3] = F.m_fRight - x;
        adDistance[4] = F.m_fTop - y;
        adDistance[5] = y - F.m_fBottom;
        return;
    }
    // In a perspective frustum the side values are slopes, the offset at depth 1, so a side plane
    // sits at slope times z. Dividing by the length of its unnormalised normal gives a true
    // distance: for right slope 0.5 and a point at x = 0, z = 2 it is 1 / sqrt(1.25), about 0.894.
    auto Side = [](double dValue, double dSlope) { return dValue / std::sqrt(1.0 + dSlope * dSlope); };
    adDistance[2] = Side(x - F.m_fLeft * z, F.m_fLeft);
    adDistance[3] = Side(F.m_fRight * z - x, F.m_fRight);
    adDistance[4] = Side(F.m_fTop * z - y, F.m_fTop);
    adDistance[5] = Side(y - F.m_fBottom * z, F.m_fBottom);
}
} // namespace

TEST_F(NiCameraTest, DefaultsAndTheFrustumNearClamp)
{
    NiCameraPtr spCamera = new NiCamera;
    // 63 has the low six bits set, one for each frustum plane.
    EXPECT_EQ(spCamera->GetActivePlanes(), 63u);
    EXPECT_EQ(spCamera->GetWorldDirection(), Point3(1, 0, 0));
    EXPECT_EQ(spCamera->GetWorldUpVector(), Point3(0, 1, 0));
    EXPECT_EQ(spCamera->GetWorldRightVector(), Point3(0, 0, 1));
    // Planes exist from construction: the default near plane is x = 1.
    EXPECT_EQ(spCamera->GetFrustumPlane(NiCamera::NEAR_PLANE), Plane(Point3(1, 0, 0), 1.0f));
    // A plane's distance is the normal dotted with the point, minus the constant. Here that is -x
    // + 2, positive in front of x = 2, so normals point into the frustum.
    EXPECT_EQ(spCamera->GetFrustumPlane(NiCamera::FAR_PLANE), Plane(Point3(-1, 0, 0), -2.0f));

    struct Row
    {
        float m_fNear, m_fFar, m_fStored;
    };
    // The stored near value is the largest of the requested near, far / 10000 and 0.1. The rows
    // hit each case: 5000 / 10000 = 0.5 beats 0.01, the 0.1 floor beats both 0.05 and 100 / 10000,
    // 2.0 stands as asked, and 10000 / 10000 = 1 beats 0.3. The far value stays as given.
    const Row aRows[] = {{0.01f, 5000.0f, 0.5f}, {0.05f, 100.0f, 0.1f}, {2.0f, 100.0f, 2.0f}, {0.3f, 10000.0f, 1.0f}};
    for (const Row& kRow : aRows)
    {
        ViewFrustum kFrustum;
        kFrustum.m_fNear = kRow.m_fNear;
        kFrustum.m_fFar = kRow.m_fFar;
        SetCameraFrustum(kFrustum, spCamera);
        EXPECT_FLOAT_EQ(spCamera->GetViewFrustum().m_fNear, kRow.m_fStored) << kRow.m_fNear << " " << kRow.m_fFar;
        EXPECT_EQ(spCamera->GetViewFrustum().m_fFar, kRow.m_fFar);
    }

    // A new frustum marks every screen polygon for rebuilding.
    RefPtr<NiScreenPolygon> spPolygon = new TestScreenPolygon;
    // The null entry comes first, so marking the polygons has to step over an empty slot to reach
    // the real one.
    spCamera->AddScreenPolygon(nullptr);
    spCamera->AddScreenPolygon(spPolygon);
    SetCameraFrustum(ViewFrustum(), spCamera);
    EXPECT_EQ(spPolygon->GetPolygonFlags() & NiScreenPolygon::CHANGED_MASK, NiScreenPolygon::CHANGED_MASK);
}

// Projection divides the camera coordinates by depth and by the frustum's half size, giving -1 to
// 1 across the view, then maps that range onto the viewport.
TEST_F(NiCameraTest, WorldToScreenProjectsAndReportsTheEdges)
{
    NiCameraPtr spCamera = new NiCamera;
    spCamera->Update(0.0f);
    float fX = 0, fY = 0;
    // Camera coordinates x 1, y 0.5 at depth 2: normalised (1, 0.5), on the edge.
    EXPECT_TRUE(spCamera->WorldToScreen(Point3(2, 0.5f, 1), fX, fY));
    // With the default half size 0.5 the point has 1 / 2 / 0.5 = 1 across and 0.5 / 2 / 0.5 = 0.5
    // up. Mapping to 0..1 gives (1 + 1) / 2 = 1 and (0.5 + 1) / 2 = 0.75. A point exactly on the
    // edge counts as inside.
    EXPECT_FLOAT_EQ(fX, 1.0f);
    EXPECT_FLOAT_EQ(fY, 0.75f);

    // Outside: the normalised values, or the mapped ones when asked.
    EXPECT_FALSE(spCamera->WorldToScreen(Point3(2, 0, 2), fX, fY));
    EXPECT_FLOAT_EQ(fX, 2.0f);
    EXPECT_FLOAT_EQ(fY, 0.0f);
    EXPECT_FALSE(spCamera->WorldToScreen(Point3(2, 0, 2), fX, fY, true));
    EXPECT_FLOAT_EQ(fX, 1.5f);
    EXPECT_FLOAT_EQ(fY, 0.5f);

    // Behind or at the camera: false and the outputs untouched.
    for (const Point3& kBehind : {Point3(-1, 0, 0), Point3(0.000005f, 3, 3)})
    {
        // Known values go in before each call, so an output that was written would show.
        fX = 7;
        fY = 8;
        EXPECT_FALSE(spCamera->WorldToScreen(kBehind, fX, fY));
        EXPECT_EQ(fX, 7.0f);
        EXPECT_EQ(fY, 8.0f);
    }

    // A viewport of a quarter of the target maps into that quarter.
    spCamera->SetViewPort(NiViewport{0.5f, 1.0f, 0.5f, 0.0f});
    EXPECT_TRUE(spCamera->WorldToScreen(Point3(2, -1, -1), fX, fY));
    EXPECT_FLOAT_EQ(fX, 0.5f);
    EXPECT_FLOAT_EQ(fY, 0.0f);
}

// Turns pixels into rays, takes a point on each ray and projects it again. The result must be the
// starting pixel, which ties ScreenPointToRay and WorldToScreen together for each pose and
// viewport.
TEST_F(NiCameraTest, PixelRaysProjectBackToTheirPixel)
{
    RefPtr<TestRecordingRenderer> spRenderer = new TestRecordingRenderer;
    spRenderer->m_uiWidth = 800;
    spRenderer->m_uiHeight = 600;
    NiCameraPtr spCamera = new NiCamera;
    Point3 kOrigin, kDirection;
    // The pixel position can only be scaled by the renderer's target size, so a camera without a
    // renderer has to refuse.
    EXPECT_FALSE(spCamera->ScreenPointToRay(400, 300, kOrigin, kDirection));
    spCamera->SetRenderer(spRenderer);

    const NiViewport akPorts[] = {NiViewport(), NiViewport{0.2f, 0.9f, 0.8f, 0.1f}};
    uint32_t uiRays = 0;
    for (const CameraPose& kPose : Poses())
    {
        for (const NiViewport& kPort : akPorts)
        {
            spCamera->SetViewPort(kPort);
            PlaceCamera(*spCamera, kPose);
            // Steps of 37 and 41 don't divide 600 and 800, so the samples fall at uneven positions
            // instead of on a regular grid of round fractions.
            for (uint32_t uiY = 0; uiY <= 600; uiY += 37)
            {
                for (uint32_t uiX = 0; uiX <= 800; uiX += 41)
                {
                    const float fU = uiX / 800.0f;
                    // Pixel rows count downwards while viewport coordinates count upwards, hence
                    // the flip: row 0 is 1.0 and row 600 is 0.0.
                    const float fV = 1.0f - uiY / 600.0f;
                    const bool bInside = kPort.m_fLeft <= fU && fU <= kPort.m_fRight && kPort.m_fBottom <= fV &&
                                         fV <= kPort.m_fTop;
                    ASSERT_EQ(spCamera->ScreenPointToRay(uiX, uiY, kOrigin, kDirection), bInside);
                    if (!bInside)
                        continue;
                    EXPECT_NEAR(kDirection.Length(), 1.0f, 1e-6f);
                    // A point down the ray, between near and far.
                    const ViewFrustum& F = kPose.m_kFrustum;
                    const float fDepth = F.m_fNear + 0.4f * (F.m_fFar - F.m_fNear);
                    // The ray is slanted against the view axis, so the wanted depth is divided by
                    // the cosine between them to get the length along the ray. In the orthographic
                    // pose the rays run parallel to the view and the divisor is 1.
                    const float fAlong = fDepth / kDirection.Dot(spCamera->GetWorldDirection());
                    const Point3 kPoint = kOrigin + kDirection * fAlong;
                    float fX = -1, fY = -1;
                    // The last argument asks for mapped coordinates even outside the view. A pixel
                    // on the very edge may round to just outside, so the return value isn't
                    // checked and the coordinates are still comparable.
                    spCamera->WorldToScreen(kPoint, fX, fY, true);
                    EXPECT_NEAR(fX, fU, 1e-5f) << uiX << "," << uiY;
                    EXPECT_NEAR(fY, fV, 1e-5f) << uiX << "," << uiY;
                    uiRays++;
                }
            }
        }
    }
    // Guards against a loop that skips nearly everything. The full viewport alone gives 17 rows by
    // 20 columns in 3 poses, 1020 rays.
    EXPECT_GT(uiRays, 1000u);

    // An empty target gives no ray.
    spRenderer->m_uiWidth = 0;
    EXPECT_FALSE(spCamera->ScreenPointToRay(0, 0, kOrigin, kDirection));
}

// Throws random spheres at the camera and compares each visibility answer with distances computed
// by FrustumDistances. Spheres too near the decision limit are left out, because float and double
// may rightly disagree there.
TEST_F(NiCameraTest, CullingAgreesWithADoublePrecisionSphereTest)
{
    // A constant seed repeats the same generator output in each run, so a failing sphere number
    // can be found again.
    std::mt19937 kRandom(20);
    RefPtr<BoundObject> spObject = new BoundObject;
    NiCameraPtr spCamera = new NiCamera;
    uint32_t uiCompared = 0;
    uint32_t uiCulled = 0;
    // 33334 spheres per pose, 100002 in all, which leaves room for about a thousand skipped ones
    // before the count check at the end fails.
    const uint32_t uiPerPose = 100000 / 3 + 1;
    for (const CameraPose& kPose : Poses())
    {
        PlaceCamera(*spCamera, kPose);
        spCamera->RemoveAllUserPlanes();
        // Two user planes through the frustum on the wide pose.
        std::vector<Plane> kUserPlanes;
        // Only the wide pose passes: the default frustum ends at depth 2 and the third pose is
        // orthographic.
        if (!kPose.m_kFrustum.m_bOrtho && kPose.m_kFrustum.m_fFar > 100.0f)
        {
            Point3 kNormal(0.3f, -0.2f, 0.9f);
            kNormal.Unitize();
            const Point3 kMiddle = kPose.m_kPosition + spCamera->GetWorldDirection() * 40.0f;
            // Subtracting 30 from the constant puts the middle point 30 units inside this plane.
            // The next plane keeps whatever is less than 25 units to the right of that point.
            kUserPlanes.push_back(Plane(kNormal, kNormal.Dot(kMiddle) - 30.0f));
            const Point3 kLeft = -spCamera->GetWorldRightVector();
            kUserPlanes.push_back(Plane(kLeft, kLeft.Dot(kMiddle) - 25.0f));
        }
        for (const Plane& kPlane : kUserPlanes)
            spCamera->AddUserPlane(kPlane);

        const ViewFrustum& F = kPose.m_kFrustum;
        const float fReach = F.m_bOrtho ? 20.0f : F.m_fFar;
        const float fWidest = std::max(std::max(std::fabs(F.m_fLeft), std::fabs(F.m_fRight)),
                                       std::max(std::fabs(F.m_fTop), std::fabs(F.m_fBottom)));
        const float fDepthRange = F.m_fFar - F.m_fNear;
        // Depths start before the near plane and run past the far one, so those two planes also
        // reject spheres. For the wide pose that includes spheres well behind the camera.
        std::uniform_real_distribution<float> kDepth(F.m_fNear - 0.25f * fDepthRange - 0.5f,
                                                     F.m_fFar + 0.1f * fDepthRange);
        std::uniform_real_distribution<float> kSide(-1.0f, 1.0f);
        std::uniform_real_distribution<float> kRadius(0.0f, 0.05f * fReach);
        for (uint32_t n = 0; n < uiPerPose; n++)
        {
            const float fZ = kDepth(kRandom);
            // A perspective view widens with depth, so the spread grows with it. The factor 1.1
            // goes past the widest side, and the added term keeps some spread when the depth is
            // near zero.
            const float fSpread = F.m_bOrtho ? 1.1f * fWidest : 1.1f * fWidest * std::fabs(fZ) + 0.02f * fReach;
            const Point3 kCenter = spCamera->GetWorldTranslate() + spCamera->GetWorldDirection() * fZ +
                                   spCamera->GetWorldRightVector() * (kSide(kRandom) * fSpread) +
                                   spCamera->GetWorldUpVector() * (kSide(kRandom) * fSpread);
            const float fRho = kRadius(kRandom);
            spObject->SetWorldBound(SphereBound(kCenter, fRho));

            double x, y, z;
            CameraCoordinates(*spCamera, kCenter, x, y, z);
            // Six frustum planes plus room for the two user planes; adding a third user plane
            // above needs a larger array.
            double adDistance[6 + 2];
            FrustumDistances(F, x, y, z, adDistance);
            uint32_t uiPlanes = 6;
            for (const Plane& kPlane : kUserPlanes)
            {
                adDistance[uiPlanes++] = (double)kPlane.m_kNormal.x * kCenter.x +
                                         (double)kPlane.m_kNormal.y * kCenter.y +
                                         (double)kPlane.m_kNormal.z * kCenter.z - kPlane.m_fConstant;
            }
            bool bCulled = false;
            bool bClose = false;
            for (uint32_t i = 0; i < uiPlanes; i++)
            {
                // One plane is enough to cull. A sphere that only touches a plane from outside,
                // with distance exactly minus the radius, is culled too.
                bCulled = bCulled || adDistance[i] <= -fRho;
                // Single precision may decide differently only this close to a plane.
                bClose = bClose || std::fabs(adDistance[i] + fRho) < 1e-4 * (1.0 + std::fabs(z) + fRho);
            }
            if (bClose)
                continue;
            uiCompared++;
            uiCulled += bCulled ? 1 : 0;
            ASSERT_EQ(spCamera->IsVisible(spObject), !bCulled) << "sphere " << n;
            // IsVisible has to leave the active set as it found it. A plane left cleared would be
            // missing from the test of the next sphere.
            ASSERT_EQ(spCamera->GetActivePlanes(), 63u);
        }
    }
    EXPECT_GT(uiCompared, 99000u);
    // Both outcomes are well represented.
    EXPECT_GT(uiCulled, uiCompared / 5);
    EXPECT_LT(uiCulled, uiCompared * 4 / 5);
}

// Follows the active plane set. When a bound lies wholly inside a plane, that plane's bit is
// cleared while its subtree is visited and restored for the siblings.
TEST_F(NiCameraTest, PlanesHoldingABoundAreSkippedForItsSubtreeOnly)
{
    NiCameraPtr spCamera = new NiCamera;
    ViewFrustum kFrustum;
    kFrustum.m_fFar = 20.0f;
    SetCameraFrustum(kFrustum, spCamera);
    spCamera->Update(0.0f);
    RefPtr<BoundObject> spObject = new BoundObject;
    // The near plane is x = 1: touching from outside culls, from inside clears.
    spObject->SetWorldBound(SphereBound(Point3(0.5f, 0, 0), 0.5f));
    EXPECT_TRUE(spCamera->IsCulledByPlanes(spObject));
    spObject->SetWorldBound(SphereBound(Point3(1.5f, 0.6f, 0), 0.5f));
    EXPECT_FALSE(spCamera->IsCulledByPlanes(spObject));
    // Near held (d = radius); the top plane y = x / 2 is 0.13 away and stays.
    EXPECT_EQ(spCamera->GetActivePlanes() & 1u, 0u);
    EXPECT_EQ(spCamera->GetActivePlanes() & (1u << NiCamera::TOP_PLANE), 1u << NiCamera::TOP_PLANE);
    // Unlike IsVisible, IsCulledByPlanes leaves its cleared bits behind, so the full set is put
    // back before the next check.
    spCamera->SetActivePlanes(63);
    // A NaN distance neither culls nor clears.
    spObject->SetWorldBound(SphereBound(Point3(NAN, 0, 0), 0.5f));
    EXPECT_FALSE(spCamera->IsCulledByPlanes(spObject));
    EXPECT_EQ(spCamera->GetActivePlanes(), 63u);

    // A node wholly inside every plane visits a child that lies outside; the
    // next sibling is tested against all planes again.
    NiNodePtr spRoot = new NiNode;
    NiNodePtr spInside = new NiNode;
    // The far plane is at 20, so shapes at x = 40 lie outside and the one at x = 5 is inside. The
    // root's merged bound crosses the far plane, which therefore stays active for its children.
    TestVisibleShape* pkNear = MakeVisibleShape("near", Point3(5, 0, 0), 0.1f);
    TestVisibleShape* pkOutside = MakeVisibleShape("outside", Point3(40, 0, 0), 0.1f);
    spRoot->AttachChild(spInside);
    spInside->AttachChild(pkNear);
    spRoot->AttachChild(pkOutside);
    spRoot->Update(0.0f);
    // Only after the bounds are merged does a second child move out.
    TestVisibleShape* pkMoved = MakeVisibleShape("moved", Point3(40, 0, 0), 0.1f);
    // Attached after the root's Update and updated on its own, the shape leaves the parent's bound
    // as it was around x = 5. That bound clears all six planes, so the shape is drawn although it
    // lies beyond the far plane.
    spInside->AttachChild(pkMoved);
    pkMoved->UpdateDownward(0.0f, false);
    RefPtr<TestRecordingRenderer> spRenderer = new TestRecordingRenderer;
    spCamera->SetRenderer(spRenderer);
    NiAVObject::ProcessVisible(spCamera, spRoot);
    EXPECT_EQ(spRenderer->m_kCalls, (std::vector<std::string>{"DrawShape near", "DrawShape moved"}));
    EXPECT_EQ(spCamera->GetActivePlanes(), 63u);

    // App-culled objects are skipped; no active planes means no test.
    spRenderer->ClearLog();
    pkNear->SetAppCulled(true);
    // With no active planes the shape at x = 40 under the root is drawn as well, which the pass
    // above had culled.
    spCamera->SetActivePlanes(0);
    spCamera->ProcessVisible(spRoot);
    EXPECT_EQ(spRenderer->m_kCalls, (std::vector<std::string>{"DrawShape moved", "DrawShape outside"}));
    // The shape at x = 5 is inside each frustum plane, so only its app-culled flag can make this
    // false.
    EXPECT_FALSE(spCamera->IsVisible(pkNear));
}

TEST_F(NiCameraTest, UserPlanesCullUpToSixteen)
{
    NiCameraPtr spCamera = new NiCamera;
    RefPtr<BoundObject> spObject = new BoundObject;
    spObject->SetWorldBound(SphereBound(Point3(1.5f, 0, 0.3f), 0.1f));
    EXPECT_TRUE(spCamera->IsVisible(spObject));
    // z <= 0 is the visible side.
    spCamera->AddUserPlane(Plane(Point3(0, 0, -1), 0.0f));
    EXPECT_FALSE(spCamera->IsVisible(spObject));
    spCamera->SetUserPlanesEnabled(false);
    EXPECT_TRUE(spCamera->IsVisible(spObject));
    spCamera->SetUserPlanesEnabled(true);
    // These planes have x + 100 as their distance and can't cull the sphere. With the one already
    // added, 15 of the 20 fill the set and the last five are dropped.
    for (int i = 0; i < 20; i++)
        spCamera->AddUserPlane(Plane(Point3(1, 0, 0), -100.0f));
    EXPECT_EQ(spCamera->GetUserPlaneCount(), 16u);
    // All 16 bits are set, one for each stored user plane.
    EXPECT_EQ(spCamera->GetActiveUserPlanes(), 0xFFFFu);
    spCamera->RemoveAllUserPlanes();
    EXPECT_EQ(spCamera->GetActiveUserPlanes(), 0u);
    EXPECT_TRUE(spCamera->IsVisible(spObject));
}

// Aims a camera that hangs under a turned and shifted parent. The target is in world space, so the
// resulting local rotation has to cancel the parent's turn for the world direction to come out
// right.
TEST_F(NiCameraTest, LookAtTurnsTheViewAndRefusesDegenerateInput)
{
    NiNodePtr spParent = new NiNode;
    Matrix3 kTurn;
    kTurn.MakeZRotation(0.7f);
    spParent->SetRotate(kTurn);
    spParent->SetTranslate(Point3(1, 2, 3));
    NiCamera* pkCamera = new NiCamera;
    pkCamera->SetTranslate(Point3(4, -1, 2));
    spParent->AttachChild(pkCamera);
    spParent->Update(0.0f);

    const Point3 kTarget(-6, 10, 4);
    ASSERT_TRUE(pkCamera->LookAt(kTarget, Point3(0, 0, 1)));
    // Built from the world position, not the local one. The checks below read the world axes
    // without another Update, so LookAt itself must have refreshed them.
    Point3 kWanted = kTarget - pkCamera->GetWorldTranslate();
    kWanted.Unitize();
    const Point3& D = pkCamera->GetWorldDirection();
    const Point3& U = pkCamera->GetWorldUpVector();
    const Point3& R = pkCamera->GetWorldRightVector();
    EXPECT_NEAR((D - kWanted).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR(U.Dot(D), 0.0f, 1e-5f);
    EXPECT_NEAR(R.Dot(D), 0.0f, 1e-5f);
    EXPECT_NEAR(R.Dot(U), 0.0f, 1e-5f);
    // Together with the right angles above, this rules out an upside-down view, which would aim
    // just as well.
    EXPECT_GT(U.z, 0.0f);
    // The target lies at the centre of the view.
    float fX = 0, fY = 0;
    EXPECT_TRUE(pkCamera->WorldToScreen(kTarget, fX, fY));
    EXPECT_NEAR(fX, 0.5f, 1e-5f);
    EXPECT_NEAR(fY, 0.5f, 1e-5f);

    const Transform kBefore = pkCamera->GetLocalTransform();
    // Both refusals are cases with no defined view: a target at the camera gives a zero direction,
    // and one straight along the up vector leaves no right axis. The local transform must stay as
    // it was.
    EXPECT_FALSE(pkCamera->LookAt(pkCamera->GetWorldTranslate(), Point3(0, 0, 1)));
    EXPECT_FALSE(pkCamera->LookAt(pkCamera->GetWorldTranslate() + Point3(0, 0, 5), Point3(0, 0, 1)));
    EXPECT_FALSE(pkCamera->GetLocalTransform().Differs(kBefore));
}

// ---------------------------------------------------------------------------
namespace
{
// Holds a small scene, a camera and overlays wired to a recording renderer. The four shapes cover
// blended, opaque and culled cases in one pass.
class RenderSceneTest : public NiCameraTest
{
protected:
    void SetUp() override
    {
        NiCameraTest::SetUp();
        m_spRenderer = new TestRecordingRenderer;
        m_spCamera = new NiCamera;
        m_spCamera->SetRenderer(m_spRenderer);
        ViewFrustum kFrustum;
        kFrustum.m_fFar = 100.0f;
        SetCameraFrustum(kFrustum, m_spCamera);
        m_spCamera->Update(0.0f);

        // Along the view (+x), in scene order: a near blended pane, an
        // opaque wall, a shape behind the camera and a far blended pane.
        m_spRoot = new NiNode;
        m_spRoot->AttachChild(MakeVisibleShape("pane_near", Point3(3, 0, 0), 0.1f));
        m_spRoot->AttachChild(MakeVisibleShape("wall", Point3(8, 0, 0), 0.5f));
        m_spRoot->AttachChild(MakeVisibleShape("behind", Point3(-3, 0, 0), 0.1f));
        m_spRoot->AttachChild(MakeVisibleShape("pane_far", Point3(6, 0.2f, 0), 0.1f));
        for (const char* pcName : {"pane_near", "pane_far"})
        {
            NiAlphaProperty* pkAlpha = new NiAlphaProperty;
            // Only the blend flag is set, which makes these two panes the ones a sorter holds
            // back.
            pkAlpha->SetFlags(NiAlphaProperty::ALPHA_BLEND_MASK);
            m_spRoot->GetObjectByName(pcName)->AttachProperty(pkAlpha);
        }
        m_spRoot->Update(0.0f);
        // Has to run after the alpha properties are attached, so that the shapes draw with them.
        m_spRoot->UpdateProperties();
        m_spCamera->SetScene(m_spRoot);

        m_spPolygonA = new TestScreenPolygon;
        // Only the first polygon gets a property set. The second keeps none, so the two can be
        // told apart in the recorded properties.
        m_spPolygonA->SetPropertySet(new NiPropertySet);
        m_spPolygonB = new TestScreenPolygon;
        m_spTexture = new TestScreenTexture;
        m_spCamera->AddScreenPolygon(m_spPolygonA);
        // The empty slots among the overlays stay in the lists and must be passed over when
        // drawing and releasing.
        m_spCamera->AddScreenPolygon(nullptr);
        m_spCamera->AddScreenPolygon(m_spPolygonB);
        m_spCamera->AddScreenTexture(nullptr);
        m_spCamera->AddScreenTexture(m_spTexture);
    }
    void TearDown() override
    {
        // The sorter is detached and the fixture's references dropped before the base TearDown
        // runs, with the renderer last, so it is still there while the camera and scene go away.
        if (m_spRenderer)
            m_spRenderer->SetSorter(nullptr);
        m_spCamera = nullptr;
        m_spRoot = nullptr;
        m_spPolygonA = nullptr;
        m_spPolygonB = nullptr;
        m_spTexture = nullptr;
        m_spRenderer = nullptr;
        NiCameraTest::TearDown();
    }

    // The transcript: camera data and frame start, then the given draws, then
    // the overlays and the frame end.
    std::vector<std::string> Transcript(const std::vector<std::string>& kDraws) const
    {
        std::vector<std::string> kCalls = {"SetCameraData", "BeginFrame"};
        kCalls.insert(kCalls.end(), kDraws.begin(), kDraws.end());
        // Two polygons and one texture: the null slots give no call.
        for (const char* pcCall : {"DrawScreenPolygon", "DrawScreenPolygon", "DrawScreenTexture", "EndFrame"})
            kCalls.push_back(pcCall);
        return kCalls;
    }

    RefPtr<TestRecordingRenderer> m_spRenderer;
    NiCameraPtr m_spCamera;
    NiNodePtr m_spRoot;
    RefPtr<NiScreenPolygon> m_spPolygonA;
    RefPtr<NiScreenPolygon> m_spPolygonB;
    RefPtr<NiScreenTexture> m_spTexture;
};
} // namespace

// The opaque wall is drawn as soon as culling reaches it, while the panes wait in the sorter. They
// then come out by depth, the one at 6 before the one at 3, so the nearer pane blends over the
// farther.
TEST_F(RenderSceneTest, OpaqueDrawsDuringCullingThenBlendedFarthestFirstThenOverlays)
{
    NiAlphaAccumulatorPtr spSorter = new NiAlphaAccumulator;
    m_spRenderer->SetSorter(spSorter);
    m_spCamera->RenderScene();
    EXPECT_EQ(m_spRenderer->m_kCalls, Transcript({"DrawShape wall", "DrawShape pane_far", "DrawShape pane_near"}));

    // Overlays in index order; each polygon with its own properties and no effects.
    const std::vector<const void*> kOverlays(m_spRenderer->m_kObjects.end() - 4, m_spRenderer->m_kObjects.end() - 1);
    EXPECT_EQ(kOverlays, (std::vector<const void*>{m_spPolygonA.Get(), m_spPolygonB.Get(), m_spTexture.Get()}));
    EXPECT_EQ(m_spRenderer->m_kPolygonProperties, (std::vector<NiPropertySet*>{m_spPolygonA->GetPropertySet(), nullptr}));
    EXPECT_EQ(m_spRenderer->m_kPolygonEffects, (std::vector<NiEffectSet*>{nullptr, nullptr}));

    // The camera's data went to the renderer; the sorter is back and idle.
    EXPECT_EQ(m_spRenderer->m_kCameraLocation, Point3(0, 0, 0));
    EXPECT_EQ(m_spRenderer->m_kCameraDirection, Point3(1, 0, 0));
    EXPECT_EQ(m_spRenderer->m_kCameraUp, Point3(0, 1, 0));
    EXPECT_EQ(m_spRenderer->m_kCameraRight, Point3(0, 0, 1));
    EXPECT_EQ(m_spRenderer->m_kCameraFrustum.m_fFar, 100.0f);
    EXPECT_EQ(m_spRenderer->m_kCameraPort.m_fTop, 1.0f);
    EXPECT_EQ(m_spRenderer->GetSorter(), spSorter.Get());
    // A sorter without a camera is free for the next frame, which is the state RenderScene has to
    // leave behind.
    EXPECT_EQ(spSorter->GetCamera(), nullptr);
}

// Without a sorter nothing is held back, so blended panes are drawn where culling meets them. The
// shape behind the camera is still culled.
TEST_F(RenderSceneTest, WithoutASorterEverythingDrawsInSceneOrder)
{
    m_spCamera->RenderScene();
    EXPECT_EQ(m_spRenderer->m_kCalls, Transcript({"DrawShape pane_near", "DrawShape wall", "DrawShape pane_far"}));
}

TEST_F(RenderSceneTest, ASorterBusyWithAnotherCameraIsBypassed)
{
    NiAlphaAccumulatorPtr spSorter = new NiAlphaAccumulator;
    NiCameraPtr spOther = new NiCamera;
    // Claims the sorter for another camera and leaves that run open. RenderScene then has to draw
    // directly, without taking the sorter over or ending the other camera's run.
    ASSERT_TRUE(spSorter->StartAccumulating(spOther));
    m_spRenderer->SetSorter(spSorter);
    m_spCamera->RenderScene();
    EXPECT_EQ(m_spRenderer->m_kCalls, Transcript({"DrawShape pane_near", "DrawShape wall", "DrawShape pane_far"}));
    EXPECT_EQ(m_spRenderer->GetSorter(), spSorter.Get());
    EXPECT_EQ(spSorter->GetCamera(), spOther.Get());
    // No shape of this scene may slip into the other camera's list.
    EXPECT_EQ(spSorter->GetItemCount(), 0u);
}

TEST_F(RenderSceneTest, AnEmptySceneBoundStillDrawsTheOverlays)
{
    NiNodePtr spEmpty = new NiNode;
    // A single shape of radius 0 gives the node a bound of radius 0. It sits at x = 5, inside the
    // frustum, so the missing draw comes from the empty bound and not from the planes.
    spEmpty->AttachChild(MakeVisibleShape("inside", Point3(5, 0, 0), 0.0f));
    spEmpty->Update(0.0f);
    ASSERT_EQ(spEmpty->GetWorldBound().m_fRadius, 0.0f);
    m_spCamera->SetScene(spEmpty);
    m_spCamera->RenderScene();
    EXPECT_EQ(m_spRenderer->m_kCalls, Transcript({}));

    // Without a renderer the three calls below must do nothing. The test keeps its own reference,
    // so the log can still be read.
    m_spCamera->SetRenderer(nullptr);
    m_spRenderer->ClearLog();
    m_spCamera->RenderScene();
    m_spCamera->ClearViewport(NiRenderer::CLEAR_ALL);
    m_spCamera->DisplayFrame();
    EXPECT_TRUE(m_spRenderer->m_kCalls.empty());
}

TEST_F(RenderSceneTest, ClearDisplayAndRendererDataGoToTheRenderer)
{
    const NiViewport kPort{0.25f, 0.75f, 0.9f, 0.1f};
    m_spCamera->SetViewPort(kPort);
    m_spCamera->ClearViewport(NiRenderer::CLEAR_BACKBUFFER | NiRenderer::CLEAR_ZBUFFER);
    m_spCamera->DisplayFrame();
    EXPECT_EQ(m_spRenderer->m_kCalls, (std::vector<std::string>{"ClearBuffer", "DisplayFrame"}));
    // The two clear flags combined make 5, and they must arrive unchanged with the camera's
    // viewport as the rectangle.
    EXPECT_EQ(m_spRenderer->m_uiClearFlags, 5u);
    EXPECT_EQ(m_spRenderer->m_kClearRect.m_fLeft, 0.25f);
    EXPECT_EQ(m_spRenderer->m_kClearRect.m_fBottom, 0.1f);

    // Emptying the log puts the next object at index 0, where the material is looked up below.
    m_spRenderer->ClearLog();
    NiMaterialProperty* pkMaterial = new NiMaterialProperty;
    m_spCamera->AttachProperty(pkMaterial);
    m_spCamera->ReleaseRendererData(m_spRenderer);
    // The camera's own properties are released first, then the polygons and then the textures,
    // with nothing for the null slots.
    EXPECT_EQ(m_spRenderer->m_kCalls, (std::vector<std::string>{"ReleaseMaterial", "ReleaseScreenPolygonData",
                                                               "ReleaseScreenPolygonData", "ReleaseScreenTextureData"}));
    EXPECT_EQ(m_spRenderer->m_kObjects[0], pkMaterial);
}

// A clone takes over the lasting settings, such as flags, LOD adjust, frustum and overlays.
// Culling state starts afresh: all six planes are active and there are no user planes, although
// the source had 3 and 1.
TEST_F(RenderSceneTest, ClonesShareTheOverlaysButNotSceneOrRenderer)
{
    m_spCamera->AddUserPlane(Plane(Point3(0, 0, 1), 0.0f));
    m_spCamera->SetActivePlanes(3);
    m_spCamera->SetLODAdjust(2.5f);
    m_spCamera->SetCameraFlags(0x41);
    NiCameraPtr spClone = static_cast<NiCamera*>(m_spCamera->Clone());
    EXPECT_EQ(spClone->GetScene(), nullptr);
    EXPECT_EQ(spClone->GetRenderer(), nullptr);
    EXPECT_EQ(spClone->GetActivePlanes(), 63u);
    EXPECT_EQ(spClone->GetUserPlaneCount(), 0u);
    EXPECT_EQ(spClone->GetCameraFlags(), 0x41);
    EXPECT_EQ(spClone->GetLODAdjust(), 2.5f);
    // The count includes the null slot, so the indices in the clone match those in the source.
    EXPECT_EQ(spClone->GetScreenPolygonCount(), 3u);
    EXPECT_EQ(spClone->GetScreenPolygon(0), m_spPolygonA.Get());
    EXPECT_EQ(spClone->GetScreenPolygon(1), nullptr);
    EXPECT_EQ(spClone->GetScreenTexture(1), m_spTexture.Get());
    EXPECT_EQ(spClone->GetViewFrustum().m_fFar, 100.0f);
    EXPECT_EQ(spClone->GetFrustumPlane(NiCamera::FAR_PLANE), m_spCamera->GetFrustumPlane(NiCamera::FAR_PLANE));
}

TEST_F(NiCameraTest, TheFileFormKeepsFrustumViewportAndScene)
{
    NiNodePtr spRoot = new NiNode;
    NiCamera* pkCamera = new NiCamera;
    spRoot->AttachChild(pkCamera);
    ViewFrustum kFrustum;
    kFrustum.m_fLeft = -0.7f;
    kFrustum.m_fFar = 50.0f;
    kFrustum.m_bOrtho = true;
    SetCameraFrustum(kFrustum, pkCamera);
    pkCamera->SetViewPort(NiViewport{0.1f, 0.6f, 0.9f, 0.3f});
    pkCamera->SetLODAdjust(1.5f);
    pkCamera->SetCameraFlags(0x1234);
    NiNodePtr spScene = new NiNode;
    spScene->SetName("scene");
    // The scene is a sibling of the camera under the same root, so the copy can be checked for
    // linking to its own node at index 1 instead of the original.
    spRoot->AttachChild(spScene);
    pkCamera->SetScene(spScene);

    NiObjectPtr spCopy = spRoot->CreateDeepCopy();
    ASSERT_TRUE(spCopy);
    // The copy arrives with a reference already counted and the smart pointer adds another. Giving
    // one back leaves the smart pointer as sole owner; otherwise the copy would never be freed.
    spCopy->DecRefCount();
    EXPECT_TRUE(spCopy->IsEqual(spRoot));
    NiNode* pkRootCopy = static_cast<NiNode*>(spCopy.Get());
    NiCamera* pkCopy = DynamicCast<NiCamera>(pkRootCopy->GetAt(0));
    ASSERT_TRUE(pkCopy);
    EXPECT_EQ(pkCopy->GetViewFrustum().m_fLeft, -0.7f);
    EXPECT_TRUE(pkCopy->GetViewFrustum().m_bOrtho);
    EXPECT_EQ(pkCopy->GetViewPort().m_fBottom, 0.3f);
    EXPECT_EQ(pkCopy->GetLODAdjust(), 1.5f);
    EXPECT_EQ(pkCopy->GetCameraFlags(), 0x1234);
    EXPECT_EQ(pkCopy->GetScene(), pkRootCopy->GetAt(1));

    // Equality looks at frustum values, viewport and LOD adjust.
    pkCopy->SetLODAdjust(2.0f);
    EXPECT_FALSE(pkCopy->IsEqual(pkCamera));
    // Restores the LOD adjust first, so the next inequality can only come from the viewport.
    pkCopy->SetLODAdjust(1.5f);
    pkCopy->SetViewPort(NiViewport());
    EXPECT_FALSE(pkCopy->IsEqual(pkCamera));

    DebugLineList kLines;
    pkCamera->AppendDebugLines(kLines);
    bool bHeader = false;
    bool bPort = false;
    for (uint32_t i = 0; i < kLines.GetSize(); i++)
    {
        bHeader = bHeader || std::string(kLines.GetAt(i)) == "--- NiCamera ---";
        bPort = bPort || std::string(kLines.GetAt(i)) == "m_kPort = (L=0.1,R=0.6,T=0.9,B=0.3)";
    }
    // The lines are freed only after both searches, since the strings are read straight from the
    // list.
    FreeDebugLines(kLines);
    EXPECT_TRUE(bHeader);
    EXPECT_TRUE(bPort);
}

// A camera that is its own scene holds a reference to itself and would never be freed. Loading has
// to drop such a link, and the live object count shows whether it did.
TEST_F(NiCameraTest, ACameraLoadedAsItsOwnSceneDropsTheLinkAndIsFreed)
{
    const uint32_t uiLiveBefore = LiveObjectCount;
    {
        NiCameraPtr spCamera = new NiCamera;
        spCamera->SetScene(spCamera);
        NiObjectPtr spCopy = spCamera->CreateDeepCopy();
        // Breaks the original's loop by hand, and before the assertion, so the original is freed
        // even if the copy failed.
        spCamera->SetScene(nullptr);
        ASSERT_TRUE(spCopy);
        spCopy->DecRefCount();
        NiCamera* pkCopy = DynamicCast<NiCamera>(spCopy.Get());
        ASSERT_TRUE(pkCopy);
        EXPECT_EQ(pkCopy->GetScene(), nullptr);
    }
    EXPECT_EQ(LiveObjectCount, uiLiveBefore);
}

// Writes a camera record by hand in each version's layout and loads it. The conditions below state
// from which version a field is present, so the order of the writes is the order of the format.
TEST_F(NiCameraTest, CameraRecordsOfEveryVersionLoad)
{
    struct Row
    {
        uint32_t m_uiVersion;
        int32_t m_iExpectedFlags;    // -1: not checked
        bool m_bExpectedOrtho;
    };
    // Older files keep the camera flags in bits 6 to 14 of the AV flags (the
    // oldest rewrite that word first).
    const Row aRows[] = {{NiStreamVersion(4, 0, 0, 2), -1, false},
                         {NiStreamVersion(10, 0, 1, 0), 0x5, false},
                         {NiStreamVersion(10, 0, 1, 2), 0x77, false},
                         {NiStreamVersion(10, 0, 1, 8), 0x77, true},
                         {V_CURRENT, 0x77, true}};
    for (const Row& kRow : aRows)
    {
        const uint32_t v = kRow.m_uiVersion;
        SCOPED_TRACE(VersionText(v));
        NiSceneWriter w(v);
        AVPart kPart;
        kPart.m_usFlags = (uint16_t)(0x10 | (v < NiStreamVersion(10, 0, 1, 2) ? 0x5 << 6 : 0));
        WriteAVPart(w, kPart);
        if (v >= NiStreamVersion(10, 0, 1, 2))
            w.U16(0x77);
        // The order is left, right, top, bottom, near, far. A near of 2 is above 400 / 10000 =
        // 0.04, so the clamp doesn't change it.
        for (float f : {-0.25f, 0.75f, 0.5f, -0.5f, 2.0f, 400.0f})
            w.F32(f);
        if (v >= NiStreamVersion(10, 0, 1, 5))
            w.U8(1);
        // Viewport left, right, top and bottom, followed by the LOD adjust.
        for (float f : {0.0f, 0.5f, 1.0f, 0.25f})
            w.F32(f);
        w.F32(3.0f);
        w.U32(1);             // scene root: the node record
        w.U32(1);             // one screen polygon, unresolved
        // An all-ones link refers to no record. The slot is kept on loading, so the count is 1 and
        // the entry is null.
        w.U32(0xFFFFFFFF);
        if (v >= NiStreamVersion(4, 1, 0, 4))
            w.U32(0);
        // These two words exist only within this range of versions; leaving them out there, or
        // writing them elsewhere, would shift what is read next.
        if (v >= NiStreamVersion(10, 0, 1, 7) && v <= NiStreamVersion(10, 0, 1, 14))
        {
            w.U32(1);
            w.U32(1);
        }
        NiSceneWriter kNode(v);
        WriteNodePart(kNode, AVPart(), {});
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(v, {RawRecord("NiCamera", w), RawRecord("NiNode", kNode)})));
        NiCamera* pkCamera = DynamicCast<NiCamera>(kStream.GetObjectAt(0));
        ASSERT_NE(pkCamera, nullptr);
        if (kRow.m_iExpectedFlags >= 0) {
            EXPECT_EQ(pkCamera->GetCameraFlags(), kRow.m_iExpectedFlags);
        }
        EXPECT_EQ(pkCamera->GetViewFrustum().m_bOrtho, kRow.m_bExpectedOrtho);
        EXPECT_EQ(pkCamera->GetViewFrustum().m_fRight, 0.75f);
        EXPECT_EQ(pkCamera->GetViewFrustum().m_fFar, 400.0f);
        EXPECT_EQ(pkCamera->GetViewPort().m_fRight, 0.5f);
        EXPECT_EQ(pkCamera->GetLODAdjust(), 3.0f);
        EXPECT_TRUE(IsExactClass(pkCamera->GetScene(), &NiNode::ms_Type));
        EXPECT_EQ(pkCamera->GetScreenPolygonCount(), 1u);
        EXPECT_EQ(pkCamera->GetScreenPolygon(0), nullptr);
        // For the current version, saving must give back the same bytes, including the unresolved
        // polygon link.
        if (v == V_CURRENT) {
            EXPECT_EQ(SaveSceneBytes(kStream), SceneBytes(v, {RawRecord("NiCamera", w), RawRecord("NiNode", kNode)}));
        }
    }
}
