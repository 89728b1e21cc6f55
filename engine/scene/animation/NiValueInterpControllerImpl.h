/*
 * Seeds interpolators for a controller of one value kind. Both pose functions read the target's
 * present value through GetTargetValue, convert it with NiInterpValue and store it in the pose, so
 * a new or refreshed pose starts where the target already is.
 */
#pragma once
// Member definitions of NiTValueInterpController, for the files that
// instantiate it.
#include "engine/scene/animation/NiBlendInterpolator.h"
#include "engine/scene/animation/NiInterpValue.h"
#include "engine/scene/animation/NiValueInterpController.h"

template <class TValue, class TPose, class TBlend, class TBase>
NiInterpolator* NiTValueInterpController<TValue, TPose, TBlend, TBase>::CreatePoseInterpolator(uint16_t)
{
    // The value is initialised first because GetTargetValue may leave it unwritten when the target
    // does not fit; the pose then takes the default.
    TValue kValue{};
    GetTargetValue(kValue);
    TPose* pkPose = new TPose;
    pkPose->SetPoseValue(NiInterpValue<TValue>::ToPose(kValue));
    return pkPose;
}

template <class TValue, class TPose, class TBlend, class TBase>
void NiTValueInterpController<TValue, TPose, TBlend, TBase>::SynchronizePoseInterpolator(NiInterpolator* pkInterpolator,
                                                                                   uint16_t)
{
    TPose* pkPose = DynamicCast<TPose>(pkInterpolator);
    // An interpolator of another type keeps its state, and the target is not read for it.
    if (!pkPose)
        return;
    TValue kValue{};
    GetTargetValue(kValue);
    pkPose->SetPoseValue(NiInterpValue<TValue>::ToPose(kValue));
}

template <class TValue, class TPose, class TBlend, class TBase>
NiBlendInterpolator* NiTValueInterpController<TValue, TPose, TBlend, TBase>::CreateBlendInterpolator(
    uint16_t, bool bManagerControlled, bool, float fWeightThreshold, uint8_t ucArraySize)
{
    // Neither the index nor the accumulate flag affects the blend made here.
    return new TBlend(bManagerControlled, fWeightThreshold, ucArraySize);
}

template <class TValue, class TPose, class TBlend, class TBase>
bool NiTValueInterpController<TValue, TPose, TBlend, TBase>::InterpolatorIsCorrectType(NiInterpolator* pkInterpolator,
                                                                                uint16_t) const
{
    return NiInterpValue<TValue>::Serves(pkInterpolator);
}
