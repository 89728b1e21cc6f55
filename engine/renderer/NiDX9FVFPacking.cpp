/*
 * Interleaves separate arrays of positions, normals, colours and texture coordinates into one
 * vertex stream that an FVF code describes. Each packer computes a Layout, and BeginPacking stores
 * it in the record and finds the memory to write. The field writers then fill that memory, and
 * FinishPacking unlocks it and yields the chunk. Geometry and partitions share WriteVertexFields,
 * which picks a loop made for the fields present, while the screen packers write their few fields
 * themselves. BeginPacking may widen the caller's field mask, so fields are tested only after it
 * has run.
 */
#include "engine/renderer/NiDX9FVFPacking.h"

#include <cstring>
#include <immintrin.h>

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
// Also the length of VertexSources::apkSets. ComputeFVFLayout caps the layout's sets at this
// number, which keeps the loop in WriteVertexFields inside that array.
constexpr uint32_t MAX_TEXTURE_SETS = 8;

// Where a packer writes: the locked shadow (or the caller's destination) of
// the record's stream-0 chunk.
struct Target
{
    uint8_t* m_pucBase = nullptr;
    NiDX9BufferChunk* m_pkChunk = nullptr;
    // Set only when BeginPacking locked the buffer itself; a destination passed in by the caller
    // stays the caller's to unlock.
    bool m_bLocked = false;
};

bool ChunkFits(NiDX9BufferChunk* pkChunk, uint32_t uiFVF, uint32_t uiBytes)
{
    if (!pkChunk || !pkChunk->m_pkBuffer)
        return false;
    GpuBufferDesc kDesc;
    if (GpuFailed(pkChunk->m_pkBuffer->GetDesc(&kDesc)))
        return false;
    // A chunk may be a range of a shared buffer: the range itself must hold the bytes.
    return kDesc.Format == GpuFmt::VERTEXDATA && kDesc.FVF == uiFVF && kDesc.Size >= uiBytes &&
           pkChunk->m_uiSize >= uiBytes;
}

// Stores the layout in the record and finds the destination; a new chunk
// makes every field be written.
bool BeginPacking(NiDX9BufferCache& kCache, NiDX9GeometryBufferData& kRecord, uint32_t uiVertices,
                  const Layout& kLayout, bool bReusable, NiDX9BufferChunk* pkChunk, void* pvLockedDest,
                  uint32_t& uiFields, Target& kTarget)
{
    // Returns before the record is touched, so an empty pack leaves the earlier layout in place.
    if (uiVertices == 0)
        return false;
    // The layout goes into the record before a chunk is requested, because AllocateStreamChunk is
    // given only the stream index and the dynamic group reads FVF and stride from the record. A
    // failure further down leaves the record with the new layout.
    kRecord.m_uiFVF = kLayout.m_uiFVF;
    kRecord.m_pkVertexDeclaration = nullptr;
    kRecord.m_uiVertexCount = uiVertices;
    if (kRecord.GetStreamCount() == 0)
        kRecord.ResizeStreams(1);
    kRecord.m_puiStrides[0] = kLayout.m_uiStride;
    kRecord.SetStreamPair(0, NiDX9GeometryBufferData::MARK_DEFAULT, kRecord.GetStreamVertexCount(0));
    // The caller has already locked this memory: no chunk is checked or allocated, and the field
    // mask stays as given, so fields left out of it keep the bytes already there.
    if (pvLockedDest)
    {
        kTarget.m_pucBase = static_cast<uint8_t*>(pvLockedDest);
        kTarget.m_pkChunk = pkChunk;
        return true;
    }
    // The given chunk is kept only if the caller allows reuse and its buffer has the same FVF and
    // enough room. For 100 vertices of stride 32, both the buffer and the chunk's own range must
    // hold 3200 bytes.
    if (!bReusable || !ChunkFits(pkChunk, kLayout.m_uiFVF, uiVertices * kLayout.m_uiStride))
    {
        if (!kRecord.AllocateStreamChunk(0))
            return false;
        pkChunk = kRecord.m_ppkChunks[0];
        // The new range holds none of this geometry's earlier fields, so a partial mask would
        // leave the others undefined.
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
    // A failed unlock gives null even though the vertices were written. Without a lock of its own,
    // this returns the chunk pointer the caller passed in.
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
    // The stride grows as fields are added, so its value before each addition is that field's
    // offset. A 16-byte position with colours and textures gives colour at 16, texture at 20 and
    // stride 28; a 12-byte position gives 12, 16 and 24.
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
    // A null array below means that the field is not written. A null map means that vertex i reads
    // element i.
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
        // The single set is read without a null test, so the caller must not pass uiSets as 1 with
        // a null set; WriteVertexFields turns that case into 0. With more sets, a null one is
        // skipped and its 8 bytes stay as they are.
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

// Eight colours (128 packed bytes) as PackColors4 packs them, in 256-bit
// registers where the processor has them.
[[gnu::target("avx2")]] void PackColors8(const uint8_t* puc, uint32_t* puiOut)
{
    // Callers must have checked for AVX2 first, since the function is compiled for it whatever the
    // rest of the program targets.
    const __m256 kZero = _mm256_setzero_ps(), k255 = _mm256_set1_ps(255.0f), kSign = _mm256_set1_ps(-0.0f);
    __m256 kFarthest = kZero;
    __m256i akInts[4];
    for (uint32_t j = 0; j < 4; j++)
    {
        const __m256 kColors = _mm256_loadu_ps(reinterpret_cast<const float*>(puc + 32 * j));
        // The order of the operands matters: max returns its second one when the first is NaN, so
        // NaN becomes 0, as negative components do.
        const __m256 kProduct = _mm256_mul_ps(_mm256_max_ps(kColors, kZero), k255);
        const __m256i kInts = _mm256_cvtps_epi32(kProduct);
        // Keeps the largest distance between a product and its rounded integer, over all 32
        // components. It reaches 0.5 for an exact tie, such as 0.5 * 255 = 127.5, which the
        // conversion rounds to the even neighbour under the default rounding mode, and for a
        // product too large for an int, whose conversion gives a huge negative number.
        kFarthest =
            _mm256_max_ps(kFarthest, _mm256_andnot_ps(kSign, _mm256_sub_ps(kProduct, _mm256_cvtepi32_ps(kInts))));
        // Swaps the first and third component of each colour, so that the third ends in the lowest
        // byte. Integers 10, 20, 30, 40 become the bytes 30, 20, 10, 40, which read as the value
        // 0x280A141E.
        akInts[j] = _mm256_shuffle_epi32(kInts, _MM_SHUFFLE(3, 0, 1, 2));
    }
    // One such component sends all eight colours through PackColor, which then decides the result.
    if (_mm256_movemask_ps(_mm256_cmp_ps(kFarthest, _mm256_set1_ps(0.5f), _CMP_GE_OQ)))
    {
        for (uint32_t j = 0; j < 8; j++)
            puiOut[j] = NiD3DVertexSimd::PackColor(NiD3DVertexSimd::Load4(puc + 16 * j));
        return;
    }
    // Each 128-bit half holds colours 0, 2, 4, 6 or 1, 3, 5, 7.
    const __m256i kPacked = _mm256_packus_epi16(_mm256_packs_epi32(akInts[0], akInts[1]),
                                                _mm256_packs_epi32(akInts[2], akInts[3]));
    // The two packing steps saturate, so a component of 1.2, rounded to 306, is stored as 255.
    // They work within each 128-bit half, and the permutation then interleaves the halves to
    // restore the order 0 to 7.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(puiOut),
                        _mm256_permutevar8x32_epi32(kPacked, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// Vertices whose every byte this loop writes, positions first: each field
// is moved with one 16-byte load and store in ascending order, so the bytes
// a store writes past its field are written again by the next field (or the
// next vertex's position) right after. The last vertex, whose loads and
// stores would reach past the arrays and the stream, is left to the caller.
// Colours are rounded four vertices at a time. Returns the vertices done.
template <bool NORMALS, bool COLORS>
uint32_t WriteWholeVertices(const VertexSources& k, uint32_t uiStride, uint32_t uiVertices, uint8_t* pucBase)
{
    if (uiVertices < 2)
        return 0;
    // Twenty vertices give 19 here: two batches of eight, then three single ones when colours are
    // written. The twentieth is the caller's.
    const uint32_t uiWide = uiVertices - 1;
    const uint8_t* pucPosition = reinterpret_cast<const uint8_t*>(k.pkPositions);
    const uint8_t* pucNormal = reinterpret_cast<const uint8_t*>(k.pkNormals);
    const uint8_t* pucColor = reinterpret_cast<const uint8_t*>(k.pkColors);
    const uint8_t* pucTexture = reinterpret_cast<const uint8_t*>(k.apkSets[0]);
    uint8_t* p = pucBase;
    // These offsets are fixed at compile time, so they hold only for layouts that
    // WritesWholeVertices has accepted.
    constexpr uint32_t COLOR = NORMALS ? 24 : 12;
    constexpr uint32_t TEXTURE = COLOR + (COLORS ? 4 : 0);
    auto Write = [&](__m128i kColor) {
        // The order of the stores must stay ascending. With normals and colours the stride is 36:
        // the position store covers bytes 0 to 15, the normal store 12 to 27 and the last store 24
        // to 39, whose final four bytes fall into the next vertex's position and are overwritten
        // there.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(pucPosition)));
        if (NORMALS)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(pucNormal)));
        const __m128i kTexture = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pucTexture));
        // Colour and texture coordinates share one store: the colour fills the low four bytes, and
        // the coordinates are shifted up by four to follow it. Without colours, an exact 8-byte
        // store ends the vertex.
        if (COLORS)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + COLOR), _mm_or_si128(kColor, _mm_slli_si128(kTexture, 4)));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + TEXTURE), kTexture);
        pucPosition += 12;
        // Without normals the pointer is null and must not move.
        pucNormal += NORMALS ? 12 : 0;
        pucTexture += 8;
        p += uiStride;
    };
    uint32_t i = 0;
    if (COLORS)
    {
        // The processor is asked once, on the first call of each instantiation with colours; both
        // branches fill the same eight packed values.
        static const bool s_bWide = __builtin_cpu_supports("avx2");
        for (; i + 8 <= uiWide; i += 8, pucColor += 128)
        {
            alignas(32) uint32_t auiColors[8];
            if (s_bWide)
                PackColors8(pucColor, auiColors);
            else
            {
                _mm_store_si128(reinterpret_cast<__m128i*>(auiColors), NiD3DVertexSimd::PackColors4(pucColor));
                _mm_store_si128(reinterpret_cast<__m128i*>(auiColors + 4), NiD3DVertexSimd::PackColors4(pucColor + 64));
            }
            for (uint32_t j = 0; j < 8; j++)
                Write(_mm_cvtsi32_si128(int32_t(auiColors[j])));
        }
        // Fewer than eight colours are left before the last vertex, so they are packed singly to
        // avoid reading past the array.
        for (; i < uiWide; i++, pucColor += 16)
            Write(_mm_cvtsi32_si128(int32_t(NiD3DVertexSimd::PackColor(NiD3DVertexSimd::Load4(pucColor)))));
    }
    else
    {
        for (; i < uiWide; i++)
            Write(_mm_setzero_si128());
    }
    return uiWide;
}

// Whether WriteWholeVertices may write these fields: positions, then the
// normals and colours that are written, then one texture set, and nothing
// else in the layout.
bool WritesWholeVertices(const VertexSources& k, const Layout& kLayout)
{
    // A map rules this path out, because the wide loop walks its sources in sequence. A missing
    // position array does too, because nothing would then repair the bytes that spill into the
    // next vertex.
    if (k.pusMap || !k.pkPositions || k.uiSets != 1 || !k.apkSets[0] || kLayout.m_uiTextureSets != 1)
        return false;
    uint32_t uiOffset = 12;
    // A field that the layout has but this pass does not write must make the test fail, or the
    // wide stores would destroy its old bytes. If normals lie at 12 but are not written, uiOffset
    // stays 12 while the colour or texture offset is at least 24, and the comparison rejects the
    // layout.
    if (k.pkNormals)
    {
        if (kLayout.m_uiNormalOffset != uiOffset)
            return false;
        uiOffset += 12;
    }
    if (k.pkColors)
    {
        if (kLayout.m_uiColorOffset != uiOffset)
            return false;
        uiOffset += 4;
    }
    return kLayout.m_uiTextureOffset == uiOffset && kLayout.m_uiStride == uiOffset + 8;
}

template <bool MAP>
void WriteVertexLoop(const VertexSources& k, const Layout& kLayout, uint32_t uiVertices, uint8_t* pucBase)
{
    using Loop = void (*)(const VertexSources&, const Layout&, uint32_t, uint8_t*);
    // The order of the entries must match uiIndex: 4 for positions, 2 for normals, 1 for colours.
    // Positions with colours give 5, the entry <MAP, true, false, true>.
    static const Loop s_apfnLoops[8] = {
        WriteVertexLoop<MAP, false, false, false>, WriteVertexLoop<MAP, false, false, true>,
        WriteVertexLoop<MAP, false, true, false>,  WriteVertexLoop<MAP, false, true, true>,
        WriteVertexLoop<MAP, true, false, false>,  WriteVertexLoop<MAP, true, false, true>,
        WriteVertexLoop<MAP, true, true, false>,   WriteVertexLoop<MAP, true, true, true>,
    };
    using WholeLoop = uint32_t (*)(const VertexSources&, uint32_t, uint32_t, uint8_t*);
    static const WholeLoop s_apfnWholeLoops[4] = {
        WriteWholeVertices<false, false>, WriteWholeVertices<false, true>,
        WriteWholeVertices<true, false>, WriteWholeVertices<true, true>};
    const uint32_t uiIndex = (k.pkPositions ? 4 : 0) | (k.pkNormals ? 2 : 0) | (k.pkColors ? 1 : 0);
    uint32_t uiDone = 0;
    // The wide loops always write positions, so only the two low bits select one: 5 & 3 = 1 picks
    // colours without normals.
    if (!MAP && WritesWholeVertices(k, kLayout))
        uiDone = s_apfnWholeLoops[uiIndex & 3](k, kLayout.m_uiStride, uiVertices, pucBase);
    // Reached with 0 when the layout does not qualify or when there is only one vertex.
    if (uiDone == 0)
    {
        s_apfnLoops[uiIndex](k, kLayout, uiVertices, pucBase);
        return;
    }
    // The rest (the last vertex) with exact moves, as a slice of the sources.
    VertexSources kRest = k;
    // Advancing the arrays is valid because this path has no map. The exact loop must run after
    // the wide one, whose last stores may have spilled into the vertex written here.
    kRest.pkPositions += uiDone;
    if (kRest.pkNormals)
        kRest.pkNormals += uiDone;
    if (kRest.pkColors)
        kRest.pkColors += uiDone;
    kRest.apkSets[0] += uiDone;
    s_apfnLoops[uiIndex](kRest, kLayout, uiVertices - uiDone, pucBase + size_t(uiDone) * kLayout.m_uiStride);
}

// Positions (unless skinned), normals, colours and texture sets in one pass
// over the vertices, shared by the geometry and partition packers.
void WriteVertexFields(const NiGeometryData& kData, const Layout& kLayout, const uint16_t* pusMap,
                       uint32_t uiVertices, uint32_t uiFields, bool bPositions, uint8_t* pucBase)
{
    VertexSources k;
    k.pusMap = pusMap;
    // kLayout must come from the same data: a present array is written at the layout's offset, and
    // the offset of a field the layout lacks is 0, on top of the position.
    k.pkPositions = bPositions && (uiFields & FIELD_POSITIONS) ? kData.GetVertices() : nullptr;
    k.pkNormals = (uiFields & FIELD_NORMALS) ? kData.GetNormals() : nullptr;
    k.pkColors = (uiFields & FIELD_COLORS) ? kData.GetColors() : nullptr;
    // Stops at the smaller of the layout's slots and the data's sets. Data without sets leave
    // uiSets at 0, so the one slot the layout still reserves for them is not written.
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
    // A nonzero bone count reserves three float weights, 12 bytes after the position, whether the
    // partition uses one bone or four. What follows therefore starts at 24 instead of 12.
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
    // Fields are placed in the order an FVF code prescribes: position, weights, normal, colour,
    // texture sets. Without bones, data with normals, colours and two sets get offsets 12, 24 and
    // 28 and stride 44; with bones these become 24, 36, 40 and 56.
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
        // The number of sets is a count stored in a bit field of the FVF code, not one flag per
        // set.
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
    // Zero bones even with a skin instance, because the skinning is done here on the processor and
    // the stream holds finished positions without weights.
    const Layout kLayout = ComputeFVFLayout(kData, 0, uiTextureStages);
    // Data that the dynamic group has marked mutable get a new range on each pack, unless the
    // caller supplies the destination.
    const bool bReusable = kData.GetConsistency() != NiGeometryData::CONSISTENCY_MUTABLE;
    Target kTarget;
    if (!BeginPacking(kCache, *pkRecord, uiVertices, kLayout, bReusable, pkChunk, pvLockedDest, uiFields, kTarget))
        return nullptr;
    if (pkSkin)
    {
        if ((uiFields & FIELD_POSITIONS) && kData.GetVertices())
        {
            // Skinned normals are written together with the positions, straight into the
            // interleaved stream, which is why the stride is passed along.
            Point3* pkNormals = kData.GetNormals()
                                    ? reinterpret_cast<Point3*>(kTarget.m_pucBase + kLayout.m_uiNormalOffset)
                                    : nullptr;
            pkSkin->ComputeSkinnedVertices(kData.GetVertices(), kData.GetNormals(), uint16_t(uiVertices),
                                           reinterpret_cast<Point3*>(kTarget.m_pucBase), pkNormals, nullptr, nullptr,
                                           kLayout.m_uiStride);
        }
        // Otherwise WriteVertexFields would copy the unskinned normals over the skinned ones; its
        // bPositions argument below does the same for the positions.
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
    // The stream belongs to the partition's own record; the geometry's renderer data are not used
    // here.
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
        // Weights are already stored in partition order, uiBones floats per vertex, so they are
        // read by i and not through the map. Four bones copy 12 of each 16 source bytes, two bones
        // copy 4 of each 8. They are refreshed under the positions bit.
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
    // Positions are tested first, so a call without them leaves the record and its chunk alone.
    if (!pkPositions || !BeginScreenPacking(kCache, kRecord, uiVertices, GpuFVF::XYZRHW, 16, pkColors, pkTextures,
                                            pkChunk, uiFields, kLayout, kTarget))
        return nullptr;
    uint8_t* pucBase = kTarget.m_pucBase;
    if (uiFields & FIELD_POSITIONS)
    {
        for (uint32_t i = 0; i < uiVertices; i++)
        {
            // XYZRHW vertices skip the transform, so x and y are already pixels; depth is 0 and
            // the reciprocal w is 1.
            const float afXYZW[4] = {pkPositions[i].x, pkPositions[i].y, 0.0f, 1.0f};
            memcpy(pucBase + size_t(i) * kLayout.m_uiStride, afXYZW, 16);
        }
    }
    if ((uiFields & FIELD_COLORS) && pkColors)
        WriteColors(pkColors, nullptr, uiVertices, pucBase + kLayout.m_uiColorOffset, kLayout.m_uiStride);
    // The mask constants do not fit their names here: this function takes the normals bit for
    // texture coordinates.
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
            // Scaling x and y by the same s that becomes z means that a later division by z gives
            // back the given x and y while s is not 0. With fA = 1 and fB = 0.5, the position (2,
            // 4, 2) has s = 2 and becomes (4, 8, 2).
            const float fS = fA + fB * pkPositions[i].z;
            const float afXYZ[3] = {pkPositions[i].x * fS, pkPositions[i].y * fS, fS};
            memcpy(pucBase + size_t(i) * kLayout.m_uiStride, afXYZ, 12);
        }
    }
    // The two bits are exchanged compared with PackScreenVertices: the normals bit selects colours
    // here and the colours bit selects texture coordinates, so a mask cannot be carried from one
    // function to the other.
    if ((uiFields & FIELD_NORMALS) && pkColors)
        WriteColors(pkColors, nullptr, uiVertices, pucBase + kLayout.m_uiColorOffset, kLayout.m_uiStride);
    if ((uiFields & FIELD_COLORS) && pkTextures)
        CopyStridedRows(pkTextures, pucBase + kLayout.m_uiTextureOffset, 8, uiVertices, kLayout.m_uiStride);
    return FinishPacking(kCache, kTarget);
}
}
