#pragma once
// Tokens and dotted paths of the data texts, the parse context and the parse
// error report (file, line, item path, the line with a caret under the
// offending character).
//
// The context is process-wide and unlocked: one data text is read or
// resolved at a time.
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"

class CQVarTree;
struct TTextCursor;

extern const char* g_pszParseFile;
// Start of the whole text being read; lines count from here.
extern const char* g_pszParseText;
// Its end; null: the text ends at its zero byte. A position outside
// [text, end] gets neither a line number nor a caret line.
extern const char* g_pszParseTextEnd;
extern CQVarTree* g_pParseTree;
extern CQSID g_ParseItemName;

// Sets the file and text of the context for one parse and puts the previous
// ones back when the parse ends (outermost: cleared).
class CQDataParseScope
{
public:
    CQDataParseScope(const char* pszFile, const char* pszText, const char* pszTextEnd);
    ~CQDataParseScope();
    CQDataParseScope(const CQDataParseScope&) = delete;
    CQDataParseScope& operator=(const CQDataParseScope&) = delete;

private:
    const char* m_pszOldFile;
    const char* m_pszOldText;
    const char* m_pszOldTextEnd;
};

// True when the position lies inside the context's text (its end included).
bool DataPosInText(const char* pszPos);

// A quoted text (up to the same quote, a line break or the end), a "#"
// number, or a run of letters, digits and underscores. Returns rOut.
CQSID& ParseToken(TTextCursor& cursor, CQSID& rOut);
// Tokens separated by "."; returns how many ids were appended.
int ParseValueList(TTextCursor& cursor, CQSIDVector& list);

// 1 plus the line breaks between g_pszParseText and the position (CR LF and
// LF CR count once); 1 for a position outside the text.
int DataLineNumber(const char* pszPos);
// The position's line, a line feed, a blank per character before the
// position and "^".
CQString DataCaretLine(const char* pszPos);
// The report text DataParseError shows.
CQString DataParseErrorTextV(const char* pszPos, const char* pszFormat, va_list args);
// Shows the report in a message box ("Data Parse Error!", error icon);
// reading goes on afterwards.
void DataParseError(const char* pszPos, const char* pszFormat, ...);
