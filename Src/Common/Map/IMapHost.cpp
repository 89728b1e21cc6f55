#include "Src/Common/Map/IMapHost.h"

namespace
{
IMapHost* s_pCurrentHost = nullptr;
}

IMapHost* IMapHost::GetCurrent()
{
    return s_pCurrentHost;
}

void IMapHost::SetCurrent(IMapHost* pHost)
{
    s_pCurrentHost = pHost;
}
