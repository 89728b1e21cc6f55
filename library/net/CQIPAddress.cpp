/*
 * Keeps an IPv4 address and port in one socket record and converts between it, host-order numbers
 * and text. The setters swap numbers into network order on the way in and GetPort swaps back,
 * while copying and comparing work on the raw record bytes. Code that touches the record directly
 * has to keep to network order.
 */
#include "library/net/CQIPAddress.h"

#include <cstdlib>
#include <cstring>

#include "library/net/CQSocketFactory.h"

CQIPAddress::CQIPAddress()
{
    m_kRecord.m_uFamily = NET_AF_INET;
}

void CQIPAddress::SetPort(uint16_t uPort)
{
    m_kRecord.m_uPortN = NetHostToNet16(uPort);
}

void CQIPAddress::SetBroadcast()
{
    // All ones reads the same in either byte order, so no conversion is needed.
    m_kRecord.m_uAddrN = 0xFFFFFFFFu;
}

void CQIPAddress::SetAny()
{
    m_kRecord.m_uAddrN = 0;
}

void CQIPAddress::SetLocal()
{
    m_kRecord.m_uAddrN = NetHostToNet32(0x7F000001u);
}

uint16_t CQIPAddress::GetPort() const
{
    return NetNetToHost16(m_kRecord.m_uPortN);
}

CQString CQIPAddress::ToString() const
{
    CQString strText;
    strText.Format("%d%c%d", static_cast<int>(static_cast<int32_t>(m_kRecord.m_uAddrN)), ':',
                   static_cast<int>(GetPort()));
    return strText;
}

void CQIPAddress::FromString(const char* pszText)
{
    const char* p = pszText ? pszText : "";
    // atol stops at the colon by itself, so the first call reads only the address part.
    const char* pszColon = std::strchr(p, ':');
    // atol of each part, 0 when absent; the address part is a host-order
    // number as SetAddress takes it.
    SetAddress(static_cast<uint32_t>(std::atol(p)));
    SetPort(static_cast<uint16_t>(pszColon ? std::atol(pszColon + 1) : 0));
}

void CQIPAddress::SetRaw(const void* pRecord)
{
    if (pRecord)
        std::memcpy(&m_kRecord, pRecord, sizeof(m_kRecord));
}

void CQIPAddress::Assign(const CQNetAddress& kOther)
{
    // Copying the shorter of the two lengths stays inside both records; bytes beyond it keep their
    // old values.
    const int iLength = kOther.GetSockAddrLength() < GetSockAddrLength() ? kOther.GetSockAddrLength()
                                                                         : GetSockAddrLength();
    std::memcpy(&m_kRecord, kOther.GetSockAddr(), static_cast<size_t>(iLength));
}

bool CQIPAddress::Equals(const CQNetAddress& kOther) const
{
    // The length is compared first so that memcmp cannot read past a shorter record. The whole
    // record counts, padding included.
    return kOther.GetSockAddrLength() == GetSockAddrLength() &&
           std::memcmp(kOther.GetSockAddr(), &m_kRecord, sizeof(m_kRecord)) == 0;
}

// The caller owns the copy.
CQNetAddress* CQIPAddress::Clone() const
{
    CQIPAddress* pCopy = new CQIPAddress;
    pCopy->m_kRecord = m_kRecord;
    return pCopy;
}

void CQIPAddress::SetAddress(uint32_t uHostAddress)
{
    m_kRecord.m_uAddrN = NetHostToNet32(uHostAddress);
}

uint32_t CQIPAddress::SetFromText(const char* pszText)
{
    m_kRecord.m_uAddrN = NetParseDotted(pszText);
    return m_kRecord.m_uAddrN;
}

CQString CQIPAddress::ToDisplayString() const
{
    char acDotted[16];
    NetFormatDotted(m_kRecord.m_uAddrN, acDotted);
    CQString strText;
    strText.Format("%s%c%d", acDotted, ':', static_cast<int>(GetPort()));
    return strText;
}
