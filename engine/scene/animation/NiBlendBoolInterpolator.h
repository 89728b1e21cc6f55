#pragma once
// The bool blend: a weighted vote of the entries that give a value; half the
// counted weight or more gives true. The cached value is a byte, 2 for none.
#include "engine/scene/animation/NiBlendValueInterpolator.h"

class NiBlendBoolInterpolator : public NiTBlendValueInterpolator<NiBlendBoolInterpolator, uint8_t>
{
    NI_DECLARE_CLASS()
public:
    static constexpr const char* VALUE_NAME = "m_bBoolValue";

    NiBlendBoolInterpolator();
    NiBlendBoolInterpolator(bool bManagerControlled, float fWeightThreshold, uint8_t ucArraySize);

    bool UpdateBool(float fTime, NiObjectNET* pkTarget, bool& bValue) override;
    bool IsBoolValue() const override { return true; }
    bool IsSupportedInterpolator(NiInterpolator* pkInterpolator) const override
    {
        return pkInterpolator && pkInterpolator->IsBoolValue();
    }

private:
    bool SingleVote(float fTime, NiObjectNET* pkTarget, bool& bValue);
    bool BlendVotes(float fTime, NiObjectNET* pkTarget, bool& bValue);
};
