// Any input as the packets one peer sends to a lockstep queue: the bytes are
// cut into packets of a length byte each, their first byte made a packet
// type 0 to 4, sent from slot 1 to the queue of slot 0, which also drops
// slot 2 (so relays are read) and runs a few steps of a tick.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/net/CQFakeSession.h"
#include "library/net/CQMPEventQueue.h"

namespace
{
void FuzzLockstepCallback(const TQueueCallbackInfo&) {}

void FuzzLockstepTick(CQMPEventQueue& kQueue, int iStep)
{
    for (int i = 0; i < 64 && !kQueue.CanAdvance(); i++)
    {
        CQEventQueue::CEvent* pEvent = nullptr;
        if (!kQueue.GetEvent(pEvent) || !pEvent)
            break;
        // Control events run against the current queue.
        pEvent->Execute();
        kQueue.DeleteEvent(pEvent);
    }
    if (kQueue.CanAdvance())
    {
        kQueue.SetTime(FixpMulInt(iStep, FixpDetail::FromFloat(0.05f)));
        kQueue.SetCheckSum(static_cast<uint32_t>(iStep));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CQFakeNetwork kNetwork(1, 0xFFFFF000u);
    kNetwork.SetDelayRange(0, 0);
    CQFakeSession* pOwn = kNetwork.CreateSession(0);
    CQFakeSession* pPeer = kNetwork.CreateSession(1);
    CQFakeSession* pThird = kNetwork.CreateSession(2);
    CQFakeSession* pFourth = kNetwork.CreateSession(3);
    {
        CQMPEventQueue kQueue(pOwn, 0);
        kQueue.SetCallback(&FuzzLockstepCallback, nullptr);
        kQueue.SetStarted(true);
        kQueue.SetTimeout(1000);
        kQueue.DropPlayer(2);
        size_t uAt = 0;
        int iStep = 1;
        std::vector<uint8_t> vecPacket;
        while (uAt < uSize)
        {
            const size_t uLength = pData[uAt++];
            const size_t uTake = uLength < uSize - uAt ? uLength : uSize - uAt;
            vecPacket.assign(pData + uAt, pData + uAt + uTake);
            uAt += uTake;
            if (!vecPacket.empty())
                vecPacket[0] = static_cast<uint8_t>(vecPacket[0] % 5);
            pPeer->Send(0, vecPacket.data(), static_cast<uint32_t>(vecPacket.size()));
            kNetwork.Advance(50);
            CQMPEventQueue::s_pCurrent = &kQueue;
            kQueue.Update();
            FuzzLockstepTick(kQueue, iStep++);
        }
        kQueue.Exit(false);
        kQueue.Update();
    }
    delete pPeer;
    delete pThird;
    delete pFourth;
    return 0;
}
