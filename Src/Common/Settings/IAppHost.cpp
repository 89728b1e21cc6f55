/*
 * Keeps the current application host as a plain pointer that is not deleted here.
 */
#include "Src/Common/Settings/IAppHost.h"

namespace
{
IAppHost* s_pAppHost = nullptr;
}

IAppHost* IAppHost::GetCurrent()
{
    return s_pAppHost;
}

void IAppHost::SetCurrent(IAppHost* pHost)
{
    s_pAppHost = pHost;
}
