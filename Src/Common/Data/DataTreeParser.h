#pragma once
// The data-tree text format (".dt"): entries "type name : ref.path = value"
// with an optional block of child entries in braces, read into a CQVarTree.
//
// Each parse is one CDataTreeParser: it holds the report context and the
// value buffer, so any number of texts may be read at once on different
// threads. The text is read in place; values are copied into the parser's
// fixed buffer, and looking a word up never adds it to the id table.
#include <cstddef>

#include "library/foundation/CQDataText.h"
#include "library/foundation/CQSID.h"

class CQVarTree;
class CQVariant;
struct TTextCursor;
struct TVarRef;
struct TVarTreeItem;

class CDataTreeParser
{
public:
    enum : int
    {
        VALUE_BUFFER_SIZE = 1024,
        BLOCK_DEPTH_MAX = 200,
    };

    // Reports go to the sink when one is given, else each to its own box.
    explicit CDataTreeParser(CQDataParseSink* pSink = nullptr);
    CDataTreeParser(const CDataTreeParser&) = delete;
    CDataTreeParser& operator=(const CDataTreeParser&) = delete;

    // Entries into the tree, in text order, until the text ends or a '}'
    // (not consumed). A source name becomes the file of the reports and
    // lines count from the cursor; with a variable id as well, every entry
    // of this level gets a `str` of that name in its children holding the
    // source name.
    void ParseEntries(CQVarTree& tree, TTextCursor& cursor, const char* pszSource = nullptr,
                      CQSID sidSourceVar = CQSID());
    // One entry of the tree (which the caller appends it to); null at the
    // end of the text, at a '}' (not consumed) and for an empty entry.
    TVarTreeItem* ParseEntry(CQVarTree& tree, TTextCursor& cursor);

    const TDataParseContext& GetContext() const { return m_Context; }

private:
    TVarTreeItem* ParseEntryHere(TTextCursor& cursor);
    bool SkipToEntryStart(TTextCursor& cursor);
    TVarRef* ReadReference(TTextCursor& cursor);
    CQVariant* ReadValue(TTextCursor& cursor);
    CQVariant* ReadRawTextValue(TTextCursor& cursor);
    void ParseChildren(TVarTreeItem& item, TTextCursor& cursor);
    // From a '{' past its matching '}', or to the end.
    void SkipBlock(TTextCursor& cursor);
    TDataParseContext ReportContext() const;
    void Report(const char* pszPos, const char* pszMessage);

    TDataParseContext m_Context;
    int m_iDepth = 0;
    char m_acValue[VALUE_BUFFER_SIZE];
};

// Blanks, then spaces, tabs and block comments only (an entry head stays on
// one line).
void SkipInlineSpace(TTextCursor& cursor);

// Whole texts: the entry points of the database and the other readers.
// The text needs no terminator within uLength; reports name pszSource.
void ParseDataTreeText(CQVarTree& tree, const char* pszText, size_t uLength, const char* pszSource,
                       CQSID sidSourceVar = CQSID(), CQDataParseSink* pSink = nullptr);
// The file read whole through the global file system and parsed with its
// lower-cased path as the source name. False when it cannot be read.
bool ParseDataTreeFile(CQVarTree& tree, const char* pszPath, CQSID sidSourceVar = CQSID(),
                       CQDataParseSink* pSink = nullptr);

// CQVarTree::ResolveReferences with its reports going to the sink (null: a
// box each), as the parse of the same load.
bool ResolveDataTreeReferences(CQVarTree& tree, CQDataParseSink* pSink);

// The free forms of the format's interface; each call is a parser of its own.
void ParseDataTreeEntries(CQVarTree& tree, const char*& rpszCursor, const char* pszSource = nullptr,
                          CQSID sidSourceVar = CQSID(), CQDataParseSink* pSink = nullptr);
TVarTreeItem* ParseDataTreeEntry(CQVarTree& tree, const char*& rpszCursor, CQDataParseSink* pSink = nullptr);
