/*
 * Makes a render-target texture together with its renderer data, deleting the half-made object on
 * refusal.
 */
#include "engine/scene/NiRenderedTexture.h"

#include "engine/scene/NiRenderer.h"

NiRenderedTexture* NiRenderedTexture::Create(const TexturePrefs& kPrefs, uint32_t uiWidth, uint32_t uiHeight,
                                             NiRenderer* pkRenderer)
{
    if (!pkRenderer)
        return nullptr;
    NiRenderedTexture* pkTexture = new NiRenderedTexture(uiWidth, uiHeight);
    // Set before the renderer is asked, so it can read them while building the data.
    pkTexture->m_kPrefs = kPrefs;
    if (!pkRenderer->CreateRenderedTextureData(pkTexture))
    {
        delete pkTexture;
        return nullptr;
    }
    return pkTexture;
}

NI_IMPLEMENT_CLASS(NiRenderedTexture, NiTexture)
