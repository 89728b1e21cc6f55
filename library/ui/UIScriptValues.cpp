/*
 * Converts between Lua values and plain C++ arrays for the element functions. Integers come from a
 * table or a vector userdata and go back as a new table, while colours pass through colora both
 * ways. The readers answer false for a value they can't use and leave the fallback to the caller.
 */
#include "library/ui/UIScriptValues.h"

#include <lua.hpp>

#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQVectorVariants.h"

bool ReadIntsFromLua(lua_State* L, int iIndex, int32_t* piOut, int n)
{
    // A relative index would shift with the pushes below, so it is made absolute: -1 with five
    // values on the stack becomes 5. Pseudo-indices stay as they are.
    if (iIndex < 0 && iIndex > LUA_REGISTRYINDEX)
        iIndex = lua_gettop(L) + iIndex + 1;
    if (lua_istable(L, iIndex))
    {
        for (int i = 0; i < n; ++i)
        {
            lua_pushinteger(L, i + 1);
            lua_gettable(L, iIndex);   // copied template tables fall back to theirs
            if (!lua_isnumber(L, -1))
            {
                lua_pop(L, 1);
                return false;
            }
            piOut[i] = int32_t(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        return true;
    }
    if (lua_type(L, iIndex) != LUA_TUSERDATA)
        return false;
    // Vector userdata is accepted for two or four components only; any other n needs a table.
    if (n == 2)
    {
        int2 v;
        if (!VariantFromLua(v, L, iIndex))
            return false;
        piOut[0] = v.m_aiValues[0], piOut[1] = v.m_aiValues[1];
        return true;
    }
    if (n == 4)
    {
        int4 v;
        if (!VariantFromLua(v, L, iIndex))
            return false;
        for (int i = 0; i < 4; ++i)
            piOut[i] = v.m_aiValues[i];
        return true;
    }
    return false;
}

void PushIntsToLua(lua_State* L, const int32_t* piValues, int n)
{
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i)
    {
        lua_pushinteger(L, piValues[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

bool ReadColorFromLua(lua_State* L, int iIndex, float* pfOut)
{
    if (!lua_istable(L, iIndex) && lua_type(L, iIndex) != LUA_TUSERDATA)
        return false;
    // Read into a local first, so pfOut is untouched on failure and a caller's default colour
    // survives.
    colora value;
    if (!VariantFromLua(value, L, iIndex))
        return false;
    for (int i = 0; i < 4; ++i)
        pfOut[i] = value.m_afValues[i];
    return true;
}

void PushColorToLua(lua_State* L, const float* pfColor)
{
    colora value;
    for (int i = 0; i < 4; ++i)
        value.m_afValues[i] = pfColor[i];
    if (!VariantToLua(value, L))
        lua_pushnil(L);
}

void ColorFromARGB(uint32_t uColor, float* pfOut)
{
    // For example 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128 / 255, about 0.5.
    pfOut[0] = float((uColor >> 16) & 0xFF) / 255.0f;
    pfOut[1] = float((uColor >> 8) & 0xFF) / 255.0f;
    pfOut[2] = float(uColor & 0xFF) / 255.0f;
    pfOut[3] = float((uColor >> 24) & 0xFF) / 255.0f;
}
