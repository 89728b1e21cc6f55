// The class table actors.Unit: the surgeon's choice between a wounded ally
// to heal and an enemy to fight, whom it follows, and whether a full
// restoration is worth it.
#include <lua.h>

#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
// Serves as "no limit": it replaces an enemy range that is not above zero, starts the search for
// the nearest enemy, and is the radius of the follow search.
const TFixp kSurgeonFar = FixpFromBits(0x7F7FFFFFu);

// Missing or non-numeric arguments become zero, which the target search treats as a switched-off
// or unlimited setting, depending on the argument.
TFixp SurgeonNumber(lua_State* L, int iIndex)
{
    return lua_isnumber(L, iIndex) ? FixpFromDouble(lua_tonumber(L, iIndex)) : TFixp{};
}

// {x, y, z} or {1, 2, 3} of the table at the index; the zero point else.
Vec3 SurgeonAnchorPoint(lua_State* L, int iIndex)
{
    Vec3 p{};
    if (!lua_istable(L, iIndex))
        return p;
    TFixp* apValues[3] = {&p.x, &p.y, &p.z};
    const char* const apszNames[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        // The numbered entry is tried first, then the named one, separately for each coordinate:
        // {5, y = 7} gives x 5, y 7 and z 0.
        lua_rawgeti(L, iIndex, i + 1);
        if (!lua_isnumber(L, -1)) {
            lua_pop(L, 1);
            lua_getfield(L, iIndex, apszNames[i]);
        }
        *apValues[i] = lua_isnumber(L, -1) ? FixpFromDouble(lua_tonumber(L, -1)) : TFixp{};
        lua_pop(L, 1);
    }
    return p;
}

// Only collects the units, so the callers do their tests after the walk over the map has ended.
std::vector<Unit*> SurgeonUnitsAround(BaseMap& kMap, const Vec3& kCentre, TFixp xRadius)
{
    std::vector<Unit*> vec;
    const float afCentre[3] = {FixpDetail::ToFloat(kCentre.x), FixpDetail::ToFloat(kCentre.y),
                               FixpDetail::ToFloat(kCentre.z)};
    kMap.ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            if (Unit* p = CastToUnit(pObject))
                static_cast<std::vector<Unit*>*>(pData)->push_back(p);
            return false;
        },
        &vec, afCentre, FixpDetail::ToFloat(xRadius), 255);
    return vec;
}

// Lua arguments: surgeon, anchor point, anchor actor, leash, enemy range, heal range, current
// target, the need that keeps the current target, and the need at which healing comes before
// fighting. Returns the chosen actor's table or nothing.
int ScriptUnitFindSurgeonTarget(lua_State* L)
{
    Unit* pSurgeon = CastToUnit(LuaToActor(L, 1));
    BaseMap* pMap = pSurgeon ? pSurgeon->GetMap() : nullptr;
    if (!pMap)
        return 0;
    // An anchor actor takes precedence: once argument 3 is given, the point in argument 2 is not
    // read.
    const bool bAnchorActor = !lua_isnoneornil(L, 3);
    Actor* pAnchor = bAnchorActor ? LuaToActor(L, 3) : nullptr;
    const Vec3 kAnchor = bAnchorActor ? Vec3{} : SurgeonAnchorPoint(L, 2);
    const TFixp xLeash = SurgeonNumber(L, 4);
    TFixp xEnemyRange = SurgeonNumber(L, 5);
    if (xEnemyRange <= TFixp{})
        xEnemyRange = kSurgeonFar;
    const TFixp xHealRange = SurgeonNumber(L, 6);
    Actor* pCurrent = LuaToActor(L, 7);
    const TFixp xKeep = SurgeonNumber(L, 8);
    const TFixp xThreshold = SurgeonNumber(L, 9);
    const CQSID sidOrganic("organic", true);

    if (pCurrent) {
        // The current target is kept, without any search, while it still needs healing by the
        // xKeep measure or is a targetable enemy. An xKeep of zero turns off the healing half
        // only.
        if ((xKeep != TFixp{} && Unit::NeedsHeal(pCurrent, pSurgeon, xKeep, sidOrganic) != TFixp{}) ||
            (IsEnemy(pSurgeon, pCurrent) && pCurrent->IsTargetable())) {
            PushActorTable(L, pCurrent);
            return 1;
        }
    }

    fixp kSight;
    // The search must cover the largest of the three ranges: sight 600, enemy range 400 and heal
    // range 800 give 800. Without a "sight" variable it starts from 1000.
    TFixp xRadius = pSurgeon->GetVar(CQSID("sight", true), kSight) ? kSight.m_xValue : FixpFromInt(1000);
    if (xRadius < xEnemyRange)
        xRadius = xEnemyRange;
    if (xRadius < xHealRange)
        xRadius = xHealRange;
    Vec3 kCentre{};
    pSurgeon->GetCenter(kCentre);
    Actor* pHeal = nullptr;
    TFixp xHealNeed{};
    TFixp xHealDistance{};
    Actor* pEnemy = nullptr;
    TFixp xEnemyDistance = kSurgeonFar;
    const bool bMob = CastToMob(pSurgeon) != nullptr;
    for (Unit* u : SurgeonUnitsAround(*pMap, kCentre, xRadius)) {
        // A threshold of zero turns healing off, and then pHeal stays null.
        if (xThreshold != TFixp{} && Unit::CanHealTarget(u, pSurgeon, sidOrganic)) {
            const TFixp d = DistanceBetweenObjects(*pSurgeon, *u);
            // An ally beyond the heal range still counts if it is near enough to the anchor: with
            // range 100 and leash 50, one at 140 is tested against a reach of 150.
            if (!(d <= xHealRange) && !Unit::IsWithinReach(pAnchor, kAnchor, u, xHealRange + xLeash))
                continue;
            const TFixp n = Unit::GetHealNeed(u);
            // Need and distance are stored together with the unit, because the next comparison
            // uses all three.
            if (CompareHealCandidates(pHeal, xHealNeed, xHealDistance, n, d, xHealRange, xThreshold)) {
                pHeal = u;
                xHealNeed = n;
                xHealDistance = d;
            }
        } else if (IsEnemy(pSurgeon, u) && u->IsTargetable()) {
            const TFixp d = DistanceBetweenObjects(*pSurgeon, *u);
            // The <= lets a later enemy at the same distance replace the earlier one. Unless the
            // surgeon is a mob, enemies with a negative priority are passed over.
            if (d <= xEnemyRange && d <= xEnemyDistance && (bMob || u->GetTargetPriority(pSurgeon) >= 0)) {
                pEnemy = u;
                xEnemyDistance = d;
            }
        }
    }
    // With a threshold of 50, an ally with need 60 comes before any enemy. One with need 30 is
    // chosen only if no enemy was found.
    Actor* pAnswer = pHeal && xHealNeed >= xThreshold ? pHeal : (pEnemy ? pEnemy : pHeal);
    if (!pAnswer)
        return 0;
    PushActorTable(L, pAnswer);
    return 1;
}
// The living actor "primary_target" names, else the nearest healable
// non-civilian unit of the actor's faction.
int ScriptUnitFindSurgeonAIFollowTarget(lua_State* L)
{
    Unit* pActor = CastToUnit(LuaToActor(L, 1));
    BaseMap* pMap = pActor ? pActor->GetMap() : nullptr;
    if (!pMap)
        return 0;
    str kPrimary;
    if (pActor->GetVar(CQSID("primary_target", true), kPrimary) && kPrimary.m_Text.GetText()) {
        // The name is resolved with the actor's own handle as context, and 0 means that nothing
        // was found.
        const int32_t iId =
            pMap->ResolveObjectRef(kPrimary.m_Text.GetText(), static_cast<int32_t>(pActor->GetHandle()));
        Actor* pPrimary = iId ? CastToActor(FindObjectByID(static_cast<uint32_t>(iId))) : nullptr;
        // A living primary target wins at once; its faction and distance are not tested.
        if (pPrimary && !pPrimary->IsDead()) {
            PushActorTable(L, pPrimary);
            return 1;
        }
    }
    Vec3 kCentre{};
    pActor->GetCenter(kCentre);
    const CQSID sidOrganic("organic", true);
    Unit* pBest = nullptr;
    TFixp xBest{};
    const int iFaction = pActor->GetFaction();
    for (Unit* u : SurgeonUnitsAround(*pMap, kCentre, kSurgeonFar)) {
        if (u == pActor || u->GetFaction() != iFaction || u->GetCategory() == 1 ||
            !Unit::CanHealTarget(u, pActor, sidOrganic))
            continue;
        const TFixp d = DistanceBetweenObjects(*pActor, *u);
        // The first candidate is taken whatever its distance, since xBest starts at zero. On a tie
        // the earlier one stays.
        if (!pBest || d < xBest) {
            pBest = u;
            xBest = d;
        }
    }
    if (!pBest)
        return 0;
    PushActorTable(L, pBest);
    return 1;
}

// No targetable enemy near, no ally hurt lately or fighting: true when an
// ally misses health, false when all are whole.
int ScriptUnitCheckFullRestorationAbility(lua_State* L)
{
    // The script can get three answers: true, false, or nothing when the moment is wrong or the
    // arguments do not fit.
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    BaseMap* pMap = pUnit ? pUnit->GetMap() : nullptr;
    if (!pMap || !lua_istable(L, 2))
        return 0;
    lua_getfield(L, 2, "range");
    const TFixp xRange = SurgeonNumber(L, -1);
    lua_getfield(L, 2, "no_damage_time");
    const TFixp xQuiet = SurgeonNumber(L, -1);
    // Both fields stay on the stack until here, so one pop removes the two.
    lua_pop(L, 2);
    const TFixp xNow = pMap->GetLogicTime();
    bool bAnswer = false;
    std::vector<Actor*> vecAround;
    const Vec3 kAt = pUnit->GetPosition();
    const float afCentre[3] = {FixpDetail::ToFloat(kAt.x), FixpDetail::ToFloat(kAt.y), FixpDetail::ToFloat(kAt.z)};
    pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            if (Actor* p = CastToActor(pObject))
                static_cast<std::vector<Actor*>*>(pData)->push_back(p);
            return false;
        },
        &vecAround, afCentre, FixpDetail::ToFloat(xRange), 255);
    for (Actor* a : vecAround) {
        // A single such enemy ends the check without an answer, so the order of the actors does
        // not matter.
        if (IsEnemy(pUnit, a) && a->IsTargetable())
            return 0;
        if (!IsAlly(pUnit, a))
            continue;
        CTargetList* pList = a->GetTargetList(false);
        // With damage at time 100 and a quiet time of 5, the check fails until 105 and passes from
        // 105 on. A missing target list counts as having no enemies.
        if (xNow < a->GetLastDamageTime() + xQuiet || (pList && !pList->GetEnemies().empty()))
            return 0;
        // The loop goes on after a wounded ally, because a later actor can still call the whole
        // check off.
        if (a->GetHull() > a->GetCurHull())
            bAnswer = true;
    }
    lua_pushboolean(L, bAnswer ? 1 : 0);
    return 1;
}
}  // namespace

const TScriptRegistrar s_UnitCheckFullRestorationAbility({"actors", "CheckFullRestorationAbility", "Unit",
                                                          &ScriptUnitCheckFullRestorationAbility, nullptr});
const TScriptRegistrar s_UnitFindSurgeonAIFollowTarget({"actors", "FindSurgeonAIFollowTarget", "Unit",
                                                        &ScriptUnitFindSurgeonAIFollowTarget, nullptr});
const TScriptRegistrar s_UnitFindSurgeonTarget({"actors", "FindSurgeonTarget", "Unit", &ScriptUnitFindSurgeonTarget,
                                                nullptr});
