#pragma once
// Debugger trace, debug break, message boxes and process exit.
#include <cstdint>

// Message-box styles and results keep the values callers are written against.
enum : uint32_t
{
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_SYSTEMMODAL = 0x1000,
    MB_TOPMOST = 0x40000,
};
enum : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

bool OSIsDebuggerPresent();
// Text to the debugger's output; it goes to standard error while a debugger is
// attached or QUANDOR_DEBUG_TRACE is set in the environment.
void OSDebugOutput(const char* pszText);
void OSDebugBreak();

// The message box shown when no window system is up: the text goes to standard
// error and the box answers IDOK. The shell replaces it with a real one, tests
// with a recording one. Returns the previous hook.
using OSMessageBoxHook = int (*)(const char* pszText, const char* pszCaption, uint32_t uStyle);
OSMessageBoxHook OSSetMessageBoxHook(OSMessageBoxHook pHook);
int OSMessageBox(const char* pszText, const char* pszCaption, uint32_t uStyle);

// Ends the process at once with the code modulo 256.
[[noreturn]] void OSTerminateProcess(int iCode);
