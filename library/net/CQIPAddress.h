#pragma once
// CQIPAddress: an IPv4 address and port in a SOCKADDR_IN record (family 2,
// port and address in network byte order, eight zero bytes).
#include "library/net/CQNetAddress.h"
#include "platform/net/NetBackend.h"

class CQIPAddress : public CQNetAddress
{
public:
    CQIPAddress();

    void SetPort(uint16_t uPort) override;
    void SetBroadcast() override;
    void SetAny() override;
    void SetLocal() override;
    uint16_t GetPort() const override;
    const void* GetSockAddr() const override { return &m_kRecord; }
    void* GetSockAddr() override { return &m_kRecord; }
    int GetSockAddrLength() const override { return sizeof(NetSockAddr); }
    int GetFamily() const override { return FAMILY_IP; }
    // "%d:%d": the address as stored (network order) read as a signed
    // integer, then the port in host order.
    CQString ToString() const override;
    void FromString(const char* pszText) override;
    void SetRaw(const void* pRecord) override;
    void Assign(const CQNetAddress& kOther) override;
    bool Equals(const CQNetAddress& kOther) const override;
    bool NotEquals(const CQNetAddress& kOther) const override { return !Equals(kOther); }
    CQNetAddress* Clone() const override;
    void SetAddress(uint32_t uHostAddress) override;

    // inet_addr of the dotted text, stored and returned.
    uint32_t SetFromText(const char* pszText);
    // The address as stored (network order).
    int32_t GetAddress() const { return static_cast<int32_t>(m_kRecord.m_uAddrN); }
    // "a.b.c.d:port".
    CQString ToDisplayString() const;

    const NetSockAddr& GetRecord() const { return m_kRecord; }

private:
    NetSockAddr m_kRecord;
};
