#pragma once
// CCallMapLuaDamageMonitor: hands its owner's damage done and taken to the
// map script ("onDamageDone", "onDamageTaken") through the owner's program
// controller; with "ignore_damage" it also cancels every hit the owner
// takes.
#include "Src/Game/Weapons/DamageMonitor.h"

class CCallMapLuaDamageMonitor : public CDamageMonitor
{
    QCLASS_DECLARE(CCallMapLuaDamageMonitor)

public:
    CCallMapLuaDamageMonitor() = default;
    ~CCallMapLuaDamageMonitor() override = default;

    // Reads "ignore_damage" (char) of its parameters.
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void ModifyDamage(Actor* pAttacker, TFixp& xAmount, TDamageInfo& kDamage) override;
    void OnDamageDone(Actor* pVictim, TFixp xAmount, TDamageInfo& kDamage) override;
    void OnDamageTaken(Actor* pAttacker, TFixp xAmount, TDamageInfo& kDamage) override;

    bool IgnoresDamage() const { return m_bIgnoreDamage; }

private:
    void Call(const char* pszFunction, const char* pszHandleKey, Actor* pOther, TFixp xAmount);

    bool m_bIgnoreDamage = false;
};
