/*
 * Fixes the generic value array to floats and gives it a debug label and format.
 */
#pragma once
// An owned array of floats.
#include "engine/scene/NiValueArrayExtraData.h"

class NiFloatsExtraData : public NiValueArrayExtraData<float>
{
    NI_DECLARE_CLASS()
public:
    NiFloatsExtraData() : NiValueArrayExtraData("m_pfValue[i]", "%s = %g") {}
    // Delegates first, so the base is complete before SetArray runs.
    NiFloatsExtraData(uint32_t uiSize, const float* pfValues) : NiFloatsExtraData() { SetArray(uiSize, pfValues); }

    NiObject* CreateClone(NiCloneContext& context) override;
};
