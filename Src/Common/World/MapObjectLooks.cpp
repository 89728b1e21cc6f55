// Map object materials and colours as the logic keeps them: the variables
// they are stored in, the faction index and the water basin; the model is
// coloured through IMapObjectLooks.
#include "Src/Common/World/MapObjectLooks.h"

#include <bit>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"

// Handed to ApplyFactionColor after a faction change and at model set-up, where the caller has no
// colour of its own to give.
const float g_afUseFactionColor[3] = {-100.0f, -100.0f, -100.0f};

namespace
{
float2 LooksFloat2(float x, float y)
{
    // The bit pattern is carried over unchanged, with no conversion or rounding. SetMaterialVar
    // reads floats back the same way.
    return float2(FixpFromBits(std::bit_cast<uint32_t>(x)), FixpFromBits(std::bit_cast<uint32_t>(y)));
}

// Indexes into the table in LooksKey; both must keep the same order.
enum : int
{
    LK_FACTION,
    LK_TAKES_AO,
    LK_AO_HEIGHT,
    LK_TEX_ID,
    LK_TEX_SCALE,
    LK_TEX_SCALE_ORIGINAL,
};

const CQSID& LooksKey(int i)
{
    // Built on the first call, so the keys do not depend on the start-up order of other static
    // objects.
    static const CQSID s_asid[] = {CQSID("faction", true),   CQSID("takes_ao", true),  CQSID("ao_height", true),
                                   CQSID("tex_id", true),    CQSID("tex_scale", true), CQSID("tex_scale_original", true)};
    return s_asid[i];
}
}  // namespace

void IMapObjectLooks::ApplyFactionColor(CMapObject&, const float*)
{
}

void IMapObjectLooks::SetLightColor(CMapObject&, const float*)
{
}

bool IMapObjectLooks::Colorize(CMapObject&, const float*, const float*, const float*)
{
    return false;
}

void IMapObjectLooks::SetAOShaders(CMapObject&, bool)
{
}

bool IMapObjectLooks::ComputeAmbientOcclusion(CMapObject&)
{
    return false;
}

bool IMapObjectLooks::SetTexId(CMapObject&, int)
{
    return false;
}

void IMapObjectLooks::SetTexScale(CMapObject&, float, float)
{
}

bool IMapObjectLooks::MeasureTexScale(CMapObject&, bool, float*)
{
    // pfScale is left untouched, so callers must fill in their fallback before the call, as
    // GetMaterialVar does.
    return false;
}

void IMapObjectLooks::ApplyWaterTint(CMapObject&, int)
{
}

void IMapObjectLooks::SetModelEmissive(NiAVObject*, const float*)
{
}

void SetModelEmissive(NiAVObject* pRoot, const float* pfColour)
{
    IMapObjectLooks::Get().SetModelEmissive(pRoot, pfColour);
}

void CMapObject::ApplyFactionColor(const float* pfColour)
{
    IMapObjectLooks::Get().ApplyFactionColor(*this, pfColour);
}

void CMapObject::SetLightColor(const float* pfColour)
{
    IMapObjectLooks::Get().SetLightColor(*this, pfColour);
}

bool CMapObject::Colorize(const float* pfColour1, const float* pfColour2, const float* pfColour3)
{
    return IMapObjectLooks::Get().Colorize(*this, pfColour1, pfColour2, pfColour3);
}

// Switches the shaders first, then stores the value, then computes the occlusion. The result
// depends on the direction: switching on reports whether occlusion was computed, switching off
// whether the value was stored. An object without own variables therefore gets false when
// switching off, although its shaders were still set.
bool CMapObject::SetTakesAO(bool bOn)
{
    IMapObjectLooks::Get().SetAOShaders(*this, bOn);
    const bool bStored = m_pOwnVars && m_pOwnVars->SetInt(LooksKey(LK_TAKES_AO), bOn ? 1 : 0);
    return bOn ? ComputeAmbientOcclusion() : bStored;
}

bool CMapObject::ComputeAmbientOcclusion()
{
    return IMapObjectLooks::Get().ComputeAmbientOcclusion(*this);
}

bool CMapObject::SetTexId(int iId)
{
    // The id is stored even if no texture can be set for it; the return value speaks for the
    // texture alone.
    if (m_pOwnVars)
        m_pOwnVars->SetInt(LooksKey(LK_TEX_ID), iId);
    return IMapObjectLooks::Get().SetTexId(*this, iId);
}

void CMapObject::SetTexScale(float x, float y)
{
    IMapObjectLooks::Get().SetTexScale(*this, x, y);
}

void CMapObject::UpdateWaterTint(bool bForce)
{
    if (!m_pMap)
        return;
    const TGridCell kCell = m_pMap->PointToCellExact(m_kPosition.x, m_kPosition.y);
    const uint16_t* pusWater = m_pMap->GetWaterLayer();
    // A map without a water layer counts as basin 0, so an object that had a tint gets it removed.
    const int iBasin = pusWater ? pusWater[m_pMap->VertexIndex(kCell.x, kCell.y)] : 0;
    // The last applied basin is remembered to avoid tinting again on each call; bForce applies it
    // even if the basin is unchanged.
    if (iBasin == m_sWaterBasin && !bForce)
        return;
    IMapObjectLooks::Get().ApplyWaterTint(*this, iBasin);
    m_sWaterBasin = static_cast<int16_t>(iBasin);
}

// ------------------------------------------------------------ variables

bool CMapObject::GetMaterialVar(CQSID sidName, CQVariant& out, bool& rbResult)
{
    // The return value says whether the name was handled here, and rbResult whether the read
    // succeeded. For other names, out and rbResult are not touched.
    const bool bScale = sidName == LooksKey(LK_TEX_SCALE);
    const bool bOriginal = sidName == LooksKey(LK_TEX_SCALE_ORIGINAL);
    if (!bScale && !bOriginal)
        return false;
    float afScale[2] = {0.0f, 0.0f};
    if (bScale) {
        // A stored scale counts only if both parts are above zero. Otherwise the instance's tree
        // is measured, and the answer is 0,0 if that finds nothing.
        if (!(m_pOwnVars && m_pOwnVars->GetFloat2(sidName, afScale) && afScale[0] > 0.0f && afScale[1] > 0.0f)) {
            float afMeasured[2] = {0.0f, 0.0f};
            IMapObjectLooks::Get().MeasureTexScale(*this, false, afMeasured);
            afScale[0] = afMeasured[0];
            afScale[1] = afMeasured[1];
        }
    } else if (!(m_pModel && m_pModel->m_spVars && m_pModel->m_spVars->GetFloat2(sidName, afScale))) {
        // The original scale is measured on the file entry, with 1,1 as the fallback. It is then
        // kept in the model's variables, so later reads find it there without measuring again.
        float afMeasured[2] = {1.0f, 1.0f};
        IMapObjectLooks::Get().MeasureTexScale(*this, true, afMeasured);
        afScale[0] = afMeasured[0];
        afScale[1] = afMeasured[1];
        if (m_pModel && m_pModel->m_spVars)
            m_pModel->m_spVars->SetVar(sidName, LooksFloat2(afScale[0], afScale[1]));
    }
    rbResult = out.AssignFrom(LooksFloat2(afScale[0], afScale[1]));
    return true;
}

// True means the name was dealt with here, even when the value was refused; success or failure is
// in rbResult.
bool CMapObject::SetMaterialVar(CQSID sidName, const CQVariant& in, bool& rbResult)
{
    if (sidName == LooksKey(LK_FACTION)) {
        int_ kValue;
        if (!kValue.AssignFrom(in) || !CWorldObject::SetVar(sidName, kValue)) {
            rbResult = false;
            return true;
        }
        // The index must be in place before the recolouring and the selection update that follow.
        m_ucFactionIndex = static_cast<uint8_t>(kValue.m_iValue);
        ApplyFactionColor(g_afUseFactionColor);
        IMapObjectServices& kServices = IMapObjectServices::Get();
        // A selected object is taken out and added again, so it re-enters the selection with its
        // new faction.
        if (IsSelected()) {
            kServices.RemoveFromSelection(*this);
            kServices.AddToSelection(*this, false);
        }
        rbResult = true;
        return true;
    }
    if (sidName == LooksKey(LK_AO_HEIGHT)) {
        // The height is stored before the occlusion is computed, and a refused value leaves the
        // occlusion as it was.
        rbResult = CWorldObject::SetVar(sidName, in);
        if (rbResult)
            ComputeAmbientOcclusion();
        return true;
    }
    if (sidName == LooksKey(LK_TAKES_AO) || sidName == LooksKey(LK_TEX_ID)) {
        int_ kValue;
        if (!kValue.AssignFrom(in)) {
            rbResult = false;
            return true;
        }
        // The results of both setters are dropped: once the value converts to an integer, the
        // write counts as successful.
        if (sidName == LooksKey(LK_TAKES_AO))
            SetTakesAO(kValue.m_iValue != 0);
        else
            SetTexId(kValue.m_iValue);
        rbResult = true;
        return true;
    }
    if (sidName == LooksKey(LK_TEX_SCALE)) {
        float2 kValue;
        // Conversion and storing come before the model is touched, so a failure here leaves its
        // texture scale alone.
        if (!kValue.AssignFrom(in) || !m_pOwnVars || !m_pOwnVars->SetVar(sidName, kValue)) {
            rbResult = false;
            return true;
        }
        SetTexScale(std::bit_cast<float>(kValue.m_axValues[0].m_uBits), std::bit_cast<float>(kValue.m_axValues[1].m_uBits));
        rbResult = CWorldObject::SetVar(sidName, in);
        return true;
    }
    return false;
}
