#include "Src/Game/Mob.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MissionMarkers.h"
#include "Src/Game/FactionView.h"
#include "Src/Game/MobCloneController.h"

#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"

QCLASS_REGISTER(Mob, Unit)

namespace
{
// The path variables a mob reads from and writes to its behaviour path
// ("path_direction" names the path's "direction").
const char* const kMobPathVars[][2] = {{"path_direction", "direction"}, {"def_anim_idle", "def_anim_idle"},
                                       {"def_anim_walk", "def_anim_walk"}, {"def_time_stay", "def_time_stay"},
                                       {"def_waypoint_radius", "def_waypoint_radius"}, {"def_run", "def_run"}};

// The path variable's name on the path, or null for another variable.
const char* MobPathVarName(CQSID sidName)
{
    for (const auto& kPair : kMobPathVars)
        if (sidName == CQSID(kPair[0], true))
            return kPair[1];
    return nullptr;
}
}  // namespace

CBehaviorPath* Mob::GetBehaviorPath() const
{
    auto* pWaypoint = m_hBehaviorWaypoint ? CBaseBehaviorWaypoint::DynamicCast(FindObjectByID(m_hBehaviorWaypoint))
                                          : nullptr;
    return pWaypoint ? pWaypoint->GetPath() : nullptr;
}

bool Mob::GetVar(CQSID sidName, CQVariant& out)
{
    if (const char* pszPathName = MobPathVarName(sidName)) {
        CBehaviorPath* pPath = GetBehaviorPath();
        return pPath && pPath->GetVar(CQSID(pszPathName, true), out);
    }
    static const CQSID s_sidSight("sight", true);
    static const CQSID s_sidInCombat("InCombat", true);
    static const CQSID s_sidSightInCombat("sight_incombat", true);
    static const CQSID s_sidRespawnCount("respawn_count", true);
    static const CQSID s_sidCurrentWaypoint("current_waypoint", true);
    if (sidName == s_sidSight) {
        int iInCombat = 0;
        if (GetInt(s_sidInCombat, iInCombat) && iInCombat != 0 && Unit::GetVar(s_sidSightInCombat, out))
            return true;
    }
    if (sidName == s_sidRespawnCount)
        return out.SetInt(m_iSpawnCount);
    if (sidName == s_sidCurrentWaypoint)
        return out.SetInt(static_cast<int>(m_hCurrentWaypoint));
    return Unit::GetVar(sidName, out);
}

bool Mob::SetVar(CQSID sidName, const CQVariant& in)
{
    if (const char* pszPathName = MobPathVarName(sidName)) {
        CBehaviorPath* pPath = GetBehaviorPath();
        return pPath && pPath->SetVar(CQSID(pszPathName, true), in);
    }
    static const CQSID s_sidPath("path", true);
    if (sidName == s_sidPath) {
        const CQString strPath = in.ToValueText();
        BaseMap* pMap = GetMap();
        CBehaviorPath* pPath = strPath.IsEmpty() || !pMap ? nullptr : pMap->FindBehaviorPath(strPath.GetText());
        if (!pPath) {
            m_hBehaviorWaypoint = 0;
        } else if (!pPath->m_vecIds.empty()) {
            uint32_t hNearest = 0;
            TFixp xNearest{};
            for (int32_t iHandle : pPath->m_vecIds) {
                CMapObject* pWaypoint = iHandle ? CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(iHandle)))
                                                : nullptr;
                if (!pWaypoint)
                    continue;
                const TFixp xDistance = Vec3SqrLength(Vec3Sub(pWaypoint->GetPosition(), GetPosition()));
                if (!hNearest || xDistance < xNearest) {
                    hNearest = static_cast<uint32_t>(iHandle);
                    xNearest = xDistance;
                }
            }
            m_hBehaviorWaypoint = hNearest;
        }
    }
    return Actor::SetVar(sidName, in);
}

void Mob::Respawn(const Vec3& kPoint)
{
    const bool bWasDead = IsDead();
    SetStateBits(GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
    m_bLastDead = false;
    if (bWasDead)
        if (CBaseFaction* pFaction = GetFactionObject())
            IFactionView::Get().Register(*pFaction, *this);
    AttachToPatchNode();
    if (!IsStarted())
        Start();
    SetPos(kPoint);
    RunProgram(CQSID("PrgRespawn", true), nullptr);
}

bool Mob::Start()
{
    if (!Unit::Start())
        return false;
    static const CQSID s_sidPath("path", true);
    CQString strPath;
    if (!m_hBehaviorWaypoint && GetStr(strPath, s_sidPath) && !strPath.IsEmpty())
        SetVar(s_sidPath, str(strPath));
    int iClones = 0;
    if (!IsDead() && GetInt(CQSID("auto_activate_clones", true), iClones) && iClones > 0 &&
        !FindController(&CMobCloneController::s_ClassRecord)) {
        CMobCloneController* pClones = new CMobCloneController(iClones, 0);
        pClones->AddRef();
        pClones->SetOwner(this);
        pClones->Release();
    }
    return true;
}
