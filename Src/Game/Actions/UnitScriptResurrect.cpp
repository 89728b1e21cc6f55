// actors.Unit.ResurectCommander (actor, dead commander): a new "Commander"
// stands where the dead one lay, for the actor's faction, and carries on its
// experience ("commander_xp").
#include <lua.h>

#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
CQSID ResurrectKey(const char* pszName)
{
    return CQSID(pszName, true);
}

int ScriptUnitResurectCommander(lua_State* L)
{
    Unit* pUnit = CastToUnit(LuaToActor(L, 1));
    Actor* pDead = pUnit ? LuaToActor(L, 2) : nullptr;
    if (!pDead)
        return 0;
    const CQSID sidXP = ResurrectKey("commander_xp");
    fixp kXP;
    const TFixp xXP = pDead->GetVar(sidXP, kXP) ? kXP.m_xValue : TFixp{};
    const Vec3 kAt = pDead->GetPosition();
    // The actor may be the dead commander itself.
    const int iFaction = pUnit->GetFaction();
    DestroyMapObject(pDead);
    CMapObject* pMade = CMapObject::Create(ResurrectKey("Commander"), kAt, iFaction, nullptr, "", nullptr, 0);
    if (pMade)
        pMade->SetVar(sidXP, fixp(xXP));
    return 0;
}
}  // namespace

const TScriptRegistrar s_UnitResurectCommander({"actors", "ResurectCommander", "Unit",
                                                &ScriptUnitResurectCommander, nullptr});
