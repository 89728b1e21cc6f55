// The drawing half of a terrain patch: the four lights that light its
// ground, chosen lazily once per frame time, and the passability overlay.
#include <algorithm>
#include <cmath>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Render/MapLightData.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiPointLight.h"
#include "library/scenegraph/DebugGeometry.h"

// Picks the strongest lights for a patch of ground and draws red outlines on the cells flagged in
// the passability data. UpdateLights ranks the patch's light list once for each new time and
// stores the result in the shared light arrays, so further geometries at that time only get their
// flag set. UpdatePassabilityOverlay rebuilds its lines when the patch is marked as changed, then
// clears the mark.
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
                // Lights that have left the scene are dropped from the list here; erase supplies
                // the next position, so the iterator must not be advanced as well.
                it = m_lstLights.erase(it);
                continue;
            }
            ++it;
            const Point3& kPos = pLight->GetWorldTranslate();
            // A fogged light is passed over but stays listed, so it can be chosen again once the
            // fog lifts.
            if (m_pMap && m_pMap->HasFogOfWar() && m_pMap->GetFogAt(kPos.x, kPos.y) > 0.6f)
                continue;
            const float fGround = m_pMap ? m_pMap->GetTerrainHeight(kPos.x, kPos.y) : 0.0f;
            // Measured by height above the ground, so a light 300 over terrain at 100 and one at
            // 500 over terrain at 300 count as equally far.
            const float fInfluence = GetLightInfluence(pLight, std::fabs(kPos.z - fGround), 0.0f);
            nCount = RankLight(aRanked, nCount, pLight, fInfluence, pfnLightObject && pfnLightObject(pLight));
        }
        // The extra entry stays null, which ends the list even when all places are taken.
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
        // Done outside the time check, because each geometry needs the flag even when the lights
        // are already chosen.
        pGeometry->SetFlags(m_iLightCount != 0 ? static_cast<uint16_t>(usFlags | GEOMETRY_LIGHT_DATA)
                                               : static_cast<uint16_t>(usFlags & ~GEOMETRY_LIGHT_DATA));
    }
}

void CTerrainPatch::UpdatePassabilityOverlay(float fTime)
{
    if (!IsChanged(CHANGED_PASSABILITY))
        return;
    NiNode* pRoot = m_aspRoots[ROOT_PASSABILITY];
    // Removing from the end keeps the remaining indices valid.
    while (pRoot->GetArrayCount() > 0)
        pRoot->DetachChildAt(pRoot->GetArrayCount() - 1);
    if (m_pMap && m_pMap->GetFlags())
    {
        const int P = m_pMap->GetPatchSize();
        const ColorA kColor(1.0f, 0.0f, 0.0f, 1.0f);
        for (int j = m_iRow * P; j < m_iRow * P + P; j++)
        {
            for (int i = m_iColumn * P; i < m_iColumn * P + P; i++)
            {
                if (!m_pMap->IsInsideVertexRect(i, j) || !(m_pMap->GetFlags()[m_pMap->VertexIndex(i, j)] & 0x10u))
                    continue;
                // The outline is inset by 20 on each side of the 200-unit cell: for i = 3 it runs
                // from 620 to 780.
                const float x0 = 200.0f * static_cast<float>(i) + 20.0f, x1 = 200.0f * static_cast<float>(i) + 180.0f;
                const float y0 = 200.0f * static_cast<float>(j) + 20.0f, y1 = 200.0f * static_cast<float>(j) + 180.0f;
                auto Corner = [&](float x, float y) {
                    const float z = FloatOfFixp(m_pMap->GetGroundHeightExact(FixpOfFloat(x), FixpOfFloat(y))) + 20.0f;
                    return Point3(x, y, z);
                };
                // The first corner is repeated to close the loop.
                const Point3 akLoop[5] = {Corner(x0, y0), Corner(x0, y1), Corner(x1, y1), Corner(x1, y0),
                                          Corner(x0, y0)};
                if (NiLines* pLines = CreateLineGeometry(5, akLoop, kColor))
                    pRoot->AttachChild(pLines);
            }
        }
    }
    pRoot->UpdateDownward(fTime, true);
    if (NiNode* pParent = pRoot->GetParent())
        pParent->UpdateUpward();
    // Cleared last; until then the overlay counts as out of date.
    SetChanged(CHANGED_PASSABILITY, false);
}
