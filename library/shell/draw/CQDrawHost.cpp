/*
 * Keeps the one program-wide draw host and reaches the device through that host's renderer.
 */
#include "library/shell/draw/CQDrawHost.h"

#include "engine/renderer/NiDX9DeviceStateHost.h"
#include "engine/scene/NiRenderer.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
CQDrawHost* s_pHost = nullptr;
}

GpuDevice* CQDrawHost::GetDevice()
{
    // A null renderer or one of another kind fails the cast and gives no device.
    NiDX9DeviceStateHost* pkHost = dynamic_cast<NiDX9DeviceStateHost*>(GetRenderer());
    return pkHost ? pkHost->GetD3DDevice() : nullptr;
}

bool CQDrawHost::IsDeviceReady()
{
    GpuDevice* pDevice = GetDevice();
    return pDevice && !GpuFailed(pDevice->TestCooperativeLevel());
}

CQDrawHost* GetDrawHost()
{
    return s_pHost;
}

void SetDrawHost(CQDrawHost* pHost)
{
    s_pHost = pHost;
}
