#include <gtest/gtest.h>

#include <random>

#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiCapsuleBVIntersect.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "tests/scene/TestSweepOracle.h"

namespace
{
void ExpectNear(const Point3& kA, const Point3& kB, float fTol)
{
    EXPECT_NEAR(kA.x, kB.x, fTol);
    EXPECT_NEAR(kA.y, kB.y, fTol);
    EXPECT_NEAR(kA.z, kB.z, fTol);
}

// Core segment from (-1, 0, 0) to (1, 0, 0), radius 0.5.
const CapsuleBV s_kAlongX(0.5f, 1.5f, Point3::ZERO, Point3::UNIT_X);
const Point3 s_akFloor[3] = {Point3(-2.0f, 0.0f, -2.0f), Point3(0.0f, 0.0f, 2.0f), Point3(2.0f, 0.0f, -2.0f)};
} // namespace

TEST(CapsuleIntersection, TestCases)
{
    // Touching exactly at rest: 0.5 + 0.5 from the segment.
    EXPECT_TRUE(TestCapsuleSphere(1.0f, s_kAlongX, Point3::ZERO, SphereBV(Point3(0.5f, 1.0f, 0.0f), 0.5f),
                                  Point3::ZERO));
    EXPECT_FALSE(TestCapsuleSphere(1.0f, s_kAlongX, Point3::ZERO, SphereBV(Point3(0.5f, 1.001f, 0.0f), 0.5f),
                                   Point3::ZERO));
    // Through the segment within the step, apart at both ends.
    EXPECT_TRUE(TestCapsuleSphere(1.0f, s_kAlongX, Point3::ZERO, SphereBV(Point3(0.0f, 5.0f, 0.0f), 0.5f),
                                  Point3(0.0f, -10.0f, 0.0f)));
    const CapsuleBV kB(0.5f, 1.5f, Point3(0.0f, 0.0f, 5.0f), Point3::UNIT_Y);
    EXPECT_TRUE(TestCapsuleCapsule(1.0f, s_kAlongX, Point3::ZERO, kB, Point3(0.0f, 0.0f, -10.0f)));
    EXPECT_FALSE(TestCapsuleCapsule(0.39f, s_kAlongX, Point3::ZERO, kB, Point3(0.0f, 0.0f, -10.0f)));
    EXPECT_TRUE(TestCapsuleCapsule(0.41f, s_kAlongX, Point3::ZERO, kB, Point3(0.0f, 0.0f, -10.0f)));
    // Above the floor, moving away with any step: rejected by its plane.
    const CapsuleBV kUp(0.5f, 1.5f, Point3(0.0f, 2.0f, 0.0f), Point3::UNIT_X);
    EXPECT_TRUE(CapsuleMissesTrianglePlane(1e6f, kUp, Point3(0.0f, 1.0f, 0.0f), s_akFloor[0], s_akFloor[1],
                                           s_akFloor[2]));
    EXPECT_FALSE(TestCapsuleTriangle(1e6f, kUp, Point3(0.0f, 1.0f, 0.0f), s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                     Point3::ZERO));
    EXPECT_TRUE(TestCapsuleTriangle(1.0f, kUp, Point3(0.0f, -2.0f, 0.0f), s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                    Point3::ZERO));
    EXPECT_FALSE(TestCapsuleTriangle(0.7f, kUp, Point3(0.0f, -2.0f, 0.0f), s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                     Point3::ZERO));
}

TEST(CapsuleIntersection, CrossingCapsulesAtRestTakeTheZAxisAsNormal)
{
    const CapsuleBV kB(0.5f, 1.5f, Point3::ZERO, Point3::UNIT_Y);
    float fTime = -1.0f;
    Point3 kPoint, kNA, kNB;
    ASSERT_TRUE(FindCapsuleCapsule(1.0f, s_kAlongX, Point3::ZERO, kB, Point3::ZERO, fTime, kPoint, true, kNA, kNB));
    EXPECT_EQ(fTime, 0.0f);
    EXPECT_EQ(kPoint, Point3::ZERO);
    EXPECT_EQ(kNA, Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(kNB, Point3(0.0f, 0.0f, -1.0f));

    // Apart along z at rest: the midpoint of the closest points, A's normal
    // towards B.
    const CapsuleBV kAbove(0.5f, 1.5f, Point3(0.5f, 0.0f, 0.8f), Point3::UNIT_Y);
    ASSERT_TRUE(
        FindCapsuleCapsule(1.0f, s_kAlongX, Point3::ZERO, kAbove, Point3::ZERO, fTime, kPoint, true, kNA, kNB));
    ExpectNear(kPoint, Point3(0.5f, 0.0f, 0.4f), 1e-6f);
    EXPECT_EQ(kNA, Point3(0.0f, 0.0f, 1.0f));
}

TEST(CapsuleIntersection, MovingCapsulesMeetWhenTheirCoresComeWithinTheRadii)
{
    const CapsuleBV kB(0.5f, 1.5f, Point3(0.3f, 0.0f, 5.0f), Point3::UNIT_Y);
    float fTime = -1.0f;
    Point3 kPoint, kNA, kNB;
    // The cores close from 5 to 1 at 10 per unit: contact at 0.4.
    ASSERT_TRUE(FindCapsuleCapsule(1.0f, s_kAlongX, Point3::ZERO, kB, Point3(0.0f, 0.0f, -10.0f), fTime, kPoint, true,
                                   kNA, kNB));
    EXPECT_NEAR(fTime, 0.4f, 1e-5f);
    ExpectNear(kPoint, Point3(0.3f, 0.0f, 0.5f), 1e-5f);
    ExpectNear(kNA, Point3(0.0f, 0.0f, 1.0f), 1e-6f);
    EXPECT_EQ(kNB, -kNA);
    EXPECT_FALSE(FindCapsuleCapsule(0.3f, s_kAlongX, Point3::ZERO, kB, Point3(0.0f, 0.0f, -10.0f), fTime, kPoint,
                                    true, kNA, kNB));
}

TEST(CapsuleIntersection, CapsuleRestingOnATriangleMeetsAtTimeZeroOnTheTriangle)
{
    const CapsuleBV kC(0.5f, 1.0f, Point3(0.2f, 0.4f, -0.5f), Point3::UNIT_X);
    float fTime = -1.0f;
    Point3 kPoint, kNC, kNT;
    ASSERT_TRUE(FindCapsuleTriangle(1.0f, kC, Point3(3.0f, 0.0f, 0.0f), s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                    Point3::ZERO, fTime, kPoint, true, kNC, kNT));
    EXPECT_EQ(fTime, 0.0f);
    EXPECT_NEAR(kPoint.y, 0.0f, 1e-6f);
    EXPECT_NEAR(kPoint.z, -0.5f, 1e-6f);
    EXPECT_GE(kPoint.x, -0.3f - 1e-6f);
    EXPECT_LE(kPoint.x, 0.7f + 1e-6f);
    EXPECT_EQ(kNT, Point3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(kNC, Point3(0.0f, -1.0f, 0.0f));
}

TEST(CapsuleIntersection, CapsuleFallingOntoATriangleMeetsNoLaterThanTheContact)
{
    const CapsuleBV kC(0.5f, 1.0f, Point3(0.2f, 3.5f, -0.5f), Point3::UNIT_X);
    float fTime = -1.0f;
    Point3 kPoint, kNC, kNT;
    // The gap of 3 closes at 2 per unit: contact at 1.5.
    ASSERT_TRUE(FindCapsuleTriangle(1.8f, kC, Point3(0.0f, -1.5f, 0.0f), s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                    Point3(0.0f, 0.5f, 0.0f), fTime, kPoint, true, kNC, kNT));
    EXPECT_LE(fTime, 1.5f);
    EXPECT_GT(fTime, 1.3f);
    EXPECT_NEAR(kPoint.y, 0.5f * fTime, 1e-5f);
    EXPECT_EQ(kNT, Point3(0.0f, 1.0f, 0.0f));
}

TEST(CapsuleIntersection, CapsuleSphereFindWithoutAHittingCandidateAnswersNoContact)
{
    // Grazing paths, where the swept distance admits the sphere but rounding
    // lets every candidate sphere miss; each such find must answer false.
    std::mt19937 kRandom(125);
    std::uniform_real_distribution<float> kUnit(-1.0f, 1.0f);
    int iFound = 0;
    for (int iCase = 0; iCase < 20000 && iFound < 5; iCase++)
    {
        const SphereBV kS(Point3(kUnit(kRandom) * 3.0f, 1.0f + kUnit(kRandom) * 1e-6f, -3.0f), 0.5f);
        const Point3 kVS(kUnit(kRandom) * 2.0f, kUnit(kRandom) * 1e-6f, 6.0f);
        const Segment& kSeg = s_kAlongX.GetSegment();
        float fU, fV;
        const float fR = 1.0f;
        if (SquaredDistancePointSegment(kS.m_kCenter, kSeg, fU) < fR * fR)
            continue;
        if (SquaredDistanceSegmentSegment(kSeg, Segment(kS.m_kCenter, kVS), fU, fV) > fR * fR)
            continue;
        bool bAnyHit = false;
        for (float fAt : {0.0f, 1.0f, fU})
        {
            float fTime;
            Point3 kPoint, kNA, kNB;
            bAnyHit |= FindSphereSphere(1.0f, SphereBV(kSeg.PointAt(fAt), 0.5f), Point3::ZERO, kS, kVS, fTime, kPoint,
                                        true, kNA, kNB);
        }
        if (bAnyHit)
            continue;
        iFound++;
        float fTime = -1.0f;
        Point3 kPoint, kNC, kNS;
        EXPECT_FALSE(
            FindCapsuleSphere(1.0f, s_kAlongX, Point3::ZERO, kS, kVS, fTime, kPoint, true, kNC, kNS));
    }
    EXPECT_GT(iFound, 0);
}
