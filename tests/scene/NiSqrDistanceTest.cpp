/*
 * Checks float routines for the squared distance between points, segments, parallelograms, boxes
 * and triangles. For the random cases a lambda computes the squared distance in double from the
 * shape parameters, and it is used twice: at the parameters the routine returned, which must
 * reproduce its distance, and inside Oracle, which searches the parameter domain for the minimum.
 * The order of parameters in the lambda, in the array of returned values and in Oracle's triangle
 * index must therefore agree. Hand-worked cases add what random input rarely reaches, such as
 * ties, zero edges and exact zeros.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

#include "engine/scene/NiSqrDistance.h"

namespace
{
// Double precision keeps the rounding of the reference well below that of the float results under
// test.
struct D3
{
    double x, y, z;
};
D3 ToD(const Point3& p)
{
    return D3{p.x, p.y, p.z};
}
D3 operator+(D3 a, D3 b)
{
    return D3{a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator-(D3 a, D3 b)
{
    return D3{a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator*(D3 a, double s)
{
    return D3{a.x * s, a.y * s, a.z * s};
}
double Sqr(D3 a)
{
    return a.x * a.x + a.y * a.y + a.z * a.z;
}

// Brute force over the parameter domain: [0,1] per parameter, and when
// iTriangle >= 0 the pair (p[iTriangle], p[iTriangle + 1]) also keeps a + b <= 1.
// A dense grid finds the basin, a shrinking pattern search refines it.
template <int K, class F>
double Oracle(F fnDistance, int iTriangle)
{
    // Brings a trial point back into the domain, so the search may step outside freely and the
    // function is evaluated only at valid parameters.
    auto Project = [iTriangle](double* p) {
        for (int i = 0; i < K; i++)
            p[i] = p[i] < 0.0 ? 0.0 : (p[i] > 1.0 ? 1.0 : p[i]);
        if (iTriangle >= 0 && p[iTriangle] + p[iTriangle + 1] > 1.0)
        {
            // Taking half the excess from each is the shortest way back to the line a + b = 1: (1,
            // 0.4) has an excess of 0.4 and becomes (0.8, 0.2).
            double dExcess = (p[iTriangle] + p[iTriangle + 1] - 1.0) * 0.5;
            p[iTriangle] -= dExcess;
            p[iTriangle + 1] -= dExcess;
            // A parameter pushed below 0 ends at the corner of the triangle, 0 for it and 1 for
            // the other, which keeps the sum at 1.
            if (p[iTriangle] < 0.0)
                p[iTriangle + 1] = 1.0, p[iTriangle] = 0.0;
            if (p[iTriangle + 1] < 0.0)
                p[iTriangle] = 1.0, p[iTriangle + 1] = 0.0;
        }
    };

    // Fewer grid points per parameter as K grows keep the grid small: 9, 36, 64 and 81 points for
    // K = 1 to 4. A coarse start is enough because the functions passed in are squared lengths of
    // linear expressions and so convex: a descent has no separate, higher basin to fall into.
    const int n = K == 1 ? 9 : K == 2 ? 6 : K == 3 ? 4 : 3;
    double adBest[K] = {}, dBest = INFINITY;
    int aiIndex[K] = {};
    for (;;)
    {
        double p[K];
        for (int i = 0; i < K; i++)
            p[i] = aiIndex[i] / double(n - 1);
        Project(p);
        double d = fnDistance(p);
        if (d < dBest)
        {
            dBest = d;
            for (int i = 0; i < K; i++)
                adBest[i] = p[i];
        }
        int i = 0;
        // The indices count like an odometer in base n: a digit that reaches n returns to 0 and
        // carries into the next. With n = 6, (5, 0) is followed by (0, 1). A carry out of the last
        // digit leaves i == K and ends the grid.
        while (i < K && ++aiIndex[i] == n)
            aiIndex[i++] = 0;
        if (i == K)
            break;
    }

    // Directions: the axes and every diagonal of two axes, both ways.
    double aadDir[2 * K * K][K] = {};
    // The table is filled exactly: 2K axis directions and 4 for each of the K(K - 1) / 2 pairs
    // make 2K^2 rows. For K = 4 that is 8 + 24 = 32. Any further kind of direction needs a larger
    // array.
    int iDirs = 0;
    for (int i = 0; i < K; i++)
    {
        aadDir[iDirs++][i] = 1.0;
        aadDir[iDirs++][i] = -1.0;
        for (int j = i + 1; j < K; j++)
            for (int sa = -1; sa <= 1; sa += 2)
                for (int sb = -1; sb <= 1; sb += 2)
                {
                    // Both entries belong to the same row, so iDirs advances only with the second
                    // one. The row (1, -1) runs along the edge a + b = 1 of a triangle.
                    aadDir[iDirs][i] = sa;
                    aadDir[iDirs++][j] = sb;
                }
    }
    // The step starts at the grid spacing and halves once no direction helps. For K = 1 it runs
    // through 21 sizes, from 1/8 down to about 1.2e-7.
    for (double h = 1.0 / (n - 1); h > 1e-7; h *= 0.5)
    {
        // The cap bounds the work for each step size; the loop normally ends earlier, when a sweep
        // brings no gain.
        for (int iMove = 0; iMove < 400; iMove++)
        {
            bool bMoved = false;
            double adStart[K];
            for (int i = 0; i < K; i++)
                adStart[i] = adBest[i];
            for (int k = 0; k < iDirs; k++)
            {
                double p[K];
                for (int i = 0; i < K; i++)
                    p[i] = adBest[i] + h * aadDir[k][i];
                Project(p);
                double d = fnDistance(p);
                // A gain is taken at once, so the remaining directions of this sweep start from
                // the new best point.
                if (d < dBest)
                {
                    dBest = d;
                    for (int i = 0; i < K; i++)
                        adBest[i] = p[i];
                    bMoved = true;
                }
            }
            if (!bMoved)
                break;
            // Pattern move: keep going, faster and faster, the way the last
            // sweep went, so that long narrow valleys are followed.
            double adStep[K];
            for (int i = 0; i < K; i++)
                adStep[i] = adBest[i] - adStart[i];
            for (int iPattern = 0; iPattern < 40; iPattern++)
            {
                double p[K];
                for (int i = 0; i < K; i++)
                    p[i] = adBest[i] + adStep[i];
                Project(p);
                double d = fnDistance(p);
                // Written as a negation so that a NaN stops the run as well. So does a step that
                // the projection brings back to the same point, since its distance is equal and
                // not smaller.
                if (!(d < dBest))
                    break;
                dBest = d;
                for (int i = 0; i < K; i++)
                {
                    adBest[i] = p[i];
                    adStep[i] *= 2.0;
                }
            }
        }
    }
    // The result comes from a point inside the domain, so apart from rounding it can only lie at
    // or above the true minimum.
    return dBest;
}

// The relative part suits large distances and the absolute part those near 0: a squared distance
// of 25 allows about 2.5e-3, and 0 still allows 1e-6.
double Tolerance(double a, double b)
{
    return 1e-4 * std::fmax(a, b) + 1e-6;
}

// There is no slack at the ends, so a routine has to clamp its parameters exactly. NaN fails both
// comparisons and is rejected.
bool InUnit(float f)
{
    return f >= 0.0f && f <= 1.0f;
}

class Random
{
public:
    // Each test builds its own generator from its own seed, so its cases do not depend on which
    // other tests run.
    explicit Random(unsigned int uiSeed) : m_kRng(uiSeed) {}
    Point3 Vector(float fRange)
    {
        std::uniform_real_distribution<float> kU(-fRange, fRange);
        return Point3(kU(m_kRng), kU(m_kRng), kU(m_kRng));
    }
    float Unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(m_kRng); }

private:
    std::mt19937 m_kRng;
};

// Each checks one case: the parameters lie in their domain, they reproduce
// the distance, and the distance is the brute-force minimum.
void CheckSegmentSegment(const Segment& kA, const Segment& kB, int i)
{
    float fUA, fUB;
    float fDist = SquaredDistanceSegmentSegment(kA, kB, fUA, fUB);
    auto F = [&](const double* p) {
        return Sqr(ToD(kA.m_kOrigin) + ToD(kA.m_kDirection) * p[0] - ToD(kB.m_kOrigin) - ToD(kB.m_kDirection) * p[1]);
    };
    double dOracle = Oracle<2>(F, -1);
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore look
    // at HasFatalFailure() after the call.
    ASSERT_TRUE(InUnit(fUA) && InUnit(fUB)) << "segments " << i;
    double adP[2] = {fUA, fUB};
    // The two checks catch different errors: this one parameters that do not belong to the
    // distance, the next one a consistent pair that is not the closest.
    ASSERT_NEAR(F(adP), fDist, Tolerance(fDist, 0)) << "segments " << i;
    ASSERT_NEAR(fDist, dOracle, Tolerance(fDist, dOracle)) << "segments " << i;
}

void CheckPointBox(const Point3& kP, const CornerBox& kBox, int i)
{
    float s[3];
    // No pair of box parameters shares a limit on its sum, so Oracle is given -1 and clamps each
    // one separately.
    float fDist = SquaredDistancePointBox(kP, kBox, s[0], s[1], s[2]);
    auto F = [&](const double* p) {
        return Sqr(ToD(kP) - ToD(kBox.m_kCorner) - ToD(kBox.m_akEdge[0]) * p[0] - ToD(kBox.m_akEdge[1]) * p[1] -
                   ToD(kBox.m_akEdge[2]) * p[2]);
    };
    double dOracle = Oracle<3>(F, -1);
    ASSERT_TRUE(InUnit(s[0]) && InUnit(s[1]) && InUnit(s[2])) << "point-box " << i;
    double adP[3] = {s[0], s[1], s[2]};
    ASSERT_NEAR(F(adP), fDist, Tolerance(fDist, 0)) << "point-box " << i;
    ASSERT_NEAR(fDist, dOracle, Tolerance(fDist, dOracle)) << "point-box " << i;
}

void CheckSegmentBox(const Segment& kSeg, const CornerBox& kBox, int i)
{
    float fS, s[3];
    float fDist = SquaredDistanceSegmentBox(kSeg, kBox, fS, s[0], s[1], s[2]);
    auto F = [&](const double* p) {
        return Sqr(ToD(kSeg.m_kOrigin) + ToD(kSeg.m_kDirection) * p[0] - ToD(kBox.m_kCorner) -
                   ToD(kBox.m_akEdge[0]) * p[1] - ToD(kBox.m_akEdge[1]) * p[2] - ToD(kBox.m_akEdge[2]) * p[3]);
    };
    double dOracle = Oracle<4>(F, -1);
    ASSERT_TRUE(InUnit(fS) && InUnit(s[0]) && InUnit(s[1]) && InUnit(s[2])) << "segment-box " << i;
    // The segment's parameter comes first and the three of the box follow, as the lambda above
    // reads them.
    double adP[4] = {fS, s[0], s[1], s[2]};
    ASSERT_NEAR(F(adP), fDist, Tolerance(fDist, 0)) << "segment-box " << i;
    ASSERT_NEAR(fDist, dOracle, Tolerance(fDist, dOracle)) << "segment-box " << i;
}

const int CASES = 10000;
} // namespace

TEST(NiSqrDistance, PointSegmentAgreesWithBruteForce)
{
    Random kRandom(1);
    for (int i = 0; i < CASES; i++)
    {
        Point3 kP = kRandom.Vector(5);
        Segment kSeg(kRandom.Vector(4), kRandom.Vector(3));
        float fS;
        float fDist = SquaredDistancePointSegment(kP, kSeg, fS);
        auto F = [&](const double* p) { return Sqr(ToD(kP) - ToD(kSeg.m_kOrigin) - ToD(kSeg.m_kDirection) * p[0]); };
        double dOracle = Oracle<1>(F, -1);
        ASSERT_TRUE(InUnit(fS));
        double adP[1] = {fS};
        ASSERT_NEAR(F(adP), fDist, Tolerance(fDist, 0)) << i;
        ASSERT_NEAR(fDist, dOracle, Tolerance(fDist, dOracle)) << i;
    }

    // Starts away from 0 so that the check below shows the routine writes the parameter even for a
    // segment of zero length. The distance is 1 + 4 + 4 = 9.
    float fS = 0.5f;
    EXPECT_EQ(SquaredDistancePointSegment(Point3(1, 2, 2), Segment(Point3::ZERO, Point3::ZERO), fS), 9.0f);
    EXPECT_EQ(fS, 0.0f);
}

TEST(NiSqrDistance, SegmentSegmentAgreesWithBruteForce)
{
    Random kRandom(2);
    for (int i = 0; i < CASES; i++)
    {
        Segment kA(kRandom.Vector(4), kRandom.Vector(3));
        Segment kB(kRandom.Vector(4), kRandom.Vector(3));
        // Cases 0, 20, 40 get the same orientation and 10, 30, 50 the opposite one, so both kinds
        // of parallel pair are reached.
        if (i % 10 == 0)
            kB.m_kDirection = kA.m_kDirection * (i % 20 == 0 ? 2.0f : -0.5f); // exactly parallel
        CheckSegmentSegment(kA, kB, i);
        if (HasFatalFailure())
            return;
    }
}

TEST(NiSqrDistance, SegmentSegmentTieRules)
{
    // Where parallel segments overlap, many parameter pairs are equally close. Brute force
    // compares only the distance, so this table is what fixes the pair returned. In the second row
    // B's origin at x = 1 projects onto A, of length 4, at 1 / 4 = 0.25.
    struct
    {
        Segment kA, kB;
        float fDist, fUA, fUB;
    } akCases[] = {
        // Perpendicular crossing.
        {{Point3(-1, 0, 0), Point3(2, 0, 0)}, {Point3(0, -1, 0), Point3(0, 2, 0)}, 0.0f, 0.5f, 0.5f},
        // Parallel, same orientation, B starting inside A: B's origin projected.
        {{Point3(0, 0, 0), Point3(4, 0, 0)}, {Point3(1, 1, 0), Point3(4, 0, 0)}, 1.0f, 0.25f, 0.0f},
        // Same orientation, B's origin beyond A's end: clamped to 1.
        {{Point3(0, 0, 0), Point3(4, 0, 0)}, {Point3(6, 1, 0), Point3(2, 0, 0)}, 5.0f, 1.0f, 0.0f},
        // Same orientation, all of B before A's origin: B's end.
        {{Point3(0, 0, 0), Point3(1, 0, 0)}, {Point3(-3, 1, 0), Point3(1, 0, 0)}, 5.0f, 0.0f, 1.0f},
        // Same orientation, B starting before A and reaching into it: A's origin on B.
        {{Point3(0, 0, 0), Point3(4, 0, 0)}, {Point3(-1, 1, 0), Point3(4, 0, 0)}, 1.0f, 0.0f, 0.25f},
        // Opposite orientation, B heading away behind A's origin.
        {{Point3(0, 0, 0), Point3(4, 0, 0)}, {Point3(-1, 1, 0), Point3(-2, 0, 0)}, 2.0f, 0.0f, 0.0f},
        // Opposite, B ending inside A: B's end projected.
        {{Point3(0, 0, 0), Point3(4, 0, 0)}, {Point3(3, 1, 0), Point3(-2, 0, 0)}, 1.0f, 0.25f, 1.0f},
        // Opposite, B passing A's origin.
        {{Point3(0, 0, 0), Point3(4, 0, 0)}, {Point3(1, 1, 0), Point3(-2, 0, 0)}, 1.0f, 0.0f, 0.5f},
        // A of zero length: no division by its length.
        {{Point3(0, 0, 0), Point3(0, 0, 0)}, {Point3(1, 1, 0), Point3(1, 0, 0)}, 2.0f, 0.0f, 0.0f},
        // Both of zero length: each is its origin.
        {{Point3(0, 0, 0), Point3(0, 0, 0)}, {Point3(0, 3, 4), Point3(0, 0, 0)}, 25.0f, 0.0f, 0.0f},
        // B of zero length: a point projected onto A.
        {{Point3(0, 0, 0), Point3(10, 0, 0)}, {Point3(5, 1, 0), Point3(0, 0, 0)}, 1.0f, 0.5f, 0.0f},
    };
    for (const auto& kCase : akCases)
    {
        // No expected parameter is negative, so an output that the routine leaves unwritten fails
        // the comparison.
        float fUA = -1, fUB = -1;
        EXPECT_FLOAT_EQ(SquaredDistanceSegmentSegment(kCase.kA, kCase.kB, fUA, fUB), kCase.fDist);
        EXPECT_FLOAT_EQ(fUA, kCase.fUA);
        EXPECT_FLOAT_EQ(fUB, kCase.fUB);
    }

    // Nearly parallel within the threshold, B offset sideways: the projection
    // of B's origin falls just before A and is held on the segment.
    float fUA, fUB;
    // The directions differ by a cross product of 0.001, and B's origin projects onto A at -0.001.
    // Without the clamp that value would be returned.
    SquaredDistanceSegmentSegment(Segment(Point3(0, 0, 0), Point3(1, 0, 0)),
                                  Segment(Point3(-0.001f, 10, 0), Point3(1, 0.001f, 0)), fUA, fUB);
    EXPECT_TRUE(InUnit(fUA));
}

TEST(NiSqrDistance, PointParallelogramAgreesWithBruteForce)
{
    Random kRandom(3);
    for (int i = 0; i < CASES; i++)
    {
        Point3 kP = kRandom.Vector(5);
        Parallelogram kPgm{kRandom.Vector(4), kRandom.Vector(3), kRandom.Vector(3)};
        // The edges span no area here. A factor of 1 makes the shape twice as long as edge0; a
        // factor of -0.5 makes it reach from -0.5 to 1 along edge0 and overlap itself.
        if (i % 20 == 0)
            kPgm.m_kEdge1 = kPgm.m_kEdge0 * (i % 40 == 0 ? 1.0f : -0.5f); // folded onto a line
        float fA, fB;
        float fDist = SquaredDistancePointParallelogram(kP, kPgm, fA, fB);
        auto F = [&](const double* p) {
            return Sqr(ToD(kP) - ToD(kPgm.m_kOrigin) - ToD(kPgm.m_kEdge0) * p[0] - ToD(kPgm.m_kEdge1) * p[1]);
        };
        double dOracle = Oracle<2>(F, -1);
        ASSERT_TRUE(InUnit(fA) && InUnit(fB)) << i;
        double adP[2] = {fA, fB};
        ASSERT_NEAR(F(adP), fDist, Tolerance(fDist, 0)) << i;
        ASSERT_NEAR(fDist, dOracle, Tolerance(fDist, dOracle)) << i;
    }

    // Edge1 = edge0: the shape reaches twice the length of either edge.
    float fA, fB;
    Parallelogram kFolded{Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 0, 0)};
    // Only a = b = 1 reaches x = 2, so the parameters can be checked exactly.
    EXPECT_EQ(SquaredDistancePointParallelogram(Point3(2, 0, 0), kFolded, fA, fB), 0.0f);
    EXPECT_EQ(fA, 1.0f);
    EXPECT_EQ(fB, 1.0f);
    // One zero edge: the segment along the other, the zero edge's parameter 0.
    Parallelogram kLine{Point3(0, 0, 0), Point3(0, 0, 0), Point3(0, 2, 0)};
    EXPECT_EQ(SquaredDistancePointParallelogram(Point3(3, 1, 0), kLine, fA, fB), 9.0f);
    EXPECT_EQ(fA, 0.0f);
    EXPECT_EQ(fB, 0.5f);
}

TEST(NiSqrDistance, PointBoxAgreesWithBruteForce)
{
    Random kRandom(4);
    for (int i = 0; i < CASES; i++)
    {
        Point3 kP = kRandom.Vector(5);
        CornerBox kBox{kRandom.Vector(3), {kRandom.Vector(3), kRandom.Vector(3), kRandom.Vector(3)}};
        // The index i % 3 selects edges 0, 1, 2, 0 for the cases 0, 25, 50, 75, so each edge takes
        // its turn at zero.
        if (i % 25 == 0)
            kBox.m_akEdge[i % 3] = Point3::ZERO; // flat
        CheckPointBox(kP, kBox, i);
        if (HasFatalFailure())
            return;
    }

    CornerBox kSkewed{Point3(0, 0, 0), {Point3(2, 0, 0), Point3(1, 2, 0), Point3(0, 1, 4)}};
    float s0, s1, s2;
    // Inside: the point at (0.25, 0.5, 0.75).
    Point3 kInside = kSkewed.PointAt(0.25f, 0.5f, 0.75f);
    // The point is (1, 1.75, 3). These numbers are exact in binary floating point, which allows
    // the distance to be compared with exactly 0.
    EXPECT_EQ(SquaredDistancePointBox(kInside, kSkewed, s0, s1, s2), 0.0f);
    EXPECT_NEAR(s0, 0.25f, 1e-6);
    EXPECT_NEAR(s1, 0.5f, 1e-6);
    EXPECT_NEAR(s2, 0.75f, 1e-6);
    // Beyond the far corner along the edge sum.
    Point3 kFar = kSkewed.PointAt(1, 1, 1) + Point3(3, 3, 4) * 0.5f;
    // The offset (1.5, 1.5, 2) has the dot products 3, 4.5 and 9.5 with the three edges. All are
    // positive, so no step back into the box comes closer and the far corner is the nearest point,
    // at a squared distance of 8.5.
    EXPECT_NEAR(SquaredDistancePointBox(kFar, kSkewed, s0, s1, s2), (Point3(3, 3, 4) * 0.5f).SqrLength(), 1e-5);
    EXPECT_EQ(s0, 1.0f);
    EXPECT_EQ(s1, 1.0f);
    EXPECT_EQ(s2, 1.0f);
    // Before the corner K.
    EXPECT_NEAR(SquaredDistancePointBox(Point3(-1, -1, -1), CornerBox{Point3::ZERO, {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)}},
                                        s0, s1, s2),
                3.0f, 1e-6);
    // For parameters within [0, 1] a sum of 0 means that each of them is 0.
    EXPECT_EQ(s0 + s1 + s2, 0.0f);

    // A flat box whose middle edge is zero is the face of the other two.
    CornerBox kFlat{Point3(0, 0, 0), {Point3(2, 0, 0), Point3(0, 0, 0), Point3(0, 0, 2)}};
    // The point lies 0.5 above the face, hence 0.25. The parameter of the zero edge is not
    // checked, because its value does not move the point.
    EXPECT_EQ(SquaredDistancePointBox(Point3(1, 0.5f, 1.5f), kFlat, s0, s1, s2), 0.25f);
    EXPECT_FLOAT_EQ(s0, 0.5f);
    EXPECT_FLOAT_EQ(s2, 0.75f);
}

TEST(NiSqrDistance, SegmentParallelogramAgreesWithBruteForce)
{
    Random kRandom(5);
    for (int i = 0; i < CASES; i++)
    {
        Segment kSeg(kRandom.Vector(4), kRandom.Vector(3));
        Parallelogram kPgm{kRandom.Vector(3), kRandom.Vector(3), kRandom.Vector(3)};
        // A direction made from the two edges never approaches the plane, so the closest point
        // lies on no unique crossing.
        if (i % 20 == 0)
            kSeg.m_kDirection = kPgm.m_kEdge0 * 0.5f + kPgm.m_kEdge1 * 0.25f; // parallel to the plane
        float fS, fA, fB;
        float fDist = SquaredDistanceSegmentParallelogram(kSeg, kPgm, fS, fA, fB);
        auto F = [&](const double* p) {
            return Sqr(ToD(kSeg.m_kOrigin) + ToD(kSeg.m_kDirection) * p[0] - ToD(kPgm.m_kOrigin) -
                       ToD(kPgm.m_kEdge0) * p[1] - ToD(kPgm.m_kEdge1) * p[2]);
        };
        double dOracle = Oracle<3>(F, -1);
        ASSERT_TRUE(InUnit(fS) && InUnit(fA) && InUnit(fB)) << i;
        // The order is segment, edge0, edge1, the same as in the lambda.
        double adP[3] = {fS, fA, fB};
        ASSERT_NEAR(F(adP), fDist, Tolerance(fDist, 0)) << i;
        ASSERT_NEAR(fDist, dOracle, Tolerance(fDist, dOracle)) << i;
    }

    // In the plane and crossing an edge.
    Parallelogram kUnit{Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    float fS, fA, fB;
    EXPECT_EQ(SquaredDistanceSegmentParallelogram(Segment(Point3(-1, 0.5f, 0), Point3(1.5f, 0, 0)), kUnit, fS, fA, fB),
              0.0f);
    // The segment enters the square at x = 0 and stays inside to its end at x = 0.5, so every
    // parameter from 2/3 to 1 is a valid answer. The test compares the two points in x instead of
    // expecting one parameter.
    EXPECT_NEAR(kUnit.PointAt(fA, fB).x, Segment(Point3(-1, 0.5f, 0), Point3(1.5f, 0, 0)).PointAt(fS).x, 1e-6);
    // Piercing the interior.
    EXPECT_EQ(SquaredDistanceSegmentParallelogram(Segment(Point3(0.25f, 0.5f, -3), Point3(0, 0, 4)), kUnit, fS, fA, fB),
              0.0f);
    // The segment starts at z = -3 and covers 4 in z, so it crosses the plane at 3 / 4.
    EXPECT_FLOAT_EQ(fS, 0.75f);
    EXPECT_FLOAT_EQ(fA, 0.25f);
    EXPECT_FLOAT_EQ(fB, 0.5f);
}

TEST(NiSqrDistance, SegmentBoxAgreesWithBruteForce)
{
    Random kRandom(6);
    for (int i = 0; i < CASES; i++)
    {
        Segment kSeg(kRandom.Vector(4), kRandom.Vector(3));
        CornerBox kBox{kRandom.Vector(3), {kRandom.Vector(2), kRandom.Vector(2), kRandom.Vector(2)}};
        CheckSegmentBox(kSeg, kBox, i);
        if (HasFatalFailure())
            return;
    }

    // Wholly inside: 0, with the box parameters of the segment's point.
    CornerBox kBox{Point3(0, 0, 0), {Point3(4, 0, 0), Point3(0, 4, 0), Point3(1, 0, 4)}};
    Segment kInside(Point3(1.5f, 1, 1), Point3(1, 2, 1));
    float fS, s0, s1, s2;
    // The segment runs from (1.5, 1, 1) to (2.5, 3, 2), and both ends are inside the box. Every
    // point on it gives 0, so the checks below accept any parameter as long as both shapes yield
    // the same point.
    EXPECT_EQ(SquaredDistanceSegmentBox(kInside, kBox, fS, s0, s1, s2), 0.0f);
    EXPECT_TRUE(InUnit(fS));
    EXPECT_NEAR((kInside.PointAt(fS) - kBox.PointAt(s0, s1, s2)).SqrLength(), 0.0f, 1e-10f);
}

// Zero-length and tiny segments, nearly parallel pairs, needle, flat and
// large boxes: the parameters reproduce the distance, and the distance is
// the brute-force minimum.
TEST(NiSqrDistance, DegenerateLeaningInputsAgreeWithBruteForce)
{
    Random kRandom(11);
    // These factors shorten the second segment, from a single point up to its full length.
    const float afScale[] = {0.0f, 1e-4f, 1e-2f, 1.0f};
    for (int i = 0; i < 3000; i++)
    {
        Segment kA(kRandom.Vector(4), kRandom.Vector(3));
        Segment kB(kRandom.Vector(4), kRandom.Vector(3) * afScale[i % 4]);
        // Overrides the scaled direction with one that leaves A's by at most 1e-4 per axis: close
        // to parallel, but not exactly so.
        if (i % 8 == 5)
            kB.m_kDirection = kA.m_kDirection * 0.5f + kRandom.Vector(1e-4f);
        if (i % 16 == 3)
            std::swap(kA, kB);
        CheckSegmentSegment(kA, kB, i);
        if (HasFatalFailure())
            return;
    }

    for (int i = 0; i < 3000; i++)
    {
        const float fSize = (i % 3 == 0) ? 100.0f : 2.0f;
        CornerBox kBox{kRandom.Vector(3), {kRandom.Vector(fSize), kRandom.Vector(fSize), kRandom.Vector(fSize)}};
        // The shape repeats every 5 cases and the size every 3, so each shape occurs at both
        // sizes.
        switch (i % 5)
        {
        case 0: // a needle: two short edges
            kBox.m_akEdge[1] = kBox.m_akEdge[1] * 1e-3f;
            kBox.m_akEdge[2] = kBox.m_akEdge[2] * 1e-3f;
            break;
        case 1: // nearly flat: the third edge almost in the plane of the others
            // The box keeps a tiny volume, so it is close to flat without having a zero edge or
            // exactly coplanar edges.
            kBox.m_akEdge[2] = kBox.m_akEdge[0] * 0.5f + kBox.m_akEdge[1] * 0.5f + kRandom.Vector(1e-3f);
            break;
        case 2: // flat
            kBox.m_akEdge[i % 3] = Point3::ZERO;
            break;
        default:
            break;
        }
        CheckPointBox(kRandom.Vector(fSize * 2.0f), kBox, i);
        const Point3 kOrigin = kRandom.Vector(fSize * 2.0f);
        // Dividing by 5 first holds the factor for one round of shapes, so each shape meets all
        // four lengths. Using i % 4 as above would also do so, but in another order.
        CheckSegmentBox(Segment(kOrigin, kRandom.Vector(fSize) * afScale[(i / 5) % 4]), kBox, i);
        if (HasFatalFailure())
            return;
    }

    // A small cube is not flat: its centre is inside, at parameters 0.5.
    const CornerBox kSmall{Point3(1, 1, 1), {Point3(0.1f, 0, 0), Point3(0, 0.1f, 0), Point3(0, 0, 0.1f)}};
    float s0, s1, s2;
    // The edges span a volume of only 0.001, although they are perpendicular. A flatness limit
    // that ignores the length of the edges could take this cube for a flat one.
    EXPECT_EQ(SquaredDistancePointBox(Point3(1.05f, 1.05f, 1.05f), kSmall, s0, s1, s2), 0.0f);
    EXPECT_NEAR(s0, 0.5f, 1e-5f);
    EXPECT_NEAR(s1, 0.5f, 1e-5f);
    EXPECT_NEAR(s2, 0.5f, 1e-5f);

    float fUA, fUB;
    // A point at distance 1 from a segment: the second segment is tiny.
    EXPECT_FLOAT_EQ(SquaredDistanceSegmentSegment(Segment(Point3(0, 0, 0), Point3(10, 0, 0)),
                                                  Segment(Point3(5, 1, 0), Point3(0, 1e-4f, 0)), fUA, fUB),
                    1.0f);
}

TEST(NiSqrDistance, PointTriangleAgreesWithBruteForce)
{
    Random kRandom(7);
    for (int i = 0; i < CASES; i++)
    {
        Point3 kP = kRandom.Vector(5);
        Triangle kTri{kRandom.Vector(4), kRandom.Vector(3), kRandom.Vector(3)};
        // The corners then lie at 0, 1 and -0.75 along edge0, so the triangle is a line with its
        // origin between the other two corners.
        if (i % 25 == 0)
            kTri.m_kEdge1 = kTri.m_kEdge0 * -0.75f; // collinear corners
        float fA, fB;
        float fDist = SquaredDistancePointTriangle(kP, kTri, fA, fB);
        auto F = [&](const double* p) {
            return Sqr(ToD(kP) - ToD(kTri.m_kOrigin) - ToD(kTri.m_kEdge0) * p[0] - ToD(kTri.m_kEdge1) * p[1]);
        };
        // Index 0 ties p[0] and p[1] together by a + b <= 1, which makes the domain a triangle
        // instead of a parallelogram.
        double dOracle = Oracle<2>(F, 0);
        // Each parameter must be at least 0 exactly, but the sum gets a small margin because
        // adding two floats may round above 1.
        ASSERT_TRUE(fA >= 0.0f && fB >= 0.0f && fA + fB <= 1.000001f) << i;
        double adP[2] = {fA, fB};
        ASSERT_NEAR(F(adP), fDist, Tolerance(fDist, 0)) << i;
        ASSERT_NEAR(fDist, dOracle, Tolerance(fDist, dOracle)) << i;
    }

    // On an edge and at a corner.
    Triangle kTri{Point3(0, 0, 0), Point3(2, 0, 0), Point3(0, 2, 0)};
    float fA, fB;
    // The point is the middle of the edge opposite the origin, where a + b is exactly 1. The
    // second point lies beyond the origin corner: 1 + 1 + 1 = 3.
    EXPECT_EQ(SquaredDistancePointTriangle(Point3(1, 1, 0), kTri, fA, fB), 0.0f);
    EXPECT_FLOAT_EQ(fA, 0.5f);
    EXPECT_FLOAT_EQ(fB, 0.5f);
    EXPECT_EQ(SquaredDistancePointTriangle(Point3(-1, -1, 1), kTri, fA, fB), 3.0f);
    EXPECT_EQ(fA + fB, 0.0f);
}

TEST(NiSqrDistance, SegmentTriangleAgreesWithBruteForce)
{
    Random kRandom(8);
    for (int i = 0; i < CASES; i++)
    {
        Segment kSeg(kRandom.Vector(4), kRandom.Vector(3));
        Triangle kTri{kRandom.Vector(3), kRandom.Vector(3), kRandom.Vector(3)};
        if (i % 20 == 0)
            kSeg.m_kDirection = kTri.m_kEdge0 - kTri.m_kEdge1 * 0.5f; // parallel to the plane
        float fS, fA, fB;
        float fDist = SquaredDistanceSegmentTriangle(kSeg, kTri, fS, fA, fB);
        auto F = [&](const double* p) {
            return Sqr(ToD(kSeg.m_kOrigin) + ToD(kSeg.m_kDirection) * p[0] - ToD(kTri.m_kOrigin) -
                       ToD(kTri.m_kEdge0) * p[1] - ToD(kTri.m_kEdge1) * p[2]);
        };
        // Index 1, because p[0] is the segment's parameter and runs freely over [0, 1]; only p[1]
        // and p[2] share the triangle's limit.
        double dOracle = Oracle<3>(F, 1);
        ASSERT_TRUE(InUnit(fS) && fA >= 0.0f && fB >= 0.0f && fA + fB <= 1.000001f) << i;
        double adP[3] = {fS, fA, fB};
        ASSERT_NEAR(F(adP), fDist, Tolerance(fDist, 0)) << i;
        ASSERT_NEAR(fDist, dOracle, Tolerance(fDist, dOracle)) << i;
    }

    // Piercing with both ends far away.
    Triangle kTri{Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    float fS, fA, fB;
    EXPECT_EQ(SquaredDistanceSegmentTriangle(Segment(Point3(0.2f, 0.3f, -50), Point3(0, 0, 100)), kTri, fS, fA, fB),
              0.0f);
    // z = -50 + 100 * 0.5 = 0. The interior is hit at the x and y of the segment, which equal the
    // parameters for unit edges.
    EXPECT_FLOAT_EQ(fS, 0.5f);
    EXPECT_FLOAT_EQ(fA, 0.2f);
    EXPECT_FLOAT_EQ(fB, 0.3f);
}

TEST(NiSqrDistance, TriangleParallelogramAgreesWithBruteForce)
{
    Random kRandom(9);
    for (int i = 0; i < CASES; i++)
    {
        Triangle kTri{kRandom.Vector(3), kRandom.Vector(3), kRandom.Vector(3)};
        Parallelogram kPgm{kRandom.Vector(3), kRandom.Vector(2), kRandom.Vector(2)};
        float fTA, fTB, fPA, fPB;
        float fDist = SquaredDistanceTriangleParallelogram(kTri, kPgm, fTA, fTB, fPA, fPB);
        auto F = [&](const double* p) {
            return Sqr(ToD(kTri.m_kOrigin) + ToD(kTri.m_kEdge0) * p[0] + ToD(kTri.m_kEdge1) * p[1] -
                       ToD(kPgm.m_kOrigin) - ToD(kPgm.m_kEdge0) * p[2] - ToD(kPgm.m_kEdge1) * p[3]);
        };
        // The triangle's pair comes first, at index 0; the two parameters of the parallelogram are
        // limited separately.
        double dOracle = Oracle<4>(F, 0);
        ASSERT_TRUE(fTA >= 0.0f && fTB >= 0.0f && fTA + fTB <= 1.000001f && InUnit(fPA) && InUnit(fPB)) << i;
        double adP[4] = {fTA, fTB, fPA, fPB};
        ASSERT_NEAR(F(adP), fDist, Tolerance(fDist, 0)) << i;
        ASSERT_NEAR(fDist, dOracle, Tolerance(fDist, dOracle)) << i;
    }

    // Crossing pieces meet in an edge: 0.
    Triangle kTri{Point3(0, 0, -1), Point3(0, 0, 2), Point3(1, 0, 0)};
    Parallelogram kPgm{Point3(-1, -1, 0), Point3(3, 0, 0), Point3(0, 3, 0)};
    float fTA, fTB, fPA, fPB;
    // The triangle cuts the plane z = 0 from (0, 0, 0) to (0.5, 0, 0), all of it within the
    // parallelogram. Many parameter sets give 0, so only the distance is checked.
    EXPECT_EQ(SquaredDistanceTriangleParallelogram(kTri, kPgm, fTA, fTB, fPA, fPB), 0.0f);
}
