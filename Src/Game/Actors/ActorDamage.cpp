// The actor's damage and death: TakeDamage in its fixed order of steps,
// then Die, OnDeath and FinishDeath.
#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Actors/AlertController.h"
#include "Src/Game/Actors/DelayedDeathController.h"
#include "Src/Game/Actors/FactionView.h"
#include "Src/Game/Actors/Mob.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Actors/UnitNotifications.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "Src/Game/Weapons/DamageMonitor.h"
#include "engine/scene/collision/CQBroadphaseCollider.h"
#include "engine/scene/collision/CQBroadphaseShape.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
CQSID DmgKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// A variable that is missing reads the same as one holding 0: the flag is off.
bool CharSet(Actor& kActor, const char* pszName)
{
    char_ kValue;
    return kActor.GetVar(DmgKey(pszName), kValue) && kValue.m_cValue != 0;
}

// Leaves out untouched when the variable is missing, so the caller must set it beforehand.
bool IntVar(Actor& kActor, const char* pszName, int& out)
{
    int_ kValue;
    if (!kActor.GetVar(DmgKey(pszName), kValue))
        return false;
    out = kValue.m_iValue;
    return true;
}

// Null for a null object or one without a definition, so callers test the result. The totals sit
// in the definition, not in the actor.
CObjectDef::TTotals* TotalsOf(CWorldObject* pObject)
{
    CObjectDef* pDef = pObject ? pObject->GetDefinition() : nullptr;
    return pDef ? &pDef->m_kTotals : nullptr;
}

// Removed controllers can still be in the list, only flagged, so the flag is tested before an
// entry is cast and called.
template <class F>
void ForEachMonitor(Actor& kActor, F&& fn)
{
    for (const CWorldObject::TControllerEntry& kEntry : kActor.GetControllers())
        if (!kEntry.m_bRemoved)
            if (CDamageMonitor* pMonitor = CDamageMonitor::DynamicCast(kEntry.m_pController))
                fn(*pMonitor);
}

// The "pvp" points the victim's kind is worth; 0 for none.
int PvPPoints(Actor& kVictim)
{
    IActorWorld& kWorld = IActorWorld::Get();
    int iValue = 0;
    if (Unit::DynamicCast(&kVictim)) {
        // The officer test comes first, so a unit with both variables set is worth only the
        // "killedofficer" points.
        if (IntVar(kVictim, "officer", iValue) && iValue != 0)
            return kWorld.GetPvPPoints("killedofficer");
        if (IntVar(kVictim, "commander", iValue) && iValue != 0)
            return kWorld.GetPvPPoints("killedlord");
    }
    // Buildings ("tier1destr", "tier2destr") arrive with their class.
    return 0;
}
}  // namespace

// Returns false only when the hull has been brought to zero, even if the actor was already dead or
// cannot die; every earlier way out, such as a null pDamage, a dodge, an absorbed hit or a
// survived one, returns true. The steps run from refusals (not targetable, invulnerable, elusion)
// through the modifiers and armour to the monitors, the credit for the attacker and finally the
// hull. Each step works on the f left by the one before, so moving one changes the result.
bool Actor::TakeDamage(TDamageInfo* pDamage)
{
    if (!pDamage)
        return true;
    TDamageInfo& D = *pDamage;
    // Held for the call: monitors and reflections may hand it on.
    D.AddRef();
    // Gives back the reference on every return below. It is declared right after AddRef, so it is
    // destroyed after all the later locals and D stays valid for them.
    struct TRelease
    {
        TDamageInfo& m_kDamage;
        ~TRelease() { m_kDamage.Release(); }
    } kRelease{D};

    IActorWorld& kWorld = IActorWorld::Get();
    Actor* A = D.GetAttacker();
    const TFixp xNow = Now();
    // Reported before any refusal, so a hit on an invulnerable or dodging actor is still
    // announced.
    if (D.m_fAmount != TFixp{})
        kWorld.OnUnitDamaged(*this, A);
    // Comes before GetFinalDamage is read, so whatever the shields change in D counts for this
    // hit.
    kWorld.ApplyShields(*this, D);
    if (D.m_bReflected && A)
        CreateReact(A, CQSID("damage_transfer", true), TFixp{}, false);
    if (!IsTargetable())
        return true;
    if (CharSet(*this, "invulnerable")) {
        if (Mob::DynamicCast(this))
            ShowFloatingText("flt.Invulnerable");
        return true;
    }
    if (A) {
        // Elusion is a chance in percent, and it counts only when the attacker is closer than the
        // victim's own range while the attacker's range is above 500. With a range of 300 against
        // 800 at distance 250, an elusion of 30 dodges on a roll of 12 and is hit on a roll of 45.
        const TFixp xElusion = GetVarOrDefault(this, TFixp{}, "elusion");
        if (xElusion > TFixp{}) {
            const TFixp xOwnRange = GetVarOrDefault(this, TFixp{}, "range");
            const TFixp xTheirRange = GetVarOrDefault(A, TFixp{}, "range");
            Vec3 kMine{}, kTheirs{};
            GetCenter(kMine);
            A->GetCenter(kTheirs);
            const TFixp xDistance = Vec3Length(Vec3Sub(kMine, kTheirs));
            if (xDistance < xOwnRange && xTheirRange > FixpFromInt(500)) {
                // Drawn only after both range tests have passed. Drawing it earlier would use up
                // rolls for hits that cannot be dodged.
                const TFixp xRoll =
                    TDamageInfo::RandomRange(m_pMap, TFixp{}, FixpFromInt(100), "Src/Game/ActorDamage.cpp", __LINE__);
                if (xElusion > xRoll) {
                    ShowFloatingText("I_B1H.name");
                    return true;
                }
            }
        }
    }
    // Tests the raw amount, so the attacker is remembered even if a monitor later cancels the hit.
    // A dodged hit never gets here.
    if (D.m_fAmount > TFixp{} && A && A->IsTargetable())
        RememberAttacker(A, FixpFromInt(500), FixpFromInt(2000), FixpFromInt(5));
    if (A)
        A->OnDamageDealt(this, D);
    // Read after the shields and OnDamageDealt have had D. Zero ends the hit here, because the
    // minimum of 1 further down would otherwise turn a harmless hit into a harmful one.
    TFixp f = D.GetFinalDamage();
    if (f == TFixp{})
        return true;
    fixp kTakenMod;
    // A percentage: 80 turns 50 into 40. A modifier of 0 does not cancel the hit, since the
    // minimum below lifts the result to 1 again.
    if (GetVar(DmgKey("damage_taken_mod"), kTakenMod))
        f = f * kTakenMod.m_xValue / FixpFromInt(100);
    if (A && D.m_fOvertrainingFactor > FixpFromInt(1))
        A->ShowFloatingText("I_D2H.name");
    m_fLastDamageTime = xNow;
    if (m_fArmor != TFixp{}) {
        TFixp p{};
        fixp kPenetration;
        // The attacker's own penetration wins if it is positive; otherwise the value from the
        // damage parameters is used, and failing both p stays 0.
        if (A && A->GetVar(DmgKey("penetration"), kPenetration) && kPenetration.m_xValue > TFixp{})
            p = kPenetration.m_xValue;
        else if (D.GetParams() && D.GetParams()->GetVar(DmgKey("penetration"), kPenetration) &&
                 kPenetration.m_xValue > TFixp{})
            p = kPenetration.m_xValue;
        // The penetrating share skips the armour and only the rest is reduced. With f = 100,
        // penetration 25 and armour 10, 25 goes through; xArmor is 0.2, so the other 75 loses 75 *
        // 0.2 / 1.2 = 12.5, and f becomes 87.5. The divisor grows with the armour, so positive
        // armour never takes the whole rest.
        const TFixp xPen = f * p / FixpFromInt(100);
        TFixp xRest = f - xPen;
        const TFixp xArmor = FixpFromDouble(0.02) * m_fArmor;
        xRest = xRest - xRest * xArmor / (FixpFromInt(1) + xArmor);
        f = xRest + xPen;
    }
    // Applied before the monitors, so armour alone cannot bring a hit below 1 but a monitor still
    // can.
    if (f < FixpFromInt(1))
        f = FixpFromInt(1);
    // The victim's monitors may change f through the reference. One that brings it to zero or less
    // cancels the hit before anyone is credited.
    ForEachMonitor(*this, [&](CDamageMonitor& kMonitor) { kMonitor.ModifyDamage(A, f, D); });
    if (!(f > TFixp{}))
        return true;
    if (D.m_bShowCritText)
        ShowFloatingText("crit");
    // From here on f is what the hull can really lose, so experience and the damage-taken total do
    // not count the excess of a killing hit.
    if (f > m_fCurHull)
        f = m_fCurHull;
    if (A && D.m_bCritical)
        A->OnCriticalHit();
    // After the limit above, f not below the hull means the hit would kill. With a hull of 40 and
    // a reflected 60, f is cut to 40 and then to 39, leaving 1. If less than 1 would remain of f,
    // the hit is dropped altogether.
    if (!(f < m_fCurHull) && D.m_bReflected) {
        // A reflected hit never kills.
        f = f - FixpFromInt(1);
        if (f < FixpFromInt(1))
            return true;
    }
    if (A) {
        // The attacker's side is told first, with f after armour and limits. The damage-done total
        // below adds GetFinalDamage instead, the amount before those steps.
        ForEachMonitor(*A, [&](CDamageMonitor& kMonitor) { kMonitor.OnDamageDone(this, f, D); });
        A->GainKillXP("damage_done", f, false);
        if (CObjectDef::TTotals* pTotals = TotalsOf(A))
            pTotals->m_iDamageDone += FixpToInt(D.GetFinalDamage());
    }
    ForEachMonitor(*this, [&](CDamageMonitor& kMonitor) { kMonitor.OnDamageTaken(A, f, D); });
    // Tested only after both sides' monitors and the attacker's experience, so an absorbed hit
    // still earns its credit while the hull stays as it was.
    if (CharSet(*this, "absorb_damage"))
        return true;
    if (CObjectDef::TTotals* pTotals = TotalsOf(this))
        pTotals->m_iDamageTaken += FixpToIntTrunc(f);
    m_fCurHull = m_fCurHull - f;
    if (m_fCurHull > TFixp{}) {
        // Each hit survived pushes the pause in hull regeneration forward, by 3 if the actor sets
        // no time of its own.
        m_fNoHullRegenUntil = xNow + GetVarOrDefault(this, FixpFromInt(3), "no_hp_regen_time");
        NotifyUnitHealth(*this);
        return true;
    }
    m_fCurHull = TFixp{};
    // Further hits on a dead actor must not pay points, experience or a death a second time.
    if (!IsDead()) {
        if (A) {
            if (CBaseFaction* pFaction = A->GetFactionObject()) {
                const int iPoints = PvPPoints(*this);
                if (iPoints) {
                    // Half the count, rounded up, shares out the points: a count of 5 gives n = 3,
                    // so 100 points pay 33. A count of 0 would give 0, hence the minimum of 1
                    // before the division.
                    int n = (kWorld.GetPvPCountByte() + 1) / 2;
                    if (n < 1)
                        n = 1;
                    kWorld.AddFactionPoints(*pFaction, iPoints / n);
                }
            }
        }
        Die();
        if (A) {
            A->GainKillXP("killing_blow", TFixp{}, false);
            A->OnKillEnemy(this);
        }
        const uint8_t ucTeam = GetTeam();
        if (m_pMap && ucTeam != 0) {
            Vec3 kCentre{};
            GetCenter(kCentre);
            for (int iIndex = 1; iIndex <= 12; ++iIndex) {
                CBaseFaction* pFaction = m_pMap->GetFaction(static_cast<uint8_t>(iIndex));
                const uint8_t ucOther = pFaction ? IFactionView::Get().GetTeam(*pFaction) : 0;
                // Passes over missing factions, those without a team and the victim's own team.
                if (ucOther == 0 || ucOther == ucTeam)
                    continue;
                for (CQObject* pObject : IFactionView::Get().GetObjects(*pFaction)) {
                    Actor* pWitness = Actor::DynamicCast(pObject);
                    if (!pWitness)
                        continue;
                    fixp kSight;
                    if (!pWitness->GetVar(DmgKey("sight"), kSight) || !(kSight.m_xValue > TFixp{}))
                        continue;
                    Vec3 kTheirs{};
                    pWitness->GetCenter(kTheirs);
                    // Each witness is judged by its own sight, centre to centre, and a distance
                    // equal to the sight still counts. The killer can be among the witnesses and
                    // then earns this on top of the killing blow.
                    if (!(Vec3Length(Vec3Sub(kCentre, kTheirs)) > kSight.m_xValue))
                        pWitness->GainKillXP("enemy_dies_in_sight", TFixp{}, false);
                }
            }
        }
        if (CObjectDef::TTotals* pTotals = TotalsOf(this))
            pTotals->m_iDeaths += 1;
    }
    // OnDeath refuses the death of an indestructible actor, so it stays at zero hull and its
    // running actions are cleared and set up anew here.
    if (m_bIndestructible && !m_kActions.empty()) {
        ClearActions();
        InitActions(CQSID());
        ShowRallyPoint(true);
    }
    return false;
}

// Effects hear of the death after the "ondeath" program has run but before FinishDeath, while the
// actor still has its handle and its place in the faction.
void Actor::Die()
{
    if (!OnDeath())
        return;
    NotifyEffectsOfDeath(this);
    FinishDeath();
}

// Decides whether Die may go on: false means FinishDeath must not run now.
bool Actor::OnDeath()
{
    if (m_bIndestructible) {
        // An empty program: the actor stops what it does and never dies.
        if (m_bInteractive)
            ProgramHook()(*this, "");
        return false;
    }
    IActorWorld& kWorld = IActorWorld::Get();
    // An actor in the middle of its own program is not torn down under it; a
    // CDelayedDeathController is attached instead and Die stops.
    if (kWorld.IsRunningOwnProgram(*this)) {
        CreateController(&CDelayedDeathController::s_ClassRecord);
        return false;
    }
    str kFunction;
    // One key serves twice: its value names the function and its child, if there is one, is the
    // argument.
    if (GetVar(DmgKey("ondeath"), kFunction)) {
        CQVarObjectPtr spArgument = GetChild(DmgKey("ondeath"), false);
        kWorld.CallProgram(*this, kFunction.ToValueText().GetText(), spArgument.Get());
    }
    sid kEffect;
    if (GetVar(DmgKey("ondeath_effect"), kEffect) && !kEffect.m_Sid.IsNull() && m_pMap)
        m_pMap->SpawnObject(this, GetPosition(), kEffect.m_Sid, nullptr, 0);
    return true;
}

// Takes the actor out of the systems that know it. The order matters most around the handle:
// whatever finds the actor by the old one must be done before RegisterHandle.
void Actor::FinishDeath()
{
    if (auto* pAlert = static_cast<CAlertController*>(FindController(&CAlertController::s_ClassRecord)))
        pAlert->OnOwnerDeath();
    IActorWorld& kWorld = IActorWorld::Get();
    kWorld.ForgetObject(*this);
    m_iMouseTarget = 1;
    kWorld.OnEffectsOwnerDied(*this);
    // Fetched at the start and kept, since the leader test and the final Unregister both use the
    // same faction.
    const int iFaction = GetFaction();
    CBaseFaction* pFaction = GetFactionObject();
    // The leader question has to be asked before Unregister removes the actor from its faction.
    if (m_pMap && m_pMap->GetKind() == DmgKey("special_location") && iFaction >= 1 && iFaction <= 3 && pFaction &&
        IFactionView::Get().IsLeader(*pFaction, *this)) {
        CQVarList* pVars = new CQVarList;
        // Our own reference keeps the list alive through Create; the Release below balances it on
        // every path.
        pVars->AddRef();
        pVars->SetVar(DmgKey("leader_id"), sid(GetDefinitionId()));
        pVars->SetVar(DmgKey("leader_handle"), int_(static_cast<int32_t>(CMapObject::GetHandle())));
        CMapObject* pMade = CMapObject::Create(DmgKey("ResurrectLeader"), GetPosition(), iFaction, pVars, "", nullptr, 0);
        // Without the cooldown the new object has no use, so it is destroyed again.
        if (pMade && !kWorld.StartSwitchCooldown(*pMade, Now()))
            DestroyMapObject(pMade);
        pVars->Release();
    }
    if (m_pBroadphaseBox) {
        // The shape leaves the collider before it is deleted, or the collider would keep a pointer
        // to freed memory. Clearing the member afterwards prevents a second delete.
        if (CQBroadphaseCollider* pCollider = MapBroadphase())
            pCollider->RemoveCollider(m_pBroadphaseBox, true);
        delete m_pBroadphaseBox;
        m_pBroadphaseBox = nullptr;
    }
    if (m_pMap)
        for (int iIndex = 1; iIndex <= 12; ++iIndex)
            if (CBaseFaction* pEach = m_pMap->GetFaction(static_cast<uint8_t>(iIndex)))
                kWorld.AddCommanderXP(*pEach, *this);
    if (CMovementController* pMove = CMovementController::DynamicCast(CWorldObject::GetMovementController()))
        pMove->ReleaseReservedCell();
    SetStateBits(GetStateBits() | CMapObject::STATE_DEAD);
    if (IsSelected())
        SelectObject(false, false);
    kWorld.DetachShields(*this);
    if (kWorld.HasAlertController(*this))
        kWorld.AlertReturn(*this);
    if (auto* pAttachments = static_cast<CAttachmentsController*>(GetAttachments(false)))
        pAttachments->RemoveAll(false);
    ScriptTableHook()(*this, false);
    ClearAttackTargets();
    // A new handle from the asynchronous table: old references (targets,
    // attackers, scripts) no longer resolve to the dead actor.
    const uint32_t hOld = CMapObject::GetHandle();
    // STATE_SILENT also marks that the handle has been exchanged, so a second pass skips the
    // block.
    if (!(GetStateBits() & CMapObject::STATE_SILENT) && m_pMap && hOld) {
        // The computer players' registry knows the actor by the old handle:
        // its region and its place in the others' unit lists go now, or
        // they would outlive it under a handle that no longer resolves.
        IGameObjectServices& kServices = IGameObjectServices::Get();
        if (kServices.HasAIRegistry(*this))
            kServices.AIObjectDestroying(*this);
        // Asked while the old handle still holds, because the answer could differ once it has been
        // replaced.
        const bool bBoss = m_pMap->GetBoss() == this;
        if (CQObjectIDTable* pTable = m_pMap->GetObjectIdTable(0))
            pTable->Remove(hOld);
        SetStateBits(GetStateBits() | CMapObject::STATE_SILENT);
        RegisterHandle(0, false);
        // The map knows its boss by handle: it follows the new one.
        if (bBoss)
            m_pMap->SetBoss(this);
        // Calls the CGameObject version directly, past any override in Actor, so that the "handle"
        // variable matches the new handle.
        CGameObject::SetVar(DmgKey("handle"), int_(static_cast<int32_t>(CMapObject::GetHandle())));
    }
    kWorld.StartDestruction(*this);
    if (pFaction)
        IFactionView::Get().Unregister(*pFaction, *this);
    NotifyBossInfo(*this);
}
