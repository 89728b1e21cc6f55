/*
 * Forwards ping requests to the installed pings; the default implementation ignores them.
 */
#include "Src/Game/Script/MapPing.h"

void IMapPings::StartPing(CWorldObject*, const CQSID&, bool)
{
}

void StartMapPing(CWorldObject* pOwner, const CQSID& sidKind, bool bRemoveOwner)
{
    IMapPings::Get().StartPing(pOwner, sidKind, bRemoveOwner);
}
