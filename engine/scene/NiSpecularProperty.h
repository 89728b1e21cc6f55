/*
 * Presents the single-bit base property as a specular switch; getter and setter both go through
 * the base's bit, so no state is added here.
 */
#pragma once
// Specular lighting: bit 0 of the flags.
#include "engine/scene/NiSingleBitProperty.h"

class NiSpecularProperty : public NiSingleBitProperty
{
    NI_DECLARE_CLASS()
public:
    NiSpecularProperty() : NiSingleBitProperty(0, "m_bSpec", false) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    int32_t GetPropertyType() const override { return SPECULAR; }

    bool GetSpecular() const { return GetBit(); }
    void SetSpecular(bool bOn) { SetBit(bOn); }
};
