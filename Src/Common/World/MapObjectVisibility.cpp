// Map object visibility: the visibility alpha from hidden, fog and fade, its
// application to the model (fog constant, transparent material variants,
// culling), the faded-out flag, and the decals the object carries.
#include <bit>
#include <cmath>

#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/MaterialVariants.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiShaderRegistry.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// Visibility alpha runs on two halves: 0.5 to 1 blends from faded to opaque, and values at or
// below 0.5 count as faded out. The thresholds sit one step of 1/128 inside those ends: 0.5 +
// 1/128 = 0.5078125 and 1 - 1/128 = 0.9921875.
constexpr float kVisHalf = 0.5f;
constexpr float kVisStep = 1.0f / 128.0f;
constexpr float kVisFadedOut = 0.5078125f;
constexpr float kVisOpaque = 0.9921875f;
constexpr float kVisAttachments = 0.99f;
// The double that √2 is as a widened float.
constexpr double kVisSqrt2 = 1.4142135381698608;

// The function-local table is built on first use; index 0 is the decal switch and index 1 the fog
// constant.
const CQSID& VisibilityKey(int i)
{
    static const CQSID s_asid[] = {CQSID("show_decals", true), CQSID("fFogOfWar", true)};
    return s_asid[i];
}

struct TAlphaWalk
{
    float m_fAlpha;
    // Bit 1 asks for materials to be switched, and bit 4 says that the switch is to the
    // transparent form.
    int m_iMode;
};

// Scene walk callback run by SetAlpha. The fog constant is written on each walk, while the
// costlier material work waits for mode bit 1.
int ApplyAlphaToObject(NiAVObject* pObject, const char*, void* pUser)
{
    const TAlphaWalk& kWalk = *static_cast<TAlphaWalk*>(pUser);
    if (NiFloatExtraData* pFog = ::DynamicCast<NiFloatExtraData>(pObject->GetExtraData(VisibilityKey(1))))
        pFog->SetValue(kWalk.m_fAlpha);
    if (!(kWalk.m_iMode & 1))
        return 1;
    NiGeometry* pGeometry = ::DynamicCast<NiGeometry>(pObject);
    if (!pGeometry || !pGeometry->GetShader() || !pGeometry->GetShader()->GetName())
        return 1;
    const char* pszName = pGeometry->GetShader()->GetName();
    const bool bTransparent = (kWalk.m_iMode & 4) != 0;
    if (TextBeginsWithNoCase("_Skin", pszName) || TextBeginsWithNoCase("_Units", pszName) ||
        TextBeginsWithNoCase("_BSkin", pszName) || TextBeginsWithNoCase("_Bld", pszName)) {
        // Only bit 0 of the parsed variant flags is changed, so the material's other variant bits
        // survive the switch and switching back restores the same name.
        uint32_t uFlags = 0;
        CQString strBase;
        if (!ParseMaterialVariant(uFlags, pszName, strBase))
            return 1;
        uFlags = bTransparent ? (uFlags | 1u) : (uFlags & ~1u);
        CQString strName;
        if (MakeMaterialVariantName(strName, strBase.GetText(), uFlags))
            NiShaderRegistry::RetrieveShader(pGeometry, strName.GetText(), 0xFFFFFFFFu);
    } else if (TextBeginsWithNoCase("_Part", pszName) || TextBeginsWithNoCase("_Effect_Shield", pszName)) {
        // These materials get no transparent variant here; their geometry is culled while the
        // object is transparent and shown again once it is opaque.
        pGeometry->SetAppCulled(bTransparent);
    }
    return 1;
}
}  // namespace

// Factions 1 to 8 own one bit each in the viewing mask, so faction 3 tests 1 << 2 = 4. A faction
// above 8 is concealable without a mask test, which also keeps the shift in range; 0 and below, or
// no map, is not.
bool CMapObject::IsFogConcealable(CMapObject& kObject)
{
    if (kObject.m_bHideInFog)
        return true;
    const int f = kObject.GetFaction();
    if (f <= 0 || !kObject.m_pMap)
        return false;
    return f > 8 || (kObject.m_pMap->GetViewingMask() & (1u << (f - 1))) == 0;
}

void CMapObject::RefreshVisibility(bool bReset)
{
    // Hidden wins over fog. Fog lowers the value only when the object's faction is not among the
    // viewing ones, so viewers see their own objects at 1.
    float v = 1.0f;
    if (m_bHidden) {
        v = 0.0f;
    } else if (m_bTakesFog && m_pMap && m_pMap->HasFogOfWar()) {
        const int f = GetFaction();
        const bool bViewing = f > 0 && f <= 8 && (m_pMap->GetViewingMask() & (1u << (f - 1))) != 0;
        if (!bViewing)
            v = GetVisibility();
    }
    // 10 lies far outside the alpha range, so SetAlpha neither returns early for a small change
    // nor skips the material switch.
    if (bReset)
        m_fVisibilityAlpha = 10.0f;
    SetAlpha(v);
    IMapObjectServices& kServices = IMapObjectServices::Get();
    // UpdateDecals makes the decals in one pass, so the first entry's decal stands for the whole
    // list having been made.
    if (m_pDecals && !m_pDecals->empty() && (*m_pDecals)[0].m_pDecal) {
        int_ kShow(1);
        int iShow = GetVar(VisibilityKey(0), kShow) ? kShow.m_iValue : 1;
        for (TDecalEntry& kEntry : *m_pDecals) {
            if (!kEntry.m_pDecal)
                continue;
            kEntry.m_pDecal->SetVisible(!m_bHidden && iShow != 0);
            if (m_bHidden)
                continue;
            if (m_bHideInFog) {
                // Maps the upper half onto 0 to 1: v = 0.75 gives 0.5, and 0.5 or less gives 0.
                // Here v is the value before m_fFade is applied, and the cached alpha saves
                // repeated service calls.
                float d = 2.0f * (v - kVisHalf);
                d = d > 0.0f ? d : 0.0f;
                if (d != kEntry.m_fAlpha) {
                    kEntry.m_fAlpha = d;
                    kServices.SetDecalAlpha(*kEntry.m_pDecal, d);
                }
            } else {
                kServices.SetDecalFoWDarken(*kEntry.m_pDecal, v);
            }
        }
    }
    if (m_pAttachments)
        kServices.ShowAttachments(*this, v > kVisAttachments);
}

void CMapObject::SetAlpha(float a)
{
    // Fade scales only the part above one half: a = 1 with a fade of 0.5 gives 0.75, while 0.5 and
    // below pass unchanged.
    if (a > kVisHalf)
        a = kVisHalf + (a - kVisHalf) * m_fFade;
    // The comparison is with the last applied alpha, which stays as it was on this return, so
    // small changes add up until they reach one step.
    if (std::fabs(a - m_fVisibilityAlpha) < kVisStep)
        return;
    NiNode* pRoot = GetRoot();
    // An object without m_bHideInFog stays drawn at low alpha, merely darkened, unless it is
    // hidden or its own fade is near zero.
    const bool bCulled = m_bHidden || m_fFade < kVisStep || (a < kVisFadedOut && m_bHideInFog);
    if (bCulled) {
        if (pRoot)
            pRoot->SetAppCulled(true);
    } else {
        if (pRoot)
            pRoot->SetAppCulled(false);
        int iMode = a < kVisOpaque ? 4 : 0;
        const float x = a > kVisHalf ? a : kVisHalf;
        const float y = m_fVisibilityAlpha > kVisHalf ? m_fVisibilityAlpha : kVisHalf;
        // Materials are switched only when the old or new value lies near an end of the range.
        // Going from 0.6 to 0.8 needs no switch, since both are transparent; 0.8 to 1 does.
        // Clamping to 0.5 makes all darker values equal.
        if (std::fabs(x - y) >= kVisStep &&
            (x > kVisOpaque || x < kVisFadedOut || y > kVisOpaque || y < kVisFadedOut))
            iMode += 1;
        TAlphaWalk kWalk{a, iMode};
        if (pRoot)
            TraverseScene(pRoot, &ApplyAlphaToObject, nullptr, &kWalk);
    }
    m_fVisibilityAlpha = a;
    // Until m_bStarted is set the flag is applied again on each pass; afterwards only a real
    // change calls through.
    if (a > kVisFadedOut) {
        if (!(IsFadedOut() == false && m_bStarted))
            ClearFadedOut();
    } else {
        if (!(IsFadedOut() && m_bStarted))
            SetFadedOut();
    }
}

void CMapObject::SetFade(float f)
{
    if (f == m_fFade)
        return;
    // Coming back from a fade of nearly zero must lift the culling at once, so the refresh is
    // forced. The fade is stored first because SetAlpha reads it. Other changes wait for the next
    // refresh.
    if (m_fFade < kVisStep && f >= kVisStep && !m_bHideInFog) {
        m_fFade = f;
        RefreshVisibility(true);
        return;
    }
    m_fFade = f;
}

// The first successful pass creates the decals and returns; later passes move, scale and turn the
// existing ones to follow their nodes.
void CMapObject::UpdateDecals(CMapObject& kObject)
{
    TDecalVector* pDecals = kObject.m_pDecals;
    if (!pDecals || pDecals->empty() || !kObject.m_pMap)
        return;
    IMapObjectServices& kServices = IMapObjectServices::Get();
    const bool bNamed = kObject.m_pModel && !kObject.m_pModel->m_strFileName.IsEmpty();
    const float fScale = std::bit_cast<float>(kObject.m_xScale.m_uBits);
    if (!(*pDecals)[0].m_pDecal) {
        int_ kShow(1);
        const int iShow = kObject.GetVar(VisibilityKey(0), kShow) ? kShow.m_iValue : 1;
        for (TDecalEntry& kEntry : *pDecals) {
            if (!kEntry.m_pNode)
                continue;
            // 2r / √2 is the side of the square inscribed in the bound's circle: a radius of 1
            // gives about 1.414.
            const float fSize = bNamed ? static_cast<float>(2.0 * kEntry.m_pNode->GetWorldBound().m_fRadius / kVisSqrt2)
                                       : -fScale;
            const Point3& kAt = kEntry.m_pNode->GetWorldTranslate();
            const float afPos[3] = {kAt.x, kAt.y, kAt.z};
            const Matrix3& kRotate = kEntry.m_pNode->GetWorldRotate();
            const float fAngle = std::atan2(kRotate.GetEntry(0, 1), kRotate.GetEntry(0, 0));
            kEntry.m_pDecal = kServices.AddDecal(*kObject.m_pMap, kEntry.m_pDef, afPos, fSize, 0.0f);
            if (!kEntry.m_pDecal)
                continue;
            kEntry.m_pDecal->SetVar(CQSID("owner", true), int_(static_cast<int32_t>(kObject.m_uHandle)));
            kEntry.m_pDecal->SetVar(CQSID("angle", true), FLOAT(fAngle));
            kEntry.m_pDecal->UpdateTexCoords();
            kEntry.m_pDecal->SetVisible(iShow != 0);
        }
        return;
    }
    for (TDecalEntry& kEntry : *pDecals) {
        if (!kEntry.m_pDecal || !kEntry.m_pNode)
            continue;
        // A missing definition or a size of 0 falls back to 1, which keeps the division below
        // valid. With radius 64 and size 128 the scale is 128 / (128 * √2), about 0.707.
        const int iTexture = kEntry.m_pDef && kEntry.m_pDef->m_iSize > 0 ? kEntry.m_pDef->m_iSize : 1;
        const float fDecalScale =
            bNamed ? static_cast<float>(2.0 * kEntry.m_pNode->GetWorldBound().m_fRadius / (iTexture * kVisSqrt2))
                   : fScale;
        const Matrix3& kRotate = kEntry.m_pNode->GetWorldRotate();
        kEntry.m_pDecal->SetVar(CQSID("scale", true), FLOAT(fDecalScale));
        kEntry.m_pDecal->SetVar(CQSID("angle", true), FLOAT(std::atan2(kRotate.GetEntry(0, 1), kRotate.GetEntry(0, 0))));
        const Point3& kAt = kEntry.m_pNode->GetWorldTranslate();
        kEntry.m_pDecal->m_afPos[0] = kAt.x;
        kEntry.m_pDecal->m_afPos[1] = kAt.y;
        kEntry.m_pDecal->m_afPos[2] = kAt.z;
        // Position, scale and angle are all set before this call; when it answers false the decal
        // is attached to the map again and its geometry rebuilt.
        if (kEntry.m_pDecal->UpdatePlacement()) {
            kEntry.m_pDecal->UpdateTexCoords();
        } else {
            kEntry.m_pDecal->Attach(kObject.m_pMap);
            kEntry.m_pDecal->BuildGeometry();
        }
    }
}
