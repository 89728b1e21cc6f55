#include "Src/Game/GameMap/CNetEventQueueBridge.h"

#include "library/net/CQEventQueue.h"

class CNetEventQueueBridge::CWrappedEvent : public CMapEventQueue::CEvent
{
public:
    explicit CWrappedEvent(CQEventQueue::CEvent* pEvent) : m_pEvent(pEvent) {}
    void Execute() override { m_pEvent->Execute(); }

    CQEventQueue::CEvent* m_pEvent;
};

CNetEventQueueBridge::CNetEventQueueBridge(CQEventQueue* pQueue) : m_pQueue(pQueue) {}

CNetEventQueueBridge::~CNetEventQueueBridge()
{
    delete m_pQueue;
}

bool CNetEventQueueBridge::CanAdvance()
{
    return m_pQueue->CanAdvance();
}

void CNetEventQueueBridge::SetTime(TFixp xTime)
{
    CMapEventQueue::SetTime(xTime);
    m_pQueue->SetTime(xTime);
    m_iSteps++;
    if (m_pfnHook)
        m_pfnHook(m_iSteps, *m_pQueue, m_pHookUser);
}

bool CNetEventQueueBridge::GetEvent(CEvent*& rpEvent)
{
    rpEvent = nullptr;
    CQEventQueue::CEvent* pEvent = nullptr;
    if (!m_pQueue->GetEvent(pEvent))
        return false;
    if (pEvent)
        rpEvent = new CWrappedEvent(pEvent);
    return true;
}

CQEventQueue::CEvent* CNetEventQueueBridge::GetQueueEvent(CMapEventQueue::CEvent* pEvent)
{
    return pEvent ? static_cast<CWrappedEvent*>(pEvent)->m_pEvent : nullptr;
}

void CNetEventQueueBridge::DeleteEvent(CEvent* pEvent)
{
    CWrappedEvent* pWrapped = static_cast<CWrappedEvent*>(pEvent);
    if (!pWrapped)
        return;
    m_pQueue->DeleteEvent(pWrapped->m_pEvent);
    delete pWrapped;
}

bool CNetEventQueueBridge::WantsCheckSum()
{
    return m_bKeepChecksums || m_pQueue->IsNetworked();
}

void CNetEventQueueBridge::SetCheckSum(int32_t iSum)
{
    if (m_bKeepChecksums)
        m_vecChecksums.push_back({m_iSteps, iSum});
    m_pQueue->SetCheckSum(static_cast<uint32_t>(iSum));
}

void CNetEventQueueBridge::SetCallback(TCallbackFunction pfnCallback, void* pUserData)
{
    CMapEventQueue::SetCallback(pfnCallback, pUserData);
    m_pQueue->SetCallback(pfnCallback ? &CNetEventQueueBridge::OnQueueReport : nullptr, this);
}

void CNetEventQueueBridge::OnQueueReport(const TQueueCallbackInfo& kInfo)
{
    CNetEventQueueBridge* pBridge = static_cast<CNetEventQueueBridge*>(kInfo.m_pUserData);
    TCallback kRecord;
    kRecord.m_iCode = kInfo.m_iCode;
    kRecord.m_ucPlayer = kInfo.m_ucPlayer;
    kRecord.m_ucFlag = kInfo.m_ucFlag;
    kRecord.m_uWord = kInfo.m_iCode == TQueueCallbackInfo::CODE_TEXT ? reinterpret_cast<uintptr_t>(kInfo.m_pszText)
                                                                      : static_cast<uint32_t>(kInfo.m_iParam);
    kRecord.m_ucSlot = kInfo.m_ucSlot;
    pBridge->Callback(kRecord);
}

void CNetEventQueueBridge::SetRecorder(CQVarObject* pIni)
{
    CMapEventQueue::SetRecorder(pIni);
    m_pQueue->SetRecorder(pIni);
}

bool CNetEventQueueBridge::IsPaused()
{
    return m_pQueue->IsPaused() || (m_iStopStep > 0 && m_iSteps >= m_iStopStep);
}

void CNetEventQueueBridge::WriteChecksumData(CQVarObject& target, bool bDetailed)
{
    CQEventQueue::WriteChecksumData(target, *m_pQueue, bDetailed);
}
