/*
 * Caches the direction beside the light's transform: UpdateWorldData refreshes it, and
 * GetWorldDirection returns the value of the last update.
 */
#pragma once
// A light from one direction: the x axis of its world rotation.
#include "engine/scene/NiLight.h"
#include "engine/scene/NiPoint3.h"

class NiDirectionalLight : public NiLight
{
    NI_DECLARE_CLASS()
public:
    NiDirectionalLight() = default;
    ~NiDirectionalLight() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void UpdateWorldData() override;

    uint32_t GetEffectType() const override { return DIR_LIGHT; }

    const Point3& GetWorldDirection() const { return m_kWorldDir; }

protected:
    // The start value is the first column of an identity rotation, as for an unrotated light.
    Point3 m_kWorldDir{1.0f, 0.0f, 0.0f};
};

using NiDirectionalLightPtr = RefPtr<NiDirectionalLight>;
