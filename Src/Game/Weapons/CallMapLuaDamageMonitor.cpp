/*
 * Passes the hits its owner deals and takes to the map's script as a variable list, and can cancel
 * incoming damage. Attach settles that switch once, and both hit callbacks go through Call, which
 * builds the list and hands it to IActorWorld.
 */
#include "Src/Game/Weapons/CallMapLuaDamageMonitor.h"

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

bool CCallMapLuaDamageMonitor::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    // The base attaches first, since the switch is then read through the monitor's own GetVar and
    // not from pParams; a missing entry leaves damage untouched.
    if (!CDamageMonitor::Attach(pOwner, pParams))
        return false;
    char_ kIgnore;
    m_bIgnoreDamage = GetVar(CQSID("ignore_damage", true), kIgnore) && kIgnore.m_cValue != 0;
    return true;
}

void CCallMapLuaDamageMonitor::ModifyDamage(Actor*, TFixp& xAmount, TDamageInfo&)
{
    if (m_bIgnoreDamage)
        xAmount = TFixp{};
}

void CCallMapLuaDamageMonitor::Call(const char* pszFunction, const char* pszHandleKey, Actor* pOther, TFixp xAmount)
{
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    if (!IsActive() || !pOwner || pOwner->IsDead())
        return;
    CQVarList* pList = new CQVarList;
    pList->AddRef();
    pList->SetVar(CQSID("damage", true), fixp(xAmount));
    // A hit without another actor leaves the handle key out, so the script must cope with its
    // absence.
    if (pOther)
        pList->SetVar(CQSID(pszHandleKey, true), int_(static_cast<int32_t>(pOther->CMapObject::GetHandle())));
    pList->SetVar(CQSID("func", true), str(CQString(pszFunction)));
    IActorWorld::Get().CallMapLua(*pOwner, *pList);
    pList->Release();
}

void CCallMapLuaDamageMonitor::OnDamageDone(Actor* pVictim, TFixp xAmount, TDamageInfo&)
{
    Call("onDamageDone", "h_victim", pVictim, xAmount);
}

void CCallMapLuaDamageMonitor::OnDamageTaken(Actor* pAttacker, TFixp xAmount, TDamageInfo&)
{
    Call("onDamageTaken", "h_attacker", pAttacker, xAmount);
}

QCLASS_REGISTER(CCallMapLuaDamageMonitor, CDamageMonitor)
