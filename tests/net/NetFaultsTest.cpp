// The fault shim in the socket layer's send path, on the in-memory network.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/net/NetSessionFixture.h"

namespace
{
// Faults are process-wide: a test sets them with NetSetFaults and the base fixture's TearDown
// resets them.
class NetFaultsTest : public NetSessionFixture
{
protected:
    // Sends datagrams numbered 0 to n-1 from slot 1's raw socket to slot 0's,
    // one per millisecond, and returns the numbers in the order they arrive.
    std::vector<uint32_t> Exchange(uint32_t uCount, uint32_t uSettleMs = 500)
    {
        // Binds both addresses afresh on each call, so a test has to clear m_vecRaw before calling
        // Exchange again.
        CQSocket& kFrom = AddRaw(1);
        CQSocket& kTo = AddRaw(0);
        std::vector<uint32_t> vecArrived;
        auto Drain = [&]() {
            for (const auto& v : ReadRaw(kTo))
            {
                uint32_t u = 0;
                std::memcpy(&u, v.data(), 4);
                vecArrived.push_back(u);
            }
        };
        for (uint32_t i = 0; i < uCount; i++)
        {
            std::vector<uint8_t> vecData(4);
            std::memcpy(vecData.data(), &i, 4);
            SendRaw(kFrom, vecData, 0);
            Drain();
            m_pNetwork->Advance(1);
        }
        // The settling time must exceed the longest delay plus jitter, or late datagrams would
        // look lost.
        for (uint32_t t = 0; t < uSettleMs; t++)
        {
            Drain();
            m_pNetwork->Advance(1);
        }
        // Picks up what the last Advance released.
        Drain();
        return vecArrived;
    }
};
} // namespace

TEST_F(NetFaultsTest, TextFormParsesOrChangesNothing)
{
    NetFaults kFaults;
    // Rates are percentages with an optional % sign, stored in parts per million: 5 becomes 50,000
    // and 0.25 becomes 2,500.
    ASSERT_TRUE(NetParseFaults("seed=7,loss=5,delay=50,jitter=20,dup=1.5%,reorder=0.25,drop=127.0.0.1:6001+10.0.0.2:0",
                               kFaults));
    EXPECT_EQ(kFaults.m_uSeed, 7u);
    EXPECT_EQ(kFaults.m_uLossPpm, 50000u);
    EXPECT_EQ(kFaults.m_uDuplicatePpm, 15000u);
    EXPECT_EQ(kFaults.m_uReorderPpm, 2500u);
    EXPECT_EQ(kFaults.m_uDelayMs, 50u);
    EXPECT_EQ(kFaults.m_uJitterMs, 20u);
    ASSERT_EQ(kFaults.m_iPartitions, 2);
    // Partitions hold address and port in network byte order, hence the conversion of the expected
    // values.
    EXPECT_EQ(kFaults.m_akPartitions[0].m_uPortN, NetHostToNet16(6001));
    EXPECT_EQ(kFaults.m_akPartitions[1].m_uAddrN, NetHostToNet32(0x0A000002u));
    // In order: above 100, no value, negative, unknown name, three-part address, empty items,
    // trailing text.
    for (const char* pszBad : {"loss=101", "loss", "delay=-1", "speed=3", "drop=1.2.3:4", "loss=5,,", "loss=5x"})
    {
        NetFaults kUnchanged;
        // A marker: a failed parse that reset or replaced the struct would lose it.
        kUnchanged.m_uSeed = 99;
        EXPECT_FALSE(NetParseFaults(pszBad, kUnchanged)) << pszBad;
        EXPECT_EQ(kUnchanged.m_uSeed, 99u);
    }
    NetFaults kNone;
    EXPECT_TRUE(NetParseFaults("", kNone));
    EXPECT_FALSE(kNone.IsActive());
}

TEST_F(NetFaultsTest, LossAndDuplicationFollowTheirRates)
{
    NetFaults kFaults;
    kFaults.m_uSeed = 3;
    kFaults.m_uLossPpm = 100000;
    kFaults.m_uDuplicatePpm = 50000;
    NetSetFaults(kFaults);
    const std::vector<uint32_t> vecArrived = Exchange(10000);
    // Kept: 0.9 of 10,000 plus 0.05 of those again; binomial spreads of
    // about 30 and 22, so 5 of them either way.
    const double fExpected = 10000.0 * 0.9 * 1.05;
    // 9,000 kept and 450 doubled make 9,450, so 9,260 to 9,640 pass.
    EXPECT_NEAR(static_cast<double>(vecArrived.size()), fExpected, 5 * 38.0);
    std::vector<int> vecSeen(10000, 0);
    for (uint32_t u : vecArrived)
        vecSeen[u]++;
    int iTwice = 0, iLost = 0;
    for (int i : vecSeen)
    {
        iTwice += i == 2;
        iLost += i == 0;
        // A copy is not duplicated again, so no number arrives three times.
        EXPECT_LE(i, 2);
    }
    EXPECT_NEAR(iLost, 1000, 5 * 30);
    EXPECT_NEAR(iTwice, 450, 5 * 21);
    // The same seed gives the same decisions.
    NetSetFaults(kFaults);
    // Frees both addresses for the second Exchange. Setting the faults again has restarted the
    // random sequence, and the later clock must not influence the decisions.
    m_vecRaw.clear();
    EXPECT_EQ(Exchange(10000), vecArrived);
}

TEST_F(NetFaultsTest, DelayJitterAndReorderingHoldDatagrams)
{
    NetFaults kFaults;
    kFaults.m_uSeed = 11;
    kFaults.m_uDelayMs = 50;
    kFaults.m_uJitterMs = 20;
    NetSetFaults(kFaults);
    CQSocket& kFrom = AddRaw(1);
    CQSocket& kTo = AddRaw(0);
    SendRaw(kFrom, {1}, 0);
    EXPECT_EQ(NetHeldDatagramCount(), 1);
    // Jitter goes both ways, so a datagram is due 30 to 70 ms after sending: at 29 none may
    // arrive, at 29 + 41 = 70 it must.
    m_pNetwork->Advance(29);
    EXPECT_TRUE(ReadRaw(kTo).empty());
    m_pNetwork->Advance(41);
    EXPECT_EQ(ReadRaw(kTo).size(), 1u);
    EXPECT_EQ(NetHeldDatagramCount(), 0);
    // kFrom and kTo dangle from here on.
    m_vecRaw.clear();
    // With jitter wider than the gap between sends, order is not kept.
    const std::vector<uint32_t> vecArrived = Exchange(2000);
    ASSERT_EQ(vecArrived.size(), 2000u);
    int iInversions = 0;
    // Counts neighbours out of order: arrivals 3, 1, 2 give one. The bound of 100 among 1,999
    // pairs is deliberately loose.
    for (size_t i = 1; i < vecArrived.size(); i++)
        iInversions += vecArrived[i] < vecArrived[i - 1];
    EXPECT_GT(iInversions, 100);
}

TEST_F(NetFaultsTest, PartitionCutsOneDestinationOnly)
{
    CQSocket& kFrom = AddRaw(2);
    CQSocket& kA = AddRaw(0);
    CQSocket& kB = AddRaw(1);
    // The temporary address lives until the end of this full expression, long enough for the call
    // to read it.
    ASSERT_TRUE(NetAddPartition(*static_cast<const NetSockAddr*>(AddressOf(0).GetSockAddr())));
    SendRaw(kFrom, {1}, 0);
    SendRaw(kFrom, {2}, 1);
    EXPECT_TRUE(ReadRaw(kA).empty());
    EXPECT_EQ(ReadRaw(kB).size(), 1u);
    NetClearPartitions();
    SendRaw(kFrom, {3}, 0);
    // Exactly one datagram shows that the first was dropped by the partition and not held back
    // until it was cleared.
    EXPECT_EQ(ReadRaw(kA).size(), 1u);
}
