#pragma once
// CNetEventQueueBridge: the map's tick over one of the network library's
// event queues (single player, replay or lockstep). Events handed out are
// wrapped for the tick and deleted through their queue; the queue's reports
// reach the map's callback. It counts the steps, can stop after a number of
// them, can keep every checksum it is given with its step, and calls a hook
// after each step's time is set, where commands due at the next step are
// added. The map computes checksums for a networked queue, and for any
// queue while they are kept. Over a lockstep queue it is the process's
// lockstep view (CMapMPEventQueue) while it lives.
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/Game/GameMap/CMapEventQueue.h"
#include "library/net/CQEventQueue.h"

struct TQueueCallbackInfo;

class CNetEventQueueBridge : public CMapEventQueue
{
public:
    // Called with the number of the step whose time was just set.
    using TStepHook = void (*)(int32_t iStep, CQEventQueue& kQueue, void* pUser);
    struct TChecksum
    {
        int32_t m_iStep = 0;
        int32_t m_iSum = 0;
    };

    // Takes the queue (owned).
    explicit CNetEventQueueBridge(CQEventQueue* pQueue);
    ~CNetEventQueueBridge() override;
    CNetEventQueueBridge(const CNetEventQueueBridge&) = delete;
    CNetEventQueueBridge& operator=(const CNetEventQueueBridge&) = delete;

    bool CanAdvance() override;
    void SetTime(TFixp xTime) override;
    bool GetEvent(CEvent*& rpEvent) override;
    void DeleteEvent(CEvent* pEvent) override;
    void SetCheckSum(int32_t iSum) override;
    void SetCallback(TCallbackFunction pfnCallback, void* pUserData) override;
    void SetRecorder(CQVarObject* pIni) override;
    bool IsPaused() override;
    bool WantsCheckSum() override;
    void WriteChecksumData(CQVarObject& target, bool bDetailed) override;

    CQEventQueue& GetQueue() const { return *m_pQueue; }
    // The queue's event behind one this bridge handed out.
    static CQEventQueue::CEvent* GetQueueEvent(CMapEventQueue::CEvent* pEvent);
    void SetStepHook(TStepHook pfnHook, void* pUser)
    {
        m_pfnHook = pfnHook;
        m_pHookUser = pUser;
    }
    // 0: no stop.
    void SetStopStep(int32_t iStep) { m_iStopStep = iStep; }
    int32_t GetStepCount() const { return m_iSteps; }
    // Off at creation.
    void SetKeepChecksums(bool bKeep) { m_bKeepChecksums = bKeep; }
    const std::vector<TChecksum>& GetChecksums() const { return m_vecChecksums; }

private:
    class CWrappedEvent;
    class CLockstepView;
    static void OnQueueReport(const TQueueCallbackInfo& kInfo);

    CQEventQueue* m_pQueue;
    // Over a lockstep queue: the map's view of it.
    std::unique_ptr<CLockstepView> m_spView;
    TStepHook m_pfnHook = nullptr;
    void* m_pHookUser = nullptr;
    int32_t m_iStopStep = 0;
    int32_t m_iSteps = 0;
    bool m_bKeepChecksums = false;
    std::vector<TChecksum> m_vecChecksums;
};
