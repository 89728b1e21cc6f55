/*
 * Turns elapsed animation time into new particles. Update picks the interpolators behind the birth
 * rate and the switch, settles the current key time and works out the span since
 * m_fLastEmissionTime. A switch with keys goes through EmitWithKeyedSwitch and EmitRuns, other
 * switches are handled in Update itself, and both ways end in EmitForInterval, which computes the
 * ages and calls the emitter. m_fLastEmissionTime ties one update to the next; -FLT_MAX in it
 * means that no emission came before. Loading, linking and saving must all handle the base's links
 * first and the switch's link last.
 */
#include "engine/scene/particle/NiPSysEmitterCtlr.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiBlendBoolInterpolator.h"
#include "engine/scene/animation/NiBlendFloatInterpolator.h"
#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/particle/NiPSysEmitter.h"
#include "engine/scene/particle/NiPSysEmitterCtlrData.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleSystem.h"

NI_IMPLEMENT_CLASS(NiPSysEmitterCtlr, NiPSysModifierCtlr)

namespace
{
// The position in this array is the slot number, so the order must match BIRTH_RATE_INDEX and
// EMITTER_ACTIVE_INDEX.
const char* const s_apcInterpolatorIDs[2] = {"BirthRate", "EmitterActive"};

// Folds only the letters A to Z, independent of the locale. Neither string may be null;
// GetInterpolatorIndex tests its argument first.
bool EqualsNoCase(const char* pcA, const char* pcB)
{
    for (; *pcA && *pcB; pcA++, pcB++)
    {
        const char a = (*pcA >= 'A' && *pcA <= 'Z') ? (char)(*pcA - 'A' + 'a') : *pcA;
        const char b = (*pcB >= 'A' && *pcB <= 'Z') ? (char)(*pcB - 'A' + 'a') : *pcB;
        if (a != b)
            return false;
    }
    // The loop stops at the end of the shorter string, so only two strings that end together are
    // equal: "Birth" against "BirthRate" compares the terminator with 'R' and fails.
    return *pcA == *pcB;
}

// A product truncated toward zero; outside the 32-bit range (and NaN) it is
// the most negative value, the hardware's answer, chosen explicitly.
int32_t TruncateToInt32(float fValue)
{
    const double d = fValue;
    // Converting an out-of-range value to an integer is undefined in C++, so the range is tested
    // first. The test is negated because NaN fails every comparison and must land here too.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return (int32_t)d;
}

// The key size is the stride through the key array, so this works for any key layout. The index
// must be below the key count.
float KeyTime(const NiKeyBasedInterpolator* pkInterp, uint32_t uiIndex)
{
    return GetKeyAt(pkInterp->GetKeys(0), uiIndex, pkInterp->GetKeySize(0))->m_fTime;
}

// The cast holds only for bool keys; Update checks for KEYCONTENT_BOOL before it takes the path
// that leads here.
bool KeyIsOn(const NiKeyBasedInterpolator* pkInterp, uint32_t uiIndex)
{
    return static_cast<const BoolKey*>(GetKeyAt(pkInterp->GetKeys(0), uiIndex, pkInterp->GetKeySize(0)))->m_ucValue != 0;
}

bool HasKeys(const NiKeyBasedInterpolator* pkInterp)
{
    return pkInterp && pkInterp->GetKeyCount(0) > 0 && pkInterp->GetKeys(0);
}
} // namespace

NiPSysEmitterCtlr::NiPSysEmitterCtlr() : NiPSysModifierCtlr("NiPSysBoxEmitter:0") {}

NiPSysEmitterCtlr::NiPSysEmitterCtlr(const char* pcModifierName) : NiPSysModifierCtlr(pcModifierName) {}

NiPSysEmitterCtlr::~NiPSysEmitterCtlr()
{
    m_spEmitterActiveInterpolator = nullptr;
}

// EmitForInterval casts m_pkModifier to NiPSysEmitter without a check and relies on this test.
bool NiPSysEmitterCtlr::ModifierIsCorrectType(const NiPSysModifier* pkModifier) const
{
    return IsKindOf(pkModifier, &NiPSysEmitter::ms_Type);
}

void NiPSysEmitterCtlr::Stop()
{
    NiPSysModifierCtlr::Stop();
    // Forgets the last emission, so the time spent stopped does not count as a span to fill after
    // a restart.
    m_fLastEmissionTime = -FLT_MAX;
}

// ---------------------------------------------------------------------------
// Interpolator slots: 0 the birth rate, 1 the switch.
const char* NiPSysEmitterCtlr::GetInterpolatorID(uint16_t usIndex)
{
    return usIndex < 2 ? s_apcInterpolatorIDs[usIndex] : nullptr;
}

uint16_t NiPSysEmitterCtlr::GetInterpolatorIndex(const char* pcID) const
{
    for (uint16_t i = 0; pcID && i < 2; i++)
    {
        if (EqualsNoCase(pcID, s_apcInterpolatorIDs[i]))
            return i;
    }
    return INVALID_INDEX;
}

NiInterpolator* NiPSysEmitterCtlr::GetInterpolator(uint16_t usIndex) const
{
    if (usIndex == BIRTH_RATE_INDEX)
        return m_spInterpolator;
    return usIndex == EMITTER_ACTIVE_INDEX ? m_spEmitterActiveInterpolator.Get() : nullptr;
}

void NiPSysEmitterCtlr::SetInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex)
{
    if (usIndex == BIRTH_RATE_INDEX)
        m_spInterpolator = pkInterpolator;
    else if (usIndex == EMITTER_ACTIVE_INDEX)
        m_spEmitterActiveInterpolator = pkInterpolator;
}

// Sets the key range to the union of both interpolators' ranges: 0 to 2 and 1 to 5 give 0 to 5.
// EmitWithKeyedSwitch uses its length when a sequence wraps.
void NiPSysEmitterCtlr::ResetTimeExtrema()
{
    float fLo = FLT_MAX;
    float fHi = -FLT_MAX;
    for (NiInterpolator* pkInterp : {m_spInterpolator.Get(), m_spEmitterActiveInterpolator.Get()})
    {
        if (!pkInterp)
            continue;
        float fBegin = 0.0f;
        float fEnd = 0.0f;
        pkInterp->GetKeyTimeRange(fBegin, fEnd);
        fLo = std::min(fLo, fBegin);
        fHi = std::max(fHi, fEnd);
    }
    // The bounds are still inverted when neither slot is filled; the range then becomes 0 to 0.
    if (fLo > fHi)
        fLo = fHi = 0.0f;
    SetKeyTimes(fLo, fHi);
}

void NiPSysEmitterCtlr::ExtendToTimeRange(float fStart, float fEnd)
{
    if (m_spInterpolator)
        m_spInterpolator->ExtendToTimeRange(fStart, fEnd);
    if (m_spEmitterActiveInterpolator)
        m_spEmitterActiveInterpolator->ExtendToTimeRange(fStart, fEnd);
}

// The poses are a rate of 0 and a switch that is off, so either one alone keeps the controller
// from emitting. Each call makes a new object, and an unknown slot gives null.
NiInterpolator* NiPSysEmitterCtlr::CreatePoseInterpolator(uint16_t usIndex)
{
    if (usIndex == BIRTH_RATE_INDEX)
    {
        NiFloatInterpolator* pkPose = new NiFloatInterpolator;
        pkPose->SetPoseValue(0.0f);
        return pkPose;
    }
    if (usIndex == EMITTER_ACTIVE_INDEX)
    {
        NiBoolInterpolator* pkPose = new NiBoolInterpolator;
        pkPose->SetPoseValue(0);
        return pkPose;
    }
    return nullptr;
}

void NiPSysEmitterCtlr::SynchronizePoseInterpolator(NiInterpolator*, uint16_t)
{
}

// The accumulate flag is ignored. The two blend types must stay the ones ChooseSource casts to, or
// a blend would be treated as a plain interpolator.
NiBlendInterpolator* NiPSysEmitterCtlr::CreateBlendInterpolator(uint16_t usIndex, bool bManagerControlled, bool,
                                                                float fWeightThreshold, uint8_t ucArraySize)
{
    if (usIndex == BIRTH_RATE_INDEX)
        return new NiBlendFloatInterpolator(bManagerControlled, fWeightThreshold, ucArraySize);
    if (usIndex == EMITTER_ACTIVE_INDEX)
        return new NiBlendBoolInterpolator(bManagerControlled, fWeightThreshold, ucArraySize);
    return nullptr;
}

bool NiPSysEmitterCtlr::InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, uint16_t usIndex) const
{
    if (usIndex == BIRTH_RATE_INDEX)
        return IsKindOf(pkInterpolator, &NiFloatInterpolator::ms_Type) ||
               IsKindOf(pkInterpolator, &NiBlendFloatInterpolator::ms_Type);
    if (usIndex == EMITTER_ACTIVE_INDEX)
        return IsKindOf(pkInterpolator, &NiBoolInterpolator::ms_Type) ||
               IsKindOf(pkInterpolator, &NiBlendBoolInterpolator::ms_Type);
    return false;
}

// ---------------------------------------------------------------------------
void NiPSysEmitterCtlr::EmitForInterval(float fEmitTime, float fEnd, float fStart, float fLower, float fUpper,
                                        float fRate)
{
    // The tests are negated so that a NaN in any of these values also ends the call.
    if (!(fRate > 0.0f) || !(fUpper > fLower) || !(fEnd > fLower) || !(fStart < fUpper))
        return;
    // Both particle counts are measured from fLower, so consecutive spans of one run join without
    // gaps or repeats at a constant rate. With rate 10, fLower 0, fStart 1 and fEnd 1.25, 12
    // particles are due by the end and 10 were due before, which leaves 2.
    const float fLength = std::min(fEnd, fUpper) - fLower;
    const float fSkipped = fLower <= fStart ? fStart - fLower : 0.0f;
    const int32_t iWhole = TruncateToInt32(fRate * fLength);
    const int32_t iBefore = TruncateToInt32(fRate * fSkipped);
    // The difference in 64 bits, then taken modulo 65536.
    const uint16_t usCount = (uint16_t)(((int64_t)iWhole - (int64_t)iBefore) & 0xFFFF);
    // A difference of 65537 becomes 1. After no earlier emission, Update passes -FLT_MAX as the
    // start; the product then leaves the 32-bit range and becomes INT32_MIN, whose low 16 bits are
    // zero, so an ordinary rate emits nothing.
    if (usCount == 0)
        return;
    m_kAges.clear();
    // Growing to at least twice the old capacity keeps a slowly rising count from reallocating at
    // each emission.
    if (m_kAges.capacity() < usCount)
        m_kAges.reserve(std::max<size_t>(usCount, m_kAges.capacity() * 2));
    const float fInvRate = 1.0f / fRate;
    // The counter has 64 bits because iBefore + usCount can pass the 32-bit limit. In the example
    // above k is 11 and 12, born at 1.1 and 1.2, so the ages at 1.25 are 0.15 and 0.05, oldest
    // first.
    for (int64_t k = (int64_t)iBefore + 1; k <= (int64_t)iBefore + usCount; k++)
        m_kAges.push_back(fLength - (float)k * fInvRate);
    static_cast<NiPSysEmitter*>(m_pkModifier)->EmitParticles(fEmitTime, usCount, m_kAges.data());
}

NiInterpolator* NiPSysEmitterCtlr::ChooseSource(NiInterpolator* pkInterpolator, bool bBool, float& fTime,
                                                bool& bHasTime)
{
    NiBlendInterpolator* pkBlend =
        bBool ? static_cast<NiBlendInterpolator*>(DynamicCast<NiBlendBoolInterpolator>(pkInterpolator))
              : static_cast<NiBlendInterpolator*>(DynamicCast<NiBlendFloatInterpolator>(pkInterpolator));
    if (!pkBlend)
        return pkInterpolator;
    // The weights are brought up to date before the highest one is asked for. If no entry
    // qualifies, the blend itself is returned and bHasTime stays false.
    pkBlend->ComputeNormalizedWeights();
    const uint8_t ucIndex = pkBlend->GetHighestWeightedIndex();
    if (ucIndex == NiBlendInterpolator::INVALID_INDEX)
        return pkInterpolator;
    fTime = pkBlend->GetItem(ucIndex).m_fEntryTime;
    bHasTime = true;
    // This can be null when the entry holds no interpolator; Update checks the result.
    return pkBlend->GetItem(ucIndex).m_spInterpolator;
}

float NiPSysEmitterCtlr::SampleRate(NiInterpolator* pkBirthRate, float fTime)
{
    float fRate = 0.0f;
    // A failed sample counts as rate 0, which EmitForInterval rejects.
    if (!pkBirthRate->UpdateFloat(fTime, m_pTarget, fRate))
        return 0.0f;
    return fRate;
}

void NiPSysEmitterCtlr::Update(float fTime)
{
    // This comes before the early returns, so a step back in time is noticed even in an update
    // that emits nothing.
    if (fTime < m_fLastTime)
        m_fLastEmissionTime = -FLT_MAX;
    if (!DynamicCast<NiParticleSystem>(m_pTarget) || !m_pkModifier)
        return;
    // Cleared before ShouldSkipUpdate, so that call cannot see the controller time left by an
    // earlier update.
    if (GetManagerControlled())
        m_fLastControllerTime = -FLT_MAX;
    if (ShouldSkipUpdate(fTime) || !m_spInterpolator || !m_spEmitterActiveInterpolator)
        return;

    float fActiveTime = 0.0f;
    float fBirthTime = 0.0f;
    bool bActiveTime = false;
    bool bBirthTime = false;
    NiInterpolator* pkActive = ChooseSource(m_spEmitterActiveInterpolator, true, fActiveTime, bActiveTime);
    NiInterpolator* pkBirthRate = ChooseSource(m_spInterpolator, false, fBirthTime, bBirthTime);
    if (!pkActive || !pkBirthRate)
        return;
    // The entry time of a blended birth rate wins over that of a blended switch; with neither, the
    // controller's own time counts. Rate and switch both use this one time.
    float fNow = m_fLastControllerTime;
    if (bBirthTime)
        fNow = fBirthTime;
    else if (bActiveTime)
        fNow = fActiveTime;

    // A new sequence starts from its own time, without a burst.
    if (GetManagerControlled() && pkBirthRate != m_pkLastBirthRateInterpolator)
    {
        m_fLastEmissionTime = fNow;
        bool bOn = false;
        m_bLastActive = pkActive->UpdateBool(fNow, m_pTarget, bOn) && bOn;
        m_pkLastBirthRateInterpolator = pkBirthRate;
        return;
    }
    m_pkLastBirthRateInterpolator = pkBirthRate;

    NiKeyBasedInterpolator* pkActiveKeys = DynamicCast<NiKeyBasedInterpolator>(pkActive);
    if (HasKeys(pkActiveKeys) && pkActiveKeys->GetKeyContent(0) == KEYCONTENT_BOOL)
    {
        EmitWithKeyedSwitch(pkActiveKeys, pkBirthRate, fNow);
        return;
    }
    // A switch of data without keys and without a pose says nothing.
    if (pkActiveKeys && !pkActiveKeys->IsConstant(0))
        return;
    bool bOn = false;
    if (!pkActive->UpdateBool(fNow, m_pTarget, bOn) || !bOn)
        return;
    NiKeyBasedInterpolator* pkBirthKeys = DynamicCast<NiKeyBasedInterpolator>(pkBirthRate);
    const float fPrevious = m_fLastEmissionTime;
    m_fLastEmissionTime = fNow;
    // Emission times run on the particle system's clock, not in key time: its last time plus the
    // elapsed span. A last time of 5 and a span of 0.25 give 5.25.
    const float fBase = DynamicCast<NiParticleSystem>(m_pTarget)->GetLastTime();
    if (!HasKeys(pkBirthKeys))
    {
        // A fixed rate over the span since the last emission; a time that
        // went back counts from 0.
        const bool bBack = fPrevious > fNow;
        const float fFrom = bBack ? 0.0f : fPrevious;
        // From 3 back to 0.5 the span is 0 to 0.5, and the rest of the old pass is not filled in.
        const float fSpan = bBack ? fNow : fNow - fPrevious;
        EmitForInterval(fBase + fSpan, fNow, fFrom, fFrom, fNow, SampleRate(pkBirthRate, fNow));
        return;
    }
    // A keyed rate is sampled in the middle of each span; a wrapped
    // sequence first finishes its keys.
    float fFrom = fPrevious;
    float fWrapped = 0.0f;
    if (fNow < fFrom)
    {
        // Example with keys from 0 to 2, previous time 1.8 and now 0.1: the first call covers 1.8
        // to 2 at the rate of 1.9 and emits at fBase + 0.2. The second covers 0 to 0.1 at the rate
        // of 0.05 and emits at fBase + 0.3, which is why fWrapped is added.
        const float fLast = KeyTime(pkBirthKeys, pkBirthKeys->GetKeyCount(0) - 1);
        EmitForInterval(fBase + (fLast - fFrom), fLast, fFrom, fFrom, fLast,
                        SampleRate(pkBirthRate, fFrom + (fLast - fFrom) * 0.5f));
        fWrapped = fLast - fFrom;
        fFrom = KeyTime(pkBirthKeys, 0);
    }
    EmitForInterval(fBase + (fNow - fFrom) + fWrapped, fNow, fFrom, fFrom, fNow,
                    SampleRate(pkBirthRate, fFrom + (fNow - fFrom) * 0.5f));
}

// The state is stored before the early return, so the first call only sets the starting point and
// the next one has a span to work with.
void NiPSysEmitterCtlr::EmitWithKeyedSwitch(NiKeyBasedInterpolator* pkActive, NiInterpolator* pkBirthRate, float fNow)
{
    const uint32_t uiCount = pkActive->GetKeyCount(0);
    const bool bOnNow = EvaluateBoolKeys(fNow, pkActive->GetKeys(0), uiCount, pkActive->GetKeyKind(0),
                                         pkActive->GetKeySize(0));
    const float fPrevious = m_fLastEmissionTime;
    m_fLastEmissionTime = fNow;
    m_bLastActive = bOnNow;
    // Without an earlier emission there is no span yet.
    if (fPrevious == -FLT_MAX)
        return;
    const float fBase = DynamicCast<NiParticleSystem>(m_pTarget)->GetLastTime();
    if (fPrevious <= fNow)
    {
        EmitRuns(pkActive, pkBirthRate, fBase + fNow - fPrevious, fPrevious, fNow, false);
        return;
    }
    // The sequence wrapped: the rest of the keys, then their start up to now.
    const float fEmitTime = fBase + (m_fHiKeyTime - m_fLoKeyTime) + fNow - fPrevious;
    EmitRuns(pkActive, pkBirthRate, fEmitTime, fPrevious, KeyTime(pkActive, uiCount - 1), true);
    EmitRuns(pkActive, pkBirthRate, fEmitTime, KeyTime(pkActive, 0), fNow, true);
}

// Walks the keys once and passes each run's own start as fLower, so EmitForInterval counts from
// the moment the switch came on, even if that was several updates ago.
void NiPSysEmitterCtlr::EmitRuns(NiKeyBasedInterpolator* pkActive, NiInterpolator* pkBirthRate, float fEmitTime,
                                 float fFrom, float fTo, bool bWrapPart)
{
    const uint32_t uiCount = pkActive->GetKeyCount(0);
    uint32_t s = 0;
    while (s < uiCount)
    {
        if (!KeyIsOn(pkActive, s))
        {
            s++;
            continue;
        }
        // A run: from an "on" key to the next "off" key, or to the last key.
        uint32_t e = s + 1;
        while (e < uiCount && KeyIsOn(pkActive, e))
            e++;
        // A run without an "off" key closes at the last key. If its only key is the last one, its
        // length is zero and EmitForInterval emits nothing.
        if (e == uiCount)
            e = uiCount - 1;
        const float fOn = KeyTime(pkActive, s);
        const float fOff = KeyTime(pkActive, e);
        // Runs that merely touch the edge of the span are left out.
        if (fOff > fFrom && fOn < fTo)
        {
            // A run that ended is sampled in its middle, one still running now.
            const bool bEnded = fOff < fTo;
            const float fLimit = bEnded ? fOff : fTo;
            // A run from 1 to 3 seen with fTo at 5 takes the rate at 2. With fTo at 2.5 it is
            // still running and takes the rate at 2.5, or at 1.75 in a wrapped part.
            const float fRateTime = (bEnded || bWrapPart) ? fOn + (std::min(fOff, fTo) - fOn) * 0.5f : fTo;
            EmitForInterval(fEmitTime, fLimit, fFrom, fOn, fOff, SampleRate(pkBirthRate, fRateTime));
        }
        // Key e is "off" or the last key, so no new run can begin there.
        s = e + 1;
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysEmitterCtlr::CreateClone(NiCloneContext& context)
{
    // The clone keeps the default emission state, so it starts without an earlier emission. The
    // switch's interpolator is cloned here, since the base does not know that member.
    NiPSysEmitterCtlr* pkClone = new NiPSysEmitterCtlr(nullptr);
    CopyMembers(pkClone, context);
    if (m_spEmitterActiveInterpolator)
        pkClone->m_spEmitterActiveInterpolator =
            static_cast<NiInterpolator*>(m_spEmitterActiveInterpolator->CreateClone(context));
    return pkClone;
}

void NiPSysEmitterCtlr::ProcessClone(NiCloneContext& context)
{
    NiPSysModifierCtlr::ProcessClone(context);
    if (m_spEmitterActiveInterpolator)
        m_spEmitterActiveInterpolator->ProcessClone(context);
}

bool NiPSysEmitterCtlr::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifierCtlr::IsEqual(pOther))
        return false;
    const NiInterpolator* pkOther = static_cast<const NiPSysEmitterCtlr*>(pOther)->m_spEmitterActiveInterpolator;
    // Two empty slots are equal; one empty slot against a filled one is not.
    if (!m_spEmitterActiveInterpolator || !pkOther)
        return !m_spEmitterActiveInterpolator && !pkOther;
    return m_spEmitterActiveInterpolator->IsEqual(pkOther);
}

void NiPSysEmitterCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysEmitterCtlr"));
    if (m_spEmitterActiveInterpolator)
        m_spEmitterActiveInterpolator->AppendDebugLines(lines);
}

void NiPSysEmitterCtlr::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifierCtlr::LoadFromStream(stream);
    // Reads exactly one link, after the base's own; LinkFromStream must fetch exactly one object
    // at the same place.
    stream.ReadLinkID();
}

void NiPSysEmitterCtlr::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifierCtlr::LinkFromStream(stream);
    // Fetched before the version test because both formats store one link here: the switch's
    // interpolator, or the older key data.
    NiObject* pkLinked = stream.GetNextLinkedObject();
    if (stream.GetFileVersion() >= NI_INTERPOLATOR_LINK_VERSION)
    {
        m_spEmitterActiveInterpolator = DynamicCast<NiInterpolator>(pkLinked);
        return;
    }
    // Older data moves its keys into two new interpolators.
    NiPSysEmitterCtlrData* pkData = DynamicCast<NiPSysEmitterCtlrData>(pkLinked);
    // Without key data both interpolators stay as they are.
    if (!pkData)
        return;
    NiFloatData* pkBirthRate = new NiFloatData;
    pkBirthRate->TakeKeys(pkData->GetBirthRateKeys());
    m_spInterpolator = new NiFloatInterpolator(pkBirthRate);
    NiBoolData* pkActive = new NiBoolData;
    pkActive->TakeKeys(pkData->GetEmitterActiveKeys());
    m_spEmitterActiveInterpolator = new NiBoolInterpolator(pkActive);
}

bool NiPSysEmitterCtlr::RegisterForSave(NiSceneStream& stream)
{
    // When the base declines, the switch's interpolator is not registered either.
    if (!NiPSysModifierCtlr::RegisterForSave(stream))
        return false;
    if (m_spEmitterActiveInterpolator)
        m_spEmitterActiveInterpolator->RegisterForSave(stream);
    return true;
}

void NiPSysEmitterCtlr::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifierCtlr::SaveToStream(stream);
    // Written after the base's links, where LoadFromStream expects it.
    stream.SaveLinkID(m_spEmitterActiveInterpolator);
}

// Scene files name the modifier themselves.
static const NiParticleLoader s_kEmitterCtlrLoader("NiPSysEmitterCtlr",
                                                   []() -> NiObject* { return new NiPSysEmitterCtlr(nullptr); });
