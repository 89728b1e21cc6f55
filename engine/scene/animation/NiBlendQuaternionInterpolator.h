#pragma once
// The rotation blend: an incremental normalised sum, each entry turned into
// the hemisphere of the running result.
#include "engine/scene/animation/NiBlendValueInterpolator.h"

class NiBlendQuaternionInterpolator : public NiTBlendValueInterpolator<NiBlendQuaternionInterpolator, Quaternion>
{
    NI_DECLARE_CLASS()
public:
    static constexpr const char* VALUE_NAME = "m_kQuaternionValue";

    NiBlendQuaternionInterpolator();
    NiBlendQuaternionInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize);

    bool UpdateQuaternion(float fTime, NiObjectNET* pkTarget, Quaternion& kValue) override;
    bool IsQuaternionValue() const override { return true; }
    bool IsSupportedInterpolator(NiInterpolator* pkInterpolator) const override
    {
        return pkInterpolator && pkInterpolator->IsQuaternionValue();
    }

private:
    bool BlendValues(float fTime, NiObjectNET* pkTarget, Quaternion& kValue);
};
