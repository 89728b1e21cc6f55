// The target function of the script module "actors": SetPrimaryTarget
// (point or nil, handle) sets the attack target record that the fight
// state reads.
#include <lua.hpp>

#include "Src/Game/Actor.h"
#include "Src/Game/ActorStates.h"
#include "Src/Game/LuaController.h"
#include "Src/Game/LuaToActor.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/script/TScriptReg.h"

namespace
{
int ScriptSetPrimaryTarget(lua_State* L)
{
    Actor* pActor = LuaToActor(L, 1);
    if (!pActor)
        return 0;
    const uint32_t h = lua_gettop(L) >= 3 ? ReadScriptHandle(L, 3) : 0u;
    Vec3 kPoint{};
    if (lua_isnoneornil(L, 2)) {
        CWorldObject* pObject = h ? CWorldObject::DynamicCast(FindObjectByID(h)) : nullptr;
        if (!pObject) {
            SetActorTargetRecord(nullptr, *pActor);
            return 0;
        }
        pObject->GetPos(kPoint);
    } else {
        kPoint = ReadScriptPoint3(L, 2);
    }
    lua_settop(L, 0);
    const CTarget kTarget(h, kPoint, TFixp{}, TFixp{});
    SetActorTargetRecord(&kTarget, *pActor);
    return 0;
}
}  // namespace

const TScriptRegistrar s_RegSetPrimaryTarget({"actors", "SetPrimaryTarget", "Actor", &ScriptSetPrimaryTarget, nullptr});
