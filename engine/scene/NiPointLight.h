/*
 * Adds three attenuation factors to the light base class and reports the effect type as a point
 * light. The setters store any value as given, with no range check and no revision change.
 */
#pragma once
// A light at a point, fading with constant, linear and quadratic
// attenuation.
#include "engine/scene/NiLight.h"

class NiPointLight : public NiLight
{
    NI_DECLARE_CLASS()
public:
    NiPointLight() = default;
    ~NiPointLight() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void UpdateWorldData() override;

    uint32_t GetEffectType() const override { return POINT_LIGHT; }

    float GetConstantAttenuation() const { return m_fAtten0; }
    void SetConstantAttenuation(float fValue) { m_fAtten0 = fValue; }
    float GetLinearAttenuation() const { return m_fAtten1; }
    void SetLinearAttenuation(float fValue) { m_fAtten1 = fValue; }
    float GetQuadraticAttenuation() const { return m_fAtten2; }
    void SetQuadraticAttenuation(float fValue) { m_fAtten2 = fValue; }

protected:
    // Not virtual: a derived class has to call it from its own copy step, or the factors stay at
    // their defaults in the clone.
    void CopyMembers(NiPointLight* pkDest, NiCloneContext& context);

    // The defaults 0, 1, 0 leave the linear term alone in force.
    float m_fAtten0 = 0.0f;
    float m_fAtten1 = 1.0f;
    float m_fAtten2 = 0.0f;
};

using NiPointLightPtr = RefPtr<NiPointLight>;
