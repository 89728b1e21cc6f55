/*
 * Calls the callback installed on a queue, answering 0 without one, and keeps the process's
 * current lockstep queue pointer.
 */
#include "Src/Game/GameMap/CMapEventQueue.h"


namespace
{
CMapMPEventQueue* s_pMPQueue = nullptr;
}

int CMapEventQueue::Callback(TCallback kRecord)
{
    if (!m_pfnCallback)
        return 0;
    kRecord.m_pUserData = m_pCallbackData;
    return m_pfnCallback(kRecord);
}

CMapMPEventQueue* CMapMPEventQueue::GetCurrent()
{
    return s_pMPQueue;
}

void CMapMPEventQueue::SetCurrent(CMapMPEventQueue* pQueue)
{
    s_pMPQueue = pQueue;
}

