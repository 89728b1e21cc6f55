#include "Src/Game/Actors/Reactions.h"

namespace
{
IReactions* g_pCurrentReactions = nullptr;
}  // namespace

IReactions& IReactions::Get()
{
    static IReactions s_Neutral;
    return g_pCurrentReactions ? *g_pCurrentReactions : s_Neutral;
}

void IReactions::SetCurrent(IReactions* pReactions)
{
    g_pCurrentReactions = pReactions;
}

CReactController* IReactions::CreateReact(CWorldObject*, const CQSID&, TFixp, bool)
{
    return nullptr;
}

void IReactions::StopReact(CWorldObject*, const CQSID&) {}

CReactController* CreateReact(CWorldObject* pObject, const CQSID& sidId, TFixp xDuration, bool bRenew)
{
    return IReactions::Get().CreateReact(pObject, sidId, xDuration, bRenew);
}

void StopReact(CWorldObject* pObject, const CQSID& sidId)
{
    IReactions::Get().StopReact(pObject, sidId);
}
