/*
 * Reads and writes one flag through the base class's GetBit and SetBit; the constructor hands the
 * base bit 0 and the name m_bWireframe.
 */
#pragma once
// Drawing as wireframe: bit 0 of the flags.
#include "engine/scene/NiSingleBitProperty.h"

class NiWireframeProperty : public NiSingleBitProperty
{
    NI_DECLARE_CLASS()
public:
    NiWireframeProperty() : NiSingleBitProperty(0, "m_bWireframe", true) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    int32_t GetPropertyType() const override { return WIREFRAME; }

    bool GetWireframe() const { return GetBit(); }
    void SetWireframe(bool bOn) { SetBit(bOn); }
};
