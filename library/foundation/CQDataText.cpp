#include "library/foundation/CQDataText.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQVarTree.h"
#include "platform/os/OSDebug.h"

const char* g_pszParseFile = nullptr;
const char* g_pszParseText = nullptr;
const char* g_pszParseTextEnd = nullptr;
CQVarTree* g_pParseTree = nullptr;
CQSID g_ParseItemName;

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
const char* TextStartBefore(const char* pszPos)
{
    return DataPosInText(pszPos) ? g_pszParseText : nullptr;
}

CQSID IdOfRange(const char* pBegin, const char* pEnd)
{
    if (pBegin == pEnd)
        return CQSID();
    CQSIDLookup id;
    CQSIDLookup::FromRange(true, pEnd, &id, pBegin);
    return id;
}
}  // namespace

CQSID& ParseToken(TTextCursor& cursor, CQSID& rOut)
{
    char c = cursor.Peek();
    if (c == '"' || c == '\'')
    {
        cursor.Advance();
        const char* pBegin = cursor.m_pPos;
        while (!cursor.AtEnd() && cursor.Peek() != c && !IsLineBreakChar(cursor.Peek()))
            cursor.Advance();
        const char* pEnd = cursor.m_pPos;
        if (cursor.Peek() == c)
            cursor.Advance();
        else
            DataParseError(cursor.m_pPos, "End of line reached in quoted value");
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

int ParseValueList(TTextCursor& cursor, CQSIDVector& list)
{
    int iCount = 0;
    for (;;)
    {
        char c = cursor.Peek();
        if (!(c == '"' || c == '#' || c == '\'' || IsTokenChar(c)))
            break;
        CQSID id;
        list.push_back(ParseToken(cursor, id));
        ++iCount;
        if (cursor.Peek() != '.')
            break;
        cursor.Advance();
    }
    return iCount;
}

CQDataParseScope::CQDataParseScope(const char* pszFile, const char* pszText, const char* pszTextEnd)
    : m_pszOldFile(g_pszParseFile), m_pszOldText(g_pszParseText), m_pszOldTextEnd(g_pszParseTextEnd)
{
    g_pszParseFile = pszFile;
    g_pszParseText = pszText;
    g_pszParseTextEnd = pszTextEnd;
}

CQDataParseScope::~CQDataParseScope()
{
    g_pszParseFile = m_pszOldFile;
    g_pszParseText = m_pszOldText;
    g_pszParseTextEnd = m_pszOldTextEnd;
}

bool DataPosInText(const char* pszPos)
{
    if (!g_pszParseText || !pszPos)
        return false;
    const char* pszEnd = g_pszParseTextEnd ? g_pszParseTextEnd : g_pszParseText + std::strlen(g_pszParseText);
    // Addresses compared as numbers: the position may lie in another buffer.
    uintptr_t uPos = reinterpret_cast<uintptr_t>(pszPos);
    return uPos >= reinterpret_cast<uintptr_t>(g_pszParseText) && uPos <= reinterpret_cast<uintptr_t>(pszEnd);
}

int DataLineNumber(const char* pszPos)
{
    const char* p = TextStartBefore(pszPos);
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
        if (p < pszPos && IsLineBreakChar(*p) && *p != c)
            ++p;
    }
    return iLine;
}

CQString DataCaretLine(const char* pszPos)
{
    CQString out;
    if (!pszPos)
    {
        out.Append("\n^");
        return out;
    }
    const char* pStart = TextStartBefore(pszPos);
    const char* pLineStart = pszPos;
    if (pStart)
    {
        while (pLineStart > pStart && !IsLineBreakChar(pLineStart[-1]))
            --pLineStart;
    }
    const char* pTextEnd = pStart ? g_pszParseTextEnd : nullptr;
    const char* pLineEnd = pszPos;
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
    for (int i = 0; i < iColumn; ++i)
        blanks.Append(" ");
    out.AppendString(blanks);
    out.Append("^");
    return out;
}

CQString DataParseErrorTextV(const char* pszPos, const char* pszFormat, va_list args)
{
    CQString msg;
    msg.FormatV(pszFormat ? pszFormat : "", args);

    CQString report;
    if (g_pszParseFile)
    {
        report.Append(g_pszParseFile);
        if (DataPosInText(pszPos))
        {
            CQString line;
            line.Format("(%d)", DataLineNumber(pszPos));
            report.AppendString(line);
        }
        report.Append(": ");
    }
    if (g_pParseTree)
    {
        // Owner items from the tree's own up to the outermost, reversed below.
        CQSIDVector path;
        for (CQVarTree* pTree = g_pParseTree; pTree && pTree->GetOwnerItem();)
        {
            TVarTreeItem* pOwner = pTree->GetOwnerItem();
            path.push_back(pOwner->m_sidName);
            pTree = pOwner->m_pOwnerTree;
        }
        CQSIDVector ordered(path.rbegin(), path.rend());
        if (!g_ParseItemName.IsNull())
            ordered.push_back(g_ParseItemName);
        report.AppendString(IdPathToText(ordered));
        report.Append(": ");
    }
    report.AppendString(msg);
    if (DataPosInText(pszPos))
    {
        report.Append("\n");
        report.AppendString(DataCaretLine(pszPos));
    }
    return report;
}

void DataParseError(const char* pszPos, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    CQString report = DataParseErrorTextV(pszPos, pszFormat, args);
    va_end(args);
    OSMessageBox(report.GetText(), "Data Parse Error!", MB_ICONERROR);
}
