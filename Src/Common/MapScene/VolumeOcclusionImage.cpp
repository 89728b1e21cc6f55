/*
 * Turns image bytes into a managed texture and turns a texture's top level back into DDS bytes.
 * The reader lets the image header choose between the volume and the 2D creation call, and the
 * saver makes the same split on the live texture's type. Volumes are written from a locked box, 2D
 * textures through their level 0 surface. The two functions share no state.
 */
#include "Src/Common/MapScene/VolumeOcclusionImage.h"

#include "platform/gpu/GpuDdsWriter.h"
#include "platform/gpu/GpuImage.h"
#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuResource.h"

GpuResult ReadVolumeOcclusionImage(GpuDevice* pDevice, const void* pData, uint32_t uSize, GpuBaseTexture** ppTexture)
{
    // The output is cleared before anything else can fail, so a caller that ignores the result
    // still finds null, not a stale pointer.
    if (!ppTexture)
        return GpuErr::INVALIDCALL;
    *ppTexture = nullptr;
    GpuImageInfo kInfo;
    GpuResult hr = GpuGetImageInfoFromMemory(pData, uSize, &kInfo);
    if (hr != GpuErr::OK)
        return hr;
    if (kInfo.ResourceType == GpuRType::VOLUMETEXTURE)
    {
        GpuVolumeTexture* pVolume = nullptr;
        hr = GpuCreateVolumeTextureFromMemoryEx(pDevice, pData, uSize, GpuImageDefault, GpuImageDefault,
                                                GpuImageDefault, kInfo.MipLevels, 0, GpuImageDefault,
                                                GpuPool::MANAGED, GpuFilter::NONE, GpuImageDefault, nullptr,
                                                &pVolume);
        *ppTexture = pVolume;
        return hr;
    }
    GpuTexture* pTexture = nullptr;
    hr = GpuCreateTextureFromMemoryEx(pDevice, pData, uSize, GpuImageDefault, GpuImageDefault, kInfo.MipLevels, 0,
                                      GpuImageDefault, GpuPool::MANAGED, GpuFilter::NONE, GpuImageDefault, nullptr,
                                      &pTexture);
    *ppTexture = pTexture;
    return hr;
}

bool SaveVolumeOcclusionImage(GpuBaseTexture* pTexture, std::vector<uint8_t>& vecOut)
{
    if (!pTexture)
        return false;
    if (pTexture->GetType() == GpuRType::VOLUMETEXTURE)
    {
        GpuVolumeTexture* pVolume = static_cast<GpuVolumeTexture*>(pTexture);
        GpuVolumeDesc kDesc;
        if (pVolume->GetLevelDesc(0, &kDesc) != GpuErr::OK)
            return false;
        GpuLockedBox kLocked;
        if (pVolume->LockBox(0, &kLocked, nullptr, GpuLock::READONLY) != GpuErr::OK)
            return false;
        // The locked pitches go along because rows and slices in locked memory may be padded
        // beyond the width. The result is kept in bOk so that the box is unlocked whether or not
        // the write succeeds.
        const bool bOk = GpuWriteDds(kDesc.Format, kDesc.Width, kDesc.Height, kDesc.Depth, kLocked.pBits,
                                     static_cast<uint32_t>(kLocked.RowPitch),
                                     static_cast<uint32_t>(kLocked.SlicePitch), vecOut);
        pVolume->UnlockBox(0);
        return bOk;
    }
    if (pTexture->GetType() == GpuRType::TEXTURE)
    {
        GpuSurface* pSurface = nullptr;
        if (static_cast<GpuTexture*>(pTexture)->GetSurfaceLevel(0, &pSurface) != GpuErr::OK || !pSurface)
            return false;
        const bool bOk = GpuSaveSurfaceToDdsInMemory(pSurface, vecOut) == GpuErr::OK;
        // The reference from GetSurfaceLevel is given back on both outcomes of the save.
        pSurface->Release();
        return bOk;
    }
    return false;
}
