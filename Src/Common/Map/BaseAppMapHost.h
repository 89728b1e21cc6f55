#pragma once
// The map host over the running base application: its tick count, clock,
// settings and paused flag. IMapHost::GetCurrent answers it while a base
// application exists and no other host is installed.
#include "Src/Common/Map/IMapHost.h"

class CBaseAppMapHost : public IMapHost
{
public:
    uint32_t GetTickCount() override;
    float GetTime() override;
    bool GetIntSetting(const char* pszName, int& iOut) override;
    bool IsPaused() override;
};
