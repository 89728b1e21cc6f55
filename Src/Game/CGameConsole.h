#pragma once
// The game's console processor: its lines go to the log. The console window
// and the game's commands come with the console subsystem.
#include "library/foundation/CQConsole.h"

class CGameConsole : public CQConsole
{
public:
    CGameConsole() = default;

    void Print(const char* pszText) override;
};

// The process-wide console; null until the application's Create.
extern CGameConsole* g_pGameConsole;
