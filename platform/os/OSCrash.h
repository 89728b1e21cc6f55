#pragma once
// The fatal-signal handler: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT run a
// handler on an alternate signal stack. Everything a report needs is prepared
// at install time, so the report itself is written with async-signal-safe
// calls only.
#include <cstddef>

struct OSCrashInfo
{
    int iSignal;
    int iCode;              // si_code
    const void* pAddress;   // the fault address (si_addr)
};

// Runs inside the signal handler; it must not return (a handler that returns
// ends the process with the signal's own exit code).
using OSCrashHandlerFn = void (*)(const OSCrashInfo& info);

// Copies the report path and the version text, loads the unwinder, sets up the
// alternate stack for the calling thread and installs the handler; a second
// call replaces the first. The first faulting thread reports; a fault of
// another thread meanwhile waits for the exit, and a fault inside the report
// ends the process at once. False when a text does not fit or the handler
// cannot be installed.
bool OSInstallCrashHandler(OSCrashHandlerFn pfnHandler, const char* pszReportPath, const char* pszVersion);
// Points later reports at another path; safe while another thread crashes.
// False when the path does not fit.
bool OSSetCrashReportPath(const char* pszReportPath);

// An alternate signal stack for the calling thread, so that its stack
// overflow still runs the handler; released by OSCrashReleaseThread. Threads
// started by OSStartThread have one.
bool OSCrashPrepareThread();
void OSCrashReleaseThread();

// Async-signal-safe. Writes the report to the installed path (created anew):
// the signal, the fault address, the version text, a backtrace and the
// process's memory map. False when the file cannot be created.
bool OSWriteCrashReport(const OSCrashInfo& info);
// Async-signal-safe: the text to standard error.
void OSCrashWriteError(const char* pszText);
// Async-signal-safe: ends the process at once with the code modulo 256.
[[noreturn]] void OSCrashExit(int iCode);

// "<system> <release> <version> <machine>" of the running kernel; false when
// it cannot be had or does not fit.
bool OSGetSystemDescription(char* pszBuffer, size_t uSize);
