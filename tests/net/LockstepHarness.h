#pragma once
// Several lockstep queues in one process over the fake network, each driving
// a toy simulation the way the map's tick drives its queue: take events until
// the queue lets the step run, set the time, execute, hash, set the checksum.
// The simulation's state is one hash of the step times and the commands run.
#include <cstdint>
#include <memory>
#include <vector>

#include "library/net/CQFakeSession.h"
#include "library/net/CQMPEventQueue.h"
#include "tests/net/NetTestEvents.h"

class LockstepMachine : public CNetTestCommand::ISink
{
public:
    LockstepMachine(CQFakeNetwork& kNetwork, int iSlot) : m_iSlot(iSlot)
    {
        m_pSession = kNetwork.CreateSession(iSlot);
    }
    ~LockstepMachine() override { delete m_pQueue; }

    // After every machine has its session: the queue sees all peers.
    void Start()
    {
        m_pQueue = new CQMPEventQueue(m_pSession, static_cast<uint8_t>(m_iSlot));
        m_pQueue->SetCallback(&LockstepMachine::OnCallback, this);
        m_pQueue->SetStarted(true);
    }

    void OnCommand(const CNetTestCommand& kEvent) override
    {
        m_uHash = Mix(m_uHash, static_cast<uint32_t>(kEvent.m_iValue));
        m_uHash = Mix(m_uHash, kEvent.m_ucPlayer);
        m_uHash = Mix(m_uHash, kEvent.m_fTime.m_uBits);
        m_iCommandsRun++;
    }

    // One frame: Update, then at most one step.
    void Frame()
    {
        CQMPEventQueue::s_pCurrent = m_pQueue;
        m_pQueue->Update();
        if (m_pQueue->IsPaused())
            return;
        bool bRun = m_pQueue->CanAdvance();
        while (!bRun)
        {
            CQEventQueue::CEvent* pEvent = nullptr;
            if (!m_pQueue->GetEvent(pEvent) || !pEvent)
                break;
            m_vecTaken.push_back(pEvent);
            bRun = m_pQueue->CanAdvance();
        }
        if (!bRun)
            return;
        m_iSteps++;
        const TFixp fTime = FixpMulInt(m_iSteps, FixpDetail::FromFloat(0.05f));
        m_pQueue->SetTime(fTime);
        CNetTestCommand::s_pSink = this;
        std::vector<CQEventQueue::CEvent*> vecRun;
        vecRun.swap(m_vecTaken);
        for (CQEventQueue::CEvent* pEvent : vecRun)
        {
            pEvent->Execute();
            m_pQueue->DeleteEvent(pEvent);
        }
        CNetTestCommand::s_pSink = nullptr;
        m_uHash = Mix(m_uHash, fTime.m_uBits);
        m_vecStepHashes.push_back(m_uHash);
        m_pQueue->SetCheckSum(m_iSteps == m_iPerturbStep ? m_uHash ^ 1u : m_uHash);
    }

    bool AddCommand(int32_t iValue)
    {
        CNetTestCommand kCommand;
        kCommand.m_iValue = iValue;
        CQMPEventQueue::s_pCurrent = m_pQueue;
        return m_pQueue->AddEvent(&kCommand);
    }

    std::vector<TQueueCallbackInfo> Callbacks(int32_t iCode) const
    {
        std::vector<TQueueCallbackInfo> vecOut;
        for (const TCallbackAt& kAt : m_vecCallbacks)
            if (kAt.m_kInfo.m_iCode == iCode)
                vecOut.push_back(kAt.m_kInfo);
        return vecOut;
    }
    // The step count when the first callback of the code came; -1 when none.
    int StepOf(int32_t iCode) const
    {
        for (const TCallbackAt& kAt : m_vecCallbacks)
            if (kAt.m_kInfo.m_iCode == iCode)
                return kAt.m_iStep;
        return -1;
    }

    static uint32_t Mix(uint32_t uHash, uint32_t uValue)
    {
        // FNV-1a over the value's bytes.
        for (int i = 0; i < 4; i++)
        {
            uHash ^= (uValue >> (8 * i)) & 0xFFu;
            uHash *= 16777619u;
        }
        return uHash;
    }

    struct TCallbackAt
    {
        TQueueCallbackInfo m_kInfo;
        int m_iStep;
    };

    int m_iSlot;
    CQFakeSession* m_pSession = nullptr;
    CQMPEventQueue* m_pQueue = nullptr;
    uint32_t m_uHash = 2166136261u;
    int m_iSteps = 0;
    int m_iCommandsRun = 0;
    int m_iPerturbStep = -1;
    std::vector<uint32_t> m_vecStepHashes;
    std::vector<TCallbackAt> m_vecCallbacks;
    std::vector<CQEventQueue::CEvent*> m_vecTaken;

private:
    static void OnCallback(const TQueueCallbackInfo& kInfo)
    {
        LockstepMachine* pMachine = static_cast<LockstepMachine*>(kInfo.m_pUserData);
        pMachine->m_vecCallbacks.push_back({kInfo, pMachine->m_iSteps});
    }
};

// The machines of one game; each frame every machine runs once, then the
// clock moves on.
class LockstepGame
{
public:
    LockstepGame(int iPlayers, uint32_t uSeed, uint32_t uStartMs = 1000) : m_kNetwork(uSeed, uStartMs)
    {
        for (int i = 0; i < iPlayers; i++)
            m_vecMachines.push_back(std::make_unique<LockstepMachine>(m_kNetwork, i));
        for (auto& pMachine : m_vecMachines)
            pMachine->Start();
    }
    ~LockstepGame()
    {
        for (auto& pMachine : m_vecMachines)
            for (CQEventQueue::CEvent* pEvent : pMachine->m_vecTaken)
                delete pEvent;
        m_vecMachines.clear();
    }

    void Frame(uint32_t uMs = 10)
    {
        for (auto& pMachine : m_vecMachines)
            if (pMachine->m_pQueue)
                pMachine->Frame();
        m_kNetwork.Advance(uMs);
    }

    LockstepMachine& operator[](size_t i) { return *m_vecMachines[i]; }
    size_t Size() const { return m_vecMachines.size(); }
    int MinSteps() const
    {
        int iMin = 1 << 30;
        for (const auto& pMachine : m_vecMachines)
            iMin = pMachine->m_iSteps < iMin ? pMachine->m_iSteps : iMin;
        return iMin;
    }

    CQFakeNetwork m_kNetwork;
    std::vector<std::unique_ptr<LockstepMachine>> m_vecMachines;
};
