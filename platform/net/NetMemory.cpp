/*
 * Carries datagrams between sockets that are mere entries in a vector, so a whole network runs
 * inside one process. A handle is the entry's index plus HANDLE_BASE, and Find turns it back and
 * refuses closed ones. SendTo binds the sender if needed, looks up the receiver by address and
 * appends a copy to its queue, from which RecvFrom takes it. NetStartup must have been called
 * before Open. There is no locking.
 */
#include "platform/net/NetMemory.h"

#include <cstring>

NetMemoryNetwork::NetMemoryNetwork(uint32_t uStartMs) : m_uNow(uStartMs) {}

NetMemoryNetwork::~NetMemoryNetwork() = default;

// The pointer is good only until the next Open, which may grow the vector and move the sockets.
NetMemoryNetwork::TSocket* NetMemoryNetwork::Find(int iHandle)
{
    const int iIndex = iHandle - HANDLE_BASE;
    if (iIndex < 0 || iIndex >= static_cast<int>(m_vecSockets.size()) || !m_vecSockets[iIndex].m_bOpen)
    {
        NetSetLastError(NET_WSAENOTSOCK);
        return nullptr;
    }
    return &m_vecSockets[iIndex];
}

// An exact address wins over the any-address. The search goes on after an any-address match
// because an exact one may follow.
const NetMemoryNetwork::TSocket* NetMemoryNetwork::FindBound(const NetSockAddr& kAddress) const
{
    const TSocket* pAny = nullptr;
    for (const TSocket& kSocket : m_vecSockets)
    {
        if (!kSocket.m_bOpen || !kSocket.m_bBound || kSocket.m_kAddress.m_uPortN != kAddress.m_uPortN)
            continue;
        if (kSocket.m_kAddress.m_uAddrN == kAddress.m_uAddrN)
            return &kSocket;
        if (kSocket.m_kAddress.m_uAddrN == 0)
            pAny = &kSocket;
    }
    return pAny;
}

bool NetMemoryNetwork::PortTaken(uint32_t uAddrN, uint16_t uPortN) const
{
    for (const TSocket& kSocket : m_vecSockets)
        if (kSocket.m_bOpen && kSocket.m_bBound && kSocket.m_kAddress.m_uPortN == uPortN &&
            (kSocket.m_kAddress.m_uAddrN == uAddrN || kSocket.m_kAddress.m_uAddrN == 0 || uAddrN == 0))
            return true;
    return false;
}

bool NetMemoryNetwork::EnsureBound(TSocket& kSocket)
{
    if (kSocket.m_bBound)
        return true;
    // One try for each port from 49152 to 65535, which are 16384. The counter runs on between
    // calls, so a port just closed is not handed out again at once.
    for (int i = 0; i < 16384; i++)
    {
        const uint16_t uPort = m_uNextPort;
        m_uNextPort = static_cast<uint16_t>(m_uNextPort == 65535 ? 49152 : m_uNextPort + 1);
        if (!PortTaken(0, NetHostToNet16(uPort)))
        {
            kSocket.m_kAddress = NetMakeAddress(0, uPort);
            kSocket.m_bBound = true;
            return true;
        }
    }
    NetSetLastError(NET_WSAEADDRINUSE);
    return false;
}

int NetMemoryNetwork::Open(int iType)
{
    if (NetStartupCount() <= 0)
    {
        NetSetLastError(NET_WSANOTINITIALISED);
        return -1;
    }
    if (iType != NET_DGRAM)
    {
        NetSetLastError(NET_WSAESOCKTNOSUPPORT);
        return -1;
    }
    for (size_t i = 0; i < m_vecSockets.size(); i++)
        if (!m_vecSockets[i].m_bOpen)
        {
            // A closed entry is used again before the vector grows, so handle numbers come back.
            m_vecSockets[i] = TSocket();
            m_vecSockets[i].m_bOpen = true;
            return HANDLE_BASE + static_cast<int>(i);
        }
    m_vecSockets.emplace_back();
    m_vecSockets.back().m_bOpen = true;
    return HANDLE_BASE + static_cast<int>(m_vecSockets.size() - 1);
}

void NetMemoryNetwork::Close(int iHandle)
{
    // The reset also throws away queued datagrams. Closing twice only sets NET_WSAENOTSOCK.
    if (TSocket* pSocket = Find(iHandle))
        *pSocket = TSocket();
}

bool NetMemoryNetwork::Bind(int iHandle, const NetSockAddr& kAddress)
{
    TSocket* pSocket = Find(iHandle);
    if (!pSocket)
        return false;
    // A socket that has already sent is bound by SendTo and can no longer be bound here.
    if (pSocket->m_bBound || kAddress.m_uFamily != NET_AF_INET)
    {
        NetSetLastError(NET_WSAEINVAL);
        return false;
    }
    if (kAddress.m_uPortN == 0)
    {
        if (!EnsureBound(*pSocket))
            return false;
        // The port was found free on all addresses, so narrowing it to one address cannot cause a
        // clash.
        pSocket->m_kAddress.m_uAddrN = kAddress.m_uAddrN;
        return true;
    }
    if (PortTaken(kAddress.m_uAddrN, kAddress.m_uPortN))
    {
        NetSetLastError(NET_WSAEADDRINUSE);
        return false;
    }
    pSocket->m_kAddress = kAddress;
    pSocket->m_bBound = true;
    return true;
}

bool NetMemoryNetwork::Listen(int, int)
{
    NetSetLastError(NET_WSAEOPNOTSUPP);
    return false;
}

int NetMemoryNetwork::Accept(int, NetSockAddr*)
{
    NetSetLastError(NET_WSAEOPNOTSUPP);
    return -1;
}

bool NetMemoryNetwork::Connect(int, const NetSockAddr&)
{
    NetSetLastError(NET_WSAEOPNOTSUPP);
    return false;
}

int NetMemoryNetwork::Send(int, const void*, size_t, int)
{
    NetSetLastError(NET_WSAENOTCONN);
    return -1;
}

int NetMemoryNetwork::Recv(int, void*, size_t, int)
{
    NetSetLastError(NET_WSAENOTCONN);
    return -1;
}

int NetMemoryNetwork::SendTo(int iHandle, const void* pData, size_t uSize, int, const NetSockAddr& kTo)
{
    TSocket* pSocket = Find(iHandle);
    if (!pSocket || !EnsureBound(*pSocket))
        return -1;
    if (uSize > MAX_DATAGRAM)
    {
        NetSetLastError(NET_WSAEMSGSIZE);
        return -1;
    }
    NetSockAddr kFrom = pSocket->m_kAddress;
    if (kFrom.m_uAddrN == 0)
        kFrom.m_uAddrN = NetHostToNet32(m_uHostAddress);
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    if (kTo.m_uAddrN == 0xFFFFFFFFu)
    {
        // As the system does, only a socket that allows it broadcasts; every
        // socket bound to the port hears it.
        if (!pSocket->m_bBroadcast)
        {
            NetSetLastError(NET_WSAEACCES);
            return -1;
        }
        // The sender hears its own broadcast if it is bound to that port. A full queue misses it
        // without affecting the others.
        for (TSocket& kTarget : m_vecSockets)
            if (kTarget.m_bOpen && kTarget.m_bBound && kTarget.m_kAddress.m_uPortN == kTo.m_uPortN &&
                kTarget.m_lstQueue.size() < QUEUE_LIMIT)
            {
                kTarget.m_lstQueue.push_back(TDatagram{kFrom, std::vector<uint8_t>(pBytes, pBytes + uSize)});
                m_uDelivered++;
            }
        return static_cast<int>(uSize);
    }
    // As on a real network, a datagram to nobody or to a full queue is lost
    // without an error.
    TSocket* pTarget = const_cast<TSocket*>(FindBound(kTo));
    if (!pTarget || pTarget->m_lstQueue.size() >= QUEUE_LIMIT)
        return static_cast<int>(uSize);
    // Only datagrams that enter a queue are counted; lost ones are not.
    pTarget->m_lstQueue.push_back(TDatagram{kFrom, std::vector<uint8_t>(pBytes, pBytes + uSize)});
    m_uDelivered++;
    return static_cast<int>(uSize);
}

int NetMemoryNetwork::RecvFrom(int iHandle, void* pBuffer, size_t uSize, int iFlags, NetSockAddr* pFrom)
{
    TSocket* pSocket = Find(iHandle);
    if (!pSocket)
        return -1;
    if (pSocket->m_lstQueue.empty())
    {
        NetSetLastError(NET_WSAEWOULDBLOCK);
        return -1;
    }
    // This refers into the queue, so all that is needed from it must be read before pop_front.
    const TDatagram& kDatagram = pSocket->m_lstQueue.front();
    const size_t uLength = kDatagram.m_vecData.size();
    const size_t uCopy = uLength < uSize ? uLength : uSize;
    if (uCopy)
        std::memcpy(pBuffer, kDatagram.m_vecData.data(), uCopy);
    if (pFrom)
        *pFrom = kDatagram.m_kFrom;
    const bool bCut = uLength > uSize;
    if (!(iFlags & NET_MSG_PEEK))
        pSocket->m_lstQueue.pop_front();
    // A 100-byte datagram read into 60 bytes fills the buffer and pFrom but returns -1. Unless
    // peeked at, it is gone. An empty datagram returns 0, unlike an empty queue.
    if (bCut)
    {
        NetSetLastError(NET_WSAEMSGSIZE);
        return -1;
    }
    return static_cast<int>(uLength);
}

// The mode is not stored, as RecvFrom returns at once in either case.
bool NetMemoryNetwork::SetBlocking(int iHandle, bool)
{
    return Find(iHandle) != nullptr;
}

bool NetMemoryNetwork::SetOption(int iHandle, int iOption, int iValue)
{
    TSocket* pSocket = Find(iHandle);
    // Other options are accepted without effect.
    if (pSocket && iOption == NET_OPT_BROADCAST)
        pSocket->m_bBroadcast = iValue != 0;
    return pSocket != nullptr;
}

int NetMemoryNetwork::GetSocketError(int iHandle)
{
    return Find(iHandle) ? 0 : NET_WSAENOTSOCK;
}

bool NetMemoryNetwork::GetSockName(int iHandle, NetSockAddr& rkAddress)
{
    TSocket* pSocket = Find(iHandle);
    if (!pSocket)
        return false;
    if (!pSocket->m_bBound)
    {
        NetSetLastError(NET_WSAEINVAL);
        return false;
    }
    rkAddress = pSocket->m_kAddress;
    return true;
}

// The timeout is ignored: 0 comes back at once, and the caller has to move the clock and ask
// again. Writing is always ready, and NET_WAIT_EXCEPT is not reported.
int NetMemoryNetwork::Wait(int iHandle, int iEvents, uint32_t, int& riReady)
{
    riReady = 0;
    TSocket* pSocket = Find(iHandle);
    if (!pSocket)
        return -1;
    if ((iEvents & NET_WAIT_READ) && !pSocket->m_lstQueue.empty())
        riReady |= NET_WAIT_READ;
    if (iEvents & NET_WAIT_WRITE)
        riReady |= NET_WAIT_WRITE;
    return riReady ? 1 : 0;
}

// Uses the same lookup as SendTo. No socket and an empty queue both give 0.
int NetMemoryNetwork::QueuedAt(const NetSockAddr& kAddress) const
{
    const TSocket* pSocket = FindBound(kAddress);
    return pSocket ? static_cast<int>(pSocket->m_lstQueue.size()) : 0;
}
