// actors.Unit.DoDefaultAreaAction (actor, target): the default action the
// target's area offers the actor runs at once, aimed at the target.
#include <lua.hpp>

#include <cmath>

#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/AreaActions.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/script/TScriptReg.h"

namespace
{
// The map object at the stack index: a handle number or a table with "h".
CMapObject* AreaActionTargetOf(lua_State* L, int iIndex)
{
    // Stays 0 when the argument is neither a table nor a number, and the range test below then
    // rejects it.
    double dHandle = 0.0;
    if (lua_istable(L, iIndex)) {
        lua_getfield(L, iIndex, "h");
        dHandle = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
        lua_pop(L, 1);
    } else if (lua_isnumber(L, iIndex)) {
        dHandle = lua_tonumber(L, iIndex);
    }
    // Cutting the fraction first makes 0.9 into 0, which is refused, while 7.8 looks up handle 7.
    dHandle = std::trunc(dHandle);
    // The negated form also turns away NaN, and the upper bound keeps the cast to uint32_t
    // defined.
    if (!(dHandle >= 1.0 && dHandle <= 4294967295.0))
        return nullptr;
    return CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(dHandle)));
}

int ScriptUnitDoDefaultAreaAction(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    CMapObject* pTarget = AreaActionTargetOf(L, 2);
    if (!pActor || !pTarget)
        return 0;
    // The cast relies on FindController returning a controller of the class record it was asked
    // for.
    auto* pArea = static_cast<AreaActions*>(pTarget->FindController(&AreaActions::s_ClassRecord));
    const CQSID sidAction = pArea ? pArea->GetDefaultActionName(*pActor) : CQSID();
    CAction* pAction = sidAction.IsNull() ? nullptr : pActor->FindAction(sidAction);
    if (!pAction)
        return 0;
    const Vec3 kPoint = pTarget->GetPosition();
    pAction->SetTarget(pTarget, &kPoint);
    CQVarList* pParams = new CQVarList;
    // This reference holds the list through the calls below, until the matching Release.
    pParams->AddRef();
    CAction::CTemplate* pTemplate = pAction->GetTemplate();
    if (pTemplate && (pTemplate->m_uTags & CAction::TAG_OBJECT))
        pParams->SetVar(CQSID("h", true), int_(static_cast<int32_t>(pTarget->GetHandle())));
    pAction->WriteEventArgs(pParams);
    // Each step depends on the one before: Execute runs only if PreExec agrees, AfterExecute only
    // if Execute returns true. The script gets no result either way.
    if (pAction->PreExec(pParams) && pAction->Execute(pParams))
        pAction->AfterExecute(pParams);
    pParams->Release();
    return 0;
}

const TScriptRegistrar s_UnitDoDefaultAreaAction(
    {"actors", "DoDefaultAreaAction", "Unit", &ScriptUnitDoDefaultAreaAction, nullptr});
}  // namespace
