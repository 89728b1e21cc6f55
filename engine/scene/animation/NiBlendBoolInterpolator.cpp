/*
 * Blends bool interpolators by a weighted vote. BeginUpdate chooses between SingleVote, which
 * passes the sole entry's value on, and BlendVotes, which weighs the entries by their normalized
 * shares. Both leave their result in m_kValue as 1 or 0, or INVALID_BOOL when no entry gave a
 * value.
 */
#include "engine/scene/animation/NiBlendBoolInterpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendValueInterpolatorImpl.h"

NI_IMPLEMENT_CLASS(NiBlendBoolInterpolator, NiBlendInterpolator)

NiBlendBoolInterpolator::NiBlendBoolInterpolator() = default;

NiBlendBoolInterpolator::NiBlendBoolInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize)
    : NiTBlendValueInterpolator(bManagerControlled, fWeightThreshold, ucArraySize)
{
}

bool NiBlendBoolInterpolator::UpdateBool(float fTime, NiObjectNET* pkTarget, bool& bValue)
{
    switch (BeginUpdate(fTime))
    {
    case PATH_SINGLE:
        return SingleVote(fTime, pkTarget, bValue);
    case PATH_BLEND:
        return BlendVotes(fTime, pkTarget, bValue);
    default:
        return false;
    }
}

bool NiBlendBoolInterpolator::SingleVote(float fTime, NiObjectNET* pkTarget, bool& bValue)
{
    const float fEntryTime = GetSingleEntryTime(fTime);
    // Without an entry time the cached value and bValue both stay as they were.
    if (fEntryTime == INVALID_FLOAT)
        return false;
    bool bEntry = false;
    if (GetSingleInterpolator()->UpdateBool(fEntryTime, pkTarget, bEntry))
    {
        m_kValue = bEntry ? 1 : 0;
        bValue = bEntry;
        return true;
    }
    m_kValue = INVALID_BOOL;
    bValue = false;
    return false;
}

bool NiBlendBoolInterpolator::BlendVotes(float fTime, NiObjectNET* pkTarget, bool& bValue)
{
    float fVotes = 0.0f;
    // Loses the weight of every entry that gives no value.
    float fCounted = 1.0f;
    bool bFound = false;
    for (uint8_t i = 0; i < GetArraySize(); i++)
    {
        const BlendItem& kItem = GetItem(i);
        const float w = kItem.m_fShareOfWeight;
        if (!kItem.m_spInterpolator || !(w > 0.0f))
            continue;
        const float fEntryTime = GetEntryTime(i, fTime);
        bool bEntry = false;
        if (fEntryTime == INVALID_FLOAT || !kItem.m_spInterpolator->UpdateBool(fEntryTime, pkTarget, bEntry))
        {
            // Taking the share out keeps a silent entry from counting as a vote for false.
            fCounted -= w;
            continue;
        }
        fVotes += w * (bEntry ? 1.0f : 0.0f);
        bFound = true;
    }
    // Also keeps the division below from running with no counted weight.
    if (!bFound)
    {
        m_kValue = INVALID_BOOL;
        bValue = false;
        return false;
    }
    // With shares 0.5, 0.3 and 0.2 where the last gives no value, 0.8 is counted: true from the
    // first alone gives 0.625 and wins, true from the second alone gives 0.375 and loses.
    bValue = fVotes / fCounted >= 0.5f;
    m_kValue = bValue ? 1 : 0;
    return true;
}

NI_REGISTER_ANIMATION_LOADER("NiBlendBoolInterpolator", NiBlendBoolInterpolator)
