// The character animator's event queue: for every registration, the next
// time its event happens on screen, kept in time order. The current sequence
// is asked directly; the destination of the running transition is predicted
// from the moment it runs on its own clock (a blend's destination once the
// blend has ended, when the queue is rebuilt at once). Events of chain steps further
// ahead are predicted once those steps become the destination, so that no
// event is delivered before it happens.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiKfmDescription.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"

namespace
{
// A key time brought into the sequence's range as its clock would: whole
// spans off for LOOP, then clamped.
float WrapKeyTime(const NiControllerSequence& kSequence, float fKey)
{
    const float fBegin = kSequence.GetBeginKeyTime();
    const float fEnd = kSequence.GetEndKeyTime();
    const float fSpan = fEnd - fBegin;
    if (kSequence.GetCycleType() == NiControllerSequence::LOOP && fSpan > 0.0f && fKey != fEnd)
    {
        fKey = std::fmod(fKey - fBegin, fSpan) + fBegin;
        if (fKey < fBegin)
            fKey += fSpan;
    }
    return fKey < fBegin ? fBegin : (fKey > fEnd ? fEnd : fKey);
}

// The first key time of the text at or after fFrom, once round the cycle
// for LOOP; -FLT_MAX when there is none.
float NextKeyAtOrAfter(const NiControllerSequence& kSequence, const char* pcText, float fFrom)
{
    const NiTextKeyExtraData* pkKeys = kSequence.GetTextKeys();
    if (!pkKeys || !pcText)
        return -FLT_MAX;
    float fWrapped = -FLT_MAX;
    for (uint32_t i = 0; i < pkKeys->GetKeyCount(); i++)
    {
        const NiTextKeyExtraData::TextKey& kKey = pkKeys->GetKeys()[i];
        if (!kKey.m_pcText || std::strcmp(kKey.m_pcText, pcText) != 0)
            continue;
        if (kKey.m_fTime >= fFrom)
            return kKey.m_fTime;
        if (fWrapped == -FLT_MAX)
            fWrapped = kKey.m_fTime;
    }
    if (fWrapped == -FLT_MAX || kSequence.GetCycleType() != NiControllerSequence::LOOP)
        return -FLT_MAX;
    return fWrapped + (kSequence.GetEndKeyTime() - kSequence.GetBeginKeyTime());
}
} // namespace

void NiCharacterAnimator::RebuildEventQueue()
{
    m_kEventQueue.clear();
    for (uint32_t i = 0; i < m_kCallbackRegistrations.GetSize(); i++)
    {
        CallbackRegistration* pkRegistration = m_kCallbackRegistrations.GetAt(i);
        if (!pkRegistration)
            continue;
        if (pkRegistration->m_iSequenceID != ANY_SEQUENCE)
        {
            const float fTime =
                PredictEvent(pkRegistration->m_eKind, pkRegistration->m_iSequenceID, pkRegistration->m_pcTextKey);
            QueueEvent(fTime, pkRegistration->m_eKind, pkRegistration->m_iSequenceID, pkRegistration);
            continue;
        }
        for (auto* pkNode = m_kSequencesByID.GetFirst(); pkNode; pkNode = m_kSequencesByID.GetNext(pkNode))
        {
            const int32_t iID = (int32_t)pkNode->m_Key;
            QueueEvent(PredictEvent(pkRegistration->m_eKind, iID, pkRegistration->m_pcTextKey),
                       pkRegistration->m_eKind, iID, pkRegistration);
        }
    }
    m_fLastEventTime = m_kEventQueue.empty() ? FLT_MAX : m_kEventQueue.back().m_fTime;
}

void NiCharacterAnimator::QueueEvent(float fTime, uint32_t eKind, int32_t iSequenceID,
                                     CallbackRegistration* pkRegistration)
{
    if (fTime == -FLT_MAX)
        return;
    // After every entry of the same time, so that equal times keep the
    // order of the registrations.
    auto kAt = std::upper_bound(m_kEventQueue.begin(), m_kEventQueue.end(), fTime,
                                [](float f, const PendingEvent& kEvent) { return f < kEvent.m_fTime; });
    m_kEventQueue.insert(kAt, PendingEvent{fTime, eKind, iSequenceID, pkRegistration});
}

bool NiCharacterAnimator::IsIndependent(int32_t iSequenceID) const
{
    return std::find(m_kIndependentIDs.begin(), m_kIndependentIDs.end(), iSequenceID) != m_kIndependentIDs.end();
}

float NiCharacterAnimator::PredictEvent(uint32_t eKind, int32_t iSequenceID, const char* pcTextKey)
{
    switch (eKind)
    {
    case EVENT_ACTIVATED:
        return PredictActivation(iSequenceID);
    case EVENT_DEACTIVATED:
        return PredictDeactivation(iSequenceID);
    case EVENT_TEXT_KEY:
        return PredictTextKey(iSequenceID, pcTextKey);
    case EVENT_END:
        return PredictTextKey(iSequenceID, "end");
    default:
        return -FLT_MAX;
    }
}

float NiCharacterAnimator::PredictActivation(int32_t iSequenceID) const
{
    if (IsIndependent(iSequenceID) || iSequenceID == m_iPlayingID)
        return -FLT_MAX;
    if (iSequenceID == m_iDestinationID && m_eTransitionKind != TRANSITION_NONE)
        return m_fTransitionEnd;
    return -FLT_MAX;
}

float NiCharacterAnimator::PredictDeactivation(int32_t iSequenceID) const
{
    if (IsIndependent(iSequenceID))
        return -FLT_MAX;
    if (iSequenceID == m_iPlayingID && m_iDestinationID != NO_SEQUENCE && m_eTransitionKind != TRANSITION_NONE)
        return m_fTransitionBegin >= m_fTime ? m_fTransitionBegin : -FLT_MAX;
    return -FLT_MAX;
}

float NiCharacterAnimator::PredictTextKey(int32_t iSequenceID, const char* pcTextKey)
{
    NiControllerSequence* pkSequence = GetSequence(iSequenceID);
    if (!pkSequence || !pcTextKey)
        return -FLT_MAX;
    if (IsIndependent(iSequenceID))
    {
        const float fKey = pkSequence->FindNextKeyTime(pcTextKey, m_fTime);
        return fKey >= m_fTime ? fKey : -FLT_MAX;
    }
    if (iSequenceID == m_iPlayingID && pkSequence->GetHeldTime() != NiControllerSequence::TIME_NOT_SET &&
        pkSequence->GetState() == NiControllerSequence::EASINGIN)
    {
        // Held by the blend that brought it in: it runs on from its held key
        // at the first update that reaches its ease end.
        const float fFrequency = pkSequence->GetFrequency();
        if (!(fFrequency > 0.0f))
            return -FLT_MAX;
        const float fRestart = pkSequence->GetEaseEndTime() > m_fTime ? pkSequence->GetEaseEndTime() : m_fTime;
        const float fHeldKey =
            WrapKeyTime(*pkSequence, pkSequence->GetPhase() + fFrequency * pkSequence->GetHeldTime());
        const float fKey = NextKeyAtOrAfter(*pkSequence, pcTextKey, fHeldKey);
        return fKey == -FLT_MAX ? -FLT_MAX : fRestart + (fKey - fHeldKey) / fFrequency;
    }
    if (iSequenceID == m_iPlayingID)
    {
        // A key at this very moment counts while nothing stops the sequence
        // now: refusing it would also lose every later occurrence until
        // something else rebuilds the queue.
        const float fKey = pkSequence->FindNextKeyTime(pcTextKey, m_fTime);
        const bool bStopsNow = m_eTransitionKind != TRANSITION_NONE && m_fTransitionBegin <= m_fTime;
        if (fKey == -FLT_MAX || fKey < m_fTime || (fKey == m_fTime && bStopsNow))
            return -FLT_MAX;
        if (m_eTransitionKind != TRANSITION_NONE && fKey > m_fTransitionBegin)
            return -FLT_MAX;
        // A chain step is left at its end time.
        if (m_bInChain && m_eTransitionKind == TRANSITION_NONE && m_fChainStepEndTime != -FLT_MAX &&
            fKey > m_fChainStepEndTime)
            return -FLT_MAX;
        return fKey;
    }
    if (iSequenceID == m_iDestinationID && m_eTransitionKind != TRANSITION_NONE)
        return PredictDestinationKey(pcTextKey);
    return -FLT_MAX;
}

float NiCharacterAnimator::PredictDestinationKey(const char* pcTextKey)
{
    NiControllerSequence* pkDest = m_pkDestination;
    NiControllerSequence* pkSource = m_pkPlaying;
    const float fFrequency = pkDest ? pkDest->GetFrequency() : 0.0f;
    if (!pkDest || !pkSource || !(fFrequency > 0.0f))
        return -FLT_MAX;

    // The frame time from which the destination runs on its own clock, and
    // its key time then.
    float fFrom = 0.0f;
    float fFromKey = 0.0f;
    const bool bOwnClock = pkDest->GetOffset() != NiControllerSequence::TIME_NOT_SET &&
                           pkDest->GetHeldTime() == NiControllerSequence::TIME_NOT_SET &&
                           (pkDest->GetState() == NiControllerSequence::ANIMATING ||
                            pkDest->GetState() == NiControllerSequence::EASINGIN);
    if (bOwnClock)
    {
        fFrom = m_fTime;
        fFromKey = pkDest->ComputeScaledTime(m_fTime + pkDest->GetOffset(), false);
    }
    else if (m_eTransitionKind == TRANSITION_BLEND)
    {
        // Held at the destination key until the first update at or after
        // the blend's end, which no prediction knows: only a key at the held
        // key itself is predicted (at the end); later keys are predicted
        // once the destination runs.
        const float fKey = m_pcDestKey ? pkDest->GetKeyTime(m_pcDestKey) : -FLT_MAX;
        const float fHeldKey = WrapKeyTime(*pkDest, fKey == -FLT_MAX ? 0.0f : fKey);
        return NextKeyAtOrAfter(*pkDest, pcTextKey, fHeldKey) == fHeldKey ? m_fTransitionEnd : -FLT_MAX;
    }
    else if (m_eTransitionKind == TRANSITION_MORPH)
    {
        // Aligned to the source's morph position when the morph starts.
        const float fOffset = pkSource->GetOffset();
        const float fLocal = fOffset == NiControllerSequence::TIME_NOT_SET ? 0.0f : m_fTransitionBegin + fOffset;
        fFrom = m_fTransitionBegin;
        fFromKey = pkSource->MapMorphTime(pkDest, fLocal);
    }
    else
    {
        // A cross-fade starts the destination over.
        fFrom = m_fTransitionBegin;
        fFromKey = WrapKeyTime(*pkDest, pkDest->GetPhase());
    }

    const float fKey = NextKeyAtOrAfter(*pkDest, pcTextKey, fFromKey);
    if (fKey == -FLT_MAX)
        return -FLT_MAX;
    // An intermediate chain step is left again: keys beyond its time never
    // come on screen.
    if (m_bInChain && m_kChainStepIDs.size() > 1 && m_kChainStepIDs.front() == m_iDestinationID)
    {
        const float fStep = m_kChainStepDurations.front();
        float fLimit = fFromKey + fStep * fFrequency;
        if (fStep == NiKfmDescription::CHAIN_UNTIL_END)
        {
            const float fEndKey = NextKeyAtOrAfter(*pkDest, "end", fFromKey);
            fLimit = fEndKey == -FLT_MAX ? fFromKey : fEndKey - CHAIN_STEP_LEAD * fFrequency;
        }
        if (fKey > fLimit)
            return -FLT_MAX;
    }
    const float fTime = fFrom + (fKey - fFromKey) / fFrequency;
    return fTime >= m_fTime ? fTime : -FLT_MAX;
}
