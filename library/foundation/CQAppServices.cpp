/*
 * Keeps one process-wide pointer to the installed services object; the static clock helpers and
 * the scoped lock go through it and fall back when it is null. The pointer does not own the
 * object, so the destructor clears it, but only if a later instance has not taken its place.
 */
#include "library/foundation/CQAppServices.h"

#include "platform/os/OSCritSection.h"
#include "platform/os/OSTime.h"

namespace
{
CQAppServices* s_pCurrent = nullptr;
}

CQAppServices::~CQAppServices()
{
    if (s_pCurrent == this)
        s_pCurrent = nullptr;
}

float CQAppServices::GetTime()
{
    return 0.0f;
}

uint32_t CQAppServices::GetTimeMs()
{
    return OSTickCount();
}

CQRandom* CQAppServices::GetRandom()
{
    return nullptr;
}

OSCriticalSection* CQAppServices::GetLock()
{
    return nullptr;
}

OSCriticalSection* CQAppServices::GetUILock()
{
    return nullptr;
}

CQAppServices* CQAppServices::GetCurrent()
{
    return s_pCurrent;
}

void CQAppServices::SetCurrent(CQAppServices* pServices)
{
    s_pCurrent = pServices;
}

float CQAppServices::CurrentTime()
{
    return s_pCurrent ? s_pCurrent->GetTime() : 0.0f;
}

uint32_t CQAppServices::CurrentTimeMs()
{
    return s_pCurrent ? s_pCurrent->GetTimeMs() : OSTickCount();
}

CQAppLock::CQAppLock(bool bWithUILock)
{
    // Both members then stay null, so the destructor leaves nothing even if an application is
    // installed before the scope ends.
    if (!s_pCurrent)
        return;
    if (bWithUILock)
        m_pUILock = s_pCurrent->GetUILock();
    m_pLock = s_pCurrent->GetLock();
    if (m_pUILock)
        m_pUILock->Enter();
    if (m_pLock)
        m_pLock->Enter();
}

CQAppLock::~CQAppLock()
{
    if (m_pLock)
        m_pLock->Leave();
    if (m_pUILock)
        m_pUILock->Leave();
}
