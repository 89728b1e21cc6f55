// The shadow map's render targets.
#include "Src/Common/Render/ShadowMapTargets.h"

#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"
#include "platform/gpu/GpuSystem.h"
#include "platform/gpu/GpuTypes.h"

int ShadowMapCreateSize(int iLod)
{
    return iLod == 1 ? 1024 : 2048;
}

// Differs from ShadowMapCreateSize for lod 2 alone, where that one gives 2048 and this one 4.
int ShadowMapRebuildSize(int iLod)
{
    if (iLod == 1)
        return 1024;
    return iLod == 2 ? 4 : 2048;
}

uint32_t ChooseShadowDepthFormat(GpuSystem* pSystem)
{
    if (pSystem && !GpuFailed(pSystem->CheckDeviceFormat(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, GpuUsage::DEPTHSTENCIL,
                                                         GpuRType::TEXTURE, GpuFmt::DF16)))
        return GpuFmt::DF16;
    return GpuFmt::D16;
}

// Both pointers end null, so a second call does nothing. A caller that has passed a reference on
// clears that pointer first.
void TShadowTargetTextures::Release()
{
    if (pColor)
        pColor->Release();
    if (pDepth)
        pDepth->Release();
    pColor = pDepth = nullptr;
}

bool CreateShadowTargetTextures(GpuDevice* pDevice, uint32_t uDepthFormat, int iSize, TShadowTargetTextures& kOut)
{
    // The size is checked while still signed, because -1 would become 4294967295 in the cast
    // below. The output is left untouched on this path.
    if (!pDevice || iSize <= 0)
        return false;
    const uint32_t uSize = static_cast<uint32_t>(iSize);
    // A failed colour texture shows only as a null pColor, not in the return value;
    // CreateShadowMap then ends up without a colour target and returns null.
    if (GpuFailed(pDevice->CreateTexture(uSize, uSize, 1, GpuUsage::RENDERTARGET, GpuFmt::R5G6B5, GpuPool::DEFAULT,
                                         &kOut.pColor)))
        kOut.pColor = nullptr;
    if (GpuFailed(pDevice->CreateTexture(uSize, uSize, 1, GpuUsage::DEPTHSTENCIL, uDepthFormat, GpuPool::DEFAULT,
                                         &kOut.pDepth)))
    {
        kOut.pDepth = nullptr;
        return false;
    }
    return true;
}
