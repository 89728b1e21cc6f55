#include "library/foundation/CQLog.h"

#include <cstdarg>

#include "library/foundation/CQString.h"
#include "platform/os/OSConsole.h"
#include "platform/os/OSDebug.h"

void LogPrintf(const char* pszChannel, const char* pszFormat, ...)
{
    CQString text;
    va_list args;
    va_start(args, pszFormat);
    text.FormatV(pszFormat, args);
    va_end(args);
    // One write per line, so that lines of different threads do not mix.
    CQString line;
    line.Format("[%s] %s", pszChannel ? pszChannel : "", text.GetText());
    OSConsoleWrite(line.GetText(), static_cast<size_t>(line.GetLength()));
}

int DebugPrintf(const char* pszFormat, ...)
{
    if (!OSIsDebugTraceForced() && !OSIsDebuggerPresent())
        return 0;
    CQString text;
    va_list args;
    va_start(args, pszFormat);
    text.FormatV(pszFormat, args);
    va_end(args);
    OSDebugOutput(text.GetText());
    return text.GetLength();
}

void DebugBreakMessage(const char* pszText)
{
    if (OSIsDebuggerPresent()) {
        OSDebugBreak();
        return;
    }
    OSMessageBox(pszText, "BREAK", MB_OK);
    OSTerminateProcess(-1);
}

void ShowMessagef(const char* pszFormat, ...)
{
    CQString text;
    va_list args;
    va_start(args, pszFormat);
    text.FormatV(pszFormat, args);
    va_end(args);
    OSMessageBox(text.GetText(), "MESSAGE", 274);
}
