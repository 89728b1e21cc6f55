/*
 * Passes the logic's questions on to the base application, looked up again at each call because it
 * may not exist yet or any more. Without one the answers are false, null, play mode 0 or
 * "config.ini".
 */
#include "Src/Common/App/BaseAppHost.h"

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/MapScene/BaseAppMapHost.h"

bool CBaseAppHost::GetConfigValue(const char* pszName, CQVariant& out)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp && pApp->GetConfigValue(pszName, out);
}

IGameSettings* CBaseAppHost::GetSettings()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetSettings() : nullptr;
}

const CQString& CBaseAppHost::GetConfigFileName()
{
    // Static because a reference is returned, which must outlive the call.
    static const CQString s_strDefault("config.ini");
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetConfigFileName() : s_strDefault;
}

lua_State* CBaseAppHost::GetUIScriptState()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetUIScriptState() : nullptr;
}

int CBaseAppHost::GetPlayMode()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetPlayMode() : 0;
}

CQConsole* CBaseAppHost::GetConsole()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetConsole() : nullptr;
}

IMapHost* CBaseAppHost::GetMapHost()
{
    // One adapter shared by the callers; they must not delete it.
    static CBaseAppMapHost s_MapHost;
    return &s_MapHost;
}
