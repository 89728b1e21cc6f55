#pragma once
// What vertex packing reads of a skin partition: its vertex map into the
// geometry data and its per-vertex blend data.
#include <cstdint>

#include "engine/scene/NiSkinPartition.h"

class NiDX9GeometryBufferData;

struct NiD3DPartitionArrays
{
    uint16_t m_usVertices = 0;
    uint16_t m_usBonesPerVertex = 0;
    const float* m_pfWeights = nullptr;         // bones-per-vertex floats per vertex
    const uint8_t* m_pucBonePalette = nullptr;  // bones-per-vertex bytes per vertex
    const uint16_t* m_pusVertexMap = nullptr;   // partition vertex -> data vertex
    NiDX9GeometryBufferData* m_pkRecord = nullptr;   // the partition's renderer data

    static NiD3DPartitionArrays From(const NiSkinPartition::Partition& kPartition)
    {
        return {kPartition.m_usVertexCount, kPartition.m_usWeightsPerVertex, kPartition.m_pfVertexWeights,
                kPartition.m_pucWeightBone, kPartition.m_pusGeometryVertex,
                static_cast<NiDX9GeometryBufferData*>(kPartition.m_pkRendererData)};
    }
};
