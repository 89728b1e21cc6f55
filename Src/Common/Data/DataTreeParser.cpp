/*
 * Reads data-tree text into CQVarTree entries by recursive descent. ParseEntries loops over one
 * level; for each entry ParseEntryHere reads the head, then a reference, a value or raw text, and
 * hands a '{' to ParseChildren, which calls ParseEntries for the level below. All of them advance
 * one shared cursor, and m_Context carries the current tree and entry name so that reports can say
 * where they are. Bad input is reported and stepped over rather than ending the parse. The free
 * functions at the end each run a parser of their own.
 */
#include "Src/Common/Data/DataTreeParser.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "Src/Common/Data/DataValueScanner.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"

namespace
{
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool CanStartEntry(char c)
{
    // Punctuation counts as a start because an entry may lack a name and open directly with its
    // reference, value or block.
    return IsNameChar(c) || c == ':' || c == '=' || c == '{' || c == '#' || c == '"' || c == '\'';
}

bool IsDataLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

bool AtLineComment(const TTextCursor& cursor)
{
    const char c = cursor.Peek();
    const char cNext = cursor.PeekAt(1);
    // Both "//" and "--" open a line comment.
    return (c == '/' && cNext == '/') || (c == '-' && cNext == '-');
}

bool AtBlockComment(const TTextCursor& cursor)
{
    return cursor.Peek() == '/' && cursor.PeekAt(1) == '*';
}

// From "/*" past the next "*/", or to the end.
void SkipBlockComment(TTextCursor& cursor)
{
    cursor.Advance(2);
    while (!cursor.AtEnd() && !(cursor.Peek() == '*' && cursor.PeekAt(1) == '/'))
        cursor.Advance();
    cursor.Advance(2);
}

// Either comment form; false when none starts here.
bool SkipComment(TTextCursor& cursor)
{
    if (AtLineComment(cursor))
    {
        SkipToLineEnd(cursor);
        return true;
    }
    if (AtBlockComment(cursor))
    {
        SkipBlockComment(cursor);
        return true;
    }
    return false;
}

const CQSID& LuaType()
{
    static const CQSID s_sid("lua", true);
    return s_sid;
}

const CQSID& BlankName()
{
    static const CQSID s_sid("<blank>", true);
    return s_sid;
}
}  // namespace

void SkipInlineSpace(TTextCursor& cursor)
{
    // Line breaks and line comments stop the loop, which keeps a head from taking its second word
    // from the next line.
    for (;;)
    {
        const char c = cursor.Peek();
        if (c == ' ' || c == '\t')
            cursor.Advance();
        else if (AtBlockComment(cursor))
            SkipBlockComment(cursor);
        else
            return;
    }
}

CDataTreeParser::CDataTreeParser(CQDataParseSink* pSink)
{
    m_Context.m_pSink = pSink;
    m_acValue[0] = 0;
}

TDataParseContext CDataTreeParser::ReportContext() const
{
    // Between top-level entries there is no entry path to name.
    TDataParseContext context = m_Context;
    // A tree without an owner item is the outermost one.
    if (context.m_ItemName.IsNull() && context.m_pTree && !context.m_pTree->GetOwnerItem())
        context.m_pTree = nullptr;
    return context;
}

void CDataTreeParser::Report(const char* pszPos, const char* pszMessage)
{
    // The message is passed as an argument, not as the format, so a percent sign in it is
    // harmless.
    DataParseError(ReportContext(), pszPos, "%s", pszMessage);
}

void CDataTreeParser::ParseEntries(CQVarTree& tree, TTextCursor& cursor, const char* pszSource, CQSID sidSourceVar)
{
    // Lines count from the start of the outermost text.
    if (pszSource)
        m_Context.m_pszFile = pszSource;
    // Nested calls from ParseChildren pass no source and find the text already set, so they keep
    // the outer start for counting lines.
    if (pszSource || !m_Context.m_pszText)
    {
        m_Context.m_pszText = cursor.m_pPos;
        m_Context.m_pszTextEnd = cursor.m_pEnd;
    }
    // Nested levels change m_pTree, so each call puts back the tree it found.
    CQVarTree* pOuterTree = m_Context.m_pTree;
    const bool bTag = pszSource && !sidSourceVar.IsNull();
    for (;;)
    {
        m_Context.m_pTree = &tree;
        const char* pBefore = cursor.m_pPos;
        TVarTreeItem* pItem = ParseEntryHere(cursor);
        if (!pItem)
        {
            // A null entry does not always mean the end: "= ;" has neither name nor value and
            // gives null too, and the loop then goes on with the text after it.
            if (cursor.AtEnd() || cursor.Peek() == '}')
                break;
            // Every entry start consumes text; this only guards the loop.
            if (cursor.m_pPos == pBefore)
                cursor.Advance();
            continue;
        }
        if (bTag)
        {
            // An entry without a block gets a child tree just to hold the source name.
            if (!pItem->m_pSubtree)
                pItem->SetSubtree(new CQVarTree);
            if (pItem->m_pSubtree)
                pItem->m_pSubtree->SetVar(sidSourceVar, str(CQString(pszSource)));
        }
        tree.AddChild(pItem);
    }
    m_Context.m_pTree = pOuterTree;
}

TVarTreeItem* CDataTreeParser::ParseEntry(CQVarTree& tree, TTextCursor& cursor)
{
    CQVarTree* pOuterTree = m_Context.m_pTree;
    m_Context.m_pTree = &tree;
    TVarTreeItem* pItem = ParseEntryHere(cursor);
    m_Context.m_pTree = pOuterTree;
    return pItem;
}

// True leaves the cursor on the first character of an entry; false means the end of the text or a
// '}', which is left for the caller. For ")) a = 1" the first ')' is reported, the second is
// passed silently, and the cursor stops at 'a'. Stray semicolons are never reported.
bool CDataTreeParser::SkipToEntryStart(TTextCursor& cursor)
{
    bool bReported = false;
    for (;;)
    {
        SkipDataTreeSpace(cursor);
        if (cursor.AtEnd())
            return false;
        const char c = cursor.Peek();
        if (c == '}')
            return false;
        if (CanStartEntry(c))
            return true;
        if (c != ';' && !bReported)
        {
            Report(cursor.m_pPos, "Invalid entry start, skipped to first valid");
            bReported = true;
        }
        cursor.Advance();
    }
}

TVarTreeItem* CDataTreeParser::ParseEntryHere(TTextCursor& cursor)
{
    // Reports before the head name the block, not its entry.
    m_Context.m_ItemName = CQSID();
    if (!SkipToEntryStart(cursor))
        return nullptr;

    CQSID sidFirst;
    ParseToken(cursor, sidFirst, ReportContext());
    SkipInlineSpace(cursor);
    CQSID sidSecond;
    ParseToken(cursor, sidSecond, ReportContext());
    CQSID sidType;
    CQSID sidName = sidFirst;
    // One word is a name, two are a type and a name: "count = 5" has no type, while "int count =
    // 5" has type int and name count.
    if (!sidSecond.IsNull())
    {
        sidType = sidFirst;
        sidName = sidSecond;
    }
    // The placeholder serves reports only; the entry itself keeps its null name.
    m_Context.m_ItemName = sidName.IsNull() ? BlankName() : sidName;
    SkipInlineSpace(cursor);

    TVarRef* pReference = nullptr;
    CQVariant* pValue = nullptr;
    // An entry of type lua has no ':' or '=' part, and its braces hold raw text instead of child
    // entries.
    if (!sidType.IsNull() && sidType == LuaType())
    {
        pValue = ReadRawTextValue(cursor);
    }
    else
    {
        if (cursor.Peek() == ':')
        {
            pReference = ReadReference(cursor);
            SkipInlineSpace(cursor);
        }
        if (cursor.Peek() == '=')
        {
            cursor.Advance();
            SkipInlineSpace(cursor);
            pValue = ReadValue(cursor);
            // A value's children may open on a later line.
            SkipDataTreeSpace(cursor);
        }
    }

    TVarTreeItem* pItem = nullptr;
    // If no entry is made here, reference and value are both null, so nothing is left unowned.
    if (!sidName.IsNull() || pReference || pValue || cursor.Peek() == '{')
    {
        pItem = new TVarTreeItem(sidName, sidType);
        // Set here because ParseEntries calls AddChild only after the whole entry, children
        // included, has been read.
        pItem->m_pOwnerTree = m_Context.m_pTree;
        pItem->SetValue(pValue);
        // The reference has to be in place before the children are parsed: ReadReference looks at
        // it to accept a child's bare ':'.
        pItem->SetReference(pReference);
    }

    // After a head without '=' the '{' must stand on the same line, because only the value branch
    // skips line breaks before this test.
    if (pItem && cursor.Peek() == '{')
        ParseChildren(*pItem, cursor);
    if (cursor.Peek() == ';')
    {
        cursor.Advance();
        SkipDataTreeSpace(cursor);
    }
    m_Context.m_ItemName = CQSID();
    return pItem;
}

void CDataTreeParser::ParseChildren(TVarTreeItem& item, TTextCursor& cursor)
{
    // m_iDepth counts the blocks now open, so 200 nested blocks are read and one inside them is
    // skipped. Its entry is still returned, without children.
    if (m_iDepth >= BLOCK_DEPTH_MAX)
    {
        // Each level is a level of recursion here and in every walk of the
        // tree: the block is passed over whole.
        Report(cursor.m_pPos, "Blocks nested too deep, skipped");
        SkipBlock(cursor);
        SkipDataTreeSpace(cursor);
        return;
    }
    ++m_iDepth;
    cursor.Advance();
    SkipDataTreeSpace(cursor);
    // Always the base class, whatever the class of the tree being filled.
    CQVarTree* pChildren = new CQVarTree;
    // Attached before it is filled, since ReadReference and ReportContext ask the child tree for
    // its owner item during the parse.
    item.SetSubtree(pChildren);
    // The entries inside overwrite and clear m_ItemName, so this entry's name is saved and put
    // back.
    const CQSID sidName = m_Context.m_ItemName;
    ParseEntries(*pChildren, cursor);
    m_Context.m_ItemName = sidName;
    --m_iDepth;
    // A text that ends inside the block closes it.
    if (cursor.Peek() == '}')
    {
        cursor.Advance();
        SkipDataTreeSpace(cursor);
    }
}

void CDataTreeParser::SkipBlock(TTextCursor& cursor)
{
    // The cursor must be on the opening '{', which takes the count to 1. For "{ a { b } } c" it
    // runs 1, 2, 1, 0 and the cursor stops right after the second '}'.
    int iDepth = 0;
    while (!cursor.AtEnd())
    {
        // Braces inside comments must not count.
        if (SkipComment(cursor))
            continue;
        const char c = cursor.Peek();
        cursor.Advance();
        if (c == '{')
            ++iDepth;
        else if (c == '}' && --iDepth == 0)
            return;
    }
}

// Reads ": path" or the live form ":: path". The plain form may end in "!V" to leave out the
// value, or in "!T" or "!L" to leave out the children. Problems are reported, but a reference is
// returned in every case.
TVarRef* CDataTreeParser::ReadReference(TTextCursor& cursor)
{
    TVarRef* pReference = new TVarRef;
    cursor.Advance();
    bool bLive = false;
    if (cursor.Peek() == ':')
    {
        cursor.Advance();
        bLive = true;
        pReference->m_uFlags |= VARREF_LIVE;
    }
    SkipInlineSpace(cursor);
    // Kept so that a report about a missing path points to where the path should begin.
    const char* pPathPos = cursor.m_pPos;
    ParseValueList(cursor, pReference->m_Path, ReportContext());
    if (pReference->m_Path.empty())
    {
        // A single ':' inside a block whose entry refers elsewhere names the
        // child of the same name over there.
        CQVarTree* pTree = m_Context.m_pTree;
        TVarTreeItem* pOwner = pTree ? pTree->GetOwnerItem() : nullptr;
        if (bLive || !pOwner || !pOwner->m_pReference)
            Report(pPathPos, "Invalid default reference");
    }
    SkipInlineSpace(cursor);
    // After a live reference a '!' is left unread, and SkipToEntryStart then reports it as an
    // invalid entry start.
    if (!bLive && cursor.Peek() == '!')
    {
        cursor.Advance();
        SkipInlineSpace(cursor);
        switch (cursor.Peek())
        {
        case 'V':
        case 'v':
            pReference->m_uFlags |= VARREF_NO_VALUE;
            cursor.Advance();
            break;
        case 'T':
        case 't':
        case 'L':
        case 'l':
            pReference->m_uFlags |= VARREF_NO_CHILDREN;
            cursor.Advance();
            break;
        default:
            Report(cursor.m_pPos, "Invalid reference type - ignored");
            break;
        }
    }
    return pReference;
}

// Collects the value's characters in m_acValue and lets ScanDataValue make the value from them.
// Outside quotes it ends at a line break, ';', a brace or a line comment, none of which is
// consumed; an empty value gives null. Quotes are copied along, so "a;b" in quotes reaches the
// scanner whole.
CQVariant* CDataTreeParser::ReadValue(TTextCursor& cursor)
{
    int iLength = 0;
    bool bQuoted = false;
    bool bTruncated = false;
    for (;;)
    {
        if (cursor.AtEnd() || IsDataLineBreak(cursor.Peek()))
        {
            if (bQuoted)
                Report(cursor.m_pPos, "End of line reached in quoted value");
            break;
        }
        const char c = cursor.Peek();
        if (!bQuoted)
        {
            // This applies in the middle of a word too: a--b reads as a.
            if (AtLineComment(cursor))
                break;
            if (AtBlockComment(cursor))
            {
                SkipBlockComment(cursor);
                continue;
            }
            if (c == ';' || c == '{' || c == '}')
                break;
        }
        // Each double quote toggles the state; a backslash before it makes no difference.
        if (c == '"')
            bQuoted = !bQuoted;
        // One byte stays free for the terminating zero, so 1023 characters fit. The rest is still
        // consumed, so the next entry starts in the right place.
        if (iLength < VALUE_BUFFER_SIZE - 1)
            m_acValue[iLength++] = c;
        else
            bTruncated = true;
        cursor.Advance();
    }
    m_acValue[iLength] = 0;
    if (bTruncated)
        Report(cursor.m_pPos, "Value too long, truncated");
    return iLength ? ScanDataValue(m_acValue) : nullptr;
}

// Takes the text as it stands in the source, comments included; these are stepped over only so
// that brackets in them do not count. In braces it runs to the matching bracket, otherwise to the
// end of the line without trailing blanks.
CQVariant* CDataTreeParser::ReadRawTextValue(TTextCursor& cursor)
{
    CQVarTree* pTree = m_Context.m_pTree;
    CQVarTree* pRoot = pTree ? pTree->GetRoot() : nullptr;
    const char* pBegin = cursor.m_pPos;
    const char* pEnd = nullptr;
    if (cursor.Peek() == '{')
    {
        cursor.Advance();
        pBegin = cursor.m_pPos;
        int iDepth = 1;
        while (!cursor.AtEnd())
        {
            const char c = cursor.Peek();
            if (SkipComment(cursor))
                continue;
            if (c == '"' || c == '\'')
            {
                // Quoted text holds no brackets; a comment start inside it is
                // still stepped over as a comment.
                cursor.Advance();
                while (!cursor.AtEnd())
                {
                    if (SkipComment(cursor))
                        continue;
                    const bool bClose = cursor.Peek() == c;
                    cursor.Advance();
                    if (bClose)
                        break;
                }
                continue;
            }
            // All three bracket kinds share one count, and their pairing is not checked. For {
            // f(a[1]) } it runs 1, 2, 3, 2, 1, 0, and the value is the text between the outer
            // braces with its blanks.
            if (c == '(' || c == '[' || c == '{')
                ++iDepth;
            else if (c == ')' || c == ']' || c == '}')
            {
                if (--iDepth == 0)
                {
                    pEnd = cursor.m_pPos;
                    cursor.Advance();
                    break;
                }
            }
            cursor.Advance();
        }
        // The text ended inside the braces, so everything up to the end is the value.
        if (!pEnd)
            pEnd = cursor.m_pPos;
    }
    else
    {
        while (!cursor.AtEnd() && !IsDataLineBreak(cursor.Peek()))
            cursor.Advance();
        pEnd = cursor.m_pPos;
        while (pEnd > pBegin && IsBlankChar(pEnd[-1]))
            --pEnd;
    }
    // The root tree makes the value when there is one; a plain str is the fallback.
    if (pRoot)
        return pRoot->CreateTextValue(pBegin, pEnd);
    return new str(CQString::FromBuffer(pBegin, static_cast<int>(pEnd - pBegin)));
}

//----------------------------------------------------------------------------

void ParseDataTreeText(CQVarTree& tree, const char* pszText, size_t uLength, const char* pszSource,
                       CQSID sidSourceVar, CQDataParseSink* pSink)
{
    if (!pszText)
        return;
    CDataTreeParser parser(pSink);
    TTextCursor cursor(pszText, pszText + uLength);
    parser.ParseEntries(tree, cursor, pszSource, sidSourceVar);
}

bool ParseDataTreeFile(CQVarTree& tree, const char* pszPath, CQSID sidSourceVar, CQDataParseSink* pSink)
{
    if (!pszPath || !g_Files)
        return false;
    CQFile* pFile = g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_READ);
    if (!pFile)
        return false;
    const uint32_t uSize = pFile->GetSize();
    // The extra byte keeps the buffer non-empty for an empty file and leaves a zero after the
    // text.
    std::vector<char, CQSTLAllocator<char>> text(static_cast<size_t>(uSize) + 1, 0);
    uint32_t uRead = 0;
    // An empty file counts as read without a Read call, while a short read is a failure. The final
    // true says only that the text was read: parse problems go to the sink.
    const bool bRead = uSize == 0 || (pFile->Read(text.data(), uSize, &uRead) && uRead == uSize);
    delete pFile;
    if (!bRead)
        return false;
    CQString source(pszPath);
    source.MakeLower();
    ParseDataTreeText(tree, text.data(), uSize, source.GetText(), sidSourceVar, pSink);
    return true;
}

bool ResolveDataTreeReferences(CQVarTree& tree, CQDataParseSink* pSink)
{
    // The previous sink is put back afterwards, so other calls to ResolveReferences report where
    // they did before.
    CQDataParseSink* pOld = SetVarTreeResolveSink(pSink);
    const bool bOk = tree.ResolveReferences();
    SetVarTreeResolveSink(pOld);
    return bOk;
}

void ParseDataTreeEntries(CQVarTree& tree, const char*& rpszCursor, const char* pszSource, CQSID sidSourceVar,
                          CQDataParseSink* pSink)
{
    CDataTreeParser parser(pSink);
    TTextCursor cursor(rpszCursor);
    parser.ParseEntries(tree, cursor, pszSource, sidSourceVar);
    // The caller's pointer moves to where parsing stopped, which is the end of the text or an
    // unconsumed '}'.
    rpszCursor = cursor.m_pPos;
}

TVarTreeItem* ParseDataTreeEntry(CQVarTree& tree, const char*& rpszCursor, CQDataParseSink* pSink)
{
    CDataTreeParser parser(pSink);
    TTextCursor cursor(rpszCursor);
    // The entry already names the tree as its owner but is not in its list; adding it is up to the
    // caller.
    TVarTreeItem* pItem = parser.ParseEntry(tree, cursor);
    rpszCursor = cursor.m_pPos;
    return pItem;
}
