#pragma once
// The base of the controllers that animate one float value of their target.
#include "engine/scene/animation/NiValueInterpController.h"

class NiFloatInterpolator;
class NiBlendFloatInterpolator;

class NiFloatInterpController : public NiTValueInterpController<float, NiFloatInterpolator, NiBlendFloatInterpolator>
{
    NI_DECLARE_CLASS()
public:
    void AppendDebugLines(DebugLineList& lines) const override;

    // The target's current value.
    virtual void GetTargetFloatValue(float& fValue) = 0;

protected:
    void GetTargetValue(float& fValue) override { GetTargetFloatValue(fValue); }
};
