/*
 * Assembles multi-byte values from single bytes, so the host's byte order and alignment do not
 * matter; the fixed-size reads all go through Take, so a short one consumes nothing.
 */
#include "engine/scene/NiImageInput.h"

bool NiImageInput::CanRead(uint64_t uCount, uint64_t uElementSize)
{
    // Both factors stay below 2^32 for every caller, so the product is exact.
    if (m_bFailed || uCount > 0xFFFFFFFFull || uElementSize > 0xFFFFFFFFull ||
        uCount * uElementSize > GetRemaining())
    {
        m_bFailed = true;
        return false;
    }
    return true;
}

const uint8_t* NiImageInput::Take(uint64_t uBytes)
{
    if (m_bFailed || uBytes > GetRemaining())
    {
        m_bFailed = true;
        return nullptr;
    }
    const uint8_t* pucBytes = m_pucData + m_uPos;
    m_uPos += (size_t)uBytes;
    return pucBytes;
}

bool NiImageInput::Seek(uint64_t uPosition)
{
    if (m_bFailed || uPosition > m_uSize)
    {
        m_bFailed = true;
        return false;
    }
    m_uPos = (size_t)uPosition;
    return true;
}

const uint8_t* NiImageInput::At(uint64_t uPosition, uint64_t uBytes) const
{
    // Written as a subtraction because uPosition + uBytes could wrap. With 10 bytes, position 8
    // and 4 wanted, 4 > 2 gives null. The failed state is neither read nor set here.
    if (uPosition > m_uSize || uBytes > m_uSize - uPosition)
        return nullptr;
    return m_pucData + uPosition;
}

uint8_t NiImageInput::ReadU8()
{
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
}

uint16_t NiImageInput::ReadU16()
{
    const uint8_t* p = Take(2);
    return p ? (uint16_t)(p[0] | (p[1] << 8)) : 0;
}

uint32_t NiImageInput::ReadU32()
{
    const uint8_t* p = Take(4);
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 does not fit
    // in int.
    return p ? (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24) : 0;
}

uint16_t NiImageInput::ReadU16BE()
{
    const uint8_t* p = Take(2);
    return p ? (uint16_t)((p[0] << 8) | p[1]) : 0;
}

uint32_t NiImageInput::ReadU32BE()
{
    const uint8_t* p = Take(4);
    return p ? ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3] : 0;
}
