#include "engine/renderer/NiDX9FVFPacking.h"

#include <cstring>

#include "engine/renderer/NiD3DPartitionArrays.h"
#include "engine/renderer/NiD3DVertexConverters.h"
#include "engine/renderer/NiD3DVertexSimd.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSkinInstance.h"
#include "platform/gpu/GpuResource.h"

namespace NiDX9FVFPacking
{
namespace
{
constexpr uint32_t MAX_TEXTURE_SETS = 8;

// Where a packer writes: the locked shadow (or the caller's destination) of
// the record's stream-0 chunk.
struct Target
{
    uint8_t* m_pucBase = nullptr;
    NiDX9BufferChunk* m_pkChunk = nullptr;
    bool m_bLocked = false;
};

bool ChunkFits(NiDX9BufferChunk* pkChunk, uint32_t uiFVF, uint32_t uiBytes)
{
    if (!pkChunk || !pkChunk->m_pkBuffer)
        return false;
    GpuBufferDesc kDesc;
    if (GpuFailed(pkChunk->m_pkBuffer->GetDesc(&kDesc)))
        return false;
    return kDesc.Format == GpuFmt::VERTEXDATA && kDesc.FVF == uiFVF && kDesc.Size >= uiBytes;
}

// Stores the layout in the record and finds the destination; a new chunk
// makes every field be written.
bool BeginPacking(NiDX9BufferCache& kCache, NiDX9GeometryBufferData& kRecord, uint32_t uiVertices,
                  const Layout& kLayout, bool bReusable, NiDX9BufferChunk* pkChunk, void* pvLockedDest,
                  uint32_t& uiFields, Target& kTarget)
{
    if (uiVertices == 0)
        return false;
    kRecord.m_uiFVF = kLayout.m_uiFVF;
    kRecord.m_pkVertexDeclaration = nullptr;
    kRecord.m_uiVertexCount = uiVertices;
    if (kRecord.GetStreamCount() == 0)
        kRecord.ResizeStreams(1);
    kRecord.m_puiStrides[0] = kLayout.m_uiStride;
    kRecord.SetStreamPair(0, NiDX9GeometryBufferData::MARK_DEFAULT, kRecord.GetStreamVertexCount(0));
    if (pvLockedDest)
    {
        kTarget.m_pucBase = static_cast<uint8_t*>(pvLockedDest);
        kTarget.m_pkChunk = pkChunk;
        return true;
    }
    if (!bReusable || !ChunkFits(pkChunk, kLayout.m_uiFVF, uiVertices * kLayout.m_uiStride))
    {
        if (!kRecord.AllocateStreamChunk(0))
            return false;
        pkChunk = kRecord.m_ppkChunks[0];
        uiFields = FIELD_ALL;
    }
    else if (pkChunk->m_uiLockFlags & (GpuLock::DISCARD | GpuLock::NOOVERWRITE))
        uiFields = FIELD_ALL;   // the shadow is not read back: every field must be written
    void* pvShadow = kCache.LockBuffer(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, pkChunk->m_uiSize,
                                       pkChunk->m_uiLockFlags);
    if (!pvShadow)
        return false;
    kTarget.m_pucBase = static_cast<uint8_t*>(pvShadow);
    kTarget.m_pkChunk = pkChunk;
    kTarget.m_bLocked = true;
    return true;
}

NiDX9BufferChunk* FinishPacking(NiDX9BufferCache& kCache, const Target& kTarget)
{
    if (kTarget.m_bLocked && !kCache.UnlockBuffer(kTarget.m_pkChunk->m_pkBuffer))
        return nullptr;
    return kTarget.m_pkChunk;
}

void WriteColors(const ColorA* pkColors, const uint16_t* pusMap, uint32_t uiCount, uint8_t* pucDest,
                 uint32_t uiStride)
{
    for (uint32_t i = 0; i < uiCount; i++)
    {
        const uint32_t uiColor = NiD3DVertexSimd::PackColor(NiD3DVertexSimd::Load4(&pkColors[pusMap ? pusMap[i] : i]));
        memcpy(pucDest + size_t(i) * uiStride, &uiColor, 4);
    }
}

// A screen layout: the position, then a colour and one texture set when given.
Layout ScreenLayout(uint32_t uiPositionFVF, uint32_t uiPositionSize, bool bColors, bool bTextures)
{
    Layout kLayout;
    kLayout.m_uiFVF = uiPositionFVF;
    kLayout.m_uiStride = uiPositionSize;
    if (bColors)
    {
        kLayout.m_uiFVF |= GpuFVF::DIFFUSE;
        kLayout.m_uiColorOffset = kLayout.m_uiStride;
        kLayout.m_uiStride += 4;
    }
    if (bTextures)
    {
        kLayout.m_uiFVF |= GpuFVF::TEX1;
        kLayout.m_uiTextureOffset = kLayout.m_uiStride;
        kLayout.m_uiTextureSets = 1;
        kLayout.m_uiStride += 8;
    }
    return kLayout;
}

// The common frame of the screen packers; chunks are reused without the
// volatility test.
bool BeginScreenPacking(NiDX9BufferCache& kCache, NiDX9GeometryBufferData& kRecord, uint32_t uiVertices,
                        uint32_t uiPositionFVF, uint32_t uiPositionSize, const ColorA* pkColors,
                        const Point2* pkTextures, NiDX9BufferChunk* pkChunk, uint32_t& uiFields, Layout& kLayout,
                        Target& kTarget)
{
    kLayout = ScreenLayout(uiPositionFVF, uiPositionSize, pkColors != nullptr, pkTextures != nullptr);
    return BeginPacking(kCache, kRecord, uiVertices, kLayout, true, pkChunk, nullptr, uiFields, kTarget);
}

// The arrays one pass over the vertices writes, with their offsets.
struct VertexSources
{
    const uint16_t* pusMap = nullptr;
    const Point3* pkPositions = nullptr;
    const Point3* pkNormals = nullptr;
    const ColorA* pkColors = nullptr;
    const Point2* apkSets[MAX_TEXTURE_SETS] = {};
    uint32_t uiSets = 0;
};

// One loop per combination of present fields, so that the loop body holds
// no tests but the texture sets'.
template <bool MAP, bool POSITIONS, bool NORMALS, bool COLORS>
void WriteVertexLoop(const VertexSources& k, const Layout& kLayout, uint32_t uiVertices, uint8_t* pucBase)
{
    // Locals, so that the stores into the vertices cannot make the compiler
    // reload them.
    const uint32_t uiStride = kLayout.m_uiStride;
    const uint32_t uiNormal = kLayout.m_uiNormalOffset, uiColor = kLayout.m_uiColorOffset;
    const uint32_t uiTexture = kLayout.m_uiTextureOffset;
    const uint16_t* pusMap = k.pusMap;
    const Point3* pkPositions = k.pkPositions;
    const Point3* pkNormals = k.pkNormals;
    const ColorA* pkColors = k.pkColors;
    const Point2* pkFirstSet = k.apkSets[0];
    const uint32_t uiSets = k.uiSets;
    for (uint32_t i = 0; i < uiVertices; i++, pucBase += uiStride)
    {
        const uint32_t v = MAP ? pusMap[i] : i;
        if (POSITIONS)
            memcpy(pucBase, &pkPositions[v], 12);
        if (NORMALS)
            memcpy(pucBase + uiNormal, &pkNormals[v], 12);
        if (COLORS)
        {
            const uint32_t uiPacked = NiD3DVertexSimd::PackColor(NiD3DVertexSimd::Load4(&pkColors[v]));
            memcpy(pucBase + uiColor, &uiPacked, 4);
        }
        if (uiSets == 1)
            memcpy(pucBase + uiTexture, &pkFirstSet[v], 8);
        else
        {
            for (uint32_t s = 0; s < uiSets; s++)
            {
                if (k.apkSets[s])
                    memcpy(pucBase + uiTexture + 8 * s, &k.apkSets[s][v], 8);
            }
        }
    }
}

template <bool MAP>
void WriteVertexLoop(const VertexSources& k, const Layout& kLayout, uint32_t uiVertices, uint8_t* pucBase)
{
    using Loop = void (*)(const VertexSources&, const Layout&, uint32_t, uint8_t*);
    static const Loop s_apfnLoops[8] = {
        WriteVertexLoop<MAP, false, false, false>, WriteVertexLoop<MAP, false, false, true>,
        WriteVertexLoop<MAP, false, true, false>,  WriteVertexLoop<MAP, false, true, true>,
        WriteVertexLoop<MAP, true, false, false>,  WriteVertexLoop<MAP, true, false, true>,
        WriteVertexLoop<MAP, true, true, false>,   WriteVertexLoop<MAP, true, true, true>,
    };
    const uint32_t uiIndex = (k.pkPositions ? 4 : 0) | (k.pkNormals ? 2 : 0) | (k.pkColors ? 1 : 0);
    s_apfnLoops[uiIndex](k, kLayout, uiVertices, pucBase);
}

// Positions (unless skinned), normals, colours and texture sets in one pass
// over the vertices, shared by the geometry and partition packers.
void WriteVertexFields(const NiGeometryData& kData, const Layout& kLayout, const uint16_t* pusMap,
                       uint32_t uiVertices, uint32_t uiFields, bool bPositions, uint8_t* pucBase)
{
    VertexSources k;
    k.pusMap = pusMap;
    k.pkPositions = bPositions && (uiFields & FIELD_POSITIONS) ? kData.GetVertices() : nullptr;
    k.pkNormals = (uiFields & FIELD_NORMALS) ? kData.GetNormals() : nullptr;
    k.pkColors = (uiFields & FIELD_COLORS) ? kData.GetColors() : nullptr;
    for (uint32_t s = 0; (uiFields & FIELD_TEXTURES) && s < kLayout.m_uiTextureSets && s < kData.GetTextureSets(); s++)
    {
        k.apkSets[s] = kData.GetTextureSet(uint16_t(s));
        k.uiSets = s + 1;
    }
    if (k.uiSets == 1 && !k.apkSets[0])
        k.uiSets = 0;
    if (pusMap)
        WriteVertexLoop<true>(k, kLayout, uiVertices, pucBase);
    else
        WriteVertexLoop<false>(k, kLayout, uiVertices, pucBase);
}
}

Layout ComputeFVFLayout(const NiGeometryData& kData, uint32_t uiBones, uint32_t uiTextureStages)
{
    Layout kLayout;
    if (uiBones == 0)
    {
        kLayout.m_uiFVF = GpuFVF::XYZ;
        kLayout.m_uiStride = 12;
    }
    else
    {
        kLayout.m_uiFVF = GpuFVF::XYZB3;
        kLayout.m_uiWeightOffset = 12;
        kLayout.m_uiStride = 24;
    }
    if (kData.GetNormals())
    {
        kLayout.m_uiFVF |= GpuFVF::NORMAL;
        kLayout.m_uiNormalOffset = kLayout.m_uiStride;
        kLayout.m_uiStride += 12;
    }
    if (kData.GetColors())
    {
        kLayout.m_uiFVF |= GpuFVF::DIFFUSE;
        kLayout.m_uiColorOffset = kLayout.m_uiStride;
        kLayout.m_uiStride += 4;
    }
    if (uiTextureStages)
    {
        uint32_t n = kData.GetTextureSets() ? kData.GetTextureSets() : 1;
        if (n > uiTextureStages)
            n = uiTextureStages;
        if (n > MAX_TEXTURE_SETS)
            n = MAX_TEXTURE_SETS;
        kLayout.m_uiFVF |= n << GpuFVF::TEXCOUNT_SHIFT;
        kLayout.m_uiTextureOffset = kLayout.m_uiStride;
        kLayout.m_uiTextureSets = n;
        kLayout.m_uiStride += 8 * n;
    }
    return kLayout;
}

void CopyStridedRows(const void* pvSource, void* pvDest, uint32_t uiSize, uint32_t uiCount, uint32_t uiStride)
{
    NiD3DVertexConverters::CopyStrided(pvSource, pvDest, uiSize, uiCount, uiStride);
}

NiDX9BufferChunk* PackGeometryFVF(NiDX9BufferCache& kCache, uint32_t uiTextureStages, NiGeometryData& kData,
                                  const NiSkinInstance* pkSkin, uint32_t uiFields, NiDX9BufferChunk* pkChunk,
                                  void* pvLockedDest)
{
    NiDX9GeometryBufferData* pkRecord = static_cast<NiDX9GeometryBufferData*>(kData.GetRendererData());
    const uint32_t uiVertices = kData.GetActiveVertexCount();
    if (!pkRecord || uiVertices == 0)
        return nullptr;
    const Layout kLayout = ComputeFVFLayout(kData, 0, uiTextureStages);
    const bool bReusable = kData.GetConsistency() != NiGeometryData::CONSISTENCY_MUTABLE;
    Target kTarget;
    if (!BeginPacking(kCache, *pkRecord, uiVertices, kLayout, bReusable, pkChunk, pvLockedDest, uiFields, kTarget))
        return nullptr;
    if (pkSkin)
    {
        if ((uiFields & FIELD_POSITIONS) && kData.GetVertices())
        {
            Point3* pkNormals = kData.GetNormals()
                                    ? reinterpret_cast<Point3*>(kTarget.m_pucBase + kLayout.m_uiNormalOffset)
                                    : nullptr;
            pkSkin->ComputeSkinnedVertices(kData.GetVertices(), kData.GetNormals(), uint16_t(uiVertices),
                                           reinterpret_cast<Point3*>(kTarget.m_pucBase), pkNormals, nullptr, nullptr,
                                           kLayout.m_uiStride);
        }
        uiFields &= ~uint32_t(FIELD_NORMALS);
    }
    WriteVertexFields(kData, kLayout, nullptr, uiVertices, uiFields, !pkSkin, kTarget.m_pucBase);
    return FinishPacking(kCache, kTarget);
}

NiDX9BufferChunk* PackPartitionFVF(NiDX9BufferCache& kCache, uint32_t uiTextureStages, NiGeometryData& kData,
                                   const NiD3DPartitionArrays& kPartition, uint32_t uiFields, NiDX9BufferChunk* pkChunk, void* pvLockedDest)
{
    const uint32_t uiVertices = kPartition.m_usVertices;
    const uint32_t uiBones = kPartition.m_usBonesPerVertex;
    if (uiVertices == 0 || !kPartition.m_pusVertexMap || !kPartition.m_pkRecord)
        return nullptr;
    NiDX9GeometryBufferData& kRecord = *kPartition.m_pkRecord;
    const Layout kLayout = ComputeFVFLayout(kData, uiBones, uiTextureStages);
    const bool bReusable = kData.GetConsistency() != NiGeometryData::CONSISTENCY_MUTABLE;
    Target kTarget;
    if (!BeginPacking(kCache, kRecord, uiVertices, kLayout, bReusable, pkChunk, pvLockedDest, uiFields, kTarget))
        return nullptr;
    const uint16_t* pusMap = kPartition.m_pusVertexMap;
    if (uiFields & FIELD_POSITIONS)
    {
        // With four bones the last weight follows from the other three; with
        // two only the first is given.
        const uint32_t uiWeights = uiBones == 1 || uiBones == 3 ? uiBones : uiBones - 1;
        if (uiBones && kPartition.m_pfWeights)
        {
            for (uint32_t i = 0; i < uiVertices; i++)
                memcpy(kTarget.m_pucBase + size_t(i) * kLayout.m_uiStride + kLayout.m_uiWeightOffset,
                       kPartition.m_pfWeights + size_t(i) * uiBones, 4 * (uiWeights < 3 ? uiWeights : 3));
        }
    }
    WriteVertexFields(kData, kLayout, pusMap, uiVertices, uiFields, true, kTarget.m_pucBase);
    return FinishPacking(kCache, kTarget);
}

NiDX9BufferChunk* PackScreenVertices(NiDX9GeometryBufferData& kRecord, NiDX9BufferCache& kCache,
                                     uint32_t uiVertices, const Point2* pkPositions, const ColorA* pkColors,
                                     const Point2* pkTextures, uint32_t uiFields, NiDX9BufferChunk* pkChunk)
{
    Layout kLayout;
    Target kTarget;
    if (!pkPositions || !BeginScreenPacking(kCache, kRecord, uiVertices, GpuFVF::XYZRHW, 16, pkColors, pkTextures,
                                            pkChunk, uiFields, kLayout, kTarget))
        return nullptr;
    uint8_t* pucBase = kTarget.m_pucBase;
    if (uiFields & FIELD_POSITIONS)
    {
        for (uint32_t i = 0; i < uiVertices; i++)
        {
            const float afXYZW[4] = {pkPositions[i].x, pkPositions[i].y, 0.0f, 1.0f};
            memcpy(pucBase + size_t(i) * kLayout.m_uiStride, afXYZW, 16);
        }
    }
    if ((uiFields & FIELD_COLORS) && pkColors)
        WriteColors(pkColors, nullptr, uiVertices, pucBase + kLayout.m_uiColorOffset, kLayout.m_uiStride);
    if ((uiFields & FIELD_NORMALS) && pkTextures)
        CopyStridedRows(pkTextures, pucBase + kLayout.m_uiTextureOffset, 8, uiVertices, kLayout.m_uiStride);
    return FinishPacking(kCache, kTarget);
}

NiDX9BufferChunk* PackScreenPolygon(NiDX9GeometryBufferData& kRecord, NiDX9BufferCache& kCache,
                                    uint32_t uiVertices, const Point3* pkPositions, const ColorA* pkColors,
                                    const Point2* pkTextures, float fA, float fB, uint32_t uiFields,
                                    NiDX9BufferChunk* pkChunk)
{
    Layout kLayout;
    Target kTarget;
    if (!pkPositions || !BeginScreenPacking(kCache, kRecord, uiVertices, GpuFVF::XYZ, 12, pkColors, pkTextures,
                                            pkChunk, uiFields, kLayout, kTarget))
        return nullptr;
    uint8_t* pucBase = kTarget.m_pucBase;
    if (uiFields & FIELD_POSITIONS)
    {
        for (uint32_t i = 0; i < uiVertices; i++)
        {
            const float fS = fA + fB * pkPositions[i].z;
            const float afXYZ[3] = {pkPositions[i].x * fS, pkPositions[i].y * fS, fS};
            memcpy(pucBase + size_t(i) * kLayout.m_uiStride, afXYZ, 12);
        }
    }
    if ((uiFields & FIELD_NORMALS) && pkColors)
        WriteColors(pkColors, nullptr, uiVertices, pucBase + kLayout.m_uiColorOffset, kLayout.m_uiStride);
    if ((uiFields & FIELD_COLORS) && pkTextures)
        CopyStridedRows(pkTextures, pucBase + kLayout.m_uiTextureOffset, 8, uiVertices, kLayout.m_uiStride);
    return FinishPacking(kCache, kTarget);
}
}
