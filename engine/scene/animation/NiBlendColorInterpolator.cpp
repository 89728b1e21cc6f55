#include "engine/scene/animation/NiBlendColorInterpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendValueInterpolatorImpl.h"

NI_IMPLEMENT_CLASS(NiBlendColorInterpolator, NiBlendInterpolator)

NiBlendColorInterpolator::NiBlendColorInterpolator() = default;

NiBlendColorInterpolator::NiBlendColorInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize)
    : NiTBlendValueInterpolator(bManagerControlled, fWeightThreshold, ucArraySize)
{
}

bool NiBlendColorInterpolator::UpdateColor(float fTime, NiObjectNET* pkTarget, ColorA& kValue)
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

NI_REGISTER_ANIMATION_LOADER("NiBlendColorInterpolator", NiBlendColorInterpolator)
