/*
 * Formats printf-style text into narrow or wide output and converts text between UTF-8 and UTF-16.
 * Render walks the format; ParseConversion turns what follows a '%' into a Conversion, and the Put
 * helpers write the argument's text through a Sink, which goes on counting when the buffer is
 * full. Bound makes the same walk without a buffer, to size the output beforehand. The two walks
 * share one ArgList per call and must take the same argument types in the same order, or later
 * conversions read wrong values. Text whose width differs from the output's passes through code
 * points.
 */
#include "library/foundation/CQFormat.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "library/foundation/TFixp.h"

namespace
{
// Widths and precisions are capped so that no length computation can overflow.
constexpr int kMaxField = 1000000;
// A double's exact decimal expansion never has more than 1074 fraction digits
// (767 significant ones); digits past this precision are all zeros.
constexpr int kMaxExactPrecision = 1100;

// Wraps the list so that helpers can take it by reference. va_list is an array type on some
// platforms and decays to a pointer when passed; with the struct, each va_arg in a helper advances
// the one list that the caller goes on reading.
struct ArgList
{
    va_list ap;
};

// Width of an integer argument. SIZE_SHORT values still arrive as int, since variadic arguments
// are promoted, and are cut to 16 bits after the fetch.
enum : int
{
    SIZE_DEFAULT,
    SIZE_SHORT,
    SIZE_64,
};
// Text width asked for by a prefix. TEXT_DEFAULT leaves the choice to the conversion letter and
// the output width, see IsWideText.
enum : int
{
    TEXT_DEFAULT,
    TEXT_NARROW,
    TEXT_WIDE,
};

// One parsed conversion. The defaults describe a bare "%d"; a precision of -1 must stay distinct
// from 0, because "%.0d" prints nothing for the value 0 while "%d" prints "0".
struct Conversion
{
    bool bLeft = false;
    bool bPlus = false;
    bool bSpace = false;
    bool bZero = false;
    bool bAlt = false;
    int iWidth = 0;
    int iPrecision = -1; // -1: none
    int iSize = SIZE_DEFAULT;
    int iText = TEXT_DEFAULT;
    int iConv = 0; // 0: the format ended inside the conversion
};

// Reads digits and leaves p behind the last one; without digits the result is 0, so "%.f" means
// precision 0.
template <class Ch>
int ReadNumber(const Ch*& p)
{
    int iValue = 0;
    while (*p >= '0' && *p <= '9') {
        // Accumulation stops once the cap is reached, so iValue stays below 10000000 and cannot
        // overflow, yet the remaining digits are still skipped. Otherwise they would be taken for
        // the conversion letter.
        if (iValue < kMaxField)
            iValue = iValue * 10 + (*p - '0');
        ++p;
    }
    return iValue < kMaxField ? iValue : kMaxField;
}

// p points behind the '%'; returns the position behind the conversion.
template <class Ch>
const Ch* ParseConversion(const Ch* p, Conversion& s, ArgList& args)
{
    for (;; ++p) {
        if (*p == '-')
            s.bLeft = true;
        else if (*p == '+')
            s.bPlus = true;
        else if (*p == ' ')
            s.bSpace = true;
        else if (*p == '#')
            s.bAlt = true;
        else if (*p == '0')
            s.bZero = true;
        else
            break;
    }
    if (*p == '*') {
        ++p;
        // Held in 64 bits because the negation below would overflow for INT_MIN. A negative width
        // means left-justified: -8 acts like "-8" written in the format.
        int64_t iWidth = va_arg(args.ap, int);
        if (iWidth < 0) {
            s.bLeft = true;
            iWidth = -iWidth;
        }
        s.iWidth = static_cast<int>(iWidth < kMaxField ? iWidth : kMaxField);
    } else {
        s.iWidth = ReadNumber(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            int iPrecision = va_arg(args.ap, int);
            // A negative '*' precision counts as no precision given, not as 0.
            s.iPrecision = iPrecision < 0 ? -1 : (iPrecision < kMaxField ? iPrecision : kMaxField);
        } else {
            s.iPrecision = ReadNumber(p);
        }
    }
    // Prefixes may repeat and the last one wins for each setting: "hl" ends as a 64-bit size with
    // wide text. I64 changes the integer size only and leaves the text width alone.
    for (;;) {
        if (*p == 'I' && p[1] == '6' && p[2] == '4') {
            s.iSize = SIZE_64;
            p += 3;
        } else if (*p == 'h') {
            s.iSize = SIZE_SHORT;
            s.iText = TEXT_NARROW;
            ++p;
        } else if (*p == 'l') {
            // long is 64 bits on Linux, so "l" and "ll" both read 64-bit integers.
            s.iSize = SIZE_64;
            s.iText = TEXT_WIDE;
            ++p;
        } else if (*p == 'F' || *p == 'L' || *p == 'N') {
            // Skipped here, so 'F' cannot be a conversion letter: "%Ff" is read as "%f".
            ++p;
        } else {
            break;
        }
    }
    // At the end of the format iConv becomes 0 and p stays on the terminator, so the caller's loop
    // ends instead of running past it.
    s.iConv = static_cast<int>(*p);
    if (*p)
        ++p;
    return p;
}

// Output that never writes past its buffer but keeps counting.
template <class Ch>
struct Sink
{
    Ch* pBuffer;
    size_t uSize;
    uint64_t uLength = 0;

    void Put(uint32_t c)
    {
        // The last slot is kept for the terminator. With uSize 4, "hello" stores "hel" while
        // uLength reaches 5. With uSize 0 the buffer is not touched, which makes a null buffer
        // usable for counting.
        if (uLength + 1 < uSize)
            pBuffer[uLength] = static_cast<Ch>(c);
        ++uLength;
    }
    void Fill(uint32_t c, uint64_t uCount)
    {
        while (uCount-- > 0)
            Put(c);
    }
    void PutAscii(const char* p, size_t uCount)
    {
        for (size_t i = 0; i < uCount; ++i)
            Put(static_cast<unsigned char>(p[i]));
    }
    void Terminate()
    {
        // Ends the text at its length or, when it was cut, in the last slot: in the example of
        // uSize 4 and length 5 the terminator goes to index 3. It is not counted in uLength.
        if (uSize > 0)
            pBuffer[uLength < uSize ? uLength : uSize - 1] = 0;
    }
};

// Code point at p (a terminator counts as the end); uConsumed receives the
// units read. Invalid sequences give U+FFFD for their longest valid prefix.
uint32_t DecodeUtf8(const unsigned char* p, size_t uAvail, size_t& uConsumed)
{
    uint32_t c = p[0];
    uConsumed = 1;
    if (c < 0x80)
        return c;
    int iMore;
    // Allowed range of the next byte. Some lead bytes narrow it for the second byte only: 0xE0 and
    // 0xF0 raise the lower limit to refuse overlong forms, 0xF4 lowers the upper one to stop at
    // U+10FFFF.
    unsigned char bLow = 0x80, bHigh = 0xBF;
    // Lead bytes 0xC0 and 0xC1 are left out, since they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        iMore = 1;
        c &= 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        iMore = 2;
        if (c == 0xE0)
            bLow = 0xA0;
        if (c == 0xED)
            bHigh = 0x9F; // no surrogates
        c &= 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        iMore = 3;
        if (c == 0xF0)
            bLow = 0x90;
        if (c == 0xF4)
            bHigh = 0x8F;
        c &= 0x07;
    } else {
        return 0xFFFD;
    }
    for (int i = 1; i <= iMore; ++i) {
        if (static_cast<size_t>(i) >= uAvail)
            return 0xFFFD;
        unsigned char b = p[i];
        // A terminator fails this range test too, so text of unknown length is not read past its
        // end. The refused byte is not consumed: E2 82 41 gives U+FFFD for two bytes, and the next
        // call returns 'A'.
        if (b < bLow || b > bHigh)
            return 0xFFFD;
        bLow = 0x80;
        bHigh = 0xBF;
        c = (c << 6) | (b & 0x3F);
        uConsumed = static_cast<size_t>(i) + 1;
    }
    return c;
}

// Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate
// without its partner gives U+FFFD and consumes one unit, so the following unit is decoded on its
// own. In terminated text p[1] is readable, because p[0] is not the terminator.
uint32_t DecodeUtf16(const char16_t* p, size_t uAvail, size_t& uConsumed)
{
    uint32_t c = p[0];
    uConsumed = 1;
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (uAvail > 1 && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            uConsumed = 2;
            return 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00u);
        }
        return 0xFFFD;
    }
    if (c >= 0xDC00 && c <= 0xDFFF)
        return 0xFFFD;
    return c;
}

// Writes one to four bytes without a terminator, so pOut needs room for four. U+20AC takes the
// three-byte branch and becomes E2 82 AC. The code point is not checked; the decoders here deliver
// neither surrogates nor values above U+10FFFF.
size_t EncodeUtf8(uint32_t c, char* pOut)
{
    if (c < 0x80) {
        pOut[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        pOut[0] = static_cast<char>(0xC0 | (c >> 6));
        pOut[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        pOut[0] = static_cast<char>(0xE0 | (c >> 12));
        pOut[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        pOut[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    pOut[0] = static_cast<char>(0xF0 | (c >> 18));
    pOut[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    pOut[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    pOut[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Reverses DecodeUtf16: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D and lower ten bits
// 0x200 give D83D DE00.
size_t EncodeUtf16(uint32_t c, char16_t* pOut)
{
    if (c < 0x10000) {
        pOut[0] = static_cast<char16_t>(c);
        return 1;
    }
    c -= 0x10000;
    pOut[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    pOut[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

// Units of one code point in the output's encoding.
size_t Encode(uint32_t c, char* pOut)
{
    return EncodeUtf8(c, pOut);
}
size_t Encode(uint32_t c, char16_t* pOut)
{
    return EncodeUtf16(c, pOut);
}

// Text of either width, as output units, cut at uLimit units without splitting
// a character. Source units are read up to the terminator only.
template <class Ch, class Src>
uint64_t PutText(Sink<Ch>* pSink, const Src* pText, uint64_t uLimit)
{
    uint64_t uUnits = 0;
    const size_t kOpen = static_cast<size_t>(-1);
    // The limit is tested before the source is read, so a precision of 0 reads nothing. A null
    // pSink only counts, which lets PutString learn the length before it pads.
    while (uUnits < uLimit && *pText) {
        if constexpr (sizeof(Src) == sizeof(Ch)) {
            // Same width: copied unit by unit; the precision may cut anywhere,
            // and nothing past it is read.
            if (pSink)
                pSink->Put(static_cast<uint32_t>(static_cast<std::make_unsigned_t<Src>>(*pText)));
            ++pText;
            ++uUnits;
        } else {
            size_t uConsumed;
            uint32_t c;
            if constexpr (sizeof(Src) == 1)
                c = DecodeUtf8(reinterpret_cast<const unsigned char*>(pText), kOpen, uConsumed);
            else
                c = DecodeUtf16(reinterpret_cast<const char16_t*>(pText), kOpen, uConsumed);
            Ch aUnits[4];
            size_t uCount = Encode(c, aUnits);
            // The limit counts output units, and a character that does not fit whole is dropped:
            // two U+20AC characters sent to UTF-8 with limit 4 give 3 bytes, not 4.
            if (uUnits + uCount > uLimit)
                break;
            for (size_t i = 0; i < uCount && pSink; ++i)
                pSink->Put(static_cast<uint32_t>(static_cast<std::make_unsigned_t<Ch>>(aUnits[i])));
            uUnits += uCount;
            pText += uConsumed;
        }
    }
    return uUnits;
}

// PadBefore and PadAfter are called as a pair around the text with the same length; bLeft decides
// which one writes. The comparison with the width comes first because the subtraction is unsigned.
template <class Ch>
void PadBefore(Sink<Ch>& sink, const Conversion& s, uint64_t uLength)
{
    if (!s.bLeft && static_cast<uint64_t>(s.iWidth) > uLength)
        sink.Fill(' ', s.iWidth - uLength);
}
template <class Ch>
void PadAfter(Sink<Ch>& sink, const Conversion& s, uint64_t uLength)
{
    if (s.bLeft && static_cast<uint64_t>(s.iWidth) > uLength)
        sink.Fill(' ', s.iWidth - uLength);
}

// prefix, zeros, body, zeros, suffix, padded to the width; with the '0' flag
// (and no '-') the padding goes as zeros between prefix and body.
template <class Ch>
void PutNumber(Sink<Ch>& sink, const Conversion& s, bool bZeroPad, const char* pszPrefix, uint64_t uLeadZeros,
               const char* pBody, size_t uBody, uint64_t uTrailZeros, const char* pSuffix, size_t uSuffix)
{
    // The five lengths are summed first, since the padding may have to go out before any of the
    // parts. For "%+08.2f" with 3.14159 the prefix "+" and the body "3.14" make 5, so three zeros
    // go between them: "+0003.14".
    size_t uPrefix = strlen(pszPrefix);
    uint64_t uLength = uPrefix + uLeadZeros + uBody + uTrailZeros + uSuffix;
    uint64_t uPad = static_cast<uint64_t>(s.iWidth) > uLength ? s.iWidth - uLength : 0;
    if (!s.bLeft && !bZeroPad)
        sink.Fill(' ', uPad);
    sink.PutAscii(pszPrefix, uPrefix);
    if (!s.bLeft && bZeroPad)
        sink.Fill('0', uPad);
    sink.Fill('0', uLeadZeros);
    sink.PutAscii(pBody, uBody);
    sink.Fill('0', uTrailZeros);
    sink.PutAscii(pSuffix, uSuffix);
    if (s.bLeft)
        sink.Fill(' ', uPad);
}

// Takes the magnitude and the sign apart, so the digit loop works on unsigned values alone. Digits
// are built from the end of acDigits towards its start; 24 places suffice, as 64 bits need at most
// 22 octal digits.
template <class Ch>
void PutInteger(Sink<Ch>& sink, const Conversion& s, uint64_t uMagnitude, bool bNegative)
{
    const int iConv = s.iConv;
    const bool bSigned = iConv == 'd' || iConv == 'i';
    unsigned uBase = 10;
    const char* pszDigits = "0123456789abcdef";
    if (iConv == 'o')
        uBase = 8;
    else if (iConv == 'x' || iConv == 'p')
        uBase = 16;
    else if (iConv == 'X') {
        uBase = 16;
        pszDigits = "0123456789ABCDEF";
    }
    char acDigits[24];
    size_t uStart = sizeof(acDigits);
    for (uint64_t u = uMagnitude; u != 0; u /= uBase)
        acDigits[--uStart] = pszDigits[u % uBase];
    // The digit loop yields nothing for 0, so its single digit is added here, unless an explicit
    // precision of 0 asks for an empty number.
    if (uMagnitude == 0 && s.iPrecision != 0)
        acDigits[--uStart] = '0';
    size_t uDigits = sizeof(acDigits) - uStart;

    // The precision is a minimum digit count: "%.5d" with -42 has two digits, gets three zeros and
    // prints "-00042".
    uint64_t uLeadZeros = s.iPrecision > 0 && static_cast<size_t>(s.iPrecision) > uDigits ? s.iPrecision - uDigits : 0;
    // The '#' flag makes octal text start with 0. One zero is added only when neither the
    // precision nor the digits supply it; "%#.0o" with 0 therefore still prints "0".
    if (iConv == 'o' && s.bAlt && uLeadZeros == 0 && (uDigits == 0 || acDigits[uStart] != '0'))
        uLeadZeros = 1;
    const char* pszPrefix = "";
    if (bSigned) {
        if (bNegative)
            pszPrefix = "-";
        else if (s.bPlus)
            pszPrefix = "+";
        else if (s.bSpace)
            pszPrefix = " ";
    } else if (iConv == 'p' || (s.bAlt && uMagnitude != 0 && (iConv == 'x' || iConv == 'X'))) {
        pszPrefix = iConv == 'X' ? "0X" : "0x";
    }
    // An explicit precision switches the '0' flag off, so the remaining width is filled with
    // blanks: "%08.3d" with 5 gives five blanks and "005".
    PutNumber(sink, s, s.bZero && s.iPrecision < 0, pszPrefix, uLeadZeros, acDigits + uStart, uDigits, 0, "", 0);
}

// Lets std::to_chars produce the digits, then splits them into body and exponent so that PutNumber
// can put padding and extra zeros in the right places. The sign is taken by signbit and printed as
// prefix, which keeps the minus of -0.0.
template <class Ch>
void PutFloat(Sink<Ch>& sink, const Conversion& s, double dValue)
{
    const int iConv = s.iConv;
    const bool bUpper = iConv == 'E' || iConv == 'G';
    const char* pszSign = std::signbit(dValue) ? "-" : (s.bPlus ? "+" : (s.bSpace ? " " : ""));
    if (!std::isfinite(dValue)) {
        const char* pszBody = std::isnan(dValue) ? (bUpper ? "NAN" : "nan") : (bUpper ? "INF" : "inf");
        // Infinity and NaN are padded with blanks even under the '0' flag.
        PutNumber(sink, s, false, pszSign, 0, pszBody, 3, 0, "", 0);
        return;
    }
    const double dMagnitude = std::fabs(dValue);
    int iPrecision = s.iPrecision < 0 ? 6 : s.iPrecision;
    bool bScientific = iConv == 'e' || iConv == 'E';
    const bool bGeneral = iConv == 'g' || iConv == 'G';
    // Room for 309 integer digits, the point and the capped fraction.
    char acBuffer[1536];
    if (bGeneral) {
        // For g the precision counts significant digits, so at least one is needed.
        if (iPrecision == 0)
            iPrecision = 1;
        // The exponent the value has once rounded to that many significant digits.
        int iProbe = iPrecision - 1 < kMaxExactPrecision ? iPrecision - 1 : kMaxExactPrecision;
        // A trial conversion finds the exponent after rounding, which can exceed that of the raw
        // value: "%g" with 9999999 rounds to 1.00000e+07.
        auto r = std::to_chars(acBuffer, acBuffer + sizeof(acBuffer), dMagnitude, std::chars_format::scientific, iProbe);
        const char* pExp = static_cast<const char*>(memchr(acBuffer, 'e', r.ptr - acBuffer));
        int iExponent = 0;
        // from_chars accepts a minus but no plus, so "e+07" is read from behind the plus and
        // "e-04" from the minus.
        std::from_chars(pExp + (pExp[1] == '+' ? 2 : 1), r.ptr, iExponent);
        if (iExponent < iPrecision && iExponent >= -4) {
            // Turns significant digits into fraction digits: 1234.5 with precision 6 has exponent
            // 3, which leaves 2 and gives "1234.50"; the zero is stripped further down.
            iPrecision = iPrecision - 1 - iExponent;
        } else {
            bScientific = true;
            iPrecision = iPrecision - 1;
        }
    }
    // Digits past the cap are not generated but sent as uTrailZeros, so acBuffer suffices for a
    // precision of a million: 309 + 1 + 1100 characters fit. The size passed below is one less,
    // leaving a place for the point that '#' may add.
    int iDigits = iPrecision < kMaxExactPrecision ? iPrecision : kMaxExactPrecision;
    uint64_t uTrailZeros = static_cast<uint64_t>(iPrecision - iDigits);
    auto r = std::to_chars(acBuffer, acBuffer + sizeof(acBuffer) - 1, dMagnitude,
                           bScientific ? std::chars_format::scientific : std::chars_format::fixed, iDigits);
    size_t uLength = static_cast<size_t>(r.ptr - acBuffer);
    size_t uBody = uLength;
    char acSuffix[8] = {};
    size_t uSuffix = 0;
    if (bScientific) {
        const char* pExp = static_cast<const char*>(memchr(acBuffer, 'e', uLength));
        uBody = static_cast<size_t>(pExp - acBuffer);
        uSuffix = uLength - uBody;
        // The exponent must be copied out before the body is changed: for "%#.0e" the added point
        // overwrites the 'e' in acBuffer. The longest form, such as "e-308", has 5 characters.
        memcpy(acSuffix, pExp, uSuffix < sizeof(acSuffix) ? uSuffix : sizeof(acSuffix));
        if (bUpper)
            acSuffix[0] = 'E';
    }
    const bool bHasPoint = memchr(acBuffer, '.', uBody) != nullptr;
    if (bGeneral && !s.bAlt) {
        uTrailZeros = 0;
        // Zeros are stripped only behind a point, so "100" keeps its own; the loop stops at the
        // point at the latest.
        if (bHasPoint) {
            while (acBuffer[uBody - 1] == '0')
                --uBody;
            if (acBuffer[uBody - 1] == '.')
                --uBody;
        }
    } else if (s.bAlt && !bHasPoint) {
        acBuffer[uBody++] = '.';
    }
    PutNumber(sink, s, s.bZero, pszSign, 0, acBuffer, uBody, uTrailZeros, acSuffix, uSuffix);
}

// The deterministic float's text, cut or padded to the precision.
template <class Ch>
void PutFixp(Sink<Ch>& sink, const Conversion& s, TFixp x)
{
    char acText[256];
    int iLength = FixpToTextBuffer(x, acText, sizeof(acText) - 1);
    if (iLength < 0)
        iLength = 0;
    // Leaves two places at the end of acText, one for a point added below and one for the
    // terminator.
    if (iLength > static_cast<int>(sizeof(acText)) - 2)
        iLength = static_cast<int>(sizeof(acText)) - 2; // longer than any binary32 text
    acText[iLength] = 0;
    uint64_t uZeros = 0;
    if (s.iPrecision >= 0) {
        const char* pPoint = strchr(acText, '.');
        int iPoint = pPoint ? static_cast<int>(pPoint - acText) : 0;
        if (iPoint == 0) {
            iPoint = iLength;
            acText[iLength++] = '.';
            acText[iLength] = 0;
        }
        // Extra digits are cut, not rounded: with precision 2, "1.257" gives "1.25", "1.5" gives
        // "1.50", and "3" first gets a point and then two zeros. Width and flags are not used
        // here.
        int iDigits = iLength - iPoint - 1;
        if (iDigits > s.iPrecision)
            iLength = iPoint + 1 + s.iPrecision;
        else
            uZeros = static_cast<uint64_t>(s.iPrecision - iDigits);
    }
    if constexpr (sizeof(Ch) == 1) {
        sink.PutAscii(acText, static_cast<size_t>(iLength));
    } else {
        // PutText stops at the terminator, so the shortened length has to be marked in the text
        // itself.
        acText[iLength] = 0;
        PutText(&sink, acText, UINT64_MAX);
    }
    sink.Fill('0', uZeros);
}

// Narrow output: s and c are narrow, S and C wide. Wide output: both are wide.
template <class Ch>
bool IsWideText(const Conversion& s)
{
    // An explicit h or l prefix overrides both the letter and the output width.
    if (s.iText != TEXT_DEFAULT)
        return s.iText == TEXT_WIDE;
    if constexpr (sizeof(Ch) == 2)
        return true;
    return s.iConv == 'S' || s.iConv == 'C';
}

// Runs PutText twice, first to count and then to write, because right-justified text needs its
// padding before the first character. The precision limits both passes alike and counts output
// units. A null pointer prints as "(null)" and is subject to the same precision and width.
template <class Ch>
void PutString(Sink<Ch>& sink, const Conversion& s, ArgList& args)
{
    const uint64_t uLimit = s.iPrecision < 0 ? UINT64_MAX : static_cast<uint64_t>(s.iPrecision);
    if (IsWideText<Ch>(s)) {
        const char16_t* p = va_arg(args.ap, const char16_t*);
        if (!p)
            p = u"(null)";
        uint64_t uLength = PutText<Ch>(nullptr, p, uLimit);
        PadBefore(sink, s, uLength);
        PutText(&sink, p, uLimit);
        PadAfter(sink, s, uLength);
    } else {
        const char* p = va_arg(args.ap, const char*);
        if (!p)
            p = "(null)";
        uint64_t uLength = PutText<Ch>(nullptr, p, uLimit);
        PadBefore(sink, s, uLength);
        PutText(&sink, p, uLimit);
        PadAfter(sink, s, uLength);
    }
}

// A character is fetched as unsigned because narrower types are promoted in variadic calls. When
// the widths differ, one unit is decoded alone, so half a surrogate pair or a byte from 0x80 up
// becomes U+FFFD. A zero character is written and counted like the others.
template <class Ch>
void PutChar(Sink<Ch>& sink, const Conversion& s, ArgList& args)
{
    unsigned uValue = va_arg(args.ap, unsigned);
    Ch aUnits[4];
    size_t uCount;
    if (IsWideText<Ch>(s)) {
        char16_t c = static_cast<char16_t>(uValue);
        if constexpr (sizeof(Ch) == 2) {
            aUnits[0] = c;
            uCount = 1;
        } else {
            size_t uConsumed;
            uCount = Encode(DecodeUtf16(&c, 1, uConsumed), aUnits);
        }
    } else {
        unsigned char c = static_cast<unsigned char>(uValue);
        if constexpr (sizeof(Ch) == 1) {
            aUnits[0] = static_cast<Ch>(c);
            uCount = 1;
        } else {
            size_t uConsumed;
            uCount = Encode(DecodeUtf8(&c, 1, uConsumed), aUnits);
        }
    }
    PadBefore(sink, s, uCount);
    for (size_t i = 0; i < uCount; ++i)
        sink.Put(static_cast<uint32_t>(static_cast<std::make_unsigned_t<Ch>>(aUnits[i])));
    PadAfter(sink, s, uCount);
}

// Fetches exactly one argument of the size the prefix names and splits it into magnitude and sign.
// The short forms cut after the fetch: "%hd" with 70000 gives 4464, "%hx" with -1 gives ffff.
void ReadInteger(const Conversion& s, ArgList& args, uint64_t& uMagnitude, bool& bNegative)
{
    bNegative = false;
    if (s.iConv == 'd' || s.iConv == 'i') {
        int64_t iValue;
        if (s.iSize == SIZE_64)
            iValue = va_arg(args.ap, long long);
        else if (s.iSize == SIZE_SHORT)
            iValue = static_cast<short>(va_arg(args.ap, int));
        else
            iValue = va_arg(args.ap, int);
        bNegative = iValue < 0;
        // Negated as unsigned, since the most negative 64-bit value has no positive counterpart in
        // int64_t.
        uMagnitude = bNegative ? 0 - static_cast<uint64_t>(iValue) : static_cast<uint64_t>(iValue);
    } else if (s.iSize == SIZE_64) {
        uMagnitude = va_arg(args.ap, unsigned long long);
    } else if (s.iSize == SIZE_SHORT) {
        uMagnitude = static_cast<unsigned short>(va_arg(args.ap, unsigned));
    } else {
        uMagnitude = va_arg(args.ap, unsigned);
    }
}

// Lengths are kept in 64 bits up to this point, so a result too long for int is reported as -1
// instead of wrapping.
int ToResult(uint64_t uLength)
{
    return uLength > static_cast<uint64_t>(INT_MAX) ? -1 : static_cast<int>(uLength);
}

template <class Ch>
int Render(Ch* pBuffer, size_t uSize, const Ch* pszFormat, ArgList& args)
{
    // A null buffer gets size 0 whatever the caller passed, so the output is only counted.
    Sink<Ch> sink{pBuffer, pBuffer ? uSize : 0};
    const Ch* p = pszFormat ? pszFormat : reinterpret_cast<const Ch*>(u"");
    while (*p) {
        if (*p != '%') {
            sink.Put(static_cast<uint32_t>(static_cast<std::make_unsigned_t<Ch>>(*p++)));
            continue;
        }
        if (p[1] == '%') {
            sink.Put('%');
            p += 2;
            continue;
        }
        Conversion s;
        p = ParseConversion(p + 1, s, args);
        switch (s.iConv) {
        case 'c':
        case 'C':
            PutChar(sink, s, args);
            break;
        case 's':
        case 'S':
            PutString(sink, s, args);
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            uint64_t uMagnitude;
            bool bNegative;
            ReadInteger(s, args, uMagnitude, bNegative);
            PutInteger(sink, s, uMagnitude, bNegative);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            PutFloat(sink, s, va_arg(args.ap, double));
            break;
        case 'p': {
            const void* pValue = va_arg(args.ap, const void*);
            if (!pValue) {
                // The null pointer text bypasses PutInteger, so it is padded with blanks even
                // under the '0' flag.
                uint64_t uLength = 5;
                PadBefore(sink, s, uLength);
                sink.PutAscii("(nil)", 5);
                PadAfter(sink, s, uLength);
            } else {
                PutInteger(sink, s, reinterpret_cast<uintptr_t>(pValue), false);
            }
            break;
        }
        // The argument is still fetched, so that the following conversions read their own.
        case 'n':
            // Writing the count through the pointer is never done.
            (void)va_arg(args.ap, void*);
            break;
        case 'z':
        case 'Z': {
            // The whole result becomes the number's text.
            TFixp x = va_arg(args.ap, TFixp);
            // Starting again at 0 overwrites the text written so far, and the return below ignores
            // the rest of the format.
            sink.uLength = 0;
            PutFixp(sink, s, x);
            sink.Terminate();
            return ToResult(sink.uLength);
        }
        // An unknown letter prints nothing and takes no argument, apart from those its '*' fields
        // have already read. Bound does the same.
        default:
            break;
        }
    }
    sink.Terminate();
    return ToResult(sink.uLength);
}

// Adds up a generous size for each conversion, mostly without formatting the value. Numbers use
// fixed floors: "%d" counts 32 and "%40d" counts 41. Text and 'f' are run through a counting Sink
// instead, since their length depends on the value.
template <class Ch>
int Bound(const Ch* pszFormat, ArgList& args)
{
    uint64_t uTotal = 0;
    const Ch* p = pszFormat ? pszFormat : reinterpret_cast<const Ch*>(u"");
    while (*p) {
        if (*p != '%') {
            ++uTotal;
            ++p;
            continue;
        }
        if (p[1] == '%') {
            ++uTotal;
            p += 2;
            continue;
        }
        Conversion s;
        p = ParseConversion(p + 1, s, args);
        // Room for a "0x" prefix or a point that the '#' flag may add.
        if (s.bAlt)
            uTotal += 2;
        const uint64_t uWidth = static_cast<uint64_t>(s.iWidth);
        const uint64_t uPrecision = s.iPrecision < 0 ? 0 : static_cast<uint64_t>(s.iPrecision);
        auto AtLeast = [](uint64_t uFloor, uint64_t uValue) { return uValue > uFloor ? uValue : uFloor; };
        switch (s.iConv) {
        case 'c':
        case 'C':
            // One UTF-16 unit needs up to 3 UTF-8 bytes.
            (void)va_arg(args.ap, unsigned);
            uTotal += AtLeast(3, uWidth);
            break;
        case 's':
        case 'S': {
            // Counted in output units, so converted text is never under-counted.
            Sink<Ch> counter{nullptr, 0};
            PutString(counter, s, args);
            uTotal += AtLeast(1, counter.uLength);
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            uint64_t uMagnitude;
            bool bNegative;
            ReadInteger(s, args, uMagnitude, bNegative);
            // The sign comes on top of the precision's digits.
            uTotal += AtLeast(32, uWidth + uPrecision + 1);
            break;
        }
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            // Sign, leading digit, point and exponent come on top of the precision.
            (void)va_arg(args.ap, double);
            uTotal += AtLeast(128, uWidth + uPrecision + 8);
            break;
        case 'f': {
            Conversion fixed = s;
            // Six digits more than requested, so an explicit precision is over-counted on purpose
            // of staying an upper bound; "%.2f" with 1.5 counts 10 units where Render writes 4.
            fixed.iPrecision = s.iPrecision < 0 ? 6 : s.iPrecision + 6;
            Sink<Ch> counter{nullptr, 0};
            PutFloat(counter, fixed, va_arg(args.ap, double));
            uTotal += counter.uLength;
            break;
        }
        case 'p':
            (void)va_arg(args.ap, const void*);
            uTotal += AtLeast(32, uWidth + uPrecision + 2);
            break;
        case 'n':
            (void)va_arg(args.ap, void*);
            break;
        case 'z':
        case 'Z': {
            TFixp x = va_arg(args.ap, TFixp);
            Sink<Ch> counter{nullptr, 0};
            PutFixp(counter, s, x);
            // Replaces the total instead of adding to it, as Render drops the earlier text at this
            // conversion as well.
            return ToResult(counter.uLength);
        }
        default:
            break;
        }
    }
    return ToResult(uTotal);
}

// The entry points walk a copy, so that the caller's list stays where it was.
template <class Ch>
int RenderV(Ch* pBuffer, size_t uBufferSize, const Ch* pszFormat, va_list args)
{
    ArgList copy;
    va_copy(copy.ap, args);
    int iLength = Render(pBuffer, uBufferSize, pszFormat, copy);
    va_end(copy.ap);
    return iLength;
}

template <class Ch>
int BoundV(const Ch* pszFormat, va_list args)
{
    ArgList copy;
    va_copy(copy.ap, args);
    int iLength = Bound(pszFormat, copy);
    va_end(copy.ap);
    return iLength;
}

uint32_t Decode(const char* p, size_t uAvail, size_t& uConsumed)
{
    return DecodeUtf8(reinterpret_cast<const unsigned char*>(p), uAvail, uConsumed);
}
uint32_t Decode(const char16_t* p, size_t uAvail, size_t& uConsumed)
{
    return DecodeUtf16(p, uAvail, uConsumed);
}

// Counts every output unit; stores those that fit in uOutSize.
template <class In, class Out>
size_t Transcode(const In* pSource, size_t uLength, Out* pOut, size_t uOutSize)
{
    size_t uUnits = 0;
    size_t i = 0;
    while (i < uLength) {
        size_t uConsumed;
        uint32_t c = Decode(pSource + i, uLength - i, uConsumed);
        i += uConsumed;
        Out aUnits[4];
        size_t uCount = Encode(c, aUnits);
        // The count goes on after the output is full, so a call with uOutSize 0 returns the needed
        // size without touching pOut. The source is bounded by its length alone, and zero units
        // inside it are converted like others.
        for (size_t k = 0; k < uCount; ++k, ++uUnits)
            if (uUnits < uOutSize)
                pOut[uUnits] = aUnits[k];
    }
    return uUnits;
}
}

// A result of uBufferSize or more tells the caller that the text was cut; -1 has to be tested
// first.
int FormatTextV(char* pBuffer, size_t uBufferSize, const char* pszFormat, va_list args)
{
    return RenderV(pBuffer, uBufferSize, pszFormat, args);
}

int FormatText(char* pBuffer, size_t uBufferSize, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int iLength = FormatTextV(pBuffer, uBufferSize, pszFormat, args);
    va_end(args);
    return iLength;
}

int FormatTextVW(char16_t* pBuffer, size_t uBufferSize, const char16_t* pszFormat, va_list args)
{
    return RenderV(pBuffer, uBufferSize, pszFormat, args);
}

int FormatTextW(char16_t* pBuffer, size_t uBufferSize, const char16_t* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int iLength = FormatTextVW(pBuffer, uBufferSize, pszFormat, args);
    va_end(args);
    return iLength;
}

int FormatBoundV(const char* pszFormat, va_list args)
{
    return BoundV(pszFormat, args);
}

int FormatBoundVW(const char16_t* pszFormat, va_list args)
{
    return BoundV(pszFormat, args);
}

// The result can be smaller than uLength: the three bytes E2 82 AC become one unit.
size_t Utf8ToUtf16(const char* pSource, size_t uLength, char16_t* pOut, size_t uOutSize)
{
    return Transcode(pSource, uLength, pOut, uOutSize);
}

// One unit can need three bytes, so the result may be up to three times uLength.
size_t Utf16ToUtf8(const char16_t* pSource, size_t uLength, char* pOut, size_t uOutSize)
{
    return Transcode(pSource, uLength, pOut, uOutSize);
}
