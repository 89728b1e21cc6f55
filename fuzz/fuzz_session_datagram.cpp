// Any input as datagrams to a datagram session on the in-memory network: the
// bytes are cut into datagrams of a 16-bit length each; every record header
// the walk would reach gets the session id and the own slot as receiver (its
// sender byte chosen among a registered peer, a peer that speaks from another
// address and a free slot), so the walk, the acknowledgements and the
// reassembly see every record. Between datagrams the clock moves and the
// session sends, receives and closes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/net/CQIPAddress.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQSocket.h"
#include "library/net/CQSocketFactory.h"
#include "platform/net/NetBackend.h"
#include "platform/net/NetMemory.h"

namespace
{
constexpr uint32_t FUZZ_SESSION_ID = 0x51AD0C42u;

CQIPAddress FuzzAddress(uint32_t uHost)
{
    CQIPAddress kAddress;
    kAddress.SetAddress(uHost);
    kAddress.SetPort(6000);
    return kAddress;
}

void FuzzFixHeaders(std::vector<uint8_t>& vecDatagram)
{
    size_t uAt = 0;
    while (uAt + 9 <= vecDatagram.size())
    {
        uint8_t* p = vecDatagram.data() + uAt;
        p[0] = static_cast<uint8_t>(FUZZ_SESSION_ID);
        p[1] = static_cast<uint8_t>(FUZZ_SESSION_ID >> 8);
        p[2] = static_cast<uint8_t>(FUZZ_SESSION_ID >> 16);
        p[3] = static_cast<uint8_t>(FUZZ_SESSION_ID >> 24);
        p[5] = static_cast<uint8_t>(1 + p[5] % 3);
        p[6] = 0;
        const size_t uLength = static_cast<size_t>(p[7] | p[8] << 8);
        if (uLength < 9)
            break;
        uAt += uLength;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    NetMemoryNetwork kNetwork(0xFFFFFFFFu - 5000u);
    NetSetInnerBackend(&kNetwork);
    CQSocketFactory* pFactory = new CQSocketFactory;
    {
        CQSocket* pSocket = pFactory->CreateSocket(0, 1);
        const CQIPAddress kOwn = FuzzAddress(0x0A000001u);
        pSocket->Bind(&kOwn);
        CQNetSession kSession(pSocket, FUZZ_SESSION_ID, 0, true);
        // Slot 1 speaks from its address, slot 2's records come from slot 1's
        // address too (a foreign source for slot 2), slot 3 is free.
        const CQIPAddress kPeer = FuzzAddress(0x0A000002u);
        const CQIPAddress kOther = FuzzAddress(0x0A000003u);
        kSession.AddPeer(1, &kPeer, false);
        kSession.AddPeer(2, &kOther, false);
        kSession.SetPeerTimed(1, true);
        CQSocket* pRaw = pFactory->CreateSocket(0, 1);
        pRaw->Bind(&kPeer);
        const uint8_t aucHello[1500] = {1, 2, 3};
        kSession.Send(1, aucHello, sizeof(aucHello), 1, 0xFFFF);
        kSession.Send(-1, aucHello, 7, 2, 3);

        size_t uAt = 0;
        int iRound = 0;
        while (uSize - uAt >= 2 && iRound++ < 256)
        {
            const size_t uLength = static_cast<size_t>(pData[uAt] | pData[uAt + 1] << 8) % 2200;
            uAt += 2;
            const size_t uTake = uLength < uSize - uAt ? uLength : uSize - uAt;
            std::vector<uint8_t> vecDatagram(pData + uAt, pData + uAt + uTake);
            uAt += uTake;
            FuzzFixHeaders(vecDatagram);
            int iSent = 0;
            pRaw->SendTo(vecDatagram.data(), static_cast<int>(vecDatagram.size()), &iSent, 0, &kOwn, 0);
            kSession.Poll();
            uint8_t* pMessage = nullptr;
            uint32_t uMessage = 0;
            for (int iSlot = 1; iSlot <= 2; iSlot++)
                while (kSession.Receive(iSlot, &pMessage, &uMessage, nullptr, nullptr))
                    kSession.FreeData(pMessage);
            // Drain what the session answered.
            uint8_t aucBuffer[2048];
            int iRead = 0;
            while (pRaw->RecvFrom(aucBuffer, sizeof(aucBuffer), &iRead, 0, nullptr, 0))
            {
            }
            kNetwork.Advance(vecDatagram.empty() ? 1 : 1 + vecDatagram[0] * 4u);
            if (iRound % 32 == 0)
                kSession.Disconnect(1);
        }
        kSession.Poll();
        delete pRaw;
    }
    delete pFactory;
    NetSetInnerBackend(nullptr);
    return 0;
}
