#pragma once
// Animates one colour of a material: the low three bits of m_usTargetColor
// choose ambient, diffuse, specular or emissive; 4 to 7 choose none.
#include <cstdint>

#include "engine/scene/animation/NiPoint3InterpController.h"

class NiMaterialColorController : public NiPoint3InterpController
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        AMB = 0,
        DIFF = 1,
        SPEC = 2,
        SELF_ILLUM = 3,
        TARGET_COLOR_MASK = 0x0007,
    };

    NiMaterialColorController() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    // The chosen colour; (0, 0, 0) when none is chosen.
    void GetTargetPoint3Value(Point3& kValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    const char* GetControllerKey() override;

    uint16_t GetTargetColor() const { return m_usTargetColor; }
    void SetTargetColor(uint16_t usColor) { m_usTargetColor = usColor; }

private:
    uint16_t m_usTargetColor = AMB;
};
