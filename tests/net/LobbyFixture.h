/*
 * Lets a test run a real CQUDPLobby against peers whose traffic it controls byte by byte.
 * LobbyWire builds the messages, LobbyMember sends and collects them, and LobbyFixture puts lobby
 * and members on one NetMemoryNetwork. SetUp installs the network, the socket factory and the
 * application as process-wide state, so it has to run before a lobby or member is created, and
 * TearDown removes them in turn. Run drives both sides step by step, while the lobby's
 * notifications reach the static Record and collect in s_vecNoted for the test to examine.
 */
#pragma once
// One lobby on the in-memory network with hand-made members: each member is
// a bare datagram session at 10.0.0.x that speaks the lobby messages and the
// LAN datagrams, written here from their tables (not by the lobby). The
// application's clock is the network's virtual clock; a step can make every
// read of it advance the clock, for the loops that wait on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/net/CQIPAddress.h"
#include "library/net/CQLobby.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQSocket.h"
#include "library/net/CQSocketFactory.h"
#include "library/net/CQUDPLobby.h"
#include "platform/net/NetFaults.h"
#include "platform/net/NetMemory.h"

using TBytes = std::vector<uint8_t>;

// Two families of layout live here. Header, Key, User and Slot make lobby messages, which travel
// inside session messages and start with a type byte and a 32-bit length. Query, GameInfo,
// JoinRequest and JoinAnswer make bare datagrams, which start with 0x7C and a kind byte and carry
// no length.
struct LobbyWire
{
    // Lowest byte first: 0x1234 goes out as 34 12 00 00.
    static void Put32(TBytes& v, uint32_t u)
    {
        for (int i = 0; i < 4; i++)
            v.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    static uint32_t Get32(const uint8_t* p)
    {
        // The top byte is widened before its shift, because p[3] << 24 as a plain int would run
        // into the sign bit from 0x80 up.
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
    }
    // uLength counts the whole message, these five bytes included, so a caller adds its own fixed
    // part to the payload size.
    static TBytes Header(uint8_t ucType, uint32_t uLength)
    {
        TBytes v{ucType};
        Put32(v, uLength);
        return v;
    }
    static TBytes Key(uint8_t ucSlot, uint8_t ucKey, const TBytes& vecValue)
    {
        // 11 is the 5-byte header, the slot, the key and the 4-byte value size; a 4-byte value
        // gives a message of 15.
        TBytes v = Header(3, 11 + static_cast<uint32_t>(vecValue.size()));
        v.push_back(ucSlot);
        v.push_back(ucKey);
        Put32(v, static_cast<uint32_t>(vecValue.size()));
        v.insert(v.end(), vecValue.begin(), vecValue.end());
        return v;
    }
    static TBytes User(uint8_t ucSlot, const TBytes& vecBytes)
    {
        // 10 is the 5-byte header, the slot and the 4-byte size, so an empty payload makes a
        // message of 10.
        TBytes v = Header(4, 10 + static_cast<uint32_t>(vecBytes.size()));
        v.push_back(ucSlot);
        Put32(v, static_cast<uint32_t>(vecBytes.size()));
        v.insert(v.end(), vecBytes.begin(), vecBytes.end());
        return v;
    }
    // A slot message with a 32-byte address field.
    static TBytes Slot(uint8_t ucSlot, uint8_t ucValue, const TBytes& vecAddress)
    {
        // The header, two single bytes and the 32-byte field make 39 whatever vecAddress holds: a
        // shorter one is zero filled, a longer one cut.
        TBytes v = Header(0, 39);
        v.push_back(ucSlot);
        v.push_back(ucValue);
        TBytes vecField(32, 0);
        for (size_t i = 0; i < vecAddress.size() && i < 32; i++)
            vecField[i] = vecAddress[i];
        v.insert(v.end(), vecField.begin(), vecField.end());
        return v;
    }
    // The 16-byte SOCKADDR_IN record: family 2, port and address big-endian.
    static TBytes IPv4Record(uint32_t uHost, uint16_t uPort)
    {
        TBytes v{2, 0, static_cast<uint8_t>(uPort >> 8), static_cast<uint8_t>(uPort),
                 static_cast<uint8_t>(uHost >> 24), static_cast<uint8_t>(uHost >> 16),
                 static_cast<uint8_t>(uHost >> 8), static_cast<uint8_t>(uHost)};
        v.resize(16, 0);
        return v;
    }
    static TBytes Query(uint32_t uNumber)
    {
        TBytes v{0x7C, 0};
        Put32(v, 0);
        Put32(v, uNumber);
        return v;
    }
    // The part before the settings is 81 bytes. The settings follow without a size of their own,
    // so they run to the end of the datagram.
    static TBytes GameInfo(uint32_t uVersion, uint32_t uQuery, uint8_t ucPlayers, uint8_t ucMax, uint32_t uTransport,
                           uint8_t ucPassword, const std::string& strName, const TBytes& vecSettings = {})
    {
        TBytes v{0x7C, 1};
        Put32(v, uVersion);
        Put32(v, uQuery);
        v.push_back(ucPlayers);
        v.push_back(ucMax);
        Put32(v, uTransport);
        v.push_back(ucPassword);
        TBytes vecName(64, 0);
        // A name of 64 bytes or more fills the field and leaves no terminating zero.
        std::memcpy(vecName.data(), strName.data(), strName.size() < 64 ? strName.size() : 64);
        v.insert(v.end(), vecName.begin(), vecName.end());
        v.insert(v.end(), vecSettings.begin(), vecSettings.end());
        return v;
    }
    static TBytes JoinRequest(uint32_t uTransport, uint32_t uMember, const std::string& strPassword = "")
    {
        TBytes v{0x7C, 2};
        Put32(v, uTransport);
        Put32(v, uMember);
        TBytes vecField(32, 0);
        // Cut at 32 bytes like the name at 64, so the datagram is 42 bytes long for any password.
        std::memcpy(vecField.data(), strPassword.data(), strPassword.size() < 32 ? strPassword.size() : 32);
        v.insert(v.end(), vecField.begin(), vecField.end());
        return v;
    }
    static TBytes JoinAnswer(uint32_t uResult, uint32_t uTransport, uint8_t ucSlot)
    {
        TBytes v{0x7C, 3};
        Put32(v, uResult);
        Put32(v, uTransport);
        v.push_back(ucSlot);
        return v;
    }
};

// One lobby message as a member read it.
struct TLobbyMessage
{
    uint8_t m_ucType;
    TBytes m_vecBytes; // the whole message, header included
};

// A member made by hand: a socket at 10.0.0.x:port and a session on it.
class LobbyMember
{
public:
    struct TDatagram
    {
        TBytes m_vecData;
        CQIPAddress m_kFrom;
    };

    LobbyMember(uint32_t uHost, uint16_t uPort, uint32_t uSessionId, uint8_t ucSlot) : m_uHost(uHost), m_uPort(uPort)
    {
        m_pSocket = CQSocketFactory::s_pInstance->CreateSocket(0, 1);
        const CQIPAddress kAddress = Address();
        EXPECT_TRUE(m_pSocket->Bind(&kAddress));
        m_pSession = std::make_unique<CQNetSession>(m_pSocket, uSessionId, ucSlot, true);
        // The handler keeps this as its user pointer, so a member must not move while its session
        // can poll. The fixture holds members through unique_ptr for that reason.
        m_pSession->SetHandler(0x7C, &LobbyMember::OnDatagram, this);
    }

    CQIPAddress Address() const
    {
        CQIPAddress k;
        k.SetAddress(m_uHost);
        k.SetPort(m_uPort);
        return k;
    }
    TBytes Record() const { return LobbyWire::IPv4Record(m_uHost, m_uPort); }

    // Goes straight to the socket, past the session, so no session header is added. A member can
    // speak this way to a host that is not its peer yet.
    void SendTo(const TBytes& v, const CQIPAddress& kTo)
    {
        int iSent = 0;
        EXPECT_TRUE(m_pSocket->SendTo(v.data(), static_cast<int>(v.size()), &iSent, 0, &kTo, 0));
    }
    // A session message of lobby messages to a peer of this member.
    void SendMessages(int iSlot, const TBytes& v)
    {
        EXPECT_TRUE(m_pSession->Send(iSlot, v.data(), static_cast<uint32_t>(v.size()), 1, 0xFFFF));
    }
    void Poll() { m_pSession->Poll(); }
    // Every session message that arrived from the slot, whole.
    std::vector<TBytes> TakeSessionMessages(int iSlot)
    {
        std::vector<TBytes> vecOut;
        uint8_t* pData = nullptr;
        uint32_t uLength = 0;
        // One message per call until none is left. The bytes are copied before FreeData gives the
        // buffer back.
        while (m_pSession->Receive(iSlot, &pData, &uLength, nullptr, nullptr))
        {
            vecOut.emplace_back(pData, pData + uLength);
            m_pSession->FreeData(pData);
        }
        return vecOut;
    }
    // The lobby messages of those, walked by their length fields.
    std::vector<TLobbyMessage> TakeMessages(int iSlot)
    {
        std::vector<TLobbyMessage> vecOut;
        // A session message holding a 15-byte key message and a 10-byte user message is read at
        // offsets 0 and 15, and the walk ends at 25. A tail shorter than a header is ignored.
        for (const TBytes& v : TakeSessionMessages(iSlot))
            for (size_t uAt = 0; uAt + 5 <= v.size();)
            {
                const uint32_t uLength = LobbyWire::Get32(&v[uAt + 1]);
                // A length of 0 would keep the walk on the same spot forever, and one past the end
                // would read outside the vector. The subtraction cannot wrap, since the loop
                // condition leaves at least 5 bytes.
                if (uLength < 5 || uLength > v.size() - uAt)
                {
                    ADD_FAILURE() << "bad lobby message length " << uLength;
                    // Gives up only the rest of this session message; the next one is still
                    // walked.
                    break;
                }
                vecOut.push_back({v[uAt], TBytes(v.begin() + static_cast<long>(uAt),
                                                 v.begin() + static_cast<long>(uAt + uLength))});
                uAt += uLength;
            }
        return vecOut;
    }

    CQNetSession& Session() { return *m_pSession; }
    std::vector<TDatagram> m_vecDatagrams;

private:
    static void OnDatagram(const uint8_t* pData, int iLength, CQNetAddress* pFrom, CQSocket*, void* pUser)
    {
        LobbyMember* pSelf = static_cast<LobbyMember*>(pUser);
        TDatagram kDatagram;
        kDatagram.m_vecData.assign(pData, pData + iLength);
        // With no sender given, m_kFrom stays as constructed.
        if (pFrom)
            kDatagram.m_kFrom.Assign(*pFrom);
        pSelf->m_vecDatagrams.push_back(kDatagram);
    }

    uint32_t m_uHost;
    uint16_t m_uPort;
    CQSocket* m_pSocket = nullptr;
    std::unique_ptr<CQNetSession> m_pSession;
};

// A copy of one notification with the bytes its pointer named.
struct TNoted
{
    uint32_t m_uCode;
    // Copying the record does not copy what its pointers refer to, so after the callback a test
    // should read the bytes, players and ping saved beside it.
    CQLobby::TNotification m_kRecord;
    TBytes m_vecBytes;
    uint8_t m_ucPlayers = 0;
    uint32_t m_uPing = 0;
};

class LobbyFixture : public testing::Test
{
protected:
    // The clock starts 3001 ms before its 32-bit wrap to 0, so a test that runs longer also covers
    // time differences across the wrap.
    enum : uint32_t { HOST_PORT = 6000, START_MS = 0xFFFFFFFFu - 3000u };

    class TestApp : public CQAppServices
    {
    public:
        // The fixed seed makes the random numbers repeat from run to run.
        explicit TestApp(NetMemoryNetwork& kNetwork) : m_kNetwork(kNetwork) { m_kRandom.Seed(154); }
        uint32_t GetTimeMs() override
        {
            // Advances before reading: with 10 set here, two reads in a row differ by 10 ms, so a
            // loop waiting on the clock ends without anyone calling Run. The default 0 leaves time
            // to Run.
            m_kNetwork.Advance(m_uAdvancePerRead);
            return m_kNetwork.NowMs();
        }
        CQRandom* GetRandom() override { return &m_kRandom; }
        NetMemoryNetwork& m_kNetwork;
        CQMTRandom m_kRandom;
        uint32_t m_uAdvancePerRead = 0;
    };

    void SetUp() override
    {
        m_pNetwork = std::make_unique<NetMemoryNetwork>(START_MS);
        NetSetInnerBackend(m_pNetwork.get());
        // The pointer is not kept here, because members and TearDown reach the factory through
        // s_pInstance.
        new CQSocketFactory;
        m_pApp = std::make_unique<TestApp>(*m_pNetwork);
        m_pPreviousApp = CQAppServices::GetCurrent();
        CQAppServices::SetCurrent(m_pApp.get());
        // These are static and would otherwise carry over from the test before.
        s_vecNoted.clear();
        s_iUpdates = 0;
    }
    void TearDown() override
    {
        // The lobby goes first, then the members with their sessions, while factory and network
        // still exist. Deleting is harmless when no lobby was made, as the pointer is then null.
        delete CQLobby::GetCurrent();
        m_vecMembers.clear();
        delete CQSocketFactory::s_pInstance;
        NetSetFaults(NetFaults());
        NetSetInnerBackend(nullptr);
        // Restored before m_pApp is destroyed with the fixture, so the current application never
        // points at a dead object.
        CQAppServices::SetCurrent(m_pPreviousApp);
        s_vecNoted.clear();
    }

    // Static because the callback carries no user pointer, which is also why its results go to
    // static members.
    static void Record(const CQLobby::TNotification* p)
    {
        if (p->Code() == CQLobby::NOTIFY_UPDATE)
        {
            s_iUpdates++;
            return;
        }
        TNoted k{p->Code(), *p, {}};
        // A key notification has its size in word 2 and its pointer in 3; a user message below has
        // them the other way round.
        if (k.m_uCode == CQLobby::NOTIFY_KEY && p->Pointer<uint8_t>(3))
            k.m_vecBytes.assign(p->Pointer<uint8_t>(3), p->Pointer<uint8_t>(3) + p->Word(2));
        if (k.m_uCode == CQLobby::NOTIFY_USER_MESSAGE && p->Pointer<uint8_t>(2))
            k.m_vecBytes.assign(p->Pointer<uint8_t>(2), p->Pointer<uint8_t>(2) + p->Word(3));
        // Depends on the codes from added to removed being consecutive and each carrying a
        // TGameInfo at 1. A new code placed between them must do the same.
        if (k.m_uCode >= CQLobby::NOTIFY_GAME_ADDED && k.m_uCode <= CQLobby::NOTIFY_GAME_REMOVED)
        {
            const CQLobby::TGameInfo* pGame = p->Pointer<CQLobby::TGameInfo>(1);
            k.m_ucPlayers = pGame->m_ucPlayers;
            k.m_uPing = pGame->m_uPing;
        }
        s_vecNoted.push_back(k);
    }
    // Gives 0 for NOTIFY_UPDATE, since Record counts that one in s_iUpdates only.
    static int Count(uint32_t uCode)
    {
        int n = 0;
        for (const TNoted& k : s_vecNoted)
            n += k.m_uCode == uCode;
        return n;
    }
    // The codes noted, without the one of every Update (counted apart).
    static std::vector<uint32_t> Codes()
    {
        std::vector<uint32_t> v;
        for (const TNoted& k : s_vecNoted)
            v.push_back(k.m_uCode);
        return v;
    }

    static CQLobby::TGameInfo Game(const char* pszName, uint8_t ucMax, const char* pszPassword = nullptr)
    {
        CQLobby::TGameInfo k;
        k.m_strName = pszName;
        k.m_ucMaxPlayers = ucMax;
        k.m_uVersion = 0x1234;
        // The test is for null, so an empty password still sets the flag.
        if (pszPassword)
        {
            k.m_ucPasswordFlag = 1;
            k.m_strPassword = pszPassword;
        }
        return k;
    }

    // A lobby hosting at HOST_PORT (127.0.0.1, the network's own address).
    CQUDPLobby& Host(uint8_t ucMax, const char* pszPassword = nullptr)
    {
        CQUDPLobby* pLobby = new CQUDPLobby;
        // Set before hosting, so that notifications raised by HostUDPGame itself are recorded.
        // TearDown deletes the lobby through GetCurrent.
        pLobby->SetCallback(&LobbyFixture::Record);
        const CQLobby::TGameInfo kGame = Game("Ann's game", ucMax, pszPassword);
        pLobby->HostUDPGame(0, HOST_PORT, &kGame);
        return *pLobby;
    }
    static CQIPAddress HostAddress()
    {
        CQIPAddress k;
        k.SetAddress(0x7F000001u);
        k.SetPort(HOST_PORT);
        return k;
    }
    LobbyMember& AddMember(uint32_t uIndex, uint32_t uSessionId, uint8_t ucSlot)
    {
        m_vecMembers.push_back(std::make_unique<LobbyMember>(0x0A000000u + uIndex, static_cast<uint16_t>(7000 + uIndex),
                                                             uSessionId, ucSlot));
        return *m_vecMembers.back();
    }

    // Updates the lobby and polls every member each step.
    void Run(uint32_t uMs, uint32_t uStep = 1)
    {
        // Whole steps only: 10 ms in steps of 3 makes four steps and moves the clock 12 ms. A step
        // of 0 would never end.
        for (uint32_t t = 0; t < uMs; t += uStep)
        {
            // Looked up anew each step, so Run also works with members alone. The lobby goes
            // first, so members can read what it sent within the same step, and it sees their
            // replies in the next.
            if (CQLobby* pLobby = CQLobby::GetCurrent())
                pLobby->Update();
            for (auto& pMember : m_vecMembers)
                pMember->Poll();
            m_pNetwork->Advance(uStep);
        }
    }

    // A member that joins the host by request, gets its slot and connects
    // its peer 0 to the host.
    LobbyMember& JoinMember(CQUDPLobby& kHost, uint32_t uIndex, uint32_t uMemberId, uint8_t ucExpectedSlot)
    {
        // The member starts as slot 0 because it learns its real slot only from the answer.
        LobbyMember& kMember = AddMember(uIndex, kHost.GetSessionId(), 0);
        kMember.SendTo(LobbyWire::JoinRequest(kHost.GetSessionId(), uMemberId), HostAddress());
        // The clock does not move between request and answer, so faults that delay datagrams must
        // be off here.
        kHost.Update();
        kMember.Poll();
        EXPECT_EQ(kMember.m_vecDatagrams.size(), 1u);
        // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a
        // reference, so the index needs its own guard.
        if (kMember.m_vecDatagrams.size() == 1)
        {
            const TBytes& v = kMember.m_vecDatagrams[0].m_vecData;
            EXPECT_EQ(v, LobbyWire::JoinAnswer(0, kHost.GetSessionId(), ucExpectedSlot));
        }
        // Leaves the list empty, so a test counts only datagrams that come after the join.
        kMember.m_vecDatagrams.clear();
        kMember.Session().SetOwnSlot(ucExpectedSlot);
        const CQIPAddress kHostAddress = HostAddress();
        kMember.Session().AddPeer(0, &kHostAddress, false);
        return kMember;
    }

    // Declared before m_pApp, which refers to it, and so destroyed after it.
    std::unique_ptr<NetMemoryNetwork> m_pNetwork;
    std::unique_ptr<TestApp> m_pApp;
    CQAppServices* m_pPreviousApp = nullptr;
    std::vector<std::unique_ptr<LobbyMember>> m_vecMembers;
    static inline std::vector<TNoted> s_vecNoted;
    static inline int s_iUpdates = 0;
};
