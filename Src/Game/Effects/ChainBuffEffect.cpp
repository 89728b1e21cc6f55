// The chain buff and the feed heal.
#include "Src/Game/Effects/ChainBuffEffect.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Effects/DamageShareEffect.h"
#include "Src/Game/Effects/EffectHelpers.h"
#include "Src/Game/Effects/EffectKeys.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQLog.h"

namespace ChainLocal
{
// As a distance this means no limit, as a score that the candidate is refused, and negated in
// m_fSpreadDamageAndAdd that damage is not shared.
const TFixp kFltMax = FixpFromBits(0x7F7FFFFFu);

CQSID Key(const char* psz)
{
    return CQSID(psz, true);
}

// This tests a state bit and not the Actor class, so it also works for map objects that are no
// Actors.
bool IsGoneOrDead(CMapObject* pObject)
{
    return !pObject || (pObject->GetStateBits() & CMapObject::STATE_DEAD) != 0;
}

// Every map object within the radius of the point, of any faction, in the
// map's order.
template <class F>
void ForObjectsInRange(BaseMap* pMap, const Vec3& kCentre, TFixp xRadius, F&& fn)
{
    if (!pMap)
        return;
    const float afCentre[3] = {EffectHelpers::ToFloat(kCentre.x), EffectHelpers::ToFloat(kCentre.y),
                               EffectHelpers::ToFloat(kCentre.z)};
    // The captureless lambda fits the map's plain callback, and the function object travels
    // through the user pointer. Callers pass a temporary: with a named object F would be a
    // reference type and the cast to F* would not compile.
    pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pUser) {
            (*static_cast<F*>(pUser))(pObject);
            // False lets the walk go on to the next object.
            return false;
        },
        &fn, afCentre, EffectHelpers::ToFloat(xRadius), 255);
}

// A handle is kept instead of a pointer, because the spreads made before a candidate's turn may
// change what it resolves to. The lowest score is taken first.
struct TCandidate
{
    uint32_t m_hObject;
    TFixp m_fScore;
};
}  // namespace ChainLocal

// ------------------------------------------------------------------ chain

CChainBuffEffect::CChainBuffEffect()
    : m_kChooser(ChainLocal::Key("random")), m_fSpreadDist(FixpFromInt(1000)), m_fMaxDistToCaster(ChainLocal::kFltMax),
      m_fMaxDistToFirst(ChainLocal::kFltMax), m_fSpreadDamageAndAdd(-ChainLocal::kFltMax)
{
}

// SpreadTo sets the hop, the first target and the shared counter on a new link before it calls
// this, so none of them may be reset here.
bool CChainBuffEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams,
                            TEffectTarget* pTarget)
{
    if (!CBuffEffect::Init(pTemplate, pCreator, pParams, pTarget))
        return false;
    CQVarObject* p = m_spParams.Get();
    // "enemy" alone also sets the ally flag to its opposite, and "ally" is read afterwards so that
    // it can override that. Both keys set to true let the chain reach either side.
    if (EffectKeys::ReadBool(p, "enemy", m_bEnemy))
        m_bAlly = !m_bEnemy;
    EffectKeys::ReadBool(p, "ally", m_bAlly);
    m_bHasTags = EffectKeys::ReadTags(p, "tags", m_kTags);
    EffectKeys::ReadInt(p, "max_hops", m_iMaxHops);
    EffectKeys::ReadInt(p, "max_affected", m_iMaxAffected);
    EffectKeys::ReadId(p, "chooser", m_kChooser);
    EffectKeys::ReadInt(p, "min_spreads_per_tick", m_iMinSpreadsPerTick);
    EffectKeys::ReadInt(p, "max_spreads_per_tick", m_iMaxSpreadsPerTick);
    EffectKeys::ReadInt(p, "max_spreads", m_iMaxSpreads);
    EffectKeys::ReadFixp(p, "spread_dist", m_fSpreadDist);
    EffectKeys::ReadFixp(p, "max_dist_to_caster", m_fMaxDistToCaster);
    EffectKeys::ReadFixp(p, "max_dist_to_first", m_fMaxDistToFirst);
    EffectKeys::ReadFixp(p, "spread_damage_and_add", m_fSpreadDamageAndAdd);
    EffectKeys::ReadBool(p, "dont_damage_first", m_bDontDamageFirst);
    EffectKeys::ReadBool(p, "keep_spreading", m_bKeepSpreading);
    EffectKeys::ReadBool(p, "remove_spreads", m_bRemoveSpreads);
    EffectKeys::ReadBool(p, "check_caster", m_bCheckCaster);
    EffectKeys::ReadBool(p, "stack_per_caster", m_bStackPerCaster);
    return true;
}

bool CChainBuffEffect::Start()
{
    // Only the first buff of a chain makes the counter; SpreadTo hands the same one to each later
    // link.
    if (!m_spAffected)
        m_spAffected = std::make_shared<TChainCount>();
    // The link counts itself before the base class starts, because that may tick at once and the
    // tick reads the count. The flag lets Destroy take the link off again exactly once.
    ++m_spAffected->m_iAffected;
    m_bCounted = true;
    // Later links get their beam from SpreadTo and must not repeat the caster's effect.
    if (m_iHop == 0) {
        m_hFirstTarget = m_hBuffTarget;
        CreateBeam(m_hCreator);
        CQSID sidCasterEffect;
        if (EffectKeys::ReadId(m_spParams.Get(), "caster_effect_on_start", sidCasterEffect) &&
            !sidCasterEffect.IsNull()) {
            CQVarObjectPtr spVars = EffectKeys::Child(m_spParams.Get(), "caster_effect_on_start");
            TEffectTarget kTarget{m_hCreator, Vec3{}, nullptr};
            // This buff is given as the creator, which a feed heal needs: its Init reads the first
            // target and the counter from it, so both are set above.
            CEffect::Create(nullptr, sidCasterEffect, this, spVars.Get(), &kTarget);
        }
    }
    return CBuffEffect::Start();
}

int CChainBuffEffect::UpdateLogic(TFixp xTime, CEffectsController* pController)
{
    // A creator that is dead, gone or was never set ends the link before it can tick again.
    if (m_bCheckCaster && (m_hCreator == 0 || ChainLocal::IsGoneOrDead(ResolveHandle(m_hCreator))))
        return UPDATE_DESTROY;
    return CBuffEffect::UpdateLogic(xTime, pController);
}

// Spreading comes before the base tick, so links made now already count when this tick's damage is
// shared.
void CChainBuffEffect::ApplyTick()
{
    TVarContextSave kSaved{g_spVarContext, g_spStatContext};
    g_spVarContext = m_spContext1;
    g_spStatContext = m_spContext2;
    Spread();
    // With the maximum at zero Spread returns at its first test, so without "keep_spreading" only
    // the first tick spreads.
    if (!m_bKeepSpreading)
        m_iMaxSpreads = 0;
    g_spVarContext = kSaved.m_spVars;
    g_spStatContext = kSaved.m_spStats;
    CBuffEffect::ApplyTick();
}

// Damage is split over the chain and a fixed amount added: 90 over 3 affected with an addition of
// 10 gives 40 each. A lone target takes the whole 90 without the addition.
bool CChainBuffEffect::FilterDamage(TDamageInfo& kDamage)
{
    // False makes the base tick skip the hit; the rest of the tick still happens.
    if (m_bDontDamageFirst && m_hBuffTarget == m_hFirstTarget)
        return false;
    const int nAffected = GetAffected();
    if (m_fSpreadDamageAndAdd != -ChainLocal::kFltMax && nAffected > 0) {
        kDamage.m_fAmount = kDamage.m_fAmount / FixpFromInt(nAffected);
        if (nAffected > 1)
            kDamage.m_fAmount = kDamage.m_fAmount + m_fSpreadDamageAndAdd;
    }
    return true;
}

void CChainBuffEffect::Spread()
{
    // The first buff has hop 0, so with "max_hops" 2 hops 0 and 1 spread and hop 2 does not. A
    // "max_affected" of zero means no limit.
    if (m_iMaxSpreads == 0 || m_iHop >= m_iMaxHops || (m_iMaxAffected != 0 && GetAffected() >= m_iMaxAffected))
        return;
    CMapObject* pTarget = ResolveHandle(m_hBuffTarget);
    if (ChainLocal::IsGoneOrDead(pTarget))
        return;
    // Links that have ended are dropped before counting, so each one frees a place for a new
    // spread.
    m_kSpreads.Update();
    const int nDone = static_cast<int>(m_kSpreads.GetApplications().size());
    // The minimum must fit as a whole: with a maximum of 3, two links alive and a minimum of 2,
    // nothing is spread.
    if (nDone + m_iMinSpreadsPerTick > m_iMaxSpreads)
        return;
    // Scores in the map's order, so that the random scores are drawn alike
    // on every machine.
    std::vector<ChainLocal::TCandidate> vecCandidates;
    BaseMap* pMap = pTarget->GetMap();
    ChainLocal::ForObjectsInRange(pMap, pTarget->GetPosition(), m_fSpreadDist, [&](CMapObject* pObject) {
        const TFixp xScore = ScoreCandidate(pObject);
        if (xScore != ChainLocal::kFltMax)
            vecCandidates.push_back({pObject->GetHandle(), xScore});
    });
    const int nCandidates = static_cast<int>(vecCandidates.size());
    // Too few candidates also means no spread at all, not a smaller one.
    if (nCandidates < m_iMinSpreadsPerTick || nCandidates == 0)
        return;
    // Equal scores keep the map's order, which makes the choice the same on every machine.
    std::stable_sort(vecCandidates.begin(), vecCandidates.end(),
                     [](const ChainLocal::TCandidate& a, const ChainLocal::TCandidate& b) {
                         return a.m_fScore < b.m_fScore;
                     });
    const int iLow = std::max(m_iMinSpreadsPerTick, 0);
    // The number of new links lies between both bounds, each included. With a minimum of 1, five
    // candidates, a maximum of 4 and one link alive, the upper bound is 3 and the draw gives 1 to
    // 3. No random number is drawn when there is no choice.
    const int iHigh = std::min(nCandidates, m_iMaxSpreads - nDone);
    int n = iLow;
    if (iHigh > iLow && pMap)
        n = iLow + static_cast<int>(pMap->GetRandom("Src/Game/Effects/ChainBuffEffect.cpp", __LINE__) %
                                    static_cast<uint32_t>(iHigh - iLow + 1));
    for (int i = 0; i < n && i < nCandidates; ++i) {
        SpreadTo(vecCandidates[i].m_hObject);
        // The count is read again after each spread, since a new link may tick at once and spread
        // further itself.
        if (m_iMaxAffected != 0 && GetAffected() >= m_iMaxAffected)
            break;
    }
}

// Returns the rank of an object as the next target, lower being better, or the largest value if
// the chain may not go there.
TFixp CChainBuffEffect::ScoreCandidate(CMapObject* pObject)
{
    const TFixp kNo = ChainLocal::kFltMax;
    if (ChainLocal::IsGoneOrDead(pObject) || pObject->GetHandle() == m_hBuffTarget ||
        (m_hCreator != 0 && pObject->GetHandle() == m_hCreator))
        return kNo;
    Actor* T = Actor::DynamicCast(ResolveHandle(m_hBuffTarget));
    Actor* pActor = Actor::DynamicCast(pObject);
    // The relation is judged from the side of the present target, not of the caster. If that
    // target is no Actor, the test is left out.
    if (T && !(pActor && ((m_bAlly && IsAlly(T, pActor)) || (m_bEnemy && IsEnemy(T, pActor)))))
        return kNo;
    if (m_bHasTags && !MatchTagExpression(m_kTags.GetNodes(), pObject))
        return kNo;
    std::vector<CBuffEffect*> vecBuffs;
    CollectBuffs(pObject, vecBuffs);
    // An object already carrying this chain is refused, so the chain does not bounce back. With
    // "stack_per_caster" only chains of the same caster count.
    for (CBuffEffect* pBuff : vecBuffs)
        if (CChainBuffEffect::DynamicCast(pBuff) && pBuff->m_kBuffId == m_kBuffId &&
            (!m_bStackPerCaster || pBuff->m_hCreator == m_hCreator))
            return kNo;
    const CQSID sidChooser = m_kChooser;
    TFixp xToCaster{};
    // The distance is measured only if the chooser ranks by it or a limit is set. A limit of zero
    // or less is no limit, and if the caster is gone the distance stays zero and no limit applies.
    if (sidChooser == ChainLocal::Key("nearest_to_caster") ||
        (m_fMaxDistToCaster > TFixp{} && m_fMaxDistToCaster != kNo)) {
        CMapObject* pCreator = ResolveHandle(m_hCreator);
        if (!ChainLocal::IsGoneOrDead(pCreator)) {
            xToCaster = DistanceBetweenObjects(*pObject, *pCreator);
            if (m_fMaxDistToCaster > TFixp{} && xToCaster > m_fMaxDistToCaster)
                return kNo;
        }
    }
    // The same rules hold for the distance to the first target.
    TFixp xToFirst{};
    if (sidChooser == ChainLocal::Key("nearest_to_first") ||
        (m_fMaxDistToFirst > TFixp{} && m_fMaxDistToFirst != kNo)) {
        CMapObject* pFirst = ResolveHandle(m_hFirstTarget);
        if (!ChainLocal::IsGoneOrDead(pFirst)) {
            xToFirst = DistanceBetweenObjects(*pObject, *pFirst);
            if (m_fMaxDistToFirst > TFixp{} && xToFirst > m_fMaxDistToFirst)
                return kNo;
        }
    }
    // The draw comes after all refusals, so refused objects use up no random numbers.
    if (sidChooser == ChainLocal::Key("random"))
        return TDamageInfo::RandomRange(pObject->GetMap(), FixpFromInt(1), FixpFromInt(1000),
                                        "Src/Game/Effects/ChainBuffEffect.cpp", __LINE__);
    if (sidChooser == ChainLocal::Key("nearest"))
        return T ? DistanceBetweenObjects(*pObject, *T) : TFixp{};
    if (sidChooser == ChainLocal::Key("nearest_to_caster"))
        return xToCaster;
    if (sidChooser == ChainLocal::Key("nearest_to_first"))
        return xToFirst;
    // An unknown chooser scores all alike, which leaves the candidates in the map's order.
    return TFixp{};
}

void CChainBuffEffect::SpreadTo(uint32_t hObject)
{
    // The candidate may have died or gone through the links made just before it.
    Actor* pActor = hObject ? Actor::DynamicCast(ResolveHandle(hObject)) : nullptr;
    if (!pActor || pActor->IsDead())
        return;
    // The new link is made from this object's own class, so a derived chain spreads as its own
    // kind.
    CChainBuffEffect* pLink = CChainBuffEffect::DynamicCast(GetClass()->m_pfnFactory());
    if (!pLink)
        return;
    pLink->m_hCreator = m_hCreator;
    // A hop above zero also keeps Start from treating the new link as the beginning of a chain.
    pLink->m_iHop = m_iHop + 1;
    pLink->m_hFirstTarget = m_hFirstTarget;
    pLink->m_spAffected = m_spAffected;
    TEffectTarget kTarget{hObject, Vec3{}, nullptr};
    // The link gets the same template and parameters as this one and may still be refused, for
    // example by an immunity.
    if (!pLink->Init(m_pTemplate, ResolveHandle(m_hCreator), m_spParams.Get(), &kTarget)) {
        pLink->DestroyAndDelete();
        return;
    }
    // The beam runs from this link's target to the new one; a link that
    // fails to start takes its beam with it.
    pLink->CreateBeam(m_hBuffTarget);
    if (!pLink->Start()) {
        pLink->DestroyAndDelete();
        return;
    }
    // Only links that have started are recorded. The record limits further spreads and lets
    // Destroy remove them.
    m_kSpreads.Add(pLink, pActor);
}

// Without "p2pray_duration" the beam has no end of its own, so its handle is kept for RemoveBeam.
// A timed beam is left to its duration.
void CChainBuffEffect::CreateBeam(uint32_t hSource)
{
    TFixp xDuration = ChainLocal::kFltMax;
    EffectKeys::ReadFixp(m_spParams.Get(), "p2pray_duration", xDuration);
    const bool bForever = xDuration == ChainLocal::kFltMax;
    const uint32_t hBeam = CreateBuffBeam(*this, hSource, bForever ? FLT_MAX : EffectHelpers::ToFloat(xDuration));
    if (hBeam && bForever)
        m_hBeam = hBeam;
}

void CChainBuffEffect::RemoveBeam()
{
    RemoveBuffBeam(m_hBeam);
}

void CChainBuffEffect::Destroy()
{
    // A link that never counted itself must not lower the shared count, and a second call must not
    // lower it twice.
    if (m_bCounted && m_spAffected)
        --m_spAffected->m_iAffected;
    m_bCounted = false;
    if (m_bRemoveSpreads) {
        if (ActorDetailTraceOn())
            LogPrintf("NET", "CChainBuffEffect::Done\r\n");
        // Null matches every target. Each removed link runs its own Destroy with the same
        // parameters, so the removal passes down the whole chain.
        m_kSpreads.Remove(nullptr);
    }
    RemoveBeam();
    CBuffEffect::Destroy();
}

QCLASS_REGISTER(CChainBuffEffect, CBuffEffect)

// -------------------------------------------------------------- feed heal

CFeedHealEffect::CFeedHealEffect() : m_fArea(FixpFromInt(1000)) {}

// Works only with a chain link as creator and refuses any other.
bool CFeedHealEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    CChainBuffEffect* pLink = CChainBuffEffect::DynamicCast(pCreator);
    if (!pLink)
        return false;
    // The link is recorded under its first target so that UpdateLogic can tell when it ends.
    m_kChainLinks.Add(pLink, ResolveHandle(pLink->m_hFirstTarget));
    m_spAffected = pLink->m_spAffected;
    if (!CBuffEffect::Init(pTemplate, pCreator, pParams, pTarget))
        return false;
    CQVarObject* p = m_spParams.Get();
    m_bHasTags = EffectKeys::ReadTags(p, "tags", m_kTags);
    EffectKeys::ReadFixp(p, "area", m_fArea);
    EffectKeys::ReadFixp(p, "add_heal_per_affected", m_fAddHealPerAffected);
    return true;
}

int CFeedHealEffect::UpdateLogic(TFixp xTime, CEffectsController* pController)
{
    // The heal lives no longer than its link: once the link's entry drops out, Update returns
    // false.
    if (!m_kChainLinks.Update())
        return UPDATE_DESTROY;
    return CBuffEffect::UpdateLogic(xTime, pController);
}

// The whole amount goes to each healed unit, not divided over the duration. False keeps the base
// tick from healing the target a second time.
bool CFeedHealEffect::ScaleHeal(TFixp& xAmount)
{
    AreaHeal(xAmount);
    return false;
}

void CFeedHealEffect::AreaHeal(TFixp xAmount)
{
    const int nAffected = m_spAffected ? m_spAffected->m_iAffected : 0;
    Actor* H = Actor::DynamicCast(ResolveHandle(m_hBuffTarget));
    if (nAffected == 0 || !H)
        return;
    // The bonus grows with the chain: an amount of 20 with 5 per affected gives 35 at three
    // affected, while a single one gives just 20.
    TFixp xHeal = xAmount;
    if (nAffected > 1)
        xHeal = xHeal + m_fAddHealPerAffected * FixpFromInt(nAffected);
    TFixp xReactDuration{};
    if (!m_kReact.IsNull()) {
        bool bRepeat = false;
        EffectKeys::ReadBool(m_spParams.Get(), "repeat_react", bRepeat);
        // This follows the base tick's rule: zero for a repeated reaction, otherwise the time
        // left.
        xReactDuration = bRepeat ? TFixp{} : m_fEndTime - (H->GetMap() ? H->GetMap()->GetLogicTime() : TFixp{});
    }
    // Handles are collected first and healing comes after the walk, so it cannot disturb the map's
    // iteration, and a unit that goes in between is skipped.
    std::vector<uint32_t> vecHealed;
    ChainLocal::ForObjectsInRange(H->GetMap(), H->GetPosition(), m_fArea, [&](CMapObject* pObject) {
        Unit* pUnit = Unit::DynamicCast(pObject);
        if (pUnit && IsAlly(H, pUnit) && (!m_bHasTags || MatchTagExpression(m_kTags.GetNodes(), pUnit)))
            vecHealed.push_back(pUnit->GetHandle());
    });
    for (uint32_t h : vecHealed) {
        Actor* pUnit = Actor::DynamicCast(ResolveHandle(h));
        if (!pUnit)
            continue;
        pUnit->Heal(xHeal, H);
        // The buff's own target is left out because the base tick has already called ApplyReact
        // for it.
        if (!m_kReact.IsNull() && pUnit != H)
            CreateReact(pUnit, m_kReact, xReactDuration, false);
    }
}

QCLASS_REGISTER(CFeedHealEffect, CBuffEffect)
