#pragma once
// Runs a piece of script in the game interface's "ui" environment.
#include <string>

#include <lua.hpp>

#include "Src/Game/UI/CGameUI.h"
#include "library/shell/CQUI.h"
#include "library/ui/UIElements.h"

// The interface's state with the script's iResults results on its stack;
// null without an interface or on a script error (nothing left then).
inline lua_State* CallUILua(CGameUI* pUI, const std::string& strCode, int iResults)
{
    lua_State* L = pUI ? pUI->GetLuaState() : nullptr;
    if (!L || luaL_loadbuffer(L, strCode.data(), strCode.size(), "=test") != 0)
        return nullptr;
    lua_getglobal(L, "ui");
    lua_setfenv(L, -2);
    if (lua_pcall(L, 0, iResults, 0) != 0) {
        lua_pop(L, 1);
        return nullptr;
    }
    return L;
}

// False without an interface or on a script error.
inline bool RunUILua(CGameUI* pUI, const std::string& strCode)
{
    return CallUILua(pUI, strCode, 0) != nullptr;
}

// The rectangle of the element the script path names.
inline bool UIElementRect(CGameUI* pUI, const std::string& strPath, uipanel::TRect& rkRect)
{
    lua_State* L = CallUILua(pUI, "return " + strPath, 1);
    if (!L)
        return false;
    uipanel* pElement = CQUI::ElementFromLua(L, -1);
    lua_pop(L, 1);
    if (!pElement)
        return false;
    rkRect = pElement->GetRect();
    return true;
}

// Whether the element the script path names is hidden (false on an error).
inline bool UIElementHidden(CGameUI* pUI, const std::string& strPath)
{
    lua_State* L = CallUILua(pUI, "return " + strPath + ":IsHidden()", 1);
    if (!L)
        return false;
    const bool bHidden = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return bHidden;
}
