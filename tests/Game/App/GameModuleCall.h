#pragma once
// Calls a function of the interface's script module game (or another of its
// sub-tables) the way a script does: in protected mode on a fresh state, with
// the arguments a Lua expression gives; the values it gave come back as
// texts ("true", "false", numbers and strings as Lua prints them, "<table>",
// "<other>").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "library/script/TScriptReg.h"

inline TScriptFunction FindModuleFunction(const char* pszName, const char* pszTable = "game")
{
    const CQScriptRegTable& table = GetScriptRegTable();
    for (int i = 0; i < table.GetCount(); ++i) {
        const TScriptReg* pReg = table.GetAt(i);
        if (pReg->m_pszName && std::string(pReg->m_pszName) == pszName && pReg->m_pszTable &&
            std::string(pReg->m_pszTable) == pszTable && pReg->m_pszModule && std::string(pReg->m_pszModule) == "ui")
            return pReg->m_pfnFunction;
    }
    return nullptr;
}

// pszPrelude runs first on the state (globals the function reads).
inline std::vector<std::string> CallModule(const char* pszName, const char* pszArgs, const char* pszTable = "game",
                                           const char* pszPrelude = nullptr)
{
    TScriptFunction pfn = FindModuleFunction(pszName, pszTable);
    if (!pfn)
        return {"<missing>"};
    lua_State* L = luaL_newstate();
    if (pszPrelude) {
        EXPECT_EQ(luaL_dostring(L, pszPrelude), 0) << pszPrelude;
    }
    lua_pushcfunction(L, pfn);
    const std::string strCode = std::string("return ") + pszArgs;
    EXPECT_EQ(luaL_loadstring(L, strCode.c_str()), 0) << pszArgs;
    lua_call(L, 0, LUA_MULTRET);
    const int nArgs = lua_gettop(L) - 1;
    std::vector<std::string> out;
    if (lua_pcall(L, nArgs, LUA_MULTRET, 0) != 0) {
        out.push_back(std::string("<error> ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : ""));
        lua_close(L);
        return out;
    }
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (lua_isboolean(L, i))
            out.push_back(lua_toboolean(L, i) ? "true" : "false");
        else if (lua_type(L, i) == LUA_TNUMBER || lua_type(L, i) == LUA_TSTRING)
            out.push_back(lua_tostring(L, i));
        else
            out.push_back(lua_istable(L, i) ? "<table>" : "<other>");
    }
    lua_close(L);
    return out;
}
