#pragma once
// Text cursors over 8-bit text and the scanning helpers that the text
// readers (ini files, value scanner, data texts) share.
//
// A cursor is {current position, end}; the end may be null for a
// zero-terminated text. Reading at the end, or at a zero byte, gives 0 and
// advancing stops there, so no helper reads past either bound.

// A range [m_pBegin, m_pEnd) of a text; empty when m_pBegin is null or not
// before m_pEnd.
struct TTextRange
{
    const char* m_pBegin = nullptr;
    const char* m_pEnd = nullptr;

    bool IsEmpty() const { return !m_pBegin || !m_pEnd || m_pBegin >= m_pEnd; }
    int Length() const { return IsEmpty() ? 0 : static_cast<int>(m_pEnd - m_pBegin); }
};

struct TTextCursor
{
    const char* m_pPos = nullptr;
    const char* m_pEnd = nullptr;

    TTextCursor() = default;
    explicit TTextCursor(const char* pszText, const char* pEnd = nullptr) : m_pPos(pszText), m_pEnd(pEnd) {}

    bool AtEnd() const { return !m_pPos || (m_pEnd && m_pPos >= m_pEnd) || *m_pPos == 0; }
    char Peek() const { return AtEnd() ? '\0' : *m_pPos; }
    // The character iAhead places on, 0 when the text ends before it.
    char PeekAt(int iAhead) const;
    void Advance()
    {
        if (!AtEnd())
            ++m_pPos;
    }
    void Advance(int iCount);

    // Over space, tab, CR and LF.
    void SkipSpaces();
    // Advances until the predicate holds for the current character or the
    // text ends.
    void SkipUntil(bool (*pfnPredicate)(char));
    // To the first CR or LF (or the end) and past it, and past the other of
    // the pair when CR LF or LF CR follows.
    TTextCursor& SkipLine();

    // Decimal digits into an int; no overflow check (wraps).
    int ParseUInt();
    // Optional sign, integer part and an optional "." with fraction digits
    // accumulated in double precision; no exponent.
    double ParseReal();
};

// True for space, tab, CR and LF.
inline bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Blanks and comments: "//" and "--" run past the end of their line,
// "/*" past the next "*/" or to the end of the text.
void SkipDataTreeSpace(TTextCursor& cursor);
// Over ASCII letters, digits and underscores.
void SkipIdentifierText(TTextCursor& cursor);
// A value token: "(", "[" and "{" open a level, ")", "]" and "}" close one
// (kinds are not matched); stops before a closing bracket at the outermost
// level or at the end. The range ends after the last non-blank character;
// the cursor stays where the scan stopped.
TTextRange ScanValueToken(TTextCursor& cursor);
// To the next CR or LF (or the end) and past it, and past the other of the
// pair when CR LF or LF CR follows.
void SkipToLineEnd(TTextCursor& cursor);
