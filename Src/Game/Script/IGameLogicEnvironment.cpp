/*
 * Default bodies that work on the main Lua state from GetState and do nothing while it is null.
 */
#include "Src/Game/Script/IGameLogicEnvironment.h"

#include <lua.hpp>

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

