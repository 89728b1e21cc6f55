#include "library/script/ScriptNumber.h"

#include <gtest/gtest.h>

#include <clocale>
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
