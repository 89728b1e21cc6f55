/*
 * Runs the life cycle of map creatures that can spawn, die, vanish and come back, together with
 * their herds and patrol paths. A template stays dead and makes copies through CheckSpawn and
 * Spawn; a mob that dies or despawns may leave a dead, unstarted placeholder that takes over its
 * handle and waits in CheckRespawn. UpdatePhase2 tests the rules and raises waiting flags, and
 * UpdatePhase3 acts on them once a whole sync group waits. The load variables kept by LoadVars
 * feed both copies and placeholders, and herd lists hold handles that are looked up again at each
 * use.
 */
#include "Src/Game/Actors/Mob.h"

#include "Src/Common/Collisions/FreePlaceSearch.h"
#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MissionMarkers.h"
#include "Src/Common/Settings/IAppHost.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/FactionView.h"
#include "Src/Game/Actors/MobCloneController.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Missions/Checkpoint.h"
#include "Src/Game/Script/LuaController.h"
#include <algorithm>
#include <lua.hpp>
#include "engine/scene/NiNode.h"
#include <bit>
#include "Src/Common/World/NetDebugOptions.h"
#include "library/foundation/CQVectorVariants.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "Src/Common/Data/CData.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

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
Mob::IHost s_DefaultMobHost;

// Herds and aggression join only mobs that agree on the "animal" tag.
bool MobAnimalsAgree(Actor& kFirst, Actor& kSecond)
{
    static const CQSID s_sidAnimal("animal", true);
    // Two animals agree and two mobs without the tag agree; only a mixed pair does not.
    return ObjectHasTag(&kFirst, s_sidAnimal) == ObjectHasTag(&kSecond, s_sidAnimal);
}

// The "co_spawns" number, or 1500 when it is absent or a text.
TFixp MobHerdRadius(CQVarObject& kMob)
{
    TFixp xRadius{};
    // A stored 0 is returned as it stands, and GatherHerd reads it as a mob that does not want to
    // be joined.
    if (kMob.GetFixp(CQSID("co_spawns", true), xRadius))
        return xRadius;
    return FixpFromInt(1500);
}

// The 2D distance between the two objects' edges, not below 0.
TFixp MobEdgeDistance(const CMapObject& kFirst, const CMapObject& kSecond)
{
    const Vec3 kDelta = Vec3Sub(kFirst.GetPosition(), kSecond.GetPosition());
    // Height is dropped before measuring. Centres 1000 apart with sizes 100 and 150 leave 750
    // between the edges, and overlapping objects give 0.
    const TFixp xCentres = Vec3Length(Vec3{kDelta.x, kDelta.y, TFixp{}});
    const TFixp xEdges = xCentres - kFirst.GetSize() - kSecond.GetSize();
    return xEdges > TFixp{} ? xEdges : TFixp{};
}

// The float the map's object iteration takes.
float MobFloat(TFixp x)
{
    // Copies the bit pattern instead of converting the value, because the fixed type already
    // stores its number as the bits of a float.
    return std::bit_cast<float>(x.m_uBits);
}

TFixp MobNow(const CMapObject& kObject)
{
    return kObject.GetMap() ? kObject.GetMap()->GetLogicTime() : TFixp{};
}

bool MobFixpAbove0(CQVarObject& kObject, const char* pszName, TFixp& out)
{
    // Cleared first so that an absent variable leaves 0 behind. A value of 0 or less also returns
    // false, which is how the timers below are switched off.
    out = TFixp{};
    return kObject.GetFixp(CQSID(pszName, true), out) && out > TFixp{};
}

int MobIntVar(CQVarObject& kObject, const char* pszName)
{
    int i = 0;
    kObject.GetInt(CQSID(pszName, true), i);
    return i;
}

CQString MobTextVar(CQVarObject& kObject, const char* pszName)
{
    CQString str;
    kObject.GetStr(str, CQSID(pszName, true));
    return str;
}
Mob::IHost* s_pMobHost = nullptr;

// The mission condition named by the variable, the mob's own first, then
// the map's. 0: none set; 1: holds; -1: false; -2: not found.
int MobConditionState(CMapObject& kMob, const char* pszVar, CQString& strName)
{
    // The name is handed back even when the lookup fails, so that callers can print it in their
    // warnings.
    strName = MobTextVar(kMob, pszVar);
    if (strName.IsEmpty())
        return 0;
    const CCondition* pCondition = FindObjectCondition(CQSID(strName.GetText(), false), kMob.GetHandle());
    if (!pCondition)
        return -2;
    return pCondition->GetValue() ? 1 : -1;
}
}  // namespace

Mob::IHost& Mob::IHost::Get()
{
    return s_pMobHost ? *s_pMobHost : s_DefaultMobHost;
}

void Mob::IHost::SetCurrent(IHost* pHost)
{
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
    IAppHost* pHost = IAppHost::GetCurrent();
    if (CQConsole* pConsole = pHost ? pHost->GetConsole() : nullptr)
        pConsole->Print(acText);
    // The log and console get the message on each call, but the set lets the interface event
    // through only once per drop id for as long as the program runs.
    static std::set<int> s_setPosted;
    if (s_setPosted.insert(iDropId).second)
        IUIEvents::Send("DROP_NOT_FOUND", {{"argDrop", static_cast<double>(iDropId)}});
}

// The path is reached through the waypoint's handle on each call, so a waypoint that no longer
// exists gives null and not a stale pointer.
CBehaviorPath* Mob::GetBehaviorPath() const
{
    auto* pWaypoint = m_hBehaviorWaypoint ? CBaseBehaviorWaypoint::DynamicCast(FindObjectByID(m_hBehaviorWaypoint))
                                          : nullptr;
    return pWaypoint ? pWaypoint->GetPath() : nullptr;
}

// Answers some variables from the mob's own fields or from its path before asking Unit. A path
// variable never falls through to Unit: without a path the read simply fails.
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
        // In combat "sight_incombat" stands in for "sight". When the mob has no such value, the
        // read drops through to the ordinary one at the end.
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

// A path variable is written to the path itself, so the other mobs on that path read the new value
// too. Setting "path" also chooses the waypoint to begin from.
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
        // An empty or unknown name takes the mob off its path, while a known path without
        // waypoints leaves the current waypoint as it was.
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
                // Squared lengths order the waypoints just as true distances would. The strict
                // comparison below keeps the earlier waypoint on a tie.
                const TFixp xDistance = Vec3SqrLength(Vec3Sub(pWaypoint->GetPosition(), GetPosition()));
                if (!hNearest || xDistance < xNearest) {
                    hNearest = static_cast<uint32_t>(iHandle);
                    xNearest = xDistance;
                }
            }
            m_hBehaviorWaypoint = hNearest;
        }
    }
    // The text is stored as well as resolved, because Start and MoveToPlaceholder read "path"
    // back.
    return Actor::SetVar(sidName, in);
}

// Brings this same object back to life at the point. The dead bit has to go before Start, which
// gathers the herd and adds the clone controller only for a living mob.
void Mob::Respawn(const Vec3& kPoint)
{
    const bool bWasDead = IsDead();
    SetStateBits(GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
    m_bLastDead = false;
    // Templates and placeholders are taken out of the faction when they are marked dead, so a mob
    // that was dead has to be entered again.
    if (bWasDead)
        if (CBaseFaction* pFaction = GetFactionObject())
            IFactionView::Get().Register(*pFaction, *this);
    // Undoes the detaching that MoveToPlaceholder ends with.
    AttachToPatchNode();
    if (!IsStarted()) {
        // The object lives in this block only, so its effect covers the Start call and nothing
        // after it.
        CHideLoadingState kNotLoading;
        Start();
    }
    SetPos(kPoint);
    RunProgram(CQSID("PrgRespawn", true), nullptr);
    if (NetLogEnabled()) {
        const CQString strName = GetDefinitionId().GetText();
        LogPrintf("NET", "[%02f] Repawn: %s(%d), %s\r\n", FixpToDouble(MobNow(*this)),
                  strName.GetText() ? strName.GetText() : "", static_cast<int>(CMapObject::GetHandle()),
                  m_bRespawnWaiting ? "normal" : "reanimate");
    }
}

// Lets the script method named by "despawn_prg" veto the despawn by returning true. With no
// method, controller or thread there is nobody to object, and the answer is yes.
bool Mob::ConfirmDespawn()
{
    const CQString strMethod = MobTextVar(*this, "despawn_prg");
    if (strMethod.IsEmpty())
        return true;
    CLuaController* pController = GetLuaController(true);
    lua_State* T = pController ? pController->GetThread() : nullptr;
    if (!T)
        return true;
    const int iTop = lua_gettop(T);
    // The height check makes sure the call really left a result, so that a value already on the
    // stack is not taken for one. The stack is then cut back to its former height.
    const bool bRefused = CallActorScriptMethod(pController, strMethod.GetText(), nullptr, 1) &&
                          lua_gettop(T) > iTop && lua_toboolean(T, -1) != 0;
    lua_settop(T, iTop);
    // After a refusal CheckDespawn stops at its first test, so the script is not asked again on
    // each update.
    if (bRefused)
        m_bCanDespawn = false;
    return !bRefused;
}

// Tells the script when enemies appear during the idle program or are gone during the combat
// program. The call repeats on each update until the program changes, so the script method is
// expected to switch it.
void Mob::UpdateTargets()
{
    GetTargetList(true);
    Unit::UpdateTargets();
    if (IsDead())
        return;
    CLuaController* pController = GetLuaController(false);
    CTargetList* pList = GetTargetList(false);
    if (!pController || !pList)
        return;
    static const CQSID s_sidIdle("PrgIdle", true);
    static const CQSID s_sidCombat("PrgCombat", true);
    const bool bEnemies = !pList->GetEnemies().empty();
    if (bEnemies && pController->GetProgram() == s_sidIdle)
        CallActorScriptMethod(pController, "onEnemySeen", nullptr, 0);
    else if (!bEnemies && pController->GetProgram() == s_sidCombat)
        CallActorScriptMethod(pController, "onNoEnemiesInSight", nullptr, 0);
}

// The dead bit or the spawn time is set before Unit::Start, so the base start already sees a
// template as dead.
bool Mob::Start()
{
    if (m_bIsTemplate)
        SetStateBits(GetStateBits() | uint32_t(CMapObject::STATE_DEAD));
    else
        m_xSpawnTime = MobNow(*this);
    if (!Unit::Start())
        return false;
    static const CQSID s_sidPath("path", true);
    CQString strPath;
    // A waypoint that is already set, for example the partner's one copied by Reanimate, is kept
    // and not replaced by the nearest one.
    if (!m_hBehaviorWaypoint && GetStr(strPath, s_sidPath) && !strPath.IsEmpty())
        SetVar(s_sidPath, str(strPath));
    int iClones = 0;
    // The search for an existing controller keeps a second start from adding another.
    if (!IsDead() && GetInt(CQSID("auto_activate_clones", true), iClones) && iClones > 0 &&
        !FindController(&CMobCloneController::s_ClassRecord)) {
        CMobCloneController* pClones = new CMobCloneController(iClones, 0);
        // The temporary reference keeps the new controller alive while SetOwner runs, and is given
        // up right after.
        pClones->AddRef();
        pClones->SetOwner(this);
        pClones->Release();
    }
    // Comes after the path has been resolved, because herd members must share the same behaviour
    // waypoint.
    if (!IsDead())
        GatherHerd();
    return true;
}

// Builds the herd from "co_spawns", which holds either a radius or the name of a map group. Links
// by radius are entered on both sides, so it does not matter which of two mobs starts first.
void Mob::GatherHerd()
{
    if (!m_pMap)
        return;
    // A text naming a group of the map makes that group the herd.
    TFixp xNumber{};
    const CQString strGroup = MobTextVar(*this, "co_spawns");
    // A number wins over a name. A text that names no group falls through to the radius search,
    // where MobHerdRadius turns it into 1500.
    if (!GetFixp(CQSID("co_spawns", true), xNumber) && !strGroup.IsEmpty() &&
        m_pMap->FindNamedGroup(strGroup.GetText())) {
        m_strHerdGroup = strGroup.GetText();
        return;
    }
    const TFixp xRadius = MobHerdRadius(*this);
    const Vec3& kPos = GetPosition();
    const float afCentre[3] = {MobFloat(kPos.x), MobFloat(kPos.y), MobFloat(kPos.z)};
    CMap::CObjIterator it(m_pMap, afCentre, MobFloat(xRadius), &Mob::s_ClassRecord, true);
    // The hits are collected first and the herd lists changed afterwards, so the map iteration is
    // finished before anything is altered.
    std::vector<Mob*> vecFound;
    while (CMapObject* pObject = it.Next())
        if (Mob* pOther = Mob::DynamicCast(pObject))
            vecFound.push_back(pOther);
    const uint32_t hMine = CMapObject::GetHandle();
    for (Mob* pOther : vecFound) {
        // Only active mobs that are not enemies, share the waypoint and agree on the animal tag
        // may join. Two mobs without a path both hold waypoint 0 and so match.
        if (pOther == this || !pOther->IsActive() || IsEnemy(this, pOther) ||
            pOther->m_hBehaviorWaypoint != m_hBehaviorWaypoint || !MobAnimalsAgree(*this, *pOther))
            continue;
        const TFixp xTheirs = MobHerdRadius(*pOther);
        if (!(xTheirs > TFixp{}))
            continue;
        // The search used this mob's radius, so a smaller one on the other side needs its own
        // test. With 1500 here and 500 there, a mob whose edge is 700 away is left out.
        if (xTheirs < xRadius && MobEdgeDistance(*this, *pOther) > xTheirs)
            continue;
        const uint32_t hOther = pOther->CMapObject::GetHandle();
        if (std::find(m_vecCoSpawns.begin(), m_vecCoSpawns.end(), hOther) == m_vecCoSpawns.end())
            m_vecCoSpawns.push_back(hOther);
        std::vector<uint32_t>& vecTheirs = pOther->m_vecCoSpawns;
        // A mob whose herd is a named group gets no entry, since GetHerd takes its members from
        // the group as long as that exists.
        if (pOther->m_strHerdGroup.empty() && std::find(vecTheirs.begin(), vecTheirs.end(), hMine) == vecTheirs.end())
            vecTheirs.push_back(hMine);
    }
}

// Puts the attacker on this mob's enemy list and warns its herd and the neighbourhood. True means
// that the mob's own entry was new or extended; false means no attacker, no target list or an
// entry that is still fresh.
bool Mob::RememberAttacker(Actor* pAttacker, TFixp xAlertRadius, TFixp xThreat, TFixp xDuration)
{
    if (!pAttacker)
        return false;
    const TFixp xUntil = Now() + xDuration;
    const uint32_t hAttacker = pAttacker->CMapObject::GetHandle();
    const CTarget kTarget(hAttacker, pAttacker->GetPosition(), xThreat, TFixp{});
    // The herd is warned at any distance and before the freshness test below, so its members hear
    // of each call.
    for (uint32_t hOther : GetHerd()) {
        Actor* pOther = hOther ? Actor::DynamicCast(FindObjectByID(hOther)) : nullptr;
        if (!pOther || pOther == this || !IsEnemy(pOther, pAttacker) || !MobAnimalsAgree(*this, *pOther))
            continue;
        if (CTargetList* pList = pOther->GetTargetList(false))
            pList->AddEnemy(kTarget, xUntil, true);
    }
    CTargetList* pOwn = GetTargetList(false);
    if (!pOwn)
        return false;
    if (TTargetEntry* pEntry = pOwn->FindEnemy(hAttacker)) {
        // Limits how often the area alert runs. With an entry expiring at 20, a new end of 20.5
        // changes nothing because 20 is not below 19.5, while 21.5 extends the entry and goes on
        // to the alert.
        if (!(pEntry->m_fExpire < xUntil - FixpFromInt(1)))
            return false;
        pEntry->m_fExpire = xUntil;
    } else {
        pOwn->AddEnemy(kTarget, xUntil, false);
    }
    // Without a map there is no neighbourhood to search, but the mob's own entry has been made.
    if (!m_pMap)
        return true;
    // The alert reaches at least 1000 units, so a smaller radius, 0 included, does not shrink it.
    const TFixp xReach = xAlertRadius > FixpFromInt(1000) ? xAlertRadius : FixpFromInt(1000);
    const Vec3& kPos = GetPosition();
    const float afCentre[3] = {MobFloat(kPos.x), MobFloat(kPos.y), MobFloat(kPos.z)};
    CMap::CObjIterator it(m_pMap, afCentre, MobFloat(xReach), &Actor::s_ClassRecord, true);
    while (CMapObject* pObject = it.Next()) {
        Actor* pOther = Actor::DynamicCast(pObject);
        if (!pOther || pOther == this || !IsEnemy(pOther, pAttacker) || !MobAnimalsAgree(*this, *pOther))
            continue;
        if (CTargetList* pList = pOther->GetTargetList(false))
            pList->AddEnemy(kTarget, xUntil, true);
    }
    return true;
}

// Handles what a death sets off: the last-of-herd flag, the boss report, the drop and the death
// program. It also decides whether FinishDeath will leave a placeholder.
bool Mob::OnDeath()
{
    if (!Unit::OnDeath())
        return false;
    if (!m_vecCoSpawns.empty()) {
        // True until a living member is found. Handles that no longer lead to a mob count as dead,
        // and a mob with no recorded herd keeps its old flag.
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
        // The fraction is cut off: a fight from 100 to 345.7 is reported as 245 seconds. Without a
        // start time it counts from 0.
        const int iSeconds = FixpToIntTrunc(xNow - xStart);
        const CQString strName = GetDefinitionId().GetText();
        char acText[256];
        std::snprintf(acText, sizeof acText, "%s|%d", strName.GetText() ? strName.GetText() : "", iSeconds);
        kHost.PostCampaignEvent("BK", acText);
        kHost.CountBossKill();
    }
    CQString strDrop;
    if (GetStr(strDrop, CQSID("drop_item", true)) && !strDrop.IsEmpty() && m_pMap) {
        const char* pszDrop = strDrop.GetText();
        const int32_t iNamed = m_pMap->ResolveObjectRef(pszDrop, static_cast<int32_t>(GetHandle()));
        CMapObject* pNamed = iNamed ? CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(iNamed))) : nullptr;
        // "drop_item" is tried as a map object first and as a drop id only when no such object is
        // found. A named object that is not hidden is left alone.
        if (pNamed) {
            int iHidden = 0;
            if (pNamed->GetInt(CQSID("hidden", true), iHidden) && iHidden != 0) {
                int iAtSpot = 0;
                // The object is moved while still hidden, so it becomes visible at the place of
                // death and not at its old one.
                if (GetInt(CQSID("drop_at_death_spot", true), iAtSpot) && iAtSpot != 0)
                    pNamed->SetPos(GetPosition());
                pNamed->SetVar(CQSID("hidden", true), int_(0));
            }
        } else if (std::isdigit(static_cast<unsigned char>(pszDrop[0]))) {
            // The id's digits, held within the int range.
            const long lDrop = std::strtol(pszDrop, nullptr, 10);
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
    // Recorded before the death program runs, so nothing that program does to the position can
    // change it.
    m_kDeathSpot = GetPosition();
    RunProgram(CQSID("PrgDie", true), nullptr);
    // The corpse handling gives the dead mob a handle of its own; the
    // placeholder then takes the one it had.
    m_hDeathHandle = CanRespawn() ? CMapObject::GetHandle() : 0;
    return true;
}

// The handle is saved and cleared before the move, so one death makes at most one placeholder. It
// is 0 when OnDeath found that the mob cannot come back.
void Mob::FinishDeath()
{
    Unit::FinishDeath();
    const uint32_t hOld = m_hDeathHandle;
    m_hDeathHandle = 0;
    if (hOld)
        MoveToPlaceholder(hOld);
}

// Unlike a death, a despawn happens while the mob still holds its own handle, so that one is
// passed on directly.
Mob* Mob::Despawn()
{
    return MoveToPlaceholder(CMapObject::GetHandle());
}

// Keeps the tree for later copies and placeholders and decides whether this mob is a template.
bool Mob::LoadVars(CQVarObject& kTree)
{
    if (!Unit::LoadVars(kTree))
        return false;
    m_spLoadVars = &kTree;
    // The loaded position becomes the home where copies appear and where CheckRespawn brings the
    // mob back.
    m_kHome = GetPosition();
    TFixp xInterval{};
    // A positive spawn interval makes the mob a template: marked dead and out of the faction's
    // list, it only produces copies. A mob already dead or already flagged skips this step.
    if (!m_bIsTemplate && !IsDead() && MobFixpAbove0(*this, "spawn_min_interval", xInterval)) {
        m_bIsTemplate = true;
        SetStateBits(GetStateBits() | uint32_t(CMapObject::STATE_DEAD));
        if (CBaseFaction* pFaction = GetFactionObject())
            IFactionView::Get().Unregister(*pFaction, *this);
    }
    return true;
}

// Returns a copy, so callers can go through it while the lists themselves change. The group is
// looked up on each call, and the recorded handles serve when it no longer exists.
std::vector<uint32_t> Mob::GetHerd() const
{
    if (!m_strHerdGroup.empty() && m_pMap)
        if (CNamedGroup* pGroup = m_pMap->FindNamedGroup(m_strHerdGroup.c_str())) {
            std::vector<uint32_t> vecHerd;
            for (int32_t iId : pGroup->m_vecIds)
                vecHerd.push_back(static_cast<uint32_t>(iId));
            return vecHerd;
        }
    return m_vecCoSpawns;
}

Mob* Mob::GetReplacement() const
{
    return m_hReplacement ? Mob::DynamicCast(FindObjectByID(m_hReplacement)) : nullptr;
}

// Makes one living copy of the template at its home, and returns null if this is no template, has
// no stored variables or no map, or the object made is not a mob. Callers raise the spawn count
// themselves.
Mob* Mob::Spawn()
{
    if (!m_bIsTemplate || !m_spLoadVars || !m_pMap)
        return nullptr;
    // Created unstarted, because the variables have to be loaded before Start reads them.
    CMapObject* pMade = CMapObject::Create(GetDefinitionId(), m_kHome, GetFaction(), nullptr, "", nullptr,
                                           CMapObject::CREATE_NO_START);
    Mob* pCopy = Mob::DynamicCast(pMade);
    if (!pCopy) {
        if (pMade)
            DestroyMapObject(pMade);
        return nullptr;
    }
    // Held a template through the load so that the copy never becomes one.
    pCopy->m_bIsTemplate = true;
    // The load files the object in its patch again.
    CMapObject::RemoveFromPatchList(*pCopy);
    pCopy->LoadVars(*m_spLoadVars);
    pCopy->m_bIsTemplate = false;
    // Without load variables CanRespawn refuses, so a dead copy does not come back by itself;
    // replacing it is left to the template.
    pCopy->m_spLoadVars = nullptr;
    pCopy->AttachToPatchNode();
    pCopy->Start();
    // Restarts the template's interval, which CheckSpawn counts from this time.
    m_xSpawnTime = MobNow(*this);
    const CQString strGroup = MobTextVar(*this, "obj_name");
    if (!strGroup.IsEmpty())
        m_pMap->AddToNamedGroup(true, pCopy, strGroup.GetText());
    const uint32_t hCopy = pCopy->CMapObject::GetHandle();
    // On a template this list holds the copies it has made, and CheckSpawn counts the living ones
    // against "spawn_max_alive".
    m_vecCoSpawns.push_back(hCopy);
    pCopy->RunProgram(CQSID("PrgSpawn", true), nullptr);
    const CQString strName = GetDefinitionId().GetText();
    const char* pszName = strName.GetText() ? strName.GetText() : "";
    DebugPrintf("Spawn(%d): %s(%d)\n", static_cast<int>(CMapObject::GetHandle()), pszName, static_cast<int>(hCopy));
    if (NetLogEnabled())
        LogPrintf("NET", "[%02f] Spawn: %s(%d)\r\n", FixpToDouble(MobNow(*this)), pszName, static_cast<int>(hCopy));
    return pCopy;
}

Mob* Mob::MoveToPlaceholder(uint32_t hMine)
{
    const CQString strName = GetDefinitionId().GetText();
    if (NetLogEnabled())
        LogPrintf("NET", "[%02f] Depawn: %s(%d), %s\r\n", FixpToDouble(MobNow(*this)),
                  strName.GetText() ? strName.GetText() : "", static_cast<int>(hMine),
                  m_bDespawned ? "despawn" : "death");
    if (!m_pMap || !hMine)
        return nullptr;
    // Made where the load puts it, so that the load files it in the patch it
    // already stands in; moved to the mob below.
    CMapObject* pMade = CMapObject::Create(GetDefinitionId(), m_spLoadVars ? m_kHome : GetPosition(), GetFaction(),
                                           nullptr, "", nullptr, CMapObject::CREATE_NO_START);
    Mob* pPlace = Mob::DynamicCast(pMade);
    if (!pPlace) {
        if (pMade)
            DestroyMapObject(pMade);
        return nullptr;
    }
    pPlace->SetStateBits(pPlace->GetStateBits() | uint32_t(CMapObject::STATE_DEAD));
    if (CBaseFaction* pFaction = pPlace->GetFactionObject())
        IFactionView::Get().Unregister(*pFaction, *pPlace);
    // The respawn and reanimation delays are counted from this moment.
    pPlace->m_xDeathTime = MobNow(*this);
    pPlace->m_iSpawnCount = m_iSpawnCount;
    pPlace->m_kDeathSpot = m_kDeathSpot;
    pPlace->m_bLastDead = m_bLastDead;
    // The handle moves to the placeholder; the mob keeps none.
    const uint32_t hFresh = pPlace->m_uHandle;
    // The high bits of a handle give its table. Only tables 0 and 1 are accepted, so any other
    // index gives null and is refused below.
    const uint32_t uTable = hMine >> OBJECTID_TABLE_SHIFT;
    CQObjectIDTable* pTable = uTable < 2 ? m_pMap->GetObjectIdTable(static_cast<int>(uTable)) : nullptr;
    const uint32_t uFreshTable = hFresh >> OBJECTID_TABLE_SHIFT;
    CQObjectIDTable* pFreshTable = uFreshTable < 2 ? m_pMap->GetObjectIdTable(static_cast<int>(uFreshTable)) : nullptr;
    // The handle is the mob's, or free once the corpse took one of its own.
    CQObject* pHolder = pTable ? pTable->Find(hMine) : nullptr;
    if (!pTable || (pHolder && pHolder != this)) {
        DestroyMapObject(pPlace);
        return nullptr;
    }
    // The temporary handle is released only if it still leads to the placeholder, so another
    // object's entry cannot be removed.
    if (pFreshTable && hFresh && pFreshTable->Find(hFresh) == pPlace)
        pFreshTable->Remove(hFresh);
    // The old entry has to go before AddWithID enters the placeholder under the same number.
    if (pHolder)
        pTable->Remove(hMine);
    pTable->AddWithID(hMine, pPlace);
    pPlace->m_uHandle = hMine;
    // After a death the mob may already have another handle, and that one must stay.
    if (m_uHandle == hMine)
        m_uHandle = 0;
    if (m_spLoadVars) {
        // The load files the object in its patch again, so the entry from its creation is taken
        // out first.
        CMapObject::RemoveFromPatchList(*pPlace);
        pPlace->LoadVars(*m_spLoadVars);
    }
    // Set after the load so that these values are the mob's current ones and not the loaded ones.
    pPlace->m_bDespawned = m_bDespawned;
    pPlace->m_strHerdGroup = m_strHerdGroup;
    if (m_strHerdGroup.empty())
        pPlace->m_vecCoSpawns.insert(pPlace->m_vecCoSpawns.end(), m_vecCoSpawns.begin(), m_vecCoSpawns.end());
    static const CQSID s_sidBehaviorPos("behavior_pos", true);
    static const CQSID s_sidAggroPos("aggro_pos", true);
    for (const CQSID& sidPoint : {s_sidBehaviorPos, s_sidAggroPos}) {
        TFixp axPoint[3];
        const Vec3& kPos = GetPosition();
        // A point the mob never had is filled with the position where it disappeared.
        if (!GetFixed3(sidPoint, axPoint)) {
            axPoint[0] = kPos.x;
            axPoint[1] = kPos.y;
            axPoint[2] = kPos.z;
        }
        pPlace->Actor::SetVar(sidPoint, fixed3(axPoint[0], axPoint[1], axPoint[2]));
    }
    pPlace->SetPos(GetPosition());
    const CQString strPath = MobTextVar(*this, "path");
    // Goes straight to Actor::SetVar, so no waypoint is searched for now. Start does that later if
    // the placeholder has none by then.
    if (!strPath.IsEmpty())
        pPlace->Actor::SetVar(CQSID("path", true), str(strPath));
    if (auto* pClones = static_cast<CMobCloneController*>(FindController(&CMobCloneController::s_ClassRecord)))
        if (pClones->GetTemplate()) {
            // A count of 0 with the old controller's template hands the clone template on to the
            // placeholder.
            CMobCloneController* pNew = new CMobCloneController(0, pClones->GetTemplate());
            pNew->AddRef();
            pNew->SetOwner(pPlace);
            pNew->Release();
        }
    // A waiting placeholder should not show, so its geometry is taken out of the scene until
    // Respawn attaches it again.
    pPlace->DetachFromPatchNode();
    m_hReplacement = hMine;
    return pPlace;
}

// There are two ways back: the normal one by time or condition within the allowed count, and
// reanimation next to a living herd member. Both need the definition and the stored load
// variables.
bool Mob::CanRespawn()
{
    if (!GetDefinition() || !m_spLoadVars)
        return false;
    TFixp xTime{};
    const bool bTimed = MobFixpAbove0(*this, "respawn_min_time", xTime);
    const int iMaxTimes = MobIntVar(*this, "respawn_max_times");
    // A maximum below 1 means no limit. With a maximum of 3, a count of 2 still allows a respawn
    // and a count of 3 does not.
    if ((bTimed || !MobTextVar(*this, "respawn_condition").IsEmpty()) && (iMaxTimes < 1 || iMaxTimes > m_iSpawnCount))
        return true;
    // A despawned mob can return only by the normal rules, never by reanimation.
    if (m_bDespawned || !MobFixpAbove0(*this, "respawn_min_reanimate_time", xTime))
        return false;
    for (uint32_t hOther : GetHerd()) {
        Actor* pOther = hOther ? Actor::DynamicCast(FindObjectByID(hOther)) : nullptr;
        if (pOther && !pOther->IsDead())
            return true;
    }
    return false;
}

// Tells whether each mob of the sync group has raised the given flag. The text "co_spawns" stands
// for the herd and any other names a map group; with no such group there is nobody to wait for,
// and the answer is true.
bool Mob::SyncGroupReady(const char* pszVar, bool Mob::*pFlag, bool bLivingOnly)
{
    const CQString strGroup = MobTextVar(*this, pszVar);
    const std::vector<int32_t>* pIds = nullptr;
    // Declared outside the branch because pIds may point to it until the loop ends.
    std::vector<int32_t> vecHerd;
    if (strGroup.GetText() && std::strcmp(strGroup.GetText(), "co_spawns") == 0) {
        for (uint32_t h : GetHerd())
            vecHerd.push_back(static_cast<int32_t>(h));
        pIds = &vecHerd;
    } else if (m_pMap && !strGroup.IsEmpty()) {
        if (CNamedGroup* pGroup = m_pMap->FindNamedGroup(strGroup.GetText()))
            pIds = &pGroup->m_vecIds;
    }
    if (!pIds)
        return true;
    for (int32_t iId : *pIds) {
        Mob* pMember = iId ? Mob::DynamicCast(FindObjectByID(static_cast<uint32_t>(iId))) : nullptr;
        // Handles that do not lead to a mob are skipped, so a vanished member cannot block the
        // group for good. Despawning skips dead members in the same way.
        if (!pMember || (bLivingOnly && pMember->IsDead()))
            continue;
        if (!(pMember->*pFlag))
            return false;
    }
    return true;
}

// Without bSync it tests the template's rules, and either spawns or, for a synchronised template,
// only raises the waiting flag. With bSync it spawns once the whole group waits.
bool Mob::CheckSpawn(bool bSync)
{
    const TFixp xNow = MobNow(*this);
    const CQString strName = GetDefinitionId().GetText();
    const char* pszName = strName.GetText() ? strName.GetText() : "";
    const int iHandle = static_cast<int>(CMapObject::GetHandle());
    if (bSync) {
        if (!m_bSpawnWaiting || !SyncGroupReady("spawn_sync", &Mob::m_bSpawnWaiting, false))
            return false;
        ++m_iSpawnCount;
        Spawn();
        // The lowest float makes the half-second test pass on the next check, so the waiting flag
        // is cleared and the rules are tested anew without delay.
        m_xLastSpawnCheck = FixpFromBits(0xFF7FFFFFu);
        return true;
    }
    static const TFixp s_xHalf = FixpFromInt(1) / FixpFromInt(2);
    // Skipping the check leaves the waiting flag as it was, so a raised flag survives the passes
    // in between.
    if (xNow - m_xLastSpawnCheck < s_xHalf)
        return false;
    m_xLastSpawnCheck = xNow;
    m_bSpawnWaiting = false;
    TFixp xInterval{};
    const bool bCounting = MobFixpAbove0(*this, "spawn_min_interval", xInterval);
    // With an interval of 30 and the last spawn at 100, nothing happens before 130.
    if (bCounting && m_xSpawnTime + xInterval > xNow)
        return false;
    const int iMaxTimes = MobIntVar(*this, "spawn_max_times");
    if (iMaxTimes > 0 && m_iSpawnCount >= iMaxTimes)
        return false;
    CQString strCondition;
    const int iCondition = MobConditionState(*this, "spawn_condition", strCondition);
    if (iCondition == -2) {
        DebugPrintf("WARNING: %s(%d) spawn condition '%s' not found!\n", pszName, iHandle, strCondition.GetText());
        return false;
    }
    // A condition must hold if one is named. With neither condition nor interval the template has
    // no reason to spawn.
    if (iCondition < 0 || (iCondition == 0 && !bCounting))
        return false;
    const int iMaxAlive = MobIntVar(*this, "spawn_max_alive");
    if (iMaxAlive > 0) {
        int nAlive = 0;
        for (uint32_t hCopy : m_vecCoSpawns) {
            CMapObject* pCopy = hCopy ? CMapObject::DynamicCast(FindObjectByID(hCopy)) : nullptr;
            // Handles that no longer lead to an object count as not alive, so removed copies make
            // room for new ones.
            nAlive += pCopy && !(pCopy->GetStateBits() & uint32_t(CMapObject::STATE_DEAD)) ? 1 : 0;
        }
        if (nAlive >= iMaxAlive)
            return false;
    }
    if (iMaxTimes <= 0 && iMaxAlive <= 0 && xInterval < FixpFromInt(10))
        DebugPrintf("WARNING: %s(%d) spawns every %.0f seconds with no limits!\n", pszName, iHandle,
                    FixpToDouble(xInterval));
    if (!MobTextVar(*this, "spawn_sync").IsEmpty()) {
        m_bSpawnWaiting = true;
        return false;
    }
    ++m_iSpawnCount;
    Spawn();
    return true;
}

// Decides whether a living mob vanishes, in the same two steps as CheckSpawn. m_bCanDespawn works
// as a latch: once it is false, the later calls end at the first line.
bool Mob::CheckDespawn(bool bSync)
{
    if (!m_bCanDespawn)
        return false;
    if (!bSync) {
        m_bDespawnWaiting = false;
        if (!IsActive()) {
            m_bCanDespawn = false;
            return false;
        }
        TFixp xMinTime{};
        // The latch stays set only if there is a time or, below, a condition. A mob with neither
        // drops out here for good.
        m_bCanDespawn = MobFixpAbove0(*this, "despawn_min_time", xMinTime);
        if (m_bCanDespawn && m_xSpawnTime + xMinTime > MobNow(*this))
            return false;
        CQString strCondition;
        // Any named condition keeps the latch set, so one that is false now is tested again on
        // later updates. A condition that is not found blocks the despawn like a false one.
        if (const int iCondition = MobConditionState(*this, "despawn_condition", strCondition)) {
            m_bCanDespawn = true;
            if (iCondition < 0)
                return false;
        }
        if (!m_bCanDespawn)
            return false;
        if (!MobTextVar(*this, "despawn_sync").IsEmpty()) {
            m_bDespawnWaiting = true;
            return false;
        }
    } else if (!m_bDespawnWaiting || !SyncGroupReady("despawn_sync", &Mob::m_bDespawnWaiting, true)) {
        return false;
    }
    // Has to be set before CanRespawn, which then leaves out reanimation, and before
    // MoveToPlaceholder, which passes it on and names the cause in the log.
    m_bDespawned = true;
    m_kDeathSpot = GetPosition();
    if (!ConfirmDespawn())
        return false;
    // A placeholder is made only for a mob that may return; otherwise it just goes.
    if (CanRespawn())
        Despawn();
    return true;
}

// Runs on a placeholder, in the same two steps as CheckSpawn. Reanimation is tried first and
// ignores the rest of the rules here, the sync group included.
bool Mob::CheckRespawn(bool bSync)
{
    if (bSync) {
        if (!m_bRespawnWaiting || !SyncGroupReady("respawn_sync", &Mob::m_bRespawnWaiting, false))
            return false;
    } else {
        m_bRespawnWaiting = false;
        if (!IsDead() || IsStarted())
            return false;
        const TFixp xNow = MobNow(*this);
        if (Reanimate(xNow))
            return true;
        TFixp xMinTime{};
        const bool bCounting = MobFixpAbove0(*this, "respawn_min_time", xMinTime);
        // Counted from the death: with a death at 200 and a time of 60, the respawn waits until
        // 260.
        if (bCounting && m_xDeathTime + xMinTime > xNow)
            return false;
        const int iMaxTimes = MobIntVar(*this, "respawn_max_times");
        if (iMaxTimes > 0 && m_iSpawnCount >= iMaxTimes)
            return false;
        CQString strCondition;
        const int iCondition = MobConditionState(*this, "respawn_condition", strCondition);
        // A condition that is not found is reported but does not hold the respawn back, unlike in
        // CheckSpawn.
        if (iCondition == -2) {
            const CQString strName = GetDefinitionId().GetText();
            DebugPrintf("WARNING: %s(%d) respawn condition '%s' not found!\n", strName.GetText() ? strName.GetText() : "",
                        static_cast<int>(CMapObject::GetHandle()), strCondition.GetText());
        } else if (iCondition == -1 || (iCondition == 0 && !bCounting)) {
            return false;
        }
        if (!MobTextVar(*this, "respawn_sync").IsEmpty()) {
            m_bRespawnWaiting = true;
            return false;
        }
    }
    // Only this normal way uses up one of "respawn_max_times"; Reanimate leaves the count alone.
    ++m_iSpawnCount;
    Respawn(m_kHome);
    return true;
}

// Revives the mob beside a living herd member once its delay is over, provided that none of the
// members able to fight is in combat.
bool Mob::Reanimate(TFixp xNow)
{
    TFixp xDelay{};
    if (m_bDespawned || !m_pMap || !MobFixpAbove0(*this, "respawn_min_reanimate_time", xDelay) ||
        m_xDeathTime + xDelay > xNow)
        return false;
    static const CQSID s_sidInCombat("InCombat", true);
    Actor* pPartner = nullptr;
    for (uint32_t hOther : GetHerd()) {
        Actor* pOther = hOther ? Actor::DynamicCast(FindObjectByID(hOther)) : nullptr;
        if (!pOther || pOther == this || pOther->IsDead() || !pOther->CanAttack() || !pOther->IsTargetable())
            continue;
        int iInCombat = 0;
        if (pOther->GetInt(s_sidInCombat, iInCombat) && iInCombat != 0)
            return false;
        // The first suitable member becomes the partner, but the loop goes on because a later one
        // may still be in combat and forbid the revival.
        if (!pPartner)
            pPartner = pOther;
    }
    if (!pPartner)
        return false;
    // No free place near the partner: the normal rules decide.
    Vec3 kPlace{};
    if (!FindFreePlace(*m_pMap, pPartner->GetPosition(), GetSize(), kPlace, TFixp{}, FixpFromInt(1000), TFixp{}, 0u,
                       nullptr, nullptr))
        return false;
    // Set before Respawn, so that Start finds a waypoint and the mob joins its partner's place on
    // the path.
    if (Mob* pMob = Mob::DynamicCast(pPartner))
        m_hBehaviorWaypoint = pMob->m_hBehaviorWaypoint;
    Respawn(kPlace);
    return true;
}

// Gives -1 for a peaceful mob, and the base priority when it is on the local player's team, when
// the observer is a mob, or when the mob or its herd is fighting.
int Mob::GetTargetPriority(Actor* pObserver)
{
    const int iPriority = Actor::GetTargetPriority(pObserver);
    const int iLocalSlot = IGameObjectServices::Get().GetLocalPlayerSlot();
    // The slot is checked against 0 to 255 because the cast to a byte would otherwise turn it into
    // another faction's number.
    CBaseFaction* pLocal = m_pMap && iLocalSlot >= 0 && iLocalSlot < 256
                               ? m_pMap->GetFaction(static_cast<uint8_t>(iLocalSlot))
                               : nullptr;
    if (pLocal && GetTeam() == pLocal->GetTeam())
        return iPriority;
    if (pObserver && Mob::DynamicCast(pObserver))
        return iPriority;
    static const CQSID s_sidInCombat("InCombat", true);
    int iInCombat = 0;
    if (GetInt(s_sidInCombat, iInCombat) && iInCombat != 0)
        return iPriority;
    // A mob that cannot attack but can be targeted counts as fighting while a member of its herd
    // that can attack is in combat.
    if (!CanAttack() && IsTargetable())
        for (uint32_t hOther : GetHerd()) {
            Actor* pOther = hOther ? Actor::DynamicCast(FindObjectByID(hOther)) : nullptr;
            if (!pOther || pOther == this || pOther->IsDead() || !pOther->CanAttack() || !pOther->IsTargetable())
                continue;
            iInCombat = 0;
            if (pOther->GetInt(s_sidInCombat, iInCombat) && iInCombat != 0)
                return iPriority;
        }
    return -1;
}

// Saves the mob's state under the names that ImportState reads. The dead bit is taken off for the
// base export and put back before any return, and death is saved as a value of its own.
bool Mob::ExportState(CQVarObject& kVars)
{
    const uint32_t uBits = GetStateBits();
    SetStateBits(uBits & ~uint32_t(CMapObject::STATE_DEAD));
    const bool bExported = Unit::ExportState(kVars);
    SetStateBits(uBits);
    if (!bExported)
        return false;
    NiNode* pRoot = GetRoot();
    kVars.SetVar(CQSID("dead", true), int_(IsDead() ? 1 : 0));
    kVars.SetVar(CQSID("started", true), int_(IsStarted() ? 1 : 0));
    kVars.SetVar(CQSID("geom_attached", true), int_(pRoot && pRoot->GetParent() ? 1 : 0));
    if (m_spLoadVars)
        kVars.SetObject(CQSID("load_vars", true), m_spLoadVars.Get());
    kVars.SetVar(CQSID("behavior_waypoint", true), int_(static_cast<int32_t>(m_hBehaviorWaypoint)));
    kVars.SetVar(CQSID("cur_behavior_waypoint", true), int_(static_cast<int32_t>(m_hCurrentWaypoint)));
    kVars.SetVar(CQSID("reverse_path_dir", true), int_(m_bReversePath ? 1 : 0));
    CQVarObjectPtr spList(new CQVarList);
    for (size_t i = 0; i < m_vecCoSpawns.size(); ++i) {
        // Entries are named "#1", "#2" and so on, in the order of the herd list.
        const std::string strEntry = "#" + std::to_string(i + 1);
        spList->SetVar(CQSID(strEntry.c_str(), true), int_(static_cast<int32_t>(m_vecCoSpawns[i])));
    }
    kVars.SetObject(CQSID("co_spawns_list", true), spList.Get());
    // Times are saved as they stand on this map's clock; ImportState moves them to the new clock.
    kVars.SetVar(CQSID("time_of_spawn", true), fixp(m_xSpawnTime));
    kVars.SetVar(CQSID("time_of_death", true), fixp(m_xDeathTime));
    kVars.SetVar(CQSID("num_spawns", true), int_(m_iSpawnCount));
    kVars.SetVar(CQSID("is_template", true), int_(m_bIsTemplate ? 1 : 0));
    kVars.SetVar(CQSID("can_despawn", true), int_(m_bCanDespawn ? 1 : 0));
    kVars.SetVar(CQSID("last_dead", true), int_(m_bLastDead ? 1 : 0));
    CQVarObject::SetXPoint3(m_kHome.x, m_kHome.y, m_kHome.z, kVars, CQSID("orig_pos", true));
    CQVarObject::SetXPoint3(m_kDeathSpot.x, m_kDeathSpot.y, m_kDeathSpot.z, kVars, CQSID("death_spot", true));
    return true;
}

namespace
{
// A saved flag: its int read as true when not 0; the default when absent.
bool MobSavedFlag(CQVarObject& kVars, const char* pszName, bool bDefault)
{
    int i = 0;
    return kVars.GetInt(CQSID(pszName, true), i) ? i != 0 : bDefault;
}

// Handles are saved as signed numbers, and the cast back restores the same bits even for a
// negative one.
uint32_t MobSavedHandle(CQVarObject& kVars, const char* pszName, uint32_t hDefault)
{
    int i = 0;
    return kVars.GetInt(CQSID(pszName, true), i) ? static_cast<uint32_t>(i) : hDefault;
}

// Adds the saved time to the shift; the largest floats (never) stay.
TFixp MobShiftedTime(TFixp xSaved, TFixp xShift)
{
    const TFixp xNever = FixpFromBits(0x7F7FFFFFu);
    if (xSaved == xNever || xSaved == FixpFromBits(0xFF7FFFFFu))
        return xSaved;
    // Keeps the time elapsed. A death at 500 saved at 600 and loaded at 20 has a shift of -580 and
    // becomes -80, still 100 before now.
    return xSaved + xShift;
}
}  // namespace

// Restores the saved state over the current one; a value missing from the save keeps what the mob
// already has. The fields come first, since the start, despawn and script calls further down
// depend on them.
bool Mob::ImportState(CQVarObject& kVars)
{
    if (!Unit::ImportState(kVars))
        return false;
    TFixp xShift{};
    TFixp xSavedTime{};
    // Without a saved clock the shift stays 0 and the times are taken unchanged.
    if (GetLoadingStateTime(xSavedTime))
        xShift = MobNow(*this) - xSavedTime;
    TFixp xTime{};
    if (kVars.GetFixp(CQSID("time_of_spawn", true), xTime))
        m_xSpawnTime = MobShiftedTime(xTime, xShift);
    if (kVars.GetFixp(CQSID("time_of_death", true), xTime))
        m_xDeathTime = MobShiftedTime(xTime, xShift);
    if (CQVarObject* pLoadVars = CQVarObject::DynamicCast(kVars.GetObject(CQSID("load_vars", true))))
        m_spLoadVars = pLoadVars;
    m_hBehaviorWaypoint = MobSavedHandle(kVars, "behavior_waypoint", m_hBehaviorWaypoint);
    m_hCurrentWaypoint = MobSavedHandle(kVars, "cur_behavior_waypoint", m_hCurrentWaypoint);
    m_bReversePath = MobSavedFlag(kVars, "reverse_path_dir", m_bReversePath);
    if (CQVarObject* pList = CQVarObject::DynamicCast(kVars.GetObject(CQSID("co_spawns_list", true)))) {
        // The saved list replaces the current one, but only when the save has a list at all.
        m_vecCoSpawns.clear();
        CQVarIterator* pChain = nullptr;
        pList->CreateIterator(pChain);
        while (pChain) {
            int_ kHandle;
            if (pChain->GetVar(kHandle))
                m_vecCoSpawns.push_back(static_cast<uint32_t>(kHandle.m_iValue));
            CQVarIterator::NextVisible(pChain);
        }
    }
    kVars.GetInt(CQSID("num_spawns", true), m_iSpawnCount);
    m_bIsTemplate = MobSavedFlag(kVars, "is_template", m_bIsTemplate);
    m_bCanDespawn = MobSavedFlag(kVars, "can_despawn", m_bCanDespawn);
    m_bLastDead = MobSavedFlag(kVars, "last_dead", m_bLastDead);
    TFixp axPoint[3] = {};
    if (kVars.GetXPoint3(CQSID("orig_pos", true), axPoint))
        m_kHome = Vec3{axPoint[0], axPoint[1], axPoint[2]};
    if (kVars.GetXPoint3(CQSID("death_spot", true), axPoint))
        m_kDeathSpot = Vec3{axPoint[0], axPoint[1], axPoint[2]};

    const bool bDead = MobSavedFlag(kVars, "dead", IsDead());
    // The faction's list changes only when the dead state does, so membership follows the dead
    // bit.
    if (bDead != IsDead()) {
        CBaseFaction* pFaction = GetFactionObject();
        if (bDead) {
            SetStateBits(GetStateBits() | uint32_t(CMapObject::STATE_DEAD));
            if (pFaction)
                IFactionView::Get().Unregister(*pFaction, *this);
        } else {
            SetStateBits(GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
            if (pFaction)
                IFactionView::Get().Register(*pFaction, *this);
        }
    }
    const bool bStarted = MobSavedFlag(kVars, "started", IsStarted());
    // Comes after the dead bit and the waypoint, because Start reads both.
    if (bStarted && !IsStarted()) {
        Start();
    } else if (!bStarted && IsStarted() && CMapObject::GetHandle()) {
        // A mob saved as not started is replaced by a placeholder under the same handle, and the
        // next UpdatePhase2 ends this object with result 4.
        Despawn();
        m_bLeaveMap = true;
    }
    NiNode* pRoot = GetRoot();
    const bool bAttached = pRoot && pRoot->GetParent();
    // The root is read again above, since starting or despawning may have changed what it is
    // attached to.
    if (pRoot && MobSavedFlag(kVars, "geom_attached", bAttached) != bAttached) {
        if (bAttached)
            DetachFromPatchNode();
        else
            AttachToPatchNode();
    }
    RemoveVar(CQSID("reset_prg", true));
    CQString strMethod;
    // Called last, so the script method finds the imported state complete.
    if (IsActive() && GetStr(strMethod, CQSID("load_lua_method", true)) && !strMethod.IsEmpty())
        CallProgram(strMethod.GetText(), nullptr, 0);
    return true;
}

// Tests the spawn, respawn and despawn rules before the normal update. Result 4 ends the mob: it
// is given when the mob leaves the map, has despawned or is dead without a way back.
int32_t Mob::UpdatePhase2(TFixp xTime)
{
    if (m_bLeaveMap)
        return 4;
    // Cleared here so that a flag from an earlier pass cannot count in this one; CheckRespawn
    // raises it again if the rules still hold.
    m_bRespawnWaiting = false;
    if (m_bIsTemplate)
        CheckSpawn(false);
    // Dead and not started marks a waiting placeholder. A dead mob that is still started goes on
    // to the normal update.
    if (IsDead() && !IsStarted()) {
        if (!CanRespawn())
            return 4;
        CheckRespawn(false);
    }
    if (IsActive() && CheckDespawn(false))
        return 4;
    return Unit::UpdatePhase2(xTime);
}

// Completes what UpdatePhase2 left waiting, after the base phase. By testing the flags in a
// separate phase, a group's members can act in the same pass and not one after another.
int32_t Mob::UpdatePhase3(TFixp xTime)
{
    const int32_t iResult = Unit::UpdatePhase3(xTime);
    if (iResult >= 4)
        return iResult;
    if (m_bIsTemplate && m_bSpawnWaiting)
        CheckSpawn(true);
    if (IsDead() && !IsStarted() && m_bRespawnWaiting) {
        // Asked again because a herd member that made the respawn possible may have died since the
        // phase before.
        if (!CanRespawn())
            return 4;
        CheckRespawn(true);
    }
    if (IsActive() && m_bDespawnWaiting && CheckDespawn(true))
        return 4;
    return iResult;
}
