/*
 * Implements four auras on top of CAuraController, which supplies the targets and calls the hooks.
 * Three of them work in pairs: what OnTargetEnter puts on an object, OnTargetLeave looks up by the
 * same names or ids and takes off. CRestoreAura works by time instead, healing the current targets
 * from UpdateTargets. CEffectAura notes the effects it applies in a CEffectApplications list,
 * either its own or, for non-stackable auras, one shared by aura id and emptied by a map cleanup
 * hook.
 */
#include "Src/Game/Effects/Auras.h"

#include <cfloat>
#include <cstdlib>
#include <map>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
const TFixp kLargest = FixpFromBits(0x7F7FFFFFu);

CQSID Key(const char* psz)
{
    return CQSID(psz, true);
}

std::map<uint32_t, CEffectApplications>& SharedTable()
{
    static std::map<uint32_t, CEffectApplications> s_map;
    return s_map;
}

// The owner's creator, else the owner: who the aura's effects come from.
CQObject* CreatorOf(CWorldObject* pOwner)
{
    int_ kHandle;
    // A creator handle that is 0, or whose object can no longer be found, falls through to the
    // owner, so the result is null only for a null owner.
    if (pOwner && pOwner->GetVar(Key("creator"), kHandle) && kHandle.m_iValue)
        if (CQObject* p = FindObjectByID(static_cast<uint32_t>(kHandle.m_iValue)))
            return p;
    return pOwner;
}
}  // namespace

CEffectApplications& SharedAuraApplications(const CQSID& sidAura)
{
    // Indexing makes an empty list at the first request for an id. Adding other ids does not move
    // existing map entries, so the reference stays good until ClearSharedAuraApplications empties
    // the table.
    return SharedTable()[sidAura.GetValue()];
}

void ClearSharedAuraApplications()
{
    SharedTable().clear();
}

namespace
{
// The value is not read; its initialiser registers the hook during static initialisation.
const bool s_bCleanupHooked = CGameMap::AddCleanupHook(&ClearSharedAuraApplications);
}  // namespace

// ------------------------------------------------- CXPBoostAuraController

namespace
{
void BoostAttachment(Actor& kActor, bool bAttach)
{
    CQString strAttachment, strPoint;
    // Model and attachment point both come from the actor's own variables. If either is absent no
    // model is shown or removed, while the boost number kept by the callers still changes.
    if (!kActor.GetStr(strAttachment, Key("xp_boost_attachment")) || !kActor.GetStr(strPoint, Key("xp_boost_pt")))
        return;
    auto* c = static_cast<CAttachmentsController*>(kActor.GetAttachments(bAttach));
    if (!c)
        return;
    if (bAttach)
        c->AttachModel(strPoint.GetText(), strAttachment.GetText(), nullptr, nullptr);
    else
        c->RemoveByNodeAndModel(strPoint.GetText(), strAttachment.GetText());
}
}  // namespace

void CXPBoostAuraController::OnTargetEnter(CMapObject& kObject, const CQSID&)
{
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    Actor* pObject = Actor::DynamicCast(&kObject);
    if (!pOwner || !pObject || !IsAlly(pOwner, pObject))
        return;
    CVarContextScope kScope(m_pOwner);
    // "xp_boost_mod" is a sum kept on the target, so several auras can overlap. With two auras of
    // 0.5 it goes 0, 0.5, 1.0, and the model is attached only on the first step, when the old sum
    // was not above zero. On the way back it stays at 0.5 and is removed at 0.
    const TFixp xOld = GetVarOrDefault(pObject, TFixp{}, "xp_boost_mod");
    pObject->SetVar(Key("xp_boost_mod"), fixp(xOld + GetVarOrDefault(pOwner, TFixp{}, "xp_boost_amp")));
    if (!(xOld > TFixp{}))
        BoostAttachment(*pObject, true);
}

void CXPBoostAuraController::OnTargetLeave(CMapObject& kObject, const CQSID&)
{
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    Actor* pObject = Actor::DynamicCast(&kObject);
    if (!pOwner || !pObject || !IsAlly(pOwner, pObject))
        return;
    CVarContextScope kScope(m_pOwner);
    TFixp xMod = GetVarOrDefault(pObject, TFixp{}, "xp_boost_mod") - GetVarOrDefault(pOwner, TFixp{}, "xp_boost_amp");
    // The amplifier is read afresh on leaving, so it may be larger than the amount once added: 0.5
    // - 0.75 is raised to 0 here. The exact comparison with zero below relies on this to remove
    // the model.
    if (xMod < TFixp{})
        xMod = TFixp{};
    pObject->SetVar(Key("xp_boost_mod"), fixp(xMod));
    if (xMod == TFixp{})
        BoostAttachment(*pObject, false);
}

QCLASS_REGISTER(CXPBoostAuraController, CAuraController)

// ------------------------------------------------------------ CRestoreAura

bool CRestoreAura::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CAuraController::Attach(pOwner, pParams))
        return false;
    GetFixp(Key("amount"), m_fAmount);
    return true;
}

void CRestoreAura::UpdateTargets(TFixp xTime, bool bForce)
{
    // The base runs first so that the healing below works on the targets of this update.
    CAuraController::UpdateTargets(xTime, bForce);
    Actor* pOwner = Actor::DynamicCast(m_pOwner);
    // A forced update refreshes the targets but neither heals nor moves the timer.
    if (bForce || !pOwner)
        return;
    CVarContextScope kScope(m_pOwner);
    const TFixp xInterval = GetVarOrDefault(pOwner, TFixp{}, "restore_hp_interval");
    if (!(xTime - m_fLastRestore >= xInterval))
        return;
    // The timer restarts from the current time, not from the moment the heal was due. With an
    // interval of 2, a heal that happens at 5.3 puts the next one at 7.3 or later.
    m_fLastRestore = xTime;
    // The amount is a rate per unit of time: interval 2 and amount 5 heal 10 per round, so a
    // longer interval gives rarer but larger heals.
    const TFixp xHeal = xInterval * m_fAmount;
    CQSID sidReact = Key("heal");
    GetSID(Key("react"), sidReact, false);
    // The targets first: healing may change what the aura sees.
    std::vector<uint32_t> vecHandles;
    for (const auto& [kKey, ucStamp] : GetTargets())
        vecHandles.push_back(kKey.m_uHandle);
    for (uint32_t h : vecHandles) {
        // Each handle is looked up again at its turn, so an object that disappeared during an
        // earlier heal is skipped instead of being reached through a stale pointer.
        Actor* pTarget = Actor::DynamicCast(FindObjectByID(h));
        // Targets at full hull get neither the heal nor the reaction.
        if (!pTarget || !IsAlly(pOwner, pTarget) || !(pTarget->GetCurHull() < pTarget->GetHull()))
            continue;
        pTarget->Heal(xHeal, pOwner);
        CreateReact(pTarget, sidReact, TFixp{}, false);
    }
}

QCLASS_REGISTER(CRestoreAura, CAuraController)

// --------------------------------------------------------- CStatChangeAura

bool CStatChangeAura::ParseStatText(const char* pszText, TStatChange& kOut)
{
    if (!pszText)
        return false;
    char* pEnd = nullptr;
    const double d = std::strtod(pszText, &pEnd);
    // strtod leaves pEnd at the start when it finds no number; kOut is then untouched.
    if (pEnd == pszText)
        return false;
    while (*pEnd == ' ' || *pEnd == '\t')
        ++pEnd;
    // Only the first character after the number and its blanks is looked at. "15 %" gives percent
    // 15, not 0.15, and "15abc" gives absolute 15. The other field is set to zero, so a change is
    // one kind or the other.
    if (*pEnd == '%') {
        kOut.m_fPercent = FixpFromDouble(d);
        kOut.m_fAbsolute = TFixp{};
    } else {
        kOut.m_fPercent = TFixp{};
        kOut.m_fAbsolute = FixpFromDouble(d);
    }
    return true;
}

bool CStatChangeAura::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CAuraController::Attach(pOwner, pParams))
        return false;
    // Attaching again starts from an empty list, otherwise the stats would be applied twice.
    m_vecStats.clear();
    CQVarObjectPtr spStats = GetChild(Key("stats"), false);
    if (!spStats)
        return false;
    CQVarIterator* pChain = nullptr;
    spStats->CreateIterator(pChain);
    while (pChain) {
        const CQVariant* pValue = pChain->GetConstVarPtr();
        TStatChange kChange;
        kChange.m_sidStat = pChain->GetName();
        // Numbers and texts alike through their text form.
        const CQString strText = pValue ? pValue->ToValueText() : CQString();
        // The child's name is the stat and its text the change. An entry whose text does not start
        // with a number is dropped without failing the attach.
        if (ParseStatText(strText.GetText(), kChange))
            m_vecStats.push_back(kChange);
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

bool CStatChangeAura::CanAffect(CMapObject& kObject, const CQSID&)
{
    return kObject.IsTargetable();
}

void CStatChangeAura::OnTargetEnter(CMapObject& kObject, const CQSID& sidName)
{
    Actor* pActor = Actor::DynamicCast(&kObject);
    if (!pActor)
        return;
    // The changes are filed under sidName, and OnTargetLeave hands the same name to
    // RemoveStatModifiers; the two must keep using the same id.
    for (const TStatChange& c : m_vecStats)
        pActor->AddTempStat(c.m_sidStat, c.m_fPercent, c.m_fAbsolute, sidName, kLargest, true);
}

void CStatChangeAura::OnTargetLeave(CMapObject& kObject, const CQSID& sidName)
{
    if (Actor* pActor = Actor::DynamicCast(&kObject))
        pActor->RemoveStatModifiers(sidName, CQSID());
}

QCLASS_REGISTER(CStatChangeAura, CAuraController)

// ------------------------------------------------------------- CEffectAura

bool& EffectAuraDebugLog()
{
    static bool s_bOn = false;
    return s_bOn;
}

namespace
{
struct TEffectEntry
{
    CQSID m_sidTemplate;
    CQVarObjectPtr m_spParams;
};

// The aura's "effect" variables in their order.
std::vector<TEffectEntry> EffectEntries(CQVarObject* pVars)
{
    std::vector<TEffectEntry> vec;
    if (!pVars)
        return vec;
    static const CQSID s_sidEffect = Key("effect");
    CQVarIterator* pChain = nullptr;
    pVars->CreateIterator(pChain);
    while (pChain) {
        // Several variables may carry the name "effect", so the whole chain is walked instead of
        // looking up one. The text names the template and the variable's object holds the
        // parameters; an entry with empty text names no template and is passed over.
        if (pChain->GetName() == s_sidEffect) {
            const CQVariant* pValue = pChain->GetConstVarPtr();
            const CQString s = pValue ? pValue->ToValueText() : CQString();
            if (!s.IsEmpty())
                vec.push_back({CQSID(s.GetText(), true), pChain->GetVarObject()});
        }
        CQVarIterator::NextVisible(pChain);
    }
    return vec;
}

// The id an entry's effect carries: its own "id", else the template's.
CQSID EntryId(const TEffectEntry& e)
{
    CQSID sid;
    if (e.m_spParams && e.m_spParams->GetSID(Key("id"), sid, false) && !sid.IsNull())
        return sid;
    return e.m_sidTemplate;
}

// The object's effect of that id: a buff of that buff id, or an effect of
// that template.
CEffect* EffectWithId(CMapObject& kObject, const CQSID& sidId)
{
    CEffectsController* c = FindEffectsController(&kObject);
    if (!c)
        return nullptr;
    std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
    c->Collect(lst);
    for (CEffect* p : lst) {
        CQSID sidBuff;
        if (CBuffEffect::DynamicCast(p) && p->GetSID(Key("id"), sidBuff, false) && sidBuff == sidId)
            return p;
        // Buffs whose own id did not match also reach this test, so a buff can be found by its
        // template id as well. The first match in collection order is returned.
        if (p->GetTemplateId() == sidId)
            return p;
    }
    return nullptr;
}

// The debug lines of the effect aura, written only while its switch is on.
template <class... T>
void AuraLog(const char* pszFormat, T... args)
{
    // The arguments are evaluated by the caller even while the switch is off, so they should have
    // no side effects.
    if (EffectAuraDebugLog())
        LogPrintf("DBG", pszFormat, args...);
}

const char* AuraText(const CQSID& sid)
{
    const char* psz = sid.GetTextPointer();
    // Passing a null pointer to %s is undefined, hence the empty text.
    return psz ? psz : "";
}
}  // namespace

CEffectAura::~CEffectAura()
{
    // Only the aura's own list is taken down here. A shared list stays, since other auras of the
    // same id may still be using it.
    if (m_pOwnList)
        m_pOwnList->Remove(nullptr);
    delete m_pOwnList;
}

CEffectApplications& CEffectAura::ListFor(const CQSID& sidAura)
{
    const TAura* pAura = FindAura(sidAura);
    // Enter and leave both choose their list here, so an effect is looked for on leaving in the
    // list it was noted in. An unknown aura id falls to the own list.
    if (pAura && pAura->m_bNonStackable)
        return SharedAuraApplications(sidAura);
    if (!m_pOwnList)
        m_pOwnList = new CEffectApplications;
    return *m_pOwnList;
}

bool CEffectAura::CanAffect(CMapObject& kObject, const CQSID&)
{
    return kObject.IsTargetable();
}

void CEffectAura::OnTargetEnter(CMapObject& kObject, const CQSID& sidName)
{
    const TAura* pAura = FindAura(sidName);
    if (!pAura)
        return;
    CVarContextScope kScope(m_pOwner);
    const CQSID sidObject = kObject.GetDefinitionId();
    AuraLog("CEffectAura::OnObjectEnter %s %s\r\n", AuraText(sidName), AuraText(sidObject));
    CEffectApplications& kList = ListFor(sidName);
    for (const TEffectEntry& e : EffectEntries(pAura->m_spVars.Get())) {
        // When two non-stackable auras of one id cover a unit, the first creates the effect and
        // the second finds it and adds that same effect to the shared list. Each aura later makes
        // its own RemoveEffect call for it.
        if (pAura->m_bNonStackable)
            if (CEffect* pHad = EffectWithId(kObject, EntryId(e))) {
                AuraLog("CEffectAura::OnObjectEnter Ignoring effect %s %s\r\n", AuraText(sidName), AuraText(sidObject));
                kList.Add(pHad, &kObject);
                continue;
            }
        TEffectTarget kTarget;
        kTarget.m_hTarget = kObject.GetHandle();
        CEffect* pEffect = CEffect::Create(nullptr, e.m_sidTemplate, CreatorOf(m_pOwner), e.m_spParams.Get(), &kTarget);
        AuraLog("CEffectAura::OnObjectEnter adding new effect %s %s\r\n", AuraText(sidName), AuraText(sidObject));
        // Only an effect that the object's controller holds is noted for later removal. One that
        // has already ended, or did not start, goes to DisposeStartedEffect, which accepts null.
        if (pEffect && FindEffectsController(&kObject) && FindEffectsController(&kObject)->Contains(pEffect))
            kList.Add(pEffect, &kObject);
        else
            DisposeStartedEffect(pEffect);
    }
}

void CEffectAura::OnTargetLeave(CMapObject& kObject, const CQSID& sidName)
{
    const TAura* pAura = FindAura(sidName);
    AuraLog("CEffectAura::OnObjectLeave, %s\r\n", AuraText(sidName));
    if (!pAura)
        return;
    CEffectApplications& kList = ListFor(sidName);
    // The own list holds just this aura's effects, so everything noted for the object can go at
    // once. The shared list also holds what other auras added, so there the removal goes entry by
    // entry, finding the effect again by the id used on entering.
    if (!pAura->m_bNonStackable) {
        kList.Remove(&kObject);
        return;
    }
    for (const TEffectEntry& e : EffectEntries(pAura->m_spVars.Get()))
        kList.RemoveEffect(&kObject, EffectWithId(kObject, EntryId(e)));
}

void CEffectAura::SetOwner(CWorldObject* pOwner)
{
    if (!pOwner)
        AuraLog("CEffectAura::SetTarget\r\n");
    CAuraController::SetOwner(pOwner);
}

QCLASS_REGISTER(CEffectAura, CAuraController)
