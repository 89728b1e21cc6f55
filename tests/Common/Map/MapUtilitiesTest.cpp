/*
 * Checks the map helpers for text removal, rectangles, interpolation, ray hits, vector lengths,
 * grid neighbours and float conversion by calling each with small inputs whose results can be
 * worked out by hand. Many results come back through an output argument or an array changed in
 * place, so the tests look at both the return value and the memory written. The exact variants
 * take floats as wrapped bit patterns, which MapX and MapF from the fixture header convert.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <string>

#include "Src/Common/Map/MapUtilities.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQString.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/DeterminismRecord.h"

TEST(MapUtilitiesTest, StrRemoveAll)
{
    const struct
    {
        const char* pszText;
        const char* pszRemove;
        bool bIgnoreCase;
        int nRemoved;
        const char* pszResult;
    } aCases[] = {
        // The search restarts at the beginning: "aabb" loses "ab" twice.
        {"aabb", "ab", false, 2, ""},
        {"", "ab", false, 0, ""},
        {"hello", "xyz", false, 0, "hello"},
        {"xAbyaB", "ab", true, 2, "xy"},
        {"xAbyaB", "ab", false, 0, "xAbyaB"},
        {"a-b-c", "-", false, 2, "abc"},
        {"keep", nullptr, false, 0, "keep"},
        // An empty text would match everywhere for ever.
        {"keep", "", false, 0, "keep"},
    };
    // Each case gets its own string because the removal edits it in place; the count and the
    // remaining text are checked separately.
    for (const auto& c : aCases)
    {
        CQString text(c.pszText);
        EXPECT_EQ(StrRemoveAll(text, c.pszRemove, c.bIgnoreCase), c.nRemoved) << c.pszText;
        EXPECT_STREQ(text.GetText(), c.pszResult) << c.pszText;
    }
}

TEST(MapUtilitiesTest, PairsRectanglesAndClamps)
{
    const int a[2] = {3, 4}, b[2] = {3, 4}, c[2] = {3, 5};
    EXPECT_TRUE(IntPairEqual(a, b));
    EXPECT_FALSE(IntPairEqual(a, c));
    const int r1[4] = {0, 0, 10, 10}, r2[4] = {5, -3, 20, 8}, r3[4] = {12, 12, 15, 15};
    int out[4];
    IntRectIntersect(out, r1, r2);
    // The result is the larger of the two minimums and the smaller of the two maximums: 5 over 0,
    // 0 over -3, 10 under 20, 8 under 10.
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{5, 0, 10, 8}));
    // Disjoint: the empty result is not normalised.
    IntRectIntersect(out, r1, r3);
    // A minimum of 12 above a maximum of 10 is how a caller recognises that nothing overlaps.
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{12, 12, 10, 10}));
    const FloatRect kRect{0.0f, 0.0f, 10.0f, 5.0f};
    EXPECT_TRUE(InRectInclusive(kRect, 10.0f, 5.0f));
    EXPECT_TRUE(InRectInclusive(kRect, 0.0f, 0.0f));
    EXPECT_FALSE(InRectInclusive(kRect, 10.5f, 1.0f));
    EXPECT_FALSE(InRectInclusive(kRect, 1.0f, -0.1f));
    EXPECT_EQ(Clamp01(-0.5f), 0.0f);
    EXPECT_EQ(Clamp01(1.5f), 1.0f);
    EXPECT_EQ(Clamp01(0.25f), 0.25f);
}

TEST(MapUtilitiesTest, Interpolation)
{
    // A range whose ends are equal would divide by zero, so the midpoint (2 + 6) / 2 = 4 comes
    // back whatever the value, here 123.
    EXPECT_EQ(LerpByRange(2.0f, 6.0f, 123.0f, 7.0f, 7.0f), 4.0f);
    // The value lies (7.5 - 7) / (9 - 7) = 0.25 of the way, giving 2 + 0.25 * 4 = 3.
    EXPECT_EQ(LerpByRange(2.0f, 6.0f, 7.5f, 7.0f, 9.0f), 3.0f);
    // The ends differ as floats but are too close to divide by; plain interpolation would give 2
    // here, at the start of the range.
    EXPECT_EQ(LerpByRange(2.0f, 6.0f, 7.0f, 7.0f, 7.000001f), 4.0f);
    Point3 kOut;
    Point3Lerp(kOut, Point3(0.0f, 10.0f, -4.0f), Point3(8.0f, 20.0f, 4.0f), 0.25f);
    EXPECT_EQ(kOut.x, 2.0f);
    EXPECT_EQ(kOut.y, 12.5f);
    EXPECT_EQ(kOut.z, -2.0f);
    Point3LerpByRange(kOut, Point3(0.0f, 0.0f, 0.0f), Point3(4.0f, 8.0f, 2.0f), 5.0f, 5.0f, 5.0f);
    EXPECT_EQ(kOut.y, 4.0f);
    Point3LerpByRange(kOut, Point3(0.0f, 0.0f, 0.0f), Point3(4.0f, 8.0f, 2.0f), 6.0f, 5.0f, 9.0f);
    EXPECT_EQ(kOut.x, 1.0f);
    EXPECT_EQ(kOut.y, 2.0f);
    Vec3 kExact;
    Point3LerpByRangeExact(kExact, Vec3{MapX(1.0f), MapX(3.0f), MapX(5.0f)}, Vec3{MapX(2.0f), MapX(6.0f), MapX(6.0f)}, MapX(0.0f),
                           MapX(2.0f), MapX(2.0f));
    EXPECT_EQ(MapF(kExact.x), 1.5f);
    EXPECT_EQ(MapF(kExact.y), 4.5f);
    // The fraction is (3 - 2) / (6 - 2) = 0.25, so x is 1 + 0.25 * 1 and y is 3 + 0.25 * 3.
    Point3LerpByRangeExact(kExact, Vec3{MapX(1.0f), MapX(3.0f), MapX(5.0f)}, Vec3{MapX(2.0f), MapX(6.0f), MapX(6.0f)}, MapX(3.0f),
                           MapX(2.0f), MapX(6.0f));
    EXPECT_EQ(MapF(kExact.x), 1.25f);
    EXPECT_EQ(MapF(kExact.y), 3.75f);
    EXPECT_EQ(MapF(kExact.z), 5.25f);
}

TEST(MapUtilitiesTest, RaysVectorsAndNeighbours)
{
    const float afPlane[4] = {0.0f, 0.0f, 1.0f, 3.0f};  // z = 3
    Point3 kHit;
    // The direction comes first and the origin second: from z = 10 straight down, the ray meets
    // the plane after 7 units with x and y unchanged.
    ASSERT_TRUE(RayPlaneIntersect(Point3(0.0f, 0.0f, -1.0f), Point3(1.0f, 2.0f, 10.0f), afPlane, kHit));
    EXPECT_EQ(kHit.x, 1.0f);
    EXPECT_EQ(kHit.y, 2.0f);
    EXPECT_EQ(kHit.z, 3.0f);
    // The direction's dot product with the normal is only 0.0009, nearly parallel to the plane,
    // and no hit is reported.
    EXPECT_FALSE(RayPlaneIntersect(Point3(1.0f, 0.0f, 0.0009f), Point3(0.0f, 0.0f, 10.0f), afPlane, kHit));

    float afV[2] = {3.0f, 4.0f};
    // The return value is the length before scaling, while the array itself becomes the unit
    // vector.
    EXPECT_EQ(Vec2Normalize(afV), 5.0f);
    EXPECT_EQ(afV[0], 0.6f);
    EXPECT_EQ(afV[1], 0.8f);
    float afTiny[2] = {1e-6f, 0.0f};
    // A length this close to zero is not divided by; the vector is cleared and zero is returned,
    // so callers can detect it.
    EXPECT_EQ(Vec2Normalize(afTiny), 0.0f);
    EXPECT_EQ(afTiny[0], 0.0f);

    // The table square root: exact for powers of four and for 2, and within
    // the table's seven mantissa bits elsewhere.
    const float afZero[3] = {0.0f, 0.0f, 0.0f}, afTwo[3] = {2.0f, 0.0f, 0.0f}, afRoot2[3] = {1.0f, 1.0f, 0.0f},
                afFive[3] = {3.0f, 0.0f, 4.0f};
    EXPECT_EQ(Vec3FastLength(afZero), 0.0f);
    EXPECT_EQ(Vec3FastLength(afTwo), 2.0f);
    EXPECT_EQ(Vec3FastLength(afRoot2), std::sqrt(2.0f));
    EXPECT_NEAR(Vec3FastLength(afFive), 5.0f, 5.0f / 128.0f);

    // The directions run round the cell as a ring: even numbers are diagonals, odd ones share an
    // edge, and d + 4 modulo 8 is the opposite step.
    const int aiOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    for (int d = 0; d < 8; d++)
    {
        TNeighbourStep kStep{0, 0, d, 10, 20};
        Neighbour8(kStep);
        EXPECT_EQ(kStep.m_iOutX, 10 + aiOffsets[d][0]) << d;
        EXPECT_EQ(kStep.m_iOutY, 20 + aiOffsets[d][1]) << d;
    }
    // A direction outside 0 to 7 writes nothing, so the markers 77 and 88 must survive.
    for (int d : {8, -1})
    {
        TNeighbourStep kStep{77, 88, d, 10, 20};
        Neighbour8(kStep);
        EXPECT_EQ(kStep.m_iOutX, 77);
        EXPECT_EQ(kStep.m_iOutY, 88);
    }
}

// Double-precision oracles of the binary32 steps: a product of two floats is
// exact in a double, so its rounding to float is the binary32 product.
TEST(MapUtilitiesTest, ExactConversions)
{
    DeterminismRecord record;
    const float fPi = MapF(g_fixpPi);
    for (float fAngle : {1.0f, fPi, MapF(g_fixpHalfPi), -0.5f, 6.0f, 1e-3f})
    {
        TFixp xDegrees{};
        RadToDegExact(xDegrees, MapX(fAngle));
        // The product is rounded to float before the division, as the binary32 steps do. Keeping
        // it in double would drop one rounding and could change the last bit.
        const float fProduct = static_cast<float>(180.0 * static_cast<double>(fAngle));
        const float fExpected = static_cast<float>(static_cast<double>(fProduct) / static_cast<double>(fPi));
        EXPECT_EQ(MapF(xDegrees), fExpected) << fAngle;
        record.Add("deg", MapF(xDegrees));
    }
    TFixp xOne = MapX(3.0f);
    EXPECT_EQ(MapF(*AddIntExact(3, &xOne)), 6.0f);
    TFixp xQuarter = MapX(0.25f);
    EXPECT_EQ(MapF(*AddIntExact(-7, &xQuarter)), -6.75f);
    TFixp xZero = MapX(0.0f);
    // INT_MIN is -2^31, a power of two that binary32 holds exactly, though its magnitude does not
    // fit in an int.
    EXPECT_EQ(MapF(*AddIntExact(INT_MIN, &xZero)), -2147483648.0f);
    TFixp xBig = MapX(0.0f);
    // 2^24 + 1 rounds to the even neighbour 2^24.
    EXPECT_EQ(MapF(*AddIntExact(16777217, &xBig)), 16777216.0f);
    record.Add("add", MapF(xBig));
    WriteDeterminism(record);
}
