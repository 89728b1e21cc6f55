/*
 * Wraps a device texture that already exists as a rendered texture of the engine. Both Create
 * overloads go through Make, which checks level 0, sets the preferences, finds a depth format when
 * no depth surface is shared, and then attaches the renderer data and registers the pair with the
 * renderer.
 */
#include "engine/renderer/NiDX9RenderedTexture.h"

#include "engine/renderer/NiDX9RenderedTextureData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "platform/gpu/GpuDevice.h"

NiDX9RenderedTexture* NiDX9RenderedTexture::Create(GpuTexture* pkD3DTexture, GpuSurface* pkDepth,
                                                   NiDX9Renderer* pkRenderer)
{
    // Passes true even for a null depth surface, so Make then looks up no depth format and leaves
    // it 0.
    return Make(pkD3DTexture, pkDepth, true, pkRenderer);
}

NiDX9RenderedTexture* NiDX9RenderedTexture::Create(GpuTexture* pkD3DTexture, NiDX9Renderer* pkRenderer)
{
    return Make(pkD3DTexture, nullptr, false, pkRenderer);
}

NiDX9RenderedTexture* NiDX9RenderedTexture::Make(GpuTexture* pkD3DTexture, GpuSurface* pkDepth, bool bSharedDepth,
                                                 NiDX9Renderer* pkRenderer)
{
    GpuSurfaceDesc kLevel;
    // The null tests come first because GetLevelDesc is called on the texture; one not created as
    // a render target is refused.
    if (!pkD3DTexture || !pkRenderer || GpuFailed(pkD3DTexture->GetLevelDesc(0, &kLevel)) ||
        !(kLevel.Usage & GpuUsage::RENDERTARGET))
        return nullptr;
    NiDX9RenderedTexture* pkTexture = new NiDX9RenderedTexture(kLevel.Width, kLevel.Height);
    TexturePrefs kPrefs;
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_DEFAULT;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
    kPrefs.m_eAlphaPref = bSharedDepth && kLevel.Format == GpuFmt::A8R8G8B8 ? TexturePrefs::ALPHAPREF_SMOOTH
                                                                            : TexturePrefs::ALPHAPREF_DEFAULT;
    pkTexture->m_kPrefs = kPrefs;

    uint32_t eDepthFormat = 0;
    if (!bSharedDepth)
    {
        GpuSurface* pkCurrent = nullptr;
        GpuDevice* pkDevice = pkRenderer->GetD3DDevice();
        if (pkDevice && !GpuFailed(pkDevice->GetDepthStencilSurface(&pkCurrent)) && pkCurrent)
        {
            GpuSurfaceDesc kDesc;
            if (!GpuFailed(pkCurrent->GetDesc(&kDesc)))
                eDepthFormat = kDesc.Format;
            // GetDepthStencilSurface adds a reference, so it is dropped even when GetDesc fails;
            // the depth format then stays 0.
            pkCurrent->Release();
        }
    }
    // Wrap takes over the reference; on failure the device texture is released with the data.
    pkD3DTexture->AddRef();
    NiDX9RenderedTextureData* pkData =
        NiDX9RenderedTextureData::Wrap(pkTexture, pkRenderer, pkD3DTexture, bSharedDepth ? pkDepth : nullptr,
                                       eDepthFormat);
    if (!pkData)
    {
        delete pkTexture;
        return nullptr;
    }
    // Pairs with the AddRef before Wrap. The failure path has no such call, since there the
    // reference goes with the data.
    pkD3DTexture->Release();
    pkTexture->SetRendererData(pkData);
    pkRenderer->AddRenderedTexture(pkTexture, pkData);
    return pkTexture;
}

NI_IMPLEMENT_CLASS(NiDX9RenderedTexture, NiRenderedTexture)
