// The consoles the logic prints its reports to: the global application's
// and the process's game console.
#include "Src/Game/Actors/AppConsole.h"
#include "Src/Game/Script/GameConsoleOutput.h"

#include "Src/Game/Console/CGameConsole.h"
#include "library/shell/CQApp.h"

CQConsole* GetAppConsole()
{
    CQApp* pApp = CQApp::GetGlobal();
    return pApp ? pApp->GetConsole() : nullptr;
}

CQConsole* GetGameConsole()
{
    return g_pGameConsole;
}
