#pragma once
// What one device type (HAL or reference) of an adapter can do: its caps and
// a format description for every adapter format it runs on.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "platform/gpu/GpuRecords.h"

class GpuSystem;
class NiDX9FormatDesc;

class NiDX9DeviceDesc : public CQHeapObject
{
public:
    NiDX9DeviceDesc() = default;
    ~NiDX9DeviceDesc();
    NiDX9DeviceDesc(const NiDX9DeviceDesc&) = delete;
    NiDX9DeviceDesc& operator=(const NiDX9DeviceDesc&) = delete;

    // Enumerates the modes of every display format; the caps record's first
    // field stays 0 and nothing is built when the caps cannot be read.
    void Build(GpuSystem* pSystem, uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiDesktopFormat);

    uint32_t GetDeviceType() const { return m_eDevType; }
    const GpuCaps& GetCaps() const { return m_kCaps; }
    // Can render in a window on the desktop format.
    bool CanRenderWindowed() const { return m_bCanRenderWindowed; }
    uint32_t GetFormatDescCount() const { return uint32_t(m_kFormats.size()); }

    const NiDX9FormatDesc* FindFormatDesc(uint32_t uiAdapterFormat) const;
    // Display-format index (1-11) of the first description usable windowed, or
    // full screen with that many bits per pixel; 0 when none.
    uint32_t FindDisplayFormat(int32_t iBits, bool bWindowed) const;
    // Stencil request 0 wants (depth bits, 0); 1 wants (15, 1) up to 16 depth
    // bits, else (24, 1); any other (24, 8). 0 when nothing fits.
    uint32_t FindDepthFormat(uint32_t uiStencilRequest, uint32_t uiAdapterFormat, uint32_t uiBackBufferFormat,
                             uint32_t uiDepthBits) const;

private:
    uint32_t m_eDevType = 0;
    GpuCaps m_kCaps;
    std::vector<NiDX9FormatDesc*, CQSTLAllocator<NiDX9FormatDesc*>> m_kFormats;
    bool m_bCanRenderWindowed = false;
};
