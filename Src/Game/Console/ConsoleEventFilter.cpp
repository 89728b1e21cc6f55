/*
 * Decides whether a console line may run as a simulation event. ParseSimulationLine bounds and
 * cleans the text, splits it into a command word and an argument, finds the word in s_aForms and
 * lets MatchArgument check the argument against that entry's form. The Match functions share one
 * cursor: each consumes what it accepts, and after a failure the cursor may stand anywhere, so the
 * whole argument is refused rather than tried another way. Only text is checked here; the command
 * is looked up but not run.
 */
#include "Src/Game/Console/ConsoleEventFilter.h"

#include <cstring>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQTextCursor.h"

namespace
{
enum EArgForm
{
    ARG_INTEGER,  // empty, or an optional sign and 1 to 9 digits
    ARG_REAL,     // empty, or a decimal number with optional fraction and exponent
    ARG_TRIPLE,   // three reals separated by commas
    ARG_IGNORED,  // not read by the command
    ARG_MARK,     // "#h<handle> <id> <player>", "#<x>,<y>,<z> <id> <player>" or "@<id>"
    ARG_MMPING,   // "#<handle>,<player>,<id>" or "<x>,<y>,<player>,<id>"
};

// Ties a command word to the one argument form it accepts. A command missing from the table is
// refused even when it is registered with the console.
struct TSimulationForm
{
    const char* pszName;
    EArgForm eForm;
};

const TSimulationForm s_aForms[] = {
    {"w_activate", ARG_INTEGER},     {"w_system", ARG_INTEGER},      {"w_pause", ARG_INTEGER},
    {"w_emitter_size", ARG_INTEGER}, {"w_particle_size", ARG_REAL},  {"w_fall_time", ARG_REAL},
    {"w_gen_rate", ARG_REAL},        {"w_var_psize", ARG_INTEGER},   {"w_wind", ARG_INTEGER},
    {"w_specular", ARG_IGNORED},     {"w_predef", ARG_INTEGER},      {"w_lightning", ARG_IGNORED},
    {"w_polar_scale", ARG_REAL},     {"w_polar_rotate", ARG_REAL},   {"w_polar_color", ARG_TRIPLE},
    {"w_polar_alpha", ARG_REAL},     {"w_scale", ARG_TRIPLE},        {"mark", ARG_MARK},
    {"mmping", ARG_MMPING},
};

bool IsArgDigit(char c)
{
    return c >= '0' && c <= '9';
}

void SkipArgBlanks(TTextCursor& cursor)
{
    while (cursor.Peek() == ' ' || cursor.Peek() == '\t')
        cursor.Advance();
}

// Consumes a run of 1 to iMax digits. A longer run fails instead of being cut short: with iMax 9,
// the tenth digit returns false.
bool SkipDigits(TTextCursor& cursor, int iMax)
{
    int iCount = 0;
    while (IsArgDigit(cursor.Peek()))
    {
        if (++iCount > iMax)
            return false;
        cursor.Advance();
    }
    return iCount > 0;
}

void SkipSign(TTextCursor& cursor)
{
    if (cursor.Peek() == '+' || cursor.Peek() == '-')
        cursor.Advance();
}

// Nine digits at most keep the value within a 32-bit int, since 999999999 is below 2147483647.
bool MatchInteger(TTextCursor& cursor)
{
    SkipSign(cursor);
    return SkipDigits(cursor, 9);
}

// Digits are needed on at least one side of the point: "5", "5." and ".5" pass, "." and "-" do
// not. Once an exponent letter is seen its digits are required, so "1e" fails.
bool MatchReal(TTextCursor& cursor)
{
    SkipSign(cursor);
    bool bWhole = IsArgDigit(cursor.Peek());
    // Digits are tested first because a missing whole part is allowed, while SkipDigits would
    // report it as a failure just like an overlong one.
    if (bWhole && !SkipDigits(cursor, 12))
        return false;
    bool bFraction = false;
    if (cursor.Peek() == '.')
    {
        cursor.Advance();
        bFraction = IsArgDigit(cursor.Peek());
        if (bFraction && !SkipDigits(cursor, 12))
            return false;
    }
    if (!bWhole && !bFraction)
        return false;
    if (cursor.Peek() == 'e' || cursor.Peek() == 'E')
    {
        cursor.Advance();
        SkipSign(cursor);
        return SkipDigits(cursor, 3);
    }
    return true;
}

// One or more blanks, or a comma with optional blanks around it.
bool MatchSeparator(TTextCursor& cursor)
{
    const char* pStart = cursor.m_pPos;
    SkipArgBlanks(cursor);
    if (cursor.Peek() == ',')
    {
        cursor.Advance();
        SkipArgBlanks(cursor);
    }
    return cursor.m_pPos != pStart;
}

// Unlike MatchSeparator, blanks alone do not do: "1 , 2" passes and "1 2" fails.
bool MatchComma(TTextCursor& cursor)
{
    SkipArgBlanks(cursor);
    if (cursor.Peek() != ',')
        return false;
    cursor.Advance();
    SkipArgBlanks(cursor);
    return true;
}

bool MatchBlanks(TTextCursor& cursor)
{
    const char* pStart = cursor.m_pPos;
    SkipArgBlanks(cursor);
    return cursor.m_pPos != pStart;
}

// An id: printable characters up to a blank or the end, no comma.
bool MatchWord(TTextCursor& cursor)
{
    const char* pStart = cursor.m_pPos;
    while (!cursor.AtEnd() && cursor.Peek() != ' ' && cursor.Peek() != '\t' && cursor.Peek() != ',')
        cursor.Advance();
    return cursor.m_pPos != pStart;
}

// For "#h12 flag 3" the handle 12 is matched, then a blank, the word "flag", a blank and the
// player 3. Blanks alone may surround the id, because MatchWord stops at a comma and MatchBlanks
// does not accept one.
bool MatchMark(TTextCursor& cursor)
{
    if (cursor.Peek() == '@')
    {
        cursor.Advance();
        return MatchWord(cursor);
    }
    if (cursor.Peek() != '#')
        return false;
    cursor.Advance();
    if (cursor.Peek() == 'h')
    {
        cursor.Advance();
        if (!MatchInteger(cursor))
            return false;
    }
    else if (!MatchReal(cursor) || !MatchSeparator(cursor) || !MatchReal(cursor) || !MatchSeparator(cursor) ||
             !MatchReal(cursor))
    {
        return false;
    }
    return MatchBlanks(cursor) && MatchWord(cursor) && MatchBlanks(cursor) && MatchInteger(cursor);
}

// "#12,3,flag" gives a handle, a player and an id; "10.5,20,3,flag" starts with two coordinates
// instead. The id comes last, so a further comma or blank after it is left over and MatchArgument
// refuses the line.
bool MatchMmping(TTextCursor& cursor)
{
    if (cursor.Peek() == '#')
    {
        cursor.Advance();
        if (!MatchInteger(cursor))
            return false;
    }
    else if (!MatchReal(cursor) || !MatchSeparator(cursor) || !MatchReal(cursor))
    {
        return false;
    }
    return MatchSeparator(cursor) && MatchInteger(cursor) && MatchSeparator(cursor) && MatchWord(cursor);
}

// An empty argument suits only the integer, real and ignored forms; the triple, mark and mmping
// forms need their text. Otherwise the form must match and also use up everything, so "1x" fails
// as an integer although its "1" matches.
bool MatchArgument(EArgForm eForm, const char* pBegin, const char* pEnd)
{
    TTextCursor cursor(pBegin, pEnd);
    if (cursor.AtEnd())
        return eForm == ARG_INTEGER || eForm == ARG_REAL || eForm == ARG_IGNORED;
    bool bMatched = false;
    switch (eForm)
    {
    case ARG_INTEGER: bMatched = MatchInteger(cursor); break;
    case ARG_REAL: bMatched = MatchReal(cursor); break;
    case ARG_TRIPLE:
        bMatched = MatchReal(cursor) && MatchComma(cursor) && MatchReal(cursor) && MatchComma(cursor) &&
                   MatchReal(cursor);
        break;
    case ARG_IGNORED: return true;
    case ARG_MARK: bMatched = MatchMark(cursor); break;
    case ARG_MMPING: bMatched = MatchMmping(cursor); break;
    }
    return bMatched && cursor.AtEnd();
}
}  // namespace

bool ParseSimulationLine(const CQString& line, TSimulationLine& out)
{
    // Cleared before any check, so a refused line leaves no command or argument from an earlier
    // call.
    out = TSimulationLine();
    const char* pszText = line.GetText();
    const int iLength = line.GetLength();
    // The strlen comparison refuses text with a zero byte inside it, which would otherwise end
    // early for code that reads it as a C string.
    if (iLength > SIMULATION_LINE_MAX || static_cast<int>(strlen(pszText)) != iLength)
        return false;
    // Printable only: no separators, line breaks or control characters, and
    // no bracketed statement (a bracket cannot begin a command word).
    for (int i = 0; i < iLength; ++i)
    {
        const char c = pszText[i];
        // Bytes above 127 fail whether char is signed or not: as negative values they are below
        // 0x20, otherwise they are above 0x7F.
        if (c < 0x20 || c >= 0x7F || c == ';')
            return false;
    }
    const char* pBegin = pszText;
    const char* pEnd = pszText + iLength;
    while (pBegin < pEnd && *pBegin == ' ')
        ++pBegin;
    // Trailing blanks must go here, because MatchArgument requires the cursor to end exactly at
    // pEnd.
    while (pEnd > pBegin && pEnd[-1] == ' ')
        --pEnd;
    const char* pNameEnd = pBegin;
    while (pNameEnd < pEnd && *pNameEnd != ' ')
        ++pNameEnd;
    const char* pArgs = pNameEnd;
    while (pArgs < pEnd && *pArgs == ' ')
        ++pArgs;

    const size_t uNameLength = static_cast<size_t>(pNameEnd - pBegin);
    for (const TSimulationForm& form : s_aForms)
    {
        // Equal lengths are required as well as equal characters, so "w_polar" does not pass for
        // "w_polar_scale". Case counts, and an empty line has length 0 and matches no entry.
        if (strlen(form.pszName) != uNameLength || strncmp(form.pszName, pBegin, uNameLength) != 0)
            continue;
        if (!MatchArgument(form.eForm, pArgs, pEnd))
            return false;
        // A well-formed line is still refused when the console has no such command, so a true
        // result comes with a non-null m_pCommand.
        CQConsole::CCommand* pCommand = CQConsole::FindCommand(CQSIDLookup(form.pszName));
        if (!pCommand)
            return false;
        out.m_pCommand = pCommand;
        out.m_strArgs = CQString::FromBuffer(pArgs, static_cast<int>(pEnd - pArgs));
        return true;
    }
    return false;
}
