/*
 * Declares the colour blend on top of the shared value template, which gets ColorA as its value
 * type, and limits its entries to interpolators that yield colours.
 */
#pragma once
// The colour blend: the weighted average of the entries that give a value.
#include "engine/scene/animation/NiBlendValueInterpolator.h"

class NiBlendColorInterpolator : public NiTBlendValueInterpolator<NiBlendColorInterpolator, ColorA>
{
    NI_DECLARE_CLASS()
public:
    static constexpr const char* VALUE_NAME = "m_kColorValue";

    NiBlendColorInterpolator();
    NiBlendColorInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize);

    bool UpdateColor(float fTime, NiObjectNET* pkTarget, ColorA& kValue) override;
    bool IsColorValue() const override { return true; }
    bool IsSupportedInterpolator(NiInterpolator* pkInterpolator) const override
    {
        // Null is tested first, so it is refused without being dereferenced.
        return pkInterpolator && pkInterpolator->IsColorValue();
    }
};
