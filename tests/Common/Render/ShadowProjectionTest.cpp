// The shadow pass's geometry against hand-worked cases: the elevation the
// sun's altitude gives, the raised focus point, the focus parameter, the
// hull and its clip planes, the trapezoid around a rectangle and the
// transform that spreads a trapezoid over the texture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Src/Common/Render/ShadowProjection.h"
#include "engine/scene/NiCamera.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

TEST(ShadowProjection, AltitudesZeroToNinetyGiveElevationsThirtyToSixty)
{
    const struct
    {
        float fAltitude;
        double dElevation;
    } akCases[] = {{0.0f, 30.0}, {45.0f, 45.0}, {90.0f, 60.0}, {30.0f, 40.0}};
    for (const auto& k : akCases)
    {
        EXPECT_NEAR(ShadowElevation(k.fAltitude), k.dElevation * kPi / 180.0, 1e-6) << k.fAltitude;
        // The direction is a unit vector that many degrees off the ground,
        // turned about z by the azimuth.
        const Point3 kAt0 = ShadowLightDirection(k.fAltitude, 0.0f);
        const Point3 kAt90 = ShadowLightDirection(k.fAltitude, 90.0f);
        for (const Point3& d : {kAt0, kAt90})
        {
            EXPECT_NEAR(d.Length(), 1.0, 1e-6);
            EXPECT_NEAR(std::fabs(d.z), std::sin(k.dElevation * kPi / 180.0), 1e-6);
        }
        EXPECT_NEAR(kAt0.x * kAt90.x + kAt0.y * kAt90.y, 0.0, 1e-6);
        EXPECT_EQ(kAt0.z, kAt90.z);
    }
}

TEST(ShadowProjection, ThePointAheadIsRaisedAlongTheViewRayToTheLowestGround)
{
    const Point3 kEye(100.0f, 0.0f, 5000.0f);
    const Point3 kDown(0.0f, 0.6f, -0.8f);
    // 6500 ahead: (100, 3900, -200), below ground at 0: moved back to
    // t = 5000 / 5200 of the way, that is 6250 along the ray.
    const Point3 kRaised = ShadowFocusTarget(kEye, kDown, 0.0f);
    EXPECT_NEAR(kRaised.x, 100.0, 1e-3);
    EXPECT_NEAR(kRaised.y, 3750.0, 1e-2);
    EXPECT_NEAR(kRaised.z, 0.0, 1e-2);
    const Point3 kLeft = ShadowFocusTarget(kEye, kDown, -500.0f);
    EXPECT_NEAR(kLeft.y, 3900.0, 1e-2);
    EXPECT_NEAR(kLeft.z, -200.0, 1e-2);
}

TEST(ShadowProjection, TheUpAxisIsTheWorldAxisLeastAlongTheLight)
{
    EXPECT_EQ(ShadowUpAxis(Point3(0.8f, 0.1f, -0.5f)), Point3::UNIT_Y);
    EXPECT_EQ(ShadowUpAxis(Point3(0.1f, 0.8f, -0.5f)), Point3::UNIT_X);
    EXPECT_EQ(ShadowUpAxis(Point3(0.5f, 0.8f, -0.1f)), Point3::UNIT_Z);
    EXPECT_EQ(ShadowUpAxis(Point3(0.8f, 0.5f, -0.1f)), Point3::UNIT_Z);
}

TEST(ShadowProjection, FocusParameterFollowsTheViewAndTheShadowType)
{
    const Point3 kSideLight(0.0f, 0.6f, -0.8f);
    // Straight down 0, along the ground 1, whatever the type 0 or 1 says.
    EXPECT_NEAR(ShadowFocusParameter(Point3(0.0f, 0.0f, -1.0f), kSideLight, 0), 0.0, 1e-6);
    EXPECT_NEAR(ShadowFocusParameter(Point3(1.0f, 0.0f, 0.0f), kSideLight, 1), 1.0, 1e-6);
    EXPECT_NEAR(ShadowFocusParameter(Point3(1.0f, 1.0f, -std::sqrt(2.0f)), kSideLight, 0), 0.5, 1e-6);
    // Type 1 with the view along the light (k = 1): 0.01.
    EXPECT_NEAR(ShadowFocusParameter(kSideLight, kSideLight, 1), 0.01, 1e-6);
    // k not above 0.9: unchanged (horizontal view, 1).
    EXPECT_NEAR(ShadowFocusParameter(Point3(1.0f, 0.0f, 0.0f), Point3(0.899f, 0.0f, -std::sqrt(1.0f - 0.899f * 0.899f)), 1),
                1.0, 1e-6);
    // k = 0.96: (1 - 0.96) * 1 + 0.01 * 0.96.
    EXPECT_NEAR(ShadowFocusParameter(Point3(1.0f, 0.0f, 0.0f), Point3(0.96f, 0.0f, -0.28f), 1), 0.0496, 1e-5);
    // Type 2: always 0.01.
    EXPECT_NEAR(ShadowFocusParameter(Point3(1.0f, 0.0f, 0.0f), kSideLight, 2), 0.01, 1e-6);
}

TEST(ShadowProjection, HullIsCounterClockwiseClosedWithoutNearDuplicatesOrInnerPoints)
{
    std::vector<Point3> kPoints = {{2, 2, 0}, {0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {0.05f, 0.05f, 0},
                                   {0, 2, 0}, {1, 0, 0}, {2.02f, 1.95f, 0}};
    SortHullPoints(kPoints);
    // The two points within 0.1 of earlier ones are gone; x, then y.
    const std::vector<Point3> kSorted = {{0, 0, 0}, {0, 2, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 2, 0}};
    EXPECT_EQ(kPoints, kSorted);
    const std::vector<Point3> kHull = ComputeConvexHull(kPoints);
    const std::vector<Point3> kExpected = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}};
    EXPECT_EQ(kHull, kExpected);
    // Points on one line enclose nothing.
    EXPECT_TRUE(ComputeConvexHull({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}).empty());
}

TEST(ShadowProjection, OnlyTheFirstSixteenHullEdgesBecomeInwardClipPlanes)
{
    RefPtr<NiCamera> spCamera = new NiCamera;
    spCamera->SetTranslate(Point3(0.0f, 0.0f, 10000.0f));
    spCamera->Update(0.0f);
    ASSERT_TRUE(spCamera->LookAt(Point3(0.0f, 0.0f, 0.0f), Point3::UNIT_Y));
    spCamera->Update(0.0f);
    // A 20-gon of radius 1000 about the camera's axis.
    std::vector<Point3> kPoints;
    for (int i = 0; i < 20; i++)
        kPoints.emplace_back(1000.0f * float(std::cos(2.0 * kPi * i / 20)),
                             1000.0f * float(std::sin(2.0 * kPi * i / 20)), 0.0f);
    SortHullPoints(kPoints);
    const std::vector<Point3> kHull = ComputeConvexHull(kPoints);
    ASSERT_EQ(kHull.size(), 21u);
    EXPECT_EQ(AddShadowFocusPlanes(*spCamera, kHull), 16u);
    EXPECT_EQ(spCamera->GetUserPlaneCount(), 16u);
    EXPECT_EQ(spCamera->GetActiveUserPlanes(), 0xFFFFu);
    // Each plane holds its edge along the light and faces the axis.
    const Point3 kRight = spCamera->GetWorldRightVector(), kUp = spCamera->GetWorldUpVector();
    for (uint32_t i = 0; i < 16; i++)
    {
        const Plane& kPlane = spCamera->GetUserPlane(i);
        const Point3 a = spCamera->GetWorldTranslate() + kRight * kHull[i].x + kUp * kHull[i].y;
        EXPECT_NEAR(kPlane.Distance(a), 0.0, 0.5) << i;
        EXPECT_NEAR(kPlane.Distance(a - Point3(0.0f, 0.0f, 7000.0f)), 0.0, 0.5) << i;
        EXPECT_GT(kPlane.Distance(Point3(0.0f, 0.0f, 0.0f)), 900.0f) << i;
    }
    // Again: the old planes go first.
    kPoints.resize(4);
    EXPECT_EQ(AddShadowFocusPlanes(*spCamera, ComputeConvexHull(kPoints)), 4u);
    EXPECT_EQ(spCamera->GetUserPlaneCount(), 4u);
}

TEST(ShadowProjection, TheTrapezoidTransformOfTheWorkedExampleAndItsMirror)
{
    const Point3 akCorners[4] = {{-2, -5, 0}, {2, -5, 0}, {1, 0, 0}, {-1, 0, 0}};
    float afM[9] = {};
    ASSERT_TRUE(ComputeTrapezoidTransform(akCorners, afM));
    const float afExpected[9] = {1, 0, 0, 0, 0.6f, 1, 0, -0.2f, 1};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(afM[i], afExpected[i], 1e-5) << i;
    // w is 2 along the base edge and 1 along the top edge.
    EXPECT_NEAR(afM[6] * -2.0f + afM[7] * -5.0f + afM[8], 2.0, 1e-5);
    EXPECT_NEAR(afM[7] * 0.0f + afM[8], 1.0, 1e-5);

    // The sides the other way round: m0 = -1 makes the determinant negative,
    // so the first two rows are exchanged.
    const Point3 akSwapped[4] = {{2, -5, 0}, {-2, -5, 0}, {-1, 0, 0}, {1, 0, 0}};
    ASSERT_TRUE(ComputeTrapezoidTransform(akSwapped, afM));
    const float afSwapped[9] = {0, 0.6f, 1, -1, 0, 0, 0, -0.2f, 1};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(afM[i], afSwapped[i], 1e-5) << i;

    float afN[16] = {};
    EmbedTrapezoidTransform(afExpected, afN);
    const float afRows[16] = {1, 0, 0, 0, 0, 0.6f, 0, -0.2f, 0, 0, 1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(afN[i], afRows[i]) << i;

    // Parallel sides have no apex: no transform.
    const Point3 akBox[4] = {{-1, -5, 0}, {1, -5, 0}, {1, 0, 0}, {-1, 0, 0}};
    EXPECT_FALSE(ComputeTrapezoidTransform(akBox, afM));
}

// A rectangle 2 wide and 10 deep from the near centre (0, 0) to the far
// centre (0, 10), looking straight down (focus 0): the top line y = 0, the
// base line y = 10, lambda 10, the focus at y = 7.5 (delta 7.5), the apex
// 0.4 * 10 * 7.5 / (16 - 15) = 30 beyond the top at (0, -30); the sides
// through (1, 0) and (-1, 0) meet the base at x = +-4/3. The transform
// takes the focus to -0.6 (the 80 % line).
TEST(ShadowProjection, TrapezoidAroundARectangleByTheEightyPercentRule)
{
    std::vector<Point3> kPoints = {{-1, 0, 0}, {1, 0, 0}, {1, 10, 0}, {-1, 10, 0}};
    SortHullPoints(kPoints);
    const std::vector<Point3> kHull = ComputeConvexHull(kPoints);
    TShadowTrapezoid kTrapezoid;
    ASSERT_TRUE(FitShadowTrapezoid(kHull, Point3(0, 0, 0), Point3(0, 10, 0), 0.0f, kTrapezoid));
    EXPECT_NEAR(kTrapezoid.kApex.x, 0.0, 1e-4);
    EXPECT_NEAR(kTrapezoid.kApex.y, -30.0, 1e-3);
    const float afCorners[4][2] = {{4.0f / 3.0f, 10}, {-4.0f / 3.0f, 10}, {-1, 0}, {1, 0}};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_NEAR(kTrapezoid.akCorners[i].x, afCorners[i][0], 1e-4) << i;
        EXPECT_NEAR(kTrapezoid.akCorners[i].y, afCorners[i][1], 1e-4) << i;
    }
    float afM[9] = {};
    ASSERT_TRUE(ComputeTrapezoidTransform(kTrapezoid.akCorners, afM));
    const float fFocusY = (afM[3] * 0.0f + afM[4] * 7.5f + afM[5]) / (afM[6] * 0.0f + afM[7] * 7.5f + afM[8]);
    const float fFocusX = (afM[0] * 0.0f + afM[1] * 7.5f + afM[2]) / (afM[6] * 0.0f + afM[7] * 7.5f + afM[8]);
    // After the row exchange x and y trade places: the focus lies on the
    // 80 % line in one of them and on the centre in the other.
    EXPECT_NEAR(std::fabs(fFocusX) + std::fabs(fFocusY), 0.6, 1e-4);
    EXPECT_NEAR(fFocusX * fFocusY, 0.0, 1e-4);

    // Looking along the ground (focus 1): w 0.75, the focus at y = 2.5, the
    // apex 0.4 * 10 * 2.5 / (16 - 5) beyond the top.
    ASSERT_TRUE(FitShadowTrapezoid(kHull, Point3(0, 0, 0), Point3(0, 10, 0), 1.0f, kTrapezoid));
    EXPECT_NEAR(kTrapezoid.kApex.y, -10.0 / 11.0, 1e-4);

    // Too little to enclose: no trapezoid.
    EXPECT_FALSE(FitShadowTrapezoid({}, Point3(0, 0, 0), Point3(0, 10, 0), 0.0f, kTrapezoid));
    EXPECT_FALSE(FitShadowTrapezoid(kHull, Point3(0, 0, 0), Point3(0, 0, 0), 0.0f, kTrapezoid));
}
} // namespace
