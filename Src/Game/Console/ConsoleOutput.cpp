// The game console that the game-logic scripts print their errors to.
#include "Src/Game/Script/GameConsoleOutput.h"

#include "Src/Game/Console/CGameConsole.h"

namespace
{
class CGameConsoleOutput : public IGameConsoleOutput
{
public:
    CQConsole* GetConsole() override { return g_pGameConsole; }
};

CGameConsoleOutput s_GameConsoleOutput;
const bool s_bGameConsoleOutputInstalled = (IGameConsoleOutput::SetCurrent(&s_GameConsoleOutput), true);
}  // namespace
