#pragma once
// Particle data whose particles are drawn as small scene graphs: child i of
// the container node draws particle i. Rotations are always carried.
#include <cstdint>

#include "engine/scene/NiParticlesData.h"

class NiNode;

class NiParticleMeshesData : public NiParticlesData
{
    NI_DECLARE_CLASS()
public:
    // With an empty container.
    NiParticleMeshesData();
    // As the particle data's constructor, with an empty container.
    NiParticleMeshesData(uint16_t usVertices, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations);
    ~NiParticleMeshesData() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // The meshes of particles that stop being active leave the container.
    void SetActiveVertexCount(uint16_t usCount) override;
    // The last active particle's mesh takes the removed one's place.
    void RemoveParticle(uint16_t usParticle) override;

    NiNode* GetContainer() const { return m_spContainer; }
    void SetContainer(NiNode* pkContainer);
    bool GetRefreshStates() const { return m_bRefreshStates != 0; }
    void SetRefreshStates(bool bRefresh) { m_bRefreshStates = bRefresh ? 1 : 0; }

private:
    RefPtr<NiNode> m_spContainer;
    uint8_t m_bRefreshStates = 0;
};

using NiParticleMeshesDataPtr = RefPtr<NiParticleMeshesData>;
