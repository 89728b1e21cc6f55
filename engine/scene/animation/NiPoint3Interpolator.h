#pragma once
// The Point3 key interpolator: position keys (NiPosData) or a constant pose.
#include "engine/scene/animation/NiPosData.h"
#include "engine/scene/animation/NiKeyInterpolator.h"

class NiPoint3Interpolator : public NiTKeyInterpolator<NiPoint3Interpolator, Point3, NiPosData>
{
    NI_DECLARE_CLASS()
public:
    NiPoint3Interpolator() = default;
    explicit NiPoint3Interpolator(NiPosData* pkData) : NiTKeyInterpolator(pkData) {}

    // With keys, their value at the time; without, the pose. False without
    // a valid value; at the time of the last update the cached value.
    bool UpdatePoint3(float fTime, NiObjectNET* pkTarget, Point3& kValue) override;
    bool IsPoint3Value() const override { return true; }
};
