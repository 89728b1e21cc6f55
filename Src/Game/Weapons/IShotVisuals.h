#pragma once
// IShotVisuals: what the weapons' shots show and nothing reads back: tracers,
// instant-shot segments and muzzle flashes by the name of their description.
// Without an installed sink they go nowhere; the game's presentation
// installs the batched shot effects (the instance manager the game database
// makes).
#include "library/foundation/FixpVector.h"
#include "library/foundation/TInstalled.h"

class CQSID;
class NiAVObject;

class IShotVisuals : public TInstalled<IShotVisuals>
{
public:
    virtual ~IShotVisuals() = default;
    // The owner is the firing object, compared by identity only.
    virtual void QueueTrace(const CQSID& sidDesc, const Vec3& kStart, const Vec3& kEnd, TFixp xDuration,
                            const void* pOwner);
    virtual void AddMuzzleFlash(const CQSID& sidDesc, NiAVObject* pkNode, TFixp xDuration, const void* pOwner);
    virtual void AddInstantShot(const CQSID& sidDesc, const void* pOwner, const Vec3& kStart, const Vec3& kEnd);
    // The owner's instances of the description go (the weapon left it).
    virtual void RemoveInstance(const CQSID& sidDesc, const void* pOwner);

    // The installed sink; one that shows nothing when none is installed.
};
