#pragma once
// The modifier controllers of one bool value: a bool interpolator's value
// at the controller's scaled time is written into the modifier each update.
#include "engine/scene/animation/NiValueInterpController.h"
#include "engine/scene/particle/NiPSysModifierCtlr.h"

class NiBoolInterpolator;
class NiBlendBoolInterpolator;

class NiPSysModifierBoolCtlr
    : public NiTValueInterpController<bool, NiBoolInterpolator, NiBlendBoolInterpolator, NiPSysModifierCtlr>
{
    NI_DECLARE_CLASS()
public:
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;

    // The modifier's current value; the modifier is resolved.
    virtual void ReadModifierValue(bool& bValue) = 0;
    virtual void WriteModifierValue(bool bValue) = 0;

protected:
    NiPSysModifierBoolCtlr() = default;
    explicit NiPSysModifierBoolCtlr(const char* pcModifierName);

    // A pose takes the modifier's value; without a modifier it is false.
    void GetTargetValue(bool& bValue) override;
};
