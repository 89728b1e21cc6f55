#pragma once
// What the actor's impacts and footsteps hand to the presentation: whether
// the actor is drawn this frame, the impact object itself, blood drops,
// footprints, footstep sounds and dust, and the pushes of a hit on its
// physics. The default makes impact objects as asynchronous game objects
// ended by their animation, pushes through the physics layer when the actor
// has physics, and shows nothing else until the effects subsystem does.
#include <cstdint>

#include "library/foundation/CQSID.h"
#include "library/foundation/FixpVector.h"

class Actor;
class NiAVObject;

class IImpactWorld
{
public:
    virtual ~IImpactWorld() = default;
    virtual bool IsDrawn(Actor& kActor) = 0;
    // The new object's handle, 0 when none was made.
    virtual uint32_t CreateImpactObject(Actor& kActor, const CQSID& sidEffect, const Vec3& kPos, const Vec3& kDir) = 0;
    virtual void AddBloodDrop(Actor& kActor, const CQSID& sidDecal, const Vec3& kPos, float fHeading) = 0;
    virtual void ApplyDestructionHit(Actor& kActor, const Vec3& kDir, NiAVObject* pNode, TFixp xStrength) = 0;
    virtual void ApplyExplosion(Actor& kActor, const Vec3& kDir) = 0;
    virtual void ApplyHitImpulse(Actor& kActor, const Vec3& kDir, TFixp xStrength) = 0;
    virtual void OnFootprint(Actor& kActor, int iFoot, const Vec3& kPos, float fHeading) = 0;
    virtual void OnFootstepSound(Actor& kActor, int iFoot) = 0;
    virtual void OnFootDust(Actor& kActor, int iFoot, const Vec3& kPos) = 0;

    static IImpactWorld& Get();
    static void SetCurrent(IImpactWorld* pWorld);
};
