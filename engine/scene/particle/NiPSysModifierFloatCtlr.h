#pragma once
// The modifier controllers of one float value: a float interpolator's value
// at the controller's scaled time is written into the modifier each update.
#include "engine/scene/animation/NiValueInterpController.h"
#include "engine/scene/particle/NiPSysModifierCtlr.h"

class NiFloatInterpolator;
class NiBlendFloatInterpolator;

class NiPSysModifierFloatCtlr
    : public NiTValueInterpController<float, NiFloatInterpolator, NiBlendFloatInterpolator, NiPSysModifierCtlr>
{
    NI_DECLARE_CLASS()
public:
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;

    // The modifier's current value; the modifier is resolved.
    virtual void ReadModifierValue(float& fValue) = 0;
    virtual void WriteModifierValue(float fValue) = 0;

protected:
    NiPSysModifierFloatCtlr() = default;
    explicit NiPSysModifierFloatCtlr(const char* pcModifierName);

    // A pose takes the modifier's value; without a modifier it is 0.
    void GetTargetValue(float& fValue) override;
};
