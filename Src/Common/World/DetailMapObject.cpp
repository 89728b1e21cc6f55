/*
 * Starts decorative map objects, choosing their shadow bit from the definition and lighting them
 * from the ground they stand on, and registers the small object classes. Start ends with UpdateAO,
 * which can be called again later because it works from the current position.
 */
#include "Src/Common/World/DetailMapObject.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/AmbientObjectServices.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/TFixp.h"

bool CDetailMapObject::Start()
{
    // Calls CMapObject's start directly, passing over CGameObject's own. If it fails, the shadow
    // bit and the light stay untouched.
    if (!CMapObject::Start())
        return false;
    static const CQSID s_sidShadow("shadow", true);
    int iShadow = 0;
    CQVarObject* pDefinitionVars = GetDefinitionVars();
    if (pDefinitionVars && pDefinitionVars->GetInt(s_sidShadow, iShadow) && iShadow != 0)
        m_uChangeFlags &= ~uint32_t(CHANGE_NO_SHADOW);
    else
        m_uChangeFlags |= CHANGE_NO_SHADOW;
    UpdateAO();
    return true;
}

bool CDetailMapObject::UpdateAO()
{
    if (!m_pMap)
        return true;
    const float x = FixpDetail::ToFloat(m_kPosition.x);
    const float y = FixpDetail::ToFloat(m_kPosition.y);
    // The far edges belong to no cell: an object on them keeps its light.
    if (!(x >= 0.0f && x < m_pMap->GetWorldWidth() && y >= 0.0f && y < m_pMap->GetWorldHeight()))
        return true;
    float afNormal[3] = {0.0f, 0.0f, 1.0f};
    // On water the ground below does not matter, so the normal stays straight up at (0, 0, 1).
    if (!((GetStateBits() & STATE_WATER_SNAP) && m_sWaterBasin != 0)) {
        const Point3 kNormal = m_pMap->GetTerrainNormal(x, y);
        afNormal[0] = kNormal.x;
        afNormal[1] = kNormal.y;
        afNormal[2] = kNormal.z;
    }
    if (NiNode* pRoot = GetRoot()) {
        const float afPos[3] = {x, y, FixpDetail::ToFloat(m_kPosition.z)};
        IAmbientObjectServices::Get().SetBacklight(*pRoot, afPos, afNormal);
    }
    return true;
}

bool CGroundFog::GetVar(CQSID sidName, CQVariant& out)
{
    static const CQSID s_sidGroundFog("groundfog", true);
    // True only reports presence; a caller must not read a value from out.
    if (sidName == s_sidGroundFog)
        return true;
    return CGameObject::GetVar(sidName, out);
}

QCLASS_REGISTER(CDetailMapObject, CGameObject)
QCLASS_REGISTER(CGroundFog, CDetailMapObject)
QCLASS_REGISTER(CEnvironmentChanger, CBaseEnvironmentChanger)
QCLASS_REGISTER(BridgeGizmo, CGameObject)
