// CBuffEffect, the timed effect on one unit, and CEffectApplications, the
// owners' record of the effects they applied.
#include <cfloat>
#include <cstdio>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Effects/EffectHelpers.h"
#include "Src/Game/Effects/EffectKeys.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Effects/TempStatsController.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"

using EffectHelpers::CurrentMap;

namespace
{
// The bit pattern is that of the largest finite float. In m_fEndTime it means the buff never ends,
// in m_fTick that it has no interval, and negated in m_fLastTickTime that a first tick is still
// due.
const TFixp kMax = FixpFromBits(0x7F7FFFFFu);

void Detail(const char* pszFormat, int a = 0, int b = 0)
{
    if (ActorDetailTraceOn())
        LogPrintf("NET", pszFormat, a, b);
}

// Zero when there is no current map.
TFixp MapTime()
{
    BaseMap* pMap = CurrentMap();
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// A handle that no longer resolves, an object that is no Actor and a dead Actor all give null, so
// callers treat the three alike.
Actor* LivingActor(uint32_t h)
{
    Actor* pActor = Actor::DynamicCast(ResolveHandle(h));
    return pActor && !pActor->IsDead() ? pActor : nullptr;
}

CQSID Sid(const char* psz)
{
    return CQSID(psz, true);
}
}  // namespace

// A buff whose parameters give no "tick" keeps this value, which makes it act at most once and
// then only wait for its end.
CBuffEffect::CBuffEffect() : m_fTick(kMax)
{
    m_bDiscardReact = true;
}

CBuffEffect::~CBuffEffect() = default;

// Every refusal returns before the stacking step, so a buff that the target is immune to never
// pushes out an older one.
bool CBuffEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    if (!CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget))
        return false;
    // Ticks run long after this call, when the global contexts may be others; ApplyTick puts these
    // two back for its reads.
    m_spContext1 = g_spVarContext;
    m_spContext2 = g_spStatContext;
    CMapObject* pTargetObject = pTarget ? ResolveHandle(pTarget->m_hTarget) : nullptr;
    if (!pTargetObject || (pTargetObject->GetStateBits() & CMapObject::STATE_SILENT))
        return false;
    m_hBuffTarget = pTarget->m_hTarget;
    ReadId("id", m_kBuffId);
    ReadId("type", m_kBuffType);
    if (Actor* pActor = Actor::DynamicCast(pTargetObject)) {
        if (!pActor->IsTargetable())
            return false;
        // An entry named after either the buff's id or its type is enough to refuse it, so one
        // entry can cover a whole type. A null id or type is not looked up.
        if (CQVarObjectPtr spImmune = pActor->GetChild(Sid("immune_to"), false)) {
            if ((!m_kBuffId.IsNull() && spImmune->FindVar(m_kBuffId)) ||
                (!m_kBuffType.IsNull() && spImmune->FindVar(m_kBuffType)))
                return false;
        }
    }
    // From here on the parameters are read from this one object, whether they came with the call
    // or from the definition.
    m_spParams = pParams ? CQVarObjectPtr(pParams) : CQVarObjectPtr(GetDefinition());
    m_fLastTickTime = m_fStartTime = MapTime();
    TFixp xDuration{};
    // With a start at 100, a duration of 30 ends at 130 and a negative one never ends. Without the
    // key the end equals the start, so the buff goes at the first update past its start, or at its
    // next tick if it has an interval.
    if (ReadFixp("duration", xDuration))
        m_fEndTime = xDuration < TFixp{} ? kMax : m_fStartTime + xDuration;
    else
        m_fEndTime = m_fStartTime;
    ReadFixp("tick", m_fTick);
    ReadBool("debuff", m_bDebuff);
    // Without an interval the single tick comes at once by default; with one, the first tick waits
    // a full interval. The key "immediate_tick" overrides either.
    m_bImmediateTick = m_fTick == kMax;
    if (pParams)
        EffectKeys::ReadBool(pParams, "immediate_tick", m_bImmediateTick);
    ReadBool("destroy_when_creator_dead", m_bDestroyWhenCreatorDead);
    ReadBool("destroy_when_target_dead", m_bDestroyWhenTargetDead);
    if (m_bImmediateTick)
        m_fLastTickTime = -kMax;
    // Stacking: at most one older buff of the id gives way.
    int iStackCount = 1;
    bool bPerCaster = false;
    ReadInt("stack_count", iStackCount);
    ReadBool("stack_per_caster", bPerCaster);
    // A count of zero or less switches the stacking limit off.
    if (iStackCount > 0)
        if (CEffectsController* pController = FindEffectsController(pTargetObject)) {
            std::vector<CBuffEffect*> vecBuffs;
            CollectBuffs(pTargetObject, vecBuffs);
            int nCount = 0;
            CBuffEffect* pEarliest = nullptr;
            for (CBuffEffect* pBuff : vecBuffs) {
                // With "stack_per_caster" only buffs from the same creator compete, so each caster
                // has a limit of their own.
                if (pBuff == this || pBuff->m_kBuffId != m_kBuffId || (bPerCaster && pBuff->m_hCreator != m_hCreator))
                    continue;
                ++nCount;
                // The buff that would end first is chosen; on equal end times the one collected
                // first stays chosen.
                if (!pEarliest || pBuff->m_fEndTime < pEarliest->m_fEndTime)
                    pEarliest = pBuff;
            }
            // With a "stack_count" of 3 and three matching buffs, one is destroyed and this one
            // takes its place. With two, nothing is destroyed.
            if (pEarliest && nCount >= iStackCount) {
                Detail("CBuffEffect::Init::CEffect::Destroy, %d, %d\r\n", nCount, iStackCount);
                pController->DestroyEffect(pEarliest);
            }
        }
    CQSID sidDied;
    // The creator may be gone when the target dies, so its faction is stored now for OnEvent.
    // Faction 0 is not stored and the member keeps its default.
    if (ReadId("target_died", sidDied) && !sidDied.IsNull())
        if (CMapObject* pCreatorObject = CMapObject::DynamicCast(pCreator))
            if (pCreatorObject->GetFactionIndex() != 0)
                m_ucCreatorFaction = pCreatorObject->GetFactionIndex();
    return true;
}

// Attaching comes first because everything after it changes the target: a false return leaves no
// stat entries, no reaction and no tick behind.
bool CBuffEffect::Start()
{
    EnsureMapId();
    CMapObject* pTargetObject = ResolveHandle(m_hBuffTarget);
    Actor* pTarget = Actor::DynamicCast(pTargetObject);
    // Only a unit carries buffs.
    if (!pTarget)
        return false;
    if (!AttachTo(pTarget))
        return false;
    m_uFlags |= FLAG_ACTIVE;
    PlayVisuals(EffectHelpers::PosOf(*pTarget));
    pTarget->UpdateBossInfo();
    CQVarObject* pParams = m_spParams.Get();
    // Each child of "stats_change" is named after a stat and holds "perc", "abs" or both.
    if (CQVarTree* pStats = CQVarTree::DynamicCast(EffectKeys::Child(pParams, "stats_change").Get())) {
        CTempStatsController* pController = static_cast<CTempStatsController*>(
            pTarget->GetController(&CTempStatsController::s_ClassRecord, true));
        for (int i = 0; pController && i < pStats->GetItemCount(); ++i) {
            const TVarTreeItem* pItem = pStats->GetItem(i);
            if (!pItem || pItem->m_sidName.IsNull())
                continue;
            CQVarObjectPtr spEntry = pStats->GetChild(pItem->m_sidName, false);
            TFixp xPerc{}, xAbs{};
            EffectKeys::ReadFixp(spEntry.Get(), "perc", xPerc);
            EffectKeys::ReadFixp(spEntry.Get(), "abs", xAbs);
            // An entry that would change nothing is not added.
            if (xPerc == TFixp{} && xAbs == TFixp{})
                continue;
            TTempStatEntry kEntry;
            // Destroy finds the entries again by this pointer, so it must be the buff itself.
            kEntry.m_pSource = this;
            kEntry.m_sidSource = m_kBuffId;
            kEntry.m_sidStat = pItem->m_sidName;
            kEntry.m_xPercent = xPerc;
            kEntry.m_xAmount = xAbs;
            kEntry.m_xEnd = m_fEndTime;
            pController->AddEntry(kEntry, true);
        }
    }
    Actor* pCreator = Actor::DynamicCast(ResolveHandle(m_hCreator));
    // ApplyTick repeats this on each tick, so a ticking debuff keeps its creator remembered. A
    // creator that cannot be targeted is left out.
    if (m_bDebuff && pCreator && pCreator->IsTargetable())
        pTarget->RememberAttacker(pCreator, FixpFromInt(500), FixpFromInt(2000), FixpFromInt(5));
    const TFixp xNow = MapTime();
    // ApplyTick also applies the reaction, so only the other branch has to do it here. Setting the
    // last tick time to now puts the next tick a full interval away.
    if (m_bImmediateTick) {
        ApplyTick();
        m_fLastTickTime = xNow;
    } else {
        TFixp xRepeat{};
        const bool bRepeat = EffectKeys::ReadFixp(pParams, "repeat_react", xRepeat) && xRepeat != TFixp{};
        // A repeated reaction gets duration zero; otherwise it lasts for the rest of the buff, for
        // example 30 when the end is 130 and the time is 100.
        ApplyReact(pTarget, bRepeat ? TFixp{} : m_fEndTime - xNow);
    }
    CQSID sidFunction;
    // The value of "function" is the name of the script method, and the children of the same key
    // go along as its arguments. A target without a script controller skips the call, and the buff
    // still starts.
    if (ReadId("function", sidFunction) && !sidFunction.IsNull())
        if (CLuaController* pLua = pTarget->GetLuaController(false))
            CallActorScriptMethod(pLua, sidFunction.GetTextPointer(), EffectKeys::Child(pParams, "function").Get(), 0);
    return true;
}

// The death checks come before the expiry checks, so a buff removed through them raises no
// "expired" event and gets no last tick.
int CBuffEffect::UpdateLogic(TFixp xTime, CEffectsController*)
{
    // A creator whose handle no longer resolves counts as dead here.
    if (m_bDestroyWhenCreatorDead && !LivingActor(m_hCreator)) {
        Detail("CBuffEffect::KILL (%d)\r\n", static_cast<int>(ResolveHandle(m_hCreator) ? m_hCreator : 0));
        return UPDATE_DESTROY;
    }
    if (m_bDestroyWhenTargetDead && !LivingActor(m_hBuffTarget)) {
        Detail("CBuffEffect::KILL2 (%d, %d)\r\n", 1, static_cast<int>(ResolveHandle(m_hBuffTarget) ? m_hBuffTarget : 0));
        return UPDATE_DESTROY;
    }
    if (Actor* pTarget = Actor::DynamicCast(ResolveHandle(m_hBuffTarget)))
        pTarget->UpdateBossInfo();
    // This is the end of a buff without an interval. The comparison is strict, so a buff of
    // duration zero outlives an update at its own start time. A first tick still due holds the
    // expiry back.
    if (m_fLastTickTime != -kMax && m_fTick == kMax && m_fEndTime < xTime) {
        if (LivingActor(m_hBuffTarget))
            OnEvent(Sid("expired"));
        Detail("CBuffEffect::KILL3\r\n");
        return UPDATE_DESTROY;
    }
    // A ticking buff is tested for its end only after a tick. Started at 0 with an immediate tick,
    // an interval of 10 and a duration of 25, it ticks at 0, 10, 20 and 30 and is destroyed at 30.
    if (m_fLastTickTime == -kMax || xTime - m_fLastTickTime >= m_fTick) {
        ApplyTick();
        // The time of this update is stored, not the time the tick was due, so a late update gives
        // one tick and does not catch up on missed ones.
        m_fLastTickTime = xTime;
        if (m_fEndTime < xTime) {
            if (LivingActor(m_hBuffTarget))
                OnEvent(Sid("expired"));
            Detail("CBuffEffect::KILL4\r\n");
            return UPDATE_DESTROY;
        }
    }
    return UPDATE_KEEP;
}

// Turns the "hp" amount into the share of one tick: 100 over a duration of 50 with an interval of
// 10 gives 20. Without an interval, an end or a positive duration the amount stays whole. True
// tells ApplyTick to do the healing; an override that heals by itself returns false.
bool CBuffEffect::ScaleHeal(TFixp& xAmount)
{
    const TFixp xDuration = m_fEndTime - m_fStartTime;
    if (m_fTick == kMax || m_fEndTime == kMax || xDuration <= TFixp{})
        return true;
    xAmount = m_fTick * xAmount / xDuration;
    return true;
}

// An endless buff reports zero and one without a duration reports one. The result is not clamped,
// so a ticking buff that waits past its end for the last tick reports more than one.
TFixp CBuffEffect::GetProgress() const
{
    if (m_fEndTime == kMax)
        return TFixp{};
    const TFixp xDuration = m_fEndTime - m_fStartTime;
    if (xDuration <= TFixp{})
        return g_fixpOne;
    return (MapTime() - m_fStartTime) / xDuration;
}

// One tick applies the reaction and then the heal, power or damage that the buff's type selects.
// The type is compared by id, so a type not named here gets just the reaction.
void CBuffEffect::ApplyTick()
{
    Actor* pTarget = Actor::DynamicCast(ResolveHandle(m_hBuffTarget));
    if (!pTarget)
        return;
    // This may be null once the creator is gone; the tick still heals and damages, with no source.
    Actor* pCreator = Actor::DynamicCast(ResolveHandle(m_hCreator));
    if (m_bDebuff && pCreator && pCreator->IsTargetable())
        pTarget->RememberAttacker(pCreator, FixpFromInt(500), FixpFromInt(2000), FixpFromInt(5));
    CQVarObject* pParams = m_spParams.Get();
    bool bShow = false;
    EffectKeys::ReadBool(pParams, "show_text_feedback", bShow);
    // The tick's keys in the context Init captured.
    TVarContextSave kSaved{g_spVarContext, g_spStatContext};
    // These are globals, so they must be put back at the end. No return may be added between here
    // and the restoring lines without doing the same.
    g_spVarContext = m_spContext1;
    g_spStatContext = m_spContext2;
    bool bRepeat = false;
    EffectKeys::ReadBool(pParams, "repeat_react", bRepeat);
    ApplyReact(pTarget, bRepeat ? TFixp{} : m_fEndTime - MapTime());
    // The type "health_and_power" sets both flags, so one tick runs the heal and the power branch.
    const bool bHeal = m_kBuffType == Sid("heal") || m_kBuffType == Sid("health_and_power");
    const bool bPower = m_kBuffType == Sid("restore_psi") || m_kBuffType == Sid("health_and_power");
    char acText[64];
    if (bHeal) {
        TFixp xHp{};
        // ScaleHeal runs only when "hp" is present, so a feed heal without that key heals nobody
        // through it.
        if (EffectKeys::ReadFixp(pParams, "hp", xHp) && ScaleHeal(xHp)) {
            // The text shows what Heal returned, not what was asked for, and stays away when less
            // than one whole point was gained.
            const int iGained = FixpToIntTrunc(pTarget->Heal(xHp, pCreator));
            if (bShow && iGained > 0) {
                std::snprintf(acText, sizeof(acText), "buff_heal %d", iGained);
                pTarget->ShowFloatingText(acText);
            }
        }
        TFixp xPerc{};
        if (EffectKeys::ReadFixp(pParams, "hp_perc_per_tick", xPerc)) {
            // The percentage is already meant per tick and is not divided over the duration: 5
            // percent of a hull of 200 gives 10 on each tick.
            const TFixp xAmount = pTarget->GetHull() * xPerc / FixpFromInt(100);
            pTarget->Heal(xAmount, pCreator);
            if (bShow) {
                std::snprintf(acText, sizeof(acText), "buff_heal %d", FixpToIntTrunc(xAmount));
                pTarget->ShowFloatingText(acText);
            }
        }
    }
    if (bPower) {
        TFixp xAbs{}, xPerc{};
        EffectKeys::ReadFixp(pParams, "abs", xAbs);
        EffectKeys::ReadFixp(pParams, "perc", xPerc);
        // The percentage adds to the fixed amount: "abs" 10 and "perc" 5 with a maximum of 200
        // give 20.
        if (xPerc != TFixp{})
            xAbs = xAbs + pTarget->GetMaxPower() * xPerc / FixpFromInt(100);
        pTarget->AddPower(xAbs);
    }
    TFixp xDamage{};
    if (m_kBuffType == Sid("damage") && EffectKeys::ReadFixp(pParams, "damage", xDamage) && xDamage != TFixp{}) {
        CQSID sidKind;
        EffectKeys::ReadId(pParams, "damage_type", sidKind);
        TDamageInfo* pDamage = new TDamageInfo(pCreator, xDamage, sidKind, nullptr);
        // This reference keeps the object alive across FilterDamage and TakeDamage; Release below
        // gives it back, also when the filter refuses the hit.
        pDamage->AddRef();
        // The filter may change the amount in place or return false to drop the hit together with
        // its text. The chain buff uses it for both.
        if (FilterDamage(*pDamage)) {
            pTarget->TakeDamage(pDamage);
            if (bShow) {
                std::snprintf(acText, sizeof(acText), "buff_damage %d", FixpToIntTrunc(xDamage));
                pTarget->ShowFloatingText(acText);
            }
        }
        pDamage->Release();
    }
    g_spVarContext = kSaved.m_spVars;
    g_spStatContext = kSaved.m_spStats;
}

// The event's name is itself a parameter key: its value is the id of the object to create at the
// target's position, and its children are that object's variables. An event without such a key
// does nothing.
void CBuffEffect::OnEvent(const CQSID& sidEvent)
{
    CQVarObject* pParams = m_spParams.Get();
    CMapObject* pTarget = ResolveHandle(m_hBuffTarget);
    if (!pParams || !pTarget || sidEvent.IsNull())
        return;
    CQSID sidWhat;
    if (!EffectKeys::ReadId(pParams, sidEvent.GetTextPointer(), sidWhat) || sidWhat.IsNull())
        return;
    CQVarObjectPtr spVars = pParams->GetChild(sidEvent, false);
    int iFaction = m_ucCreatorFaction;
    // For a death the faction stored by Init is used, whatever became of the creator. For other
    // events a creator that still resolves gives its present faction.
    if (sidEvent != Sid("target_died"))
        if (CMapObject* pCreator = ResolveHandle(m_hCreator))
            iFaction = pCreator->GetFactionIndex();
    CMapObject::Create(sidWhat, EffectHelpers::PosOf(*pTarget), iFaction, spVars.Get(), "", nullptr, 0);
}

// The stat entries hold this buff as their source, so they are removed while it still exists. If
// the target is gone, only the base part runs.
void CBuffEffect::Destroy()
{
    if (Actor* pTarget = Actor::DynamicCast(ResolveHandle(m_hBuffTarget))) {
        if (CTempStatsController* pStats = pTarget->GetTempStats())
            pStats->RemoveEntries(this, CQSID(), CQSID());
        RemoveFrom(pTarget);
        pTarget->UpdateBossInfo();
    }
    CBaseEffect::Destroy();
}

// The times are saved as points of the map's logic time, not as time left, and the handles as
// plain integers that LoadSaved casts back.
void CBuffEffect::Save(CQVarObject& kVars, bool bWithClass)
{
    CEffect::Save(kVars, bWithClass);
    kVars.SetSID(Sid("sidID"), m_kBuffId);
    kVars.SetSID(Sid("sidType"), m_kBuffType);
    kVars.SetFixp(Sid("Tick"), m_fTick);
    kVars.SetFixp(Sid("LastTickTime"), m_fLastTickTime);
    kVars.SetFixp(Sid("StartTime"), m_fStartTime);
    kVars.SetFixp(Sid("EndTime"), m_fEndTime);
    kVars.SetInt(Sid("Target"), static_cast<int>(m_hBuffTarget));
    kVars.SetInt(Sid("Creator"), static_cast<int>(m_hCreator));
}

// The keys must match those in Save.
void CBuffEffect::LoadSaved(CQVarObject& kVars)
{
    kVars.GetSID(Sid("sidID"), m_kBuffId, false);
    kVars.GetSID(Sid("sidType"), m_kBuffType, false);
    EffectKeys::ReadFixp(&kVars, "Tick", m_fTick);
    EffectKeys::ReadFixp(&kVars, "LastTickTime", m_fLastTickTime);
    EffectKeys::ReadFixp(&kVars, "StartTime", m_fStartTime);
    EffectKeys::ReadFixp(&kVars, "EndTime", m_fEndTime);
    int i = 0;
    // The integer is shared by both reads, so a handle is assigned only when its own key was
    // found.
    if (EffectKeys::ReadInt(&kVars, "Target", i))
        m_hBuffTarget = static_cast<uint32_t>(i);
    if (EffectKeys::ReadInt(&kVars, "Creator", i))
        m_hCreator = static_cast<uint32_t>(i);
}

// The base class's text is added in any case, the buff's own line only under the state trace. A
// null id prints as an empty text.
void CBuffEffect::Dump(CQString& out)
{
    CEffect::Dump(out);
    if (!ActorStateTraceOn())
        return;
    CQString strLine;
    strLine.Format("CBuffEffect: %s, %s, %s, %s, %s, %s, %d, %d\r\n",
                   m_kBuffId.IsNull() ? "" : m_kBuffId.GetTextPointer(),
                   m_kBuffType.IsNull() ? "" : m_kBuffType.GetTextPointer(), FixpToText(m_fTick).GetText(),
                   FixpToText(m_fLastTickTime).GetText(), FixpToText(m_fStartTime).GetText(),
                   FixpToText(m_fEndTime).GetText(), static_cast<int>(m_hBuffTarget), static_cast<int>(m_hCreator));
    out.AppendString(strLine.GetText());
}

QCLASS_REGISTER(CBuffEffect, CBaseEffect)

void CollectBuffs(CWorldObject* pObject, std::vector<CBuffEffect*>& out)
{
    // Buffs are appended and the vector is not cleared first. An object without an effects
    // controller adds nothing.
    CEffectsController* pController = FindEffectsController(pObject);
    if (!pController)
        return;
    std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
    pController->Collect(lst);
    // Effects of other kinds are dropped by the cast. The pointers are plain ones and hold only
    // until an effect is destroyed, so Init destroys after its loop and not inside it.
    for (CEffect* pEffect : lst)
        if (CBuffEffect* pBuff = CBuffEffect::DynamicCast(pEffect))
            out.push_back(pBuff);
}

// ------------------------------------------------------ CEffectApplications

namespace
{
// Zero stands for an object that is not a map object.
uint32_t HandleOf(CWorldObject* pObject)
{
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    return pMapObject ? pMapObject->GetHandle() : 0;
}

// Still registered under the id and listed by the object's controller.
bool StillApplied(CMapObject* pObject, int32_t iMapId, CEffect* pEffect, bool* pbController = nullptr,
                  bool* pbRegistry = nullptr, bool* pbListed = nullptr)
{
    CEffectsController* pController = FindEffectsController(pObject);
    BaseMap* pMap = CurrentMap();
    // An id of zero means the effect was never registered, so it is not looked up.
    IMapIdObject* pRegistered = pMap && iMapId != 0 ? pMap->FindMapId(iMapId) : nullptr;
    // The recorded effect may already have been deleted, so the registered object is cast and the
    // recorded pointer is only compared with it.
    const bool bRegistry = pRegistered && dynamic_cast<CEffect*>(pRegistered) == pEffect;
    const bool bListed = pController && pController->Contains(pEffect);
    // The flags are written before the result is formed, so a caller can tell which of the three
    // checks failed.
    if (pbController)
        *pbController = pController != nullptr;
    if (pbRegistry)
        *pbRegistry = bRegistry;
    if (pbListed)
        *pbListed = bListed;
    return pController && bRegistry && bListed;
}
}  // namespace

// Adding the same effect to the same target again raises a count instead of making a second entry.
// After two calls RemoveEffect has to be called twice before the effect is destroyed.
void CEffectApplications::Add(CEffect* pEffect, CWorldObject* pTarget)
{
    if (!pEffect || !pTarget)
        return;
    const uint32_t hTarget = HandleOf(pTarget);
    bool bFound = false;
    // Entries carry a nonzero id from EnsureMapId, so an effect without one cannot be in the list
    // yet.
    if (pEffect->GetMapId() != 0)
        for (TEffectApplication& k : m_lstApplications) {
            Detail("CEffectApplications::Add Compare %d, %d\r\n", static_cast<int>(k.m_hTarget), static_cast<int>(hTarget));
            if (k.m_hTarget == hTarget && k.m_iMapId == pEffect->GetMapId()) {
                ++k.m_iCount;
                bFound = true;
                break;
            }
        }
    Detail("CEffectApplications::Add found %d\r\n", bFound ? 1 : 0);
    if (bFound)
        return;
    TEffectApplication k;
    k.m_hTarget = hTarget;
    k.m_iMapId = pEffect->EnsureMapId();
    k.m_pEffect = pEffect;
    k.m_iCount = 1;
    m_lstApplications.push_back(k);
    Detail("CEffectApplications::Add Application %d, %d\r\n", static_cast<int>(hTarget), k.m_iMapId);
}

// Lowers the count of each matching entry by one and destroys the effect when it reaches zero. A
// null target matches the effect on every target.
void CEffectApplications::RemoveEffect(CWorldObject* pTarget, CEffect* pEffect)
{
    if (!pEffect || pEffect->GetMapId() == 0)
        return;
    const uint32_t hGiven = HandleOf(pTarget);
    const int32_t iMapId = pEffect->GetMapId();
    for (auto it = m_lstApplications.begin(); it != m_lstApplications.end();) {
        // The next position is taken first because the entry at the present one may be erased
        // below.
        auto itNext = std::next(it);
        if (pTarget)
            Detail("CEffectApplications::RemoveEffect::H1%d\r\n", static_cast<int>(hGiven));
        Detail("CEffectApplications::RemoveEffect::H2%d\r\n", static_cast<int>(it->m_hTarget));
        CMapObject* pObject = ResolveHandle(it->m_hTarget);
        // Entries whose target is gone are cleared on the way, whichever effect they belong to.
        if (!pObject) {
            Detail("CEffectApplications::RemoveEffect::m_lstApplications.erase 1\r\n");
            m_lstApplications.erase(it);
            it = itNext;
            continue;
        }
        if ((pTarget && hGiven != it->m_hTarget) || it->m_iMapId != iMapId) {
            it = itNext;
            continue;
        }
        Detail("CEffectApplications::RemoveEffect::CEffect::DecrRef\r\n");
        --it->m_iCount;
        // At a count of 2 the entry drops to 1 and the effect stays. At zero the controller is
        // asked first, since the effect may have ended by itself.
        if (it->m_pEffect == pEffect && it->m_iCount == 0) {
            CEffectsController* pController = FindEffectsController(pObject);
            if (pController && pController->Contains(pEffect)) {
                Detail("CEffectApplications::Remove::CEffect::Destroy\r\n");
                pController->DestroyEffect(pEffect);
            }
        }
        if (it->m_iCount == 0) {
            Detail("CEffectApplications::RemoveEffect m_lstApplications.erase 2\r\n");
            m_lstApplications.erase(it);
        }
        it = itNext;
    }
}

// Unlike RemoveEffect this ignores the count: each matching effect is destroyed at once and its
// entry erased. A null target matches all entries.
void CEffectApplications::Remove(CWorldObject* pTarget)
{
    const uint32_t hGiven = HandleOf(pTarget);
    for (auto it = m_lstApplications.begin(); it != m_lstApplications.end();) {
        if (pTarget && it->m_hTarget != hGiven) {
            ++it;
            continue;
        }
        if (CMapObject* pObject = ResolveHandle(it->m_hTarget)) {
            // The recorded pointer may be used only after this check, which also guarantees that
            // the controller fetched below is not null.
            if (StillApplied(pObject, it->m_iMapId, it->m_pEffect)) {
                Detail("CEffectApplications::Remove::CEffect::Destroy\r\n");
                FindEffectsController(pObject)->DestroyEffect(it->m_pEffect);
            }
            Detail("CEffectApplications::Remove m_lstApplications.erase 2\r\n");
        } else {
            Detail("CEffectApplications::Remove m_lstApplications.erase 1\r\n");
        }
        it = m_lstApplications.erase(it);
    }
}

// Drops the entries whose effect has ended or whose target is gone. True means nothing was
// dropped, which an empty list gives too; the feed heal takes false as the sign that its chain
// link has ended.
bool CEffectApplications::Update()
{
    bool bNoneErased = true;
    for (auto it = m_lstApplications.begin(); it != m_lstApplications.end();) {
        CMapObject* pObject = ResolveHandle(it->m_hTarget);
        bool bController = false, bRegistry = false, bListed = false;
        if (pObject && StillApplied(pObject, it->m_iMapId, it->m_pEffect, &bController, &bRegistry, &bListed)) {
            ++it;
            continue;
        }
        // In this line a 1 marks a check that failed: controller, registry, then the controller's
        // list.
        if (pObject && ActorDetailTraceOn())
            LogPrintf("NET", "CEffectApplications::Update m_lstApplications.erase %d %d %d \r\n", bController ? 0 : 1,
                      bRegistry ? 0 : 1, bListed ? 0 : 1);
        it = m_lstApplications.erase(it);
        bNoneErased = false;
    }
    return bNoneErased;
}
