#include "engine/scene/animation/NiBlendTransformInterpolator.h"

#include <type_traits>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiTransformPartSum.h"

NI_IMPLEMENT_CLASS(NiBlendTransformInterpolator, NiBlendInterpolator)

NiObject* NiBlendTransformInterpolator::CreateClone(NiCloneContext& kContext)
{
    NiBlendTransformInterpolator* pkClone = new NiBlendTransformInterpolator;
    CopyMembersTo(*pkClone, kContext);
    return pkClone;
}

void NiBlendTransformInterpolator::LoadFromStream(NiSceneStream& kStream)
{
    NiBlendInterpolator::LoadFromStream(kStream);
    // Older files carry a value that nothing uses.
    if (kStream.GetFileVersion() < NiStreamVersion(10, 1, 0, 110))
    {
        NiQuatTransform kUnused;
        kUnused.LoadFromStream(kStream);
    }
}

void NiBlendTransformInterpolator::AppendDebugLines(DebugLineList& lines) const
{
    NiBlendInterpolator::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiBlendTransformInterpolator"));
}

// Inline: a call here would keep the blend's pointers on the stack.
[[gnu::always_inline]] inline void NiBlendTransformInterpolator::AskEntries(const BlendEntry* pkEntries, uint32_t uiCount, float fTime,
                                              NiObjectNET* pkTarget, ValueSlot* pkValues) const
{
    const bool bManagerControlled = GetManagerControlled();
    for (uint32_t i = 0; i < uiCount; i++)
    {
        const BlendEntry& kEntry = pkEntries[i];
        NiQuatTransform& kEntryValue = pkValues[i].m_kValue;
        const float fEntryTime = bManagerControlled ? GetItem(kEntry.m_ucSlot).m_fEntryTime : fTime;
        // A value with no part adds only to the weights that are lost, as a
        // failed entry does.
        kEntryValue = NiQuatTransform();
        if (fEntryTime != INVALID_FLOAT && !kEntry.m_pkInterpolator->UpdateTransform(fEntryTime, pkTarget, kEntryValue))
            kEntryValue = NiQuatTransform();
    }
}

template <bool bManagerControlled, bool bSampled>
bool NiBlendTransformInterpolator::BlendKeyTransforms(const BlendEntry* pkEntries, uint32_t uiCount, float fTime,
                                                      NiQuatTransform& kValue) const
{
    // The usual blends, of two or three entries, run unrolled.
    switch (uiCount)
    {
    case 2:
        return SumKeyTransforms<bManagerControlled, bSampled>(pkEntries, std::integral_constant<uint32_t, 2>(), fTime,
                                                               kValue);
    case 3:
        return SumKeyTransforms<bManagerControlled, bSampled>(pkEntries, std::integral_constant<uint32_t, 3>(), fTime,
                                                               kValue);
    default:
        return SumKeyTransforms<bManagerControlled, bSampled>(pkEntries, uiCount, fTime, kValue);
    }
}

template <bool bManagerControlled, bool bSampled, class TCount>
[[gnu::always_inline]] inline bool NiBlendTransformInterpolator::SumKeyTransforms(const BlendEntry* pkEntries,
                                                                                 TCount uiCount, float fTime,
                                                                                 NiQuatTransform& kValue) const
{
    // No entry's update touches another's value. An entry is summed as soon
    // as it is updated; false when its keys must be sampled first.
    PartSum kSum;
    auto fnAdd = [&](const BlendEntry& kEntry, auto fnAddValue) {
        const float fEntryTime = bManagerControlled ? GetItem(kEntry.m_ucSlot).m_fEntryTime : fTime;
        // Unmanaged blends are not asked at the invalid time (see BlendValues).
        if (bManagerControlled && fEntryTime == INVALID_FLOAT)
        {
            kSum.Fail(kEntry.m_fWeight);
            return true;
        }
        NiTransformInterpolator* pkEntry = static_cast<NiTransformInterpolator*>(kEntry.m_pkInterpolator);
        if (!bSampled && pkEntry->NeedsKeys(fEntryTime))
            return false;
        // A value without parts loses its weight as a failed entry does.
        if (const NiQuatTransform* pkValue = pkEntry->StampPose(fEntryTime))
            fnAddValue(kEntry.m_fWeight, *pkValue);
        else
            kSum.Fail(kEntry.m_fWeight);
        return true;
    };
    if (uiCount == 0)
        return kSum.Finish(kValue, false);
    // The first entry meets an empty rotation sum.
    if (!fnAdd(pkEntries[0], [&](float w, const NiQuatTransform& v) { kSum.AddBeforeRotation(w, v); }))
        return SampleThenBlend<bManagerControlled>(pkEntries, uiCount, fTime, kValue);
    for (uint32_t i = 1; i < uiCount; i++)
    {
        if (!fnAdd(pkEntries[i], [&](float w, const NiQuatTransform& v) { kSum.Add(w, v); }))
            return SampleThenBlend<bManagerControlled>(pkEntries, uiCount, fTime, kValue);
    }
    return kSum.Finish(kValue, false);
}

template <bool bManagerControlled>
bool NiBlendTransformInterpolator::SampleThenBlend(const BlendEntry* pkEntries, uint32_t uiCount, float fTime,
                                                   NiQuatTransform& kValue) const
{
    for (uint32_t i = 0; i < uiCount; i++)
    {
        const float fEntryTime = bManagerControlled ? GetItem(pkEntries[i].m_ucSlot).m_fEntryTime : fTime;
        if (fEntryTime != INVALID_FLOAT)
            static_cast<NiTransformInterpolator*>(pkEntries[i].m_pkInterpolator)->UpdatePose(fEntryTime);
    }
    return BlendKeyTransforms<bManagerControlled, true>(pkEntries, uiCount, fTime, kValue);
}

bool NiBlendTransformInterpolator::UpdateAndChoosePath(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue)
{
    switch (BeginUpdate(fTime))
    {
    case PATH_SINGLE:
        SetUpdatePath(UPDATE_SINGLE);
        return SingleValue(fTime, pkTarget, kValue);
    case PATH_BLEND:
        KeepBlendPath();
        return BlendValues(fTime, pkTarget, kValue);
    default:
        return false;
    }
}

void NiBlendTransformInterpolator::KeepBlendPath()
{
    // The entry list is up to date after this.
    uint8_t ucCount = 0;
    GetBlendEntries(ucCount);
    if (GetBlendEntriesClass() != &NiTransformInterpolator::ms_Type)
        SetUpdatePath(UPDATE_OTHER);
    else
        SetUpdatePath(GetManagerControlled() ? UPDATE_MANAGED_KEYS : UPDATE_KEYS);
}

bool NiBlendTransformInterpolator::BlendAnyValues(const BlendEntry* pkEntries, uint32_t uiCount, float fTime,
                                                  NiObjectNET* pkTarget, NiQuatTransform& kValue)
{
    // The entries are asked a few at a time, then their values summed in a
    // loop without calls, so that the sums stay in registers.
    ValueSlot akValues[VALUE_BATCH];
    PartSum kSum;
    for (uint32_t uiStart = 0; uiStart < uiCount; uiStart += VALUE_BATCH)
    {
        const uint32_t uiBatch = uiCount - uiStart < VALUE_BATCH ? uiCount - uiStart : VALUE_BATCH;
        AskEntries(pkEntries + uiStart, uiBatch, fTime, pkTarget, akValues);
        for (uint32_t i = 0; i < uiBatch; i++)
            kSum.Add(pkEntries[uiStart + i].m_fWeight, akValues[i].m_kValue);
    }
    return kSum.Finish(kValue, false);
}

template bool NiBlendTransformInterpolator::BlendKeyTransforms<false, false>(const BlendEntry*, uint32_t, float,
                                                                             NiQuatTransform&) const;
template bool NiBlendTransformInterpolator::BlendKeyTransforms<true, false>(const BlendEntry*, uint32_t, float,
                                                                            NiQuatTransform&) const;

NI_REGISTER_ANIMATION_LOADER("NiBlendTransformInterpolator", NiBlendTransformInterpolator)
