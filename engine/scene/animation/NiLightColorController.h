#pragma once
// Animates the ambient colour (bit 0 of m_usTargetColor set) or the diffuse
// and specular colours (clear) of a light.
#include <cstdint>

#include "engine/scene/animation/NiPoint3InterpController.h"

class NiLightColorController : public NiPoint3InterpController
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        AMBIENT_MASK = 0x0001,
    };

    NiLightColorController() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    // The chosen colour; unchanged without a light.
    void GetTargetPoint3Value(Point3& kValue) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    // "Ambient" or "Diffuse".
    const char* GetControllerKey() override;

    bool GetAmbient() const { return (m_usTargetColor & AMBIENT_MASK) != 0; }
    uint16_t GetTargetColor() const { return m_usTargetColor; }
    void SetTargetColor(uint16_t usColor) { m_usTargetColor = usColor; }

private:
    uint16_t m_usTargetColor = 0;
};
