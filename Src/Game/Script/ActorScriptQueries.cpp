// The queries of the script module "actors" that the default unit programs
// use: where the actor is, how far it sees, the nearest listed enemy and its
// attack target.
#include <lua.hpp>

#include "Src/Common/Map/MapUtilities.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Script/ActorScriptFunctions.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace ActorScriptQueries
{
// ScriptFindNearestEnemy returns nothing when the centre's x equals this value exactly; y and z
// are not looked at.
const TFixp kQueryMax = FixpFromBits(0x7F7FFFFFu);

// Tests the type rather than convertibility, so a numeric string such as "5" gives xDefault, as do
// nil and a missing argument.
TFixp QueryNumberOr(lua_State* L, int i, TFixp xDefault)
{
    return lua_type(L, i) == LUA_TNUMBER ? FixpFromDouble(lua_tonumber(L, i)) : xDefault;
}

Vec3 QueryPositionOf(CWorldObject& kObject)
{
    Vec3 p{};
    kObject.GetPos(p);
    return p;
}

int ScriptGetPos(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (!pActor)
        return 0;
    const Vec3 p = QueryPositionOf(*pActor);
    xpoint3(p.x, p.y, p.z).ToLua(L);
    return 1;
}

int ScriptGetSight(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (!pActor)
        return 0;
    fixp kSight;
    // GetVar's result decides whether kSight is read at all: a stored 0 stays 0, and 1000 applies
    // only when the call returns false.
    const TFixp xSight = pActor->GetVar(CQSID("sight", true), kSight) ? kSight.m_xValue : FixpFromInt(1000);
    lua_pushnumber(L, FloatOfFixp(xSight));
    return 1;
}

int ScriptFindNearestEnemy(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    CTargetList* pList = pActor ? pActor->GetTargetList(false) : nullptr;
    if (!pList)
        return 0;
    const Vec3 kCentre = ReadScriptPoint3(L, 2);
    if (kCentre.x == kQueryMax)
        return 0;
    TFixp xDistance{};
    Actor* pEnemy = FindNearestListedEnemy(*pList, kCentre, xDistance, QueryNumberOr(L, 3, g_fixpZero),
                                           QueryNumberOr(L, 4, g_fixpZero));
    if (!pEnemy)
        return 0;
    PushActorTable(L, pEnemy);
    // Pushed after the actor because results reach the script in push order: enemy first, distance
    // second.
    lua_pushnumber(L, FloatOfFixp(xDistance));
    return 2;
}

// A given point is used as it stands, and the handle is stored beside it without looking the
// object up. With a nil point the object's present position is taken, so (actor, nil, h) aims at
// where h is now.
int ScriptSetPrimaryTarget(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (!pActor)
        return 0;
    const uint32_t h = lua_gettop(L) >= 3 ? ReadScriptHandle(L, 3) : 0u;
    Vec3 kPoint{};
    if (lua_isnoneornil(L, 2)) {
        CWorldObject* pObject = h ? CWorldObject::DynamicCast(FindObjectByID(h)) : nullptr;
        // Handle 0, a handle that finds nothing and an object that fails the cast all clear the
        // target.
        if (!pObject) {
            SetActorTargetRecord(nullptr, *pActor);
            return 0;
        }
        kPoint = QueryPositionOf(*pObject);
    } else {
        kPoint = ReadScriptPoint3(L, 2);
    }
    // Must follow the reads of point and handle, since it empties the stack.
    lua_settop(L, 0);
    const CTarget kTarget(h, kPoint, g_fixpZero, g_fixpZero);
    SetActorTargetRecord(&kTarget, *pActor);
    return 0;
}

}  // namespace ActorScriptQueries
