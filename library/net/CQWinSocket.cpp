/*
 * Carries out socket calls on one backend handle, which the object owns and closes when it is
 * destroyed. Transfers and accepts go through Retry, which makes the backend call first and lets
 * WaitReady block after a would-block result; Connect makes its call once and then waits for the
 * outcome. Failures show in two places: the factory code, which the operations reset to 0 on
 * entry, and the network layer's last error. A caller that gets a failure with code 0 finds the
 * cause in the last error.
 */
#include "library/net/CQWinSocket.h"

#include "library/net/CQIPAddress.h"
#include "library/net/CQSocketFactory.h"
#include "platform/net/NetBackend.h"

namespace
{
// The mask keeps the table access in range whatever the caller passes: 5 & 3 is 1, a peek, and -1
// & 3 is 3, out-of-band and peek together.
int ReceiveFlags(int iFlagIndex)
{
    static const int s_aiFlags[4] = {0, NET_MSG_PEEK, NET_MSG_OOB, NET_MSG_OOB | NET_MSG_PEEK};
    return s_aiFlags[iFlagIndex & 3];
}

// Bit 0 of the index asks for don't-route and bit 1 for out-of-band, so 2 sends out-of-band data
// by the normal route. Higher bits are masked off.
int SendFlags(int iFlagIndex)
{
    static const int s_aiFlags[4] = {0, NET_MSG_DONTROUTE, NET_MSG_OOB, NET_MSG_OOB | NET_MSG_DONTROUTE};
    return s_aiFlags[iFlagIndex & 3];
}

// Dereferences the address, so callers test it for null first. The cast relies on GetSockAddr
// pointing at a NetSockAddr.
const NetSockAddr* RecordOf(const CQNetAddress* pAddress)
{
    return static_cast<const NetSockAddr*>(pAddress->GetSockAddr());
}

// Returns false so that a method can record the code and fail in a single return statement. It
// also serves for sizes out of range, not just null pointers.
bool Missing()
{
    CQSocketFactory::SetCode(CQSocketFactory::CODE_MISSING_ARGUMENT);
    return false;
}
} // namespace

// Takes over the handle. The family later decides whether CreateAddress works, and the kind
// decides whether a read of 0 bytes means a closed stream.
CQWinSocket::CQWinSocket(int hSocket, int iFamily, int iKind) : m_hSocket(hSocket), m_iFamily(iFamily), m_iKind(iKind)
{
}

CQWinSocket::~CQWinSocket()
{
    if (m_hSocket != INVALID_SOCKET)
        NetGetBackend().Close(m_hSocket);
}

// The time-out code of each operation (receive, send, accept, connect).
static const int32_t s_aiTimeouts[4] = {CQSocketFactory::CODE_RECV_TIMEOUT, CQSocketFactory::CODE_SEND_TIMEOUT,
                                        CQSocketFactory::CODE_ACCEPT_TIMEOUT, CQSocketFactory::CODE_CONNECT_TIMEOUT};

bool CQWinSocket::WaitReady(TOperation eOperation, uint32_t uMs)
{
    // Indexed by TOperation, like s_aiTimeouts above: both tables must keep the enum's order of
    // receive, send, accept, connect.
    static const int s_aiEvents[4] = {NET_WAIT_READ, NET_WAIT_WRITE, NET_WAIT_READ | NET_WAIT_EXCEPT,
                                      NET_WAIT_WRITE | NET_WAIT_EXCEPT};
    int iReady = 0;
    const int iResult = NetGetBackend().Wait(m_hSocket, s_aiEvents[eOperation], uMs, iReady);
    if (iResult == 0)
    {
        CQSocketFactory::SetCode(s_aiTimeouts[eOperation]);
        return false;
    }
    // A failed wait sets no factory code, so the 0 set on entry stays and the last error tells the
    // cause.
    if (iResult < 0)
        return false;
    // Accept and connect ask for the exception event as well. When it comes, the socket's own
    // error is copied to the last error, where callers look for it.
    if ((iReady & NET_WAIT_EXCEPT) && (eOperation == OP_ACCEPT || eOperation == OP_CONNECT))
    {
        NetSetLastError(NetGetBackend().GetSocketError(m_hSocket));
        return false;
    }
    return true;
}

template <class TCall>
int CQWinSocket::Retry(TOperation eOperation, uint32_t uMs, TCall&& fnCall)
{
    while (true)
    {
        // The call comes before any wait, so data that has already arrived is returned without
        // polling.
        const int iResult = fnCall();
        if (iResult >= 0)
            return iResult;
        if (NetGetLastError() != NET_WSAEWOULDBLOCK)
            return -1;
        if (uMs == 0)
        {
            CQSocketFactory::SetCode(s_aiTimeouts[eOperation]);
            return -1;
        }
        // uMs bounds a single wait, not the whole loop: if the call would block again after a
        // wake-up, the next wait starts with the full uMs.
        if (!WaitReady(eOperation, uMs))
            return -1;
    }
}

bool CQWinSocket::Bind(const CQNetAddress* pAddress)
{
    CQSocketFactory::SetCode(0);
    if (!pAddress)
        return Missing();
    return NetGetBackend().Bind(m_hSocket, *RecordOf(pAddress));
}

bool CQWinSocket::Listen(int iBacklog)
{
    CQSocketFactory::SetCode(0);
    return NetGetBackend().Listen(m_hSocket, iBacklog);
}

CQSocket* CQWinSocket::Accept(CQNetAddress* pPeer, uint32_t uMs)
{
    CQSocketFactory::SetCode(0);
    NetBackend& kNet = NetGetBackend();
    NetSockAddr kPeer;
    const int hSocket = Retry(OP_ACCEPT, uMs, [&] { return kNet.Accept(m_hSocket, &kPeer); });
    // Handle 0 is valid; a negative result alone means failure.
    if (hSocket < 0)
        return nullptr;
    if (pPeer)
        pPeer->SetRaw(&kPeer);
    // The caller owns the new socket. It takes family and kind from the listening one, so its
    // reads treat 0 bytes the same way.
    return new CQWinSocket(hSocket, m_iFamily, m_iKind);
}

bool CQWinSocket::Connect(const CQNetAddress* pAddress, uint32_t uMs)
{
    CQSocketFactory::SetCode(0);
    if (!pAddress)
        return Missing();
    NetBackend& kNet = NetGetBackend();
    // Issued once and not through Retry, which would start the connect again after the wait. With
    // uMs 0 the backend is still polled once here, whereas Retry gives up without polling.
    if (kNet.Connect(m_hSocket, *RecordOf(pAddress)))
        return true;
    if (NetGetLastError() != NET_WSAEWOULDBLOCK)
        return false;
    if (!WaitReady(OP_CONNECT, uMs))
        return false;
    // Writable: connected, unless the socket holds the connect's failure.
    const int iError = kNet.GetSocketError(m_hSocket);
    if (iError != 0)
    {
        // The wait itself succeeded, so the connect's failure has to be copied from the socket to
        // the last error for the caller to see it.
        NetSetLastError(iError);
        return false;
    }
    return true;
}

bool CQWinSocket::Recv(void* pBuffer, int iSize, int* piReceived, uint32_t uMs, int iFlagIndex)
{
    CQSocketFactory::SetCode(0);
    // Rejected arguments leave the count untouched; after this check a failure leaves it at 0.
    if (!pBuffer || iSize <= 0 || !piReceived)
        return Missing();
    *piReceived = 0;
    const int iRead = Retry(OP_RECV, uMs, [&] {
        return NetGetBackend().Recv(m_hSocket, pBuffer, static_cast<size_t>(iSize), ReceiveFlags(iFlagIndex));
    });
    if (iRead < 0)
        return false;
    // On a stream, 0 bytes means the peer has closed its side. On other kinds it is an empty
    // datagram and counts as success with a count of 0.
    if (iRead == 0 && m_iKind == CQSocketFactory::KIND_STREAM)
    {
        CQSocketFactory::SetCode(CQSocketFactory::CODE_STREAM_CLOSED);
        return false;
    }
    *piReceived = iRead;
    return true;
}

bool CQWinSocket::Send(const void* pData, int iSize, int* piSent, uint32_t uMs, int iFlagIndex)
{
    CQSocketFactory::SetCode(0);
    if (!pData || iSize <= 0)
        return Missing();
    // The first non-negative result ends the call, so a partial send is a success: if 600 of 1000
    // bytes went out, *piSent is 600 and the caller must send the rest.
    const int iSent = Retry(OP_SEND, uMs, [&] {
        return NetGetBackend().Send(m_hSocket, pData, static_cast<size_t>(iSize), SendFlags(iFlagIndex));
    });
    if (iSent < 0)
        return false;
    if (piSent)
        *piSent = iSent;
    return true;
}

bool CQWinSocket::RecvFrom(void* pBuffer, int iSize, int* piReceived, uint32_t uMs, CQNetAddress* pFrom,
                           int iFlagIndex)
{
    CQSocketFactory::SetCode(0);
    if (!pBuffer || iSize <= 0 || !piReceived)
        return Missing();
    *piReceived = 0;
    NetSockAddr kFrom;
    const int iRead = Retry(OP_RECV, uMs, [&] {
        return NetGetBackend().RecvFrom(m_hSocket, pBuffer, static_cast<size_t>(iSize), ReceiveFlags(iFlagIndex),
                                        &kFrom);
    });
    // Unlike Recv, a result of 0 is a success here for any kind of socket.
    if (iRead < 0)
        return false;
    *piReceived = iRead;
    if (pFrom)
        pFrom->SetRaw(&kFrom);
    return true;
}

bool CQWinSocket::SendTo(const void* pData, int iSize, int* piSent, uint32_t uMs, const CQNetAddress* pTo,
                         int iFlagIndex)
{
    CQSocketFactory::SetCode(0);
    // Size 0 is allowed, unlike in Send, so an empty datagram can go out; the data pointer must
    // still not be null.
    if (!pData || iSize < 0 || !pTo)
        return Missing();
    const int iSent = Retry(OP_SEND, uMs, [&] {
        return NetGetBackend().SendTo(m_hSocket, pData, static_cast<size_t>(iSize), SendFlags(iFlagIndex),
                                      *RecordOf(pTo));
    });
    if (iSent < 0)
        return false;
    if (piSent)
        *piSent = iSent;
    return true;
}

// Retry and Connect look at uMs after a would-block result, which a non-blocking socket gives
// instead of blocking inside the call.
bool CQWinSocket::SetBlocking(bool bBlocking)
{
    CQSocketFactory::SetCode(0);
    return NetGetBackend().SetBlocking(m_hSocket, bBlocking);
}

bool CQWinSocket::SetBroadcast(bool bValue)
{
    CQSocketFactory::SetCode(0);
    return NetGetBackend().SetOption(m_hSocket, NET_OPT_BROADCAST, bValue ? 1 : 0);
}

bool CQWinSocket::SetKeepAlive(bool bValue)
{
    CQSocketFactory::SetCode(0);
    return NetGetBackend().SetOption(m_hSocket, NET_OPT_KEEPALIVE, bValue ? 1 : 0);
}

bool CQWinSocket::SetReuseAddress(bool bValue)
{
    CQSocketFactory::SetCode(0);
    return NetGetBackend().SetOption(m_hSocket, NET_OPT_REUSEADDR, bValue ? 1 : 0);
}

bool CQWinSocket::IsReadable(int* piReadable)
{
    CQSocketFactory::SetCode(0);
    if (!piReadable)
        return Missing();
    int iReady = 0;
    // A time-out of 0 polls without blocking. Finding nothing is a success with *piReadable 0, not
    // a time-out failure as in WaitReady.
    const int iResult = NetGetBackend().Wait(m_hSocket, NET_WAIT_READ, 0, iReady);
    if (iResult < 0)
        return false;
    *piReadable = (iReady & NET_WAIT_READ) ? 1 : 0;
    return true;
}

CQNetAddress* CQWinSocket::CreateAddress()
{
    CQSocketFactory::SetCode(0);
    if (m_iFamily != CQSocketFactory::FAMILY_IP)
    {
        CQSocketFactory::SetCode(CQSocketFactory::CODE_BAD_FAMILY);
        return nullptr;
    }
    return new CQIPAddress;
}

// Counterpart of CreateAddress; deleting null does nothing.
void CQWinSocket::DestroyAddress(CQNetAddress* pAddress)
{
    delete pAddress;
}

bool CQWinSocket::GetSockName(CQNetAddress* pAddress)
{
    CQSocketFactory::SetCode(0);
    if (!pAddress)
        return Missing();
    // Read into a local record first, so the caller's address changes on success alone.
    NetSockAddr kAddress;
    if (!NetGetBackend().GetSockName(m_hSocket, kAddress))
        return false;
    pAddress->SetRaw(&kAddress);
    return true;
}

int CQWinSocket::GetLocalPort()
{
    CQSocketFactory::SetCode(0);
    NetSockAddr kAddress;
    // An unbound socket reads as port 0 on POSIX: no local port either.
    if (!NetGetBackend().GetSockName(m_hSocket, kAddress) || kAddress.m_uPortN == 0)
        return -1;
    // The port is kept in network byte order: port 80 reads as 20480 on a little-endian host until
    // converted. The test for 0 above needs no conversion, as 0 is the same in both orders.
    return NetNetToHost16(kAddress.m_uPortN);
}
