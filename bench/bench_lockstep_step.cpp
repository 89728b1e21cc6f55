// One lockstep step of an 8-player game as the map's tick runs it on one
// machine: seven peers' idle events arrive (Update), one own command goes
// out, the due events are taken and deleted, SetTime and SetCheckSum. Beside
// it, the plain loop a user would otherwise write: merge the same eight
// lists by stamp and slot and copy each event once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQSID.h"
#include "library/net/CQFakeSession.h"
#include "library/net/CQMPEventQueue.h"

namespace
{
constexpr int BENCH_PLAYERS = 8;

const CQSID& BenchValueKey()
{
    static const CQSID s_sid("value", true);
    return s_sid;
}

class CBenchCommand : public CQEventQueue::CEvent
{
    QCLASS_DECLARE(CBenchCommand)

public:
    int GetDataSize() override { return 12; }
    void Execute() override {}
    bool Load(CQVarObject& source) override
    {
        int iValue = 0;
        if (!CEvent::Load(source) || !source.GetInt(BenchValueKey(), iValue))
            return false;
        m_iValue = iValue;
        return true;
    }
    bool Save(CQVarObject& target) override
    {
        return CEvent::Save(target) && target.SetInt(BenchValueKey(), m_iValue);
    }
    int32_t m_iValue = 0;
};

// The peers' idle packets of one step, stamped 0.1 s ahead of it.
void BuildIdlePacket(uint8_t* pPacket, uint32_t uClassId, uint32_t uSeq, int iSlot, TFixp fStamp, TFixp fPrev)
{
    pPacket[0] = 0;
    std::memcpy(pPacket + 1, &uClassId, 4);
    std::memcpy(pPacket + 5, &uSeq, 4);
    CQMPEventQueue::CMPIdleEvent kIdle;
    kIdle.m_fTime = fStamp;
    kIdle.m_ucPlayer = static_cast<uint8_t>(iSlot);
    kIdle.m_fPrevTime = fPrev;
    CQMemoryStream kOut(pPacket + 9, 20);
    kIdle.Save(kOut);
}

void BM_LockstepStep(benchmark::State& state)
{
    CQFakeNetwork kNetwork(3, 0);
    kNetwork.SetDelayRange(0, 0);
    std::vector<CQFakeSession*> vecPeers;
    CQFakeSession* pOwn = kNetwork.CreateSession(0);
    for (int i = 1; i < BENCH_PLAYERS; i++)
    {
        vecPeers.push_back(kNetwork.CreateSession(i));
        kNetwork.SetDiscarding(i, true);
    }
    CQMPEventQueue kQueue(pOwn, 0);
    kQueue.SetStarted(true);
    CQMPEventQueue::CMPIdleEvent kProbe;
    const uint32_t uIdleId = kQueue.GetClassId(&kProbe);
    const TFixp fStep = FixpDetail::FromFloat(0.05f);
    const TFixp fAhead = FixpDetail::FromFloat(0.1f);
    uint8_t abPacket[9 + 20];
    CBenchCommand kCommand;
    uint32_t uSeq = 0;
    int iStep = 0;
    // Primes every peer with its first idle event, so that steps can run.
    for (int i = 1; i < BENCH_PLAYERS; i++)
    {
        BuildIdlePacket(abPacket, uIdleId, uSeq, i, fAhead, FixpFromInt(-1));
        vecPeers[static_cast<size_t>(i - 1)]->Send(0, abPacket, 14 + 9);
    }
    uSeq++;
    kQueue.Update();
    for (auto _ : state)
    {
        iStep++;
        const TFixp fTime = FixpMulInt(iStep, fStep);
        for (int i = 1; i < BENCH_PLAYERS; i++)
        {
            BuildIdlePacket(abPacket, uIdleId, uSeq, i, fTime + fAhead, fTime);
            vecPeers[static_cast<size_t>(i - 1)]->Send(0, abPacket, 14 + 9);
        }
        uSeq++;
        kQueue.Update();
        kCommand.m_iValue = iStep;
        kQueue.AddEvent(&kCommand);
        for (;;)
        {
            CQEventQueue::CEvent* pEvent = nullptr;
            if (!kQueue.GetEvent(pEvent) || !pEvent)
                break;
            kQueue.DeleteEvent(pEvent);
        }
        kQueue.SetTime(fTime);
        kQueue.SetCheckSum(static_cast<uint32_t>(iStep));
        kNetwork.Advance(50);
    }
    for (CQFakeSession* pPeer : vecPeers)
        delete pPeer;
}

// The same events as plain records: eight per-slot lists merged by stamp,
// lower slot first, each event copied once into the step's output.
struct TPlainEvent
{
    uint32_t m_uStamp;
    uint8_t m_ucPlayer;
    int32_t m_iValues[4];
};

void BM_PlainMergeStep(benchmark::State& state)
{
    std::vector<std::vector<TPlainEvent>> vecLists(BENCH_PLAYERS);
    std::vector<std::unique_ptr<TPlainEvent>> vecOut;
    uint32_t uStep = 0;
    for (auto _ : state)
    {
        uStep++;
        for (int i = 0; i < BENCH_PLAYERS; i++)
            vecLists[static_cast<size_t>(i)].push_back(
                TPlainEvent{uStep * 50u + 100u, static_cast<uint8_t>(i), {static_cast<int32_t>(uStep), 0, 0, 0}});
        vecLists[0].push_back(TPlainEvent{uStep * 50u + 101u, 1, {static_cast<int32_t>(uStep), 1, 0, 0}});
        size_t auHead[BENCH_PLAYERS] = {};
        for (;;)
        {
            int iBest = -1;
            for (int i = 0; i < BENCH_PLAYERS; i++)
                if (auHead[i] < vecLists[static_cast<size_t>(i)].size() &&
                    (iBest < 0 || vecLists[static_cast<size_t>(i)][auHead[i]].m_uStamp <
                                      vecLists[static_cast<size_t>(iBest)][auHead[iBest]].m_uStamp))
                    iBest = i;
            if (iBest < 0)
                break;
            vecOut.push_back(std::make_unique<TPlainEvent>(vecLists[static_cast<size_t>(iBest)][auHead[iBest]++]));
        }
        for (auto& lst : vecLists)
            lst.clear();
        benchmark::DoNotOptimize(vecOut.data());
        vecOut.clear();
    }
}
} // namespace

QCLASS_REGISTER(CBenchCommand, CQEventQueue::CEvent)

BENCHMARK(BM_LockstepStep);
BENCHMARK(BM_PlainMergeStep);
BENCHMARK_MAIN();
