#pragma once
// A rendered texture around a render-target texture that the caller made.
#include "engine/scene/NiRenderedTexture.h"

class GpuSurface;
class GpuTexture;
class NiDX9Renderer;

class NiDX9RenderedTexture : public NiRenderedTexture
{
    NI_DECLARE_CLASS()
public:
    // Shares the depth surface when it covers the texture (else no depth);
    // preferences (6, 0, 3), the third 2 for an A8R8G8B8 texture. Null
    // without texture or renderer, when level 0 cannot be read or is no
    // render target, or when its target buffer cannot be made. On success
    // the texture's data holds the caller's reference to pkD3DTexture.
    static NiDX9RenderedTexture* Create(GpuTexture* pkD3DTexture, GpuSurface* pkDepth, NiDX9Renderer* pkRenderer);
    // As above with a new depth surface in the format of the device's
    // current one, and the third preference always 3.
    static NiDX9RenderedTexture* Create(GpuTexture* pkD3DTexture, NiDX9Renderer* pkRenderer);

private:
    NiDX9RenderedTexture(uint32_t uiWidth, uint32_t uiHeight) : NiRenderedTexture(uiWidth, uiHeight) {}
    static NiDX9RenderedTexture* Make(GpuTexture* pkD3DTexture, GpuSurface* pkDepth, bool bSharedDepth,
                                      NiDX9Renderer* pkRenderer);
};

using NiDX9RenderedTexturePtr = RefPtr<NiDX9RenderedTexture>;
