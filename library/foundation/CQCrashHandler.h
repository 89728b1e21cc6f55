#pragma once
// The handler of fatal faults: it writes a crash report under the local
// directory, calls the application's crash callback, tells the user and ends
// the process with exit code 666. Also the description of the running system.
#include <cstdint>

#include "library/foundation/CQString.h"

class CQFiles;
struct OSCrashInfo;

// A function without arguments or result, called after the report is written
// and before the user is told.
using TCrashCallback = void (*)();

// The report's base name, a terminated text set by the process entry (null or
// empty: "Application"). Read by InstallCrashHandler.
extern const char* g_pszCrashDumpName;
// Read when the crash happens, so it may be set after the install. It runs
// inside a signal handler: keeping it async-signal-safe is the application's
// responsibility.
extern TCrashCallback g_pfnCrashCallback;

// Computes the report path (the disk folder of "LOCAL/" followed by "LOGS/"
// when a file system is installed, else the local directory, then the base
// name and ".txt"), the version text and the user's message (the localised
// text "crash" when the text table has it) from the current state, and
// installs CrashHandler for the fatal signals. Called again after the base
// name or the texts change.
bool InstallCrashHandler();
// Points an installed handler's report at the "LOCAL/LOGS/" folder of the file
// system (made when missing), once "LOCAL/" is mounted there; nothing before
// the install. CQFiles calls it when it mounts "LOCAL/".
void UpdateCrashReportFolder(const CQFiles& files);
// The report path of the last install or update; empty before.
const CQString& GetCrashReportPath();

// Runs in the signal handler; never returns.
[[noreturn]] void CrashHandler(const OSCrashInfo& info);

enum : int { CRASH_EXIT_CODE = 666 };

// The running system's description; m_uKind stays 0 (no Windows kind) on
// Linux.
struct TOSDescription
{
    uint32_t m_uKind = 0;
    CQString m_strDescription;
};
extern TOSDescription g_OSDescription;

// Replaces the description; nothing is stored when the system cannot be asked.
void GetOSDescription(TOSDescription* pDescription);
// Fills g_OSDescription while its kind is 0; true for the kinds 6 and 7
// (Windows 95 and 98), so always false on Linux.
bool IsWindows95Or98();
