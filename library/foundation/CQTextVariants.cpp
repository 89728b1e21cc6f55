/*
 * Holds the variant values that are not numbers and converts them to and from numbers, texts and
 * raw bytes. A number read from a text goes through TextOrNull into ReadWhole or ReadList, which
 * pick the parser by element type and character width and report success apart from the value
 * stored. In the other direction text, strw and sid format a number with FormatG and hand the
 * result to their own Parse, while str sets its text directly. Pointer holders take values only
 * from one another, through HeldPointer. Byte blocks are shared by a reference count and are
 * replaced through ResetBlock rather than rewritten, so a setter on one mem leaves its sharers
 * alone.
 */
#include "library/foundation/CQTextVariants.h"

#include <bit>
#include <climits>
#include <cstring>

#include "library/foundation/CQFormat.h"

// CopyRawData is protected in CQVariant; this gives the helpers below access.
struct CQVariantAccess : CQVariant
{
    static bool CopyRaw(const void* pValue, int iSize, void** ppBuffer, int* piSize)
    {
        return CopyRawData(pValue, iSize, ppBuffer, piSize);
    }
};

namespace
{
template <class Ch>
bool IsBlank(Ch c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Needs a zero-terminated text: the terminator is not a blank, so the loop ends there.
template <class Ch>
void SkipBlanks(const Ch*& p)
{
    while (IsBlank(*p))
        ++p;
}

// Digits of 16-bit texts are recognised by their low byte.
int DigitOf(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// For example 0x0035 and 0x0135 both have the low byte 0x35 and both read as 5. Signs, points and
// commas are compared over the full 16 bits by the callers.
int DigitOf(char16_t c)
{
    const int iLow = c & 0xFF;
    return iLow >= '0' && iLow <= '9' ? iLow - '0' : -1;
}

// Optional sign, then decimal digits wrapping at 32 bits.
template <class Ch>
int ReadInt(const Ch*& p)
{
    // The sign is kept aside and the digits gather in an unsigned value, so overflow wraps by
    // definition instead of being undefined. "4294967297" gives 1, and "-2147483648" comes out
    // right although its positive half does not fit an int.
    bool bNegative = false;
    if (*p == '-' || *p == '+')
        bNegative = *p++ == '-';
    uint32_t u = 0;
    for (int iDigit; (iDigit = DigitOf(*p)) >= 0; ++p)
        u = u * 10u + static_cast<uint32_t>(iDigit);
    return static_cast<int>(bNegative ? 0u - u : u);
}

// The two ReadReal overloads have one name so that NumberReader can be written once for both
// character widths.
long double ReadReal(const char*& p)
{
    return ParseReal(p, false);
}

long double ReadReal(const char16_t*& p)
{
    return WParseReal(p);
}

// Passes the float's bit pattern, not its numeric value: 1.0f goes in as 0x3F800000, where a plain
// cast to uint32_t would pass 1.
TFixp FixpOfFloat(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

// The readers of one number per element type; each advances the cursor.
template <class T>
struct NumberReader;

template <>
struct NumberReader<double>
{
    template <class Ch>
    static double Read(const Ch*& p) { return static_cast<double>(ReadReal(p)); }
};

template <>
struct NumberReader<float>
{
    // One rounding from the extended value.
    template <class Ch>
    static float Read(const Ch*& p) { return static_cast<float>(ReadReal(p)); }
};

// The text is rounded to float before the conversion, so digits beyond a float's 24 significant
// bits are lost here.
template <>
struct NumberReader<TFixp>
{
    template <class Ch>
    static TFixp Read(const Ch*& p) { return FixpOfFloat(static_cast<float>(ReadReal(p))); }
};

template <>
struct NumberReader<int>
{
    template <class Ch>
    static int Read(const Ch*& p) { return ReadInt(p); }
};

// One number read from the first character (no blanks skipped); true when
// something was consumed and the text ends there. No text gives 0, false.
template <class T, class Ch>
bool ReadWhole(const Ch* pszText, T* pValue)
{
    if (!pszText)
    {
        *pValue = T{};
        return false;
    }
    const Ch* p = pszText;
    *pValue = NumberReader<T>::Read(p);
    // The value is stored before the text is judged, so a failing read still leaves the leading
    // number behind. As an int, "12abc" stores 12 and returns false, and so does "12 ", since a
    // trailing blank counts as unread text.
    return p != pszText && *p == 0;
}

// Reads up to n numbers and zeroes the rest. With ints and n = 3, "1, 2,3" fills the list and
// returns true, "1,2" gives 1, 2, 0 and false, and "1,,3" gives 1, 0, 0 and false because reading
// stops at the missing number.
template <class T, class Ch>
bool ReadList(const Ch* pszText, int n, T* pOut)
{
    if (!pszText)
    {
        for (int i = 0; pOut && i < n; ++i)
            pOut[i] = T{};
        return n == 0;
    }
    // With nothing to store, success means that no numbers were wanted and the text is empty. A
    // negative n fails.
    if (n <= 0 || !pOut)
        return n == 0 && *pszText == 0;
    const Ch* p = pszText;
    int iStored = 0;
    while (*p)
    {
        const Ch* pStart = p;
        const T value = NumberReader<T>::Read(p);
        // An unmoved cursor means there was no number here. The value is dropped, and the slot is
        // zeroed by the loop at the end.
        if (p == pStart)
            break;
        pOut[iStored++] = value;
        // Tested before blanks are skipped, so the text has to end right after the last number:
        // for n = 2, "1,2 " and "1,2,3" both store 1 and 2 but return false.
        if (iStored == n)
            return *p == 0;
        SkipBlanks(p);
        if (*p != ',')
            break;
        ++p;
        SkipBlanks(p);
    }
    // Reached only when fewer than n numbers were stored, which is why the result below is a plain
    // false.
    for (int i = iStored; i < n; ++i)
        pOut[i] = T{};
    return false;
}

// The answer of variants that have no numeric list form: the caller's array is zeroed so that it
// holds no stale values, and false reports the failure. A null array is accepted.
template <class T>
bool Zeros(int n, T* pValues)
{
    for (int i = 0; pValues && i < n; ++i)
        pValues[i] = T{};
    return false;
}

// Single-value counterpart of Zeros. Here the pointer must not be null.
template <class T>
bool Zero(T* pValue)
{
    *pValue = T{};
    return false;
}

// Null for an absent text (no buffer), so that the number readers fail on it.
const char* TextOrNull(const CQString& s)
{
    // The result points into the string's own buffer, so it may be used only while that string
    // lives.
    return s.Equals(nullptr) ? nullptr : s.GetText();
}

const char16_t* TextOrNull(const CQStringW& s)
{
    return s.IsEmpty() ? nullptr : s.GetText();
}

// Rebuilds the string from its characters, because copying the CQString itself would share the
// buffer. An absent text stays absent.
CQString PrivateCopy(const CQString& s)
{
    return s.Equals(nullptr) ? CQString() : CQString(s.GetText());
}

// "%G" keeps six significant digits, so 3.14159265 is written as 3.14159. Values that need more
// digits do not survive a trip through this text.
CQString FormatG(double d)
{
    CQString s;
    s.Format("%G", d);
    return s;
}

CQString Utf8Of(const CQStringW& s)
{
    if (s.GetLength() == 0)
        return s.IsOwned() ? CQString("") : CQString();
    return CQString::FromUtf16(s);
}

CQStringW Utf16Of(const CQString& s)
{
    return CQStringW::FromUtf8(TextOrNull(s));
}

// GetData of a text: its bytes with the terminator.
bool TextData(const CQString& s, void** ppBuffer, int* piSize)
{
    const int iLength = s.GetLength();
    // The terminator is counted in the size, so "abc" reports 4 bytes. At INT_MAX the added 1
    // would overflow the int.
    if (iLength == INT_MAX)
        return false;
    return CQVariantAccess::CopyRaw(s.GetText(), iLength + 1, ppBuffer, piSize);
}
}


// ---------------------------------------------------------------- number lists

bool TextToDoubles(const char* pszText, int n, double* pdOut)
{
    // ReadList is local to this unit, so these eight functions are how other code reaches it. The
    // types of the text and of the output array select the instance.
    return ReadList(pszText, n, pdOut);
}

bool TextToInts(const char* pszText, int n, int* piOut)
{
    return ReadList(pszText, n, piOut);
}

bool TextToFloats(const char* pszText, int n, float* pfOut)
{
    return ReadList(pszText, n, pfOut);
}

bool TextToFixps(const char* pszText, int n, TFixp* pxOut)
{
    return ReadList(pszText, n, pxOut);
}

bool WTextToDoubles(const char16_t* pszText, int n, double* pdOut)
{
    return ReadList(pszText, n, pdOut);
}

bool WTextToInts(const char16_t* pszText, int n, int* piOut)
{
    return ReadList(pszText, n, piOut);
}

bool WTextToFloats(const char16_t* pszText, int n, float* pfOut)
{
    return ReadList(pszText, n, pfOut);
}

bool WTextToFixps(const char16_t* pszText, int n, TFixp* pxOut)
{
    return ReadList(pszText, n, pxOut);
}

// Trace of "-2.5": the sign is noted, uInt becomes 2, fFraction 5 and fScale 10, so 5 / 10 + 2 =
// 2.5 is negated to -2.5. Reading stops at the first other character, which is left for the caller
// to judge.
long double WParseReal(const char16_t*& pszCursor)
{
    bool bNegative = false;
    if (*pszCursor == '-' || *pszCursor == '+')
        bNegative = *pszCursor++ == '-';
    // The integer part wraps at 32 bits, as the 8-bit reader's does.
    uint32_t uInt = 0;
    for (int iDigit; (iDigit = DigitOf(*pszCursor)) >= 0; ++pszCursor)
        uInt = uInt * 10u + static_cast<uint32_t>(iDigit);
    // Fraction digits gather as one whole number and are divided once at the end, so rounding does
    // not build up with each digit as it would when adding tenths and hundredths.
    long double fFraction = 0.0L;
    long double fScale = 1.0L;
    if (*pszCursor == '.')
    {
        ++pszCursor;
        for (int iDigit; (iDigit = DigitOf(*pszCursor)) >= 0; ++pszCursor)
        {
            fFraction = fFraction * 10.0L + iDigit;
            fScale = fScale * 10.0L;
        }
    }
    // Taken only for a nonzero fraction. "3.0" uses the integer return below, and so does "-0.0",
    // which therefore gives a positive zero.
    if (fFraction != 0.0L)
    {
        // The wrapped integer part is read as signed before the fraction is added, so 2147483648
        // counts as -2147483648 here.
        const long double fValue = fFraction / fScale + static_cast<long double>(static_cast<int32_t>(uInt));
        return bNegative ? -fValue : fValue;
    }
    // Negated while still unsigned, so that the lowest 32-bit value causes no signed overflow.
    return static_cast<long double>(static_cast<int32_t>(bNegative ? 0u - uInt : uInt));
}

// ---------------------------------------------------------------- str

bool str::Equals(const CQVariant& other) const
{
    // The class test has to come first, since the cast is valid only after it. An absent text on
    // the other side is passed on as null, not as an empty text.
    return SameClass(other) && m_Text.Equals(TextOrNull(static_cast<const str&>(other).m_Text));
}

bool str::SetData(const void* pData, int iSize)
{
    m_Text = CQString::FromBuffer(static_cast<const char*>(pData), iSize);
    return true;
}

bool str::Parse(const CQString& source)
{
    // Plain string assignment, so the buffer is shared with the source; text::Parse makes a
    // private copy instead.
    m_Text = source;
    return true;
}

bool str::AssignFrom(const CQVariant& other)
{
    m_Text = other.ToValueText();
    return true;
}

bool str::SetDouble(double dValue)
{
    m_Text = FormatG(dValue);
    return true;
}

bool str::SetInt(int iValue)
{
    // Written digit for digit: 1234567 stays "1234567" here, while text, strw and sid go through
    // "%G" and shorten it.
    m_Text.Format("%d", iValue);
    return true;
}

bool str::SetFloat(float fValue)
{
    m_Text = FormatG(static_cast<double>(fValue));
    return true;
}

bool str::SetFixp(TFixp xValue)
{
    // Uses the fixed-point formatter directly; the other text kinds convert to double and then use
    // FormatG.
    m_Text = FixpToText(xValue);
    return true;
}

bool str::SetSID(CQSID value)
{
    m_Text = value.GetText();
    return true;
}

bool str::GetData(void** ppBuffer, int* piSize) const
{
    return TextData(m_Text, ppBuffer, piSize);
}

CQString str::ToValueText() const
{
    return m_Text;
}

bool str::GetDouble(double* pdValue) const
{
    return ReadWhole(TextOrNull(m_Text), pdValue);
}

bool str::GetInt(int* piValue) const
{
    return ReadWhole(TextOrNull(m_Text), piValue);
}

bool str::GetFloat(float* pfValue) const
{
    return ReadWhole(TextOrNull(m_Text), pfValue);
}

bool str::GetFixp(TFixp* pxValue) const
{
    return ReadWhole(TextOrNull(m_Text), pxValue);
}

bool str::GetDoubles(int n, double* pdValues) const
{
    return TextToDoubles(TextOrNull(m_Text), n, pdValues);
}

bool str::GetInts(int n, int* piValues) const
{
    return TextToInts(TextOrNull(m_Text), n, piValues);
}

bool str::GetFloats(int n, float* pfValues) const
{
    return TextToFloats(TextOrNull(m_Text), n, pfValues);
}

bool str::GetFixps(int n, TFixp* pxValues) const
{
    return TextToFixps(TextOrNull(m_Text), n, pxValues);
}

CQSID str::GetSID(bool bCreate) const
{
    return CQSID(m_Text.GetText(), bCreate);
}

CQVariant* str::Clone() const
{
    // Also for "dump": its clone is a str.
    return new str(m_Text);
}

// ---------------------------------------------------------------- dump

bool dump::AssignFrom(const CQVariant& other)
{
    // The debug form lives in the shared buffer until the next ToText.
    m_Text = CQString(other.ToText());
    return true;
}

// The buffer is left untouched, so a caller must look at the returned pointer and not at what the
// buffer holds. Only this and AssignFrom differ from str: a text set through Parse is stored as it
// is.
char* dump::ToString(char*, size_t) const
{
    return nullptr;
}

// ---------------------------------------------------------------- text

void text::FromString(const CQString& source)
{
    m_Text = PrivateCopy(source);
}

bool text::Equals(const CQVariant& other) const
{
    return SameClass(other) && m_Text.Equals(TextOrNull(static_cast<const text&>(other).m_Text));
}

bool text::SetData(const void* pData, int iSize)
{
    m_Text = CQString::FromBuffer(static_cast<const char*>(pData), iSize);
    return true;
}

bool text::Parse(const CQString& source)
{
    FromString(source);
    return true;
}

bool text::AssignFrom(const CQVariant& other)
{
    // The copy made by FromString matters here, because a str returns its own shared string from
    // ToValueText.
    FromString(other.ToValueText());
    return true;
}

bool text::SetDouble(double dValue)
{
    return Parse(FormatG(dValue));
}

bool text::SetInt(int iValue)
{
    // Through the double: 1234567 is written in the exponent form of "%G".
    return SetDouble(static_cast<double>(iValue));
}

bool text::SetFloat(float fValue)
{
    return SetDouble(static_cast<double>(fValue));
}

bool text::SetFixp(TFixp xValue)
{
    // The setters of this class meet in SetDouble, so a change to FormatG or to Parse reaches them
    // together.
    return SetDouble(FixpToDouble(xValue));
}

bool text::GetData(void** ppBuffer, int* piSize) const
{
    return TextData(m_Text, ppBuffer, piSize);
}

CQString text::ToValueText() const
{
    // Gives out a fresh copy, so the receiver does not end up sharing this variant's buffer.
    return PrivateCopy(m_Text);
}

bool text::GetDouble(double* pdValue) const
{
    return ReadWhole(TextOrNull(m_Text), pdValue);
}

bool text::GetInt(int* piValue) const
{
    return ReadWhole(TextOrNull(m_Text), piValue);
}

bool text::GetFloat(float* pfValue) const
{
    return ReadWhole(TextOrNull(m_Text), pfValue);
}

bool text::GetFixp(TFixp* pxValue) const
{
    return ReadWhole(TextOrNull(m_Text), pxValue);
}

bool text::GetDoubles(int n, double* pdValues) const
{
    return TextToDoubles(TextOrNull(m_Text), n, pdValues);
}

bool text::GetInts(int n, int* piValues) const
{
    return TextToInts(TextOrNull(m_Text), n, piValues);
}

bool text::GetFloats(int n, float* pfValues) const
{
    return TextToFloats(TextOrNull(m_Text), n, pfValues);
}

bool text::GetFixps(int n, TFixp* pxValues) const
{
    return TextToFixps(TextOrNull(m_Text), n, pxValues);
}

CQVariant* text::Clone() const
{
    // The constructor goes through FromString, so the clone has a buffer of its own.
    return new text(m_Text);
}

// ---------------------------------------------------------------- strw

bool strw::Equals(const CQVariant& other) const
{
    if (!SameClass(other))
        return false;
    const char16_t* a = m_Text.GetText();
    const char16_t* b = static_cast<const strw&>(other).m_Text.GetText();
    // Stops at the first difference or at the end of a. If b ends first, its zero differs from *a,
    // so neither text is read past its terminator, and the last comparison is true only when both
    // ended together.
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

bool strw::SetData(const void* pData, int iSize)
{
    // The size is in bytes, as GetData reports it: whole 16-bit units only,
    // never read past it. The bytes may sit at any address.
    const int iUnits = pData && iSize > 0 ? iSize / 2 : 0;
    // Null data clears the text and counts as success, whatever the size.
    if (!pData)
    {
        m_Text = CQStringW();
        return true;
    }
    const unsigned char* pBytes = static_cast<const unsigned char*>(pData);
    int iLength = 0;
    // The text ends at the first unit whose two bytes are both zero, or at the size limit. Seven
    // bytes give three units; if those are 'a', 'b' and 0, the length is 2 and the odd last byte
    // is ignored.
    while (iLength < iUnits && (pBytes[2 * iLength] | pBytes[2 * iLength + 1]))
        ++iLength;
    char16_t* pUnits = static_cast<char16_t*>(QAlloc((static_cast<size_t>(iLength) + 1) * sizeof(char16_t)));
    // The old text is still in place at this point, so a failed allocation changes nothing.
    if (!pUnits)
        return false;
    std::memcpy(pUnits, pBytes, static_cast<size_t>(iLength) * sizeof(char16_t));
    pUnits[iLength] = 0;
    m_Text = CQStringW::FromBuffer(pUnits, iLength);
    // The temporary is released straight away, so this relies on FromBuffer having taken its own
    // copy of the units.
    QFree(pUnits);
    return true;
}

bool strw::Parse(const CQString& source)
{
    m_Text = Utf16Of(source);
    return true;
}

bool strw::AssignFrom(const CQVariant& other)
{
    m_Text = Utf16Of(other.ToValueText());
    return true;
}

bool strw::SetDouble(double dValue)
{
    return Parse(FormatG(dValue));
}

bool strw::SetInt(int iValue)
{
    return SetDouble(static_cast<double>(iValue));
}

bool strw::SetFloat(float fValue)
{
    return SetDouble(static_cast<double>(fValue));
}

bool strw::SetFixp(TFixp xValue)
{
    return SetDouble(FixpToDouble(xValue));
}

bool strw::GetData(void** ppBuffer, int* piSize) const
{
    const int iLength = m_Text.GetLength();
    // Keeps the byte count within an int: at the limit of 1073741822 units it is 2147483646, and
    // one unit more would make 2147483648. "ab" reports 6 bytes, terminator included.
    if (iLength > INT_MAX / 2 - 1)
        return false;
    return CQVariantAccess::CopyRaw(m_Text.GetText(), 2 * iLength + 2, ppBuffer, piSize);
}

CQString strw::ToValueText() const
{
    return Utf8Of(m_Text);
}

bool strw::GetDouble(double* pdValue) const
{
    return ReadWhole(TextOrNull(m_Text), pdValue);
}

bool strw::GetInt(int* piValue) const
{
    return ReadWhole(TextOrNull(m_Text), piValue);
}

bool strw::GetFloat(float* pfValue) const
{
    return ReadWhole(TextOrNull(m_Text), pfValue);
}

bool strw::GetFixp(TFixp* pxValue) const
{
    return ReadWhole(TextOrNull(m_Text), pxValue);
}

bool strw::GetDoubles(int n, double* pdValues) const
{
    return WTextToDoubles(TextOrNull(m_Text), n, pdValues);
}

bool strw::GetInts(int n, int* piValues) const
{
    return WTextToInts(TextOrNull(m_Text), n, piValues);
}

bool strw::GetFloats(int n, float* pfValues) const
{
    return WTextToFloats(TextOrNull(m_Text), n, pfValues);
}

bool strw::GetFixps(int n, TFixp* pxValues) const
{
    return WTextToFixps(TextOrNull(m_Text), n, pxValues);
}

CQVariant* strw::Clone() const
{
    // The clone's text is rebuilt through UTF-8 and back rather than assigned, so it goes through
    // the same conversions as a text taken from another variant.
    strw* pCopy = new strw;
    if (pCopy)
        pCopy->m_Text = Utf16Of(Utf8Of(m_Text));
    return pCopy;
}

// ---------------------------------------------------------------- sid

bool sid::Equals(const CQVariant& other) const
{
    // Compares the ids alone; no text is looked at.
    return SameClass(other) && static_cast<const sid&>(other).m_Sid == m_Sid;
}

bool sid::SetData(const void* pData, int iSize)
{
    // A temporary str turns the bytes into a string, so raw data is interpreted just as str does
    // it. Its SetData always returns true, so the result that counts is that of Parse.
    str temp;
    temp.SetData(pData, iSize);
    return Parse(temp.m_Text);
}

bool sid::Parse(const CQString& source)
{
    // The true flag asks for the id to be created when the text is new. An empty source is allowed
    // to end up with the null id.
    m_Sid = CQSID(source.GetText(), true);
    // A text that cannot be interned (too long, table full) gives the null id.
    return !m_Sid.IsNull() || source.IsEmpty();
}

bool sid::AssignFrom(const CQVariant& other)
{
    // Between two sids the id is copied directly; other sources are turned into text and looked
    // up.
    if (const sid* pOther = sid::DynamicCast(&other))
    {
        m_Sid = pOther->m_Sid;
        return true;
    }
    return Parse(other.ToValueText());
}

bool sid::SetDouble(double dValue)
{
    // A number becomes the id of its "%G" text, so 2.5 is held as the id for "2.5".
    return Parse(FormatG(dValue));
}

bool sid::SetInt(int iValue)
{
    return SetDouble(static_cast<double>(iValue));
}

bool sid::SetFloat(float fValue)
{
    return SetDouble(static_cast<double>(fValue));
}

bool sid::SetFixp(TFixp xValue)
{
    return SetDouble(FixpToDouble(xValue));
}

bool sid::SetSID(CQSID value)
{
    m_Sid = value;
    return true;
}

bool sid::GetData(void** ppBuffer, int* piSize) const
{
    return TextData(m_Sid.GetText(), ppBuffer, piSize);
}

CQString sid::ToValueText() const
{
    return m_Sid.GetText();
}

bool sid::GetDouble(double* pdValue) const
{
    // The string from ToValueText is a temporary that lives to the end of this full expression.
    // Keeping the pointer from TextOrNull in a variable for a later statement would leave it
    // dangling; the same holds for the getters below.
    return ReadWhole(TextOrNull(ToValueText()), pdValue);
}

bool sid::GetInt(int* piValue) const
{
    return ReadWhole(TextOrNull(ToValueText()), piValue);
}

bool sid::GetFloat(float* pfValue) const
{
    return ReadWhole(TextOrNull(ToValueText()), pfValue);
}

bool sid::GetFixp(TFixp* pxValue) const
{
    return ReadWhole(TextOrNull(ToValueText()), pxValue);
}

bool sid::GetDoubles(int n, double* pdValues) const
{
    return TextToDoubles(TextOrNull(ToValueText()), n, pdValues);
}

bool sid::GetInts(int n, int* piValues) const
{
    return TextToInts(TextOrNull(ToValueText()), n, piValues);
}

bool sid::GetFloats(int n, float* pfValues) const
{
    return TextToFloats(TextOrNull(ToValueText()), n, pfValues);
}

bool sid::GetFixps(int n, TFixp* pxValues) const
{
    return TextToFixps(TextOrNull(ToValueText()), n, pxValues);
}

CQSID sid::GetSID(bool) const
{
    // The id already exists, so the create flag that str passes on has no use here.
    return m_Sid;
}

CQVariant* sid::Clone() const
{
    return new sid(m_Sid);
}

// ---------------------------------------------------------------- ptr, sptr

namespace
{
// The pointer of a ptr or an sptr; false for other classes.
bool HeldPointer(const CQVariant& other, CQObject** ppObject)
{
    // *ppObject is written only on success, which lets ptr::AssignFrom pass its own member. A
    // holder with a null pointer still succeeds. No reference is taken; that is left to the
    // caller.
    if (const ptr* pPtr = ptr::DynamicCast(&other))
        *ppObject = pPtr->m_pObject;
    else if (const sptr* pSptr = sptr::DynamicCast(&other))
        *ppObject = pSptr->m_pObject;
    else
        return false;
    return true;
}

// The whole 64-bit address as a signed decimal.
CQString PointerText(const CQObject* pObject)
{
    CQString s;
    // A null pointer is written as "0". The text is for output only, as neither ptr nor sptr
    // parses it back.
    s.Format("%I64d", static_cast<long long>(reinterpret_cast<intptr_t>(pObject)));
    return s;
}
}

bool ptr::Equals(const CQVariant& other) const
{
    return SameClass(other) && static_cast<const ptr&>(other).m_pObject == m_pObject;
}

bool ptr::SetData(const void*, int)
{
    // Raw bytes, texts and numbers are refused so that an address can come only from another
    // pointer holder. The stored pointer stays as it was.
    return false;
}

bool ptr::Parse(const CQString&)
{
    return false;
}

bool ptr::AssignFrom(const CQVariant& other)
{
    // Taking the pointer from an sptr adds no reference, so it is valid only as long as something
    // else keeps the object alive.
    return HeldPointer(other, &m_pObject);
}

bool ptr::SetDouble(double)
{
    return false;
}

bool ptr::SetInt(int)
{
    return false;
}

bool ptr::SetFloat(float)
{
    return false;
}

bool ptr::SetFixp(TFixp)
{
    return false;
}

bool ptr::GetData(void**, int*) const
{
    return false;
}

CQString ptr::ToValueText() const
{
    return PointerText(m_pObject);
}

bool ptr::GetDouble(double* pdValue) const
{
    // The getters of a pointer variant write zero and return false, so the output is defined even
    // though there is no number to give.
    return Zero(pdValue);
}

bool ptr::GetInt(int* piValue) const
{
    return Zero(piValue);
}

bool ptr::GetFloat(float* pfValue) const
{
    return Zero(pfValue);
}

bool ptr::GetFixp(TFixp* pxValue) const
{
    return Zero(pxValue);
}

bool ptr::GetDoubles(int n, double* pdValues) const
{
    return Zeros(n, pdValues);
}

bool ptr::GetInts(int n, int* piValues) const
{
    return Zeros(n, piValues);
}

bool ptr::GetFloats(int n, float* pfValues) const
{
    return Zeros(n, pfValues);
}

bool ptr::GetFixps(int n, TFixp* pxValues) const
{
    return Zeros(n, pxValues);
}

CQVariant* ptr::Clone() const
{
    return new ptr(m_pObject);
}

sptr::sptr(CQObject* pObject)
{
    // m_pObject starts as null, so this only adds the one reference that the destructor gives
    // back.
    SetObject(pObject);
}

sptr::~sptr()
{
    SetObject(nullptr);
}

void sptr::SetObject(CQObject* pObject)
{
    // Setting the same object again leaves its count alone.
    if (pObject == m_pObject)
        return;
    // The new object is referenced first because the old one may hold the last other reference to
    // it; releasing first could destroy the object about to be stored.
    if (pObject)
        pObject->AddRef();
    // The member is switched before Release, so code run by the old object's destruction finds the
    // new pointer here and not a dying one.
    CQObject* pOld = m_pObject;
    m_pObject = pObject;
    if (pOld)
        pOld->Release();
}

bool sptr::Equals(const CQVariant& other) const
{
    return SameClass(other) && static_cast<const sptr&>(other).m_pObject == m_pObject;
}

bool sptr::SetData(const void*, int)
{
    return false;
}

bool sptr::Parse(const CQString&)
{
    return false;
}

bool sptr::AssignFrom(const CQVariant& other)
{
    // Collected in a local because writing m_pObject directly would bypass the counting. On
    // failure the held object and its reference are kept.
    CQObject* pObject = nullptr;
    if (!HeldPointer(other, &pObject))
        return false;
    SetObject(pObject);
    return true;
}

bool sptr::SetDouble(double)
{
    return false;
}

bool sptr::SetInt(int)
{
    return false;
}

bool sptr::SetFloat(float)
{
    return false;
}

bool sptr::SetFixp(TFixp)
{
    return false;
}

bool sptr::GetData(void**, int*) const
{
    return false;
}

CQString sptr::ToValueText() const
{
    return PointerText(m_pObject);
}

char* sptr::ToString(char* pszBuffer, size_t uBufferSize) const
{
    // Without room for even a terminator nothing is written.
    if (!pszBuffer || uBufferSize == 0)
        return pszBuffer;
    FormatText(pszBuffer, uBufferSize, "%s:", GetClass()->m_pszName);
    // With the prefix "sptr:" five characters are used, so a buffer of 16 leaves 11 for the
    // object. A remainder of 1 holds just the terminator, and the object is then not asked.
    const size_t uUsed = std::strlen(pszBuffer);
    // Each level writes its prefix first, so an object that leads back to
    // this one ends when the buffer is full.
    if (uBufferSize - uUsed > 1)
    {
        if (m_pObject)
            m_pObject->ToString(pszBuffer + uUsed, uBufferSize - uUsed);
        else
            FormatText(pszBuffer + uUsed, uBufferSize - uUsed, "NULL");
    }
    return pszBuffer;
}

bool sptr::GetDouble(double* pdValue) const
{
    return Zero(pdValue);
}

bool sptr::GetInt(int* piValue) const
{
    return Zero(piValue);
}

bool sptr::GetFloat(float* pfValue) const
{
    return Zero(pfValue);
}

bool sptr::GetFixp(TFixp* pxValue) const
{
    return Zero(pxValue);
}

bool sptr::GetDoubles(int n, double* pdValues) const
{
    return Zeros(n, pdValues);
}

bool sptr::GetInts(int n, int* piValues) const
{
    return Zeros(n, piValues);
}

bool sptr::GetFloats(int n, float* pfValues) const
{
    return Zeros(n, pfValues);
}

bool sptr::GetFixps(int n, TFixp* pxValues) const
{
    return Zeros(n, pxValues);
}

CQVariant* sptr::Clone() const
{
    // The constructor takes a reference for the clone, so original and clone can be destroyed in
    // either order.
    return new sptr(m_pObject);
}

// ---------------------------------------------------------------- mem

mem::~mem()
{
    ReleaseBlock();
}

void mem::ReleaseBlock()
{
    // The holder that brings the count to zero frees the bytes before the block that points to
    // them. The count is a plain integer without locking. Clearing the pointer afterwards makes a
    // second call harmless.
    if (m_pBlock && --m_pBlock->m_uRefs == 0)
    {
        QFree(m_pBlock->m_pData);
        QFree(m_pBlock);
    }
    m_pBlock = nullptr;
}

bool mem::ResetBlock(uint32_t uSize)
{
    // Sizes travel as int through GetData.
    if (uSize > static_cast<uint32_t>(INT_MAX))
        return false;
    // The block comes from QAlloc and no constructor runs, so its three fields have to be set by
    // hand below.
    TMemBlock* pBlock = static_cast<TMemBlock*>(QAlloc(sizeof(TMemBlock)));
    if (!pBlock)
        return false;
    // Size 0 still makes a block, but one whose data pointer is null; code that touches the bytes
    // tests the size first.
    pBlock->m_pData = uSize ? static_cast<uint8_t*>(QAlloc(uSize)) : nullptr;
    if (uSize && !pBlock->m_pData)
    {
        // Gives back the block header, so a failure here leaks nothing.
        QFree(pBlock);
        return false;
    }
    pBlock->m_uSize = uSize;
    pBlock->m_uRefs = 1;
    // The old block is dropped only after both allocations succeeded, which is what keeps it
    // intact on failure. Other holders of the old block keep their bytes.
    ReleaseBlock();
    m_pBlock = pBlock;
    return true;
}

bool mem::Equals(const CQVariant& other) const
{
    if (!SameClass(other))
        return false;
    const TMemBlock* pOther = static_cast<const mem&>(other).m_pBlock;
    // A missing block equals only another missing block; a block of size 0 is a different value.
    if (!m_pBlock || !pOther)
        return !m_pBlock && !pOther;
    // The bytes are compared only for equal, nonzero sizes, since the data pointer of an empty
    // block is null.
    return m_pBlock->m_uSize == pOther->m_uSize &&
           (m_pBlock->m_uSize == 0 || std::memcmp(m_pBlock->m_pData, pOther->m_pData, m_pBlock->m_uSize) == 0);
}

bool mem::SetData(const void* pData, int iSize)
{
    // Refused before the current block is touched, so invalid arguments leave the value as it was.
    if (iSize < 0 || (iSize > 0 && !pData))
        return false;
    if (!ResetBlock(static_cast<uint32_t>(iSize)))
        return false;
    if (iSize > 0)
        std::memcpy(m_pBlock->m_pData, pData, static_cast<size_t>(iSize));
    return true;
}

bool mem::Parse(const CQString& source)
{
    if (source.IsEmpty())
        return true;
    const char* pszText = source.GetText();
    // There is one field more than there are commas, so "1,,2" makes three bytes: 1, 0 and 2.
    uint32_t uCount = 1;
    for (const char* p = pszText; *p; ++p)
        uCount += *p == ',';
    if (!ResetBlock(uCount))
        return false;
    // Every character up to the next ',' counts as a digit, blanks and
    // letters included; the byte wraps.
    const char* p = pszText;
    for (uint32_t i = 0; i < uCount; ++i)
    {
        // For "10,300" the first byte is 10; the second goes 3, 30, then 300, which wraps to 300 -
        // 256 = 44.
        uint8_t uByte = 0;
        for (; *p && *p != ','; ++p)
            uByte = static_cast<uint8_t>(uByte * 10 + (*p - '0'));
        m_pBlock->m_pData[i] = uByte;
        // Steps over the separator. The last field ends at the terminator, which must not be
        // passed.
        if (*p == ',')
            ++p;
    }
    return true;
}

bool mem::AssignFrom(const CQVariant& other)
{
    if (const mem* pOther = mem::DynamicCast(&other))
    {
        // The count goes up before the current block is released. When a mem is assigned to itself
        // the count goes from 1 to 2 and back to 1; in the other order the block would be freed
        // while still needed.
        TMemBlock* pBlock = pOther->m_pBlock;
        if (pBlock)
            ++pBlock->m_uRefs;
        ReleaseBlock();
        m_pBlock = pBlock;
        return true;
    }
    // Only a str or a sid is parsed as a list of bytes. Other kinds, text and strw among them,
    // return false and leave the block as it was.
    if (const str* pStr = str::DynamicCast(&other))
        return Parse(pStr->m_Text);
    if (sid::DynamicCast(&other))
        return Parse(other.ToValueText());
    return false;
}

namespace
{
// Stores the value's bytes in memory order in a block of exactly sizeof(T). No type is recorded,
// so the size is all that a later read can check.
template <class T>
bool StoreBytes(mem& block, const T& value)
{
    if (!block.ResetBlock(sizeof(T)))
        return false;
    std::memcpy(block.m_pBlock->m_pData, &value, sizeof(T));
    return true;
}

template <class T>
bool LoadBytes(const mem& block, T* pValue)
{
    // The size has to match exactly. After SetInt a GetDouble finds 4 bytes instead of 8 and gives
    // 0 and false, while GetFloat succeeds and reinterprets the int's bits.
    if (block.GetSize() != sizeof(T))
        return Zero(pValue);
    std::memcpy(pValue, block.GetBytes(), sizeof(T));
    return true;
}
}

bool mem::SetDouble(double dValue)
{
    return StoreBytes(*this, dValue);
}

bool mem::SetInt(int iValue)
{
    return StoreBytes(*this, iValue);
}

bool mem::SetFloat(float fValue)
{
    return StoreBytes(*this, fValue);
}

bool mem::SetFixp(TFixp xValue)
{
    // The raw bits are stored, and GetFixp reads them back into the same member, so no rounding
    // takes place.
    return StoreBytes(*this, xValue.m_uBits);
}

bool mem::GetData(void** ppBuffer, int* piSize) const
{
    const uint32_t uSize = GetSize();
    if (uSize > static_cast<uint32_t>(INT_MAX))
        return false;
    // The size is reported before anything is copied, so a caller can pass a null ppBuffer just to
    // learn it.
    if (piSize)
        *piSize = static_cast<int>(uSize);
    if (ppBuffer && uSize > 0)
    {
        // A non-null *ppBuffer is filled in place and must hold uSize bytes. Otherwise a buffer
        // from QAlloc is handed over, which the caller then owns. For an empty block *ppBuffer is
        // left as it was.
        if (!*ppBuffer)
        {
            *ppBuffer = QAlloc(uSize);
            if (!*ppBuffer)
                return false;
        }
        std::memcpy(*ppBuffer, m_pBlock->m_pData, uSize);
    }
    return true;
}

CQString mem::ToValueText() const
{
    const uint32_t uSize = GetSize();
    // At most three digits and a ',' per byte; a text that long could not be
    // held by a string.
    const size_t uMax = static_cast<size_t>(uSize) * 4;
    // The estimate also covers the terminator, because the first byte has no comma: two bytes of
    // 255 make "255,255", 7 characters plus the terminator, which is exactly 2 * 4 = 8.
    if (uSize == 0 || uMax > static_cast<size_t>(INT_MAX / 2))
        return CQString();
    char* pBuffer = static_cast<char*>(QAlloc(uMax));
    if (!pBuffer)
        return CQString();
    size_t uLength = 0;
    for (uint32_t i = 0; i < uSize; ++i)
    {
        // Each piece starts on the terminator of the one before and overwrites it; the advance
        // relies on FormatText returning the number of characters written.
        const int iWritten = FormatText(pBuffer + uLength, uMax - uLength, i ? ",%u" : "%u",
                                        static_cast<unsigned>(m_pBlock->m_pData[i]));
        uLength += static_cast<size_t>(iWritten);
    }
    CQString result = CQString::FromBuffer(pBuffer, static_cast<int>(uLength));
    QFree(pBuffer);
    return result;
}

bool mem::GetDouble(double* pdValue) const
{
    return LoadBytes(*this, pdValue);
}

bool mem::GetInt(int* piValue) const
{
    return LoadBytes(*this, piValue);
}

bool mem::GetFloat(float* pfValue) const
{
    return LoadBytes(*this, pfValue);
}

bool mem::GetFixp(TFixp* pxValue) const
{
    return LoadBytes(*this, &pxValue->m_uBits);
}

bool mem::GetDoubles(int n, double* pdValues) const
{
    // List reads are not supported on a byte block, whatever its size: the output is zeroed and
    // the call fails.
    return Zeros(n, pdValues);
}

bool mem::GetInts(int n, int* piValues) const
{
    return Zeros(n, piValues);
}

bool mem::GetFloats(int n, float* pfValues) const
{
    return Zeros(n, pfValues);
}

bool mem::GetFixps(int n, TFixp* pxValues) const
{
    return Zeros(n, pxValues);
}

CQVariant* mem::Clone() const
{
    // AssignFrom attaches the same block with one more reference, so no bytes are copied. The
    // setters replace the block and so keep the two apart, but a direct write to m_pData would
    // show in both.
    mem* pCopy = new mem;
    if (pCopy)
        pCopy->AssignFrom(*this);
    return pCopy;
}

// The second argument repeats the base from the class declaration. dump is the one class here that
// is based on str.
QCLASS_REGISTER(str, CQVariant)
QCLASS_REGISTER(dump, str)
QCLASS_REGISTER(text, CQVariant)
QCLASS_REGISTER(strw, CQVariant)
QCLASS_REGISTER(sid, CQVariant)
QCLASS_REGISTER(ptr, CQVariant)
QCLASS_REGISTER(sptr, CQVariant)
QCLASS_REGISTER(mem, CQVariant)
