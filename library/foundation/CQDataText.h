#pragma once
// Tokens and dotted paths of the data texts, the parse context and the parse
// error report (file, line, item path, the line with a caret under the
// offending character).
//
// Every parse owns its context: nothing here is process-wide, so texts may be
// read on several threads at once.
#include <cstdarg>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"

class CQVarTree;
struct TTextCursor;

// Takes the reports of a parse in place of one message box each.
class CQDataParseSink
{
public:
    virtual ~CQDataParseSink() = default;
    // The whole report text, as a box would show it.
    virtual void OnDataParseError(const CQString& report) = 0;
};

// What a report names: the file and text being read and the entry being read.
struct TDataParseContext
{
    const char* m_pszFile = nullptr;
    // Start of the whole text being read; lines count from here.
    const char* m_pszText = nullptr;
    // Its end; null: the text ends at its zero byte. A position outside
    // [text, end] gets neither a line number nor a caret line.
    const char* m_pszTextEnd = nullptr;
    // The tree the entry being read joins, for the item path.
    CQVarTree* m_pTree = nullptr;
    CQSID m_ItemName;
    // Null: every report is shown in its own box.
    CQDataParseSink* m_pSink = nullptr;
};

// A context without file, text or entry: reports show the message alone.
const TDataParseContext& NoDataParseContext();

// True when the position lies inside the context's text (its end included).
bool DataPosInText(const TDataParseContext& context, const char* pszPos);

// A quoted text (up to the same quote, a line break or the end), a "#"
// number, or a run of letters, digits and underscores. Returns rOut.
CQSID& ParseToken(TTextCursor& cursor, CQSID& rOut, const TDataParseContext& context = NoDataParseContext());
// Tokens separated by "."; returns how many ids were appended.
int ParseValueList(TTextCursor& cursor, CQSIDVector& list, const TDataParseContext& context = NoDataParseContext());

// 1 plus the line breaks between the text start and the position (CR LF and
// LF CR count once); 1 for a position outside the text.
int DataLineNumber(const TDataParseContext& context, const char* pszPos);
// The position's line, a line feed, a blank per character before the
// position and "^".
CQString DataCaretLine(const TDataParseContext& context, const char* pszPos);
// The report text DataParseError shows.
CQString DataParseErrorTextV(const TDataParseContext& context, const char* pszPos, const char* pszFormat,
                             va_list args);
// Hands the report to the context's sink, or shows it in a message box
// ("Data Parse Error!", error icon); reading goes on afterwards.
void DataParseError(const TDataParseContext& context, const char* pszPos, const char* pszFormat, ...);
