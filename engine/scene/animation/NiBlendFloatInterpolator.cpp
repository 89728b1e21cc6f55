/*
 * Supplies the float version of the blend: UpdateFloat hands the whole job to the template's
 * SingleOrAverage, and the rest sets up construction and registers the class with the animation
 * loaders under its name.
 */
#include "engine/scene/animation/NiBlendFloatInterpolator.h"

#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiBlendValueInterpolatorImpl.h"

NI_IMPLEMENT_CLASS(NiBlendFloatInterpolator, NiBlendInterpolator)

NiBlendFloatInterpolator::NiBlendFloatInterpolator() = default;

NiBlendFloatInterpolator::NiBlendFloatInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize)
    : NiTBlendValueInterpolator(bManagerControlled, fWeightThreshold, ucArraySize)
{
}

bool NiBlendFloatInterpolator::UpdateFloat(float fTime, NiObjectNET* pkTarget, float& fValue)
{
    return SingleOrAverage(fTime, pkTarget, fValue);
}

NI_REGISTER_ANIMATION_LOADER("NiBlendFloatInterpolator", NiBlendFloatInterpolator)
