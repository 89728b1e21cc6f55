/*
 * Holds the stencil settings of a scene object as public fields: a switch, a comparison with its
 * reference value and mask, an action for each of three outcomes, and a choice of faces. Cloning,
 * loading, saving, comparing and debug output are overridden so that the property can take part in
 * the scene's common object handling.
 */
#pragma once
// The stencil test, its actions and the faces drawn.
#include <cstdint>

#include "engine/scene/NiProperty.h"

class NiStencilProperty : public NiProperty
{
    NI_DECLARE_CLASS()
public:
    // Numbered the other way from the alpha test at both ends.
    enum TestFunc : uint32_t
    {
        TEST_NEVER = 0,
        TEST_LESS = 1,
        TEST_EQUAL = 2,
        TEST_LESSEQUAL = 3,
        TEST_GREATER = 4,
        TEST_NOTEQUAL = 5,
        TEST_GREATEREQUAL = 6,
        TEST_ALWAYS = 7,
    };
    // The fixed underlying type gives the enum the width of a uint32_t on every compiler.
    enum Action : uint32_t
    {
        ACTION_KEEP = 0,
        ACTION_ZERO = 1,
        ACTION_REPLACE = 2,
        ACTION_INCREMENT = 3,
        ACTION_DECREMENT = 4,
        ACTION_INVERT = 5,
    };
    enum DrawMode : uint32_t
    {
        DRAW_CCW_OR_BOTH = 0,
        DRAW_CCW = 1,
        DRAW_CW = 2,
        DRAW_BOTH = 3,
    };

    NiStencilProperty() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    int32_t GetPropertyType() const override { return STENCIL; }

    bool m_bEnable = false;
    TestFunc m_eTest = TEST_GREATER;
    uint32_t m_uiRef = 0;
    // All 32 bits are set, so by default the mask removes nothing.
    uint32_t m_uiMask = 0xFFFFFFFF;
    Action m_eFailAct = ACTION_KEEP;
    Action m_eZFailAct = ACTION_KEEP;
    Action m_ePassAct = ACTION_INCREMENT;
    DrawMode m_eDrawMode = DRAW_CCW_OR_BOTH;
};
