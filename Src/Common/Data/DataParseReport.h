#pragma once
// Collects the parse errors of one load (many files): each is written to the
// log with its file and line, and the load ends with one summary box instead
// of a box per error.
#include "library/foundation/CQDataText.h"
#include "library/foundation/CQString.h"

class CDataParseReport : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString& report) override;

    int GetErrorCount() const { return m_nErrors; }
    const CQString& GetFirstReport() const { return m_strFirst; }

    // One box captioned "Data Parse Error!" with the count and the first
    // report; none when nothing was reported. Starts a new load afterwards.
    void ShowSummary();

private:
    int m_nErrors = 0;
    CQString m_strFirst;
};
