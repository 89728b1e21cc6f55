// The actor's tick phase 2 and its statistics: regeneration, RecalcStats,
// energy spending, healing, the temporary statistics and the cooldowns.
#include <bit>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Game/Actions/ActionSequence.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/UnitNotifications.h"
#include "Src/Game/Effects/CooldownsController.h"
#include "Src/Game/Effects/TempStatsController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Serves as the end time of modifiers that carry no duration.
const TFixp kUpdFltMax = FixpFromBits(0x7F7FFFFFu);

CQSID UpdKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Leaves out untouched when the actor has no such statistic, so a caller must test the answer
// before using the value.
bool ReadStatFixp(Actor& kActor, const char* pszName, TFixp& out)
{
    fixp kValue;
    if (!kActor.FindStatVar(UpdKey(pszName), kValue))
        return false;
    out = kValue.m_xValue;
    return true;
}

// Truncated toward zero, as the statistics totals count.
int TruncInt(TFixp x)
{
    return FixpToIntTrunc(x);
}
}  // namespace

// Both pools regenerate in steps: once more than 2 units of time have passed since the last gain,
// a tick adds a thirtieth of the rate. A result of 4 or more from the base class ends the call
// before regeneration and the action sequence, though the targets have been updated by then.
int32_t Actor::UpdatePhase2(TFixp xNow)
{
    UpdateTargets();
    const int32_t iResult = CGameObject::UpdatePhase2(xNow);
    if (iResult >= 4)
        return iResult;
    static const TFixp s_xTwo = FixpFromInt(2);
    static const TFixp s_xThirty = FixpFromInt(30);
    // A dead actor, or a second call with the time already held in m_xLastTickTime, regenerates
    // nothing.
    const bool bFresh = xNow != m_xLastTickTime && !IsDead();
    if (m_fMaxPower > m_fCurPower && !(xNow < m_fNoPowerRegenUntil) && bFresh &&
        xNow - m_fLastPowerRegenTime > s_xTwo) {
        fixp kRate;
        if (!CGameObject::GetVar(UpdKey("power"), kRate) || !(kRate.m_xValue > TFixp{})) {
            // A missing or non-positive rate leaves the last regeneration time alone, so the rate
            // is looked up again on the next eligible tick rather than 2 units later.
            m_fPowerRegen = TFixp{};
        } else {
            m_fPowerRegen = kRate.m_xValue;
            // With a rate of 60 a step adds 60 / 30 = 2 points, cut at the maximum below.
            m_fCurPower += m_fPowerRegen / s_xThirty;
            if (m_fCurPower > m_fMaxPower)
                m_fCurPower = m_fMaxPower;
            m_fLastPowerRegenTime = xNow;
            NotifyUnitPower(*this);
        }
    }
    if (m_fHull > m_fCurHull && !(xNow < m_fNoHullRegenUntil) && bFresh && xNow - m_fLastHullRegenTime > s_xTwo) {
        fixp kRate;
        if (!CGameObject::GetVar(UpdKey("hp_gen"), kRate) || !(kRate.m_xValue > TFixp{})) {
            m_fHullRegen = TFixp{};
        } else {
            m_fHullRegen = kRate.m_xValue;
            const TFixp xBoost = GetVarOrDefault(this, FixpFromInt(1), "autoheal_boost");
            // The boost defaults to 1. A rate of 30 with a boost of 2 adds 30 / 30 * 2 = 2 points
            // of hull.
            m_fCurHull += m_fHullRegen / s_xThirty * xBoost;
            if (m_fCurHull > m_fHull)
                m_fCurHull = m_fHull;
            m_fLastHullRegenTime = xNow;
            NotifyUnitHealth(*this);
        }
    }
    if (m_pActionSequence)
        m_pActionSequence->Update(xNow);
    return iResult;
}

// Takes the whole amount or nothing. A negative amount adds power: with 95 of 100 left, -10 gives
// 105, which the clamp brings back to 100.
bool Actor::UsePower(TFixp xAmount)
{
    if (m_fCurPower < xAmount)
        return false;
    m_fCurPower -= xAmount;
    if (m_fCurPower > m_fMaxPower)
        m_fCurPower = m_fMaxPower;
    // UpdatePhase2 holds power regeneration back until this time, so each successful use restarts
    // the pause. A refused use leaves it as it was.
    m_fNoPowerRegenUntil = Now() + GetVarOrDefault(this, FixpFromInt(3), "no_regen_time");
    NotifyUnitPower(*this);
    return true;
}

// Answers the change in hull after the modifier and both clamps, not the amount asked for. With 95
// of 100 hull, a heal of 20 under a modifier of 50 becomes 10 and answers 5. A negative amount
// lowers the hull, stops at zero and answers a negative change, which credits nobody.
TFixp Actor::Heal(TFixp xAmount, Actor* pHealer)
{
    static const TFixp s_xHundred = FixpFromInt(100);
    if (CTempStatsController* pStats = GetTempStats()) {
        fixp kMod;
        CQVarObject* pChain = pStats->GetStatsChain();
        // The modifier is a percentage of the incoming amount, so 100 means no change and skips
        // the arithmetic.
        if (pChain && pChain->GetVar(UpdKey("healing_taken_mod"), kMod) && kMod.m_xValue != s_xHundred)
            xAmount = xAmount * kMod.m_xValue / s_xHundred;
    }
    const TFixp xOld = m_fCurHull;
    m_fCurHull = xOld + xAmount;
    if (m_fCurHull > m_fHull)
        m_fCurHull = m_fHull;
    if (m_fCurHull < TFixp{})
        m_fCurHull = TFixp{};
    const TFixp xGain = m_fCurHull - xOld;
    if (xGain > TFixp{}) {
        if (pHealer) {
            pHealer->GainKillXP("heal", xGain, false);
            // The experience above gets the exact gain, while the totals drop the fraction: a gain
            // of 0.9 adds 0 here.
            if (CObjectDef* pDef = pHealer->GetDefinition())
                pDef->m_kTotals.m_iHealingDone += TruncInt(xGain);
        }
        if (CObjectDef* pDef = GetDefinition())
            pDef->m_kTotals.m_iHealingReceived += TruncInt(xGain);
    }
    NotifyUnitHealth(*this);
    return xGain;
}

// Copies the current statistics into the actor's fields; one that is missing leaves its field as
// it is. Current hull and power keep their share of the maximum when that maximum changes.
void Actor::RecalcStats()
{
    TFixp xValue{};
    if (ReadStatFixp(*this, "hull", xValue)) {
        const TFixp xMax = xValue * GetVarOrDefault(this, FixpFromInt(1), "hp_multiplier");
        if (xMax != m_fHull) {
            // 50 of 100 hull with a new maximum of 200 becomes 100. An old maximum of zero has no
            // share to keep and would divide by zero, so the actor starts full.
            m_fCurHull = m_fHull != TFixp{} ? m_fCurHull * xMax / m_fHull : xMax;
            m_fHull = xMax;
            NotifyUnitHealth(*this);
        }
    }
    // "power" is the regeneration rate here; the size of the power pool comes from "battery"
    // below.
    if (ReadStatFixp(*this, "power", xValue))
        m_fPowerRegen = xValue;
    if (ReadStatFixp(*this, "hp_gen", xValue))
        m_fHullRegen = xValue;
    if (ReadStatFixp(*this, "battery", xValue)) {
        // Same scaling as for the hull, but without a test for change, so the power notice goes
        // out whenever the statistic exists.
        m_fCurPower = m_fMaxPower != TFixp{} ? m_fCurPower * xValue / m_fMaxPower : xValue;
        m_fMaxPower = xValue;
        NotifyUnitPower(*this);
    }
    if (ReadStatFixp(*this, "armor", xValue))
        m_fArmor = xValue;
    fixp kSpeed;
    if (CGameObject::GetVar(UpdKey("speed"), kSpeed))
        SetVar(UpdKey("speed"), kSpeed);
}

// Turns the duration into an absolute end time before handing the entry over. Answers false, with
// nothing stored, when the actor has no temporary statistics controller.
bool Actor::AddTempStat(const CQSID& sidStat, TFixp xPercent, TFixp xAmount, const CQSID& sidSource,
                        TFixp xDuration, bool bApplyNow)
{
    CTempStatsController* pStats = GetTempStats();
    if (!pStats)
        return false;
    TTempStatEntry kEntry;
    kEntry.m_sidSource = sidSource;
    kEntry.m_sidStat = sidStat;
    kEntry.m_xPercent = xPercent;
    kEntry.m_xAmount = xAmount;
    kEntry.m_xEnd = Now() + xDuration;
    pStats->AddEntry(kEntry, bApplyNow);
    return true;
}

// Adds one entry for each readable value in a modifier set. A null pSet means the set is looked up
// by source name, first under "stat_modifiers" and then among the actor's direct children.
void Actor::ApplyStatModifiers(const CQSID& sidSource, CQVarObject* pSet)
{
    CTempStatsController* pStats = GetTempStats();
    if (!pStats)
        return;
    CQVarObjectPtr spSet(pSet);
    if (!spSet) {
        if (CQVarObjectPtr spModifiers = GetChild(UpdKey("stat_modifiers"), false))
            spSet = spModifiers->GetChild(sidSource, false);
        if (!spSet)
            spSet = GetChild(sidSource, false);
    }
    if (!spSet)
        return;
    const TFixp xNow = Now();
    bool bAdded = false;
    CQVarIterator* pIterator = nullptr;
    spSet->CreateIterator(pIterator);
    while (pIterator) {
        const CQVariant* pValue = pIterator->GetConstVarPtr();
        TStatChange kChange;
        // The variable's name is the statistic and its text describes the change; values that do
        // not parse are passed over.
        if (pValue && ParseStatChange(pValue->ToValueText().GetText(), true, kChange)) {
            TTempStatEntry kEntry;
            kEntry.m_sidSource = sidSource;
            kEntry.m_sidStat = pIterator->GetName();
            kEntry.m_xPercent = kChange.m_xPercent;
            kEntry.m_xAmount = kChange.m_xAmount;
            kEntry.m_xEnd = kChange.m_bHasDuration ? xNow + kChange.m_xDuration : kUpdFltMax;
            pStats->AddEntry(kEntry, false);
            bAdded = true;
        }
        CQVarIterator::NextVisible(pIterator);
    }
    // Entries were added without applying them, so the whole set takes effect in this one call.
    if (bAdded)
        pStats->ApplyChanged();
}

void Actor::RemoveStatModifiers(const CQSID& sidSource, const CQSID& sidStat)
{
    if (CTempStatsController* pStats = GetTempStats())
        pStats->RemoveEntries(nullptr, sidSource, sidStat);
}

// Answers the absolute end time, not the time left. Zero means ready: id 0, no controller, no
// entry, or an end that is not later than now.
TFixp Actor::GetCooldown(uint32_t uId)
{
    if (uId == 0)
        return TFixp{};
    auto* pCooldowns = static_cast<CCooldownsController*>(FindController(&CCooldownsController::s_ClassRecord));
    TFixp xEnd{};
    if (!pCooldowns || !pCooldowns->Find(uId, xEnd) || !(xEnd > Now()))
        return TFixp{};
    return xEnd;
}

// The end time is answered even when there is no controller to store it.
TFixp Actor::StartCooldown(uint32_t uId, TFixp xDuration)
{
    const TFixp xEnd = Now() + xDuration;
    auto* pCooldowns = static_cast<CCooldownsController*>(GetController(&CCooldownsController::s_ClassRecord, true));
    if (pCooldowns)
        pCooldowns->Set(uId, xEnd);
    return xEnd;
}
