/*
 * Wraps the back buffer, a texture level or a cube face as a render target with optional depth,
 * and sets it on the device while skipping surfaces already set. The factories take a colour
 * surface through TakeColor and then attach depth; the back buffer goes through Restore, which
 * also serves after a device reset. SetAsRenderTarget works against a file-wide cache of borrowed
 * pointers, so ReleaseSurfaces removes a buffer's entries before giving up its references.
 */
#include "engine/renderer/NiDX9TargetBuffer.h"

#include "engine/renderer/NiDX9TextureData.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
GpuSurface* s_apCachedTargets[NiDX9TargetBuffer::MAX_TARGETS] = {};
GpuSurface* s_pCachedDepth = nullptr;

// Accepts null but leaves the caller's pointer as it was, so a member that outlives the call must
// be cleared separately.
void Drop(GpuResource* pkResource)
{
    if (pkResource)
        pkResource->Release();
}

// A depth surface that covers the colour surface, or null.
GpuSurface* FittingDepth(GpuSurface* pkDepth, uint32_t uiWidth, uint32_t uiHeight)
{
    // The result is borrowed: no reference is added here, so a caller that keeps it must add one.
    // Larger depth is fine, so 1024x1024 depth serves a 512x256 target.
    GpuSurfaceDesc kDesc;
    if (!pkDepth || GpuFailed(pkDepth->GetDesc(&kDesc)) || kDesc.Width < uiWidth || kDesc.Height < uiHeight)
        return nullptr;
    return pkDepth;
}
}

NiDX9TargetBuffer::~NiDX9TargetBuffer()
{
    ReleaseSurfaces();
    Drop(m_pkDevice);
}

void NiDX9TargetBuffer::ReleaseSurfaces()
{
    for (uint32_t i = 0; i < MAX_TARGETS; i++)
    {
        // Without this, a new surface allocated at the same address would look already set and the
        // device call would be skipped.
        if (m_pkColor && s_apCachedTargets[i] == m_pkColor)
            s_apCachedTargets[i] = nullptr;
    }
    if (m_pkDepth && s_pCachedDepth == m_pkDepth)
        s_pCachedDepth = nullptr;
    Drop(m_pkDepth);
    Drop(m_pkColor);
    m_pkDepth = nullptr;
    m_pkColor = nullptr;
}

// Takes over the caller's reference and reads size and layout.
bool NiDX9TargetBuffer::TakeColor(GpuSurface* pkColor)
{
    // Kept even when the description cannot be read, so the destructor or ReleaseSurfaces releases
    // it.
    m_pkColor = pkColor;
    GpuSurfaceDesc kDesc;
    if (GpuFailed(pkColor->GetDesc(&kDesc)))
        return false;
    m_uiWidth = kDesc.Width;
    m_uiHeight = kDesc.Height;
    m_eFormat = kDesc.Format;
    m_kLayout = PixelLayoutFromD3DFormat(kDesc.Format);
    return true;
}

NiDX9TargetBuffer* NiDX9TargetBuffer::CreateBackBuffer(GpuDevice* pkDevice, const GpuPresentParams& kParams)
{
    NiDX9TargetBuffer* pkBuffer = new NiDX9TargetBuffer;
    pkBuffer->m_bBackBuffer = true;
    pkBuffer->m_kParams = kParams;
    if (!pkBuffer->Restore(pkDevice))
    {
        delete pkBuffer;
        return nullptr;
    }
    return pkBuffer;
}

// A depth format of zero asks for no depth surface. Otherwise failing to create one fails the
// whole buffer.
NiDX9TargetBuffer* NiDX9TargetBuffer::CreateOnTexture(GpuTexture* pkTexture, uint32_t eDepthFormat,
                                                      GpuDevice* pkDevice)
{
    GpuSurface* pkColor = nullptr;
    if (!pkTexture || GpuFailed(pkTexture->GetSurfaceLevel(0, &pkColor)))
        return nullptr;
    NiDX9TargetBuffer* pkBuffer = new NiDX9TargetBuffer;
    if (!pkBuffer->TakeColor(pkColor) ||
        (eDepthFormat && GpuFailed(pkDevice->CreateDepthStencilSurface(pkBuffer->m_uiWidth, pkBuffer->m_uiHeight,
                                                                       eDepthFormat, GpuMultisample::NONE, 0, true,
                                                                       &pkBuffer->m_pkDepth))))
    {
        // Makes sure the destructor does not release a pointer left by the failed creation call.
        pkBuffer->m_pkDepth = nullptr;
        delete pkBuffer;
        return nullptr;
    }
    return pkBuffer;
}

NiDX9TargetBuffer* NiDX9TargetBuffer::CreateOnTexture(GpuTexture* pkTexture, GpuSurface* pkDepth)
{
    GpuSurface* pkColor = nullptr;
    if (!pkTexture || GpuFailed(pkTexture->GetSurfaceLevel(0, &pkColor)))
        return nullptr;
    NiDX9TargetBuffer* pkBuffer = new NiDX9TargetBuffer;
    if (!pkBuffer->TakeColor(pkColor))
    {
        delete pkBuffer;
        return nullptr;
    }
    // Depth that is missing or too small leaves the buffer without depth instead of failing.
    pkBuffer->m_pkDepth = FittingDepth(pkDepth, pkBuffer->m_uiWidth, pkBuffer->m_uiHeight);
    if (pkBuffer->m_pkDepth)
        pkBuffer->m_pkDepth->AddRef();
    return pkBuffer;
}

NiDX9TargetBuffer* NiDX9TargetBuffer::CreateOnCubeFace(GpuCubeTexture* pkCube, uint32_t uiFace,
                                                       NiDX9TargetBuffer* pkShare, GpuDevice* pkDevice)
{
    GpuSurface* pkColor = nullptr;
    if (!pkCube || GpuFailed(pkCube->GetCubeMapSurface(uiFace, 0, &pkColor)))
        return nullptr;
    NiDX9TargetBuffer* pkBuffer = new NiDX9TargetBuffer;
    if (!pkBuffer->TakeColor(pkColor))
    {
        delete pkBuffer;
        return nullptr;
    }
    // Shared depth gets an extra reference, so either buffer may go first. Without any to share, a
    // D16 surface of the face's size is created.
    if (pkShare && pkShare->m_pkDepth)
    {
        pkBuffer->m_pkDepth = pkShare->m_pkDepth;
        pkBuffer->m_pkDepth->AddRef();
    }
    else if (GpuFailed(pkDevice->CreateDepthStencilSurface(pkBuffer->m_uiWidth, pkBuffer->m_uiHeight, GpuFmt::D16,
                                                           GpuMultisample::NONE, 0, true, &pkBuffer->m_pkDepth)))
    {
        pkBuffer->m_pkDepth = nullptr;
        delete pkBuffer;
        return nullptr;
    }
    return pkBuffer;
}

// For index 0 the depth is compared separately, so two buffers with the same colour but different
// depth still switch correctly. Each cache entry changes only after its device call succeeds, and
// null depth removes the device's depth surface.
bool NiDX9TargetBuffer::SetAsRenderTarget(uint32_t uiIndex, GpuDevice* pkDevice)
{
    if (!m_pkColor || uiIndex >= MAX_TARGETS || !pkDevice)
        return false;
    if (s_apCachedTargets[uiIndex] != m_pkColor)
    {
        if (GpuFailed(pkDevice->SetRenderTarget(uiIndex, m_pkColor)))
            return false;
        s_apCachedTargets[uiIndex] = m_pkColor;
    }
    if (uiIndex == 0 && s_pCachedDepth != m_pkDepth)
    {
        if (GpuFailed(pkDevice->SetDepthStencilSurface(m_pkDepth)))
            return false;
        s_pCachedDepth = m_pkDepth;
    }
    return true;
}

bool NiDX9TargetBuffer::Publish()
{
    // Texture and cube face targets are drawn into directly, so there is nothing to copy or
    // present.
    if (!m_bBackBuffer)
        return true;
    return m_pkDevice && !GpuFailed(m_pkDevice->Present(nullptr, nullptr, nullptr));
}

// The device reference and presentation parameters stay; only the surfaces must go before a reset.
// Restore then fetches new ones.
bool NiDX9TargetBuffer::ReleaseForReset()
{
    ReleaseSurfaces();
    return true;
}

bool NiDX9TargetBuffer::Restore(GpuDevice* pkDevice)
{
    ReleaseSurfaces();
    Drop(m_pkDevice);
    m_pkDevice = nullptr;
    // Whatever was cached for target 0 and depth may no longer be what the device has set,
    // whichever buffer it came from.
    s_apCachedTargets[0] = nullptr;
    s_pCachedDepth = nullptr;
    if (!pkDevice)
        return false;
    pkDevice->AddRef();
    m_pkDevice = pkDevice;
    GpuSurface* pkColor = nullptr;
    if (GpuFailed(pkDevice->GetRenderTarget(0, &pkColor)) || !pkColor)
        return false;
    if (!TakeColor(pkColor))
    {
        ReleaseSurfaces();
        return false;
    }
    if (GpuFailed(pkDevice->GetDepthStencilSurface(&m_pkDepth)))
        m_pkDepth = nullptr;
    // These surfaces were just read from the device as its current ones, so recording them spares
    // the next SetAsRenderTarget(0) both calls.
    s_apCachedTargets[0] = m_pkColor;
    s_pCachedDepth = m_pkDepth;
    return true;
}

GpuSurface* NiDX9TargetBuffer::GetCachedTarget(uint32_t uiIndex)
{
    return uiIndex < MAX_TARGETS ? s_apCachedTargets[uiIndex] : nullptr;
}

// Changes only the cache, not the device; the next buffer set at this index is sent to the device
// again.
void NiDX9TargetBuffer::ClearCachedTarget(uint32_t uiIndex)
{
    if (uiIndex < MAX_TARGETS)
        s_apCachedTargets[uiIndex] = nullptr;
}

// Drops the entries without releasing them, since the cache owns no references.
void NiDX9TargetBuffer::ResetCache()
{
    for (GpuSurface*& pkSurface : s_apCachedTargets)
        pkSurface = nullptr;
    s_pCachedDepth = nullptr;
}
