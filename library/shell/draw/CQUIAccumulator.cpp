/*
 * Draws the registered elements far to near while reusing the previous pass's work. A pass gathers
 * and sorts the items, makes a key for each and compares the keys with those behind the stored
 * plan. Only a difference makes it group the items into runs again and join runs of two or more
 * into single shapes. The plan is then drawn in order, and panels that sample the screen cause
 * copies on the way. Plan, keys, cached material details and joined shapes live on between passes,
 * so whatever changes the drawing order or a joined shape must show in a key or in the owner's
 * revision.
 */
#include "library/shell/draw/CQUIAccumulator.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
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
    // Static, so the two names are turned into identifiers once, on the first call.
    static const CQSID s_kWidth("TRUE_OFF_WIDTH");
    static const CQSID s_kHeight("TRUE_OFF_HEIGHT");
    const float fWidth = float(pkRenderer->GetTargetWidth());
    const float fHeight = float(pkRenderer->GetTargetHeight());
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(float), &fWidth, s_kWidth);
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(float), &fHeight, s_kHeight);
}

using TRect = CQUIAccumulator::TRect;

// Touching counts as overlapping.
bool Overlap(const TRect& a, const TRect& b)
{
    // Both comparisons are inclusive: spans 0 to 10 and 10 to 20 overlap at 10. For joining and
    // panel copies this errs towards keeping the order or copying again.
    return a.m_fLeft <= b.m_fRight && b.m_fLeft <= a.m_fRight && a.m_fTop <= b.m_fBottom && b.m_fTop <= a.m_fBottom;
}

TRect Union(const TRect& a, const TRect& b)
{
    return TRect{std::min(a.m_fLeft, b.m_fLeft), std::min(a.m_fTop, b.m_fTop), std::max(a.m_fRight, b.m_fRight),
                       std::max(a.m_fBottom, b.m_fBottom)};
}

// The square around the world bound: the screen camera looks along z, so
// whatever the object draws lies inside it.
TRect BoundRect(const NiGeometry* pkGeometry)
{
    const SphereBound& kBound = pkGeometry->GetWorldBound();
    // A negative radius is taken by its size, since it would otherwise swap left with right and
    // make every overlap test fail. Centre (100, 50) with radius -20 gives 80, 30, 120, 70.
    const float r = kBound.m_fRadius < 0.0f ? -kBound.m_fRadius : kBound.m_fRadius;
    return TRect{kBound.m_kCenter.x - r, kBound.m_kCenter.y - r, kBound.m_kCenter.x + r,
                       kBound.m_kCenter.y + r};
}

// True only when one property can stand in for the other in a joined shape. Anything not compared
// value by value, such as shader maps, texture transforms or a bump map, makes the answer false,
// which costs a join but never changes the picture.
bool SameTexturing(const NiTexturingProperty* a, const NiTexturingProperty* b)
{
    if (a->GetApplyMode() != b->GetApplyMode() || a->IsMultiTexture() != b->IsMultiTexture() ||
        a->GetDecalCount() != b->GetDecalCount() || a->HasShaderMapArray() || b->HasShaderMapArray() ||
        a->GetMaps().GetSize() != b->GetMaps().GetSize())
        return false;
    for (uint32_t i = 0; i < a->GetMaps().GetSize(); i++)
    {
        const NiTexturingProperty::Map* pkA = a->GetMap(i);
        const NiTexturingProperty::Map* pkB = b->GetMap(i);
        // A slot empty on both sides matches; one filled on a single side does not. Two filled
        // bump slots never match, even with the same texture.
        if (!pkA && !pkB)
            continue;
        if (!pkA || !pkB || i == NiTexturingProperty::BUMP_INDEX || pkA->GetTexture() != pkB->GetTexture() ||
            pkA->m_eClamp != pkB->m_eClamp || pkA->m_eFilter != pkB->m_eFilter ||
            pkA->m_uiTexCoord != pkB->m_uiTexCoord || pkA->m_sL != pkB->m_sL || pkA->m_sK != pkB->m_sK ||
            pkA->GetTextureTransform() || pkB->GetTextureTransform())
            return false;
    }
    return true;
}

bool SameMaterial(const NiMaterialProperty* a, const NiMaterialProperty* b)
{
    return a->GetAmbientColor() == b->GetAmbientColor() && a->GetDiffuseColor() == b->GetDiffuseColor() &&
           a->GetSpecularColor() == b->GetSpecularColor() && a->GetEmittance() == b->GetEmittance() &&
           a->GetShineness() == b->GetShineness() && a->GetAlpha() == b->GetAlpha();
}

// The same device states: shared properties, or texturing and materials of
// equal values.
bool SameStates(const NiGeometry* a, const NiGeometry* b)
{
    // Both geometries need model data here, which holds because BuildPlan calls this for joinable
    // elements only.
    const NiPropertySet* pkA = a->GetPropertySet();
    const NiPropertySet* pkB = b->GetPropertySet();
    if (!pkA || !pkB || a->GetEffectSet() != b->GetEffectSet() ||
        a->GetModelData()->GetTextureSets() != b->GetModelData()->GetTextureSets())
        return false;
    for (int32_t t = 0; t < NiProperty::MAX_TYPES; t++)
    {
        const NiProperty* x = pkA->GetProperty(t);
        const NiProperty* y = pkB->GetProperty(t);
        // Covers a shared property as well as a type that neither side has. Past this point the
        // pointers differ, and only texturing and material get a second chance by value.
        if (x == y)
            continue;
        if (!x || !y)
            return false;
        if (t == NiProperty::TEXTURING)
        {
            if (!SameTexturing(static_cast<const NiTexturingProperty*>(x), static_cast<const NiTexturingProperty*>(y)))
                return false;
        }
        else if (t != NiProperty::MATERIAL ||
                 !SameMaterial(static_cast<const NiMaterialProperty*>(x), static_cast<const NiMaterialProperty*>(y)))
            return false;
    }
    return true;
}

// Plain triangles in screen pixels, placed by a translation alone.
bool CanJoin(const NiGeometry* pkGeometry)
{
    const NiGeometryData* pkData = pkGeometry->GetModelData();
    // JoinShapes writes no normals or colours and applies no skin, scale or rotation, so a shape
    // with any of these must draw alone. The rotation is compared bit by bit, so a matrix with -0
    // for 0 is refused too, which only loses a join.
    return pkData && IsKindOf(pkData, &NiTriShapeData::ms_Type) && !pkGeometry->GetSkinInstance() &&
           !pkData->GetNormals() && !pkData->GetColors() && pkData->GetActiveVertexCount() > 0 &&
           pkGeometry->GetWorldScale() == 1.0f &&
           memcmp(&pkGeometry->GetWorldRotate(), &Matrix3::IDENTITY, sizeof(Matrix3)) == 0;
}

// The exact screen rectangle, tighter than BoundRect: a strip of 100 x 10 pixels would get a
// square of about 100 x 100 from its bounding sphere and block far more joins. It reads vertex 0
// unchecked and adds only the translation, so CanJoin must have passed.
TRect VertexRect(const NiGeometry* pkGeometry)
{
    const NiGeometryData* pkData = pkGeometry->GetModelData();
    const Point3& t = pkGeometry->GetWorldTranslate();
    const Point3* pkVertex = pkData->GetVertices();
    TRect r{pkVertex[0].x + t.x, pkVertex[0].y + t.y, pkVertex[0].x + t.x, pkVertex[0].y + t.y};
    for (uint16_t i = 1; i < pkData->GetActiveVertexCount(); i++)
        r = Union(r, TRect{pkVertex[i].x + t.x, pkVertex[i].y + t.y, pkVertex[i].x + t.x, pkVertex[i].y + t.y});
    return r;
}

// One shape of the members' triangles, each vertex moved by its member's
// translation; the states are the first member's.
NiTriShape* JoinShapes(const std::vector<NiGeometry*>& kMembers, uint32_t uiVertices, uint32_t uiTriangles)
{
    const NiGeometryData* pkFirst = kMembers[0]->GetModelData();
    const uint16_t usSets = pkFirst->GetTextureSets();
    // The three arrays are handed to the new NiTriShapeData and not freed here. BuildPlan keeps
    // both totals at or below 65535, so the 16-bit counts and indices below cannot wrap.
    Point3* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * uiVertices));
    Point2* pkTexture = usSets ? static_cast<Point2*>(NiContainerAlloc(sizeof(Point2) * usSets * uiVertices)) : nullptr;
    uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3 * uiTriangles));
    uint32_t v = 0, k = 0;
    for (const NiGeometry* pkMember : kMembers)
    {
        const NiTriBasedGeomData* pkData = static_cast<const NiTriBasedGeomData*>(pkMember->GetModelData());
        const Point3& t = pkMember->GetWorldTranslate();
        const uint16_t usCount = pkData->GetActiveVertexCount();
        for (uint16_t i = 0; i < usCount; i++)
        {
            const Point3& p = pkData->GetVertices()[i];
            pkVertex[v + i] = Point3(p.x + t.x, p.y + t.y, p.z + t.z);
        }
        // Texture coordinates lie set after set, each set spanning all vertices of the joined
        // shape. With two members of 4 vertices, set 1 of the second member starts at 1 * 8 + 4 =
        // 12.
        for (uint16_t s = 0; s < usSets; s++)
            memcpy(pkTexture + size_t(s) * uiVertices + v, pkData->GetTextureSet(s), sizeof(Point2) * usCount);
        for (uint16_t i = 0; i < pkData->GetActiveTriangleCount(); i++)
        {
            uint16_t a = 0, b = 0, c = 0;
            pkData->GetTriangleCorners(i, a, b, c);
            // Corners count from the member's own first vertex, so they are shifted by the
            // vertices already written: corner 2 of a second member behind 4 vertices becomes 6.
            // Members are appended in drawing order, so later ones still cover earlier ones.
            pusList[k++] = uint16_t(v + a);
            pusList[k++] = uint16_t(v + b);
            pusList[k++] = uint16_t(v + c);
        }
        v += usCount;
    }
    NiTriShape* pkShape = new NiTriShape(new NiTriShapeData(uint16_t(uiVertices), pkVertex, nullptr, nullptr, pkTexture,
                                                            usSets, 0, uint16_t(uiTriangles), pusList));
    // The translations are already in the vertices, so the shape keeps its own default transform;
    // it is never attached to a scene here. It therefore gets its properties and effects passed
    // down by hand.
    pkShape->Update(0.0f);
    pkShape->UpdatePropertiesDownward(kMembers[0]->GetPropertySet());
    pkShape->UpdateEffectsDownward(kMembers[0]->GetEffectSet());
    return pkShape;
}
}   // namespace

bool CQUIAccumulator::TItemKey::operator==(const TItemKey& kOther) const
{
    // Compares bytes, so floats match by bit pattern: 0 and -0 differ, which merely causes a
    // needless new plan. It relies on KeyOf clearing the whole key first.
    return memcmp(this, &kOther, sizeof(TItemKey)) == 0;
}

CQUIAccumulator::CQUIAccumulator(CQNewDraw* pkOwner) : m_pkOwner(pkOwner) {}

CQUIAccumulator::~CQUIAccumulator() = default;

NiObject* CQUIAccumulator::CreateClone(NiCloneContext& context)
{
    // The clone takes only the owner. Its plan and caches start empty and are built in its own
    // first pass.
    CQUIAccumulator* pkClone = new CQUIAccumulator(m_pkOwner);
    context.m_CloneMap.SetAt(this, pkClone);
    return pkClone;
}

bool CQUIAccumulator::RegisterObject(NiGeometry* pkGeometry)
{
    // An element stamped with an earlier frame is skipped yet reported as registered: stamp 41 is
    // left out in frame 42, stamp 42 is kept. An element without a stamp is always passed on to
    // the base class.
    const NiIntegerExtraData* pkStamp = DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(StampName()));
    if (pkStamp && uint32_t(pkStamp->GetValue()) < CQNewDraw::GetFrameNumber())
        return true;
    return NiBackToFrontAccumulator::RegisterObject(pkGeometry);
}

bool CQUIAccumulator::HandlePanel(const NiGeometry* pkGeometry)
{
    // Starts inside out, so the first vertex sets all four sides. A panel without a second texture
    // set keeps this rectangle, which counts as empty and overlaps nothing.
    TRect kBounds{300000.0f, 300000.0f, -300000.0f, -300000.0f};
    const NiGeometryData* pkData = pkGeometry->GetModelData();
    // The panel's rectangle is read from its second texture set, not from its vertex positions.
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
        // The list holds the panels handled since the last copy, and that copy does not show them.
        // Overlapping one means the copy is out of date for this panel.
        bOverlap = !Empty(r) && !Empty(kBounds) && Overlap(r, kBounds);
    }
    // A full list counts as an overlap, so that it never grows past its end.
    if (bOverlap || m_uiRects >= MAX_HANDLED_RECTS)
    {
        // The coming copy will contain all panels drawn so far, so the list restarts with this
        // one. With spans A 0 to 100, B 200 to 300 and C 50 to 150 at equal height, A copies as
        // the first, B reuses that copy, and C meets A and copies again, leaving only C listed.
        m_akRects[0] = kBounds;
        m_uiRects = 1;
        return true;
    }
    m_akRects[m_uiRects++] = kBounds;
    // Without an overlap only the first panel of a pass needs a copy; Downsample clears the flag.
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
        // Must follow the target switch, so that the constants carry the size of the downsample
        // target and not of the screen.
        SetTargetSizeConstants(pkRenderer);
        RenderScreenCamera(spCamera, pkRenderer, 0.0f);
        pkRenderer->SetRenderTarget(nullptr);
    }
    // The temporary camera has changed the renderer's view, so the pass's own camera is fitted and
    // set again before the frame reopens. Otherwise the rest of the plan would draw with the wrong
    // view.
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

void CQUIAccumulator::Sort()
{
    // Fills the item and depth arrays that the rest works on. FinishAccumulating reads them from
    // the back, so ascending depth means the farthest is drawn first.
    GatherItems();
    if (m_iNumItems < 2)
        return;
    // Keys strictly in order, either way, have one sorted order only.
    bool bUp = true, bDown = true;
    // Depths 1, 2, 3 stay as they are and 3, 2, 1 are reversed. With 1, 1, 2 neither flag
    // survives, because equal depths leave the order open, and SortByKey decides.
    for (int32_t i = 1; i < m_iNumItems && (bUp || bDown); i++)
    {
        bUp = bUp && m_pfDepths[i - 1] < m_pfDepths[i];
        bDown = bDown && m_pfDepths[i - 1] > m_pfDepths[i];
    }
    if (bDown)
    {
        std::reverse(m_pfDepths, m_pfDepths + m_iNumItems);
        std::reverse(m_ppkItems, m_ppkItems + m_iNumItems);
    }
    else if (!bUp)
    {
        SortByKey(0, m_iNumItems - 1);
    }
}

void CQUIAccumulator::ShowWithoutMaterial(NiGeometry* pkGeometry, bool bText)
{
    const NiColorExtraData* pkColor = DynamicCast<NiColorExtraData>(pkGeometry->GetExtraData(ColorName()));
    if (!pkColor)
        return;
    // Text runs are white coverage on black: the colour is added in
    // proportion to the coverage, and the coverage darkens what lies behind.
    if (!m_spUnlit)
    {
        // Made on first need and then shared by all such elements. The sharing also lets the
        // pointer comparison further down tell whether an element is already set up.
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
    // The first material and alpha among its own properties, in one walk.
    NiMaterialProperty* pkMaterial = nullptr;
    // Stays null or differs from the shared blend on the first visit, or when the element changes
    // between text and image. Either way the setup below runs; otherwise only the colour is
    // brought up to date.
    const NiProperty* pkAlpha = nullptr;
    for (auto* pNode = pkGeometry->GetPropertyList().GetHeadNode(); pNode && (!pkMaterial || !pkAlpha);
         pNode = pNode->m_pNext)
    {
        const int32_t iType = pNode->m_pElement->GetPropertyType();
        if (iType == NiProperty::MATERIAL && !pkMaterial)
            pkMaterial = static_cast<NiMaterialProperty*>(pNode->m_pElement);
        else if (iType == NiProperty::ALPHA && !pkAlpha)
            pkAlpha = pNode->m_pElement;
    }
    if (!pkMaterial || pkAlpha != pkBlend)
    {
        if (!pkMaterial)
        {
            pkMaterial = new NiMaterialProperty;
            pkGeometry->AttachProperty(pkMaterial);
        }
        // The old alpha property has to go before the shared one is attached, so that the element
        // holds just one. UpdateProperties then makes the changes count for drawing.
        pkGeometry->RemovePropertyByType(NiProperty::ALPHA);
        pkGeometry->AttachProperty(pkBlend);
        if (!pkGeometry->GetPropertyByType(NiProperty::VERTEX_COLOR))
            pkGeometry->AttachProperty(m_spUnlit);
        pkGeometry->UpdateProperties();
    }
    const ColorA& c = pkColor->GetColor();
    // Text blends with ONE, so its opacity must be multiplied into the colour; images leave it in
    // the material's alpha. Colour (1, 0.5, 0) with alpha 0.5 gives text an emittance of (0.5,
    // 0.25, 0) and alpha 1, and an image (1, 0.5, 0) and alpha 0.5.
    const float fScale = bText ? c.a : 1.0f;
    const Color kEmit(c.r * fScale, c.g * fScale, c.b * fScale);
    const float fAlpha = bText ? 1.0f : c.a;
    // Each change makes the renderer send the material again.
    if (!(pkMaterial->GetEmittance() == kEmit))
        pkMaterial->SetEmittance(kEmit);
    if (pkMaterial->GetAlpha() != fAlpha)
        pkMaterial->SetAlpha(fAlpha);
}

CQUIAccumulator::TItemInfo CQUIAccumulator::InfoOf(NiGeometry* pkGeometry, const NiRenderer* pkRenderer) const
{
    NiShader* pkShader = pkGeometry->GetShader();
    // The owner's name for the element wins; the shader's name is used only when the owner has
    // none. Without a renderer no item becomes a copying panel, as there is nothing to copy with.
    const char* pcMaterial = m_pkOwner ? m_pkOwner->GetMaterialName(pkGeometry) : nullptr;
    if (!pcMaterial && pkShader)
        pcMaterial = pkShader->GetName();
    uint32_t uiKind = DRAW_PLAIN;
    if (pkRenderer && MaterialIs(pcMaterial, MATERIAL_IDBB))
        uiKind = DRAW_BLURRED;
    else if (pkRenderer && MaterialIs(pcMaterial, MATERIAL_IDBW))
        uiKind = DRAW_SHARP;
    const bool bText = pcMaterial && strcasecmp(pcMaterial, MATERIAL_DRAW_FONT) == 0;
    return TItemInfo{pkGeometry, pkShader, uiKind, bText};
}

CQUIAccumulator::TItemKey CQUIAccumulator::KeyOf(NiGeometry* pkGeometry, uint32_t uiKind) const
{
    TItemKey kKey;
    // Fields not set below, such as the base texture of an element without texturing, must compare
    // equal from pass to pass.
    memset(&kKey, 0, sizeof(kKey));
    kKey.m_pkGeometry = pkGeometry;
    const NiPropertySet* pkProperties = pkGeometry->GetPropertySet();
    kKey.m_pkProperties = pkProperties;
    kKey.m_pkEffects = pkGeometry->GetEffectSet();
    kKey.m_pkShader = pkGeometry->GetShader();
    kKey.m_pkData = pkGeometry->GetModelData();
    if (pkProperties)
    {
        if (auto* pkTexturing = static_cast<const NiTexturingProperty*>(pkProperties->GetProperty(NiProperty::TEXTURING)))
            kKey.m_pkBaseTexture = pkTexturing->GetBaseTexture();
    }
    // The low byte holds the kind and bit 0x100 whether the shape can join, so a change in either
    // alters the key. BuildPlan takes them apart again.
    kKey.m_uiKind = uiKind | (CanJoin(pkGeometry) ? 0x100u : 0u);
    // Only what may join compares materials: a colour change elsewhere
    // leaves the plan.
    const bool bMayJoin = uiKind == DRAW_PLAIN && (kKey.m_uiKind & 0x100u) && !kKey.m_pkShader;
    if (pkProperties && bMayJoin)
    {
        // A joined shape draws with its first member's material, so a colour change in any member
        // must lead to new runs. An element drawn alone uses its own live material and needs no
        // new plan for that.
        if (auto* pkMaterial = static_cast<const NiMaterialProperty*>(pkProperties->GetProperty(NiProperty::MATERIAL)))
            kKey.m_uiMaterialRevision = pkMaterial->GetRevisionID();
    }
    const Point3& t = pkGeometry->GetWorldTranslate();
    kKey.m_afWorld[0] = t.x;
    kKey.m_afWorld[1] = t.y;
    kKey.m_afWorld[2] = t.z;
    kKey.m_afWorld[3] = pkGeometry->GetWorldScale();
    const SphereBound& kBound = pkGeometry->GetWorldBound();
    kKey.m_afBound[0] = kBound.m_kCenter.x;
    kKey.m_afBound[1] = kBound.m_kCenter.y;
    kKey.m_afBound[2] = kBound.m_kCenter.z;
    kKey.m_afBound[3] = kBound.m_fRadius;
    return kKey;
}

void CQUIAccumulator::BuildPlan()
{
    // Consecutive steps of the drawing order that become one draw. Members, rectangles and totals
    // grow together; the bounds enclose all the rectangles and serve as a quick test before each
    // is checked.
    struct TRun
    {
        std::vector<NiGeometry*> m_kMembers;
        std::vector<TRect> m_kRects;
        TRect m_kBounds;
        uint32_t m_uiKind;
        bool m_bJoinable;
        uint32_t m_uiVertices;
        uint32_t m_uiTriangles;
    };
    m_uiPlans++;
    // The plan holds plain pointers into the batches, so both are emptied together and no entry
    // outlives its shape.
    m_kPlan.clear();
    m_kBatches.clear();
    std::vector<TRun> kRuns;
    size_t uOpen = 0;   // runs before this one take no more members
    for (const TItemKey& kKey : m_kKeys)
    {
        NiGeometry* pkGeometry = const_cast<NiGeometry*>(kKey.m_pkGeometry);
        const uint32_t uiKind = kKey.m_uiKind & 0xFFu;
        const bool bJoinable = uiKind == DRAW_PLAIN && (kKey.m_uiKind & 0x100u) && !kKey.m_pkShader && m_pkOwner &&
                               m_pkOwner->IsElement(pkGeometry);
        const TRect kRect = bJoinable ? VertexRect(pkGeometry) : BoundRect(pkGeometry);
        const auto* pkData = static_cast<const NiTriBasedGeomData*>(pkGeometry->GetModelData());
        const uint32_t uiVertices = bJoinable ? pkData->GetActiveVertexCount() : 0;
        const uint32_t uiTriangles = bJoinable ? pkData->GetActiveTriangleCount() : 0;
        TRun* pkTarget = nullptr;
        // Looks backwards for a run to join. Joining moves the element ahead of all later runs, so
        // each of those passed on the way must not overlap it. Say run 1 covers 0 to 10 and run 2,
        // of other states, 20 to 30: an element of run 1's states at 5 to 15 joins run 1, but at
        // 25 to 35 it starts a new run.
        for (size_t r = kRuns.size(); bJoinable && r > uOpen; r--)
        {
            TRun& kRun = kRuns[r - 1];
            if (kRun.m_bJoinable && SameStates(kRun.m_kMembers[0], pkGeometry))
            {
                // A matching run that is too full ends the search as well, and the element opens a
                // new run.
                if (kRun.m_uiVertices + uiVertices <= 0xFFFFu && kRun.m_uiTriangles + uiTriangles <= 0xFFFFu)
                    pkTarget = &kRun;
                break;
            }
            if (!Overlap(kRun.m_kBounds, kRect))
                continue;
            const bool bHit = std::any_of(kRun.m_kRects.begin(), kRun.m_kRects.end(),
                                          [&](const TRect& r) { return Overlap(r, kRect); });
            if (bHit)
                break;
        }
        if (!pkTarget)
        {
            kRuns.push_back(TRun{{}, {}, kRect, uiKind, bJoinable, 0, 0});
            pkTarget = &kRuns.back();
        }
        pkTarget->m_kMembers.push_back(pkGeometry);
        pkTarget->m_kRects.push_back(kRect);
        pkTarget->m_kBounds = Union(pkTarget->m_kBounds, kRect);
        pkTarget->m_uiVertices += uiVertices;
        pkTarget->m_uiTriangles += uiTriangles;
        // Closes every run so far, the panel's own included. Elements behind the panel must be
        // drawn before its copy is taken, and those in front after it.
        if (uiKind != DRAW_PLAIN)
            uOpen = kRuns.size();
    }
    for (const TRun& kRun : kRuns)
    {
        if (kRun.m_kMembers.size() == 1)
        {
            m_kPlan.push_back(TDraw{kRun.m_kMembers[0], kRun.m_uiKind});
            continue;
        }
        // The batch list owns the joined shape; a run of one draws the element itself and needs no
        // shape.
        m_kBatches.push_back(JoinShapes(kRun.m_kMembers, kRun.m_uiVertices, kRun.m_uiTriangles));
        m_kPlan.push_back(TDraw{m_kBatches.back(), kRun.m_uiKind});
    }
}

void CQUIAccumulator::FinishAccumulating()
{
    if (!m_pkCamera)
        return;
    // Panel state covers one pass only, so the first blurred panel of each pass makes a new copy.
    m_uiRects = 0;
    m_bFirstDownsample = true;
    m_uiDownsamples = 0;
    Sort();
    NiRenderer* pkRenderer = m_pkCamera->GetRenderer();
    const uint32_t uiRevision = m_pkOwner ? m_pkOwner->GetRevision() : 0;
    // Names and materials change only with the owner's revision.
    if (uiRevision != m_uiInfoRevision || pkRenderer != m_pkInfoRenderer)
        m_kInfos.clear();
    m_uiInfoRevision = uiRevision;
    m_pkInfoRenderer = pkRenderer;
    // Keys are compared with the plan's in place and stored only from the
    // first that differs.
    bool bSame = m_bPlanValid && uiRevision == m_uiPlanRevision;
    m_kKeys.clear();
    size_t uItem = 0;
    // Walks from the back of the sorted array, farthest first; uItem counts upwards alongside and
    // is the index into the cached details and the keys. A null item ends the walk.
    for (m_iCurrItem = m_iNumItems - 1; m_iCurrItem >= 0; m_iCurrItem--, uItem++)
    {
        NiGeometry* pkGeometry = m_ppkItems[m_iCurrItem];
        if (!pkGeometry)
            break;
        NiShader* pkShader = pkGeometry->GetShader();
        if (uItem >= m_kInfos.size())
            m_kInfos.push_back(InfoOf(pkGeometry, pkRenderer));
        else if (m_kInfos[uItem].m_pkGeometry != pkGeometry || m_kInfos[uItem].m_pkShader != pkShader)
            m_kInfos[uItem] = InfoOf(pkGeometry, pkRenderer);
        const TItemInfo& kInfo = m_kInfos[uItem];
        // Has to come before KeyOf, which reads the property set and material revision that this
        // call may change.
        if (!pkShader)
            ShowWithoutMaterial(pkGeometry, kInfo.m_bText);
        const TItemKey kKey = KeyOf(pkGeometry, kInfo.m_uiKind);
        if (bSame && uItem < m_kPlanKeys.size() && kKey == m_kPlanKeys[uItem])
            continue;
        if (bSame)
        {
            // The items before this one matched, so their keys are taken over from the old plan.
            // If item 2 is the first to differ, keys 0 and 1 are copied, and from here on each key
            // is stored.
            m_kKeys.assign(m_kPlanKeys.begin(), m_kPlanKeys.begin() + ptrdiff_t(uItem));
            bSame = false;
        }
        m_kKeys.push_back(kKey);
    }
    m_kInfos.resize(std::min(m_kInfos.size(), uItem));
    // Everything matched, but the old plan had more items: 3 matches against 5 old keys keep the
    // first 3 and force a new plan.
    if (bSame && uItem != m_kPlanKeys.size())
    {
        m_kKeys.assign(m_kPlanKeys.begin(), m_kPlanKeys.begin() + ptrdiff_t(uItem));
        bSame = false;
    }
    if (!bSame)
    {
        BuildPlan();
        // Swapping keeps the storage of both vectors for later passes; the old keys left in
        // m_kKeys are cleared at the start of the next one.
        m_kPlanKeys.swap(m_kKeys);
        m_uiPlanRevision = uiRevision;
        m_bPlanValid = true;
    }
    for (const TDraw& kDraw : m_kPlan)
    {
        if (kDraw.m_uiKind == DRAW_BLURRED)
        {
            // The copy is made at this point of the loop because it must hold what has been drawn
            // so far and not yet the panel itself.
            if (HandlePanel(kDraw.m_pkGeometry))
                Downsample(pkRenderer);
        }
        else if (kDraw.m_uiKind == DRAW_SHARP)
        {
            if (CQDrawHost* pHost = GetDrawHost())
                pHost->CaptureBackBuffer();
            SetTargetSizeConstants(pkRenderer);
        }
        kDraw.m_pkGeometry->Render(pkRenderer);
    }
    m_kItems.RemoveAll();
    // Calls NiAccumulator's version by name, since the items have already been drawn by the loop
    // above.
    NiAccumulator::FinishAccumulating();
}
