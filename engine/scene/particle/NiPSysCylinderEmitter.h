#pragma once
// A volume emitter whose particles start inside a cylinder about the emitter object's z axis; the radius is drawn linearly,
// so points gather towards the axis.
#include "engine/scene/particle/NiPSysVolumeEmitter.h"

class NiPSysCylinderEmitter : public NiPSysVolumeEmitter
{
    NI_DECLARE_CLASS()
public:
    NiPSysCylinderEmitter();
    NiPSysCylinderEmitter(const char* pcName, const Parameters& kParameters, NiAVObject* pkEmitterObject, float fRadius, float fHeight);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void ComputeVolumePosition(const Transform& kTransform, Point3& kPosition, ParticleInfo& kInfo) override;

    float GetRadius() const { return m_fEmitterRadius; }
    void SetRadius(float f) { m_fEmitterRadius = f; }
    float GetHeight() const { return m_fEmitterHeight; }
    void SetHeight(float f) { m_fEmitterHeight = f; }

private:
    float m_fEmitterRadius = 0.0f;
    float m_fEmitterHeight = 0.0f;
};
