/*
 * Turns the text at a cursor into a newly allocated variant by trying the forms in a fixed order:
 * quoted text, a class name with a colon, a list of numbers, a numeric id and finally a plain
 * word. Each step falls through to the next when its form does not fit, except that a recognised
 * class name commits to that class and gives null if its value does not parse. Number lists are
 * first collected as doubles, and the variant class is chosen once all of them are known.
 */
#include "library/foundation/CQValueScanner.h"

#include <cstdint>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/foundation/TFixp.h"

namespace
{
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Up to four numbers of a token, and whether the third separator was "x".
struct TNumberList
{
    double m_adValues[4] = {};
    int m_nValues = 0;
    bool m_bRect = false;
};

// One number at the cursor: optional sign, then a digit, or a "." and a
// digit; a "." is always followed by a digit.
bool ReadNumber(TTextCursor& cursor, double& dValue)
{
    // The look-ahead runs on a copy, so the caller's cursor moves only once a number is certain;
    // ParseReal then starts again from the sign. "-.5" passes, while "1." and a lone "-" are
    // refused.
    TTextCursor probe = cursor;
    if (probe.Peek() == '-' || probe.Peek() == '+')
        probe.Advance();
    bool bDigits = false;
    while (IsDigit(probe.Peek()))
    {
        bDigits = true;
        probe.Advance();
    }
    if (probe.Peek() == '.')
    {
        if (!IsDigit(probe.PeekAt(1)))
            return false;
        bDigits = true;
    }
    if (!bDigits)
        return false;
    dValue = cursor.ParseReal();
    return true;
}

bool ParseNumberList(const char* pBegin, const char* pEnd, TNumberList& list)
{
    TTextCursor cursor(pBegin, pEnd);
    cursor.SkipSpaces();
    if (cursor.AtEnd())
        return false;
    while (!cursor.AtEnd())
    {
        // A fifth number refuses the whole list, so "1,2,3,4,5" ends up as a word rather than as a
        // cut-off int4.
        if (list.m_nValues == 4 || !ReadNumber(cursor, list.m_adValues[list.m_nValues]))
            return false;
        ++list.m_nValues;
        cursor.SkipSpaces();
        if (cursor.AtEnd())
            break;
        const char c = cursor.Peek();
        if (c == 'x' && list.m_nValues == 3)
            list.m_bRect = true;
        else if (c != ',')
            return false;
        cursor.Advance();
        cursor.SkipSpaces();
    }
    // "x" marks x, y, width x height: a fourth number must follow it.
    return !list.m_bRect || list.m_nValues == 4;
}

bool IsWhole(double d)
{
    // The range test comes first because casting a double outside the int64_t range is undefined;
    // NaN fails it too. Whole numbers beyond 2^32 in size therefore take the fixp path.
    return d >= -4294967296.0 && d <= 4294967296.0 && d == static_cast<double>(static_cast<int64_t>(d));
}

// Whole values wrap to 32 bits as the integer reader does.
int32_t WholeToInt(double d)
{
    // Going through uint32_t keeps the low 32 bits: 4294967295 becomes -1 and 4294967296 becomes
    // 0.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(d)));
}

CQVariant* NumberListVariant(const TNumberList& list)
{
    // A single fraction moves the whole list to the fixp classes: "1, 2.5" gives a fixed2, not an
    // int2.
    bool bWhole = true;
    for (int i = 0; i < list.m_nValues; ++i)
        bWhole = bWhole && IsWhole(list.m_adValues[i]);
    if (bWhole)
    {
        int32_t ai[4];
        for (int i = 0; i < list.m_nValues; ++i)
            ai[i] = WholeToInt(list.m_adValues[i]);
        // Width and height become right and bottom: "10, 20, 30 x 40" gives the lrect 10, 20, 40,
        // 60. The sums are made unsigned so that overflow wraps instead of being undefined.
        if (list.m_bRect)
            return new lrect(ai[0], ai[1], static_cast<int32_t>(static_cast<uint32_t>(ai[0]) + static_cast<uint32_t>(ai[2])),
                             static_cast<int32_t>(static_cast<uint32_t>(ai[1]) + static_cast<uint32_t>(ai[3])));
        // ParseNumberList has refused empty lists and more than four numbers, so the default case
        // means exactly four.
        switch (list.m_nValues)
        {
        case 1: return new int_(ai[0]);
        case 2: return new int2(ai[0], ai[1]);
        case 3: return new int3(ai[0], ai[1], ai[2]);
        default: return new int4(ai[0], ai[1], ai[2], ai[3]);
        }
    }
    // Each number is rounded to binary32 once; the rectangle's sums are
    // deterministic-float additions.
    TFixp ax[4];
    for (int i = 0; i < list.m_nValues; ++i)
        ax[i] = FixpFromDouble(list.m_adValues[i]);
    if (list.m_bRect)
        return new xrect(ax[0], ax[1], ax[0] + ax[2], ax[1] + ax[3]);
    switch (list.m_nValues)
    {
    case 1: return new fixp(ax[0]);
    case 2: return new fixed2(ax[0], ax[1]);
    case 3: return new fixed3(ax[0], ax[1], ax[2]);
    default: return new fixed4(ax[0], ax[1], ax[2], ax[3]);
    }
}

// The text up to the next cQuote (or the end); the closing quote is stepped
// over.
CQString ReadQuoted(TTextCursor& cursor, char cQuote)
{
    const char* pBegin = cursor.m_pPos;
    // There is no escape character: the first matching quote ends the text, and without one
    // everything up to the end is taken.
    while (!cursor.AtEnd() && cursor.Peek() != cQuote)
        cursor.Advance();
    CQString result = TextFromRange(pBegin, cursor.m_pPos);
    cursor.Advance();
    return result;
}

CQVariant* WordVariant(const CQString& word)
{
    // The class of a word depends on which ids exist at this moment, so the same text can give a
    // str early on and a sid later.
    CQSID sidExisting(word.GetText(), false);
    if (!sidExisting.IsNull())
        return new sid(sidExisting);
    return new str(word);
}

// "class: value" once the class name and its colon are recognised.
CQVariant* ParseTypedValue(TTextCursor& cursor, const char* pszClass)
{
    CQVariant* pValue = CreateVariantByName(pszClass);
    if (!pValue)
        return nullptr;
    // The caller left the cursor on the colon, which is stepped over here.
    cursor.Advance();
    SkipDataTreeSpace(cursor);
    CQString valueText;
    if (cursor.Peek() == '"')
    {
        cursor.Advance();
        valueText = ReadQuoted(cursor, '"');
    }
    else
    {
        const TTextRange range = ScanValueToken(cursor);
        valueText = TextFromRange(range.m_pBegin, range.m_pEnd);
    }
    // The variant belongs to this function until it has parsed. On failure it is deleted, and the
    // cursor stays behind the value already read.
    if (!pValue->Parse(valueText))
    {
        delete pValue;
        return nullptr;
    }
    return pValue;
}
} // namespace

CQString TextFromRange(const char* pBegin, const char* pEnd)
{
    if (!pBegin || !pEnd || pBegin >= pEnd)
        return CQString("");
    // FromBuffer is given an int length, so a longer range is cut at the largest int.
    const ptrdiff_t iLength = pEnd - pBegin;
    return CQString::FromBuffer(pBegin, iLength > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(iLength));
}

CQString TrimBlanks(const CQString& source)
{
    const char* pBegin = source.GetText();
    const char* pEnd = pBegin + source.GetLength();
    while (pBegin < pEnd && IsBlankChar(*pBegin))
        ++pBegin;
    // For a text of blanks only, the first loop has already brought pBegin to pEnd, so this one
    // stops at once and the result is empty.
    while (pEnd > pBegin && IsBlankChar(pEnd[-1]))
        --pEnd;
    return TextFromRange(pBegin, pEnd);
}

CQVariant* ParseVariant(TTextCursor& cursor)
{
    SkipDataTreeSpace(cursor);
    const char cFirst = cursor.Peek();
    if (cFirst == '\'')
    {
        cursor.Advance();
        return WordVariant(ReadQuoted(cursor, '\''));
    }
    if (cFirst == '"')
    {
        cursor.Advance();
        return new text(ReadQuoted(cursor, '"'));
    }

    // The start is kept because the identifier scan may cover only the beginning of a value; the
    // token tried later runs from here, not from where the scan stopped.
    const char* pStart = cursor.m_pPos;
    SkipIdentifierText(cursor);
    const char* pIdentEnd = cursor.m_pPos;
    SkipDataTreeSpace(cursor);
    // A double colon does not introduce a typed value. A name that is no registered variant class
    // falls through with the cursor still on the colon, and the whole text is treated as an
    // ordinary token.
    if (pIdentEnd > pStart && cursor.Peek() == ':' && cursor.PeekAt(1) != ':')
    {
        const CQString className = TextFromRange(pStart, pIdentEnd);
        const TClassRecord* pRecord = FindClassByName(className.GetText());
        if (pRecord && IsClassDerivedFrom(pRecord, &CQVariant::s_ClassRecord))
            return ParseTypedValue(cursor, className.GetText());
    }

    const TTextRange range = ScanValueToken(cursor);
    // When nothing follows the identifier, the token ends with it, which leaves out the blanks
    // skipped after it.
    const char* pTokenEnd = range.IsEmpty() ? pIdentEnd : range.m_pEnd;
    TNumberList list;
    if (ParseNumberList(pStart, pTokenEnd, list))
        return NumberListVariant(list);

    const CQString token = TextFromRange(pStart, pTokenEnd);
    if (token.GetText()[0] == '#')
    {
        CQSIDLookup sidNumeric;
        CQSIDLookup::FromRange(true, nullptr, &sidNumeric, token.GetText());
        return new sid(sidNumeric);
    }
    return WordVariant(token);
}
