/*
 * Implements the vector variants of two to four components over ints, floats and fixed-point
 * values, and the points, rectangles and colours derived from them. One macro writes the
 * operations of each base class as calls into a family struct, which holds what differs between
 * component types; shared templates parse texts, copy raw bytes and fill arrays. Scalar getters
 * and setters deal with component 0 alone and report false, because one number never stands for a
 * whole vector. Colours are kept as floats but print as 0..255 integers. Colour space conversions
 * and script helpers built on these classes close the code.
 */
#include "library/foundation/CQVectorVariants.h"

#include <climits>
#include <cstring>
#include <type_traits>

#include "library/foundation/CQScriptBridge.h"

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void SkipBlanks(const char*& p)
{
    while (IsBlank(*p))
        ++p;
}

// Toward zero with the processor's out-of-range result (the lowest value),
// without the undefined behaviour of a C++ cast.
int32_t TruncToInt32(double d)
{
    // The bounds are open and one beyond the integer range, so -2147483648.5 still truncates to
    // the lowest value. The test is negated so that NaN, which fails every comparison, takes this
    // branch too. 2.9 gives 2, -2.9 gives -2 and 3000000000 gives INT32_MIN.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

float FloatFromFixp(TFixp x)
{
    // A TFixp carries the bit pattern of a float, so the conversion reinterprets bits and rounds
    // nothing: 0x3F800000 is 1.0f.
    return std::bit_cast<float>(x.m_uBits);
}

TFixp FixpFromFloatBits(float f)
{
    return TFixp{std::bit_cast<uint32_t>(f)};
}

// Optional sign, then digits wrapping at 32 bits; a lone sign is consumed.
int32_t ReadInt(const char*& p)
{
    bool bNegative = false;
    // The comparison sees the sign character itself; the pointer has moved past it afterwards.
    if (*p == '-' || *p == '+')
        bNegative = *p++ == '-';
    const uint32_t u = static_cast<uint32_t>(ParseUInt(p));
    // Negating in unsigned arithmetic avoids signed overflow: "-2147483648" has u = 0x80000000,
    // and 0 - u is the same pattern, which is INT32_MIN.
    return static_cast<int32_t>(bNegative ? 0u - u : u);
}

float ReadFloat(const char*& p)
{
    return static_cast<float>(ParseReal(p, false));
}

TFixp ReadFixp(const char*& p)
{
    // Fixed-point components are read as floats and keep the float's bits, so both kinds of vector
    // accept the same number texts.
    return FixpFromFloatBits(ReadFloat(p));
}

int32_t WrapAdd(int32_t a, int32_t b)
{
    // Unsigned addition wraps where signed overflow would be undefined: INT32_MAX plus 1 gives
    // INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The component grammar: blanks, a number, then for each further component
// blanks, ',', blanks and a number; blanks and the end of the text last.
// Components not reached are 0. With bSizeForm an 'x' may stand before the
// fourth number, which then reads x, y, width x height.
template <class T, class Read>
bool ParseComponents(const CQString& text, T* pValues, int iCount, Read read, bool bSizeForm = false)
{
    const char* p = text.GetText();
    bool bSize = false;
    // Counts the components read so far. Every early exit leaves it at the first component that is
    // missing, which is where the zero fill starts.
    int i = 0;
    for (; i < iCount; ++i)
    {
        SkipBlanks(p);
        if (i > 0)
        {
            // Only the separator before the fourth number may be an 'x'. A comma is still accepted
            // there, and then the four numbers are stored as they stand.
            if (bSizeForm && i == 3 && *p == 'x')
                bSize = true;
            else if (*p != ',')
                break;
            ++p;
            SkipBlanks(p);
        }
        const char* pStart = p;
        pValues[i] = read(p);
        // A reader that did not move found no number. A lone sign does move ReadInt's pointer, so
        // it counts as a component of value 0.
        if (p == pStart)
            break;
    }
    // Taken before the fill loop below, which drives i to iCount in every case. For an int3 the
    // text "5" leaves i at 1, so 5,0,0 is stored and the result is false.
    const bool bAll = i == iCount;
    for (; i < iCount; ++i)
        pValues[i] = T{};
    // Only int components have the size form, and the compile-time test keeps the WrapAdd calls
    // out of the TFixp instantiation, where they would not compile.
    if constexpr (std::is_same_v<T, int32_t>)
    {
        if (bSize && bAll)
        {
            // Width and height become the far corner: "10,20,30x40" is stored as 10,20,40,60. An
            // incomplete "10,20,30x" is not converted and stays 10,20,30,0.
            pValues[2] = WrapAdd(pValues[0], pValues[2]);
            pValues[3] = WrapAdd(pValues[1], pValues[3]);
        }
    }
    if (!bAll)
        return false;
    SkipBlanks(p);
    // Text left over after the last number makes the result false, but the components already
    // stored remain.
    return *p == 0;
}

// A setter given fewer bytes than the raw size must not read past them.
template <class T, int N>
bool SetRaw(T (&values)[N], const void* pData, int iSize)
{
    // Because the array is passed by reference, sizeof gives its full size, 12 bytes for three
    // ints. The cast to int keeps the comparison signed, so a negative iSize is refused instead of
    // turning into a huge unsigned number. Bytes beyond the raw size are ignored.
    if (!pData || iSize < static_cast<int>(sizeof values))
        return false;
    std::memcpy(values, pData, sizeof values);
    return true;
}

template <class T, int N>
bool EqualValues(const T (&a)[N], const T (&b)[N])
{
    // Compares by value and not by memory: for floats 0 equals -0, and a vector containing NaN
    // does not equal even itself.
    for (int i = 0; i < N; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// Array getters of an N-component vector: min(n, N) elements written, the
// rest of the caller's array untouched; true only for n = N with every
// written element exact.
template <int N, class Out, class Convert>
bool GetArray(int n, Out* pOut, Convert convert)
{
    if (n < 1 || !pOut)
        return false;
    bool bExact = true;
    const int iWrite = n < N ? n : N;
    // convert stands before the && so that it runs for every element; the other way round, one
    // inexact element would leave the later ones unwritten.
    for (int i = 0; i < iWrite; ++i)
        bExact = convert(i, pOut[i]) && bExact;
    // From a vector of 3, a request for 2 writes two elements and a request for 5 writes three;
    // both return false.
    return n == N && bExact;
}

CQString JoinInts(const int32_t* piValues, int iCount)
{
    CQString s;
    switch (iCount)
    {
    // The count selects the format; only 2, 3 and 4 occur, the last through the default case. The
    // result is in the form ParseComponents reads.
    case 2: s.Format("%d,%d", piValues[0], piValues[1]); break;
    case 3: s.Format("%d,%d,%d", piValues[0], piValues[1], piValues[2]); break;
    default: s.Format("%d,%d,%d,%d", piValues[0], piValues[1], piValues[2], piValues[3]); break;
    }
    return s;
}

CQString JoinFloats(const float* pfValues, int iCount)
{
    CQString s;
    const double a = pfValues[0], b = pfValues[1];
    switch (iCount)
    {
    // Six decimals are printed, so 1.5 becomes "1.500000" and anything much smaller than a
    // millionth prints as zero. Such values do not survive a trip through text.
    case 2: s.Format("%#f,%#f", a, b); break;
    case 3: s.Format("%#f,%#f,%#f", a, b, static_cast<double>(pfValues[2])); break;
    default: s.Format("%#f,%#f,%#f,%#f", a, b, static_cast<double>(pfValues[2]), static_cast<double>(pfValues[3])); break;
    }
    return s;
}

CQString JoinFixps(const TFixp* pxValues, int iCount)
{
    CQString s;
    for (int i = 0; i < iCount; ++i)
    {
        if (i > 0)
            s.Append(",");
        s.AppendString(FixpToText(pxValues[i]));
    }
    return s;
}

// ---------------------------------------------------------------- families

template <int N>
struct IntFamily
{
    static bool Parse(int32_t (&v)[N], const CQString& text, bool bSizeForm)
    {
        // Only this family passes the size form on; the float and fixed-point families ignore the
        // flag.
        return ParseComponents(text, v, N, ReadInt, bSizeForm);
    }
    // The scalar setters replace component 0 and keep the others: SetInt(7) on 1,2,3 gives 7,2,3.
    static void SetDouble(int32_t (&v)[N], double d) { v[0] = TruncToInt32(d); }
    static void SetInt(int32_t (&v)[N], int i) { v[0] = i; }
    static void SetFloat(int32_t (&v)[N], float f) { v[0] = TruncToInt32(f); }
    static void SetFixp(int32_t (&v)[N], TFixp x) { v[0] = FixpToIntTrunc(x); }
    static double ToDouble(int32_t i) { return i; }
    static int ToInt(int32_t i) { return i; }
    // A float holds integers exactly only up to 2^24, so 16777217 comes out as 16777216.
    static float ToFloat(int32_t i) { return static_cast<float>(i); }
    static TFixp ToFixp(int32_t i) { return FixpFromInt(i); }
    static bool GetInts(const int32_t (&v)[N], int n, int* p)
    {
        return GetArray<N>(n, p, [&](int i, int& out) { out = v[i]; return true; });
    }
    static bool GetFloats(const int32_t (&v)[N], int n, float* p)
    {
        // Converted without an exactness test.
        return GetArray<N>(n, p, [&](int i, float& out) { out = static_cast<float>(v[i]); return true; });
    }
    // The source writes straight into the components, so a shorter one changes only the front: 1,2
    // assigned to 7,8,9 gives 1,2,9 and false. An empty variant as source sets all components to
    // 0, also with false.
    static bool Assign(int32_t (&v)[N], const CQVariant& other) { return other.GetInts(N, v); }
    static CQString Text(const int32_t (&v)[N]) { return JoinInts(v, N); }
};

template <int N>
struct FloatFamily
{
    static bool Parse(float (&v)[N], const CQString& text, bool) { return ParseComponents(text, v, N, ReadFloat); }
    static void SetDouble(float (&v)[N], double d) { v[0] = static_cast<float>(d); }
    static void SetInt(float (&v)[N], int i) { v[0] = static_cast<float>(i); }
    static void SetFloat(float (&v)[N], float f) { v[0] = f; }
    static void SetFixp(float (&v)[N], TFixp x) { v[0] = FloatFromFixp(x); }
    static double ToDouble(float f) { return f; }
    static int ToInt(float f) { return TruncToInt32(f); }
    static float ToFloat(float f) { return f; }
    static TFixp ToFixp(float f) { return FixpFromFloatBits(f); }
    static bool GetInts(const float (&v)[N], int n, int* p)
    {
        // The comparison is made in double, which holds every int32 and every float exactly; in
        // float the integer itself could be rounded and seem equal. 3.0 gives 3 and true, 2.5
        // gives 2 and false, and NaN or an out-of-range value gives INT32_MIN and false.
        return GetArray<N>(n, p, [&](int i, int& out) {
            out = TruncToInt32(v[i]);
            return static_cast<double>(out) == static_cast<double>(v[i]);
        });
    }
    static bool GetFloats(const float (&v)[N], int n, float* p)
    {
        return GetArray<N>(n, p, [&](int i, float& out) { out = v[i]; return true; });
    }
    static bool Assign(float (&v)[N], const CQVariant& other) { return other.GetFloats(N, v); }
    static CQString Text(const float (&v)[N]) { return JoinFloats(v, N); }
};

template <int N>
struct FixpFamily
{
    // The text route is open although the setters for floats and doubles are not: ReadFixp turns
    // the parsed number into fixed-point bits.
    static bool Parse(TFixp (&v)[N], const CQString& text, bool) { return ParseComponents(text, v, N, ReadFixp); }
    // Hardware doubles and floats never reach a deterministic value.
    static bool SetDouble(TFixp (&)[N], double) { return false; }
    // Integers are accepted, unlike floats and doubles, and replace component 0 through the
    // fixed-point conversion.
    static void SetInt(TFixp (&v)[N], int i) { v[0] = FixpFromInt(i); }
    static bool SetFloat(TFixp (&)[N], float) { return false; }
    static void SetFixp(TFixp (&v)[N], TFixp x) { v[0] = x; }
    static double ToDouble(TFixp x) { return FixpToDouble(x); }
    // The global rounding, not truncation (GetInts truncates).
    static int ToInt(TFixp x) { return FixpToInt(x); }
    static float ToFloat(TFixp x) { return FloatFromFixp(x); }
    static TFixp ToFixp(TFixp x) { return x; }
    static bool GetInts(const TFixp (&v)[N], int n, int* p)
    {
        // Exactness is tested by converting the truncated integer back: 2.5 gives 2, which no
        // longer equals the source, so the result is false although 2 was delivered.
        return GetArray<N>(n, p, [&](int i, int& out) {
            out = FixpToIntTrunc(v[i]);
            return FixpFromInt(out) == v[i];
        });
    }
    static bool GetFloats(const TFixp (&v)[N], int n, float* p)
    {
        return GetArray<N>(n, p, [&](int i, float& out) { out = FloatFromFixp(v[i]); return true; });
    }
    // Asks the source for fixed-point values, so each source class decides how its components
    // convert. Components the source does not deliver keep their old values.
    static bool Assign(TFixp (&v)[N], const CQVariant& other) { return other.GetFixps(N, v); }
    static CQString Text(const TFixp (&v)[N]) { return JoinFixps(v, N); }
};

template <class F, class T, int N>
bool GetDoublesOf(const T (&v)[N], int n, double* p)
{
    // All elements count as exact, since a double holds every int32 and every float without loss.
    return GetArray<N>(n, p, [&](int i, double& out) { out = F::ToDouble(v[i]); return true; });
}

template <class F, class T, int N>
bool GetFixpsOf(const T (&v)[N], int n, TFixp* p)
{
    // The conversion is reported as exact without a test, so true here means only that n equals
    // the component count.
    return GetArray<N>(n, p, [&](int i, TFixp& out) { out = F::ToFixp(v[i]); return true; });
}

}

// Every operation of a family's first class, over its component array.
#define QUANDOR_VECTOR_VARIANT_BODY(Class, Family, N, Member, bSizeForm)           \
    bool Class::Equals(const CQVariant& other) const                               \
    {                                                                              \
        return SameClass(other) && EqualValues(Member, static_cast<const Class&>(other).Member); \
    }                                                                              \
    bool Class::SetData(const void* pData, int iSize)                              \
    {                                                                              \
        return SetRaw(Member, pData, iSize);                                       \
    }                                                                              \
    bool Class::Parse(const CQString& text)                                        \
    {                                                                              \
        return Family<N>::Parse(Member, text, bSizeForm);                          \
    }                                                                              \
    bool Class::AssignFrom(const CQVariant& other)                                 \
    {                                                                              \
        return Family<N>::Assign(Member, other);                                   \
    }                                                                              \
    bool Class::SetDouble(double dValue)                                           \
    {                                                                              \
        Family<N>::SetDouble(Member, dValue);                                      \
        return false;                                                              \
    }                                                                              \
    bool Class::SetInt(int iValue)                                                 \
    {                                                                              \
        Family<N>::SetInt(Member, iValue);                                         \
        return false;                                                              \
    }                                                                              \
    bool Class::SetFloat(float fValue)                                             \
    {                                                                              \
        Family<N>::SetFloat(Member, fValue);                                       \
        return false;                                                              \
    }                                                                              \
    bool Class::SetFixp(TFixp xValue)                                              \
    {                                                                              \
        Family<N>::SetFixp(Member, xValue);                                        \
        return false;                                                              \
    }                                                                              \
    bool Class::GetData(void** ppBuffer, int* piSize) const                        \
    {                                                                              \
        return CopyRawData(Member, sizeof Member, ppBuffer, piSize);               \
    }                                                                              \
    CQString Class::ToValueText() const                                            \
    {                                                                              \
        return Family<N>::Text(Member);                                            \
    }                                                                              \
    bool Class::GetDouble(double* pdValue) const                                   \
    {                                                                              \
        *pdValue = Family<N>::ToDouble(Member[0]);                                 \
        return false;                                                              \
    }                                                                              \
    bool Class::GetInt(int* piValue) const                                         \
    {                                                                              \
        *piValue = Family<N>::ToInt(Member[0]);                                    \
        return false;                                                              \
    }                                                                              \
    bool Class::GetFloat(float* pfValue) const                                     \
    {                                                                              \
        *pfValue = Family<N>::ToFloat(Member[0]);                                  \
        return false;                                                              \
    }                                                                              \
    bool Class::GetFixp(TFixp* pxValue) const                                      \
    {                                                                              \
        *pxValue = Family<N>::ToFixp(Member[0]);                                   \
        return false;                                                              \
    }                                                                              \
    bool Class::GetDoubles(int n, double* pdValues) const                          \
    {                                                                              \
        return GetDoublesOf<Family<N>>(Member, n, pdValues);                       \
    }                                                                              \
    bool Class::GetInts(int n, int* piValues) const                                \
    {                                                                              \
        return Family<N>::GetInts(Member, n, piValues);                            \
    }                                                                              \
    bool Class::GetFloats(int n, float* pfValues) const                            \
    {                                                                              \
        return Family<N>::GetFloats(Member, n, pfValues);                          \
    }                                                                              \
    bool Class::GetFixps(int n, TFixp* pxValues) const                             \
    {                                                                              \
        return GetFixpsOf<Family<N>>(Member, n, pxValues);                         \
    }                                                                              \
    CQVariant* Class::Clone() const                                                \
    {                                                                              \
        return new Class(*this);                                                   \
    }                                                                              \
    void Class::RegisterScriptType(lua_State* pState) const                        \
    {                                                                              \
        RegisterVariantScriptType(*this, pState);                                  \
    }

// Only int4 takes the size form, and lrect gets it by inheriting Parse. Equals demands the same
// class before its cast, so an lrect and an int4 with equal components are not equal. The macro's
// script registration passes *this, so a derived object is registered as its own class unless it
// overrides the operation.
QUANDOR_VECTOR_VARIANT_BODY(int2, IntFamily, 2, m_aiValues, false)
QUANDOR_VECTOR_VARIANT_BODY(int3, IntFamily, 3, m_aiValues, false)
QUANDOR_VECTOR_VARIANT_BODY(int4, IntFamily, 4, m_aiValues, true)
QUANDOR_VECTOR_VARIANT_BODY(FLOAT2, FloatFamily, 2, m_afValues, false)
QUANDOR_VECTOR_VARIANT_BODY(FLOAT3, FloatFamily, 3, m_afValues, false)
QUANDOR_VECTOR_VARIANT_BODY(FLOAT4, FloatFamily, 4, m_afValues, false)
QUANDOR_VECTOR_VARIANT_BODY(fixed2, FixpFamily, 2, m_axValues, false)
QUANDOR_VECTOR_VARIANT_BODY(fixed3, FixpFamily, 3, m_axValues, false)
QUANDOR_VECTOR_VARIANT_BODY(fixed4, FixpFamily, 4, m_axValues, false)

#undef QUANDOR_VECTOR_VARIANT_BODY

// ---------------------------------------------------------------- derived classes

CQVariant* lpoint2::Clone() const
{
    // Each derived class needs its own Clone: the inherited one would build a plain int2 from this
    // object and lose its class. The same holds for the Clone overrides that follow.
    return new lpoint2(*this);
}

CQVariant* lpoint3::Clone() const
{
    return new lpoint3(*this);
}

CQVariant* lrect::Clone() const
{
    return new lrect(*this);
}

CQString lrect::ToValueText() const
{
    CQString s;
    // The reverse of the size form in ParseComponents: the corners 10,20,40,60 print as
    // "10,20,30x40". WrapSub undoes WrapAdd even when the corner sum wrapped, so the text reads
    // back to the same four components.
    s.Format("%d,%d,%dx%d", m_aiValues[0], m_aiValues[1], WrapSub(m_aiValues[2], m_aiValues[0]),
             WrapSub(m_aiValues[3], m_aiValues[1]));
    return s;
}

CQVariant* FPOINT2::Clone() const
{
    return new FPOINT2(*this);
}

CQVariant* FPOINT3::Clone() const
{
    return new FPOINT3(*this);
}

CQVariant* FRECT::Clone() const
{
    return new FRECT(*this);
}

CQVariant* xpoint2::Clone() const
{
    return new xpoint2(*this);
}

CQVariant* xpoint3::Clone() const
{
    return new xpoint3(*this);
}

CQVariant* xrect::Clone() const
{
    return new xrect(*this);
}

// ---------------------------------------------------------------- colours

namespace
{
// Each component times 255, truncated toward zero, low 8 bits.
int ColorByte(float f)
{
    // Values outside 0..1 wrap instead of being clamped: 1.0 gives 255 and 0.5 gives 127, but 1.01
    // gives 257 and so 1, and -0.1 gives -25 and so 231.
    return TruncToInt32(f * 255.0f) & 0xFF;
}

bool Beyond1(float f)
{
    // Exactly 1 and -1 are not beyond, so a text of ones and zeros is read as full and zero
    // intensity.
    return f > 1.0f || f < -1.0f;
}

// Texts with any component beyond 1 are 0..255 values.
template <int N>
void ScaleColorText(const float (&parsed)[N], float (&out)[N])
{
    // The scale is settled over all components before the first is divided, so one large number
    // decides for the whole colour. "255,1,0" gives 1, 1/255 and 0, while "1,1,0" stays 1,1,0.
    bool bBytes = false;
    for (float f : parsed)
        bBytes = bBytes || Beyond1(f);
    for (int i = 0; i < N; ++i)
        out[i] = bBytes ? parsed[i] / 255.0f : parsed[i];
}

// Integer components taken unchanged when all lie in -1..1, else as 0..255.
void ColorFromInts(const int32_t* piValues, int iCount, float* pfOut)
{
    // The same rule as for texts: 255,0,1 becomes 1, 0 and 1/255, but 1,0,1 is kept as it is.
    bool bBytes = false;
    for (int i = 0; i < iCount; ++i)
        bBytes = bBytes || piValues[i] > 1 || piValues[i] < -1;
    for (int i = 0; i < iCount; ++i)
        pfOut[i] = bBytes ? static_cast<float>(piValues[i]) / 255.0f : static_cast<float>(piValues[i]);
}

bool IsNull(const CQVariant& var)
{
    // Compares the record itself, so a class derived from CQNullVariant would not match.
    return var.GetClass() == &CQNullVariant::s_ClassRecord;
}
}

bool color::Parse(const CQString& text)
{
    float afParsed[3];
    // The result is dropped because every text is accepted. ParseComponents fills whatever it
    // cannot read with 0, so the array is fully set before scaling: "255" gives 1,0,0, and a text
    // without numbers gives black.
    ParseComponents(text, afParsed, 3, ReadFloat);
    ScaleColorText(afParsed, m_afValues);
    return true;
}

bool color::AssignFrom(const CQVariant& other)
{
    // An empty source leaves the colour as it is and counts as success. Without this test the
    // GetFloats call at the end would overwrite the components with zeros.
    if (IsNull(other))
        return true;
    // Only objects of exactly this class are scaled. A derived one such as lpoint3 goes to
    // GetFloats below, which delivers its integers as floats without dividing.
    if (other.GetClass() == &int3::s_ClassRecord)
    {
        ColorFromInts(static_cast<const int3&>(other).m_aiValues, 3, m_afValues);
        return true;
    }
    if (other.GetClass() == &int4::s_ClassRecord)
    {
        // The first three components are used; the fourth neither reaches the colour nor affects
        // the choice of scale.
        ColorFromInts(static_cast<const int4&>(other).m_aiValues, 3, m_afValues);
        return true;
    }
    // A four-component source fills all three floats but still returns false, because the counts
    // differ.
    return other.GetFloats(3, m_afValues);
}

CQString color::ToValueText() const
{
    CQString s;
    // Printing truncates to whole bytes, so a colour read back from its own text may differ
    // slightly: 0.5 prints as 127 and returns as 127/255.
    s.Format("%d,%d,%d", ColorByte(m_afValues[0]), ColorByte(m_afValues[1]), ColorByte(m_afValues[2]));
    return s;
}

CQVariant* color::Clone() const
{
    return new color(*this);
}

// Overrides the registration inherited from FLOAT3 with nothing, so a colour does not register
// itself as a script type; colora does the same.
void color::RegisterScriptType(lua_State*) const
{
}

// Tables of 0..255 integers, read and pushed by the script binding.
bool color::FromLua(lua_State* pState, int iIndex)
{
    return VariantFromLua(*this, pState, iIndex);
}

bool color::ToLua(lua_State* pState) const
{
    return VariantToLua(*this, pState);
}

bool colora::Parse(const CQString& text)
{
    float afParsed[4];
    // As for color, every text succeeds. The alpha takes part in the scaling, and when the text
    // has only three numbers it is 0.
    ParseComponents(text, afParsed, 4, ReadFloat);
    ScaleColorText(afParsed, m_afValues);
    return true;
}

bool colora::AssignFrom(const CQVariant& other)
{
    if (IsNull(other))
        return true;
    if (other.GetClass() == &int3::s_ClassRecord)
    {
        ColorFromInts(static_cast<const int3&>(other).m_aiValues, 3, m_afValues);
        // Three integers carry no alpha, and ColorFromInts was told to write only three floats, so
        // the alpha is set to opaque here.
        m_afValues[3] = 1.0f;
        return true;
    }
    if (other.GetClass() == &int4::s_ClassRecord)
    {
        // The alpha helps to choose the scale: 1,1,1,255 is taken as bytes and gives 1/255 for
        // each colour component with alpha 1.
        ColorFromInts(static_cast<const int4&>(other).m_aiValues, 4, m_afValues);
        return true;
    }
    // A three-component source replaces the colour, leaves the old alpha in place and returns
    // false.
    return other.GetFloats(4, m_afValues);
}

CQString colora::ToValueText() const
{
    CQString s;
    s.Format("%d,%d,%d,%d", ColorByte(m_afValues[0]), ColorByte(m_afValues[1]), ColorByte(m_afValues[2]),
             ColorByte(m_afValues[3]));
    return s;
}

CQVariant* colora::Clone() const
{
    return new colora(*this);
}

void colora::RegisterScriptType(lua_State*) const
{
}

bool colora::FromLua(lua_State* pState, int iIndex)
{
    return VariantFromLua(*this, pState, iIndex);
}

bool colora::ToLua(lua_State* pState) const
{
    return VariantToLua(*this, pState);
}

// Computes hue, saturation and value, with the hue as a fraction of a full turn: red is 0, green
// 1/3 and blue 2/3. It works from the largest and smallest component and their difference.
void RgbToHsv(float fRed, float fGreen, float fBlue, float& fHue, float& fSaturation, float& fValue)
{
    const float fMax = fRed > fGreen ? (fRed > fBlue ? fRed : fBlue) : (fGreen > fBlue ? fGreen : fBlue);
    const float fMin = fRed < fGreen ? (fRed < fBlue ? fRed : fBlue) : (fGreen < fBlue ? fGreen : fBlue);
    fValue = fMax;
    const float fDelta = fMax - fMin;
    // Greys, black among them, have no hue. Leaving here also keeps the zero difference out of the
    // divisions below.
    if (fDelta == 0.0f)
    {
        fHue = 0.0f;
        fSaturation = 0.0f;
        return;
    }
    fSaturation = fDelta / fMax;
    const float fHalfDelta = fDelta / 2.0f;
    // Each term measures how far its component lies below the maximum: 1/2 for the largest
    // component and 2/3 for the smallest. The common half cancels when two terms are subtracted,
    // leaving an offset of at most a sixth of a turn.
    const float dR = ((fMax - fRed) / 6.0f + fHalfDelta) / fDelta;
    const float dG = ((fMax - fGreen) / 6.0f + fHalfDelta) / fDelta;
    const float dB = ((fMax - fBlue) / 6.0f + fHalfDelta) / fDelta;
    // The exact comparison works because fMax is a copy of one of the components. The largest one
    // selects the base hue and the other two shift it: for 1,0,0.5 dB is 0.5833 and dG is 0.6667,
    // so the hue is -0.0833.
    if (fMax == fRed)
        fHue = dB - dG;
    else if (fMax == fGreen)
        fHue = 0.33333334f + dR - dB;
    else
        fHue = 0.6666667f + dG - dR;
    // Brings the hue back into one turn; the -0.0833 of the example above becomes 0.9167.
    if (fHue < 0.0f)
        fHue += 1.0f;
    else if (fHue > 1.0f)
        fHue -= 1.0f;
}

void HsvToRgb(float fHue, float fSaturation, float fValue, float& fRed, float& fGreen, float& fBlue)
{
    // Without saturation the hue has no effect, and all three components equal the value.
    if (fSaturation == 0.0f)
    {
        fRed = fGreen = fBlue = fValue;
        return;
    }
    // Six sectors make up the turn. The whole part of this product selects the sector and the
    // fraction tells how far into it the hue lies.
    const float fH6 = fHue * 6.0f;
    // Floor without libm: truncation, one lower for negative fractions.
    int iSector = TruncToInt32(fH6);
    // A hue of -0.1 gives -0.6, which truncates to 0 and is lowered to -1, leaving the fraction
    // 0.4. Sector -1 falls to the default case, the same formula as sector 5.
    if (static_cast<float>(iSector) > fH6)
        --iSector;
    const float f = fH6 - static_cast<float>(iSector);
    // p is the lowest component, q the one falling through the sector and t the one rising. Hue
    // 0.25 at full saturation and value is sector 1 with f = 0.5, so p is 0, q is 0.5 and the
    // colour is 0.5,1,0.
    const float p = fValue * (1.0f - fSaturation);
    const float q = fValue * (1.0f - fSaturation * f);
    const float t = fValue * (1.0f - fSaturation * (1.0f - f));
    switch (iSector)
    {
    // A hue of exactly 1 lands in sector 6 with fraction 0, where t equals p, and gives the same
    // colour as hue 0.
    case 0:
    case 6: fRed = fValue; fGreen = t; fBlue = p; break;
    case 1: fRed = q; fGreen = fValue; fBlue = p; break;
    case 2: fRed = p; fGreen = fValue; fBlue = t; break;
    case 3: fRed = p; fGreen = q; fBlue = fValue; break;
    case 4: fRed = t; fGreen = p; fBlue = fValue; break;
    default: fRed = fValue; fGreen = p; fBlue = q; break;
    }
}

void HsvToRgbColor(float* pfOut, float fHue, float fSaturation, float fValue)
{
    // The array elements are bound to the output references, so pfOut must have room for three
    // floats.
    HsvToRgb(fHue, fSaturation, fValue, pfOut[0], pfOut[1], pfOut[2]);
}

// ---------------------------------------------------------------- script helpers

bool GetXPoint3FromScript(int iIndex, float* pfOut, lua_State* pState)
{
    xpoint3 point;
    // Reading goes through an xpoint3, so the script value is interpreted by that class's FromLua.
    // On failure pfOut is left untouched.
    if (!point.FromLua(pState, iIndex))
        return false;
    for (int i = 0; i < 3; ++i)
        pfOut[i] = FloatFromFixp(point.m_axValues[i]);
    return true;
}

bool PushXPoint3ToScript(const float* pfPoint, lua_State* pState)
{
    // The floats' bits are taken over unchanged, the reverse of the loop in GetXPoint3FromScript.
    const xpoint3 point(FixpFromFloatBits(pfPoint[0]), FixpFromFloatBits(pfPoint[1]), FixpFromFloatBits(pfPoint[2]));
    return point.ToLua(pState);
}

bool PushColorToScript(float fRed, float fGreen, float fBlue, lua_State* pState)
{
    return color(fRed, fGreen, fBlue).ToLua(pState);
}

bool GetColorAFromScript(lua_State* pState, float* pfOut)
{
    colora value;
    // Index -1 is the top of the Lua stack. pfOut needs room for four floats, alpha last, and is
    // written only after a successful read.
    if (!value.FromLua(pState, -1))
        return false;
    std::memcpy(pfOut, value.m_afValues, sizeof value.m_afValues);
    return true;
}

// Each entry names a class and its base, and the kind tests depend on these links. The names are
// also what typed literals carry, so renaming a class makes existing texts that mention it
// unreadable.
QCLASS_REGISTER(int2, CQVariant)
QCLASS_REGISTER(lpoint2, int2)
QCLASS_REGISTER(int3, CQVariant)
QCLASS_REGISTER(lpoint3, int3)
QCLASS_REGISTER(int4, CQVariant)
QCLASS_REGISTER(lrect, int4)
QCLASS_REGISTER(FLOAT2, CQVariant)
QCLASS_REGISTER(FPOINT2, FLOAT2)
QCLASS_REGISTER(FLOAT3, CQVariant)
QCLASS_REGISTER(FPOINT3, FLOAT3)
QCLASS_REGISTER(color, FLOAT3)
QCLASS_REGISTER(FLOAT4, CQVariant)
QCLASS_REGISTER(FRECT, FLOAT4)
QCLASS_REGISTER(colora, FLOAT4)
QCLASS_REGISTER(fixed2, CQVariant)
QCLASS_REGISTER(float2, fixed2)
QCLASS_REGISTER_RECORD_BASE(xpoint2, fixed2, FLOAT2)
QCLASS_REGISTER(fpoint2, xpoint2)
QCLASS_REGISTER(fixed3, CQVariant)
QCLASS_REGISTER(float3, fixed3)
QCLASS_REGISTER_RECORD_BASE(xpoint3, fixed3, FLOAT3)
QCLASS_REGISTER(fpoint3, xpoint3)
QCLASS_REGISTER(fixed4, CQVariant)
QCLASS_REGISTER(float4, fixed4)
QCLASS_REGISTER_RECORD_BASE(xrect, fixed4, FLOAT4)
QCLASS_REGISTER(frect, xrect)
