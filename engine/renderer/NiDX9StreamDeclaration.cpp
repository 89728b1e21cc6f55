#include "engine/renderer/NiDX9StreamDeclaration.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <iterator>
#include <utility>

#include "engine/renderer/NiD3DConversionJob.h"
#include "engine/renderer/NiD3DPartitionArrays.h"
#include "engine/renderer/NiD3DVertexConverters.h"
#include "engine/renderer/NiD3DVertexSimd.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9BufferChunk.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9VertexHost.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiSkinInstance.h"
#include "platform/gpu/GpuDevice.h"

using namespace NiD3DSourceFormat;
using NiD3DJobAccess::SourceElement;
using NiD3DJobAccess::DestElement;
using NiD3DJobAccess::Load;

namespace
{
// Truncated toward zero; beyond the 32-bit range (and NaN) saturated so that
// the conversion stays defined.
int32_t TruncateFloat(float fValue)
{
    if (!(fValue == fValue))
        return 0;
    if (fValue >= 2147483648.0f)
        return INT32_MAX;
    if (fValue <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(fValue);
}

// Component c as an integer: floats truncated, the rest as stored (bytes
// and 16-bit values zero-extended as their kind says).
uint32_t IntegerComponent(const uint8_t* p, Kind eKind, uint32_t c)
{
    switch (eKind)
    {
    case KIND_FLOAT: return uint32_t(TruncateFloat(Load<float>(p + 4 * c)));
    case KIND_INT32:
    case KIND_UINT32: return Load<uint32_t>(p + 4 * c);
    case KIND_INT16: return uint32_t(int32_t(Load<int16_t>(p + 2 * c)));
    case KIND_UINT16: return Load<uint16_t>(p + 2 * c);
    default: return p[c];
    }
}

int16_t UnitToShort(float fValue)
{
    // Half away from zero on the exact double product.
    const double dScaled = double(fValue) * 32767.0;
    if (!(dScaled == dScaled))
        return 0;
    if (dScaled >= 32766.5)
        return 32767;
    if (dScaled <= -32766.5)
        return -32767;
    return int16_t(int32_t(dScaled + (dScaled < 0 ? -0.5 : 0.5)));
}

// Where software skinning keeps an entry's destination (-1: not skinned).
int SkinnedSlot(int32_t iParameter)
{
    switch (iParameter)
    {
    case NiD3DStreamDeclaration::PARAM_POSITION: return 0;
    case NiD3DStreamDeclaration::PARAM_NORMAL: return 1;
    case NiD3DStreamDeclaration::PARAM_BINORMAL: return 2;
    case NiD3DStreamDeclaration::PARAM_TANGENT: return 3;
    default: return -1;
    }
}

// The converters of one stream, run block by block: each block of vertices
// is small enough to stay in the first-level cache while every entry is
// written into it, so the stream is written front to back once.
struct PreparedJob
{
    NiD3DVertexConverter pfnConvert = nullptr;
    NiD3DConversionJob kJob;
};
constexpr uint32_t JOB_BATCH = 16;
constexpr uint32_t BLOCK_BYTES = 8192;

// A packed 12-byte copy followed, in the same run, by a job writing the
// next four bytes or more of each vertex may overwrite those bytes with one
// wide move per vertex: that job writes them again.
void WidenCopies(PreparedJob* pkJobs, uint32_t uiJobs)
{
    for (uint32_t j = 0; j + 1 < uiJobs; j++)
    {
        const NiD3DConversionJob& kJob = pkJobs[j].kJob;
        const NiD3DConversionJob& kNext = pkJobs[j + 1].kJob;
        if (pkJobs[j].pfnConvert == NiD3DVertexConverters::Copy && kJob.m_pvSource && !kJob.m_pusIndexMap &&
            kJob.m_uiDestSize == 12 && kJob.m_uiSourceStride == 12 &&
            pkJobs[j + 1].pfnConvert != NiD3DVertexConverters::WriteNothing && kNext.m_uiDestSize >= 4 &&
            kNext.m_pvDest == static_cast<uint8_t*>(kJob.m_pvDest) + 12)
            pkJobs[j].pfnConvert = NiD3DVertexConverters::CopyOverwritingAfter;
    }
}

uint32_t RunFused(const PreparedJob* pkJobs, uint32_t uiJobs, uint32_t uiVertices, uint32_t uiStride);

void RunJobs(PreparedJob* pkJobs, uint32_t uiJobs, uint32_t uiVertices, uint32_t uiStride)
{
    WidenCopies(pkJobs, uiJobs);
    if (uiJobs <= 1)
    {
        if (uiJobs)
            pkJobs[0].pfnConvert(pkJobs[0].kJob);
        return;
    }
    uint32_t uiBlock = uiStride ? (BLOCK_BYTES / uiStride) & ~15u : uiVertices;
    if (uiBlock < 16)
        uiBlock = 16;
    for (uint32_t uiFirst = RunFused(pkJobs, uiJobs, uiVertices, uiStride); uiFirst < uiVertices; uiFirst += uiBlock)
    {
        const uint32_t uiCount = uiVertices - uiFirst < uiBlock ? uiVertices - uiFirst : uiBlock;
        for (uint32_t j = 0; j < uiJobs; j++)
            pkJobs[j].pfnConvert(NiD3DJobAccess::Slice(pkJobs[j].kJob, uiFirst, uiCount));
    }
}

struct UsageOfParameter
{
    uint8_t ucUsage;
    uint8_t ucIndex;
};
const UsageOfParameter s_akUsageOfParameter[15] = {
    {GpuDeclUsage::POSITION, 0}, {GpuDeclUsage::BLENDWEIGHT, 0}, {GpuDeclUsage::BLENDINDICES, 0},
    {GpuDeclUsage::NORMAL, 0},   {GpuDeclUsage::COLOR, 0},       {GpuDeclUsage::TEXCOORD, 0},
    {GpuDeclUsage::TEXCOORD, 1}, {GpuDeclUsage::TEXCOORD, 2},    {GpuDeclUsage::TEXCOORD, 3},
    {GpuDeclUsage::TEXCOORD, 4}, {GpuDeclUsage::TEXCOORD, 5},    {GpuDeclUsage::TEXCOORD, 6},
    {GpuDeclUsage::TEXCOORD, 7}, {GpuDeclUsage::TANGENT, 0},     {GpuDeclUsage::BINORMAL, 0},
};

// The field-mask bit an entry needs to be written (0: always written).
uint32_t FieldOfParameter(int32_t iParameter)
{
    switch (iParameter)
    {
    case NiD3DStreamDeclaration::PARAM_POSITION: return 0x1;
    case NiD3DStreamDeclaration::PARAM_NORMAL:
    case NiD3DStreamDeclaration::PARAM_TANGENT:
    case NiD3DStreamDeclaration::PARAM_BINORMAL: return 0x2;
    case NiD3DStreamDeclaration::PARAM_COLOR: return 0x4;
    default:
        return iParameter >= NiD3DStreamDeclaration::PARAM_TEXCOORD0 &&
                       iParameter <= NiD3DStreamDeclaration::PARAM_TEXCOORD7
                   ? 0x8
                   : 0;
    }
}
}

uint32_t NiDX9StreamDeclaration::ConvertToShort(const NiD3DConversionJob& kJob)
{
    const uint32_t uiShorts = kJob.m_usDestType == GpuDeclType::SHORT2 ? 2 : 4;
    uint32_t uiCount = kJob.m_pvSource ? ComponentsOf(kJob.m_usSourceFormat) : 0;
    if (uiCount > uiShorts)
        uiCount = uiShorts;
    const Kind eKind = KindOf(kJob.m_usSourceFormat);
    for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
    {
        uint16_t ausOut[4] = {};
        if (uiCount)
        {
            const uint8_t* pSource = SourceElement(kJob, i);
            for (uint32_t c = 0; c < uiCount; c++)
                ausOut[c] = uint16_t(IntegerComponent(pSource, eKind, c));
        }
        memcpy(DestElement(kJob, i), ausOut, 2 * uiShorts);
    }
    return 2 * uiShorts * kJob.m_usVertexCount;
}

uint32_t NiDX9StreamDeclaration::ConvertToUByte4(const NiD3DConversionJob& kJob)
{
    uint32_t uiCount = kJob.m_pvSource ? ComponentsOf(kJob.m_usSourceFormat) : 0;
    const Kind eKind = KindOf(kJob.m_usSourceFormat);
    for (uint32_t i = 0; i < kJob.m_usVertexCount; i++)
    {
        uint8_t aucOut[4] = {};
        if (uiCount)
        {
            const uint8_t* pSource = SourceElement(kJob, i);
            for (uint32_t c = 0; c < uiCount; c++)
                aucOut[c] = uint8_t(IntegerComponent(pSource, eKind, c));
        }
        memcpy(DestElement(kJob, i), aucOut, 4);
    }
    return 4u * kJob.m_usVertexCount;
}

namespace
{
// One vertex: x, y, z of the unit vector and the handedness of (before,
// this, after) in the three arrays uDistance bytes apart.
void PackTangent(const uint8_t* pSource, size_t uDistance, uint8_t* pDest)
{
    int16_t asOut[4] = {};
    const float fX = Load<float>(pSource), fY = Load<float>(pSource + 4), fZ = Load<float>(pSource + 8);
    const float fLength = std::sqrt(fX * fX + fY * fY + fZ * fZ);
    if (fLength > 0.0f)
    {
        const float fInverse = 1.0f / fLength;
        asOut[0] = UnitToShort(fX * fInverse);
        asOut[1] = UnitToShort(fY * fInverse);
        asOut[2] = UnitToShort(fZ * fInverse);
    }
    if (uDistance)
    {
        const uint8_t* pA = pSource - uDistance;
        const uint8_t* pC = pSource + uDistance;
        const float afA[3] = {Load<float>(pA), Load<float>(pA + 4), Load<float>(pA + 8)};
        const float afC[3] = {Load<float>(pC), Load<float>(pC + 4), Load<float>(pC + 8)};
        const float fTriple = afA[0] * (fY * afC[2] - fZ * afC[1]) + afA[1] * (fZ * afC[0] - fX * afC[2]) +
                              afA[2] * (fX * afC[1] - fY * afC[0]);
        asOut[3] = int16_t(fTriple > 0.0f ? 32767 : fTriple < 0.0f ? -32767 : 0);
    }
    memcpy(pDest, asOut, 8);
}

// The x, y and z vectors of four source vectors.
struct Vectors4
{
    __m128 kX, kY, kZ;
};

[[gnu::always_inline]] inline Vectors4 Gather(const uint8_t* const apuc[4])
{
    __m128 k0 = NiD3DVertexSimd::Load3(apuc[0], 0.0f), k1 = NiD3DVertexSimd::Load3(apuc[1], 0.0f);
    __m128 k2 = NiD3DVertexSimd::Load3(apuc[2], 0.0f), k3 = NiD3DVertexSimd::Load3(apuc[3], 0.0f);
    _MM_TRANSPOSE4_PS(k0, k1, k2, k3);
    return {k0, k1, k2};
}

// The low and the high eight bytes to two unaligned places.
[[gnu::always_inline]] inline void StorePair(__m128i k, uint8_t* pLow, uint8_t* pHigh)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pLow), k);
    _mm_storeh_pi(reinterpret_cast<__m64*>(pHigh), _mm_castsi128_ps(k));
}

// The x, y, z and w shorts of four vertices (each in a 32-bit lane), one
// vertex every uiStride bytes.
[[gnu::always_inline]] inline void StoreShorts4(__m128i kXi, __m128i kYi, __m128i kZi, __m128i kWi, uint8_t* pDest,
                                                uint32_t uiStride)
{
    // Saturated to [-32768, 32767], then -32768 raised to -32767.
    const __m128i kMin = _mm_set1_epi16(-32767);
    const __m128i kXY = _mm_max_epi16(_mm_packs_epi32(kXi, kYi), kMin), kZW = _mm_max_epi16(_mm_packs_epi32(kZi, kWi), kMin);
    const __m128i kXZ = _mm_unpacklo_epi16(kXY, kZW), kYW = _mm_unpackhi_epi16(kXY, kZW);
    const __m128i k01 = _mm_unpacklo_epi16(kXZ, kYW), k23 = _mm_unpackhi_epi16(kXZ, kYW);
    StorePair(k01, pDest, pDest + uiStride);
    StorePair(k23, pDest + 2 * size_t(uiStride), pDest + 3 * size_t(uiStride));
}

// Rounded shorts of 32767ths of four unit components (NaN cleared), each
// in a 32-bit lane: rounded in float, and exactly where a float product
// falls on a half.
[[gnu::always_inline]] inline __m128i UnitShorts4(__m128 kUnit)
{
    __m128i kInts;
    if (NiD3DVertexSimd::NearestShorts(kUnit, kInts))
        return NiD3DVertexSimd::UnitsToShorts(kUnit);
    return kInts;
}

// The same operations as PackTangent, on four vertices at once.
template <bool HANDED>
[[gnu::always_inline]] inline void PackTangents4(const Vectors4& kV, const Vectors4& kA, const Vectors4& kC,
                                                 uint8_t* pDest, uint32_t uiStride)
{
    const __m128 kLength = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(kV.kX, kV.kX), _mm_mul_ps(kV.kY, kV.kY)), _mm_mul_ps(kV.kZ, kV.kZ)));
    const __m128 kInverse = _mm_div_ps(_mm_set1_ps(1.0f), kLength);
    const __m128 kLong = _mm_cmpgt_ps(kLength, _mm_setzero_ps());
    auto Unit = [&](__m128 k) {
        const __m128 kScaled = _mm_mul_ps(k, kInverse);
        // Zero for a zero length and for NaN, as the scalar rounding gives.
        return UnitShorts4(_mm_and_ps(kScaled, _mm_and_ps(kLong, _mm_cmpord_ps(kScaled, kScaled))));
    };
    const __m128i kXi = Unit(kV.kX), kYi = Unit(kV.kY), kZi = Unit(kV.kZ);
    __m128i kWi = _mm_setzero_si128();
    if (HANDED)
    {
        const __m128 kTriple = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(kA.kX, _mm_sub_ps(_mm_mul_ps(kV.kY, kC.kZ), _mm_mul_ps(kV.kZ, kC.kY))),
                       _mm_mul_ps(kA.kY, _mm_sub_ps(_mm_mul_ps(kV.kZ, kC.kX), _mm_mul_ps(kV.kX, kC.kZ)))),
            _mm_mul_ps(kA.kZ, _mm_sub_ps(_mm_mul_ps(kV.kX, kC.kY), _mm_mul_ps(kV.kY, kC.kX))));
        const __m128i kPositive = _mm_castps_si128(_mm_cmpgt_ps(kTriple, _mm_setzero_ps()));
        const __m128i kNegative = _mm_castps_si128(_mm_cmplt_ps(kTriple, _mm_setzero_ps()));
        kWi = _mm_or_si128(_mm_and_si128(kPositive, _mm_set1_epi32(32767)),
                           _mm_and_si128(kNegative, _mm_set1_epi32(-32767)));
    }
    StoreShorts4(kXi, kYi, kZi, kWi, pDest, uiStride);
}

// Both halves of eight floats as rounded shorts of 32767ths.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline void Shorts8(__m256 kValues, __m128i& kLow, __m128i& kHigh)
{
    const __m256d kScale = _mm256_set1_pd(32767.0), kHalf = _mm256_set1_pd(0.5), kSign = _mm256_set1_pd(-0.0);
    const __m256d kMin = _mm256_set1_pd(-32767.0);
    __m256d kLo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(kValues)), kScale);
    __m256d kHi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(kValues, 1)), kScale);
    kLo = _mm256_add_pd(kLo, _mm256_or_pd(_mm256_and_pd(kLo, kSign), kHalf));
    kHi = _mm256_add_pd(kHi, _mm256_or_pd(_mm256_and_pd(kHi, kSign), kHalf));
    kLo = _mm256_max_pd(_mm256_min_pd(kLo, kScale), kMin);
    kHi = _mm256_max_pd(_mm256_min_pd(kHi, kScale), kMin);
    kLow = _mm256_cvttpd_epi32(kLo);
    kHigh = _mm256_cvttpd_epi32(kHi);
}

// Eight unit components (NaN cleared) as rounded shorts of 32767ths in
// 32-bit lanes, as UnitShorts4 rounds them.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256i UnitShorts8(__m256 kUnit)
{
    const __m256 kProduct = _mm256_mul_ps(kUnit, _mm256_set1_ps(32767.0f));
    const __m256i kInts = _mm256_cvtps_epi32(kProduct);
    const __m256 kOff =
        _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(kProduct, _mm256_cvtepi32_ps(kInts)));
    if (!_mm256_movemask_ps(_mm256_cmp_ps(kOff, _mm256_set1_ps(0.5f), _CMP_GE_OQ)))
        return kInts;
    __m128i kLow, kHigh;
    Shorts8(kUnit, kLow, kHigh);
    return _mm256_set_m128i(kHigh, kLow);
}

// A component times the inverse length, rounded; zero for a zero length
// and for NaN, as the scalar rounding gives.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256i ScaledShorts8(__m256 kComponent, __m256 kInverse,
                                                                           __m256 kLong)
{
    const __m256 kScaled = _mm256_mul_ps(kComponent, kInverse);
    const __m256 kKeep = _mm256_and_ps(kLong, _mm256_cmp_ps(kScaled, kScaled, _CMP_ORD_Q));
    return UnitShorts8(_mm256_and_ps(kScaled, kKeep));
}

// The x, y, z and w shorts of eight vertices (32-bit lanes), one vertex
// every uiStride bytes.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline void VertexShorts8(__m256i kX, __m256i kY, __m256i kZ, __m256i kW,
                                                                           __m256i& k0145, __m256i& k2367)
{
    // Saturated to [-32768, 32767], then -32768 raised to -32767; each
    // 128-bit half holds four vertices: 0, 1, 4, 5 in one register, 2, 3, 6,
    // 7 in the other.
    const __m256i kMin = _mm256_set1_epi16(-32767);
    const __m256i kXY = _mm256_max_epi16(_mm256_packs_epi32(kX, kY), kMin);
    const __m256i kZW = _mm256_max_epi16(_mm256_packs_epi32(kZ, kW), kMin);
    const __m256i kXZ = _mm256_unpacklo_epi16(kXY, kZW), kYW = _mm256_unpackhi_epi16(kXY, kZW);
    k0145 = _mm256_unpacklo_epi16(kXZ, kYW);
    k2367 = _mm256_unpackhi_epi16(kXZ, kYW);
}

[[gnu::target("avx2")]] [[gnu::always_inline]] inline void StoreShorts8(__m256i k0145, __m256i k2367, uint8_t* pDest,
                                                                          size_t uStride)
{
    StorePair(_mm256_castsi256_si128(k0145), pDest, pDest + uStride);
    StorePair(_mm256_castsi256_si128(k2367), pDest + 2 * uStride, pDest + 3 * uStride);
    StorePair(_mm256_extracti128_si256(k0145, 1), pDest + 4 * uStride, pDest + 5 * uStride);
    StorePair(_mm256_extracti128_si256(k2367, 1), pDest + 6 * uStride, pDest + 7 * uStride);
}

// Eight packed x, y, z triples (96 bytes) as the vectors of their x, y and
// z: the four-triple transpose on both 128-bit halves at once.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline void Transpose8(const uint8_t* puc, __m256& kX, __m256& kY,
                                                                        __m256& kZ)
{
    const float* pf = reinterpret_cast<const float*>(puc);
    const __m256 kA = _mm256_loadu_ps(pf), kB = _mm256_loadu_ps(pf + 8), kC = _mm256_loadu_ps(pf + 16);
    const __m256 k0 = _mm256_blend_ps(kA, kB, 0xF0);              // triples 0-3 and 4-7: first 16 bytes
    const __m256 k1 = _mm256_permute2f128_ps(kA, kC, 0x21);       // second 16 bytes
    const __m256 k2 = _mm256_blend_ps(kB, kC, 0xF0);              // last 16 bytes
    const __m256 kXY23 = _mm256_shuffle_ps(k1, k2, _MM_SHUFFLE(2, 1, 3, 2));
    const __m256 kYZ01 = _mm256_shuffle_ps(k0, k1, _MM_SHUFFLE(1, 0, 2, 1));
    kX = _mm256_shuffle_ps(k0, kXY23, _MM_SHUFFLE(2, 0, 3, 0));
    kY = _mm256_shuffle_ps(kYZ01, kXY23, _MM_SHUFFLE(3, 1, 2, 0));
    kZ = _mm256_shuffle_ps(kYZ01, k2, _MM_SHUFFLE(3, 0, 3, 1));
}

// A component times the inverse length and 32767, rounded in float, and
// the size of its distance from that integer as the bits of a float.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256i NearestShorts8(__m256 kComponent, __m256 kInverse,
                                                                            __m256i& kOff)
{
    const __m256 kProduct = _mm256_mul_ps(_mm256_mul_ps(kComponent, kInverse), _mm256_set1_ps(32767.0f));
    const __m256i kInts = _mm256_cvtps_epi32(kProduct);
    kOff = _mm256_castps_si256(
        _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(kProduct, _mm256_cvtepi32_ps(kInts))));
    return kInts;
}

// The lengths of eight packed triples, as PackTangent takes them.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256 Lengths8(__m256 kX, __m256 kY, __m256 kZ)
{
    return _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kX, kX), _mm256_mul_ps(kY, kY)),
                                        _mm256_mul_ps(kZ, kZ)));
}

// The first half of the operations of PackTangent on eight packed triples:
// the triples as x, y and z vectors, and their inverse lengths. Callers take
// it a group ahead so that the square root and the division overlap the
// rest; nothing computed from the inverse may be kept across a group, as a
// value kept there goes to the stack and a store cannot retire before the
// division is done.
struct Measured8
{
    __m256 kX, kY, kZ, kInverse;
};

[[gnu::target("avx2")]] [[gnu::always_inline]] inline Measured8 Measure8(const uint8_t* pSource)
{
    Measured8 k;
    Transpose8(pSource, k.kX, k.kY, k.kZ);
    k.kInverse = _mm256_div_ps(_mm256_set1_ps(1.0f), Lengths8(k.kX, k.kY, k.kZ));
    return k;
}

// The w shorts of eight tangents: the sign of the triple product with the
// vectors uDistance bytes before and after, as PackTangent takes it.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline __m256i Handedness8(__m256 kX, __m256 kY, __m256 kZ,
                                                                         const uint8_t* pSource, size_t uDistance)
{
    const __m256 kZero = _mm256_setzero_ps();
    __m256 kAX, kAY, kAZ, kCX, kCY, kCZ;
    Transpose8(pSource - uDistance, kAX, kAY, kAZ);
    Transpose8(pSource + uDistance, kCX, kCY, kCZ);
    const __m256 kTriple = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(kAX, _mm256_sub_ps(_mm256_mul_ps(kY, kCZ), _mm256_mul_ps(kZ, kCY))),
                      _mm256_mul_ps(kAY, _mm256_sub_ps(_mm256_mul_ps(kZ, kCX), _mm256_mul_ps(kX, kCZ)))),
        _mm256_mul_ps(kAZ, _mm256_sub_ps(_mm256_mul_ps(kX, kCY), _mm256_mul_ps(kY, kCX))));
    const __m256i kPositive = _mm256_castps_si256(_mm256_cmp_ps(kTriple, kZero, _CMP_GT_OQ));
    const __m256i kNegative = _mm256_castps_si256(_mm256_cmp_ps(kTriple, kZero, _CMP_LT_OQ));
    return _mm256_or_si256(_mm256_and_si256(kPositive, _mm256_set1_epi32(32767)),
                           _mm256_and_si256(kNegative, _mm256_set1_epi32(-32767)));
}

// The second half, to the eight SHORT4N values in the float rounding.
// Returns whether that rounding may differ from PackTangent's, which is
// when a component lies on a half of the grid or is not a finite product
// (NaN or infinite from a zero, tiny or unordered length, and products
// beyond the conversion's range): taken as float bits, a distance of 0.5
// or more, infinity and NaN all compare above the bits of the largest
// distance below 0.5. Such a group is written again by ExactTangents8.
template <bool HANDED>
[[gnu::target("avx2")]] [[gnu::always_inline]] inline bool Tangents8(const Measured8& kMeasured, const uint8_t* pSource,
                                                                       size_t uDistance, __m256i& k0145,
                                                                       __m256i& k2367)
{
    const __m256 kX = kMeasured.kX, kY = kMeasured.kY, kZ = kMeasured.kZ, kInverse = kMeasured.kInverse;
    __m256i kOffX, kOffY, kOffZ;
    const __m256i kXi = NearestShorts8(kX, kInverse, kOffX), kYi = NearestShorts8(kY, kInverse, kOffY);
    const __m256i kZi = NearestShorts8(kZ, kInverse, kOffZ);
    const __m256i kFarthest = _mm256_max_epi32(_mm256_max_epi32(kOffX, kOffY), kOffZ);
    const __m256i kW = HANDED ? Handedness8(kX, kY, kZ, pSource, uDistance) : _mm256_setzero_si256();
    VertexShorts8(kXi, kYi, kZi, kW, k0145, k2367);
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(kFarthest, _mm256_set1_epi32(0x3EFFFFFF))) != 0;
}

template <bool HANDED>
[[gnu::target("avx2")]] [[gnu::always_inline]] inline bool StoreTangents8(const Measured8& kMeasured,
                                                                            const uint8_t* pSource, size_t uDistance,
                                                                            uint8_t* pDest, size_t uStride)
{
    __m256i k0145, k2367;
    const bool bRedo = Tangents8<HANDED>(kMeasured, pSource, uDistance, k0145, k2367);
    StoreShorts8(k0145, k2367, pDest, uStride);
    return bRedo;
}

// Eight tangents with every component rounded exactly, zero lengths and
// NaN cleared as the scalar rounding does; a length beyond the float range
// gives an inverse of zero and zero shorts, as there. Out of line, so that
// the loops keep their registers for the common case.
template <bool HANDED>
[[gnu::target("avx2")]] [[gnu::noinline]] void ExactTangents8(const uint8_t* pSource, size_t uDistance, uint8_t* pDest,
                                                               size_t uStride)
{
    const Measured8 k = Measure8(pSource);
    const __m256 kLong = _mm256_cmp_ps(Lengths8(k.kX, k.kY, k.kZ), _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256i kW = HANDED ? Handedness8(k.kX, k.kY, k.kZ, pSource, uDistance) : _mm256_setzero_si256();
    __m256i k0145, k2367;
    VertexShorts8(ScaledShorts8(k.kX, k.kInverse, kLong), ScaledShorts8(k.kY, k.kInverse, kLong),
                  ScaledShorts8(k.kZ, k.kInverse, kLong), kW, k0145, k2367);
    StoreShorts8(k0145, k2367, pDest, uStride);
}

// The groups of eight tangents a loop wrote in the float rounding that must
// be written again exactly, one bit each. The loop's word stays in a
// register; redoing them after the loop keeps the rare exact rounding out
// of the loop's way.
class RedoGroups
{
public:
    static constexpr uint32_t MAX_GROUPS = 65536 / 8;

    [[gnu::always_inline]] void Mark(uint32_t g, bool bRedo, uint32_t uiGroups)
    {
        m_ulWord |= uint64_t(bRedo) << (g & 63);
        if ((g & 63) == 63 || g + 1 == uiGroups)
        {
            m_aulWords[g / 64] = m_ulWord;
            m_ulWord = 0;
        }
    }

    // Each marked group of uiGroups as fnRedo(g).
    template <class Redo>
    void ForEach(uint32_t uiGroups, Redo fnRedo) const
    {
        for (uint32_t w = 0; w < (uiGroups + 63) / 64; w++)
            for (uint64_t ul = m_aulWords[w]; ul; ul &= ul - 1)
                fnRedo(64 * w + uint32_t(__builtin_ctzll(ul)));
    }

private:
    uint64_t m_ulWord = 0;
    uint64_t m_aulWords[(MAX_GROUPS + 63) / 64];
};

// Eight vertices of packed triples at a time in 256-bit registers, where
// the processor has them. The lengths of the next eight are taken before
// this eight are rounded, so that the square root and the division overlap
// the rounding instead of holding it up. Returns the vertices done.
template <bool HANDED>
[[gnu::target("avx2")]] uint32_t PackTangentEights(const NiD3DConversionJob& kJob, size_t uDistance)
{
    const uint32_t uiGroups = kJob.m_usVertexCount / 8u;
    if (uiGroups == 0)
        return 0;
    const uint8_t* const pucSource = static_cast<const uint8_t*>(kJob.m_pvSource);
    uint8_t* const pucDest = static_cast<uint8_t*>(kJob.m_pvDest);
    const size_t uStride = kJob.m_uiDestStride;
    RedoGroups kRedo;
    const uint8_t* pSource = pucSource;
    uint8_t* pDest = pucDest;
    Measured8 kNext = Measure8(pSource);
    for (uint32_t g = 0; g < uiGroups; g++, pSource += 96, pDest += 8 * uStride)
    {
        const Measured8 k = kNext;
        kNext = Measure8(pSource + (g + 1 < uiGroups ? 96 : 0));
        kRedo.Mark(g, StoreTangents8<HANDED>(k, pSource, uDistance, pDest, uStride), uiGroups);
    }
    kRedo.ForEach(uiGroups, [&](uint32_t g) {
        ExactTangents8<HANDED>(pucSource + 96 * size_t(g), uDistance, pucDest + 8 * g * uStride, uStride);
    });
    return 8 * uiGroups;
}

// A job of a run that the fused loop can write: a packed 12-byte copy moved
// 16 bytes at a time (see WidenCopies), a packed 8-byte copy, or the
// tangent packer on packed triples; and the tangent packer with the 8-byte
// copy right after it, written together in 16-byte moves.
enum FusedKind : uint8_t
{
    FUSED_WIDE12,
    FUSED_COPY8,
    FUSED_TANGENT,
    FUSED_TANGENT_COPY8,
};
struct FusedPart
{
    FusedKind eKind;
    const uint8_t* pucSource;
    uint8_t* pucDest;
    const uint8_t* pucSecond;   // the copy's source after a tangent
};

bool FusedPartOf(const PreparedJob& kPrepared, FusedPart& kPart)
{
    const NiD3DConversionJob& kJob = kPrepared.kJob;
    if (!kJob.m_pvSource || kJob.m_pusIndexMap)
        return false;
    kPart.pucSource = static_cast<const uint8_t*>(kJob.m_pvSource);
    kPart.pucDest = static_cast<uint8_t*>(kJob.m_pvDest);
    kPart.pucSecond = nullptr;
    if (kPrepared.pfnConvert == NiDX9StreamDeclaration::PackTangentShort4N)
        kPart.eKind = FUSED_TANGENT;
    else if (kPrepared.pfnConvert == NiD3DVertexConverters::CopyOverwritingAfter)
        kPart.eKind = FUSED_WIDE12;
    else if (kPrepared.pfnConvert == NiD3DVertexConverters::Copy && kJob.m_uiDestSize == 8)
        kPart.eKind = FUSED_COPY8;
    else
        return false;
    const uint32_t uiPacked = kPart.eKind == FUSED_COPY8 ? 8 : 12;
    return kJob.m_uiSourceStride == uiPacked && kJob.m_uiDistance == 0;
}

// One part of group g of eight vertices. A tangent part rounds with the
// inverse lengths taken one group before and takes those of the next
// group, so that the square root and the division overlap the rest; it
// marks the group in kRedo where the rounding must be redone.
template <FusedKind KIND>
[[gnu::target("avx2")]] [[gnu::always_inline]] inline void FusedStep(const uint8_t*& pucSource, uint8_t*& pucDest,
                                                                       const uint8_t*& pucSecond, Measured8& kNext,
                                                                       RedoGroups& kRedo, uint32_t g,
                                                                       uint32_t uiGroups, size_t uStride)
{
    if (KIND == FUSED_WIDE12)
    {
        // Vertices of the fused groups are never the job's last, so the
        // 16-byte loads stay inside the array.
        for (uint32_t v = 0; v < 8; v++)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pucDest + v * uStride),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(pucSource + 12 * v)));
        pucSource += 96;
    }
    else if (KIND == FUSED_COPY8)
    {
        for (uint32_t v = 0; v < 8; v++)
            memcpy(pucDest + v * uStride, pucSource + 8 * v, 8);
        pucSource += 64;
    }
    else
    {
        const Measured8 k = kNext;
        kNext = Measure8(pucSource + (g + 1 < uiGroups ? 96 : 0));
        bool bRedo;
        if (KIND == FUSED_TANGENT)
            bRedo = StoreTangents8<false>(k, pucSource, 0, pucDest, uStride);
        else
        {
            __m256i k0145, k2367;
            bRedo = Tangents8<false>(k, pucSource, 0, k0145, k2367);
            // The copied elements in the same order: 0, 1, 4, 5 and 2, 3, 6, 7.
            const __m128i* pk = reinterpret_cast<const __m128i*>(pucSecond);
            const __m256i kC0145 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(pk)),
                                                           _mm_loadu_si128(pk + 2), 1);
            const __m256i kC2367 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(pk + 1)),
                                                           _mm_loadu_si128(pk + 3), 1);
            const __m256i akVertex[4] = {
                _mm256_unpacklo_epi64(k0145, kC0145), _mm256_unpackhi_epi64(k0145, kC0145),
                _mm256_unpacklo_epi64(k2367, kC2367), _mm256_unpackhi_epi64(k2367, kC2367)};
            for (uint32_t v = 0; v < 4; v++)
            {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pucDest + v * uStride),
                                 _mm256_castsi256_si128(akVertex[v]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pucDest + (v + 4) * uStride),
                                 _mm256_extracti128_si256(akVertex[v], 1));
            }
            pucSecond += 64;
        }
        kRedo.Mark(g, bRedo, uiGroups);
        pucSource += 96;
    }
    pucDest += 8 * uStride;
}

template <FusedKind... KINDS, size_t... I>
[[gnu::target("avx2")]] [[gnu::always_inline]] inline void FusedGroup(std::index_sequence<I...>,
                                                                        const uint8_t** ppucSource,
                                                                        uint8_t** ppucDest, const uint8_t** ppucSecond,
                                                                        Measured8* pkNext, RedoGroups* pkRedo,
                                                                        uint32_t g, uint32_t uiGroups, size_t uStride)
{
    (FusedStep<KINDS>(ppucSource[I], ppucDest[I], ppucSecond[I], pkNext[I], pkRedo[I], g, uiGroups, uStride), ...);
}

// The bytes a part fills in each vertex, and the stride of a stream that
// holds a layout's parts and nothing else.
constexpr uint32_t FusedBytes(FusedKind eKind)
{
    return eKind == FUSED_WIDE12 ? 12 : eKind == FUSED_TANGENT_COPY8 ? 16 : 8;
}
template <FusedKind... KINDS>
constexpr uint32_t FUSED_STRIDE = (FusedBytes(KINDS) + ...);

// Groups of eight vertices of one layout, every part of a group in turn,
// so that the stream is written once front to back and the tangents'
// arithmetic overlaps the memory traffic of the copies. The layout and its
// packed stride are fixed at compile time: a loop that chose each part's
// work at run time spends more than the work.
template <FusedKind... KINDS>
[[gnu::target("avx2")]] void RunFusedLayout(const FusedPart* pkParts, uint32_t uiGroups)
{
    constexpr size_t uStride = FUSED_STRIDE<KINDS...>;
    constexpr uint32_t PARTS = sizeof...(KINDS);
    const uint8_t* apucSource[PARTS];
    uint8_t* apucDest[PARTS];
    const uint8_t* apucSecond[PARTS];
    Measured8 akNext[PARTS];
    constexpr bool abTangent[PARTS] = {(KINDS == FUSED_TANGENT || KINDS == FUSED_TANGENT_COPY8)...};
    for (uint32_t p = 0; p < PARTS; p++)
    {
        apucSource[p] = pkParts[p].pucSource;
        apucDest[p] = pkParts[p].pucDest;
        apucSecond[p] = pkParts[p].pucSecond;
        akNext[p] = abTangent[p] ? Measure8(apucSource[p]) : Measured8{};
    }
    RedoGroups akRedo[PARTS];
    for (uint32_t g = 0; g < uiGroups; g++)
        FusedGroup<KINDS...>(std::make_index_sequence<PARTS>(), apucSource, apucDest, apucSecond, akNext, akRedo, g,
                             uiGroups, uStride);
    for (uint32_t p = 0; p < PARTS; p++)
        if (abTangent[p])
            akRedo[p].ForEach(uiGroups, [&](uint32_t g) {
                ExactTangents8<false>(pkParts[p].pucSource + 96 * size_t(g), 0, pkParts[p].pucDest + 8 * g * uStride,
                                      uStride);
            });
}

// The layouts the fused loop knows, in streams that hold nothing else:
// position with a texture set, with one to three SHORT4N vectors (normal,
// tangent, binormal) before one or two texture sets, or alone, and with
// float normals.
struct FusedLayout
{
    uint32_t uiParts;
    FusedKind aeKinds[5];
    uint32_t uiStride;
    void (*pfnRun)(const FusedPart* pkParts, uint32_t uiGroups);
};
template <FusedKind... KINDS>
constexpr FusedLayout MakeFusedLayout()
{
    return {sizeof...(KINDS), {KINDS...}, FUSED_STRIDE<KINDS...>, RunFusedLayout<KINDS...>};
}
constexpr FusedKind W = FUSED_WIDE12, C = FUSED_COPY8, T = FUSED_TANGENT, TC = FUSED_TANGENT_COPY8;
const FusedLayout s_akFusedLayouts[] = {
    MakeFusedLayout<W, C>(),     MakeFusedLayout<W, T>(),     MakeFusedLayout<W, TC>(),
    MakeFusedLayout<W, W, C>(),  MakeFusedLayout<W, TC, C>(), MakeFusedLayout<W, T, TC>(),
    MakeFusedLayout<W, T, T, TC>(),
};

// The leading vertices of a run written by a fused loop, where the run's
// jobs form one of the known layouts and the processor has 256-bit
// registers; returns how many (a multiple of eight, never the last vertex).
// The block loop does the rest.
uint32_t RunFused(const PreparedJob* pkJobs, uint32_t uiJobs, uint32_t uiVertices, uint32_t uiStride)
{
    static const bool s_bWide = __builtin_cpu_supports("avx2");
    const uint32_t uiGroups = uiVertices ? (uiVertices - 1) / 8 : 0;
    if (!s_bWide || uiGroups == 0 || uiGroups > RedoGroups::MAX_GROUPS ||
        uiJobs > std::size(s_akFusedLayouts[0].aeKinds))
        return 0;
    FusedPart akParts[std::size(s_akFusedLayouts[0].aeKinds)];
    uint32_t uiParts = 0;
    for (uint32_t j = 0; j < uiJobs; j++)
    {
        FusedPart kPart;
        if (!FusedPartOf(pkJobs[j], kPart))
            return 0;
        FusedPart* pkLast = uiParts ? &akParts[uiParts - 1] : nullptr;
        if (pkLast && pkLast->eKind == FUSED_TANGENT && kPart.eKind == FUSED_COPY8 &&
            kPart.pucDest == pkLast->pucDest + 8)
        {
            pkLast->eKind = FUSED_TANGENT_COPY8;
            pkLast->pucSecond = kPart.pucSource;
        }
        else
            akParts[uiParts++] = kPart;
    }
    for (const FusedLayout& kLayout : s_akFusedLayouts)
    {
        if (kLayout.uiParts != uiParts || kLayout.uiStride != uiStride)
            continue;
        uint32_t p = 0;
        while (p < uiParts && kLayout.aeKinds[p] == akParts[p].eKind)
            p++;
        if (p == uiParts)
        {
            kLayout.pfnRun(akParts, uiGroups);
            return 8 * uiGroups;
        }
    }
    return 0;
}

// Groups of four vertices; packed triples are transposed in place, the rest
// gathered one vector at a time. Returns the vertices done.
template <bool HANDED>
uint32_t PackTangentGroups(const NiD3DConversionJob& kJob, size_t uDistance)
{
    const uint32_t uiGroups = kJob.m_usVertexCount / 4u;
    uint8_t* pDest = static_cast<uint8_t*>(kJob.m_pvDest);
    const uint32_t uiStride = kJob.m_uiDestStride;
    Vectors4 kV, kA{}, kC{};
    if (!kJob.m_pusIndexMap && kJob.m_uiSourceStride == 12)
    {
        const uint8_t* pSource = static_cast<const uint8_t*>(kJob.m_pvSource);
        for (uint32_t g = 0; g < uiGroups; g++, pSource += 48, pDest += 4 * size_t(uiStride))
        {
            NiD3DVertexSimd::Transpose3(pSource, kV.kX, kV.kY, kV.kZ);
            if (HANDED)
            {
                NiD3DVertexSimd::Transpose3(pSource - uDistance, kA.kX, kA.kY, kA.kZ);
                NiD3DVertexSimd::Transpose3(pSource + uDistance, kC.kX, kC.kY, kC.kZ);
            }
            PackTangents4<HANDED>(kV, kA, kC, pDest, uiStride);
        }
        return 4 * uiGroups;
    }
    for (uint32_t g = 0; g < uiGroups; g++, pDest += 4 * size_t(uiStride))
    {
        const uint8_t* apuc[4];
        for (uint32_t j = 0; j < 4; j++)
            apuc[j] = SourceElement(kJob, 4 * g + j);
        kV = Gather(apuc);
        if (HANDED)
        {
            const uint8_t* apucA[4] = {apuc[0] - uDistance, apuc[1] - uDistance, apuc[2] - uDistance,
                                       apuc[3] - uDistance};
            const uint8_t* apucC[4] = {apuc[0] + uDistance, apuc[1] + uDistance, apuc[2] + uDistance,
                                       apuc[3] + uDistance};
            kA = Gather(apucA);
            kC = Gather(apucC);
        }
        PackTangents4<HANDED>(kV, kA, kC, pDest, uiStride);
    }
    return 4 * uiGroups;
}
}

uint32_t NiDX9StreamDeclaration::PackTangentShort4N(const NiD3DConversionJob& kJob)
{
    const uint32_t uiVertices = kJob.m_usVertexCount;
    if (!kJob.m_pvSource)
    {
        for (uint32_t i = 0; i < uiVertices; i++)
            memset(DestElement(kJob, i), 0, 8);
        return 8u * uiVertices;
    }
    const size_t uDistance = size_t(kJob.m_uiDistance) * kJob.m_uiSourceStride;
    static const bool s_bWide = __builtin_cpu_supports("avx2");
    uint32_t i = 0;
    if (s_bWide && !kJob.m_pusIndexMap && kJob.m_uiSourceStride == 12)
        i = uDistance ? PackTangentEights<true>(kJob, uDistance) : PackTangentEights<false>(kJob, 0);
    const NiD3DConversionJob kRest = NiD3DJobAccess::Slice(kJob, i, uiVertices - i);
    i += uDistance ? PackTangentGroups<true>(kRest, uDistance) : PackTangentGroups<false>(kRest, 0);
    for (; i < uiVertices; i++)
        PackTangent(SourceElement(kJob, i), uDistance, DestElement(kJob, i));
    return 8u * uiVertices;
}

void NiDX9StreamDeclaration::RegisterConverter(uint32_t uiDestType, uint32_t uiFormat)
{
    namespace C = NiD3DVertexConverters;
    NiD3DVertexConverter pfn = nullptr;
    const Kind eKind = uiFormat ? KindOf(uint16_t(uiFormat)) : KIND_FLOAT;
    const uint32_t uiComponents = ComponentsOf(uint16_t(uiFormat));
    if (uiFormat == 0)
        pfn = C::WriteNothing;
    else if (uiDestType <= GpuDeclType::FLOAT4)
    {
        if (eKind == KIND_FLOAT)
            pfn = uiComponents < uiDestType + 1 ? C::CopyAndPad : C::Copy;
        else if (eKind == KIND_EXTRA)
            pfn = C::CopyAndPad;
        else
            pfn = C::IntegerToFloat;
    }
    else if (uiDestType == GpuDeclType::COLOR)
    {
        if ((eKind == KIND_FLOAT && uiComponents >= 3) || eKind == KIND_EXTRA)
            pfn = C::FloatToColor;
        else if ((eKind == KIND_INT32 || eKind == KIND_UINT32) && uiComponents == 1)
            pfn = C::PackedCopy;
        else if ((eKind == KIND_INT16 || eKind == KIND_UINT16) && uiComponents == 4)
            pfn = C::ShortsToColor;
        else if (eKind == KIND_BYTE || eKind == KIND_UBYTE)
            pfn = C::BytesToBytes;
        else
            pfn = C::WriteNothing;
    }
    else if (uiDestType == GpuDeclType::UBYTE4)
        pfn = eKind == KIND_EXTRA ? C::WriteNothing : ConvertToUByte4;
    else if (uiDestType == GpuDeclType::SHORT2 || uiDestType == GpuDeclType::SHORT4)
        pfn = eKind == KIND_EXTRA ? C::WriteNothing : ConvertToShort;
    else if (uiDestType == GpuDeclType::UBYTE4N)
        pfn = eKind == KIND_FLOAT && uiComponents >= 3 ? C::ThreeWeightsToBytes : nullptr;
    else if (uiDestType == GpuDeclType::SHORT4N)
        pfn = uiFormat == FLOAT3 ? PackTangentShort4N : nullptr;
    C::SetConverter(uiDestType, uiFormat, pfn);
}

void NiDX9StreamDeclaration::RegisterConverters()
{
    NiD3DVertexConverters::CreateTable();
    for (uint32_t t = 0; t < NiD3DVertexConverters::DEST_TYPES; t++)
        for (uint32_t f = 0; f < NiD3DSourceFormat::COUNT; f++)
            RegisterConverter(t, f);
}

NiDX9StreamDeclaration* NiDX9StreamDeclaration::Create(NiDX9VertexHost* pkHost, uint32_t uiEntriesPerStream,
                                                       uint32_t uiStreamCount)
{
    if (!pkHost || uiStreamCount > pkHost->GetMaxStreams())
        return nullptr;
    NiDX9StreamDeclaration* pkDecl = new NiDX9StreamDeclaration;
    pkDecl->m_pkHost = pkHost;
    pkDecl->m_pkBufferCache = pkHost->GetBufferCache();
    pkDecl->Initialize(pkHost->GetD3DDevice(), uiStreamCount, uiEntriesPerStream);
    return pkDecl;
}

NiDX9StreamDeclaration::~NiDX9StreamDeclaration()
{
    if (m_pkDeclaration)
        m_pkDeclaration->Release();
    delete[] m_pkElements;
}

void NiDX9StreamDeclaration::MarkDirty()
{
    m_bDirty = true;
    if (m_pkDeclaration)
        m_pkDeclaration->Release();
    m_pkDeclaration = nullptr;
}

bool NiDX9StreamDeclaration::SetEntry(uint32_t uiStream, uint32_t uiEntry, uint32_t uiRegister, int32_t iParameter,
                                      uint32_t uiType, uint32_t uiUsage, uint32_t uiUsageIndex, uint32_t uiMethod)
{
    if (uiStream >= m_uiStreamCount || uiEntry >= m_uiEntriesPerStream)
        return false;
    Entry& kEntry = m_pkStreams[uiStream].m_pkEntries[uiEntry];
    kEntry.m_uiRegister = uiRegister;
    if (kEntry.m_iParameter != iParameter || kEntry.m_uiType != uiType || kEntry.m_uiUsage != uiUsage ||
        kEntry.m_uiUsageIndex != uiUsageIndex || kEntry.m_uiMethod != uiMethod)
    {
        kEntry.m_iParameter = iParameter;
        kEntry.m_uiType = uiType;
        kEntry.m_uiUsage = uiUsage;
        kEntry.m_uiUsageIndex = uiUsageIndex;
        kEntry.m_uiMethod = uiMethod;
        MarkDirty();
    }
    return true;
}

bool NiDX9StreamDeclaration::SetEntryForParameter(uint32_t uiEntry, uint32_t uiRegister, int32_t iParameter,
                                                  uint32_t uiType, uint32_t uiStream)
{
    if (iParameter < PARAM_POSITION || iParameter > PARAM_BINORMAL)
        return false;
    const UsageOfParameter& kUsage = s_akUsageOfParameter[iParameter];
    return SetEntry(uiStream, uiEntry, uiRegister, iParameter, uiType, kUsage.ucUsage, kUsage.ucIndex, 0);
}

bool NiDX9StreamDeclaration::ClearEntry(uint32_t uiEntry, uint32_t uiStream)
{
    if (uiStream >= m_uiStreamCount || uiEntry >= m_uiEntriesPerStream)
        return false;
    Entry& kEntry = m_pkStreams[uiStream].m_pkEntries[uiEntry];
    kEntry.m_iParameter = PARAM_EMPTY;
    kEntry.m_uiType = GpuDeclType::UNUSED;
    MarkDirty();
    return true;
}

bool NiDX9StreamDeclaration::ClearStream(uint32_t uiStream)
{
    if (uiStream >= m_uiStreamCount)
        return false;
    for (uint32_t e = 0; e < m_uiEntriesPerStream; e++)
        ClearEntry(e, uiStream);
    return true;
}

uint32_t NiDX9StreamDeclaration::GetStreamStride(uint32_t uiStream)
{
    if (uiStream >= m_uiStreamCount)
        return 0;
    if (m_bDirty)
        BuildDeclaration();
    return m_pkStreams[uiStream].m_uiStride;
}

bool NiDX9StreamDeclaration::GetDeclaration(GpuVertexDeclaration*& rpkDeclaration, uint32_t& uiStreamCount)
{
    if (m_bDirty)
        BuildDeclaration();
    rpkDeclaration = m_pkDeclaration;
    uiStreamCount = m_uiStreamCount;
    return m_pkDeclaration != nullptr;
}

GpuVertexDeclaration* NiDX9StreamDeclaration::BuildDeclaration()
{
    if (!m_bDirty)
        return m_pkDeclaration;
    MarkDirty();
    uint32_t uiCount = 0;
    for (uint32_t s = 0; s < m_uiStreamCount; s++)
    {
        Stream& kStream = m_pkStreams[s];
        kStream.m_bInUse = false;
        for (uint32_t e = 0; e < m_uiEntriesPerStream; e++)
        {
            if (kStream.m_pkEntries[e].IsUsed())
            {
                kStream.m_bInUse = true;
                uiCount++;
            }
        }
    }
    if (uiCount)
        uiCount++;   // the end marker
    if (m_uiElementCapacity < uiCount || uiCount == 0)
    {
        delete[] m_pkElements;
        m_pkElements = nullptr;
        m_uiElementCapacity = 0;
    }
    m_uiElementCount = uiCount;
    if (uiCount == 0)
        return nullptr;
    if (!m_pkElements)
    {
        m_pkElements = new GpuVertexElement[uiCount];
        m_uiElementCapacity = uiCount;
    }
    uint32_t uiElement = 0;
    for (uint32_t s = 0; s < m_uiStreamCount; s++)
    {
        Stream& kStream = m_pkStreams[s];
        if (!kStream.m_bInUse)
            continue;
        uint32_t uiOffset = 0;
        for (uint32_t e = 0; e < m_uiEntriesPerStream; e++)
        {
            Entry& kEntry = kStream.m_pkEntries[e];
            if (!kEntry.IsUsed())
                continue;
            kEntry.m_uiOffset = uiOffset;
            m_pkElements[uiElement++] = GpuVertexElement{uint16_t(s), uint16_t(uiOffset), uint8_t(kEntry.m_uiType),
                                                         uint8_t(kEntry.m_uiMethod), uint8_t(kEntry.m_uiUsage),
                                                         uint8_t(kEntry.m_uiUsageIndex)};
            uiOffset += NiD3DVertexConverters::TypeSize(kEntry.m_uiType);
        }
        kStream.m_uiStride = uiOffset;
    }
    m_pkElements[uiElement] = GpuDeclEnd();
    GpuVertexDeclaration* pkDeclaration = nullptr;
    if (!m_pkDevice || GpuFailed(m_pkDevice->CreateVertexDeclaration(m_pkElements, &pkDeclaration)))
        return nullptr;
    m_pkDeclaration = pkDeclaration;
    m_bDirty = false;
    return m_pkDeclaration;
}

bool NiDX9StreamDeclaration::ParameterFromUsage(uint32_t uiUsage, uint32_t uiUsageIndex, uint32_t& uiType,
                                                int32_t& iParameter, uint32_t& uiOutUsage, uint32_t& uiMethod)
{
    const uint32_t uiComponents = uiType;
    switch (uiUsage)
    {
    case GpuDeclUsage::POSITION: iParameter = PARAM_POSITION; uiType = GpuDeclType::FLOAT3; break;
    case GpuDeclUsage::BLENDWEIGHT: iParameter = PARAM_BLENDWEIGHT; uiType = GpuDeclType::COLOR; break;
    case GpuDeclUsage::BLENDINDICES: iParameter = PARAM_BLENDINDICES; uiType = GpuDeclType::COLOR; break;
    case GpuDeclUsage::NORMAL: iParameter = PARAM_NORMAL; uiType = GpuDeclType::SHORT4N; break;
    case GpuDeclUsage::TANGENT: iParameter = PARAM_TANGENT; uiType = GpuDeclType::SHORT4N; break;
    case GpuDeclUsage::BINORMAL: iParameter = PARAM_BINORMAL; uiType = GpuDeclType::SHORT4N; break;
    case GpuDeclUsage::COLOR: iParameter = PARAM_COLOR; uiType = GpuDeclType::COLOR; break;
    case GpuDeclUsage::TEXCOORD:
        if (uiUsageIndex > 7)
            return false;
        iParameter = PARAM_TEXCOORD0 + int32_t(uiUsageIndex);
        uiType = GpuDeclType::FLOAT2;
        break;
    default: return false;
    }
    if (uiComponents >= 1 && uiComponents <= 4)
        uiType = GpuDeclType::FLOAT1 + uiComponents - 1;
    uiOutUsage = uiUsage;
    uiMethod = 0;
    return true;
}

NiDX9BufferChunk* NiDX9StreamDeclaration::PackStream(NiGeometryData& kData, const NiSkinInstance* pkSkin,
                                                     const NiD3DPartitionArrays* pkPartition,
                                                     const NiD3DExtraStreamSource* pkExtra, uint32_t uiFields,
                                                     NiDX9BufferChunk* pkChunk, uint32_t uiStream,
                                                     void* pvLockedDest)
{
    const uint32_t uiVertices = pkPartition ? pkPartition->m_usVertices : kData.GetActiveVertexCount();
    if (uiVertices == 0)
        return nullptr;
    GpuVertexDeclaration* pkDeclaration = nullptr;
    uint32_t uiStreams = 0;
    if (!GetDeclaration(pkDeclaration, uiStreams) || uiStream >= m_uiStreamCount || !m_pkStreams[uiStream].m_bInUse)
        return nullptr;
    NiDX9GeometryBufferData* pkRecord =
        pkPartition ? pkPartition->m_pkRecord : static_cast<NiDX9GeometryBufferData*>(kData.GetRendererData());
    if (!pkRecord || !m_pkBufferCache)
        return nullptr;

    const Stream& kStream = m_pkStreams[uiStream];
    if (pkRecord->GetStreamCount() != m_uiStreamCount)
        pkRecord->ResizeStreams(m_uiStreamCount);
    pkRecord->m_pkVertexDeclaration = pkDeclaration;
    pkRecord->m_uiFVF = 0;
    pkRecord->m_uiVertexCount = uiVertices;
    pkRecord->m_puiStrides[uiStream] = kStream.m_uiStride;
    // The geometry data carry no stream-pair record, so every stream takes
    // the plain mark.
    pkRecord->SetStreamPair(uiStream, NiDX9GeometryBufferData::MARK_DEFAULT, pkRecord->GetStreamVertexCount(uiStream));
    if (m_pkHost && m_pkHost->GetSoftwareVertexProcessing())
        pkRecord->m_bSoftwareVP = m_bSoftwareProcessing;

    uint8_t* pucBase = static_cast<uint8_t*>(pvLockedDest);
    if (!pucBase)
    {
        bool bReuse = pkChunk && pkChunk->m_pkBuffer && kData.GetConsistency() != NiGeometryData::CONSISTENCY_MUTABLE;
        if (bReuse)
        {
            GpuBufferDesc kDesc;
            bReuse = !GpuFailed(pkChunk->m_pkBuffer->GetDesc(&kDesc)) && kDesc.Format == GpuFmt::VERTEXDATA &&
                     kDesc.Size >= kStream.m_uiStride * uiVertices &&
                     pkChunk->m_uiSize >= kStream.m_uiStride * uiVertices;
        }
        if (!bReuse)
        {
            if (!pkRecord->AllocateStreamChunk(uiStream))
                return nullptr;
            pkChunk = pkRecord->m_ppkChunks[uiStream];
            uiFields = 0xFFF;
        }
        else if (pkChunk->m_uiLockFlags & (GpuLock::DISCARD | GpuLock::NOOVERWRITE))
            uiFields = 0xFFF;   // the shadow is not read back: every entry must be written
        pucBase = static_cast<uint8_t*>(
            m_pkBufferCache->LockBuffer(pkChunk->m_pkBuffer, pkChunk->m_uiOffset, pkChunk->m_uiSize,
                                        pkChunk->m_uiLockFlags));
        if (!pucBase)
            return nullptr;
    }

    // Software skinning writes whole float vectors, so only entries with room
    // for three floats take skinned values; the others are converted as they are.
    const bool bSkinning = pkSkin && !pkPartition;
    Point3* apkSkinned[4] = {};   // position, normal, binormal, tangent
    PreparedJob akJobs[JOB_BATCH];
    uint32_t uiJobs = 0;
    for (uint32_t e = 0; e < m_uiEntriesPerStream; e++)
    {
        const Entry& kEntry = kStream.m_pkEntries[e];
        if (!kEntry.IsUsed())
            continue;
        const uint32_t uiField = kEntry.m_iParameter < 0 ? 0 : FieldOfParameter(kEntry.m_iParameter);
        if (uiField && !(uiFields & uiField))
            continue;
        const int iSkinned = SkinnedSlot(kEntry.m_iParameter);
        if (bSkinning && iSkinned >= 0 && NiD3DVertexConverters::TypeSize(kEntry.m_uiType) >= 12)
        {
            apkSkinned[iSkinned] = reinterpret_cast<Point3*>(pucBase + kEntry.m_uiOffset);
            continue;
        }
        PreparedJob& kPrepared = akJobs[uiJobs];
        kPrepared.kJob = NiD3DConversionJob();
        kPrepared.kJob.m_usVertexCount = uint16_t(uiVertices);
        kPrepared.kJob.m_uiDestStride = kStream.m_uiStride;
        kPrepared.kJob.m_pvDest = pucBase + kEntry.m_uiOffset;
        kPrepared.pfnConvert = PrepareJob(kEntry, kData, pkPartition, pkExtra, kPrepared.kJob);
        if (kPrepared.pfnConvert && ++uiJobs == JOB_BATCH)
        {
            RunJobs(akJobs, uiJobs, uiVertices, kStream.m_uiStride);
            uiJobs = 0;
        }
    }
    RunJobs(akJobs, uiJobs, uiVertices, kStream.m_uiStride);
    if (apkSkinned[0] && kData.GetVertices())
    {
        const bool bNormals = apkSkinned[1] && kData.GetNormals();
        const bool bTangents = bNormals && apkSkinned[2] && apkSkinned[3] && kData.GetNBTMethod();
        pkSkin->ComputeSkinnedVertices(kData.GetVertices(), bNormals ? kData.GetNormals() : nullptr,
                                       uint16_t(uiVertices), apkSkinned[0], bNormals ? apkSkinned[1] : nullptr,
                                       bTangents ? apkSkinned[2] : nullptr, bTangents ? apkSkinned[3] : nullptr,
                                       kStream.m_uiStride);
    }

    if (!pvLockedDest && !m_pkBufferCache->UnlockBuffer(pkChunk->m_pkBuffer))
        return nullptr;
    return pkChunk;
}
