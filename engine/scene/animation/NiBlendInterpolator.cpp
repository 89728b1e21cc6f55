/*
 * Manages the slots that blends share: entries with a weight, an ease factor and a priority.
 * Adding, removing or reweighting an entry invalidates the weights; RecomputeNormalizedWeights
 * then turns them into shares, and GatherBlendEntries packs the entries with a positive share into
 * a compact list. A sole entry is also kept as the single interpolator, which must match the one
 * its slot holds. Loading takes two passes: LoadFromStream reads values and link IDs, and
 * LinkFromStream fills the slots and checks them. Cloning likewise needs CopyMembersTo first and
 * ProcessClone after it.
 */
#include "engine/scene/animation/NiBlendInterpolator.h"

#include "engine/scene/NiSceneStream.h"

#include <unordered_set>
#include <vector>

NI_IMPLEMENT_CLASS(NiBlendInterpolator, NiInterpolator)

namespace
{
// Each constant is the first file version with a layout: the single interpolator's link, then
// byte-sized fields, then one flags byte with the fields in a new order.
constexpr uint32_t V_SINGLE_LINK = NiStreamVersion(10, 1, 0, 108);
constexpr uint32_t V_BYTE_FIELDS = NiStreamVersion(10, 1, 0, 110);
constexpr uint32_t V_FLAGS = NiStreamVersion(10, 1, 0, 112);
} // namespace

NiBlendInterpolator::NiBlendInterpolator() = default;

NiBlendInterpolator::NiBlendInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize)
    : m_ucFlags(bManagerControlled ? MANAGER_CONTROLLED_MASK : 0), m_fWeightThreshold(fWeightThreshold)
{
    MakeArrays(ucArraySize);
}

NiBlendInterpolator::~NiBlendInterpolator()
{
    // Size 0 frees the slots, which releases their interpolators, and returns the blend entry list
    // to its inline storage.
    MakeArrays(0);
}

void NiBlendInterpolator::MakeArrays(uint8_t ucArraySize)
{
    // Both deletes need the old element count, so m_ucArraySize may change only after
    // MakeBlendEntries has run.
    NiBlendDeleteArray(m_pkEntries, m_ucArraySize);
    MakeBlendEntries(ucArraySize);
    m_ucArraySize = ucArraySize;
    m_pkEntries = NiBlendNewArray<BlendItem>(ucArraySize);
}

void NiBlendInterpolator::MakeBlendEntries(uint8_t ucArraySize)
{
    // The inline array is part of this object and must not be deleted.
    if (m_pkBlendEntries != m_akInlineBlendEntries)
        NiBlendDeleteArray(m_pkBlendEntries, m_ucArraySize);
    m_pkBlendEntries =
        ucArraySize <= INLINE_BLEND_ENTRIES ? m_akInlineBlendEntries : NiBlendNewArray<BlendEntry>(ucArraySize);
    // The list is not carried over to the new storage; marking it stale has it gathered again from
    // the slots.
    m_ucBlendEntryCount = 0;
    MarkEntriesStale();
}

void NiBlendInterpolator::SetSingle(NiInterpolator* pkInterpolator)
{
    // The slot holds the reference, not this pointer, so it has to be changed whenever that slot
    // is emptied or a second entry joins.
    m_pkOnlyInterpolator = pkInterpolator;
    m_pkOnlyClass = pkInterpolator ? pkInterpolator->GetClassRecord() : nullptr;
    m_ucUpdatePath = 0;
}

void NiBlendInterpolator::SetFlag(uint8_t ucMask, bool bOn)
{
    m_ucFlags = bOn ? (uint8_t)(m_ucFlags | ucMask) : (uint8_t)(m_ucFlags & ~ucMask);
    // The update path depends on state such as these flags, so it is dropped here as in SetSingle.
    m_ucUpdatePath = 0;
}

void NiBlendInterpolator::InvalidateWeights()
{
    SetFlag(COMPUTE_NORMALIZED_WEIGHTS_MASK, true);
    MarkEntriesStale();
    // INVALID_FLOAT in the top total tells RecomputeNormalizedWeights to sum the entries again
    // instead of using the cached totals.
    m_fTopWeightTotal = INVALID_FLOAT;
    m_fSecondWeightTotal = INVALID_FLOAT;
    m_fTopEaseFactor = INVALID_FLOAT;
}

void NiBlendInterpolator::SetOnlyUseHighestWeight(bool bOn)
{
    SetFlag(ONLY_USE_HIGHEST_WEIGHT_MASK, bOn);
}

void NiBlendInterpolator::SetWeightThreshold(float fThreshold)
{
    m_fWeightThreshold = fThreshold;
}

// ---------------------------------------------------------------------------
uint8_t NiBlendInterpolator::AddInterpolator(NiInterpolator* pkInterpolator, float fWeight, int8_t cPriority,
                                             float fEaseFactor)
{
    // Takes the first free slot, so the index of a removed entry is handed out again. If the array
    // is full, ucIndex equals the old size, which is the first new slot once ReallocateArrays has
    // grown it.
    uint8_t ucIndex = 0;
    while (ucIndex < m_ucArraySize && m_pkEntries[ucIndex].m_spInterpolator)
        ucIndex++;
    if (ucIndex == m_ucArraySize && !ReallocateArrays())
        return INVALID_INDEX;

    BlendItem& kItem = m_pkEntries[ucIndex];
    kItem.m_spInterpolator = pkInterpolator;
    kItem.m_fWeight = fWeight;
    kItem.m_cEntryPriority = cPriority;
    kItem.m_fEaseFactor = fEaseFactor;

    // Tracks the two highest distinct priorities. From a top of 5 and a second of 2, adding 3
    // makes the second 3, adding 7 makes them 7 and 5, and adding another 5 changes nothing.
    if (cPriority > m_cSecondPriority)
    {
        if (cPriority > m_cTopPriority)
        {
            m_cSecondPriority = m_cTopPriority;
            m_cTopPriority = cPriority;
        }
        else if (cPriority != m_cTopPriority)
            m_cSecondPriority = cPriority;
    }

    m_ucInterpCount++;
    if (m_ucInterpCount == 1)
    {
        m_ucSingleIdx = ucIndex;
        SetSingle(pkInterpolator);
    }
    else
    {
        // With two or more entries there is no single one, and its time, index and pointer are
        // cleared together.
        m_fOnlyEntryTime = INVALID_FLOAT;
        m_ucSingleIdx = INVALID_INDEX;
        SetSingle(nullptr);
    }
    InvalidateWeights();
    return ucIndex;
}

RefPtr<NiInterpolator> NiBlendInterpolator::RemoveInterpolator(uint8_t ucIndex)
{
    // A failed add's index, or a slot already free: there is nothing to
    // remove, and the count must not drop.
    if (ucIndex >= m_ucArraySize || !m_pkEntries[ucIndex].m_spInterpolator)
        return nullptr;
    BlendItem& kItem = m_pkEntries[ucIndex];
    // Keeps the interpolator alive while its slot is cleared and passes the reference to the
    // caller.
    RefPtr<NiInterpolator> spRemoved = kItem.m_spInterpolator;
    // Read before Clear wipes it.
    const int8_t cPriority = kItem.m_cEntryPriority;
    kItem.Clear();

    // An entry below both tracked priorities cannot have set either, so the scan is needed just
    // for these two cases.
    if (cPriority == m_cTopPriority || cPriority == m_cSecondPriority)
        RebuildPriorities();

    m_ucInterpCount--;
    if (m_ucInterpCount == 1)
    {
        // With two slots the one that stays is the other one; a larger array has to be searched.
        if (m_ucArraySize == 2)
            m_ucSingleIdx = ucIndex == 0 ? 1 : 0;
        else
        {
            for (uint8_t i = 0; i < m_ucArraySize; i++)
            {
                if (m_pkEntries[i].m_spInterpolator)
                    m_ucSingleIdx = i;
            }
        }
        SetSingle(m_pkEntries[m_ucSingleIdx].m_spInterpolator);
        // The entry that stays takes its own time along into the single path.
        m_fOnlyEntryTime = m_pkEntries[m_ucSingleIdx].m_fEntryTime;
    }
    else if (m_ucInterpCount == 0)
    {
        m_fOnlyEntryTime = INVALID_FLOAT;
        m_ucSingleIdx = INVALID_INDEX;
        SetSingle(nullptr);
    }
    InvalidateWeights();
    return spRemoved;
}

// Finds the two highest distinct priorities from nothing. Slots with 1, 4, 4 and 2 go from top 1
// to top 4 and second 1, skip the repeated 4, and end with top 4 and second 2.
void NiBlendInterpolator::RebuildPriorities()
{
    m_cTopPriority = NO_PRIORITY;
    m_cSecondPriority = NO_PRIORITY;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        if (!m_pkEntries[i].m_spInterpolator)
            continue;
        const int8_t cPriority = m_pkEntries[i].m_cEntryPriority;
        if (cPriority <= m_cSecondPriority)
            continue;
        if (cPriority > m_cTopPriority)
        {
            m_cSecondPriority = m_cTopPriority;
            m_cTopPriority = cPriority;
        }
        else if (cPriority < m_cTopPriority)
            m_cSecondPriority = cPriority;
    }
}

bool NiBlendInterpolator::ReallocateArrays()
{
    // Slot 255 would read as a failed add.
    if (m_ucArraySize > 255 - ARRAY_GROW_BY)
        return false;
    const uint8_t ucNewSize = (uint8_t)(m_ucArraySize + ARRAY_GROW_BY);
    BlendItem* pkNew = NiBlendNewArray<BlendItem>(ucNewSize);
    // The copies take their own references before the old array lets go of its own.
    for (uint8_t i = 0; i < m_ucArraySize; i++)
        pkNew[i] = m_pkEntries[i];
    NiBlendDeleteArray(m_pkEntries, m_ucArraySize);
    m_pkEntries = pkNew;
    // Runs while m_ucArraySize still has the old value, which its delete needs.
    MakeBlendEntries(ucNewSize);
    m_ucArraySize = ucNewSize;
    return true;
}

// ---------------------------------------------------------------------------
void NiBlendInterpolator::SetWeight(uint8_t ucIndex, float fWeight)
{
    // An index past the array, such as a failed add's INVALID_INDEX, is ignored. So is a change to
    // a sole entry, which keeps its old weight for when a second entry joins.
    if (ucIndex >= m_ucArraySize || (m_ucInterpCount == 1 && ucIndex == m_ucSingleIdx))
        return;
    // An unchanged weight does not cost a new computation of the shares.
    if (m_pkEntries[ucIndex].m_fWeight == fWeight)
        return;
    m_pkEntries[ucIndex].m_fWeight = fWeight;
    InvalidateWeights();
}

void NiBlendInterpolator::SetEaseFactor(uint8_t ucIndex, float fEaseFactor)
{
    // The same rules as in SetWeight: a sole entry keeps its ease factor, and an index outside the
    // array does nothing.
    if (ucIndex >= m_ucArraySize || (m_ucInterpCount == 1 && ucIndex == m_ucSingleIdx))
        return;
    if (m_pkEntries[ucIndex].m_fEaseFactor == fEaseFactor)
        return;
    m_pkEntries[ucIndex].m_fEaseFactor = fEaseFactor;
    InvalidateWeights();
}

// Turns weights, ease factors and priorities into shares. Just the two highest priorities take
// part, and the steps run in a fixed order: shares, then the threshold, then the choice of the
// highest, so that the last choice is made among entries that passed the threshold.
void NiBlendInterpolator::RecomputeNormalizedWeights()
{
    SetFlag(COMPUTE_NORMALIZED_WEIGHTS_MASK, false);
    MarkEntriesStale();
    if (m_ucInterpCount == 2)
    {
        ComputeTwoEntryWeights();
        return;
    }

    // The totals are summed once and stay valid until InvalidateWeights; totals read from a file
    // are used as they are.
    if (m_fTopWeightTotal == INVALID_FLOAT)
    {
        m_fTopWeightTotal = 0.0f;
        m_fSecondWeightTotal = 0.0f;
        m_fTopEaseFactor = 0.0f;
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            const BlendItem& kItem = m_pkEntries[i];
            if (!kItem.m_spInterpolator)
                continue;
            const float fWeighted = kItem.m_fWeight * kItem.m_fEaseFactor;
            if (kItem.m_cEntryPriority == m_cTopPriority)
            {
                m_fTopWeightTotal += fWeighted;
                if (kItem.m_fEaseFactor > m_fTopEaseFactor)
                    m_fTopEaseFactor = kItem.m_fEaseFactor;
            }
            else if (kItem.m_cEntryPriority == m_cSecondPriority)
                m_fSecondWeightTotal += fWeighted;
        }
    }

    // The top group's ease lets the next priority show through.
    const float fEase = m_fTopEaseFactor;
    // Take one top entry with weight 1 and ease 0.5 over two second ones with weight 1 and ease 1.
    // The totals are 0.5 and 2, so fTotal is 2 * 0.5 + 0.5 * 0.5 = 1.25, and the shares become
    // 0.2, 0.4 and 0.4. A top ease of 1 hides the second group.
    const float fTotal = m_fSecondWeightTotal * (1.0f - fEase) + m_fTopWeightTotal * fEase;
    // Happens when the weights are zero, for example; the shares are cleared instead of dividing
    // by zero.
    if (fTotal == 0.0f)
    {
        for (uint8_t i = 0; i < m_ucArraySize; i++)
            m_pkEntries[i].m_fShareOfWeight = 0.0f;
        return;
    }
    const float fInverse = 1.0f / fTotal;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        BlendItem& kItem = m_pkEntries[i];
        if (!kItem.m_spInterpolator)
            continue;
        // The group's largest ease and the entry's own ease both count, matching how fTotal was
        // built, so that the shares add up to 1.
        if (kItem.m_cEntryPriority == m_cTopPriority)
            kItem.m_fShareOfWeight = kItem.m_fWeight * fEase * kItem.m_fEaseFactor * fInverse;
        else if (kItem.m_cEntryPriority == m_cSecondPriority)
            kItem.m_fShareOfWeight = kItem.m_fWeight * (1.0f - fEase) * kItem.m_fEaseFactor * fInverse;
        else
            kItem.m_fShareOfWeight = 0.0f;
    }

    // Drops small shares and scales the others back to a sum of 1. With a threshold of 0.2, shares
    // 0.6, 0.3 and 0.1 become 0.667, 0.333 and 0. If every share is dropped, the scaling loop
    // finds nothing to scale.
    if (m_fWeightThreshold > 0.0f)
    {
        float fSum = 0.0f;
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            float& fShare = m_pkEntries[i].m_fShareOfWeight;
            if (fShare != 0.0f && fShare < m_fWeightThreshold)
                fShare = 0.0f;
            fSum += fShare;
        }
        if (fSum != 1.0f)
        {
            const float fRenormalize = 1.0f / fSum;
            for (uint8_t i = 0; i < m_ucArraySize; i++)
            {
                float& fShare = m_pkEntries[i].m_fShareOfWeight;
                if (fShare != 0.0f)
                    fShare *= fRenormalize;
            }
        }
    }

    if (GetOnlyUseHighestWeight())
    {
        uint8_t ucBest = 0;
        // The strict comparison leaves a tie with the lower slot.
        for (uint8_t i = 1; i < m_ucArraySize; i++)
        {
            if (m_pkEntries[i].m_fShareOfWeight > m_pkEntries[ucBest].m_fShareOfWeight)
                ucBest = i;
        }
        for (uint8_t i = 0; i < m_ucArraySize; i++)
            m_pkEntries[i].m_fShareOfWeight = i == ucBest ? 1.0f : 0.0f;
    }
}

// The case of two entries, worked out without the cached totals. It must be called with exactly
// two filled slots, since both found indices are used without a test.
void NiBlendInterpolator::ComputeTwoEntryWeights()
{
    uint8_t aucSlot[2] = {INVALID_INDEX, INVALID_INDEX};
    uint8_t ucFound = 0;
    for (uint8_t i = 0; i < m_ucArraySize && ucFound < 2; i++)
    {
        if (m_pkEntries[i].m_spInterpolator)
            aucSlot[ucFound++] = i;
    }
    BlendItem& kA = m_pkEntries[aucSlot[0]];
    BlendItem& kB = m_pkEntries[aucSlot[1]];
    const float fWA = kA.m_fWeight * kA.m_fEaseFactor;
    const float fWB = kB.m_fWeight * kB.m_fEaseFactor;
    // With this case gone, at least one product is not zero, which the divisions below rely on.
    if (fWA == 0.0f && fWB == 0.0f)
    {
        kA.m_fShareOfWeight = 0.0f;
        kB.m_fShareOfWeight = 0.0f;
        return;
    }

    // The higher entry's ease decides how much of the lower one shows.
    auto fnEased = [](BlendItem& kHigh, float fWHigh, BlendItem& kLow, float fWLow) {
        const float fEase = kHigh.m_fEaseFactor;
        // A fully eased-in higher entry hides the lower one. Shares of 1 and 0 need neither the
        // threshold nor the highest-weight step, so true ends the computation.
        if (fEase == 1.0f)
        {
            kHigh.m_fShareOfWeight = 1.0f;
            kLow.m_fShareOfWeight = 0.0f;
            return true;
        }
        // With weight 1 and ease 0.5 above weight 1 and ease 1, the products are 0.5 and 1. The
        // total is 0.25 + 0.5 = 0.75, giving shares of 1/3 and 2/3.
        const float fTotal = fWHigh * fEase + fWLow * (1.0f - fEase);
        kHigh.m_fShareOfWeight = fWHigh * fEase / fTotal;
        kLow.m_fShareOfWeight = fWLow * (1.0f - fEase) / fTotal;
        return false;
    };
    if (kA.m_cEntryPriority > kB.m_cEntryPriority)
    {
        if (fnEased(kA, fWA, kB, fWB))
            return;
    }
    else if (kB.m_cEntryPriority > kA.m_cEntryPriority)
    {
        if (fnEased(kB, fWB, kA, fWA))
            return;
    }
    else
    {
        // Equal priorities share in plain proportion: products of 3 and 1 give 0.75 and 0.25.
        const float fTotal = fWA + fWB;
        kA.m_fShareOfWeight = fWA / fTotal;
        kB.m_fShareOfWeight = fWB / fTotal;
    }

    if (GetOnlyUseHighestWeight())
    {
        // A tie goes to A, the lower slot, as in the general case.
        const bool bAWins = kA.m_fShareOfWeight >= kB.m_fShareOfWeight;
        kA.m_fShareOfWeight = bAWins ? 1.0f : 0.0f;
        kB.m_fShareOfWeight = bAWins ? 0.0f : 1.0f;
    }
    else if (m_fWeightThreshold > 0.0f)
    {
        // Both tests are made before either share changes. If both fall below, which takes a
        // threshold above one half, the second block has the last word and A is kept.
        const bool bABelow = kA.m_fShareOfWeight < m_fWeightThreshold;
        const bool bBBelow = kB.m_fShareOfWeight < m_fWeightThreshold;
        if (bABelow)
        {
            kA.m_fShareOfWeight = 0.0f;
            kB.m_fShareOfWeight = 1.0f;
        }
        if (bBBelow)
        {
            kB.m_fShareOfWeight = 0.0f;
            kA.m_fShareOfWeight = 1.0f;
        }
    }
}

// Packs the contributing entries in slot order. The list has room for the whole slot array, so the
// count needs no check. It holds the shares as they are now, so it has to run after they are
// recomputed.
void NiBlendInterpolator::GatherBlendEntries()
{
    uint8_t ucCount = 0;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        const BlendItem& kItem = m_pkEntries[i];
        // Written as a negation, so a share that is not a number is left out too.
        if (!kItem.m_spInterpolator || !(kItem.m_fShareOfWeight > 0.0f))
            continue;
        BlendEntry& kEntry = m_pkBlendEntries[ucCount++];
        kEntry.m_pkInterpolator = kItem.m_spInterpolator;
        kEntry.m_fWeight = kItem.m_fShareOfWeight;
        kEntry.m_ucSlot = i;
    }
    m_ucBlendEntryCount = ucCount;
    m_bEntriesStale = false;

    // Records a common class just when the gathered entries are of one class and no interpolator
    // appears twice. Three entries of one class still give null if slots 0 and 2 hold the same
    // object.
    m_pkBlendEntriesClass = ucCount ? m_pkBlendEntries[0].m_pkInterpolator->GetClassRecord() : nullptr;
    for (uint8_t i = 1; i < ucCount && m_pkBlendEntriesClass; i++)
    {
        if (m_pkBlendEntries[i].m_pkInterpolator->GetClassRecord() != m_pkBlendEntriesClass)
            m_pkBlendEntriesClass = nullptr;
        for (uint8_t j = 0; j < i && m_pkBlendEntriesClass; j++)
        {
            if (m_pkBlendEntries[j].m_pkInterpolator == m_pkBlendEntries[i].m_pkInterpolator)
                m_pkBlendEntriesClass = nullptr;
        }
    }
}

uint8_t NiBlendInterpolator::GetHighestWeightedIndex() const
{
    // A sole entry wins whatever its share, which need not have been computed.
    if (m_ucInterpCount == 1)
        return m_ucSingleIdx;
    // Stays INVALID_INDEX when no share is above zero. The shares are taken as last computed;
    // nothing is recomputed here.
    uint8_t ucBest = INVALID_INDEX;
    float fBest = 0.0f;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        if (m_pkEntries[i].m_fShareOfWeight > fBest)
        {
            fBest = m_pkEntries[i].m_fShareOfWeight;
            ucBest = i;
        }
    }
    return ucBest;
}

// ---------------------------------------------------------------------------
void NiBlendInterpolator::CollapseConstantKeys()
{
    // A count of 1 promises that the single interpolator is set. A fresh clone meets this only
    // after ProcessClone, so neither this nor ExtendToTimeRange may be called on it earlier.
    if (m_ucInterpCount == 1)
    {
        m_pkOnlyInterpolator->CollapseConstantKeys();
        return;
    }
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        if (m_pkEntries[i].m_spInterpolator)
            m_pkEntries[i].m_spInterpolator->CollapseConstantKeys();
    }
}

void NiBlendInterpolator::ExtendToTimeRange(float fStart, float fEnd)
{
    if (m_ucInterpCount == 1)
    {
        m_pkOnlyInterpolator->ExtendToTimeRange(fStart, fEnd);
        return;
    }
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        if (m_pkEntries[i].m_spInterpolator)
            m_pkEntries[i].m_spInterpolator->ExtendToTimeRange(fStart, fEnd);
    }
}

// ---------------------------------------------------------------------------
void NiBlendInterpolator::CopyMembersTo(NiBlendInterpolator& kClone, NiCloneContext& kContext)
{
    // Registered before the entries are cloned; ProcessClone later looks the clone up under this
    // key.
    kContext.m_CloneMap.SetAt(this, &kClone);
    // Gives the clone empty slots of the same number, which the loop below indexes in step with
    // the source.
    kClone.MakeArrays(m_ucArraySize);
    kClone.m_ucFlags = m_ucFlags;
    kClone.m_fWeightThreshold = m_fWeightThreshold;
    // A manager's entries belong to its sequences, which bind the clone anew.
    if (GetManagerControlled())
        return;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        const BlendItem& kItem = m_pkEntries[i];
        BlendItem& kCopy = kClone.m_pkEntries[i];
        if (kItem.m_spInterpolator)
            kCopy.m_spInterpolator = static_cast<NiInterpolator*>(kItem.m_spInterpolator->CreateClone(kContext));
        kCopy.m_fWeight = kItem.m_fWeight;
        kCopy.m_fShareOfWeight = kItem.m_fShareOfWeight;
        kCopy.m_cEntryPriority = kItem.m_cEntryPriority;
        kCopy.m_fEaseFactor = kItem.m_fEaseFactor;
        kCopy.m_fEntryTime = kItem.m_fEntryTime;
    }
    // The single interpolator is not set here although the count may be 1; ProcessClone does that
    // from the clone's own slot.
    kClone.m_ucInterpCount = m_ucInterpCount;
    kClone.m_ucSingleIdx = m_ucSingleIdx;
    kClone.m_fOnlyEntryTime = m_fOnlyEntryTime;
    kClone.m_cTopPriority = m_cTopPriority;
    kClone.m_cSecondPriority = m_cSecondPriority;
}

// Runs on the source, not on the clone: it passes the call on to the source's entries and then
// completes its own clone.
void NiBlendInterpolator::ProcessClone(NiCloneContext& kContext)
{
    NiInterpolator::ProcessClone(kContext);
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        if (m_pkEntries[i].m_spInterpolator)
            m_pkEntries[i].m_spInterpolator->ProcessClone(kContext);
    }
    NiBlendInterpolator* pkClone = static_cast<NiBlendInterpolator*>(kContext.GetClone(this));
    if (!pkClone)
        return;
    // The clone's single interpolator is the one its own slot holds: the
    // clone of the source's, or none when the entries were not copied (the
    // source's would not be held by the clone).
    pkClone->SetSingle(pkClone->m_ucInterpCount == 1
                           ? pkClone->m_pkEntries[pkClone->m_ucSingleIdx].m_spInterpolator.Get()
                           : nullptr);
}

bool NiBlendInterpolator::IsEqual(const NiObject* pOther) const
{
    if (!NiInterpolator::IsEqual(pOther))
        return false;
    const NiBlendInterpolator& kOther = *static_cast<const NiBlendInterpolator*>(pOther);
    if (m_ucArraySize != kOther.m_ucArraySize)
        return false;
    auto fnSame = [](const NiInterpolator* pkA, const NiInterpolator* pkB) {
        // Two empty slots match, an empty and a filled one do not, and two filled ones are
        // compared by content instead of by address.
        return (!pkA && !pkB) || (pkA && pkB && pkA->IsEqual(pkB));
    };
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        const BlendItem& kA = m_pkEntries[i];
        const BlendItem& kB = kOther.m_pkEntries[i];
        if (!fnSame(kA.m_spInterpolator, kB.m_spInterpolator) || kA.m_fWeight != kB.m_fWeight ||
            kA.m_fShareOfWeight != kB.m_fShareOfWeight || kA.m_cEntryPriority != kB.m_cEntryPriority ||
            kA.m_fEaseFactor != kB.m_fEaseFactor)
            return false;
    }
    // Computed state counts as well: two blends with the same weights differ while one of them
    // still has its shares to recompute, as the flag is part of m_ucFlags.
    return m_ucFlags == kOther.m_ucFlags && m_fWeightThreshold == kOther.m_fWeightThreshold &&
           m_ucInterpCount == kOther.m_ucInterpCount && m_ucSingleIdx == kOther.m_ucSingleIdx &&
           fnSame(m_pkOnlyInterpolator, kOther.m_pkOnlyInterpolator) && m_fOnlyEntryTime == kOther.m_fOnlyEntryTime &&
           m_cTopPriority == kOther.m_cTopPriority && m_cSecondPriority == kOther.m_cSecondPriority;
}

void NiBlendInterpolator::AppendDebugLines(DebugLineList& lines) const
{
    NiInterpolator::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiBlendInterpolator"));
    lines.Add(DebugTextUnsigned("m_ucArraySize", m_ucArraySize));
    lines.Add(DebugTextUnsigned("ms_ucArrayGrowBy", ARRAY_GROW_BY));
    lines.Add(DebugTextBool("ManagerControlled", GetManagerControlled()));
    lines.Add(DebugTextFloat("m_fWeightThreshold", m_fWeightThreshold));
    lines.Add(DebugTextBool("m_bOnlyUseHighestWeight", GetOnlyUseHighestWeight()));
    lines.Add(DebugTextUnsigned("m_ucInterpCount", m_ucInterpCount));
    lines.Add(DebugTextUnsigned("m_ucSingleIdx", m_ucSingleIdx));
}

// ---------------------------------------------------------------------------
void NiBlendInterpolator::ReadPriority(NiSceneStream& kStream, int8_t& cPriority)
{
    if (kStream.GetFileVersion() >= V_BYTE_FIELDS)
    {
        uint8_t ucPriority = 0;
        kStream.ReadU8(ucPriority);
        // The byte carries the sign: 0xFE becomes -2.
        cPriority = (int8_t)ucPriority;
        return;
    }
    int32_t iPriority = 0;
    kStream.ReadI32(iPriority);
    // Older files store 32 bits with INT32_MIN for no priority. Its low byte is 0, so without this
    // test it would read as a real priority of 0. Other values keep their low byte, so -3 stays
    // -3.
    cPriority = iPriority == INT32_MIN ? NO_PRIORITY : (int8_t)(uint8_t)(iPriority & 0xFF);
}

void NiBlendInterpolator::LoadSlot(NiSceneStream& kStream, BlendItem& kItem)
{
    // Just notes the ID; LinkFromStream fetches the object later, in the order in which the IDs
    // were read here.
    kStream.ReadLinkID();
    kStream.ReadFloat(kItem.m_fWeight);
    kStream.ReadFloat(kItem.m_fShareOfWeight);
    ReadPriority(kStream, kItem.m_cEntryPriority);
    kStream.ReadFloat(kItem.m_fEaseFactor);
}

void NiBlendInterpolator::LoadFromStream(NiSceneStream& kStream)
{
    NiInterpolator::LoadFromStream(kStream);
    const uint32_t uiVersion = kStream.GetFileVersion();
    // Lets go of what the object held before, so nothing old survives beside the loaded slots.
    MakeArrays(0);
    if (uiVersion >= V_FLAGS)
    {
        kStream.ReadU8(m_ucFlags);
        // The file brings its own shares and totals, which are used as stored until something
        // invalidates them.
        m_ucFlags &= (uint8_t)~COMPUTE_NORMALIZED_WEIGHTS_MASK;
    }
    uint8_t ucArraySize = 0;
    if (uiVersion >= V_BYTE_FIELDS)
        kStream.ReadU8(ucArraySize);
    else
    {
        uint16_t usSize = 0, usGrowBy = 0;
        kStream.ReadU16(usSize);
        // The growth step is read to keep the stream position right and then dropped, since
        // ARRAY_GROW_BY is fixed.
        kStream.ReadU16(usGrowBy);
        ucArraySize = (uint8_t)(usSize & 0xFF);
    }
    MakeArrays(ucArraySize);

    if (uiVersion >= V_FLAGS)
    {
        kStream.ReadFloat(m_fWeightThreshold);
        // No slots or links follow for a manager controlled blend. The link flags stay unset, so
        // LinkFromStream takes no links for it.
        if (GetManagerControlled())
            return;
        uint8_t ucPriority = 0;
        kStream.ReadU8(m_ucInterpCount);
        kStream.ReadU8(m_ucSingleIdx);
        kStream.ReadU8(ucPriority);
        m_cTopPriority = (int8_t)ucPriority;
        kStream.ReadU8(ucPriority);
        m_cSecondPriority = (int8_t)ucPriority;
        kStream.ReadFloat(m_fOnlyEntryTime);
        kStream.ReadFloat(m_fTopWeightTotal);
        kStream.ReadFloat(m_fSecondWeightTotal);
        kStream.ReadFloat(m_fTopEaseFactor);
        for (uint8_t i = 0; i < m_ucArraySize; i++)
            LoadSlot(kStream, m_pkEntries[i]);
        m_bSlotLinksRead = true;
        // The single interpolator's ID comes after those of the slots, and LinkFromStream has to
        // take them in that order.
        kStream.ReadLinkID();
        m_bSingleLinkRead = true;
        return;
    }

    // The older layout puts the slots first and has separate bytes for what later became flags, so
    // the slots are present even for a manager controlled blend.
    for (uint8_t i = 0; i < m_ucArraySize; i++)
        LoadSlot(kStream, m_pkEntries[i]);
    m_bSlotLinksRead = true;
    uint8_t ucByte = 0;
    kStream.ReadU8(ucByte);
    SetManagerControlled(ucByte != 0);
    kStream.ReadFloat(m_fWeightThreshold);
    kStream.ReadU8(ucByte);
    SetOnlyUseHighestWeight(ucByte != 0);
    if (uiVersion >= V_BYTE_FIELDS)
    {
        kStream.ReadU8(m_ucInterpCount);
        kStream.ReadU8(m_ucSingleIdx);
    }
    else
    {
        uint16_t usCount = 0, usSingle = 0;
        kStream.ReadU16(usCount);
        kStream.ReadU16(usSingle);
        m_ucInterpCount = (uint8_t)(usCount & 0xFF);
        m_ucSingleIdx = (uint8_t)(usSingle & 0xFF);
    }
    // Files before this version have no link for the single interpolator; LinkFromStream then
    // relies on its slot alone.
    if (uiVersion >= V_SINGLE_LINK)
    {
        kStream.ReadLinkID();
        m_bSingleLinkRead = true;
        kStream.ReadFloat(m_fOnlyEntryTime);
    }
    ReadPriority(kStream, m_cTopPriority);
    ReadPriority(kStream, m_cSecondPriority);
}

void NiBlendInterpolator::LinkFromStream(NiSceneStream& kStream)
{
    NiInterpolator::LinkFromStream(kStream);
    uint32_t uiHeld = 0;
    bool bBad = false;
    if (m_bSlotLinksRead)
    {
        for (uint8_t i = 0; i < m_ucArraySize; i++)
        {
            NiObject* pkLinked = kStream.GetNextLinkedObject();
            m_pkEntries[i].m_spInterpolator = DynamicCast<NiInterpolator>(pkLinked);
            // A null link is an empty slot, but a linked object of another kind means a bad file.
            if (pkLinked && !m_pkEntries[i].m_spInterpolator)
                bBad = true;
            if (m_pkEntries[i].m_spInterpolator)
                uiHeld++;
        }
    }
    NiObject* pkSingle = m_bSingleLinkRead ? kStream.GetNextLinkedObject() : nullptr;
    // Cleared once used, so that the flags describe one load only.
    m_bSlotLinksRead = false;
    m_bSingleLinkRead = false;

    // The count and the single index are used to index the slots: they must
    // describe the slots the file filled, and the single interpolator must be
    // the one its slot holds (it is not held by itself).
    if (m_ucInterpCount != uiHeld || (m_ucSingleIdx != INVALID_INDEX && m_ucSingleIdx >= m_ucArraySize))
        bBad = true;
    MarkEntriesStale();
    SetSingle(nullptr);
    if (!bBad && m_ucInterpCount == 1)
    {
        // A null pkSingle is accepted, because older files do not store it. One that is present
        // must be the object in the slot, as nothing else here keeps it alive.
        if (m_ucSingleIdx == INVALID_INDEX || !m_pkEntries[m_ucSingleIdx].m_spInterpolator ||
            (pkSingle && pkSingle != m_pkEntries[m_ucSingleIdx].m_spInterpolator))
            bBad = true;
        else
            SetSingle(m_pkEntries[m_ucSingleIdx].m_spInterpolator);
    }
    // Links resolve in file order, so the last blend of a cycle to link
    // sees the whole cycle. A failing blend lets go of its entries, which
    // breaks any cycle through it, so that the failed load frees every object.
    if (bBad || ReachesItself())
    {
        // The single pointer and the count go together with the slots, so the emptied blend still
        // describes itself correctly.
        for (uint8_t i = 0; i < m_ucArraySize; i++)
            m_pkEntries[i].m_spInterpolator = nullptr;
        SetSingle(nullptr);
        m_ucInterpCount = 0;
        kStream.GetReader().Fail();
    }
}

// Walks the blends below this one with a list instead of recursion, so deep nesting does not use
// up the call stack. If A holds B, and B and C hold each other, the walk from A ends with false
// and the one from B returns true.
bool NiBlendInterpolator::ReachesItself() const
{
    std::vector<const NiBlendInterpolator*> kOpen{this};
    std::unordered_set<const NiBlendInterpolator*> kSeen{this};
    while (!kOpen.empty())
    {
        const NiBlendInterpolator* pkBlend = kOpen.back();
        kOpen.pop_back();
        for (uint8_t i = 0; i < pkBlend->m_ucArraySize; i++)
        {
            const NiBlendInterpolator* pkEntry =
                DynamicCast<NiBlendInterpolator>(pkBlend->m_pkEntries[i].m_spInterpolator.Get());
            if (pkEntry == this)
                return true;
            // Each blend is opened once, which ends the walk even when it meets a cycle that does
            // not pass through this one.
            if (pkEntry && kSeen.insert(pkEntry).second)
                kOpen.push_back(pkEntry);
        }
    }
    return false;
}

bool NiBlendInterpolator::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiInterpolator::RegisterForSave(kStream))
        return false;
    // SaveToStream writes no links for a manager controlled blend, so its entries are not
    // registered through it.
    if (GetManagerControlled())
        return true;
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        if (m_pkEntries[i].m_spInterpolator)
            m_pkEntries[i].m_spInterpolator->RegisterForSave(kStream);
    }
    return true;
}

// Writes just the newest layout, so the order here must match the V_FLAGS branch of LoadFromStream
// field by field.
void NiBlendInterpolator::SaveToStream(NiSceneStream& kStream)
{
    NiInterpolator::SaveToStream(kStream);
    kStream.WriteU8(m_ucFlags);
    kStream.WriteU8(m_ucArraySize);
    kStream.WriteFloat(m_fWeightThreshold);
    // The reader stops at the same point, on the flag written above.
    if (GetManagerControlled())
        return;
    kStream.WriteU8(m_ucInterpCount);
    kStream.WriteU8(m_ucSingleIdx);
    kStream.WriteU8((uint8_t)m_cTopPriority);
    kStream.WriteU8((uint8_t)m_cSecondPriority);
    kStream.WriteFloat(m_fOnlyEntryTime);
    kStream.WriteFloat(m_fTopWeightTotal);
    kStream.WriteFloat(m_fSecondWeightTotal);
    kStream.WriteFloat(m_fTopEaseFactor);
    for (uint8_t i = 0; i < m_ucArraySize; i++)
    {
        const BlendItem& kItem = m_pkEntries[i];
        // The five values of a slot go out in the order in which LoadSlot reads them.
        kStream.SaveLinkID(kItem.m_spInterpolator);
        kStream.WriteFloat(kItem.m_fWeight);
        kStream.WriteFloat(kItem.m_fShareOfWeight);
        kStream.WriteU8((uint8_t)kItem.m_cEntryPriority);
        kStream.WriteFloat(kItem.m_fEaseFactor);
    }
    kStream.SaveLinkID(m_pkOnlyInterpolator);
}
