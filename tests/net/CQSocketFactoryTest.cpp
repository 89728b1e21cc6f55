// Sockets and addresses over the POSIX backend on the loopback network.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "library/net/CQIPAddress.h"
#include "library/net/CQSocketFactory.h"
#include "library/net/CQWinSocket.h"
#include "platform/net/NetBackend.h"
#include "platform/net/NetFaults.h"

namespace
{
// Opens real sockets through a fresh factory for each test and checks the numeric codes that
// failures turn into, the forms of addresses, and the guard that limits destinations. Tests bind
// to port 0 and ask for the port the system chose, so they need no fixed port. Sockets are held in
// local unique_ptrs and are gone before TearDown deletes the factory. The factory instance, the
// start-up count and the allowed prefixes are shared by the whole process, so a test that changes
// them must put them back.
class SocketTest : public testing::Test
{
protected:
    void SetUp() override { m_pFactory = new CQSocketFactory; }
    // Deletes through the static pointer, so it frees whichever factory is current, even one
    // created by the test.
    void TearDown() override { delete CQSocketFactory::s_pInstance; }

    std::unique_ptr<CQSocket> Datagram()
    {
        // The second index picks the kind, 1 for datagram and 0 for stream. The caller owns the
        // socket that CreateSocket returns.
        return std::unique_ptr<CQSocket>(m_pFactory->CreateSocket(0, 1));
    }
    std::unique_ptr<CQSocket> Stream() { return std::unique_ptr<CQSocket>(m_pFactory->CreateSocket(0, 0)); }
    static std::unique_ptr<CQIPAddress> Loopback(uint16_t uPort)
    {
        auto pAddress = std::make_unique<CQIPAddress>();
        pAddress->SetLocal();
        pAddress->SetPort(uPort);
        return pAddress;
    }

    CQSocketFactory* m_pFactory = nullptr;
};
} // namespace

TEST_F(SocketTest, BadIndicesAndIpxGiveNoSocket)
{
    // Each row holds the two indices and the expected stored code. An index out of range stores 0,
    // while first index 1 stores 23 for either kind.
    const int aiCases[][3] = {{2, 0, 0}, {0, 2, 0}, {-1, 1, 0}, {1, 0, 23}, {1, 1, 23}};
    for (const auto& aiCase : aiCases)
    {
        EXPECT_EQ(m_pFactory->CreateSocket(aiCase[0], aiCase[1]), nullptr) << aiCase[0] << "," << aiCase[1];
        EXPECT_EQ(m_pFactory->GetStoredCode(), aiCase[2]);
    }
}

TEST_F(SocketTest, ClosedStreamGivesCode41AndLengthZero)
{
    auto pListener = Stream();
    auto pClient = Stream();
    ASSERT_TRUE(pListener && pClient);
    auto pAny = Loopback(0);
    ASSERT_TRUE(pListener->Bind(pAny.get()));
    ASSERT_TRUE(pListener->Listen(4));
    const int iPort = pListener->GetLocalPort();
    ASSERT_GT(iPort, 0);
    // The temporary address lives until the end of the full expression, so its raw pointer is
    // valid during Connect. The kernel completes the handshake from the listen queue, so one
    // thread can connect first and accept later.
    ASSERT_TRUE(pClient->Connect(Loopback(static_cast<uint16_t>(iPort)).get(), 2000));
    CQIPAddress kPeer;
    std::unique_ptr<CQSocket> pServer(pListener->Accept(&kPeer, 2000));
    ASSERT_TRUE(pServer);
    EXPECT_EQ(kPeer.GetPort(), static_cast<uint16_t>(pClient->GetLocalPort()));
    int iSent = 0;
    ASSERT_TRUE(pServer->Send("hi", 2, &iSent, 1000, 0));
    EXPECT_EQ(iSent, 2);
    // Closing right after the send leaves two bytes on their way. The client must get those first
    // and see the close only on its next read.
    pServer.reset();
    char acBuffer[8];
    int iReceived = -1;
    ASSERT_TRUE(pClient->Recv(acBuffer, sizeof(acBuffer), &iReceived, 2000, 0));
    EXPECT_EQ(iReceived, 2);
    // The length was 2 before this call, so the 0 afterwards shows that the failing read wrote it.
    EXPECT_FALSE(pClient->Recv(acBuffer, sizeof(acBuffer), &iReceived, 2000, 0));
    EXPECT_EQ(iReceived, 0);
    EXPECT_EQ(m_pFactory->GetLastError(), 41);
}

TEST_F(SocketTest, TimeOutsGiveTheirCodes)
{
    auto pDatagram = Datagram();
    ASSERT_TRUE(pDatagram->Bind(Loopback(0).get()));
    // A blocking socket would wait in the call itself.
    ASSERT_TRUE(pDatagram->SetBlocking(false));
    char acBuffer[16];
    int iReceived = 0;
    EXPECT_FALSE(pDatagram->RecvFrom(acBuffer, sizeof(acBuffer), &iReceived, 0, nullptr, 0));
    EXPECT_EQ(m_pFactory->GetLastError(), 39);
    EXPECT_FALSE(pDatagram->RecvFrom(acBuffer, sizeof(acBuffer), &iReceived, 20, nullptr, 0));
    EXPECT_EQ(m_pFactory->GetLastError(), 39);
    // A missing length pointer is refused with its own code, 2, and is not treated as a time-out.
    EXPECT_FALSE(pDatagram->RecvFrom(acBuffer, sizeof(acBuffer), nullptr, 0, nullptr, 0));
    EXPECT_EQ(m_pFactory->GetLastError(), 2);

    auto pListener = Stream();
    ASSERT_TRUE(pListener->Bind(Loopback(0).get()));
    // Backlog 0: one connection fills the accept queue, so a second one's
    // handshake is left unanswered.
    ASSERT_TRUE(pListener->Listen(0));
    ASSERT_TRUE(pListener->SetBlocking(false));
    // An empty queue on Accept gives 57, where a receive that times out gives 39.
    EXPECT_EQ(pListener->Accept(nullptr, 0), nullptr);
    EXPECT_EQ(m_pFactory->GetLastError(), 57);
    auto pTarget = Loopback(static_cast<uint16_t>(pListener->GetLocalPort()));
    auto pFirst = Stream();
    ASSERT_TRUE(pFirst->SetBlocking(false));
    ASSERT_TRUE(pFirst->Connect(pTarget.get(), 2000));
    auto pSecond = Stream();
    ASSERT_TRUE(pSecond->SetBlocking(false));
    auto pThird = Stream();
    ASSERT_TRUE(pThird->SetBlocking(false));
    // Both attempts are made before either is judged, since it is not fixed which one finds the
    // queue full. The third comes last, so the code checked below is from its time-out.
    const bool bSecond = pSecond->Connect(pTarget.get(), 100);
    const bool bThird = pThird->Connect(pTarget.get(), 100);
    // The kernel may let one more in; the next one waits.
    EXPECT_FALSE(bSecond && bThird);
    EXPECT_EQ(m_pFactory->GetLastError(), 58);
}

TEST_F(SocketTest, AddressTextAndPorts)
{
    CQIPAddress kAddress;
    // Bytes 2 and 3 are the port in network order: 0x1770 is 6000. The address bytes 1, 0, 0, 0
    // read as a little-endian number give 1, hence "1:6000".
    const uint8_t aucRecord[16] = {2, 0, 0x17, 0x70, 1, 0, 0, 0};
    kAddress.SetRaw(aucRecord);
    EXPECT_STREQ(kAddress.ToString().GetText(), "1:6000");
    EXPECT_EQ(kAddress.GetPort(), 6000);
    EXPECT_EQ(kAddress.GetSockAddrLength(), 16);
    EXPECT_EQ(kAddress.GetFamily(), 0);

    CQIPAddress kParsed;
    kParsed.FromString("1:6000");
    // FromString takes the number as a host-order address.
    EXPECT_STREQ(kParsed.ToDisplayString().GetText(), "0.0.0.1:6000");
    // Only the address is replaced; the port 6000 from the earlier text stays.
    kParsed.SetFromText("127.0.0.1");
    EXPECT_STREQ(kParsed.ToDisplayString().GetText(), "127.0.0.1:6000");
    CQIPAddress kLocal;
    kLocal.SetLocal();
    kLocal.SetPort(6000);
    EXPECT_TRUE(kLocal.Equals(kParsed));
    // The clone belongs to the caller and is independent: a new port on it makes the two differ,
    // as both address and port count in the comparison.
    std::unique_ptr<CQNetAddress> pClone(kLocal.Clone());
    EXPECT_TRUE(pClone->Equals(kLocal));
    pClone->SetPort(6001);
    EXPECT_TRUE(pClone->NotEquals(kLocal));
    kLocal.SetBroadcast();
    // Broadcast is all 32 bits set, which is -1 as a signed number.
    EXPECT_EQ(kLocal.GetAddress(), -1);

    auto pUnbound = Datagram();
    EXPECT_EQ(pUnbound->GetLocalPort(), -1);
    ASSERT_TRUE(pUnbound->Bind(Loopback(0).get()));
    EXPECT_GT(pUnbound->GetLocalPort(), 0);
}

TEST_F(SocketTest, SecondFactoryClosesTheFirstFirst)
{
    EXPECT_EQ(NetStartupCount(), 1);
    CQSocketFactory* pSecond = new CQSocketFactory;
    EXPECT_EQ(CQSocketFactory::s_pInstance, pSecond);
    EXPECT_EQ(NetStartupCount(), 1);
    // The serials order the events. The old factory's clean-up comes directly before the new
    // start-up, so the count never shows two users.
    EXPECT_LT(NetLastCleanupSerial(), NetLastStartupSerial());
    EXPECT_EQ(NetLastCleanupSerial() + 1, NetLastStartupSerial());
    delete pSecond;
    EXPECT_EQ(CQSocketFactory::s_pInstance, nullptr);
    EXPECT_EQ(NetStartupCount(), 0);
    // Without a start-up the layer refuses to open sockets.
    EXPECT_EQ(NetGetBackend().Open(NET_DGRAM), -1);
    EXPECT_EQ(CQSocketFactory::MapWinsockError(NetGetLastError()), 1);
    // TearDown and the rest of the process expect a live factory, so the test leaves a new one
    // behind.
    m_pFactory = new CQSocketFactory;
}

TEST_F(SocketTest, ErrorsMapThroughBothTables)
{
    // Each errno is first turned into a Winsock error and then into the library's code, so a row
    // checks both steps together. Zero stays zero, meaning no error.
    const struct
    {
        int m_iErrno;
        int m_iCode;
    } akCases[] = {{ECONNREFUSED, 44}, {EWOULDBLOCK, 30}, {EMSGSIZE, 31}, {EADDRINUSE, 43}, {EHOSTUNREACH, 32},
                   {ECONNRESET, 12},   {EACCES, 11},      {ENOTCONN, 14}, {EINVAL, 10},     {0, 0}};
    for (const auto& kCase : akCases)
        EXPECT_EQ(CQSocketFactory::MapWinsockError(NetErrorFromErrno(kCase.m_iErrno)), kCase.m_iCode)
            << kCase.m_iErrno;
    // A number that the second table does not know gives -1.
    EXPECT_EQ(CQSocketFactory::MapWinsockError(12345), -1);
    // An errno without a Winsock twin becomes the system-call failure.
    EXPECT_EQ(CQSocketFactory::MapWinsockError(NetErrorFromErrno(EXDEV)), 48);

    // A refused bind keeps the platform's error for GetLastError.
    auto pFirst = Datagram();
    auto pSecond = Datagram();
    ASSERT_TRUE(pFirst->Bind(Loopback(0).get()));
    EXPECT_FALSE(pSecond->Bind(Loopback(static_cast<uint16_t>(pFirst->GetLocalPort())).get()));
    // The stored code is 0, so GetLastError falls back to the platform's error, here the address
    // in use, 43.
    EXPECT_EQ(m_pFactory->GetStoredCode(), 0);
    EXPECT_EQ(m_pFactory->GetLastError(), 43);
}

TEST_F(SocketTest, CutDatagramReportsMessageTooLong)
{
    auto pReceiver = Datagram();
    auto pSender = Datagram();
    ASSERT_TRUE(pReceiver->Bind(Loopback(0).get()));
    auto pTo = Loopback(static_cast<uint16_t>(pReceiver->GetLocalPort()));
    // 3000 bytes travel as one datagram but do not fit the 2048-byte buffer used below.
    std::vector<uint8_t> vecLong(3000, 0x5A);
    int iSent = 0;
    ASSERT_TRUE(pSender->SendTo(vecLong.data(), 3000, &iSent, 1000, pTo.get(), 0));
    // A second datagram waits behind the long one. Reading it next shows that the rest of the cut
    // datagram was dropped and not returned by the following call.
    ASSERT_TRUE(pSender->SendTo("short", 5, &iSent, 1000, pTo.get(), 0));
    uint8_t aucBuffer[2048];
    int iReceived = 0;
    EXPECT_FALSE(pReceiver->RecvFrom(aucBuffer, sizeof(aucBuffer), &iReceived, 1000, nullptr, 0));
    EXPECT_EQ(m_pFactory->GetLastError(), 31);
    CQIPAddress kFrom;
    ASSERT_TRUE(pReceiver->RecvFrom(aucBuffer, sizeof(aucBuffer), &iReceived, 1000, &kFrom, 0));
    EXPECT_EQ(iReceived, 5);
    EXPECT_EQ(std::memcmp(aucBuffer, "short", 5), 0);
    EXPECT_EQ(kFrom.GetPort(), static_cast<uint16_t>(pSender->GetLocalPort()));
    int iReadable = -1;
    ASSERT_TRUE(pReceiver->IsReadable(&iReadable));
    EXPECT_EQ(iReadable, 0);
}

TEST_F(SocketTest, GuardRefusesDestinationsOutsideTheLoopback)
{
    // CTest runs every test with the loopback network as the only prefix.
    ASSERT_NE(std::getenv("QUANDOR_NET_ALLOW"), nullptr);
    // Checked with ASSERT before any send, because without an active guard the packets below would
    // really leave the machine.
    ASSERT_TRUE(NetGuardActive());
    auto pDatagram = Datagram();
    CQIPAddress kOutside;
    kOutside.SetFromText("192.0.2.1");
    kOutside.SetPort(9);
    int iSent = 0;
    EXPECT_FALSE(pDatagram->SendTo("x", 1, &iSent, 0, &kOutside, 0));
    // The guard's refusal gives 11, the same code that EACCES maps to.
    EXPECT_EQ(m_pFactory->GetLastError(), 11);
    kOutside.SetBroadcast();
    EXPECT_FALSE(pDatagram->SendTo("x", 1, &iSent, 0, &kOutside, 0));
    auto pStream = Stream();
    kOutside.SetFromText("192.0.2.1");
    EXPECT_FALSE(pStream->Connect(&kOutside, 100));
    EXPECT_EQ(m_pFactory->GetLastError(), 11);
    auto pReceiver = Datagram();
    ASSERT_TRUE(pReceiver->Bind(Loopback(0).get()));
    CQIPAddress kOther;
    // The whole loopback network is allowed, not just its usual first address. This one is only
    // checked; the send below goes to the normal loopback address.
    kOther.SetFromText("127.3.4.5");
    kOther.SetPort(static_cast<uint16_t>(pReceiver->GetLocalPort()));
    EXPECT_TRUE(NetDestinationAllowed(*static_cast<const NetSockAddr*>(kOther.GetSockAddr())));
    EXPECT_TRUE(pDatagram->SendTo("x", 1, &iSent, 0, Loopback(static_cast<uint16_t>(pReceiver->GetLocalPort())).get(), 0));

    // Prefixes parse strictly; a bad text changes nothing.
    EXPECT_FALSE(NetSetAllowedPrefixes("127.0.0.0/33"));
    EXPECT_FALSE(NetSetAllowedPrefixes("127.0.0"));
    EXPECT_TRUE(NetGuardActive());
    ASSERT_TRUE(NetSetAllowedPrefixes("127.0.0.0/8,10.200.0.0/16"));
    // Addresses are in host order. 0xC8 is 200, inside the second prefix, and 0xC9 is 201, just
    // outside its 16 fixed bits.
    EXPECT_TRUE(NetDestinationAllowed(NetMakeAddress(0x0AC80101u, 1)));
    EXPECT_FALSE(NetDestinationAllowed(NetMakeAddress(0x0AC90101u, 1)));
    // The prefixes apply to the whole process, so the ones from the environment are set again for
    // later tests.
    ASSERT_TRUE(NetSetAllowedPrefixes(std::getenv("QUANDOR_NET_ALLOW")));
}

TEST_F(SocketTest, LocalAddressesAndLookUp)
{
    uint32_t auAddresses[32];
    const int iCount = NetLocalAddresses(auAddresses, 32);
    bool bLoopback = false;
    for (int i = 0; i < iCount; i++)
        bLoopback = bLoopback || auAddresses[i] == 0x7F000001u;
    EXPECT_TRUE(bLoopback);
    uint32_t uAddress = 0;
    ASSERT_TRUE(NetLookup("127.0.0.1", uAddress));
    EXPECT_EQ(uAddress, 0x7F000001u);
    ASSERT_TRUE(NetLookup("localhost", uAddress));
    // Only the top byte is compared, as the name may resolve to another address in the loopback
    // network.
    EXPECT_EQ(uAddress >> 24, 127u);
    // The top-level name "invalid" is reserved and never resolves, so this fails with or without a
    // name server.
    EXPECT_FALSE(NetLookup("no-such-host.invalid", uAddress));
}
