#include <gtest/gtest.h>

#include <random>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiBoxBVIntersect.h"
#include "engine/scene/collision/NiBoxBVMovingTests.h"
#include "engine/scene/collision/NiBoxBoxIntersect.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "tests/scene/TestSweepOracle.h"

namespace
{
const float s_afUnit[3] = {1.0f, 1.0f, 1.0f};

BoxBV UnitBox(const Point3& kCenter)
{
    return BoxBV(kCenter, s_afUnit);
}

void ExpectNear(const Point3& kA, const Point3& kB, float fTol)
{
    EXPECT_NEAR(kA.x, kB.x, fTol);
    EXPECT_NEAR(kA.y, kB.y, fTol);
    EXPECT_NEAR(kA.z, kB.z, fTol);
}
} // namespace

TEST(BoxMovingTests, BoxBoxCases)
{
    const BoxBV kA = UnitBox(Point3::ZERO);
    struct Case
    {
        const char* m_pcName;
        Point3 m_kCenterB, m_kU;
        bool m_bMeets;
        // The find has no axes across the motion.
        bool m_bFinds;
    };
    const Case akCase[] = {
        {"faces touching", Point3(2.0f, 0.0f, 0.0f), Point3::ZERO, true, true},
        {"faces 2.0001 apart", Point3(2.0001f, 0.0f, 0.0f), Point3::ZERO, false, false},
        {"passing through within the step", Point3(5.0f, 0.0f, 0.0f), Point3(-10.0f, 0.0f, 0.0f), true, true},
        // The centre runs along x + y = 4.5, outside the corner at x + y = 4:
        // only the axis W x a2 separates.
        {"passing beside a corner", Point3(-1.0f, 5.5f, 0.0f), Point3(6.5f, -6.5f, 0.0f), false, true},
        {"clipping the corner", Point3(-1.0f, 4.5f, 0.0f), Point3(5.5f, -5.5f, 0.0f), true, true},
    };
    for (const Case& c : akCase)
    {
        SCOPED_TRACE(c.m_pcName);
        const BoxBV kB = UnitBox(c.m_kCenterB);
        EXPECT_EQ(TestBoxBox(1.0f, kA, Point3::ZERO, kB, c.m_kU), c.m_bMeets);
        float fTime;
        Point3 kPoint, kNA, kNB;
        EXPECT_EQ(FindBoxBox(1.0f, kA, Point3::ZERO, kB, c.m_kU, fTime, kPoint, true, kNA, kNB), c.m_bFinds);
    }
}

TEST(BoxMovingTests, BoxBoxFindTakesTheLatestAxisAndTheFaceNormal)
{
    const BoxBV kA = UnitBox(Point3::ZERO), kB = UnitBox(Point3(5.0f, 0.0f, 0.0f));
    float fTime = -1.0f;
    Point3 kPoint, kNA, kNB;
    ASSERT_TRUE(FindBoxBox(1.0f, kA, Point3::ZERO, kB, Point3(-10.0f, 0.0f, 0.0f), fTime, kPoint, true, kNA, kNB));
    EXPECT_FLOAT_EQ(fTime, 0.3f);
    EXPECT_EQ(kPoint, Point3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(kNA, Point3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(kNB, Point3(-1.0f, 0.0f, 0.0f));

    // p1 = 3 > R = 2: false, with the time output left at 0.
    fTime = -1.0f;
    EXPECT_FALSE(FindBoxBox(1.0f, kA, Point3::ZERO, kB, Point3(-2.0f, 0.0f, 0.0f), fTime, kPoint, true, kNA, kNB));
    EXPECT_EQ(fTime, 0.0f);
}

TEST(BoxMovingTests, OverlappingOrTouchingBoxesMeetAtTimeZeroAtTheMidpoint)
{
    const BoxBV kA = UnitBox(Point3::ZERO);
    for (const Point3& kCB : {Point3(1.0f, 0.5f, 0.0f), Point3(2.0f, 0.0f, 0.0f), Point3::ZERO})
    {
        const BoxBV kB = UnitBox(kCB);
        float fTime = -1.0f;
        Point3 kPoint, kNA, kNB;
        ASSERT_TRUE(FindBoxBox(1.0f, kA, Point3::ZERO, kB, Point3(0.0f, 3.0f, 0.0f), fTime, kPoint, true, kNA, kNB));
        EXPECT_EQ(fTime, 0.0f);
        EXPECT_EQ(kPoint, kCB * 0.5f);
        Point3 kExpected = kCB;
        if (kExpected.Unitize() == 0.0f)
            kExpected = Point3::UNIT_X;
        ExpectNear(kNA, kExpected, 1e-6f);
        EXPECT_EQ(kNB, -kNA);
    }
}

TEST(BoxMovingTests, BoxSphereCases)
{
    const BoxBV kBox = UnitBox(Point3::ZERO);
    struct Case
    {
        const char* m_pcName;
        Point3 m_kCenter;
        float m_fRadius;
        Point3 m_kU;
        bool m_bMeets;
    };
    const Case akCase[] = {
        {"centre inside, tiny radius, fast", Point3(0.5f, 0.5f, 0.5f), 0.0001f, Point3(100.0f, 0.0f, 0.0f), true},
        {"at rest exactly r away", Point3(3.0f, 0.0f, 0.0f), 2.0f, Point3::ZERO, true},
        {"at rest just beyond r", Point3(3.0f, 0.0f, 0.0f), 1.999f, Point3::ZERO, false},
        {"sliding past a face", Point3(-3.0f, 1.6f, 0.0f), 0.5f, Point3(6.0f, 0.0f, 0.0f), false},
        {"sweeping through", Point3(-3.0f, 0.0f, 0.0f), 0.5f, Point3(6.0f, 0.0f, 0.0f), true},
    };
    for (const Case& c : akCase)
    {
        SCOPED_TRACE(c.m_pcName);
        const SphereBV kS(c.m_kCenter, c.m_fRadius);
        EXPECT_EQ(TestBoxSphere(1.0f, kBox, Point3::ZERO, kS, c.m_kU), c.m_bMeets);
    }
    float fTime;
    Point3 kPoint, kNB, kNS;
    EXPECT_FALSE(FindBoxSphere(1.0f, kBox, Point3::ZERO, SphereBV(Point3(-3.0f, 1.6f, 0.0f), 0.5f),
                               Point3(6.0f, 0.0f, 0.0f), fTime, kPoint, true, kNB, kNS));
}

TEST(BoxMovingTests, SphereHittingAFaceHeadOnTakesTheNearestBoxPointAndTheFaceNormal)
{
    const BoxBV kBox = UnitBox(Point3::ZERO);
    const SphereBV kS(Point3(0.3f, 5.0f, -0.2f), 1.0f);
    float fTime;
    Point3 kPoint, kNB, kNS;
    // The gap closes at time 3 / 4.
    ASSERT_TRUE(FindBoxSphere(2.0f, kBox, Point3::ZERO, kS, Point3(0.0f, -4.0f, 0.0f), fTime, kPoint, true, kNB, kNS));
    EXPECT_NEAR(fTime, 0.75f, 2e-4f);
    ExpectNear(kPoint, Point3(0.3f, 1.0f, -0.2f), 1e-5f);
    ExpectNear(kNB, Point3(0.0f, 1.0f, 0.0f), 1e-6f);
    EXPECT_EQ(kNS, -kNB);
}

TEST(BoxMovingTests, OverlappingSphereAnswersTimeZeroByWhichPartyMovesFaster)
{
    const BoxBV kBox = UnitBox(Point3::ZERO);
    const SphereBV kS(Point3(1.5f, 0.0f, 0.0f), 1.0f);
    float fTime = -1.0f;
    Point3 kPoint, kNB, kNS;
    // Both at rest: the midpoint of the centres, the sphere's normal towards it.
    ASSERT_TRUE(FindBoxSphere(1.0f, kBox, Point3::ZERO, kS, Point3::ZERO, fTime, kPoint, true, kNB, kNS));
    EXPECT_EQ(fTime, 0.0f);
    EXPECT_EQ(kPoint, Point3(0.75f, 0.0f, 0.0f));
    EXPECT_EQ(kNS, Point3(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(kNB, Point3(1.0f, 0.0f, 0.0f));
    // The sphere moves: the box point nearest to its centre.
    ASSERT_TRUE(FindBoxSphere(1.0f, kBox, Point3::ZERO, kS, Point3(0.0f, 1.0f, 0.0f), fTime, kPoint, true, kNB, kNS));
    ExpectNear(kPoint, Point3(1.0f, 0.0f, 0.0f), 1e-6f);
    // The box moves: the point on the sphere facing the box's motion.
    ASSERT_TRUE(FindBoxSphere(1.0f, kBox, Point3(0.0f, 1.0f, 0.0f), kS, Point3::ZERO, fTime, kPoint, true, kNB, kNS));
    EXPECT_NEAR(kNS.Length(), 1.0f, 1e-6f);
    ExpectNear(kPoint, kS.m_kCenter + kNS, 1e-6f);
}

TEST(BoxMovingTests, BoxCapsuleCases)
{
    const BoxBV kBox = UnitBox(Point3::ZERO);
    // Radius 0.5, core segment along x from x = -0.5 to 0.5 around the centre.
    const CapsuleBV kC(0.5f, 1.0f, Point3(0.0f, 1.5005f, 0.0f), Point3::UNIT_X);
    // |W|^2 t = 9e-6: the motion is ignored although the end overlaps.
    EXPECT_FALSE(TestBoxCapsule(1.0f, kBox, Point3::ZERO, kC, Point3(0.0f, -0.003f, 0.0f)));
    EXPECT_TRUE(TestBoxCapsule(1.0f, kBox, Point3::ZERO, kC, Point3(0.0f, -0.006f, 0.0f)));
    EXPECT_TRUE(TestBoxCapsule(1.0f, kBox, Point3::ZERO, kC, Point3(0.0f, -0.6f, 0.0f)));
    EXPECT_FALSE(TestBoxCapsule(1.0f, kBox, Point3::ZERO, kC, Point3(0.0f, 0.6f, 0.0f)));
    // The centre inside the box decides at once.
    EXPECT_TRUE(TestBoxCapsule(0.0f, kBox, Point3::ZERO, CapsuleBV(0.01f, 5.0f, Point3::ZERO, Point3::UNIT_Y),
                               Point3::ZERO));
}

TEST(BoxMovingTests, TouchingCapsuleGetsTheFaceEdgeOrZeroNormal)
{
    const BoxBV kBox = UnitBox(Point3::ZERO);
    const float c = 0.70710678f;
    struct Case
    {
        const char* m_pcName;
        CapsuleBV m_kCapsule;
        Point3 m_kPoint, m_kNormal;
    };
    const Case akCase[] = {
        {"face", CapsuleBV(0.5f, 1.2f, Point3(2.0f, 0.2f, 0.3f), Point3::UNIT_X), Point3(1.0f, 0.2f, 0.3f),
         Point3(1.0f, 0.0f, 0.0f)},
        {"edge", CapsuleBV(0.5f, 0.8f, Point3(1.4f, 1.4f, 0.3f), Point3(c, c, 0.0f)), Point3(1.0f, 1.0f, 0.3f),
         Point3(c, c, 0.0f)},
        // Through the box, the centres apart along z only, with s2 interior.
        {"zero", CapsuleBV(0.5f, 3.0f, Point3(0.0f, 0.0f, 0.5f), Point3::UNIT_X), Point3(0.0f, 0.0f, 0.5f),
         Point3::ZERO},
    };
    for (const Case& k : akCase)
    {
        SCOPED_TRACE(k.m_pcName);
        float fTime = -1.0f;
        Point3 kPoint, kNB, kNC;
        ASSERT_TRUE(FindBoxCapsule(1.0f, kBox, Point3::ZERO, k.m_kCapsule, Point3(0.0f, 0.0f, 1.0f), fTime, kPoint,
                                   true, kNB, kNC));
        EXPECT_EQ(fTime, 0.0f);
        if (k.m_kNormal != Point3::ZERO)
            ExpectNear(kPoint, k.m_kPoint, 1e-5f);
        ExpectNear(kNB, k.m_kNormal, 1e-6f);
        EXPECT_EQ(kNC, -kNB);
    }
}

TEST(BoxMovingTests, BoxTriangleCases)
{
    const BoxBV kBox = UnitBox(Point3::ZERO);
    const Point3 akFace[3] = {Point3(1.0f, -0.5f, -0.5f), Point3(1.0f, 0.5f, -0.5f), Point3(1.0f, 0.0f, 0.5f)};
    const Point3 kOff(0.001f, 0.0f, 0.0f);
    EXPECT_TRUE(TestBoxTriangle(1.0f, kBox, Point3::ZERO, akFace[0], akFace[1], akFace[2], Point3::ZERO));
    EXPECT_FALSE(TestBoxTriangle(1.0f, kBox, Point3::ZERO, akFace[0] + kOff, akFace[1] + kOff, akFace[2] + kOff,
                                 Point3::ZERO));
    EXPECT_TRUE(TestBoxTriangle(1.0f, kBox, Point3(0.002f, 0.0f, 0.0f), akFace[0] + kOff, akFace[1] + kOff,
                                akFace[2] + kOff, Point3::ZERO));

    // In the face plane: time 0, the midpoint of centroid and box centre,
    // normals from the vertex order only.
    float fTime = -1.0f;
    Point3 kPoint, kNB, kNT;
    ASSERT_TRUE(FindBoxTriangle(1.0f, kBox, Point3::ZERO, akFace[0], akFace[1], akFace[2], Point3::ZERO, fTime,
                                kPoint, true, kNB, kNT));
    EXPECT_EQ(fTime, 0.0f);
    ExpectNear(kPoint, Point3(0.5f, 0.0f, -1.0f / 12.0f), 1e-6f);
    EXPECT_EQ(kNT, Point3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(kNB, Point3(-1.0f, 0.0f, 0.0f));
    ASSERT_TRUE(FindBoxTriangle(1.0f, kBox, Point3::ZERO, akFace[0], akFace[2], akFace[1], Point3::ZERO, fTime,
                                kPoint, true, kNB, kNT));
    EXPECT_EQ(kNT, Point3(-1.0f, 0.0f, 0.0f));
}

TEST(BoxMovingTests, TriangleApproachingFaceFirstMeetsTheBoxSupportPoint)
{
    // A big triangle in the plane y = 3 falls onto the box: axis N, the box's
    // face y = 1 is its support (the point is the face centre).
    const BoxBV kBox = UnitBox(Point3::ZERO);
    const Point3 akV[3] = {Point3(-5.0f, 3.0f, -5.0f), Point3(0.0f, 3.0f, 5.0f), Point3(5.0f, 3.0f, -5.0f)};
    float fTime = -1.0f;
    Point3 kPoint, kNB, kNT;
    ASSERT_TRUE(FindBoxTriangle(1.0f, kBox, Point3::ZERO, akV[0], akV[1], akV[2], Point3(0.0f, -4.0f, 0.0f), fTime,
                                kPoint, true, kNB, kNT));
    EXPECT_FLOAT_EQ(fTime, 0.5f);
    EXPECT_EQ(kPoint, Point3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(kNT, Point3(0.0f, 1.0f, 0.0f));
}

TEST(BoxMovingTests, DispatchPutsTheBoxFirstAndExchangesTheNormals)
{
    BoundingVolume::Startup();
    const BoxBV kBox = UnitBox(Point3::ZERO);
    const SphereBV kS(Point3(0.0f, 5.0f, 0.0f), 1.0f);
    float fTime;
    Point3 kPoint, kNS, kNB;
    ASSERT_TRUE(BoundingVolume::FindIntersection(2.0f, kS, Point3(0.0f, -4.0f, 0.0f), kBox, Point3::ZERO, fTime,
                                                 kPoint, true, kNS, kNB));
    ExpectNear(kNB, Point3(0.0f, 1.0f, 0.0f), 1e-6f);
    ExpectNear(kNS, Point3(0.0f, -1.0f, 0.0f), 1e-6f);
    const CapsuleBV kC(0.5f, 1.0f, Point3(0.0f, 3.0f, 0.0f), Point3::UNIT_X);
    EXPECT_TRUE(BoundingVolume::Test(1.0f, kC, Point3(0.0f, -2.0f, 0.0f), kBox, Point3::ZERO));
    EXPECT_FALSE(BoundingVolume::Test(1.0f, kC, Point3(0.0f, 2.0f, 0.0f), kBox, Point3::ZERO));
}

// Hand-worked sweeps: the first contact of a box and a moving party, found
// between any fixed sampling times.
TEST(BoxMovingTests, SweptContactCases)
{
    const BoxBV kUnit = UnitBox(Point3::ZERO);
    const float afWall[3] = {0.1f, 2.0f, 2.0f};
    const BoxBV kWall(Point3::ZERO, afWall);
    // A capsule of radius 0.5 with its core along z passes the edge x = y = 1
    // at distance d = 0.45, moving with (4, -4, 0): its core meets the edge's
    // reach when 4 s - 3 = -sqrt((r^2 - d^2) / 2).
    const double dEdge = 0.45, dR = 0.5;
    const float fEdgeOffset = (float)(dEdge / std::sqrt(2.0));
    const float fEdgeTime = (float)((3.0 - std::sqrt((dR * dR - dEdge * dEdge) / 2.0)) / 4.0);
    const float c = 0.70710678f;
    struct Case
    {
        const char* m_pcName;
        const BoxBV* m_pkBox;
        // Radius 0 stands for none; extent equal to the radius is a
        // zero-length core.
        float m_fRadius, m_fExtent;
        Point3 m_kCenter, m_kAxis, m_kU;
        float m_fT;
        bool m_bSphere;
        float m_fTime;
        Point3 m_kPoint, m_kNormalBox;
    };
    const Case akCase[] = {
        // Apart at 0, t / 2 and t; in touch during [0.665, 0.735].
        {"ball-like capsule crossing a thin wall", &kWall, 0.25f, 0.3f, Point3(-7.0f, 0.0f, 0.0f), Point3::UNIT_Y,
         Point3(10.0f, 0.0f, 0.0f), 1.0f, false, 0.665f, Point3(-0.1f, 0.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f)},
        {"ball crossing a thin wall", &kWall, 0.25f, 0.0f, Point3(-7.0f, 0.0f, 0.0f), Point3::UNIT_Y,
         Point3(10.0f, 0.0f, 0.0f), 1.0f, true, 0.665f, Point3(-0.1f, 0.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f)},
        {"capsule grazing a box edge", &kUnit, 0.5f, 1.0f,
         Point3(1.0f + fEdgeOffset - 3.0f, 1.0f + fEdgeOffset + 3.0f, 0.1f), Point3::UNIT_Z,
         Point3(4.0f, -4.0f, 0.0f), 1.0f, false, fEdgeTime, Point3(1.0f, 1.0f, 0.0f), Point3(c, c, 0.0f)},
        {"zero-length capsule hitting a face", &kUnit, 0.5f, 0.5f, Point3(-3.0f, 0.2f, 0.1f), Point3::UNIT_X,
         Point3(6.0f, 0.0f, 0.0f), 1.0f, false, 0.25f, Point3(-1.0f, 0.2f, 0.1f), Point3(-1.0f, 0.0f, 0.0f)},
        {"stationary capsule exactly touching a face", &kUnit, 0.5f, 1.0f, Point3(1.5f, 0.0f, 0.25f),
         Point3::UNIT_Y, Point3::ZERO, 1.0f, false, 0.0f, Point3(1.0f, 0.0f, 0.25f), Point3(1.0f, 0.0f, 0.0f)},
        // Inside with the sphere the faster party: the point is the centre.
        {"sphere starting inside the box", &kUnit, 0.1f, 0.0f, Point3(0.2f, 0.3f, -0.1f), Point3::UNIT_X,
         Point3(5.0f, 0.0f, 0.0f), 1.0f, true, 0.0f, Point3(0.2f, 0.3f, -0.1f), Point3::ZERO},
    };
    for (const Case& k : akCase)
    {
        SCOPED_TRACE(k.m_pcName);
        float fTime = -1.0f;
        Point3 kPoint, kNB, kNO;
        bool bTest, bFind;
        if (k.m_bSphere)
        {
            const SphereBV kS(k.m_kCenter, k.m_fRadius);
            bTest = TestBoxSphere(k.m_fT, *k.m_pkBox, Point3::ZERO, kS, k.m_kU);
            bFind = FindBoxSphere(k.m_fT, *k.m_pkBox, Point3::ZERO, kS, k.m_kU, fTime, kPoint, true, kNB, kNO);
        }
        else
        {
            const CapsuleBV kC(k.m_fRadius, k.m_fExtent, k.m_kCenter, k.m_kAxis);
            bTest = TestBoxCapsule(k.m_fT, *k.m_pkBox, Point3::ZERO, kC, k.m_kU);
            bFind = FindBoxCapsule(k.m_fT, *k.m_pkBox, Point3::ZERO, kC, k.m_kU, fTime, kPoint, true, kNB, kNO);
        }
        EXPECT_TRUE(bTest);
        ASSERT_TRUE(bFind);
        EXPECT_NEAR(fTime, k.m_fTime, 1e-4f * k.m_fT);
        if (k.m_kNormalBox != Point3::ZERO)
        {
            // The point lies on the box; along the face or edge its place
            // depends on the parameters the distance routine picks.
            const float afNormal[3] = {k.m_kNormalBox.x, k.m_kNormalBox.y, k.m_kNormalBox.z};
            const float afPoint[3] = {kPoint.x, kPoint.y, kPoint.z};
            const float afExpected[3] = {k.m_kPoint.x, k.m_kPoint.y, k.m_kPoint.z};
            for (int i = 0; i < 3; i++)
            {
                if (afNormal[i] != 0.0f)
                {
                    EXPECT_NEAR(afPoint[i], afExpected[i], 1e-4f);
                }
            }
            ExpectNear(kNB, k.m_kNormalBox, 1e-5f);
            EXPECT_EQ(kNO, -kNB);
        }
        else
        {
            ExpectNear(kPoint, k.m_kPoint, 1e-6f);
        }
    }
}

// Box A turned 45 degrees about z, box B about x: A's top edge runs along z,
// B's bottom edge along x, and the two cross above each other. Only the axis
// a2 x b0 = y separates them; every face axis overlaps.
TEST(BoxMovingTests, BoxesApartOnlyAcrossTheirEdgesAreSeparated)
{
    const float c = 0.70710678f, fRoot2 = 1.41421356f;
    BoxBV kA = UnitBox(Point3::ZERO);
    kA.m_akAxis[0] = Point3(c, c, 0.0f);
    kA.m_akAxis[1] = Point3(-c, c, 0.0f);
    kA.m_akAxis[2] = Point3(0.0f, 0.0f, 1.0f);
    BoxBV kB = UnitBox(Point3::ZERO);
    kB.m_akAxis[0] = Point3(1.0f, 0.0f, 0.0f);
    kB.m_akAxis[1] = Point3(0.0f, c, c);
    kB.m_akAxis[2] = Point3(0.0f, -c, c);
    // B's lowest edge lies sqrt(2) below its centre.
    const auto BoxBAbove = [&](float fGap) -> const BoxBV& {
        kB.m_kCenter = Point3(0.0f, 2.0f * fRoot2 + fGap, 0.0f);
        return kB;
    };
    float fTime;
    Point3 kPoint, kNA, kNB;
    EXPECT_FALSE(TestBoxBox(1.0f, kA, Point3::ZERO, BoxBAbove(0.01f), Point3::ZERO));
    EXPECT_FALSE(FindBoxBox(1.0f, kA, Point3::ZERO, BoxBAbove(0.01f), Point3::ZERO, fTime, kPoint, true, kNA, kNB));
    EXPECT_TRUE(TestBoxBox(1.0f, kA, Point3::ZERO, BoxBAbove(-0.01f), Point3::ZERO));

    // Falling onto A's edge from 0.5 above at speed 1: contact at 0.5 on the
    // edge pair, at the crossing of the two edges, with A's normal up.
    BoxBAbove(0.5f);
    const Point3 kU(0.0f, -1.0f, 0.0f);
    EXPECT_FALSE(TestBoxBox(0.45f, kA, Point3::ZERO, kB, kU));
    EXPECT_TRUE(TestBoxBox(0.55f, kA, Point3::ZERO, kB, kU));
    ASSERT_TRUE(FindBoxBox(1.0f, kA, Point3::ZERO, kB, kU, fTime, kPoint, true, kNA, kNB));
    EXPECT_NEAR(fTime, 0.5f, 1e-5f);
    ExpectNear(kPoint, Point3(0.0f, fRoot2, 0.0f), 1e-4f);
    ExpectNear(kNA, Point3(0.0f, 1.0f, 0.0f), 1e-5f);
    EXPECT_EQ(kNB, -kNA);
}

// ------------------------------------------------------- against the oracle

namespace
{
struct BoxD
{
    D3 c, a[3];
    double e[3];
};
BoxD ToBoxD(const BoxBV& kBox, D3 kShift)
{
    BoxD b;
    b.c = ToD3(kBox.m_kCenter) + kShift;
    for (int i = 0; i < 3; i++)
    {
        b.a[i] = ToD3(kBox.m_akAxis[i]);
        b.e[i] = kBox.m_afExtent[i];
    }
    return b;
}

// Signed distance from p to the box: negative inside.
double SignedPointBox(D3 p, const BoxD& b)
{
    const D3 q = p - b.c;
    double dOut = 0.0, dIn = -INFINITY;
    for (int i = 0; i < 3; i++)
    {
        const double x = std::fabs(Dot(q, b.a[i])) - b.e[i];
        if (x > 0.0)
            dOut += x * x;
        dIn = std::fmax(dIn, x);
    }
    return dOut > 0.0 ? std::sqrt(dOut) : dIn;
}

void Corners(const BoxD& b, D3 akCorner[8])
{
    for (int k = 0; k < 8; k++)
        akCorner[k] = b.c + b.a[0] * ((k & 1) ? b.e[0] : -b.e[0]) + b.a[1] * ((k & 2) ? b.e[1] : -b.e[1]) +
                      b.a[2] * ((k & 4) ? b.e[2] : -b.e[2]);
}

// The largest gap between the projections of two point sets on the unit
// axes: positive exactly when some axis separates them, and never above
// their distance.
double SeparatingGap(const D3* akP, int iP, const D3* akQ, int iQ, const D3* akAxis, int iAxes)
{
    double dGap = -INFINITY;
    for (int n = 0; n < iAxes; n++)
    {
        const double dLen = Length(akAxis[n]);
        if (dLen < 1e-9)
            continue;
        const D3 l = akAxis[n] * (1.0 / dLen);
        double pLo = INFINITY, pHi = -INFINITY, qLo = INFINITY, qHi = -INFINITY;
        for (int i = 0; i < iP; i++)
        {
            pLo = std::fmin(pLo, Dot(l, akP[i]));
            pHi = std::fmax(pHi, Dot(l, akP[i]));
        }
        for (int i = 0; i < iQ; i++)
        {
            qLo = std::fmin(qLo, Dot(l, akQ[i]));
            qHi = std::fmax(qHi, Dot(l, akQ[i]));
        }
        dGap = std::fmax(dGap, std::fmax(qLo - pHi, pLo - qHi));
    }
    return dGap;
}

double BoxBoxGap(const BoxD& a, const BoxD& b)
{
    D3 akA[8], akB[8], akAxis[15];
    Corners(a, akA);
    Corners(b, akB);
    for (int i = 0; i < 3; i++)
    {
        akAxis[i] = a.a[i];
        akAxis[3 + i] = b.a[i];
        for (int j = 0; j < 3; j++)
            akAxis[6 + 3 * i + j] = Cross(a.a[i], b.a[j]);
    }
    return SeparatingGap(akA, 8, akB, 8, akAxis, 15);
}

void RandomBox(std::mt19937& kRandom, float fSpread, BoxBV& kBox)
{
    std::uniform_real_distribution<float> kPos(-fSpread, fSpread), kExt(0.2f, 1.5f), kAng(-3.14159f, 3.14159f);
    for (float& fE : kBox.m_afExtent)
        fE = kExt(kRandom);
    kBox.m_kCenter = DrawPoint3([&] { return kPos(kRandom); });
    const float fX = kAng(kRandom);
    const float fY = kAng(kRandom);
    const float fZ = kAng(kRandom);
    Matrix3 kR;
    kR.FromEulerAngles(fX, fY, fZ);
    for (int i = 0; i < 3; i++)
        kBox.m_akAxis[i] = kR.GetColumn(i);
}

void HashBox(CrossBuildHash& kHash, const BoxBV& kBox)
{
    kHash.Scene(kBox.m_kCenter);
    for (int i = 0; i < 3; i++)
    {
        kHash.Scene(kBox.m_akAxis[i]);
        kHash.Scene(kBox.m_afExtent[i]);
    }
}

// A contact found is not before the parties come within the band of
// touching, nor after they are the band deep, give or take 1e-4 t.
void ExpectFirstContact(float fTime, const ConvexSweepOracle& kOracle, float fT)
{
    EXPECT_GE(fTime, 0.0f);
    EXPECT_LE(fTime, fT);
    EXPECT_GE(fTime, kOracle.m_dFirstNear - 1e-4 * fT);
    EXPECT_LE(fTime, kOracle.m_dFirstDeep + 1e-4 * fT);
}
} // namespace

TEST(BoxMovingTests, RandomBoxSpheresAgreeWithTheOracle)
{
    std::mt19937 kRandom(5112);
    std::uniform_real_distribution<float> kPos(-5.0f, 5.0f), kRad(0.1f, 1.5f), kTime(0.05f, 2.0f);
    CrossBuildHash kHash;
    int aiOutcome[2] = {0, 0};
    for (int iCase = 0; iCase < 4000; iCase++)
    {
        SCOPED_TRACE(iCase);
        BoxBV kBox;
        RandomBox(kRandom, 1.0f, kBox);
        const Point3 kCenter = DrawPoint3([&] { return kPos(kRandom); });
        const float fRadius = kRad(kRandom);
        const SphereBV kS(kCenter, fRadius);
        const Point3 kV = iCase % 4 == 0 ? Point3::ZERO : RandomPoint(kRandom, 3.0f);
        const Point3 kU = iCase % 2 ? TowardsOrigin(kRandom, kCenter) : RandomPoint(kRandom, 4.0f);
        const float fT = kTime(kRandom);
        HashBox(kHash, kBox);
        kHash.Scene(kCenter);
        kHash.Scene(fRadius);
        kHash.Scene(kV);
        kHash.Scene(kU);
        kHash.Scene(fT);

        const double dBand = 1e-4;
        const ConvexSweepOracle kOracle(
            [&](double s) {
                return SignedPointBox(ToD3(kCenter) + ToD3(kU) * s, ToBoxD(kBox, ToD3(kV) * s)) - fRadius;
            },
            fT, dBand);
        const bool bTest = TestBoxSphere(fT, kBox, kV, kS, kU);
        FindResult r;
        r.m_bHit = FindBoxSphere(fT, kBox, kV, kS, kU, r.m_fTime, r.m_kPoint, true, r.m_kNA, r.m_kNB);
        HashFind(kHash, bTest, r);
        // A caller that tests and then finds gets one answer.
        EXPECT_EQ(r.m_bHit, bTest);
        if (kOracle.Decided(dBand))
        {
            EXPECT_EQ(bTest, kOracle.Meets());
        }
        aiOutcome[r.m_bHit]++;
        if (!r.m_bHit)
            continue;
        ExpectFirstContact(r.m_fTime, kOracle, fT);
        // The point lies on the box where it stands then (at time 0 with the
        // box the faster party it lies on the sphere instead).
        if (r.m_fTime > 0.0f || kU.SqrLength() - kV.SqrLength() >= -0.00001f)
        {
            EXPECT_LE(SignedPointBox(ToD3(r.m_kPoint), ToBoxD(kBox, ToD3(kV) * r.m_fTime)), 1e-4);
        }
        if (r.m_fTime > 0.0f && kOracle.m_dFirstNear > 1e-3)
        {
            // From apart: the point is on the sphere and the box's normal
            // points from the box into it.
            const D3 kAt = ToD3(kCenter) + ToD3(kU) * r.m_fTime;
            EXPECT_NEAR(Length(ToD3(r.m_kPoint) - kAt), fRadius, 1e-3);
            EXPECT_GT(Dot(ToD3(r.m_kNA), kAt - ToD3(r.m_kPoint)), 0.0);
        }
        if (r.m_kNA != Point3::ZERO)
        {
            EXPECT_NEAR(r.m_kNA.Length(), 1.0f, 1e-5f);
            EXPECT_EQ(r.m_kNA, -r.m_kNB);
        }
    }
    EXPECT_GT(aiOutcome[0], 300);
    EXPECT_GT(aiOutcome[1], 300);
    kHash.Write();
}

TEST(BoxMovingTests, RandomBoxPairsAgreeWithTheOracle)
{
    std::mt19937 kRandom(5113);
    std::uniform_real_distribution<float> kTime(0.05f, 2.0f);
    CrossBuildHash kHash;
    int aiOutcome[2] = {0, 0};
    for (int iCase = 0; iCase < 2000; iCase++)
    {
        SCOPED_TRACE(iCase);
        BoxBV kA, kB;
        RandomBox(kRandom, 1.0f, kA);
        RandomBox(kRandom, 5.0f, kB);
        const Point3 kV = iCase % 4 == 0 ? Point3::ZERO : RandomPoint(kRandom, 3.0f);
        const Point3 kU = RandomPoint(kRandom, 4.0f);
        const float fT = kTime(kRandom);
        HashBox(kHash, kA);
        HashBox(kHash, kB);
        kHash.Scene(kV);
        kHash.Scene(kU);
        kHash.Scene(fT);
        const double dBand = 2e-3;
        const ConvexSweepOracle kOracle(
            [&](double s) { return BoxBoxGap(ToBoxD(kA, ToD3(kV) * s), ToBoxD(kB, ToD3(kU) * s)); }, fT, dBand);
        const bool bTest = TestBoxBox(fT, kA, kV, kB, kU);
        FindResult r;
        r.m_bHit = FindBoxBox(fT, kA, kV, kB, kU, r.m_fTime, r.m_kPoint, true, r.m_kNA, r.m_kNB);
        HashFind(kHash, bTest, r);
        if (kOracle.Decided(dBand))
        {
            EXPECT_EQ(bTest, kOracle.Meets());
        }
        // The find has no axes across the motion: it may meet where the test
        // separates, never the other way.
        if (bTest)
        {
            EXPECT_TRUE(r.m_bHit);
        }
        aiOutcome[bTest]++;
        if (!r.m_bHit || !kOracle.Meets())
            continue;
        EXPECT_GE(r.m_fTime, 0.0f);
        EXPECT_LE(r.m_fTime, fT);
        EXPECT_LE(r.m_fTime, kOracle.m_dFirstDeep + 1e-4);
        EXPECT_NEAR(r.m_kNA.Length(), 1.0f, 1e-5f);
        EXPECT_EQ(r.m_kNB, -r.m_kNA);
        if (r.m_fTime > 0.0f && kOracle.m_dFirstNear > 1e-3)
        {
            // First contact from apart: the boxes just touch, A's normal
            // points towards B and the point lies on both.
            const BoxD a = ToBoxD(kA, ToD3(kV) * r.m_fTime), b = ToBoxD(kB, ToD3(kU) * r.m_fTime);
            EXPECT_NEAR(BoxBoxGap(a, b), 0.0, 1e-3);
            EXPECT_GT(Dot(ToD3(r.m_kNA), b.c - a.c), 0.0);
            EXPECT_LE(SignedPointBox(ToD3(r.m_kPoint), a), 1e-3);
            EXPECT_LE(SignedPointBox(ToD3(r.m_kPoint), b), 1e-3);
        }
    }
    EXPECT_GT(aiOutcome[0], 300);
    EXPECT_GT(aiOutcome[1], 150);
    kHash.Write();
}

namespace
{
// Signed distance between the box and the segment o + s d, s in [0, 1]:
// the signed distance to a convex set is convex along the segment.
double SignedSegmentBox(D3 o, D3 d, const BoxD& b)
{
    return ConvexMinimum([&](double s) { return SignedPointBox(o + d * s, b); });
}

// Separating-axis gap of a box and a triangle on their 13 axes.
double BoxTriangleGap(const BoxD& b, const D3 akV[3])
{
    D3 akCorner[8], akAxis[13];
    Corners(b, akCorner);
    const D3 akE[3] = {akV[1] - akV[0], akV[2] - akV[0], akV[2] - akV[1]};
    akAxis[0] = Cross(akE[0], akE[1]);
    for (int i = 0; i < 3; i++)
    {
        akAxis[1 + i] = b.a[i];
        for (int j = 0; j < 3; j++)
            akAxis[4 + 3 * i + j] = Cross(b.a[i], akE[j]);
    }
    return SeparatingGap(akCorner, 8, akV, 3, akAxis, 13);
}
} // namespace

TEST(BoxMovingTests, RandomBoxCapsulesAgreeWithTheOracle)
{
    std::mt19937 kRandom(5114);
    std::uniform_real_distribution<float> kTime(0.05f, 2.0f);
    CrossBuildHash kHash;
    int aiOutcome[2] = {0, 0};
    for (int iCase = 0; iCase < 4000; iCase++)
    {
        SCOPED_TRACE(iCase);
        BoxBV kBox;
        RandomBox(kRandom, 1.0f, kBox);
        const CapsuleBV kC = RandomCapsule(kRandom, 4.0f);
        const Point3 kV = iCase % 4 == 0 ? Point3::ZERO : RandomPoint(kRandom, 3.0f);
        const Point3 kU = iCase % 2 ? TowardsOrigin(kRandom, kC.GetCenter()) : RandomPoint(kRandom, 4.0f);
        const float fT = kTime(kRandom);
        HashBox(kHash, kBox);
        kHash.Scene(kC.GetCenter());
        kHash.Scene(kC.GetAxis());
        kHash.Scene(kC.GetExtent());
        kHash.Scene(kC.GetRadius());
        kHash.Scene(kV);
        kHash.Scene(kU);
        kHash.Scene(fT);
        const double dR = kC.GetRadius();
        auto Gap = [&](double s) {
            const CapsuleCoreD c = ToCapsuleCoreD(kC, ToD3(kU) * s);
            return SignedSegmentBox(c.o, c.d, ToBoxD(kBox, ToD3(kV) * s)) - dR;
        };
        const double dBand = 1e-4;
        const ConvexSweepOracle kOracle(Gap, fT, dBand);
        const bool bTest = TestBoxCapsule(fT, kBox, kV, kC, kU);
        FindResult r;
        r.m_bHit = FindBoxCapsule(fT, kBox, kV, kC, kU, r.m_fTime, r.m_kPoint, true, r.m_kNA, r.m_kNB);
        HashFind(kHash, bTest, r);
        EXPECT_EQ(r.m_bHit, bTest);
        // Motion with |W|^2 t at most 0.00001 is taken as rest.
        const bool bSlow = (kU - kV).SqrLength() * fT <= 0.00001f;
        if (kOracle.Decided(dBand) && !bSlow)
        {
            EXPECT_EQ(bTest, kOracle.Meets());
        }
        aiOutcome[r.m_bHit]++;
        if (!r.m_bHit)
            continue;
        ExpectFirstContact(r.m_fTime, kOracle, fT);
        // The point lies on the box then and within the capsule's reach.
        const BoxD kBoxAt = ToBoxD(kBox, ToD3(kV) * r.m_fTime);
        const CapsuleCoreD kCore = ToCapsuleCoreD(kC, ToD3(kU) * r.m_fTime);
        EXPECT_LE(SignedPointBox(ToD3(r.m_kPoint), kBoxAt), 1e-4);
        EXPECT_LE(PointSegmentDistance(ToD3(r.m_kPoint), kCore.o, kCore.d), dR + 1e-3);
        if (r.m_kNA != Point3::ZERO)
        {
            // The outward normal of the box feature that holds the point.
            EXPECT_NEAR(r.m_kNA.Length(), 1.0f, 1e-5f);
            EXPECT_EQ(r.m_kNB, -r.m_kNA);
            EXPECT_GT(SignedPointBox(ToD3(r.m_kPoint + r.m_kNA * 0.01f), kBoxAt), 0.001);
        }
    }
    EXPECT_GT(aiOutcome[0], 300);
    EXPECT_GT(aiOutcome[1], 300);
    kHash.Write();
}

TEST(BoxMovingTests, RandomBoxTrianglesAgreeWithTheOracle)
{
    std::mt19937 kRandom(5115);
    std::uniform_real_distribution<float> kTime(0.05f, 2.0f);
    CrossBuildHash kHash;
    int aiOutcome[2] = {0, 0};
    for (int iCase = 0; iCase < 2000; iCase++)
    {
        SCOPED_TRACE(iCase);
        BoxBV kBox;
        RandomBox(kRandom, 1.0f, kBox);
        const Point3 kCentroid = RandomPoint(kRandom, 4.0f);
        Point3 akP[3];
        for (Point3& kP : akP)
            kP = kCentroid + RandomPoint(kRandom, 2.0f);
        const Point3 kV = iCase % 4 == 0 ? Point3::ZERO : RandomPoint(kRandom, 3.0f);
        // One case in four moves both parties alike.
        const Point3 kU = iCase % 4 == 1 ? kV : (iCase % 2 ? TowardsOrigin(kRandom, kCentroid) : RandomPoint(kRandom, 4.0f));
        const float fT = kTime(kRandom);
        HashBox(kHash, kBox);
        for (const Point3& kP : akP)
            kHash.Scene(kP);
        kHash.Scene(kV);
        kHash.Scene(kU);
        kHash.Scene(fT);
        auto Gap = [&](double s) {
            const D3 kShift = ToD3(kU) * s;
            const D3 akV[3] = {ToD3(akP[0]) + kShift, ToD3(akP[1]) + kShift, ToD3(akP[2]) + kShift};
            return BoxTriangleGap(ToBoxD(kBox, ToD3(kV) * s), akV);
        };
        const double dBand = 2e-3;
        const ConvexSweepOracle kOracle(Gap, fT, dBand);
        const bool bTest = TestBoxTriangle(fT, kBox, kV, akP[0], akP[1], akP[2], kU);
        FindResult r;
        r.m_bHit =
            FindBoxTriangle(fT, kBox, kV, akP[0], akP[1], akP[2], kU, r.m_fTime, r.m_kPoint, true, r.m_kNA, r.m_kNB);
        HashFind(kHash, bTest, r);
        // The find separates on the test's axes and by its rule.
        EXPECT_EQ(r.m_bHit, bTest);
        if (kOracle.Decided(dBand))
        {
            // Without axes across the motion the test may meet where the
            // parties pass each other; at rest relative to each other it is
            // exact.
            if (kOracle.Meets() || kU == kV)
            {
                EXPECT_EQ(bTest, kOracle.Meets());
            }
        }
        aiOutcome[bTest]++;
        if (!r.m_bHit || !kOracle.Meets())
            continue;
        // The latest axis to start overlapping gives the first contact.
        EXPECT_GE(r.m_fTime, 0.0f);
        EXPECT_LE(r.m_fTime, fT);
        EXPECT_LE(r.m_fTime, kOracle.m_dFirstDeep + 1e-4);
        EXPECT_GE(r.m_fTime, kOracle.m_dFirstNear - 1e-4);
        EXPECT_NEAR(r.m_kNB.Length(), 1.0f, 1e-5f);
        EXPECT_EQ(r.m_kNA, -r.m_kNB);
        if (r.m_fTime > 0.0f && kOracle.m_dFirstNear > 1e-3)
        {
            // From apart: the point touches both parties.
            const D3 kShift = ToD3(kU) * r.m_fTime;
            EXPECT_LE(SignedPointBox(ToD3(r.m_kPoint), ToBoxD(kBox, ToD3(kV) * r.m_fTime)), 1e-3);
            EXPECT_LE(PointTriangleDistance(ToD3(r.m_kPoint), ToD3(akP[0]) + kShift, ToD3(akP[1]) + kShift,
                                            ToD3(akP[2]) + kShift),
                      1e-3);
        }
    }
    EXPECT_GT(aiOutcome[0], 300);
    EXPECT_GT(aiOutcome[1], 300);
    kHash.Write();
}
