/*
 * Supplies empty default hooks that leave the amount passed by reference unchanged, and registers
 * the class.
 */
#include "Src/Game/Weapons/DamageMonitor.h"

void CDamageMonitor::ModifyDamage(Actor*, TFixp&, TDamageInfo&) {}

void CDamageMonitor::OnDamageDone(Actor*, TFixp, TDamageInfo&) {}

void CDamageMonitor::OnDamageTaken(Actor*, TFixp, TDamageInfo&) {}

QCLASS_REGISTER(CDamageMonitor, CWorldObject::CController)
