// The small buff kinds: unstable shots, fortification, the reveal through
// the fog of war, ignite and mind control.
#include "Src/Game/Effects/BuffKinds.h"

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Controllers/FlareController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/SyncLog.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Effects/EffectKeys.h"
#include "Src/Game/Weapons/Shield.h"
#include "library/foundation/CQLog.h"

namespace BuffKindsLocal
{
CQSID Key(const char* psz)
{
    return CQSID(psz, true);
}

// Effects keep handles and look the actor up on each use, so the result may be null at any later
// call and has to be checked.
Actor* ActorOf(uint32_t h)
{
    return Actor::DynamicCast(ResolveHandle(h));
}

// A unit without such a controller is passed over silently, so callers need not know how it is
// equipped.
void SwitchController(Actor& kActor, const char* pszId, bool bOn)
{
    if (CWorldObject::CController* pController = kActor.FindControllerById(Key(pszId)))
        pController->SetActive(bOn);
}

// Does nothing for a unit that has no "foot_prints" child.
void SetFootPrintsAnim(Actor& kActor, int iOn)
{
    if (CQVarObjectPtr spPrints = kActor.GetChild(Key("foot_prints"), false))
        spPrints->SetInt(Key("anim_enabled"), iOn);
}
}  // namespace BuffKindsLocal

// ----------------------------------------------------------- unstable shots

bool CUnstableShotsBuffEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams,
                                    TEffectTarget* pTarget)
{
    if (!CBuffEffect::Init(pTemplate, pCreator, pParams, pTarget))
        return false;
    // The numbers come from the creator, while the result is later written to the buff's target.
    Actor* pActor = Actor::DynamicCast(pCreator);
    if (!pActor)
        return false;
    const TFixp xDamage = GetVarOrDefault(pActor, TFixp{}, "damage");
    const TFixp xPerc = GetVarOrDefault(pActor, TFixp{}, "unstableshots_damage_perc");
    // A share of the damage at this moment: 40 damage at 25 percent gives 10. Later changes to the
    // creator do not alter it, and a missing variable counts as zero.
    m_fDamage = xDamage * xPerc / FixpFromInt(100);
    return true;
}

bool CUnstableShotsBuffEffect::Start()
{
    // Written before the base Start runs, so the value is already on the target when the buff
    // takes hold.
    if (CMapObject* pTarget = ResolveHandle(m_hBuffTarget))
        pTarget->SetFixp(BuffKindsLocal::Key("unstableshots_damage"), m_fDamage);
    return CBuffEffect::Start();
}

void CUnstableShotsBuffEffect::Destroy()
{
    // Reset to zero and not to an earlier value, so the variable must belong to this buff alone.
    if (CMapObject* pTarget = ResolveHandle(m_hBuffTarget))
        pTarget->SetFixp(BuffKindsLocal::Key("unstableshots_damage"), TFixp{});
    CBuffEffect::Destroy();
}

QCLASS_REGISTER(CUnstableShotsBuffEffect, CBuffEffect)

// ------------------------------------------------------------ fortification

bool CFortificationBuffEffect::Start()
{
    // Refuses before touching the unit if the target is gone or its definition has no shield
    // settings. Movement is blocked only after the shield has been attached.
    Actor* pTarget = BuffKindsLocal::ActorOf(m_hBuffTarget);
    if (!pTarget)
        return false;
    CQVarObject* pDefinition = pTarget->GetDefinitionVars();
    CQVarObjectPtr spSettings =
        pDefinition ? pDefinition->GetChild(BuffKindsLocal::Key("fortification_shield"), false) : CQVarObjectPtr();
    if (!spSettings)
        return false;
    CShieldController* pShield = new CShieldController;
    // This reference keeps the shield alive through Attach. It is dropped on both outcomes, so a
    // refused shield is not leaked.
    pShield->AddRef();
    // Destroy finds the shield by this id and takes its presence as the sign that the unit was
    // fortified, so the two keys must stay the same.
    pShield->SetId(BuffKindsLocal::Key("fortification_shield"));
    const bool bAttached = pShield->Attach(pTarget, spSettings.Get());
    pShield->Release();
    if (!bAttached)
        return false;
    pTarget->SetMovable(false);
    pTarget->SetInt(BuffKindsLocal::Key("ignore_proximity_range"), 1);
    return CBuffEffect::Start();
}

void CFortificationBuffEffect::Destroy()
{
    // Only a fortified unit is let go: a refused fortification leaves the
    // unit as it was.
    if (Actor* pTarget = BuffKindsLocal::ActorOf(m_hBuffTarget))
        if (CWorldObject::CController* pShield =
                pTarget->FindControllerById(BuffKindsLocal::Key("fortification_shield"))) {
            // The shield is parted from its owner first, then the two settings made in Start are
            // reversed.
            pShield->SetOwner(nullptr);
            pTarget->SetMovable(true);
            pTarget->SetInt(BuffKindsLocal::Key("ignore_proximity_range"), 0);
        }
    CBuffEffect::Destroy();
}

QCLASS_REGISTER(CFortificationBuffEffect, CBuffEffect)

// ------------------------------------------------------------------ reveal

bool CRevealFOWBuffEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams,
                                TEffectTarget* pTarget)
{
    if (!CBuffEffect::Init(pTemplate, pCreator, pParams, pTarget))
        return false;
    // Without parameters, or without the key, the radius keeps the value it had before.
    if (pParams)
        EffectKeys::ReadInt(pParams, "flare_radius", m_iFlareRadius);
    return true;
}

bool CRevealFOWBuffEffect::Start()
{
    // Only the caster's own player sees the reveal; the buff itself lives
    // and ticks on every machine.
    Actor* pCreator = BuffKindsLocal::ActorOf(m_hCreator);
    Actor* pTarget = BuffKindsLocal::ActorOf(m_hBuffTarget);
    if (pCreator && pTarget && pCreator->GetFaction() == IGameObjectServices::Get().GetLocalPlayerSlot()) {
        // The flare lasts as long as the whole buff. Both times are read ahead of the base Start,
        // so they must already be set when this method is called.
        SetFlareTarget(pTarget, m_fEndTime - m_fStartTime, m_iFlareRadius, false, true);
        if (!m_sSound.IsEmpty())
            pTarget->PlaySound(m_sSound.GetText(), 8);
    }
    // The sound is the reveal's own: the common visuals would play it on
    // every machine.
    const CQString strSound = m_sSound;
    // Emptied only for the call below and put back after it, so the object keeps its sound.
    m_sSound = CQString();
    const bool bStarted = CBuffEffect::Start();
    m_sSound = strSound;
    return bStarted;
}

QCLASS_REGISTER(CRevealFOWBuffEffect, CBuffEffect)

// ------------------------------------------------------------------ ignite

bool CIgniteEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    if (!CBuffEffect::Init(pTemplate, pCreator, pParams, pTarget))
        return false;
    Actor* pActor = Actor::DynamicCast(pCreator);
    if (!pActor)
        return false;
    // The weapons are swapped here on the creator, not in Start and not on the buff's target. The
    // normal weapon goes off before the other comes on, and only then is the new one made active.
    BuffKindsLocal::SwitchController(*pActor, "weapon", false);
    BuffKindsLocal::SwitchController(*pActor, "weapon_ignite", true);
    pActor->SetActiveWeapon(BuffKindsLocal::Key("weapon_ignite"));
    return true;
}

bool CIgniteEffect::Start()
{
    // The base goes first, so a buff that does not start adds neither the model nor the
    // footprints.
    if (!CBuffEffect::Start())
        return false;
    Actor* pCreator = BuffKindsLocal::ActorOf(m_hCreator);
    if (!pCreator)
        return false;
    CQString strEffect;
    // The model is optional: a creator without an "ignite_effect" text burns without it, and the
    // effect starts all the same.
    if (pCreator->GetStr(strEffect, BuffKindsLocal::Key("ignite_effect")) && !strEffect.IsEmpty())
        if (auto* pAttachments = static_cast<CAttachmentsController*>(pCreator->GetAttachments(true)))
            pAttachments->AttachModel("pt_ignite", strEffect.GetText(), nullptr, nullptr);
    BuffKindsLocal::SetFootPrintsAnim(*pCreator, 1);
    return true;
}

void CIgniteEffect::Destroy()
{
    // Undoes both Init and Start, with the weapon switches mirrored. If the creator no longer
    // exists, there is nothing to put back.
    if (Actor* pCreator = BuffKindsLocal::ActorOf(m_hCreator)) {
        BuffKindsLocal::SwitchController(*pCreator, "weapon", true);
        BuffKindsLocal::SwitchController(*pCreator, "weapon_ignite", false);
        pCreator->SetActiveWeapon(BuffKindsLocal::Key("weapon"));
        if (auto* pAttachments = static_cast<CAttachmentsController*>(pCreator->GetAttachments(false)))
            pAttachments->RemoveAll(true);
        BuffKindsLocal::SetFootPrintsAnim(*pCreator, 0);
    }
    CBuffEffect::Destroy();
}

QCLASS_REGISTER(CIgniteEffect, CBuffEffect)

// ------------------------------------------------------------ mind control

bool CMindControlEffect::Start()
{
    if (!CBuffEffect::Start())
        return false;
    Actor* pCaster = BuffKindsLocal::ActorOf(m_hCreator);
    Actor* pVictim = BuffKindsLocal::ActorOf(m_hBuffTarget);
    // Both sides must be alive at this point. Otherwise the method leaves before anything on the
    // victim has been changed.
    if (!pCaster || pCaster->IsDead() || !pVictim || pVictim->IsDead())
        return false;
    // Faction and "ai" have to be saved before they are overwritten below, as Restore has no other
    // source for them.
    m_ucSavedFaction = static_cast<uint8_t>(pVictim->GetFaction());
    m_iSavedAi = pVictim->GetIntDefault(BuffKindsLocal::Key("ai"), 0);
    // Dumped before the takeover, so the log shows both units in their earlier state.
    if (ActorDetailTraceOn()) {
        LogPrintf("NET", "Mind control:\r\n  caster: ");
        DumpSyncObject(pCaster);
        LogPrintf("NET", "  victim: ");
        DumpSyncObject(pVictim);
    }
    pVictim->SetFaction(pCaster->GetFaction());
    pVictim->SetInt(BuffKindsLocal::Key("ai"), 1);
    pVictim->SetInt(BuffKindsLocal::Key("reset_prg"), 0);
    return true;
}

void CMindControlEffect::Restore()
{
    Actor* pVictim = BuffKindsLocal::ActorOf(m_hBuffTarget);
    BaseMap* pMap = pVictim ? pVictim->GetMap() : nullptr;
    // The value 255 means that there is nothing to give back. A dead victim, or a map being torn
    // down, is left as it is.
    if (m_ucSavedFaction != 255 && pVictim && !pVictim->IsDead() && pMap && !pMap->IsTearingDown()) {
        pVictim->SetFaction(m_ucSavedFaction);
        pVictim->SetInt(BuffKindsLocal::Key("ai"), m_iSavedAi);
        pVictim->SetInt(BuffKindsLocal::Key("reset_prg"), 0);
    }
    // Cleared whether or not the faction was restored, so Restore acts once at most. That matters
    // when a "cleansed" event is followed by Destroy.
    m_ucSavedFaction = 255;
}

void CMindControlEffect::OnEvent(const CQSID& sidEvent)
{
    // The death reaches the effects before the unit is marked dead; a dying
    // unit stays with the caster.
    if (sidEvent == BuffKindsLocal::Key("target_died"))
        m_ucSavedFaction = 255;
    // Reached on each event, not just on a death, so whatever event arrives ends the control.
    // After "target_died" the call finds 255 and changes nothing.
    Restore();
}

void CMindControlEffect::Destroy()
{
    // Covers a control that ends without an event, such as by running out. It precedes the base
    // Destroy because it still needs the target's handle.
    Restore();
    CBuffEffect::Destroy();
}

QCLASS_REGISTER(CMindControlEffect, CBuffEffect)
