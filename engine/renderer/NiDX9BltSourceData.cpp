/*
 * Turns a blit source into a system-memory surface in the back buffer's pixel format. Create finds
 * the source's pixels, converts them to that layout, and copies them row by row into a new
 * surface. Failures before the data object exists give null, while later ones give an object that
 * knows its size but has no surface, so callers must check GetSurface.
 */
#include "engine/renderer/NiDX9BltSourceData.h"

#include <cstring>

#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/scene/NiBltSource.h"
#include "engine/scene/NiImageLoader.h"
#include "platform/gpu/GpuDevice.h"

NiDX9BltSourceData::~NiDX9BltSourceData()
{
    if (m_pkSurface)
        m_pkSurface->Release();
}

NiDX9BltSourceData* NiDX9BltSourceData::Create(NiBltSource* pkSource, NiDX9Renderer* pkRenderer)
{
    NiDX9BackBuffer* pkBack = pkRenderer->GetDefaultRenderTarget();
    GpuDevice* pkDevice = pkRenderer->GetD3DDevice();
    // The back buffer's layout decides the target format, so nothing can be converted without it.
    if (!pkBack || !pkBack->GetPixelLayout() || !pkDevice)
        return nullptr;
    NiImageLoaderBase* pkLoader = NiImageLoaderBase::GetLoader();
    // Pixels held by the source come first, then its file path, and the file name only when both
    // gave nothing.
    RefPtr<NiPixelData> spPixels = pkSource->GetPixelData();
    if (!spPixels && pkSource->GetFilePath())
        spPixels = pkLoader->ReadImageFile(pkSource->GetFilePath(), nullptr);
    if (!spPixels && pkSource->GetFileName())
        spPixels = pkLoader->ReadImageFile(pkSource->GetFileName(), nullptr);
    if (!spPixels)
        return nullptr;
    RefPtr<NiPixelData> spConverted = pkLoader->ConvertPixelData(*spPixels, pkBack->GetPixelLayout()->m_kLayout, nullptr, false);
    if (!spConverted || !spConverted->GetPixels())
        return nullptr;

    NiDX9BltSourceData* pkData = new NiDX9BltSourceData(pkSource, pkRenderer);
    pkData->m_uiWidth = spConverted->GetWidth();
    pkData->m_uiHeight = spConverted->GetHeight();
    GpuSurface* pkSurface = nullptr;
    if (GpuFailed(pkDevice->CreateOffscreenPlainSurface(pkData->m_uiWidth, pkData->m_uiHeight, pkBack->GetPixelLayout()->m_eD3DFormat,
                                                        GpuPool::SYSTEMMEM, &pkSurface)))
        return pkData;
    GpuLockedRect kLocked;
    if (GpuFailed(pkSurface->LockRect(&kLocked, nullptr, 0)))
    {
        pkSurface->Release();
        return pkData;
    }
    const uint32_t uiRowBytes = pkData->m_uiWidth * spConverted->GetBytesPerPixel();
    const uint8_t* pcFrom = spConverted->GetPixels();
    uint8_t* pcTo = static_cast<uint8_t*>(kLocked.pBits);
    // A row must fit within the pitch, or the copy below would run into the next row and past the
    // end of the surface.
    if (kLocked.Pitch < 0 || uint32_t(kLocked.Pitch) < uiRowBytes)
    {
        pkSurface->UnlockRect();
        pkSurface->Release();
        return pkData;
    }
    // Source rows are packed, but surface rows may be padded. With 400 row bytes and a pitch of
    // 512, row 2 is read at 800 and written at 1024.
    for (uint32_t uiRow = 0; uiRow < pkData->m_uiHeight; uiRow++)
        memcpy(pcTo + size_t(uiRow) * uint32_t(kLocked.Pitch), pcFrom + size_t(uiRow) * uiRowBytes, uiRowBytes);
    pkSurface->UnlockRect();
    // Attached only after the copy, so a surface found in the data has been filled.
    pkData->m_pkSurface = pkSurface;
    return pkData;
}
