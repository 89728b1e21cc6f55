#pragma once
// What vertex packing reads of a skin partition: its vertex map into the
// geometry data and its per-vertex blend data.
#include <cstdint>

class NiDX9GeometryBufferData;

struct NiD3DPartitionArrays
{
    uint16_t m_usVertices = 0;
    uint16_t m_usBonesPerVertex = 0;
    const float* m_pfWeights = nullptr;         // bones-per-vertex floats per vertex
    const uint8_t* m_pucBonePalette = nullptr;  // bones-per-vertex bytes per vertex
    const uint16_t* m_pusVertexMap = nullptr;   // partition vertex -> data vertex
    NiDX9GeometryBufferData* m_pkRecord = nullptr;   // the partition's renderer data
};
