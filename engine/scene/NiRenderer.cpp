/*
 * Keeps the state that concrete renderers share: the current renderer, the sets a draw uses and
 * the sorter. A render call makes the geometry's own sets current, then passes to the derived
 * class's draw. The sets are plain pointers and must outlive their use, while the sorter is held
 * by reference.
 */
#include "engine/scene/NiRenderer.h"

#include "engine/scene/NiAccumulator.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriStrips.h"

NiRenderer* NiRenderer::s_pkRenderer = nullptr;
RendererGroupManager* RendererGroupManager::s_pkManager = nullptr;

NiRenderer::NiRenderer()
{
    s_pkRenderer = this;
}

NiRenderer::~NiRenderer()
{
    // A renderer constructed later may already be current, and its pointer must survive this
    // destructor.
    if (s_pkRenderer == this)
        s_pkRenderer = nullptr;
}

NiObject* NiRenderer::CreateClone(NiCloneContext&)
{
    // The renderer is one per process and is never copied.
    return this;
}

void NiRenderer::AppendDebugLines(DebugLineList& kLines) const
{
    NiObject::AppendDebugLines(kLines);
    kLines.Add(DebugTextClassHeader("NiRenderer"));
}

void NiRenderer::SetStateOverride(NiPropertySet* pkProperties, NiEffectSet* pkEffects)
{
    m_pkCurrProp = pkProperties;
    m_pkCurrEffects = pkEffects;
    m_bStateOverride = true;
}

void NiRenderer::ClearStateOverride()
{
    m_bStateOverride = false;
}

void NiRenderer::RenderShape(NiTriShape* pkShape)
{
    m_pkCurrProp = pkShape->GetPropertySet();
    m_pkCurrEffects = pkShape->GetEffectSet();
    DrawShape(pkShape);
}

void NiRenderer::RenderTriStrips(NiTriStrips* pkStrips)
{
    m_pkCurrProp = pkStrips->GetPropertySet();
    m_pkCurrEffects = pkStrips->GetEffectSet();
    DrawTriStrips(pkStrips);
}

bool NiRenderer::PixelToViewport(uint32_t uiX, uint32_t uiY, float& fU, float& fV) const
{
    uint32_t uiWidth = GetTargetWidth();
    uint32_t uiHeight = GetTargetHeight();
    if (uiWidth == 0 || uiHeight == 0)
        return false;
    fU = (float)uiX / (float)uiWidth;
    // Pixel rows grow downward but v grows upward: in a 640 by 480 target, pixel (160, 120) gives
    // u 0.25 and v 0.75.
    fV = 1.0f - (float)uiY / (float)uiHeight;
    return true;
}

void NiRenderer::SetSorter(NiAccumulator* pkSorter)
{
    m_spSorter = pkSorter;
}

RendererGroupManager::~RendererGroupManager()
{
    if (s_pkManager == this)
        s_pkManager = nullptr;
}

NI_IMPLEMENT_CLASS(NiRenderer, NiObject)
