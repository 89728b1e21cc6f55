/*
 * Answers the map's questions from the system tick counter, the services clock and the running
 * base application.
 */
#include "Src/Common/Map/BaseAppMapHost.h"

#include "Src/Common/CBaseApp.h"
#include "Src/Common/GameSettings.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQVarObject.h"
#include "platform/os/OSTime.h"

uint32_t CBaseAppMapHost::GetTickCount()
{
    return OSTickCount();
}

float CBaseAppMapHost::GetTime()
{
    return CQAppServices::CurrentTime();
}

// A missing application, settings object or variable set ends the chain with false, and iOut then
// keeps the caller's value.
bool CBaseAppMapHost::GetIntSetting(const char* pszName, int& iOut)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    IGameSettings* pSettings = pApp ? pApp->GetSettings() : nullptr;
    CQVarObject* pVars = pSettings ? pSettings->GetVars() : nullptr;
    return pVars && pVars->GetInt(CQSID(pszName, true), iOut);
}

bool CBaseAppMapHost::IsPaused()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp && pApp->IsPaused();
}
