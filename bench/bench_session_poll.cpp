// One exchange of the datagram session on the loopback network: seven peers
// each send one 64-byte reliable message to the session of slot 0, whose one
// Poll receives them, acknowledges each and hands them over; the peers then
// take their acknowledgements. Beside it, the same datagrams (85-byte data
// records, 19-byte acknowledgements) sent and received with bare sendto and
// recvfrom, each receiver reading until nothing waits as the session does.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchTimesReporter.h"
#include "library/net/CQIPAddress.h"
#include "library/net/CQNetSession.h"
#include "library/net/CQSocket.h"
#include "library/net/CQSocketFactory.h"

namespace
{
// Times a seven-to-one datagram exchange in two ways and prints how much dearer the session
// classes are than plain system calls. BM_SessionPoll joins eight CQNetSession objects in a star
// around index 0. BM_BareSendtoRecvfrom does the same rounds on sockets from BareSocket, emptied
// by BareDrain. Both count seven items a round and turn the run into an error when messages or
// acknowledgements are missing. main runs them under SessionPollReporter, which divides the two
// times once the runs are over.
constexpr int BENCH_PEERS = 7;
constexpr uint32_t BENCH_SESSION = 0x42454E43u;

CQIPAddress BenchLoopback(uint16_t uPort)
{
    CQIPAddress kAddress;
    kAddress.SetLocal();
    kAddress.SetPort(uPort);
    return kAddress;
}

void BM_SessionPoll(benchmark::State& state)
{
    CQSocketFactory kFactory;
    std::vector<std::unique_ptr<CQNetSession>> vecSessions;
    std::vector<uint16_t> vecPorts;
    // The bound is inclusive, so eight sockets are made: index 0 is the centre and 1 to 7 are the
    // peers. The same index is the number given to the session and the key into vecPorts.
    for (int i = 0; i <= BENCH_PEERS; i++)
    {
        CQSocket* pSocket = kFactory.CreateSocket(0, 1);
        // Port 0 lets the system choose a free port, so the real number can only be read after
        // Bind.
        const CQIPAddress kAny = BenchLoopback(0);
        if (!pSocket || !pSocket->Bind(&kAny))
        {
            state.SkipWithError("no loopback socket");
            return;
        }
        vecPorts.push_back(static_cast<uint16_t>(pSocket->GetLocalPort()));
        vecSessions.push_back(std::make_unique<CQNetSession>(pSocket, BENCH_SESSION, static_cast<uint8_t>(i), true));
    }
    // Every link is entered on both sides: the centre knows peer i as i, and each peer knows the
    // centre as 0. Peers are not told of one another.
    for (int i = 1; i <= BENCH_PEERS; i++)
    {
        const CQIPAddress kCentre = BenchLoopback(vecPorts[0]);
        const CQIPAddress kPeer = BenchLoopback(vecPorts[static_cast<size_t>(i)]);
        vecSessions[0]->AddPeer(i, &kPeer, true);
        vecSessions[static_cast<size_t>(i)]->AddPeer(0, &kCentre, true);
    }
    uint8_t aucMessage[64] = {};
    CQNetSession& kCentre = *vecSessions[0];
    for (auto _ : state)
    {
        for (int i = 1; i <= BENCH_PEERS; i++)
        {
            vecSessions[static_cast<size_t>(i)]->Send(0, aucMessage, sizeof(aucMessage), 1, 0xFFFF);
            vecSessions[static_cast<size_t>(i)]->Poll();
        }
        // This has to follow all seven sends and come before the Receive calls, so that one Poll
        // meets the whole round's messages.
        kCentre.Poll();
        for (int i = 1; i <= BENCH_PEERS; i++)
        {
            uint8_t* pData = nullptr;
            uint32_t uLength = 0;
            // One Receive per peer is enough because each sent one message this round. The buffer
            // handed over is the caller's to give back with FreeData.
            if (kCentre.Receive(i, &pData, &uLength, nullptr, nullptr))
                kCentre.FreeData(pData);
        }
        // The peers poll a second time to pick up the acknowledgements, which the queue check
        // after the loop depends on.
        for (int i = 1; i <= BENCH_PEERS; i++)
            vecSessions[static_cast<size_t>(i)]->Poll();
    }
    for (int i = 1; i <= BENCH_PEERS; i++)
        if (!vecSessions[static_cast<size_t>(i)]->IsSendQueueEmpty(0))
            state.SkipWithError("a message went unacknowledged");
    state.SetItemsProcessed(state.iterations() * BENCH_PEERS);
}

// Returns a non-blocking UDP socket and fills rkAddress with the address it really got.
// Non-blocking mode is what lets BareDrain stop: a blocking recvfrom would wait forever on an
// empty socket.
int BareSocket(sockaddr_in& rkAddress)
{
    const int iSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    rkAddress = sockaddr_in{};
    rkAddress.sin_family = AF_INET;
    rkAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t uLength = sizeof(rkAddress);
    bind(iSocket, reinterpret_cast<sockaddr*>(&rkAddress), sizeof(rkAddress));
    // bind was given port 0, so the chosen port is read back here for use as a destination.
    getsockname(iSocket, reinterpret_cast<sockaddr*>(&rkAddress), &uLength);
    return iSocket;
}

// Reads until nothing waits; the datagrams' count.
int BareDrain(int iSocket, uint8_t* pBuffer, sockaddr_in* pFrom, int iMax)
{
    int iCount = 0;
    for (;;)
    {
        // recvfrom overwrites the length, so it is set afresh for each datagram.
        socklen_t uLength = sizeof(sockaddr_in);
        sockaddr_in kFrom{};
        if (recvfrom(iSocket, pBuffer, 2048, 0, reinterpret_cast<sockaddr*>(&kFrom), &uLength) < 0)
            return iCount;
        // Datagrams beyond iMax are still counted, but their senders are not stored; a null pFrom
        // asks for the count alone.
        if (pFrom && iCount < iMax)
            pFrom[iCount] = kFrom;
        iCount++;
    }
}

void BM_BareSendtoRecvfrom(benchmark::State& state)
{
    sockaddr_in kCentre{};
    const int iCentre = BareSocket(kCentre);
    int aiPeers[BENCH_PEERS];
    sockaddr_in akPeers[BENCH_PEERS];
    for (int i = 0; i < BENCH_PEERS; i++)
        aiPeers[i] = BareSocket(akPeers[i]);
    uint8_t aucData[85] = {}, aucAck[19] = {}, aucBuffer[2048];
    sockaddr_in akFrom[BENCH_PEERS];
    int iShort = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < BENCH_PEERS; i++)
        {
            sendto(aiPeers[i], aucData, sizeof(aucData), 0, reinterpret_cast<const sockaddr*>(&kCentre),
                   sizeof(kCentre));
            // Stands for the Poll a session peer makes after its Send; it normally finds nothing
            // and costs one failed recvfrom.
            BareDrain(aiPeers[i], aucBuffer, nullptr, 0);
        }
        const int iGot = BareDrain(iCentre, aucBuffer, akFrom, BENCH_PEERS);
        // iGot can exceed the array, so both bounds are needed.
        for (int i = 0; i < iGot && i < BENCH_PEERS; i++)
            sendto(iCentre, aucAck, sizeof(aucAck), 0, reinterpret_cast<const sockaddr*>(&akFrom[i]),
                   sizeof(akFrom[i]));
        int iAcks = 0;
        for (int i = 0; i < BENCH_PEERS; i++)
            iAcks += BareDrain(aiPeers[i], aucBuffer, nullptr, 0);
        // Adds 1 for a bad round, however many datagrams were lost: 6 received and 6 acknowledged
        // still adds 1.
        iShort += iGot != BENCH_PEERS || iAcks != BENCH_PEERS;
    }
    close(iCentre);
    for (int iPeer : aiPeers)
        close(iPeer);
    if (iShort)
        state.SkipWithError("datagrams went missing on the loopback");
    state.SetItemsProcessed(state.iterations() * BENCH_PEERS);
}

class SessionPollReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        BenchTimesReporter::Finalize();
        // Both times must be positive, or no ratio is printed. Times of 12 and 10 would print
        // 1.20x.
        const double fSession = Time("BM_SessionPoll"), fBare = Time("BM_BareSendtoRecvfrom");
        if (fSession > 0 && fBare > 0)
            std::printf("session exchange / bare sendto+recvfrom: %.2fx (goal 1.5x)\n", fSession / fBare);
    }
};
} // namespace

BENCHMARK(BM_SessionPoll);
BENCHMARK(BM_BareSendtoRecvfrom);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SessionPollReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    return 0;
}
