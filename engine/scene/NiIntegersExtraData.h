/*
 * Fixes the value array template to int32_t and passes it the label and signed format for its
 * text.
 */
#pragma once
// An owned array of signed integers.
#include "engine/scene/NiValueArrayExtraData.h"

class NiIntegersExtraData : public NiValueArrayExtraData<int32_t>
{
    NI_DECLARE_CLASS()
public:
    NiIntegersExtraData() : NiValueArrayExtraData("m_piValue[i]", "%s = %d") {}
    NiIntegersExtraData(uint32_t uiSize, const int32_t* piValues) : NiIntegersExtraData() { SetArray(uiSize, piValues); }

    NiObject* CreateClone(NiCloneContext& context) override;
};
