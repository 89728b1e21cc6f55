// The connection server on the in-memory network: servers at
// 10.0.0.x:7000 on the network's virtual clock, and raw sockets that speak
// its records, written here from the record tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/CQAppServices.h"
#include "library/net/CQConnectionServer.h"
#include "library/net/CQIPAddress.h"
#include "library/net/CQSocket.h"
#include "library/net/CQSocketFactory.h"
#include "platform/net/NetFaults.h"
#include "platform/net/NetMemory.h"

namespace
{
using TBytes = std::vector<uint8_t>;
using CS = CQConnectionServer;

// Writes the low byte first and drops bits above the sixteenth, so 147 becomes the bytes 0x93,
// 0x00. The other builders below rest on this byte order.
void CsPut16(TBytes& v, uint32_t u)
{
    v.push_back(static_cast<uint8_t>(u));
    v.push_back(static_cast<uint8_t>(u >> 8));
}
// The low half goes first, so 0x00070000 is written as 00 00 07 00.
void CsPut32(TBytes& v, uint32_t u)
{
    CsPut16(v, u & 0xFFFF);
    CsPut16(v, u >> 16);
}
// Reads back what CsPut16 writes. It checks no bounds, so the caller must know that two bytes are
// there.
uint32_t CsGet16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}
uint32_t CsGet32(const uint8_t* p)
{
    return CsGet16(p) | CsGet16(p + 2) << 16;
}
// The field is 64 bytes whatever the text. At most 63 are copied, so a longer text is cut and the
// last byte stays zero as the terminator.
void CsPutText(TBytes& v, const std::string& s)
{
    TBytes vecField(64, 0);
    std::memcpy(vecField.data(), s.data(), s.size() < 63 ? s.size() : 63);
    v.insert(v.end(), vecField.begin(), vecField.end());
}

// A whole join datagram of 151 bytes. It opens with 0xFFFFFFFF where OnConnection puts a
// connection handle, as the joiner has none from the server yet. The length 147 counts itself and
// what follows: 2 + 1 + 4 * 4 + 2 * 64. A change of any field must change that number too.
TBytes CsJoinDatagram(uint32_t uServerId, uint32_t uJoinerHandle, const std::string& strFirst)
{
    TBytes v;
    CsPut32(v, 0xFFFFFFFF);
    CsPut16(v, 147);
    v.push_back(10);
    CsPut32(v, 1);
    CsPut32(v, 0);
    CsPut32(v, uServerId);
    CsPut32(v, uJoinerHandle);
    CsPutText(v, strFirst);
    CsPutText(v, "");
    return v;
}
// One request record without the handle in front, which OnConnection adds. The length field counts
// the 16 header bytes as well as the payload: a full chunk of 492 gives 508, and 512 with the
// handle. uCount is written as given, so a test can claim more chunks than it sends.
TBytes CsRequestChunk(uint32_t uId, uint32_t uChunk, uint32_t uCount, const TBytes& vecPayload, uint8_t ucMode = 0,
                    uint32_t uRequester = 0x00050000)
{
    TBytes v;
    CsPut16(v, 16 + static_cast<uint32_t>(vecPayload.size()));
    v.push_back(1);
    v.push_back(ucMode);
    CsPut32(v, uId);
    CsPut16(v, uChunk);
    CsPut16(v, uCount);
    CsPut32(v, uRequester);
    v.insert(v.end(), vecPayload.begin(), vecPayload.end());
    return v;
}
// Bytes that step by 7 modulo 256 and so repeat after 256 bytes. As 492 is no multiple of 256,
// neighbouring chunks start with different values (492 * 7 is 116 modulo 256), and chunks put
// together in the wrong order show up in a comparison.
TBytes CsPattern(size_t uLength, uint8_t ucSeed)
{
    TBytes v(uLength);
    for (size_t i = 0; i < uLength; i++)
        v[i] = static_cast<uint8_t>(ucSeed + i * 7);
    return v;
}

// m_vecBytes holds the whole record with its length and type, so offsets in the tests count from
// the record's first byte, not from its payload.
struct CsTRecord
{
    uint8_t m_ucType;
    TBytes m_vecBytes;
};

// Holds the network, the clock and the peers of one test. Nothing runs by itself: a test sends,
// polls the servers and advances the clock, then reads the events that OnEvent recorded or the
// datagrams that reached a raw socket.
class ConnServerTest : public testing::Test
{
protected:
    // The clock starts 4000 ms below the largest 32-bit value, so tests that run for about ten
    // seconds carry their timers across the wrap to zero.
    enum : uint32_t { PORT = 7000, START_MS = 0xFFFFFFFFu - 4000u };

    // Makes the application's time the network's virtual time, so timeouts move only when a test
    // advances the network.
    class TestApp : public CQAppServices
    {
    public:
        explicit TestApp(NetMemoryNetwork& kNetwork) : m_kNetwork(kNetwork) {}
        uint32_t GetTimeMs() override { return m_kNetwork.NowMs(); }
        NetMemoryNetwork& m_kNetwork;
    };

    // One server with its socket and the record of its events. m_vecEvents and m_vecData run in
    // parallel: entry i of one belongs to entry i of the other.
    struct TServer
    {
        std::unique_ptr<CQSocket> m_pSocket;
        std::unique_ptr<CS> m_pServer;
        std::vector<CS::TServerEvent> m_vecEvents;
        std::vector<TBytes> m_vecData;  // the request (code 0) or reply (code 1) bytes of each event
        // OnEvent hands this to the server as the answer to a join request; 0 accepts.
        uint32_t m_uJoinAnswer = 0;
        int m_iReplyWith = -1;          // code 0 of mode 1: reply with this many bytes
        // The server goes first, while its socket and the vectors its callback fills still exist.
        // Plain member order would destroy those vectors before the server.
        ~TServer() { m_pServer.reset(); }
    };

    // The network must be in place before the first socket is made, and the time source before the
    // first server.
    void SetUp() override
    {
        m_pNetwork = std::make_unique<NetMemoryNetwork>(START_MS);
        NetSetInnerBackend(m_pNetwork.get());
        // The pointer is not kept here; the factory is reached, and deleted in TearDown, through
        // s_pInstance.
        new CQSocketFactory;
        m_pApp = std::make_unique<TestApp>(*m_pNetwork);
        m_pPreviousApp = CQAppServices::GetCurrent();
        CQAppServices::SetCurrent(m_pApp.get());
        s_pTest = this;
    }
    void TearDown() override
    {
        // Servers go before the raw sockets, and both before the factory and the backend that
        // their sockets were made with.
        m_vecServers.clear();
        m_vecRaw.clear();
        delete CQSocketFactory::s_pInstance;
        // Faults are set for the whole process, so those of the loss test would otherwise carry
        // over into the next test.
        NetSetFaults(NetFaults());
        NetSetInnerBackend(nullptr);
        CQAppServices::SetCurrent(m_pPreviousApp);
        s_pTest = nullptr;
    }

    // The address is a plain number with the first part on top: host 9 gives 0x0A000009, which is
    // 10.0.0.9.
    static CQIPAddress AddressOf(int iHost, uint16_t uPort = PORT)
    {
        CQIPAddress k;
        k.SetAddress(0x0A000000u + static_cast<uint32_t>(iHost));
        k.SetPort(uPort);
        return k;
    }
    // The caller owns the socket. It must not block, since ReadRaw reads until a receive fails,
    // and it must allow broadcast for BroadcastQuery.
    CQSocket* BoundSocket(int iHost)
    {
        CQSocket* pSocket = CQSocketFactory::s_pInstance->CreateSocket(0, 1);
        const CQIPAddress kAddress = AddressOf(iHost);
        EXPECT_TRUE(pSocket->Bind(&kAddress));
        pSocket->SetBlocking(false);
        pSocket->SetBroadcast(true);
        return pSocket;
    }
    // A server at 10.0.0.host; each is created one millisecond after the
    // last so that their ids differ.
    TServer& AddServer(int iHost, const char* pszName = "CQL Server")
    {
        m_pNetwork->Advance(1);
        auto pServer = std::make_unique<TServer>();
        pServer->m_pSocket.reset(BoundSocket(iHost));
        pServer->m_pServer = std::make_unique<CS>();
        pServer->m_pServer->SetSocket(pServer->m_pSocket.get());
        pServer->m_pServer->SetName(pszName);
        // The user data is the server's index in m_vecServers, taken before the push_back below: 0
        // for the first, 1 for the second. OnEvent finds the server by it, so entries must not be
        // moved or erased while servers run.
        pServer->m_pServer->SetCallback(&ConnServerTest::OnEvent, static_cast<uint32_t>(m_vecServers.size()));
        m_vecServers.push_back(std::move(pServer));
        // The reference stays good when more servers are added, since the vector holds pointers
        // and the TServer itself does not move. AddRaw relies on the same.
        return *m_vecServers.back();
    }
    CQSocket& AddRaw(int iHost)
    {
        m_vecRaw.emplace_back(BoundSocket(iHost));
        return *m_vecRaw.back();
    }

    // A plain function without an object, so it reaches the fixture through s_pTest. It copies the
    // bytes an event points to, answers where an answer is due, then records the event.
    static void OnEvent(CS::TServerEvent* pEvent)
    {
        TServer& kServer = *s_pTest->m_vecServers[pEvent->m_uUserData];
        TBytes vecData;
        if (pEvent->m_iCode == CS::EVENT_REQUEST)
            vecData.assign(pEvent->m_pData, pEvent->m_pData + pEvent->m_uLength);
        if (pEvent->m_iCode == CS::EVENT_REQUEST_FINISHED && pEvent->m_pReply)
            vecData.assign(pEvent->m_pReply, pEvent->m_pReply + pEvent->m_uReplyLength);
        // The answer must be written into the server's own event; the copy made below would not
        // carry it back.
        if (pEvent->m_iCode == CS::EVENT_JOIN_REQUEST)
            pEvent->m_uAnswer = kServer.m_uJoinAnswer;
        // The reply is sent from within the callback, as a mode-1 request that gets none during
        // the call ends with error 3. A reply length of 0 still counts as a reply; only a negative
        // one means none.
        if (pEvent->m_iCode == CS::EVENT_REQUEST && pEvent->m_uReplyMode == 1 && kServer.m_iReplyWith >= 0)
        {
            const TBytes vecReply = CsPattern(static_cast<size_t>(kServer.m_iReplyWith), 99);
            EXPECT_TRUE(kServer.m_pServer->SendReply(pEvent->m_uConnection, pEvent->m_uReplyHandle, vecReply.data(),
                                                     static_cast<uint32_t>(vecReply.size())));
        }
        // The copy outlives the call, so its pointers are cleared and tests use the bytes in
        // m_vecData instead.
        CS::TServerEvent kCopy = *pEvent;
        kCopy.m_pData = nullptr;
        kCopy.m_pReply = nullptr;
        kCopy.m_pszFirst = nullptr;
        kCopy.m_pszSecond = nullptr;
        kCopy.m_pAddress = nullptr;
        kServer.m_vecEvents.push_back(kCopy);
        kServer.m_vecData.push_back(vecData);
    }

    // Returns indexes rather than events, in order of arrival, so that one index serves both
    // m_vecEvents and m_vecData. Events are not cleared between steps of a test, so earlier ones
    // are counted too.
    static std::vector<size_t> EventsOf(const TServer& kServer, int32_t iCode)
    {
        std::vector<size_t> vec;
        for (size_t i = 0; i < kServer.m_vecEvents.size(); i++)
            if (kServer.m_vecEvents[i].m_iCode == iCode)
                vec.push_back(i);
        return vec;
    }

    void PollAll()
    {
        for (auto& p : m_vecServers)
            p->m_pServer->Poll();
    }
    // Polls before each advance and once more at the end, so that what falls due at the last
    // moment is handled. Run(50) polls at 0, 10, 20, 30, 40 and 50 ms. A time that is no multiple
    // of the step is rounded up, and a step of 0 would not end.
    void Run(uint32_t uMs, uint32_t uStep = 10)
    {
        for (uint32_t t = 0; t < uMs; t += uStep)
        {
            PollAll();
            m_pNetwork->Advance(uStep);
        }
        PollAll();
    }

    // The first server joins the second: both ends open.
    uint32_t Join(TServer& kFrom, int iToHost)
    {
        // This is the handle at the joining end. It is returned whether or not the join succeeded,
        // so a test that depends on it should check the join events.
        const uint32_t uHandle = kFrom.m_pServer->CreateConnection();
        const CQIPAddress kTo = AddressOf(iToHost);
        kFrom.m_pServer->SetAddress(uHandle, &kTo);
        kFrom.m_pServer->SetJoinTexts(uHandle, "first", "second");
        kFrom.m_pServer->Connect(uHandle);
        Run(50);
        return uHandle;
    }

    // A failed ASSERT_TRUE leaves this helper only; the test goes on. The server sees the datagram
    // at its next Poll.
    static void SendRaw(CQSocket& kRaw, const TBytes& v, int iToHost)
    {
        const CQIPAddress kTo = AddressOf(iToHost);
        int iSent = 0;
        ASSERT_TRUE(kRaw.SendTo(v.data(), static_cast<int>(v.size()), &iSent, 0, &kTo, 0));
    }
    // The handle is the one the receiving server gave out, not the sender's own. Several records
    // may follow it in one datagram.
    static TBytes OnConnection(uint32_t uHandle, const std::vector<TBytes>& vecRecords)
    {
        TBytes v;
        CsPut32(v, uHandle);
        for (const TBytes& r : vecRecords)
            v.insert(v.end(), r.begin(), r.end());
        return v;
    }
    // Empties the socket, so a second call returns only what came since. Tests also call it just
    // to throw away earlier answers.
    static std::vector<TBytes> ReadRaw(CQSocket& kRaw)
    {
        std::vector<TBytes> vecOut;
        uint8_t aucBuffer[2048];
        int iLength = 0;
        while (kRaw.RecvFrom(aucBuffer, sizeof(aucBuffer), &iLength, 0, nullptr, 0))
            vecOut.emplace_back(aucBuffer, aucBuffer + iLength);
        return vecOut;
    }
    // The records of connection datagrams, walked by their lengths.
    static std::vector<CsTRecord> Records(const std::vector<TBytes>& vecDatagrams)
    {
        // The walk starts at 4 to skip the handle, so a datagram with nothing after it yields no
        // records. One or two bytes left at the end are too few for a length and a type and are
        // passed over.
        std::vector<CsTRecord> vecOut;
        for (const TBytes& v : vecDatagrams)
            for (size_t uAt = 4; uAt + 3 <= v.size();)
            {
                const uint32_t uLength = CsGet16(&v[uAt]);
                // A length below 3 could not cover its own header, and 0 would keep the loop in
                // place for ever. The break gives up this datagram only.
                if (uLength < 3 || uAt + uLength > v.size())
                {
                    ADD_FAILURE() << "bad record length " << uLength;
                    break;
                }
                vecOut.push_back({v[uAt + 2], TBytes(v.begin() + static_cast<long>(uAt),
                                                     v.begin() + static_cast<long>(uAt + uLength))});
                uAt += uLength;
            }
        return vecOut;
    }
    // A raw peer at 10.0.0.9 joined to the server at host 1; its handle at
    // the server.
    uint32_t RawJoin(TServer& kServer, CQSocket& kRaw)
    {
        // The answer is 23 bytes: 4 in front, a length, a type and four 32-bit values, of which
        // the result is at 7, the server's handle at 15 and the joiner's at 19. The clock need not
        // move, as the datagram can be read at once.
        SendRaw(kRaw, CsJoinDatagram(0x1234, 0x00070000, "raw"), 1);
        kServer.m_pServer->Poll();
        const std::vector<TBytes> vecAnswers = ReadRaw(kRaw);
        EXPECT_EQ(vecAnswers.size(), 1u);
        // The size is checked before the fixed offsets below are read.
        if (vecAnswers.size() != 1 || vecAnswers[0].size() != 23)
            return CS::NO_HANDLE;
        EXPECT_EQ(CsGet32(&vecAnswers[0][7]), 0u);           // accepted
        EXPECT_EQ(CsGet32(&vecAnswers[0][19]), 0x00070000u); // the joiner's handle back
        return CsGet32(&vecAnswers[0][15]);
    }

    // Declared first and so destroyed last, as m_pApp keeps a reference to it.
    std::unique_ptr<NetMemoryNetwork> m_pNetwork;
    std::unique_ptr<TestApp> m_pApp;
    CQAppServices* m_pPreviousApp = nullptr;
    std::vector<std::unique_ptr<TServer>> m_vecServers;
    std::vector<std::unique_ptr<CQSocket>> m_vecRaw;
    // Set from SetUp to TearDown only; OnEvent must not run outside that time.
    static inline ConnServerTest* s_pTest = nullptr;
};

TEST_F(ConnServerTest, ARequestTravelsInChunksOf492AndArrivesOnceInOrder)
{
    TServer& kA = AddServer(1);
    TServer& kB = AddServer(2);
    const uint32_t uHandle = Join(kA, 2);
    ASSERT_EQ(EventsOf(kA, CS::EVENT_JOIN_FINISHED).size(), 1u);
    ASSERT_EQ(kA.m_vecEvents[EventsOf(kA, CS::EVENT_JOIN_FINISHED)[0]].m_uResult, 0u);
    ASSERT_EQ(EventsOf(kB, CS::EVENT_JOIN_REQUEST).size(), 1u);

    // What travels: a raw socket takes the place of B's address.
    const TBytes vecData = CsPattern(1000, 3);
    // B gives up its callback and its socket, in that order before the socket is destroyed,
    // because the server holds a bare pointer to it. The address must be free before AddRaw(2)
    // binds it again. From here on only A is polled.
    kB.m_pServer->SetCallback(nullptr, 0);
    kB.m_pServer->SetSocket(nullptr);
    kB.m_pSocket.reset();
    CQSocket& kRaw = AddRaw(2);
    CS::TOutData* pData = CS::CreateOutData(vecData);
    ASSERT_NE(kA.m_pServer->SendRequest(uHandle, pData), CS::NO_HANDLE);
    // The test drops its own hold at once. The bytes are still sent by the Poll below, so the
    // server keeps the data for as long as it needs it.
    CS::ReleaseOutData(pData);
    kA.m_pServer->Poll();
    const std::vector<CsTRecord> vecRecords = Records(ReadRaw(kRaw));
    ASSERT_EQ(vecRecords.size(), 3u);
    // 1000 bytes split as 492 + 492 + 16; the last chunk carries just the rest.
    const uint32_t auSizes[3] = {492, 492, 16};
    for (uint32_t c = 0; c < 3; c++)
    {
        const TBytes& r = vecRecords[c].m_vecBytes;
        EXPECT_EQ(vecRecords[c].m_ucType, 1);
        ASSERT_EQ(r.size(), 16 + auSizes[c]);
        EXPECT_EQ(CsGet32(&r[4]), 0u);  // id
        EXPECT_EQ(CsGet16(&r[8]), c);   // chunk
        EXPECT_EQ(CsGet16(&r[10]), 3u); // count
        EXPECT_TRUE(std::equal(r.begin() + 16, r.end(), vecData.begin() + 492 * c));
    }
}

TEST_F(ConnServerTest, RequestsAreDeliveredInIdOrderOnceEachAndAcknowledgedAgainWhenRepeated)
{
    TServer& kServer = AddServer(1);
    kServer.m_uJoinAnswer = 0;
    CQSocket& kRaw = AddRaw(9);
    const uint32_t uHandle = RawJoin(kServer, kRaw);
    ASSERT_NE(uHandle, CS::NO_HANDLE);
    const TBytes vecFirst = CsPattern(1000, 1);
    const TBytes vecSecond = CsPattern(20, 2);
    // The end is capped at the request's size: chunk 2 runs from 984 to 1000, not to 1476.
    auto Chunk = [&](uint32_t c) {
        return TBytes(vecFirst.begin() + 492 * c, vecFirst.begin() + std::min<size_t>(1000, 492 * (c + 1)));
    };

    // Chunk 1 of request 0 is lost; request 1 arrives whole.
    SendRaw(kRaw, OnConnection(uHandle, {CsRequestChunk(0, 0, 3, Chunk(0))}), 1);
    SendRaw(kRaw, OnConnection(uHandle, {CsRequestChunk(0, 2, 3, Chunk(2))}), 1);
    SendRaw(kRaw, OnConnection(uHandle, {CsRequestChunk(1, 0, 1, vecSecond)}), 1);
    kServer.m_pServer->Poll();
    // Request 1 is complete but held back until request 0 is, while all three chunks are
    // acknowledged on arrival.
    EXPECT_TRUE(EventsOf(kServer, CS::EVENT_REQUEST).empty());
    std::vector<CsTRecord> vecAcks = Records(ReadRaw(kRaw));
    ASSERT_EQ(vecAcks.size(), 3u);
    for (const CsTRecord& r : vecAcks)
        EXPECT_EQ(r.m_ucType, 2);

    // Filling the gap releases both requests in a single Poll.
    SendRaw(kRaw, OnConnection(uHandle, {CsRequestChunk(0, 1, 3, Chunk(1))}), 1);
    kServer.m_pServer->Poll();
    const std::vector<size_t> vecDelivered = EventsOf(kServer, CS::EVENT_REQUEST);
    ASSERT_EQ(vecDelivered.size(), 2u);
    EXPECT_EQ(kServer.m_vecData[vecDelivered[0]], vecFirst);
    EXPECT_EQ(kServer.m_vecData[vecDelivered[1]], vecSecond);
    // Drops the acknowledgement of chunk 1, so that the count below covers the repeated chunk
    // alone.
    ReadRaw(kRaw);

    // A chunk of a delivered request again: acknowledged, not delivered.
    SendRaw(kRaw, OnConnection(uHandle, {CsRequestChunk(0, 2, 3, Chunk(2))}), 1);
    kServer.m_pServer->Poll();
    EXPECT_EQ(EventsOf(kServer, CS::EVENT_REQUEST).size(), 2u);
    vecAcks = Records(ReadRaw(kRaw));
    ASSERT_EQ(vecAcks.size(), 1u);
    EXPECT_EQ(vecAcks[0].m_ucType, 2);
    // An acknowledgement has the request id at byte 3 and the chunk at byte 7, right after the
    // length and type.
    EXPECT_EQ(CsGet32(&vecAcks[0].m_vecBytes[3]), 0u);
    EXPECT_EQ(CsGet16(&vecAcks[0].m_vecBytes[7]), 2u);

    // The same machine joining again gets the same connection.
    SendRaw(kRaw, CsJoinDatagram(0x1234, 0x00070000, "raw"), 1);
    kServer.m_pServer->Poll();
    const std::vector<TBytes> vecAnswers = ReadRaw(kRaw);
    ASSERT_EQ(vecAnswers.size(), 1u);
    EXPECT_EQ(CsGet32(&vecAnswers[0][15]), uHandle);
    EXPECT_EQ(kServer.m_pServer->GetConnectionCount(), 1u);
}

// The right handle is not enough: the sender's address must match the connection's too. The
// stranger gets no acknowledgement either.
TEST_F(ConnServerTest, RecordsFromAnotherAddressOnAConnectionAreIgnored)
{
    TServer& kServer = AddServer(1);
    CQSocket& kRaw = AddRaw(9);
    CQSocket& kStranger = AddRaw(8);
    const uint32_t uHandle = RawJoin(kServer, kRaw);
    SendRaw(kStranger, OnConnection(uHandle, {CsRequestChunk(0, 0, 1, CsPattern(10, 0))}), 1);
    kServer.m_pServer->Poll();
    EXPECT_TRUE(EventsOf(kServer, CS::EVENT_REQUEST).empty());
    EXPECT_TRUE(ReadRaw(kStranger).empty());
}

TEST_F(ConnServerTest, AssemblyIsLimitedInSizeAndInNumberAndWhatIsBeyondGoesUnacknowledged)
{
    TServer& kServer = AddServer(1);
    CQSocket& kRaw = AddRaw(9);
    const uint32_t uHandle = RawJoin(kServer, kRaw);
    const TBytes vecChunk = CsPattern(492, 5);

    // 134 chunks of 492 are more than 64 KiB; 133 are not.
    SendRaw(kRaw, OnConnection(uHandle, {CsRequestChunk(0, 0, 134, vecChunk)}), 1);
    kServer.m_pServer->Poll();
    // 134 * 492 is 65928, above 65536, and 133 * 492 is 65436. One chunk is sent in either case,
    // so the claimed count decides. The refused request takes no place, which leaves id 0 free for
    // the next try.
    EXPECT_TRUE(Records(ReadRaw(kRaw)).empty());
    SendRaw(kRaw, OnConnection(uHandle, {CsRequestChunk(0, 0, 133, vecChunk)}), 1);
    kServer.m_pServer->Poll();
    EXPECT_EQ(Records(ReadRaw(kRaw)).size(), 1u);

    // Eight requests in assembly at once; a ninth waits unacknowledged.
    for (uint32_t uId = 1; uId <= 8; uId++)
        SendRaw(kRaw, OnConnection(uHandle, {CsRequestChunk(uId, 0, 2, vecChunk)}), 1);
    kServer.m_pServer->Poll();
    const std::vector<CsTRecord> vecAcks = Records(ReadRaw(kRaw));
    // Request 0 from above is still in assembly, so ids 1 to 7 fill the eight places and id 8 is
    // the one left unanswered.
    ASSERT_EQ(vecAcks.size(), 7u);
    EXPECT_EQ(CsGet32(&vecAcks.back().m_vecBytes[3]), 7u);
}

TEST_F(ConnServerTest, ATooLargeRequestEndsWithError42AtTheSender)
{
    TServer& kA = AddServer(1);
    TServer& kB = AddServer(2);
    const uint32_t uHandle = Join(kA, 2);
    // 65537 bytes need 134 chunks, one more than the receiver takes. SendRequest still accepts
    // them; the receiver stays silent, and the sender gives up between 9 and 11 seconds later.
    CS::TOutData* pData = CS::CreateOutData(CsPattern(65537, 0));
    ASSERT_NE(kA.m_pServer->SendRequest(uHandle, pData), CS::NO_HANDLE);
    CS::ReleaseOutData(pData);
    Run(9000);
    EXPECT_TRUE(EventsOf(kA, CS::EVENT_REQUEST_FINISHED).empty());
    Run(2000);
    const std::vector<size_t> vecFinished = EventsOf(kA, CS::EVENT_REQUEST_FINISHED);
    ASSERT_EQ(vecFinished.size(), 1u);
    EXPECT_EQ(kA.m_vecEvents[vecFinished[0]].m_uError, 42u);
    EXPECT_TRUE(EventsOf(kB, CS::EVENT_REQUEST).empty());
}

TEST_F(ConnServerTest, ARequestWithAReplyComesBackWithTheReplysBytes)
{
    TServer& kA = AddServer(1);
    TServer& kB = AddServer(2);
    kB.m_iReplyWith = 1200; // three reply chunks of 489, 489 and 222
    const uint32_t uHandle = Join(kA, 2);
    const TBytes vecRequest = CsPattern(30, 4);
    CS::TOutData* pData = CS::CreateOutData(vecRequest);
    ASSERT_NE(kA.m_pServer->SendRequest(uHandle, pData, 1), CS::NO_HANDLE);
    CS::ReleaseOutData(pData);
    Run(100);
    const std::vector<size_t> vecFinished = EventsOf(kA, CS::EVENT_REQUEST_FINISHED);
    ASSERT_EQ(vecFinished.size(), 1u);
    EXPECT_EQ(kA.m_vecEvents[vecFinished[0]].m_uError, 0u);
    // The seed 99 is the one OnEvent uses for its replies.
    EXPECT_EQ(kA.m_vecData[vecFinished[0]], CsPattern(1200, 99));

    // Without a reply inside the call a mode-1 request is answered with error 3.
    kB.m_iReplyWith = -1;
    pData = CS::CreateOutData(vecRequest);
    ASSERT_NE(kA.m_pServer->SendRequest(uHandle, pData, 1), CS::NO_HANDLE);
    CS::ReleaseOutData(pData);
    Run(100);
    // The count includes the first request's event, so the new one is at index 1.
    ASSERT_EQ(EventsOf(kA, CS::EVENT_REQUEST_FINISHED).size(), 2u);
    EXPECT_EQ(kA.m_vecEvents[EventsOf(kA, CS::EVENT_REQUEST_FINISHED)[1]].m_uError, 3u);
}

TEST_F(ConnServerTest, QueriesAreAnsweredByOtherServersOnly)
{
    TServer& kA = AddServer(1, "Ann");
    TServer& kB = AddServer(2, "Bo");
    kA.m_pServer->BroadcastQuery(PORT);
    // The clock moves before B answers, so A sees the answer 40 ms after its query. B must be
    // polled before A, or there would be no answer for A to read.
    m_pNetwork->Advance(40);
    kB.m_pServer->Poll();
    kA.m_pServer->Poll();
    const std::vector<size_t> vecFound = EventsOf(kA, CS::EVENT_SERVER_FOUND);
    ASSERT_EQ(vecFound.size(), 1u);
    const CS::TServerEvent& k = kA.m_vecEvents[vecFound[0]];
    EXPECT_STREQ(k.m_szName, "Bo");
    EXPECT_EQ(k.m_uServerId, kB.m_pServer->GetServerId());
    EXPECT_EQ(k.m_uPing, 20u); // half of the 40 ms since the query left
    EXPECT_TRUE(EventsOf(kB, CS::EVENT_SERVER_FOUND).empty());
}

TEST_F(ConnServerTest, AJoinNobodyAnswersEndsAfterTenJoinsAboutTenSecondsLater)
{
    TServer& kA = AddServer(1);
    // Bound so that the joins arrive somewhere and can be counted at the end, but it never
    // answers.
    CQSocket& kSilent = AddRaw(5);
    const uint32_t uHandle = kA.m_pServer->CreateConnection();
    const CQIPAddress kTo = AddressOf(5);
    kA.m_pServer->SetAddress(uHandle, &kTo);
    kA.m_pServer->Connect(uHandle);
    Run(9500);
    EXPECT_TRUE(EventsOf(kA, CS::EVENT_JOIN_FINISHED).empty());
    Run(1000);
    const std::vector<size_t> vecFinished = EventsOf(kA, CS::EVENT_JOIN_FINISHED);
    ASSERT_EQ(vecFinished.size(), 1u);
    EXPECT_EQ(kA.m_vecEvents[vecFinished[0]].m_uResult, 6u);
    EXPECT_EQ(ReadRaw(kSilent).size(), 10u);
}

TEST_F(ConnServerTest, AVanishedPeerEndsTheConnectionAfterTenSecondsOfSilence)
{
    TServer& kServer = AddServer(1);
    CQSocket& kRaw = AddRaw(9);
    const uint32_t uHandle = RawJoin(kServer, kRaw);
    ASSERT_NE(uHandle, CS::NO_HANDLE);
    // A hundred steps of 100 ms make exactly 10000 ms of silence, which the connection survives;
    // one more millisecond ends it. The limit must be exceeded, not just reached.
    for (uint32_t t = 0; t < 10000; t += 100)
    {
        m_pNetwork->Advance(100);
        kServer.m_pServer->Poll();
    }
    EXPECT_TRUE(EventsOf(kServer, CS::EVENT_CONNECTION_ENDED).empty());
    m_pNetwork->Advance(1);
    kServer.m_pServer->Poll();
    const std::vector<size_t> vecEnded = EventsOf(kServer, CS::EVENT_CONNECTION_ENDED);
    ASSERT_EQ(vecEnded.size(), 1u);
    EXPECT_EQ(kServer.m_vecEvents[vecEnded[0]].m_uReason, 6u);
    EXPECT_EQ(kServer.m_pServer->GetConnectionCount(), 0u);
}

TEST_F(ConnServerTest, ADisconnectClosesBothEndsAndTheyAreRemovedAfterTheLinger)
{
    TServer& kA = AddServer(1);
    TServer& kB = AddServer(2);
    const uint32_t uHandle = Join(kA, 2);
    CS::TOutData* pData = CS::CreateOutData(CsPattern(600, 8));
    kA.m_pServer->SendRequest(uHandle, pData);
    CS::ReleaseOutData(pData);
    // Called while the request is still unsent, yet B receives the request before the connection
    // closes.
    kA.m_pServer->Disconnect(uHandle);
    Run(200);
    ASSERT_EQ(EventsOf(kB, CS::EVENT_REQUEST).size(), 1u);
    for (TServer* p : {&kA, &kB})
    {
        const std::vector<size_t> vecEnded = EventsOf(*p, CS::EVENT_CONNECTION_ENDED);
        ASSERT_EQ(vecEnded.size(), 1u);
        EXPECT_EQ(p->m_vecEvents[vecEnded[0]].m_uReason, 0u);
        // The end is reported at once, but the connection is still counted while it lingers. A
        // connection lost to silence, in the test above, is gone immediately.
        EXPECT_EQ(p->m_pServer->GetConnectionCount(), 1u);
    }
    Run(10000);
    EXPECT_EQ(kA.m_pServer->GetConnectionCount(), 0u);
    EXPECT_EQ(kB.m_pServer->GetConnectionCount(), 0u);
}

TEST_F(ConnServerTest, UnderLossEveryRequestArrivesOnceInOrder)
{
    TServer& kA = AddServer(1);
    TServer& kB = AddServer(2);
    const uint32_t uHandle = Join(kA, 2);
    // The join is done before the faults are switched on, so the test depends on the requests
    // alone.
    ASSERT_EQ(EventsOf(kB, CS::EVENT_JOIN_REQUEST).size(), 1u);
    NetFaults kFaults;
    kFaults.m_uSeed = 11;
    kFaults.m_uLossPpm = 100000;
    kFaults.m_uDuplicatePpm = 20000;
    kFaults.m_uReorderPpm = 20000;
    NetSetFaults(kFaults);
    std::vector<TBytes> vecSent;
    for (uint8_t i = 0; i < 20; i++)
    {
        // Lengths run from 100 to 1943 bytes, so from one chunk to four, and each request has its
        // own length and seed.
        vecSent.push_back(CsPattern(100u + 97u * i, i));
        CS::TOutData* pData = CS::CreateOutData(vecSent.back());
        ASSERT_NE(kA.m_pServer->SendRequest(uHandle, pData), CS::NO_HANDLE);
        CS::ReleaseOutData(pData);
    }
    Run(8000);
    std::vector<TBytes> vecArrived;
    for (size_t i : EventsOf(kB, CS::EVENT_REQUEST))
        vecArrived.push_back(kB.m_vecData[i]);
    // Comparing the whole lists checks number, order and bytes together; a request lost, doubled
    // or out of place would fail here.
    EXPECT_EQ(vecArrived, vecSent);
}
} // namespace
