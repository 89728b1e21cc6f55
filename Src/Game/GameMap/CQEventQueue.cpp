#include "Src/Game/GameMap/CQEventQueue.h"

#include <atomic>

namespace
{
CQMPEventQueue* s_pMPQueue = nullptr;
std::atomic<bool> s_abNetDebug[3] = {false, false, false};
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

bool GetNetDebugOption(ENetDebugOption eOption)
{
    return eOption >= 0 && eOption < 3 && s_abNetDebug[eOption].load();
}

void SetNetDebugOption(ENetDebugOption eOption, bool bOn)
{
    if (eOption >= 0 && eOption < 3)
        s_abNetDebug[eOption] = bOn;
}

bool NetLogEnabled()
{
    return GetNetDebugOption(NETDEBUG_DESTROY_LOGS);
}
