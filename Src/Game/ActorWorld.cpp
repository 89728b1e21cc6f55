/*
 * Gives access to the current actor world, or a neutral default when none is set.
 */
#include "Src/Game/ActorWorld.h"

namespace
{
IActorWorld* g_pCurrent = nullptr;
}  // namespace

IActorWorld& IActorWorld::Get()
{
    static IActorWorld s_Neutral;
    return g_pCurrent ? *g_pCurrent : s_Neutral;
}

void IActorWorld::SetCurrent(IActorWorld* pWorld)
{
    g_pCurrent = pWorld;
}
