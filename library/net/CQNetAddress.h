#pragma once
// CQNetAddress: an address of either family that can be created, copied,
// compared, printed and parsed without knowing the family. Each holds one
// socket-address record, which is what bind, connect, sendto and recvfrom
// receive. Only the IP family (CQIPAddress) is built.
#include <cstdint>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"

class CQNetAddress : public CQHeapObject
{
public:
    enum : int { FAMILY_IP = 0, FAMILY_IPX = 1 };

    virtual ~CQNetAddress() = default;

    virtual void SetPort(uint16_t uPort) = 0;
    virtual void SetBroadcast() = 0;
    virtual void SetAny() = 0;
    virtual void SetLocal() = 0;
    virtual uint16_t GetPort() const = 0;
    virtual const void* GetSockAddr() const = 0;
    virtual void* GetSockAddr() = 0;
    virtual int GetSockAddrLength() const = 0;
    virtual int GetFamily() const = 0;
    virtual CQString ToString() const = 0;
    virtual void FromString(const char* pszText) = 0;
    // Copies the record's length of bytes from a raw record.
    virtual void SetRaw(const void* pRecord) = 0;
    virtual void Assign(const CQNetAddress& kOther) = 0;
    virtual bool Equals(const CQNetAddress& kOther) const = 0;
    virtual bool NotEquals(const CQNetAddress& kOther) const = 0;
    virtual CQNetAddress* Clone() const = 0;
    // The 32-bit address in host byte order.
    virtual void SetAddress(uint32_t uHostAddress) = 0;
};
