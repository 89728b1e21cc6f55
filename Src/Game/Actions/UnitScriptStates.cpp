// The class table actors.Unit: the functions that start one of the unit's
// states on its program controller (the calling program waits in it), the
// build spots of construction sites, the drain-life and mend hits, the
// abilities table and selection.
#include <lua.h>

#include <cfloat>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorSpecialStates.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Data/StatText.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
// Either pointer may be null; the controller is null whenever the unit is.
struct TUnitStateCall
{
    Unit* m_pUnit = nullptr;
    CLuaController* m_pController = nullptr;
};

TUnitStateCall UnitStateCall(lua_State* L)
{
    TUnitStateCall k;
    k.m_pUnit = CastToUnit(LuaToActor(L, 1));
    k.m_pController = k.m_pUnit ? k.m_pUnit->GetLuaController(false) : nullptr;
    return k;
}

// Finds the state of class TState on the controller and lets fnStart start it. The count fnStart
// returns goes back to Lua as the number of results. A null controller or a missing state gives no
// results, so callers need not test for them.
template <class TState, class TStart>
int StartUnitState(lua_State* L, CLuaController* c, TStart fnStart)
{
    auto* pState = c ? static_cast<TState*>(c->GetState(&TState::s_ClassRecord)) : nullptr;
    if (!pState)
        return 0;
    // The controller holds the calling Lua state only while the start runs. The former value is
    // put back afterwards, so a start made inside another one leaves the outer call's state in
    // place.
    lua_State* pOld = c->m_pCallState;
    c->m_pCallState = L;
    const int iResults = fnStart(*pState);
    c->m_pCallState = pOld;
    return iResults;
}

// Handle 0 stands for no actor; it is still passed on, and the state's Start receives it.
uint32_t UnitStateTargetHandle(lua_State* L, int iIndex)
{
    Actor* p = LuaToActor(L, iIndex);
    return p ? p->GetHandle() : 0u;
}

// Drops the fraction, so 3.9 gives 3. A value that is not a number also gives 0, so a caller that
// must tell the two apart has to test the argument itself.
int UnitStateTruncated(lua_State* L, int iIndex)
{
    return lua_isnumber(L, iIndex) ? FixpToIntTrunc(FixpFromDouble(lua_tonumber(L, iIndex))) : 0;
}

int ScriptUnitBuild(lua_State* L)
{
    const TUnitStateCall k = UnitStateCall(L);
    const uint32_t hSite = UnitStateTargetHandle(L, 2);
    const int iPhase = UnitStateTruncated(L, 3);
    // Capturing by reference works because StartUnitState calls the lambda before it returns; a
    // stored lambda would outlive these locals.
    return StartUnitState<CBuildAS>(L, k.m_pController,
                                    [&](CBuildAS& s) { return s.Start(k.m_pController, hSite, iPhase); });
}

int ScriptUnitRepair(lua_State* L)
{
    const TUnitStateCall k = UnitStateCall(L);
    const uint32_t hTarget = UnitStateTargetHandle(L, 2);
    // A missing duration is replaced by a fixed value here, not by 0 as in
    // ScriptUnitOperateTarget.
    const TFixp xDuration = lua_isnumber(L, 3) ? FixpFromDouble(lua_tonumber(L, 3)) : FixpFromBits(0x7F7FFFFFu);
    return StartUnitState<CRepairAS>(L, k.m_pController,
                                     [&](CRepairAS& s) { return s.Start(k.m_pController, hTarget, xDuration); });
}

int ScriptUnitPickItem(lua_State* L)
{
    const TUnitStateCall k = UnitStateCall(L);
    const uint32_t hItem = UnitStateTargetHandle(L, 2);
    return StartUnitState<CPickItemAS>(L, k.m_pController,
                                       [&](CPickItemAS& s) { return s.Start(k.m_pController, hItem); });
}

int ScriptUnitOperateTarget(lua_State* L)
{
    const TUnitStateCall k = UnitStateCall(L);
    const uint32_t hTarget = UnitStateTargetHandle(L, 2);
    // Without a number the state is started with a duration of 0.
    const int iDuration = UnitStateTruncated(L, 3);
    return StartUnitState<COperateTargetAS>(
        L, k.m_pController, [&](COperateTargetAS& s) { return s.Start(k.m_pController, hTarget, iDuration); });
}

// Starts a state that the script picks by name, so the class is not known in advance and
// StartUnitState cannot be used. Only states derived from CDefaultAS are accepted; any other name
// returns nothing.
int ScriptUnitEnterState(lua_State* L)
{
    const TUnitStateCall k = UnitStateCall(L);
    // The exact type test refuses numbers, which lua_tostring would otherwise convert to strings
    // in place on the stack.
    const char* pszName = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    CActorState* pState = k.m_pController && pszName ? k.m_pController->FindStateByName(pszName) : nullptr;
    auto* pDefault = pState ? CDefaultAS::DynamicCast(pState) : nullptr;
    if (!pDefault)
        return 0;
    // Same save and restore as in StartUnitState; an early return added between the two would
    // leave L behind in the controller.
    lua_State* pOld = k.m_pController->m_pCallState;
    k.m_pController->m_pCallState = L;
    const int iResults = pDefault->Start(k.m_pController, L);
    k.m_pController->m_pCallState = pOld;
    return iResults;
}

int ScriptUnitTeleportOfficer(lua_State* L)
{
    const TUnitStateCall k = UnitStateCall(L);
    const int iSlot = UnitStateTruncated(L, 2);
    // The number test is needed although iSlot is already set, because a missing argument would
    // otherwise pass as slot 0. A slot of 9.7 is cut to 9 and accepted, 10 is refused.
    if (!lua_isnumber(L, 2) || iSlot >= 10 || lua_type(L, 3) != LUA_TSTRING)
        return 0;
    const CQString strUnit(lua_tostring(L, 3));
    return StartUnitState<CTeleportOfficerAS>(
        L, k.m_pController, [&](CTeleportOfficerAS& s) { return s.Start(k.m_pController, iSlot, strUnit); });
}

int ScriptUnitFreeze(lua_State* L)
{
    const TUnitStateCall k = UnitStateCall(L);
    if (!lua_isnumber(L, 2))
        return 0;
    const TFixp xSeconds = FixpFromDouble(lua_tonumber(L, 2));
    // The count from Start is dropped, so the script gets no result from a freeze, unlike the
    // other state functions.
    StartUnitState<CStunAS>(L, k.m_pController, [&](CStunAS& s) { return s.Start(k.m_pController, xSeconds); });
    return 0;
}

// A unit's work on another unit (drain life, mend): true once started.
template <TFixp (*pfnStart)(Unit*, Actor*)>
int ScriptUnitStartOnUnit(lua_State* L)
{
    // The start function is a template argument, so each use becomes its own plain function that
    // Lua can call without extra data.
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    Unit* pTarget = pUnit ? CastToUnit(LuaToActor(L, 2)) : nullptr;
    if (!pTarget)
        return 0;
    // The returned value is not used: true means that both units were found and the call was made.
    pfnStart(pUnit, pTarget);
    lua_pushboolean(L, 1);
    return 1;
}

// The nearest free spot in the first phase, a random one later; taken.
int ScriptUnitFindBuildSpot(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    CConstruction* pSite = pUnit ? CastToConstruction(LuaToActor(L, 2)) : nullptr;
    if (!pSite)
        return 0;
    // The second argument is 0 in phase 1 and 1 in every other phase.
    const int iSpot = pSite->ChooseBuildSpot(pUnit, pSite->GetCurrentPhase() == 1 ? 0 : 1);
    // Choosing does not reserve the spot; TakeBuildSpot does, and if it refuses, the script gets
    // nothing. A spot handed out here stays taken until it is freed, which a script can do through
    // FreeBuildSpot with the returned index.
    if (iSpot == -1 || !pSite->TakeBuildSpot(iSpot))
        return 0;
    const Vec3 p = pSite->GetBuildSpotPos(iSpot);
    xpoint3(p.x, p.y, p.z).ToLua(L);
    lua_pushinteger(L, iSpot);
    return 2;
}

int ScriptUnitFreeBuildSpot(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    CConstruction* pSite = pUnit ? CastToConstruction(LuaToActor(L, 2)) : nullptr;
    // A missing index frees nothing, where a default of 0 could name a real spot.
    if (pSite && lua_isnumber(L, 3))
        pSite->FreeBuildSpot(static_cast<int>(lua_tointeger(L, 3)));
    return 0;
}

int ScriptUnitGetBuildAnim(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    CConstruction* pSite = pUnit ? CastToConstruction(LuaToActor(L, 2)) : nullptr;
    if (!pSite || !lua_isnumber(L, 3))
        return 0;
    const int iSpot = static_cast<int>(lua_tointeger(L, 3));
    // A negative index is passed on as it is, any other keeps only its low 16 bits: 65539 becomes
    // 3.
    const CQSID sidAnim = pSite->GetBuildAnim(iSpot < 0 ? iSpot : (iSpot & 0xFFFF));
    // No animation means no result, so the script sees nil and not an empty string.
    if (sidAnim.IsNull())
        return 0;
    lua_pushstring(L, sidAnim.GetText().GetText());
    return 1;
}

// Reads the abilities from the unit's definition, not from the unit's own variables; the unit
// itself is handed to PushAbilitiesTable along with them.
int ScriptUnitGetAbilities(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    CQVarObject* pDefinition = pUnit ? pUnit->GetDefinitionVars() : nullptr;
    // pAbilities below is a raw pointer taken from this one, so spAbilities has to stay in scope
    // until the table is pushed.
    CQVarObjectPtr spAbilities = pDefinition ? pDefinition->GetChild(CQSID("abilities", true), false) : CQVarObjectPtr();
    CQVarTree* pAbilities = CQVarTree::DynamicCast(spAbilities.Get());
    if (!pAbilities)
        return 0;
    PushAbilitiesTable(L, pAbilities, nullptr, pUnit);
    return 1;
}

// Select defaults to true, add to false, each taken only as a boolean.
int ScriptUnitSelectMe(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    if (!pUnit)
        return 0;
    const bool bSelect = lua_type(L, 2) == LUA_TBOOLEAN ? lua_toboolean(L, 2) != 0 : true;
    const bool bAdd = lua_type(L, 3) == LUA_TBOOLEAN ? lua_toboolean(L, 3) != 0 : false;
    // The second argument is the opposite of add: a call with only the unit gives (true, true),
    // and select with add gives (true, false).
    pUnit->SelectObject(bSelect, !bAdd);
    return 0;
}

int ScriptUnitClearBeams(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    if (!pUnit)
        return 0;
    // Copied by value, so the loop does not depend on the unit's own list, on which ForgetBeams is
    // called before any beam is destroyed.
    const std::vector<uint32_t> vecBeams = pUnit->GetBeams();
    pUnit->ForgetBeams();
    for (uint32_t h : vecBeams) {
        // A handle may be 0 or may no longer lead to an object; both are skipped, and a beam that
        // reports IsKept is left standing.
        CMapObject* pBeam = h ? CMapObject::DynamicCast(FindObjectByID(h)) : nullptr;
        if (pBeam && !pBeam->IsKept())
            DestroyMapObject(pBeam);
    }
    return 0;
}

int ScriptUnitFindField(lua_State*)
{
    return 0;
}

int ScriptUnitSetModel(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    if (!pUnit || lua_type(L, 2) != LUA_TSTRING)
        return 0;
    // False means the model was not set, while a missing unit or a name that is not a string
    // returns nothing at all.
    lua_pushboolean(L, pUnit->SetModelByName(lua_tostring(L, 2)) ? 1 : 0);
    return 1;
}
}  // namespace

const TScriptRegistrar s_UnitStateBuild({"actors", "Build", "Unit", &ScriptUnitBuild, nullptr});
const TScriptRegistrar s_UnitStateRepair({"actors", "Repair", "Unit", &ScriptUnitRepair, nullptr});
const TScriptRegistrar s_UnitStatePickItem({"actors", "PickItem", "Unit", &ScriptUnitPickItem, nullptr});
const TScriptRegistrar s_UnitStateOperateTarget({"actors", "OperateTarget", "Unit", &ScriptUnitOperateTarget,
                                                 nullptr});
const TScriptRegistrar s_UnitStateEnterState({"actors", "EnterState", "Unit", &ScriptUnitEnterState, nullptr});
const TScriptRegistrar s_UnitStateTeleportOfficer({"actors", "TeleportOfficer", "Unit", &ScriptUnitTeleportOfficer,
                                                   nullptr});
const TScriptRegistrar s_UnitStateFreeze({"actors", "Freeze", "Unit", &ScriptUnitFreeze, nullptr});
// DrnLifeAttack and Mend share one template and differ only in the Unit function given to it.
const TScriptRegistrar s_UnitStateDrnLifeAttack({"actors", "DrnLifeAttack", "Unit", &ScriptUnitStartOnUnit<&Unit::StartDrainLife>,
                                                 nullptr});
const TScriptRegistrar s_UnitStateMend({"actors", "Mend", "Unit", &ScriptUnitStartOnUnit<&Unit::StartMend>, nullptr});
const TScriptRegistrar s_UnitFindBuildSpot({"actors", "FindBuildSpot", "Unit", &ScriptUnitFindBuildSpot, nullptr});
const TScriptRegistrar s_UnitFreeBuildSpot({"actors", "FreeBuildSpot", "Unit", &ScriptUnitFreeBuildSpot, nullptr});
const TScriptRegistrar s_UnitGetBuildAnim({"actors", "GetBuildAnim", "Unit", &ScriptUnitGetBuildAnim, nullptr});
const TScriptRegistrar s_UnitGetAbilities({"actors", "GetAbilities", "Unit", &ScriptUnitGetAbilities, nullptr});
const TScriptRegistrar s_UnitSelectMe({"actors", "SelectMe", "Unit", &ScriptUnitSelectMe, nullptr});
const TScriptRegistrar s_UnitClearBeams({"actors", "ClearBeams", "Unit", &ScriptUnitClearBeams, nullptr});
const TScriptRegistrar s_UnitStateFindField({"actors", "FindField", "Unit", &ScriptUnitFindField, nullptr});
const TScriptRegistrar s_UnitStateSetModel({"actors", "SetModel", "Unit", &ScriptUnitSetModel, nullptr});
