#pragma once
// What the actor code asks of an actor's aiming controller: its aim entries
// and their targets. The aiming controller implements IAimingTargets; the
// actor finds it among its controllers.
#include <cstdint>

class CTarget;
class CWorldObject;

class IAimingTargets
{
public:
    virtual ~IAimingTargets() = default;
    virtual int GetAimEntryCount() = 0;
    virtual void SetAimEntryTarget(int iEntry, const CTarget& kTarget) = 0;
};

// The first controller of the object, in list order, that is an aiming
// controller; null without one.
IAimingTargets* FindAimingTargets(CWorldObject& kObject);
// Every aim entry of the object's aiming controller gets the target record
// {hTarget, point (0, 0, 0), ranges 0}; false without a controller.
bool AimEveryEntryAt(CWorldObject& kObject, uint32_t hTarget);
