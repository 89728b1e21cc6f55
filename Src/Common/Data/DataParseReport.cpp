/*
 * Logs data parse errors as they arrive while keeping their count and the first text, from which
 * one message box is built before both are reset.
 */
#include "Src/Common/Data/DataParseReport.h"

#include "library/foundation/CQLog.h"
#include "platform/os/OSDebug.h"

void CDataParseReport::OnDataParseError(const CQString& report)
{
    // The count is tested before it rises, so later reports do not replace the first.
    if (m_nErrors++ == 0)
        m_strFirst = report;
    LogPrintf("WARN", "Data parse error: %s\n", report.GetText());
}

void CDataParseReport::ShowSummary()
{
    if (m_nErrors == 0)
        return;
    CQString text;
    if (m_nErrors == 1)
        text.Format("1 parse error (see the log):\n\n%s", m_strFirst.GetText());
    else
        text.Format("%d parse errors (see the log); the first:\n\n%s", m_nErrors, m_strFirst.GetText());
    OSMessageBox(text.GetText(), "Data Parse Error!", MB_ICONERROR);
    m_nErrors = 0;
    m_strFirst = CQString();
}
