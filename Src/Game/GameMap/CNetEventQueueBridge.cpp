/*
 * Puts a network library queue behind the interface the tick calls. GetEvent wraps the queue's
 * event, the tick executes the wrapper inside the step, and DeleteEvent returns the inner event to
 * the queue it came from. SetTime counts the steps, and that count numbers the stored checksums,
 * reaches the hook and decides the stop. Reports go the other way: the queue calls OnQueueReport,
 * which copies them into the map's record and passes them to the installed callback.
 */
#include "Src/Game/GameMap/CNetEventQueueBridge.h"

#include <bit>

#include "library/net/CQEventQueue.h"
#include "library/net/CQMPEventQueue.h"

// The map's view of the lockstep queue behind a bridge (its drops, names and
// colours, desync state), the process's lockstep view while the bridge lives.
class CNetEventQueueBridge::CLockstepView : public CMapMPEventQueue
{
public:
    explicit CLockstepView(CQMPEventQueue& kQueue) : m_kQueue(kQueue) {}
    bool IsStarted() override { return m_kQueue.IsStarted(); }
    bool HasPlayer(int iSlot) override { return m_kQueue.HasPlayer(iSlot); }
    bool IsLagging(int iSlot) override { return m_kQueue.IsLagging(iSlot); }
    void DropPlayer(int iSlot) override { m_kQueue.DropPlayer(iSlot); }
    bool GetPlayerName(int iSlot, CQStringW& strName) override
    {
        const CQString* pName = m_kQueue.GetPlayerName(iSlot);
        if (!pName || pName->IsEmpty())
            return false;
        strName = CQStringW::FromUtf8(pName->GetText());
        return true;
    }
    bool GetPlayerColor(int iSlot, uint32_t& uColor) override
    {
        const int32_t* piInfo = m_kQueue.GetPlayerInfo(iSlot);
        if (!piInfo)
            return false;
        // Packs three components with the first one highest: {255, 128, 0} gives 0xFF8000. The
        // mask keeps a larger value from spilling into its neighbour.
        uColor = 0;
        for (int i = 0; i < 3; ++i)
            uColor = (uColor << 8) | (static_cast<uint32_t>(piInfo[i]) & 0xFFu);
        return true;
    }
    uint8_t GetPlayerValue(int iSlot) override { return static_cast<uint8_t>(m_kQueue.GetPlayerValue(iSlot)); }
    bool GetPlayerLatency(int /*iSlot*/, int32_t& /*iLatency*/) override { return false; }
    bool HasPlayerRecords() override { return true; }
    uint8_t GetOwnSlot() override { return m_kQueue.GetOwnSlot(); }
    uint8_t GetChecksumRingIndex() override { return m_kQueue.GetChecksumIndex(); }
    bool HasReportedDesync() override { return m_kQueue.HasReportedDesync(); }

private:
    CQMPEventQueue& m_kQueue;
};

class CNetEventQueueBridge::CWrappedEvent : public CMapEventQueue::CEvent
{
public:
    explicit CWrappedEvent(CQEventQueue::CEvent* pEvent) : m_pEvent(pEvent) {}
    void Execute() override { m_pEvent->Execute(); }

    CQEventQueue::CEvent* m_pEvent;
};

CNetEventQueueBridge::CNetEventQueueBridge(CQEventQueue* pQueue) : m_pQueue(pQueue)
{
    if (CQMPEventQueue* pLockstep = dynamic_cast<CQMPEventQueue*>(pQueue)) {
        m_spView = std::make_unique<CLockstepView>(*pLockstep);
        CMapMPEventQueue::SetCurrent(m_spView.get());
    }
}

CNetEventQueueBridge::~CNetEventQueueBridge()
{
    // The view is unregistered before the queue it refers to is deleted, and only if it is still
    // the current one, so a bridge made later keeps its own view registered.
    if (m_spView && CMapMPEventQueue::GetCurrent() == m_spView.get())
        CMapMPEventQueue::SetCurrent(nullptr);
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
    // Counted before the hook runs, so the hook's first call gets 1.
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
    // The cast is unchecked, so pEvent must come from this class's GetEvent.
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
    // SetTime has already counted the running step, so the sum is stored under the step it belongs
    // to.
    if (m_bKeepChecksums)
        m_vecChecksums.push_back({m_iSteps, iSum});
    m_pQueue->SetCheckSum(static_cast<uint32_t>(iSum));
}

void CNetEventQueueBridge::SetCallback(TCallbackFunction pfnCallback, void* pUserData)
{
    CMapEventQueue::SetCallback(pfnCallback, pUserData);
    // The queue gets the static function with the bridge as its user data; the caller's own data
    // stays in the base class, where Callback fills it in. A null callback also clears the
    // queue's.
    m_pQueue->SetCallback(pfnCallback ? &CNetEventQueueBridge::OnQueueReport : nullptr, this);
}

void CNetEventQueueBridge::OnQueueReport(const TQueueCallbackInfo& kInfo)
{
    CNetEventQueueBridge* pBridge = static_cast<CNetEventQueueBridge*>(kInfo.m_pUserData);
    TCallback kRecord;
    kRecord.m_iCode = kInfo.m_iCode;
    kRecord.m_ucPlayer = kInfo.m_ucPlayer;
    kRecord.m_ucFlag = kInfo.m_ucFlag;
    // The word holds either a text address or a number, and only the code tells which. Going
    // through uint32_t prevents sign extension: -1 becomes 0xFFFFFFFF even in a 64-bit word.
    kRecord.m_uWord = kInfo.m_iCode == TQueueCallbackInfo::CODE_TEXT ? reinterpret_cast<uintptr_t>(kInfo.m_pszText)
                                                                      : static_cast<uint32_t>(kInfo.m_iParam);
    kRecord.m_ucSlot = kInfo.m_ucSlot;
    // Codes 4 to 6 carry the queue's game time (its fixed-point bits).
    if (kInfo.m_iCode >= TQueueCallbackInfo::CODE_EXIT_EXECUTED && kInfo.m_iCode <= TQueueCallbackInfo::CODE_SILENT)
        kRecord.m_fTime = std::bit_cast<float>(kInfo.m_fTime.m_uBits);
    pBridge->Callback(kRecord);
}

void CNetEventQueueBridge::SetRecorder(CQVarObject* pIni)
{
    CMapEventQueue::SetRecorder(pIni);
    m_pQueue->SetRecorder(pIni);
}

bool CNetEventQueueBridge::IsPaused()
{
    // With stop step 100, steps 1 to 100 run; the gate before the next one then sees a pause.
    return m_pQueue->IsPaused() || (m_iStopStep > 0 && m_iSteps >= m_iStopStep);
}

void CNetEventQueueBridge::WriteChecksumData(CQVarObject& target, bool bDetailed)
{
    CQEventQueue::WriteChecksumData(target, *m_pQueue, bDetailed);
}
