/*
 * Reports changes of mission conditions to the map's Lua script and supplies their test intervals
 * and caching rule. A change goes through the base class first, then, for an unmuted root
 * condition, to the script handler. Editing an evaluated condition sets a mark on the map, and
 * that mark ends reference caching for its conditions. The actor table pusher is shared by all
 * conditions.
 */
#include "Src/Game/Missions/condition.h"

#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Settings/IAppHost.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptState.h"

extern "C" {
#include <lua.h>
}

namespace
{
// While this is null, the handler gets nil as its first argument.
condition::TPushActorTable g_pfnPushActorTable = nullptr;

void PushTime(lua_State* pState, TFixp fTime)
{
    lua_pushnumber(pState, FixpToScriptNumber(fTime));
}
} // namespace

void condition::OnValueChanged(TFixp fTime)
{
    CCondition::OnValueChanged(fTime);
    if (m_bMuted || m_pParent)
        return;
    IAppHost* pHost = IAppHost::GetCurrent();
    lua_State* pState = pHost ? pHost->GetUIScriptState() : nullptr;
    if (!pState)
        return;
    const int iTop = lua_gettop(pState);
    if (!GetGlobalTableField(pState, "map", "onConditionChanging") || !lua_isfunction(pState, -1))
    {
        // Drops whatever the lookup left, so the caller's stack is level on this path too.
        lua_settop(pState, iTop);
        return;
    }
    const uint32_t uOwner = m_uActor != 0 ? m_uActor : m_uTrigger;
    // The nil keeps the argument count at the eight that CallScript is told.
    if (!(uOwner != 0 && g_pfnPushActorTable && g_pfnPushActorTable(pState, uOwner)))
        lua_pushnil(pState);
    const CQString strName = m_sidName.GetText();
    lua_pushstring(pState, strName.GetText());
    // The handler gets the negation of m_bValue, so this call has to come while the field still
    // holds the old state.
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
    return FixpFromInt(0);
}

void condition::MarkChanged()
{
    // A negative time means not evaluated yet, and such an edit leaves the map's mark alone.
    if (m_fLastEvaluated >= FixpFromInt(0))
        if (BaseMap* pMap = GetMap())
            pMap->GetNamedThings().MarkEvaluatedConditionEdited();
    CCondition::MarkChanged();
}

bool condition::AreReferencesCached() const
{
    return !WasEvaluatedConditionEdited(GetMap()) && m_fLastEvaluated >= FixpFromInt(0);
}

void condition::SetActorTablePusher(TPushActorTable pfnPush)
{
    g_pfnPushActorTable = pfnPush;
}

bool condition::WasEvaluatedConditionEdited(BaseMap* pMap)
{
    return pMap && pMap->GetNamedThings().WasEvaluatedConditionEdited();
}

QCLASS_REGISTER(condition, CCondition)
