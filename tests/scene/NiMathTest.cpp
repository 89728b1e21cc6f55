/*
 * Checks the numeric helpers of the scene code: constants, the table-driven square root, the fast
 * arc tangent, clamped arc functions, points, planes, colours and their debug texts. Where a
 * result must be exact, the tests compare raw float bits through Bits. Approximations are held
 * against the standard library within a tolerance. No test depends on another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiMath.h"
#include "engine/scene/NiPlane.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/foundation/CQString.h"

namespace
{
// memcpy is the defined way to view a float as an integer; a pointer cast would break the aliasing
// rules.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}
// Builds a float from an exact pattern, for inputs that are awkward to write in decimal.
float FromBits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}
} // namespace

TEST(NiMath, ConstantsMatchTheDoublePrecisionArcTangent)
{
    EXPECT_EQ(Bits(NI_PI), Bits((float)(std::atan(1.0) * 4.0)));
    // Halving or doubling changes only the exponent, so these products are exact and the bits must
    // agree.
    EXPECT_EQ(Bits(NI_HALF_PI), Bits(NI_PI * 0.5f));
    EXPECT_EQ(Bits(NI_TWO_PI), Bits(NI_PI * 2.0f));
}

TEST(NiMath, FastSqrtTableHoldsMantissasOfBothHalves)
{
    // sqrt(1) = 1 and sqrt(2) = 1.41421354f (0x3FB504F3).
    EXPECT_EQ(NiFastSqrtTableEntry(0), 0u);
    // Only the 23 mantissa bits are stored, which is why the expected values are masked. Entries 0
    // to 127 cover arguments from 1 up to 2 and entries 128 to 255 those from 2 up to 4, in steps
    // of 1/128 and 1/64.
    EXPECT_EQ(NiFastSqrtTableEntry(128), 0x3504F3u);
    // Entry 64 is sqrt(1.5), entry 192 is sqrt(3).
    EXPECT_EQ(NiFastSqrtTableEntry(64), Bits(std::sqrt(1.5f)) & 0x7FFFFFu);
    EXPECT_EQ(NiFastSqrtTableEntry(192), Bits(std::sqrt(3.0f)) & 0x7FFFFFu);
    // 0x3FFF0000 is 1 + 127/128, the last step below 2. 0x407F0000 is twice that, 3.984375, the
    // last step below 4.
    EXPECT_EQ(NiFastSqrtTableEntry(127), Bits(std::sqrt(FromBits(0x3FFF0000u))) & 0x7FFFFFu);
    EXPECT_EQ(NiFastSqrtTableEntry(255), Bits(std::sqrt(FromBits(0x407F0000u))) & 0x7FFFFFu);
}

TEST(NiMath, FastSqrtHalvesTheExponentAndLooksUpTheMantissa)
{
    // Exact for values whose low mantissa bits are zero and whose root is a
    // table entry.
    struct
    {
        // Even powers of two (1, 4, 0.25, 1024) use entry 0. Odd ones (2, 8, 0.5) use entry 128,
        // with the leftover factor 2 taken into the mantissa: 8 is 4 * 2, so its root is 2 *
        // sqrt(2). 3 uses entry 192.
        float fIn, fOut;
    } akCases[] = {{1.0f, 1.0f}, {4.0f, 2.0f}, {0.25f, 0.5f}, {2.0f, std::sqrt(2.0f)},
                   {8.0f, 2.0f * std::sqrt(2.0f)}, {0.5f, std::sqrt(2.0f) * 0.5f}, {3.0f, std::sqrt(3.0f)},
                   {1024.0f, 32.0f}};
    for (const auto& kCase : akCases)
        EXPECT_EQ(Bits(FastSqrt(kCase.fIn)), Bits(kCase.fOut)) << kCase.fIn;

    // Otherwise within the table's resolution of 1/128 of the argument.
    for (float f = 1e-6f; f < 1e6f; f *= 1.37f)
        EXPECT_NEAR(FastSqrt(f) / std::sqrt(f), 1.0, 1.0 / 256.0) << f;
}

TEST(NiMath, FastATan2CoversEveryQuadrant)
{
    // A zero y with negative x gives +pi, not -pi. Both arguments zero give 0 instead of NaN.
    EXPECT_EQ(FastATan2(0.0f, -1.0f), NI_PI);
    EXPECT_EQ(FastATan2(1.0f, 0.0f), NI_HALF_PI);
    EXPECT_EQ(FastATan2(-1.0f, 0.0f), -NI_HALF_PI);
    EXPECT_EQ(FastATan2(0.0f, 1.0f), 0.0f);
    EXPECT_EQ(FastATan2(0.0f, 0.0f), 0.0f);
    EXPECT_NEAR(FastATan2(-1.0f, -1.0f), -3.0 * M_PI / 4.0, 1e-4);
    for (int i = 0; i < 720; i++)
    {
        // Steps of half a degree, shifted by a quarter so that no sample lies on an axis; those
        // are checked exactly above. The radius 3 shows that only the ratio counts.
        double dAngle = -M_PI + (i + 0.5) * (2.0 * M_PI / 720.0);
        float fY = (float)(3.0 * std::sin(dAngle)), fX = (float)(3.0 * std::cos(dAngle));
        EXPECT_NEAR(FastATan2(fY, fX), std::atan2(fY, fX), 2e-5) << fY << " " << fX;
    }
    // A quotient that underflows still lands in the right quadrant.
    EXPECT_NEAR(FastATan2(1e30f, -1e-20f), NI_HALF_PI, 1e-6);
    // The smaller value over the larger is 1e-50 in size, below the least float, so it becomes 0.
    // The quadrant must therefore come from the signs and sizes of x and y, not from the quotient.
    EXPECT_NEAR(FastATan2(1e-30f, -1e20f), NI_PI, 1e-6);
}

TEST(NiMath, ClampedArcFunctionsSaturate)
{
    // std::asin returns NaN outside [-1, 1]. The clamped form returns the end value, so an
    // argument slightly over 1 through rounding, like 1.0001 below, does no harm.
    EXPECT_EQ(NiClampedASin(1.5f), NI_HALF_PI);
    EXPECT_EQ(NiClampedASin(-1.0f), -NI_HALF_PI);
    EXPECT_FLOAT_EQ(NiClampedASin(0.5f), std::asin(0.5f));
    EXPECT_EQ(NiClampedACos(1.0001f), 0.0f);
    EXPECT_EQ(NiClampedACos(-2.0f), NI_PI);
}

TEST(NiPoint3, UnitizeAndUnitCross)
{
    Point3 kV(3.0f, 0.0f, 4.0f);
    // Scales the vector in place and returns the length it had before.
    EXPECT_FLOAT_EQ(kV.Unitize(), 5.0f);
    EXPECT_FLOAT_EQ(kV.x, 0.6f);
    EXPECT_FLOAT_EQ(kV.z, 0.8f);

    // A length this small counts as zero: the vector is cleared and 0 returned, so callers can
    // test the result for a usable direction.
    Point3 kTiny(0.0f, 0.0f, 1e-7f);
    EXPECT_EQ(kTiny.Unitize(), 0.0f);
    EXPECT_EQ(kTiny, Point3::ZERO);

    EXPECT_EQ(Point3::UnitCross(Point3(2, 0, 0), Point3(0, 3, 0)), Point3::UNIT_Z);
    // Parallel vectors have a zero cross product, which stays zero instead of being divided by its
    // length.
    EXPECT_EQ(Point3::UnitCross(Point3(1, 2, 3), Point3(2, 4, 6)), Point3::ZERO);
    EXPECT_TRUE(Point3(1, 2, 3).Differs(Point3(1, 2, 3.5f)));
    // NaN is unequal to itself, so a point with a NaN component differs even from an identical
    // one.
    EXPECT_TRUE(Point3(NAN, 0, 0).Differs(Point3(NAN, 0, 0)));
}

TEST(NiPoint3, UnitizeArrayWalksTheStrideAndKeepsZeroVectors)
{
    struct Vertex
    {
        Point3 kNormal;
        float fPad;
    } akVertex[3] = {{Point3(0, 3, 4), 7.0f}, {Point3(0, 0, 0), 8.0f}, {Point3(-2, 0, 0), 9.0f}};
    // The stride is the size of the whole vertex. With sizeof(Point3) the second step would start
    // on fPad and overwrite the padding checked below.
    Point3::UnitizeArray(&akVertex[0].kNormal, 3, sizeof(Vertex));
    // The array form uses the fast square root, so the length is only close to 1. The ratio of the
    // components is kept far more closely, since all are scaled by one factor.
    EXPECT_NEAR(akVertex[0].kNormal.Length(), 1.0f, 1.0f / 128.0f);
    EXPECT_NEAR(akVertex[0].kNormal.z / akVertex[0].kNormal.y, 4.0f / 3.0f, 1e-6);
    EXPECT_EQ(akVertex[1].kNormal, Point3::ZERO);
    EXPECT_EQ(akVertex[2].kNormal, Point3(-1, 0, 0)); // 1/FastSqrt(4) is exact
    EXPECT_EQ(akVertex[0].fPad, 7.0f);
    EXPECT_EQ(akVertex[2].fPad, 9.0f);

    Point3 akDest[2] = {Point3(1, 1, 1), Point3(0, 0, 0)};
    const Point3 akSource[2] = {Point3(1, 2, 3), Point3(-1, 0, 1)};
    Point3::AddScaledArray(akDest, 2.0f, akSource, 2);
    // Adds to the destination: 1 + 2 * 1, 1 + 2 * 2 and 1 + 2 * 3.
    EXPECT_EQ(akDest[0], Point3(3, 5, 7));
    EXPECT_EQ(akDest[1], Point3(-2, 0, 2));
}

TEST(NiPlane, FromPointsUsesTheEdgeOrderAndSides)
{
    Plane kPlane;
    kPlane.FromPoints(Point3(0, 0, 2), Point3(1, 0, 2), Point3(0, 1, 2));
    // (p1 - p0) x (p0 - p2) = (1,0,0) x (0,-1,0) = (0,0,-1).
    EXPECT_EQ(kPlane.m_kNormal, Point3(0, 0, -1));
    // The constant is the normal dotted with a point of the plane: -1 * 2. The side is the sign of
    // normal . p - constant, so z = 0 gives +2, z = 3 gives -1 and z = 2 gives exactly 0, which is
    // no side.
    EXPECT_EQ(kPlane.m_fConstant, -2.0f);
    EXPECT_EQ(kPlane.WhichSide(Point3(5, 5, 0)), Plane::POSITIVE_SIDE);
    EXPECT_EQ(kPlane.WhichSide(Point3(5, 5, 3)), Plane::NEGATIVE_SIDE);
    EXPECT_EQ(kPlane.WhichSide(Point3(5, -5, 2)), Plane::NO_SIDE);
}

TEST(NiColor, ToARGBTruncatesWithoutClamping)
{
    // From the top byte down the order is alpha, red, green, blue. 0.5 * 255 = 127.5 is cut to
    // 0x7F, and 0.999 * 255 = 254.7 below to 0xFE.
    EXPECT_EQ(ColorA(1.0f, 0.5f, 0.0f, 1.0f).ToARGB(), 0xFFFF7F00u);
    EXPECT_EQ(ColorA(0.999f, 0.0f, 0.2f, 0.5f).ToARGB(), 0x7FFE0033u);
    // 2 * 255 = 510 spills into the next byte: callers keep components in [0, 1].
    EXPECT_EQ(ColorA(0.0f, 0.0f, 2.0f, 0.0f).ToARGB(), 510u);
    EXPECT_TRUE(ColorA(0.1f, 0.2f, 0.3f, 0.4f).Equals(ColorA(0.1f, 0.2f, 0.3f, 0.4f)));
    EXPECT_FALSE(ColorA(0.1f, 0.2f, 0.3f, 0.4f).Equals(ColorA(0.1f, 0.2f, 0.3f, 0.41f)));
}

TEST(NiMathText, DebugTextsAppendInTheirFormats)
{
    CQString kText("[");
    Point3(1.5f, -2.0f, 1e-7f).DebugText("m_kPos", kText);
    // The leading bracket survives because the text is appended. Points print in the short general
    // format, so 1e-7 appears as 1e-07, while colours use three fixed decimals.
    EXPECT_STREQ(kText.GetText(), "[m_kPos = (1.5,-2,1e-07)");

    CQString kColor;
    Color(1.0f, 0.5f, 0.25f).DebugText("Color", kColor);
    EXPECT_STREQ(kColor.GetText(), "Color = (1.000,0.500,0.250)");
    CQString kColorA;
    ColorA(0.1f, 0.0f, 1.0f, 0.3333f).DebugText("m_kColor", kColorA);
    EXPECT_STREQ(kColorA.GetText(), "m_kColor = (0.100,0.000,1.000,0.333)");

    CQString kPlane;
    Plane(Point3(0, 1, 0), -3.25f).DebugText(kPlane);
    EXPECT_STREQ(kPlane.GetText(), "(0,1,0), -3.25");

    CQString kFrustum;
    ViewFrustum kView;
    kView.m_bOrtho = true;
    kView.DebugText(kFrustum);
    // Only the ortho flag was set, so the other numbers also pin the default frustum: near 1, far
    // 2, and one unit wide and high.
    EXPECT_STREQ(kFrustum.GetText(), "m_kViewFrustum = (N=1,F=2,L=-0.5,R=0.5,T=0.5,B=-0.5,O=1)");
}
