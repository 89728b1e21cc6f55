/*
 * Points the binding at a renderer, holding a reference on its device.
 */
#include "engine/renderer/NiD3DRendererBinding.h"

#include "engine/renderer/NiDX9Renderer.h"
#include "platform/gpu/GpuDevice.h"

void NiD3DRendererBinding::Bind(NiDX9Renderer* pkRenderer)
{
    GpuDevice* pkDevice = pkRenderer ? pkRenderer->GetD3DDevice() : nullptr;
    // Adding before releasing keeps the device alive when the same one is rebound.
    if (pkDevice)
        pkDevice->AddRef();
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
    m_pkD3DDevice = pkDevice;
    m_pkRenderer = pkRenderer;
    m_pkDeviceState = pkRenderer ? pkRenderer->GetDeviceState() : nullptr;
}
