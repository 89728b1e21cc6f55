#pragma once
// An accumulator that keeps only alpha-blended geometry: opaque geometry
// draws at once during culling, blended geometry afterwards, farthest first.
#include "engine/scene/NiBackToFrontAccumulator.h"

class NiAlphaAccumulator : public NiBackToFrontAccumulator
{
    NI_DECLARE_CLASS()
public:
    NiAlphaAccumulator() = default;
    ~NiAlphaAccumulator() override = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    // Refuses geometry without blending, and blended geometry that asks to
    // stay unsorted while the hint is observed.
    bool RegisterObject(NiGeometry* pkGeometry) override;

    bool GetObserveNoSortHint() const { return m_bObserveNoSortHint; }
    void SetObserveNoSortHint(bool bObserve) { m_bObserveNoSortHint = bObserve; }
    // Sort by the bound's point nearest along the view instead of its centre.
    bool GetSortByClosestPoint() const { return m_bSortByClosestPoint; }
    void SetSortByClosestPoint(bool bClosest) { m_bSortByClosestPoint = bClosest; }

protected:
    float SortKey(const NiGeometry* pkGeometry) const override;

    bool m_bObserveNoSortHint = true;
    bool m_bSortByClosestPoint = false;
};

using NiAlphaAccumulatorPtr = RefPtr<NiAlphaAccumulator>;
