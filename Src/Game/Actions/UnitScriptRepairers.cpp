// The class table actors.Unit: repairers register and leave with the
// "repair" reaction, repair spots on their targets, and the relief a caster
// considers for its allies.
#include <lua.h>

#include <algorithm>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
CQSID RepairersKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// A variable that is not set reads as zero, which the relief code takes as "no relief".
TFixp RepairersFixp(CQVarObject& kVars, const char* pszName)
{
    fixp kValue;
    return kVars.GetVar(RepairersKey(pszName), kValue) ? kValue.m_xValue : TFixp{};
}

// Keeps the repairers as handles without duplicates. Only the step from none to one starts the
// "repair" reaction and the program; later repairers just join the list.
int ScriptUnitRegisterRepairActor(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    Actor* pRepairer = pUnit ? LuaToActor(L, 2) : nullptr;
    if (!pRepairer)
        return 0;
    std::vector<uint32_t>& vec = pUnit->GetRepairers();
    const uint32_t h = pRepairer->GetHandle();
    // Without this exit a repairer that registers twice would be listed twice.
    if (std::find(vec.begin(), vec.end(), h) != vec.end())
        return 0;
    vec.push_back(h);
    if (vec.size() == 1) {
        CreateReact(pUnit, RepairersKey("repair"), TFixp{}, false);
        pUnit->RunProgram(RepairersKey("PrgBeingRepaired"), nullptr);
    }
    return 0;
}

// Counterpart of the registration: the reaction runs on while at least one repairer is left in the
// list.
int ScriptUnitUnRegisterRepairActor(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    Actor* pRepairer = pUnit ? LuaToActor(L, 2) : nullptr;
    if (!pRepairer)
        return 0;
    std::vector<uint32_t>& vec = pUnit->GetRepairers();
    // std::remove only moves the kept handles forward, so erase has to cut off the tail for the
    // empty test to work.
    vec.erase(std::remove(vec.begin(), vec.end(), pRepairer->GetHandle()), vec.end());
    if (!vec.empty())
        return 0;
    StopReact(pUnit, RepairersKey("repair"));
    // "Stop" is queued only when nothing is pending, so an action already waiting is not replaced.
    if (CAction* pStop = pUnit->FindAction(RepairersKey("Stop")); pStop && !pUnit->GetPendingAction())
        pUnit->SetPendingAction(pStop, nullptr);
    return 0;
}

// A point "repair" of the target: any free one for a draw above 89 mod 101,
// else the one nearest to the unit; the zero point and 0 for none.
int ScriptUnitFindRepairSpot(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    Actor* pTarget = pUnit ? LuaToActor(L, 2) : nullptr;
    if (!pTarget)
        return 0;
    BaseMap* pMap = pUnit->GetMap();
    // The call passes its own source line, so moving it changes what GetRandom receives. Without a
    // map the draw is 0, which picks the nearest point.
    const uint32_t uDraw = pMap ? pMap->GetRandom("Src/Game/UnitScriptRepairers", __LINE__) : 0u;
    const CQSID sidRepair = RepairersKey("repair");
    Vec3 kSpot{};
    // The remainder runs from 0 to 100, so 90 to 100 take the first branch: a draw of 191 gives 90
    // and any free point, 190 gives 89 and the nearest.
    const int iIndex = uDraw % 101u > 89u ? pTarget->AcquireRefPoint(kSpot, pUnit, sidRepair)
                                          : pTarget->AcquireNearestRefPoint(kSpot, *pUnit, sidRepair);
    // Both results are returned even when no point was found, so the script has to test the index
    // for 0 before using the position.
    if (!iIndex)
        kSpot = Vec3{};
    xpoint3(kSpot.x, kSpot.y, kSpot.z).ToLua(L);
    lua_pushinteger(L, iIndex);
    return 2;
}

int ScriptUnitUnlockRepairSpot(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    Actor* pTarget = pUnit ? LuaToActor(L, 2) : nullptr;
    // Index 0 is what the search returns for no spot, so it releases nothing, and a missing or
    // non-numeric index is treated the same way.
    const int iIndex = lua_isnumber(L, 3) ? static_cast<int>(lua_tointeger(L, 3)) : 0;
    if (pTarget && iIndex != 0)
        pTarget->ReleaseRefPoint(iIndex, RepairersKey("repair"));
    return 0;
}

// Reaches the range callback through its void pointer, since a lambda passed as a plain function
// cannot capture.
struct TReliefWalk
{
    std::vector<Unit*> m_Units;
};

// Weighs the healing a relief would bring against a threshold that falls with the number of units
// helped. Returns true and marks the units when it is worth casting, and returns nothing
// otherwise.
int ScriptUnitConsiderRelief(lua_State* L)
{
    Unit* pCaster = CastToUnit(LuaToActor(L, 1));
    Actor* pTarget = pCaster ? LuaToActor(L, 2) : nullptr;
    BaseMap* pMap = pTarget ? pTarget->GetMap() : nullptr;
    if (!pMap)
        return 0;
    const TFixp xRadius = RepairersFixp(*pCaster, "relief_radius");
    // Total healing over the whole effect: 5 per second for 10 seconds gives 50.
    const TFixp xHeal = RepairersFixp(*pCaster, "relief_healpersec") * RepairersFixp(*pCaster, "relief_duration");
    if (xRadius == TFixp{} || xHeal == TFixp{})
        return 0;
    Vec3 kCentre{};
    pTarget->GetCenter(kCentre);
    const float afCentre[3] = {FixpDetail::ToFloat(kCentre.x), FixpDetail::ToFloat(kCentre.y),
                               FixpDetail::ToFloat(kCentre.z)};
    TReliefWalk kWalk;
    pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            if (Unit* p = CastToUnit(pObject))
                static_cast<TReliefWalk*>(pData)->m_Units.push_back(p);
            return false;
        },
        &kWalk, afCentre, FixpDetail::ToFloat(xRadius), 255);
    const TFixp xNow = pMap->GetLogicTime();
    const CQSID sidOrganic = RepairersKey("organic");
    std::vector<Unit*> vecNoted;
    int iCount = 0;
    TFixp xSum{};
    const TFixp xMissing = pTarget->GetHull() - pTarget->GetCurHull();
    // Healing beyond the missing hull does not count: 30 missing against a heal of 50 is worth 30.
    const TFixp xUseful = xMissing < xHeal ? xMissing : xHeal;
    for (Unit* p : kWalk.m_Units) {
        if (!Unit::CanHealTarget(p, pCaster, sidOrganic))
            continue;
        // Noted before the waiting time is tested, so a unit still waiting adds nothing to the sum
        // but has its time renewed if the relief goes ahead.
        vecNoted.push_back(p);
        fixp kUntil;
        if (p->GetVar(RepairersKey("dont_relief"), kUntil) && xNow < kUntil.m_xValue)
            continue;
        if (xUseful > TFixp{}) {
            ++iCount;
            xSum = xSum + xUseful;
        }
    }
    // One counted unit needs a sum of 300, four need 240 and ten need 120. With none counted the
    // sum is 0 against 320, so the relief is refused.
    if (xSum < FixpFromInt(320) - FixpFromInt(20) * FixpFromInt(iCount))
        return 0;
    // Reached only when relief is granted. The mark lasts 4 units of logic time, and during it a
    // later call leaves these units out of its sum.
    for (Unit* p : vecNoted)
        p->SetVar(RepairersKey("dont_relief"), fixp(xNow + FixpFromInt(4)));
    lua_pushboolean(L, 1);
    return 1;
}
}  // namespace

const TScriptRegistrar s_UnitRegisterRepairActor({"actors", "RegisterRepairActor", "Unit",
                                                  &ScriptUnitRegisterRepairActor, nullptr});
const TScriptRegistrar s_UnitUnRegisterRepairActor({"actors", "UnRegisterRepairActor", "Unit",
                                                    &ScriptUnitUnRegisterRepairActor, nullptr});
const TScriptRegistrar s_UnitFindRepairSpot({"actors", "FindRepairSpot", "Unit", &ScriptUnitFindRepairSpot,
                                              nullptr});
const TScriptRegistrar s_UnitUnlockRepairSpot({"actors", "UnlockRepairSpot", "Unit", &ScriptUnitUnlockRepairSpot,
                                                nullptr});
const TScriptRegistrar s_UnitConsiderRelief({"actors", "ConsiderRelief", "Unit", &ScriptUnitConsiderRelief,
                                             nullptr});
