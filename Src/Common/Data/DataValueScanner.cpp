/*
 * Turns one value text into a newly allocated typed variant, choosing the class from the form of
 * the text. ScanDataValue tries the forms in a fixed order: quotes, a class prefix, numbers, a '#'
 * id and finally a plain word. Number reading is all or nothing: ReadDataNumbers must use up the
 * whole range before VariantOfNumbers picks a class, otherwise the same range is tried as an id or
 * word. The scanner keeps no state between calls.
 */
#include "Src/Common/Data/DataValueScanner.h"

#include <cstdint>
#include <cstring>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/foundation/TFixp.h"

namespace
{
bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One number of a value: the integer part exactly, the whole as the nearest
// binary32 value.
struct TDataNumber
{
    int32_t m_iInteger = 0;
    float m_fValue = 0.0f;
    // Stays true for a number without a '.', since ReadDataNumber works it out anew only after
    // reading a fraction.
    bool m_bWhole = true;
};

// Only the first m_nValues entries are filled. After a successful ReadDataNumbers there are one to
// four of them, and m_bRect implies four.
struct TDataNumbers
{
    TDataNumber m_aValues[4];
    int m_nValues = 0;
    bool m_bRect = false;
};

// Optional sign, digits, optional '.' and digits; a digit must follow the
// sign (or the '.'). False for anything else and for an integer part outside
// the 32-bit signed range.
bool ReadDataNumber(TTextCursor& cursor, TDataNumber& number)
{
    bool bNegative = false;
    if (cursor.Peek() == '+' || cursor.Peek() == '-')
    {
        bNegative = cursor.Peek() == '-';
        cursor.Advance();
    }
    bool bDigits = false;
    // Kept in 64 bits and checked after each digit, so it can't overflow before the range test
    // stops it.
    int64_t iMagnitude = 0;
    while (IsDecimalDigit(cursor.Peek()))
    {
        bDigits = true;
        iMagnitude = iMagnitude * 10 + (cursor.Peek() - '0');
        // Past 2^31 nothing can bring it back into range.
        if (iMagnitude > (int64_t(1) << 31))
            return false;
        cursor.Advance();
    }
    const int64_t iInteger = bNegative ? -iMagnitude : iMagnitude;
    // The digit loop lets 2147483648 through because the negative limit needs it; here it is
    // refused unless a '-' came first.
    if (iInteger > INT32_MAX || iInteger < INT32_MIN)
        return false;
    double dFraction = 0.0;
    bool bFraction = false;
    if (cursor.Peek() == '.')
    {
        // "5." and "5.x" are no numbers, but ".5" is, since a '.' followed by a digit needs no
        // integer part.
        if (!IsDecimalDigit(cursor.PeekAt(1)))
            return false;
        cursor.Advance();
        double dScale = 1.0;
        while (IsDecimalDigit(cursor.Peek()))
        {
            dFraction = dFraction * 10.0 + (cursor.Peek() - '0');
            dScale *= 10.0;
            cursor.Advance();
        }
        // For "3.25" the loop leaves dFraction at 25 and dScale at 100, which gives 0.25.
        dFraction /= dScale;
        bFraction = true;
        bDigits = true;
    }
    if (!bDigits)
        return false;
    const double dValue = static_cast<double>(iMagnitude) + dFraction;
    // The sign goes on the sum because in "-0.5" the integer part is 0 and can't carry it.
    number.m_fValue = static_cast<float>(bNegative ? -dValue : dValue);
    number.m_iInteger = static_cast<int32_t>(iInteger);
    if (bFraction)
    {
        // Whole when the float truncates to an integer that gives it back
        // (2.0 is whole); the float of an in-range integer part stays below
        // 2^31 in magnitude, or is -2^31 itself.
        const float f = number.m_fValue;
        // The bounds are tested before the cast because converting a float outside the int32_t
        // range is undefined. -2147483904 is the next float below -2^31, so -2^31 itself still
        // passes.
        number.m_bWhole = f > -2147483904.0f && f < 2147483648.0f &&
                          static_cast<float>(static_cast<int32_t>(f)) == f;
        // Rounding to float can change the integer part: 1.99999999 becomes 2.0f, so the value is
        // whole and the integer is 2, not the 1 that was read.
        if (number.m_bWhole)
            number.m_iInteger = static_cast<int32_t>(f);
    }
    return true;
}

void SkipNumberBlanks(TTextCursor& cursor)
{
    while (IsBlankChar(cursor.Peek()))
        cursor.Advance();
}

// Every character of the range must belong to a number, a separator or the blanks after them. A
// comma at the very end is accepted, so "1,2," gives two numbers.
bool ReadDataNumbers(const char* pBegin, const char* pEnd, TDataNumbers& numbers)
{
    TTextCursor cursor(pBegin, pEnd);
    if (cursor.AtEnd())
        return false;
    while (!cursor.AtEnd())
    {
        // The count is tested first, so a fifth number fails the read before anything is written
        // past the array.
        if (numbers.m_nValues == 4 || !ReadDataNumber(cursor, numbers.m_aValues[numbers.m_nValues]))
            return false;
        ++numbers.m_nValues;
        SkipNumberBlanks(cursor);
        if (cursor.AtEnd())
            break;
        const char c = cursor.Peek();
        // An 'x' counts only after the third number: "10,20,30x40" is a rectangle, while "1x2" is
        // no number list.
        if (c == 'x' && numbers.m_nValues == 3)
            numbers.m_bRect = true;
        else if (c != ',')
            return false;
        cursor.Advance();
        SkipNumberBlanks(cursor);
    }
    // An 'x' with no fourth number is ignored.
    numbers.m_bRect = numbers.m_bRect && numbers.m_nValues == 4;
    return true;
}

// Adds as unsigned because signed overflow is undefined; a far edge past INT32_MAX wraps round to
// a negative value.
int32_t WrappingSum(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A single fractional number turns the whole list into fixed point: "1,2.5" gives a fixed2, but
// "1,2.0" an int2.
CQVariant* VariantOfNumbers(const TDataNumbers& numbers)
{
    bool bWhole = true;
    for (int i = 0; i < numbers.m_nValues; ++i)
        bWhole = bWhole && numbers.m_aValues[i].m_bWhole;
    if (bWhole)
    {
        int32_t ai[4] = {};
        for (int i = 0; i < numbers.m_nValues; ++i)
            ai[i] = numbers.m_aValues[i].m_iInteger;
        // The text gives width and height, the variant holds the far corner: "10,20,30x40" becomes
        // (10, 20, 40, 60).
        if (numbers.m_bRect)
            return new lrect(ai[0], ai[1], WrappingSum(ai[0], ai[2]), WrappingSum(ai[1], ai[3]));
        switch (numbers.m_nValues)
        {
        case 1: return new int_(ai[0]);
        case 2: return new int2(ai[0], ai[1]);
        case 3: return new int3(ai[0], ai[1], ai[2]);
        default: return new int4(ai[0], ai[1], ai[2], ai[3]);
        }
    }
    TFixp ax[4];
    // Converted from the float and not from the decimal text, so the result carries the float's
    // rounding.
    for (int i = 0; i < numbers.m_nValues; ++i)
        ax[i] = FixpFromDouble(static_cast<double>(numbers.m_aValues[i].m_fValue));
    if (numbers.m_bRect)
        return new xrect(ax[0], ax[1], ax[0] + ax[2], ax[1] + ax[3]);
    switch (numbers.m_nValues)
    {
    case 1: return new fixp(ax[0]);
    case 2: return new fixed2(ax[0], ax[1]);
    case 3: return new fixed3(ax[0], ax[1], ax[2]);
    default: return new fixed4(ax[0], ax[1], ax[2], ax[3]);
    }
}

CQString TextOfRange(const char* pBegin, const char* pEnd)
{
    // Missing, empty or reversed ranges give an empty string, so FromBuffer is called only with a
    // positive length.
    if (!pBegin || !pEnd || pEnd <= pBegin)
        return CQString("");
    return CQString::FromBuffer(pBegin, static_cast<int>(pEnd - pBegin));
}

// A `sid` when the range is a known id (looked up only), else a `str`.
CQVariant* WordOfRange(const char* pBegin, const char* pEnd)
{
    CQSIDLookup id;
    if (pEnd > pBegin)
        CQSIDLookup::FromRange(false, pEnd, &id, pBegin);
    if (!id.IsNull())
        return new sid(id);
    return new str(TextOfRange(pBegin, pEnd));
}

// The text up to the next cQuote or the end; the quote is consumed.
void ReadUpTo(TTextCursor& cursor, char cQuote, const char*& rpBegin, const char*& rpEnd)
{
    // There are no escapes, so the first matching quote ends the text. A missing quote is no
    // error; the text then runs to the end.
    rpBegin = cursor.m_pPos;
    while (!cursor.AtEnd() && cursor.Peek() != cQuote)
        cursor.Advance();
    rpEnd = cursor.m_pPos;
    cursor.Advance();
}

// The variant class named [pBegin, pEnd), or null; the name is looked up,
// never added.
const TClassRecord* VariantClassOf(const char* pBegin, const char* pEnd)
{
    char szName[256];
    const size_t uLength = static_cast<size_t>(pEnd - pBegin);
    // The range has no terminator, so the name is copied for FindClassByName. 255 characters fit;
    // a longer name counts as no class.
    if (uLength >= sizeof szName)
        return nullptr;
    std::memcpy(szName, pBegin, uLength);
    szName[uLength] = 0;
    const TClassRecord* pRecord = FindClassByName(szName);
    // A registered class that is no variant or can't be created is no prefix either, and the
    // caller goes on to read the text as numbers or a word.
    if (!pRecord || !pRecord->m_pfnFactory || !IsClassDerivedFrom(pRecord, &CQVariant::s_ClassRecord))
        return nullptr;
    return pRecord;
}

// "class: argument" from the ':' on.
CQVariant* ReadTypedValue(TTextCursor& cursor, const TClassRecord* pRecord)
{
    CQVariant* pValue = CreateVariantByName(pRecord->m_pszName);
    if (!pValue)
        return nullptr;
    cursor.Advance();
    SkipDataTreeSpace(cursor);
    const char* pBegin = nullptr;
    const char* pEnd = nullptr;
    // Quotes let the argument hold characters at which ScanValueToken would stop, such as an
    // unmatched closing bracket.
    if (cursor.Peek() == '"')
    {
        cursor.Advance();
        ReadUpTo(cursor, '"', pBegin, pEnd);
    }
    else
    {
        const TTextRange range = ScanValueToken(cursor);
        pBegin = range.m_pBegin;
        pEnd = range.IsEmpty() ? range.m_pBegin : range.m_pEnd;
    }
    // Once the prefix names a variant class, a failed parse makes the whole scan null; the text is
    // not tried again as a word.
    if (!pValue->Parse(TextOfRange(pBegin, pEnd)))
    {
        delete pValue;
        return nullptr;
    }
    return pValue;
}
}  // namespace

CQVariant* ScanDataValue(const char* pszText)
{
    if (!pszText)
        return nullptr;
    TTextCursor cursor(pszText);
    SkipDataTreeSpace(cursor);
    const char* pBegin = nullptr;
    const char* pEnd = nullptr;
    if (cursor.Peek() == '\'')
    {
        cursor.Advance();
        ReadUpTo(cursor, '\'', pBegin, pEnd);
        return WordOfRange(pBegin, pEnd);
    }
    if (cursor.Peek() == '"')
    {
        cursor.Advance();
        ReadUpTo(cursor, '"', pBegin, pEnd);
        return new text(TextOfRange(pBegin, pEnd));
    }

    // Kept because the number and word forms below cover the text from here, although the cursor
    // has by then moved past the identifier.
    const char* pStart = cursor.m_pPos;
    SkipIdentifierText(cursor);
    const char* pIdentEnd = cursor.m_pPos;
    SkipDataTreeSpace(cursor);
    // pIdentEnd was taken before the blanks were skipped, so "int : 5" works too. A double colon,
    // as in "a::b", does not mark a class prefix.
    if (pIdentEnd > pStart && cursor.Peek() == ':' && cursor.PeekAt(1) != ':')
    {
        if (const TClassRecord* pRecord = VariantClassOf(pStart, pIdentEnd))
            return ReadTypedValue(cursor, pRecord);
    }

    // To the first unmatched closing bracket or the end, without trailing
    // blanks.
    const TTextRange range = ScanValueToken(cursor);
    // For a single word the identifier scan has already taken everything, so the token is empty
    // and the word's own end is used.
    const char* pRangeEnd = range.IsEmpty() ? pIdentEnd : range.m_pEnd;
    TDataNumbers numbers;
    if (ReadDataNumbers(pStart, pRangeEnd, numbers))
        return VariantOfNumbers(numbers);
    if (pStart < pRangeEnd && *pStart == '#')
    {
        CQSIDLookup id;
        CQSIDLookup::FromRange(false, pRangeEnd, &id, pStart);
        if (!id.IsNull())
            return new sid(id);
        return new str(TextOfRange(pStart, pRangeEnd));
    }
    // Failed number lists end up here as well: "1,2,3,4,5" has one number too many and is treated
    // as a word.
    return WordOfRange(pStart, pRangeEnd);
}
