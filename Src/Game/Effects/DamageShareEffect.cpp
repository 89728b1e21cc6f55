// The damage-share and heal-creator buffs, their monitor, and the beams
// that buffs draw between two units.
#include "Src/Game/Effects/DamageShareEffect.h"

#include <cfloat>

#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Effects/EffectKeys.h"
#include "Src/Game/Weapons/DamageInfo.h"

namespace DamageShareLocal
{
Actor* LivingActor(uint32_t h)
{
    Actor* pActor = Actor::DynamicCast(ResolveHandle(h));
    return pActor && !pActor->IsDead() ? pActor : nullptr;
}
}  // namespace DamageShareLocal

uint32_t CreateBuffBeam(CBuffEffect& kBuff, uint32_t hSource, float fDuration)
{
    CMapObject* pSource = ResolveHandle(hSource);
    CQVarObject* pParams = kBuff.m_spParams.Get();
    CQSID sidBeam;
    if (!pSource || !EffectKeys::ReadId(pParams, "p2pray", sidBeam) || sidBeam.IsNull())
        return 0;
    CQString strDestination("pt_top");
    EffectKeys::ReadText(pParams, "p2pray_dstnode", strDestination);
    CQString strSource = strDestination;
    if (hSource == kBuff.m_hCreator && !EffectKeys::ReadText(pParams, "p2pray_srcnode", strSource))
        return 0;
    CMapObject* pMade =
        CMapObject::Create(sidBeam, pSource->GetPosition(), pSource->GetFactionIndex(), nullptr, "", nullptr, 0);
    CP2PGameObject* pBeam = CP2PGameObject::DynamicCast(pMade);
    // The definition may have produced another kind of object; it is destroyed here so that it
    // does not stay behind with no handle to end it.
    if (!pBeam) {
        if (pMade)
            DestroyMapObject(pMade);
        return 0;
    }
    pBeam->SetEnds(hSource, kBuff.m_hBuffTarget, strSource.GetText(), strDestination.GetText());
    pBeam->SetLifeTime(fDuration);
    return pBeam->GetHandle();
}

void RemoveBuffBeam(uint32_t& hBeam)
{
    // A kept beam is left alone, yet the caller's handle is cleared either way, so a second call
    // does nothing.
    if (CMapObject* pBeam = hBeam ? ResolveHandle(hBeam) : nullptr)
        if (!pBeam->IsKept())
            DestroyMapObject(pBeam);
    hBeam = 0;
}

// ------------------------------------------------------------ damage share

bool CDamageShareEffect::Start()
{
    if (!CBuffEffect::Start())
        return false;
    CMapObject* pTarget = ResolveHandle(m_hBuffTarget);
    if (!pTarget)
        return false;
    CDamageShareMonitor* pMonitor = new CDamageShareMonitor;
    // This reference holds the monitor through SetOwner; after Release the target's controller
    // list keeps it alive. Both pointers are linked before SetOwner, so the monitor is never
    // attached without its buff.
    pMonitor->AddRef();
    pMonitor->m_pBuff = this;
    m_pMonitor = pMonitor;
    pMonitor->SetOwner(pTarget);
    pMonitor->Release();
    CreateBeam(m_hCreator);
    return true;
}

int CDamageShareEffect::UpdateLogic(TFixp xTime, CEffectsController* pController)
{
    // m_pMonitor turns null when the monitor loses its owner, so the buff ends with its monitor as
    // well as with its caster.
    if (!m_pMonitor || !DamageShareLocal::LivingActor(m_hCreator))
        return UPDATE_DESTROY;
    return CBuffEffect::UpdateLogic(xTime, pController);
}

void CDamageShareEffect::Destroy()
{
    // The monitor is not deleted here: without its buff it passes on no damage and asks to be
    // detached in its next UpdatePhase3.
    if (m_pMonitor)
        m_pMonitor->m_pBuff = nullptr;
    RemoveBeam();
    CBuffEffect::Destroy();
}

void CDamageShareEffect::CreateBeam(uint32_t hSource)
{
    if (const uint32_t hBeam = CreateBuffBeam(*this, hSource, FLT_MAX))
        m_hBeam = hBeam;
}

void CDamageShareEffect::RemoveBeam()
{
    RemoveBuffBeam(m_hBeam);
}

// With n monitors on the target a hit is cut into n + 1 shares: 90 damage and two monitors give 30
// to each caster and leave 30 for the target. Only the buff of the last monitor in the list writes
// the target's share back, so a buff run before it still divides the full 90 and not an amount
// already reduced.
void CDamageShareEffect::ShareDamage(Actor*, TFixp& xAmount, TDamageInfo&)
{
    Actor* pCaster = DamageShareLocal::LivingActor(m_hCreator);
    Actor* pTarget = Actor::DynamicCast(ResolveHandle(m_hBuffTarget));
    // Two units sharing each other's damage would pass a hit back and forth
    // without end: a share that runs does not share again.
    if (!pCaster || !pTarget || m_bSharing)
        return;
    int nMonitors = 0;
    CDamageShareMonitor* pLast = nullptr;
    for (const CWorldObject::TControllerEntry& kEntry : pTarget->GetControllers())
        if (!kEntry.m_bRemoved)
            if (CDamageShareMonitor* p = CDamageShareMonitor::DynamicCast(kEntry.m_pController)) {
                ++nMonitors;
                pLast = p;
            }
    const TFixp xShare = xAmount / FixpFromInt(nMonitors + 1);
    if (pLast && pLast == m_pMonitor)
        xAmount = xShare;
    TDamageInfo* pDamage = new TDamageInfo(nullptr, xShare, CQSID(), nullptr);
    pDamage->AddRef();
    pDamage->m_bShowCritText = true;
    // The flag covers just this call, because a damage-share buff on the caster can lead back into
    // this method before TakeDamage returns.
    m_bSharing = true;
    pCaster->TakeDamage(pDamage);
    m_bSharing = false;
    pDamage->Release();
}

QCLASS_REGISTER(CDamageShareEffect, CBuffEffect)

// ---------------------------------------------------------------- monitor

CDamageShareMonitor::CDamageShareMonitor()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE3;
}

void CDamageShareMonitor::SetOwner(CWorldObject* pOwner)
{
    // Losing the owner breaks the link on both sides, so neither object keeps a pointer to the
    // other; the buff finds the null in UpdateLogic and ends.
    if (!pOwner && m_pBuff) {
        m_pBuff->m_pMonitor = nullptr;
        m_pBuff = nullptr;
    }
    CDamageMonitor::SetOwner(pOwner);
}

int CDamageShareMonitor::UpdatePhase3(float)
{
    return m_pBuff ? RESULT_NONE : RESULT_DETACH_TOO;
}

void CDamageShareMonitor::ModifyDamage(Actor* pAttacker, TFixp& xAmount, TDamageInfo& kDamage)
{
    if (m_pBuff)
        m_pBuff->ShareDamage(pAttacker, xAmount, kDamage);
}

QCLASS_REGISTER(CDamageShareMonitor, CDamageMonitor)

// ------------------------------------------------------------ heal creator

bool CHealCreatorOnDamageTakenEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams,
                                           TEffectTarget* pTarget)
{
    // Without a creator the target is asked for the "creator" variable instead. The object with
    // that handle becomes the buff's creator; Init fails when the variable is missing or names the
    // target, which would otherwise be healed by its own damage.
    CQObject* pHolder = pCreator;
    if (!pHolder && pTarget)
        pHolder = ResolveHandle(pTarget->m_hTarget);
    CQVarObject* pVars = CQVarObject::DynamicCast(pHolder);
    int iCreator = 0;
    if (!pVars || !pTarget || !pVars->GetInt(CQSID("creator", true), iCreator) ||
        static_cast<uint32_t>(iCreator) == pTarget->m_hTarget)
        return false;
    if (!CBuffEffect::Init(pTemplate, ResolveHandle(static_cast<uint32_t>(iCreator)), pParams, pTarget))
        return false;
    // mul 1 and add 0 heal exactly the damage taken; mul 0.5 and add 10 turn a hit of 50 into 50 *
    // 0.5 + 10 = 35.
    m_fMul = g_fixpOne;
    m_fAdd = TFixp{};
    EffectKeys::ReadFixp(pParams, "mul", m_fMul);
    EffectKeys::ReadFixp(pParams, "add", m_fAdd);
    return true;
}

void CHealCreatorOnDamageTakenEffect::ShareDamage(Actor*, TFixp& xAmount, TDamageInfo&)
{
    // xAmount is only read, so this kind leaves the target's damage as it is.
    if (Actor* pCreator = DamageShareLocal::LivingActor(m_hCreator))
        pCreator->Heal(xAmount * m_fMul + m_fAdd, Actor::DynamicCast(ResolveHandle(m_hBuffTarget)));
}

QCLASS_REGISTER(CHealCreatorOnDamageTakenEffect, CDamageShareEffect)
