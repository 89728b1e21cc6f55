#include "Src/Game/Script/GameConsoleOutput.h"

namespace
{
IGameConsoleOutput* g_pGameConsoleOutput = nullptr;
}  // namespace

IGameConsoleOutput& IGameConsoleOutput::Get()
{
    static IGameConsoleOutput s_Neutral;
    return g_pGameConsoleOutput ? *g_pGameConsoleOutput : s_Neutral;
}

void IGameConsoleOutput::SetCurrent(IGameConsoleOutput* pOutput)
{
    g_pGameConsoleOutput = pOutput;
}

CQConsole* IGameConsoleOutput::GetConsole()
{
    return nullptr;
}

CQConsole* GetGameConsole()
{
    return IGameConsoleOutput::Get().GetConsole();
}
