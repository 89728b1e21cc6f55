/*
 * A thin wrapper: GetDither and SetDither pass to the base's GetBit and SetBit, which work on the
 * bit given to the constructor.
 */
#pragma once
// Dithering of colours: bit 0 of the flags.
#include "engine/scene/NiSingleBitProperty.h"

class NiDitherProperty : public NiSingleBitProperty
{
    NI_DECLARE_CLASS()
public:
    NiDitherProperty() : NiSingleBitProperty(0, "m_bDither", false) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    int32_t GetPropertyType() const override { return DITHER; }

    bool GetDither() const { return GetBit(); }
    void SetDither(bool bOn) { SetBit(bOn); }
};
