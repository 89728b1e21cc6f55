#pragma once
// What the process needs of the system: the exit code as the system reports
// it, the wall-clock time in UTC, the folder of the executable, and child
// processes. Ticks and sleeping are OSTickCount and OSSleep (OSTime.h).
#include <cstddef>

// A process's exit status holds 8 bits: the code modulo 256, so -1 is 255,
// -8 is 248 and -11 is 245.
int OSExitStatusOf(int iCode);

struct OSUtcTime
{
    int iYear, iMonth, iDay, iHour, iMinute, iSecond;
};
// The current time in UTC; false when the clock cannot be read.
bool OSGetUtcTime(OSUtcTime* pTime);

// The executable's folder with a trailing '/'; false when it cannot be had
// or does not fit.
bool OSGetExecutableFolder(char* pszBuffer, size_t uSize);

// Child processes are started from an argument list: no shell ever reads
// the arguments, so no text in them can change what runs.

// Starts argv[0] (a path, not searched for) with the null-terminated list
// argv. The child runs in pszWorkFolder (null: ours); its standard output
// and standard error go to the file handle hOutput (-1: inherited).
// Returns the process handle, or -1 when it cannot be started.
int OSStartProcess(const char* const* argv, const char* pszWorkFolder, int hOutput);
// Waits up to iTimeoutMs milliseconds (negative: without limit). True when
// the process ended; *piExitCode then holds its code (128 + the signal
// number when a signal ended it) and the handle is spent.
bool OSWaitProcess(int hProcess, int iTimeoutMs, int* piExitCode);
