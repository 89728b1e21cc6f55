/*
 * Keeps two cone values beside a cached world direction. The direction has a getter but no setter,
 * because UpdateWorldData overwrites it from the world rotation. To aim the light, change its
 * rotation and let that update run.
 */
#pragma once
// A point light that shines in a cone along the x axis of its world
// rotation.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiPointLight.h"

class NiSpotLight : public NiPointLight
{
    NI_DECLARE_CLASS()
public:
    NiSpotLight() = default;
    ~NiSpotLight() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void UpdateWorldData() override;

    uint32_t GetEffectType() const override { return SPOT_LIGHT; }

    // As fresh as the last UpdateWorldData; until then it holds the x axis, or the source's
    // direction in a clone.
    const Point3& GetWorldDirection() const { return m_kWorldDir; }
    float GetSpotAngle() const { return m_fSpotAngle; }
    void SetSpotAngle(float fAngle) { m_fSpotAngle = fAngle; }
    float GetSpotExponent() const { return m_fSpotExponent; }
    void SetSpotExponent(float fExponent) { m_fSpotExponent = fExponent; }

protected:
    Point3 m_kWorldDir{1.0f, 0.0f, 0.0f};
    float m_fSpotAngle = 0.0f;
    float m_fSpotExponent = 1.0f;
};

using NiSpotLightPtr = RefPtr<NiSpotLight>;
