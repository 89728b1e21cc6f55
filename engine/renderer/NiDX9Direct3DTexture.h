#pragma once
// A texture around a device texture that the caller made; its size is its
// renderer data's.
#include "engine/scene/NiTexture.h"

class GpuBaseTexture;
class NiRenderer;

class NiDX9Direct3DTexture : public NiTexture
{
    NI_DECLARE_CLASS()
public:
    // Null without a device texture. A texture that cannot be read back is
    // still returned, without renderer data (and the caller keeps its reference).
    static NiDX9Direct3DTexture* Create(NiRenderer* pkRenderer, GpuBaseTexture* pkD3DTexture);

    uint32_t GetWidth() const override { return m_uiWidth; }
    uint32_t GetHeight() const override { return m_uiHeight; }

private:
    NiDX9Direct3DTexture() = default;

    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
};

using NiDX9Direct3DTexturePtr = RefPtr<NiDX9Direct3DTexture>;
