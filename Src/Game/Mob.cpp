/*
 * Runs a mob's life: start, death, respawn and its tie to a behaviour path. The mob stores only
 * the handle of one waypoint and finds the path through it, so path variables are read from and
 * written to the path itself. Death works out whether the herd is gone, reports a boss kill,
 * handles the drop and then runs the death program. Respawning clears the dead state first,
 * because the later steps depend on it. Campaign events and drop reports go through a replaceable
 * host.
 */
#include "Src/Game/Mob.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MissionMarkers.h"
#include "Src/Game/FactionView.h"
#include "Src/Game/MobCloneController.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "Src/Common/CData.h"
#include "Src/Game/UIEvents.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/shell/CQApp.h"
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
    // For example, "path_direction" gives "direction", while "sight" gives null and is handled by
    // the mob or its base classes.
    for (const auto& kPair : kMobPathVars)
        if (sidName == CQSID(kPair[0], true))
            return kPair[1];
    return nullptr;
}
Mob::IHost s_DefaultMobHost;
Mob::IHost* s_pMobHost = nullptr;
}  // namespace

Mob::IHost& Mob::IHost::Get()
{
    // The default host serves until another is installed, and again after SetCurrent(nullptr), so
    // callers need no null check.
    return s_pMobHost ? *s_pMobHost : s_DefaultMobHost;
}

void Mob::IHost::SetCurrent(IHost* pHost)
{
    // The pointer is only stored, not owned: the host has to outlive its use here or be replaced
    // before it goes.
    s_pMobHost = pHost;
}

void Mob::IHost::PostCampaignEvent(const char* pszKind, const char* pszText)
{
    LogPrintf("GAME", "Campaign event %s: %s\n", pszKind, pszText);
}

void Mob::IHost::ReportMissingDrop(int iDropId)
{
    LogPrintf("GAME", "Drop ID %d not found!\n", iDropId);
    char acText[64];
    std::snprintf(acText, sizeof acText, "Drop ID %d not found!", iDropId);
    if (CQApp* pApp = CQApp::GetGlobal())
        if (CQConsole* pConsole = pApp->GetConsole())
            pConsole->Print(acText);
    static std::set<int> s_setPosted;
    // The log and the console get every report, but the interface event is sent once per drop id
    // for the life of the process, because insert succeeds only the first time.
    if (s_setPosted.insert(iDropId).second)
        IUIEvents::Send("DROP_NOT_FOUND", {{"argDrop", static_cast<double>(iDropId)}});
}

CBehaviorPath* Mob::GetBehaviorPath() const
{
    // The handle is looked up on each call, so a waypoint that has been removed, or an object of
    // another type, gives no path instead of a stale pointer.
    auto* pWaypoint = m_hBehaviorWaypoint ? CBaseBehaviorWaypoint::DynamicCast(FindObjectByID(m_hBehaviorWaypoint))
                                          : nullptr;
    return pWaypoint ? pWaypoint->GetPath() : nullptr;
}

bool Mob::GetVar(CQSID sidName, CQVariant& out)
{
    if (const char* pszPathName = MobPathVarName(sidName)) {
        CBehaviorPath* pPath = GetBehaviorPath();
        // Without a path the read fails here; it does not fall back to a variable of the unit with
        // the same name.
        return pPath && pPath->GetVar(CQSID(pszPathName, true), out);
    }
    static const CQSID s_sidSight("sight", true);
    static const CQSID s_sidInCombat("InCombat", true);
    static const CQSID s_sidSightInCombat("sight_incombat", true);
    static const CQSID s_sidRespawnCount("respawn_count", true);
    static const CQSID s_sidCurrentWaypoint("current_waypoint", true);
    if (sidName == s_sidSight) {
        int iInCombat = 0;
        // The combat sight replaces the normal one only when the mob is in combat and has such a
        // value. Otherwise the request falls through to the plain "sight" at the end.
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
        // An empty name, an unknown path or a mob without a map clears the waypoint. A path that
        // exists but lists no waypoints leaves the old one in place.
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
                // Squared distances give the same order as real ones without a root. With
                // waypoints 5, 3 and 3 units away the values are 25, 9 and 9, and the second is
                // kept because an equal distance does not replace it.
                if (!hNearest || xDistance < xNearest) {
                    hNearest = static_cast<uint32_t>(iHandle);
                    xNearest = xDistance;
                }
            }
            // Stays 0 when none of the listed handles leads to an object.
            m_hBehaviorWaypoint = hNearest;
        }
    }
    // The path's name is stored as well, which lets Start read it back and find the waypoint
    // again.
    return Actor::SetVar(sidName, in);
}

void Mob::Respawn(const Vec3& kPoint)
{
    // Read before the bit is cleared, since only a mob that was dead is registered with its
    // faction again.
    const bool bWasDead = IsDead();
    SetStateBits(GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
    m_bLastDead = false;
    if (bWasDead)
        if (CBaseFaction* pFaction = GetFactionObject())
            IFactionView::Get().Register(*pFaction, *this);
    AttachToPatchNode();
    // The dead bit is already clear here, so Start may attach the clone controller, which it
    // refuses to a dead mob.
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
    // Turns a stored path name into a waypoint by setting the variable to its own value. A
    // waypoint that is already known is kept, not chosen again by distance.
    if (!m_hBehaviorWaypoint && GetStr(strPath, s_sidPath) && !strPath.IsEmpty())
        SetVar(s_sidPath, str(strPath));
    int iClones = 0;
    // The search for an existing controller keeps a second start from adding another one.
    if (!IsDead() && GetInt(CQSID("auto_activate_clones", true), iClones) && iClones > 0 &&
        !FindController(&CMobCloneController::s_ClassRecord)) {
        CMobCloneController* pClones = new CMobCloneController(iClones, 0);
        // This reference holds the controller alive across SetOwner and is given up right after.
        pClones->AddRef();
        pClones->SetOwner(this);
        pClones->Release();
    }
    return true;
}

bool Mob::OnDeath()
{
    if (!Unit::OnDeath())
        return false;
    // A mob without co-spawns keeps its flag as it is. Otherwise the flag is assumed true and one
    // living other member clears it: of three, the first two deaths give false and the third true.
    // The mob's own handle is skipped, and handles that no longer lead to a mob count as dead.
    if (!m_vecCoSpawns.empty()) {
        m_bLastDead = true;
        for (uint32_t hOther : m_vecCoSpawns) {
            Mob* pOther =
                hOther && hOther != CMapObject::GetHandle() ? Mob::DynamicCast(FindObjectByID(hOther)) : nullptr;
            if (pOther && !pOther->IsDead()) {
                m_bLastDead = false;
                break;
            }
        }
    }
    IHost& kHost = IHost::Get();
    int iBoss = 0;
    if (GetInt(CQSID("boss", true), iBoss) && iBoss != 0) {
        TFixp xStart{};
        GetFixp(CQSID("combat_start_time", true), xStart);
        const TFixp xNow = m_pMap ? m_pMap->GetLogicTime() : TFixp{};
        // Whole seconds, with the fraction cut: a fight from 10.0 to 95.7 gives 85, and the event
        // text ends in "|85".
        const int iSeconds = FixpToIntTrunc(xNow - xStart);
        const CQString strName = GetDefinitionId().GetText();
        char acText[256];
        std::snprintf(acText, sizeof acText, "%s|%d", strName.GetText() ? strName.GetText() : "", iSeconds);
        kHost.PostCampaignEvent("BK", acText);
        kHost.CountBossKill();
    }
    CQString strDrop;
    // The text is tried as an object reference first and as a drop number only when no object is
    // found, so an object wins over a number.
    if (GetStr(strDrop, CQSID("drop_item", true)) && !strDrop.IsEmpty() && m_pMap) {
        const char* pszDrop = strDrop.GetText();
        const int32_t iNamed = m_pMap->ResolveObjectRef(pszDrop, static_cast<int32_t>(GetHandle()));
        CMapObject* pNamed = iNamed ? CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(iNamed))) : nullptr;
        if (pNamed) {
            int iHidden = 0;
            // Only a hidden object is revealed; one already visible is neither moved nor changed.
            if (pNamed->GetInt(CQSID("hidden", true), iHidden) && iHidden != 0) {
                int iAtSpot = 0;
                if (GetInt(CQSID("drop_at_death_spot", true), iAtSpot) && iAtSpot != 0)
                    pNamed->SetPos(GetPosition());
                pNamed->SetVar(CQSID("hidden", true), int_(0));
            }
        } else if (std::isdigit(static_cast<unsigned char>(pszDrop[0]))) {
            // The id's digits, held within the int range.
            const long lDrop = std::strtol(pszDrop, nullptr, 10);
            // Where long is wider than int, a text such as "3000000000" becomes INT_MAX instead of
            // wrapping to some other id. The leading digit rules out negative numbers.
            const int iDropId = lDrop > INT_MAX ? INT_MAX : static_cast<int>(lDrop);
            if (g_Data && g_Data->FindDrop(iDropId)) {
                if (CMapObject* pArtifact =
                        CMapObject::Create(CQSID("Artifact2", true), GetPosition(), 0, nullptr, "", nullptr, 0))
                    pArtifact->SetVar(CQSID("drop_id", true), int_(iDropId));
            } else {
                kHost.ReportMissingDrop(iDropId);
            }
        }
    }
    // Stored before "PrgDie" is started, so GetDeathSpot already gives this death's place to
    // whatever the program runs.
    m_kDeathSpot = GetPosition();
    RunProgram(CQSID("PrgDie", true), nullptr);
    return true;
}
