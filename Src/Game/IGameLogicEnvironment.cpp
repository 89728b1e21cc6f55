/*
 * Gives the application one object that owns the scripts' Lua state. InitScripts loads the game
 * logic, adds the actor scripts to the same state and then hands that state to CLuaController; the
 * destructor takes it back. The base-class helpers reach Lua through GetState and do nothing while
 * it returns null.
 */
#include "Src/Game/IGameLogicEnvironment.h"

#include <lua.hpp>

#include "Src/Game/LuaController.h"
#include "library/script/GameLogicEnvironment.h"
#include "library/script/TScriptState.h"

void IGameLogicEnvironment::ClearMapGlobal()
{
    lua_State* pState = GetState();
    if (!pState)
        return;
    lua_pushnil(pState);
    lua_setglobal(pState, "map");
}

void IGameLogicEnvironment::CollectGarbage()
{
    if (lua_State* pState = GetState())
        lua_gc(pState, LUA_GCCOLLECT, 0);
}

namespace
{
// The application's view of the scripts' main state.
class CScriptLogicEnvironment : public IGameLogicEnvironment
{
public:
    lua_State* GetState() override { return m_Environment.GetState(); }

    bool CallErrorHandler(const char* pszText, const char* pszCaption) override
    {
        lua_State* pState = m_Environment.GetState();
        if (!pState)
            return false;
        // The stack height is kept so that both ways out can drop whatever the lookup and the call
        // left behind.
        const int iTop = lua_gettop(pState);
        GetGlobalTableField(pState, "ui", "_ERROR");
        if (!lua_isfunction(pState, -1)) {
            lua_settop(pState, iTop);
            return false;
        }
        lua_pushstring(pState, pszText ? pszText : "");
        lua_pushstring(pState, pszCaption ? pszCaption : "");
        const bool bCalled = CallScript(pState, 2, 0, nullptr) == 0;
        lua_settop(pState, iTop);
        return bCalled;
    }

    ~CScriptLogicEnvironment() override
    {
        // The controller is cleared only if it still holds this environment's state, so a state
        // registered later by another environment stays in place. m_Environment is destroyed after
        // this body, so the comparison is still valid.
        if (CLuaController::GetScriptState() == m_Environment.GetState())
            CLuaController::SetScriptState(nullptr);
    }

    // The unit programs run in the main state, with the actor scripts.
    void InitScripts() override
    {
        if (!m_Environment.InitGameLogicScripts())
            return;
        InitActorScripts(m_Environment.GetState());
        CLuaController::SetScriptState(m_Environment.GetState());
    }

private:
    GameLogicEnvironment m_Environment;
};
}

IGameLogicEnvironment* CreateGameLogicEnvironment()
{
    return new CScriptLogicEnvironment;
}
