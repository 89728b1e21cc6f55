#pragma once
// The base of the blend interpolators: weighted, prioritised entries (one per
// playing sequence) and the normalised weights that the typed classes blend
// with. The highest priority counts, eased by its largest ease factor, and
// the next priority fills what the top group's easing leaves.
#include <cstdint>
#include <new>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "library/foundation/CQAllocator.h"

// Arrays of non-trivial elements in engine memory, aligned as the element
// asks.
template <class T> T* NiBlendNewArray(uint32_t uiCount)
{
    if (uiCount == 0)
        return nullptr;
    T* pkArray = static_cast<T*>(QAllocObject(sizeof(T) * uiCount, alignof(T)));
    for (uint32_t i = 0; i < uiCount; i++)
        new (&pkArray[i]) T();
    return pkArray;
}
template <class T> void NiBlendDeleteArray(T* pkArray, uint32_t uiCount)
{
    if (!pkArray)
        return;
    for (uint32_t i = 0; i < uiCount; i++)
        pkArray[i].~T();
    NiContainerFree(pkArray);
}

class NiBlendInterpolator : public NiInterpolator
{
    NI_DECLARE_CLASS()
public:
    // Slot index of a failed add, and of "none".
    static constexpr uint8_t INVALID_INDEX = 255;
    static constexpr uint8_t ARRAY_GROW_BY = 2;
    static constexpr int8_t NO_PRIORITY = -128;

    enum : uint8_t
    {
        MANAGER_CONTROLLED_MASK = 0x01,
        ONLY_USE_HIGHEST_WEIGHT_MASK = 0x02,
        COMPUTE_NORMALIZED_WEIGHTS_MASK = 0x04,
    };

    struct BlendItem
    {
        RefPtr<NiInterpolator> m_spInterpolator;
        float m_fWeight = 0.0f;
        float m_fShareOfWeight = 0.0f;
        int8_t m_cEntryPriority = 0;
        float m_fEaseFactor = 0.0f;
        float m_fEntryTime = INVALID_FLOAT;

        void Clear() { *this = BlendItem(); }
    };

    // A slot that takes part in a blend: it holds an interpolator and its
    // normalised weight is above 0. Blends read these, gathered in slot order
    // once after the slots or the weights change, instead of every slot.
    struct BlendEntry
    {
        NiInterpolator* m_pkInterpolator = nullptr;   // held by its slot
        float m_fWeight = 0.0f;
        uint8_t m_ucSlot = 0;
    };
    // Blends of this many slots or fewer keep their entries inside the
    // object, beside the members an update reads.
    static constexpr uint8_t INLINE_BLEND_ENTRIES = 4;

    NiBlendInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize);
    ~NiBlendInterpolator() override;

    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& kContext) override;

    void CollapseConstantKeys() override;
    void ExtendToTimeRange(float fStart, float fEnd) override;

    // The slot of the new entry, or INVALID_INDEX when the array cannot grow.
    virtual uint8_t AddInterpolator(NiInterpolator* pkInterpolator, float fWeight, int8_t cPriority,
                                    float fEaseFactor);
    // The slot must hold an entry; the caller receives its reference.
    virtual RefPtr<NiInterpolator> RemoveInterpolator(uint8_t ucIndex);
    virtual bool IsSupportedInterpolator(NiInterpolator* pkInterpolator) const = 0;
    // Two more free slots; false when the count would pass 255.
    virtual bool ReallocateArrays();

    // Written by sequences every update. With one entry only its time counts.
    void SetWeight(uint8_t ucIndex, float fWeight);
    void SetEaseFactor(uint8_t ucIndex, float fEaseFactor);
    void SetTime(uint8_t ucIndex, float fTime)
    {
        if (m_ucInterpCount == 1 && ucIndex == m_ucSingleIdx)
            m_fOnlyEntryTime = fTime;
        else if (ucIndex < m_ucArraySize)
            m_pkEntries[ucIndex].m_fEntryTime = fTime;
    }
    // A sequence's update of its slot: the single entry takes only the time;
    // any other slot's weight and ease are written only when they differ,
    // since each change makes the blend normalise its weights again.
    void SetSlotValues(uint8_t ucIndex, float fWeight, float fEaseFactor, float fTime)
    {
        if (ucIndex >= m_ucArraySize)
            return;
        if (m_ucInterpCount == 1 && ucIndex == m_ucSingleIdx)
        {
            m_fOnlyEntryTime = fTime;
            return;
        }
        BlendItem& kItem = m_pkEntries[ucIndex];
        if (kItem.m_fWeight != fWeight)
            SetWeight(ucIndex, fWeight);
        if (kItem.m_fEaseFactor != fEaseFactor)
            SetEaseFactor(ucIndex, fEaseFactor);
        kItem.m_fEntryTime = fTime;
    }
    void ComputeNormalizedWeights()
    {
        if (m_ucFlags & COMPUTE_NORMALIZED_WEIGHTS_MASK)
            RecomputeNormalizedWeights();
    }
    uint8_t GetHighestWeightedIndex() const;

    bool GetManagerControlled() const { return (m_ucFlags & MANAGER_CONTROLLED_MASK) != 0; }
    void SetManagerControlled(bool bOn) { SetFlag(MANAGER_CONTROLLED_MASK, bOn); }
    bool GetOnlyUseHighestWeight() const { return (m_ucFlags & ONLY_USE_HIGHEST_WEIGHT_MASK) != 0; }
    void SetOnlyUseHighestWeight(bool bOn);
    uint8_t GetFlags() const { return m_ucFlags; }
    float GetWeightThreshold() const { return m_fWeightThreshold; }
    void SetWeightThreshold(float fThreshold);
    uint8_t GetArraySize() const { return m_ucArraySize; }
    uint8_t GetInterpCount() const { return m_ucInterpCount; }
    uint8_t GetSingleIndex() const { return m_ucSingleIdx; }
    NiInterpolator* GetSingleInterpolator() const { return m_pkOnlyInterpolator; }
    // The class of the single interpolator, null without one.
    const NiTypeRecord* GetSingleClass() const { return m_pkOnlyClass; }
    float GetSingleTime() const { return m_fOnlyEntryTime; }
    int8_t GetHighPriority() const { return m_cTopPriority; }
    int8_t GetNextPriority() const { return m_cSecondPriority; }
    float GetHighWeightSum() const { return m_fTopWeightTotal; }
    float GetNextWeightSum() const { return m_fSecondWeightTotal; }
    float GetHighEaseFactor() const { return m_fTopEaseFactor; }
    const BlendItem& GetItem(uint8_t ucIndex) const { return m_pkEntries[ucIndex]; }
    float GetNormalizedWeight(uint8_t ucIndex) const { return m_pkEntries[ucIndex].m_fShareOfWeight; }

    // The time an entry is asked at: the slot's own when a manager gives
    // the times, else the update's.
    float GetEntryTime(uint8_t ucIndex, float fTime) const
    {
        return GetManagerControlled() ? m_pkEntries[ucIndex].m_fEntryTime : fTime;
    }
    float GetSingleEntryTime(float fTime) const { return GetManagerControlled() ? m_fOnlyEntryTime : fTime; }
    // A cache hint for callers that walk many blends in turn: a slot about to
    // be written. It reads nothing through the pointer, so a stale one does
    // no harm.
    void PrefetchItem(uint8_t ucIndex) const
    {
        if (ucIndex < m_ucArraySize)
            __builtin_prefetch(&m_pkEntries[ucIndex], 1);
    }

protected:
    NiBlendInterpolator();
    // The path of an update: none, the single entry, or the blend (whose
    // weights are then up to date). Stamps the update's time.
    enum UpdatePath
    {
        PATH_NONE,
        PATH_SINGLE,
        PATH_BLEND,
    };
    // The entries of a blend, in slot order; valid until the next add,
    // remove, weight or ease change.
    const BlendEntry* GetBlendEntries(uint8_t& ucCount)
    {
        if (m_bEntriesStale)
            GatherBlendEntries();
        ucCount = m_ucBlendEntryCount;
        return m_pkBlendEntries;
    }
    // After GetBlendEntries: the class of every entry when all have one
    // class and each is a different object, else null.
    const NiTypeRecord* GetBlendEntriesClass() const { return m_pkBlendEntriesClass; }
    // The path a typed class chose at its last update, kept until anything
    // it depends on changes (the count, the flags, the single entry, the
    // weights or the entry list); 0 when it must be chosen again.
    uint8_t GetUpdatePath() const { return m_ucUpdatePath; }
    void SetUpdatePath(uint8_t ucPath) { m_ucUpdatePath = ucPath; }
    // The entries of a blend while its update path is kept.
    const BlendEntry* GetKeptBlendEntries(uint8_t& ucCount) const
    {
        ucCount = m_ucBlendEntryCount;
        return m_pkBlendEntries;
    }
    UpdatePath BeginUpdate(float fTime)
    {
        m_fLastTime = fTime;
        if (m_ucInterpCount == 1)
            return PATH_SINGLE;
        if (m_ucInterpCount == 0)
            return PATH_NONE;
        ComputeNormalizedWeights();
        return PATH_BLEND;
    }
    // The clone's share of CreateClone; the source is entered into the map.
    void CopyMembersTo(NiBlendInterpolator& kClone, NiCloneContext& kContext);
    void SetFlag(uint8_t ucMask, bool bOn);
    void InvalidateWeights();
    void MarkEntriesStale()
    {
        m_bEntriesStale = true;
        m_ucUpdatePath = 0;
    }

private:
    // True when an entry, or an entry of an entry, is this blend.
    bool ReachesItself() const;
    void RecomputeNormalizedWeights();
    void GatherBlendEntries();
    // The single interpolator and its class.
    void SetSingle(NiInterpolator* pkInterpolator);
    // Both slot arrays of the size, free (the old ones released).
    void MakeArrays(uint8_t ucArraySize);
    // The entry list for that many slots, the old one freed.
    void MakeBlendEntries(uint8_t ucArraySize);
    void ComputeTwoEntryWeights();
    void RebuildPriorities();
    void LoadSlot(NiSceneStream& kStream, BlendItem& kItem);
    static void ReadPriority(NiSceneStream& kStream, int8_t& cPriority);

    // The members a single-entry update reads come first.
    uint8_t m_ucFlags = 0;
    uint8_t m_ucArraySize = 0;
    uint8_t m_ucInterpCount = 0;
    uint8_t m_ucSingleIdx = INVALID_INDEX;
    int8_t m_cTopPriority = NO_PRIORITY;
    int8_t m_cSecondPriority = NO_PRIORITY;
    bool m_bEntriesStale = true;
    uint8_t m_ucBlendEntryCount = 0;
    uint8_t m_ucUpdatePath = 0;
    // Not held: the slot that holds it holds the reference.
    NiInterpolator* m_pkOnlyInterpolator = nullptr;
    const NiTypeRecord* m_pkOnlyClass = nullptr;
    // As many as the slots; the first m_ucBlendEntryCount are in use. They
    // are m_akInlineBlendEntries for small blends.
    BlendEntry* m_pkBlendEntries = m_akInlineBlendEntries;
    const NiTypeRecord* m_pkBlendEntriesClass = nullptr;
    BlendEntry m_akInlineBlendEntries[INLINE_BLEND_ENTRIES];
    float m_fOnlyEntryTime = INVALID_FLOAT;
    float m_fWeightThreshold = 0.0f;
    BlendItem* m_pkEntries = nullptr;
    float m_fTopWeightTotal = INVALID_FLOAT;
    float m_fSecondWeightTotal = INVALID_FLOAT;
    float m_fTopEaseFactor = INVALID_FLOAT;

    // Between the load and link passes: which links the record carried.
    bool m_bSlotLinksRead = false;
    bool m_bSingleLinkRead = false;
};
