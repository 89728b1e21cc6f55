/*
 * Counts the game's console commands in two ways and moves a command into the simulation. The
 * constructor and destructor track living objects, while the start-up check walks the console's
 * own table. A command called outside the simulation queues itself as text and is expected to run
 * again inside, where the move returns false.
 */
#include "Src/Game/Console/CGameCommand.h"

#include <cstdio>

#include "Src/Common/App/CBaseApp.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQString.h"

namespace
{
int s_iGameCommands;
}

CGameCommand::CGameCommand(const char* pszName, const char* pszHelp) : CCommand(pszName, pszHelp)
{
    ++s_iGameCommands;
}

CGameCommand::~CGameCommand()
{
    --s_iGameCommands;
}

int CGameCommand::GetInstanceCount()
{
    return s_iGameCommands;
}

bool CGameCommand::IsInSimulation()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp && pApp->GetDeterministicDepth() > 0;
}

bool CGameCommand::MoveIntoSimulation(const char* pszArgs) const
{
    if (IsInSimulation())
        return false;
    // Without an application nothing is queued, yet true still makes the caller return without
    // acting.
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    if (!pApp)
        return true;
    CQString line = GetName().GetText();
    line.Append(" ");
    line.Append(pszArgs ? pszArgs : "");
    pApp->ExecuteGameCommand(line);
    return true;
}

bool CheckGameCommands()
{
    int iRegistered = 0;
    // The cast skips table entries that are not game commands.
    for (int i = 0; i < CQConsole::GetCommandCount(); ++i)
    {
        if (dynamic_cast<CGameCommand*>(CQConsole::GetCommandAt(i)))
            ++iRegistered;
    }
    if (iRegistered == CGameCommand::GAME_COMMAND_COUNT)
        return true;
    const int iExpected = CGameCommand::GAME_COMMAND_COUNT;
    LogPrintf("ERROR", "console: %d of %d game commands are registered\n", iRegistered, iExpected);
    printf("Console: %d of %d game commands are registered\n", iRegistered, iExpected);
    return false;
}
