// The lights of a terrain patch: the point lights near it, of which the
// drawing side chooses the four that light its ground (CTerrainPatchDraw.cpp).
#include <algorithm>

#include "Src/Common/Terrain/CTerrainPatch.h"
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
