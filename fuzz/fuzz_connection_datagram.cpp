// Any input as datagrams to a connection server with one open connection
// (joined by the peer), one joining connection (to the peer) and a callback
// that accepts joins and replies to what asks for a reply. The input is cut
// into datagrams of a 16-bit length each; the first byte of each picks its
// handle field: the open connection's, the joining one's, connectionless,
// or the input's own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/LobbyFuzz.h"
#include "library/net/CQConnectionServer.h"

namespace
{
CQConnectionServer* g_pFuzzServer = nullptr;

void FuzzServerEvent(CQConnectionServer::TServerEvent* pEvent)
{
    if (pEvent->m_iCode == CQConnectionServer::EVENT_JOIN_REQUEST)
        pEvent->m_uAnswer = 0;
    if (pEvent->m_iCode == CQConnectionServer::EVENT_REQUEST && pEvent->m_uReplyMode != 0 && pEvent->m_uLength > 0)
        g_pFuzzServer->SendReply(pEvent->m_uConnection, pEvent->m_uReplyHandle, pEvent->m_pData,
                                 pEvent->m_uLength);
}

void FuzzConnPut32(uint8_t* p, uint32_t u)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    LobbyFuzzWorld kWorld;
    CQIPAddress kServerAddress;
    kServerAddress.SetAddress(0x7F000001u);
    kServerAddress.SetPort(7000);
    CQIPAddress kPeerAddress;
    kPeerAddress.SetAddress(0x7F000002u);
    kPeerAddress.SetPort(7000);
    CQSocket* pSocket = CQSocketFactory::s_pInstance->CreateSocket(0, 1);
    CQSocket* pPeer = CQSocketFactory::s_pInstance->CreateSocket(0, 1);
    pSocket->Bind(&kServerAddress);
    pPeer->Bind(&kPeerAddress);
    {
        CQConnectionServer kServer;
        g_pFuzzServer = &kServer;
        kServer.SetSocket(pSocket);
        kServer.SetCallback(&FuzzServerEvent, 0);

        // The peer joins: a join record made by hand.
        uint8_t aucJoin[151] = {};
        FuzzConnPut32(aucJoin, 0xFFFFFFFFu);
        aucJoin[4] = 147;
        aucJoin[6] = CQConnectionServer::REC_JOIN;
        FuzzConnPut32(aucJoin + 7, 1);
        FuzzConnPut32(aucJoin + 15, 77);
        int iSent = 0;
        pPeer->SendTo(aucJoin, sizeof(aucJoin), &iSent, 0, &kServerAddress, 0);
        kServer.Poll();
        const uint32_t uOpen = kServer.GetConnections().empty() ? 0 : kServer.GetConnections().front()->m_uHandle;
        const uint32_t uJoining = kServer.CreateConnection();
        kServer.SetAddress(uJoining, &kPeerAddress);
        kServer.Connect(uJoining);
        kServer.Poll();

        size_t uAt = 0;
        int iDatagrams = 0;
        while (uAt + 3 <= uSize && iDatagrams++ < 64)
        {
            const uint8_t ucPick = pData[uAt];
            size_t uLength = static_cast<size_t>(pData[uAt + 1] | pData[uAt + 2] << 8) % 600;
            uAt += 3;
            if (uLength > uSize - uAt)
                uLength = uSize - uAt;
            std::vector<uint8_t> v(pData + uAt, pData + uAt + uLength);
            uAt += uLength;
            if (v.size() >= 4 && (ucPick & 3) != 3)
                FuzzConnPut32(v.data(), (ucPick & 3) == 0 ? uOpen : (ucPick & 3) == 1 ? uJoining : 0xFFFFFFFFu);
            pPeer->SendTo(v.data(), static_cast<int>(v.size()), &iSent, 0, &kServerAddress, 0);
            kServer.Poll();
            if (ucPick & 0x80)
                kServer.Disconnect(uOpen);
            uint8_t aucDrain[512];
            int iRead = 0;
            while (pPeer->RecvFrom(aucDrain, sizeof(aucDrain), &iRead, 0, nullptr, 0))
            {
            }
        }
        // Past every time-out and the linger.
        for (int i = 0; i < 4; i++)
        {
            kWorld.m_kNetwork.Advance(6000);
            kServer.Poll();
        }
        g_pFuzzServer = nullptr;
    }
    delete pPeer;
    delete pSocket;
    return 0;
}
