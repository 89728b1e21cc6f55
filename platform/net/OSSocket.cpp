// The plain stream helpers, over the socket layer's current backend (so the
// destination guard sees their connects too).
#include "platform/net/OSSocket.h"

#include "platform/net/NetBackend.h"
#include "platform/os/OSTime.h"

namespace
{
// The time left of a span that began at uStart; 0 when it is over.
uint32_t TimeLeft(uint32_t uStart, uint32_t uTimeoutMs)
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms, so a span of 100 ms has 68 left.
    const uint32_t uSpent = OSTickCount() - uStart;
    return uSpent >= uTimeoutMs ? 0 : uTimeoutMs - uSpent;
}

// A non-blocking stream socket; the layer is started for the call only, as
// the socket needs it only to be created.
int OpenStream()
{
    NetStartup(0x0101);
    const int iSocket = NetGetBackend().Open(NET_STREAM);
    NetCleanup();
    // A blocking socket would defeat the time limits below, since Connect or Send could then hang
    // inside the call itself.
    if (iSocket >= 0 && !NetGetBackend().SetBlocking(iSocket, false))
    {
        NetGetBackend().Close(iSocket);
        return OS_SOCKET_NONE;
    }
    return iSocket < 0 ? OS_SOCKET_NONE : iSocket;
}

// 1 when the events came, 0 on time-out, -1 on an error.
int WaitSocket(int iSocket, int iEvents, uint32_t uTimeoutMs)
{
    int iReady = 0;
    const int iResult = NetGetBackend().Wait(iSocket, iEvents, uTimeoutMs, iReady);
    if (iResult <= 0)
        return iResult;
    // Waking without any of the requested events counts as a failure, not as a time-out.
    return (iReady & iEvents) ? 1 : -1;
}
} // namespace

int OSSocketConnect(const char* pszHost, uint16_t uPort, uint32_t uTimeoutMs)
{
    if (!pszHost || !*pszHost || uPort == 0)
        return OS_SOCKET_NONE;
    uint32_t uAddress = 0;
    if (!NetLookup(pszHost, uAddress))
        return OS_SOCKET_NONE;
    const int iSocket = OpenStream();
    if (iSocket == OS_SOCKET_NONE)
        return OS_SOCKET_NONE;
    NetBackend& kNet = NetGetBackend();
    if (kNet.Connect(iSocket, NetMakeAddress(uAddress, uPort)))
        return iSocket;
    // Would-block means the connection is still being set up. Writable only says that the attempt
    // has ended, well or badly, so the socket's own error decides.
    if (NetGetLastError() != NET_WSAEWOULDBLOCK || WaitSocket(iSocket, NET_WAIT_WRITE, uTimeoutMs) != 1 ||
        kNet.GetSocketError(iSocket) != 0)
    {
        kNet.Close(iSocket);
        return OS_SOCKET_NONE;
    }
    return iSocket;
}

bool OSSocketSendAll(int iSocket, const void* pData, size_t uSize, uint32_t uTimeoutMs)
{
    if (iSocket < 0)
        return false;
    // Taken once, so that all waits share one limit: with 1000 ms allowed and 300 gone, the next
    // wait gets 700. A false result may come after part of the data has been sent.
    const uint32_t uStart = OSTickCount();
    const char* p = static_cast<const char*>(pData);
    while (uSize > 0)
    {
        const int iSent = NetGetBackend().Send(iSocket, p, uSize, 0);
        if (iSent > 0)
        {
            p += iSent;
            uSize -= static_cast<size_t>(iSent);
            continue;
        }
        if (iSent < 0 && NetGetLastError() == NET_WSAEWOULDBLOCK)
        {
            const uint32_t uLeft = TimeLeft(uStart, uTimeoutMs);
            if (uLeft == 0 || WaitSocket(iSocket, NET_WAIT_WRITE, uLeft) != 1)
                return false;
            continue;
        }
        // A send that returns 0 ends here too, so the loop cannot spin without progress.
        return false;
    }
    return true;
}

int OSSocketReceive(int iSocket, void* pBuffer, size_t uCapacity, uint32_t uTimeoutMs)
{
    if (iSocket < 0 || !pBuffer || uCapacity == 0)
        return OS_SOCKET_ERROR;
    // The count is returned as an int, so one read must not exceed what an int can hold.
    if (uCapacity > 0x7fffffff)
        uCapacity = 0x7fffffff;
    const int iWait = WaitSocket(iSocket, NET_WAIT_READ, uTimeoutMs);
    if (iWait == 0)
        return OS_SOCKET_TIMEOUT;
    if (iWait < 0)
        return OS_SOCKET_ERROR;
    const int iRead = NetGetBackend().Recv(iSocket, pBuffer, uCapacity, 0);
    // A count of 0 is the peer's orderly close and equals OS_SOCKET_CLOSED.
    if (iRead >= 0)
        return iRead;
    // The data may be gone again between the wait and the read; that is reported as a time-out
    // even if time remains.
    return NetGetLastError() == NET_WSAEWOULDBLOCK ? OS_SOCKET_TIMEOUT : OS_SOCKET_ERROR;
}

void OSSocketClose(int iSocket)
{
    // Lets a caller pass on OS_SOCKET_NONE from a failed open without a check of its own.
    if (iSocket >= 0)
        NetGetBackend().Close(iSocket);
}

int OSSocketListenLoopback(uint16_t uPort, uint16_t& ruPort)
{
    ruPort = 0;
    const int iSocket = OpenStream();
    if (iSocket == OS_SOCKET_NONE)
        return OS_SOCKET_NONE;
    NetBackend& kNet = NetGetBackend();
    kNet.SetOption(iSocket, NET_OPT_REUSEADDR, 1);
    NetSockAddr kAddress = NetMakeAddress(0x7F000001u, uPort);
    // With port 0 the system chooses one during Bind, so GetSockName must come afterwards; it
    // overwrites kAddress with the real port.
    if (!kNet.Bind(iSocket, kAddress) || !kNet.Listen(iSocket, 8) || !kNet.GetSockName(iSocket, kAddress))
    {
        kNet.Close(iSocket);
        return OS_SOCKET_NONE;
    }
    ruPort = NetNetToHost16(kAddress.m_uPortN);
    return iSocket;
}

int OSSocketAccept(int iListener, uint32_t uTimeoutMs)
{
    if (iListener < 0 || WaitSocket(iListener, NET_WAIT_READ, uTimeoutMs) != 1)
        return OS_SOCKET_NONE;
    // The accepted socket is non-blocking like its listener.
    const int iSocket = NetGetBackend().Accept(iListener, nullptr);
    return iSocket < 0 ? OS_SOCKET_NONE : iSocket;
}
