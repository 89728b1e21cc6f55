/*
 * Looks up the console through whichever output is installed, null by default.
 */
#include "Src/Game/Script/GameConsoleOutput.h"

CQConsole* IGameConsoleOutput::GetConsole()
{
    return nullptr;
}

CQConsole* GetGameConsole()
{
    return IGameConsoleOutput::Get().GetConsole();
}
