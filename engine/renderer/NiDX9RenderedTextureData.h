#pragma once
// The renderer data of a rendered texture: the device render-target texture
// and the target buffer that draws into its level 0. Data that does not
// retain over a reset is given up before the device resets and made anew
// afterwards.
#include <cstdint>

#include "engine/renderer/NiDX9TextureData.h"

class GpuSurface;
class GpuTexture;
class NiDX9Renderer;
class NiDX9SurfaceBuffer;
class NiRenderedTexture;

class NiDX9RenderedTextureData : public NiDX9TextureData
{
public:
    // A new render-target texture in the format the texture's preferences
    // choose from format table 2 (index 1). Null when no format fits or the
    // device refuses.
    static NiDX9RenderedTextureData* Create(NiRenderedTexture* pkTexture, NiDX9Renderer* pkRenderer);
    // Takes over the caller's reference to a render-target texture; its
    // level 0 shares pkDepth when given, else gets a new depth surface of
    // eDepthFormat. Null when the target buffer cannot be made.
    static NiDX9RenderedTextureData* Wrap(NiRenderedTexture* pkTexture, NiDX9Renderer* pkRenderer,
                                          GpuTexture* pkD3DTexture, GpuSurface* pkDepth, uint32_t eDepthFormat);
    ~NiDX9RenderedTextureData() override;

    bool HasD3DTexture() const override { return m_pkD3DTexture != nullptr; }
    GpuBaseTexture* GetD3DTexture() const override { return m_pkD3DTexture; }
    NiDX9TextureData* GetAsRenderedTextureData() override { return this; }
    virtual NiDX9SurfaceBuffer* GetTargetBuffer() { return m_pkTargetBuffer; }

    bool GetRetainOverReset() const { return m_bRetainOverReset; }
    void SetRetainOverReset(bool bRetain) { m_bRetainOverReset = bRetain; }

protected:
    NiDX9RenderedTextureData(NiRenderedTexture* pkTexture, NiDX9Renderer* pkRenderer);
    NiDX9Renderer* DX9Renderer() const;
    // Releases the texture through the device-state cache and drops the buffer.
    void ReleaseTextureAndBuffer();

    GpuBaseTexture* m_pkD3DTexture = nullptr;
    NiDX9SurfaceBuffer* m_pkTargetBuffer = nullptr;
    bool m_bRetainOverReset = false;
};
