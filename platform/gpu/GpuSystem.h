#pragma once
// The entry to a graphics backend: its adapters, their display modes and
// caps, the format and multisample checks, and device creation. Results use
// GpuErr; a check that fails answers NOTAVAILABLE (or INVALIDCALL for an
// adapter or mode that does not exist).
#include <cstdint>

#include "platform/gpu/GpuResource.h"

class GpuDevice;

class GpuSystem : public GpuResource
{
public:
    // Maps a window handle given to CreateDevice to the backend's own window
    // (an SDL_Window for the GL backend); null leaves the device to a window
    // of its own. Backends that draw nowhere ignore it.
    using WindowResolver = void* (*)(void* hWindow);

    uint32_t GetType() const override { return 0; }
    virtual void SetWindowResolver(WindowResolver) {}

    virtual uint32_t GetAdapterCount() = 0;
    virtual GpuResult GetAdapterIdentifier(uint32_t uiAdapter, uint32_t uiFlags, GpuAdapterIdentifier* pIdentifier) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t uiAdapter, uint32_t uiFormat) = 0;
    virtual GpuResult EnumAdapterModes(uint32_t uiAdapter, uint32_t uiFormat, uint32_t uiMode, GpuDisplayMode* pMode) = 0;
    virtual GpuResult GetAdapterDisplayMode(uint32_t uiAdapter, GpuDisplayMode* pMode) = 0;
    virtual GpuResult CheckDeviceType(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat,
                                      uint32_t uiBackBufferFormat, bool bWindowed) = 0;
    virtual GpuResult CheckDeviceFormat(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat,
                                        uint32_t uiUsage, uint32_t uiResourceType, uint32_t uiCheckFormat) = 0;
    // puiQualityLevels may be null.
    virtual GpuResult CheckDeviceMultiSampleType(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiSurfaceFormat,
                                                 bool bWindowed, uint32_t uiMultisample,
                                                 uint32_t* puiQualityLevels) = 0;
    virtual GpuResult CheckDepthStencilMatch(uint32_t uiAdapter, uint32_t uiDevType, uint32_t uiAdapterFormat,
                                             uint32_t uiRenderTargetFormat, uint32_t uiDepthStencilFormat) = 0;
    virtual GpuResult GetDeviceCaps(uint32_t uiAdapter, uint32_t uiDevType, GpuCaps* pCaps) = 0;
    // The parameters are updated with what the device chose (back-buffer count, size for 0 x 0).
    virtual GpuResult CreateDevice(uint32_t uiAdapter, uint32_t uiDevType, void* hFocusWindow,
                                   uint32_t uiBehaviorFlags, GpuPresentParams* pParams, GpuDevice** ppDevice) = 0;
};
