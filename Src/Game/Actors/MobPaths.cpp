// Mobs on their behaviour paths, and the functions of the script module
// "actors" that the mob programs call: path steps, waiting for the herd,
// the guarded point and its variables, wander points, the healing
// machine's choice and the spawn check on demand.
#include "Src/Game/Actors/MobPaths.h"

#include <bit>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Map/MissionMarkers.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshPath.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"

namespace
{
// Shared by both random draws in ScriptMobGetWanderDest; the line number passed with it tells the
// two apart.
const char* const MOB_PATHS_RANDOM_TAG = "Src/Game/MobPaths";
constexpr int MOB_WANDER_TRIES = 100;
// A mob walks at most this many legs past the list's length before a walk
// counts as never arriving.
constexpr int MOB_PATH_EXTRA_LEGS = 2;

// Zero and the handle of an object that is no waypoint both come back as null, so callers need one
// test for "no usable waypoint".
CBaseBehaviorWaypoint* MobWaypoint(uint32_t hWaypoint)
{
    return hWaypoint ? CBaseBehaviorWaypoint::DynamicCast(FindObjectByID(hWaypoint)) : nullptr;
}

Vec3 MobPosOf(CWorldObject& kObject)
{
    Vec3 kPos{};
    kObject.GetPos(kPos);
    return kPos;
}

// "waypoint_radius" of the waypoint, else of the mob; false for neither.
bool MobWaypointRadius(CBaseBehaviorWaypoint* pWaypoint, Mob& kMob, TFixp& rxRadius)
{
    static const CQSID s_sidRadius("waypoint_radius", true);
    // A waypoint that has the variable hides the mob's, even when its value is 0 or less. The
    // callers' test for a radius above 0 then fails and no radius applies, although the mob may
    // carry a good one.
    return (pWaypoint && pWaypoint->GetFixp(s_sidRadius, rxRadius)) || kMob.GetFixp(s_sidRadius, rxRadius);
}

TFixp MobHorizontalDistance(const Vec3& a, const Vec3& b)
{
    // Height is left out on purpose of the leg length: from (0, 0, 0) to (300, 400, 900) the
    // result is 500.
    const TFixp dx = b.x - a.x;
    const TFixp dy = b.y - a.y;
    return FixpSqrt(dx * dx + dy * dy);
}

// The edge distance from the mob to its own waypoint less that waypoint's
// radius (not below 0); Unreachable without a waypoint.
TFixp MobDistanceToOwnWaypoint(Mob& kMob)
{
    return MobPaths::PathDistance(kMob, kMob.GetBehaviorWaypoint());
}
}  // namespace

TFixp MobPaths::Unreachable()
{
    // A finite number, so it can be compared with == and negated, as ScriptForceSpawnCheck does.
    // Test for it before adding to a distance or comparing with slack, since it sorts above every
    // real length.
    return FixpFromBits(0x7F7FFFFFu);
}

// The handle may change although the result is false, so a caller who needs to know whether the
// mob can go on must compare the handle before and after, as PathDistance does. The reverse flag
// is read for "looped" and "ping_pong" alone; other directions run forward.
bool MobPaths::NextWaypoint(uint32_t& rhWaypoint, bool& rbReverse)
{
    CBaseBehaviorWaypoint* pWaypoint = MobWaypoint(rhWaypoint);
    CBehaviorPath* pPath = pWaypoint ? pWaypoint->GetPath() : nullptr;
    CQString strDirection;
    if (!pPath || !pPath->GetStr(strDirection, CQSID("direction", true)))
        return false;
    // GetText can give null, and building a std::string from a null pointer is undefined
    // behaviour.
    const char* pszDirection = strDirection.GetText() ? strDirection.GetText() : "";
    const uint32_t hNext = static_cast<uint32_t>(pWaypoint->GetNext());
    const uint32_t hPrev = static_cast<uint32_t>(pWaypoint->GetPrev());
    const std::string strKind(pszDirection);
    if (strKind == "looped") {
        if (pPath->m_vecIds.empty())
            return false;
        // On a looped path A, B, C a forward step from C finds no next waypoint: the handle
        // becomes A and the result is false. In reverse the step from A goes to C in the same way.
        // With one waypoint the handle ends up where it was.
        if (!rbReverse) {
            rhWaypoint = hNext ? hNext : static_cast<uint32_t>(pPath->m_vecIds.front());
            return hNext != 0;
        }
        rhWaypoint = hPrev ? hPrev : static_cast<uint32_t>(pPath->m_vecIds.back());
        return hPrev != 0;
    }
    if (strKind == "ping_pong") {
        if (!hNext && !hPrev)
            return false;
        // At the end of A, B, C going forward, the flag turns to reverse and the handle goes
        // straight to B, so the mob does not stop at C for a second step. The false result reports
        // the turn. A lone waypoint was turned away above, so the neighbour used here exists.
        if (!rbReverse) {
            if (hNext) {
                rhWaypoint = hNext;
                return true;
            }
            rbReverse = true;
            rhWaypoint = hPrev;
            return false;
        }
        if (hPrev) {
            rhWaypoint = hPrev;
            return true;
        }
        rbReverse = false;
        rhWaypoint = hNext;
        return false;
    }
    // Random paths have no fixed successor to follow: the handle stays as it is, and PathDistance
    // therefore finds other waypoints on them unreachable.
    if (strKind == "random" || strKind == "random_ping_pong")
        return false;
    // Any other direction is a one-way walk: at the last waypoint handle and flag stay unchanged
    // and the result is false.
    if (!hNext)
        return false;
    rhWaypoint = hNext;
    return true;
}

// Walks a copy of the mob's handle and reverse flag through NextWaypoint and adds up the legs, so
// the mob itself is not changed. With the own waypoint 300 away, its radius 100, a next leg of 500
// and a target radius of 50, the result is 300 + 500 - 50 = 750.
TFixp MobPaths::PathDistance(Mob& kMob, uint32_t hTarget)
{
    CBaseBehaviorWaypoint* pOwn = MobWaypoint(kMob.GetBehaviorWaypoint());
    CBaseBehaviorWaypoint* pTarget = MobWaypoint(hTarget);
    if (!pOwn || !pTarget || !pOwn->GetPath() || pOwn->GetPath() != pTarget->GetPath())
        return Unreachable();
    const TFixp xToOwn = DistanceBetweenObjects(*pOwn, kMob);
    TFixp xOwnRadius{};
    const bool bOwnRadius = MobWaypointRadius(pOwn, kMob, xOwnRadius) && xOwnRadius > g_fixpZero;
    // The mob is heading for the target already, so no legs are walked: 250 away with a radius of
    // 100 leaves 150, and 60 away leaves 0.
    if (hTarget == kMob.GetBehaviorWaypoint()) {
        if (!bOwnRadius)
            return xToOwn;
        const TFixp xLeft = xToOwn - xOwnRadius;
        return xLeft > g_fixpZero ? xLeft : g_fixpZero;
    }
    // Inside the radius the own waypoint counts as reached: the first leg is measured straight
    // from the mob and nothing is added for getting to the waypoint. Otherwise the mob must first
    // go there, and the legs start from the waypoint.
    const bool bWithin = bOwnRadius && xToOwn <= xOwnRadius;
    Vec3 kFrom = bWithin ? MobPosOf(kMob) : MobPosOf(*pOwn);
    TFixp xTotal = bWithin ? g_fixpZero : xToOwn;
    uint32_t hAt = kMob.GetBehaviorWaypoint();
    bool bReverse = kMob.IsReversePath();
    // Twice the list, because on a ping-pong path the target may lie behind the mob and be met
    // after the turn. Four waypoints allow 10 legs. The limit also ends the walk on a loop that
    // does not pass the target.
    const int nLegs = static_cast<int>(pOwn->GetPath()->m_vecIds.size()) * 2 + MOB_PATH_EXTRA_LEGS;
    for (int i = 0; i < nLegs; ++i) {
        const uint32_t hBefore = hAt;
        // The result is ignored because a wrap or a turn gives false although the handle has
        // moved. An unchanged handle is the sign that the path ends here.
        NextWaypoint(hAt, bReverse);
        CBaseBehaviorWaypoint* pAt = hAt != hBefore ? MobWaypoint(hAt) : nullptr;
        if (!pAt)
            return Unreachable();
        const Vec3 kTo = MobPosOf(*pAt);
        TFixp xLeg = MobHorizontalDistance(kFrom, kTo);
        if (hAt == hTarget) {
            TFixp xRadius{};
            // The walk is over on entering the target's radius, so the last leg is shortened, to 0
            // at the least. Radii of waypoints passed on the way are not taken off.
            if (MobWaypointRadius(pAt, kMob, xRadius) && xRadius > g_fixpZero) {
                xLeg = xLeg - xRadius;
                if (!(xLeg > g_fixpZero))
                    xLeg = g_fixpZero;
            }
            return xTotal + xLeg;
        }
        xTotal = xTotal + xLeg;
        kFrom = kTo;
    }
    return Unreachable();
}

// Compares path distances both ways between the mob and each living herd member, and stops at the
// first member that lags by more than 1000. Members that are gone, dead or marked
// "dont_wait_for_me" are passed over.
bool MobPaths::ShouldWaitForOthers(Mob& kMob)
{
    CBaseBehaviorWaypoint* pOwn = MobWaypoint(kMob.GetBehaviorWaypoint());
    if (!pOwn || !pOwn->GetPath())
        return false;
    TFixp xRadius{};
    // A radius below -1 on the waypoint switches waiting off there; exactly -1 does not. The mob's
    // own variable is not asked, unlike in MobWaypointRadius.
    if (pOwn->GetFixp(CQSID("waypoint_radius", true), xRadius) && xRadius < FixpFromInt(-1))
        return false;
    const TFixp xSlack = FixpFromInt(1000);
    const TFixp xFar = Unreachable();
    const std::vector<uint32_t> vecHerd = kMob.GetHerd();
    for (uint32_t hOther : vecHerd) {
        Mob* pOther = hOther ? Mob::DynamicCast(FindObjectByID(hOther)) : nullptr;
        if (!pOther || pOther == &kMob || pOther->IsDead())
            continue;
        int iDontWait = 0;
        if (pOther->GetInt(CQSID("dont_wait_for_me", true), iDontWait) && iDontWait != 0)
            continue;
        const TFixp d1 = PathDistance(*pOther, kMob.GetBehaviorWaypoint());
        // Without this skip the far value would pass the slack test below, and the mob would wait
        // for a member that has no way to its waypoint.
        if (d1 == xFar)
            continue;
        const TFixp d2 = PathDistance(kMob, pOther->GetBehaviorWaypoint());
        // If the mob has less way to the other's waypoint than the other has to the mob's, both
        // are measured to the other's waypoint; else both to the mob's. In the second case, with
        // 200 left for the mob, a member 1500 away makes it wait (1200 < 1500) and one 1100 away
        // does not.
        const bool bWait = d2 < d1 && d2 != xFar ? xSlack + d2 < MobDistanceToOwnWaypoint(*pOther)
                                                  : xSlack + MobDistanceToOwnWaypoint(kMob) < d1;
        if (bWait)
            return true;
    }
    return false;
}

namespace
{
Mob* MobArgument(lua_State* L)
{
    return Mob::DynamicCast(LuaToActor(L, 1));
}

void MobPushPoint(lua_State* L, const Vec3& p)
{
    xpoint3(p.x, p.y, p.z).ToLua(L);
}

// Handle and flag are stored before the result is looked at, because at a wrap or turn the mob
// already has a new waypoint to go to. The script gets true for a plain step and no value
// otherwise.
int ScriptChooseNextBehaviorPoint(lua_State* L)
{
    Mob* pMob = MobArgument(L);
    if (!pMob)
        return 0;
    uint32_t hWaypoint = pMob->GetBehaviorWaypoint();
    bool bReverse = pMob->IsReversePath();
    const bool bMoved = MobPaths::NextWaypoint(hWaypoint, bReverse);
    pMob->SetBehaviorWaypoint(hWaypoint);
    pMob->SetReversePath(bReverse);
    if (!bMoved)
        return 0;
    lua_pushboolean(L, true);
    return 1;
}

int ScriptShouldWaitForOthers(lua_State* L)
{
    Mob* pMob = MobArgument(L);
    if (!pMob || !MobPaths::ShouldWaitForOthers(*pMob))
        return 0;
    lua_pushboolean(L, true);
    return 1;
}

// Looks for the point in a fixed order: the waypoint, then for a roaming mob the place where it
// stands now, then the stored "behavior_pos". Roaming comes before the store, so the point moves
// along with the mob and nothing is saved.
int ScriptGetBehaviorPointPos(lua_State* L)
{
    Mob* pMob = MobArgument(L);
    if (!pMob)
        return 0;
    if (CBaseBehaviorWaypoint* pWaypoint = MobWaypoint(pMob->GetBehaviorWaypoint())) {
        MobPushPoint(L, MobPosOf(*pWaypoint));
        return 1;
    }
    int iRoam = 0;
    if (pMob->GetInt(CQSID("roam", true), iRoam) && iRoam != 0) {
        MobPushPoint(L, pMob->GetPosition());
        return 1;
    }
    static const CQSID s_sidBehaviorPos("behavior_pos", true);
    xpoint3 kStored;
    // The first call without a stored point saves the present position. Later calls give that same
    // place back, so the mob keeps guarding where it stood then, however far it has moved.
    if (!pMob->GetVar(s_sidBehaviorPos, kStored)) {
        const Vec3& p = pMob->GetPosition();
        kStored = xpoint3(p.x, p.y, p.z);
        pMob->SetVar(s_sidBehaviorPos, kStored);
    }
    MobPushPoint(L, Vec3{kStored.m_axValues[0], kStored.m_axValues[1], kStored.m_axValues[2]});
    return 1;
}

// Two arguments ask for a number; a third names the variant class to read the value as. In both
// forms the waypoint's value comes before the mob's, and a missing value gives the script no
// result.
int ScriptGetBehaviorVar(lua_State* L)
{
    Mob* pMob = MobArgument(L);
    // The type is tested first because lua_tostring would also accept a number and turn the value
    // on the stack into a string.
    const char* pszName = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!pMob || !pszName)
        return 0;
    const CQSID sidName(pszName, false);
    if (sidName.IsNull())
        return 0;
    CBaseBehaviorWaypoint* pWaypoint = MobWaypoint(pMob->GetBehaviorWaypoint());
    if (lua_gettop(L) < 3) {
        TFixp xValue{};
        if (!(pWaypoint && pWaypoint->GetFixp(sidName, xValue)) && !pMob->GetFixp(sidName, xValue))
            return 0;
        lua_pushnumber(L, FixpToDouble(xValue));
        return 1;
    }
    const char* pszType = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : nullptr;
    // Only variant classes are made from the script's text.
    const TClassRecord* pRecord = pszType ? FindClassByName(pszType) : nullptr;
    if (!pRecord || !IsClassDerivedFrom(pRecord, &CQVariant::s_ClassRecord))
        return 0;
    CQObject* pMade = CreateObjectByName(pszType);
    CQVariant* pValue = CQVariant::DynamicCast(pMade);
    if (!pValue) {
        // The object was created here and belongs to this function, so it is deleted on this way
        // out as well as after the conversion below.
        delete pMade;
        return 0;
    }
    int nResults = 0;
    if (((pWaypoint && pWaypoint->GetVar(sidName, *pValue)) || pMob->GetVar(sidName, *pValue)) &&
        VariantToLua(*pValue, L))
        nResults = 1;
    delete pValue;
    return nResults;
}

// Tries up to 100 random points between half the radius and the full radius around the centre, and
// takes the first that a straight walk from the centre reaches. Without a radius, map or mesh, or
// when all tries fail, the centre itself is the answer.
int ScriptMobGetWanderDest(lua_State* L)
{
    Mob* pMob = MobArgument(L);
    if (!pMob)
        return 0;
    CBaseBehaviorWaypoint* pWaypoint = MobWaypoint(pMob->GetBehaviorWaypoint());
    const Vec3 kCentre = pWaypoint ? MobPosOf(*pWaypoint) : pMob->GetPosition();
    TFixp xRadius{};
    const bool bRadius = MobWaypointRadius(pWaypoint, *pMob, xRadius) && xRadius > g_fixpZero;
    BaseMap* pMap = pMob->GetMap();
    if (bRadius && pMap) {
        IMapNavMesh* pNav = pMap->GetNavMesh();
        CNavMesh* pMesh = pNav ? pNav->GetMesh() : nullptr;
        const TNavPoint kFrom = MoveToCells(kCentre);
        // Looked up once, since every try starts at the centre. The line is tested from there and
        // not from the mob, so a found point says nothing about the mob's own way to it.
        const uint32_t uStartPoly = pMesh ? pMesh->FindPoly(kFrom, 0, g_kNavInvalidPoint) : 0;
        const float fRadius = FixpDetail::ToFloat(xRadius);
        const float fTwoPi = 6.2831855f;
        for (int i = 0; i < MOB_WANDER_TRIES && pMesh; ++i) {
            // Each draw hands BindRandom its own source line, so the two must stay on separate
            // lines; moving the code changes the number passed.
            CQRandom* pDistanceDraw = pMap->BindRandom(MOB_PATHS_RANDOM_TAG, __LINE__);
            const TFixp xDistance = FixpDetail::FromFloat(RandomRangeF(*pDistanceDraw, fRadius * 0.5f, fRadius));
            CQRandom* pAngleDraw = pMap->BindRandom(MOB_PATHS_RANDOM_TAG, __LINE__);
            const TFixp xAngle = FixpDetail::FromFloat(RandomRangeF(*pAngleDraw, 0.0f, fTwoPi));
            // Sine goes with x and cosine with y, so angle 0 points along +y: a distance of 300
            // gives (x, y + 300) at the centre's height.
            const Vec3 kCandidate{kCentre.x + xDistance * FixpSin(xAngle), kCentre.y + xDistance * FixpCos(xAngle),
                                  kCentre.z};
            if (pMesh->WalkLine(kFrom, MoveToCells(kCandidate), &PathWalkFilter, nullptr, uStartPoly)) {
                MobPushPoint(L, kCandidate);
                return 1;
            }
        }
    }
    MobPushPoint(L, kCentre);
    return 1;
}

// Keeps the current target if it still qualifies, else searches once around the actor for the best
// unit to heal and the nearest enemy, and chooses between them at the end. Arguments that are not
// numbers count as 0, which switches off attacking (2), keeping a heal target (5) or healing (6).
int ScriptFindMachineHealerTarget(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (!pActor || !pActor->GetMap())
        return 0;
    const TFixp xFar = MobPaths::Unreachable();
    TFixp xAttackRange{}, xSearchRange{}, xKeep{}, xMinNeed{};
    const auto ReadNumber = [L](int iIndex, TFixp& rxOut) {
        rxOut = lua_type(L, iIndex) == LUA_TNUMBER ? ScriptNumberToFixp(lua_tonumber(L, iIndex)) : g_fixpZero;
    };
    ReadNumber(2, xAttackRange);
    ReadNumber(3, xSearchRange);
    ReadNumber(5, xKeep);
    ReadNumber(6, xMinNeed);
    // A negative range means no limit; the far value then also widens the search radius below.
    if (xAttackRange < g_fixpZero)
        xAttackRange = xFar;
    static const CQSID s_sidBot("bot", true);
    // An enemy that can still be targeted is kept with no distance test here, which saves the
    // search and keeps the machine from switching between targets.
    if (Actor* pCurrent = LuaToActor(L, 4)) {
        const bool bNeedsHeal = xKeep != g_fixpZero && Unit::NeedsHeal(pCurrent, pActor, xKeep, s_sidBot) > g_fixpZero;
        if (bNeedsHeal || (IsEnemy(pActor, pCurrent) && pCurrent->IsTargetable())) {
            PushActorTable(L, pCurrent);
            return 1;
        }
    }
    // The largest of sight, attack range and search range, so one walk finds both kinds of target:
    // 800, 1200 and 600 give 1200.
    TFixp xRadius = FixpFromInt(1000);
    pActor->GetFixp(CQSID("sight", true), xRadius);
    if (xAttackRange > xRadius)
        xRadius = xAttackRange;
    if (xSearchRange > xRadius)
        xRadius = xSearchRange;
    const Vec3& kCentre = pActor->GetPosition();
    const float afCentre[3] = {SceneFloat(kCentre.x), SceneFloat(kCentre.y), SceneFloat(kCentre.z)};
    Actor* pHeal = nullptr;
    TFixp xHealNeed{}, xHealDistance{};
    Actor* pAttack = nullptr;
    TFixp xAttackDistance{};
    CMap::CObjIterator kWalk(pActor->GetMap(), afCentre, SceneFloat(xRadius), &Unit::s_ClassRecord, true);
    while (CMapObject* pObject = kWalk.Next()) {
        Unit* pUnit = Unit::DynamicCast(pObject);
        if (!pUnit)
            continue;
        const TFixp xDistance = DistanceBetweenObjects(*pActor, *pUnit);
        if (xMinNeed != g_fixpZero && Unit::CanHealTarget(pUnit, pActor, s_sidBot)) {
            const TFixp xNeed = Unit::GetHealNeed(pUnit);
            if (CompareHealCandidates(pHeal, xHealNeed, xHealDistance, xNeed, xDistance, xSearchRange, xMinNeed)) {
                pHeal = pUnit;
                xHealNeed = xNeed;
                xHealDistance = xDistance;
            }
            // A unit that can be healed is not considered for attack, even when it lost against
            // the best candidate. With a minimum need of 0 this branch is skipped and such units
            // go on to the enemy test.
            continue;
        }
        if (xAttackRange != g_fixpZero && IsEnemy(pActor, pUnit) && pUnit->IsTargetable() &&
            xDistance <= xAttackRange && (!pAttack || xDistance < xAttackDistance)) {
            pAttack = pUnit;
            xAttackDistance = xDistance;
        }
    }
    // Enough need comes first, then an enemy, then a lesser need. With a minimum of 50 and a best
    // need of 30, an enemy is chosen if there is one, else the unit with 30.
    Actor* pResult = pHeal && xHealNeed >= xMinNeed ? pHeal : (pAttack ? pAttack : pHeal);
    if (!pResult)
        return 0;
    PushActorTable(L, pResult);
    return 1;
}

// Marks the behaviour waypoint as the one the mob is at; MobLeavingWaypoint sets it back to 0.
int ScriptMobOnWaypoint(lua_State* L)
{
    if (Mob* pMob = MobArgument(L))
        pMob->SetCurrentWaypoint(pMob->GetBehaviorWaypoint());
    return 0;
}

int ScriptMobLeavingWaypoint(lua_State* L)
{
    if (Mob* pMob = MobArgument(L))
        pMob->SetCurrentWaypoint(0);
    return 0;
}

int ScriptForceSpawnCheck(lua_State* L)
{
    // Runs no check itself: it dates the last one to the lowest finite number, earlier than any
    // map time.
    if (Mob* pMob = MobArgument(L))
        pMob->SetLastSpawnCheck(-MobPaths::Unreachable());
    return 0;
}

// Objects at namespace scope, built during static initialisation, so nothing in this file has to
// call them. Scripts use the name in the second string, which can differ from the C++ function's,
// so renaming it breaks the callers.
const TScriptRegistrar s_MobChooseNext({"actors", "ChooseNextBehaviorPoint", "Mob", &ScriptChooseNextBehaviorPoint,
                                        nullptr});
const TScriptRegistrar s_MobShouldWait({"actors", "ShouldWaitForOthers", "Mob", &ScriptShouldWaitForOthers, nullptr});
const TScriptRegistrar s_MobPointPos({"actors", "GetBehaviorPointPos", "Mob", &ScriptGetBehaviorPointPos, nullptr});
const TScriptRegistrar s_MobBehaviorVar({"actors", "GetBehaviorVar", "Mob", &ScriptGetBehaviorVar, nullptr});
const TScriptRegistrar s_MobWanderDest({"actors", "GetWanderDest", "Mob", &ScriptMobGetWanderDest, nullptr});
const TScriptRegistrar s_MobHealerTarget({"actors", "FindMachineHealerTarget", "Mob", &ScriptFindMachineHealerTarget,
                                          nullptr});
const TScriptRegistrar s_MobOnWaypoint({"actors", "MobOnWaypoint", "Mob", &ScriptMobOnWaypoint, nullptr});
const TScriptRegistrar s_MobLeavingWaypoint({"actors", "MobLeavingWaypoint", "Mob", &ScriptMobLeavingWaypoint,
                                             nullptr});
const TScriptRegistrar s_MobForceSpawnCheck({"actors", "ForceSpawnCheck", "Mob", &ScriptForceSpawnCheck, nullptr});
}  // namespace
