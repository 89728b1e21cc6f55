#include "library/shell/draw/CQUIAccumulator.h"

#include <algorithm>
#include <strings.h>

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "library/foundation/CQSID.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/shell/draw/CQDrawNames.h"
#include "library/shell/draw/CQNewDraw.h"
#include "library/shell/draw/CQScreenQuad.h"

NI_IMPLEMENT_CLASS(CQUIAccumulator, NiBackToFrontAccumulator)

namespace
{
// Set only when the global table has them.
void SetTargetSizeConstants(NiRenderer* pkRenderer)
{
    static const CQSID s_kWidth("TRUE_OFF_WIDTH");
    static const CQSID s_kHeight("TRUE_OFF_HEIGHT");
    const float fWidth = float(pkRenderer->GetTargetWidth());
    const float fHeight = float(pkRenderer->GetTargetHeight());
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(float), &fWidth, s_kWidth);
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(float), &fHeight, s_kHeight);
}
}   // namespace

CQUIAccumulator::CQUIAccumulator(CQNewDraw* pkOwner) : m_pkOwner(pkOwner) {}

CQUIAccumulator::~CQUIAccumulator() = default;

NiObject* CQUIAccumulator::CreateClone(NiCloneContext& context)
{
    CQUIAccumulator* pkClone = new CQUIAccumulator(m_pkOwner);
    context.m_CloneMap.SetAt(this, pkClone);
    return pkClone;
}

bool CQUIAccumulator::RegisterObject(NiGeometry* pkGeometry)
{
    const NiIntegerExtraData* pkStamp = DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(StampName()));
    if (pkStamp && uint32_t(pkStamp->GetValue()) < CQNewDraw::GetFrameNumber())
        return true;
    return NiBackToFrontAccumulator::RegisterObject(pkGeometry);
}

bool CQUIAccumulator::HandlePanel(const NiGeometry* pkGeometry)
{
    TRect kBounds{300000.0f, 300000.0f, -300000.0f, -300000.0f};
    const NiGeometryData* pkData = pkGeometry->GetModelData();
    const Point2* pkSet = pkData && pkData->GetTextureSets() >= 2 ? pkData->GetTextureSet(1) : nullptr;
    if (pkSet)
    {
        for (uint16_t i = 0; i < pkData->GetActiveVertexCount(); i++)
        {
            kBounds.m_fLeft = std::min(kBounds.m_fLeft, pkSet[i].x);
            kBounds.m_fTop = std::min(kBounds.m_fTop, pkSet[i].y);
            kBounds.m_fRight = std::max(kBounds.m_fRight, pkSet[i].x);
            kBounds.m_fBottom = std::max(kBounds.m_fBottom, pkSet[i].y);
        }
    }
    auto Empty = [](const TRect& r) { return !(r.m_fRight > r.m_fLeft) || !(r.m_fBottom > r.m_fTop); };
    bool bOverlap = false;
    for (uint32_t i = 0; i < m_uiRects && !bOverlap; i++)
    {
        const TRect& r = m_akRects[i];
        bOverlap = !Empty(r) && !Empty(kBounds) && r.m_fLeft <= kBounds.m_fRight && kBounds.m_fLeft <= r.m_fRight &&
                   r.m_fTop <= kBounds.m_fBottom && kBounds.m_fTop <= r.m_fBottom;
    }
    // A full list counts as an overlap, so that it never grows past its end.
    if (bOverlap || m_uiRects >= MAX_HANDLED_RECTS)
    {
        m_akRects[0] = kBounds;
        m_uiRects = 1;
        return true;
    }
    m_akRects[m_uiRects++] = kBounds;
    return m_bFirstDownsample;
}

void CQUIAccumulator::Downsample(NiRenderer* pkRenderer)
{
    CQDrawHost* pHost = GetDrawHost();
    if (pHost)
        pHost->CaptureBackBuffer();
    m_uiDownsamples++;
    m_bFirstDownsample = false;
    NiRenderedTexture* pkTarget = m_pkOwner ? m_pkOwner->GetDownsampleTarget() : nullptr;
    pkRenderer->EndFrame();
    if (pkRenderer->SetRenderTarget(pkTarget))
    {
        RefPtr<NiScreenSpaceCamera> spCamera = new NiScreenSpaceCamera;
        spCamera->SetRenderer(pkRenderer);
        spCamera->FitToRenderTarget();
        spCamera->Update(0.0f);
        const float fW = float(pkRenderer->GetTargetWidth()), fH = float(pkRenderer->GetTargetHeight());
        NiScreenGeometry* pkQuad = MakeScreenQuad(0.0f, 0.0f, fW, fH, 0.0f, 0.0f, 1.0f, 1.0f);
        pkQuad->AttachProperty(MakeTexturing(pHost ? pHost->GetScreenTexture() : nullptr));
        AssignMaterial(pkQuad, MATERIAL_POST_DOWNSAMPLE, 0);
        spCamera->AttachToScene(pkQuad);
        SetTargetSizeConstants(pkRenderer);
        RenderScreenCamera(spCamera, pkRenderer, 0.0f);
        pkRenderer->SetRenderTarget(nullptr);
    }
    if (NiScreenSpaceCamera* pkPass = DynamicCast<NiScreenSpaceCamera>(m_pkCamera))
    {
        pkPass->SetRenderer(pkRenderer);
        pkPass->FitToRenderTarget();
    }
    pkRenderer->SetCameraData(m_pkCamera->GetWorldTranslate(), m_pkCamera->GetWorldDirection(),
                              m_pkCamera->GetWorldUpVector(), m_pkCamera->GetWorldRightVector(),
                              m_pkCamera->GetViewFrustum(), m_pkCamera->GetViewPort());
    pkRenderer->BeginFrame();
}

void CQUIAccumulator::ShowWithoutMaterial(NiGeometry* pkGeometry, const char* pcMaterial)
{
    const NiColorExtraData* pkColor = DynamicCast<NiColorExtraData>(pkGeometry->GetExtraData(ColorName()));
    if (!pkColor)
        return;
    // Text runs are white coverage on black: the colour is added in
    // proportion to the coverage, and the coverage darkens what lies behind.
    const bool bText = pcMaterial && strcasecmp(pcMaterial, MATERIAL_DRAW_FONT) == 0;
    if (!m_spUnlit)
    {
        m_spUnlit = new NiVertexColorProperty;
        m_spUnlit->SetSourceMode(NiVertexColorProperty::SOURCE_IGNORE);
        m_spUnlit->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
        m_spBlend = new NiAlphaProperty;
        m_spBlend->SetFlags(NiAlphaProperty::ALPHA_BLEND_MASK |
                            NiAlphaProperty::ALPHA_SRCALPHA << NiAlphaProperty::SRC_BLEND_POS |
                            NiAlphaProperty::ALPHA_INVSRCALPHA << NiAlphaProperty::DEST_BLEND_POS);
        m_spTextBlend = new NiAlphaProperty;
        m_spTextBlend->SetFlags(NiAlphaProperty::ALPHA_BLEND_MASK |
                                NiAlphaProperty::ALPHA_ONE << NiAlphaProperty::SRC_BLEND_POS |
                                NiAlphaProperty::ALPHA_INVSRCCOLOR << NiAlphaProperty::DEST_BLEND_POS);
    }
    NiAlphaProperty* pkBlend = bText ? m_spTextBlend.Get() : m_spBlend.Get();
    auto* pkMaterial = static_cast<NiMaterialProperty*>(pkGeometry->GetPropertyByType(NiProperty::MATERIAL));
    if (!pkMaterial || pkGeometry->GetPropertyByType(NiProperty::ALPHA) != pkBlend)
    {
        if (!pkMaterial)
        {
            pkMaterial = new NiMaterialProperty;
            pkGeometry->AttachProperty(pkMaterial);
        }
        pkGeometry->RemovePropertyByType(NiProperty::ALPHA);
        pkGeometry->AttachProperty(pkBlend);
        if (!pkGeometry->GetPropertyByType(NiProperty::VERTEX_COLOR))
            pkGeometry->AttachProperty(m_spUnlit);
        pkGeometry->UpdateProperties();
    }
    const ColorA& c = pkColor->GetColor();
    const float fScale = bText ? c.a : 1.0f;
    const Color kEmit(c.r * fScale, c.g * fScale, c.b * fScale);
    const float fAlpha = bText ? 1.0f : c.a;
    // Each change makes the renderer send the material again.
    if (!(pkMaterial->GetEmittance() == kEmit))
        pkMaterial->SetEmittance(kEmit);
    if (pkMaterial->GetAlpha() != fAlpha)
        pkMaterial->SetAlpha(fAlpha);
}

void CQUIAccumulator::FinishAccumulating()
{
    if (!m_pkCamera)
        return;
    m_uiRects = 0;
    m_bFirstDownsample = true;
    m_uiDownsamples = 0;
    Sort();
    NiRenderer* pkRenderer = m_pkCamera->GetRenderer();
    for (m_iCurrItem = m_iNumItems - 1; m_iCurrItem >= 0; m_iCurrItem--)
    {
        NiGeometry* pkGeometry = m_ppkItems[m_iCurrItem];
        if (!pkGeometry)
            break;
        const char* pcMaterial = m_pkOwner ? m_pkOwner->GetMaterialName(pkGeometry) : nullptr;
        if (!pcMaterial && pkGeometry->GetShader())
            pcMaterial = pkGeometry->GetShader()->GetName();
        if (pkRenderer && MaterialIs(pcMaterial, MATERIAL_IDBB))
        {
            if (HandlePanel(pkGeometry))
                Downsample(pkRenderer);
        }
        else if (pkRenderer && MaterialIs(pcMaterial, MATERIAL_IDBW))
        {
            if (CQDrawHost* pHost = GetDrawHost())
                pHost->CaptureBackBuffer();
            SetTargetSizeConstants(pkRenderer);
        }
        if (!pkGeometry->GetShader())
            ShowWithoutMaterial(pkGeometry, pcMaterial);
        pkGeometry->Render(pkRenderer);
    }
    m_kItems.RemoveAll();
    NiAccumulator::FinishAccumulating();
}
