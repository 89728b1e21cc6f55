#pragma once
// The common part of the typed single-interpolator controllers (float, Point3,
// bool): pose interpolators posed at the target's value, blend interpolators
// of the value kind and the type test. It has no class record of its own: to
// the scene the typed bases derive from NiSingleInterpController.
#include <cstdint>

#include "engine/scene/animation/NiSingleInterpController.h"

// TValue: the value kind; TPose: its key interpolator; TBlend: its blend.
// TBase: NiSingleInterpController or a subclass of it.
template <class TValue, class TPose, class TBlend, class TBase = NiSingleInterpController>
class NiTValueInterpController : public TBase
{
public:
    NiInterpolator* CreatePoseInterpolator(uint16_t usIndex) override;
    void SynchronizePoseInterpolator(NiInterpolator* pkInterpolator, uint16_t usIndex) override;
    NiBlendInterpolator* CreateBlendInterpolator(uint16_t usIndex, bool bManagerControlled, bool bAccumulate,
                                                 float fWeightThreshold, uint8_t ucArraySize) override;
    bool InterpolatorIsCorrectType(NiInterpolator* pkInterpolator, uint16_t usIndex) const override;

protected:
    // The typed base's target-value operation.
    virtual void GetTargetValue(TValue& kValue) = 0;
};
