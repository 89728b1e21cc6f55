/*
 * Creates and frees the device side of a rendered texture: a one-level render-target texture and
 * the buffer that draws into it. Create picks a format, makes the texture and passes it to Wrap,
 * which also accepts a texture made elsewhere and attaches the target buffer. The finished object
 * owns both, and its destructor gives them up through the renderer so that neither the device
 * state nor the current target still refers to them.
 */
#include "engine/renderer/NiDX9RenderedTextureData.h"

#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9SurfaceBuffer.h"
#include "engine/scene/NiRenderedTexture.h"
#include "platform/gpu/GpuDevice.h"

NiDX9RenderedTextureData::NiDX9RenderedTextureData(NiRenderedTexture* pkTexture, NiDX9Renderer* pkRenderer)
    : NiDX9TextureData(pkTexture, pkRenderer)
{
    m_uiLevels = 1;
    m_uiWidth = pkTexture->GetWidth();
    m_uiHeight = pkTexture->GetHeight();
}

NiDX9RenderedTextureData::~NiDX9RenderedTextureData()
{
    // Needs m_pkRenderer still set, since the device state and the target release are reached
    // through it. After a failed Wrap the pointer is null and the renderer is not called at all.
    ReleaseTextureAndBuffer();
    if (NiDX9Renderer* pkRenderer = DX9Renderer())
        pkRenderer->RemoveRenderedTexture(m_pkTexture);
}

NiDX9Renderer* NiDX9RenderedTextureData::DX9Renderer() const
{
    return static_cast<NiDX9Renderer*>(m_pkRenderer);
}

void NiDX9RenderedTextureData::ReleaseTextureAndBuffer()
{
    NiDX9Renderer* pkRenderer = DX9Renderer();
    if (m_pkD3DTexture)
    {
        if (pkRenderer && pkRenderer->GetDeviceState())
            pkRenderer->GetDeviceState()->ClearTexture(m_pkD3DTexture);
        m_pkD3DTexture->Release();
        m_pkD3DTexture = nullptr;
    }
    if (m_pkTargetBuffer)
    {
        // Never leave the device drawing into a buffer that is going away.
        if (pkRenderer)
            pkRenderer->ReleaseTargetBuffer(m_pkTargetBuffer);
        delete m_pkTargetBuffer;
        m_pkTargetBuffer = nullptr;
    }
}

NiDX9RenderedTextureData* NiDX9RenderedTextureData::Create(NiRenderedTexture* pkTexture, NiDX9Renderer* pkRenderer)
{
    // A negative entry means that no format fits. Nothing has been made at that point, so the
    // early return has nothing to release.
    const int32_t iEntry = pkRenderer->ChooseRenderTargetFormat(1, pkTexture->GetPrefs());
    GpuDevice* pkDevice = pkRenderer->GetD3DDevice();
    if (iEntry < 0 || !pkDevice)
        return nullptr;
    const uint32_t eFormat = pkRenderer->GetTextureFormat(1, uint32_t(iEntry))->m_eD3DFormat;
    GpuTexture* pkD3DTexture = nullptr;
    if (GpuFailed(pkDevice->CreateTexture(pkTexture->GetWidth(), pkTexture->GetHeight(), 1, GpuUsage::RENDERTARGET,
                                          eFormat, GpuPool::DEFAULT, &pkD3DTexture)))
        return nullptr;

    // The table's depth format is only the fallback: the format of the device's current depth
    // surface replaces it when that can be read. The query adds a reference to the surface, hence
    // the Release.
    uint32_t eDepthFormat = pkRenderer->GetRenderTargetDepthFormat(uint32_t(iEntry));
    GpuSurface* pkCurrentDepth = nullptr;
    if (!GpuFailed(pkDevice->GetDepthStencilSurface(&pkCurrentDepth)) && pkCurrentDepth)
    {
        GpuSurfaceDesc kDesc;
        if (!GpuFailed(pkCurrentDepth->GetDesc(&kDesc)))
            eDepthFormat = kDesc.Format;
        pkCurrentDepth->Release();
    }
    // Multisampled rendered textures (preference word 3) draw into the
    // texture directly until the copy buffer exists.
    return Wrap(pkTexture, pkRenderer, pkD3DTexture, nullptr, eDepthFormat);
}

NiDX9RenderedTextureData* NiDX9RenderedTextureData::Wrap(NiRenderedTexture* pkTexture, NiDX9Renderer* pkRenderer,
                                                         GpuTexture* pkD3DTexture, GpuSurface* pkDepth,
                                                         uint32_t eDepthFormat)
{
    NiDX9RenderedTextureData* pkData = new NiDX9RenderedTextureData(pkTexture, pkRenderer);
    pkData->m_pkD3DTexture = pkD3DTexture;
    // Format 0 asks for no depth surface.
    if (pkDepth || !eDepthFormat)
        pkData->m_pkTargetBuffer = NiDX9TextureSurfaceBuffer::Create(pkD3DTexture, pkDepth, *pkRenderer);
    else
        pkData->m_pkTargetBuffer =
            NiDX9TextureSurfaceBuffer::Create(pkD3DTexture, eDepthFormat, pkRenderer->GetD3DDevice());
    if (!pkData->m_pkTargetBuffer)
    {
        // The texture is not the renderer's yet: nothing to remove.
        pkData->m_pkRenderer = nullptr;
        // The caller's reference is used up on failure too. Clearing the member keeps the
        // destructor from releasing the texture a second time.
        pkD3DTexture->Release();
        pkData->m_pkD3DTexture = nullptr;
        delete pkData;
        return nullptr;
    }
    pkData->m_kPixelLayout = pkData->m_pkTargetBuffer->GetPixelLayout()->m_kLayout;
    pkData->m_eD3DFormat = pkData->m_pkTargetBuffer->GetPixelLayout()->m_eD3DFormat;
    return pkData;
}
