/*
 * Decodes little-endian numbers, counts and text lines from a memory block that the caller keeps
 * alive. The number readers all end in Read, which checks the remaining bytes and keeps a failure
 * until Reset, while CanRead tests a planned array before storage is allocated for it.
 */
#include "engine/scene/NiStreamReader.h"

#include <cstring>

void NiStreamReader::Reset(const void* pvData, size_t uSize)
{
    m_pucData = static_cast<const uint8_t*>(pvData);
    m_uSize = pvData ? uSize : 0;
    m_uPos = 0;
    m_bFailed = false;
}

bool NiStreamReader::Read(void* pvDest, size_t uBytes)
{
    // m_uPos never passes m_uSize, so the subtraction cannot wrap, whereas m_uPos + uBytes could
    // overflow for a huge uBytes.
    if (m_bFailed || uBytes > m_uSize - m_uPos)
    {
        m_bFailed = true;
        if (uBytes)
            memset(pvDest, 0, uBytes);
        return false;
    }
    if (uBytes)
        memcpy(pvDest, m_pucData + m_uPos, uBytes);
    m_uPos += uBytes;
    return true;
}

bool NiStreamReader::ReadU8(uint8_t& ucValue)
{
    return Read(&ucValue, 1);
}

bool NiStreamReader::ReadU16(uint16_t& usValue)
{
    uint8_t auc[2];
    const bool bOk = Read(auc, 2);
    usValue = static_cast<uint16_t>(auc[0] | (auc[1] << 8));
    return bOk;
}

bool NiStreamReader::ReadU32(uint32_t& uiValue)
{
    uint8_t auc[4];
    const bool bOk = Read(auc, 4);
    // Bytes 78 56 34 12 give 0x12345678 on any host; each byte is widened before its shift to keep
    // bit 31 out of a signed int.
    uiValue = static_cast<uint32_t>(auc[0]) | (static_cast<uint32_t>(auc[1]) << 8) |
              (static_cast<uint32_t>(auc[2]) << 16) | (static_cast<uint32_t>(auc[3]) << 24);
    return bOk;
}

bool NiStreamReader::ReadI32(int32_t& iValue)
{
    uint32_t ui = 0;
    const bool bOk = ReadU32(ui);
    iValue = static_cast<int32_t>(ui);
    return bOk;
}

bool NiStreamReader::ReadFloat(float& fValue)
{
    uint32_t ui = 0;
    const bool bOk = ReadU32(ui);
    memcpy(&fValue, &ui, 4);
    return bOk;
}

bool NiStreamReader::CanRead(uint64_t uCount, uint64_t uElementSize)
{
    if (m_bFailed)
        return false;
    // With 10 bytes left and 4-byte elements, 10 / 4 gives 2, so a count of 3 fails.
    const uint64_t uLeft = m_uSize - m_uPos;
    // uCount * uElementSize compared without overflow.
    if (uElementSize != 0 && uCount > uLeft / uElementSize)
    {
        m_bFailed = true;
        return false;
    }
    return true;
}

bool NiStreamReader::ReadCount(uint32_t& uiCount, uint32_t uElementSize)
{
    if (!ReadU32(uiCount) || !CanRead(uiCount, uElementSize))
    {
        uiCount = 0;
        return false;
    }
    return true;
}

size_t NiStreamReader::ReadTextLine(char* pcBuffer, size_t uSize)
{
    size_t uStored = 0;
    size_t uConsumed = 0;
    if (uSize == 0)
        return 0;
    // A full buffer ends the loop in mid-line: with uSize 4, "abcdef" stores "abc" and the next
    // call goes on at 'd'.
    while (uStored + 1 < uSize && !m_bFailed && m_uPos < m_uSize)
    {
        const char c = static_cast<char>(m_pucData[m_uPos++]);
        ++uConsumed;
        if (c == '\n')
            break;
        if (c != '\r')
            pcBuffer[uStored++] = c;
    }
    pcBuffer[uStored] = '\0';
    return uConsumed;
}
