/*
 * Keeps the placement, stacking and saved state of terrain decals, and passes drawing on to the
 * IDecalScene singleton. A placement stores its values and then calls the virtual BuildGeometry,
 * so derived decals can add to each build. Later changes of size or angle touch only the texture
 * mapping where the built grid allows it. Layer and order number decide which decal lies on top,
 * and that order drives the water masks. A decal has to be registered with its map before it is
 * built, because registration gives the order number.
 */
#include "Src/Common/Terrain/CDecal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Terrain/IDecalScene.h"
#include "Src/Common/World/MapObjectServices.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTexture.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Without a host or a current map this answers false and leaves the bounds untouched, so callers
// must test the result before reading them.
bool DecalGridBoundsOfCurrentMap(TDecalGridBounds& kBounds)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    if (!pMap)
        return false;
    int aiRect[4] = {};
    pMap->GetVertexRect(aiRect);
    kBounds = {aiRect[0], aiRect[1], aiRect[2], aiRect[3]};
    return true;
}

// Layer first, then order: true when a lies above b.
bool DecalLiesAbove(const CDecal& a, const CDecal& b)
{
    // A strict order: layer 2, order 1 lies above layer 1, order 9, while two decals with equal
    // layer and order lie above neither, so a decal is never above itself.
    return a.m_iLayer > b.m_iLayer || (a.m_iLayer == b.m_iLayer && a.m_iOrder > b.m_iOrder);
}
} // namespace

bool CDecal::GetVar(CQSID sidName, CQVariant& out)
{
    if (sidName == CQSID("layer", true))
        return out.AssignFrom(int_(m_iLayer));
    // Without a definition there is no base size to scale, so "size" then falls through to the
    // plain variables, here and in SetVar.
    if (sidName == CQSID("size", true) && m_pDef)
        return out.AssignFrom(FLOAT(static_cast<float>(m_pDef->m_iSize) * m_fScale));
    if (sidName == CQSID("angle", true))
        return out.AssignFrom(FLOAT(m_fAngle * 180.0f / std::numbers::pi_v<float>));
    return CQVarList::GetVar(sidName, out);
}

bool CDecal::SetVar(CQSID sidName, const CQVariant& in)
{
    if (sidName == CQSID("layer", true)) {
        int_ kValue;
        if (!kValue.AssignFrom(in))
            return false;
        SetLayer(static_cast<int32_t>(kValue.m_iValue));
        return true;
    }
    if (sidName == CQSID("size", true) && m_pDef) {
        FLOAT kValue;
        if (!kValue.AssignFrom(in))
            return false;
        // The scale is stored, not the size: size 6 on a definition of size 4 gives scale 1.5,
        // which GetVar multiplies back to 6.
        m_fScale = kValue.m_fValue / static_cast<float>(m_pDef->m_iSize);
        // FitsBuiltGrid already reads the new scale. While the resized square stays within the
        // built vertices a new texture transform is enough; otherwise the old node has to go
        // before a larger grid is built.
        if (FitsBuiltGrid()) {
            UpdateTexCoords();
        } else {
            Detach(false);
            BuildGeometry(false);
        }
        return true;
    }
    if (sidName == CQSID("angle", true)) {
        FLOAT kValue;
        if (!kValue.AssignFrom(in))
            return false;
        // Scripts give degrees and the field holds radians: 90 is stored as about 1.571. The turn
        // changes only the texture transform, not the vertices.
        m_fAngle = kValue.m_fValue * std::numbers::pi_v<float> / 180.0f;
        UpdateTexCoords();
        return true;
    }
    return CQVarList::SetVar(sidName, in);
}

bool CDecal::SetPlacement(TDecalDef* pDef, const float* pfPos, float fRotation, float fSize)
{
    m_pDef = pDef;
    for (int i = 0; i < 3; i++)
        m_afPos[i] = pfPos[i];
    m_fAngle = fRotation;
    m_iLayer = pDef ? pDef->m_iLayer : 0;
    m_fScale = DecalScaleOfSize(fSize, pDef ? static_cast<float>(pDef->m_iSize) : 0.0f);
    BuildGeometry(false);
    return true;
}

TDecalPlacement CDecal::GetPlacement() const
{
    TDecalPlacement k;
    k.x = m_afPos[0];
    k.y = m_afPos[1];
    k.m_fSize = m_pDef ? static_cast<float>(m_pDef->m_iSize) : 0.0f;
    k.m_fScale = m_fScale;
    k.m_fRotation = m_fAngle;
    return k;
}

bool CDecal::FitsBuiltGrid() const
{
    TDecalGridBounds kBounds;
    // The order of the tests matters: the bounds are filled by the second operand before the third
    // one reads them.
    return m_pDef && DecalGridBoundsOfCurrentMap(kBounds) && DecalFitsGrid(GetPlacement(), kBounds, GetGridRect());
}

CDecal* CDecal::FindCoveringDecal(const std::vector<CDecal*>& vecSorted, int cx, int cy, const CDecal& kDecal)
{
    // The walk runs from the topmost decal down. As the list is sorted, the first decal that is
    // not above kDecal, at the latest kDecal itself if listed, ends the search.
    for (auto it = vecSorted.rbegin(); it != vecSorted.rend(); ++it) {
        CDecal* p = *it;
        if (!DecalLiesAbove(*p, kDecal))
            return nullptr;
        const TDecalGridRect r = p->GetGridRect();
        // Cells on the rim do not count as covered: a grid from x0 = 10 to x1 = 14 covers only cx
        // 11 and 12.
        if (p->UsesWaterTint() && r.x0 < cx && cx < r.x1 - 1 && r.y0 < cy && cy < r.y1 - 1)
            return p;
    }
    return nullptr;
}

std::vector<CDecal*> CDecal::CollectOverlapping(const TDecalGridRect& kRect, const std::vector<CDecal*>& vecDecals)
{
    std::vector<CDecal*> vecOut;
    if (kRect.IsEmpty())
        return vecOut;
    for (CDecal* p : vecDecals) {
        // Null entries are tolerated and get a default rectangle, then drop out at the pointer
        // test.
        const TDecalGridRect r = p ? p->GetGridRect() : TDecalGridRect{};
        if (p && p->m_bVisible && !r.IsEmpty() && r.x0 <= kRect.x1 && kRect.x0 <= r.x1 && r.y0 <= kRect.y1 &&
            kRect.y0 <= r.y1)
            vecOut.push_back(p);
    }
    // The arguments are swapped so that the lowest decal comes first, as FindCoveringDecal
    // requires; the stable sort keeps list order between equals.
    std::stable_sort(vecOut.begin(), vecOut.end(), [](const CDecal* a, const CDecal* b) { return DecalLiesAbove(*b, *a); });
    return vecOut;
}

float CDecal::WaterMaskAt(const std::vector<CDecal*>& vecSorted, int cx, int cy, const CDecal& kDecal,
                          uint16_t usWater)
{
    // The search through the list runs last, only for a tinting decal on a vertex that has water.
    return kDecal.UsesWaterTint() && usWater != 0 && !FindCoveringDecal(vecSorted, cx, cy, kDecal) ? 1.0f : 0.0f;
}

namespace
{
// A saved scale is used only when finite and not negative.
bool DecalSavedScaleUsable(float f)
{
    return std::isfinite(f) && f >= 0.0f;
}
} // namespace

bool CDecal::LoadVars(CQVarObject& kSource)
{
    if (!CQVarList::LoadVars(kSource))
        return false;
    // A decal saved without a definition loads without one; an "id" that
    // names no definition fails the load.
    CQSID sidId;
    // A null "id" counts as unnamed, so it does not fail the load. A named one does fail when the
    // database is absent, since the lookup then yields null.
    const bool bNamed = kSource.GetSID(CQSID("id", true), sidId, true) && !sidId.IsNull();
    m_pDef = bNamed && g_Data ? g_Data->FindDecalDef(sidId) : nullptr;
    // The position is taken whole or not at all: one infinite or NaN coordinate keeps all three
    // former values.
    float afPos[3] = {};
    if (kSource.GetFloat3(CQSID("pos", true), afPos) && std::isfinite(afPos[0]) && std::isfinite(afPos[1]) &&
        std::isfinite(afPos[2]))
        for (int i = 0; i < 3; i++)
            m_afPos[i] = afPos[i];
    kSource.GetInt(CQSID("order", true), m_iOrder);
    kSource.GetInt(CQSID("layer", true), m_iLayer);
    FLOAT kValue;
    if (kSource.GetVar(CQSID("rotation", true), kValue) && std::isfinite(kValue.m_fValue))
        m_fAngle = kValue.m_fValue;
    if (kSource.GetVar(CQSID("scale", true), kValue) && DecalSavedScaleUsable(kValue.m_fValue))
        m_fScale = kValue.m_fValue;
    // The saved grid stands only while it lies in the map and fits 16-bit
    // indices; the next build recomputes it anyway.
    int aiGrid[4] = {0, 0, -1, -1};
    kSource.GetLRect(CQSID("rc_grid", true), aiGrid);
    TDecalGridRect kGrid{aiGrid[0], aiGrid[1], aiGrid[2], aiGrid[3]};
    BaseMap* pMap = CurrentDecalMap();
    int aiMap[4] = {0, 0, 0, 0};
    if (pMap)
        pMap->GetVertexRect(aiMap);
    // The corners are held against the map first, then the vertex count is formed in 64 bits,
    // because a product such as 65536 x 65536 does not fit in 32.
    const bool bInside = pMap && !kGrid.IsEmpty() && kGrid.x0 >= aiMap[0] && kGrid.y0 >= aiMap[1] &&
                         kGrid.x1 <= aiMap[2] && kGrid.y1 <= aiMap[3] &&
                         (static_cast<int64_t>(kGrid.x1) - kGrid.x0) * (static_cast<int64_t>(kGrid.y1) - kGrid.y0) <=
                             DECAL_MAX_VERTICES;
    if (!bInside)
        kGrid = TDecalGridRect{};
    m_aiCellRect[0] = kGrid.x0;
    m_aiCellRect[1] = kGrid.y0;
    m_aiCellRect[2] = kGrid.x1;
    m_aiCellRect[3] = kGrid.y1;
    // Tested last, so the other fields have already been overwritten when an unknown "id" makes
    // the load fail.
    return !bNamed || m_pDef != nullptr;
}

bool CDecal::SaveVars(CQVarObject& kTarget)
{
    if (!CQVarList::SaveVars(kTarget))
        return false;
    // A missing or null id is left out, which LoadVars reads back as a decal without definition.
    if (m_pDef && !m_pDef->m_kId.IsNull())
        kTarget.SetSID(CQSID("id", true), m_pDef->m_kId);
    kTarget.SetFloat3(CQSID("pos", true), m_afPos);
    kTarget.SetVar(CQSID("scale", true), FLOAT(m_fScale));
    kTarget.SetVar(CQSID("rotation", true), FLOAT(m_fAngle));
    kTarget.SetInt(CQSID("layer", true), m_iLayer);
    kTarget.SetInt(CQSID("order", true), m_iOrder);
    kTarget.SetVar(CQSID("rc_grid", true), lrect(m_aiCellRect[0], m_aiCellRect[1], m_aiCellRect[2], m_aiCellRect[3]));
    return true;
}

CDecal* AddMapDecal(BaseMap& kMap, CDecal* pNew, TDecalDef* pDef, const float* pfPos, float fRotation, float fSize)
{
    if (!pNew)
        return nullptr;
    if (!pDef || !pfPos) {
        // A decal that no map has taken is let go through its reference count instead of by
        // delete.
        pNew->AddRef();
        pNew->Release();
        return nullptr;
    }
    // Registration comes before placement because the build may compare order numbers with
    // overlapping decals.
    kMap.RegisterDecal(pNew);
    pNew->SetPlacement(pDef, pfPos, fRotation, fSize);
    return pNew;
}

// These defaults draw nothing, so decal data can be placed, loaded and saved without a drawing
// side.
void IDecalScene::ReleaseNode(CDecal& /*kDecal*/) {}

bool IDecalScene::UpdateTexCoords(CDecal& /*kDecal*/)
{
    return false;
}

void IDecalScene::BuildGeometry(CDecal& /*kDecal*/, bool /*bSkipRefresh*/) {}

void IDecalScene::Detach(CDecal& /*kDecal*/, bool /*bSkipRefresh*/) {}

void IDecalScene::AttachNodeToPatch(CDecal& /*kDecal*/, BaseMap& /*kMap*/) {}

void IDecalScene::ApplyVisible(CDecal& /*kDecal*/) {}

void IDecalScene::ApplyFoWDarken(CDecal& /*kDecal*/) {}

NiMaterialProperty* IDecalScene::OwnMaterial(CDecal& /*kDecal*/)
{
    // Callers test for null and then merely store the alpha.
    return nullptr;
}

void IDecalScene::DressSelection(CSelectionDecal& /*kDecal*/) {}

CDecal::CDecal() = default;

CDecal::~CDecal()
{
    IDecalScene::Get().ReleaseNode(*this);
}

BaseMap* CDecal::CurrentDecalMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

NiGeometry* CDecal::GetGeometry()
{
    return m_spNode;
}

void CDecal::Attach(BaseMap* /*pMap*/)
{
    if (m_spNode)
        Detach(false);
    else
        BuildGeometry(false);
}

void CDecal::AttachNodeToPatch(BaseMap& kMap)
{
    IDecalScene::Get().AttachNodeToPatch(*this, kMap);
}

void CDecal::UpdatePatchLinks(BaseMap* pMap)
{
    // A hidden decal must stay off the scene, so changed patches do not hang it back.
    if (pMap && m_bVisible)
        AttachNodeToPatch(*pMap);
}

bool CDecal::UpdateTexCoords()
{
    return IDecalScene::Get().UpdateTexCoords(*this);
}

void CDecal::BuildGeometry(bool bSkipRefresh)
{
    IDecalScene::Get().BuildGeometry(*this, bSkipRefresh);
}

void CDecal::Detach(bool bSkipRefresh)
{
    IDecalScene::Get().Detach(*this, bSkipRefresh);
}

void CDecal::SetVisible(bool bVisible)
{
    if (m_bVisible == bVisible)
        return;
    m_bVisible = bVisible;
    IDecalScene::Get().ApplyVisible(*this);
}

void CDecal::SetLayer(int32_t iLayer)
{
    // Detaching happens under the old layer, so the decals that were below it are refreshed before
    // the order changes.
    Detach(false);
    m_iLayer = iLayer;
    if (BaseMap* pMap = CurrentDecalMap()) {
        const auto& vec = pMap->GetDecals();
        if (std::find(vec.begin(), vec.end(), this) != vec.end()) {
            // The extra reference keeps this object alive between removal and registration; the
            // map's list may hold the last one. A decal outside the list is only rebuilt.
            AddRef();
            pMap->RemoveDecal(this);
            pMap->RegisterDecal(this);
            Release();
        }
    }
    BuildGeometry(false);
}

void CDecal::SetFoWDarken(float fValue)
{
    if (fValue == m_fFoWDarken)
        return;
    m_fFoWDarken = fValue;
    IDecalScene::Get().ApplyFoWDarken(*this);
}

NiMaterialProperty* CDecal::OwnMaterial()
{
    return IDecalScene::Get().OwnMaterial(*this);
}

void CSelectionDecal::BuildGeometry(bool bSkipRefresh)
{
    // The base build has to come first, since the colour goes into the material it creates. Being
    // virtual, this runs on each rebuild too, so a new grid gets the colour again.
    CDecal::BuildGeometry(bSkipRefresh);
    IDecalScene::Get().DressSelection(*this);
}

CDecal* IMapObjectServices::AddDecal(BaseMap& kMap, TDecalDef* pDef, const float* pfPos, float fSize, float fAngle)
{
    // Size and angle change places here: AddMapDecal takes the rotation before the size.
    return AddMapDecal(kMap, new CDecal, pDef, pfPos, fAngle, fSize);
}

void IMapObjectServices::RemoveDecal(BaseMap& kMap, CDecal* pDecal)
{
    kMap.RemoveDecal(pDecal);
}

void IMapObjectServices::SetDecalAlpha(CDecal& kDecal, float fAlpha)
{
    // The value is kept even when there is no material to receive it.
    kDecal.m_fAlpha = fAlpha;
    if (NiMaterialProperty* pMaterial = kDecal.OwnMaterial())
        pMaterial->SetAlpha(fAlpha);
}

void IMapObjectServices::SetDecalFoWDarken(CDecal& kDecal, float fValue)
{
    kDecal.SetFoWDarken(fValue);
}

QCLASS_REGISTER(CDecal, CQVarList)

bool CExplosionDecal::SetPlacement(TDecalDef* pDef, const float* pfPos, float /*fRotation*/, float fSize)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    // Presentation only: the application's generator, never the map's.
    CQRandom* pRandom = pMap ? pMap->GetRuntimeRandom() : nullptr;
    // The angle lies between 0 and a full turn; without a map or generator it is 0.
    const float fAngle = pRandom ? RandomFloat(*pRandom, 0.0f, 2.0f * std::numbers::pi_v<float>) : 0.0f;
    CDecal::SetPlacement(pDef, pfPos, fAngle, fSize);
    // Its own material: the fade must not reach the definition's.
    OwnMaterial();
    m_fStay = 10.0f;
    m_fFade = 2.0f;
    if (pDef && pDef->m_spVars) {
        FLOAT kValue;
        // Each time is replaced on its own, so a definition may give one and keep the default for
        // the other.
        if (pDef->m_spVars->GetVar(CQSID("stay_time", true), kValue))
            m_fStay = kValue.m_fValue;
        if (pDef->m_spVars->GetVar(CQSID("fade_time", true), kValue))
            m_fFade = kValue.m_fValue;
    }
    m_fStart = pHost ? pHost->GetTime() : 0.0f;
    // An absolute time: started at 100 with the defaults, the decal is opaque until 110 and
    // expires after 112.
    m_fExpiry = m_fStart + m_fStay + m_fFade;
    return true;
}

float CExplosionDecal::GetAlphaAt(float fTime) const
{
    const float t = fTime - m_fStart;
    if (t <= m_fStay)
        return 1.0f;
    if (t >= m_fStay + m_fFade)
        return 0.0f;
    // With a stay of 10 and a fade of 2, t = 11 gives 0.5. A fade of 0 never reaches this
    // division, because the two tests above then cover all times.
    return 1.0f - (t - m_fStay) / m_fFade;
}

bool CExplosionDecal::LoadVars(CQVarObject& kSource)
{
    if (!CDecal::LoadVars(kSource))
        return false;
    FLOAT kValue;
    // In saved data "fade_time" is the absolute expiry, unlike the definition's entry of the same
    // name, which is a duration.
    if (kSource.GetVar(CQSID("fade_time", true), kValue))
        m_fExpiry = kValue.m_fValue;
    return true;
}

bool CExplosionDecal::SaveVars(CQVarObject& kTarget)
{
    if (!CDecal::SaveVars(kTarget))
        return false;
    kTarget.SetVar(CQSID("fade_time", true), FLOAT(m_fExpiry));
    return true;
}

void CExplosionDecal::UpdateAnimation(float fTime)
{
    const float fAlpha = GetAlphaAt(fTime);
    // The alpha stays 1 through the whole stay, so the material is left alone until the fade
    // begins and again once it has reached 0.
    if (fAlpha == m_fAlpha)
        return;
    m_fAlpha = fAlpha;
    if (NiMaterialProperty* pMaterial = OwnMaterial())
        pMaterial->SetAlpha(fAlpha);
}

QCLASS_REGISTER(CExplosionDecal, CDecal)

QCLASS_REGISTER(CSelectionDecal, CDecal)
