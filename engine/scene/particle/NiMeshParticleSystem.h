#pragma once
// A particle system that draws each particle as an instance of a scene
// object: its data's instance node follows the system's world transform and
// is drawn in place of the particle geometry. The particles are stepped
// after the transforms, so the instances are placed in current space.
#include <cstdint>

#include "engine/scene/particle/NiParticleSystem.h"

class ColorA;
class Quaternion;
struct ParticleInfo;

class NiMeshParticleSystem : public NiParticleSystem
{
    NI_DECLARE_CLASS()
public:
    NiMeshParticleSystem();
    NiMeshParticleSystem(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations,
                         ParticleInfo* pkInfo);
    ~NiMeshParticleSystem() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bTransformsFromParent, bool& bRigid) override;
    void UpdateDownward(float fTime, bool bRunControllers) override;
    void UpdateSelectedDownward(float fTime, bool bRunControllers) override;
    void UpdateRigidDownward(float fTime, bool bRunControllers) override;
    void UpdateWorldData() override;
    void UpdateWorldBound() override;
    void OnVisible(NiCamera* pkCamera) override;

    float GetLastDownwardTime() const { return m_fTime; }
    bool GetLastUpdateControllers() const { return m_bUpdateControllers; }

private:
    NiNode* GetContainerNode() const;

    float m_fTime = 0.0f;
    bool m_bUpdateControllers = true;
};

using NiMeshParticleSystemPtr = RefPtr<NiMeshParticleSystem>;
