/*
 * Answers Point3 updates of a blend by handing them to the inherited SingleOrAverage, and
 * registers the class by name for loading.
 */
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
    // Points have no pair of opposite values with one meaning, so entries need no sign matching
    // before they are averaged.
    return SingleOrAverage(fTime, pkTarget, kValue);
}

NI_REGISTER_ANIMATION_LOADER("NiBlendPoint3Interpolator", NiBlendPoint3Interpolator)
