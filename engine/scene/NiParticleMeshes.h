#pragma once
// Particles drawn as the meshes of their data's container: each update
// places mesh i at particle i, turned by its rotation and scaled by its
// radius times its size, and the container at this object's world place.
#include <cstdint>

#include "engine/scene/NiParticles.h"

class NiParticleMeshesData;

class NiParticleMeshes : public NiParticles
{
    NI_DECLARE_CLASS()
public:
    NiParticleMeshes() = default;
    ~NiParticleMeshes() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LinkFromStream(NiSceneStream& stream) override;
    // A file whose meshes reach back to this object would make the updates
    // and the references go round: refused.
    void PostLinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bTransformsFromParent, bool& bRigid) override;
    void UpdateDownward(float fTime, bool bRunControllers) override;
    void UpdateSelectedDownward(float fTime, bool bRunControllers) override;
    void UpdateRigidDownward(float fTime, bool bRunControllers) override;
    void UpdatePropertiesDownward(NiPropertySet* pkSet) override;
    void UpdateEffectsDownward(NiEffectSet* pkSet) override;
    void UpdateWorldData() override;
    void OnVisible(NiCamera* pkCamera) override;
    void ReleaseRendererData(NiRenderer* pkRenderer) override;

private:
    NiParticleMeshesData* GetMeshesData() const;
    NiNode* GetContainer() const;
    bool ContainerReachesSelf() const;

    float m_fUpdateTime = 0.0f;
    uint8_t m_bLastRunControllers = 1;
};

using NiParticleMeshesPtr = RefPtr<NiParticleMeshes>;
