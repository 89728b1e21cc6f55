/*
 * Hands out ranges of one dynamic vertex buffer for streaming. Reserve grows or creates the buffer
 * when needed, then appends or wraps to the start, and returns the offset and flags the caller
 * must lock with.
 */
#include "engine/renderer/NiDX9DynamicBuffer.h"

#include "platform/gpu/GpuDevice.h"

NiDX9DynamicBuffer::NiDX9DynamicBuffer(GpuDevice* pkDevice, uint32_t uiFVF, bool bSoftwareVP)
    : m_uiFVF(uiFVF), m_pkDevice(pkDevice), m_bSoftwareVP(bSoftwareVP)
{
    if (m_pkDevice)
        m_pkDevice->AddRef();
}

NiDX9DynamicBuffer::~NiDX9DynamicBuffer()
{
    ReleaseBuffer();
    if (m_pkDevice)
        m_pkDevice->Release();
}

// The capacity is kept, so the next Reserve creates a buffer of at least the same size.
void NiDX9DynamicBuffer::ReleaseBuffer()
{
    if (m_pkBuffer)
        m_pkBuffer->Release();
    m_pkBuffer = nullptr;
}

bool NiDX9DynamicBuffer::Reserve(uint32_t uiSize, bool bForceDiscard, uint32_t& uiOffset, uint32_t& uiLockFlags)
{
    // A size of 100 gives 96 + 32 = 128 bytes; 96 stays 96.
    if (m_uiCapacity < uiSize)
    {
        ReleaseBuffer();
        // Room to spare past the last 16-byte step of an odd size.
        m_uiCapacity = (uiSize % 16) ? (uiSize & ~15u) + 32 : uiSize;
    }
    if (!m_pkBuffer)
    {
        const uint32_t uiUsage = GpuUsage::DYNAMIC | GpuUsage::WRITEONLY |
                                 (m_bSoftwareVP ? uint32_t(GpuUsage::SOFTWAREPROCESSING) : 0u);
        if (!m_pkDevice ||
            GpuFailed(m_pkDevice->CreateVertexBuffer(m_uiCapacity, uiUsage, m_uiFVF, GpuPool::DEFAULT, &m_pkBuffer)))
        {
            m_pkBuffer = nullptr;
            return false;
        }
        m_uiWritePosition = 0;
    }
    // With capacity 128 and position 96, 32 bytes just fit at offset 96 with NOOVERWRITE, which
    // promises to leave earlier ranges alone. The next request wraps to 0 with DISCARD.
    if (!bForceDiscard && m_uiCapacity - m_uiWritePosition >= uiSize)
    {
        uiOffset = m_uiWritePosition;
        m_uiWritePosition += uiSize;
        uiLockFlags = uiOffset == 0 ? GpuLock::DISCARD : GpuLock::NOOVERWRITE;
    }
    else
    {
        uiOffset = 0;
        m_uiWritePosition = uiSize;
        uiLockFlags = GpuLock::DISCARD;
    }
    return true;
}
