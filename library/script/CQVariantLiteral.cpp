/*
 * Reads one typed literal at a text cursor and returns it as a newly allocated variant that the
 * caller owns. ParseVariantLiteral decides by what it meets in order: a quote, a class tag, a
 * number list, and finally an existing id or plain string. The cursor is the shared state: each
 * scanning helper moves it forward, and the next step continues from where it stopped. Scanned
 * ranges are pointers into the source text, so that text must outlive them; RangeText makes the
 * copies that are kept.
 */
#include "library/script/CQVariantLiteral.h"

#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
bool IsLiteralIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsLiteralDigit(char c)
{
    return c >= '0' && c <= '9';
}

CQString RangeText(const char* pBegin, const char* pEnd)
{
    // A null start or an empty or reversed range gives an empty string, so callers need not check
    // their pointers first.
    return pBegin && pEnd > pBegin ? CQString::FromBuffer(pBegin, static_cast<int>(pEnd - pBegin)) : CQString("");
}

// The quoted text after the opening quote at the cursor; the closing quote
// (when there is one) is consumed.
CQString ReadQuoted(TTextCursor& cursor, char cQuote)
{
    // There are no escapes: the first matching quote ends the text, and without one the text runs
    // to the end of the input.
    cursor.Advance();
    const char* pBegin = cursor.m_pPos;
    TokenSkipToChar(cursor, cQuote);
    const char* pEnd = cursor.m_pPos;
    cursor.Advance();
    return RangeText(pBegin, pEnd);
}

CQSID ExistingId(const char* pBegin, const char* pEnd)
{
    CQSID id;
    // An empty range returns the default id without touching the id table.
    if (!pBegin || pEnd <= pBegin)
        return id;
    if (*pBegin == '#')
    {
        // ParseNumeric is given no end pointer, so the range is copied into a string of its own
        // first.
        const CQString text = RangeText(pBegin, pEnd);
        CQSID::ParseNumeric(false, nullptr, &id, text.GetText());
        return id;
    }
    return CQSID::FromValue(CQSID::InternRange(pBegin, pEnd, false));
}

CQVariant* IdOrText(const char* pBegin, const char* pEnd)
{
    const CQSID id = ExistingId(pBegin, pEnd);
    if (!id.IsNull())
        return new sid(id);
    return new str(RangeText(pBegin, pEnd));
}

// One number of a list: an optional sign, then a digit or a '.' followed by
// a digit.
bool StartsNumber(const TTextCursor& cursor)
{
    // Looks ahead without moving the cursor. For "-.5" the sign sets i to 1, then '.' and the
    // digit after it are accepted; "-x" is refused.
    int i = 0;
    const char c = cursor.Peek();
    if (c == '+' || c == '-')
        i = 1;
    const char cFirst = cursor.PeekAt(i);
    return IsLiteralDigit(cFirst) || (cFirst == '.' && IsLiteralDigit(cursor.PeekAt(i + 1)));
}

bool IsIntegral(double d)
{
    // The range test must come first, because casting a double outside the int32_t range is
    // undefined. 2.0 passes, 2.5 does not.
    return d >= -2147483648.0 && d <= 2147483647.0 && static_cast<double>(static_cast<int32_t>(d)) == d;
}

// The number list of the range, or null when the range is a word.
CQVariant* ParseNumberList(const char* pBegin, const char* pEnd)
{
    TTextCursor cursor(pBegin, pEnd);
    double adValues[4];
    int n = 0;
    bool bRect = false;
    while (!cursor.AtEnd())
    {
        if (n == 4 || !StartsNumber(cursor))
            return nullptr;
        adValues[n++] = cursor.ParseReal();
        cursor.SkipSpaces();
        if (cursor.AtEnd())
            break;
        const char c = cursor.Peek();
        // The 'x' is accepted only between the third and fourth numbers, so "10x20" is a word and
        // not a list.
        if (c == 'x' && n == 3)
            bRect = true;
        else if (c != ',')
            return nullptr;
        cursor.Advance();
        cursor.SkipSpaces();
    }
    // With "10,20,30x" the loop ends after three numbers with bRect set; the size is incomplete,
    // so the range is a word.
    if (n == 0 || (bRect && n != 4))
        return nullptr;
    // An integer part beyond 32 bits makes the literal a word rather than
    // an overflowed number.
    bool bIntegral = true;
    for (int i = 0; i < n; ++i)
    {
        // The bounds are exclusive, so 2147483647.5 is still a number while 2147483648 is not. The
        // negated form also refuses NaN.
        if (!(adValues[i] > -2147483649.0 && adValues[i] < 2147483648.0))
            return nullptr;
        // One fractional number moves the whole list to the fixed-point kinds: "1,2.5" becomes a
        // fixed2.
        bIntegral = bIntegral && IsIntegral(adValues[i]);
    }
    if (bIntegral)
    {
        int32_t ai[4];
        for (int i = 0; i < n; ++i)
            ai[i] = static_cast<int32_t>(adValues[i]);
        switch (n)
        {
        case 1: return new int_(ai[0]);
        case 2: return new int2(ai[0], ai[1]);
        case 3: return new int3(ai[0], ai[1], ai[2]);
        // Here n is 4. The rectangle's far corner is added as unsigned because signed overflow is
        // undefined: "10,20,30x40" gives 10, 20, 40, 60.
        default:
            if (bRect)
                return new lrect(ai[0], ai[1], static_cast<int32_t>(static_cast<uint32_t>(ai[0]) + static_cast<uint32_t>(ai[2])),
                                 static_cast<int32_t>(static_cast<uint32_t>(ai[1]) + static_cast<uint32_t>(ai[3])));
            return new int4(ai[0], ai[1], ai[2], ai[3]);
        }
    }
    TFixp ax[4];
    for (int i = 0; i < n; ++i)
        ax[i] = FixpFromDouble(adValues[i]);
    switch (n)
    {
    case 1: return new fixp(ax[0]);
    case 2: return new fixed2(ax[0], ax[1]);
    case 3: return new fixed3(ax[0], ax[1], ax[2]);
    default:
        if (bRect)
            return new xrect(ax[0], ax[1], ax[0] + ax[2], ax[1] + ax[3]);
        return new fixed4(ax[0], ax[1], ax[2], ax[3]);
    }
}

CQVariant* ParseClassTagged(TTextCursor& cursor, const TClassRecord* pClass)
{
    CQObject* pObject = pClass->m_pfnFactory();
    CQVariant* pValue = CastToVariant(pObject);
    // The cast gave nothing to delete through, so the created object is released by its own
    // pointer.
    if (!pValue)
    {
        delete pObject;
        return nullptr;
    }
    cursor.Advance();  // the ':'
    SkipBlanksAndComments(cursor);
    CQString valueText;
    if (cursor.Peek() == '"')
        valueText = ReadQuoted(cursor, '"');
    else
    {
        // An unquoted value ends at the first blank outside brackets, so "(1, 2)" is passed to
        // Parse whole, brackets included.
        const TTextRange word = ScanBracketedWord(cursor);
        valueText = RangeText(word.m_pBegin, word.m_pEnd);
    }
    // On failure the variant is freed here, and the cursor already stands past the value.
    if (!pValue->Parse(valueText))
    {
        delete pValue;
        return nullptr;
    }
    return pValue;
}
}

bool SkipComment(TTextCursor& cursor)
{
    const char c = cursor.Peek();
    const char cNext = cursor.PeekAt(1);
    if ((c == '/' && cNext == '/') || (c == '-' && cNext == '-'))
    {
        SkipToLineEnd(cursor);
        return true;
    }
    if (c == '/' && cNext == '*')
    {
        cursor.Advance(2);
        while (!cursor.AtEnd() && !(cursor.Peek() == '*' && cursor.PeekAt(1) == '/'))
            cursor.Advance();
        cursor.Advance(2);
        return true;
    }
    return false;
}

void SkipBlanksAndComments(TTextCursor& cursor)
{
    for (;;)
    {
        cursor.SkipSpaces();
        if (!SkipComment(cursor))
            return;
        while (SkipComment(cursor))
        {
        }
    }
}

void SkipIdentifier(TTextCursor& cursor)
{
    while (!cursor.AtEnd() && IsLiteralIdentifierChar(cursor.Peek()))
        cursor.Advance();
}

void TokenSkipToChar(TTextCursor& cursor, char c)
{
    while (!cursor.AtEnd() && cursor.Peek() != c)
        cursor.Advance();
}

TTextRange ScanUntilEquals(TTextCursor& cursor)
{
    TTextRange range;
    range.m_pBegin = cursor.m_pPos;
    TokenSkipToChar(cursor, '=');
    const char* pEnd = cursor.m_pPos;
    // Only the range is trimmed; the cursor stays on the '='. For "key  = 3" the range is "key".
    // The comparison with the start keeps pEnd[-1] inside the text.
    while (pEnd && pEnd > range.m_pBegin && IsBlankChar(pEnd[-1]))
        --pEnd;
    range.m_pEnd = pEnd;
    return range;
}

TTextRange ScanTrimmedUntil(const char*& pszText, char cDelimiter)
{
    TTextCursor cursor(pszText);
    TTextRange range;
    range.m_pBegin = pszText;
    TokenSkipToChar(cursor, cDelimiter);
    const char* pEnd = cursor.m_pPos;
    while (pEnd && pEnd > range.m_pBegin && IsBlankChar(pEnd[-1]))
        --pEnd;
    range.m_pEnd = pEnd;
    // The caller must step over the delimiter before scanning on, or the next call returns an
    // empty range.
    pszText = cursor.m_pPos;
    return range;
}

TTextRange ScanBracketedWord(TTextCursor& cursor)
{
    TTextRange range;
    range.m_pBegin = cursor.m_pPos;
    // One depth counts all three bracket kinds, so "(1]" balances. It cannot go negative, since a
    // closer at depth 0 ends the word.
    int iDepth = 0;
    while (!cursor.AtEnd())
    {
        const char c = cursor.Peek();
        if (iDepth == 0 && (IsBlankChar(c) || c == ')' || c == ']' || c == '}'))
            break;
        if (c == '(' || c == '[' || c == '{')
            ++iDepth;
        else if (c == ')' || c == ']' || c == '}')
            --iDepth;
        cursor.Advance();
    }
    range.m_pEnd = cursor.m_pPos;
    return range;
}

CQVariant* ParseVariantLiteral(TTextCursor& cursor)
{
    SkipBlanksAndComments(cursor);
    const char cFirst = cursor.Peek();
    if (cFirst == '\'')
    {
        const CQString quoted = ReadQuoted(cursor, '\'');
        // The pointer refers to the local string, which must live until IdOrText has finished.
        const char* psz = quoted.GetText();
        return IdOrText(psz, psz + quoted.GetLength());
    }
    if (cFirst == '"')
        return new text(ReadQuoted(cursor, '"'));

    // Kept so that a word can still begin at the identifier when no class tag is found.
    const char* pStart = cursor.m_pPos;
    SkipIdentifier(cursor);
    const char* pIdentifierEnd = cursor.m_pPos;
    SkipBlanksAndComments(cursor);
    // Blanks and comments may stand before the ':'. A double colon is no tag, so "a::b" stays one
    // word.
    if (pIdentifierEnd != pStart && cursor.Peek() == ':' && cursor.PeekAt(1) != ':')
    {
        const CQString className = RangeText(pStart, pIdentifierEnd);
        const TClassRecord* pClass = FindClassByName(className.GetText());
        if (pClass && pClass->m_pfnFactory && IsClassDerivedFrom(pClass, &CQVariant::s_ClassRecord))
            return ParseClassTagged(cursor, pClass);
        // No such class: the tag is part of the word.
    }
    else
        cursor.m_pPos = pIdentifierEnd;

    // After an unknown tag the cursor is still on the ':', so "foo:bar" is read whole from pStart.
    // Without a tag it was put back to the identifier's end, so "abc def" yields only "abc".
    const TTextRange word = ScanBracketedWord(cursor);
    const char* pEnd = word.m_pEnd ? word.m_pEnd : cursor.m_pPos;
    if (pStart && pEnd > pStart)
    {
        // Numbers are tried before ids, so "12" becomes an int_ without any id lookup.
        if (CQVariant* pNumbers = ParseNumberList(pStart, pEnd))
            return pNumbers;
    }
    return IdOrText(pStart, pEnd);
}
