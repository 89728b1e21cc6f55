/*
 * Blends rotations from weighted entries. An update takes the path BeginUpdate picks: nothing, the
 * single entry, or a running sum over the slots, whose weights BeginUpdate has normalised by then.
 * The latter two leave their result in m_kValue as well as in the caller's value.
 */
#include "engine/scene/animation/NiBlendQuaternionInterpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendValueInterpolatorImpl.h"

NI_IMPLEMENT_CLASS(NiBlendQuaternionInterpolator, NiBlendInterpolator)

NiBlendQuaternionInterpolator::NiBlendQuaternionInterpolator() = default;

NiBlendQuaternionInterpolator::NiBlendQuaternionInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize)
    : NiTBlendValueInterpolator(bManagerControlled, fWeightThreshold, ucArraySize)
{
}

bool NiBlendQuaternionInterpolator::UpdateQuaternion(float fTime, NiObjectNET* pkTarget, Quaternion& kValue)
{
    switch (BeginUpdate(fTime))
    {
    case PATH_SINGLE:
        if (GetSingleEntryTime(fTime) == INVALID_FLOAT)
        {
            m_kValue = INVALID_QUATERNION;
            kValue = m_kValue;
            return false;
        }
        return SingleValue(fTime, pkTarget, kValue);
    case PATH_BLEND:
        return BlendValues(fTime, pkTarget, kValue);
    default:
        // With no entries, kValue and m_kValue keep what they held.
        return false;
    }
}

bool NiBlendQuaternionInterpolator::BlendValues(float fTime, NiObjectNET* pkTarget, Quaternion& kValue)
{
    m_kValue = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
    float fBlended = 0.0f;
    bool bFound = false;
    for (uint8_t i = 0; i < GetArraySize(); i++)
    {
        const BlendItem& kItem = GetItem(i);
        const float w = kItem.m_fShareOfWeight;
        // Written as a negation so that a NaN weight is skipped too.
        if (!kItem.m_spInterpolator || !(w > 0.0f))
            continue;
        const float fEntryTime = GetEntryTime(i, fTime);
        Quaternion kEntry = INVALID_QUATERNION;
        if (fEntryTime == INVALID_FLOAT || !kItem.m_spInterpolator->UpdateQuaternion(fEntryTime, pkTarget, kEntry))
            continue;
        // q and -q are one rotation; summing opposite signs would cancel.
        if (fBlended > 0.0f && Quaternion::Dot(m_kValue, kEntry) < 0.0f)
            kEntry = -kEntry;
        // The running result has unit length, so it is scaled by the weight it already stands for.
        // With weights 0.5, 0.3 and 0.2 the steps are 0 and 0.5, 0.5 and 0.3, then 0.8 and 0.2. A
        // failed entry adds nothing to fBlended, and normalising makes up for its lost weight.
        m_kValue = m_kValue * fBlended + kEntry * w;
        m_kValue.Normalize();
        fBlended += w;
        bFound = true;
    }
    if (!bFound)
        m_kValue = INVALID_QUATERNION;
    kValue = m_kValue;
    return bFound;
}

NI_REGISTER_ANIMATION_LOADER("NiBlendQuaternionInterpolator", NiBlendQuaternionInterpolator)
