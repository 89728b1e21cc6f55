#pragma once
// A graphics system that answers from a script: adapters with their modes,
// desktop mode and caps, and rules saying which device types, formats, depth
// matches and multisample types are accepted. Every call is logged; devices
// it creates are GpuRecordingDevice objects sharing its log.
#include <cstdint>
#include <vector>

#include "platform/gpu/GpuRecordingLog.h"
#include "platform/gpu/GpuSystem.h"

// Matches any value in a rule field.
constexpr uint32_t GPU_ANY = 0xFFFFFFFF;

struct GpuAdapterScript
{
    struct DeviceTypeRule
    {
        uint32_t uiDevType;
        uint32_t uiAdapterFormat;
        uint32_t uiBackBufferFormat;
        uint32_t uiWindowed;   // 0, 1 or GPU_ANY
    };
    struct FormatRule
    {
        uint32_t uiDevType;
        uint32_t uiAdapterFormat;
        uint32_t uiUsage;
        uint32_t uiResourceType;
        uint32_t uiFormat;
    };
    struct DepthMatchRule
    {
        uint32_t uiDevType;
        uint32_t uiAdapterFormat;
        uint32_t uiRenderTargetFormat;
        uint32_t uiDepthFormat;
    };
    struct MultisampleRule
    {
        uint32_t uiDevType;
        uint32_t uiFormat;
        uint32_t uiWindowed;       // 0, 1 or GPU_ANY
        uint32_t uiTypeMask;       // bit k-1 accepts type k
        uint32_t uiQualityLevels;  // reported for every accepted type
    };

    GpuAdapterIdentifier kIdentifier;
    GpuDisplayMode kDesktopMode;
    std::vector<GpuDisplayMode> kModes;   // in enumeration order, any formats
    GpuCaps kHalCaps;                     // DeviceType 0: the caps cannot be read
    GpuCaps kRefCaps;
    std::vector<DeviceTypeRule> kDeviceTypes;
    std::vector<FormatRule> kFormats;
    std::vector<DepthMatchRule> kDepthMatches;
    std::vector<MultisampleRule> kMultisamples;
    // Back-buffer size a windowed device takes when asked for 0 x 0.
    uint32_t uiWindowWidth = 800;
    uint32_t uiWindowHeight = 600;
};

class GpuRecordingSystem : public GpuSystem
{
public:
    GpuRecordingSystem() = default;

    void AddAdapter(const GpuAdapterScript& kAdapter) { m_kAdapters.push_back(kAdapter); }
    GpuAdapterScript& GetAdapterScript(uint32_t uiAdapter) { return m_kAdapters[uiAdapter]; }
    GpuRecordingLog& GetLog() { return m_kLog; }

    uint32_t GetAdapterCount() override;
    GpuResult GetAdapterIdentifier(uint32_t uiAdapter, uint32_t uiFlags, GpuAdapterIdentifier* pIdentifier) override;
    uint32_t GetAdapterModeCount(uint32_t uiAdapter, uint32_t uiFormat) override;
    GpuResult EnumAdapterModes(uint32_t uiAdapter, uint32_t uiFormat, uint32_t uiMode, GpuDisplayMode* pMode) override;
    GpuResult GetAdapterDisplayMode(uint32_t uiAdapter, GpuDisplayMode* pMode) override;
    GpuResult CheckDeviceType(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat,
                              uint32_t uiBackBufferFormat, bool bWindowed) override;
    GpuResult CheckDeviceFormat(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat, uint32_t uiUsage,
                                uint32_t uiResourceType, uint32_t uiCheckFormat) override;
    GpuResult CheckDeviceMultiSampleType(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiSurfaceFormat,
                                         bool bWindowed, uint32_t uiMultisample, uint32_t* puiQualityLevels) override;
    GpuResult CheckDepthStencilMatch(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat,
                                     uint32_t uiRenderTargetFormat, uint32_t uiDepthStencilFormat) override;
    GpuResult GetDeviceCaps(uint32_t uiAdapter, uint32_t uiDevType, GpuCaps* pCaps) override;
    GpuResult CreateDevice(uint32_t uiAdapter, uint32_t uiDevType, void* hFocusWindow, uint32_t uiBehaviorFlags,
                           GpuPresentParams* pParams, GpuDevice** ppDevice) override;

private:
    ~GpuRecordingSystem() override = default;
    const GpuAdapterScript* Adapter(uint32_t uiAdapter) const;
    const GpuCaps* Caps(uint32_t uiAdapter, uint32_t uiDevType) const;

    std::vector<GpuAdapterScript> m_kAdapters;
    GpuRecordingLog m_kLog;
};
