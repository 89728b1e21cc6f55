/*
 * Opens, uses and closes TCP sockets under time limits. The sockets made here are non-blocking, so
 * a call that would stall returns at once and WaitSocket does the waiting with poll. Connecting
 * and sending can take several waits; both note their starting tick and give each wait only what
 * TimeLeft says remains. Results are plain descriptors, and a failed step closes its descriptor
 * before it returns OS_SOCKET_NONE. The caller closes what it was given with OSSocketClose.
 */
#include "platform/os/OSSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os/OSTime.h"

namespace
{
bool SetNonBlocking(int iSocket)
{
    // The flags are read first so that setting O_NONBLOCK keeps the others.
    const int iFlags = fcntl(iSocket, F_GETFL, 0);
    return iFlags >= 0 && fcntl(iSocket, F_SETFL, iFlags | O_NONBLOCK) == 0;
}

// Waits for the events; 1 when they came, 0 on time-out, -1 on an error.
int WaitSocket(int iSocket, short sEvents, uint32_t uTimeoutMs)
{
    pollfd kPoll {iSocket, sEvents, 0};
    while (true) {
        // poll takes a signed int, and a negative one means no limit: 0xffffffff unclamped would
        // be -1 and wait forever.
        const int iResult = poll(&kPoll, 1, static_cast<int>(uTimeoutMs > 0x7fffffffu ? 0x7fffffffu : uTimeoutMs));
        if (iResult < 0 && errno == EINTR)
            continue;
        if (iResult <= 0)
            return iResult;
        // A hang-up counts as ready, so that the next recv can read what is left and then the end
        // of the stream. POLLERR or POLLNVAL alone gives -1.
        return (kPoll.revents & (sEvents | POLLHUP)) ? 1 : -1;
    }
}

// The time left of a span that began at uStart; 0 when it is over.
uint32_t TimeLeft(uint32_t uStart, uint32_t uTimeoutMs)
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xfffffff0 to 0x10 is 32
    // ms.
    const uint32_t uSpent = OSTickCount() - uStart;
    return uSpent >= uTimeoutMs ? 0 : uTimeoutMs - uSpent;
}

int ConnectOne(const addrinfo& kAddress, uint32_t uTimeoutMs)
{
    const int iSocket = socket(kAddress.ai_family, kAddress.ai_socktype | SOCK_CLOEXEC, kAddress.ai_protocol);
    if (iSocket < 0)
        return OS_SOCKET_NONE;
    if (!SetNonBlocking(iSocket)) {
        close(iSocket);
        return OS_SOCKET_NONE;
    }
    if (connect(iSocket, kAddress.ai_addr, kAddress.ai_addrlen) == 0)
        return iSocket;
    // A non-blocking connect normally reports EINPROGRESS; the socket turns writable once the
    // attempt has ended.
    if (errno != EINPROGRESS || WaitSocket(iSocket, POLLOUT, uTimeoutMs) != 1) {
        close(iSocket);
        return OS_SOCKET_NONE;
    }
    int iError = 0;
    socklen_t uLength = sizeof(iError);
    // Writable also follows a refused connection; only SO_ERROR tells the two apart.
    if (getsockopt(iSocket, SOL_SOCKET, SO_ERROR, &iError, &uLength) != 0 || iError != 0) {
        close(iSocket);
        return OS_SOCKET_NONE;
    }
    return iSocket;
}
}  // namespace

int OSSocketConnect(const char* pszHost, uint16_t uPort, uint32_t uTimeoutMs)
{
    if (!pszHost || !*pszHost || uPort == 0)
        return OS_SOCKET_NONE;
    const uint32_t uStart = OSTickCount();
    addrinfo kHints {};
    kHints.ai_family = AF_UNSPEC;
    kHints.ai_socktype = SOCK_STREAM;
    char acPort[8];
    std::snprintf(acPort, sizeof(acPort), "%u", unsigned(uPort));
    addrinfo* pList = nullptr;
    if (getaddrinfo(pszHost, acPort, &kHints, &pList) != 0 || !pList)
        return OS_SOCKET_NONE;
    int iSocket = OS_SOCKET_NONE;
    // The addresses share one span: with 5000 ms, a first attempt that used 3000 leaves 2000 for
    // the next. The name lookup counts too, though nothing here cuts it short.
    for (const addrinfo* p = pList; p && iSocket == OS_SOCKET_NONE; p = p->ai_next) {
        const uint32_t uLeft = TimeLeft(uStart, uTimeoutMs);
        if (uLeft == 0)
            break;
        iSocket = ConnectOne(*p, uLeft);
    }
    freeaddrinfo(pList);
    return iSocket;
}

// On false a part of the data may already have gone out, so the stream can't simply be resent.
// uTimeoutMs covers the whole block, not each send.
bool OSSocketSendAll(int iSocket, const void* pData, size_t uSize, uint32_t uTimeoutMs)
{
    if (iSocket < 0)
        return false;
    const uint32_t uStart = OSTickCount();
    const char* p = static_cast<const char*>(pData);
    while (uSize > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default.
        const ssize_t iSent = send(iSocket, p, uSize, MSG_NOSIGNAL);
        if (iSent > 0) {
            p += iSent;
            uSize -= static_cast<size_t>(iSent);
            continue;
        }
        if (iSent < 0 && errno == EINTR)
            continue;
        if (iSent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const uint32_t uLeft = TimeLeft(uStart, uTimeoutMs);
            if (uLeft == 0 || WaitSocket(iSocket, POLLOUT, uLeft) != 1)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

int OSSocketReceive(int iSocket, void* pBuffer, size_t uCapacity, uint32_t uTimeoutMs)
{
    if (iSocket < 0 || !pBuffer || uCapacity == 0)
        return OS_SOCKET_ERROR;
    // The count is returned as an int, so one call must not read more than an int holds.
    if (uCapacity > 0x7fffffff)
        uCapacity = 0x7fffffff;
    const int iWait = WaitSocket(iSocket, POLLIN, uTimeoutMs);
    if (iWait == 0)
        return OS_SOCKET_TIMEOUT;
    if (iWait < 0)
        return OS_SOCKET_ERROR;
    while (true) {
        const ssize_t iRead = recv(iSocket, pBuffer, uCapacity, 0);
        // 0 means that the peer has closed its sending side.
        if (iRead >= 0)
            return static_cast<int>(iRead);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return OS_SOCKET_TIMEOUT;
        return OS_SOCKET_ERROR;
    }
}

void OSSocketClose(int iSocket)
{
    if (iSocket >= 0)
        close(iSocket);
}

int OSSocketListenLoopback(uint16_t uPort, uint16_t& ruPort)
{
    ruPort = 0;
    const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (iSocket < 0)
        return OS_SOCKET_NONE;
    const int iOn = 1;
    setsockopt(iSocket, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn));
    sockaddr_in kAddress {};
    kAddress.sin_family = AF_INET;
    kAddress.sin_port = htons(uPort);
    kAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t uLength = sizeof(kAddress);
    // Port 0 lets the system choose, so the real port is known only after bind; getsockname writes
    // it into kAddress for ruPort.
    if (bind(iSocket, reinterpret_cast<sockaddr*>(&kAddress), sizeof(kAddress)) != 0 || listen(iSocket, 8) != 0 ||
        getsockname(iSocket, reinterpret_cast<sockaddr*>(&kAddress), &uLength) != 0 || !SetNonBlocking(iSocket)) {
        close(iSocket);
        return OS_SOCKET_NONE;
    }
    ruPort = ntohs(kAddress.sin_port);
    return iSocket;
}

int OSSocketAccept(int iListener, uint32_t uTimeoutMs)
{
    if (iListener < 0 || WaitSocket(iListener, POLLIN, uTimeoutMs) != 1)
        return OS_SOCKET_NONE;
    // On Linux an accepted socket does not inherit the listener's O_NONBLOCK, so both flags are
    // asked for here.
    const int iSocket = accept4(iListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return iSocket < 0 ? OS_SOCKET_NONE : iSocket;
}
