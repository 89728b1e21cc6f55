#include "Src/Common/Map/IMapHost.h"

#include "Src/Common/CBaseApp.h"
#include "Src/Common/Map/BaseAppMapHost.h"

namespace
{
IMapHost* s_pCurrentHost = nullptr;
}

IMapHost* IMapHost::GetCurrent()
{
    if (s_pCurrentHost)
        return s_pCurrentHost;
    static CBaseAppMapHost s_AppHost;
    return CBaseApp::GetBaseApp() ? &s_AppHost : nullptr;
}

void IMapHost::SetCurrent(IMapHost* pHost)
{
    s_pCurrentHost = pHost;
}
