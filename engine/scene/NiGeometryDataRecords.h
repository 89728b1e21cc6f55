#pragma once
// Records the renderer keeps for a geometry data. The scene graph owns them
// with the data and writes only the counts below.
#include <cstdint>

#include "library/foundation/CQAllocator.h"

// The vertex buffer of a geometry data.
struct NiVertexBufferRecord : public CQHeapObject
{
    uint32_t m_uiVerticesInUse = 0;
    uint32_t m_uiCapacity = 0;
};

// The renderer's data of a geometry data: its vertex stream descriptors.
struct NiGeometryRendererData
{
    uint32_t m_uiStreamCount = 0;
    uint32_t* m_puiStreams = nullptr;
};
