#pragma once
// What the script layer asks of the application around it: the console the
// scripts' print writes to and the message box of script errors. The
// application installs itself at start-up (the shell's does); with none
// installed print goes to the debug output and errors to the system's
// message box.
#include <cstdint>

class CQConsole;

class IScriptHost
{
public:
    virtual ~IScriptHost() = default;

    // Null when there is no console.
    virtual CQConsole* GetConsole() = 0;
    virtual int MessageBox(const char* pszText, const char* pszCaption, uint32_t uFlags) = 0;
};

// Null when none is installed.
IScriptHost* GetScriptHost();
void SetScriptHost(IScriptHost* pHost);
