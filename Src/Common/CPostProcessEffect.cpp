/*
 * Runs screen effects as a linked chain in which each one draws a full-screen quad, textured with
 * its input, into a target of its own. Build walks the chain and hands every effect's output to
 * the next as input, so it has to come before Run, which draws nothing until target and camera
 * exist. Targets take the size of their input, so one size carries down the whole chain.
 */
#include "Src/Common/CPostProcessEffect.h"

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQSID.h"
#include "library/shell/draw/CQScreenQuad.h"

CPostProcessEffect::CPostProcessEffect(const char* pszShader, const char* pszGroup, CPostProcessEffect* pNext)
    : m_strShader(pszShader ? pszShader : ""), m_strGroup(pszGroup ? pszGroup : ""), m_pNext(pNext)
{
}

CPostProcessEffect::~CPostProcessEffect() = default;

bool CPostProcessEffect::Build(CPostProcessEffect* pChain, NiTexture* pkSource)
{
    bool bBuilt = true;
    NiTexture* pkInput = pkSource;
    for (CPostProcessEffect* p = pChain; p; p = p->GetNext()) {
        // BuildEffect stands first in the condition so that it still runs after an earlier
        // failure; one failure makes the whole result false.
        bBuilt = p->BuildEffect(pkInput) && bBuilt;
        pkInput = p->GetOutput();
    }
    return bBuilt;
}

// Links the chain behind pAfter and builds it from that effect's output, so pAfter should have
// been built already. A null chain only cuts the link.
void CPostProcessEffect::Attach(CPostProcessEffect* pChain, CPostProcessEffect* pAfter)
{
    if (!pAfter)
        return;
    pAfter->SetNext(pChain);
    if (pChain)
        Build(pChain, pAfter->GetOutput());
}

void CPostProcessEffect::DeleteChain(CPostProcessEffect* pHead)
{
    while (pHead) {
        // The link is read before the effect that holds it is deleted.
        CPostProcessEffect* pNext = pHead->GetNext();
        delete pHead;
        pHead = pNext;
    }
}

CPostProcessEffect* CPostProcessEffect::Last(CPostProcessEffect* pHead)
{
    while (pHead && pHead->GetNext())
        pHead = pHead->GetNext();
    return pHead;
}

NiTexturingProperty* CPostProcessEffect::MakeInputTexturing(NiTexture* pkTexture, bool bBilinear)
{
    NiTexturingProperty* pkTexturing = MakeTexturing(pkTexture);
    pkTexturing->SetBaseFilterMode(bBilinear ? 1 : 0);
    // The texture goes in twice, as base map and as shader map 0; SetBaseTexture has to change
    // both.
    pkTexturing->SetShaderMap(0, new NiTexturingProperty::ShaderMap(pkTexture, 0, 0, bBilinear ? 1 : 0, 0));
    return pkTexturing;
}

bool CPostProcessEffect::BuildEffect(NiTexture* pkInput)
{
    m_spInput = pkInput;
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkInput || !pkRenderer)
        return false;
    const uint32_t uiWidth = pkInput->GetWidth();
    const uint32_t uiHeight = pkInput->GetHeight();
    // The target is kept while the size matches: a second build from a 1280x720 input reuses it,
    // an 800x600 one replaces it. Quad and camera are made anew each time.
    if (!m_spTarget || m_spTarget->GetWidth() != uiWidth || m_spTarget->GetHeight() != uiHeight) {
        TexturePrefs kPrefs;
        kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_DEFAULT;
        kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_SMOOTH;
        kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_DEFAULT;
        m_spTarget = NiRenderedTexture::Create(kPrefs, uiWidth, uiHeight, pkRenderer);
    }
    if (!m_spTarget)
        return false;
    // Texel centres of the input meet pixel centres of the target.
    m_spQuad = MakeScreenQuad(0.0f, 0.0f, float(uiWidth), float(uiHeight), 0.0f, 0.0f, 1.0f, 1.0f);
    m_spQuad->AttachProperty(MakeInputTexturing(pkInput, false));
    AssignMaterial(m_spQuad, m_strShader.GetText(), 0);
    m_spCamera = new NiScreenSpaceCamera;
    m_spCamera->SetRenderer(pkRenderer);
    m_spCamera->AttachToScene(m_spQuad);
    return true;
}

void CPostProcessEffect::SetBaseTexture(NiTexture* pkTexture)
{
    // The target keeps its size here; an input of another size needs a new BuildEffect to match
    // it.
    m_spInput = pkTexture;
    if (!m_spQuad)
        return;
    if (auto* pkTexturing = static_cast<NiTexturingProperty*>(m_spQuad->GetPropertyByType(NiProperty::TEXTURING))) {
        pkTexturing->SetBaseTexture(pkTexture);
        if (NiTexturingProperty::ShaderMap* pkMap = pkTexturing->GetShaderMap(0))
            pkMap->SetTexture(pkTexture);
    }
}

bool CPostProcessEffect::Run(NiRenderer* pkRenderer, float fTime)
{
    if (!pkRenderer || !m_spTarget || !m_spCamera)
        return true;
    // The target is selected before the size constants are set and the quad is drawn.
    if (!pkRenderer->SetRenderTarget(m_spTarget))
        return true;
    static const CQSID s_kWidth("TRUE_OFF_WIDTH");
    static const CQSID s_kHeight("TRUE_OFF_HEIGHT");
    const float fWidth = float(m_spTarget->GetWidth());
    const float fHeight = float(m_spTarget->GetHeight());
    // The constants are shared by all shaders, so each effect sets its own target's size just
    // before drawing.
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(float), &fWidth, s_kWidth);
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(float), &fHeight, s_kHeight);
    RenderScreenCamera(m_spCamera, pkRenderer, fTime);
    return true;
}

NiTexture* CPostProcessEffect::GetOutput() const
{
    return m_spTarget;
}

void SetEffectGroupHead(CPostProcessEffect* pEffect, CPostProcessEffect* pHead)
{
    for (CPostProcessEffect* p = pEffect; p; p = p->GetNext()) {
        // A later effect with a group name starts the next group. With names "a", none, "b", a
        // call on the first sets the head of two effects; the first one's own name does not stop
        // the walk.
        if (p != pEffect && p->HasGroupName())
            break;
        p->SetGroupHead(pHead);
    }
}
