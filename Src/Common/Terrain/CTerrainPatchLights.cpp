// The lights of a terrain patch: the four that light its ground, chosen
// lazily once per frame time.
#include <algorithm>
#include <cmath>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiPointLight.h"

CTerrainPatch::TLightObjectTest& CTerrainPatch::LightObjectTest()
{
    static TLightObjectTest s_pfnTest = nullptr;
    return s_pfnTest;
}

void CTerrainPatch::RemoveLight(TLightList& lstLights, const NiPointLight* pLight)
{
    lstLights.remove_if([pLight](const RefPtr<NiPointLight>& sp) { return sp.Get() == pLight; });
}

void CTerrainPatch::AddLight(NiLight* pLight)
{
    if (NiPointLight* pPoint = ::DynamicCast<NiPointLight>(pLight))
        m_lstLights.push_back(RefPtr<NiPointLight>(pPoint));
}

bool CTerrainPatch::RemoveLight(NiLight* pLight)
{
    const size_t uBefore = m_lstLights.size();
    RemoveLight(m_lstLights, ::DynamicCast<NiPointLight>(pLight));
    return m_lstLights.size() != uBefore;
}

void CTerrainPatch::UpdateLights(float fTime, NiGeometry* pGeometry)
{
    if (m_fLightTime < fTime)
    {
        TRankedLight aRanked[MAX_PATCH_LIGHTS];
        int nCount = 0;
        const TLightObjectTest pfnLightObject = LightObjectTest();
        for (auto it = m_lstLights.begin(); it != m_lstLights.end();)
        {
            NiPointLight* pLight = *it;
            if (!pLight || !pLight->GetParent())
            {
                it = m_lstLights.erase(it);
                continue;
            }
            ++it;
            const Point3& kPos = pLight->GetWorldTranslate();
            if (m_pMap && m_pMap->HasFogOfWar() && m_pMap->GetFogAt(kPos.x, kPos.y) > 0.6f)
                continue;
            const float fGround = m_pMap ? m_pMap->GetTerrainHeight(kPos.x, kPos.y) : 0.0f;
            const float fInfluence = GetLightInfluence(pLight, std::fabs(kPos.z - fGround), 0.0f);
            nCount = RankLight(aRanked, nCount, pLight, fInfluence, pfnLightObject && pfnLightObject(pLight));
        }
        NiPointLight* apList[MAX_PATCH_LIGHTS + 1] = {};
        for (int i = 0; i < MAX_PATCH_LIGHTS; i++)
        {
            NiPointLight* pLight = i < nCount ? static_cast<NiPointLight*>(const_cast<void*>(aRanked[i].m_pLight))
                                              : nullptr;
            m_aspChosen[i] = pLight;
            apList[i] = pLight;
        }
        BuildLightArrays(m_kLightArrays, apList, m_iLightCount);
        UpdateLightSet(m_kLightSet, m_kLightArrays, m_iLightCount);
        m_fLightTime = fTime;
    }
    if (pGeometry)
    {
        const uint16_t usFlags = pGeometry->GetFlags();
        pGeometry->SetFlags(m_iLightCount != 0 ? static_cast<uint16_t>(usFlags | GEOMETRY_LIGHT_DATA)
                                               : static_cast<uint16_t>(usFlags & ~GEOMETRY_LIGHT_DATA));
    }
}
