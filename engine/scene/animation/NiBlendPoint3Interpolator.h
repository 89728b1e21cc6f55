/*
 * Binds the shared value blend to Point3: the class reports a Point3 value and supports
 * interpolators that do the same, so one such blend passes the support test of another.
 */
#pragma once
// The Point3 blend: the weighted average of the entries that give a value.
#include "engine/scene/animation/NiBlendValueInterpolator.h"

class NiBlendPoint3Interpolator : public NiTBlendValueInterpolator<NiBlendPoint3Interpolator, Point3>
{
    NI_DECLARE_CLASS()
public:
    static constexpr const char* VALUE_NAME = "m_kPoint3Value";

    NiBlendPoint3Interpolator();
    NiBlendPoint3Interpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize);

    bool UpdatePoint3(float fTime, NiObjectNET* pkTarget, Point3& kValue) override;
    bool IsPoint3Value() const override { return true; }
    bool IsSupportedInterpolator(NiInterpolator* pkInterpolator) const override
    {
        // Null counts as unsupported, and testing it first keeps the call off a null pointer.
        return pkInterpolator && pkInterpolator->IsPoint3Value();
    }
};
