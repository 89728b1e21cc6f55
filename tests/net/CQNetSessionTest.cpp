// The datagram session on the in-memory network; the clock starts 5,000 ms
// before it wraps, so every test crosses 2^32 at some point.
#include <gtest/gtest.h>

#include <deque>

#include "tests/net/NetSessionFixture.h"

namespace
{
using R = NetRecords;
constexpr uint32_t SID = 0x51AD0C42u;

// The same length and seed give the same bytes. Bits 16 to 23 of the generator are used because
// its lowest bits repeat after a very short period.
std::vector<uint8_t> Bytes(uint32_t uLength, uint32_t uSeed)
{
    std::vector<uint8_t> v(uLength);
    for (uint32_t i = 0; i < uLength; i++)
    {
        uSeed = uSeed * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(uSeed >> 16);
    }
    return v;
}

// The data records among datagrams, by their sequence field.
int CountData(const std::vector<std::vector<uint8_t>>& vecDatagrams, uint32_t uSeq)
{
    // Looks at the first record of each datagram. Byte 4 holds the type, 1 for data, and the
    // sequence starts at byte 9. A data header takes 21 bytes, so the size is tested before these
    // fields are read.
    int iCount = 0;
    for (const auto& v : vecDatagrams)
        if (v.size() >= 21 && v[4] == 1 && R::Get32(&v[9]) == uSeq)
            iCount++;
    return iCount;
}

int CountType(const std::vector<std::vector<uint8_t>>& vecDatagrams, uint8_t ucType)
{
    // Nine bytes are the header that the record types share. The tests count type 2 for
    // acknowledgements, 3 for disconnects and 5 for keep-alives.
    int iCount = 0;
    for (const auto& v : vecDatagrams)
        if (v.size() >= 9 && v[4] == ucType)
            iCount++;
    return iCount;
}

bool ReceiveOne(CQNetSession& kSession, int iSlot, std::vector<uint8_t>& rvecOut, int* piKind = nullptr,
                uint16_t* puChannel = nullptr)
{
    uint8_t* pData = nullptr;
    uint32_t uLength = 0;
    if (!kSession.Receive(iSlot, &pData, &uLength, piKind, puChannel))
        return false;
    // The bytes are copied before the buffer goes back to the session through FreeData. On failure
    // rvecOut keeps its old content, and the session's error tells why nothing came.
    rvecOut.assign(pData, pData + uLength);
    kSession.FreeData(pData);
    return true;
}
} // namespace

class CQNetSessionTest : public NetSessionFixture
{
};

TEST_F(CQNetSessionTest, MessagesAreCutIntoFragmentsOf1024Bytes)
{
    CQNetSession& kSession = AddSession(0);
    const CQIPAddress kPeer = AddressOf(1);
    ASSERT_TRUE(kSession.AddPeer(1, &kPeer, false));
    const struct
    {
        uint32_t m_uLength;
        // Expected record lengths, each 21 bytes of header plus the payload. 1,025 bytes split
        // into 1,024 + 1, giving 1045 and 22; 3,000 split into 1,024 + 1,024 + 952, giving 1045,
        // 1045 and 973.
        std::vector<uint32_t> m_vecRecords;
    } akCases[] = {{1, {22}}, {1024, {1045}}, {1025, {1045, 22}}, {2048, {1045, 1045}}, {3000, {1045, 1045, 973}}};
    for (const auto& kCase : akCases)
    {
        const std::vector<uint8_t> vecData = Bytes(kCase.m_uLength, kCase.m_uLength);
        ASSERT_TRUE(kSession.Send(1, vecData.data(), kCase.m_uLength, 1, 0xFFFF));
        // No Poll has run yet, so the records can be examined in the queue as Send cut them.
        const auto& lstQueue = kSession.GetPeer(1)->m_lstQueue;
        ASSERT_EQ(lstQueue.size(), kCase.m_vecRecords.size()) << kCase.m_uLength;
        size_t i = 0;
        for (const auto& kEntry : lstQueue)
        {
            const uint8_t* p = kEntry.m_pPacket->m_aucData;
            EXPECT_EQ(kEntry.m_pPacket->m_uLength, kCase.m_vecRecords[i]);
            // The length is repeated inside the record at byte 7, followed by the fragment's index
            // at byte 13 and the number of fragments at byte 15.
            EXPECT_EQ(R::Get16(p + 7), kCase.m_vecRecords[i]);
            EXPECT_EQ(R::Get16(p + 13), i);
            EXPECT_EQ(R::Get16(p + 15), kCase.m_vecRecords.size());
            i++;
        }
        // Removing the peer discards its queue, so the next case counts its own records and
        // nothing left over.
        kSession.RemovePeer(1);
        kSession.AddPeer(1, &kPeer, false);
    }
}

TEST_F(CQNetSessionTest, SendArgumentsAndDestinations)
{
    CQNetSession& kSession = AddSession(5);
    const CQIPAddress kA = AddressOf(0), kB = AddressOf(3);
    kSession.AddPeer(0, &kA, false);
    kSession.AddPeer(3, &kB, false);
    const uint8_t aucData[4] = {1, 2, 3, 4};
    // To every peer with only slots 0 and 3 occupied: both get it, the free
    // slots set error 1, and the send succeeds.
    EXPECT_TRUE(kSession.Send(-1, aucData, 4, 1, 0xFFFF));
    EXPECT_EQ(kSession.GetError(), 1);
    EXPECT_EQ(kSession.GetPeer(0)->m_lstQueue.size(), 1u);
    EXPECT_EQ(kSession.GetPeer(3)->m_lstQueue.size(), 1u);
    // Sequences start at 1, so after one message the next is 2.
    EXPECT_EQ(kSession.GetPeer(0)->m_uNextSeq, 2u);

    // Each row breaks one rule: a slot past the last, a negative slot other than -1, no data, no
    // length, an unknown kind, a latest-only channel above 255, an unreliable channel below 256
    // and a slot without a peer.
    const struct
    {
        int m_iSlot;
        const void* m_pData;
        uint32_t m_uLength;
        int m_iKind;
        uint16_t m_uChannel;
        int32_t m_iError;
    } akRefused[] = {
        {8, aucData, 4, 1, 0xFFFF, 1}, {-2, aucData, 4, 1, 0xFFFF, 1}, {0, nullptr, 4, 1, 0xFFFF, 1},
        {0, aucData, 0, 1, 0xFFFF, 1}, {0, aucData, 4, 3, 0xFFFF, 1},  {0, aucData, 4, 2, 256, 1},
        // Kind 0 below channel 256 would be read as kind 2 and never freed.
        {0, aucData, 4, 0, 255, 1},    {1, aucData, 4, 1, 0xFFFF, 1},
    };
    for (const auto& k : akRefused)
    {
        EXPECT_FALSE(kSession.Send(k.m_iSlot, k.m_pData, k.m_uLength, k.m_iKind, k.m_uChannel)) << k.m_iSlot;
        EXPECT_EQ(kSession.GetError(), k.m_iError);
    }
    // A peer being closed takes no new data and answers with error 2, unlike the free slot above,
    // which gives error 1.
    kSession.Disconnect(3);
    EXPECT_FALSE(kSession.Send(3, aucData, 4, 1, 0xFFFF));
    EXPECT_EQ(kSession.GetError(), 2);
    // Inactive, the session refuses everything with error 4. GetLatency can show this through the
    // error alone, as its 0 might also be a real value.
    kSession.SetActive(false);
    EXPECT_FALSE(kSession.Send(0, aucData, 4, 1, 0xFFFF));
    EXPECT_EQ(kSession.GetError(), 4);
    EXPECT_FALSE(kSession.Poll());
    EXPECT_EQ(kSession.GetLatency(0), 0);
    EXPECT_EQ(kSession.GetError(), 4);
}

TEST_F(CQNetSessionTest, DeliveredRetransmissionIsAcknowledgedNotDelivered)
{
    CQNetSession& kSession = AddSession(0);
    CQSocket& kRaw = AddRaw(1);
    const CQIPAddress kPeer = AddressOf(1);
    kSession.AddPeer(1, &kPeer, false);
    // After the id come sender, receiver, sequence, fragment index, fragment count, channel,
    // channel sequence and payload. So this is message 1 from slot 1 to slot 0, whole in one
    // fragment.
    const auto vecRecord = R::Data(SID, 1, 0, 1, 0, 1, 0xFFFF, 0, {7, 8, 9});
    SendRaw(kRaw, vecRecord, 0);
    EXPECT_TRUE(kSession.Poll());
    std::vector<uint8_t> vecOut;
    int iKind = -1;
    uint16_t uChannel = 0;
    ASSERT_TRUE(ReceiveOne(kSession, 1, vecOut, &iKind, &uChannel));
    EXPECT_EQ(vecOut, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(iKind, 1);
    EXPECT_EQ(uChannel, 0xFFFF);
    auto vecAcks = ReadRaw(kRaw);
    ASSERT_EQ(vecAcks.size(), 1u);
    EXPECT_EQ(vecAcks[0], R::Ack(SID, 0, 1, 1, 0xFFFF, 0, 0));
    // The acknowledgement was lost: the record comes again.
    m_pNetwork->Advance(300);
    SendRaw(kRaw, vecRecord, 0);
    // Poll returns false because the repeat completed no message, although a datagram was read and
    // answered. Error 3 then means that nothing is waiting.
    EXPECT_FALSE(kSession.Poll());
    EXPECT_FALSE(ReceiveOne(kSession, 1, vecOut));
    EXPECT_EQ(kSession.GetError(), 3);
    // The repeat has to be acknowledged again. The sender cannot know that the first answer was
    // lost and would go on resending.
    vecAcks = ReadRaw(kRaw);
    ASSERT_EQ(vecAcks.size(), 1u);
    EXPECT_EQ(vecAcks[0], R::Ack(SID, 0, 1, 1, 0xFFFF, 0, 0));
}

TEST_F(CQNetSessionTest, OutOfOrderCompletionIsDeliveredInOrder)
{
    CQNetSession& kSession = AddSession(0);
    CQSocket& kRaw = AddRaw(1);
    const CQIPAddress kPeer = AddressOf(1);
    kSession.AddPeer(1, &kPeer, false);
    // Message 2 (one fragment) completes before message 1 (two fragments).
    SendRaw(kRaw, R::Data(SID, 1, 0, 2, 0, 1, 0xFFFF, 0, {2}), 0);
    // The second half of message 1 arrives first, so neither the message nor its fragments come in
    // order.
    SendRaw(kRaw, R::Data(SID, 1, 0, 1, 1, 2, 0xFFFF, 0, {12}), 0);
    // True here means that a message was completed, not that one can be received: message 2 is
    // whole but has to wait for message 1.
    EXPECT_TRUE(kSession.Poll());
    std::vector<uint8_t> vecOut;
    EXPECT_FALSE(ReceiveOne(kSession, 1, vecOut));
    EXPECT_EQ(kSession.GetError(), 3);
    EXPECT_EQ(kSession.GetStatistics().m_uOutOfOrder, 1u);
    SendRaw(kRaw, R::Data(SID, 1, 0, 1, 0, 2, 0xFFFF, 0, {11}), 0);
    kSession.Poll();
    ASSERT_TRUE(ReceiveOne(kSession, 1, vecOut));
    // The fragments are joined by index, so 11 comes before 12 although 12 arrived first. Message
    // 2 follows at once, now that the gap is closed.
    EXPECT_EQ(vecOut, (std::vector<uint8_t>{11, 12}));
    ASSERT_TRUE(ReceiveOne(kSession, 1, vecOut));
    EXPECT_EQ(vecOut, (std::vector<uint8_t>{2}));
    // Each of the three fragments gets its own acknowledgement, whether or not its message is
    // complete.
    EXPECT_EQ(CountType(ReadRaw(kRaw), 2), 3);
    // A fragment whose count differs from its message's, or whose index is
    // past it, is dropped without an acknowledgement.
    SendRaw(kRaw, R::Data(SID, 1, 0, 3, 0, 2, 0xFFFF, 0, {1}), 0);
    SendRaw(kRaw, R::Data(SID, 1, 0, 3, 1, 3, 0xFFFF, 0, {1}), 0);
    SendRaw(kRaw, R::Data(SID, 1, 0, 3, 2, 2, 0xFFFF, 0, {1}), 0);
    SendRaw(kRaw, R::Data(SID, 1, 0, 4, 0, 0, 0xFFFF, 0, {1}), 0);
    kSession.Poll();
    // The one answer is for fragment 0 of message 3. The others claim a count of 3 where 2 was
    // given, index 2 of 2, and a count of zero.
    EXPECT_EQ(CountType(ReadRaw(kRaw), 2), 1);
}

TEST_F(CQNetSessionTest, ResendsWait300Then600Then900ThenTheLongestInterval)
{
    // This one starts 1,000 ms before the wrap.
    m_pNetwork->SetNow(0xFFFFFFFFu - 999u);
    CQNetSession& kSession = AddSession(0);
    CQSocket& kRaw = AddRaw(1);
    const CQIPAddress kPeer = AddressOf(1);
    kSession.AddPeer(1, &kPeer, false);
    const uint8_t aucData[3] = {1, 2, 3};
    const uint32_t uStart = m_pNetwork->NowMs();
    ASSERT_TRUE(kSession.Send(1, aucData, 3, 1, 0xFFFF));
    std::vector<uint32_t> vecTimes;
    // Steps of one millisecond make the recorded times exact. They are unsigned differences from
    // the start, so they stay right when the clock wraps.
    for (uint32_t t = 0; t <= 4000; t++)
    {
        kSession.Poll();
        for (const auto& v : ReadRaw(kRaw))
            if (v[4] == 1)
                vecTimes.push_back(m_pNetwork->NowMs() - uStart);
        m_pNetwork->Advance(1);
    }
    // The waits between sends are 300, 600 and 900 ms and then 1,000 each: 0 + 300 = 300, + 600 =
    // 900, + 900 = 1800, + 1000 = 2800 and 3800. Six sends are one first send and five resends.
    EXPECT_EQ(vecTimes, (std::vector<uint32_t>{0, 300, 900, 1800, 2800, 3800}));
    EXPECT_EQ(kSession.GetStatistics().m_uResends, 5u);
}

TEST_F(CQNetSessionTest, EntriesBehindTheHeadGoAtMostTwice)
{
    CQNetSession& kSession = AddSession(0);
    CQSocket& kRaw = AddRaw(1);
    const CQIPAddress kPeer = AddressOf(1);
    kSession.AddPeer(1, &kPeer, false);
    const uint8_t aucData[1] = {9};
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(kSession.Send(1, aucData, 1, 1, 0xFFFF));
    std::vector<std::vector<uint8_t>> vecAll;
    for (int t = 0; t < 6000; t++)
    {
        kSession.Poll();
        for (auto& v : ReadRaw(kRaw))
            vecAll.push_back(v);
        m_pNetwork->Advance(1);
    }
    // The first message holds up delivery of those behind it, so it alone keeps being resent.
    // Messages 2 and 3 stop after their second send, which keeps a dead link from being flooded
    // with the whole queue.
    EXPECT_GE(CountData(vecAll, 1), 7);
    EXPECT_EQ(CountData(vecAll, 2), 2);
    EXPECT_EQ(CountData(vecAll, 3), 2);
    // Once the head is acknowledged the next one moves up and goes again.
    SendRaw(kRaw, R::Ack(SID, 1, 0, 1, 0xFFFF, 0, 0), 0);
    // Cleared so that the counts below cover just the time after the acknowledgement of message 1.
    vecAll.clear();
    for (int t = 0; t < 2000; t++)
    {
        kSession.Poll();
        for (auto& v : ReadRaw(kRaw))
            vecAll.push_back(v);
        m_pNetwork->Advance(1);
    }
    EXPECT_EQ(CountData(vecAll, 1), 0);
    // Message 2 is now the head and may go again despite its two earlier sends. Message 3 has used
    // up its two and keeps waiting, so two entries remain queued.
    EXPECT_GE(CountData(vecAll, 2), 1);
    EXPECT_EQ(CountData(vecAll, 3), 0);
    EXPECT_EQ(kSession.GetPeer(1)->m_lstQueue.size(), 2u);
}

TEST_F(CQNetSessionTest, SilentTimedPeerIsRemovedAfterTheTimeOut)
{
    CQNetSession& kSession = AddSession(0);
    CQSocket& kRaw = AddRaw(1);
    const CQIPAddress kPeer = AddressOf(1);
    kSession.AddPeer(1, &kPeer, false);
    ASSERT_TRUE(kSession.SetPeerTimed(1, true));
    // 100 rounds of 100 ms end at exactly 10,000 ms of silence, where the peer still stands. One
    // millisecond more removes it.
    for (int i = 0; i < 100; i++)
    {
        kSession.Poll();
        m_pNetwork->Advance(100);
    }
    kSession.Poll();
    EXPECT_TRUE(kSession.HasPeer(1));
    // Keep-alives went out about once a second while it waited.
    const int iKeepAlives = CountType(ReadRaw(kRaw), 5);
    // At one a second, ten seconds hold about ten keep-alives; the first or last may fall just
    // outside the span.
    EXPECT_GE(iKeepAlives, 9);
    EXPECT_LE(iKeepAlives, 10);
    m_pNetwork->Advance(1);
    kSession.Poll();
    EXPECT_FALSE(kSession.HasPeer(1));
    // The slot then counts as closed, and the address that was stored for it is no longer given
    // out.
    EXPECT_EQ(kSession.GetPeerAddress(1), nullptr);
    EXPECT_EQ(kSession.GetError(), 2);
    EXPECT_TRUE(kSession.IsClosed(1));
}

TEST_F(CQNetSessionTest, OneRecordTwiceInAPollIsAcknowledgedOnce)
{
    CQNetSession& kSession = AddSession(0);
    CQSocket& kRaw = AddRaw(1);
    const CQIPAddress kPeer = AddressOf(1);
    kSession.AddPeer(1, &kPeer, false);
    // One fragment of two, so the message stays incomplete and the copies below all meet the same
    // unfinished state.
    const auto vecRecord = R::Data(SID, 1, 0, 1, 0, 2, 0xFFFF, 0, {1});
    SendRaw(kRaw, vecRecord, 0);
    SendRaw(kRaw, vecRecord, 0);
    // Two records in one datagram count as well.
    std::vector<uint8_t> vecTwo = vecRecord;
    vecTwo.insert(vecTwo.end(), vecRecord.begin(), vecRecord.end());
    SendRaw(kRaw, vecTwo, 0);
    kSession.Poll();
    // Four copies came in this Poll, two alone and two in one datagram, and they share a single
    // acknowledgement.
    EXPECT_EQ(CountType(ReadRaw(kRaw), 2), 1);
    // The memory lasts one Poll.
    SendRaw(kRaw, vecRecord, 0);
    // A copy in a later Poll may mean that the acknowledgement was lost, so it has to be answered
    // anew.
    kSession.Poll();
    EXPECT_EQ(CountType(ReadRaw(kRaw), 2), 1);
}

TEST_F(CQNetSessionTest, ClosedFiveSecondsAfterDisconnectWithoutAnAnswer)
{
    CQNetSession& kSession = AddSession(0);
    CQSocket& kRaw = AddRaw(1);
    const CQIPAddress kPeer = AddressOf(1);
    kSession.AddPeer(1, &kPeer, false);
    kSession.Disconnect(1);
    // Disconnect only marks the peer for closing; the disconnect record leaves with the next Poll.
    kSession.Poll();
    EXPECT_EQ(CountType(ReadRaw(kRaw), 3), 1);
    EXPECT_FALSE(kSession.IsClosed(1));
    // No Poll runs between these checks, so IsClosed works out the elapsed time itself. At 5,000
    // ms the peer is still open and at 5,001 it is closed.
    m_pNetwork->Advance(5000);
    EXPECT_FALSE(kSession.IsClosed(1));
    m_pNetwork->Advance(1);
    EXPECT_TRUE(kSession.IsClosed(1));
    // Slot -1 asks about all peers together. Slot 8 does not exist, so the answer is false and
    // error 1 tells it apart from a peer that is still open.
    EXPECT_TRUE(kSession.IsClosed(-1));
    EXPECT_FALSE(kSession.IsClosed(8));
    EXPECT_EQ(kSession.GetError(), 1);
}

TEST_F(CQNetSessionTest, OrderlyCloseRunsBothWays)
{
    CQNetSession& kA = AddSession(0);
    CQNetSession& kB = AddSession(1);
    Connect();
    const uint8_t aucData[2] = {4, 5};
    ASSERT_TRUE(kA.Send(1, aucData, 2, 1, 0xFFFF));
    // Called before any Poll has sent the message. What was queued earlier must still arrive, so
    // the close has to wait behind it.
    kA.Disconnect(1);
    Run(50);
    std::vector<uint8_t> vecOut;
    ASSERT_TRUE(ReceiveOne(kB, 0, vecOut));
    EXPECT_EQ(vecOut, (std::vector<uint8_t>{4, 5}));
    Run(1000);
    EXPECT_TRUE(kA.IsClosed(1));
    // Only one side called Disconnect, yet the other ends up closed as well.
    EXPECT_TRUE(kB.IsClosed(0));
    EXPECT_EQ(kA.GetPeer(1)->m_ucLocalClose, 3);
    EXPECT_EQ(kA.GetPeer(1)->m_ucRemoteClose, 2);
    EXPECT_FALSE(ReceiveOne(kB, 0, vecOut));
    // Error 2 rather than 3: a caller can tell that no more will come, not just that nothing is
    // waiting now.
    EXPECT_EQ(kB.GetError(), 2);
    EXPECT_TRUE(kA.IsSendQueueEmpty(1));
}

TEST_F(CQNetSessionTest, RecordsFromAForeignAddressAreIgnored)
{
    CQNetSession& kSession = AddSession(0);
    CQSocket& kRaw = AddRaw(1);
    CQSocket& kStranger = AddRaw(6);
    // The same host with another port is as foreign as another host, because a peer is matched by
    // its whole address.
    CQSocket& kOtherPort = AddRaw(1, 6001);
    const CQIPAddress kPeer = AddressOf(1);
    kSession.AddPeer(1, &kPeer, false);
    // Moves the clock away from the moment the peer was added, so that a receive time wrongly
    // renewed below would show.
    m_pNetwork->Advance(50);
    const uint32_t uHeard = kSession.GetLastReceiveTime(1);
    const auto vecRecord = R::Data(SID, 1, 0, 1, 0, 1, 0xFFFF, 0, {1});
    SendRaw(kStranger, vecRecord, 0);
    SendRaw(kOtherPort, vecRecord, 0);
    EXPECT_FALSE(kSession.Poll());
    // If foreign records renewed this time, a peer that had gone silent would never time out.
    EXPECT_EQ(kSession.GetLastReceiveTime(1), uHeard);
    EXPECT_TRUE(ReadRaw(kStranger).empty());
    EXPECT_TRUE(ReadRaw(kOtherPort).empty());
    // Other ids, receivers, types and lengths are dropped as well.
    const std::vector<uint8_t> akBad[] = {
        R::Data(SID + 1, 1, 0, 1, 0, 1, 0xFFFF, 0, {1}), R::Data(SID, 1, 2, 1, 0, 1, 0xFFFF, 0, {1}),
        R::Data(SID, 7, 0, 1, 0, 1, 0xFFFF, 0, {1}),     R::Header(SID, 6, 1, 0, 9),
        R::Header(SID, 1, 1, 0, 40),                     R::Header(SID, 1, 1, 0, 8),
        R::Header(SID, 2, 1, 0, 9),
    };
    // Wrong in turn are the session id, the receiver, the sender for this address and the type.
    // Then come a length beyond the datagram, one below the header and an acknowledgement without
    // its body.
    for (const auto& v : akBad)
        SendRaw(kRaw, v, 0);
    EXPECT_FALSE(kSession.Poll());
    EXPECT_TRUE(ReadRaw(kRaw).empty());
    // The proper record from the right address is still new to the session, so none of the refused
    // ones used up sequence 1.
    SendRaw(kRaw, vecRecord, 0);
    EXPECT_TRUE(kSession.Poll());
    EXPECT_EQ(CountType(ReadRaw(kRaw), 2), 1);
}

TEST_F(CQNetSessionTest, MessageCompletesAcrossTheClockWrap)
{
    m_pNetwork->SetNow(0xFFFFFFFFu - 99u);
    CQNetSession& kA = AddSession(0);
    CQNetSession& kB = AddSession(1);
    Connect(true);
    // Fragment 1 of three is lost on its first journey; it comes again after
    // the clock has wrapped.
    NetFaults kFaults;
    kFaults.m_iPartitions = 1;
    kFaults.m_akPartitions[0] = *static_cast<const NetSockAddr*>(AddressOf(1).GetSockAddr());
    const std::vector<uint8_t> vecData = Bytes(2500, 3);
    // 2,500 bytes make three fragments of 1,024, 1,024 and 452 bytes.
    ASSERT_TRUE(kA.Send(1, vecData.data(), 2500, 1, 0xFFFF));
    kB.Poll();
    CQSocket* pSocket = kA.GetSocket();
    (void)pSocket;
    NetSetFaults(kFaults);
    // The faults cover this one Poll, so what it sends towards slot 1 is lost and has to be made
    // good by resends. The Poll of kB below confirms that no message was completed.
    kA.Poll();
    NetSetFaults(NetFaults());
    EXPECT_FALSE(kB.Poll());
    Run(1000, 10);
    // The clock started 100 ms before its wrap, so a small value now proves that it has passed
    // zero.
    EXPECT_LT(m_pNetwork->NowMs(), 0x10000000u);
    std::vector<uint8_t> vecOut;
    ASSERT_TRUE(ReceiveOne(kB, 0, vecOut));
    EXPECT_EQ(vecOut, vecData);
    EXPECT_TRUE(kA.IsSendQueueEmpty(1));
    // A time difference misread at the wrap would look like a very long silence and remove the
    // peers.
    EXPECT_TRUE(kA.HasPeer(1));
    EXPECT_TRUE(kB.HasPeer(0));
}

TEST_F(CQNetSessionTest, LatestOnlyKeepsTheNewestOfAChannel)
{
    CQNetSession& kSession = AddSession(0);
    CQSocket& kRaw = AddRaw(1);
    const CQIPAddress kPeer = AddressOf(1);
    kSession.AddPeer(1, &kPeer, false);
    std::vector<uint8_t> vecOut;
    int iKind = -1;
    uint16_t uChannel = 0;
    // Channel 5, sequence 3: delivered, which moves the channel on.
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 0, 1, 5, 3, {30}), 0);
    kSession.Poll();
    ASSERT_TRUE(ReceiveOne(kSession, 1, vecOut, &iKind, &uChannel));
    EXPECT_EQ(vecOut, (std::vector<uint8_t>{30}));
    // Sequence 0xFFFFFFFF marks a record outside the reliable order, and the channel then decides
    // the kind: below 256 it is latest-only, kind 2, and from 256 on unreliable, kind 0.
    EXPECT_EQ(iKind, 2);
    EXPECT_EQ(uChannel, 5);
    EXPECT_EQ(CountType(ReadRaw(kRaw), 2), 1);
    // Sequences 3 and 2 are not newer: acknowledged, not delivered; 0 is
    // never taken.
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 0, 1, 5, 3, {31}), 0);
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 0, 1, 5, 2, {32}), 0);
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 0, 1, 5, 0, {33}), 0);
    kSession.Poll();
    EXPECT_FALSE(ReceiveOne(kSession, 1, vecOut));
    // The two answers are for sequences 3 and 2. Old records are acknowledged although they are
    // dropped, or the sender would keep resending them.
    EXPECT_EQ(CountType(ReadRaw(kRaw), 2), 2);
    // Sequence 4 waits for its second fragment when 6 arrives: 4 is given up.
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 0, 2, 5, 4, {40}), 0);
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 1, 2, 5, 6, {61}), 0);
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 1, 2, 5, 4, {41}), 0);
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 0, 2, 5, 6, {60}), 0);
    kSession.Poll();
    // Sequence 6 is complete although its fragments came in reverse. The late half of 4 neither
    // revived that message nor mixed with 6.
    ASSERT_TRUE(ReceiveOne(kSession, 1, vecOut));
    EXPECT_EQ(vecOut, (std::vector<uint8_t>{60, 61}));
    EXPECT_FALSE(ReceiveOne(kSession, 1, vecOut));
    // The abandoned sequence 4 must not stay behind in the list, where it would wait for ever.
    EXPECT_EQ(kSession.GetPeer(1)->m_lstIncoming.size(), 0u);
    // The 16-bit sequence wraps in serial order: 2 after 65535 is newer.
    for (uint32_t uSeq : {20000u, 40000u, 60000u, 65535u})
    {
        // Each step is less than half the 16-bit range, 32,768, so each sequence counts as newer
        // than the last. From 65535 to 2 the distance is 3 once the counter wraps.
        SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 0, 1, 7, uSeq, {1}), 0);
        kSession.Poll();
        ASSERT_TRUE(ReceiveOne(kSession, 1, vecOut)) << uSeq;
    }
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 0, 1, 7, 2, {2}), 0);
    kSession.Poll();
    ASSERT_TRUE(ReceiveOne(kSession, 1, vecOut));
    EXPECT_EQ(vecOut, (std::vector<uint8_t>{2}));
    // Unreliable records: one fragment only, never acknowledged.
    ReadRaw(kRaw);
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 0, 1, 300, 0, {3}), 0);
    SendRaw(kRaw, R::Data(SID, 1, 0, 0xFFFFFFFFu, 0, 2, 300, 0, {4}), 0);
    kSession.Poll();
    ASSERT_TRUE(ReceiveOne(kSession, 1, vecOut, &iKind, &uChannel));
    EXPECT_EQ(vecOut, (std::vector<uint8_t>{3}));
    EXPECT_EQ(iKind, 0);
    // Unreliable data is reported with channel 0xFFFF, not with the 300 from the record.
    EXPECT_EQ(uChannel, 0xFFFF);
    EXPECT_FALSE(ReceiveOne(kSession, 1, vecOut));
    EXPECT_TRUE(ReadRaw(kRaw).empty());
}

TEST_F(CQNetSessionTest, LatestOnlySenderWithdrawsOlderAndSkipsSequenceZero)
{
    CQNetSession& kA = AddSession(0);
    CQNetSession& kB = AddSession(1);
    Connect();
    const uint8_t aucData[1] = {1};
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(kA.Send(1, aucData, 1, 2, 9));
    // Each send withdraws the unsent one before it on the same channel, so five sends leave one
    // entry.
    EXPECT_EQ(kA.GetPeer(1)->m_lstQueue.size(), 1u);
    // Over a wrap of the 16-bit counter: the record with channel sequence 0
    // would be refused and resent for ever, so the counter skips it.
    for (uint32_t i = 5; i < 65537; i++)
        ASSERT_TRUE(kA.Send(1, aucData, 1, 2, 9));
    EXPECT_EQ(kA.GetPeer(1)->m_lstQueue.size(), 1u);
    // There were 65,537 sends: the first 65,535 used 1 to 65535, then 0 was skipped and the last
    // two took 1 and 2.
    EXPECT_EQ(kA.GetPeer(1)->m_auChannelSend[9] & 0xFFFFu, 2u);
    Run(20);
    std::vector<uint8_t> vecOut;
    ASSERT_TRUE(ReceiveOne(kB, 0, vecOut));
    EXPECT_TRUE(kA.IsSendQueueEmpty(1));
    // The receiver has taken 65535 → 2 as newer and is ready for the next.
    ASSERT_TRUE(kA.Send(1, aucData, 1, 2, 9));
    Run(20);
    EXPECT_TRUE(ReceiveOne(kB, 0, vecOut));
    // The unreliable kind goes once and is gone.
    ASSERT_TRUE(kA.Send(1, aucData, 1, 0, 0xFFFF));
    // The peer does not poll in between, so the queue empties because the record was sent, not
    // because it was acknowledged.
    kA.Poll();
    EXPECT_TRUE(kA.IsSendQueueEmpty(1));
}

TEST_F(CQNetSessionTest, LatestOnlyToPeersWithDifferentCountersIsAcknowledgedByEach)
{
    CQNetSession& kA = AddSession(0);
    CQNetSession& kB = AddSession(1);
    CQNetSession& kC = AddSession(2);
    Connect();
    const uint8_t aucData[1] = {1};
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(kA.Send(1, aucData, 1, 2, 4));
    Run(20);
    // One packet for both: slot 1's counter is 4, slot 2's 1; the packet
    // holds the one written last, yet each peer's acknowledgement frees its
    // own entry.
    ASSERT_TRUE(kA.Send(-1, aucData, 1, 2, 4));
    Run(20);
    EXPECT_TRUE(kA.IsSendQueueEmpty(1));
    EXPECT_TRUE(kA.IsSendQueueEmpty(2));
    // Without any resend, both entries must have been freed by the first acknowledgement from each
    // peer. An entry waiting for another number would have been sent again.
    EXPECT_EQ(kA.GetStatistics().m_uResends, 0u);
    std::vector<uint8_t> vecOut;
    int iReceived = 0;
    // The first three sends shrink to one, as each replaces the one before, and the shared send
    // adds another, so slot 1 gets at least two.
    while (ReceiveOne(kB, 0, vecOut))
        iReceived++;
    EXPECT_GE(iReceived, 2);
    EXPECT_TRUE(ReceiveOne(kC, 0, vecOut));
}

TEST_F(CQNetSessionTest, ReliableTrafficSurvivesLossDuplicationAndReordering)
{
    CQNetSession& kA = AddSession(0);
    CQNetSession& kB = AddSession(1);
    Connect(true);
    NetFaults kFaults;
    kFaults.m_uSeed = 77;
    // Rates are in parts per million: 100,000 loses one datagram in ten, and 20,000 repeats or
    // reorders one in fifty.
    kFaults.m_uLossPpm = 100000;
    kFaults.m_uDuplicatePpm = 20000;
    kFaults.m_uReorderPpm = 20000;
    kFaults.m_uDelayMs = 20;
    kFaults.m_uJitterMs = 10;
    NetSetFaults(kFaults);
    // What each slot has sent and the other has not yet received, indexed by the sender.
    std::deque<std::vector<uint8_t>> lstExpected[2];
    uint32_t uDraw = 5;
    int iSent = 0, iReceived = 0;
    std::vector<uint8_t> vecOut;
    // Stops after 60,000 steps of 1 ms, so a message that never arrives fails the final count
    // instead of hanging the test.
    for (int t = 0; t < 60000 && iReceived < 400; t++)
    {
        uDraw = uDraw * 1103515245u + 12345u;
        if (iSent < 400 && (uDraw >> 16) % 20 == 0)
        {
            // Between 1 and 5,000 bytes, so a message takes one to five fragments and the loss
            // hits whole as well as split ones.
            const uint32_t uLength = 1 + (uDraw >> 8) % 5000;
            CQNetSession& kFrom = iSent % 2 ? kB : kA;
            auto vecData = Bytes(uLength, uDraw);
            ASSERT_TRUE(kFrom.Send(1 - kFrom.GetOwnSlot(), vecData.data(), uLength, 1, 0xFFFF));
            lstExpected[kFrom.GetOwnSlot()].push_back(vecData);
            iSent++;
        }
        PollAll();
        for (int i = 0; i < 2; i++)
        {
            CQNetSession& kTo = i ? kB : kA;
            while (ReceiveOne(kTo, 1 - i, vecOut))
            {
                auto& lstFrom = lstExpected[1 - i];
                ASSERT_FALSE(lstFrom.empty());
                // Comparing with the oldest outstanding message checks content and order together.
                // A message delivered twice or skipped would differ from the front or meet an
                // empty list.
                ASSERT_EQ(vecOut, lstFrom.front());
                lstFrom.pop_front();
                iReceived++;
            }
        }
        m_pNetwork->Advance(1);
    }
    EXPECT_EQ(iReceived, 400);
    // Shows that the faults really struck; without losses the test would prove little.
    EXPECT_GT(kA.GetStatistics().m_uResends, 0u);
    EXPECT_GT(kA.GetLatency(1), 0);
    EXPECT_NE(kA.FormatStatistics().GetText()[0], '\0');
}

TEST_F(CQNetSessionTest, RawHandlersTakeForeignFirstBytes)
{
    CQNetSession& kSession = AddSession(0);
    CQSocket& kRaw = AddRaw(3);
    // The handlers are lambdas without captures, passed as plain functions, so what they see is
    // kept here and reached through the user pointer.
    struct TSeen
    {
        int m_iCalls = 0;
        int m_iLength = 0;
        uint16_t m_uPort = 0;
    } kSeen;
    kSession.SetHandler(
        0xAB,
        [](const uint8_t*, int iLength, CQNetAddress* pFrom, CQSocket*, void* pUser) {
            TSeen* p = static_cast<TSeen*>(pUser);
            p->m_iCalls++;
            p->m_iLength = iLength;
            p->m_uPort = pFrom->GetPort();
        },
        &kSeen);
    // The session id's low byte stays the session's.
    kSession.SetHandler(static_cast<uint8_t>(SID), [](const uint8_t*, int, CQNetAddress*, CQSocket*, void*) {},
                        nullptr);
    // The first byte chooses the handler, and no peer has been added, so none is needed for it.
    // The data record begins with the id's low byte and does not add to the count.
    SendRaw(kRaw, {0xAB, 1, 2}, 0);
    SendRaw(kRaw, R::Data(SID, 3, 0, 1, 0, 1, 0xFFFF, 0, {1}), 0);
    kSession.Poll();
    EXPECT_EQ(kSeen.m_iCalls, 1);
    EXPECT_EQ(kSeen.m_iLength, 3);
    EXPECT_EQ(kSeen.m_uPort, 6000);
    // A datagram longer than the receive buffer is dropped, the next is read.
    std::vector<uint8_t> vecLong(3000, 0xAB);
    SendRaw(kRaw, vecLong, 0);
    SendRaw(kRaw, {0xAB}, 0);
    // One call more, with length 1, means that the 3,000 bytes were neither passed on nor cut
    // down, and that dropping them did not end the reading.
    kSession.Poll();
    EXPECT_EQ(kSeen.m_iCalls, 2);
    EXPECT_EQ(kSeen.m_iLength, 1);
}
