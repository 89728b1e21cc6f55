// The per-frame choice of the four lights that light a map object: the
// lights of its terrain patch outside the fog, ranked by weight, light
// objects first.
#include <bit>
#include <cmath>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiLight.h"

// Refills the object's light slots at most once per frame time: it weighs each light of the patch
// by its distance and the object's radius, and RankLight keeps the ranking in a local array.
// Returns true only when the slots were refilled.
bool CMapObject::GatherLights(CMapObject& kObject, float fFrameTime)
{
    if (fFrameTime <= kObject.m_fLightTime)
        return false;
    CTerrainPatch::TRankedLight aRanked[CTerrainPatch::MAX_PATCH_LIGHTS];
    int nCount = 0;
    IMapObjectServices& kServices = IMapObjectServices::Get();
    if (kObject.m_pPatch && kObject.m_pMap) {
        Vec3 kCentre;
        kObject.GetCenter(kCentre);
        TFixp xRadius{};
        kObject.GetRadius(xRadius);
        // The TFixp members carry the bits of a float here, so they are reinterpreted, not
        // converted.
        const float fRadius = std::bit_cast<float>(xRadius.m_uBits);
        for (NiLight* pLight : kObject.m_pPatch->GetLights()) {
            const Point3& kAt = pLight->GetWorldTranslate();
            // The fog is read at the light's own position, not at the object's.
            if (kObject.m_pMap->HasFogOfWar() && kObject.m_pMap->GetFogAt(kAt.x, kAt.y) > 0.6f)
                continue;
            const float dx = std::bit_cast<float>(kCentre.x.m_uBits) - kAt.x;
            const float dy = std::bit_cast<float>(kCentre.y.m_uBits) - kAt.y;
            const float dz = std::bit_cast<float>(kCentre.z.m_uBits) - kAt.z;
            const float fDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float w = kServices.GetLightWeight(*pLight, fDistance, fRadius);
            const bool bLightObject =
                kServices.IsLightObject(CMapObject::GetRootObject(FindWorldObjectForNode(pLight, false)));
            nCount = CTerrainPatch::RankLight(aRanked, nCount, pLight, w, bLightObject);
        }
    }
    // Slots past the ranked count are set to null, so no light of an earlier frame stays behind.
    for (int i = 0; i < MAX_LIGHTS; ++i)
        kObject.m_aspLights[i] =
            i < nCount ? static_cast<NiLight*>(const_cast<void*>(aRanked[i].m_pLight)) : static_cast<NiLight*>(nullptr);
    // The time is stored even without a patch or map, so later calls with it return early.
    kObject.m_fLightTime = fFrameTime;
    return true;
}
