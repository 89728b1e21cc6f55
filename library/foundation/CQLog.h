#pragma once
// Diagnostic outputs (minimal form): log lines to standard error, debugger
// traces, the fatal break and the formatted message box.

// Writes "[channel] text" to standard error; the text carries its own line end.
void LogPrintf(const char* pszChannel, const char* pszFormat, ...);
// With a debugger attached (or the trace forced by QUANDOR_DEBUG_TRACE) formats
// the text, passes it to the debugger output and returns its length; else 0.
int DebugPrintf(const char* pszFormat, ...);
// With a debugger: a debug break, then returns. Otherwise a "BREAK" message box
// and the process ends with code -1.
void DebugBreakMessage(const char* pszText);
// A message box captioned "MESSAGE" with style 274; the answer is ignored.
void ShowMessagef(const char* pszFormat, ...);
