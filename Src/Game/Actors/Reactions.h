#pragma once
// Reactions: the short visible answer of a world object to something that
// happened to it (hit, healed, buffed, spawned), as the object's definition
// describes it under "reacts". The logic starts and stops them by id
// through the installed IReactions; CReactController plays them. By
// default none is played.
#include "library/foundation/TFixp.h"
#include "library/foundation/TInstalled.h"

class CQSID;
class CReactController;
class CWorldObject;

class IReactions : public TInstalled<IReactions>
{
public:
    virtual ~IReactions() = default;

    virtual CReactController* CreateReact(CWorldObject* pObject, const CQSID& sidId, TFixp xDuration, bool bRenew);
    virtual void StopReact(CWorldObject* pObject, const CQSID& sidId);
};

// The object's reaction of that id started (or restarted); null when its
// definition has no such reaction.
CReactController* CreateReact(CWorldObject* pObject, const CQSID& sidId, TFixp xDuration, bool bRenew);
void StopReact(CWorldObject* pObject, const CQSID& sidId);
