#pragma once
// Fixed-function vertex packing: the FVF layout of a geometry's single
// stream and the packers of ordinary geometry, skin partitions (hardware
// blending), pre-transformed screen vertices and screen polygons. Each packer
// stores the layout in the record, writes into a given locked destination or
// into the record's stream-0 chunk locked through the buffer cache, and
// returns the chunk written (null on failure).
#include <cstdint>

class ColorA;
class NiDX9BufferCache;
class NiDX9GeometryBufferData;
class NiGeometryData;
class NiSkinInstance;
class Point2;
class Point3;
struct NiD3DPartitionArrays;
struct NiDX9BufferChunk;

namespace NiDX9FVFPacking
{
enum : uint32_t
{
    // Field-mask bits.
    FIELD_POSITIONS = 0x1,
    FIELD_NORMALS = 0x2,
    FIELD_COLORS = 0x4,
    FIELD_TEXTURES = 0x8,
    FIELD_ALL = 0xFFF,
};

struct Layout
{
    uint32_t m_uiFVF = 0;
    uint32_t m_uiStride = 0;
    uint32_t m_uiWeightOffset = 0;
    uint32_t m_uiNormalOffset = 0;
    uint32_t m_uiColorOffset = 0;
    uint32_t m_uiTextureOffset = 0;
    uint32_t m_uiTextureSets = 0;   // slots in the layout
};

// uiBones is the partition's bones per vertex (0 without one); texture sets
// are limited by uiTextureStages, and data without any still get one slot.
Layout ComputeFVFLayout(const NiGeometryData& kData, uint32_t uiBones, uint32_t uiTextureStages);
// uiCount packed elements of uiSize bytes to a destination of uiStride.
void CopyStridedRows(const void* pvSource, void* pvDest, uint32_t uiSize, uint32_t uiCount, uint32_t uiStride);

// With a skin instance, positions (and normals) are skinned into the stream.
NiDX9BufferChunk* PackGeometryFVF(NiDX9BufferCache& kCache, uint32_t uiTextureStages, NiGeometryData& kData,
                                  const NiSkinInstance* pkSkin, uint32_t uiFields, NiDX9BufferChunk* pkChunk,
                                  void* pvLockedDest);
// Every source element is read through the partition's vertex map.
NiDX9BufferChunk* PackPartitionFVF(NiDX9BufferCache& kCache, uint32_t uiTextureStages, NiGeometryData& kData,
                                   const NiD3DPartitionArrays& kPartition, uint32_t uiFields, NiDX9BufferChunk* pkChunk, void* pvLockedDest);
// Field bits here: 1 positions, 2 texture coordinates, 4 colours.
NiDX9BufferChunk* PackScreenVertices(NiDX9GeometryBufferData& kRecord, NiDX9BufferCache& kCache,
                                     uint32_t uiVertices, const Point2* pkPositions, const ColorA* pkColors,
                                     const Point2* pkTextures, uint32_t uiFields, NiDX9BufferChunk* pkChunk);
// Each position (x, y, z) becomes (x s, y s, s) with s = a + b z. Field bits
// here: 1 positions, 2 colours, 4 texture coordinates.
NiDX9BufferChunk* PackScreenPolygon(NiDX9GeometryBufferData& kRecord, NiDX9BufferCache& kCache,
                                    uint32_t uiVertices, const Point3* pkPositions, const ColorA* pkColors,
                                    const Point2* pkTextures, float fA, float fB, uint32_t uiFields,
                                    NiDX9BufferChunk* pkChunk);
}
