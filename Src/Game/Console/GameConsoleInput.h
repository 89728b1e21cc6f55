#pragma once
// The console's input handlers: the console key above the interface (which
// opens and closes the console window) and the key bindings below every
// other handler.
#include "library/foundation/CQEvent.h"

class CGameConsole;

class CConsoleKeyEvents : public CQEventHandler
{
    QCLASS_DECLARE(CConsoleKeyEvents)

public:
    // Above the interface (1001), below an open console window (2001).
    enum : int { CONSOLE_KEY_PRIORITY = 2000 };

    CConsoleKeyEvents(CQEventManager* pManager, CGameConsole* pConsole);
    ~CConsoleKeyEvents() override;
    CConsoleKeyEvents(const CConsoleKeyEvents&) = delete;
    CConsoleKeyEvents& operator=(const CConsoleKeyEvents&) = delete;

    // A key-down of the console's key toggles the window and is consumed.
    bool OnEvent(CQEvent* pEvent) override;

private:
    CQEventManager* m_pManager;
    CGameConsole* m_pConsole;
};

// Subscribes both handlers to the manager; again replaces the earlier ones.
void InstallConsoleInput(CQEventManager* pManager, CGameConsole* pConsole);
void RemoveConsoleInput();
