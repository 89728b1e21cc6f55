/*
 * Gives a water basin its variable access, its saved form and its link to the reflection setup.
 * Look values live in the variable list, while level, vertex count and bounds are plain fields
 * that loading and saving copy by hand. A successful SetVar also refreshes the terrain under the
 * bounds on the current map, so the bounds should be right before look values change.
 */
#include "Src/Common/Terrain/CWaterBasin.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapLooks.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
const CQSID& WaterLevelId()
{
    static const CQSID s_sid("water_level", true);
    return s_sid;
}

BaseMap* CurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}
} // namespace

CWaterBasin::CWaterBasin() = default;

CWaterBasin::CWaterBasin(float fLevel, CQVarObject& kSource) : m_fWaterLevel(fLevel)
{
    Clear();
    MergeFrom(kSource);
    for (const char* pszKey : {"caustics_depth", "caustics_size", "color_bed", "color_surface", "no_surface",
                               "shader_name", "tint_depth"})
    {
        const CQSID sidKey(pszKey, true);
        // Keys the source lacks are not set here, so GetVar can still fall back to the class
        // default for them.
        if (CQVariant* pValue = kSource.FindVar(sidKey))
            SetVar(sidKey, *pValue);
    }
    InitReflection();
}

CWaterBasin::~CWaterBasin() = default;

bool CWaterBasin::GetVar(CQSID sidName, CQVariant& out)
{
    // Answered from the field before the list is searched, so a list entry of the same name can
    // never hide the real level.
    if (sidName == WaterLevelId())
        return out.AssignFrom(FLOAT(m_fWaterLevel));
    if (CQVarList::GetVar(sidName, out))
        return true;
    return GetClass()->GetDefaultVar(sidName, out);
}

bool CWaterBasin::SetVar(CQSID sidName, const CQVariant& in)
{
    // The level changes through SetWaterLevel or a load, not through the variables.
    if (sidName == WaterLevelId())
        return false;
    if (!CQVarList::SetVar(sidName, in))
        return false;
    // With no host or no current map the value is still stored and the call succeeds; only the
    // refresh is left out.
    if (BaseMap* pMap = CurrentMap())
    {
        const int aiRect[4] = {m_aiBounds[0], m_aiBounds[1], m_aiBounds[2], m_aiBounds[3]};
        pMap->RefreshTerrainRect(aiRect, 1);
    }
    return true;
}

bool CWaterBasin::LoadVars(CQVarObject& kSource)
{
    if (!CQVarList::LoadVars(kSource))
        return false;
    // Starts from the present level and is copied back only if the key is found.
    FLOAT kLevel(m_fWaterLevel);
    if (kSource.GetVar(CQSID("Level", true), kLevel))
        m_fWaterLevel = kLevel.m_fValue;
    // "Area" holds the vertex count, not a surface measure; SaveVars writes it under the same key.
    kSource.GetInt(CQSID("Area", true), m_iVertexCount);
    int aiBounds[4];
    // Read into a local array first, so a source without bounds leaves the present ones whole.
    if (kSource.GetInt4(CQSID("Bounds", true), aiBounds))
        SetBounds(aiBounds);
    return true;
}

bool CWaterBasin::SaveVars(CQVarObject& kTarget)
{
    if (!CQVarList::SaveVars(kTarget))
        return false;
    kTarget.SetVar(CQSID("Level", true), FLOAT(m_fWaterLevel));
    kTarget.SetInt(CQSID("Area", true), m_iVertexCount);
    kTarget.SetVar(CQSID("Bounds", true), int4(m_aiBounds[0], m_aiBounds[1], m_aiBounds[2], m_aiBounds[3]));
    return true;
}

void CWaterBasin::InitReflection()
{
    IMapLooks::Get().InitWaterReflection(*this);
}

void CWaterBasin::SetReflectionCamera(NiCamera* pCamera)
{
    // The smart pointer takes a reference to the new camera and releases the one held before.
    m_spCamera = pCamera;
}

QCLASS_REGISTER(CWaterBasin, CQVarList)
