#pragma once
// Turns the particles of mesh particle data into instances of scene objects:
// each new particle gets a copy of the mesh of its generation (the last mesh
// for all higher ones), taken from the data's pool when one is spare, and
// every update moves each instance to its particle's position, rotation and
// size.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/particle/NiPSysModifier.h"

class NiAVObject;

class NiPSysMeshUpdateModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    enum : uint32_t { ORDER = 6500 };

    NiPSysMeshUpdateModifier();
    NiPSysMeshUpdateModifier(const char* pcName);
    ~NiPSysMeshUpdateModifier() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;
    void PostLinkFromStream(NiSceneStream& stream) override;

    void Update(float fTime, NiPSysData* pkData) override;
    void InitializeNewParticle(NiPSysData* pkData, uint16_t usIndex) override;

    uint32_t GetMeshCount() const { return m_kMeshes.GetSize(); }
    NiAVObject* GetMeshAt(uint32_t uiIndex) const { return m_kMeshes.GetAt(uiIndex); }
    // Stores the mesh (held) and gives back the previous entry.
    RefPtr<NiAVObject> SetMeshAt(uint32_t uiIndex, NiAVObject* pkMesh);

private:
    RefArray<NiAVObject> m_kMeshes{0, 1};
};
