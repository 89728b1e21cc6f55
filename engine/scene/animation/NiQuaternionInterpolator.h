#pragma once
// The rotation key interpolator: rotation keys (NiRotData, Euler kind
// included) or a constant pose.
#include "engine/scene/animation/NiRotData.h"
#include "engine/scene/animation/NiKeyInterpolator.h"

class NiQuaternionInterpolator : public NiTKeyInterpolator<NiQuaternionInterpolator, Quaternion, NiRotData>
{
    NI_DECLARE_CLASS()
public:
    NiQuaternionInterpolator() = default;
    explicit NiQuaternionInterpolator(NiRotData* pkData) : NiTKeyInterpolator(pkData) {}

    // With keys, their value at the time; without, the pose. False without
    // a valid value; at the time of the last update the cached value.
    bool UpdateQuaternion(float fTime, NiObjectNET* pkTarget, Quaternion& kValue) override;
    bool IsQuaternionValue() const override { return true; }
    // The Euler kind takes its range from the angle channels that have keys.
    void GetKeyTimeRange(float& fBegin, float& fEnd) const override;
};
