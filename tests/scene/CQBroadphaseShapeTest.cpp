#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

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
        uState = uState * 214013u + 2531011u;
        return int((uState >> 16) & 0x7FFF);
    }
    // Multiples of 1/16 in [-2, 2): exact in binary32.
    TFixp Coord() { return FixpFromInt(Next() % 64 - 32) / FixpFromInt(16); }
    Vec3 Point() { return {Coord(), Coord(), Coord()}; }
};

std::unique_ptr<CQShape> MakeShape(Rand15& rnd)
{
    const Vec3 p = rnd.Point();
    const TFixp s = FixpFromInt(rnd.Next() % 64 + 1) / FixpFromInt(16);
    switch (rnd.Next() % 5) {
    case 0:
        return std::make_unique<CQSAAB>(p, Vec3{p.x + s, p.y + s * g_fixpHalf, p.z + s * g_fixpTwo});
    case 1:
        return std::make_unique<CQSSphere>(p, s);
    case 2: {
        // A rotated box: edges from a rotation about z by a random angle.
        const Mat3 m = Mat3RotationZ(FixpFromInt(rnd.Next() % 64) / FixpFromInt(10));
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

void Hex(std::string& s, TFixp x)
{
    char sz[12];
    std::snprintf(sz, sizeof(sz), " %08x", x.m_uBits);
    s += sz;
}

void HexVec(std::string& s, const Vec3& v)
{
    Hex(s, v.x);
    Hex(s, v.y);
    Hex(s, v.z);
}

// One line per case: the class pair, both intersection orders, containment,
// bounds, bounding sphere, the segment test's result, fractions and normals,
// and the sweep, every value as its bits.
std::string GoldenText()
{
    Rand15 rnd{20261215};
    std::string text;
    for (int i = 0; i < 400; ++i) {
        auto a = MakeShape(rnd), b = MakeShape(rnd);
        const Vec3 q = rnd.Point(), s0 = rnd.Point(), s1 = rnd.Point();
        std::string line = std::string(a->GetClass()->m_pszName) + " " + b->GetClass()->m_pszName;
        line += a->Intersects(b.get()) ? " 1" : " 0";
        line += b->Intersects(a.get()) ? "1" : "0";
        line += a->ContainsPoint(q) ? "1" : "0";
        Vec3 lo, hi, c;
        TFixp r;
        a->GetBounds(lo, hi);
        a->GetBoundingSphere(c, r);
        HexVec(line, lo);
        HexVec(line, hi);
        HexVec(line, c);
        Hex(line, r);
        TFixp fEntry, fExit;
        Vec3 nEntry, nExit;
        line += a->IntersectsSegment(s0, s1, fEntry, fExit, &nEntry, &nExit) ? " 1" : " 0";
        Hex(line, fEntry);
        Hex(line, fExit);
        HexVec(line, nEntry);
        HexVec(line, nExit);
        Hex(line, a->Sweep(b.get(), s1, s0));
        text += line + "\n";
    }
    return text;
}
}

TEST(CQBroadphaseShape, GoldenResults)
{
    const std::string text = GoldenText();
    // Regenerating: QUANDOR_BROADPHASE_GOLDEN=<file> writes the text there.
    if (const char* pszOut = std::getenv("QUANDOR_BROADPHASE_GOLDEN")) {
        std::ofstream(pszOut, std::ios::binary) << text;
        GTEST_SKIP() << "golden text written to " << pszOut;
    }
    std::ifstream in(QUANDOR_TEST_DATA "/broadphase/shape_golden.txt", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str());
}

TEST(CQBroadphaseShape, PairwiseEdgeCases)
{
    const CQSAAB unit(V(0, 0, 0), V(1, 1, 1));
    const CQSAAB corner(V(1, 1, 1), V(2, 2, 2));
    const CQSAAB point(V(0.5, 0.5, 1), V(0.5, 0.5, 1));
    const CQSSphere touching(V(3, 0.5, 0.5), F(2));
    const CQSBox slab(V(1, -1, -1), V(0, 3, 0), V(0, 0, 3), V(1, 0, 0));
    const CQSBox rotated(V(0.5, -1, 0), V(1, 1, 0), V(-1, 1, 0), V(0, 0, 1));
    const CQSCapsule rod(V(-1, 0.5, 2), V(2, 0.5, 2), F(1));
    const CQSCapsule pierce(V(0.5, 0.5, -3), V(0.5, 0.5, 3), F(0.1));
    const CQSCapsule inside(V(0.25, 0.25, 0.25), V(0.75, 0.75, 0.75), F(0.1));
    const CQSCapsule dot(V(3, 0.5, 0.5), V(3, 0.5, 0.5), F(2));
    const CQSCapsule skewA(V(-0.1875, -0.1875, 1.6875), V(0.8125, 0.75, 1.4375), F(1.75));
    const CQSCapsule skewB(V(0.6875, -2, 0), V(-1.25, -1.875, 0.125), F(0.78125));
    const CQSCapsule farCross(V(0.5, 3, -3), V(0.5, 3, 3), F(0.1));
    const CQSCapsule nearCross(V(0.5, 1.5, -3), V(0.5, 1.5, 3), F(0.1));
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->Intersects(c.b), c.bHit) << c.pszWhat;
        EXPECT_EQ(c.b->Intersects(c.a), c.bHit) << c.pszWhat << " (reversed)";
    }
    EXPECT_FALSE(point.IsEmpty());
    EXPECT_TRUE(point.ContainsPoint(V(0.5, 0.5, 1)));
    EXPECT_FALSE(point.ContainsPoint(V(0.5, 0.5, 1.0001)));

    const CQShape* apShapes[] = {&unit, &slab, &touching, &rod};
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

TEST(CQBroadphaseShape, SegmentTests)
{
    const CQSAAB unit(V(0, 0, 0), V(1, 1, 1));
    TFixp fEntry, fExit;
    Vec3 nEntry, nExit;

    // Through a corner: the x faces are found first and the y faces are not tried.
    EXPECT_TRUE(unit.IntersectsSegment(V(-1, -1, 0), V(2, 2, 0), fEntry, fExit, &nEntry, &nExit));
    EXPECT_NEAR(FixpToDouble(fEntry), 1.0 / 3, 1e-6);
    EXPECT_NEAR(FixpToDouble(fExit), 2.0 / 3, 1e-6);
    ExpectVec(nEntry, -1, 0, 0);
    ExpectVec(nExit, 1, 0, 0);

    // Starting inside: a negative entry.
    EXPECT_TRUE(unit.IntersectsSegment(V(0.5, 0.5, 0.5), V(0.5, 0.5, 2.5), fEntry, fExit, &nEntry, &nExit));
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
    EXPECT_EQ(fEntry.m_uBits, FixpNoHit().m_uBits);
    EXPECT_FALSE(unit.IntersectsSegment(V(1, 1, 2), V(1, 1, 2), fEntry, fExit, nullptr, nullptr));

    // A rotated box reports its normals in world axes.
    const CQSBox diamond(V(0, -1, 0), V(1, 1, 0), V(-1, 1, 0), V(0, 0, 1));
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
    EXPECT_NEAR(FixpToDouble(fEntry), 4.0 / 3, 1e-6);

    // Along the capsule's axis: in through one cap, out through the other.
    const CQSCapsule rod(V(0, 0, 0), V(0, 0, 10), F(1));
    EXPECT_TRUE(rod.IntersectsSegment(V(0, 0, -5), V(0, 0, 15), fEntry, fExit, &nEntry, &nExit));
    EXPECT_NEAR(FixpToDouble(fEntry), 0.2, 1e-6);
    EXPECT_NEAR(FixpToDouble(fExit), 0.8, 1e-6);
    ExpectVec(nEntry, 0, 0, -1);
    ExpectVec(nExit, 0, 0, 1);
    EXPECT_TRUE(rod.IntersectsSegment(V(0.5, 0, 15), V(0.5, 0, -5), fEntry, fExit, &nEntry, &nExit));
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
    EXPECT_NEAR(FixpToDouble(fEntry), 2.0, 1e-5);
}

TEST(CQBroadphaseShape, SweepAndTransform)
{
    const CQSSphere mover(V(0, 0, 0), F(1)), target(V(5, 0, 0), F(1));
    EXPECT_NEAR(FixpToDouble(mover.Sweep(&target, V(10, 0, 0), V(0, 0, 0))), 0.3, 1e-6);
    EXPECT_EQ(mover.Sweep(&target, V(-10, 0, 0), V(0, 0, 0)), -g_fixpOne);
    EXPECT_EQ(mover.Sweep(&target, V(2, 0, 0), V(0, 0, 0)), -g_fixpOne);
    const CQSSphere overlapping(V(1.5, 0, 0), F(1));
    EXPECT_EQ(mover.Sweep(&overlapping, V(10, 0, 0), V(0, 0, 0)), g_fixpZero);
    EXPECT_EQ(mover.Sweep(&overlapping, V(0, 0, 0), V(0, 0, 0.000001)), g_fixpZero);
    EXPECT_EQ(mover.Sweep(&target, V(0, 0, 0), V(0, 0, 0.000001)), -g_fixpOne);
    // Other pairs sweep as bounding spheres: contact before the faces meet.
    const CQSAAB a(V(-1, -1, -1), V(1, 1, 1)), b(V(4, -1, -1), V(6, 1, 1));
    const double fFaces = 0.3, fSpheres = (5 - 2 * std::sqrt(3.0)) / 10;
    EXPECT_NEAR(FixpToDouble(a.Sweep(&b, V(10, 0, 0), V(0, 0, 0))), fSpheres, 1e-6);
    EXPECT_LT(fSpheres, fFaces);

    const TFixp o = g_fixpOne, z = g_fixpZero;
    const FixpTransform xf{{{{z, -o, z}, {o, z, z}, {z, z, o}}}, V(10, 0, 0), F(2)};
    std::unique_ptr<CQShape> moved(a.Transformed(xf, nullptr));
    Vec3 lo, hi;
    moved->GetBounds(lo, hi);
    ExpectVec(lo, 8, -2, -2);
    ExpectVec(hi, 12, 2, 2);
    CQSCapsule cap;
    EXPECT_EQ(CQSCapsule(V(1, 0, 0), V(2, 0, 0), F(1)).Transformed(xf, &cap), &cap);
    ExpectVec(cap.m_vP0, 10, 2, 0);
    ExpectVec(cap.m_vP1, 10, 4, 0);
    EXPECT_EQ(cap.m_fRadius, F(2));
    CQSSphere wrongClass;
    EXPECT_EQ(a.Transformed(xf, &wrongClass), nullptr);
}
