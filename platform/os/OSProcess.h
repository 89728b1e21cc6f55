#pragma once
// What the process entry needs of the system: the exit code as the system
// reports it, the wall-clock time in UTC and the folder of the executable.
// Ticks and sleeping are OSTickCount and OSSleep (OSTime.h).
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
