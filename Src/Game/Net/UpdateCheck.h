#pragma once
// The update server's pages: the update description "ver.ini" (whether
// the check is disabled for a distribution, the newest version, and the
// update path from the own version towards it) and the news "news.dt".
#include <cstddef>
#include <cstdint>

#include "Src/Game/Data/TVersion.h"
#include "library/foundation/CQString.h"

class CQIni;
class CQVarTree;

struct TUpdatePath
{
    // 0 (none or up to date), 1023 (update found) or 1028 (disabled).
    int32_t m_nState = 0;
    TVersion m_Source;
    TVersion m_Target;
    // Without "http://".
    CQString m_strLocation;
};

// The path the page offers a program of that version (its distribution
// number is the section's and keys' d).
TUpdatePath ReadUpdatePath(CQIni& page, const TVersion& own);
// ReadUpdatePath of a text (any bytes).
TUpdatePath ReadUpdatePathText(const char* pText, size_t uLength, const TVersion& own);
// The package's file name: the text after the location's last '/' or '\',
// without a query; empty for "", "." and "..".
CQString PackageBaseName(const CQString& location);

// The news file as a data tree (a new tree with one reference, never null),
// read by a parser of its own whose reports are logged, never shown; its
// integer "last" is the newest news id (0 when absent).
CQVarTree* ParseNewsText(const char* pText, size_t uLength, int& iLast);
