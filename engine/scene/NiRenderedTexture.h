#pragma once
// A texture the renderer draws into. Its renderer data comes from the
// renderer at creation; without it the texture does not exist.
#include <cstdint>

#include "engine/scene/NiTexture.h"

class NiRenderer;

class NiRenderedTexture : public NiTexture
{
    NI_DECLARE_CLASS()
public:
    // Null without a renderer or when it refuses the texture.
    static NiRenderedTexture* Create(const TexturePrefs& kPrefs, uint32_t uiWidth, uint32_t uiHeight,
                                     NiRenderer* pkRenderer);

    uint32_t GetWidth() const override { return m_uiWidth; }
    uint32_t GetHeight() const override { return m_uiHeight; }

protected:
    NiRenderedTexture(uint32_t uiWidth, uint32_t uiHeight) : m_uiWidth(uiWidth), m_uiHeight(uiHeight) {}

    uint32_t m_uiWidth;
    uint32_t m_uiHeight;
};

using NiRenderedTexturePtr = RefPtr<NiRenderedTexture>;
