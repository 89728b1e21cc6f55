#include "library/foundation/CQMemoryStream.h"

#include <climits>

#include "library/foundation/CQVariant.h"

CQMemoryStream::CQMemoryStream(void* pBuffer, uint32_t uSize)
    : m_pBuffer(static_cast<uint8_t*>(pBuffer)), m_uSize(pBuffer ? uSize : 0), m_uPosition(0)
{
}

bool CQMemoryStream::SetVar(CQSID, const CQVariant& in)
{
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
    if (uLeft > static_cast<uint32_t>(INT_MAX) || !out.SetData(m_pBuffer + m_uPosition, static_cast<int>(uLeft)))
        return false;
    int iSize = 0;
    if (!out.GetData(nullptr, &iSize) || iSize < 0 || static_cast<uint32_t>(iSize) > uLeft)
        return false;
    m_uPosition += static_cast<uint32_t>(iSize);
    return true;
}

QCLASS_REGISTER(CQMemoryStream, CQVarObject)
