/*
 * Prepares a geometry record for drawing: it takes the counts and lists to draw, then has the
 * vertex streams and index buffer written where the dirty bits ask for it. ListsOf reduces strips,
 * triangle lists and skin partitions to one DrawnLists form, so later steps need not know which
 * they have. SetDrawnLists stops once the lists are assigned, while PackRecord goes on to check
 * the streams, pack them through the declaration or the FVF packer, and fill the indices last.
 * Missing, undersized or differently numbered streams turn the call into a full repack.
 */
#include "engine/renderer/NiD3DDrawPacking.h"

#include "engine/renderer/NiD3DPartitionArrays.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9FVFPacking.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9LightManager.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiTriStripsData.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
constexpr uint32_t ALL_DIRTY = 0x0FFF;
// Either bit refills the index buffer. 0x10 alone leaves the vertex streams untouched, while 0x20
// also gets past the stream test in PackRecord.
constexpr uint32_t DIRTY_INDICES = 0x10 | 0x20;

// What a record draws: vertices, triangles, strips and the index list.
struct DrawnLists
{
    uint32_t m_uiVertices = 0;
    uint32_t m_uiTriangles = 0;
    uint32_t m_uiStrips = 0;
    uint32_t m_uiIndexCount = 0;
    const uint16_t* m_pusIndices = nullptr;
    const uint16_t* m_pusStripLengths = nullptr;
    bool m_bKnown = false;   // strips, triangles or a partition
};

// Data that are neither strips nor triangles keep only the vertex count: the index count stays 0
// and m_bKnown stays false.
DrawnLists ListsOf(const NiGeometryData& kData)
{
    DrawnLists k;
    k.m_uiVertices = kData.GetActiveVertexCount();
    if (const NiTriStripsData* pkStrips = DynamicCast<NiTriStripsData>(&kData))
    {
        k.m_uiTriangles = pkStrips->GetTriangleCount();
        k.m_uiStrips = pkStrips->GetStripCount();
        k.m_pusStripLengths = pkStrips->GetStripLengths();
        k.m_pusIndices = pkStrips->GetStripLists();
        // A strip of n indices draws n - 2 triangles, so each strip adds two. Strips of 5 and 4
        // indices give 3 + 2 = 5 triangles, and 5 + 2 * 2 = 9 indices.
        k.m_uiIndexCount = k.m_uiTriangles + 2 * k.m_uiStrips;
        k.m_bKnown = true;
    }
    else if (const NiTriShapeData* pkShape = DynamicCast<NiTriShapeData>(&kData))
    {
        k.m_uiTriangles = pkShape->GetTriangleCount();
        k.m_pusIndices = pkShape->GetTriList();
        k.m_uiIndexCount = 3 * k.m_uiTriangles;
        k.m_uiStrips = 1;
        k.m_bKnown = true;
    }
    return k;
}

DrawnLists ListsOf(const NiSkinPartition::Partition& kPartition)
{
    DrawnLists k;
    k.m_bKnown = true;
    k.m_uiVertices = kPartition.m_usVertexCount;
    k.m_uiTriangles = kPartition.m_usTriangleCount;
    k.m_pusIndices = kPartition.m_pusIndices;
    // A strip count of zero marks the indices as a plain triangle list, which is then counted as
    // one strip without a lengths array.
    if (kPartition.m_usStripCount)
    {
        k.m_uiStrips = kPartition.m_usStripCount;
        k.m_pusStripLengths = kPartition.m_pusStripSizes;
        k.m_uiIndexCount = k.m_uiTriangles + 2 * k.m_uiStrips;
    }
    else
    {
        k.m_uiStrips = 1;
        k.m_uiIndexCount = 3 * k.m_uiTriangles;
    }
    return k;
}

// Only the pointers are handed over, so the index and strip arrays must stay alive for as long as
// the record is drawn from them.
void AssignLists(NiDX9GeometryBufferData& kRecord, const DrawnLists& kLists)
{
    kRecord.m_pusIndices = kLists.m_pusIndices;
    kRecord.m_uiTriangleCount = kLists.m_uiTriangles;
    kRecord.m_uiVertexCount = kLists.m_uiVertices;
    kRecord.m_pusStripLengths = kLists.m_pusStripLengths;
    kRecord.m_uiStripCount = kLists.m_uiStrips;
}

// A shape's active vertex count may grow past what its streams were packed
// for; the streams must then be sized and written anew.
bool StreamsTooSmall(const NiDX9GeometryBufferData& kRecord, uint32_t uiVertices)
{
    for (uint32_t s = 0; s < kRecord.GetStreamCount(); s++)
    {
        const NiDX9BufferChunk* pkChunk = kRecord.m_ppkChunks ? kRecord.m_ppkChunks[s] : nullptr;
        // Widened before multiplying, so a large stride times a large vertex count cannot wrap and
        // pass as small.
        const uint64_t uNeeded = uint64_t(kRecord.m_puiStrides[s]) * uiVertices;
        const uint32_t uiPacked = kRecord.GetStreamVertexCount(s);
        // A packed count of 0 decides nothing by itself, leaving the chunk's size to tell. With a
        // stride of 32 and 100 vertices, a chunk below 3200 bytes is too small.
        if ((uiPacked != 0 && uiPacked < uiVertices) || (pkChunk && pkChunk->m_uiSize < uNeeded))
            return true;
    }
    return false;
}
}

bool NiD3DDrawPacking::SetDrawnLists(NiDX9GeometryBufferData& kRecord, const NiGeometryData& kData,
                                     const NiSkinPartition::Partition* pkPartition)
{
    // The lists are assigned even when the result is false, so the record then holds null lists
    // and zero triangles.
    const DrawnLists kLists = pkPartition ? ListsOf(*pkPartition) : ListsOf(kData);
    AssignLists(kRecord, kLists);
    return kLists.m_bKnown;
}

bool NiD3DDrawPacking::PackRecord(NiDX9Renderer& kRenderer, NiD3DStreamDeclaration* pkDeclaration,
                                  NiGeometryData& kData, const NiSkinInstance* pkSkin,
                                  NiSkinPartition::Partition* pkPartition,
                                  const NiD3DExtraStreamSource* pkExtra, NiDX9GeometryBufferData& kRecord,
                                  uint32_t uiDirty)
{
    // Keeps the value bits and rebuilds the rest from the data. The mask stops a large texture set
    // count from spilling into neighbouring bits.
    kRecord.m_uiID = (kRecord.m_uiID & NiDX9GeometryBufferData::ID_VALUE_MASK) |
                     (kData.GetNormals() ? uint32_t(NiDX9GeometryBufferData::ID_HAS_NORMALS) : 0u) |
                     ((uint32_t(kData.GetTextureSets()) << NiDX9GeometryBufferData::ID_TEXTURE_SET_SHIFT) &
                      NiDX9GeometryBufferData::ID_TEXTURE_SET_MASK);
    const DrawnLists kLists = pkPartition ? ListsOf(*pkPartition) : ListsOf(kData);

    // Without a declaration the vertices go into a single stream, the only layout the FVF fallback
    // below handles.
    const uint32_t uiStreams = pkDeclaration ? pkDeclaration->GetStreamCount() : 1;
    if (!kRecord.AreStreamsReady() || kRecord.GetStreamCount() != uiStreams ||
        StreamsTooSmall(kRecord, kLists.m_uiVertices))
    {
        if (!kRecord.AreStreamsReady())
            kRecord.FreeStreams();
        kRecord.ResizeStreams(uiStreams);
        kRecord.m_uiBaseVertexIndex = 0;
        for (uint32_t s = 0; s < uiStreams; s++)
            kRecord.SetStreamPair(s, kRecord.GetStreamMark(s), kLists.m_uiVertices);
        // The caller's bits describe changes to the old contents; resized streams hold nothing
        // usable, so everything is written.
        uiDirty = ALL_DIRTY;
    }
    AssignLists(kRecord, kLists);

    NiD3DPartitionArrays kArrays;
    if (pkPartition)
    {
        kArrays = NiD3DPartitionArrays::From(*pkPartition);
        // Replaces the partition's own renderer data, so packing works on the record passed in
        // even if the partition points elsewhere.
        kArrays.m_pkRecord = &kRecord;
    }
    NiDX9BufferCache* pkCache = kRenderer.GetBufferCache();
    const uint32_t uiStages = NiDX9Renderer::GetMaxTextureBlendStages();
    if (uiDirty & ~0x10u)
    {
        // The cast is unchecked: a declaration passed in must be a NiDX9StreamDeclaration.
        auto* pkDecl = static_cast<NiDX9StreamDeclaration*>(pkDeclaration);
        for (uint32_t s = 0; s < uiStreams; s++)
        {
            NiDX9BufferChunk* pkChunk = kRecord.m_ppkChunks ? kRecord.m_ppkChunks[s] : nullptr;
            NiDX9BufferChunk* pkWritten =
                pkDecl ? pkDecl->PackStream(kData, pkSkin, pkPartition ? &kArrays : nullptr, pkExtra, uiDirty,
                                            pkChunk, s, nullptr)
                       : nullptr;
            // The FVF packer steps in when there is no declaration or when the declaration wrote
            // nothing for its only stream.
            if (!pkWritten && uiStreams == 1 && pkCache)
                pkWritten = pkPartition
                                ? NiDX9FVFPacking::PackPartitionFVF(*pkCache, uiStages, kData, kArrays, uiDirty,
                                                                    pkChunk, nullptr)
                                : NiDX9FVFPacking::PackGeometryFVF(*pkCache, uiStages, kData, pkSkin, uiDirty,
                                                                   pkChunk, nullptr);
            // A declared stream that is not in use may stay unwritten. On failure the lists and
            // any earlier streams have already been changed.
            if (!pkWritten && (!pkDecl || pkDecl->IsStreamInUse(s)))
                return false;
        }
    }
    if (kLists.m_uiIndexCount && (uiDirty & DIRTY_INDICES) && kRenderer.GetIndexBufferManager())
    {
        const uint32_t uiUsage = kRecord.m_bSoftwareVP ? uint32_t(GpuUsage::SOFTWAREPROCESSING) : 0u;
        // The manager takes over the old buffer: it comes back, is replaced or is released.
        kRecord.m_pkIndexBuffer = kRenderer.GetIndexBufferManager()->FillIndexBuffer(
            kLists.m_pusIndices, kLists.m_uiIndexCount, uiUsage, kRecord.m_pkIndexBuffer);
        const bool bFilled = kRecord.m_pkIndexBuffer != nullptr;
        // Count and size drop to 0 along with a null buffer, so the record never claims indices it
        // lacks. Indices are 16 bits wide: 9 of them take 18 bytes.
        kRecord.m_uiIndexCount = bFilled ? kLists.m_uiIndexCount : 0;
        kRecord.m_uiIndexBufferSize = bFilled ? kLists.m_uiIndexCount * 2 : 0;
        return bFilled;
    }
    return true;
}
