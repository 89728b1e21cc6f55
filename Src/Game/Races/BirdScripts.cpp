// The birds' functions of the script module "actors": the decision step of
// a bird's program, its exit point, its walk on the ground and the choice of
// its flight animation. Each takes the bird first and returns nothing
// without one.
#include <lua.hpp>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Game/Actors/ActorSpecialStates.h"
#include "Src/Game/Races/Bird.h"
#include "Src/Game/Races/BirdsFlock.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
const char* const kBirdScriptsTag = "Src/Game/BirdScripts.cpp";

// Null when the first argument is no actor or an actor of another kind; the functions below then
// return no values.
Bird* BirdArgument(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    return pActor ? Bird::DynamicCast(pActor) : nullptr;
}

// Always one value, so the result count holds.
void PushBirdPoint(lua_State* L, const Vec3& p)
{
    if (!xpoint3(p.x, p.y, p.z).ToLua(L))
        lua_pushnil(L);
}

// Takes one decision step, then starts the bird state for the duration it gave. The step has
// already taken effect even when there is no controller or state and nothing is returned.
int ScriptBirdProcess(lua_State* L)
{
    Bird* pBird = BirdArgument(L);
    if (!pBird)
        return 0;
    const TFixp xDuration = pBird->Process();
    CLuaController* c = pBird->GetLuaController(false);
    auto* pState = c ? static_cast<CBirdAS*>(c->GetState(&CBirdAS::s_ClassRecord)) : nullptr;
    if (!pState)
        return 0;
    lua_State* pOld = c->m_pCallState;
    // The controller works on the calling Lua state while Start runs. The previous one is put back
    // afterwards, so an outer call finds its own again.
    c->m_pCallState = L;
    const int n = pState->Start(c, pBird->GetHandle(), xDuration);
    c->m_pCallState = pOld;
    return n;
}

// Returns the flock point plus the bird's offset, the same place that FollowFlock steers to.
int ScriptBirdGetExitPoint(lua_State* L)
{
    Bird* pBird = BirdArgument(L);
    CBirdsFlock* pFlock = pBird ? pBird->GetBirdsFlock() : nullptr;
    if (!pFlock)
        return 0;
    PushBirdPoint(L, Vec3Add(pFlock->GetFlockPoint(), pBird->GetBirdOffset()));
    return 1;
}

// Returns one value or three: a pause, and for a flock with the walk flag also a target and a
// walking time. A bird that is not landed gets nothing, so scripts must allow for missing results.
int ScriptBirdGetGroundPattern(lua_State* L)
{
    Bird* pBird = BirdArgument(L);
    if (!pBird || pBird->GetState() != Bird::BIRD_LANDED)
        return 0;
    BaseMap* pMap = pBird->GetMap();
    const TFixp xDelay = BoidRandomRange(pMap, FixpFromDouble(0.5), FixpFromDouble(2.0), kBirdScriptsTag, __LINE__);
    lua_pushnumber(L, FixpToDouble(xDelay));
    CBirdsFlock* pFlock = pBird->GetBirdsFlock();
    if (!pFlock || !(pFlock->GetFlags() & CBirdsFlock::FLOCK_WALK))
        return 1;
    const Vec3 p = pBird->GetPosition();
    // The target lies up to 200 to either side on both axes: from (1000, 500) it falls within 800
    // to 1200 and 300 to 700, before it is clamped to the map.
    const TFixp dx = BoidRandomRange(pMap, FixpFromInt(-200), FixpFromInt(200), kBirdScriptsTag, __LINE__);
    const TFixp dy = BoidRandomRange(pMap, FixpFromInt(-200), FixpFromInt(200), kBirdScriptsTag, __LINE__);
    Vec3 kTarget{p.x + dx, p.y + dy, TFixp{}};
    if (pMap) {
        // The height of the unclamped point, then the point into the map.
        kTarget.z = pMap->GetGroundHeightExact(kTarget.x, kTarget.y);
        MapClampPoint(*pMap, kTarget);
    }
    const TFixp xWalk = BoidRandomRange(pMap, FixpFromDouble(0.5), FixpFromDouble(2.0), kBirdScriptsTag, __LINE__);
    PushBirdPoint(L, kTarget);
    lua_pushnumber(L, FixpToDouble(xWalk));
    return 3;
}

// Returns a number for the flight animation: 1 or 2 at random in flight, 2 while landing from
// higher up, 3 when low and 5 on the ground. Other states return nothing.
int ScriptBirdGetFlyTemplate(lua_State* L)
{
    Bird* pBird = BirdArgument(L);
    if (!pBird)
        return 0;
    int iTemplate = 0;
    switch (pBird->GetState()) {
    case Bird::BIRD_FLYING: {
        BaseMap* pMap = pBird->GetMap();
        // Without a map there is no generator to draw from, and the 0 used instead leads to
        // template 1.
        const uint32_t n = pMap ? pMap->GetRandom(kBirdScriptsTag, __LINE__) : 0u;
        iTemplate = 1 + static_cast<int>(n % 2u);
        break;
    }
    case Bird::BIRD_LANDING:
        iTemplate = pBird->IsLow() ? 3 : 2;
        break;
    case Bird::BIRD_LANDED:
        iTemplate = 5;
        break;
    default:
        return 0;
    }
    lua_pushnumber(L, iTemplate);
    return 1;
}
}  // namespace

const TScriptRegistrar s_BirdProcess({"actors", "Process", "Bird", &ScriptBirdProcess, nullptr});
const TScriptRegistrar s_BirdGetExitPoint({"actors", "GetExitPoint", "Bird", &ScriptBirdGetExitPoint, nullptr});
const TScriptRegistrar s_BirdGetGroundPattern({"actors", "GetGroundPattern", "Bird", &ScriptBirdGetGroundPattern,
                                               nullptr});
const TScriptRegistrar s_BirdGetFlyTemplate({"actors", "GetFlyTemplate", "Bird", &ScriptBirdGetFlyTemplate,
                                             nullptr});
