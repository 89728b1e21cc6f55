#pragma once
// The base of the controllers that animate one bool value of their target.
#include "engine/scene/animation/NiValueInterpController.h"

class NiBoolInterpolator;
class NiBlendBoolInterpolator;

class NiBoolInterpController : public NiTValueInterpController<bool, NiBoolInterpolator, NiBlendBoolInterpolator>
{
    NI_DECLARE_CLASS()
public:
    void AppendDebugLines(DebugLineList& lines) const override;

    // The target's current value.
    virtual void GetTargetBoolValue(bool& bValue) = 0;

protected:
    void GetTargetValue(bool& bValue) override { GetTargetBoolValue(bValue); }
};
