#include "engine/scene/animation/NiBlendPoint3Interpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendValueInterpolatorImpl.h"

NI_IMPLEMENT_CLASS(NiBlendPoint3Interpolator, NiBlendInterpolator)

NiBlendPoint3Interpolator::NiBlendPoint3Interpolator() = default;

NiBlendPoint3Interpolator::NiBlendPoint3Interpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize)
    : NiTBlendValueInterpolator(bManagerControlled, fWeightThreshold, ucArraySize)
{
}

bool NiBlendPoint3Interpolator::UpdatePoint3(float fTime, NiObjectNET* pkTarget, Point3& kValue)
{
    switch (BeginUpdate(fTime))
    {
    case PATH_SINGLE:
        return SingleValue(fTime, pkTarget, kValue);
    case PATH_BLEND:
        return AverageValues(fTime, pkTarget, kValue);
    default:
        return false;
    }
}

NI_REGISTER_ANIMATION_LOADER("NiBlendPoint3Interpolator", NiBlendPoint3Interpolator)
