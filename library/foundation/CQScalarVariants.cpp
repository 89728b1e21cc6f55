/*
 * Implements the numeric variants, each a wrapper round one value that converts to and from int,
 * float, double, fixp, raw bytes and text. A conversion normally stores its result first and then
 * returns a bool, which in many methods, though not in all, says whether the number survived
 * exactly. AssignFrom calls the matching getter of the source, so the source's class decides the
 * conversion and the result. Text goes through ParseScalar with a reader for the type, raw bytes
 * through SetRaw and CopyRawData, and the array getters through FillArray. The registrations at
 * the end bind the classes to their text names.
 */
#include "library/foundation/CQScalarVariants.h"

#include <climits>
#include <cstring>

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Advances the caller's pointer. The terminating zero is not a blank, so the loop cannot run past
// the end of the text.
void SkipBlanks(const char*& p)
{
    while (IsBlank(*p))
        ++p;
}

// Conversion toward zero with the processor's out-of-range result (the
// lowest value), without the undefined behaviour of a C++ cast.
int32_t TruncToInt32(double d)
{
    // The test is negated so that NaN, which fails both comparisons, also takes this branch. The
    // lower bound lies one below INT32_MIN and is exclusive because -2147483648.5 still truncates
    // to a valid INT32_MIN.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

int64_t TruncToInt64(double d)
{
    // Here the lower bound is inclusive: doubles of this size have no fractions, and -2^63 is
    // itself exact. The upper bound is 2^63, exclusive, because INT64_MAX has no exact double.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(d);
}

// Optional sign, then digits wrapping at 32 bits.
int32_t ReadInt32(const char*& p)
{
    bool bNegative = false;
    if (*p == '-' || *p == '+')
        bNegative = *p++ == '-';
    const uint32_t u = static_cast<uint32_t>(ParseUInt(p));
    // Negating in unsigned arithmetic avoids signed overflow: "-2147483648" reads as 0x80000000,
    // and 0 minus that is 0x80000000 again, which is INT32_MIN.
    return static_cast<int32_t>(bNegative ? 0u - u : u);
}

// Optional sign, then digits wrapping at 64 bits.
int64_t ReadInt64(const char*& p)
{
    bool bNegative = false;
    if (*p == '-' || *p == '+')
        bNegative = *p++ == '-';
    // Accumulates unsigned so that overflow wraps in a defined way: 18446744073709551615 has all
    // 64 bits set and is returned as -1.
    uint64_t u = 0;
    while (*p >= '0' && *p <= '9')
        u = u * 10u + static_cast<uint64_t>(*p++ - '0');
    return static_cast<int64_t>(bNegative ? 0u - u : u);
}

// A TFixp carries the bit pattern of a 32-bit float, so this copies bits and rounds nothing.
// FixpFromFloatBits is the inverse; memcpy keeps the reinterpretation within the aliasing rules.
float FloatFromFixp(TFixp x)
{
    float f;
    std::memcpy(&f, &x.m_uBits, sizeof f);
    return f;
}

TFixp FixpFromFloatBits(float f)
{
    TFixp x;
    std::memcpy(&x.m_uBits, &f, sizeof f);
    return x;
}

// Empty means the target was not touched; after Failed it has been overwritten, with 0 or with the
// number that was read.
enum class EParse { Empty, Failed, Done };

// The shared text grammar: blanks, the value (read stores it, also when the
// result is false; nothing consumed stores 0), blanks, then the end of text.
template <class T, class Read>
EParse ParseScalar(const CQString& text, T& value, Read read)
{
    // Only a text without characters keeps the old value. A text of blanks goes on to the reader,
    // which consumes nothing, and so ends with 0 stored.
    if (text.IsEmpty())
        return EParse::Empty;
    const char* p = text.GetText();
    SkipBlanks(p);
    const char* pStart = p;
    value = read(p);
    // Whether anything was read is judged by the pointer alone, so a reader must leave p in place
    // when it finds no number. "abc" stores 0 and fails.
    if (p == pStart)
    {
        value = T{};
        return EParse::Failed;
    }
    SkipBlanks(p);
    // Trailing characters fail the parse but do not undo the store: "12 x" leaves 12 in value and
    // gives Failed, while "12 " gives Done.
    return *p ? EParse::Failed : EParse::Done;
}

// Folds Empty and Failed into false, so a caller of Parse cannot tell from the result whether the
// old value is still there.
bool ParseResult(EParse e)
{
    return e == EParse::Done;
}

// Array getters of a scalar: element 0, the rest zeroed; the result holds
// only for n = 1.
template <class T>
bool FillArray(int n, T* pValues, T first, bool bExact)
{
    // Nothing is written in this case, so false alone does not tell whether the array was filled:
    // n = 0 leaves it alone, while n = 3 with the value 7 writes 7, 0, 0 and also returns false.
    if (n < 1 || !pValues)
        return false;
    pValues[0] = first;
    for (int i = 1; i < n; ++i)
        pValues[i] = T{};
    return n == 1 && bExact;
}

// %G keeps six significant digits, so the text is for display and may not read back to the same
// number: 1234567 becomes 1.23457E+06.
CQString FormatG(double d)
{
    CQString s;
    s.Format("%G", d);
    return s;
}

// A setter given fewer bytes than the raw size must not read past them.
template <class T>
bool SetRaw(T& value, const void* pData, int iSize)
{
    if (!pData || iSize < static_cast<int>(sizeof(T)))
        return false;
    // Longer data is accepted and only its first sizeof(T) bytes are used. Copying bytewise means
    // pData needs no particular alignment.
    std::memcpy(&value, pData, sizeof(T));
    return true;
}
}

// ---------------------------------------------------------------- int

bool int_::Equals(const CQVariant& other) const
{
    // The class test must come first, since it is what makes the downcast valid. Variants of
    // different classes are therefore unequal even when they hold the same number.
    return SameClass(other) && static_cast<const int_&>(other).m_iValue == m_iValue;
}

bool int_::SetData(const void* pData, int iSize)
{
    return SetRaw(m_iValue, pData, iSize);
}

bool int_::Parse(const CQString& text)
{
    return ParseResult(ParseScalar(text, m_iValue, ReadInt32));
}

// The source writes straight into m_iValue, so the old value is lost even when the result is
// false: a double variant holding 2.5 stores 2 here and returns false.
bool int_::AssignFrom(const CQVariant& other)
{
    return other.GetInt(&m_iValue);
}

bool int_::SetDouble(double dValue)
{
    m_iValue = TruncToInt32(dValue);
    // Each 32-bit integer has an exact double, so converting back is a reliable test. 2.5 stores 2
    // and gives false; 1e10 and NaN store INT32_MIN and give false.
    return static_cast<double>(m_iValue) == dValue;
}

bool int_::SetInt(int iValue)
{
    m_iValue = iValue;
    return true;
}

bool int_::SetFloat(float fValue)
{
    return SetDouble(static_cast<double>(fValue));
}

bool int_::SetFixp(TFixp xValue)
{
    m_iValue = FixpToIntTrunc(xValue);
    // Converting the stored integer back exposes a dropped fraction, which makes the result false.
    return FixpFromInt(m_iValue) == xValue;
}

bool int_::GetData(void** ppBuffer, int* piSize) const
{
    return CopyRawData(&m_iValue, sizeof m_iValue, ppBuffer, piSize);
}

CQString int_::ToValueText() const
{
    CQString s;
    s.Format("%d", m_iValue);
    return s;
}

bool int_::GetDouble(double* pdValue) const
{
    *pdValue = m_iValue;
    return true;
}

bool int_::GetInt(int* piValue) const
{
    *piValue = m_iValue;
    return true;
}

// True also when the float is rounded: 16777217 has no exact float and comes out as 16777216. The
// int64 version does report this.
bool int_::GetFloat(float* pfValue) const
{
    *pfValue = static_cast<float>(m_iValue);
    return true;
}

bool int_::GetFixp(TFixp* pxValue) const
{
    *pxValue = FixpFromInt(m_iValue);
    return true;
}

bool int_::GetDoubles(int n, double* pdValues) const
{
    return FillArray(n, pdValues, static_cast<double>(m_iValue), true);
}

bool int_::GetInts(int n, int* piValues) const
{
    return FillArray(n, piValues, m_iValue, true);
}

bool int_::GetFloats(int n, float* pfValues) const
{
    return FillArray(n, pfValues, static_cast<float>(m_iValue), true);
}

bool int_::GetFixps(int n, TFixp* pxValues) const
{
    return FillArray(n, pxValues, FixpFromInt(m_iValue), true);
}

// Returns a new object holding a copy of the value; it is not tied to this one and must be
// released separately.
CQVariant* int_::Clone() const
{
    return new int_(m_iValue);
}

// ---------------------------------------------------------------- char

bool char_::Equals(const CQVariant& other) const
{
    return SameClass(other) && static_cast<const char_&>(other).m_cValue == m_cValue;
}

bool char_::SetData(const void* pData, int iSize)
{
    return SetRaw(m_cValue, pData, iSize);
}

bool char_::Parse(const CQString& text)
{
    // The low 8 bits of the 32-bit number: "300" stores 44 and succeeds.
    return ParseResult(ParseScalar(text, m_cValue, [](const char*& p) { return static_cast<int8_t>(ReadInt32(p)); }));
}

bool char_::AssignFrom(const CQVariant& other)
{
    // Starts at 0 so that m_cValue gets a defined value should the source's getter write nothing.
    int iValue = 0;
    const bool bResult = other.GetInt(&iValue);
    m_cValue = static_cast<int8_t>(iValue);
    // The range test uses the full integer, not the narrowed one: 300 stores 44 and returns false.
    return bResult && iValue >= -128 && iValue <= 127;
}

bool char_::SetDouble(double dValue)
{
    m_cValue = static_cast<int8_t>(TruncToInt32(dValue));
    // Comparing the narrowed value catches both a lost fraction and a number outside 8 bits: 300.0
    // stores 44, and 44 differs from 300.
    return static_cast<double>(m_cValue) == dValue;
}

bool char_::SetInt(int iValue)
{
    // Keeps the low 8 bits and does not report a number that does not fit: 300 stores 44 and
    // returns true. AssignFrom is the path that tests the range.
    m_cValue = static_cast<int8_t>(iValue);
    return true;
}

bool char_::SetFloat(float fValue)
{
    return SetDouble(static_cast<double>(fValue));
}

bool char_::SetFixp(TFixp xValue)
{
    m_cValue = static_cast<int8_t>(FixpToIntTrunc(xValue));
    return FixpFromInt(m_cValue) == xValue;
}

bool char_::GetData(void** ppBuffer, int* piSize) const
{
    return CopyRawData(&m_cValue, sizeof m_cValue, ppBuffer, piSize);
}

CQString char_::ToValueText() const
{
    CQString s;
    // Written as a number, not as a character, which is the form Parse reads: the value 65 gives
    // "65".
    s.Format("%d", static_cast<int>(m_cValue));
    return s;
}

bool char_::GetDouble(double* pdValue) const
{
    *pdValue = m_cValue;
    return true;
}

bool char_::GetInt(int* piValue) const
{
    *piValue = m_cValue;
    return true;
}

bool char_::GetFloat(float* pfValue) const
{
    *pfValue = m_cValue;
    return true;
}

bool char_::GetFixp(TFixp* pxValue) const
{
    *pxValue = FixpFromInt(m_cValue);
    return true;
}

bool char_::GetDoubles(int n, double* pdValues) const
{
    return FillArray(n, pdValues, static_cast<double>(m_cValue), true);
}

bool char_::GetInts(int n, int* piValues) const
{
    return FillArray(n, piValues, static_cast<int>(m_cValue), true);
}

bool char_::GetFloats(int n, float* pfValues) const
{
    return FillArray(n, pfValues, static_cast<float>(m_cValue), true);
}

bool char_::GetFixps(int n, TFixp* pxValues) const
{
    return FillArray(n, pxValues, FixpFromInt(m_cValue), true);
}

CQVariant* char_::Clone() const
{
    return new char_(m_cValue);
}

// ---------------------------------------------------------------- int64

bool int64::Equals(const CQVariant& other) const
{
    return SameClass(other) && static_cast<const int64&>(other).m_lValue == m_lValue;
}

bool int64::SetData(const void* pData, int iSize)
{
    return SetRaw(m_lValue, pData, iSize);
}

bool int64::Parse(const CQString& text)
{
    return ParseResult(ParseScalar(text, m_lValue, ReadInt64));
}

bool int64::AssignFrom(const CQVariant& other)
{
    // A source of the same class is copied directly, because GetInt would cut it to 32 bits. Other
    // classes do go through GetInt, so a double variant holding 1e10 stores INT32_MIN and returns
    // false, whereas SetDouble(1e10) stores the whole number.
    if (SameClass(other))
    {
        m_lValue = static_cast<const int64&>(other).m_lValue;
        return true;
    }
    int iValue = 0;
    const bool bResult = other.GetInt(&iValue);
    m_lValue = iValue;
    return bResult;
}

bool int64::SetDouble(double dValue)
{
    m_lValue = TruncToInt64(dValue);
    return static_cast<double>(m_lValue) == dValue;
}

bool int64::SetInt(int iValue)
{
    m_lValue = iValue;
    return true;
}

bool int64::SetFloat(float fValue)
{
    return SetDouble(static_cast<double>(fValue));
}

bool int64::SetFixp(TFixp xValue)
{
    // Exactness as for "int": negative whole values convert exactly too.
    const int iValue = FixpToIntTrunc(xValue);
    m_lValue = iValue;
    return FixpFromInt(iValue) == xValue;
}

bool int64::GetData(void** ppBuffer, int* piSize) const
{
    return CopyRawData(&m_lValue, sizeof m_lValue, ppBuffer, piSize);
}

CQString int64::ToValueText() const
{
    CQString s;
    // I64 is the Microsoft runtime's prefix for a 64-bit integer, and the cast gives the argument
    // the width it expects.
    s.Format("%I64d", static_cast<long long>(m_lValue));
    return s;
}

bool int64::GetDouble(double* pdValue) const
{
    // Also true beyond 2^53, where the double is rounded.
    *pdValue = static_cast<double>(m_lValue);
    return true;
}

// The low 32 bits are written even when the value does not fit: 4294967298 gives 2 and false.
bool int64::GetInt(int* piValue) const
{
    *piValue = static_cast<int32_t>(static_cast<uint32_t>(m_lValue));
    return m_lValue >= INT32_MIN && m_lValue <= INT32_MAX;
}

namespace
{
bool Int64FloatExact(int64_t lValue, float f)
{
    // long double holds every int64 and every float exactly.
    return static_cast<long double>(f) == static_cast<long double>(lValue);
}

// Tests by converting back. 16777217 cannot be held in the float format of a TFixp, so whichever
// neighbour was chosen gives a different integer and false.
bool Int64FixpExact(int64_t lValue, TFixp x)
{
    return static_cast<int64_t>(FixpToIntTrunc(x)) == lValue;
}
}

// The value is written in either case, and the result tells whether it was rounded: 16777217
// writes 16777216 and returns false.
bool int64::GetFloat(float* pfValue) const
{
    *pfValue = static_cast<float>(m_lValue);
    return Int64FloatExact(m_lValue, *pfValue);
}

bool int64::GetFixp(TFixp* pxValue) const
{
    *pxValue = FixpFromInt64(m_lValue);
    return Int64FixpExact(m_lValue, *pxValue);
}

bool int64::GetDoubles(int n, double* pdValues) const
{
    return FillArray(n, pdValues, static_cast<double>(m_lValue), true);
}

bool int64::GetInts(int n, int* piValues) const
{
    // The same range as in GetInt, so for n = 1 both getters agree in value and in result.
    const bool bFits = m_lValue >= INT32_MIN && m_lValue <= INT32_MAX;
    return FillArray(n, piValues, static_cast<int32_t>(static_cast<uint32_t>(m_lValue)), bFits);
}

bool int64::GetFloats(int n, float* pfValues) const
{
    const float f = static_cast<float>(m_lValue);
    return FillArray(n, pfValues, f, Int64FloatExact(m_lValue, f));
}

bool int64::GetFixps(int n, TFixp* pxValues) const
{
    const TFixp x = FixpFromInt64(m_lValue);
    return FillArray(n, pxValues, x, Int64FixpExact(m_lValue, x));
}

CQVariant* int64::Clone() const
{
    return new int64(m_lValue);
}

// ---------------------------------------------------------------- FLOAT

bool FLOAT::Equals(const CQVariant& other) const
{
    // Floating-point comparison: a NaN is unequal even to itself, and 0 equals -0.
    return SameClass(other) && static_cast<const FLOAT&>(other).m_fValue == m_fValue;
}

bool FLOAT::SetData(const void* pData, int iSize)
{
    return SetRaw(m_fValue, pData, iSize);
}

bool FLOAT::Parse(const CQString& text)
{
    return ParseResult(ParseScalar(text, m_fValue, [](const char*& p) { return static_cast<float>(ParseReal(p, false)); }));
}

// The result depends on the source: 16777217 gives true from an int variant, whose getter does not
// test rounding, and false from an int64 variant, though both store 16777216.
bool FLOAT::AssignFrom(const CQVariant& other)
{
    return other.GetFloat(&m_fValue);
}

// Rounding to float is not reported: 0.1 returns true here, while assigning from a double variant
// holding 0.1 returns false, because double_::GetFloat compares.
bool FLOAT::SetDouble(double dValue)
{
    m_fValue = static_cast<float>(dValue);
    return true;
}

bool FLOAT::SetInt(int iValue)
{
    m_fValue = static_cast<float>(iValue);
    return true;
}

bool FLOAT::SetFloat(float fValue)
{
    m_fValue = fValue;
    return true;
}

bool FLOAT::SetFixp(TFixp xValue)
{
    m_fValue = FloatFromFixp(xValue);
    return true;
}

bool FLOAT::GetData(void** ppBuffer, int* piSize) const
{
    return CopyRawData(&m_fValue, sizeof m_fValue, ppBuffer, piSize);
}

CQString FLOAT::ToValueText() const
{
    return FormatG(static_cast<double>(m_fValue));
}

bool FLOAT::GetDouble(double* pdValue) const
{
    *pdValue = m_fValue;
    return true;
}

bool FLOAT::GetInt(int* piValue) const
{
    *piValue = TruncToInt32(m_fValue);
    // False for a fraction, for a value outside the int range and for NaN, which compares unequal
    // to whatever was stored.
    return static_cast<double>(*piValue) == static_cast<double>(m_fValue);
}

bool FLOAT::GetFloat(float* pfValue) const
{
    *pfValue = m_fValue;
    return true;
}

bool FLOAT::GetFixp(TFixp* pxValue) const
{
    *pxValue = FixpFromFloatBits(m_fValue);
    return true;
}

bool FLOAT::GetDoubles(int n, double* pdValues) const
{
    return FillArray(n, pdValues, static_cast<double>(m_fValue), true);
}

bool FLOAT::GetInts(int n, int* piValues) const
{
    const int iValue = TruncToInt32(m_fValue);
    return FillArray(n, piValues, iValue, static_cast<double>(iValue) == static_cast<double>(m_fValue));
}

bool FLOAT::GetFloats(int n, float* pfValues) const
{
    return FillArray(n, pfValues, m_fValue, true);
}

bool FLOAT::GetFixps(int n, TFixp* pxValues) const
{
    return FillArray(n, pxValues, FixpFromFloatBits(m_fValue), true);
}

CQVariant* FLOAT::Clone() const
{
    return new FLOAT(m_fValue);
}

// ---------------------------------------------------------------- fixp

bool fixp::Equals(const CQVariant& other) const
{
    return SameClass(other) && static_cast<const fixp&>(other).m_xValue == m_xValue;
}

bool fixp::SetData(const void* pData, int iSize)
{
    // Takes the bits as they are, without checking them, so infinities and NaNs can enter this way
    // although Parse does not read them.
    return SetRaw(m_xValue.m_uBits, pData, iSize);
}

bool fixp::Parse(const CQString& text)
{
    // Decimal numbers only: the texts ToValueText writes for infinities and
    // NaNs do not read back.
    return ParseResult(ParseScalar(text, m_xValue, [](const char*& p) {
        return FixpFromFloatBits(static_cast<float>(ParseReal(p, false)));
    }));
}

// The source's GetFixp does the conversion, so a double variant is accepted here although
// SetDouble refuses a plain double.
bool fixp::AssignFrom(const CQVariant& other)
{
    return other.GetFixp(&m_xValue);
}

bool fixp::SetDouble(double)
{
    // Hardware doubles never reach a deterministic value.
    return false;
}

bool fixp::SetInt(int iValue)
{
    m_xValue = FixpFromInt(iValue);
    return true;
}

bool fixp::SetFloat(float)
{
    // As in SetDouble, the stored value stays as it was, so the result is the caller's only sign
    // that nothing was set.
    return false;
}

bool fixp::SetFixp(TFixp xValue)
{
    m_xValue = xValue;
    return true;
}

bool fixp::GetData(void** ppBuffer, int* piSize) const
{
    return CopyRawData(&m_xValue.m_uBits, sizeof m_xValue.m_uBits, ppBuffer, piSize);
}

CQString fixp::ToValueText() const
{
    return FixpToText(m_xValue);
}

bool fixp::GetDouble(double* pdValue) const
{
    *pdValue = FixpToDouble(m_xValue);
    return true;
}

bool fixp::GetInt(int* piValue) const
{
    *piValue = FixpToIntTrunc(m_xValue);
    // The truncated integer is written first; a value with a fraction then fails the comparison,
    // so the caller gets the whole part and false.
    return FixpFromInt(*piValue) == m_xValue;
}

bool fixp::GetFloat(float* pfValue) const
{
    *pfValue = FloatFromFixp(m_xValue);
    return true;
}

bool fixp::GetFixp(TFixp* pxValue) const
{
    *pxValue = m_xValue;
    return true;
}

bool fixp::GetDoubles(int n, double* pdValues) const
{
    return FillArray(n, pdValues, FixpToDouble(m_xValue), true);
}

bool fixp::GetInts(int n, int* piValues) const
{
    // No exactness test here, unlike GetInt.
    return FillArray(n, piValues, FixpToIntTrunc(m_xValue), true);
}

bool fixp::GetFloats(int n, float* pfValues) const
{
    return FillArray(n, pfValues, FloatFromFixp(m_xValue), true);
}

bool fixp::GetFixps(int n, TFixp* pxValues) const
{
    return FillArray(n, pxValues, m_xValue, true);
}

CQVariant* fixp::Clone() const
{
    // Also for "float": its clone is a fixp.
    return new fixp(m_xValue);
}

// ---------------------------------------------------------------- double

bool double_::Equals(const CQVariant& other) const
{
    return SameClass(other) && static_cast<const double_&>(other).m_dValue == m_dValue;
}

bool double_::SetData(const void* pData, int iSize)
{
    return SetRaw(m_dValue, pData, iSize);
}

bool double_::Parse(const CQString& text)
{
    return ParseResult(ParseScalar(text, m_dValue, [](const char*& p) { return static_cast<double>(ParseReal(p, false)); }));
}

bool double_::AssignFrom(const CQVariant& other)
{
    return other.GetDouble(&m_dValue);
}

bool double_::SetDouble(double dValue)
{
    m_dValue = dValue;
    return true;
}

// Each 32-bit integer has an exact double, so true also means that nothing was lost. The same
// holds for the widening in SetFloat.
bool double_::SetInt(int iValue)
{
    m_dValue = iValue;
    return true;
}

bool double_::SetFloat(float fValue)
{
    m_dValue = fValue;
    return true;
}

bool double_::SetFixp(TFixp xValue)
{
    m_dValue = FixpToDouble(xValue);
    return true;
}

bool double_::GetData(void** ppBuffer, int* piSize) const
{
    return CopyRawData(&m_dValue, sizeof m_dValue, ppBuffer, piSize);
}

CQString double_::ToValueText() const
{
    return FormatG(m_dValue);
}

bool double_::GetDouble(double* pdValue) const
{
    *pdValue = m_dValue;
    return true;
}

bool double_::GetInt(int* piValue) const
{
    *piValue = TruncToInt32(m_dValue);
    return static_cast<double>(*piValue) == m_dValue;
}

bool double_::GetFloat(float* pfValue) const
{
    *pfValue = static_cast<float>(m_dValue);
    // Widening back is exact, so a difference means the narrowing rounded: 0.5 gives true, 0.1
    // gives false. NaN gives false as well, since it never compares equal.
    return static_cast<double>(*pfValue) == m_dValue;
}

// Does not test the rounding to 32 bits, whereas GetFixps does: for 0.1 this returns true, and
// GetFixps with n = 1 returns false.
bool double_::GetFixp(TFixp* pxValue) const
{
    *pxValue = FixpFromDouble(m_dValue);
    return true;
}

bool double_::GetDoubles(int n, double* pdValues) const
{
    return FillArray(n, pdValues, m_dValue, true);
}

bool double_::GetInts(int n, int* piValues) const
{
    const int iValue = TruncToInt32(m_dValue);
    return FillArray(n, piValues, iValue, static_cast<double>(iValue) == m_dValue);
}

bool double_::GetFloats(int n, float* pfValues) const
{
    const float f = static_cast<float>(m_dValue);
    return FillArray(n, pfValues, f, static_cast<double>(f) == m_dValue);
}

bool double_::GetFixps(int n, TFixp* pxValues) const
{
    const TFixp x = FixpFromDouble(m_dValue);
    return FillArray(n, pxValues, x, FixpToDouble(x) == m_dValue);
}

CQVariant* double_::Clone() const
{
    return new double_(m_dValue);
}

// The trailing underscores keep the C++ names clear of the keywords; the quoted texts are the
// registered names. "FLOAT" and "float" differ only in case but are different classes: the first
// stores a hardware float, while the second derives from fixp.
QCLASS_REGISTER_NAMED(int_, CQVariant, "int")
QCLASS_REGISTER_NAMED(char_, CQVariant, "char")
QCLASS_REGISTER_NAMED(int64, CQVariant, "int64")
QCLASS_REGISTER_NAMED(FLOAT, CQVariant, "FLOAT")
QCLASS_REGISTER_NAMED(fixp, CQVariant, "fixp")
QCLASS_REGISTER_NAMED(float_, fixp, "float")
QCLASS_REGISTER_NAMED(double_, CQVariant, "double")
