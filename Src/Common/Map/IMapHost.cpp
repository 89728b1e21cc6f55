/*
 * Holds two host pointers without owning them and resolves the current host anew on each call.
 */
#include "Src/Common/Map/IMapHost.h"

#include <atomic>

#include "Src/Common/Settings/IAppHost.h"

namespace
{
IMapHost* s_pCurrentHost = nullptr;
std::atomic<IMapHost*> s_pApplicationHost {nullptr};
}

IMapHost* IMapHost::GetCurrent()
{
    if (s_pCurrentHost)
        return s_pCurrentHost;
    // Pairs with the release store in SetApplicationHost: a thread that sees the pointer also sees
    // the host's construction finished before it.
    if (IMapHost* pHost = s_pApplicationHost.load(std::memory_order_acquire))
        return pHost;
    IAppHost* pApp = IAppHost::GetCurrent();
    return pApp ? pApp->GetMapHost() : nullptr;
}

IMapHost* IMapHost::GetInstalled()
{
    return s_pCurrentHost;
}

void IMapHost::SetCurrent(IMapHost* pHost)
{
    s_pCurrentHost = pHost;
}

void IMapHost::SetApplicationHost(IMapHost* pHost)
{
    s_pApplicationHost.store(pHost, std::memory_order_release);
}
