/*
 * Wraps a device texture made by the caller in an engine texture. Create reads its description
 * into renderer data, which takes over the caller's reference on success, and copies the size to
 * the engine texture.
 */
#include "engine/renderer/NiDX9Direct3DTexture.h"

#include "engine/renderer/NiDX9Direct3DTextureData.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "platform/gpu/GpuResource.h"

NiDX9Direct3DTextureData::~NiDX9Direct3DTextureData()
{
    if (!m_pkD3DTexture)
        return;
    NiDX9Renderer* pkRenderer = static_cast<NiDX9Renderer*>(m_pkRenderer);
    // The device state must forget the texture before the release, or it could keep a pointer to a
    // freed one.
    if (pkRenderer && pkRenderer->GetDeviceState())
        pkRenderer->GetDeviceState()->ClearTexture(m_pkD3DTexture);
    m_pkD3DTexture->Release();
}

bool NiDX9Direct3DTextureData::Wrap(GpuBaseTexture* pkD3DTexture)
{
    if (!ReadFromD3DTexture(pkD3DTexture))
        return false;
    // Stored only after a successful read, so deleting the data of a failed wrap does not release
    // the caller's reference.
    m_pkD3DTexture = pkD3DTexture;
    return true;
}

NiDX9Direct3DTexture* NiDX9Direct3DTexture::Create(NiRenderer* pkRenderer, GpuBaseTexture* pkD3DTexture)
{
    if (!pkD3DTexture)
        return nullptr;
    NiDX9Direct3DTexture* pkTexture = new NiDX9Direct3DTexture;
    NiDX9Direct3DTextureData* pkData = new NiDX9Direct3DTextureData(pkTexture, pkRenderer);
    if (!pkData->Wrap(pkD3DTexture))
    {
        delete pkData;
        return pkTexture;
    }
    pkTexture->m_uiWidth = pkData->GetWidth();
    pkTexture->m_uiHeight = pkData->GetHeight();
    pkTexture->SetRendererData(pkData);
    return pkTexture;
}

NI_IMPLEMENT_CLASS(NiDX9Direct3DTexture, NiTexture)
