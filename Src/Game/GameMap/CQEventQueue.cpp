/*
 * Hands a queue's report to its installed callback, or answers 0 without one, and keeps the
 * process's current CQMPEventQueue pointer.
 */
#include "Src/Game/GameMap/CQEventQueue.h"


namespace
{
CQMPEventQueue* s_pMPQueue = nullptr;
}

int CQEventQueue::Callback(TCallback kRecord)
{
    if (!m_pfnCallback)
        return 0;
    kRecord.m_pUserData = m_pCallbackData;
    return m_pfnCallback(kRecord);
}

CQMPEventQueue* CQMPEventQueue::GetCurrent()
{
    return s_pMPQueue;
}

void CQMPEventQueue::SetCurrent(CQMPEventQueue* pQueue)
{
    s_pMPQueue = pQueue;
}

