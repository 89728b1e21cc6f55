/*
 * Turns data text into string ids and builds the error reports for it. ParseValueList calls
 * ParseToken repeatedly on one shared cursor, and each token leaves the cursor just after what it
 * consumed. An unfinished quote is reported through DataParseError, which formats the report,
 * hands it to the sink or a message box, and lets parsing go on. The line and caret helpers search
 * backwards only once DataPosInText has placed the position inside the context's text.
 */
#include "library/foundation/CQDataText.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarTree.h"
#include "platform/os/OSDebug.h"

namespace
{
bool IsTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsLineBreakChar(char c)
{
    return c == '\r' || c == '\n';
}

// The text start when the position lies inside the text; lines are never
// looked for outside it.
const char* TextStartBefore(const TDataParseContext& context, const char* pszPos)
{
    return DataPosInText(context, pszPos) ? context.m_pszText : nullptr;
}

CQSID IdOfRange(const char* pBegin, const char* pEnd)
{
    // An empty quoted text therefore gives the null id, the same as a token with no characters.
    if (pBegin == pEnd)
        return CQSID();
    CQSIDLookup id;
    CQSIDLookup::FromRange(true, pEnd, &id, pBegin);
    return id;
}
}  // namespace

const TDataParseContext& NoDataParseContext()
{
    static const TDataParseContext s_Empty;
    return s_Empty;
}

CQSID& ParseToken(TTextCursor& cursor, CQSID& rOut, const TDataParseContext& context)
{
    char c = cursor.Peek();
    if (c == '"' || c == '\'')
    {
        cursor.Advance();
        const char* pBegin = cursor.m_pPos;
        // Stopping at a line break limits a forgotten quote to its own line. The other kind of
        // quote is ordinary content, and there is no escape character.
        while (!cursor.AtEnd() && cursor.Peek() != c && !IsLineBreakChar(cursor.Peek()))
            cursor.Advance();
        const char* pEnd = cursor.m_pPos;
        // The closing quote is consumed, but a line break that cut the token short stays for the
        // caller.
        if (cursor.Peek() == c)
            cursor.Advance();
        else
            DataParseError(context, cursor.m_pPos, "End of line reached in quoted value");
        rOut = IdOfRange(pBegin, pEnd);
        return rOut;
    }
    if (c == '#')
    {
        cursor.Advance();
        bool bNegative = false;
        if (cursor.Peek() == '-' || cursor.Peek() == '+')
        {
            bNegative = cursor.Peek() == '-';
            cursor.Advance();
        }
        // Wraps on long digit runs; only the low 31 bits are kept anyway.
        uint32_t uNumber = 0;
        for (char d = cursor.Peek(); d >= '0' && d <= '9'; d = cursor.Peek())
        {
            uNumber = uNumber * 10u + static_cast<uint32_t>(d - '0');
            cursor.Advance();
        }
        // Negation wraps modulo 2^32: "#-1" becomes 0xFFFFFFFF, which setting the numeric bit
        // leaves unchanged.
        if (bNegative)
            uNumber = 0u - uNumber;
        rOut = CQSID::FromValue(uNumber | SID_NUMERIC);
        return rOut;
    }
    const char* pBegin = cursor.m_pPos;
    SkipIdentifierText(cursor);
    rOut = IdOfRange(pBegin, cursor.m_pPos);
    return rOut;
}

int ParseValueList(TTextCursor& cursor, CQSIDVector& list, const TDataParseContext& context)
{
    int iCount = 0;
    for (;;)
    {
        char c = cursor.Peek();
        // Checked before every token, so a dot with no token after it ends the list. For "a..b"
        // the first dot is consumed, the cursor rests on the second and the count is 1.
        if (!(c == '"' || c == '#' || c == '\'' || IsTokenChar(c)))
            break;
        CQSID id;
        list.push_back(ParseToken(cursor, id, context));
        ++iCount;
        if (cursor.Peek() != '.')
            break;
        cursor.Advance();
    }
    return iCount;
}

bool DataPosInText(const TDataParseContext& context, const char* pszPos)
{
    const char* pszText = context.m_pszText;
    if (!pszText || !pszPos)
        return false;
    // Without an explicit end, the text is measured again on each call.
    const char* pszEnd = context.m_pszTextEnd ? context.m_pszTextEnd : pszText + std::strlen(pszText);
    // Addresses compared as numbers: the position may lie in another buffer.
    uintptr_t uPos = reinterpret_cast<uintptr_t>(pszPos);
    return uPos >= reinterpret_cast<uintptr_t>(pszText) && uPos <= reinterpret_cast<uintptr_t>(pszEnd);
}

int DataLineNumber(const TDataParseContext& context, const char* pszPos)
{
    const char* p = TextStartBefore(context, pszPos);
    if (!p)
        return 1;
    int iLine = 1;
    // A zero byte before the position ends the text: the position is not in it.
    while (p < pszPos && *p)
    {
        char c = *p++;
        if (!IsLineBreakChar(c))
            continue;
        ++iLine;
        // A different break character right after the first belongs to the same line break, so CR
        // LF adds one line while LF LF adds two. A position on the LF of a CR LF already counts as
        // the next line, because the CR lies before it.
        if (p < pszPos && IsLineBreakChar(*p) && *p != c)
            ++p;
    }
    return iLine;
}

CQString DataCaretLine(const TDataParseContext& context, const char* pszPos)
{
    CQString out;
    if (!pszPos)
    {
        out.Append("\n^");
        return out;
    }
    const char* pStart = TextStartBefore(context, pszPos);
    const char* pLineStart = pszPos;
    if (pStart)
    {
        // Only the character before the pointer is tested, so a position on the line break that
        // follows "abc" still shows "abc". Without a known text start the shown line begins at the
        // position itself.
        while (pLineStart > pStart && !IsLineBreakChar(pLineStart[-1]))
            --pLineStart;
    }
    const char* pTextEnd = pStart ? context.m_pszTextEnd : nullptr;
    const char* pLineEnd = pszPos;
    // The end is compared before the byte is read, since a text with an explicit end need not have
    // a zero byte there.
    while (pLineEnd != pTextEnd && *pLineEnd && !IsLineBreakChar(*pLineEnd))
        ++pLineEnd;
    CQString line = CQString::FromBuffer(pLineStart, static_cast<int>(pLineEnd - pLineStart));
    out.AppendString(line);
    out.Append("\n");
    // A zero byte inside the line cut the text above; the caret still sits
    // under the position.
    int iColumn = static_cast<int>(pszPos - pLineStart);
    CQString blanks;
    blanks.Reserve(iColumn + 2);
    // One blank per byte, so a position four bytes into the line gets four blanks before the
    // caret. A tab also counts as one.
    for (int i = 0; i < iColumn; ++i)
        blanks.Append(" ");
    out.AppendString(blanks);
    out.Append("^");
    return out;
}

// Joins the file name with the line number in brackets, the item path, the message and then the
// source line with its caret. A position outside the text loses the number and the caret line but
// keeps the file name and path.
CQString DataParseErrorTextV(const TDataParseContext& context, const char* pszPos, const char* pszFormat,
                             va_list args)
{
    CQString msg;
    msg.FormatV(pszFormat ? pszFormat : "", args);

    CQString report;
    if (context.m_pszFile)
    {
        report.Append(context.m_pszFile);
        if (DataPosInText(context, pszPos))
        {
            CQString line;
            line.Format("(%d)", DataLineNumber(context, pszPos));
            report.AppendString(line);
        }
        report.Append(": ");
    }
    if (context.m_pTree)
    {
        // Owner items from the tree's own up to the outermost, reversed below.
        CQSIDVector path;
        for (CQVarTree* pTree = context.m_pTree; pTree && pTree->GetOwnerItem();)
        {
            TVarTreeItem* pOwner = pTree->GetOwnerItem();
            path.push_back(pOwner->m_sidName);
            pTree = pOwner->m_pOwnerTree;
        }
        // For a tree owned by item "b", whose own tree is owned by "a", the walk collects b, a.
        // Reversing gives a, b, and the entry being read goes last.
        CQSIDVector ordered(path.rbegin(), path.rend());
        if (!context.m_ItemName.IsNull())
            ordered.push_back(context.m_ItemName);
        report.AppendString(IdPathToText(ordered));
        report.Append(": ");
    }
    report.AppendString(msg);
    if (DataPosInText(context, pszPos))
    {
        report.Append("\n");
        report.AppendString(DataCaretLine(context, pszPos));
    }
    return report;
}

void DataParseError(const TDataParseContext& context, const char* pszPos, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    CQString report = DataParseErrorTextV(context, pszPos, pszFormat, args);
    va_end(args);
    if (context.m_pSink)
        context.m_pSink->OnDataParseError(report);
    else
        OSMessageBox(report.GetText(), "Data Parse Error!", MB_ICONERROR);
}
