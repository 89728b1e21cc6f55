/*
 * Checks the TFixp arithmetic, its text conversions and the CQDeterministic section. Nearly all
 * results are compared as raw binary32 patterns rather than as numbers, because a numeric
 * comparison would let -0 pass for +0 and could never match a NaN. The golden test sends each row
 * of a text file through RunRow, which picks the routine by name, while the tests after it pin
 * edge cases with hand-written values. The last test depends on process-wide state: a message box
 * hook writes to globals, and the floating-point control register is changed and then put back.
 */
#include "library/foundation/TFixp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQString.h"
#include "platform/os/OSDebug.h"
#include "platform/os/OSFpu.h"
#include "tests/foundation/GoldenFile.h"

namespace
{
// Goes through the bit pattern instead of a numeric conversion, so -0, subnormals and NaN payloads
// reach the TFixp unchanged.
TFixp F(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

uint32_t Bits(TFixp x)
{
    return x.m_uBits;
}

// Signed values are written as their 32-bit pattern as well: "ffffffff" gives 0xFFFFFFFF, which
// the caller casts to the int -1. std::stoul throws when a field is empty, so a row with too few
// columns ends in an exception, not in a zero.
uint32_t Hex32(const std::string& s)
{
    return static_cast<uint32_t>(std::stoul(s, nullptr, 16));
}

uint64_t Hex64(const std::string& s)
{
    return std::stoull(s, nullptr, 16);
}

// A 64-bit value needs at most 16 hex digits plus the terminator, so 24 characters are enough.
std::string Hex(uint64_t u)
{
    char text[24];
    snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(u));
    return text;
}

struct ExtendedBits
{
    uint16_t uSignExp;
    uint64_t uSignificand;
};

// Needs the 80-bit x87 long double in little-endian order: eight bytes of significand, then two of
// sign and exponent. 1.0L gives 0x8000000000000000 and 0x3FFF. The bytes behind these ten are
// padding with no defined value, which is why the whole long double is not compared.
ExtendedBits ExtendedOf(long double v)
{
    unsigned char raw[sizeof(long double)];
    memcpy(raw, &v, sizeof(raw));
    ExtendedBits bits;
    memcpy(&bits.uSignificand, raw, 8);
    memcpy(&bits.uSignExp, raw + 8, 2);
    return bits;
}

// Runs one golden row; returns "" when it matches, else what we computed.
std::string RunRow(const std::string& sName, std::istringstream& in, const std::string& sText, bool& bKnown)
{
    std::string a, b, c, d, e, arrow;
    bKnown = true;
    auto Expect = [&](uint64_t uGot, uint64_t uWant) { return uGot == uWant ? std::string() : Hex(uGot); };
    // These routines share one row shape, a 32-bit input, the arrow and a 32-bit result, so they
    // are parsed together. What the input means still depends on the routine: fromint takes it as
    // an int, the others as a binary32 pattern.
    if (sName == "fromint" || sName == "trunc" || sName == "toint" || sName == "frac" || sName == "sqrt"
        || sName == "sin" || sName == "cos" || sName == "asin" || sName == "acos" || sName == "atan"
        || sName == "exp" || sName == "log") {
        in >> a >> arrow >> b;
        const uint32_t uIn = Hex32(a);
        const uint32_t uWant = Hex32(b);
        const TFixp x = FixpFromBits(uIn);
        uint32_t uGot = 0;
        if (sName == "fromint")
            uGot = Bits(FixpFromInt(static_cast<int>(uIn)));
        else if (sName == "trunc")
            uGot = static_cast<uint32_t>(FixpToIntTrunc(x));
        else if (sName == "toint")
            uGot = static_cast<uint32_t>(FixpToInt(x));
        else if (sName == "frac")
            uGot = Bits(FixpFrac(x));
        else if (sName == "sqrt")
            uGot = Bits(FixpSqrt(x));
        else if (sName == "sin")
            uGot = Bits(FixpSin(x));
        else if (sName == "cos")
            uGot = Bits(FixpCos(x));
        else if (sName == "asin")
            uGot = Bits(FixpAsin(x));
        else if (sName == "acos")
            uGot = Bits(FixpAcos(x));
        else if (sName == "atan")
            uGot = Bits(FixpAtan(x));
        else if (sName == "exp")
            uGot = Bits(FixpExp(x));
        else
            uGot = Bits(FixpLog(x));
        return Expect(uGot, uWant);
    }
    // The second column is the sign flag, where "1" asks for a negative result. It is separate
    // from the magnitude, so a row can ask for a negative zero.
    if (sName == "fromuint") {
        in >> a >> b >> arrow >> c;
        return Expect(Bits(FixpFromUInt(Hex32(a), b == "1")), Hex32(c));
    }
    if (sName == "fromint64") {
        in >> a >> arrow >> b;
        return Expect(Bits(FixpFromInt64(static_cast<int64_t>(Hex64(a)))), Hex32(b));
    }
    if (sName == "fromdouble") {
        in >> a >> arrow >> b;
        return Expect(Bits(FixpFromDouble(std::bit_cast<double>(Hex64(a)))), Hex32(b));
    }
    if (sName == "todouble") {
        in >> a >> arrow >> b;
        return Expect(std::bit_cast<uint64_t>(FixpToDouble(FixpFromBits(Hex32(a)))), Hex64(b));
    }
    if (sName == "mulint") {
        in >> a >> b >> arrow >> c;
        return Expect(Bits(FixpMulInt(static_cast<int>(Hex32(a)), FixpFromBits(Hex32(b)))), Hex32(c));
    }
    // The step is read in decimal and may be negative, unlike the hex columns around it.
    if (sName == "sintable") {
        long long llStep = 0;
        in >> llStep >> arrow >> b;
        return Expect(Bits(FixpSinTable(static_cast<int>(llStep))), Hex32(b));
    }
    if (sName == "atan2" || sName == "pow") {
        in >> a >> b >> arrow >> c;
        const TFixp x = FixpFromBits(Hex32(a));
        const TFixp y = FixpFromBits(Hex32(b));
        return Expect(Bits(sName == "atan2" ? FixpAtan2(x, y) : FixpPow(x, y)), Hex32(c));
    }
    // Five inputs use up all the named strings, so the expected value gets one of its own.
    if (sName == "remap") {
        in >> a >> b >> c >> d >> e >> arrow;
        std::string sWant;
        in >> sWant;
        const TFixp r = FloatRemap(FixpFromBits(Hex32(a)), FixpFromBits(Hex32(b)), FixpFromBits(Hex32(c)),
                                   FixpFromBits(Hex32(d)), FixpFromBits(Hex32(e)));
        return Expect(Bits(r), Hex32(sWant));
    }
    // The expected text comes from sText and not from the stream, since >> would stop at the first
    // blank. A mismatch returns the text itself, which reads better in a failure than hex.
    if (sName == "text") {
        in >> a;
        const CQString s = FixpToText(FixpFromBits(Hex32(a)));
        return sText == s.GetText() ? std::string() : std::string(s.GetText());
    }
    // Here the roles are swapped: the column holds the expected bits and sText is the input.
    if (sName == "parse") {
        in >> a;
        return Expect(Bits(FixpParse(sText.c_str())), Hex32(a));
    }
    // The columns are the skip flag, the sign and exponent word, the significand, and a decimal
    // count of the characters consumed.
    if (sName == "real") {
        std::string sSkip;
        size_t uUsed = 0;
        in >> sSkip >> a >> b >> uUsed;
        const char* pszCursor = sText.c_str();
        // ParseReal moves the cursor it is given, so the distance from the start of sText is the
        // number of characters it used. All three parts must match, because a right value with a
        // wrong cursor would mislead the next read.
        const ExtendedBits got = ExtendedOf(ParseReal(pszCursor, sSkip == "1"));
        const size_t uGotUsed = static_cast<size_t>(pszCursor - sText.c_str());
        if (got.uSignExp == Hex32(a) && got.uSignificand == Hex64(b) && uGotUsed == uUsed)
            return std::string();
        return Hex(got.uSignExp) + " " + Hex(got.uSignificand) + " " + std::to_string(uGotUsed);
    }
    // Cleared only here, so the caller can tell a name RunRow has no branch for from a wrong
    // result. A routine added to the list in the test below needs a branch above.
    bKnown = false;
    return "unknown routine";
}
}

// Every routine against vectors computed by an independent model (exact
// rationals for the integer routines, a binary32 step model for the series).
TEST(TFixp, GoldenVectors)
{
    // A text (FixpToText's output, the parsers' input) runs from "-> " to the end.
    RunGoldenFile(QUANDOR_TEST_DATA "/fixp_golden.txt",
                  {"fromint", "fromuint", "fromint64", "fromdouble", "todouble", "trunc", "toint", "frac", "mulint",
                   "sqrt", "sintable", "sin", "cos", "asin", "acos", "atan", "atan2", "exp", "log", "pow",
                   "remap", "text", "parse", "real"},
                  [](const TGoldenRow& row, bool& bKnown) {
                      std::istringstream in(row.sLine);
                      // The first word names the routine; RunRow goes on reading the same stream
                      // from the column after it.
                      std::string sName;
                      in >> sName;
                      return RunRow(sName, in, row.sOutputs, bKnown);
                  });
}

// Each table entry: the angle binary32(2k * pi) / 4096, its double sine rounded
// to binary32, written with six decimals, read back to the nearest binary32.
TEST(TFixp, QuarterWaveTableFollowsItsRule)
{
    // Step 1024 is the quarter turn, 2 * 1024 * pi / 4096 = pi / 2, and is included as the last
    // entry.
    for (int k = 0; k <= 1024; ++k) {
        // The product is rounded to binary32 first; dividing by 4096, a power of two, then adds no
        // further error. Another order of operations could give a different last bit.
        const TFixp angle = (FixpFromInt(2 * k) * g_fixpPi) / FixpFromInt(4096);
        const float fSine = static_cast<float>(std::sin(static_cast<double>(std::bit_cast<float>(angle.m_uBits))));
        char text[32];
        // The six decimals are part of the rule: for k = 1 the sine is about 0.00153398, the text
        // is "0.001534", and the table holds the binary32 nearest to that, not to the true sine.
        snprintf(text, sizeof(text), "%.6f", static_cast<double>(fSine));
        const float fWant = strtof(text, nullptr);
        ASSERT_EQ(Bits(FixpSinTable(k)), std::bit_cast<uint32_t>(fWant)) << "k = " << k << " text " << text;
    }
    EXPECT_EQ(Bits(FixpSinTable(1024)), 0x3F800000u);
    // Negative steps mirror the table with the sign flipped.
    EXPECT_EQ(Bits(FixpSinTable(-1)), Bits(-FixpSinTable(1)));
}

TEST(TFixp, ConstantsAreTheirDefinitions)
{
    EXPECT_EQ(Bits(g_fixpZero), 0u);
    EXPECT_EQ(Bits(g_fixpOne), Bits(FixpFromUInt(1)));
    EXPECT_EQ(Bits(g_fixpTwo), Bits(FixpFromUInt(2)));
    EXPECT_EQ(Bits(g_fixpHalf), Bits(F(0.5f)));
    EXPECT_EQ(Bits(g_fixpHalfPi), Bits(g_fixpPi / g_fixpTwo));
    // The patterns are spelled out so that a change in how the constant is computed cannot move
    // both sides of the comparison at once.
    EXPECT_EQ(Bits(g_fixpPi), 0x40490FDBu);
    EXPECT_EQ(Bits(g_fixpE), 0x402DF854u);
    EXPECT_EQ(Bits(g_fixpEpsilon), 0x3727C5ACu);
}

TEST(TFixp, OperatorsAndComparisons)
{
    const TFixp nan = FixpFromBits(0x7FC00000u);
    // Negation flips only the sign bit, also of zeros and NaNs.
    EXPECT_EQ(Bits(-g_fixpZero), 0x80000000u);
    EXPECT_EQ(Bits(-nan), 0xFFC00000u);
    // A signalling NaN must come through with its payload intact. Arithmetic such as 0 - x would
    // set the quiet bit and give 0xFFC00001.
    EXPECT_EQ(Bits(-FixpFromBits(0x7F800001u)), 0xFF800001u);

    // The host's own float arithmetic is the reference here, so the test needs it to round each
    // result to binary32.
    EXPECT_EQ(Bits(F(0.1f) + F(0.2f)), Bits(F(0.1f + 0.2f)));
    EXPECT_EQ(Bits(F(1.0f) / F(3.0f)), Bits(F(1.0f / 3.0f)));
    EXPECT_EQ(Bits(F(1e-38f) * F(1e-3f)), Bits(F(1e-41f)));  // gradual underflow, not flushed

    EXPECT_TRUE(g_fixpZero == -g_fixpZero);
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
    EXPECT_FALSE(nan > g_fixpZero);
    EXPECT_FALSE(nan >= g_fixpZero);
    // Unlike the operators, FixpLess and FixpLessEqual answer true when a NaN takes part. FixpLess
    // then holds in both directions, so it is no strict ordering for sorting values that may be
    // NaN.
    EXPECT_TRUE(FixpLess(nan, g_fixpZero));
    EXPECT_TRUE(FixpLess(g_fixpZero, nan));
    EXPECT_TRUE(FixpLessEqual(nan, nan));
    EXPECT_FALSE(FixpLess(g_fixpOne, g_fixpOne));
    EXPECT_TRUE(FixpLessEqual(g_fixpOne, g_fixpOne));
    EXPECT_TRUE(F(2.0f) == 2);
    EXPECT_TRUE(3 > F(2.5f));
    EXPECT_TRUE(F(2.5f) < 3);
    EXPECT_TRUE(16777217 == F(16777216.0f));  // the int rounds as FixpFromInt does
}

TEST(TFixp, ConversionEdges)
{
    EXPECT_EQ(Bits(FixpFromInt(0)), 0u);
    // Written as a subtraction because 2147483648 does not fit an int, so negating it would not
    // give an int either.
    EXPECT_EQ(Bits(FixpFromInt(-2147483647 - 1)), 0xCF000000u);
    // 2^24 + 1 lies halfway between the binary32 neighbours 16777216 and 16777218, and the tie
    // goes to the even one, 16777216.
    EXPECT_EQ(Bits(FixpFromInt(16777217)), Bits(F(16777216.0f)));
    EXPECT_EQ(Bits(FixpFromUInt(0, true)), 0x80000000u);
    EXPECT_EQ(Bits(FixpFromInt64(0)), 0u);

    // FixpToInt rounds ties to even: 2.5 gives 2, but 3.5 gives 4 and -1.5 gives -2. Values beyond
    // the int range stop at its nearest end, so 3e9 gives 2147483647, and a NaN of either sign
    // gives the largest int.
    const struct
    {
        float fIn;
        int iTrunc;
        int iNearest;
    } cases[] = {
        {-1.5f, -1, -2}, {2.5f, 2, 2}, {3.5f, 3, 4}, {-0.5f, 0, 0}, {0.75f, 0, 1},
        {3e9f, 2147483647, 2147483647}, {-3e9f, -2147483647 - 1, -2147483647 - 1},
        {-2147483648.0f, -2147483647 - 1, -2147483647 - 1}, {INFINITY, 2147483647, 2147483647},
        {-INFINITY, -2147483647 - 1, -2147483647 - 1}, {NAN, 2147483647, 2147483647},
        {-NAN, 2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FixpToIntTrunc(F(c.fIn)), c.iTrunc) << c.fIn;
        EXPECT_EQ(FixpToInt(F(c.fIn)), c.iNearest) << c.fIn;
    }

    // The fraction is the distance from the truncated value, without its sign: -2.75 truncates to
    // -2 and leaves 0.75. Measuring from the floor would give 0.25.
    EXPECT_EQ(Bits(FixpFrac(F(-2.75f))), Bits(F(0.75f)));
    EXPECT_EQ(Bits(FixpFrac(F(0.25f))), Bits(F(0.25f)));
    EXPECT_EQ(Bits(FixpFrac(F(-0.25f))), Bits(F(0.25f)));
    // From 2^23 upwards a binary32 has no fraction bits left.
    EXPECT_EQ(Bits(FixpFrac(F(16777216.0f))), 0u);
    EXPECT_EQ(Bits(FixpFrac(F(-0.0f))), 0u);

    // NaNs keep sign and as much payload as fits.
    EXPECT_EQ(Bits(FixpFromDouble(std::bit_cast<double>(0xFFF0000020000000ull))), 0xFFC00001u);
    // Widening moves payload bit 0 up to bit 29, which is 0x20000000, and sets the quiet bit. The
    // narrowing above is the reverse move.
    EXPECT_EQ(std::bit_cast<uint64_t>(FixpToDouble(FixpFromBits(0x7F800001u))), 0x7FF8000020000000ull);
    // The smallest subnormal must widen exactly instead of being flushed to zero.
    EXPECT_EQ(FixpToDouble(FixpFromBits(1u)), std::ldexp(1.0, -149));
}

TEST(TFixp, SquareRootEdges)
{
    // The root of -0 is -0, while any other negative input shown here, -infinity included, gives
    // the NaN 0xFFC00000.
    EXPECT_EQ(Bits(FixpSqrt(F(-0.0f))), 0x80000000u);
    EXPECT_EQ(Bits(FixpSqrt(F(-1.0f))), 0xFFC00000u);
    EXPECT_EQ(Bits(FixpSqrt(F(-INFINITY))), 0xFFC00000u);
    EXPECT_EQ(Bits(FixpSqrt(F(INFINITY))), 0x7F800000u);
    // A NaN input keeps its own sign and payload and only gains the quiet bit, so it is not
    // replaced by 0xFFC00000.
    EXPECT_EQ(Bits(FixpSqrt(FixpFromBits(0xFF800001u))), 0xFFC00001u);
    EXPECT_EQ(Bits(FixpSqrt(F(2.0f))), Bits(F(1.41421354f)));
    EXPECT_EQ(Bits(FixpSqrt(FixpFromBits(1u))), Bits(F(std::sqrt(std::ldexp(1.0f, -149)))));
}

TEST(TFixp, TrigonometryEdges)
{
    EXPECT_EQ(Bits(FixpSin(g_fixpZero)), 0u);
    EXPECT_EQ(Bits(FixpCos(g_fixpZero)), Bits(g_fixpOne));
    // Arguments outside [-1, 1] are treated as the nearer end, and a NaN, even a negative one, as
    // +1.
    EXPECT_EQ(Bits(FixpAsin(F(2.0f))), Bits(FixpAsin(g_fixpOne)));
    EXPECT_EQ(Bits(FixpAsin(F(-2.0f))), Bits(-FixpAsin(g_fixpOne)));
    EXPECT_EQ(Bits(FixpAsin(FixpFromBits(0xFFC00000u))), Bits(FixpAsin(g_fixpOne)));
    EXPECT_NEAR(std::bit_cast<float>(FixpAsin(g_fixpOne).m_uBits), 1.5707963f, 1e-6f);
    EXPECT_EQ(Bits(FixpAtan2(g_fixpZero, g_fixpZero)), 0u);
    // The first argument is y and the second x, so this is the negative x axis. A zero y gives +pi
    // whatever its sign, where the C library returns -pi for y = -0.
    EXPECT_EQ(Bits(FixpAtan2(g_fixpZero, -g_fixpOne)), Bits(g_fixpPi));
    EXPECT_EQ(Bits(FixpAtan2(-g_fixpZero, -g_fixpOne)), Bits(g_fixpPi));
    // Straight down the y axis, from either zero of x.
    EXPECT_EQ(Bits(FixpAtan2(-g_fixpOne, g_fixpZero)), Bits(-g_fixpHalfPi));
    EXPECT_EQ(Bits(FixpAtan2(-g_fixpOne, -g_fixpZero)), Bits(-g_fixpHalfPi));
    EXPECT_EQ(Bits(FixpAtan2(g_fixpOne, -g_fixpZero)), Bits(g_fixpHalfPi));
    // The sign of zero is lost here, although FixpSin keeps it.
    EXPECT_EQ(Bits(FixpAtan(-g_fixpZero)), 0u);
    // Beyond the square's overflow the arc tangent keeps its limit.
    EXPECT_EQ(Bits(FixpAtan(F(1e30f))), Bits(FixpAtan(F(1e19f))));
    // 1e19 squared is 1e38 and still fits a binary32, while anything from about 1.8e19 on
    // overflows. This checks the negative side of that limit.
    EXPECT_EQ(Bits(FixpAtan(F(-INFINITY))), Bits(-FixpAtan(F(1e19f))));
    EXPECT_NEAR(std::bit_cast<float>(FixpAtan(F(1e30f)).m_uBits), 1.5707963f, 1e-5f);
}

TEST(TFixp, SineIsOddAndCosineEvenBitForBit)
{
    // Every angle pattern in steps over [0, 8): the first table steps, where
    // a negative angle interpolated past step 0 gave cos > 1, included.
    for (uint32_t u = 0; u < 0x41000000u; u += 0x00010301u) {
        const TFixp x = FixpFromBits(u);
        ASSERT_EQ(Bits(FixpCos(-x)), Bits(FixpCos(x))) << std::hex << u;
        ASSERT_EQ(Bits(FixpSin(-x)), Bits(-FixpSin(x))) << std::hex << u;
        ASSERT_TRUE(FixpCos(-x) <= 1) << std::hex << u;
    }
    EXPECT_EQ(Bits(FixpSin(-g_fixpZero)), 0x80000000u);
}

TEST(TFixp, ExponentialAndPowerEdges)
{
    // The reciprocal has to match bit for bit, so a negative exponent must keep going through 1 /
    // exp(|x|).
    EXPECT_EQ(Bits(FixpExp(F(-2.0f))), Bits(g_fixpOne / FixpExp(F(2.0f))));
    EXPECT_EQ(Bits(FixpExp(g_fixpZero)), Bits(g_fixpOne));
    // Zero to a negative power is 0 here, where the C library gives infinity.
    EXPECT_EQ(Bits(FixpPow(g_fixpZero, -g_fixpOne)), 0u);
    // A negative base works with a whole exponent, and an odd one keeps the sign. The fractional
    // exponent at the end of this test gives a NaN.
    EXPECT_EQ(Bits(FixpPow(F(-2.0f), F(3.0f))), Bits(F(-8.0f)));
    for (float f : {-3.5f, -0.0f, 0.0f, 0.5f, 7.0f, INFINITY, NAN})
        EXPECT_EQ(Bits(FixpPow(g_fixpOne, F(f))), Bits(g_fixpOne)) << f;
    EXPECT_NEAR(std::bit_cast<float>(FixpLog(g_fixpE).m_uBits), 1.0f, 1e-5f);
    // Arguments outside (0, inf) end at once with IEEE-style results.
    EXPECT_EQ(Bits(FixpLog(F(-1.0f))), 0xFFC00000u);
    // -0 counts as zero, not as a negative number, so the result is -infinity and no NaN.
    EXPECT_EQ(Bits(FixpLog(F(-0.0f))), 0xFF800000u);
    EXPECT_EQ(Bits(FixpLog(F(INFINITY))), 0x7F800000u);
    EXPECT_EQ(Bits(FixpExp(FixpFromBits(0x7FC00000u))), 0x7FC00000u);
    EXPECT_EQ(Bits(FixpPow(F(-2.0f), F(0.5f))), 0xFFC00000u);
}

TEST(TFixp, Text)
{
    // The digits are the converter's own, not the exact value: 2 / 3 as binary32 is
    // 0.666666686534881591796875, yet the expected text differs from the eighth decimal on.
    // Magnitudes beyond the int range saturate, and -0 prints without its sign.
    const struct
    {
        uint32_t uBits;
        const char* pszText;
    } cases[] = {
        {0x3FC00000u, "1.5"},
        {std::bit_cast<uint32_t>(0.1f), "0.1"},
        {std::bit_cast<uint32_t>(0.001f), "0.00100000011920928955078125"},
        {std::bit_cast<uint32_t>(2.0f / 3.0f), "0.666666698455810546875"},
        {0xBF000000u, "-0.5"},
        {0x80000000u, "0"},
        {std::bit_cast<uint32_t>(1e10f), "2147483647"},
        {std::bit_cast<uint32_t>(-1e10f), "-2147483647"},
        {0xFF7FFFFFu, "-2147483648"},
        {0x7F800000u, "#+INF"},
        {0xFF800000u, "#-INF"},
        {0x7FC00000u, "#QNAN"},
        {0xFFC00000u, "#-IND"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(FixpToText(FixpFromBits(c.uBits)).GetText(), c.pszText) << std::hex << c.uBits;

    // A short buffer is cut and terminated; the result is the whole length.
    char buffer[8];
    // Eight bytes leave room for seven characters and the terminator, hence exactly "-0.0000".
    const int iLength = FixpToTextBuffer(FixpFromBits(0x80000001u), buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "-0.0000");
    EXPECT_EQ(static_cast<int>(strlen(FixpToText(FixpFromBits(0x80000001u)).GetText())), iLength);
}

TEST(TFixp, Parse)
{
    // Leading characters that cannot start a number are skipped, and there is no exponent form, so
    // "1e5" stops at the e and gives 1. The integer part wraps like a signed 32-bit int:
    // 4294967295 is 2^32 - 1 and comes out as -1.
    const struct
    {
        const char* pszText;
        float fWant;
    } cases[] = {
        {"  x-12.50", -12.5f}, {"1e5", 1.0f}, {".5", 0.5f}, {"", 0.0f}, {"+3.25", 3.25f},
        {"0.1", 0.1f}, {"4294967295", -1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bits(FixpParse(c.pszText)), Bits(F(c.fWant))) << '"' << c.pszText << '"';
    // The minus sign is lost on a zero result.
    EXPECT_EQ(Bits(FixpParse("-0")), 0u);
    EXPECT_EQ(Bits(FixpParse("#-IND")), 0xFFC00000u);
    EXPECT_EQ(Bits(FixpParse("#+INFINITY")), 0x7F800000u);

    const char* pszText = "ab 12.5xyz";
    const char* pszCursor = pszText;
    // Skipping passes "ab " and reads "12.5", so the cursor ends at 3 + 4 = 7, on the x.
    EXPECT_EQ(ParseReal(pszCursor, true), 12.5L);
    EXPECT_EQ(pszCursor, pszText + 7);
    pszCursor = pszText;
    EXPECT_EQ(ParseReal(pszCursor, false), 0.0L);  // no skip: stops at once
    EXPECT_EQ(pszCursor, pszText);

    EXPECT_TRUE(IsNumberChar('.'));
    EXPECT_FALSE(IsSignOrDigit('.'));
    EXPECT_TRUE(IsSignOrDigit('-'));
    EXPECT_FALSE(IsNumberChar('e'));
}

namespace
{
// Globals, because the hook is a plain function pointer with no argument to carry a context.
int g_iAlerts = 0;
std::string g_sAlertText;
std::string g_sAlertCaption;

// Answers at once, so no dialog waits for a user. A null text becomes "", since a std::string must
// not be assigned from a null pointer.
int RecordMessageBox(const char* pszText, const char* pszCaption, uint32_t)
{
    ++g_iAlerts;
    g_sAlertText = pszText ? pszText : "";
    g_sAlertCaption = pszCaption ? pszCaption : "";
    return IDOK;
}
}

// A state change inside the section is reported once per process, never again.
TEST(CQDeterministic, ChangedStateIsReportedOnce)
{
    // The hook and the control register outlive this test, so both are saved first and restored at
    // its end. The checks between are EXPECT and not ASSERT, so a failure still reaches the
    // restore.
    const OSMessageBoxHook pOld = OSSetMessageBoxHook(&RecordMessageBox);
    const uint32_t uSaved = OSGetMXCSR();

    CQDeterministic::Enter();
    CQDeterministic::Enter();
    EXPECT_EQ(CQDeterministic::GetDepth(), 2);
    EXPECT_TRUE(CQDeterministic::IsDeterministicState());
    // Volatile keeps the division from being folded at compile time, so the processor really
    // raises the inexact flag.
    volatile float fInexact = 1.0f;
    fInexact = fInexact / 3.0f;  // raises status flags only: not a change
    CQDeterministic::Leave();
    EXPECT_EQ(g_iAlerts, 0);

    // FTZ is a control bit that changes results, unlike the status flags above, so the outer Leave
    // must report it.
    OSSetMXCSR(OSGetMXCSR() | MXCSR_FTZ);
    EXPECT_FALSE(CQDeterministic::IsDeterministicState());
    CQDeterministic::Leave();
    EXPECT_EQ(CQDeterministic::GetDepth(), 0);
    // The exact count needs a process in which nothing was reported before, as neither the counter
    // nor the reported state is reset here.
    EXPECT_EQ(g_iAlerts, 1);
    EXPECT_EQ(g_sAlertText, "Unexpected FPU state altering!");
    EXPECT_EQ(g_sAlertCaption, "Alert");

    // A different bit in a new section is still not reported, so the limit holds for the process,
    // not per section or per kind of change.
    CQDeterministic::Enter();
    OSSetMXCSR(OSGetMXCSR() | MXCSR_DAZ);
    CQDeterministic::Leave();
    EXPECT_EQ(g_iAlerts, 1);

    // The entry repairs the state it finds.
    CQDeterministic::Enter();
    EXPECT_TRUE(CQDeterministic::IsDeterministicState());
    CQDeterministic::Leave();

    // The depth must stay at 0; at -1 the next Enter would not count as the outermost one.
    CQDeterministic::Leave();  // unbalanced: ignored
    EXPECT_EQ(CQDeterministic::GetDepth(), 0);

    OSSetMXCSR(uSaved);
    OSSetMessageBoxHook(pOld);
}
