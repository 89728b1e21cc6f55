#pragma once
// What the actor code asks of an actor's aiming controller: its aim entries
// and their targets. The aiming controller implements IAimingTargets; the
// actor finds it among its controllers (FindAimingTargets, ActorUtilities.h).
class CTarget;

class IAimingTargets
{
public:
    virtual ~IAimingTargets() = default;
    virtual int GetAimEntryCount() = 0;
    virtual void SetAimEntryTarget(int iEntry, const CTarget& kTarget) = 0;
};
