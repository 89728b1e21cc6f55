/*
 * Forwards requests to start or stop reactions to the object from IReactions::Get(). The
 * interface's own versions do nothing and return null, so callers must expect null.
 */
#include "Src/Game/Actors/Reactions.h"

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
