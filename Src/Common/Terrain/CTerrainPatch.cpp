/*
 * Holds the parts of a patch that need no drawing: its object list, the culling box worked out
 * from its index, light ranking, the choice of fog channel, and loading and saving. The patch must
 * be linked to a map and given an index before its box means anything. RankLight and GetFogChannel
 * are static and use only their arguments, so drawing and fog code can call them without touching
 * patch state.
 */
#include "Src/Common/Terrain/CTerrainPatch.h"

#include <algorithm>
#include <cstring>

#include "Src/Common/Map/BaseMap.h"

// Does not look for duplicates: an object added twice has two entries, and RemoveObject takes out
// one per call. The list holds plain pointers, so an object must be removed before it is
// destroyed.
void CTerrainPatch::AddObject(CMapObject* pObject, bool bActor)
{
    if (bActor)
        m_lstObjects.push_front(pObject);
    else
        m_lstObjects.push_back(pObject);
}

bool CTerrainPatch::RemoveObject(CMapObject* pObject)
{
    auto it = std::find(m_lstObjects.begin(), m_lstObjects.end(), pObject);
    if (it == m_lstObjects.end())
        return false;
    m_lstObjects.erase(it);
    return true;
}

void CTerrainPatch::GetCullingBox(float fXYMargin, float fHeightMargin, float* pfBox) const
{
    const float S = m_pMap ? m_pMap->GetPatchWorldSize() : 0.0f;
    // Falls back to one column so that the modulus and division below never divide by zero.
    const int nColumns = m_pMap && m_pMap->GetPatchesX() > 0 ? m_pMap->GetPatchesX() : 1;
    // Undoes index = column + row x columns: index 7 on a map 5 patches wide is column 2, row 1.
    // With a patch size of 1000 and a margin of 100, x then runs from 1900 to 3000.
    const float fColumn = static_cast<float>(m_iIndex >= 0 ? m_iIndex % nColumns : 0);
    const float fRow = static_cast<float>(m_iIndex >= 0 ? m_iIndex / nColumns : 0);
    pfBox[0] = fColumn * S - fXYMargin;
    pfBox[1] = (fColumn + 1.0f) * S;
    pfBox[2] = fRow * S - fXYMargin;
    pfBox[3] = (fRow + 1.0f) * S;
    pfBox[4] = m_fMinHeight;
    pfBox[5] = m_fMaxHeight + fHeightMargin;
}

int CTerrainPatch::RankLight(TRankedLight (&aLights)[MAX_PATCH_LIGHTS], int nCount, const void* pLight,
                             float fInfluence, bool bLightObject)
{
    // Written as a negated comparison so that a NaN influence is refused too. The test comes
    // before the light object factor, which therefore cannot lift a faint light over the
    // threshold.
    if (!(fInfluence >= 0.001f))
        return nCount;
    if (bLightObject)
        fInfluence *= 1000.0f;
    int iAt = 0;
    while (iAt < nCount && !(aLights[iAt].m_fInfluence < fInfluence))
        iAt++;
    if (iAt >= MAX_PATCH_LIGHTS)
        return nCount;
    // Shifts from the back so that no entry is overwritten before it is copied. With 5, 3, 3, 1
    // kept, a new 3 gets place 3, nothing shifts, and the 1 is replaced.
    for (int i = std::min(nCount, MAX_PATCH_LIGHTS - 1); i > iAt; i--)
        aLights[i] = aLights[i - 1];
    aLights[iAt] = TRankedLight{pLight, fInfluence};
    return std::min(nCount + 1, static_cast<int>(MAX_PATCH_LIGHTS));
}

namespace
{
bool StartsNoCase(const char* pszText, const char* pszPrefix)
{
    if (!pszText)
        return false;
    // A text shorter than the prefix ends the loop at its terminating zero, which differs from the
    // prefix letter there, so nothing past its end is read.
    for (; *pszPrefix; ++pszPrefix, ++pszText)
    {
        const char a = (*pszText >= 'A' && *pszText <= 'Z') ? static_cast<char>(*pszText - 'A' + 'a') : *pszText;
        const char b = (*pszPrefix >= 'A' && *pszPrefix <= 'Z') ? static_cast<char>(*pszPrefix - 'A' + 'a') : *pszPrefix;
        if (a != b)
            return false;
    }
    return true;
}
} // namespace

CTerrainPatch::EFogChannel CTerrainPatch::GetFogChannel(int iRenderKind, const char* pszGeometryName,
                                                        const char* pszShaderName)
{
    switch (iRenderKind)
    {
    case 7:
    case 8:
    case 9:
    case 14:
        return EFogChannel::COLOR_BLUE;
    case 15:
        if (pszGeometryName && (!std::strcmp(pszGeometryName, "__MapWall") ||
                                !std::strcmp(pszGeometryName, "__MapWaterWall")))
            return EFogChannel::NONE;
        [[fallthrough]];
    case 16:
        return StartsNoCase(pszShaderName, "_Decal_Selection") ? EFogChannel::NONE : EFogChannel::COLOR_BLUE;
    case 19:
        return EFogChannel::COLOR_ALPHA;
    case 17:
    case 22:
        return EFogChannel::TEXCOORD1_U;
    default:
        return EFogChannel::NONE;
    }
}

bool CTerrainPatch::LoadVars(CQVarObject& kSource)
{
    if (!CQVarObject::LoadVars(kSource))
        return false;
    // An object of another class, or none, leaves the patch unlinked, and the load still succeeds.
    if (BaseMap* pMap = BaseMap::DynamicCast(kSource.GetObject(CQSID("map", true))))
        LinkToMap(pMap);
    return true;
}

bool CTerrainPatch::SaveVars(CQVarObject& kTarget)
{
    if (!CQVarObject::SaveVars(kTarget))
        return false;
    if (m_pMap)
        kTarget.SetObject(CQSID("map", true), m_pMap);
    return true;
}

QCLASS_REGISTER(CTerrainPatch, CQVarObject)
