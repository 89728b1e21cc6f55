#include "Src/Game/Script/MapPing.h"

namespace
{
IMapPings* g_pMapPings = nullptr;
}  // namespace

IMapPings& IMapPings::Get()
{
    static IMapPings s_Neutral;
    return g_pMapPings ? *g_pMapPings : s_Neutral;
}

void IMapPings::SetCurrent(IMapPings* pPings)
{
    g_pMapPings = pPings;
}

void IMapPings::StartPing(CWorldObject*, const CQSID&, bool)
{
}

void StartMapPing(CWorldObject* pOwner, const CQSID& sidKind, bool bRemoveOwner)
{
    IMapPings::Get().StartPing(pOwner, sidKind, bRemoveOwner);
}
