/*
 * Tests the collision shapes (box, sphere, rotated box and capsule) for overlap, containment,
 * bounds, segment hits, sweeps and transforms. Expected answers come from three sources: a golden
 * file read in step with a seeded generator, a double-precision distance search for capsule pairs,
 * and fixed cases worked out by hand. The random tests skip answers that rounding could flip. The
 * golden file has one row per case, so the order and number of random draws must not change
 * without regenerating it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/scene/collision/CQBroadphaseShape.h"

namespace
{
TFixp F(double d)
{
    return FixpFromDouble(d);
}

Vec3 V(double x, double y, double z)
{
    return {F(x), F(y), F(z)};
}

void ExpectVec(const Vec3& v, double x, double y, double z, double tol = 1e-5)
{
    EXPECT_NEAR(FixpToDouble(v.x), x, tol);
    EXPECT_NEAR(FixpToDouble(v.y), y, tol);
    EXPECT_NEAR(FixpToDouble(v.z), z, tol);
}

struct Rand15
{
    uint32_t uState;
    int Next()
    {
        // The golden file's rows depend on this exact sequence, so the constants and the number of
        // calls per case are part of the file's format.
        uState = uState * 214013u + 2531011u;
        return int((uState >> 16) & 0x7FFF);
    }
    // Multiples of 1/16 in [-2, 2): exact in binary32.
    TFixp Coord() { return FixpFromInt(Next() % 64 - 32) / FixpFromInt(16); }
    // The braced list fixes the order of the draws as x, y, z.
    Vec3 Point() { return {Coord(), Coord(), Coord()}; }
};

std::unique_ptr<CQShape> MakeShape(Rand15& rnd)
{
    const Vec3 p = rnd.Point();
    // Sizes run from 1/16 to 4 and are never zero, so a degenerate shape arises only where the
    // code below builds one or a capsule draws two equal ends.
    const TFixp s = FixpFromInt(rnd.Next() % 64 + 1) / FixpFromInt(16);
    switch (rnd.Next() % 5) {
    case 0:
        return std::make_unique<CQSAAB>(p, Vec3{p.x + s, p.y + s * g_fixpHalf, p.z + s * g_fixpTwo});
    case 1:
        return std::make_unique<CQSSphere>(p, s);
    case 2: {
        // A rotated box: edges from a rotation about z by a random angle.
        const Mat3 m = Mat3RotationZ(FixpFromInt(rnd.Next() % 64) / FixpFromInt(10));
        // Angles run from 0 to 6.3 radians in steps of 0.1. The third edge stays on the z axis,
        // about which the others turn, so the three edges remain perpendicular.
        return std::make_unique<CQSBox>(p, Mat3MulVec(m, {s, g_fixpZero, g_fixpZero}),
                                        Mat3MulVec(m, {g_fixpZero, s * g_fixpTwo, g_fixpZero}),
                                        Vec3{g_fixpZero, g_fixpZero, s});
    }
    case 3:
        return std::make_unique<CQSCapsule>(p, rnd.Point(), s * g_fixpHalf);
    default:
        // Degenerate: a flat box or a capsule with equal ends.
        if (rnd.Next() & 1)
            return std::make_unique<CQSBox>(p, Vec3{s, g_fixpZero, g_fixpZero}, Vec3{g_fixpZero, s, g_fixpZero},
                                            Vec3{});
        return std::make_unique<CQSCapsule>(p, p, s);
    }
}

// One expected number of the oracle's file: "-" checks nothing, "=v" is an
// exact binary32 value, anything else is compared within a tolerance.
void ExpectNumber(const std::string& field, TFixp x, const std::string& what)
{
    if (field == "-")
        return;
    if (field[0] == '=') {
        // Compares bits rather than values, so even +0 and -0 count as different.
        EXPECT_EQ(x.m_uBits, FixpFromDouble(std::strtod(field.c_str() + 1, nullptr)).m_uBits) << what;
        return;
    }
    const double want = std::strtod(field.c_str(), nullptr);
    // The tolerance is absolute near zero and relative for large values: 2e-4 for an expected 0,
    // 1e-3 for an expected 4.
    EXPECT_NEAR(FixpToDouble(x), want, 2e-4 * (1 + std::fabs(want))) << what;
}

void ExpectFlag(char c, bool b, const std::string& what)
{
    // A question mark leaves the answer unchecked. Any character other than 1 stands for false.
    if (c != '?') {
        EXPECT_EQ(b, c == '1') << what;
    }
}
}

// The expected answers come from tools/broadphase_shape_golden.py, which
// draws the same cases and answers them in double precision from plain
// geometry. Answers within rounding of flipping are left unchecked there.
TEST(CQBroadphaseShape, RandomCasesAgreeWithTheDoubleOracle)
{
    std::ifstream in(QUANDOR_TEST_DATA "/broadphase/shape_golden.txt", std::ios::binary);
    ASSERT_TRUE(in.good());
    Rand15 rnd{20261215};
    for (int i = 0; i < 400; ++i) {
        // Declarators in one statement are evaluated in order, so a is always drawn before b.
        auto a = MakeShape(rnd), b = MakeShape(rnd);
        const Vec3 q = rnd.Point(), s0 = rnd.Point(), s1 = rnd.Point();
        std::string line;
        ASSERT_TRUE(std::getline(in, line)) << "case " << i;
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string x; fields >> x;)
            f.push_back(x);
        // Two class names, one group of three flags, ten numbers, the segment flag and three more
        // numbers make 17. This has to be an ASSERT because the code below indexes f without
        // further checks.
        ASSERT_EQ(f.size(), 17u) << line;
        const std::string what = "case " + std::to_string(i) + ": " + line;
        // Differing class names mean that the generator and the file are out of step. Stopping
        // here avoids a flood of failures from rows that belong to other cases.
        ASSERT_EQ(f[0], a->GetClass()->m_pszName) << what;
        ASSERT_EQ(f[1], b->GetClass()->m_pszName) << what;
        ExpectFlag(f[2][0], a->Intersects(b.get()), what + " (a, b)");
        ExpectFlag(f[2][1], b->Intersects(a.get()), what + " (b, a)");
        ExpectFlag(f[2][2], a->ContainsPoint(q), what + " (contains)");
        Vec3 lo, hi, c;
        TFixp r;
        a->GetBounds(lo, hi);
        a->GetBoundingSphere(c, r);
        // The order matches fields 3 to 12 of the row: lower bounds, upper bounds, then the
        // sphere's centre and radius.
        const TFixp values[] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, c.x, c.y, c.z, r};
        for (int k = 0; k < 10; ++k)
            ExpectNumber(f[3 + k], values[k], what + " (value " + std::to_string(k) + ")");
        TFixp fEntry, fExit;
        Vec3 nEntry, nExit;
        ExpectFlag(f[13][0], a->IntersectsSegment(s0, s1, fEntry, fExit, &nEntry, &nExit), what + " (segment)");
        ExpectNumber(f[14], fEntry, what + " (entry)");
        ExpectNumber(f[15], fExit, what + " (exit)");
        // Sweep takes the end of the movement before its start, hence s1 first.
        ExpectNumber(f[16], a->Sweep(b.get(), s1, s0), what + " (sweep)");
    }
}

TEST(CQBroadphaseShape, PairwiseEdgeCases)
{
    const CQSAAB unit(V(0, 0, 0), V(1, 1, 1));
    const CQSAAB corner(V(1, 1, 1), V(2, 2, 2));
    // A box of zero size is still a valid point, unlike a default-constructed box, which is empty.
    const CQSAAB point(V(0.5, 0.5, 1), V(0.5, 0.5, 1));
    const CQSSphere touching(V(3, 0.5, 0.5), F(2));
    const CQSBox slab(V(1, -1, -1), V(0, 3, 0), V(0, 0, 3), V(1, 0, 0));
    // In x and y this is the diamond |x - 0.5| + |y| <= 1. The nearest point of corner, (1, 1),
    // gives 1.5, so they are apart although their axis-aligned bounds touch at y = 1. Only an axis
    // of the rotated box can separate them.
    const CQSBox rotated(V(0.5, -1, 0), V(1, 1, 0), V(-1, 1, 0), V(0, 0, 1));
    const CQSCapsule rod(V(-1, 0.5, 2), V(2, 0.5, 2), F(1));
    // Both ends lie outside the unit box, so a test of the end points alone would miss the hit.
    const CQSCapsule pierce(V(0.5, 0.5, -3), V(0.5, 0.5, 3), F(0.1));
    const CQSCapsule inside(V(0.25, 0.25, 0.25), V(0.75, 0.75, 0.75), F(0.1));
    const CQSCapsule dot(V(3, 0.5, 0.5), V(3, 0.5, 0.5), F(2));
    const CQSCapsule skewA(V(-0.1875, -0.1875, 1.6875), V(0.8125, 0.75, 1.4375), F(1.75));
    const CQSCapsule skewB(V(0.6875, -2, 0), V(-1.25, -1.875, 0.125), F(0.78125));
    // Passes the rod at a distance of 2.5, more than the radii's sum of 1.1. nearCross passes at
    // 1.0 and must hit.
    const CQSCapsule farCross(V(0.5, 3, -3), V(0.5, 3, 3), F(0.1));
    const CQSCapsule nearCross(V(0.5, 1.5, -3), V(0.5, 1.5, 3), F(0.1));
    const CQSCapsule lineA(V(0, 0, 0), V(10, 0, 0), F(0.5));
    // Leaves a gap of 0.6 after lineA, less than the radii's sum of 1.0. lineFar leaves 1.1 and
    // must miss.
    const CQSCapsule lineB(V(10.6, 0, 0), V(20, 0, 0), F(0.5));
    const CQSCapsule lineFar(V(11.1, 0, 0), V(20, 0, 0), F(0.5));
    const CQSCapsule besideB(V(-5, 0.9, 0), V(5, 0.9, 0), F(0.5));
    CQSAAB emptyAAB;
    CQSBox emptyBox;
    CQSSphere emptySphere;
    CQSCapsule emptyCapsule;

    struct Case
    {
        const CQShape* a;
        const CQShape* b;
        bool bHit;
        const char* pszWhat;
    } cases[] = {
        {&unit, &corner, true, "boxes touching at a corner"},
        {&unit, &point, true, "flat box on a face"},
        {&unit, &touching, true, "sphere touching a face"},
        {&unit, &slab, true, "box sharing a face"},
        {&unit, &rotated, true, "rotated box"},
        {&corner, &rotated, false, "rotated box beside"},
        {&unit, &rod, true, "capsule at distance equal to its radius"},
        {&unit, &pierce, true, "capsule through two faces"},
        {&unit, &inside, true, "capsule inside"},
        {&slab, &pierce, false, "capsule beside a box"},
        {&dot, &unit, true, "capsule with equal ends as a sphere"},
        {&dot, &touching, true, "point capsule and sphere"},
        {&rod, &farCross, false, "skew capsules apart"},
        {&rod, &nearCross, true, "skew capsules within their radii"},
        {&skewA, &skewB, true, "end of one capsule near the inside of the other"},
        {&lineA, &lineB, true, "parallel capsules end to end, 0.6 apart"},
        {&lineA, &lineFar, false, "parallel capsules end to end, 1.1 apart"},
        {&lineA, &besideB, true, "parallel capsules side by side, offset along the axis"},
    };
    // Each pair is asked both ways, because the class of the object and that of the argument swap
    // roles.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->Intersects(c.b), c.bHit) << c.pszWhat;
        EXPECT_EQ(c.b->Intersects(c.a), c.bHit) << c.pszWhat << " (reversed)";
    }
    EXPECT_FALSE(point.IsEmpty());
    EXPECT_TRUE(point.ContainsPoint(V(0.5, 0.5, 1)));
    EXPECT_FALSE(point.ContainsPoint(V(0.5, 0.5, 1.0001)));

    const CQShape* apShapes[] = {&unit, &slab, &touching, &rod};
    // Default-constructed shapes are empty and must overlap nothing, whichever side of the call
    // they are on.
    const CQShape* apEmpty[] = {&emptyAAB, &emptyBox, &emptySphere, &emptyCapsule};
    for (const CQShape* p : apShapes) {
        EXPECT_FALSE(p->Intersects(nullptr));
        for (const CQShape* e : apEmpty) {
            EXPECT_TRUE(e->IsEmpty());
            EXPECT_FALSE(p->Intersects(e)) << p->GetClass()->m_pszName << " " << e->GetClass()->m_pszName;
            EXPECT_FALSE(e->Intersects(p)) << e->GetClass()->m_pszName << " " << p->GetClass()->m_pszName;
        }
    }
}

namespace
{
struct D3
{
    double x, y, z;
};
D3 Sub(D3 a, D3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 Lerp(D3 a, D3 b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
double Len(D3 a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
double PointSegment(D3 p, D3 a, D3 b)
{
    const D3 d = Sub(b, a), w = Sub(p, a);
    const double dd = d.x * d.x + d.y * d.y + d.z * d.z;
    // The fraction of the nearest point is clamped to the segment. For p = (5, 4, 0) and a segment
    // from the origin to (2, 0, 0) it is 10 / 4 = 2.5, clamped to 1, and the distance is 5. A
    // segment of zero length uses t = 0, the distance to a.
    double t = dd > 0 ? (w.x * d.x + w.y * d.y + w.z * d.z) / dd : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return Len(Sub(p, Lerp(a, b, t)));
}
// Minimum of a convex function on [0, 1] by golden-section search.
template <class Fn>
double Minimise(Fn f)
{
    // g is about 0.618 and satisfies g * g = 1 - g. One of the two inner points can therefore
    // serve again after each cut, and a round costs one new evaluation.
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = 0, b = 1, c = b - g * (b - a), d = a + g * (b - a), fc = f(c), fd = f(d);
    // Each round keeps 0.618 of the range, so 120 rounds shrink it to about 1e-25, beyond what a
    // double resolves.
    for (int i = 0; i < 120; ++i) {
        if (fc < fd) {
            // The order of the assignments matters: d takes the old c before c is computed anew.
            // The first cut turns c = 0.382, d = 0.618 into b = 0.618, d = 0.382, c = 0.236.
            b = d, d = c, fd = fc, c = b - g * (b - a), fc = f(c);
        } else {
            a = c, c = d, fc = fd, d = a + g * (b - a), fd = f(d);
        }
    }
    // The search approaches the ends only from inside, so a minimum at 0 or 1 is evaluated
    // directly.
    return std::min({f(0), f(1), f((a + b) / 2)});
}
D3 ToD(const Vec3& v)
{
    return {FixpToDouble(v.x), FixpToDouble(v.y), FixpToDouble(v.z)};
}
}

// Random capsule pairs, many of them nearly or exactly parallel, against the
// segment distance in double precision; pairs within 1e-4 of touching are
// not judged.
TEST(CQBroadphaseShape, CapsulePairsAgreeWithTheDoubleOracle)
{
    Rand15 rnd{77};
    int iJudged = 0;
    for (int i = 0; i < 2000; ++i) {
        const Vec3 a0 = rnd.Point(), a1 = rnd.Point();
        Vec3 b0 = rnd.Point(), b1;
        switch (rnd.Next() % 3) {
        case 0:
            b1 = rnd.Point();
            break;
        case 1:  // exactly parallel: the same direction, scaled
            // The factor is -1, -0.5, 0, 0.5 or 1, so this also covers opposite directions and a
            // second capsule of zero length.
            b1 = Vec3Add(b0, Vec3Mul(Vec3Sub(a1, a0), FixpFromInt(rnd.Next() % 5 - 2) / FixpFromInt(2)));
            break;
        default:  // nearly parallel
            b1 = Vec3Add(Vec3Add(b0, Vec3Sub(a1, a0)), Vec3{F(0.001 * (rnd.Next() % 3 - 1)), F(0), F(0.001)});
            break;
        }
        const TFixp ra = FixpFromInt(rnd.Next() % 16 + 1) / FixpFromInt(32);
        const TFixp rb = FixpFromInt(rnd.Next() % 16 + 1) / FixpFromInt(32);
        const CQSCapsule a(a0, a1, ra), b(b0, b1, rb);
        const D3 p0 = ToD(a0), p1 = ToD(a1), q0 = ToD(b0), q1 = ToD(b1);
        // The distance from a point moving along one segment to the other segment is a convex
        // function of t, as Minimise requires. Its minimum is the distance between the segments.
        const double dist = Minimise([&](double t) { return PointSegment(Lerp(p0, p1, t), q0, q1); });
        const double margin = dist - FixpToDouble(ra) - FixpToDouble(rb);
        if (std::fabs(margin) < 1e-4)
            continue;
        ++iJudged;
        EXPECT_EQ(a.IntersectsCapsule(&b), margin < 0) << "case " << i << " distance " << dist;
        EXPECT_EQ(b.IntersectsCapsule(&a), margin < 0) << "case " << i << " reversed";
    }
    // Keeps the test from passing because too many pairs were skipped.
    EXPECT_GT(iJudged, 1500);
}

TEST(CQBroadphaseShape, SegmentTests)
{
    const CQSAAB unit(V(0, 0, 0), V(1, 1, 1));
    TFixp fEntry, fExit;
    Vec3 nEntry, nExit;

    // Through a corner: the x faces are found first and the y faces are not tried.
    EXPECT_TRUE(unit.IntersectsSegment(V(-1, -1, 0), V(2, 2, 0), fEntry, fExit, &nEntry, &nExit));
    // Fractions count from the segment's start: x goes from -1 to 2, so x = 0 lies at 1/3 and x =
    // 1 at 2/3.
    EXPECT_NEAR(FixpToDouble(fEntry), 1.0 / 3, 1e-6);
    EXPECT_NEAR(FixpToDouble(fExit), 2.0 / 3, 1e-6);
    ExpectVec(nEntry, -1, 0, 0);
    ExpectVec(nExit, 1, 0, 0);

    // Starting inside: a negative entry.
    EXPECT_TRUE(unit.IntersectsSegment(V(0.5, 0.5, 0.5), V(0.5, 0.5, 2.5), fEntry, fExit, &nEntry, &nExit));
    // The line runs 2 units up from z = 0.5, so the bottom face lies 0.5 behind the start, at
    // -0.25. The entry is not clamped to 0.
    EXPECT_NEAR(FixpToDouble(fEntry), -0.25, 1e-6);
    EXPECT_NEAR(FixpToDouble(fExit), 0.25, 1e-6);
    ExpectVec(nEntry, 0, 0, -1);

    // Beside: no hit.
    EXPECT_FALSE(unit.IntersectsSegment(V(-1, 2, 0), V(2, 2, 0), fEntry, fExit, &nEntry, &nExit));
    EXPECT_EQ(fEntry.m_uBits, FixpNoHit().m_uBits);
    EXPECT_EQ(fExit.m_uBits, FixpNoHit().m_uBits);
    EXPECT_EQ(nEntry.x.m_uBits | nEntry.y.m_uBits | nEntry.z.m_uBits, 0u);

    // Zero length: containment of the start.
    EXPECT_TRUE(unit.IntersectsSegment(V(1, 1, 1), V(1, 1, 1), fEntry, fExit, nullptr, nullptr));
    // Without a direction there are no fractions, so a hit also leaves the entry at the no-hit
    // value. The point is a corner of the box, and the boundary counts as inside.
    EXPECT_EQ(fEntry.m_uBits, FixpNoHit().m_uBits);
    EXPECT_FALSE(unit.IntersectsSegment(V(1, 1, 2), V(1, 1, 2), fEntry, fExit, nullptr, nullptr));

    // A rotated box reports its normals in world axes.
    const CQSBox diamond(V(0, -1, 0), V(1, 1, 0), V(-1, 1, 0), V(0, 0, 1));
    // At y = 0.1 the diamond spans x from -0.9 to 0.9. Travelling from 2 to -2 gives (2 - 0.9) / 4
    // = 0.275 and (2 + 0.9) / 4 = 0.725.
    EXPECT_TRUE(diamond.IntersectsSegment(V(2, 0.1, 0.5), V(-2, 0.1, 0.5), fEntry, fExit, &nEntry, &nExit));
    EXPECT_NEAR(FixpToDouble(fEntry), 0.275, 1e-5);
    EXPECT_NEAR(FixpToDouble(fExit), 0.725, 1e-5);
    ExpectVec(nEntry, 0.7071068, 0.7071068, 0);
    ExpectVec(nExit, -0.7071068, 0.7071068, 0);

    const CQSSphere ball(V(5, 0, 0), F(1));
    EXPECT_TRUE(ball.IntersectsSegment(V(0, 0, 0), V(10, 0, 0), fEntry, fExit, &nEntry, &nExit));
    EXPECT_NEAR(FixpToDouble(fEntry), 0.4, 1e-6);
    EXPECT_NEAR(FixpToDouble(fExit), 0.6, 1e-6);
    ExpectVec(nEntry, -1, 0, 0);
    ExpectVec(nExit, 1, 0, 0);
    EXPECT_FALSE(ball.IntersectsSegment(V(0, 0, 0), V(3, 0, 0), fEntry, fExit, nullptr, nullptr));
    // The sphere begins at x = 4, past the segment's end at 3. The result is false, but the entry
    // of 4/3 is still reported.
    EXPECT_NEAR(FixpToDouble(fEntry), 4.0 / 3, 1e-6);

    // Along the capsule's axis: in through one cap, out through the other.
    const CQSCapsule rod(V(0, 0, 0), V(0, 0, 10), F(1));
    EXPECT_TRUE(rod.IntersectsSegment(V(0, 0, -5), V(0, 0, 15), fEntry, fExit, &nEntry, &nExit));
    EXPECT_NEAR(FixpToDouble(fEntry), 0.2, 1e-6);
    EXPECT_NEAR(FixpToDouble(fExit), 0.8, 1e-6);
    ExpectVec(nEntry, 0, 0, -1);
    ExpectVec(nExit, 0, 0, 1);
    EXPECT_TRUE(rod.IntersectsSegment(V(0.5, 0, 15), V(0.5, 0, -5), fEntry, fExit, &nEntry, &nExit));
    // At x = 0.5 the cap's surface is sqrt(0.75) above the axis end at z = 10. The normal there
    // has z = 0.866, which the next check bounds from below.
    EXPECT_NEAR(FixpToDouble(fEntry), (15 - 10 - std::sqrt(0.75)) / 20, 1e-5);
    EXPECT_GT(FixpToDouble(nEntry.z), 0.8);
    // Across the side, and across a cap.
    EXPECT_TRUE(rod.IntersectsSegment(V(-5, 0, 5), V(5, 0, 5), fEntry, fExit, &nEntry, &nExit));
    EXPECT_NEAR(FixpToDouble(fEntry), 0.4, 1e-6);
    EXPECT_NEAR(FixpToDouble(fExit), 0.6, 1e-6);
    ExpectVec(nEntry, -1, 0, 0);
    ExpectVec(nExit, 1, 0, 0);
    EXPECT_TRUE(rod.IntersectsSegment(V(-5, 0, 10.5), V(5, 0, 10.5), fEntry, fExit, &nEntry, &nExit));
    EXPECT_NEAR(FixpToDouble(fEntry), (5 - std::sqrt(0.75)) / 10, 1e-5);
    EXPECT_NEAR(FixpToDouble(fExit), (5 + std::sqrt(0.75)) / 10, 1e-5);
    EXPECT_FALSE(rod.IntersectsSegment(V(-5, 0, 11.5), V(5, 0, 11.5), fEntry, fExit, nullptr, nullptr));
    // Ends short of the capsule: the fractions say where it lies.
    EXPECT_FALSE(rod.IntersectsSegment(V(-5, 0, 5), V(-3, 0, 5), fEntry, fExit, nullptr, nullptr));
    // The side at x = -1 is 4 units from the start of a segment 2 long, hence 2.0.
    EXPECT_NEAR(FixpToDouble(fEntry), 2.0, 1e-5);
}

TEST(CQBroadphaseShape, SweepAndTransform)
{
    const CQSSphere mover(V(0, 0, 0), F(1)), target(V(5, 0, 0), F(1));
    // The centres start 5 apart and the radii add up to 2, so contact comes after 3 of 10 units.
    EXPECT_NEAR(FixpToDouble(mover.Sweep(&target, V(10, 0, 0), V(0, 0, 0))), 0.3, 1e-6);
    EXPECT_EQ(mover.Sweep(&target, V(-10, 0, 0), V(0, 0, 0)), -g_fixpOne);
    // After 2 units the centres are still 3 apart, so the movement stops short and the result is
    // -1.
    EXPECT_EQ(mover.Sweep(&target, V(2, 0, 0), V(0, 0, 0)), -g_fixpOne);
    const CQSSphere overlapping(V(1.5, 0, 0), F(1));
    // The spheres overlap where the movement starts, at the origin, which gives 0. At (10, 0, 0)
    // they would be clear, so this also pins down which argument is the start.
    EXPECT_EQ(mover.Sweep(&overlapping, V(10, 0, 0), V(0, 0, 0)), g_fixpZero);
    // A movement of almost no length must still tell overlap (0) from no contact (-1).
    EXPECT_EQ(mover.Sweep(&overlapping, V(0, 0, 0), V(0, 0, 0.000001)), g_fixpZero);
    EXPECT_EQ(mover.Sweep(&target, V(0, 0, 0), V(0, 0, 0.000001)), -g_fixpOne);
    // Other pairs sweep as bounding spheres: contact before the faces meet.
    const CQSAAB a(V(-1, -1, -1), V(1, 1, 1)), b(V(4, -1, -1), V(6, 1, 1));
    // The half-diagonal of each cube is sqrt(3), so the spheres meet at about 0.154, well before
    // the faces would at 0.3.
    const double fFaces = 0.3, fSpheres = (5 - 2 * std::sqrt(3.0)) / 10;
    EXPECT_NEAR(FixpToDouble(a.Sweep(&b, V(10, 0, 0), V(0, 0, 0))), fSpheres, 1e-6);
    EXPECT_LT(fSpheres, fFaces);

    const TFixp o = g_fixpOne, z = g_fixpZero;
    // A quarter turn about z that takes (x, y) to (-y, x), then a scale of 2, then a shift of 10
    // along x.
    const FixpTransform xf{{{{z, -o, z}, {o, z, z}, {z, z, o}}}, V(10, 0, 0), F(2)};
    // With no destination the result is a new object that the caller owns.
    std::unique_ptr<CQShape> moved(a.Transformed(xf, nullptr));
    Vec3 lo, hi;
    moved->GetBounds(lo, hi);
    ExpectVec(lo, 8, -2, -2);
    ExpectVec(hi, 12, 2, 2);
    CQSCapsule cap;
    EXPECT_EQ(CQSCapsule(V(1, 0, 0), V(2, 0, 0), F(1)).Transformed(xf, &cap), &cap);
    // (1, 0, 0) turns to (0, 1, 0), doubles to (0, 2, 0) and shifts to (10, 2, 0). Scaling after
    // the shift would give x = 20. The cube above looks the same after a quarter turn, so only the
    // capsule checks the rotation.
    ExpectVec(cap.m_vP0, 10, 2, 0);
    ExpectVec(cap.m_vP1, 10, 4, 0);
    EXPECT_EQ(cap.m_fRadius, F(2));
    // A destination of another class is refused with null, so callers that reuse an object must
    // match its class.
    CQSSphere wrongClass;
    EXPECT_EQ(a.Transformed(xf, &wrongClass), nullptr);
}
