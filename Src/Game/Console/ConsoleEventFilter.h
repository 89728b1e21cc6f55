#pragma once
// The forms a console line may have when it arrives as a simulation event.
// Such a line may come from any player, so only the commands that travel
// this way are accepted (the weather commands, the event forms of "mark",
// "mmping"), each with its argument checked against the argument's type.
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQString.h"

struct TSimulationLine
{
    CQConsole::CCommand* m_pCommand = nullptr;
    CQString m_strArgs;  // without the blanks around it
};

enum : int
{
    // Longer lines are refused; the game's own lines are far shorter.
    SIMULATION_LINE_MAX = 256,
};

// True when the line is one statement of printable characters naming a
// registered simulation command with a well-formed argument.
bool ParseSimulationLine(const CQString& line, TSimulationLine& out);
