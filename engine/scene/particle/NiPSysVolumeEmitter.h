#pragma once
// Emitters that place each new particle at a random point of a simple volume
// attached to an optional scene object, turning the emission velocity with
// that object. No object: the volume sits at the system's origin and axes.
#include "engine/scene/particle/NiPSysEmitter.h"

class NiAVObject;
class Transform;

class NiPSysVolumeEmitter : public NiPSysEmitter
{
    NI_DECLARE_CLASS()
public:
    NiPSysVolumeEmitter();
    NiPSysVolumeEmitter(const char* pcName, const Parameters& kParameters, NiAVObject* pkEmitterObject);

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void ComputeInitialPositionVelocity(Point3& kPosition, ParticleInfo& kInfo) override;
    // Draws a point of the volume and moves it, with the velocity, by the
    // transform from the emitter object's space to the system's.
    virtual void ComputeVolumePosition(const Transform& kTransform, Point3& kPosition, ParticleInfo& kInfo) = 0;

    NiAVObject* GetEmitterObject() const { return m_pkEmitterObj; }
    void SetEmitterObject(NiAVObject* pkObject) { m_pkEmitterObj = pkObject; }

protected:
    void CopyMembers(NiPSysVolumeEmitter* pkDest, NiCloneContext& context);
    // The common tail: the point p of the volume into the system's space.
    static void PlacePoint(const Transform& kTransform, const Point3& kPoint, Point3& kPosition,
                           ParticleInfo& kInfo);

    NiAVObject* m_pkEmitterObj = nullptr;   // not held
};
