#pragma once
// The process's standard error stream.
#include <cstddef>

// Writes the whole text (retrying short writes); failures are ignored.
void OSConsoleWrite(const char* pText, size_t uLength);
// True when QUANDOR_DEBUG_TRACE is set in the environment: the debugger trace
// is then written even without a debugger.
bool OSIsDebugTraceForced();
