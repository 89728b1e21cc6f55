#pragma once
// The update description "ver.ini" of the update server: whether the check
// is disabled for a distribution, the newest version, and the update path
// from the own version towards it.
#include <cstddef>
#include <cstdint>

#include "Src/Game/TVersion.h"
#include "library/foundation/CQString.h"

class CQIni;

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
