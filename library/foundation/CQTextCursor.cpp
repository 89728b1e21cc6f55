/*
 * Moves a TTextCursor through text: over blanks, comments, identifiers and line ends, and through
 * numbers and bracketed values. The functions change the cursor in place and leave it on the first
 * character they did not take, so calls can follow one another directly. The comment skipping and
 * SkipLine share SkipToLineEnd, which gives them the same idea of a line end.
 */
#include "library/foundation/CQTextCursor.h"

namespace
{
bool IsIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsOpenBracketChar(char c) { return c == '(' || c == '[' || c == '{'; }
bool IsCloseBracketChar(char c) { return c == ')' || c == ']' || c == '}'; }
} // namespace

// Steps a copy forward, so the cursor itself stays where it is.
char TTextCursor::PeekAt(int iAhead) const
{
    TTextCursor probe = *this;
    for (int i = 0; i < iAhead; ++i)
    {
        if (probe.AtEnd())
            return '\0';
        ++probe.m_pPos;
    }
    return probe.Peek();
}

void TTextCursor::Advance(int iCount)
{
    for (int i = 0; i < iCount && !AtEnd(); ++i)
        ++m_pPos;
}

void TTextCursor::SkipSpaces()
{
    while (IsBlankChar(Peek()))
        ++m_pPos;
}

void TTextCursor::SkipUntil(bool (*pfnPredicate)(char))
{
    while (!AtEnd() && !pfnPredicate(*m_pPos))
        ++m_pPos;
}

TTextCursor& TTextCursor::SkipLine()
{
    SkipToLineEnd(*this);
    return *this;
}

// Without a digit the result is 0 and the cursor does not move. Long numbers wrap in unsigned
// arithmetic: with 32 bits, 4294967297 gives 1.
int TTextCursor::ParseUInt()
{
    unsigned uValue = 0;
    for (char c = Peek(); c >= '0' && c <= '9'; c = Peek())
    {
        uValue = uValue * 10u + static_cast<unsigned>(c - '0');
        ++m_pPos;
    }
    return static_cast<int>(uValue);
}

double TTextCursor::ParseReal()
{
    bool bNegative = false;
    if (Peek() == '-' || Peek() == '+')
    {
        bNegative = Peek() == '-';
        ++m_pPos;
    }
    // The integer part wraps like ParseUInt; it is taken unsigned so that a
    // long digit run never makes a signed overflow.
    double dValue = static_cast<double>(static_cast<unsigned>(ParseUInt()));
    if (Peek() == '.')
    {
        ++m_pPos;
        double dFraction = 0.0;
        double dScale = 1.0;
        for (char c = Peek(); c >= '0' && c <= '9'; c = Peek())
        {
            // Collects the fraction as a whole number and its power of ten: "-2.75" gives 2 + 75 /
            // 100, negated at the end. Exponents are not read.
            dFraction = dFraction * 10.0 + (c - '0');
            dScale *= 10.0;
            ++m_pPos;
        }
        dValue += dFraction / dScale;
    }
    return bNegative ? -dValue : dValue;
}

void SkipDataTreeSpace(TTextCursor& cursor)
{
    for (;;)
    {
        char c = cursor.Peek();
        if (IsBlankChar(c))
        {
            cursor.Advance();
            continue;
        }
        char cNext = cursor.PeekAt(1);
        if ((c == '/' && cNext == '/') || (c == '-' && cNext == '-'))
        {
            SkipToLineEnd(cursor);
            continue;
        }
        if (c == '/' && cNext == '*')
        {
            cursor.Advance(2);
            while (!cursor.AtEnd() && !(cursor.Peek() == '*' && cursor.PeekAt(1) == '/'))
                cursor.Advance();
            cursor.Advance(2);
            continue;
        }
        return;
    }
}

void SkipIdentifierText(TTextCursor& cursor)
{
    while (IsIdentChar(cursor.Peek()))
        cursor.Advance();
}

// Takes text up to a closing bracket that was not opened inside it and leaves that bracket unread:
// "f(x) }" gives "f(x)" with the cursor on the brace. Depth is counted without comparing bracket
// kinds. Trailing blanks are passed but kept out of the range.
TTextRange ScanValueToken(TTextCursor& cursor)
{
    TTextRange range;
    range.m_pBegin = cursor.m_pPos;
    const char* pLastSolid = cursor.m_pPos;
    int iDepth = 0;
    for (char c = cursor.Peek(); c != '\0'; c = cursor.Peek())
    {
        if (IsCloseBracketChar(c))
        {
            if (iDepth == 0)
                break;
            --iDepth;
        }
        else if (IsOpenBracketChar(c))
            ++iDepth;
        cursor.Advance();
        if (!IsBlankChar(c))
            pLastSolid = cursor.m_pPos;
    }
    range.m_pEnd = pLastSolid;
    return range;
}

void SkipToLineEnd(TTextCursor& cursor)
{
    while (!cursor.AtEnd() && cursor.Peek() != '\r' && cursor.Peek() != '\n')
        cursor.Advance();
    char c = cursor.Peek();
    if (c != '\r' && c != '\n')
        return;
    cursor.Advance();
    // Either order of the two characters counts as one line end, whereas two equal ones are two,
    // so an empty line is not swallowed.
    char cOther = c == '\r' ? '\n' : '\r';
    if (cursor.Peek() == cOther)
        cursor.Advance();
}
