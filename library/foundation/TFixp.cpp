// Integer conversions and the square root of the deterministic float. The
// conversions are built from the bits, rounded to nearest with ties to even
// and gradual underflow; the square root is the unit's own, correctly rounded.
#include "library/foundation/TFixp.h"

#include <climits>
#include <xmmintrin.h>

// Constant-initialised, so they are valid before any dynamic initialiser runs.
const TFixp g_fixpZero = {0x00000000u};
const TFixp g_fixpOne = {0x3F800000u};
const TFixp g_fixpTwo = {0x40000000u};
const TFixp g_fixpHalf = {0x3F000000u};
const TFixp g_fixpPi = {0x40490FDBu};
const TFixp g_fixpHalfPi = {0x3FC90FDBu};
const TFixp g_fixpE = {0x402DF854u};
const TFixp g_fixpEpsilon = {0x3727C5ACu};

namespace
{
constexpr uint32_t SIGN_BIT = 0x80000000u;
constexpr uint32_t EXP_MASK = 0x7F800000u;
constexpr uint32_t FRAC_MASK = 0x007FFFFFu;
constexpr uint32_t QUIET_BIT = 0x00400000u;
constexpr uint32_t DEFAULT_NAN = 0xFFC00000u;

bool IsNaNBits(uint32_t u)
{
    return (u & ~SIGN_BIT) > EXP_MASK;
}

// Rounds (-1)^bNegative * uSig * 2^iExp2 to binary32: overflow gives infinity,
// small values underflow gradually. A caller that knows of nonzero bits below
// uSig ORs them into bit 0, which must then lie at least two bits below the
// last kept bit.
TFixp RoundPack(bool bNegative, int iExp2, uint64_t uSig)
{
    const uint32_t uSign = bNegative ? SIGN_BIT : 0u;
    if (uSig == 0)
        return TFixp{uSign};
    const int iLead = __builtin_clzll(uSig);
    uSig <<= iLead;
    // The value is 1.f * 2^iExp with the leading one at bit 63.
    const int iExp = iExp2 - iLead + 63;
    if (iExp > 127)
        return TFixp{uSign | EXP_MASK};

    int iShift = 40;  // keeps 24 bits
    if (iExp < -126)
        iShift += -126 - iExp;  // subnormal: fewer bits survive
    if (iShift > 64)
        return TFixp{uSign};  // below half the smallest subnormal
    uint64_t uKept;
    uint64_t uRest;
    uint64_t uHalf;
    if (iShift == 64) {
        uKept = 0;
        uRest = uSig;
        uHalf = 1ull << 63;
    } else {
        uKept = uSig >> iShift;
        uRest = uSig & ((1ull << iShift) - 1);
        uHalf = 1ull << (iShift - 1);
    }
    if (uRest > uHalf || (uRest == uHalf && (uKept & 1)))
        ++uKept;

    if (iExp < -126)  // a carry into bit 23 makes the smallest normal by itself
        return TFixp{uSign | static_cast<uint32_t>(uKept)};
    int iBiased = iExp + 127;
    if (uKept == (1ull << 24)) {
        uKept >>= 1;
        ++iBiased;
        if (iBiased >= 255)
            return TFixp{uSign | EXP_MASK};
    }
    return TFixp{uSign | (static_cast<uint32_t>(iBiased) << 23) | (static_cast<uint32_t>(uKept) & FRAC_MASK)};
}

// Splits a finite nonzero value into significand (leading one at bit 23) and
// the power of two of its last bit.
void Unpack(uint32_t u, uint32_t& uSig, int& iExp2)
{
    const uint32_t uExpField = (u & EXP_MASK) >> 23;
    uSig = u & FRAC_MASK;
    if (uExpField == 0) {
        const int iLead = __builtin_clz(uSig) - 8;
        uSig <<= iLead;
        iExp2 = -149 - iLead;
    } else {
        uSig |= 1u << 23;
        iExp2 = static_cast<int>(uExpField) - 150;
    }
}
}

TFixp FixpFromInt(int iValue)
{
    const bool bNegative = iValue < 0;
    const uint32_t uMagnitude = bNegative ? 0u - static_cast<uint32_t>(iValue) : static_cast<uint32_t>(iValue);
    return RoundPack(bNegative, 0, uMagnitude);
}

TFixp FixpFromUInt(uint32_t uMagnitude, bool bNegative)
{
    return RoundPack(bNegative, 0, uMagnitude);
}

TFixp FixpFromInt64(int64_t iValue)
{
    const bool bNegative = iValue < 0;
    const uint64_t uMagnitude = bNegative ? 0ull - static_cast<uint64_t>(iValue) : static_cast<uint64_t>(iValue);
    return RoundPack(bNegative, 0, uMagnitude);
}

TFixp FixpFromDouble(double dValue)
{
    const uint64_t u = std::bit_cast<uint64_t>(dValue);
    const bool bNegative = (u >> 63) != 0;
    const uint32_t uSign = bNegative ? SIGN_BIT : 0u;
    const int iExpField = static_cast<int>((u >> 52) & 0x7FF);
    const uint64_t uFrac = u & ((1ull << 52) - 1);
    if (iExpField == 0x7FF) {
        if (uFrac == 0)
            return TFixp{uSign | EXP_MASK};
        return TFixp{uSign | EXP_MASK | QUIET_BIT | static_cast<uint32_t>(uFrac >> 29)};
    }
    if (iExpField == 0)
        return RoundPack(bNegative, -1074, uFrac);
    return RoundPack(bNegative, iExpField - 1075, uFrac | (1ull << 52));
}

double FixpToDouble(TFixp x)
{
    const uint32_t u = x.m_uBits;
    const uint64_t uSign = static_cast<uint64_t>(u & SIGN_BIT) << 32;
    const uint32_t uExpField = (u & EXP_MASK) >> 23;
    const uint64_t uFrac = u & FRAC_MASK;
    if (uExpField == 0xFF) {
        if (uFrac == 0)
            return std::bit_cast<double>(uSign | (0x7FFull << 52));
        return std::bit_cast<double>(uSign | (0x7FFull << 52) | (1ull << 51) | (uFrac << 29));
    }
    if ((u & ~SIGN_BIT) == 0)
        return std::bit_cast<double>(uSign);
    uint32_t uSig;
    int iExp2;
    Unpack(u, uSig, iExp2);
    // uSig has its leading one at bit 23: value = 1.f * 2^(iExp2 + 23).
    const uint64_t uBiased = static_cast<uint64_t>(iExp2 + 23 + 1023);
    const uint64_t uMant = (static_cast<uint64_t>(uSig) << 29) & ((1ull << 52) - 1);
    return std::bit_cast<double>(uSign | (uBiased << 52) | uMant);
}

int FixpToIntTrunc(TFixp x)
{
    const uint32_t u = x.m_uBits;
    if (IsNaNBits(u))
        return INT_MAX;
    const bool bNegative = (u & SIGN_BIT) != 0;
    const int iExp = static_cast<int>((u & EXP_MASK) >> 23) - 127;
    if (iExp < 0)
        return 0;
    if (iExp >= 31)
        return bNegative ? INT_MIN : INT_MAX;
    const uint32_t uSig = (u & FRAC_MASK) | (1u << 23);
    const uint32_t uMag = iExp >= 23 ? uSig << (iExp - 23) : uSig >> (23 - iExp);
    return bNegative ? static_cast<int>(0u - uMag) : static_cast<int>(uMag);
}

int FixpToInt(TFixp x)
{
    const uint32_t u = x.m_uBits;
    if (IsNaNBits(u))
        return INT_MAX;
    const bool bNegative = (u & SIGN_BIT) != 0;
    const int iExp = static_cast<int>((u & EXP_MASK) >> 23) - 127;
    if (iExp < -1)
        return 0;  // below one half
    if (iExp >= 31)
        return bNegative ? INT_MIN : INT_MAX;
    const uint32_t uSig = (u & FRAC_MASK) | (1u << 23);
    uint32_t uMag;
    if (iExp >= 23) {
        uMag = uSig << (iExp - 23);
    } else {
        const int iShift = 23 - iExp;
        uMag = uSig >> iShift;
        const uint32_t uRest = uSig & ((1u << iShift) - 1);
        const uint32_t uHalf = 1u << (iShift - 1);
        if (uRest > uHalf || (uRest == uHalf && (uMag & 1)))
            ++uMag;
    }
    return bNegative ? static_cast<int>(0u - uMag) : static_cast<int>(uMag);
}

TFixp FixpFrac(TFixp x)
{
    const uint32_t u = x.m_uBits;
    if (IsNaNBits(u))
        return TFixp{(u & ~SIGN_BIT) | QUIET_BIT};
    const int iExp = static_cast<int>((u & EXP_MASK) >> 23) - 127;
    if (iExp < 0)
        return TFixp{u & ~SIGN_BIT};
    if (iExp >= 23)
        return g_fixpZero;  // integers and infinities
    const uint32_t uSig = (u & FRAC_MASK) | (1u << 23);
    const uint32_t uFracBits = uSig & ((1u << (23 - iExp)) - 1);
    return RoundPack(false, iExp - 23, uFracBits);
}

TFixp FixpMulInt(int iFactor, TFixp x)
{
    return x * FixpFromInt(iFactor);
}

TFixp FixpSqrt(TFixp x)
{
    const uint32_t u = x.m_uBits;
    // Positive finite values, subnormals included: the unit's binary32 root is
    // correctly rounded in the floating-point state logic code runs in (round
    // to nearest, no denormals-are-zero), the same state + - * / rely on.
    if (u - 1u < EXP_MASK - 1u) [[likely]]
        return FixpDetail::FromFloat(_mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(FixpDetail::ToFloat(x)))));
    if ((u & ~SIGN_BIT) == 0 || u == EXP_MASK)
        return x;
    if (IsNaNBits(u))
        return TFixp{u | QUIET_BIT};
    return TFixp{DEFAULT_NAN};
}
