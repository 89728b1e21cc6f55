#pragma once
// The base of the game's console commands: a registered engine command that
// the start-up check can count, and the simulation rule of the commands whose
// effect must be the same on every machine.
#include "library/foundation/CQConsole.h"

class CQString;

class CGameCommand : public CQConsole::CCommand
{
public:
    // The number of game commands the program registers.
    enum : int { GAME_COMMAND_COUNT = 253 };

    CGameCommand(const char* pszName, const char* pszHelp);
    ~CGameCommand() override;

    // Game commands constructed and still alive.
    static int GetInstanceCount();

    // True while the line runs inside a simulation step (or inside the
    // deterministic section of a line that runs at once without a map).
    static bool IsInSimulation();
    // The simulation rule: outside the simulation the command hands its own
    // name, a blank and the arguments to the game's command queue and the
    // caller returns; true when it did so.
    bool MoveIntoSimulation(const char* pszArgs) const;
};

// The start-up check: logs an error when the table does not hold every game
// command; returns whether it does.
bool CheckGameCommands();
