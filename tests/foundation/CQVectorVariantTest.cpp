/*
 * Tests the vector, rectangle and colour variants built from ints, hardware floats and
 * deterministic floats. Most tests create a class by name, feed it through Parse, SetData or
 * AssignFrom, and read it back as doubles, so that one table can serve every family. The boolean
 * results are checked apart from the stored components, because many calls deliver a value and
 * still report false. Further tests cover class records against C++ casts, cloning, raw bytes,
 * colour space conversion and the script helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/foundation/TestVariantPtr.h"

namespace
{
// Passing no buffer makes GetData report just the byte size. Each component takes 4 bytes in every
// family, so an int3 reports 12 and yields 3.
int ComponentCount(const CQVariant& var)
{
    int iSize = 0;
    var.GetData(nullptr, &iSize);
    return iSize / 4;
}

// The components as doubles (GetDoubles with the component count).
std::vector<double> Components(const CQVariant& var)
{
    std::vector<double> v(static_cast<size_t>(ComponentCount(var)));
    // The result is ignored on purpose, as the callers compare the values; anything left unwritten
    // reads as 0 because the vector starts zeroed.
    var.GetDoubles(static_cast<int>(v.size()), v.data());
    return v;
}

// Takes over the bit pattern of a hardware float without converting it, so X(1) holds 0x3F800000.
// This lets the tests write deterministic values as ordinary literals.
TFixp X(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

// A new vector class has to be added here and given at least one row in the parse and print table,
// or the coverage loop of that test fails. The raw data test walks the same list.
const char* const kVectorClasses[] = {"int2",   "lpoint2", "int3",    "lpoint3", "int4",   "lrect",   "FLOAT2",
                                      "FPOINT2", "FLOAT3", "FPOINT3", "color",   "FLOAT4", "FRECT",   "colora",
                                      "fixed2", "float2",  "xpoint2", "fpoint2", "fixed3", "float3",  "xpoint3",
                                      "fpoint3", "fixed4", "float4",  "xrect",   "frect"};
}

// Parse, print, parse the printed text again: the same value in every class.
TEST(CQVectorVariant, ParsePrintParseAgain)
{
    struct Case
    {
        const char* pszClass;
        const char* pszText;
        std::vector<double> stored;
        const char* pszPrinted;
    };
    // 4294967297 is 2^32 + 1 and wraps to 1. In the size form "10,20,30x40" the last two numbers
    // are width and height, stored as 10 + 30 = 40 and 20 + 40 = 60. int4 prints the stored
    // corners, while lrect prints the size again: -5,-5,0,5 becomes 0 + 5 = 5 by 5 + 5 = 10. The
    // hardware float classes print six decimals, the deterministic ones no trailing zeros, and
    // colours print bytes.
    const Case cases[] = {
        {"int2", " 3 , -4 ", {3, -4}, "3,-4"},
        {"lpoint2", "+7,2147483647", {7, 2147483647}, "7,2147483647"},
        {"int3", "1,\t-2\r\n,3", {1, -2, 3}, "1,-2,3"},
        {"lpoint3", "4294967297,0,-0", {1, 0, 0}, "1,0,0"},
        {"int4", "10,20,30x40", {10, 20, 40, 60}, "10,20,40,60"},
        {"int4", "1,2,3,4", {1, 2, 3, 4}, "1,2,3,4"},
        {"lrect", "10,20,30x40", {10, 20, 40, 60}, "10,20,30x40"},
        {"lrect", "-5,-5 , 0 , 5", {-5, -5, 0, 5}, "-5,-5,5x10"},
        {"FLOAT2", "1.5,-2.25", {1.5, -2.25}, "1.500000,-2.250000"},
        {"FPOINT2", ".5,-0.25", {0.5, -0.25}, "0.500000,-0.250000"},
        {"FLOAT3", "1,2,3", {1, 2, 3}, "1.000000,2.000000,3.000000"},
        {"FPOINT3", "0.125,100,-7", {0.125, 100, -7}, "0.125000,100.000000,-7.000000"},
        {"FLOAT4", "1,2,3,4", {1, 2, 3, 4}, "1.000000,2.000000,3.000000,4.000000"},
        {"FRECT", "0,0,640,480", {0, 0, 640, 480}, "0.000000,0.000000,640.000000,480.000000"},
        {"color", "0,0,255", {0, 0, 1}, "0,0,255"},
        {"color", "255, 255,0", {1, 1, 0}, "255,255,0"},
        {"colora", "255,0,0,255", {1, 0, 0, 1}, "255,0,0,255"},
        {"fixed2", "1.5,-2", {1.5, -2}, "1.5,-2"},
        {"float2", "0.25, 3", {0.25, 3}, "0.25,3"},
        {"xpoint2", "-0.5,8", {-0.5, 8}, "-0.5,8"},
        {"fpoint2", "2,2", {2, 2}, "2,2"},
        {"fixed3", "1,2.75,-3", {1, 2.75, -3}, "1,2.75,-3"},
        {"float3", "0,0,0", {0, 0, 0}, "0,0,0"},
        {"xpoint3", "100.5, 200 ,-300", {100.5, 200, -300}, "100.5,200,-300"},
        {"fpoint3", "0.0625,1,1", {0.0625, 1, 1}, "0.0625,1,1"},
        {"fixed4", "1,2,3,4", {1, 2, 3, 4}, "1,2,3,4"},
        {"float4", "-1,-2,-3,-4", {-1, -2, -3, -4}, "-1,-2,-3,-4"},
        {"xrect", "0,0,1.5,2.5", {0, 0, 1.5, 2.5}, "0,0,1.5,2.5"},
        {"frect", "8,16,32,64", {8, 16, 32, 64}, "8,16,32,64"},
    };
    std::vector<std::string> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszClass) + " <" + c.pszText + ">");
        VariantPtr a = Make(c.pszClass);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->Parse(c.pszText));
        EXPECT_EQ(Components(*a), c.stored);
        const CQString printed = a->ToValueText();
        EXPECT_STREQ(printed.GetText(), c.pszPrinted);
        VariantPtr b = Make(c.pszClass);
        EXPECT_TRUE(b->Parse(printed));
        // Exact equality can be asked for because the values in the table survive printing,
        // including the six decimals of the hardware float classes.
        EXPECT_TRUE(a->Equals(*b));
        covered.push_back(c.pszClass);
    }
    // Ensures that no class in the list is left without a row in the table above.
    for (const char* pszClass : kVectorClasses)
        EXPECT_NE(std::find(covered.begin(), covered.end(), pszClass), covered.end()) << pszClass;
}

// Malformed texts: false, the components read so far kept, the rest 0.
TEST(CQVectorVariant, MalformedTextsAreRefused)
{
    struct Case
    {
        const char* pszClass;
        const char* pszText;
        std::vector<double> stored;
    };
    // A refused text can still have filled every component: "3,4x" stores 3 and 4 and fails on the
    // trailing character. Exponents are not read, so "1e5,2,3" stores 1 and stops at the e. The x
    // is accepted just between the third and fourth number, which is why "1,2x3,4" keeps two
    // values.
    const Case cases[] = {
        {"int2", "", {0, 0}},
        {"int2", "   ", {0, 0}},
        {"int2", "3", {3, 0}},
        {"int2", "3;4", {3, 0}},
        {"int2", "3,", {3, 0}},
        {"int2", ",4", {0, 0}},
        {"int2", "3,4x", {3, 4}},
        {"int2", "1,2,3", {1, 2}},
        {"int3", "abc", {0, 0, 0}},
        {"int4", "1,2,3x", {1, 2, 3, 0}},
        {"int4", "1,2x3,4", {1, 2, 0, 0}},
        // The size form applies before the end-of-text test.
        {"lrect", "10,20,30x40 junk", {10, 20, 40, 60}},
        {"int2", "1,2,3x4", {1, 2}},
        {"FLOAT2", "1.5,x", {1.5, 0}},
        {"FLOAT3", "1e5,2,3", {1, 0, 0}},
        {"FLOAT4", "1,2,3,4,5", {1, 2, 3, 4}},
        {"fixed2", "2.5", {2.5, 0}},
        {"fixed3", "1,2", {1, 2, 0}},
        {"xpoint3", "1,2,3)", {1, 2, 3}},
        {"fixed4", "#+INF,1,2,3", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszClass) + " <" + c.pszText + ">");
        VariantPtr a = Make(c.pszClass);
        ASSERT_NE(a, nullptr);
        // Filling the object with nonzero words first shows that a failed Parse really writes 0
        // into the components it did not reach. 16 bytes cover the largest class here.
        a->SetData(std::vector<int32_t>(4, 9).data(), 16);
        EXPECT_FALSE(a->Parse(c.pszText));
        EXPECT_EQ(Components(*a), c.stored);
    }
}

TEST(CQVectorVariant, ColourParseScalesBytesAndAlwaysSucceeds)
{
    color c;
    EXPECT_TRUE(c.Parse("255,128,0"));
    EXPECT_EQ(c.m_afValues[0], 1.0f);
    // 255 and 128 lie beyond 1, so the whole colour is read as bytes and divided by 255.
    EXPECT_EQ(c.m_afValues[1], 128.0f / 255.0f);
    EXPECT_EQ(c.m_afValues[2], 0.0f);
    // Text without numbers gives black and still returns true, so the result of Parse cannot be
    // used to detect a bad colour.
    EXPECT_TRUE(c.Parse("red"));
    EXPECT_EQ(Components(c), (std::vector<double>{0, 0, 0}));
    // A component of exactly 1 (either sign) is still a fraction.
    EXPECT_TRUE(c.Parse("1,0.5,-1"));
    EXPECT_EQ(Components(c), (std::vector<double>{1, 0.5, -1}));
    colora one;
    EXPECT_TRUE(one.Parse("0,0,0,1"));
    EXPECT_EQ(Components(one), (std::vector<double>{0, 0, 0, 1}));
    // One component beyond 1 makes every component a byte value.
    colora ca;
    EXPECT_TRUE(ca.Parse("1,0.5,0,2"));
    EXPECT_EQ(ca.m_afValues[0], 1.0f / 255.0f);
    EXPECT_EQ(ca.m_afValues[3], 2.0f / 255.0f);
    // Printing truncates: 0.5 * 255 = 127.5 becomes 127.
    EXPECT_STREQ(color(1.0f, 0.5f, 0.0f).ToValueText().GetText(), "255,127,0");
    // Out of range values keep only the low 8 bits of the byte.
    EXPECT_STREQ(colora(2.0f, -1.0f, 0.0f, 1.0f).ToValueText().GetText(), "254,1,0,255");
}

TEST(CQVectorVariant, ColourAssignFrom)
{
    color c(0.25f, 0.25f, 0.25f);
    // Assigning the null variant reports success but keeps the old colour, unlike a scalar int,
    // which is set to 0 and reports false.
    EXPECT_TRUE(c.AssignFrom(CQNullVariant()));
    EXPECT_EQ(Components(c), (std::vector<double>{0.25, 0.25, 0.25}));
    // The same rule as in Parse decides the scale: with every component between -1 and 1 the ints
    // are taken as they are.
    EXPECT_TRUE(c.AssignFrom(int3(1, 0, 1)));
    EXPECT_EQ(Components(c), (std::vector<double>{1, 0, 1}));
    EXPECT_TRUE(c.AssignFrom(int3(2, 0, 0)));
    EXPECT_EQ(c.m_afValues[0], 2.0f / 255.0f);
    // The test goes by magnitude, so -2 also switches the whole vector to byte values.
    EXPECT_TRUE(c.AssignFrom(int3(0, -2, 1)));
    EXPECT_EQ(c.m_afValues[1], -2.0f / 255.0f);
    // A three component colour takes the first three values and drops the fourth, here 7, without
    // reporting a loss.
    EXPECT_TRUE(c.AssignFrom(int4(255, 0, 51, 7)));
    EXPECT_EQ(c.m_afValues[2], 51.0f / 255.0f);
    // Only int3 and int4 themselves are byte vectors; an lpoint3 converts.
    EXPECT_TRUE(c.AssignFrom(lpoint3(2, 0, 0)));
    // Converted as a plain vector, so 2 stays 2.0 and is not divided by 255.
    EXPECT_EQ(c.m_afValues[0], 2.0f);
    EXPECT_FALSE(c.AssignFrom(FLOAT2(0.5f, 0.5f)));

    colora ca(0, 0, 0, 0);
    // An int3 has no fourth value, so alpha becomes 1, which is opaque, in place of the 0 set
    // above.
    EXPECT_TRUE(ca.AssignFrom(int3(255, 0, 0)));
    EXPECT_EQ(Components(ca), (std::vector<double>{1, 0, 0, 1}));
    // The 255 in alpha makes all four values bytes, so the ones next to it shrink to 1/255.
    EXPECT_TRUE(ca.AssignFrom(int4(1, 1, 0, 255)));
    EXPECT_EQ(ca.m_afValues[0], 1.0f / 255.0f);
    EXPECT_EQ(ca.m_afValues[3], 1.0f);
    EXPECT_TRUE(ca.AssignFrom(int4(1, 0, 1, 0)));
    EXPECT_EQ(Components(ca), (std::vector<double>{1, 0, 1, 0}));
    EXPECT_TRUE(ca.AssignFrom(FLOAT4(0.1f, 0.2f, 0.3f, 0.4f)));
    EXPECT_EQ(ca.m_afValues[3], 0.4f);
}

// Scalar setters touch the first component only and always report false;
// the deterministic family refuses hardware numbers.
TEST(CQVectorVariant, ScalarSettersAndGetters)
{
    int3 i(1, 2, 3);
    EXPECT_FALSE(i.SetDouble(-2.7));
    EXPECT_FALSE(i.SetFixp(X(9.9f)));
    // 9.9 is truncated, not rounded, and the other two components keep their values.
    EXPECT_EQ(Components(i), (std::vector<double>{9, 2, 3}));
    // Converting a float outside the int range with a plain cast is undefined in C++, so the
    // result for such input is pinned here.
    EXPECT_FALSE(i.SetFloat(-1e20f));
    EXPECT_EQ(i.m_aiValues[0], INT32_MIN);

    FLOAT3 f(1, 2, 3);
    EXPECT_FALSE(f.SetDouble(0.1));
    EXPECT_EQ(f.m_afValues[0], 0.1f);
    // 16777217 is 2^24 + 1, the first positive int that binary32 cannot hold; it rounds to
    // 16777216.
    EXPECT_FALSE(f.SetInt(16777217));
    EXPECT_EQ(f.m_afValues[0], 16777216.0f);
    int iValue = 0;
    f.m_afValues[0] = -2.9f;
    EXPECT_FALSE(f.GetInt(&iValue));
    // Truncation goes towards zero, so -2.9 reads as -2 and not -3.
    EXPECT_EQ(iValue, -2);

    fixed3 x(X(1), X(2), X(3));
    // The return value is false for a refused number as well as for an accepted one, so the
    // components have to be read to tell the two cases apart: here nothing changes, while SetInt
    // below stores its 7.
    EXPECT_FALSE(x.SetDouble(0.5));
    EXPECT_FALSE(x.SetFloat(0.5f));
    EXPECT_EQ(Components(x), (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(x.SetInt(7));
    EXPECT_EQ(Components(x), (std::vector<double>{7, 2, 3}));
    // GetInt rounds (nearest), GetInts truncates.
    x.m_axValues[0] = X(3.5f);
    EXPECT_FALSE(x.GetInt(&iValue));
    EXPECT_EQ(iValue, 4);
    int ai[3] = {};
    EXPECT_FALSE(x.GetInts(3, ai));
    EXPECT_EQ(ai[0], 3);
    TFixp xValue{};
    // False does not mean that no value was delivered: the first component arrives bit for bit.
    EXPECT_FALSE(x.GetFixp(&xValue));
    EXPECT_EQ(xValue.m_uBits, X(3.5f).m_uBits);
}

TEST(CQVectorVariant, ArrayGettersAndExactness)
{
    int ai[4] = {-1, -1, -1, -1};
    // True needs both a matching count and an exact conversion of every component. 2.5 is still
    // delivered, truncated to 2, but turns the result to false.
    EXPECT_TRUE(fixed2(X(1), X(2)).GetInts(2, ai));
    EXPECT_EQ(ai[1], 2);
    EXPECT_FALSE(fixed2(X(1), X(2.5f)).GetInts(2, ai));
    EXPECT_EQ(ai[1], 2);
    EXPECT_FALSE(FLOAT2(1, -2.5f).GetInts(2, ai));
    EXPECT_EQ(ai[1], -2);
    EXPECT_TRUE(FLOAT2(1, -2).GetInts(2, ai));

    // More elements than components: the rest of the caller's array stays.
    int aiWide[4] = {-1, -1, -1, -1};
    EXPECT_FALSE(int2(5, 6).GetInts(4, aiWide));
    EXPECT_EQ(aiWide[1], 6);
    EXPECT_EQ(aiWide[2], -1);
    EXPECT_EQ(aiWide[3], -1);
    // Fewer: only those written, false.
    float af[3] = {-1, -1, -1};
    EXPECT_FALSE(FLOAT3(1, 2, 3).GetFloats(2, af));
    EXPECT_EQ(af[1], 2.0f);
    EXPECT_EQ(af[2], -1.0f);
    EXPECT_FALSE(int3(1, 2, 3).GetFloats(0, af));
    EXPECT_EQ(af[0], 1.0f);

    // An int converts to a float without an exactness test.
    EXPECT_TRUE(int2(16777217, 0).GetFloats(2, af));
    EXPECT_EQ(af[0], 16777216.0f);
}

// AssignFrom takes GetInts, GetFloats or GetFixps with the class's count.
TEST(CQVectorVariant, ConversionsBetweenFamilies)
{
    int3 i;
    EXPECT_FALSE(i.AssignFrom(FLOAT3(1.5f, 2, -3.7f)));
    EXPECT_EQ(Components(i), (std::vector<double>{1, 2, -3}));
    EXPECT_TRUE(i.AssignFrom(fixed3(X(4), X(-5), X(6))));
    EXPECT_EQ(Components(i), (std::vector<double>{4, -5, 6}));

    FLOAT3 f;
    EXPECT_TRUE(f.AssignFrom(fixed3(X(0.1f), X(2), X(3))));
    EXPECT_EQ(f.m_afValues[0], 0.1f);
    EXPECT_TRUE(f.AssignFrom(int3(16777217, 0, 0)));

    xpoint3 x;
    // Negative zero is compared by its bits, because 0.0 == -0.0 would hide a lost sign.
    EXPECT_TRUE(x.AssignFrom(FLOAT3(0.1f, -0.0f, 3)));
    EXPECT_EQ(x.m_axValues[0].m_uBits, X(0.1f).m_uBits);
    EXPECT_EQ(x.m_axValues[1].m_uBits, 0x80000000u);
    EXPECT_TRUE(x.AssignFrom(int3(7, 8, 9)));
    EXPECT_EQ(Components(x), (std::vector<double>{7, 8, 9}));

    // A count mismatch delivers what there is and reports false.
    fixed2 two;
    EXPECT_FALSE(two.AssignFrom(int3(1, 2, 3)));
    EXPECT_EQ(Components(two), (std::vector<double>{1, 2}));
    // The missing second component is set to 0 and does not keep the 5 it held before.
    int2 fromScalar(5, 5);
    EXPECT_FALSE(fromScalar.AssignFrom(int_(7)));
    EXPECT_EQ(Components(fromScalar), (std::vector<double>{7, 0}));
    // And the other way: a scalar takes the first component, false.
    int_ scalar;
    EXPECT_FALSE(scalar.AssignFrom(int2(3, 4)));
    EXPECT_EQ(scalar.m_iValue, 3);
}

TEST(CQVectorVariant, ClassRecordsClonesAndEquality)
{
    const xpoint3 x(X(1), X(2), X(3));
    EXPECT_TRUE(CQObject::IsKindOf(&x, &FLOAT3::s_ClassRecord));
    // The record chain of xpoint3 passes through FLOAT3 and not through fixed3, although a typed
    // cast to fixed3 succeeds in the last test.
    EXPECT_FALSE(CQObject::IsKindOf(&x, &fixed3::s_ClassRecord));
    lrect rect;
    EXPECT_NE(int4::DynamicCast(static_cast<CQObject*>(&rect)), nullptr);

    struct Case
    {
        const char* pszClass;
        const char* pszCloneClass;
    };
    // Some classes clone into another class with the same components, such as float2 into fixed2.
    // Such a clone is not equal to its source, since Equals also compares the class.
    const Case cases[] = {{"lpoint2", "lpoint2"}, {"lrect", "lrect"},     {"FPOINT3", "FPOINT3"}, {"color", "color"},
                          {"colora", "colora"},   {"float2", "fixed2"},  {"float4", "fixed4"},   {"fpoint2", "xpoint2"},
                          {"fpoint3", "xpoint3"}, {"frect", "xrect"},     {"xrect", "xrect"},     {"FRECT", "FRECT"}};
    for (const Case& c : cases) {
        VariantPtr a = Make(c.pszClass);
        // The text has more numbers than the smaller classes hold. Parse may then return false,
        // but the leading components stay, which is all this test needs.
        a->Parse("1,2,3,4");
        VariantPtr b(a->Clone());
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->GetClass()->m_pszName, c.pszCloneClass) << c.pszClass;
        EXPECT_EQ(Components(*a), Components(*b)) << c.pszClass;
        EXPECT_EQ(a->Equals(*b), std::strcmp(c.pszClass, c.pszCloneClass) == 0) << c.pszClass;
    }
    // Equal values of different classes are not equal; IEEE comparison.
    EXPECT_FALSE(int2(1, 2).Equals(lpoint2(1, 2)));
    EXPECT_TRUE(FLOAT2(0.0f, 1).Equals(FLOAT2(-0.0f, 1)));
    // A quiet NaN compares unequal even to itself, so two vectors with identical bits are still
    // not equal here.
    const TFixp xNaN = FixpFromBits(0x7FC00000u);
    EXPECT_FALSE(fixed2(xNaN, X(1)).Equals(fixed2(xNaN, X(1))));
}

// Fewer bytes than the raw size are refused and change nothing.
TEST(CQVectorVariant, SetDataNeedsTheWholeRawValue)
{
    const int32_t aiBytes[4] = {11, 22, 33, 44};
    for (const char* pszClass : kVectorClasses) {
        SCOPED_TRACE(pszClass);
        VariantPtr a = Make(pszClass);
        ASSERT_NE(a, nullptr);
        const int iRaw = ComponentCount(*a) * 4;
        ASSERT_TRUE(iRaw == 8 || iRaw == 12 || iRaw == 16);
        std::vector<uint8_t> zeros(16, 0);
        // The zeros are a known baseline: after the two refused calls the object must still read
        // as zeros.
        ASSERT_TRUE(a->SetData(zeros.data(), iRaw));
        EXPECT_FALSE(a->SetData(aiBytes, iRaw - 1));
        EXPECT_FALSE(a->SetData(nullptr, iRaw));
        // With a null pointer GetData supplies the buffer itself, and the caller has to release it
        // with QFree. With a non-null pointer, as further down, it fills the caller's memory, and
        // the size argument may then be null.
        void* pBuffer = nullptr;
        int iSize = 0;
        ASSERT_TRUE(a->GetData(&pBuffer, &iSize));
        EXPECT_EQ(iSize, iRaw);
        EXPECT_EQ(std::memcmp(pBuffer, zeros.data(), static_cast<size_t>(iRaw)), 0);
        QFree(pBuffer);

        // The words are stored without interpretation: taken as floats they are tiny denormals,
        // yet they must come back bit for bit.
        EXPECT_TRUE(a->SetData(aiBytes, iRaw));
        uint8_t abOut[16] = {};
        void* pOut = abOut;
        ASSERT_TRUE(a->GetData(&pOut, nullptr));
        EXPECT_EQ(std::memcmp(abOut, aiBytes, static_cast<size_t>(iRaw)), 0);
    }
}

TEST(CQVectorVariant, HsvConversions)
{
    float h, s, v;
    RgbToHsv(1, 0, 0, h, s, v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(v, 1.0f);
    // Grey has no hue, so hue and saturation are defined as 0 and the level goes into the value.
    RgbToHsv(0.5f, 0.5f, 0.5f, h, s, v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(v, 0.5f);
    // Magenta: max is red, hue below zero wraps to 5/6.
    RgbToHsv(1, 0, 1, h, s, v);
    // Hue runs from 0 to 1. With red as the maximum it is (0 - 1) / 1 / 6 = -1/6, and adding 1
    // gives 5/6.
    EXPECT_NEAR(h, 5.0f / 6.0f, 1e-6f);

    float r, g, b;
    HsvToRgb(0.5f, 1, 1, r, g, b);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(b, 1.0f);
    // With saturation 0 the hue has no effect and the outputs equal the value.
    HsvToRgb(0.3f, 0, 0.25f, r, g, b);
    EXPECT_EQ(r, 0.25f);
    EXPECT_EQ(b, 0.25f);

    // Every sector goes back to its own hue.
    const float aColours[][3] = {{1, 0.5f, 0}, {0.5f, 1, 0}, {0, 1, 0.5f}, {0, 0.5f, 1}, {0.5f, 0, 1}, {1, 0, 0.5f}};
    for (const auto& c : aColours) {
        RgbToHsv(c[0], c[1], c[2], h, s, v);
        float out[3];
        HsvToRgbColor(out, h, s, v);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c[i], 1e-5f) << c[0] << "," << c[1] << "," << c[2];
    }
}

// Without a script layer the helpers report failure and leave their output.
TEST(CQVectorVariant, ScriptHelpersWithoutScriptLayer)
{
    // Distinct nonzero values make any write by a failing helper visible.
    float af[4] = {5, 6, 7, 8};
    EXPECT_FALSE(GetXPoint3FromScript(1, af, nullptr));
    EXPECT_FALSE(GetColorAFromScript(nullptr, af));
    EXPECT_EQ(af[0], 5.0f);
    EXPECT_EQ(af[3], 8.0f);
    EXPECT_FALSE(PushXPoint3ToScript(af, nullptr));
    EXPECT_FALSE(PushColorToScript(1, 0, 0, nullptr));
}

// xpoint3 names FLOAT3 as its record base but holds deterministic floats in a
// fixed3: the record chain says "kind of FLOAT3", a typed cast must not.
TEST(CQVectorVariant, TypedCastsFollowTheCppClassesOnly)
{
    xpoint3 point;
    fpoint3 fpoint;
    FLOAT3 hardware;
    EXPECT_TRUE(CQObject::IsKindOf(&point, &FLOAT3::s_ClassRecord));
    EXPECT_EQ(FLOAT3::DynamicCast(static_cast<CQObject*>(&point)), nullptr);
    EXPECT_EQ(FLOAT3::DynamicCast(static_cast<CQObject*>(&fpoint)), nullptr);
    // fpoint3 really derives from xpoint3 in C++, so this cast returns the same object. A kind
    // test on the records alone is therefore no licence to static_cast: it would read
    // deterministic floats as a FLOAT3.
    EXPECT_EQ(xpoint3::DynamicCast(static_cast<CQObject*>(&fpoint)), &fpoint);
    EXPECT_EQ(CQVariant::DynamicCast(static_cast<CQObject*>(&point)), &point);
    EXPECT_EQ(FLOAT3::DynamicCast(static_cast<CQObject*>(&hardware)), &hardware);
    EXPECT_EQ(xpoint3::DynamicCast(static_cast<CQObject*>(&hardware)), nullptr);
    EXPECT_EQ(fixed3::DynamicCast(static_cast<CQObject*>(&point)), &point);
}
