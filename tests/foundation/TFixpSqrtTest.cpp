// The square root against the integer routine it replaced: a 64-bit integer
// root of the scaled significand, rounded by hand. Kept here as the reference,
// so that every bit the hardware root gives is checked against it.
#include "library/foundation/TFixp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
constexpr uint32_t SIGN_BIT = 0x80000000u;
constexpr uint32_t EXP_MASK = 0x7F800000u;
constexpr uint32_t FRAC_MASK = 0x007FFFFFu;

uint32_t ReferenceSqrtBits(uint32_t u)
{
    if ((u & ~SIGN_BIT) == 0)
        return u;
    if ((u & ~SIGN_BIT) > EXP_MASK)
        return u | 0x00400000u;
    if (u & SIGN_BIT)
        return 0xFFC00000u;
    if (u == EXP_MASK)
        return u;
    // Significand with its leading one at bit 23, and the power of its last bit.
    uint32_t uSig = u & FRAC_MASK;
    int iExp2;
    if ((u & EXP_MASK) == 0) {
        const int iLead = __builtin_clz(uSig) - 8;
        uSig <<= iLead;
        iExp2 = -149 - iLead;
    } else {
        uSig |= 1u << 23;
        iExp2 = static_cast<int>(u >> 23) - 150;
    }
    uint64_t uRadicand = uSig;
    if (iExp2 & 1) {
        uRadicand <<= 1;
        --iExp2;
    }
    uRadicand <<= 26;
    iExp2 -= 26;
    uint64_t uRoot = static_cast<uint64_t>(std::sqrt(static_cast<double>(uRadicand)));
    while (uRoot * uRoot > uRadicand)
        --uRoot;
    while ((uRoot + 1) * (uRoot + 1) <= uRadicand)
        ++uRoot;
    // Round (uRoot.sticky) * 2^(iExp2/2 - 1) to 24 bits, ties to even. The
    // root of a positive finite binary32 value is always a normal number.
    uint64_t uValue = (uRoot << 1) | (uRoot * uRoot != uRadicand ? 1u : 0u);
    const int iLead = __builtin_clzll(uValue);
    uValue <<= iLead;
    int iBiased = iExp2 / 2 - 1 - iLead + 63 + 127;
    uint64_t uKept = uValue >> 40;
    const uint64_t uRest = uValue & ((1ull << 40) - 1);
    if (uRest > (1ull << 39) || (uRest == (1ull << 39) && (uKept & 1)))
        ++uKept;
    if (uKept == (1ull << 24)) {
        uKept >>= 1;
        ++iBiased;
    }
    return (static_cast<uint32_t>(iBiased) << 23) | (static_cast<uint32_t>(uKept) & FRAC_MASK);
}

// Counts the inputs of [uFirst, uLast] (every uStep-th) whose root differs
// from the reference, and reports the first.
uint64_t Mismatches(uint32_t uFirst, uint32_t uLast, uint32_t uStep)
{
    uint64_t uBad = 0;
    for (uint64_t u = uFirst; u <= uLast; u += uStep) {
        const uint32_t uGot = FixpSqrt(FixpFromBits(static_cast<uint32_t>(u))).m_uBits;
        const uint32_t uWant = ReferenceSqrtBits(static_cast<uint32_t>(u));
        if (uGot != uWant && uBad++ == 0)
            ADD_FAILURE() << std::hex << "input 0x" << u << ": 0x" << uGot << ", reference 0x" << uWant;
    }
    return uBad;
}
}

// A root of m * 2^(2k) is the root of m shifted by k, so the two binades
// [1, 2) and [2, 4) hold every significand the hardware rounds; the rest of
// the range checks the exponent handling.
TEST(FixpSqrt, EverySignificandOfBothExponentParitiesMatchesTheIntegerRoot)
{
    EXPECT_EQ(Mismatches(0x3F800000u, 0x407FFFFFu, 1), 0u);
}

TEST(FixpSqrt, PositiveFiniteRangeMatchesTheIntegerRoot)
{
    struct Span
    {
        uint32_t uFirst, uLast, uStep;
    };
    const Span spans[] = {
        {0x00000001u, 0x00010000u, 1},    // the smallest subnormals
        {0x00010001u, 0x007FFFFFu, 61},   // the other subnormals
        {0x00800000u, 0x0100FFFFu, 1},    // the smallest normals, both parities
        {0x00800000u, 0x7F7FFFFFu, 251},  // all exponents
        {0x7F000000u, 0x7F7FFFFFu, 7},    // the largest binade
    };
    for (const Span& s : spans)
        EXPECT_EQ(Mismatches(s.uFirst, s.uLast, s.uStep), 0u) << std::hex << s.uFirst << "-" << s.uLast;
}

TEST(FixpSqrt, SpecialInputsKeepTheirFixedResults)
{
    struct Case
    {
        uint32_t uIn, uOut;
    };
    const Case cases[] = {
        {0x00000000u, 0x00000000u},  // +0
        {0x80000000u, 0x80000000u},  // -0
        {0x7F800000u, 0x7F800000u},  // +inf
        {0xFF800000u, 0xFFC00000u},  // -inf
        {0xBF800000u, 0xFFC00000u},  // -1
        {0x80000001u, 0xFFC00000u},  // negative subnormal
        {0xFF7FFFFFu, 0xFFC00000u},  // most negative finite
        {0x7FC00000u, 0x7FC00000u},  // quiet NaN
        {0x7F800001u, 0x7FC00001u},  // signalling NaN, quietened
        {0x7FBFFFFFu, 0x7FFFFFFFu},
        {0xFF800001u, 0xFFC00001u},  // negative NaNs keep their sign
        {0xFFC00000u, 0xFFC00000u},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x3F800000u, 0x3F800000u},  // 1
        {0x40800000u, 0x40000000u},  // 4
        {0x00000001u, 0x1A3504F3u},  // smallest subnormal: 2^-74.5
        {0x7F7FFFFFu, 0x5F7FFFFFu},  // largest finite
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixpSqrt(FixpFromBits(c.uIn)).m_uBits, c.uOut) << std::hex << c.uIn;
        EXPECT_EQ(ReferenceSqrtBits(c.uIn), c.uOut) << std::hex << c.uIn;
    }
    // Every NaN pattern.
    EXPECT_EQ(Mismatches(0x7F800001u, 0x7FFFFFFFu, 3), 0u);
    EXPECT_EQ(Mismatches(0xFF800001u, 0xFFFFFFFFu, 3), 0u);
    // Negative values.
    EXPECT_EQ(Mismatches(0x80000001u, 0xFF800000u, 4093), 0u);
}
