#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/scene/NiRootSearch.h"
#include "engine/scene/NiSqrDistance.h"

namespace
{
// g(t) = (t - root) * slope, recording every time it is asked for.
struct Linear
{
    float fRoot;
    float fSlope;
    std::vector<float> kCalls;
};

float LinearGap(float fTime, void* pvContext)
{
    Linear* pkLinear = static_cast<Linear*>(pvContext);
    pkLinear->kCalls.push_back(fTime);
    return (pkLinear->fRoot - fTime) * pkLinear->fSlope;
}

// Apart at both ends, touching only inside (0.55, 0.7).
float DipGap(float fTime, void*)
{
    return std::fabs(fTime - 0.625f) - 0.075f;
}

RootSearch Record(RootSearch::Function pfn, int iDepth, int iSteps, void* pvContext)
{
    RootSearch kRecord;
    kRecord.m_pfnFunction = pfn;
    kRecord.m_iBracketDepth = iDepth;
    kRecord.m_iBisectionSteps = iSteps;
    kRecord.m_pvContext = pvContext;
    return kRecord;
}
} // namespace

TEST(NiRootSearch, BisectsAWholeIntervalThatStartsApartAndEndsInside)
{
    Linear kLinear{0.3f, 1.0f, {}};
    RootSearch kRecord = Record(LinearGap, 0, 12, &kLinear);
    float fTime = -1.0f;
    ASSERT_TRUE(RootSearch::FindRoot(kRecord, 0.0f, 0.3f, 1.0f, -0.7f, fTime));
    // Every bisection step runs, starting at the midpoint.
    ASSERT_EQ(kLinear.kCalls.size(), 12u);
    EXPECT_EQ(kLinear.kCalls[0], 0.5f);
    EXPECT_NEAR(fTime, 0.3f, 2e-3);
    // The answer never lies past the contact by more than the tolerance.
    EXPECT_GE(LinearGap(fTime, &kLinear), -RootSearch::TOLERANCE);
}

TEST(NiRootSearch, EndsWithinToleranceAreTakenAsTheyAre)
{
    Linear kLinear{0.0f, 1.0f, {}};
    RootSearch kRecord = Record(LinearGap, 3, 8, &kLinear);
    float fTime = -1.0f;
    // Already within e of zero at t0.
    ASSERT_TRUE(RootSearch::FindRoot(kRecord, 0.0f, 0.0005f, 1.0f, -1.0f, fTime));
    EXPECT_EQ(fTime, 0.0f);
    EXPECT_TRUE(kLinear.kCalls.empty());
    // Touching within e at t1 while apart at t0.
    ASSERT_TRUE(RootSearch::FindRoot(kRecord, 0.0f, 0.5f, 1.0f, 0.0002f, fTime));
    EXPECT_EQ(fTime, 1.0f);
    // Deeply inside from the start: time 0.
    ASSERT_TRUE(RootSearch::FindRoot(kRecord, 0.0f, -0.5f, 1.0f, -0.7f, fTime));
    EXPECT_EQ(fTime, 0.0f);
}

TEST(NiRootSearch, BracketingFindsAnInteriorDipOrGivesUp)
{
    float fTime = -1.0f;
    // Depth 1 only looks at halves [0, .5] and [.5, 1]: neither ends touching.
    EXPECT_FALSE(RootSearch::FindRoot(Record(DipGap, 1, 8, nullptr), 0.0f, DipGap(0, nullptr), 1.0f,
                                      DipGap(1, nullptr), fTime));
    // Depth 0 with both ends apart: no bracket.
    EXPECT_FALSE(RootSearch::FindRoot(Record(DipGap, 0, 8, nullptr), 0.0f, 0.5f, 1.0f, 0.3f, fTime));
    // Depth 3 reaches [0.5, 0.625], which ends inside the dip.
    ASSERT_TRUE(RootSearch::FindRoot(Record(DipGap, 3, 10, nullptr), 0.0f, DipGap(0, nullptr), 1.0f,
                                     DipGap(1, nullptr), fTime));
    EXPECT_NEAR(fTime, 0.55f, 2e-3);
    EXPECT_GE(DipGap(fTime, nullptr), -RootSearch::TOLERANCE);

    float fT0 = 0.0f, fG0 = DipGap(0, nullptr), fT1 = 1.0f, fG1 = DipGap(1, nullptr);
    ASSERT_TRUE(RootSearch::Bracket(Record(DipGap, 3, 0, nullptr), 3, fT0, fG0, fT1, fG1));
    EXPECT_EQ(fT0, 0.5f);
    EXPECT_EQ(fT1, 0.625f);
    EXPECT_EQ(fG1, DipGap(0.625f, nullptr));
}

TEST(NiMovingTriangleTest, SeparatingAxesWithMotion)
{
    const Point3 akA[3] = {Point3(0, 0, 0), Point3(2, 0, 0), Point3(0, 2, 0)};
    const Point3 akOverlap[3] = {Point3(0.5f, 0.5f, 0), Point3(3, 0.5f, 0), Point3(0.5f, 3, 0)};
    const Point3 akAbove[3] = {Point3(0.2f, 0.2f, 5), Point3(1, 0.2f, 5), Point3(0.2f, 1, 5)};
    const Point3 akTilted[3] = {Point3(0.5f, 0.5f, -1), Point3(0.5f, 0.5f, 1), Point3(0.5f, 1.5f, 0)};
    const Point3 akFarSide[3] = {Point3(5, 5, -1), Point3(5, 5, 1), Point3(5, 6, 0)};
    MovingTriangleTest kTest;

    // Same plane, overlapping, not moving.
    kTest.Init(akA, akOverlap, Point3::ZERO, Point3::ZERO);
    EXPECT_TRUE(kTest.Test(1.0f));

    // Parallel planes: B comes down and reaches A's plane at t = 5.
    kTest.Init(akA, akAbove, Point3::ZERO, Point3(0, 0, -1));
    EXPECT_FALSE(kTest.Test(4.0f));
    EXPECT_TRUE(kTest.Test(6.0f));
    // Brought into the plane but laterally apart: the in-plane axes separate.
    const Point3 akAboveAside[3] = {Point3(4, 4, 5), Point3(5, 4, 5), Point3(4, 5, 5)};
    kTest.Init(akA, akAboveAside, Point3::ZERO, Point3(0, 0, -1));
    EXPECT_FALSE(kTest.Test(6.0f));

    // Crossing planes: piercing now, apart and meeting later.
    kTest.Init(akA, akTilted, Point3::ZERO, Point3::ZERO);
    EXPECT_TRUE(kTest.Test(1.0f));
    kTest.Init(akA, akFarSide, Point3(1, 1, 0), Point3::ZERO);
    EXPECT_FALSE(kTest.Test(1.0f));
    EXPECT_TRUE(kTest.Test(5.0f));

    // Zero-area triangles give degenerate axes, never a false separation.
    const Point3 akLine[3] = {Point3(0.5f, 0.5f, 0), Point3(1, 0.5f, 0), Point3(1.5f, 0.5f, 0)};
    kTest.Init(akA, akLine, Point3::ZERO, Point3::ZERO);
    EXPECT_TRUE(kTest.Test(1.0f));
}

TEST(NiRootSearch, TriangleAndSegmentHelpers)
{
    Triangle kTri{Point3(1, 1, 1), Point3(0, 3, 0), Point3(0, 0, 2)};
    EXPECT_EQ(TriangleNormal(kTri), Point3(1, 0, 0));
    Triangle kFlat{Point3(1, 1, 1), Point3(1, 1, 1), Point3(2, 2, 2)};
    EXPECT_EQ(TriangleNormal(kFlat), Point3::ZERO);

    float fMin, fMax;
    MinMax3(2.0f, -1.0f, 0.5f, fMin, fMax);
    EXPECT_EQ(fMin, -1.0f);
    EXPECT_EQ(fMax, 2.0f);

    Segment kA(Point3(1, 2, 3), Point3(0, -2, 4));
    EXPECT_EQ(kA.PointAt(0.5f), Point3(1, 1, 5));
    EXPECT_TRUE(Segment::Equals(kA, kA));
    Segment kNaN(Point3(1, 2, 3), Point3(0, NAN, 4));
    EXPECT_FALSE(Segment::Equals(kNaN, kNaN));
    EXPECT_FALSE(Segment::Equals(kA, Segment(Point3(1, 2, 3), Point3(0, -2, 4.5f))));
}
