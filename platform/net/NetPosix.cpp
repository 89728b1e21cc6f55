// The POSIX backend: non-blocking-capable IPv4 sockets, poll for the waits,
// recvmsg with MSG_TRUNC so that a cut datagram is reported.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/NetBackend.h"
#include "platform/os/OSTime.h"

namespace
{
// One value per thread, as with WSAGetLastError. It holds NET_WSA codes rather than errno values,
// and a successful call does not clear it.
thread_local int t_iLastError = 0;
// Counts nested startups. Open refuses to work at 0, and the in-memory backend asks for the same
// count.
std::atomic<int> g_iStartups{0};
// Numbers startups and cleanups in one sequence, so comparing the two values below tells which
// came last.
std::atomic<uint32_t> g_uSerial{0};
std::atomic<uint32_t> g_uLastStartup{0};
std::atomic<uint32_t> g_uLastCleanup{0};

// Must follow the failed call directly, since another library call could change errno. The -1 lets
// callers return the result as it is.
int FailErrno()
{
    t_iLastError = NetErrorFromErrno(errno);
    return -1;
}

// Made for the form "call == 0 || FailBool()", which records the error only when the call fails.
bool FailBool()
{
    FailErrno();
    return false;
}

// Port and address are already in network order and are copied unchanged. Only the family number
// is translated; an unknown one is passed on for the system to judge.
sockaddr_in ToSystem(const NetSockAddr& kAddress)
{
    sockaddr_in kOut{};
    kOut.sin_family = static_cast<sa_family_t>(kAddress.m_uFamily == NET_AF_INET ? int(AF_INET) : int(kAddress.m_uFamily));
    kOut.sin_port = kAddress.m_uPortN;
    kOut.sin_addr.s_addr = kAddress.m_uAddrN;
    return kOut;
}

NetSockAddr FromSystem(const sockaddr_in& kAddress)
{
    NetSockAddr kOut;
    kOut.m_uFamily = static_cast<uint16_t>(kAddress.sin_family == AF_INET ? int(NET_AF_INET) : int(kAddress.sin_family));
    kOut.m_uPortN = kAddress.sin_port;
    kOut.m_uAddrN = kAddress.sin_addr.s_addr;
    return kOut;
}

// MSG_NOSIGNAL makes a send on a broken connection fail with EPIPE instead of raising SIGPIPE,
// which would end the process by default. Flags not listed here are dropped.
int SystemFlags(int iFlags)
{
    int iOut = MSG_NOSIGNAL;
    if (iFlags & NET_MSG_OOB)
        iOut |= MSG_OOB;
    if (iFlags & NET_MSG_PEEK)
        iOut |= MSG_PEEK;
    if (iFlags & NET_MSG_DONTROUTE)
        iOut |= MSG_DONTROUTE;
    return iOut;
}

class NetPosixBackend final : public NetBackend
{
public:
    int Open(int iType) override
    {
        if (g_iStartups.load() <= 0)
        {
            t_iLastError = NET_WSANOTINITIALISED;
            return -1;
        }
        // Any type other than NET_STREAM opens a datagram socket.
        const int iSystemType = iType == NET_STREAM ? SOCK_STREAM : SOCK_DGRAM;
        const int iProtocol = iType == NET_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
        // SOCK_CLOEXEC keeps the socket from being inherited by programs started with exec.
        const int iSocket = socket(AF_INET, iSystemType | SOCK_CLOEXEC, iProtocol);
        return iSocket < 0 ? FailErrno() : iSocket;
    }

    void Close(int iHandle) override
    {
        if (iHandle >= 0)
            close(iHandle);
    }

    bool Bind(int iHandle, const NetSockAddr& kAddress) override
    {
        const sockaddr_in kSystem = ToSystem(kAddress);
        return bind(iHandle, reinterpret_cast<const sockaddr*>(&kSystem), sizeof(kSystem)) == 0 || FailBool();
    }

    bool Listen(int iHandle, int iBacklog) override { return listen(iHandle, iBacklog) == 0 || FailBool(); }

    int Accept(int iHandle, NetSockAddr* pPeer) override
    {
        sockaddr_in kPeer{};
        socklen_t uLength = sizeof(kPeer);
        int iSocket;
        // A signal can interrupt the call before a connection arrives; it is then simply repeated.
        do
            iSocket = accept4(iHandle, reinterpret_cast<sockaddr*>(&kPeer), &uLength, SOCK_CLOEXEC);
        while (iSocket < 0 && errno == EINTR);
        if (iSocket < 0)
            return FailErrno();
        // An accepted socket inherits the listener's blocking mode, as in Winsock.
        const int iFlags = fcntl(iHandle, F_GETFL, 0);
        // Linux does not pass O_NONBLOCK on to the accepted socket, so it is copied by hand. If
        // that fails, the accept still counts as successful.
        if (iFlags >= 0 && (iFlags & O_NONBLOCK))
            fcntl(iSocket, F_SETFL, fcntl(iSocket, F_GETFL, 0) | O_NONBLOCK);
        if (pPeer)
            *pPeer = FromSystem(kPeer);
        return iSocket;
    }

    // Unlike the send and receive calls, a connect interrupted by a signal is not repeated, and
    // the caller sees NET_WSAEINTR. After would-block the caller waits for the socket and asks
    // GetSocketError for the outcome.
    bool Connect(int iHandle, const NetSockAddr& kAddress) override
    {
        const sockaddr_in kSystem = ToSystem(kAddress);
        if (connect(iHandle, reinterpret_cast<const sockaddr*>(&kSystem), sizeof(kSystem)) == 0)
            return true;
        // Winsock reports a non-blocking connect that goes on as would-block.
        t_iLastError = errno == EINPROGRESS ? NET_WSAEWOULDBLOCK : NetErrorFromErrno(errno);
        return false;
    }

    int Send(int iHandle, const void* pData, size_t uSize, int iFlags) override
    {
        ssize_t iSent;
        do
            iSent = send(iHandle, pData, uSize, SystemFlags(iFlags));
        while (iSent < 0 && errno == EINTR);
        // On a stream socket the count can be less than uSize, and the caller has to send the
        // rest.
        return iSent < 0 ? FailErrno() : static_cast<int>(iSent);
    }

    int Recv(int iHandle, void* pBuffer, size_t uSize, int iFlags) override
    {
        ssize_t iRead;
        // MSG_NOSIGNAL has a meaning only for sending, so it is taken out again.
        do
            iRead = recv(iHandle, pBuffer, uSize, SystemFlags(iFlags) & ~MSG_NOSIGNAL);
        while (iRead < 0 && errno == EINTR);
        return iRead < 0 ? FailErrno() : static_cast<int>(iRead);
    }

    int SendTo(int iHandle, const void* pData, size_t uSize, int iFlags, const NetSockAddr& kTo) override
    {
        const sockaddr_in kSystem = ToSystem(kTo);
        ssize_t iSent;
        do
            iSent = sendto(iHandle, pData, uSize, SystemFlags(iFlags), reinterpret_cast<const sockaddr*>(&kSystem),
                           sizeof(kSystem));
        while (iSent < 0 && errno == EINTR);
        return iSent < 0 ? FailErrno() : static_cast<int>(iSent);
    }

    int RecvFrom(int iHandle, void* pBuffer, size_t uSize, int iFlags, NetSockAddr* pFrom) override
    {
        sockaddr_in kFrom{};
        iovec kVector{pBuffer, uSize};
        msghdr kMessage{};
        kMessage.msg_name = &kFrom;
        kMessage.msg_namelen = sizeof(kFrom);
        kMessage.msg_iov = &kVector;
        kMessage.msg_iovlen = 1;
        ssize_t iRead;
        // MSG_TRUNC makes the call return the datagram's full length.
        do
            iRead = recvmsg(iHandle, &kMessage, (SystemFlags(iFlags) & ~MSG_NOSIGNAL) | MSG_TRUNC);
        while (iRead < 0 && errno == EINTR);
        if (iRead < 0)
            return FailErrno();
        // Filled before the length check, so the sender is known even when the datagram was cut.
        if (pFrom)
            *pFrom = FromSystem(kFrom);
        // A 1500-byte datagram read into 1000 bytes gives iRead 1500. The buffer then holds the
        // first 1000 bytes, and the call reports an error instead of a length beyond the buffer.
        if (static_cast<size_t>(iRead) > uSize || (kMessage.msg_flags & MSG_TRUNC))
        {
            t_iLastError = NET_WSAEMSGSIZE;
            return -1;
        }
        return static_cast<int>(iRead);
    }

    bool SetBlocking(int iHandle, bool bBlocking) override
    {
        const int iFlags = fcntl(iHandle, F_GETFL, 0);
        if (iFlags < 0)
            return FailBool();
        // Changes this one bit and keeps the other status flags.
        const int iNew = bBlocking ? iFlags & ~O_NONBLOCK : iFlags | O_NONBLOCK;
        return fcntl(iHandle, F_SETFL, iNew) == 0 || FailBool();
    }

    bool SetOption(int iHandle, int iOption, int iValue) override
    {
        int iName;
        switch (iOption)
        {
        case NET_OPT_BROADCAST:
            iName = SO_BROADCAST;
            break;
        case NET_OPT_KEEPALIVE:
            iName = SO_KEEPALIVE;
            break;
        case NET_OPT_REUSEADDR:
            iName = SO_REUSEADDR;
            break;
        default:
            // An unknown option is refused without asking the system, whereas the in-memory
            // backend accepts it.
            t_iLastError = NET_WSAENOPROTOOPT;
            return false;
        }
        return setsockopt(iHandle, SOL_SOCKET, iName, &iValue, sizeof(iValue)) == 0 || FailBool();
    }

    // Returns the code itself and leaves the thread's last error alone. Reading SO_ERROR also
    // clears it, so a second call gives 0 unless a new error has come up.
    int GetSocketError(int iHandle) override
    {
        int iError = 0;
        socklen_t uLength = sizeof(iError);
        if (getsockopt(iHandle, SOL_SOCKET, SO_ERROR, &iError, &uLength) != 0)
            return NetErrorFromErrno(errno);
        return iError ? NetErrorFromErrno(iError) : 0;
    }

    bool GetSockName(int iHandle, NetSockAddr& rkAddress) override
    {
        sockaddr_in kSystem{};
        socklen_t uLength = sizeof(kSystem);
        if (getsockname(iHandle, reinterpret_cast<sockaddr*>(&kSystem), &uLength) != 0)
            return FailBool();
        rkAddress = FromSystem(kSystem);
        return true;
    }

    // Returns 1 when poll reported the socket, 0 on timeout and -1 on failure. riReady receives
    // only events that were asked for.
    int Wait(int iHandle, int iEvents, uint32_t uMs, int& riReady) override
    {
        riReady = 0;
        pollfd kPoll{iHandle, 0, 0};
        if (iEvents & NET_WAIT_READ)
            kPoll.events |= POLLIN;
        if (iEvents & NET_WAIT_WRITE)
            kPoll.events |= POLLOUT;
        if (iEvents & NET_WAIT_EXCEPT)
            kPoll.events |= POLLPRI;
        const uint32_t uStart = OSTickCount();
        while (true)
        {
            int iTimeout = -1;
            if (uMs != NET_WAIT_FOREVER)
            {
                // Worked out again on each round, so that signals do not lengthen the wait: of 100
                // ms with 40 spent, 60 remain.
                const uint32_t uSpent = OSTickCount() - uStart;
                // poll takes an int and treats a negative value as no timeout, so larger waits are
                // cut to 0x7FFFFFFF.
                iTimeout = static_cast<int>(uSpent >= uMs ? 0 : (uMs - uSpent > 0x7FFFFFFFu ? 0x7FFFFFFFu : uMs - uSpent));
            }
            const int iResult = poll(&kPoll, 1, iTimeout);
            if (iResult < 0 && errno == EINTR)
                continue;
            if (iResult < 0)
                return FailErrno();
            if (iResult == 0)
                return 0;
            break;
        }
        // poll does not fail on a descriptor that is not open but marks it in revents.
        if (kPoll.revents & POLLNVAL)
        {
            t_iLastError = NET_WSAENOTSOCK;
            return -1;
        }
        // A hang-up counts as readable, so that the caller's next receive finds the end of the
        // stream.
        if (kPoll.revents & (POLLIN | POLLHUP))
            riReady |= iEvents & NET_WAIT_READ;
        // In the error case further down, a caller that did not ask for NET_WAIT_EXCEPT gets its
        // read and write bits instead, so its next call meets the error.
        if (kPoll.revents & POLLOUT)
            riReady |= iEvents & NET_WAIT_WRITE;
        // A failed connect or a reset shows as an error on the socket.
        if (kPoll.revents & (POLLERR | POLLPRI))
            riReady |= iEvents & NET_WAIT_EXCEPT ? NET_WAIT_EXCEPT : (iEvents & (NET_WAIT_READ | NET_WAIT_WRITE));
        return 1;
    }

    uint32_t NowMs() override { return OSTickCount(); }
};
} // namespace

NetBackend& NetGetPosixBackend()
{
    static NetPosixBackend s_kBackend;
    return s_kBackend;
}

int NetGetLastError()
{
    return t_iLastError;
}

// The shim and the in-memory backend report through this too, so a thread has one last error for
// the whole layer.
void NetSetLastError(int iError)
{
    t_iLastError = iError;
}

// Several errno values share one code, so the translation cannot be reversed.
int NetErrorFromErrno(int iErrno)
{
    switch (iErrno)
    {
    case 0: return 0;
    case EINTR: return NET_WSAEINTR;
    case EACCES:
    case EPERM: return NET_WSAEACCES;
    case EFAULT: return NET_WSAEFAULT;
    case EINVAL: return NET_WSAEINVAL;
    case EMFILE:
    case ENFILE: return NET_WSAEMFILE;
    // On Linux EWOULDBLOCK has the same value, and a second case for it would not compile.
    case EAGAIN: return NET_WSAEWOULDBLOCK;
    // Connect handles this value itself and reports would-block, so its callers do not get this
    // code.
    case EINPROGRESS: return NET_WSAEINPROGRESS;
    case EALREADY: return NET_WSAEALREADY;
    case EBADF:
    case ENOTSOCK: return NET_WSAENOTSOCK;
    case EDESTADDRREQ: return NET_WSAEDESTADDRREQ;
    case EMSGSIZE: return NET_WSAEMSGSIZE;
    case EPROTOTYPE: return NET_WSAEPROTOTYPE;
    case ENOPROTOOPT: return NET_WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return NET_WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return NET_WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return NET_WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return NET_WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return NET_WSAEAFNOSUPPORT;
    case EADDRINUSE: return NET_WSAEADDRINUSE;
    case EADDRNOTAVAIL: return NET_WSAEADDRNOTAVAIL;
    case ENETDOWN: return NET_WSAENETDOWN;
    case ENETUNREACH: return NET_WSAENETUNREACH;
    case ENETRESET: return NET_WSAENETRESET;
    case ECONNABORTED: return NET_WSAECONNABORTED;
    // Sending to a closed connection gives EPIPE here, which callers see as a reset.
    case ECONNRESET:
    case EPIPE: return NET_WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return NET_WSAENOBUFS;
    case EISCONN: return NET_WSAEISCONN;
    case ENOTCONN: return NET_WSAENOTCONN;
    case ESHUTDOWN: return NET_WSAESHUTDOWN;
    case ETOOMANYREFS: return NET_WSAETOOMANYREFS;
    case ETIMEDOUT: return NET_WSAETIMEDOUT;
    case ECONNREFUSED: return NET_WSAECONNREFUSED;
    case EHOSTDOWN: return NET_WSAEHOSTDOWN;
    case EHOSTUNREACH: return NET_WSAEHOSTUNREACH;
    default: return NET_WSASYSCALLFAILURE;
    }
}

// The requested version is ignored, and the call always succeeds.
int NetStartup(uint16_t)
{
    g_iStartups++;
    // Both counters start at 0, so a last serial of 0 means that the call has not happened yet.
    g_uLastStartup = ++g_uSerial;
    return 0;
}

void NetCleanup()
{
    int iCount = g_iStartups.load();
    // The count must not fall below 0, which a plain decrement could not ensure. When another
    // thread changes it first, the exchange reloads iCount: with two cleanups racing for a count
    // of 1, one makes it 0 and the other stops.
    while (iCount > 0 && !g_iStartups.compare_exchange_weak(iCount, iCount - 1))
    {
    }
    // The serial moves on even when the count was already 0.
    g_uLastCleanup = ++g_uSerial;
}

int NetStartupCount()
{
    return g_iStartups.load();
}

uint32_t NetLastStartupSerial()
{
    return g_uLastStartup.load();
}

uint32_t NetLastCleanupSerial()
{
    return g_uLastCleanup.load();
}

uint16_t NetHostToNet16(uint16_t u)
{
    return htons(u);
}

uint32_t NetHostToNet32(uint32_t u)
{
    return htonl(u);
}

NetSockAddr NetMakeAddress(uint32_t uHostAddress, uint16_t uHostPort)
{
    NetSockAddr kAddress;
    kAddress.m_uFamily = NET_AF_INET;
    kAddress.m_uPortN = htons(uHostPort);
    kAddress.m_uAddrN = htonl(uHostAddress);
    return kAddress;
}

// Writes at most iMax addresses in host order, loopback included. An interface with several IPv4
// addresses gives several entries. A result of 0 can also mean failure, with the last error set.
int NetLocalAddresses(uint32_t* puAddresses, int iMax)
{
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
    {
        FailErrno();
        return 0;
    }
    int iCount = 0;
    // ifa_addr is null for an interface without an address, so it is tested before the family.
    for (const ifaddrs* p = pList; p && iCount < iMax; p = p->ifa_next)
        if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET && (p->ifa_flags & IFF_UP))
            puAddresses[iCount++] = ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
    freeifaddrs(pList);
    return iCount;
}

// Gives the first IPv4 address in host order, and 0 on failure. An empty name fails without
// setting the last error.
bool NetLookup(const char* pszHost, uint32_t& ruAddress)
{
    ruAddress = 0;
    if (!pszHost || !*pszHost)
        return false;
    addrinfo kHints{};
    kHints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing each address once per type.
    kHints.ai_socktype = SOCK_DGRAM;
    addrinfo* pList = nullptr;
    if (getaddrinfo(pszHost, nullptr, &kHints, &pList) != 0 || !pList)
    {
        // The resolver has its own error codes, not errno values, so each failure is reported as
        // this one.
        t_iLastError = NET_WSAEHOSTUNREACH;
        return false;
    }
    ruAddress = ntohl(reinterpret_cast<const sockaddr_in*>(pList->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(pList);
    return true;
}

uint32_t NetParseDotted(const char* pszText)
{
    return pszText ? inet_addr(pszText) : INADDR_NONE;
}

void NetFormatDotted(uint32_t uAddrN, char (&acText)[16])
{
    in_addr kAddress{};
    kAddress.s_addr = uAddrN;
    if (!inet_ntop(AF_INET, &kAddress, acText, sizeof(acText)))
        acText[0] = '\0';
}
