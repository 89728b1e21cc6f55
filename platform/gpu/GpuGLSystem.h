#pragma once
// The OpenGL 3.3 core backend's entry: one adapter (the GL implementation SDL
// finds), its display modes, the formats of GpuGLFormats.h and shader-model-3
// caps. Devices are GpuGLDevice objects, each on its own SDL window and GL
// context.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuSystem.h"

class GpuGLSystem : public GpuSystem
{
public:
    // Null when SDL's video or a GL 3.3 core context is not available.
    static GpuGLSystem* Create();
    // The resolver maps a window handle given to CreateDevice to an
    // SDL_Window made GL-capable; null (or no resolver) makes the device open
    // a hidden window of its own.
    void SetWindowResolver(WindowResolver pfnResolver) override { m_pfnResolver = pfnResolver; }
    bool HasS3TC() const { return m_bS3TC; }
    // Bit n set when surfaces of the format can have n samples (GpuGLSampleCounts).
    uint32_t GetSampleCounts(uint32_t uiFormat) const;
    // The caps every device of this backend reports.
    const GpuCaps& GetCaps() const { return m_kCaps; }

    uint32_t GetAdapterCount() override { return 1; }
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
    GpuGLSystem() = default;
    ~GpuGLSystem() override;
    bool Probe();
    bool IsDevice(uint32_t uiAdapter, uint32_t uiDevType) const { return uiAdapter == 0 && uiDevType == 1; }

    GpuAdapterIdentifier m_kIdentifier;
    GpuCaps m_kCaps;
    // (format, sample counts) of every format a render target or depth surface can have.
    std::vector<std::pair<uint32_t, uint32_t>> m_kSampleCounts;
    bool m_bS3TC = false;
    bool m_bVideo = false;
    // The GL library stays loaded while the system lives, so that the probe
    // and the devices share one load of the driver.
    bool m_bLibrary = false;
    WindowResolver m_pfnResolver = nullptr;
};

// The OpenGL backend as a program's choice of device-layer system (the
// renderer's system factory): GpuGLSystem::Create.
GpuSystem* GpuCreateGLSystem();
