#include "library/script/ScriptNumberDecimal.h"

#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace
{
using TUInt128 = unsigned __int128;

constexpr int MAX_NEGATIVE_POWER = 54;  // 5^54 < 2^126, so the division below cannot overflow
constexpr int MAX_POSITIVE_POWER = 38;  // 10^38 < 2^127

// floor(2^S / 5^k) with S chosen to put its leading one at bit 127, and that S.
struct TReciprocal
{
    TUInt128 uValue;
    int iShift;
};

constexpr int BitLength(TUInt128 u)
{
    int n = 0;
    for (; u != 0; u >>= 1)
        ++n;
    return n;
}

constexpr std::array<TReciprocal, MAX_NEGATIVE_POWER + 1> MakeReciprocals()
{
    std::array<TReciprocal, MAX_NEGATIVE_POWER + 1> a{};
    TUInt128 uPower = 1;
    for (int k = 0; k <= MAX_NEGATIVE_POWER; ++k, uPower *= 5) {
        // 5^k lies in [2^(L-1), 2^L), so 2^(127+L) / 5^k lies in (2^127, 2^128).
        const int iShift = 127 + BitLength(uPower);
        TUInt128 uRest = 0;
        TUInt128 uQuotient = 0;
        for (int i = iShift; i >= 0; --i) {
            uRest = (uRest << 1) | (i == iShift ? 1u : 0u);
            uQuotient <<= 1;
            if (uRest >= uPower) {
                uRest -= uPower;
                uQuotient |= 1;
            }
        }
        a[static_cast<size_t>(k)] = {k == 0 ? TUInt128{1} << 127 : uQuotient, k == 0 ? 127 : iShift};
    }
    return a;
}

constexpr std::array<TReciprocal, MAX_NEGATIVE_POWER + 1> RECIPROCALS_OF_FIVE = MakeReciprocals();

constexpr std::array<TUInt128, MAX_POSITIVE_POWER + 1> MakePowersOfTen()
{
    std::array<TUInt128, MAX_POSITIVE_POWER + 1> a{};
    TUInt128 uPower = 1;
    for (size_t i = 0; i < a.size(); ++i, uPower *= 10)
        a[i] = uPower;
    return a;
}

constexpr std::array<TUInt128, MAX_POSITIVE_POWER + 1> POWERS_OF_TEN = MakePowersOfTen();

constexpr std::array<TUInt128, MAX_NEGATIVE_POWER + 1> MakePowersOfFive()
{
    std::array<TUInt128, MAX_NEGATIVE_POWER + 1> a{};
    TUInt128 uPower = 1;
    for (size_t i = 0; i < a.size(); ++i, uPower *= 5)
        a[i] = uPower;
    return a;
}

constexpr std::array<TUInt128, MAX_NEGATIVE_POWER + 1> FIVE_POWERS = MakePowersOfFive();

int BitLength128(TUInt128 u)
{
    const uint64_t uHigh = static_cast<uint64_t>(u >> 64);
    if (uHigh != 0)
        return 128 - __builtin_clzll(uHigh);
    const uint64_t uLow = static_cast<uint64_t>(u);
    return uLow == 0 ? 0 : 64 - __builtin_clzll(uLow);
}

// Nearest double (ties to even) of (uValue + e) * 2^iExp2, where e lies in
// (0, 1) when bSticky and is 0 otherwise; uValue > 0, and the result is a
// normal double (the callers' range is far inside it).
double RoundToDouble(TUInt128 uValue, bool bSticky, int iExp2)
{
    const int n = BitLength128(uValue);
    uint64_t uKept;
    if (n <= 53) {
        // Only exact values come here (bSticky is set only with wide values).
        uKept = static_cast<uint64_t>(uValue) << (53 - n);
        iExp2 -= 53 - n;
    } else {
        const int iShift = n - 53;
        uKept = static_cast<uint64_t>(uValue >> iShift);
        const TUInt128 uRest = uValue & ((TUInt128{1} << iShift) - 1);
        const TUInt128 uHalf = TUInt128{1} << (iShift - 1);
        if (uRest > uHalf || (uRest == uHalf && (bSticky || (uKept & 1))))
            ++uKept;
        iExp2 += iShift;
        if (uKept == (1ull << 53)) {
            uKept >>= 1;
            ++iExp2;
        }
    }
    // uKept * 2^iExp2 with the leading one of uKept at bit 52.
    const uint64_t uBiased = static_cast<uint64_t>(iExp2 + 52 + 1023);
    return std::bit_cast<double>((uBiased << 52) | (uKept & ((1ull << 52) - 1)));
}

// 2x at one power of ten, x one end of the rounding interval or the value
// itself: the floor of 2x and whether 2x is exactly that integer. The floor
// of x is then the half of it, and its fraction is at least one half where
// it is odd.
struct TScaledTwice
{
    uint64_t uFloor;
    bool bExact;

    uint64_t Floor() const
    {
        return uFloor >> 1;
    }
    bool IsInteger() const
    {
        return bExact && (uFloor & 1) == 0;
    }
    // The same quantity at the next power of ten up.
    TScaledTwice Tenth() const
    {
        return {uFloor / 10, bExact && uFloor % 10 == 0};
    }
};

// floor(uNumerator / uDivisor) as a scaled quantity, false where it does not
// fit 32 bits. The quotient is estimated in double precision (off by less
// than one whatever the rounding mode) and set right by the exact remainder,
// which is far cheaper than a 128-bit division.
bool ScaleByDivision(TUInt128 uNumerator, TUInt128 uDivisor, TScaledTwice* pScaled)
{
    const auto toDouble = [](TUInt128 u) {
        return static_cast<double>(static_cast<uint64_t>(u >> 64)) * 18446744073709551616.0 +
               static_cast<double>(static_cast<uint64_t>(u));
    };
    const double dEstimate = toDouble(uNumerator) / toDouble(uDivisor);
    if (!(dEstimate < 4294967296.0))
        return false;
    uint64_t uQuotient = static_cast<uint64_t>(dEstimate);
    __int128 iRest = static_cast<__int128>(uNumerator) - static_cast<__int128>(uDivisor * uQuotient);
    if (iRest < 0) {
        --uQuotient;
        iRest += static_cast<__int128>(uDivisor);
    } else if (iRest >= static_cast<__int128>(uDivisor)) {
        ++uQuotient;
        iRest -= static_cast<__int128>(uDivisor);
    }
    if (iRest < 0 || iRest >= static_cast<__int128>(uDivisor))
        return false;
    *pScaled = {uQuotient, iRest == 0};
    return true;
}

// floor(uFactor * uPower / 2^iShift), 0 <= iShift < 192, false where it does
// not fit 64 bits.
bool ScaleByShift(uint64_t uFactor, TUInt128 uPower, int iShift, TScaledTwice* pScaled)
{
    // The 192-bit product as uHigh * 2^64 + uLow.
    const TUInt128 uLowPart = TUInt128{uFactor} * static_cast<uint64_t>(uPower);
    const TUInt128 uHighPart = TUInt128{uFactor} * static_cast<uint64_t>(uPower >> 64);
    const uint64_t uLow = static_cast<uint64_t>(uLowPart);
    const TUInt128 uHigh = uHighPart + (uLowPart >> 64);
    TUInt128 uQuotient;
    bool bExact;
    if (iShift == 0) {
        if (uHigh != 0)
            return false;
        uQuotient = uLow;
        bExact = true;
    } else if (iShift < 64) {
        if ((uHigh >> iShift) != 0)
            return false;
        uQuotient = (uHigh << (64 - iShift)) | (uLow >> iShift);
        bExact = (uLow & ((1ull << iShift) - 1)) == 0;
    } else if (iShift < 192) {
        const int iHighShift = iShift - 64;
        uQuotient = uHigh >> iHighShift;
        bExact = uLow == 0 && (iHighShift == 0 || (uHigh & ((TUInt128{1} << iHighShift) - 1)) == 0);
    } else {
        return false;
    }
    if ((uQuotient >> 64) != 0)
        return false;
    *pScaled = {static_cast<uint64_t>(uQuotient), bExact};
    return true;
}

// Of a value below 10^20.
int DecimalLength(uint64_t u)
{
    int n = 1;
    while (n < 20 && u >= static_cast<uint64_t>(POWERS_OF_TEN[static_cast<size_t>(n)]))
        ++n;
    return n;
}

// floor(iExp2 * log10(2)) for |iExp2| < 1650.
int FloorLog10Pow2(int iExp2)
{
    return (iExp2 * 78913) >> 18;
}
}

bool NearestDoubleOfDecimal(uint64_t uDigits, int iExp10, double* pdNearest)
{
    if (uDigits == 0)
        return false;
    if (iExp10 >= 0) {
        TUInt128 uValue;
        if (iExp10 > MAX_POSITIVE_POWER ||
            __builtin_mul_overflow(POWERS_OF_TEN[static_cast<size_t>(iExp10)], TUInt128{uDigits}, &uValue))
            return false;
        *pdNearest = RoundToDouble(uValue, false, 0);
        return true;
    }
    const int k = -iExp10;
    if (k > MAX_NEGATIVE_POWER || uDigits > UINT32_MAX)
        return false;
    // uDigits / 10^k = uDigits * (R + r) * 2^-(S + k) with R the table's
    // reciprocal and r in (0, 1): the true product lies strictly between
    // P = uDigits * R and P + uDigits.
    const TReciprocal& rec = RECIPROCALS_OF_FIVE[static_cast<size_t>(k)];
    const TUInt128 uHighPart = TUInt128{uDigits} * static_cast<uint64_t>(rec.uValue >> 64);
    const TUInt128 uLowPart = TUInt128{uDigits} * static_cast<uint64_t>(rec.uValue);
    // P = uHighPart * 2^64 + uLowPart, below 2^160: the true value lies
    // strictly inside (top, top + 1) * 2^64, which rounds as top with a
    // sticky bit, unless adding uDigits to the low 64 bits carries. Then it
    // lies inside (top, top + 2) * 2^64, and where both halves round alike
    // (the usual case for a decimal that is a double itself) so does it.
    const uint64_t uBottom = static_cast<uint64_t>(uLowPart);
    const TUInt128 uTop = uHighPart + (uLowPart >> 64);
    const int iExp2 = 64 - rec.iShift - k;
    const double dNearest = RoundToDouble(uTop, true, iExp2);
    if (uBottom + uDigits < uBottom &&
        std::bit_cast<uint64_t>(RoundToDouble(uTop + 1, true, iExp2)) != std::bit_cast<uint64_t>(dNearest))
        return false;
    *pdNearest = dNearest;
    return true;
}


bool ShortestDecimalOfFloat(uint32_t uBits, uint64_t* puDigits, int* piExp10)
{
    const uint32_t uExpField = (uBits >> 23) & 0xFFu;
    const uint32_t uFrac = uBits & 0x007FFFFFu;
    if ((uBits >> 31) != 0 || uExpField == 0xFFu || (uBits & 0x7FFFFFFFu) == 0)
        return false;
    const uint64_t uSig = uExpField == 0 ? uFrac : (uFrac | (1u << 23));
    const int iExp2 = uExpField == 0 ? -149 : static_cast<int>(uExpField) - 150;
    // In units of 2^(iExp2 - 2): the value, and the two ends of the decimals
    // that read back as it (the gap below a power of two is half the gap
    // above); the ends belong to it when its significand is even.
    const uint64_t uValue = 4 * uSig;
    const uint64_t uUpper = uValue + 2;
    const uint64_t uLower = uValue - ((uFrac != 0 || uExpField <= 1) ? 2 : 1);
    const bool bEndsBelong = (uSig & 1) == 0;

    // The quantities 2 * end / 10^j at one power of ten j.
    const uint64_t auUnits[3] = {uLower, uValue, uUpper};
    const auto scale = [&auUnits, iExp2](int iExp10, TScaledTwice* pScaled) {
        if (iExp2 >= 1) {
            // Whole numbers: 2 * u * 2^(e-2) / 10^j = (u << (e - 1 - j)) / 5^j.
            if (iExp10 < 0 || iExp10 > iExp2 - 1 || iExp10 > MAX_NEGATIVE_POWER)
                return false;
            for (int i = 0; i < 3; ++i)
                if (!ScaleByDivision(TUInt128{auUnits[i]} << (iExp2 - 1 - iExp10),
                                     FIVE_POWERS[static_cast<size_t>(iExp10)], &pScaled[i]))
                    return false;
            return true;
        }
        // Fractions: 2 * u * 2^(e-2) * 10^k = u * 5^k / 2^(1 - e - k), k = -j.
        const int k = -iExp10;
        const int iShift = 1 - iExp2 - k;
        if (k < 0 || k > MAX_NEGATIVE_POWER || iShift < 0)
            return false;
        for (int i = 0; i < 3; ++i)
            if (!ScaleByShift(auUnits[i], FIVE_POWERS[static_cast<size_t>(k)], iShift, &pScaled[i]))
                return false;
        return true;
    };
    // The least and greatest multiples of 10^j inside the interval.
    const auto lowestMultiple = [bEndsBelong](const TScaledTwice& lower) {
        return lower.IsInteger() && bEndsBelong ? lower.Floor() : lower.Floor() + 1;
    };
    const auto highestMultiple = [bEndsBelong](const TScaledTwice& upper) {
        return upper.IsInteger() && !bEndsBelong ? upper.Floor() - 1 : upper.Floor();
    };

    // The interval is 2^e wide (three quarters of it below a power of two),
    // so it holds a multiple of the power of ten below its width, or else of
    // the one below that; whole numbers hold themselves.
    TScaledTwice aScaled[3];
    int iExp10 = FloorLog10Pow2(iExp2);
    if (!scale(iExp10, aScaled) || lowestMultiple(aScaled[0]) > highestMultiple(aScaled[2])) {
        --iExp10;
        if (!scale(iExp10, aScaled) || lowestMultiple(aScaled[0]) > highestMultiple(aScaled[2]))
            return false;
    }
    // The fewest digits: the highest power of ten with a multiple inside.
    int nSteps = 0;
    for (;;) {
        const TScaledTwice lower = aScaled[0].Tenth();
        const TScaledTwice upper = aScaled[2].Tenth();
        if (lowestMultiple(lower) > highestMultiple(upper))
            break;
        aScaled[0] = lower;
        aScaled[2] = upper;
        ++nSteps;
    }
    iExp10 += nSteps;
    const uint64_t uStep = static_cast<uint64_t>(POWERS_OF_TEN[static_cast<size_t>(nSteps)]);
    const TScaledTwice value = {aScaled[1].uFloor / uStep, aScaled[1].bExact && aScaled[1].uFloor % uStep == 0};
    // Of those, the one nearest the value; a tie goes to the even one.
    const uint64_t uMin = lowestMultiple(aScaled[0]);
    const uint64_t uMax = highestMultiple(aScaled[2]);
    uint64_t uDigits = value.Floor();
    if (!value.IsInteger()) {
        const bool bDownInside = uDigits >= uMin;
        const bool bUpInside = uDigits + 1 <= uMax;
        bool bUp;
        if (bDownInside && bUpInside) {
            const bool bHalfOrMore = (value.uFloor & 1) != 0;
            const bool bHalf = bHalfOrMore && value.bExact;
            bUp = bHalf ? (uDigits & 1) != 0 : bHalfOrMore;
        } else {
            bUp = bUpInside;
        }
        uDigits += bUp ? 1 : 0;
    }
    if (uDigits < uMin || uDigits > uMax)
        return false;

    // The plain form writes a whole number in full where that is no longer
    // than its scientific form (d.ddde+XX): then the text is the value itself.
    if (iExp2 >= 1) {
        const TUInt128 uWhole = TUInt128{uSig} << iExp2;
        const int nDigits = DecimalLength(uDigits);
        const int nScientific = nDigits + (nDigits > 1 ? 1 : 0) + 4;
        if (uWhole < POWERS_OF_TEN[static_cast<size_t>(nScientific)]) {
            *puDigits = static_cast<uint64_t>(uWhole);
            *piExp10 = 0;
            return true;
        }
    }
    *puDigits = uDigits;
    *piExp10 = iExp10;
    return true;
}
