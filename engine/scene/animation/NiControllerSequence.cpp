/*
 * Plays one clip: it attaches the clip's interpolators to their blends, turns frame time into key
 * time, and eases the clip in and out. Activate and Deactivate mostly record what is wanted;
 * Update resolves it against the clock, moves the state on and hands weight, ease factor and key
 * time to the blends. TIME_NOT_SET in the offset or the ease start means "from the next update",
 * so a transition can be set up without knowing the current time. CrossFade, BlendFrom and
 * StartMorph join two sequences through these same steps, and StartMorph also links them so that
 * their morph text keys stay aligned.
 */
#include "engine/scene/animation/NiControllerSequence.h"

#include <cmath>
#include <cstring>

#include "engine/scene/animation/NiBlendInterpolator.h"
#include "engine/scene/animation/NiInterpController.h"
#include "engine/scene/animation/NiStringPalette.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"

NI_IMPLEMENT_CLASS(NiControllerSequence, NiObject)

namespace
{
// Items ahead of the one written whose blend is fetched, and items whose
// lines are fetched as an update starts.
constexpr uint32_t PREFETCH_BLENDS_AHEAD = 8;
constexpr uint32_t ITEMS_FETCHED_AT_START = 16;
// Must stay at least 1, because Update uses it as a loop step: an item larger than 64 bytes would
// make it 0 and that loop would not advance.
constexpr uint32_t ITEMS_PER_LINE = 64 / sizeof(NiControllerSequence::InterpItem);

constexpr char MORPH_PREFIX[] = "morph:";
// The terminator is left out of the count (7 bytes with it, 6 without), so the comparison matches
// a prefix and whatever follows it.
constexpr size_t MORPH_PREFIX_LENGTH = sizeof(MORPH_PREFIX) - 1;

bool IsMorphKey(const char* pcText)
{
    return pcText && std::strncmp(pcText, MORPH_PREFIX, MORPH_PREFIX_LENGTH) == 0;
}

// The time of the first key with exactly the text; 0 when there is none.
float KeyTimeOrZero(const NiTextKeyExtraData* pkKeys, const char* pcText)
{
    const NiTextKeyExtraData::TextKey* pkKey = pkKeys ? pkKeys->FindKey(pcText) : nullptr;
    return pkKey ? pkKey->m_fTime : 0.0f;
}

// Every morph key of A has a key of the same text in B.
bool MorphKeysFoundIn(const NiTextKeyExtraData* pkA, const NiTextKeyExtraData* pkB)
{
    // Only the texts are compared, not the times. An A without morph keys passes, which is why
    // MorphKeysCorrespond checks separately that there is one. Neither pointer may be null.
    for (uint32_t i = 0; i < pkA->GetKeyCount(); i++)
    {
        const char* pcText = pkA->GetKeys()[i].m_pcText;
        if (IsMorphKey(pcText) && !pkB->FindKey(pcText))
            return false;
    }
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
const char* NiControllerSequence::IDTag::GetText(uint32_t uiOffset) const
{
    return m_spPalette ? m_spPalette->GetText(uiOffset) : nullptr;
}

// The palette must not be null. The offsets mean something only together with the palette they
// were appended to, so both are replaced here in one go.
void NiControllerSequence::IDTag::SetNames(NiStringPalette* pkPalette, const char* pcObject, const char* pcProperty,
                                           const char* pcCtlrType, const char* pcCtlrID, const char* pcInterpID)
{
    m_spPalette = pkPalette;
    m_uiAVObjectNameOffset = pkPalette->AppendString(pcObject);
    m_uiPropertyTypeOffset = pkPalette->AppendString(pcProperty);
    m_uiCtlrTypeOffset = pkPalette->AppendString(pcCtlrType);
    m_uiCtlrIDOffset = pkPalette->AppendString(pcCtlrID);
    m_uiInterpolatorIDOffset = pkPalette->AppendString(pcInterpID);
}

// The palette stays as it is, so this tag's palette must hold the same texts at the same offsets
// as the other's.
void NiControllerSequence::IDTag::CopyOffsets(const IDTag& kOther)
{
    m_uiAVObjectNameOffset = kOther.m_uiAVObjectNameOffset;
    m_uiPropertyTypeOffset = kOther.m_uiPropertyTypeOffset;
    m_uiCtlrTypeOffset = kOther.m_uiCtlrTypeOffset;
    m_uiCtlrIDOffset = kOther.m_uiCtlrIDOffset;
    m_uiInterpolatorIDOffset = kOther.m_uiInterpolatorIDOffset;
}

bool NiControllerSequence::IDTag::SameAs(const IDTag& kOther) const
{
    const NiStringPalette* pkA = m_spPalette;
    const NiStringPalette* pkB = kOther.m_spPalette;
    // Without a palette on one side, the tags can match only when the other has none either.
    // Offsets are compared rather than texts, so equal names stored at different offsets count as
    // different.
    if ((!pkA || !pkB) ? pkA != pkB : !pkA->IsEqual(pkB))
        return false;
    return m_uiAVObjectNameOffset == kOther.m_uiAVObjectNameOffset &&
           m_uiPropertyTypeOffset == kOther.m_uiPropertyTypeOffset &&
           m_uiCtlrTypeOffset == kOther.m_uiCtlrTypeOffset && m_uiCtlrIDOffset == kOther.m_uiCtlrIDOffset &&
           m_uiInterpolatorIDOffset == kOther.m_uiInterpolatorIDOffset;
}

// ---------------------------------------------------------------------------
NiControllerSequence::NiControllerSequence() = default;

// The palette has to exist before AllocateItems runs, since each new tag takes its reference from
// m_spNamePalette. Ten items, for example, ask for 3200 bytes.
NiControllerSequence::NiControllerSequence(const char* pcName, uint32_t uiCapacity, uint32_t uiGrowBy)
    : m_uiItemGrowBy(uiGrowBy)
{
    SetName(pcName);
    m_spNamePalette = new NiStringPalette((uint32_t)((uint64_t)uiCapacity * PALETTE_BYTES_PER_ITEM));
    AllocateItems(uiCapacity);
}

NiControllerSequence::~NiControllerSequence()
{
    FreeItems();
    NiBlendDeleteArray(m_pspOldControllers, m_uiOldControllerCount);
    NiContainerFree(m_pcName);
    NiContainerFree(m_pcRootMotionName);
}

void NiControllerSequence::AllocateItems(uint32_t uiCapacity)
{
    // Runs while m_uiItemCapacity still holds the old count, which the array deletes need; the new
    // capacity is stored only once both arrays exist.
    FreeItems();
    m_pkItems = NiBlendNewArray<InterpItem>(uiCapacity);
    m_pkTargetNames = NiBlendNewArray<IDTag>(uiCapacity);
    for (uint32_t i = 0; i < uiCapacity; i++)
        m_pkTargetNames[i].m_spPalette = m_spNamePalette;
    m_uiItemCapacity = uiCapacity;
}

// Items and tags are parallel arrays of m_uiItemCapacity entries. Clearing the pointers and the
// count together lets this run again, as it does when the destructor follows an earlier call.
void NiControllerSequence::FreeItems()
{
    NiBlendDeleteArray(m_pkItems, m_uiItemCapacity);
    NiBlendDeleteArray(m_pkTargetNames, m_uiItemCapacity);
    m_pkItems = nullptr;
    m_pkTargetNames = nullptr;
    m_uiItemCapacity = 0;
}

void NiControllerSequence::SetName(const char* pcName)
{
    NiContainerFree(m_pcName);
    m_pcName = NiStrDup(pcName);
}

void NiControllerSequence::SetAccumRootName(const char* pcName)
{
    NiContainerFree(m_pcRootMotionName);
    m_pcRootMotionName = NiStrDup(pcName);
}

void NiControllerSequence::SetTextKeys(NiTextKeyExtraData* pkKeys)
{
    m_spTextKeyData = pkKeys;
}

// ---------------------------------------------------------------------------
float NiControllerSequence::ComputeScaledTime(float fLocalTime, bool bStore)
{
    // Time is accumulated from the last stored step instead of being computed as frequency times
    // local time. With local time 1 stored as unwrapped 2, and a frequency now at 3, local time
    // 1.5 gives 3 * 0.5 + 2 = 3.5. The first step has no predecessor and starts from 0.
    float fBase = 0.0f;
    float fStep = fLocalTime;
    if (m_fLastTime != TIME_NOT_SET)
    {
        fBase = m_fLastUnwrappedTime;
        fStep = fLocalTime - m_fLastTime;
    }
    // Only later steps see a new frequency: the clip does not jump.
    const float fUnwrapped = m_fFrequency * fStep + fBase;
    float fValue = m_fPhase + fUnwrapped;
    if (m_eCycle == LOOP)
    {
        // A clip whose keys all lie at one time has no span, and fmod by 0 would give NaN, so that
        // case is answered with the first key time.
        const float fSpan = m_fFinalKeyTime - m_fFirstKeyTime;
        if (fSpan == 0.0f)
            fValue = m_fFirstKeyTime;
        else if (fValue != m_fFinalKeyTime)
        {
            // The end time itself stays the end; it does not wrap to the start.
            fValue = std::fmod(fValue - m_fFirstKeyTime, fSpan) + m_fFirstKeyTime;
            // The remainder of fmod takes the sign of its dividend, so times before the start need
            // one more span. With keys from 1 to 3, a value of 4.5 becomes fmod(3.5, 2) + 1 = 2.5,
            // while 0.5 first stays 0.5 and is then lifted to 2.5.
            if (fValue < m_fFirstKeyTime)
                fValue += fSpan;
        }
    }
    if (fValue > m_fFinalKeyTime)
        fValue = m_fFinalKeyTime;
    else if (fValue < m_fFirstKeyTime)
        fValue = m_fFirstKeyTime;
    // Queries pass false so that asking for a time does not become a step of the accumulation; the
    // phase is left out of the stored value because it is added afresh on each call.
    if (bStore)
    {
        m_fLastUnwrappedTime = fUnwrapped;
        m_fLastTime = fLocalTime;
        m_fLastKeyTime = fValue;
    }
    return fValue;
}

float NiControllerSequence::LocalTimeOfKey(float fKeyTime) const
{
    // Frequency 0 divides by zero: a paused clip shows the same key at
    // every local time, so its last one serves.
    if (m_fFrequency == 0.0f)
        return m_fLastTime != TIME_NOT_SET ? m_fLastTime : 0.0f;
    // Inverts the unwrapped, unclamped formula for a clip run at one frequency from local time 0.
    // With phase 1 and frequency 2, key time 5 gives local time 2, and 2 * 2 + 1 is 5 again.
    return (fKeyTime - m_fPhase) / m_fFrequency;
}

// A missing key gives TIME_NOT_SET rather than 0, since 0 is a valid key time; callers have to
// test for it before calculating with the result.
float NiControllerSequence::GetKeyTime(const char* pcText) const
{
    const NiTextKeyExtraData::TextKey* pkKey = m_spTextKeyData ? m_spTextKeyData->FindKey(pcText) : nullptr;
    return pkKey ? pkKey->m_fTime : TIME_NOT_SET;
}

float NiControllerSequence::FindNextKeyTime(const char* pcText, float fTime)
{
    if (!pcText || !m_spTextKeyData)
        return TIME_NOT_SET;
    const float fNow = ComputeScaledTime(fTime + m_fOffset, false);
    float fCandidate = m_fFirstKeyTime;
    bool bMatched = false;
    bool bAhead = false;
    bool bRemembered = false;
    float fRemembered = 0.0f;
    // The first matching key at or after the current key time ends the scan. For a looping clip
    // the first match already passed is remembered too, as it is the one met after the wrap: with
    // keys from 0 to 2, a match at 0.5 seen from 1.5 counts as 2.5.
    const NiTextKeyExtraData::TextKey* pkKeys = m_spTextKeyData->GetKeys();
    for (uint32_t i = 0; i < m_spTextKeyData->GetKeyCount() && !bAhead; i++)
    {
        if (!pkKeys[i].m_pcText || std::strcmp(pkKeys[i].m_pcText, pcText) != 0)
            continue;
        bMatched = true;
        if (pkKeys[i].m_fTime >= fNow)
        {
            fCandidate = pkKeys[i].m_fTime;
            bAhead = true;
        }
        else if (m_eCycle == LOOP && !bRemembered)
        {
            fRemembered = pkKeys[i].m_fTime;
            bRemembered = true;
        }
    }
    if (!bMatched)
        return TIME_NOT_SET;
    if (!bAhead && m_eCycle == LOOP)
        fCandidate = fRemembered + (m_fFinalKeyTime - m_fFirstKeyTime);
    // A paused clip reaches no key it is not already at.
    if (m_fFrequency == 0.0f)
        return fCandidate == fNow ? fTime : FLT_MAX;
    return ((fCandidate - fNow) - m_fPhase) / m_fFrequency + fTime;
}

// Finds the morph keys on either side of the current key time, then takes the same fraction of the
// way between the keys of those texts in the other clip. Take keys a at 0.5 and b at 1.5 in a clip
// from 0 to 2, and a at 1 and b at 3 in one from 0 to 4. At 1.75 the time is a quarter of the way
// from b to the next a, which gives 3 + (5 - 3) * 0.25 = 3.5.
float NiControllerSequence::MapMorphTime(NiControllerSequence* pkOther, float fLocalTime)
{
    const float fNow = ComputeScaledTime(fLocalTime, false);
    const NiTextKeyExtraData* pkKeys = m_spTextKeyData;
    const NiTextKeyExtraData::TextKey* pkFirst = nullptr;
    const NiTextKeyExtraData::TextKey* pkLast = nullptr;
    const NiTextKeyExtraData::TextKey* pkPrev = nullptr;
    const NiTextKeyExtraData::TextKey* pkNext = nullptr;
    for (uint32_t i = 0; pkKeys && i < pkKeys->GetKeyCount(); i++)
    {
        const NiTextKeyExtraData::TextKey& kKey = pkKeys->GetKeys()[i];
        if (!IsMorphKey(kKey.m_pcText))
            continue;
        if (!pkFirst)
            pkFirst = &kKey;
        pkLast = &kKey;
        if (kKey.m_fTime < fNow)
            pkPrev = &kKey;
        else if (!pkNext)
            pkNext = &kKey;
    }
    // Without morph keys there is nothing to map through.
    if (!pkFirst || !pkOther)
        return fNow;

    float fPrevTime;
    float fSpan;
    if (pkNext)
    {
        if (pkPrev)
            fPrevTime = pkPrev->m_fTime;
        else
        {
            // Before the first morph key, the previous one is the last key of the preceding cycle,
            // moved back by a span. In the example above, at 0.25 this is 1.5 - 2 = -0.5, and the
            // mapped time 4.5 is brought back to 0.5 at the end.
            fPrevTime = pkLast->m_fTime + (m_fFirstKeyTime - m_fFinalKeyTime);
            pkPrev = pkLast;
        }
        fSpan = pkNext->m_fTime - fPrevTime;
    }
    else
    {
        // Every morph key has been passed, so pkPrev is set here, and the next one is the first
        // key of the following cycle.
        pkNext = pkFirst;
        fPrevTime = pkPrev->m_fTime;
        fSpan = (m_fFinalKeyTime - m_fFirstKeyTime) + pkFirst->m_fTime - fPrevTime;
    }

    const NiTextKeyExtraData* pkOtherKeys = pkOther->m_spTextKeyData;
    const float fOtherSpan = pkOther->m_fFinalKeyTime - pkOther->m_fFirstKeyTime;
    const float fOtherPrev = KeyTimeOrZero(pkOtherKeys, pkPrev->m_pcText);
    float fOtherNext = KeyTimeOrZero(pkOtherKeys, pkNext->m_pcText);
    // The next key lies earlier in the other clip when the interval crosses that clip's end, so it
    // is counted one cycle later to keep time running forward.
    if (fOtherNext < fOtherPrev)
        fOtherNext += fOtherSpan;
    // Two morph keys at one time leave no span to divide by.
    float fResult = fOtherPrev;
    if (fSpan != 0.0f)
        fResult = fOtherPrev + (fOtherNext - fOtherPrev) * (fNow - fPrevTime) / fSpan;
    if (fResult < pkOther->m_fFirstKeyTime)
        fResult += fOtherSpan;
    else if (fResult > pkOther->m_fFinalKeyTime)
        fResult -= fOtherSpan;
    return fResult;
}

// ---------------------------------------------------------------------------
bool NiControllerSequence::MorphKeysCorrespond(const NiControllerSequence* pkPartner) const
{
    const NiTextKeyExtraData* pkMine = m_spTextKeyData;
    const NiTextKeyExtraData* pkTheirs = pkPartner->m_spTextKeyData;
    if (!pkMine || !pkTheirs)
        return false;
    bool bAny = false;
    for (uint32_t i = 0; i < pkMine->GetKeyCount() && !bAny; i++)
        bAny = IsMorphKey(pkMine->GetKeys()[i].m_pcText);
    // Checked both ways, so that neither clip has a morph text the other lacks and MapMorphTime
    // finds its keys whichever clip it maps from.
    return bAny && MorphKeysFoundIn(pkTheirs, pkMine) && MorphKeysFoundIn(pkMine, pkTheirs);
}

bool NiControllerSequence::PartnerChainReaches(const NiControllerSequence* pkStart) const
{
    // The fast walker visits every sequence of the chain; meeting the slow
    // one means a loop of other sequences, which never comes back here.
    const NiControllerSequence* pkSlow = pkStart;
    // The fast walker moves two partners for each one of the slow walker and tests every sequence
    // it passes. A null start or the end of the chain means this sequence was not reached.
    const NiControllerSequence* pkFast = pkStart;
    while (pkFast)
    {
        for (int iStep = 0; iStep < 2 && pkFast; iStep++)
        {
            if (pkFast == this)
                return true;
            pkFast = pkFast->m_pkSyncPartner;
        }
        pkSlow = pkSlow->m_pkSyncPartner;
        if (pkFast && pkFast == pkSlow)
            return false;
    }
    return false;
}

// Refuses a partner that is this sequence, that already follows it through its chain, or whose
// morph keys do not correspond. The old partner is dropped before these checks, so a refused call
// on a playing clip leaves it playing without one.
bool NiControllerSequence::Activate(NiControllerSequence* pkPartner, uint8_t ucPriority, bool bStartOver,
                                    float fWeight, float fEaseIn)
{
    const bool bWasActive = m_eState != INACTIVE;
    m_pkSyncPartner = nullptr;
    if (pkPartner)
    {
        if (PartnerChainReaches(pkPartner->m_pkSyncPartner) || pkPartner == this)
            return false;
        if (!MorphKeysCorrespond(pkPartner))
            return false;
        m_pkSyncPartner = pkPartner;
    }
    // A clip still playing or easing out is already attached. Attaching again would overwrite the
    // slot numbers that DetachInterpolators needs to free the first slots.
    if (!bWasActive)
        AttachInterpolators(ucPriority);
    m_fSequenceWeight = fWeight;
    if (fEaseIn > 0.0f)
    {
        // Until the next update, the end time holds only the duration. With an ease of 0.5 and
        // that update at time 10, Update makes it 10 to 10.5.
        m_fEaseStartTime = TIME_NOT_SET;
        m_fEaseEndTime = fEaseIn;
        m_eState = EASINGIN;
    }
    else
        m_eState = ANIMATING;
    if (bStartOver)
        m_fOffset = TIME_NOT_SET;
    return true;
}

// With an ease, the clip stays attached and keeps its partner; Update calls this again with 0 when
// the ease runs out, and that call does the actual stopping.
bool NiControllerSequence::Deactivate(float fEaseOut)
{
    if (fEaseOut > 0.0f)
    {
        m_eState = EASINGOUT;
        m_fEaseStartTime = TIME_NOT_SET;
        m_fEaseEndTime = fEaseOut;
        return true;
    }
    // The offset keeps the clip where it stopped for a later activation
    // without start-over; a paused clip has nothing to keep.
    if (m_fLastTime != TIME_NOT_SET && m_fFrequency != 0.0f)
        m_fOffset += m_fLastUnwrappedTime / m_fFrequency - m_fLastTime;
    m_fHeldTime = TIME_NOT_SET;
    m_eState = INACTIVE;
    m_pkSyncPartner = nullptr;
    DetachInterpolators();
    return true;
}

// Call only while detached. Items lacking an interpolator or a blend are skipped. The playing
// values reach the slots later, through WriteBlendValues.
void NiControllerSequence::AttachInterpolators(uint8_t ucPriority)
{
    for (uint32_t i = 0; i < m_uiItemCapacity; i++)
    {
        InterpItem& kItem = m_pkItems[i];
        if (kItem.m_spInterpolator && kItem.m_pkBlender)
            kItem.m_ucBlendSlot = kItem.m_pkBlender->AddInterpolator(kItem.m_spInterpolator, 0.0f,
                                                                     (int8_t)ucPriority, 1.0f);
    }
}

void NiControllerSequence::DetachInterpolators()
{
    for (uint32_t i = 0; i < m_uiItemCapacity; i++)
    {
        InterpItem& kItem = m_pkItems[i];
        // The slot is forgotten: once freed, it may be another clip's.
        if (kItem.m_pkBlender && kItem.m_ucBlendSlot != INVALID_SLOT)
            kItem.m_pkBlender->RemoveInterpolator(kItem.m_ucBlendSlot);
        kItem.m_ucBlendSlot = INVALID_SLOT;
    }
}

// ---------------------------------------------------------------------------
void NiControllerSequence::Update(float fTime, bool bUpdateInterpolators)
{
    // MORPHDEST is left out on purpose: a morph's destination waits until its source's update has
    // given it an offset and moved it to EASINGIN.
    if (m_eState != ANIMATING && m_eState != MORPHSOURCE && m_eState != EASINGIN && m_eState != EASINGOUT)
        return;
    // The first items come in while the times are worked out.
    if (bUpdateInterpolators)
    {
        for (uint32_t i = 0; i < ITEMS_FETCHED_AT_START && i < m_uiItemCapacity; i += ITEMS_PER_LINE)
            __builtin_prefetch(&m_pkItems[i]);
    }
    // Makes the local time of this update 0: a first update at 12.5 stores -12.5, and at 13 the
    // clip is at 0.5.
    if (m_fOffset == TIME_NOT_SET)
        m_fOffset = -fTime;
    // Turns the stored duration into an end time, once per ease. This comes before the state
    // checks below, which compare the end time with fTime.
    if (m_fEaseStartTime == TIME_NOT_SET)
    {
        m_fEaseStartTime = fTime;
        m_fEaseEndTime += fTime;
    }

    float fEase = 1.0f;
    if (m_eState == MORPHSOURCE)
    {
        // The destination takes the key time of this clip's morph position.
        NiControllerSequence* pkDest = m_pkSyncPartner;
        if (pkDest)
        {
            // The destination's offset is chosen so that at this same fTime its local time shows
            // the mapped key. From here on the source eases out and, through m_pkSyncPartner,
            // takes its own time from the destination.
            const float fKey = MapMorphTime(pkDest, fTime + m_fOffset);
            pkDest->m_fOffset = pkDest->LocalTimeOfKey(fKey) - fTime;
            pkDest->m_eState = EASINGIN;
        }
        m_eState = EASINGOUT;
    }
    if (m_eState == EASINGIN)
    {
        // The strict comparison keeps the division sound: an ease of no length has its end at
        // fTime and goes straight to ANIMATING.
        if (fTime < m_fEaseEndTime)
            fEase = (fTime - m_fEaseStartTime) / (m_fEaseEndTime - m_fEaseStartTime);
        else
        {
            if (m_fHeldTime != TIME_NOT_SET)
            {
                // Normal time resumes exactly where the clip was held. Held at 2 with the ease
                // ending at time 10.5, the offset becomes -8.5, so the local time is still 2.
                m_fOffset = m_fHeldTime - fTime;
                m_fHeldTime = TIME_NOT_SET;
            }
            m_eState = ANIMATING;
        }
    }
    else if (m_eState == EASINGOUT)
    {
        if (fTime >= m_fEaseEndTime)
        {
            // The slots are given back here, so the update must end without writing to them.
            Deactivate(0.0f);
            return;
        }
        fEase = (m_fEaseEndTime - fTime) / (m_fEaseEndTime - m_fEaseStartTime);
    }
    m_fLastEaseFactor = fEase;
    if (!bUpdateInterpolators)
        return;

    float fLocal;
    if (m_fHeldTime != TIME_NOT_SET)
        fLocal = m_fHeldTime;
    else if (NiControllerSequence* pkPartner = m_pkSyncPartner)
    {
        // The partner's offset has to be settled before it is used. If it has not yet stored this
        // time, it is updated without writing its blends or storing its time, so its own update in
        // the same frame still does the full work.
        if (pkPartner->m_fOffset + fTime != pkPartner->m_fLastTime)
            pkPartner->Update(fTime, false);
        fLocal = LocalTimeOfKey(pkPartner->MapMorphTime(this, fTime + pkPartner->m_fOffset));
    }
    else
        fLocal = fTime + m_fOffset;
    // A held time comes before a partner, and a partner before the clip's own offset. This is the
    // one place where the time step is stored.
    WriteBlendValues(fEase, ComputeScaledTime(fLocal, true));
}

void NiControllerSequence::WriteBlendValues(float fEaseFactor, float fKeyTime)
{
    // Held in locals: the blends are written through pointers the compiler
    // cannot tell from this sequence's members.
    const InterpItem* const pkItems = m_pkItems;
    const uint32_t uiCount = m_uiItemCapacity;
    const float fWeight = m_fSequenceWeight;
    auto fnWrite = [&](uint32_t i) {
        if (NiBlendInterpolator* pkBlender = pkItems[i].m_pkBlender)
            pkBlender->SetSlotValues(pkItems[i].m_ucBlendSlot, fWeight, fEaseFactor, fKeyTime);
    };
    // The blends are apart in memory: each is fetched a few items ahead.
    for (uint32_t i = 0; i < PREFETCH_BLENDS_AHEAD && i < uiCount; i++)
        __builtin_prefetch(pkItems[i].m_pkBlender, 1);
    uint32_t i = 0;
    // Stops where no item lies eight ahead, so the prefetch never reads past the array. With 20
    // items this loop writes 0 to 11 and the next one 12 to 19; with eight or fewer, the next loop
    // writes them all.
    for (; i + PREFETCH_BLENDS_AHEAD < uiCount; i++)
    {
        __builtin_prefetch(pkItems[i + PREFETCH_BLENDS_AHEAD].m_pkBlender, 1);
        fnWrite(i);
    }
    for (; i < uiCount; i++)
        fnWrite(i);
}

// ---------------------------------------------------------------------------
bool NiControllerSequence::CrossFade(NiControllerSequence* pkDest, float fDuration, float fDestWeight)
{
    if (!pkDest)
        return false;
    // Both eases have the same length and start at each clip's next update, so one factor falls as
    // the other rises. The destination starts over from local time 0.
    if (m_eState != INACTIVE)
        Deactivate(fDuration);
    return pkDest->Activate(nullptr, 0, true, fDestWeight, fDuration);
}

bool NiControllerSequence::BlendFrom(const char* pcDestKey, NiControllerSequence* pkDest, float fDuration,
                                     float fSourceWeight, float fDestWeight)
{
    if (!pkDest || pkDest == this)
        return false;
    float fDestKey = pcDestKey ? pkDest->GetKeyTime(pcDestKey) : 0.0f;
    // A text the destination lacks is treated like no text at all: the blend goes to key time 0.
    if (fDestKey == TIME_NOT_SET)
        fDestKey = 0.0f;
    if (m_eState != INACTIVE)
        Deactivate(0.0f);
    // A duration of 0 would make the Deactivate below stop this clip at once instead of easing it
    // out, so a very short ease stands in for it.
    if (fDuration <= 0.0f)
        fDuration = 0.0001f;
    AttachInterpolators(0);
    m_fSequenceWeight = fSourceWeight;
    m_eState = ANIMATING;
    if (!pkDest->Activate(nullptr, 0, false, fDestWeight, fDuration))
        return false;
    Deactivate(fDuration);
    // Both stand still while the weights cross.
    m_fHeldTime = m_fLastKeyTime;
    // Converted to a local time because Update feeds the held value to ComputeScaledTime. The
    // destination shows this key until its ease-in ends and then plays on from it.
    pkDest->m_fHeldTime = pkDest->LocalTimeOfKey(fDestKey);
    return true;
}

bool NiControllerSequence::StartMorph(NiControllerSequence* pkDest, float fDuration, float fSourceWeight,
                                      float fDestWeight)
{
    if (!pkDest || pkDest == this)
        return false;
    if (m_eState != INACTIVE)
        Deactivate(0.0f);
    // Makes the destination this clip's partner and checks that the morph keys correspond. This
    // clip has been stopped by now, so a refusal leaves it inactive.
    if (!Activate(pkDest, 0, false, fSourceWeight, fDuration))
        return false;
    if (fDuration <= 0.0f)
    {
        // No ease: the first update ends this clip's part at once.
        m_fEaseStartTime = TIME_NOT_SET;
        m_fEaseEndTime = 0.0f;
    }
    if (pkDest->m_eState == INACTIVE)
        pkDest->AttachInterpolators(0);
    // The destination leads from now on: with a partner of its own it would take its time from
    // there and not from the offset the source hands over.
    pkDest->m_pkSyncPartner = nullptr;
    pkDest->m_fSequenceWeight = fDestWeight;
    pkDest->m_fEaseStartTime = TIME_NOT_SET;
    pkDest->m_fEaseEndTime = fDuration > 0.0f ? fDuration : 0.0f;
    pkDest->m_fOffset = TIME_NOT_SET;
    // Set last, since Activate has just put this clip in another state. Its next update sees
    // MORPHSOURCE, places the destination and releases it from MORPHDEST.
    m_eState = MORPHSOURCE;
    pkDest->m_eState = MORPHDEST;
    return true;
}
