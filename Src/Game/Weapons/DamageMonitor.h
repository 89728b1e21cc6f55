#pragma once
// CDamageMonitor: a controller through which rules and scripts watch and
// change the damage its owner takes and deals. TakeDamage asks every
// monitor of the victim to modify the amount, then tells the attacker's
// monitors what was done and the victim's what was taken. The base does
// nothing; kinds override what they need.
#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/TFixp.h"

class Actor;
class TDamageInfo;

class CDamageMonitor : public CWorldObject::CController
{
    QCLASS_DECLARE(CDamageMonitor)

public:
    CDamageMonitor() = default;
    ~CDamageMonitor() override = default;

    virtual void ModifyDamage(Actor* pAttacker, TFixp& xAmount, TDamageInfo& kDamage);
    virtual void OnDamageDone(Actor* pVictim, TFixp xAmount, TDamageInfo& kDamage);
    virtual void OnDamageTaken(Actor* pAttacker, TFixp xAmount, TDamageInfo& kDamage);
};
