#pragma once
// Particle data that draws every particle as a copy of a template mesh:
// particles are grouped into batches of a fixed size, each batch one
// geometry under a hidden node. In shared mode a batch is the template
// repeated batch-size times and reads its per-instance values from named
// float arrays ("vParticleData", "vColorData", "qRotationData",
// "vNormalData", optionally "vCenters") of four floats per instance; in copy
// mode a batch has vertex streams of its own on the renderer, one vertex per
// instance, which the batch update writes through the vertex converters.
#include <cfloat>
#include <cstdint>

#include "engine/scene/particle/NiPSysData.h"
#include "library/foundation/CQSID.h"

class CNiInstancingParticleSystem;
class NiDX9GeometryBufferData;
class NiFloatsExtraData;
class NiGeometry;
class NiIntegersExtraData;
class NiNode;

class CNiPSysInstancingData : public NiPSysData
{
    NI_DECLARE_CLASS()
public:
    // The arrays become the data's, as for NiPSysData; the node gets
    // ceil(max / batch size) child slots. Batches are built by BuildBatches.
    CNiPSysInstancingData(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations,
                          ParticleInfo* pkInfo, uint16_t usBatchSize, NiGeometry* pkTemplate, uint32_t uiMinGeneration,
                          bool bUseRotations, bool bUseNormals, bool bCopyMode);
    ~CNiPSysInstancingData() override;

    // The parameters and particles, with a batch node and batches of its own.
    NiObject* CreateClone(NiCloneContext& context) override;
    // Hides the batches past the one holding the last particle.
    void SetActiveVertexCount(uint16_t usCount) override;

    virtual void BuildBatches();
    virtual void BindToGeometry(NiGeometry* pkGeometry);
    virtual void UpdateBatch(uint32_t uiBatch, float fTime);
    virtual void UpdateBatchCopy(uint32_t uiBatch, float fTime);
    virtual void PrepareBatches(uint32_t uiCount);
    virtual void SetBatchInstanceCount(NiGeometry* pkGeometry, uint32_t uiCount);
    virtual void UpdateBatches(float fTime);

    NiNode* GetBatchNode() const { return m_spBatchNode; }
    NiGeometry* GetTemplate() const { return m_spTemplate; }
    uint16_t GetBatchSize() const { return m_usBatchSize; }
    uint32_t GetBatchSlots() const;
    NiGeometry* GetBatch(uint32_t uiBatch) const;
    uint32_t GetShownBatches() const { return m_uiShownBatches; }
    uint32_t GetMinGeneration() const { return m_uiMinGeneration; }
    void SetMinGeneration(uint32_t uiGeneration) { m_uiMinGeneration = uiGeneration; }
    float GetLastBatchTime() const { return m_fLastBatchTime; }
    void SetLastBatchTime(float fTime) { m_fLastBatchTime = fTime; }
    bool GetUseRotations() const { return m_bUseRotations; }
    void SetUseRotations(bool bOn) { m_bUseRotations = bOn; }
    bool GetUseNormals() const { return m_bUseNormals; }
    bool GetCopyMode() const { return m_bCopyMode; }
    // Index i of a batch reads particle order[i]; the array (max count
    // entries, NiContainerAlloc) becomes the data's. Null: particle order.
    void SetOrder(uint16_t* pusOrder);
    // A centre per particle for "vCenters"; the array becomes the data's.
    void SetCenters(Point3* pkCenters);
    CNiInstancingParticleSystem* GetOwner() const { return m_pkOwner; }
    void SetOwner(CNiInstancingParticleSystem* pkOwner) { m_pkOwner = pkOwner; }

protected:
    CNiPSysInstancingData() = default;

    // The particle a batch index draws.
    uint16_t SourceIndex(uint32_t uiIndex) const { return m_pusOrder ? m_pusOrder[uiIndex] : (uint16_t)uiIndex; }
    // 0 for particles of a generation that is not drawn.
    float DrawnSize(uint32_t uiIndex, uint16_t usSource) const;
    NiGeometry* MakeBatch() const;
    // The float array of a name slot on batch b, or null; looked up again only
    // when the batch or its extra data changed since the last call.
    NiFloatsExtraData* BatchArray(uint32_t uiBatch, NiGeometry* pkBatch, uint32_t uiName);
    // Copy mode: the instances of one batch into one locked vertex stream of
    // its renderer data, element by element.
    void WriteCopyStream(NiDX9GeometryBufferData& kRecord, uint32_t uiStream, uint32_t uiFirst, uint32_t uiCount);

    // The names of the extra data a batch carries, looked up once.
    enum : uint32_t
    {
        NAME_PARTICLES,
        NAME_COLORS,
        NAME_ROTATIONS,
        NAME_NORMALS,
        NAME_CENTERS,
        NAME_COUNTS,
        NAME_TOTAL
    };
    CQSID m_akNames[NAME_TOTAL];

    RefPtr<NiNode> m_spBatchNode;
    RefPtr<NiGeometry> m_spTemplate;
    uint16_t m_usBatchSize = 1;
    uint32_t m_uiShownBatches = 0;
    uint32_t m_uiMinGeneration = 0;
    float m_fLastBatchTime = -FLT_MAX;
    bool m_bUseRotations = false;
    bool m_bUseNormals = false;
    bool m_bCopyMode = false;
    uint16_t* m_pusOrder = nullptr;
    Point3* m_pkCenters = nullptr;
    CNiInstancingParticleSystem* m_pkOwner = nullptr;   // not held
    // Copy mode: position and size of a batch's instances, four floats each.
    float* m_pfStaging = nullptr;
    // Per batch slot: the arrays last found and their places in its extra data.
    struct BatchArrays
    {
        const NiGeometry* m_pkBatch;
        NiFloatsExtraData* m_apkArrays[NAME_COUNTS];
        uint32_t m_auiIndex[NAME_COUNTS];
        NiIntegersExtraData* m_pkCounts;
        uint32_t m_uiCountsIndex;
    };
    // The cache entry of batch slot b, emptied when another batch took the
    // slot; null past the slots.
    BatchArrays* BatchEntry(uint32_t uiBatch, const NiGeometry* pkBatch);
    // The shared mode's vertex and triangle counts for uiCount instances
    // into the counts array (when it has two entries), and the cull flag.
    void WriteInstanceCounts(NiGeometry* pkGeometry, NiIntegersExtraData* pkCounts, uint32_t uiCount) const;
    // SetBatchInstanceCount on batch slot b, its counts array from the cache.
    void SetBatchSlotInstanceCount(uint32_t uiBatch, NiGeometry* pkBatch, uint32_t uiCount);
    BatchArrays* m_pkBatchArrays = nullptr;
};

using CNiPSysInstancingDataPtr = RefPtr<CNiPSysInstancingData>;
