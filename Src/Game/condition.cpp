/*
 * Passes each change of an unmuted condition to the map's Lua hook and tells the caller how often
 * to evaluate a condition and whether its references may be kept. The two file-level variables are
 * shared by all conditions: the pusher turns an actor handle into a Lua table, and the edited mark
 * switches reference caching off until ResetEditedMark runs. Without a pusher the hook is still
 * called, with nil for the actor.
 */
#include "Src/Game/condition.h"

#include <cstring>

#include "library/script/ScriptNumber.h"
#include "library/script/TScriptState.h"
#include "Src/Common/CBaseApp.h"

extern "C" {
#include <lua.h>
}

namespace
{
condition::TPushActorTable g_pfnPushActorTable = nullptr;
bool g_bEvaluatedConditionEdited = false;

void PushTime(lua_State* pState, TFixp fTime)
{
    lua_pushnumber(pState, FixpToScriptNumber(fTime));
}
} // namespace

void condition::OnValueChanged(TFixp fTime)
{
    CCondition::OnValueChanged(fTime);
    if (m_bMuted)
        return;
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    lua_State* pState = pApp ? pApp->GetUIScriptState() : nullptr;
    if (!pState)
        return;
    // Both later exits restore this height, whatever the field lookup or the call left on the
    // stack.
    const int iTop = lua_gettop(pState);
    if (!GetGlobalTableField(pState, "map", "onConditionChanging") || !lua_isfunction(pState, -1))
    {
        lua_settop(pState, iTop);
        return;
    }
    uint32_t uOwner = m_uActor;
    if (uOwner == 0 && m_pParent)
        uOwner = m_pParent->GetActor();
    // Exactly one value must be pushed here, or the argument count of 8 below would be wrong.
    if (!(uOwner != 0 && g_pfnPushActorTable && g_pfnPushActorTable(pState, uOwner)))
        lua_pushnil(pState);
    const CQString strName = m_sidName.GetText();
    lua_pushstring(pState, strName.GetText());
    // The hook gets the opposite of m_bValue, so this has to run while the field still holds the
    // old state.
    lua_pushboolean(pState, !m_bValue);
    PushTime(pState, fTime);
    PushTime(pState, m_fLastTrue);
    PushTime(pState, m_fLastFalse);
    PushTime(pState, m_fLastChange);
    PushTime(pState, m_fLastEvaluated);
    CallScript(pState, 8, 0, nullptr);
    lua_settop(pState, iTop);
}

TFixp condition::GetInterval() const
{
    static const char* const s_apszHalfSecond[] = {"AtLeastOneInArea", "ObjectInArea", "AtLeastOneAlive",
                                                   "AllAlive", "NumAlive", "AtLeastOneInCombat",
                                                   "AllInCombat", "EnemyInRange", "AllyInRange"};
    const CQString strKind = m_sidKind.GetText();
    const char* pszKind = strKind.GetText();
    if (std::strcmp(pszKind, "AllInArea") == 0)
        return FixpFromInt(1);
    for (const char* pszName : s_apszHalfSecond)
    {
        if (std::strcmp(pszKind, pszName) == 0)
            return FixpFromInt(1) / FixpFromInt(2);
    }
    // Kinds in neither group get an interval of 0.
    return FixpFromInt(0);
}

void condition::MarkChanged()
{
    // A negative time means not evaluated yet; 0 already counts as evaluated.
    if (m_fLastEvaluated >= FixpFromInt(0))
        g_bEvaluatedConditionEdited = true;
    CCondition::MarkChanged();
}

bool condition::AreReferencesCached() const
{
    return !g_bEvaluatedConditionEdited && m_fLastEvaluated >= FixpFromInt(0);
}

void condition::SetActorTablePusher(TPushActorTable pfnPush)
{
    g_pfnPushActorTable = pfnPush;
}

bool condition::WasEvaluatedConditionEdited()
{
    return g_bEvaluatedConditionEdited;
}

void condition::ResetEditedMark()
{
    g_bEvaluatedConditionEdited = false;
}

QCLASS_REGISTER(condition, CCondition)
