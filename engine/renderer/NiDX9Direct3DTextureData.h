#pragma once
// The renderer data of a texture that wraps a device texture made elsewhere:
// size, levels and layout are read back from the device texture.
#include "engine/renderer/NiDX9TextureData.h"

class NiDX9Direct3DTextureData : public NiDX9TextureData
{
public:
    NiDX9Direct3DTextureData(NiTexture* pkTexture, NiRenderer* pkRenderer) : NiDX9TextureData(pkTexture, pkRenderer) {}
    ~NiDX9Direct3DTextureData() override;

    // Reads the texture back and, on success, takes over the caller's reference.
    bool Wrap(GpuBaseTexture* pkD3DTexture);

    bool HasD3DTexture() const override { return m_pkD3DTexture != nullptr; }
    GpuBaseTexture* GetD3DTexture() const override { return m_pkD3DTexture; }

private:
    GpuBaseTexture* m_pkD3DTexture = nullptr;
};
