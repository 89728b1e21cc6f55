#pragma once
// CQSocket: a socket of family IP or IPX and kind stream or datagram, with
// blocking operations that wait at most a time-out (ms; 0xFFFFFFFF: no
// limit). Every operation reports through its return value and leaves the
// reason in the socket factory (CQSocketFactory::GetLastError).
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class CQNetAddress;

class CQSocket : public CQHeapObject
{
public:
    enum : uint32_t { WAIT_FOREVER = 0xFFFFFFFFu };

    virtual ~CQSocket() = default;

    virtual bool Bind(const CQNetAddress* pAddress) = 0;
    virtual bool Listen(int iBacklog) = 0;
    virtual CQSocket* Accept(CQNetAddress* pPeer, uint32_t uMs) = 0;
    virtual bool Connect(const CQNetAddress* pAddress, uint32_t uMs) = 0;
    virtual bool Recv(void* pBuffer, int iSize, int* piReceived, uint32_t uMs, int iFlagIndex) = 0;
    virtual bool Send(const void* pData, int iSize, int* piSent, uint32_t uMs, int iFlagIndex) = 0;
    virtual bool RecvFrom(void* pBuffer, int iSize, int* piReceived, uint32_t uMs, CQNetAddress* pFrom,
                          int iFlagIndex) = 0;
    virtual bool SendTo(const void* pData, int iSize, int* piSent, uint32_t uMs, const CQNetAddress* pTo,
                        int iFlagIndex) = 0;
    virtual bool SetBlocking(bool bBlocking) = 0;
    virtual bool SetBroadcast(bool bValue) = 0;
    virtual bool IsReadable(int* piReadable) = 0;
    virtual CQNetAddress* CreateAddress() = 0;
    virtual void DestroyAddress(CQNetAddress* pAddress) = 0;
    virtual bool GetSockName(CQNetAddress* pAddress) = 0;
    virtual int GetLocalPort() = 0;
};
