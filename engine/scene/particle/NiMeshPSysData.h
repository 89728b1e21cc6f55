#pragma once
// Particle data whose particles are drawn as instances of scene objects: a
// node whose child i is the instance of particle i, and pools of spare
// instances, one per particle generation, that dead particles give back.
#include <cstdint>

#include "engine/scene/particle/NiPSysData.h"

class NiAVObject;
class NiNode;

class NiMeshPSysData : public NiPSysData
{
    NI_DECLARE_CLASS()
public:
    // Spare instances of one generation; its capacity is fixed when made.
    struct Pool : public CQHeapObject
    {
        explicit Pool(uint32_t uiCapacity) : m_kInstances(uiCapacity, 1), m_uiCapacity(uiCapacity) {}
        RefArray<NiAVObject> m_kInstances;
        uint32_t m_uiCapacity;
    };

    NiMeshPSysData();
    // As NiPSysData's, with an instance node of room for every particle and
    // one pool of that capacity.
    NiMeshPSysData(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations,
                   ParticleInfo* pkInfo);
    ~NiMeshPSysData() override;

    void SetActiveVertexCount(uint16_t usCount) override;
    void RemoveParticle(uint16_t usParticle) override;
    void CommitAddedParticles() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    // Into the pool of the generation when it exists and has room; otherwise
    // the instance is only released.
    void ReturnToPool(NiAVObject* pkInstance, uint16_t usGeneration);
    // Removes pools from the end, or adds empty ones of the default size.
    void SetPoolCount(uint32_t uiCount);
    uint32_t GetPoolCount() const { return m_kPools.GetSize(); }
    // Null for a generation without a pool.
    Pool* GetPool(uint32_t uiGeneration) const { return m_kPools.GetAt(uiGeneration); }
    // The last spare instance of the generation's pool, or null.
    RefPtr<NiAVObject> TakeFromPool(uint32_t uiGeneration);

    NiNode* GetContainerNode() const { return m_spParticleMeshes; }
    void SetContainerNode(NiNode* pkNode);
    bool GetFillPoolsOnLoad() const { return m_bFillPoolsOnLoad; }
    void SetFillPoolsOnLoad(bool bFill) { m_bFillPoolsOnLoad = bFill; }
    uint32_t GetDefaultPoolSize() const { return m_uiDefaultPoolSize; }
    void SetDefaultPoolSize(uint32_t uiSize) { m_uiDefaultPoolSize = uiSize; }

private:
    void RemovePools();

    RefPtr<NiNode> m_spParticleMeshes;
    bool m_bFillPoolsOnLoad = false;
    uint32_t m_uiDefaultPoolSize = 0;
    PtrArray<Pool> m_kPools{0, 1};
};

using NiMeshPSysDataPtr = RefPtr<NiMeshPSysData>;
