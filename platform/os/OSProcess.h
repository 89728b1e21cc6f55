#pragma once
// Child processes started from an argument list: no shell ever reads the
// arguments, so no text in them can change what runs.

// Starts argv[0] (a path, not searched for) with the null-terminated list
// argv. The child runs in pszWorkFolder (null: ours); its standard output
// and standard error go to the file handle hOutput (-1: inherited).
// Returns the process handle, or -1 when it cannot be started.
int OSStartProcess(const char* const* argv, const char* pszWorkFolder, int hOutput);
// Waits up to iTimeoutMs milliseconds (negative: without limit). True when
// the process ended; *piExitCode then holds its code (128 + the signal
// number when a signal ended it) and the handle is spent.
bool OSWaitProcess(int hProcess, int iTimeoutMs, int* piExitCode);
