#pragma once
// CQWinSocket: the socket over the platform socket layer (POSIX, or the
// in-memory network in tests). Family 0 is IP; IPX (1) is not built.
#include "library/net/CQSocket.h"

class CQWinSocket : public CQSocket
{
public:
    enum : int { INVALID_SOCKET = -1 };

    CQWinSocket(int hSocket, int iFamily, int iKind);
    ~CQWinSocket() override;
    CQWinSocket(const CQWinSocket&) = delete;
    CQWinSocket& operator=(const CQWinSocket&) = delete;

    bool Bind(const CQNetAddress* pAddress) override;
    bool Listen(int iBacklog) override;
    CQSocket* Accept(CQNetAddress* pPeer, uint32_t uMs) override;
    bool Connect(const CQNetAddress* pAddress, uint32_t uMs) override;
    bool Recv(void* pBuffer, int iSize, int* piReceived, uint32_t uMs, int iFlagIndex) override;
    bool Send(const void* pData, int iSize, int* piSent, uint32_t uMs, int iFlagIndex) override;
    bool RecvFrom(void* pBuffer, int iSize, int* piReceived, uint32_t uMs, CQNetAddress* pFrom,
                  int iFlagIndex) override;
    bool SendTo(const void* pData, int iSize, int* piSent, uint32_t uMs, const CQNetAddress* pTo,
                int iFlagIndex) override;
    bool SetBlocking(bool bBlocking) override;
    bool SetBroadcast(bool bValue) override;
    bool SetKeepAlive(bool bValue);
    bool SetReuseAddress(bool bValue);
    bool IsReadable(int* piReadable) override;
    CQNetAddress* CreateAddress() override;
    void DestroyAddress(CQNetAddress* pAddress) override;
    bool GetSockName(CQNetAddress* pAddress) override;
    int GetLocalPort() override;

    int GetHandle() const { return m_hSocket; }

private:
    enum TOperation : int { OP_RECV, OP_SEND, OP_ACCEPT, OP_CONNECT };
    // The shared wait: after a would-block, poll for the operation's
    // readiness and report its time-out code when none comes.
    bool WaitReady(TOperation eOperation, uint32_t uMs);
    // Repeats the call while it would block, waiting for the operation's
    // readiness in between; a time-out of 0 reports the operation's time-out
    // code at once. The call's result when it is done (>= 0), else -1.
    template <class TCall>
    int Retry(TOperation eOperation, uint32_t uMs, TCall&& fnCall);

    int m_hSocket;
    int m_iFamily;
    int m_iKind;
};
