#pragma once
// Where a geometry's vertices live on the device: its buffer group, vertex
// format (FVF code or declaration), one buffer range per stream and its index
// data. The stream count and per-stream marks are the scene-visible part
// (NiGeometryRendererData), which the geometry data rewrites when its buffer
// vertex count changes.
#include <cstdint>

#include "engine/scene/NiGeometryDataRecords.h"

class GpuBuffer;
class GpuVertexDeclaration;
class NiDX9BufferGroup;
struct NiDX9BufferChunk;

class NiDX9GeometryBufferData : public NiGeometryRendererData
{
public:
    enum : uint32_t
    {
        // m_uiID
        ID_VALUE_MASK = 0x007FFFFF,
        ID_HAS_NORMALS = 0x00800000,
        ID_TEXTURE_SET_SHIFT = 24,
        ID_TEXTURE_SET_MASK = 0x3F000000,
        // m_uiKind
        KIND_TRIANGLES = 4,
        KIND_STRIPS = 5,
        KIND_SCREEN_POLYGON = 6,
        // Stream marks
        MARK_DEFAULT = 1,
        MARK_SKIPPED = 0x80000001,
        MARK_IN_USE_BIT = 0x40000000,
    };

    NiDX9GeometryBufferData() = default;
    ~NiDX9GeometryBufferData();
    NiDX9GeometryBufferData(const NiDX9GeometryBufferData&) = delete;
    NiDX9GeometryBufferData& operator=(const NiDX9GeometryBufferData&) = delete;

    // The group releases the stream's chunk and allocates a new one; false
    // when the allocation fails.
    bool AllocateStreamChunk(uint32_t uiStream);
    // New streams get stride 0, no chunk and the pair {1, vertex count}; the
    // chunks of dropped streams go back to the group.
    void ResizeStreams(uint32_t uiCount);
    // At least one chunk, every chunk with a buffer, and a chunk for every
    // stream with a stride.
    bool AreStreamsReady() const;
    // Stride x the stream's vertex count (the pair's when set, else the record's).
    uint32_t GetStreamRangeSize(uint32_t uiStream) const;
    // The FVF, or the stream's stride with bit 31 when the FVF is 0.
    uint32_t GetFormatKey(uint32_t uiStream) const;
    // Gives the index buffer back and clears its size.
    void ReleaseIndexBuffer();
    // Chunks and arrays released; stream count 0.
    void FreeStreams();

    uint32_t GetStreamCount() const { return m_uiStreamCount; }
    uint32_t GetStreamMark(uint32_t uiStream) const { return m_puiStreams[uiStream]; }
    uint32_t GetStreamVertexCount(uint32_t uiStream) const { return m_puiStreamVertices[uiStream]; }
    void SetStreamPair(uint32_t uiStream, uint32_t uiMark, uint32_t uiVertices)
    {
        m_puiStreams[uiStream] = uiMark;
        m_puiStreamVertices[uiStream] = uiVertices;
    }

    uint32_t m_uiID = 0;
    NiDX9BufferGroup* m_pkGroup = nullptr;
    uint32_t m_uiFVF = 0;
    GpuVertexDeclaration* m_pkVertexDeclaration = nullptr;   // not held
    bool m_bSoftwareVP = false;
    uint32_t m_uiVertexCount = 0;
    uint32_t* m_puiStrides = nullptr;
    uint32_t* m_puiStreamVertices = nullptr;
    NiDX9BufferChunk** m_ppkChunks = nullptr;
    uint32_t m_uiIndexCount = 0;
    uint32_t m_uiIndexBufferSize = 0;
    GpuBuffer* m_pkIndexBuffer = nullptr;   // held
    uint32_t m_uiBaseVertexIndex = 0;
    uint32_t m_uiKind = KIND_TRIANGLES;
    uint32_t m_uiTriangleCount = 0;
    uint32_t m_uiStripCount = 0;
    const uint16_t* m_pusStripLengths = nullptr;
    const uint16_t* m_pusIndices = nullptr;
};
