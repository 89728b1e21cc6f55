#pragma once
// The float key interpolator: float keys (NiFloatData) or a constant pose.
#include "engine/scene/animation/NiFloatData.h"
#include "engine/scene/animation/NiKeyInterpolator.h"

class NiFloatInterpolator : public NiTKeyInterpolator<NiFloatInterpolator, float, NiFloatData>
{
    NI_DECLARE_CLASS()
public:
    NiFloatInterpolator() = default;
    explicit NiFloatInterpolator(NiFloatData* pkData) : NiTKeyInterpolator(pkData) {}

    // With keys, their value at the time; without, the pose. False without
    // a valid value; at the time of the last update the cached value.
    bool UpdateFloat(float fTime, NiObjectNET* pkTarget, float& kValue) override;
    bool IsFloatValue() const override { return true; }

    // Gives the interpolator its keys: a count of 0 empties its data (when it
    // has any); otherwise it gets data when it has none, the data takes the
    // keys and the key cursor restarts.
    static void SetKeys(NiFloatInterpolator* pkInterp, uint32_t uiCount, AnimKey* pkKeys, uint32_t uiKind);
};
