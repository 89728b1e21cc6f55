/*
 * Gives tests two ways to take part in session traffic on one virtual network. AddSession and
 * Connect build real CQNetSession peers that Run polls as time passes, while AddRaw, SendRaw and
 * ReadRaw exchange plain datagrams that NetRecords can build, to feed a session chosen bytes or
 * look at what it sends. SetUp must come first, since sockets are made by the factory it installs.
 * Sessions are added before Connect, which links only those present.
 */
#pragma once
// Sessions on the in-memory network: peers at 10.0.0.(slot + 1):6000 on a
// virtual clock, and a raw socket that speaks the record format by hand
// (built here from the record tables, not by the session).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "library/net/CQIPAddress.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQSocket.h"
#include "library/net/CQSocketFactory.h"
#include "platform/net/NetFaults.h"
#include "platform/net/NetMemory.h"

// Fields are little-endian and packed without gaps. The length in the header covers the whole
// datagram, header included.
struct NetRecords
{
    static void Put16(std::vector<uint8_t>& v, uint32_t u)
    {
        v.push_back(static_cast<uint8_t>(u));
        v.push_back(static_cast<uint8_t>(u >> 8));
    }
    static void Put32(std::vector<uint8_t>& v, uint32_t u)
    {
        // Low half first, so 0x51AD0C42 goes out as 42 0C AD 51.
        Put16(v, u & 0xFFFFu);
        Put16(v, u >> 16);
    }
    static uint32_t Get16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
    // Get16 returns an unsigned value, so shifting the upper half cannot touch a sign bit.
    static uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

    // Nine bytes: session 4, type, from and to 1 each, length 2.
    static std::vector<uint8_t> Header(uint32_t uSession, uint8_t ucType, uint8_t ucFrom, uint8_t ucTo,
                                       uint32_t uLength)
    {
        std::vector<uint8_t> v;
        Put32(v, uSession);
        v.push_back(ucType);
        v.push_back(ucFrom);
        v.push_back(ucTo);
        Put16(v, uLength);
        return v;
    }
    static std::vector<uint8_t> Data(uint32_t uSession, uint8_t ucFrom, uint8_t ucTo, uint32_t uSeq, uint32_t uIndex,
                                     uint32_t uCount, uint32_t uChannel, uint32_t uChannelSeq,
                                     const std::vector<uint8_t>& vecPayload)
    {
        // 21 is the 9-byte header plus 12 bytes of fields; a 3-byte payload gives 24. The length
        // field has 16 bits, so payloads above 65,514 bytes do not fit it.
        std::vector<uint8_t> v = Header(uSession, 1, ucFrom, ucTo, 21 + static_cast<uint32_t>(vecPayload.size()));
        Put32(v, uSeq);
        Put16(v, uIndex);
        Put16(v, uCount);
        Put16(v, uChannel);
        Put16(v, uChannelSeq);
        v.insert(v.end(), vecPayload.begin(), vecPayload.end());
        return v;
    }
    static std::vector<uint8_t> Ack(uint32_t uSession, uint8_t ucFrom, uint8_t ucTo, uint32_t uSeq, uint32_t uChannel,
                                    uint32_t uChannelSeq, uint32_t uIndex)
    {
        // 9 header bytes and 10 of fields, with no payload.
        std::vector<uint8_t> v = Header(uSession, 2, ucFrom, ucTo, 19);
        Put32(v, uSeq);
        Put16(v, uChannel);
        Put16(v, uChannelSeq);
        Put16(v, uIndex);
        return v;
    }
};

class NetSessionFixture : public testing::Test
{
protected:
    // The clock starts exactly 5000 ms before it wraps to 0, so a longer run takes the session's
    // timers across the wrap.
    enum : uint32_t { SESSION_ID = 0x51AD0C42u, START_MS = 0xFFFFFFFFu - 5000u + 1u };

    void SetUp() override
    {
        m_pNetwork = std::make_unique<NetMemoryNetwork>(START_MS);
        NetSetInnerBackend(m_pNetwork.get());
        m_pFactory = new CQSocketFactory;
    }
    void TearDown() override
    {
        // Sessions and raw sockets go before the factory that made their sockets, and the backend
        // is unset last, while m_pNetwork is still alive.
        m_vecSessions.clear();
        m_vecRaw.clear();
        delete CQSocketFactory::s_pInstance;
        NetSetFaults(NetFaults());
        NetSetInnerBackend(nullptr);
    }

    static uint32_t HostOf(int iSlot) { return 0x0A000001u + static_cast<uint32_t>(iSlot); }
    static CQIPAddress AddressOf(int iSlot, uint16_t uPort = 6000)
    {
        CQIPAddress kAddress;
        kAddress.SetAddress(HostOf(iSlot));
        kAddress.SetPort(uPort);
        return kAddress;
    }

    // A session of the slot bound at its address.
    CQNetSession& AddSession(int iSlot)
    {
        // The slot decides the address, so a session and a raw socket cannot both take the same
        // slot at port 6000.
        CQSocket* pSocket = m_pFactory->CreateSocket(0, 1);
        const CQIPAddress kAddress = AddressOf(iSlot);
        EXPECT_TRUE(pSocket->Bind(&kAddress));
        m_vecSessions.push_back(
            std::make_unique<CQNetSession>(pSocket, SESSION_ID, static_cast<uint8_t>(iSlot), true));
        return *m_vecSessions.back();
    }
    // Every session knows every other one.
    void Connect(bool bTimed = false)
    {
        // Goes over ordered pairs: three sessions make six AddPeer calls, since each side needs
        // its own entry for the other.
        for (auto& pSession : m_vecSessions)
            for (auto& pOther : m_vecSessions)
                if (pOther != pSession)
                {
                    const CQIPAddress kAddress = AddressOf(pOther->GetOwnSlot());
                    pSession->AddPeer(pOther->GetOwnSlot(), &kAddress, true);
                    if (bTimed)
                        pSession->SetPeerTimed(pOther->GetOwnSlot(), true);
                }
    }

    // A raw socket at the slot's address, speaking for that slot.
    CQSocket& AddRaw(int iSlot, uint16_t uPort = 6000)
    {
        // The vector takes ownership of the socket; clearing it ends the references handed out.
        m_vecRaw.emplace_back(m_pFactory->CreateSocket(0, 1));
        const CQIPAddress kAddress = AddressOf(iSlot, uPort);
        EXPECT_TRUE(m_vecRaw.back()->Bind(&kAddress));
        return *m_vecRaw.back();
    }
    // Sends to port 6000 of the slot, so a raw socket bound to another port is not reached. ASSERT
    // works here because the function returns void.
    static void SendRaw(CQSocket& kRaw, const std::vector<uint8_t>& vecDatagram, int iToSlot)
    {
        const CQIPAddress kTo = AddressOf(iToSlot);
        int iSent = 0;
        ASSERT_TRUE(kRaw.SendTo(vecDatagram.data(), static_cast<int>(vecDatagram.size()), &iSent, 0, &kTo, 0));
    }
    // Every datagram waiting at the raw socket.
    static std::vector<std::vector<uint8_t>> ReadRaw(CQSocket& kRaw)
    {
        std::vector<std::vector<uint8_t>> vecOut;
        uint8_t aucBuffer[4096];
        int iLength = 0;
        // Relies on RecvFrom returning false at once when nothing waits. The null means the
        // sender's address is not wanted.
        while (kRaw.RecvFrom(aucBuffer, sizeof(aucBuffer), &iLength, 0, nullptr, 0))
            vecOut.emplace_back(aucBuffer, aucBuffer + iLength);
        return vecOut;
    }

    void PollAll()
    {
        // Polls in the order of adding, so what a later session sends to an earlier one waits for
        // the next round.
        for (auto& pSession : m_vecSessions)
            pSession->Poll();
    }
    // Polls every session each millisecond step for the span.
    void Run(uint32_t uMs, uint32_t uStep = 1)
    {
        for (uint32_t t = 0; t < uMs; t += uStep)
        {
            PollAll();
            m_pNetwork->Advance(uStep);
        }
        // Handles what became due with the last Advance. Run(10) therefore polls 11 times, and
        // Run(0) once.
        PollAll();
    }

    // Declared first and so destroyed last, after anything that may still use the network.
    std::unique_ptr<NetMemoryNetwork> m_pNetwork;
    CQSocketFactory* m_pFactory = nullptr;
    std::vector<std::unique_ptr<CQNetSession>> m_vecSessions;
    std::vector<std::unique_ptr<CQSocket>> m_vecRaw;
};
