#pragma once
// The deterministic float: the 32 bits of an IEEE binary32 value. The four
// basic operations are hardware binary32 arithmetic (exactly rounded, the same
// on every machine); conversions, square root, transcendental functions and
// decimal text are fixed software routines, so logic results never depend on
// a maths library or on the compiler.
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>

class CQString;

// A wider evaluation (x87) would let intermediates escape rounding.
static_assert(FLT_EVAL_METHOD == 0, "binary32 arithmetic must be evaluated in binary32");

struct TFixp
{
    uint32_t m_uBits;

    // Flips the sign bit only, also for zeros and NaNs.
    TFixp operator-() const { return TFixp{m_uBits ^ 0x80000000u}; }

    inline TFixp& operator+=(TFixp b);
    inline TFixp& operator-=(TFixp b);
    inline TFixp& operator*=(TFixp b);
    inline TFixp& operator/=(TFixp b);
};

inline TFixp FixpFromBits(uint32_t uBits)
{
    return TFixp{uBits};
}

namespace FixpDetail
{
// Every operation goes from the bits to a float and straight back, so no
// intermediate is ever kept in a register wider than binary32.
inline float ToFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}
inline TFixp FromFloat(float f)
{
    return TFixp{std::bit_cast<uint32_t>(f)};
}
}

inline TFixp operator+(TFixp a, TFixp b)
{
    return FixpDetail::FromFloat(FixpDetail::ToFloat(a) + FixpDetail::ToFloat(b));
}
inline TFixp operator-(TFixp a, TFixp b)
{
    return FixpDetail::FromFloat(FixpDetail::ToFloat(a) - FixpDetail::ToFloat(b));
}
inline TFixp operator*(TFixp a, TFixp b)
{
    return FixpDetail::FromFloat(FixpDetail::ToFloat(a) * FixpDetail::ToFloat(b));
}
inline TFixp operator/(TFixp a, TFixp b)
{
    return FixpDetail::FromFloat(FixpDetail::ToFloat(a) / FixpDetail::ToFloat(b));
}
inline TFixp& TFixp::operator+=(TFixp b)
{
    return *this = *this + b;
}
inline TFixp& TFixp::operator-=(TFixp b)
{
    return *this = *this - b;
}
inline TFixp& TFixp::operator*=(TFixp b)
{
    return *this = *this * b;
}
inline TFixp& TFixp::operator/=(TFixp b)
{
    return *this = *this / b;
}

// == holds only for ordered equal operands (+0 equals -0); != is its negation.
// > and >= are ordered (false with a NaN). FixpLess is !(a >= b) and
// FixpLessEqual is !(a > b): both are true when either operand is NaN.
inline bool operator==(TFixp a, TFixp b)
{
    return FixpDetail::ToFloat(a) == FixpDetail::ToFloat(b);
}
inline bool operator!=(TFixp a, TFixp b)
{
    return !(a == b);
}
inline bool operator>(TFixp a, TFixp b)
{
    return FixpDetail::ToFloat(a) > FixpDetail::ToFloat(b);
}
inline bool operator>=(TFixp a, TFixp b)
{
    return FixpDetail::ToFloat(a) >= FixpDetail::ToFloat(b);
}
inline bool FixpLess(TFixp a, TFixp b)
{
    return !(a >= b);
}
inline bool FixpLessEqual(TFixp a, TFixp b)
{
    return !(a > b);
}
// The less-than forms are FixpLess and FixpLessEqual.
inline bool operator<(TFixp a, TFixp b)
{
    return FixpLess(a, b);
}
inline bool operator<=(TFixp a, TFixp b)
{
    return FixpLessEqual(a, b);
}

// Conversions. All are exact or correctly rounded (nearest, ties to even).
TFixp FixpFromInt(int iValue);
TFixp FixpFromUInt(uint32_t uMagnitude, bool bNegative = false);
TFixp FixpFromInt64(int64_t iValue);
TFixp FixpFromDouble(double dValue);
double FixpToDouble(TFixp x);
// Toward zero; saturates at and beyond 2^31: negative values give INT_MIN,
// positive values, +inf and NaN give INT_MAX.
int FixpToIntTrunc(TFixp x);
// Nearest, ties to even; saturates by sign; NaN gives INT_MAX.
int FixpToInt(TFixp x);
// Fractional part of |x|, never negative (+0 for integers and infinities).
TFixp FixpFrac(TFixp x);
TFixp FixpMulInt(int iFactor, TFixp x);

// Comparisons against an int take FixpFromInt of it.
inline bool operator==(TFixp a, int b)
{
    return a == FixpFromInt(b);
}
inline bool operator==(int a, TFixp b)
{
    return FixpFromInt(a) == b;
}
inline bool operator!=(TFixp a, int b)
{
    return a != FixpFromInt(b);
}
inline bool operator!=(int a, TFixp b)
{
    return FixpFromInt(a) != b;
}
inline bool operator>(TFixp a, int b)
{
    return a > FixpFromInt(b);
}
inline bool operator>(int a, TFixp b)
{
    return FixpFromInt(a) > b;
}
inline bool operator>=(TFixp a, int b)
{
    return a >= FixpFromInt(b);
}
inline bool operator>=(int a, TFixp b)
{
    return FixpFromInt(a) >= b;
}
inline bool operator<(TFixp a, int b)
{
    return FixpLess(a, FixpFromInt(b));
}
inline bool operator<(int a, TFixp b)
{
    return FixpLess(FixpFromInt(a), b);
}
inline bool operator<=(TFixp a, int b)
{
    return FixpLessEqual(a, FixpFromInt(b));
}
inline bool operator<=(int a, TFixp b)
{
    return FixpLessEqual(FixpFromInt(a), b);
}

// Square root, correctly rounded. +-0 stay, a NaN is quietened, other
// negative values give the default NaN 0xFFC00000.
TFixp FixpSqrt(TFixp x);

// Table maths: angles in radians; the table has 4096 steps per turn.
TFixp FixpSin(TFixp x);
TFixp FixpCos(TFixp x);
TFixp FixpSinTable(int iStep);
TFixp FixpAsin(TFixp x);
TFixp FixpAcos(TFixp x);
TFixp FixpAtan(TFixp x);
// Angle of the point (x, y) in (-pi, pi].
TFixp FixpAtan2(TFixp y, TFixp x);
TFixp FixpExp(TFixp x);
TFixp FixpLog(TFixp x);
TFixp FixpPow(TFixp base, TFixp exponent);
// y0 + ((y1 - y0) * (x - x0)) / (x1 - x0), in that order.
TFixp FloatRemap(TFixp x, TFixp x0, TFixp x1, TFixp y0, TFixp y1);

// Decimal text: "#+INF", "#-INF", "#QNAN", "#-IND" for the four special
// patterns, otherwise the integer part and every fraction digit.
CQString FixpToText(TFixp x);
// The same text into a buffer, never past uSize and terminated when uSize > 0;
// returns the length of the whole text. No allocation.
int FixpToTextBuffer(TFixp x, char* pBuffer, size_t uSize);
// Skips to the first sign, point or digit; the caller's pointer stays.
TFixp FixpParse(const char* pszText);
// Extended-precision decimal without exponent; advances the cursor.
long double ParseReal(const char*& pszCursor, bool bSkip);
// Decimal digits into an int, wrapping on overflow; advances the cursor.
int ParseUInt(const char*& pszCursor);
bool IsNumberChar(char c);
bool IsSignOrDigit(char c);

extern const TFixp g_fixpZero;
extern const TFixp g_fixpOne;
extern const TFixp g_fixpTwo;
extern const TFixp g_fixpHalf;
extern const TFixp g_fixpPi;
extern const TFixp g_fixpHalfPi;
extern const TFixp g_fixpE;
extern const TFixp g_fixpEpsilon;
