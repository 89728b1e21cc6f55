/*
 * Keeps 2D drawing as retained screen geometry, so that a box drawn again with the same values
 * costs little more than a new stamp and depth. Callers hold integer handles; each names an
 * element that owns a geometry in the screen camera's scene. A frame runs from Begin, which
 * restarts the depth counter, through the draw calls, which stamp their elements with the frame
 * number, to End, which renders the scene, moves the frame number on and collects what has not
 * been drawn lately. Changes to the content move m_uiRevision on.
 */
#include "library/shell/draw/CQNewDraw.h"

#include <cstring>

#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/shell/draw/CNiTexture.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/shell/draw/CQDrawLayout.h"
#include "library/shell/draw/CQDrawNames.h"
#include "library/shell/draw/CQScreenQuad.h"
#include "library/shell/draw/CQUIAccumulator.h"
#include "platform/font/GpuSprite.h"

uint32_t CQNewDraw::s_uiFrameNumber = 0;

namespace
{
const int32_t DOWNSAMPLE_SIZE = 256;
}

CQNewDraw::CQNewDraw()
{
    memcpy(m_afTransform, g_afIdentity2D, sizeof(m_afTransform));
    s_uiFrameNumber = 0;
    m_spScreenCamera = new NiScreenSpaceCamera;
    m_spAccumulator = new CQUIAccumulator(this);
    m_spScreenCamera->SetUserAccumulator(m_spAccumulator);
    CreateDeviceObjects();
}

CQNewDraw::~CQNewDraw()
{
    ReleaseSprite();
    m_kElements.clear();
    m_kTextElements.clear();
    m_kTextRuns.clear();
    m_kOverflowRuns.clear();
    m_spScreenCamera = nullptr;
    m_spAccumulator = nullptr;
}

// Can be called again: without a renderer it makes nothing, and a downsample texture that already
// exists is kept.
void CQNewDraw::CreateDeviceObjects()
{
    CQDrawHost* pHost = GetDrawHost();
    NiRenderer* pkRenderer = pHost ? pHost->GetRenderer() : nullptr;
    if (!pkRenderer)
        return;
    if (!m_spDownsample)
        m_spDownsample = NiRenderedTexture::Create(TexturePrefs(), DOWNSAMPLE_SIZE, DOWNSAMPLE_SIZE, pkRenderer);
    m_kAtlas.CreateTexture(pkRenderer);
}

// Clearing the pointer makes a second call harmless, which the destructor relies on when the
// sprite has been released before.
void CQNewDraw::ReleaseSprite()
{
    delete m_pSprite;
    m_kClearVertices.OnLostDevice();
    m_pSprite = nullptr;
}

CQTexture* CQNewDraw::CreateTexture(const CQString& strFileName)
{
    return ::CreateTexture(strFileName.GetText());
}

// Restarting the counter gives the first draw of each frame the same depth, so stacking follows
// the call order within the frame.
bool CQNewDraw::Begin()
{
    m_iDepth = 9000;
    return true;
}

// Stays in force for later draws, across frames too, until set again; null restores the identity.
void CQNewDraw::SetTransform(const float* pfMatrix)
{
    memcpy(m_afTransform, pfMatrix ? pfMatrix : g_afIdentity2D, sizeof(m_afTransform));
}

// Without an owner the virtual units are pixels, and each edge is cut toward zero: 10.9 becomes 10
// and -10.9 becomes -10.
GpuRect CQNewDraw::ToScreen(float fLeft, float fTop, float fRight, float fBottom) const
{
    if (m_pOwner)
        return VirtualToScreen(*m_pOwner, fLeft, fTop, fRight, fBottom);
    GpuRect kRect;
    kRect.left = int32_t(fLeft);
    kRect.top = int32_t(fTop);
    kRect.right = int32_t(fRight);
    kRect.bottom = int32_t(fBottom);
    return kRect;
}

// Each call takes the next smaller z, so call order becomes depth order. The first after Begin
// gets (9000 + 90000) / 9000 = 11, the next 98999 / 9000, about 10.9999. An element that skips
// this call keeps its depth from an earlier frame.
void CQNewDraw::SetDepth(NiScreenGeometry* pkGeometry)
{
    const float fStep = 1.0f / 9000.0f;
    pkGeometry->SetTranslate(Point3(0.0f, 0.0f, float(m_iDepth + 90000) * fStep));
    m_iDepth--;
}

const CQNewDraw::TElement* CQNewDraw::FindElement(int32_t iHandle) const
{
    auto it = m_kElements.find(iHandle);
    return it == m_kElements.end() ? nullptr : &it->second;
}

// Handle 0 asks for a new number, which is written back to the caller. With 7 as the last handle,
// 0 becomes 8; a caller's own 20 is kept and the next new one is 21. The geometry carries its
// handle and stamp as extra data, because Collect starts from the scene and has to find the way
// back to the element.
CQNewDraw::TElement& CQNewDraw::NewElement(int32_t& iHandle, float fR, float fG, float fB, float fA)
{
    NiScreenGeometry* pkGeometry = new NiScreenGeometry(NewScreenData());
    pkGeometry->AddExtraDataNamed(ColorName(), new NiColorExtraData(fR, fG, fB, fA));
    pkGeometry->AddExtraDataNamed(StampName(), new NiIntegerExtraData(int32_t(s_uiFrameNumber)));
    if (iHandle == 0)
        iHandle = m_iLastHandle + 1;
    // A caller's number above the last handle moves it on, so that later
    // new handles cannot name this element too.
    if (iHandle > m_iLastHandle)
        m_iLastHandle = iHandle;
    pkGeometry->AddExtraDataNamed(HandleName(), new NiIntegerExtraData(iHandle));
    TElement& kElement = m_kElements[iHandle];
    kElement = TElement();
    m_uiRevision++;
    // The bNew argument counts the element whatever its default stamp is, as the real stamp is set
    // only below.
    CountDrawn(kElement, true);
    kElement.m_spGeometry = pkGeometry;
    kElement.m_uiStamp = s_uiFrameNumber;
    FindElementData(kElement);
    return kElement;
}

// Keeps direct pointers to the stamp and colour data so that Restamp need not look them up by
// name. Run it again after any change to the extra data, or Restamp would write to objects the
// geometry no longer holds.
void CQNewDraw::FindElementData(TElement& kElement)
{
    NiScreenGeometry* pkGeometry = kElement.m_spGeometry;
    kElement.m_spStampData = ::DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(StampName()));
    kElement.m_spColorData = ::DynamicCast<NiColorExtraData>(pkGeometry->GetExtraData(ColorName()));
}

// Counts each element once per frame, however often it is drawn, so that Collect can compare the
// count with the number of elements. The first draw of a new frame restarts the count.
void CQNewDraw::CountDrawn(const TElement& kElement, bool bNew)
{
    if (m_uiDrawnFrame != s_uiFrameNumber)
    {
        m_uiDrawnFrame = s_uiFrameNumber;
        m_uiDrawn = 0;
    }
    if (bNew || kElement.m_uiStamp != s_uiFrameNumber)
        m_uiDrawn++;
}

void CQNewDraw::Restamp(TElement& kElement, float fR, float fG, float fB, float fA)
{
    // Has to come before the new stamp is set: the old stamp tells whether this element was
    // already counted in this frame.
    CountDrawn(kElement, false);
    kElement.m_uiStamp = s_uiFrameNumber;
    if (kElement.m_spStampData)
        kElement.m_spStampData->SetValue(int32_t(s_uiFrameNumber));
    if (kElement.m_spColorData)
        kElement.m_spColorData->SetColor(fR, fG, fB, fA);
}

// The material's name is stored as well, because GetMaterialName answers from it when the geometry
// has no shader.
void CQNewDraw::AttachElement(TElement& kElement, const char* pcMaterial)
{
    AssignMaterial(kElement.m_spGeometry, pcMaterial, uint32_t(-1));
    kElement.m_strMaterial = pcMaterial;
    m_spScreenCamera->AttachToScene(kElement.m_spGeometry);
    m_uiRevision++;
}

void CQNewDraw::DrawBox(int32_t& iHandle, float fLeft, float fTop, float fRight, float fBottom, float fR, float fG,
                        float fB, float fA, bool bOutline)
{
    (void)bOutline;
    const float afRect[4] = {fLeft, fTop, fRight, fBottom};
    // A handle that is no longer known, such as one collected after a pause in drawing, takes the
    // same path as 0 but keeps its number.
    auto it = iHandle ? m_kElements.find(iHandle) : m_kElements.end();
    TElement* pkElement;
    bool bAttach = false;
    if (it == m_kElements.end())
    {
        pkElement = &NewElement(iHandle, fR, fG, fB, fA);
        bAttach = true;
    }
    else
    {
        pkElement = &it->second;
        Restamp(*pkElement, fR, fG, fB, fA);
        // The rectangle is compared in virtual units, before scaling. A change of screen size
        // would therefore go unnoticed here, which is why OnScreenResize empties the cache.
        const bool bSameRect = memcmp(afRect, pkElement->m_afDest, sizeof(afRect)) == 0 &&
                               memcmp(m_afTransform, pkElement->m_afTransform, sizeof(m_afTransform)) == 0;
        const bool bWasBox = !pkElement->m_spTexture && !pkElement->m_bText;
        // An unchanged box keeps its vertices and leaves the revision alone. It still needs a
        // depth, since its place in the call order may have changed.
        if (bSameRect && bWasBox)
        {
            SetDepth(pkElement->m_spGeometry);
            return;
        }
        // The old vertices go first, since the new rectangle is added to the same data below.
        static_cast<NiScreenGeometryData*>(pkElement->m_spGeometry->GetModelData())->RemoveAll();
        CQTextureAtlas::Drop(pkElement->m_pkCell);
        pkElement->m_pkCell = nullptr;
        pkElement->m_spTexture = nullptr;
        if (!bWasBox)
        {
            // A handle last used for an image or a text becomes a plain box:
            // its texturing and material go with it.
            pkElement->m_spGeometry->RemovePropertyByType(NiProperty::TEXTURING);
            AssignMaterial(pkElement->m_spGeometry, MATERIAL_DRAW_BOX, uint32_t(-1));
            pkElement->m_strMaterial = MATERIAL_DRAW_BOX;
            pkElement->m_bText = false;
            pkElement->m_spGeometry->UpdateProperties();
        }
    }
    m_uiRevision++;
    memcpy(pkElement->m_afDest, afRect, sizeof(afRect));
    const GpuRect kScreen = ToScreen(fLeft, fTop, fRight, fBottom);
    NiScreenGeometryData* pkData = static_cast<NiScreenGeometryData*>(pkElement->m_spGeometry->GetModelData());
    // Width and height come from the converted edges, not from a scaled size, so two boxes sharing
    // a virtual edge also meet at the same pixel under the same transform.
    AddTransformedRect(pkData, m_afTransform, float(kScreen.left), float(kScreen.top),
                       float(kScreen.right - kScreen.left), float(kScreen.bottom - kScreen.top), nullptr, nullptr);
    pkData->Rebuild();
    memcpy(pkElement->m_afTransform, m_afTransform, sizeof(m_afTransform));
    if (bAttach)
        AttachElement(*pkElement, MATERIAL_DRAW_BOX);
    SetDepth(pkElement->m_spGeometry);
}

void CQNewDraw::SetMaterial(int32_t iHandle, const char* pcMaterial)
{
    auto it = m_kElements.find(iHandle);
    if (it == m_kElements.end() || !it->second.m_spGeometry || !pcMaterial)
        return;
    AssignMaterial(it->second.m_spGeometry, pcMaterial, uint32_t(-1));
    it->second.m_strMaterial = pcMaterial;
    m_uiRevision++;
}

// Removes the named value, and sets a new one only for kind 1 with a value given; any other kind
// just clears it.
void CQNewDraw::SetExtraInt(int32_t iHandle, const CQSID& kName, int32_t iKind, const int32_t* piValue)
{
    auto it = m_kElements.find(iHandle);
    if (it == m_kElements.end() || !it->second.m_spGeometry)
        return;
    NiScreenGeometry* pkGeometry = it->second.m_spGeometry;
    // The name may be that of the stamp, which Collect reads from the geometry and the drawn count
    // does not reflect, so the next Collect has to look at every child.
    m_bSweep = true;
    pkGeometry->RemoveExtraData(kName);
    if (iKind == 1 && piValue)
        pkGeometry->AddExtraDataNamed(kName, new NiIntegerExtraData(*piValue));
    FindElementData(it->second);
}

void CQNewDraw::SetExtraFloat(int32_t iHandle, const CQSID& kName, float fValue)
{
    auto it = m_kElements.find(iHandle);
    if (it == m_kElements.end() || !it->second.m_spGeometry)
        return;
    NiScreenGeometry* pkGeometry = it->second.m_spGeometry;
    m_bSweep = true;
    pkGeometry->RemoveExtraData(kName);
    pkGeometry->AddExtraDataNamed(kName, new NiFloatExtraData(fValue));
    FindElementData(it->second);
}

// Keeps the object's own z, unlike PlaceObject, which sets it to 1. Both use the scale without its
// sign.
void CQNewDraw::AttachObject(NiAVObject* pkObject, float fX, float fY, float fScale)
{
    if (!pkObject)
        return;
    pkObject->SetTranslate(Point3(fX, fY, pkObject->GetTranslate().z));
    pkObject->SetScale(fScale < 0.0f ? -fScale : fScale);
    m_spScreenCamera->AttachToScene(pkObject);
    m_uiRevision++;
    // The object may bring stamped geometry that is not in m_kElements, which only a full sweep
    // notices.
    m_bSweep = true;
}

void CQNewDraw::PlaceObject(NiAVObject* pkObject, float fX, float fY, float fScale)
{
    if (!pkObject)
        return;
    pkObject->SetTranslate(Point3(fX, fY, 1.0f));
    pkObject->SetScale(fScale < 0.0f ? -fScale : fScale);
    pkObject->UpdateProperties();
    pkObject->UpdateEffects();
    // A move changes its geometries' world keys; nothing else to count.
}

void CQNewDraw::DetachObject(NiAVObject* pkObject)
{
    NiNode* pkRoot = ::DynamicCast<NiNode>(m_spScreenCamera->GetScene());
    if (!pkRoot || !pkObject)
        return;
    m_uiRevision++;
    for (uint32_t i = 0; i < pkRoot->GetArrayCount(); i++)
    {
        if (pkRoot->GetAt(i) == pkObject)
            pkRoot->DetachChildAt(i);
    }
}

void CQNewDraw::OnScreenResize(int32_t iWidth, int32_t iHeight)
{
    (void)iWidth;
    (void)iHeight;
    ResetCache();
}

// Empties the atlas together with the maps that refer to its cells. The last handle is kept, so
// numbers callers still hold are not given to other elements; DrawBox makes a new element under
// the old number.
void CQNewDraw::ResetCache()
{
    m_kAtlas.Reset();
    m_kTextElements.clear();
    m_kTextRuns.clear();
    m_kElements.clear();
    m_kOverflowRuns.clear();
    DetachGeometry(m_spScreenCamera);
    m_uiRevision++;
    m_uiDrawn = 0;
    m_bSweep = true;
}

// The pointer is checked as well as the handle, because the number may by now belong to an element
// with another geometry.
bool CQNewDraw::IsElement(const NiGeometry* pkGeometry) const
{
    const NiIntegerExtraData* pkHandle =
        pkGeometry ? ::DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(HandleName())) : nullptr;
    const TElement* pkElement = pkHandle ? FindElement(pkHandle->GetValue()) : nullptr;
    return pkElement && pkElement->m_spGeometry.Get() == pkGeometry;
}

// A shader's own name comes first. Geometry without a handle can only be an overflow text run;
// otherwise the stored name is used. That pointer leads into the element, so it must not be kept
// past a material change or the element's removal.
const char* CQNewDraw::GetMaterialName(const NiGeometry* pkGeometry) const
{
    if (!pkGeometry)
        return nullptr;
    if (NiShader* pkShader = pkGeometry->GetShader())
        return pkShader->GetName();
    const NiIntegerExtraData* pkHandle = ::DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(HandleName()));
    if (!pkHandle)
    {
        for (const auto& kRun : m_kOverflowRuns)
        {
            if (kRun.second.m_spGeometry.Get() == pkGeometry)
                return MATERIAL_DRAW_FONT;
        }
        return nullptr;
    }
    const TElement* pkElement = FindElement(pkHandle->GetValue());
    return pkElement && pkElement->m_spGeometry.Get() == pkGeometry ? pkElement->m_strMaterial.c_str() : nullptr;
}

void CQNewDraw::End()
{
    CQDrawHost* pHost = GetDrawHost();
    NiRenderer* pkRenderer = pHost ? pHost->GetRenderer() : nullptr;
    if (pkRenderer)
    {
        const float fTime = pHost->GetTime();
        // Atlas copies are rendered before the scene, whose elements may show them in this same
        // frame.
        m_kAtlas.RenderCopies(pkRenderer, fTime);
        RenderScreenCamera(m_spScreenCamera, pkRenderer, fTime);
    }
    // Moves on even without a renderer, so elements still age and are collected.
    s_uiFrameNumber++;
    Collect();
}

// A text cell can be shared through m_kTextRuns. While other references remain, only one is given
// up and the key stays. For the last one the key is erased before the cell is released, or a later
// lookup would find a released cell.
void CQNewDraw::ReleaseCell(CQAtlasNode* pkCell)
{
    if (!pkCell)
        return;
    const bool bText = pkCell->m_bText;
    if (!bText)
    {
        m_kAtlas.Release(pkCell);
        return;
    }
    if (pkCell->m_uiRefCount > 1)
    {
        CQTextureAtlas::Drop(pkCell);
        return;
    }
    for (auto it = m_kTextRuns.begin(); it != m_kTextRuns.end(); ++it)
    {
        if (it->second == pkCell)
        {
            m_kTextRuns.erase(it);
            break;
        }
    }
    m_kAtlas.Release(pkCell);
}

void CQNewDraw::Collect()
{
    NiNode* pkRoot = ::DynamicCast<NiNode>(m_spScreenCamera->GetScene());
    if (!pkRoot)
        return;
    // Collect runs after the frame number moved on.
    const bool bAllDrawn = m_uiDrawnFrame + 1 == s_uiFrameNumber && m_uiDrawn == m_kElements.size();
    // When every element was drawn in the frame just ended, none can be old, and the walk over the
    // scene is skipped. Attached objects, changed extra data, stamped geometry outside the cache
    // and overflow runs are not covered by that count, so each of them forces the walk.
    if (bAllDrawn && !m_bSweep && !m_bForeignStamps && m_kOverflowRuns.empty())
        return;
    m_bSweep = false;
    m_bForeignStamps = false;
    for (uint32_t i = 0; i < pkRoot->GetArrayCount(); i++)
    {
        NiGeometry* pkGeometry = ::DynamicCast<NiGeometry>(pkRoot->GetAt(i));
        if (!pkGeometry)
            continue;
        const NiIntegerExtraData* pkStamp = ::DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(StampName()));
        if (!pkStamp)
            continue;
        const NiIntegerExtraData* pkHandle = ::DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(HandleName()));
        auto it = pkHandle ? m_kElements.find(pkHandle->GetValue()) : m_kElements.end();
        const bool bElement = it != m_kElements.end() && it->second.m_spGeometry.Get() == pkGeometry;
        // An element last drawn in frame 10 is 1 old when frame 10 ends, 2 after frame 11 and 3
        // after frame 12, when it goes. The unsigned difference stays right when the frame number
        // wraps.
        if (s_uiFrameNumber - uint32_t(pkStamp->GetValue()) <= 2)
        {
            // Recent stamped geometry that is no element keeps the sweep running each frame until
            // it too has aged out.
            m_bForeignStamps = m_bForeignStamps || !bElement;
            continue;
        }
        if (pkHandle)
        {
            if (bElement)
            {
                ReleaseCell(it->second.m_pkCell);
                // The text's key goes with it, so that labels that change
                // every frame do not pile up keys.
                auto itKey = it->second.m_bText ? m_kTextElements.find(it->second.m_kTextKey) : m_kTextElements.end();
                // The key may point to a different handle by now, and that entry has to stay.
                if (itKey != m_kTextElements.end() && itKey->second == it->first)
                    m_kTextElements.erase(itKey);
                m_kElements.erase(it);
            }
        }
        else
        {
            for (auto itRun = m_kOverflowRuns.begin(); itRun != m_kOverflowRuns.end(); ++itRun)
            {
                if (itRun->second.m_spGeometry.Get() == pkGeometry)
                {
                    m_kOverflowRuns.erase(itRun);
                    break;
                }
            }
        }
        // Detached last, since the scene's reference keeps the geometry alive while the maps above
        // let go of theirs.
        pkRoot->DetachChildAt(i);
        m_uiRevision++;
    }
}

QCLASS_REGISTER(CQNewDraw, CQUI::Draw)
