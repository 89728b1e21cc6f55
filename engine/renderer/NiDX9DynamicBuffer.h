#pragma once
// A dynamic vertex buffer that ranges are appended to with NOOVERWRITE and
// that restarts with DISCARD when a range does not fit. Lost with the device
// and recreated on the next reservation.
#include <cstdint>

class GpuBuffer;
class GpuDevice;

class NiDX9DynamicBuffer
{
public:
    static constexpr uint32_t INITIAL_CAPACITY = 2048;

    NiDX9DynamicBuffer(GpuDevice* pkDevice, uint32_t uiFVF, bool bSoftwareVP);
    ~NiDX9DynamicBuffer();
    NiDX9DynamicBuffer(const NiDX9DynamicBuffer&) = delete;
    NiDX9DynamicBuffer& operator=(const NiDX9DynamicBuffer&) = delete;

    // A range of uiSize bytes: its offset and lock flags. False when the
    // buffer cannot be created.
    bool Reserve(uint32_t uiSize, bool bForceDiscard, uint32_t& uiOffset, uint32_t& uiLockFlags);
    // Drops the buffer (device loss); the next reservation makes a new one.
    void ReleaseBuffer();

    GpuBuffer* GetBuffer() const { return m_pkBuffer; }
    uint32_t GetCapacity() const { return m_uiCapacity; }
    uint32_t GetWritePosition() const { return m_uiWritePosition; }

private:
    uint32_t m_uiFVF;
    uint32_t m_uiCapacity = INITIAL_CAPACITY;
    GpuDevice* m_pkDevice;   // held
    GpuBuffer* m_pkBuffer = nullptr;
    uint32_t m_uiWritePosition = 0;
    bool m_bSoftwareVP;
};
