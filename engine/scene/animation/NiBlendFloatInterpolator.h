/*
 * Declares the float blend on top of the shared value template, which gets float as its value
 * type, and limits its entries to interpolators that yield floats.
 */
#pragma once
// The float blend: the weighted average of the entries that give a value.
#include "engine/scene/animation/NiBlendValueInterpolator.h"

class NiBlendFloatInterpolator : public NiTBlendValueInterpolator<NiBlendFloatInterpolator, float>
{
    NI_DECLARE_CLASS()
public:
    static constexpr const char* VALUE_NAME = "m_fFloatValue";

    NiBlendFloatInterpolator();
    NiBlendFloatInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize);

    bool UpdateFloat(float fTime, NiObjectNET* pkTarget, float& fValue) override;
    bool IsFloatValue() const override { return true; }
    bool IsSupportedInterpolator(NiInterpolator* pkInterpolator) const override
    {
        // Null is tested first, so it is refused without being dereferenced.
        return pkInterpolator && pkInterpolator->IsFloatValue();
    }
};
