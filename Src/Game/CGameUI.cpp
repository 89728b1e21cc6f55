/*
 * Collects posted event names under the interface lock and counts per thread how deeply that lock
 * is held.
 */
#include "Src/Game/CGameUI.h"

namespace
{
// Shared by all interfaces of a thread, not kept per object.
thread_local int t_iGameUILockDepth = 0;
}

void CGameUI::PostEvent(const char* pszName)
{
    Lock();
    m_PostedEvents.push_back(CQString(pszName));
    Unlock();
}

void CGameUI::Lock()
{
    m_Lock.Enter();
    ++t_iGameUILockDepth;
}

void CGameUI::Unlock()
{
    --t_iGameUILockDepth;
    m_Lock.Leave();
}

bool CGameUI::IsLockedByThisThread()
{
    return t_iGameUILockDepth > 0;
}

QCLASS_REGISTER(CGameUI, CQUI)
