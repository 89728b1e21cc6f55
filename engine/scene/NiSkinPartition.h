#pragma once
// The triangles of a skinned geometry split into partitions, each drawn with
// a small palette of bones so that the renderer can deform it in hardware.
// Immutable once loaded or built; clones share it.
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiSkinData;
class NiTriBasedGeomData;

class NiSkinPartition : public NiObject
{
    NI_DECLARE_CLASS()
public:
    // Every array is an NiContainerAlloc array owned by the partition.
    class Partition : public CQHeapObject
    {
    public:
        Partition() = default;
        virtual ~Partition();
        Partition(const Partition&) = delete;
        Partition& operator=(const Partition&) = delete;

        // Entries of the index list: strip lengths summed, or 3 per triangle.
        uint32_t GetIndexCount() const;

        uint16_t* m_pusPaletteBones = nullptr;    // skin bone indices
        float* m_pfVertexWeights = nullptr;       // vertex-major
        uint16_t* m_pusGeometryVertex = nullptr;  // partition vertex -> geometry vertex
        uint8_t* m_pucWeightBone = nullptr;       // per weight, a palette place
        uint16_t* m_pusIndices = nullptr;         // triangles, or strips
        uint16_t* m_pusStripSizes = nullptr;
        uint16_t m_usVertexCount = 0;
        uint16_t m_usTriangleCount = 0;
        uint16_t m_usPaletteSize = 0;
        uint16_t m_usStripCount = 0;
        uint16_t m_usWeightsPerVertex = 0;
        // The renderer's record of the partition.
        void* m_pkRendererData = nullptr;
    };

    NiSkinPartition() = default;
    ~NiSkinPartition() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;

    uint32_t GetPartitionCount() const { return m_uiPartitionCount; }
    Partition* GetPartitions() const { return m_pkPartitionArray; }

    // Partitions of at most uiMaxBones bones from the triangles of the data
    // and the weights of the skin; false, and no partitions, when limiting
    // the bones of a triangle would leave a vertex without any bone.
    bool BuildPartitions(const NiTriBasedGeomData& kData, const NiSkinData& kSkin, uint32_t uiMaxBones);

    // False when a palette entry names no bone of a skin of uiBones bones or
    // a vertex-map entry no vertex of a geometry of uiVertices vertices.
    bool CheckAgainst(uint32_t uiBones, uint32_t uiVertices) const;

    // Replaces the partitions by an array made with new[] (or null).
    void SetPartitions(uint32_t uiCount, Partition* pkPartitions);

protected:
    void FreePartitions();

    uint32_t m_uiPartitionCount = 0;
    Partition* m_pkPartitionArray = nullptr;
};

using NiSkinPartitionPtr = RefPtr<NiSkinPartition>;
