#pragma once
// What one device can do with one adapter format: whether it runs windowed
// and full screen, and for each back-buffer format that renders, which depth
// formats go with it and which multisample types each combination supports.
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class GpuSystem;

enum : uint32_t
{
    NI_DEPTH_FORMAT_COUNT = 11,
    NI_BACK_BUFFER_FORMAT_COUNT = 11,
};

// The depth formats in list order (index 0-10).
extern const uint32_t NiDepthFormats[NI_DEPTH_FORMAT_COUNT];

struct NiDepthStencilBits
{
    uint32_t m_uiDepth;
    uint32_t m_uiStencil;
};
// (0, 0) for formats that are not in the depth list's bit table.
NiDepthStencilBits DepthStencilBits(uint32_t uiFormat);
// 0-10 in list order, 11 for any other format.
uint32_t DepthFormatIndex(uint32_t uiFormat);
// 1-11 for the back-buffer formats R8G8B8 (20) ... X4R4G4B4 (30), else 0.
uint32_t DisplayFormatIndex(uint32_t uiFormat);

class NiDX9FormatDesc : public CQHeapObject
{
public:
    struct DepthEntry
    {
        uint8_t m_ucUsable;
        uint8_t m_ucQualityLevels;     // reported for the non-maskable type
        uint16_t m_usMultisampleMask;  // bit k-1 for type k
    };
    // The first half for windowed use, the second for full screen.
    struct DepthRecord
    {
        DepthEntry m_akEntries[2][NI_DEPTH_FORMAT_COUNT];
    };

    // Queries the device for every back-buffer format on this adapter format.
    void Build(GpuSystem* pSystem, uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat, bool bWindowed,
               bool bFullscreen);

    uint32_t GetAdapterFormat() const { return m_eAdapterFormat; }
    bool GetWindowed() const { return m_bWindowed; }
    bool GetFullscreen() const { return m_bFullscreen; }
    // Null when the back buffer renders with no depth format, or is no back-buffer format.
    const DepthRecord* GetDepthRecord(uint32_t uiBackBufferFormat) const;

    // Among the depth formats usable full screen with the back buffer, in list
    // order, a candidate replaces the choice (0, with 0 and 0 bits) when
    // neither its depth nor its stencil distance is larger. 0 when none.
    uint32_t BestDepthFormat(uint32_t uiBackBufferFormat, uint32_t uiDepthBits, uint32_t uiStencilBits) const;
    bool IsDepthFormatUsable(uint32_t uiColorFormat, bool bWindowed, uint32_t uiDepthFormat) const;
    // From the D24S8 entry's mask; false for types outside 1-16.
    bool SupportsMultisample(uint32_t uiBackBufferFormat, bool bWindowed, uint32_t uiMultisample) const;

private:
    uint32_t m_eAdapterFormat = 0;
    bool m_bWindowed = false;
    bool m_bFullscreen = false;
    bool m_abHasRecord[NI_BACK_BUFFER_FORMAT_COUNT] = {};
    DepthRecord m_akRecords[NI_BACK_BUFFER_FORMAT_COUNT] = {};
};
