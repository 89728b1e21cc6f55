/*
 * Gives bit 0 of the inherited flags the meaning of smooth shading, set in a new object; the base
 * class streams and compares it.
 */
#pragma once
// Smooth (Gouraud) shading: bit 0 of the flags.
#include "engine/scene/NiSingleBitProperty.h"

class NiShadeProperty : public NiSingleBitProperty
{
    NI_DECLARE_CLASS()
public:
    NiShadeProperty() : NiSingleBitProperty(1, "m_bSmooth", false) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    int32_t GetPropertyType() const override { return SHADE; }

    bool GetSmooth() const { return GetBit(); }
    void SetSmooth(bool bOn) { SetBit(bOn); }
};
