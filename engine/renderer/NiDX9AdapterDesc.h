#pragma once
// One adapter as the renderer sees it before creating a device: identifier,
// display modes merged with their refresh rates, and the HAL and reference
// device descriptions for the desktop format.
#include <cstdint>
#include <vector>

#include "engine/renderer/NiDX9DeviceDesc.h"
#include "library/foundation/CQAllocator.h"
#include "platform/gpu/GpuRecords.h"

class GpuSystem;
class NiDX9ModeDesc;

class NiDX9AdapterDesc : public CQHeapObject
{
public:
    using DisplayFormatList = std::vector<uint32_t, CQSTLAllocator<uint32_t>>;

    NiDX9AdapterDesc();
    ~NiDX9AdapterDesc();
    NiDX9AdapterDesc(const NiDX9AdapterDesc&) = delete;
    NiDX9AdapterDesc& operator=(const NiDX9AdapterDesc&) = delete;

    void Build(GpuSystem* pSystem, uint32_t uiOrdinal);

    uint32_t GetOrdinal() const { return m_uiOrdinal; }
    const GpuAdapterIdentifier& GetIdentifier() const { return m_kIdentifier; }
    uint32_t GetModeCount() const { return uint32_t(m_kModes.size()); }
    const NiDX9ModeDesc* GetMode(uint32_t uiIndex) const { return uiIndex < m_kModes.size() ? m_kModes[uiIndex] : nullptr; }
    const NiDX9DeviceDesc& GetHALDesc() const { return m_kHAL; }
    const NiDX9DeviceDesc& GetREFDesc() const { return m_kREF; }

    // The last mode of that size and format, or null; *puiRefreshRate becomes
    // the mode's rate nearest to it.
    const NiDX9ModeDesc* FindMode(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFormat,
                                  uint32_t* puiRefreshRate) const;

    // The adapter formats enumerated, in the order they were added.
    static const DisplayFormatList& GetDisplayFormats();
    // Appends the format unless it is listed already.
    static void AddDisplayFormat(uint32_t uiFormat);
    static void ClearDisplayFormats();
    // X8R8G8B8, R5G6B5 and X1R5G5B5, as the renderer library starts.
    static void AddDefaultDisplayFormats();

private:
    uint32_t m_uiOrdinal = 0;
    GpuAdapterIdentifier m_kIdentifier;
    std::vector<NiDX9ModeDesc*, CQSTLAllocator<NiDX9ModeDesc*>> m_kModes;
    NiDX9DeviceDesc m_kHAL;
    NiDX9DeviceDesc m_kREF;
};
