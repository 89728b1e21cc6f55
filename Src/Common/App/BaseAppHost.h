#pragma once
// The logic's application host over the running base application
// (CBaseApp::GetBaseApp), which installs it while it exists. The map host
// it hands out is the adapter of BaseAppMapHost.h.
#include "Src/Common/Settings/IAppHost.h"

class CBaseAppHost : public IAppHost
{
public:
    bool GetConfigValue(const char* pszName, CQVariant& out) override;
    IGameSettings* GetSettings() override;
    const CQString& GetConfigFileName() override;
    lua_State* GetUIScriptState() override;
    int GetPlayMode() override;
    CQConsole* GetConsole() override;
    IMapHost* GetMapHost() override;
};
