/*
 * Supplies the colour version of the blend: UpdateColor hands the whole job to the template's
 * SingleOrAverage, and the rest sets up construction and registers the class with the animation
 * loaders under its name.
 */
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
    return SingleOrAverage(fTime, pkTarget, kValue);
}

NI_REGISTER_ANIMATION_LOADER("NiBlendColorInterpolator", NiBlendColorInterpolator)
