#pragma once
// A process-wide hold on the renderer that a part of the shader framework
// acts on: the renderer, its device (with a reference) and its device state.
#include "library/foundation/CQAllocator.h"

class GpuDevice;
class NiDX9DeviceState;
class NiDX9Renderer;

struct NiD3DRendererBinding
{
    // Null releases the device and forgets all three.
    void Bind(NiDX9Renderer* pkRenderer);

    NiDX9Renderer* m_pkRenderer = nullptr;
    GpuDevice* m_pkD3DDevice = nullptr;   // held
    NiDX9DeviceState* m_pkDeviceState = nullptr;
};
