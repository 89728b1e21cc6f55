#include "library/script/ScriptNumber.h"
#include "library/script/ScriptNumberDecimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// One sixty-fourth of the bit patterns (by the top six bits) per case, so
// the slices run side by side.
class ScriptNumberSliceTest : public ::testing::TestWithParam<uint32_t>
{
};

// Every 61st pattern by default (61 is odd, so each slice still meets every
// residue of the low mantissa bits and every exponent); every pattern when
// QUANDOR_EXHAUSTIVE_FLOATS is set, which CI's exhaustive stage does on the
// Release build (minutes of processor time). Under the sanitizers the
// instrumented loop is several times slower and stays at 61.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

uint32_t PatternStep()
{
    const char* pszExhaustive = std::getenv("QUANDOR_EXHAUSTIVE_FLOATS");
    return !SANITIZED && pszExhaustive != nullptr && *pszExhaustive != '\0' ? 1u : 61u;
}

bool IsNaNBits(uint32_t u)
{
    return (u & 0x7F800000u) == 0x7F800000u && (u & 0x007FFFFFu) != 0;
}
}

TEST_P(ScriptNumberSliceTest, EveryFloatGoesOutAndBackWithItsBits)
{
    const uint32_t uFirst = GetParam() << 26;
    const uint32_t uLast = uFirst + 0x03FFFFFFu;
    const uint32_t uStep = PatternStep();
    uint32_t nFailures = 0;
    uint32_t uFirstFailure = 0;
    for (uint32_t u = uFirst;; u = (uLast - u < uStep) ? uLast : u + uStep)
    {
        if (!IsNaNBits(u))
        {
            const double d = FixpToScriptNumber(TFixp{u});
            if (ScriptNumberToFixp(d).m_uBits != u)
            {
                if (nFailures++ == 0)
                    uFirstFailure = u;
            }
        }
        if (u == uLast)
            break;
    }
    EXPECT_EQ(nFailures, 0u) << "first failing pattern 0x" << std::hex << uFirstFailure;
}

INSTANTIATE_TEST_SUITE_P(AllPatterns, ScriptNumberSliceTest, ::testing::Range(0u, 64u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             char acName[32];
                             std::snprintf(acName, sizeof acName, "Top%02X", info.param);
                             return std::string(acName);
                         });

TEST(ScriptNumber, OutGivesTheDoubleOfTheShortestDecimal)
{
    struct TCase
    {
        float f;
        double d;
    };
    const TCase aCases[] = {
        {0.1f, 0.1}, {1.5f, 1.5}, {-2.75f, -2.75}, {3.4028235e38f, 3.4028235e38}, {1e-45f, 1e-45},
        {16777216.0f, 16777216.0}, {0.3f, 0.3}, {123456.79f, 123456.79},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(FloatToScriptNumber(c.f), c.d) << c.f;
    EXPECT_EQ(std::bit_cast<uint64_t>(FloatToScriptNumber(-0.0f)), std::bit_cast<uint64_t>(-0.0));
    // The shortest decimal of these lies so near a midpoint between two
    // floats that its own double rounds to the neighbour.
    for (uint32_t u : {0x15AE43FDu, 0x95AE43FDu})
        EXPECT_EQ(ScriptNumberToFixp(FixpToScriptNumber(TFixp{u})).m_uBits, u) << std::hex << u;
    EXPECT_EQ(ScriptNumberToFixp(0.1).m_uBits, 0x3DCCCCCDu);
    EXPECT_EQ(ScriptNumberToFixp(1e300).m_uBits, 0x7F800000u);
    EXPECT_EQ(ScriptNumberToInt(16777217.0), 16777217);
    EXPECT_EQ(ScriptNumberToInt(-2.9), -2);
    EXPECT_EQ(ScriptNumberToInt(1e20), 2147483647);
    EXPECT_EQ(ScriptNumberToInt(-1e20), -2147483647 - 1);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

namespace
{
// The decimal digits * 10^exp as text, for the C library to read.
double ReadDecimal(uint64_t uDigits, int iExp10)
{
    char acText[48];
    std::snprintf(acText, sizeof acText, "%llue%d", static_cast<unsigned long long>(uDigits), iExp10);
    return std::strtod(acText, nullptr);
}
}

TEST(ScriptNumberDecimal, NearestDoubleMatchesTheCLibrary)
{
    struct TCase
    {
        uint64_t uDigits;
        int iExp10;
    };
    // Powers of ten at both table ends, the float range's ends, doubles'
    // ties at 2^53 (ties go to even), and long whole numbers.
    const TCase aCases[] = {
        {1, -1}, {1, -54}, {4294967295u, -54}, {1, -45}, {14, -46}, {117549435, -46}, {34028235, 31},
        {9007199254740993ull, 0}, {9007199254740995ull, 0}, {18446744073709551615ull, 0}, {1, 38}, {3, 38},
        {123456789, -9}, {5, -1}, {1234567823360ull, 0}, {999999999, -13},
    };
    for (const TCase& c : aCases) {
        double d = 0.0;
        ASSERT_TRUE(NearestDoubleOfDecimal(c.uDigits, c.iExp10, &d)) << c.uDigits << "e" << c.iExp10;
        EXPECT_EQ(std::bit_cast<uint64_t>(d), std::bit_cast<uint64_t>(ReadDecimal(c.uDigits, c.iExp10)))
            << c.uDigits << "e" << c.iExp10;
    }
    // Nine digits at every power of ten the floats reach.
    uint32_t uState = 12345u;
    for (int iExp10 = -54; iExp10 <= 30; ++iExp10) {
        for (int i = 0; i < 200; ++i) {
            uState = uState * 1664525u + 1013904223u;
            const uint64_t uDigits = 1 + uState % 999999999u;
            double d = 0.0;
            if (NearestDoubleOfDecimal(uDigits, iExp10, &d)) {
                EXPECT_EQ(std::bit_cast<uint64_t>(d), std::bit_cast<uint64_t>(ReadDecimal(uDigits, iExp10)))
                    << uDigits << "e" << iExp10;
            }
        }
    }
    // Outside the tables, and no digits.
    double d = 0.0;
    EXPECT_FALSE(NearestDoubleOfDecimal(1, -55, &d));
    EXPECT_FALSE(NearestDoubleOfDecimal(1, 39, &d));
    EXPECT_FALSE(NearestDoubleOfDecimal(0, 0, &d));
    EXPECT_FALSE(NearestDoubleOfDecimal(4294967296ull, -1, &d));
    EXPECT_FALSE(NearestDoubleOfDecimal(18446744073709551615ull, 38, &d));
}

TEST(ScriptNumberDecimal, ShortestDecimalIsTheOneToCharsWrites)
{
    struct TCase
    {
        float f;
        uint64_t uDigits;
        int iExp10;
    };
    // Worked by hand: the shortest digits that read back, the nearest of
    // several, the smaller gap below a power of two, and whole numbers the
    // plain form writes in full (as long as, or shorter than, d.ddde+XX).
    const TCase aCases[] = {
        {0.1f, 1, -1}, {0.3f, 3, -1}, {1e-45f, 1, -45}, {3.4028235e38f, 34028235, 31},
        {1.1754944e-38f, 11754944, -45}, {123456792.0f, 123456792, 0}, {1234567823360.0f, 1234567823360ull, 0},
        {3e10f, 3, 10}, {33554432.0f, 33554432, 0}, {0.5f, 5, -1}, {1e13f, 1, 13}, {9.999999e14f, 9999999, 8},
        {16777218.0f, 16777218, 0}, {1.5e-5f, 15, -6},
    };
    for (const TCase& c : aCases) {
        uint64_t uDigits = 0;
        int iExp10 = 0;
        ASSERT_TRUE(ShortestDecimalOfFloat(std::bit_cast<uint32_t>(c.f), &uDigits, &iExp10)) << c.f;
        EXPECT_EQ(ReadDecimal(uDigits, iExp10), ReadDecimal(c.uDigits, c.iExp10)) << c.f;
    }
    // Against the C++ library's own text over patterns spread through every
    // binade (a prime stride), compared as the doubles the C library reads:
    // two decimals this short never share a double.
    for (uint32_t u = 1; u < 0x7F800000u; u += 65521u) {
        char acText[32];
        const std::to_chars_result written = std::to_chars(acText, acText + sizeof acText, std::bit_cast<float>(u));
        *written.ptr = '\0';
        uint64_t uDigits = 0;
        int iExp10 = 0;
        ASSERT_TRUE(ShortestDecimalOfFloat(u, &uDigits, &iExp10)) << std::hex << u;
        EXPECT_EQ(ReadDecimal(uDigits, iExp10), std::strtod(acText, nullptr)) << acText;
    }
    uint64_t uDigits = 0;
    int iExp10 = 0;
    for (uint32_t u : {0u, 0x80000000u, 0xBF800000u, 0x7F800000u, 0x7FC00000u})
        EXPECT_FALSE(ShortestDecimalOfFloat(u, &uDigits, &iExp10)) << std::hex << u;
}
