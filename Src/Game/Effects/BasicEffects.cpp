// The instant health and power kinds (damage, heal, power burn) and the
// control kinds (slow, stun, cleanse, teleport, terrain animation).
#include <cstdio>
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Effects/EffectHelpers.h"
#include "Src/Game/Effects/EffectKeys.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
using EffectHelpers::CurrentMap;
using EffectHelpers::ConeAngle;
using EffectHelpers::Facing;
using EffectHelpers::PosOf;
using EffectHelpers::ToFloat;

// A literal stands here where __FILE__ would vary with the build's path. It goes with __LINE__
// into both random draws of CHealEffect::Init.
const char* const kpszBasicFile = "Src/Game/Effects/BasicEffects.cpp";

// Gives zero when there is no current map, so an end time worked out then is just the duration
// itself.
TFixp Now()
{
    BaseMap* pMap = CurrentMap();
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// Null for a missing target, and also for a handle whose object is not an Actor. Callers that also
// accept a bare point must test the result before they use it.
Actor* TargetActor(const TEffectTarget* pTarget)
{
    return pTarget ? Actor::DynamicCast(ResolveHandle(pTarget->m_hTarget)) : nullptr;
}

// The units within the radius of the point, in the map's order.
template <class F>
void ForUnitsNear(const Vec3& kCentre, TFixp xRadius, bool bSkipAuxiliary, F&& f)
{
    EffectHelpers::ForObjectsNear(kCentre, xRadius, &Unit::s_ClassRecord, bSkipAuxiliary, std::forward<F>(f));
}

// Despite its name this is not tied to critical hits: CPowerBurnEffect uses it for the burned
// power as well. The key picks the localised text that the number is put into.
CQString CritText(const char* pszKey, int iAmount)
{
    return FormatLocalisedNumber(pszKey, iAmount);
}

// The test is exact equality, and the answer is a fixed-point one or zero, so callers compare it
// with 0 instead of using it as a bool.
TFixp IsAtFullHealth(Actor& kActor)
{
    return kActor.GetCurHull() == kActor.GetHull() ? g_fixpOne : g_fixpZero;
}

TFixp IsAtFullPower(Actor& kActor)
{
    return kActor.GetCurPower() == kActor.GetMaxPower() ? g_fixpOne : g_fixpZero;
}
}  // namespace

using namespace EffectKeys;

// -------------------------------------------------------------- CDamageEffect

bool CDamageEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    // Works in two modes. With neither radius set it strikes the target actor alone, otherwise it
    // gathers units around a centre and strikes them afterwards. Each path returns false, even
    // after damage was dealt, so the result does not tell whether anything was hit.
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    if (!pTarget)
        return false;
    Actor* pTargetActor = TargetActor(pTarget);
    // The cone test below asks for a value above zero, so the starting value of minus one means no
    // cone at all.
    TFixp xAmount{}, xArea{}, xDistribute{}, xCone = -g_fixpOne;
    CQSID sidType;
    bool bFriendlyFire = false;
    ReadFixp("amount", xAmount);
    ReadId("type", sidType);
    ReadFixp("area", xArea);
    ReadFixp("distribute_area", xDistribute);
    ReadBool("friendly_fire", bFriendlyFire);
    ReadBool("show_damage", m_bShowDamage);
    ReadFixp("cone_angle", xCone);
    ReadInt("max_units", m_iMaxUnits);
    // The child object under "amount", if there is one, travels with each TDamageInfo beside the
    // plain number.
    CQVarObjectPtr spAmount = Child(pParams, "amount");
    if (xAmount == 0)
        return false;
    // Both radii must be zero for the single-target mode. A point without an actor then has
    // nothing to hit.
    if (xArea == 0 && xDistribute == 0)
    {
        if (!pTargetActor)
            return false;
        Actor* pSource = Actor::DynamicCast(pCreator);
        // Allies are spared only when there is a source to compare with. Damage without an Actor
        // as its creator hits whatever the target is.
        if (bFriendlyFire || !pSource || !IsAlly(pSource, pTargetActor))
        {
            TDamageInfo* pDamage = new TDamageInfo(pSource, xAmount, sidType, spAmount.Get());
            // The reference is held across ApplyDamage and dropped right after it, so the object
            // stays valid for the whole call whatever the callee does with its own references.
            pDamage->AddRef();
            ApplyDamage(pDamage, pTargetActor);
            pDamage->Release();
        }
        if (pSource)
            PlayVisuals(PosOf(*pSource));
        return false;
    }
    Actor* pSource = Actor::DynamicCast(pCreator);
    // In the area mode a controller may be the creator. Its owner then counts as the source, for
    // the ally test, the cone and the damage record.
    if (!pSource)
        if (CWorldObject::CController* pController = CWorldObject::CController::DynamicCast(pCreator))
            pSource = Actor::DynamicCast(pController->GetOwner());
    // If both radii are given, the distributing one wins and "area" is ignored.
    const TFixp xRadius = xDistribute != 0 ? xDistribute : xArea;
    // The search is centred on where the target actor stands now, and on the stored point only if
    // there is no actor.
    const Vec3 kCentre = pTargetActor ? PosOf(*pTargetActor) : pTarget->m_kPos;
    const Vec3 kSourcePos = pSource ? PosOf(*pSource) : Vec3{};
    const Vec3 kFacing = pSource ? Facing(*pSource) : Vec3{};
    // Units are gathered first and damaged later. The share of a distributed amount depends on the
    // final count, and no damage is dealt while the map is still being walked.
    std::vector<Actor*> vecHit;
    ForUnitsNear(kCentre, xRadius, true, [&](CMapObject* pObject) {
        Actor* pUnit = Actor::DynamicCast(pObject);
        // The source is left out here, so "friendly_fire" exposes its allies but not itself.
        if (!pUnit || !pUnit->IsTargetable() || pUnit == pSource)
            return true;
        if (!bFriendlyFire && pSource && IsAlly(pSource, pUnit))
            return true;
        // A cone needs a source to supply position and facing. If a cone is set and there is no
        // source, each unit is rejected.
        if (xCone > 0 && (!pSource || ConeAngle(kFacing, kSourcePos, PosOf(*pUnit)) > xCone))
            return true;
        vecHit.push_back(pUnit);
        return !(m_iMaxUnits != 0 && static_cast<int>(vecHit.size()) - 1 == m_iMaxUnits);
    });
    // The amount is split evenly: 100 over 4 units gives 25 each. The test for an empty list keeps
    // the division from a zero count.
    if (xDistribute != 0 && !vecHit.empty())
        xAmount = xAmount / FixpFromInt(static_cast<int>(vecHit.size()));
    for (Actor* pUnit : vecHit)
    {
        // Each unit gets a TDamageInfo of its own, so a critical roll made for one does not carry
        // over to the next.
        TDamageInfo* pDamage = new TDamageInfo(pSource, xAmount, sidType, spAmount.Get());
        pDamage->AddRef();
        ApplyDamage(pDamage, pUnit);
        pDamage->Release();
    }
    PlayVisuals(pTarget->m_kPos);
    return false;
}

// Shared by both modes of Init. The caller keeps its reference to the damage record, and null
// arguments are ignored.
void CDamageEffect::ApplyDamage(TDamageInfo* pDamage, Actor* pActor)
{
    if (!pDamage || !pActor)
        return;
    // The roll and the text flag have to be settled before TakeDamage, which is handed the
    // finished record.
    if (m_bCanCrit)
        pDamage->RollCritical();
    if (m_bShowDamage)
        pDamage->m_bShowCritText = true;
    // Taken before the hit so that the statistic can count the hull really lost and not the
    // nominal amount. A unit that goes from 80 to 55 adds 25.
    const TFixp xBefore = pActor->GetCurHull();
    pActor->TakeDamage(pDamage);
    ApplyReact(pActor, TFixp{});
    BaseMap* pMap = CurrentMap();
    // Statistics are kept only for effects that carry both a faction and a global action; zero in
    // either means there is nothing to book.
    if (m_ucFaction != 0 && m_iGlobalAction != 0 && pMap)
        if (CBaseFaction* pFaction = pMap->GetFaction(m_ucFaction))
        {
            AddGlobalActionStat(pFaction, m_iGlobalAction, EGlobalActionStat::Damage,
                                FixpToIntTrunc(xBefore - pActor->GetCurHull()));
            if (pActor->IsDead())
                AddGlobalActionStat(pFaction, m_iGlobalAction, EGlobalActionStat::Kills, 1);
        }
}

QCLASS_REGISTER(CDamageEffect, CBaseEffect)

// ---------------------------------------------------------------- CHealEffect

bool CHealEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    // The amount is settled in steps: defaults, definition, parameters, random range, critical,
    // multiplier. The restore lambda then applies it to one target or to each unit in the area.
    // Like the damage kind, Init returns false on each path, healed or not.
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    if (!pTarget)
        return false;
    Actor* pTargetActor = TargetActor(pTarget);
    CQVarObject* pDef = GetDefinition();
    TFixp xAmount = FixpFromInt(100), xPerc{};
    bool bPsi = false;
    // The definition is read first and the parameters after it into the same variables, so a
    // parameter overrides the definition and a key found in neither leaves the default, 100 for
    // the amount.
    EffectKeys::ReadFixp(pDef, "amount", xAmount);
    EffectKeys::ReadBool(pDef, "heal_psi", bPsi);
    EffectKeys::ReadFixp(pDef, "amount_perc", xPerc);
    BaseMap* pMap = CurrentMap();
    if (pParams)
    {
        EffectKeys::ReadBool(pParams, "heal_psi", bPsi);
        EffectKeys::ReadFixp(pParams, "amount", xAmount);
        EffectKeys::ReadFixp(pParams, "amount_perc", xPerc);
        // Both ends start at the amount, so one given end is enough: amount 100 with "amount_min"
        // 50 draws between 50 and 100. With equal ends no random number is drawn.
        TFixp xMin = xAmount, xMax = xAmount;
        EffectKeys::ReadFixp(pParams, "amount_min", xMin);
        EffectKeys::ReadFixp(pParams, "amount_max", xMax);
        if (xMin != xMax)
            xAmount = TDamageInfo::RandomRange(pMap, xMin, xMax, kpszBasicFile, __LINE__);
    }
    TFixp xArea{}, xCrit{}, xMultiplier{};
    ReadFixp("area", xArea);
    ReadFixp("crit_chance", xCrit);
    bool bCritical = false;
    // The chance is in percent. With 25, a draw of 10 is critical and doubles the amount, while a
    // draw of 25 is not, as the comparison is strict. A chance of zero skips the draw.
    if (xCrit > 0)
    {
        const TFixp r = TDamageInfo::RandomRange(pMap, TFixp{}, FixpFromInt(100), kpszBasicFile, __LINE__);
        if (r < xCrit)
        {
            bCritical = true;
            xAmount = xAmount * g_fixpTwo;
        }
    }
    ReadFixp("amount_multiplier_perc", xMultiplier);
    // A percentage too: 150 turns 200 into about 300. Zero counts as not given and leaves the
    // amount alone, so it cannot be used to cancel a heal.
    if (xMultiplier != 0)
        xAmount = xAmount * (xMultiplier * FixpFromDouble(0.01));
    const CQString sCrit = bCritical ? CritText("healcrit", FixpToIntTrunc(xAmount)) : CQString();
    Actor* pHealer = Actor::DynamicCast(pCreator);
    // Captures by reference and is run once per unit, so what it writes to xAmount outlives the
    // call.
    auto restore = [&](Actor& kUnit, bool bArea, CBaseFaction* pFaction) {
        // The percentage replaces the amount and is worked out afresh from each unit's own
        // maximum: 20 percent of a hull of 500 is 100, and the next unit with 300 gets 60. Nothing
        // carries over from the unit before.
        if (xPerc != 0)
            xAmount = xPerc * (bPsi ? kUnit.GetMaxPower() : kUnit.GetHull()) / FixpFromInt(100);
        if (bPsi)
        {
            // A negative amount in power mode drains. It is capped by what the unit has, so minus
            // 50 against 30 power takes 30, and an empty unit gets no reaction.
            if (xAmount < 0)
            {
                TFixp xDrain = -xAmount;
                if (kUnit.GetCurPower() < xDrain)
                    xDrain = kUnit.GetCurPower();
                if (xDrain != 0)
                {
                    kUnit.UsePower(xDrain);
                    ApplyReact(&kUnit, TFixp{});
                }
            }
            else if (xAmount > 0 && IsAtFullPower(kUnit) == 0)
            {
                kUnit.SetPower(kUnit.GetCurPower() + xAmount);
                ApplyReact(&kUnit, TFixp{});
            }
        }
        else if (xAmount != 0 && IsAtFullHealth(kUnit) == 0)
        {
            // The hull is read before and after, so the statistic holds what was really restored,
            // which can be less than the amount offered.
            const TFixp xBefore = kUnit.GetCurHull();
            kUnit.Heal(xAmount, pHealer);
            // Only area heals are booked. The single-target call passes false and no faction.
            if (bArea && m_iGlobalAction != 0 && pFaction)
                AddGlobalActionStat(pFaction, m_iGlobalAction, EGlobalActionStat::Healed,
                                    FixpToInt(kUnit.GetCurHull() - xBefore));
            ApplyReact(&kUnit, TFixp{});
        }
        if (bCritical)
            kUnit.ShowFloatingText(sCrit.GetText());
    };
    // Without a radius an actor is required, and the sound is played on that actor directly
    // instead of through PlayVisuals.
    if (xArea == 0)
    {
        if (!pTargetActor)
            return false;
        restore(*pTargetActor, false, nullptr);
        if (!m_sSound.IsEmpty())
            pTargetActor->PlaySound(m_sSound.GetText(), 8);
        return false;
    }
    CBaseFaction* pFaction = pHealer ? pHealer->GetFactionObject() : nullptr;
    // A creator that is no Actor, or has no faction object, may still carry its side in a
    // "faction" variable. If that gives nothing either, pFaction stays null and the team test
    // below excludes nobody.
    if (!pFaction && pMap)
        if (CQVarObject* pVars = CQVarObject::DynamicCast(pCreator))
            pFaction = pMap->GetFaction(static_cast<uint8_t>(pVars->GetIntDefault(CQSID("faction", true), 0)));
    tags kTags;
    // The second read happens only if the first finds no tags, so tags in the parameters replace
    // those of the definition and are not merged with them.
    const bool bTags = ReadTags(pParams, "target_tags", kTags) || ReadTags(pDef, "target_tags", kTags);
    std::vector<Actor*> vecUnits;
    ForUnitsNear(pTarget->m_kPos, xArea, true, [&](CMapObject* pObject) {
        Actor* pUnit = Actor::DynamicCast(pObject);
        if (!pUnit)
            return true;
        CBaseFaction* pUnitFaction = pMap ? pMap->GetFaction(static_cast<uint8_t>(pUnit->GetFaction())) : nullptr;
        if (!pUnitFaction)
            return true;
        // Only two different, nonzero teams shut a unit out. Teams 1 and 2 do not heal each other,
        // but with team 0 on either side the unit is healed.
        if (pFaction && pFaction->GetTeam() != 0 && pUnitFaction->GetTeam() != 0 &&
            pFaction->GetTeam() != pUnitFaction->GetTeam())
            return true;
        if (pUnit->IsDead())
            return true;
        if (bTags)
        {
            pUnit->GetTagList();
            if (!MatchTagExpression(kTags.GetNodes(), pUnit))
                return true;
        }
        vecUnits.push_back(pUnit);
        return true;
    });
    // Healing starts after the walk over the map has ended, on the list gathered there.
    for (Actor* pUnit : vecUnits)
        restore(*pUnit, true, pFaction);
    PlayVisuals(pTarget->m_kPos);
    return false;
}

QCLASS_REGISTER(CHealEffect, CBaseEffect)

// ----------------------------------------------------------- CPowerBurnEffect

bool CPowerBurnEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams,
                            TEffectTarget* pTarget)
{
    // Needs a target handle, not just a point. The burned power is settled first, and the damage
    // is derived from it. False is returned on each path, burned or not.
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    if (!pTarget || pTarget->m_hTarget == 0)
        return false;
    TFixp xBurned = FixpFromInt(10), xPerc{}, xAmplifier = FixpFromInt(100);
    bool bFriendlyFire = false;
    ReadFixp("burned_power", xBurned);
    ReadFixp("burned_power_perc", xPerc);
    ReadFixp("damage_amplifier", xAmplifier);
    ReadBool("friendly_fire", bFriendlyFire);
    Actor* pTargetActor = TargetActor(pTarget);
    if (!pTargetActor)
        return false;
    Actor* pSource = Actor::DynamicCast(pCreator);
    // Without friendly fire the target has to be an enemy, which is stricter than not being an
    // ally. If there is no Actor as source, the test is skipped.
    if (!bFriendlyFire && pSource && !IsEnemy(pSource, pTargetActor))
        return false;
    // A percentage overrides the flat value and refers to the maximum, not to what is left: 25
    // percent of a maximum of 200 asks for 50.
    if (xPerc != 0)
        xBurned = xPerc * pTargetActor->GetMaxPower() * FixpFromDouble(0.01);
    // This cap has to come before the damage is computed, so that a target is hurt only for power
    // it really had. With nothing to burn there is no damage either.
    if (pTargetActor->GetCurPower() < xBurned)
        xBurned = pTargetActor->GetCurPower();
    if (xBurned == 0)
        return false;
    // The amplifier is a percentage: 40 burned power at 150 gives 60 damage, and the default 100
    // gives one for one.
    const TFixp xDamage = xAmplifier * xBurned / FixpFromInt(100);
    TDamageInfo* pDamage = new TDamageInfo(pSource, xDamage, CQSID("energy", true), nullptr);
    pDamage->AddRef();
    // Text and reaction come before the damage, so they are shown on the unit before the hit can
    // kill it.
    pTargetActor->ShowFloatingText(CritText("burn_psy", FixpToInt(xBurned)).GetText());
    ApplyReact(pTargetActor, TFixp{});
    pTargetActor->UsePower(xBurned);
    pTargetActor->TakeDamage(pDamage);
    pDamage->Release();
    PlayVisuals(PosOf(*pTargetActor));
    return false;
}

QCLASS_REGISTER(CPowerBurnEffect, CBaseEffect)

// ---------------------------------------------------------------- CSlowEffect

bool CSlowEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    // Init only records whom to slow and their present speeds. The speeds are changed in Start and
    // put back in Destroy.
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    if (!pTarget)
        return false;
    TFixp xRange{};
    ReadFixp("range", xRange);
    std::vector<uint32_t> vecCandidates;
    if (xRange <= 0)
    {
        // A single target that already carries a slow is skipped, as the
        // area mode skips it.
        if (pTarget->m_hTarget != 0 && !FindSlowEffect(ResolveHandle(pTarget->m_hTarget)))
            vecCandidates.push_back(pTarget->m_hTarget);
    }
    else
        ForUnitsNear(pTarget->m_kPos, xRange, true, [&](CMapObject* pObject) {
            // Slows do not stack. A second one would record the already reduced speed as the
            // normal one, and restoring it would leave the actor slow.
            if (!FindSlowEffect(pObject))
                vecCandidates.push_back(pObject->GetHandle());
            return true;
        });
    // Played before the list is checked, so the visuals appear even when nobody can be slowed.
    PlayVisuals(pTarget->m_kPos);
    if (vecCandidates.empty())
        return false;
    const CQSID sidSpeed("speed", true);
    for (uint32_t hCandidate : vecCandidates)
    {
        Actor* pActor = Actor::DynamicCast(ResolveHandle(hCandidate));
        if (!pActor)
            continue;
        fixp speed;
        if (!pActor->GetVar(sidSpeed, speed))
            return false;
        // The handle is kept and not the pointer, because the actor may be gone by the time Start
        // or Destroy looks it up.
        m_kSlowed.push_back({hCandidate, speed.m_xValue});
    }
    // By default the speed is halved for 10 units of logic time.
    m_fMultiplier = FixpFromDouble(0.5);
    TFixp xDuration = FixpFromInt(10);
    ReadFixp("multiplier", m_fMultiplier);
    ReadFixp("duration", xDuration);
    // An absolute time, set once here. Start copies it to the further effects, so all actors of
    // one cast are released together.
    m_fEndTime = Now() + xDuration;
    return !m_kSlowed.empty();
}

bool CSlowEffect::Start()
{
    // Each slowed actor gets an effect of its own, so that no effect object
    // is listed by two controllers.
    std::vector<TSlowed> vecAll;
    // Emptying the member first lets this object end up with a single entry, like the effects made
    // for the other actors.
    vecAll.swap(m_kSlowed);
    bool bFirst = true;
    for (const TSlowed& kEntry : vecAll)
    {
        Actor* pActor = Actor::DynamicCast(ResolveHandle(kEntry.m_hActor));
        if (!pActor)
            continue;
        CSlowEffect* pEffect = this;
        // This object serves the first actor that still resolves, and each later one gets a new
        // effect. State that the update, the reaction or the restore relies on must be in the
        // copies below, or only the first actor would have it.
        if (!bFirst)
        {
            pEffect = new CSlowEffect;
            pEffect->m_pTemplate = m_pTemplate;
            pEffect->m_kReact = m_kReact;
            pEffect->m_kCreatorReact = m_kCreatorReact;
            pEffect->m_hCreator = m_hCreator;
            pEffect->m_kTargetPos = m_kTargetPos;
            pEffect->m_ucFaction = m_ucFaction;
            pEffect->m_fMultiplier = m_fMultiplier;
            pEffect->m_fEndTime = m_fEndTime;
        }
        bFirst = false;
        pEffect->m_kSlowed.push_back(kEntry);
        pEffect->ApplyReact(pActor, TFixp{});
        // Worked out from the recorded speed: 6 at a multiplier of 0.5 becomes 3.
        pActor->SetVar(CQSID("speed", true), fixp(kEntry.m_fSpeed * m_fMultiplier));
        pEffect->m_uFlags |= FLAG_ACTIVE;
        // Destroy restores speeds only if this is set, so an effect that was never started does
        // not touch them.
        pEffect->m_bStarted = true;
        pEffect->AttachTo(pActor);
    }
    // Stays false if no recorded actor could be found any more.
    return m_bStarted;
}

int CSlowEffect::UpdateLogic(TFixp xTime, CEffectsController*)
{
    // The end time itself still belongs to the slow. Started at 100 with duration 10, it is kept
    // at 110 and destroyed at the first update after that.
    return m_fEndTime >= xTime ? UPDATE_KEEP : UPDATE_DESTROY;
}

void CSlowEffect::Destroy()
{
    for (const TSlowed& kEntry : m_kSlowed)
        if (Actor* pActor = Actor::DynamicCast(ResolveHandle(kEntry.m_hActor)))
        {
            // The recorded value is written back instead of dividing by the multiplier, so even a
            // multiplier of zero can be undone.
            if (m_bStarted)
                pActor->SetVar(CQSID("speed", true), fixp(kEntry.m_fSpeed));
            RemoveFrom(pActor);
        }
    CBaseEffect::Destroy();
}

QCLASS_REGISTER(CSlowEffect, CBaseEffect)

// ---------------------------------------------------------------- CStunEffect

CStunEffect::~CStunEffect()
{
    // Gives back the reference that Init took on the damage parameters.
    if (m_spDamage)
        m_spDamage->Release();
}

bool CStunEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    m_pTarget = TargetActor(pTarget);
    if (!m_pTarget)
        return false;
    // Machines are immune, and an actor carries one stun at a time. Clearing the pointer makes
    // Start refuse as well.
    if (m_pTarget->IsMachine() || FindStunEffect(m_pTarget))
    {
        m_pTarget = nullptr;
        return false;
    }
    // Start uses the pointer, but later updates go through this handle, since the actor may vanish
    // while the stun runs.
    m_hStunned = m_pTarget->GetHandle();
    TFixp xDuration = FixpFromInt(10), xDamage{};
    ReadFixp("duration", xDuration);
    ReadFixp("damage", xDamage);
    ReadId("damage_type", m_kDamageType);
    // The parameters, if present, are the only place searched; the definition is not a fallback
    // for a missing child.
    CQVarObjectPtr spDamage = pParams ? Child(pParams, "damage") : Child(GetDefinition(), "damage");
    // The member is counted by hand. Without the AddRef it would depend on the local smart
    // pointer, which lets go when Init returns.
    m_spDamage = spDamage.Get();
    if (m_spDamage)
        m_spDamage->AddRef();
    // A stun without duration would never reach its end.
    if (xDuration <= 0)
        return false;
    m_fTickInterval = g_fixpOne;
    // The damage is spread over the duration: 50 over 10 with an interval of one makes 10 ticks of
    // 5. The division relies on the check above having refused a zero duration.
    m_fTickDamage = xDamage * m_fTickInterval / xDuration;
    m_iTicksLeft = FixpToInt(xDuration / m_fTickInterval);
    // Counting from now puts the first tick one full interval after Init, not at once.
    m_fLastTick = Now();
    m_fDuration = xDuration;
    if (Actor* pAttacker = Actor::DynamicCast(pCreator))
        m_hAttacker = pAttacker->GetHandle();
    PlayVisuals(pTarget->m_kPos);
    return true;
}

bool CStunEffect::Start()
{
    // The stun is played out by the actor's Lua controller, so an actor without one cannot be
    // stunned. This is checked before anything is attached.
    CLuaController* pController = m_pTarget ? m_pTarget->GetLuaController(false) : nullptr;
    if (!pController)
        return false;
    m_uFlags |= FLAG_ACTIVE;
    AttachTo(m_pTarget);
    // Valid only after AttachTo. Destroy needs it to take this effect off the actor's list again,
    // and zero there means never attached.
    m_kListPos = GetListPos();
    ApplyReact(m_pTarget, TFixp{});
    if (CStunAS* pState = static_cast<CStunAS*>(pController->GetState(&CStunAS::s_ClassRecord)))
        pState->Start(pController, m_fDuration);
    return true;
}

int CStunEffect::UpdateLogic(TFixp xTime, CEffectsController*)
{
    if (m_iTicksLeft <= 0)
        return UPDATE_DESTROY;
    // At most one tick per call. The next interval counts from this update and not from the
    // planned moment: last tick at 5, update at 6.2, next tick at 7.2 or later. Missed ticks are
    // not made up at once, they come later.
    if (m_fLastTick + m_fTickInterval > xTime)
        return UPDATE_KEEP;
    m_fLastTick = xTime;
    Actor* pTarget = Actor::DynamicCast(ResolveHandle(m_hStunned));
    if (!pTarget)
        return UPDATE_DESTROY;
    // The attacker may be gone by now. The tick is dealt all the same, with no source named.
    Actor* pAttacker = Actor::DynamicCast(ResolveHandle(m_hAttacker));
    TDamageInfo* pDamage = new TDamageInfo(pAttacker, m_fTickDamage, m_kDamageType, m_spDamage);
    pDamage->AddRef();
    // The result and IsDead are both checked, so the stun ends as soon as either reports the
    // death.
    const bool bAlive = pTarget->TakeDamage(pDamage);
    pDamage->Release();
    if (!bAlive || pTarget->IsDead())
        return UPDATE_DESTROY;
    // Counted down after the hit, so the last tick still deals its damage before the effect goes.
    return --m_iTicksLeft <= 0 ? UPDATE_DESTROY : UPDATE_KEEP;
}

void CStunEffect::Destroy()
{
    if (m_kListPos != 0)
        if (CMapObject* pTarget = ResolveHandle(m_hStunned))
            DetachFrom(pTarget, m_kListPos);
    // Cleared so that a second call does not detach with a stale position.
    m_kListPos = 0;
    CBaseEffect::Destroy();
}

QCLASS_REGISTER(CStunEffect, CBaseEffect)

// ------------------------------------------------------------- CCleanseEffect

namespace
{
// A cleanser takes debuffs off its allies and other buffs off its enemies. With no Actor as
// cleanser, either sort passes.
bool PassesSide(Actor* pCleanser, Actor* pTarget, CBuffEffect& kBuff)
{
    if (!pCleanser)
        return true;
    return kBuff.m_bDebuff ? IsAlly(pCleanser, pTarget) : IsEnemy(pCleanser, pTarget);
}

// Minus one means that the buff says nothing. Callers test only against zero, so a buff can be
// cleansed unless its parameters state "cleansable" as 0.
int CleansableValue(CBuffEffect& kBuff)
{
    int i = 1;
    if (!kBuff.m_spParams || !EffectKeys::ReadInt(kBuff.m_spParams.Get(), "cleansable", i))
        return -1;
    return i;
}
}  // namespace

bool CCleanseEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    Actor* pTargetActor = TargetActor(pTarget);
    if (!pTargetActor)
        return false;
    CQSID sidAmount;
    ReadId("amount", sidAmount);
    // The same key holds either the word "all" or a number, hence the two reads. If neither is
    // found, the count stays zero and nothing is removed.
    const bool bAll = sidAmount == CQSID("all", true);
    int iCount = 0;
    if (!bAll)
        ReadInt("amount", iCount);
    CEffectsController* pController = FindEffectsController(pTargetActor);
    if (!pController)
        return false;
    // The number of all effects is just an upper bound, since only buffs that pass the tests are
    // removed. The loop stops early when none is left.
    if (bAll)
        iCount = pController->GetCount();
    Actor* pCleanser = Actor::DynamicCast(pCreator);
    // The list is collected anew for each removal, because destroying one effect may change the
    // controller's list and leave older pointers dangling.
    auto findCleansable = [&]() -> CBuffEffect* {
        std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
        pController->Collect(lst);
        for (CEffect* pEffect : lst)
            if (CBuffEffect* pBuff = CBuffEffect::DynamicCast(pEffect))
                if (PassesSide(pCleanser, pTargetActor, *pBuff) && CleansableValue(*pBuff) != 0)
                    return pBuff;
        return nullptr;
    };
    int nRemoved = 0;
    while (iCount > 0 && pController->GetCount() > 0)
    {
        CBuffEffect* pBuff = findCleansable();
        if (!pBuff)
            break;
        // The buff is told while it still exists. CMindControlEffect, for one, gives the victim
        // back on this event, before it is destroyed.
        pBuff->OnEvent(CQSID("cleansed", true));
        LogPrintf("DEBUG", "CCleanseEffect::CEffect::Destroy\r\n");
        pController->DestroyEffect(pBuff);
        ++nRemoved;
        --iCount;
    }
    ApplyReact(pTargetActor, TFixp{});
    // Tells the player why nothing happened, but only if a buff on the right side refuses
    // cleansing. One such buff is enough, so the text appears once.
    if (nRemoved == 0)
    {
        std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
        pController->Collect(lst);
        for (CEffect* pEffect : lst)
            if (CBuffEffect* pBuff = CBuffEffect::DynamicCast(pEffect))
                if (PassesSide(pCleanser, pTargetActor, *pBuff) && CleansableValue(*pBuff) == 0)
                {
                    pTargetActor->ShowFloatingText("flt.Immune");
                    break;
                }
    }
    return false;
}

QCLASS_REGISTER(CCleanseEffect, CBaseEffect)

// ------------------------------------------------------------ CTeleportEffect

bool CTeleportEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams,
                           TEffectTarget* pTarget)
{
    // It is the creator that moves. The target supplies the point, or the object beside which to
    // land.
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    Actor* pActor = Actor::DynamicCast(pCreator);
    if (!pTarget || !pActor)
        return false;
    Vec3 kDest = pTarget->m_kPos;
    CQSID sidWhere;
    // For these three settings the definition is asked only when the parameters do not have the
    // key.
    if (!EffectKeys::ReadId(pParams, "tgt_pos", sidWhere))
        EffectKeys::ReadId(GetDefinition(), "tgt_pos", sidWhere);
    bool bChange = false, bFace = false;
    if (!EffectKeys::ReadBool(pParams, "change_target", bChange))
        EffectKeys::ReadBool(GetDefinition(), "change_target", bChange);
    if (!EffectKeys::ReadBool(pParams, "face_target", bFace))
        EffectKeys::ReadBool(GetDefinition(), "face_target", bFace);
    CMapObject* pTargetObject = ResolveHandle(pTarget->m_hTarget);
    // A dead target counts as no target: the jump goes to the plain point, with no change of
    // target and no turning.
    if (pTargetObject && (pTargetObject->GetStateBits() & CMapObject::STATE_DEAD))
        pTargetObject = nullptr;
    Vec3 kCreatorCentre{}, kTargetCentre{};
    pActor->GetCenter(kCreatorCentre);
    if (pTargetObject)
        pTargetObject->GetCenter(kTargetCentre);
    // A factor for the sizes along the line from creator to target: 1 lands beyond the target, 0
    // on it, minus 1 short of it. The value 2 marks no placement and leaves the given point.
    int k = 2;
    if (sidWhere == CQSID("behind", true))
        k = 1;
    else if (sidWhere == CQSID("center", true))
        k = 0;
    else if (sidWhere == CQSID("in_front", true))
        k = -1;
    if (pTargetObject && k != 2)
    {
        Vec3 v = Vec3Sub(kTargetCentre, kCreatorCentre);
        // Flattened so that the distance is measured on the ground; a height difference would
        // lengthen it.
        v.z = TFixp{};
        TFixp xLen = Vec3Length(v);
        TFixp xTargetSize{}, xCreatorSize{};
        pTargetObject->GetSize(xTargetSize);
        pActor->GetSize(xCreatorSize);
        // With a distance of 10 and sizes of 1 each, the actor travels 12 for "behind", 10 for
        // "center" and 8 for "in_front".
        const TFixp e = xLen + FixpFromInt(k) * (xTargetSize + xCreatorSize);
        // Only guards the division when both stand on the same spot. The vector is zero then, so
        // the destination is the creator's own centre.
        if (xLen <= 0)
            xLen = g_fixpOne;
        kDest = Vec3Add(kCreatorCentre, Vec3Mul(v, e / xLen));
        // The line was computed flat, so the height has to be taken from the ground at the new
        // place.
        if (BaseMap* pMap = CurrentMap())
            kDest.z = pMap->GetGroundHeightExact(kDest.x, kDest.y);
    }
    // Must come before SetPos to show the visuals where the actor leaves from.
    PlayVisuals(PosOf(*pActor));
    pActor->SetPos(kDest);
    if (pTargetObject)
    {
        if (bChange)
        {
            Vec3 kTargetPos{};
            pTargetObject->GetPos(kTargetPos);
            CTarget kRecord(pTargetObject->GetHandle(), kTargetPos, TFixp{}, TFixp{});
            SetActorTargetRecord(&kRecord, *pActor);
        }
        if (bFace)
        {
            if (COrientationController* pOrientation =
                    COrientationController::DynamicCast(pActor->GetOrientationController()))
                pOrientation->Stop();
            pActor->SetDirection(Vec3Sub(kTargetCentre, kCreatorCentre), Vec3{});
        }
    }
    ApplyReact(pActor, TFixp{});
    return false;
}

QCLASS_REGISTER(CTeleportEffect, CBaseEffect)

// ---------------------------------------------------------------- CAnimEffect

bool CAnimEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    // Succeeds only if a point can be found for the target; Start takes the terrain from there.
    return pTarget && EffectHelpers::TargetPoint(*pTarget, g_xNoPoint, m_kPos);
}

bool CAnimEffect::Start()
{
    BaseMap* pMap = CurrentMap();
    CQVarObject* pDef = GetDefinition();
    if (!pMap || !pDef)
        return false;
    // The tag set below only points into this vector, so it must stay alive and unchanged while
    // expressions are evaluated.
    std::vector<CQSID> vecTerrain;
    GetTerrainTagsAt(*pMap, m_kPos, vecTerrain);
    const TTagSet kSet{vecTerrain.data(), static_cast<int>(vecTerrain.size()), nullptr};
    TFixp xScale = g_fixpOne;
    EffectKeys::ReadFixp(pDef, "scale", xScale);
    const CQSID sidTags("tags", true), sidSpawn("spawn", true), sidDefault("default", true);
    // Makes one object at the effect's point for each "spawn" entry of a block. The entry's text
    // names what to create and its nested object, if any, supplies the parameters.
    auto spawnBlock = [&](CQVarObject* pBlock) {
        CQVarIterator* pChain = nullptr;
        pBlock->CreateIterator(pChain);
        while (pChain)
        {
            if (pChain->GetName() == sidSpawn)
            {
                CQString sDef;
                if (const CQVariant* pValue = pChain->GetConstVarPtr())
                    sDef = pValue->ToValueText();
                CQVarObjectPtr spParams = pChain->GetVarObject();
                if (!sDef.IsEmpty())
                    if (CMapObject* pMade = CMapObject::Create(CQSID(sDef.GetText(), true), m_kPos, 0, spParams.Get(),
                                                               "", nullptr, 0))
                        if (xScale != g_fixpOne)
                            pMade->SetScale(xScale);
            }
            CQVarIterator::NextVisible(pChain);
        }
    };
    // The default is only remembered during the scan, since a later entry may still match the
    // terrain.
    CQVarObjectPtr spDefault;
    bool bMatched = false;
    std::vector<CQVarObjectPtr> vecMatched;
    CQVarIterator* pChain = nullptr;
    pDef->CreateIterator(pChain);
    while (pChain)
    {
        if (pChain->GetName() == sidTags)
        {
            const CQVariant* pValue = pChain->GetConstVarPtr();
            CQVarObjectPtr spBlock = pChain->GetVarObject();
            if (!spDefault && pValue && std::strcmp(pValue->ToValueText().GetText(), "default") == 0)
                spDefault = spBlock;
            else if (pValue)
            {
                tags kExpr;
                // An expression without nodes is never a match, so an empty "tags" value does not
                // fire everywhere.
                if (kExpr.AssignFrom(*pValue) && kExpr.GetNodeCount() > 0 &&
                    EvalTagExpression(kExpr.GetNodes(), kSet))
                {
                    // Set even if the entry has no block, so a matching entry with nothing in it
                    // can be used to suppress the default.
                    bMatched = true;
                    if (spBlock)
                        vecMatched.push_back(spBlock);
                }
            }
        }
        CQVarIterator::NextVisible(pChain);
    }
    // All matching blocks are spawned, in the order of the definition, not just the first.
    for (CQVarObjectPtr& sp : vecMatched)
        spawnBlock(sp.Get());
    if (!bMatched && spDefault)
        spawnBlock(spDefault.Get());
    // The objects are on the map by now and nothing is left to update, so false is returned after
    // a success too.
    return false;
}

QCLASS_REGISTER(CAnimEffect, CBaseEffect)
