/*
 * Turns a script value into a live Actor: the handle is read from a number or from a table,
 * checked against the 32-bit range, then looked up by id and cast.
 */
#include "Src/Game/Script/LuaToActor.h"

#include <cmath>
#include <cstdint>

#include <lua.hpp>

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "library/foundation/CQObjectIDTable.h"

Actor* LuaToActor(lua_State* pState, int iIndex)
{
    if (!pState)
        return nullptr;
    if (iIndex < 0)
        iIndex = lua_gettop(pState) + iIndex + 1;
    if (iIndex <= 0 || lua_isnoneornil(pState, iIndex))
        return nullptr;
    double dHandle = 0.0;
    if (lua_istable(pState, iIndex))
    {
        lua_getfield(pState, iIndex, "h");
        dHandle = lua_isnumber(pState, -1) ? lua_tonumber(pState, -1) : 0.0;
        lua_pop(pState, 1);
    }
    else if (lua_isnumber(pState, iIndex))
        dHandle = lua_tonumber(pState, iIndex);
    // Toward zero; a value outside the 32-bit handles names nothing.
    dHandle = std::trunc(dHandle);
    // Written as a negated range so that NaN, which fails both comparisons, is refused before the
    // cast.
    if (!(dHandle >= 1.0 && dHandle <= 4294967295.0))
        return nullptr;
    return CastToActor(FindObjectByID(static_cast<uint32_t>(dHandle)));
}
