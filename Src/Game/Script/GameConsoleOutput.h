#pragma once
// The game console that the game-logic scripts' errors are printed to. The
// console's side installs its output (Console/ConsoleOutput.cpp); without
// it there is no console.
#include "library/foundation/TInstalled.h"

class CQConsole;

class IGameConsoleOutput : public TInstalled<IGameConsoleOutput>
{
public:
    virtual ~IGameConsoleOutput() = default;

    // The process's game console; null while there is none.
    virtual CQConsole* GetConsole();

    // The installed output, else the default (never null).
};

// The installed output's console.
CQConsole* GetGameConsole();
