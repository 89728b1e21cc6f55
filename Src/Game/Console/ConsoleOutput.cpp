// The game console that the game-logic scripts print their errors to.
#include "Src/Game/Script/GameConsoleOutput.h"

#include "Src/Game/Console/CGameConsole.h"

CQConsole* GetGameConsole()
{
    return g_pGameConsole;
}
