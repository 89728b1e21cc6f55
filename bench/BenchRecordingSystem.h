#pragma once
// The recording device system the renderer benchmarks create their renderer
// on: a shader-model 2 adapter with eight texture stages.
#include <cstdint>

#include "platform/gpu/GpuRecordingSystem.h"

inline GpuCaps BenchCaps(uint32_t uiDevType)
{
    GpuCaps kCaps;
    kCaps.DeviceType = uiDevType;
    kCaps.MaxTextureBlendStages = 8;
    kCaps.MaxSimultaneousTextures = 8;
    kCaps.PresentationIntervals = GpuPresentInterval::IMMEDIATE | GpuPresentInterval::ONE;
    kCaps.DevCaps = GpuDevCaps::PUREDEVICE | GpuDevCaps::HWTRANSFORMANDLIGHT;
    kCaps.MaxStreams = 4;
    kCaps.NumSimultaneousRTs = 1;
    kCaps.PixelShaderVersion = GpuPixelShaderVersion(2, 0);
    kCaps.VertexShaderVersion = GpuVertexShaderVersion(2, 0);
    return kCaps;
}

// The system the renderer's factory hands out; the benchmark owns it.
inline GpuRecordingSystem* s_pkSystem = nullptr;
inline GpuSystem* Factory()
{
    s_pkSystem->AddRef();
    return s_pkSystem;
}
