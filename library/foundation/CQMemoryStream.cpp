#include "library/foundation/CQMemoryStream.h"

#include <climits>
#include <cstring>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVariant.h"

namespace
{
// The raw fields of the scalars the event queues stream most, by exact
// class (a derived class may report other bytes); null for any other.
// Their GetData and SetData copy exactly these bytes.
void* MemoryStreamScalarField(CQVariant& value, uint32_t& ruSize)
{
    const TClassRecord* pClass = value.GetClass();
    if (pClass == &int_::s_ClassRecord)
    {
        ruSize = sizeof(int_::m_iValue);
        return &static_cast<int_&>(value).m_iValue;
    }
    if (pClass == &fixp::s_ClassRecord)
    {
        ruSize = sizeof(uint32_t);
        return &static_cast<fixp&>(value).m_xValue.m_uBits;
    }
    if (pClass == &char_::s_ClassRecord)
    {
        ruSize = sizeof(char_::m_cValue);
        return &static_cast<char_&>(value).m_cValue;
    }
    return nullptr;
}
} // namespace

CQMemoryStream::CQMemoryStream(void* pBuffer, uint32_t uSize)
    : m_pBuffer(static_cast<uint8_t*>(pBuffer)), m_uSize(pBuffer ? uSize : 0), m_uPosition(0)
{
}

bool CQMemoryStream::SetVar(CQSID, const CQVariant& in)
{
    uint32_t uRaw = 0;
    if (const void* pField = MemoryStreamScalarField(const_cast<CQVariant&>(in), uRaw))
    {
        if (uRaw > m_uSize - m_uPosition)
            return false;
        std::memcpy(m_pBuffer + m_uPosition, pField, uRaw);
        m_uPosition += uRaw;
        return true;
    }
    // The size first, so that a value that does not fit writes nothing.
    int iSize = 0;
    if (!in.GetData(nullptr, &iSize) || iSize < 0 || static_cast<uint32_t>(iSize) > m_uSize - m_uPosition)
        return false;
    if (iSize == 0)
        return true;
    void* pAt = m_pBuffer + m_uPosition;   // never null here: GetData would allocate
    int iWritten = 0;
    if (!in.GetData(&pAt, &iWritten) || iWritten != iSize)
        return false;
    m_uPosition += static_cast<uint32_t>(iSize);
    return true;
}

bool CQMemoryStream::GetVar(CQSID, CQVariant& out)
{
    const uint32_t uLeft = m_uSize - m_uPosition;
    uint32_t uRaw = 0;
    if (void* pField = MemoryStreamScalarField(out, uRaw))
    {
        if (uRaw > uLeft)
            return false;
        std::memcpy(pField, m_pBuffer + m_uPosition, uRaw);
        m_uPosition += uRaw;
        return true;
    }
    if (uLeft > static_cast<uint32_t>(INT_MAX) || !out.SetData(m_pBuffer + m_uPosition, static_cast<int>(uLeft)))
        return false;
    int iSize = 0;
    if (!out.GetData(nullptr, &iSize) || iSize < 0 || static_cast<uint32_t>(iSize) > uLeft)
        return false;
    m_uPosition += static_cast<uint32_t>(iSize);
    return true;
}

QCLASS_REGISTER(CQMemoryStream, CQVarObject)
