#pragma once
// The transform blend: translation, rotation and scale blended part by part,
// each over the entries that have that part.
#include "engine/scene/animation/NiBlendInterpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiTransformInterpolator.h"

class NiBlendTransformInterpolator : public NiBlendInterpolator
{
    NI_DECLARE_CLASS()
public:
    // The weighted sums of one blend, part by part (NiTransformPartSum.h).
    class PartSum;

    NiBlendTransformInterpolator() = default;
    NiBlendTransformInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize)
        : NiBlendInterpolator(bManagerControlled, fWeightThreshold, ucArraySize)
    {
    }

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Inline, so that a controller of many bones runs the single-entry path
    // and the usual blends without a call of their own. The path taken is
    // kept until the blend changes.
    bool UpdateTransform(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue) final
    {
        switch (GetUpdatePath())
        {
        case UPDATE_SINGLE:
            m_fLastTime = fTime;
            return SingleValue(fTime, pkTarget, kValue);
        case UPDATE_KEYS:
            // At the invalid time every entry fails: the general path gives that.
            if (fTime == INVALID_FLOAT)
                break;
            m_fLastTime = fTime;
            return BlendKeptEntries<false>(fTime, kValue);
        case UPDATE_MANAGED_KEYS:
            m_fLastTime = fTime;
            return BlendKeptEntries<true>(fTime, kValue);
        default:
            break;
        }
        return UpdateAndChoosePath(fTime, pkTarget, kValue);
    }
    // The same update for callers that only read the value: where the single
    // entry is a key transform interpolator its own value is read in place,
    // else the value is written into kScratch. Null when there is none.
    const NiQuatTransform* UpdateTransformInPlace(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kScratch)
    {
        // A kept blend path writes every part of the value.
        const uint8_t ucPath = GetUpdatePath();
        if (ucPath == UPDATE_KEYS || ucPath == UPDATE_MANAGED_KEYS)
            return UpdateTransform(fTime, pkTarget, kScratch) ? &kScratch : nullptr;
        switch (BeginUpdate(fTime))
        {
        case PATH_SINGLE:
        {
            const float fEntryTime = GetSingleEntryTime(fTime);
            if (fEntryTime == INVALID_FLOAT)
                return nullptr;
            if (GetSingleClass() == &NiTransformInterpolator::ms_Type)
                return static_cast<NiTransformInterpolator*>(GetSingleInterpolator())->UpdatePose(fEntryTime);
            kScratch = NiQuatTransform();
            return GetSingleInterpolator()->UpdateTransform(fEntryTime, pkTarget, kScratch) ? &kScratch : nullptr;
        }
        case PATH_BLEND:
            KeepBlendPath();
            // Every part of the value is written.
            return BlendValues(fTime, pkTarget, kScratch) ? &kScratch : nullptr;
        default:
            return nullptr;
        }
    }
    bool IsTransformValue() const override { return true; }
    bool IsSupportedInterpolator(NiInterpolator* pkInterpolator) const override
    {
        return pkInterpolator && pkInterpolator->IsTransformValue();
    }

    // An entry's update. Key transform interpolators, the usual entries, are
    // called directly; their class was taken when they were added.
    static bool EntryValue(NiInterpolator* pkEntry, const NiTypeRecord* pkClass, float fTime, NiObjectNET* pkTarget,
                           NiQuatTransform& kValue)
    {
        if (pkClass == &NiTransformInterpolator::ms_Type)
            return static_cast<NiTransformInterpolator*>(pkEntry)->NiTransformInterpolator::UpdateTransform(
                fTime, pkTarget, kValue);
        return pkEntry->UpdateTransform(fTime, pkTarget, kValue);
    }

private:
    // Entry values kept apart from the sums, not set up until written.
    static constexpr uint32_t VALUE_BATCH = 8;
    union ValueSlot
    {
        NiQuatTransform m_kValue;
        ValueSlot() {}
    };
    // Each entry's value at its time, fully invalid when it gives none.
    void AskEntries(const BlendEntry* pkEntries, uint32_t uiCount, float fTime, NiObjectNET* pkTarget,
                    ValueSlot* pkValues) const;
    // Update paths (GetUpdatePath).
    enum : uint8_t
    {
        UPDATE_SINGLE = 1,
        // Entries that are all different key transform interpolators.
        UPDATE_KEYS,
        UPDATE_MANAGED_KEYS,
        UPDATE_OTHER,
    };
    [[gnu::noinline]] bool UpdateAndChoosePath(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue);
    // Once BeginUpdate chose the blend (its weights are up to date): the path
    // that later updates take, by the class of the entries.
    [[gnu::noinline]] void KeepBlendPath();
    bool SingleValue(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue)
    {
        const float fEntryTime = GetSingleEntryTime(fTime);
        if (fEntryTime != INVALID_FLOAT &&
            EntryValue(GetSingleInterpolator(), GetSingleClass(), fEntryTime, pkTarget, kValue))
            return true;
        kValue = NiQuatTransform();
        return false;
    }
    template <bool bManagerControlled> bool BlendKeptEntries(float fTime, NiQuatTransform& kValue) const
    {
        uint8_t ucCount = 0;
        const BlendEntry* pkEntries = GetKeptBlendEntries(ucCount);
        return BlendKeyTransforms<bManagerControlled, false>(pkEntries, ucCount, fTime, kValue);
    }
    // Inline, so that the usual blend of key transform entries is one call.
    bool BlendValues(float fTime, NiObjectNET* pkTarget, NiQuatTransform& kValue)
    {
        uint8_t ucCount = 0;
        const BlendEntry* pkEntries = GetBlendEntries(ucCount);
        if (GetBlendEntriesClass() == &NiTransformInterpolator::ms_Type)
        {
            if (GetManagerControlled())
                return BlendKeyTransforms<true, false>(pkEntries, ucCount, fTime, kValue);
            // At the invalid time every entry fails: the general path gives that.
            if (fTime != INVALID_FLOAT)
                return BlendKeyTransforms<false, false>(pkEntries, ucCount, fTime, kValue);
        }
        return BlendAnyValues(pkEntries, ucCount, fTime, pkTarget, kValue);
    }
    // Entries of any kind, asked a few at a time.
    bool BlendAnyValues(const BlendEntry* pkEntries, uint32_t uiCount, float fTime, NiObjectNET* pkTarget,
                        NiQuatTransform& kValue);
    // Entries that are all different key transform interpolators: each value
    // is read in place once its entry is updated. An entry whose keys must
    // be sampled first sends the blend to SampleThenBlend.
    template <bool bManagerControlled, bool bSampled>
    bool BlendKeyTransforms(const BlendEntry* pkEntries, uint32_t uiCount, float fTime, NiQuatTransform& kValue) const;
    // Its loop, for a count known when it is compiled or not.
    template <bool bManagerControlled, bool bSampled, class TCount>
    bool SumKeyTransforms(const BlendEntry* pkEntries, TCount uiCount, float fTime, NiQuatTransform& kValue) const;
    template <bool bManagerControlled>
    [[gnu::noinline]] bool SampleThenBlend(const BlendEntry* pkEntries, uint32_t uiCount, float fTime,
                                           NiQuatTransform& kValue) const;
};
