#pragma once
// Runs a piece of script in the game interface's "ui" environment.
#include <string>

#include <lua.hpp>

#include "Src/Game/CGameUI.h"

// False without an interface or on a script error.
inline bool RunUILua(CGameUI* pUI, const std::string& strCode)
{
    lua_State* L = pUI ? pUI->GetLuaState() : nullptr;
    if (!L || luaL_loadbuffer(L, strCode.data(), strCode.size(), "=test") != 0)
        return false;
    lua_getglobal(L, "ui");
    lua_setfenv(L, -2);
    if (lua_pcall(L, 0, 0, 0) != 0) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}
