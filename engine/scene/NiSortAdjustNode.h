#pragma once
// A node that changes how its subtree is sorted while it is culled: with the
// renderer's sorter as it is, with no sorter (everything draws at once), or
// with an accumulator of its own that draws the subtree's deferred objects
// right after the subtree, sorted among themselves.
#include <cstdint>

#include "engine/scene/NiAccumulator.h"
#include "engine/scene/NiNode.h"

class NiSortAdjustNode : public NiNode
{
    NI_DECLARE_CLASS()
public:
    enum SortingMode : uint32_t
    {
        SORT_KEEP = 0,
        SORT_NONE = 1,
        SORT_OWN = 2,
    };

    NiSortAdjustNode() = default;
    ~NiSortAdjustNode() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void ProcessClone(NiCloneContext& context) override;
    void OnVisible(NiCamera* pkCamera) override;

    // Values other than the three modes act as SORT_KEEP.
    uint32_t GetSortingMode() const { return m_uiSortingMode; }
    void SetSortingMode(uint32_t uiMode) { m_uiSortingMode = uiMode; }
    NiAccumulator* GetAccumulator() const { return m_spAccumulator; }
    void SetAccumulator(NiAccumulator* pkAccumulator) { m_spAccumulator = pkAccumulator; }

protected:
    uint32_t m_uiSortingMode = SORT_KEEP;
    NiAccumulatorPtr m_spAccumulator;
};

using NiSortAdjustNodePtr = RefPtr<NiSortAdjustNode>;
