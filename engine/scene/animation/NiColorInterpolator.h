#pragma once
// The colour key interpolator: colour keys (NiColorData) or a constant pose.
#include "engine/scene/animation/NiColorData.h"
#include "engine/scene/animation/NiKeyInterpolator.h"

class NiColorInterpolator : public NiTKeyInterpolator<NiColorInterpolator, ColorA, NiColorData>
{
    NI_DECLARE_CLASS()
public:
    NiColorInterpolator() = default;
    explicit NiColorInterpolator(NiColorData* pkData) : NiTKeyInterpolator(pkData) {}

    // With keys, their value at the time; without, the pose. False without
    // a valid value; at the time of the last update the cached value.
    bool UpdateColor(float fTime, NiObjectNET* pkTarget, ColorA& kValue) override;
    bool IsColorValue() const override { return true; }

    // Takes over the key array as linear keys. A count of 0 frees the array
    // and clears the keys of the data there is, making none; otherwise the
    // interpolator gets data when it has none, a null array leaves it without
    // keys, and the key cursor goes back to 0.
    static void SetLinearKeys(NiColorInterpolator* pkInterp, AnimKey* pkKeys, uint32_t uiCount);
};
