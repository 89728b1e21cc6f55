/*
 * Hands the turret's fight state to scripts: the function resolves the actor, borrows its existing
 * controller and runs the state's start, and a static registrar publishes it.
 */
#include "Src/Game/Buildings/Turret.h"

#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/script/TScriptReg.h"

namespace
{
// actors.Turret.Fight(turret) -> the fight state's results; nothing for
// anything but a turret with a program controller.
int ScriptTurretFight(lua_State* L)
{
    Turret* pTurret = Turret::DynamicCast(LuaToActor(L, 1));
    CLuaController* c = pTurret ? pTurret->GetLuaController(false) : nullptr;
    CFightAS* pFight = c ? static_cast<CFightAS*>(c->GetState(&CFightAS::s_ClassRecord)) : nullptr;
    if (!pFight)
        return 0;
    // The controller works on the caller's Lua state just for the length of Start; the saved
    // pointer goes back afterwards, so an outer call finds its own state again.
    lua_State* pOld = c->m_pCallState;
    c->m_pCallState = L;
    const int iResults = pFight->Start(c, false);
    c->m_pCallState = pOld;
    return iResults;
}
}  // namespace

QCLASS_REGISTER(Turret, Building)
const TScriptRegistrar s_TurretFight({"actors", "Fight", Turret::s_ClassRecord.m_pszName, &ScriptTurretFight, nullptr});
