/*
 * Checks the fixed-result maths helpers, from scalar functions through vectors, matrices,
 * quaternions and transforms to boxes and rectangles, on small inputs whose answers can be worked
 * out by hand. Inputs enter as floats through F, and results leave in two ways: Bits where the
 * exact pattern matters, ExpectNear where rounding is allowed. The round-trip tests chain several
 * routines, so a failure there may come from either direction of the conversion. The tests share
 * no state and can run in any order.
 */
#include "library/foundation/FixpVector.h"

#include <gtest/gtest.h>

namespace
{
TFixp F(float f)
{
    return FixpFromDouble(f);
}

// Comparing patterns tells +0 from -0 and lets a NaN result be compared at all, which a
// floating-point == cannot do.
uint32_t Bits(TFixp x)
{
    return x.m_uBits;
}

// A quiet NaN: all exponent bits set and the top fraction bit set.
TFixp NaN()
{
    return FixpFromBits(0x7FC00000u);
}

// The tolerance is absolute, not relative to b, so tests with larger values or longer chains of
// rounding pass a wider one. A NaN result fails, since its difference is not within any tolerance.
void ExpectNear(TFixp a, float b, float tol = 1e-5f)
{
    EXPECT_NEAR(FixpToDouble(a), b, tol);
}
}

TEST(FixpVector, SolveQuadraticCases)
{
    // A count of -1 means that every x solves the equation, with both roots given as 0. A single
    // root goes to both outputs: 2x - 4 = 0 gives count 1 and 2, 2. Two roots come in ascending
    // order, as -2 before 2 for x*x - 4.
    struct Case
    {
        float a, b, c;
        int count;
        float r1, r2;
    } cases[] = {
        {0, 0, 0, -1, 0, 0},
        {0, 2, -4, 1, 2, 2},
        {1, 0, -4, 2, -2, 2},
        {1, 0, 1, 0, 0, 0},
        {0, 0, 3, 0, 0, 0},
        {1, -2, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // The 99 makes a root that the solver reports but does not write show up as a mismatch.
        TFixp r1 = F(99), r2 = F(99);
        EXPECT_EQ(SolveQuadratic(F(c.a), F(c.b), F(c.c), r1, r2), c.count) << c.a << " " << c.b << " " << c.c;
        // With no roots the outputs are not checked, so callers must look at the count first.
        if (c.count != 0) {
            ExpectNear(r1, c.r1);
            ExpectNear(r2, c.r2);
        }
    }
}

TEST(FixpVector, ISqrtRoundsDown)
{
    // Negative input gives 0. The last pair is the edge of int: 46340 squared is 2147395600, while
    // 46341 squared no longer fits.
    const int cases[][2] = {{0, 0}, {-5, 0}, {1, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {17, 4},
                            {99, 9}, {65535, 255}, {65536, 256}, {2147483647, 46340}};
    for (const auto& c : cases)
        EXPECT_EQ(ISqrt(c[0]), c[1]) << c[0];
}

TEST(FixpVector, NormalizeAndUnitizeDifferBelowEpsilon)
{
    // A length of 1e-6 counts as zero for Vec3Normalize, which returns 0, while Vec3Unitize below
    // still brings the same vector to exactly 1.
    Vec3 v{F(0), F(0), F(1e-6f)};
    EXPECT_EQ(Bits(Vec3Normalize(v)), 0u);
    EXPECT_FALSE(Vec3NotEqual(v, Vec3{}));

    Vec3 u{F(0), F(0), F(1e-6f)};
    Vec3Unitize(u);
    EXPECT_EQ(Bits(u.z), Bits(g_fixpOne));

    // The length returned is the one before scaling: 3, 0, 4 has length 5 and becomes 0.6, 0, 0.8.
    Vec3 w{F(3), F(0), F(4)};
    ExpectNear(Vec3Normalize(w), 5);
    ExpectNear(w.x, 0.6f);
    ExpectNear(w.z, 0.8f);
}

TEST(FixpVector, ScalarHelpersGiveNaNTheirFallThroughResult)
{
    // Comparisons with NaN are false, so neither bound test catches it and the last choice wins:
    // the upper bound here, 1 for saturate and sign, the second argument for min.
    EXPECT_EQ(Bits(FixpClamp(NaN(), F(0), F(1))), Bits(F(1)));
    EXPECT_EQ(Bits(FixpClamp(F(-2), F(0), F(1))), Bits(F(0)));
    EXPECT_EQ(Bits(FixpClamp(F(0.5f), F(0), F(1))), Bits(F(0.5f)));
    EXPECT_EQ(Bits(FixpSaturate(NaN())), Bits(g_fixpOne));
    EXPECT_EQ(Bits(FixpSaturate(F(-3))), 0u);
    EXPECT_EQ(Bits(FixpSaturate(F(7))), Bits(g_fixpOne));
    EXPECT_EQ(Bits(FixpSign(NaN())), Bits(g_fixpOne));
    // Negative zero must come back as +0, pattern 0 and not 0x80000000.
    EXPECT_EQ(Bits(FixpSign(F(-0.0f))), 0u);
    EXPECT_EQ(Bits(FixpSign(F(-2))), Bits(-g_fixpOne));
    EXPECT_EQ(Bits(FixpMin(F(1), F(2))), Bits(F(1)));
    EXPECT_EQ(Bits(FixpMin(NaN(), F(2))), Bits(F(2)));
    EXPECT_TRUE(FixpNearlyEqual(F(1), F(1.000001f)));
    EXPECT_FALSE(FixpNearlyEqual(NaN(), NaN()));
}

TEST(FixpVector, Mat3MulStartsFromPositiveZero)
{
    Mat3 a{}, b{};
    a.m[0][0] = F(-1);
    b.m[0][0] = F(0); // (-1)(+0) = -0, and +0 + -0 = +0
    const Mat3 p = Mat3Mul(a, b);
    EXPECT_EQ(Bits(p.m[0][0]), 0u);
}

TEST(FixpVector, RotationConventions)
{
    const TFixp fQuarter = g_fixpHalfPi;
    const Vec3 X{g_fixpOne, g_fixpZero, g_fixpZero}, Y{g_fixpZero, g_fixpOne, g_fixpZero};
    // About Z by a quarter turn the rows (c, s, 0), (-s, c, 0) map X to -Y.
    const Vec3 zx = Mat3MulVec(Mat3RotationZ(fQuarter), X);
    ExpectNear(zx.x, 0, 1e-3f);
    ExpectNear(zx.y, -1, 1e-3f);
    // All three rotations turn the same way: X to -Y, Y to -Z, and Z to -X, which is why X goes to
    // +Z in the check about Y.
    const Vec3 xy = Mat3MulVec(Mat3RotationX(fQuarter), Y);
    ExpectNear(xy.z, -1, 1e-3f);
    const Vec3 yx = Mat3MulVec(Mat3RotationY(fQuarter), X);
    ExpectNear(yx.z, 1, 1e-3f);

    // Euler composes Z (X Y).
    const TFixp a = F(0.3f), b = F(-0.7f), c = F(1.1f);
    // The arguments are the angles about Z, X and Y in that order. A column vector is turned about
    // Y first, and three different angles make a swapped order show.
    const Mat3 e = Mat3FromEuler(a, b, c);
    const Mat3 m = Mat3Mul(Mat3RotationZ(a), Mat3Mul(Mat3RotationX(b), Mat3RotationY(c)));
    EXPECT_TRUE(Mat3Equal(e, m));
}

TEST(FixpVector, AxisAngleAndQuaternionRoundTrips)
{
    // The length is 3, so the unit axis is 1/3, 2/3, -2/3.
    Vec3 axis{F(1), F(2), F(-2)};
    Vec3Normalize(axis);
    const Mat3 m = Mat3FromAxisAngle(F(0.8f), axis);
    TFixp fAngle;
    Vec3 back;
    Mat3ToAxisAngle(m, fAngle, back);
    ExpectNear(fAngle, 0.8f, 2e-3f);
    ExpectNear(back.x, FixpToDouble(axis.x), 2e-3f);
    ExpectNear(back.y, FixpToDouble(axis.y), 2e-3f);
    ExpectNear(back.z, FixpToDouble(axis.z), 2e-3f);

    const Quat q = QuatFromMat3(m);
    ExpectNear(QuatLength(q), 1, 1e-3f);
    // Matrices are compared, not quaternions, because q and -q stand for the same rotation.
    const Mat3 m2 = QuatToMat3(q);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            ExpectNear(m2.m[r][c], FixpToDouble(m.m[r][c]), 2e-3f);

    // A half turn (trace -1) takes the non-positive trace branch.
    const Mat3 h = Mat3RotationZ(g_fixpPi);
    const Quat qh = QuatFromMat3(h);
    // Clearing the sign bit takes the absolute value: z may be 1 or -1 for a half turn, and both
    // are right.
    ExpectNear(FixpFromBits(qh.z.m_uBits & 0x7FFFFFFFu), 1, 1e-3f);
    ExpectNear(qh.w, 0, 1e-3f);

    // The identity gives angle 0 and the X axis.
    Mat3 id{};
    id.m[0][0] = id.m[1][1] = id.m[2][2] = g_fixpOne;
    Mat3ToAxisAngle(id, fAngle, back);
    EXPECT_EQ(Bits(back.x), Bits(g_fixpOne));
    EXPECT_EQ(Bits(back.y), 0u);
}

TEST(FixpVector, SlerpEndsAndLinearBranch)
{
    // The components are in the order w, x, y, z, so this is the identity rotation.
    const Quat q1{g_fixpOne, g_fixpZero, g_fixpZero, g_fixpZero};
    const Quat q2 = QuatFromMat3(Mat3RotationZ(F(1.2f)));
    const Quat s0 = QuatSlerp(q1, q2, g_fixpZero);
    ExpectNear(s0.w, 1, 1e-4f);
    const Quat s1 = QuatSlerp(q1, q2, g_fixpOne);
    ExpectNear(s1.w, FixpToDouble(q2.w), 2e-3f);
    ExpectNear(s1.z, FixpToDouble(q2.z), 2e-3f);
    // Equal quaternions take the linear blend and stay normalised.
    const Quat same = QuatSlerp(q2, q2, F(0.5f));
    ExpectNear(QuatLength(same), 1, 1e-5f);
}

TEST(FixpVector, TransformInvertUndoesTransformPoint)
{
    FixpTransform t;
    t.m_Rotate = Mat3FromEuler(F(0.2f), F(0.4f), F(-0.3f));
    t.m_Translate = {F(10), F(-5), F(2)};
    t.m_fScale = F(2);
    const Vec3 p{F(1), F(2), F(3)};
    const Vec3 q = TransformPoint(TransformPoint(p, t), TransformInvert(t));
    ExpectNear(q.x, 1, 2e-3f);
    ExpectNear(q.y, 2, 2e-3f);
    ExpectNear(q.z, 3, 2e-3f);

    const FixpTransform tt = TransformMul(t, t);
    const Vec3 a = TransformPoint(p, tt), b = TransformPoint(TransformPoint(p, t), t);
    ExpectNear(a.x, FixpToDouble(b.x), 1e-2f);
    ExpectNear(a.y, FixpToDouble(b.y), 1e-2f);
    ExpectNear(a.z, FixpToDouble(b.z), 1e-2f);
}

TEST(FixpVector, OrthonormalizeAndPerpendicularAxes)
{
    Mat3 m = Mat3FromEuler(F(0.5f), F(0.1f), F(0.9f));
    // Pushing one entry off by 0.01 leaves the rows no longer perpendicular or of unit length,
    // which gives the call below something to repair.
    m.m[0][1] = m.m[0][1] + F(0.01f);
    Mat3Orthonormalize(m);
    const Mat3 p = Mat3Mul(Mat3Transpose(m), m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            ExpectNear(p.m[r][c], r == c ? 1.f : 0.f, 1e-5f);

    const Vec3 dirs[] = {{F(0), F(0), F(1)}, {F(1), F(0.2f), F(0)}, {F(0.1f), F(1), F(0.3f)}, {F(-1), F(-2), F(-3)}};
    for (const Vec3& d : dirs) {
        // The routine gets d at its own length; only the copy n is normalised, so that the dot
        // products below are cosines and one tolerance suits every direction.
        Vec3 a, b, n = d;
        Vec3MakePerpendicularAxes(d, &a, &b);
        Vec3Normalize(n);
        ExpectNear(Vec3Dot(a, n), 0, 1e-5f);
        ExpectNear(Vec3Dot(b, n), 0, 1e-5f);
        ExpectNear(Vec3Dot(a, b), 0, 1e-5f);
        ExpectNear(Vec3Length(a), 1, 1e-5f);
        ExpectNear(Vec3Length(b), 1, 1e-5f);
    }
    // A zero direction is replaced by Z.
    Vec3 a, b;
    Vec3MakePerpendicularAxes(Vec3{}, &a, &b);
    EXPECT_EQ(Bits(a.x), Bits(g_fixpOne));
    EXPECT_EQ(Bits(b.y), Bits(g_fixpOne));
}

TEST(FixpVector, Mat4InvertGivesTheInverse)
{
    // Rows 0 and 3 and rows 1 and 2 form separate blocks with determinants 9 and 11, so the matrix
    // can be inverted.
    float m[4][4] = {{2, 0, 0, 1}, {0, 4, 1, 0}, {0, 1, 3, 0}, {1, 0, 0, 5}};
    // Mat4Invert overwrites its argument, so the original is kept for the product check.
    float o[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            o[i][j] = m[i][j];
    EXPECT_TRUE(Mat4Invert(m));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += o[i][k] * m[k][j];
            EXPECT_NEAR(s, i == j ? 1.f : 0.f, 1e-5f);
        }
}

TEST(FixpVector, BoxExtendAndRectOverlaps)
{
    FixpBox box{F(0), F(0), F(0), F(0), F(0), F(0)};
    BoxExtend(box, {F(-1), F(2), F(0.5f)});
    // Each axis is handled separately: the NaN in z leaves the maximum at 0.5, while x and y of
    // the same point still widen the box.
    BoxExtend(box, {F(3), F(-4), NaN()});
    EXPECT_EQ(Bits(box.m_fMinX), Bits(F(-1)));
    EXPECT_EQ(Bits(box.m_fMaxX), Bits(F(3)));
    EXPECT_EQ(Bits(box.m_fMinY), Bits(F(-4)));
    EXPECT_EQ(Bits(box.m_fMaxY), Bits(F(2)));
    EXPECT_EQ(Bits(box.m_fMaxZ), Bits(F(0.5f)));

    // Touching at a corner counts as overlap, but the zero-width rectangle in the next check
    // overlaps nothing, even inside a larger one.
    EXPECT_TRUE(RectOverlaps({0, 0, 1, 1}, {1, 1, 2, 2}));
    EXPECT_FALSE(RectOverlaps({0, 0, 0, 1}, {-5, -5, 5, 5}));
    EXPECT_FALSE(RectOverlaps({0, 0, 1, 1}, {1.5f, 0, 2, 1}));
    EXPECT_TRUE(RectOverlaps({0, 0, 4, 4}, {1, 1, 2, 2}));
}

TEST(FixpVector, Vec2ClampLength)
{
    Vec2 v{F(3), F(4)};
    TFixp fLength;
    Vec2ClampLength(v, &fLength, F(10));
    ExpectNear(fLength, 5);
    EXPECT_EQ(Bits(v.x), Bits(F(3)));
    // The length 5 is over the limit, so both parts are scaled by 2.5 / 5 = 0.5. Below the limit,
    // as above, the vector keeps its exact bits.
    Vec2ClampLength(v, &fLength, F(2.5f));
    ExpectNear(v.x, 1.5f);
    ExpectNear(v.y, 2.0f);
}

TEST(FixpVector, Vec3LengthScaling)
{
    TFixp fLength;
    Vec3 v{F(3), F(0), F(4)};
    Vec3SetLength(v, &fLength, F(10));
    ExpectNear(fLength, 5);
    EXPECT_EQ(Bits(v.x), Bits(F(6)));
    EXPECT_EQ(Bits(v.z), Bits(F(8)));

    // Too short to have a usable direction, so the vector stays unchanged. The length pointer may
    // be null.
    Vec3 tiny{F(4e-6f), F(0), F(0)};
    Vec3SetLength(tiny, nullptr, F(10));
    EXPECT_EQ(Bits(tiny.x), Bits(F(4e-6f)));

    Vec3 w{F(0), F(-6), F(8)};
    Vec3ClampLength(w, &fLength, F(20));
    ExpectNear(fLength, 10);
    EXPECT_EQ(Bits(w.y), Bits(F(-6)));
    Vec3ClampLength(w, nullptr, F(5));
    EXPECT_EQ(Bits(w.y), Bits(F(-3)));
    EXPECT_EQ(Bits(w.z), Bits(F(4)));

    Vec3 s;
    Vec3Scaled(s, {F(1), F(-2), F(0.5f)}, F(4));
    EXPECT_EQ(Bits(s.x), Bits(F(4)));
    EXPECT_EQ(Bits(s.y), Bits(F(-8)));
    EXPECT_EQ(Bits(s.z), Bits(F(2)));
}

TEST(FixpVector, Vec3CrossAndProjection)
{
    Vec3 c{F(7), F(7), F(7)};
    Vec3Cross({F(1), F(0), F(0)}, {F(0), F(1), F(0)}, c);
    EXPECT_EQ(Bits(c.x), Bits(F(0)));
    EXPECT_EQ(Bits(c.z), Bits(F(1)));
    // The result is normalised: the raw product is 0, 6, 0 and y comes back as 1.
    Vec3Cross({F(0), F(0), F(3)}, {F(2), F(0), F(0)}, c);
    EXPECT_EQ(Bits(c.y), Bits(F(1)));
    EXPECT_EQ(Bits(c.x), Bits(F(0)));
    // Parallel vectors give exact zeros, not a NaN from dividing by a zero length. The combined
    // patterns are 0 only if all three parts are +0.
    Vec3Cross({F(1), F(2), F(3)}, {F(2), F(4), F(6)}, c);
    EXPECT_EQ(Bits(c.x) | Bits(c.y) | Bits(c.z), 0u);

    Vec3 p;
    // Dot product 8 over squared length 4 gives 2, and 2 times the axis gives y = 4. The axis need
    // not be of unit length.
    Vec3ProjectOnto({F(3), F(4), F(5)}, {F(0), F(2), F(0)}, p);
    EXPECT_EQ(Bits(p.x), Bits(F(0)));
    EXPECT_EQ(Bits(p.y), Bits(F(4)));
    EXPECT_EQ(Bits(p.z), Bits(F(0)));
    // An axis shorter than epsilon squared is returned as it is.
    Vec3ProjectOnto({F(3), F(4), F(5)}, {F(0.001f), F(0), F(0)}, p);
    EXPECT_EQ(Bits(p.x), Bits(F(0.001f)));
    EXPECT_EQ(Bits(p.y), Bits(F(0)));

    Vec3 r;
    // The factor is -10 / 4 = -2.5, and -2.5 times -2 is the 5 that is taken off z.
    Vec3RemoveComponent({F(3), F(4), F(5)}, {F(0), F(0), F(-2)}, r);
    EXPECT_EQ(Bits(r.x), Bits(F(3)));
    EXPECT_EQ(Bits(r.y), Bits(F(4)));
    EXPECT_EQ(Bits(r.z), Bits(F(0)));
}
