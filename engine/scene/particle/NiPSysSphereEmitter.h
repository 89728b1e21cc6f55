#pragma once
// A volume emitter whose particles start inside a sphere about the emitter object's origin; radius and both angles are
// drawn linearly, so the points are not uniform in volume.
#include "engine/scene/particle/NiPSysVolumeEmitter.h"

class NiPSysSphereEmitter : public NiPSysVolumeEmitter
{
    NI_DECLARE_CLASS()
public:
    NiPSysSphereEmitter();
    NiPSysSphereEmitter(const char* pcName, const Parameters& kParameters, NiAVObject* pkEmitterObject, float fRadius);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void ComputeVolumePosition(const Transform& kTransform, Point3& kPosition, ParticleInfo& kInfo) override;

    float GetRadius() const { return m_fEmitterRadius; }
    void SetRadius(float f) { m_fEmitterRadius = f; }

private:
    float m_fEmitterRadius = 0.0f;
};
