/*
 * Runs a lobby and its peers in one process over a simulated network. Constructing a
 * LobbyFuzzWorld installs the network, socket factory and clock as process-wide currents, and its
 * destructor removes them, so worlds must not overlap. With a world in place, members are added,
 * datagrams go out through SendTo, and Run steps the current lobby, the members and the network
 * time together. OnDatagram records what a member last heard.
 */
#pragma once
// The lobby fuzz targets' world: the in-memory network, a socket factory and
// an application clock that moves a millisecond with every read, so the
// lobby's loops end. A member is a bare session with a socket of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/net/CQIPAddress.h"
#include "library/net/CQLobby.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQSocket.h"
#include "library/net/CQSocketFactory.h"
#include "library/net/CQUDPLobby.h"
#include "platform/net/NetMemory.h"

class LobbyFuzzWorld
{
public:
    enum : uint16_t { HOST_PORT = 6000 };

    class TClock : public CQAppServices
    {
    public:
        // The fixed seed makes the random sequence the same in each new world, so an input can be
        // replayed.
        explicit TClock(NetMemoryNetwork& kNetwork) : m_kNetwork(kNetwork) { m_kRandom.Seed(1); }
        uint32_t GetTimeMs() override
        {
            m_kNetwork.Advance(1);
            return m_kNetwork.NowMs();
        }
        CQRandom* GetRandom() override { return &m_kRandom; }
        NetMemoryNetwork& m_kNetwork;
        CQMTRandom m_kRandom;
    };

    struct TMember
    {
        CQIPAddress m_kAddress;
        std::unique_ptr<CQNetSession> m_pSession;
        std::vector<uint8_t> m_vecLast; // the last 0x7C datagram heard
        CQIPAddress m_kLastFrom;
    };

    LobbyFuzzWorld() : m_kNetwork(0xFFFFFFFFu - 2000u), m_kClock(m_kNetwork)
    {
        NetSetInnerBackend(&m_kNetwork);
        // The pointer is not kept here; AddMember and the destructor reach the factory through
        // s_pInstance.
        new CQSocketFactory;
        CQAppServices::SetCurrent(&m_kClock);
    }
    ~LobbyFuzzWorld()
    {
        // Teardown runs opposite to setup: the lobby and the members' sessions go first, while the
        // factory, clock and network they were made with are still installed.
        delete CQLobby::GetCurrent();
        m_vecMembers.clear();
        delete CQSocketFactory::s_pInstance;
        CQAppServices::SetCurrent(nullptr);
        NetSetInnerBackend(nullptr);
    }

    static CQIPAddress HostAddress()
    {
        CQIPAddress k;
        k.SetAddress(0x7F000001u);
        k.SetPort(HOST_PORT);
        return k;
    }

    // The returned reference stays valid as more members are added, because the vector holds
    // pointers and growing it does not move a TMember. The handler's user pointer relies on the
    // same rule.
    TMember& AddMember(uint32_t uHost, uint16_t uPort, uint32_t uSessionId, uint8_t ucSlot)
    {
        auto pMember = std::make_unique<TMember>();
        pMember->m_kAddress.SetAddress(uHost);
        pMember->m_kAddress.SetPort(uPort);
        CQSocket* pSocket = CQSocketFactory::s_pInstance->CreateSocket(0, 1);
        pSocket->Bind(&pMember->m_kAddress);
        pMember->m_pSession = std::make_unique<CQNetSession>(pSocket, uSessionId, ucSlot, true);
        pMember->m_pSession->SetHandler(0x7C, &LobbyFuzzWorld::OnDatagram, pMember.get());
        m_vecMembers.push_back(std::move(pMember));
        return *m_vecMembers.back();
    }
    static void SendTo(TMember& kMember, const uint8_t* pData, size_t uSize, const CQIPAddress& kTo)
    {
        int iSent = 0;
        kMember.m_pSession->GetSocket()->SendTo(pData, static_cast<int>(uSize), &iSent, 0, &kTo, 0);
    }

    // Updates the lobby and polls the members, a millisecond a step; the
    // members read and drop what the lobby sends them.
    void Run(int iSteps)
    {
        for (int i = 0; i < iSteps; i++)
        {
            // Looked up again on each step, so Run also works when there is no lobby.
            if (CQLobby* pLobby = CQLobby::GetCurrent())
                pLobby->Update();
            for (auto& pMember : m_vecMembers)
            {
                pMember->m_pSession->Poll();
                for (int iSlot = 0; iSlot < 8; iSlot++)
                {
                    uint8_t* pData = nullptr;
                    uint32_t uLength = 0;
                    // Empties the slot, giving each buffer back to the session that delivered it.
                    while (pMember->m_pSession->Receive(iSlot, &pData, &uLength, nullptr, nullptr))
                        pMember->m_pSession->FreeData(pData);
                }
            }
            m_kNetwork.Advance(1);
        }
    }

    // Declared before m_kClock, which keeps a reference to it and so must be built after it and
    // destroyed before it.
    NetMemoryNetwork m_kNetwork;
    TClock m_kClock;
    std::vector<std::unique_ptr<TMember>> m_vecMembers;

private:
    static void OnDatagram(const uint8_t* pData, int iLength, CQNetAddress* pFrom, CQSocket*, void* pUser)
    {
        TMember* pMember = static_cast<TMember*>(pUser);
        pMember->m_vecLast.assign(pData, pData + iLength);
        if (pFrom)
            pMember->m_kLastFrom.Assign(*pFrom);
    }
};

// Builds 42 bytes: 0x7C, 2, then uTransport at offsets 2 to 5 and uMember at 6 to 9, both
// little-endian, and 32 zero bytes. A uTransport of 0x01020304 is stored as 04 03 02 01.
inline std::vector<uint8_t> LobbyFuzzJoinRequest(uint32_t uTransport, uint32_t uMember)
{
    std::vector<uint8_t> v(42, 0);
    v[0] = 0x7C;
    v[1] = 2;
    for (int i = 0; i < 4; i++)
    {
        v[2 + i] = static_cast<uint8_t>(uTransport >> (8 * i));
        v[6 + i] = static_cast<uint8_t>(uMember >> (8 * i));
    }
    return v;
}
