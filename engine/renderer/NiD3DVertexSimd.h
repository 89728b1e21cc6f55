#pragma once
// SSE2 forms of the packers' per-component roundings, for the .cpp files of
// the vertex converters and packers only. Each gives the same bits as the
// scalar NiD3DVertexConverters::UnitToByte and the tangent packer's
// rounding: the products are taken exactly in double, as there.
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace NiD3DVertexSimd
{
// Floats r, g, b, a to A << 24 | R << 16 | G << 8 | B, every channel
// saturated and rounded half away from zero (NaN gives 0).
inline uint32_t PackColor(__m128 kRGBA)
{
    const __m128d k255 = _mm_set1_pd(255.0), kHalf = _mm_set1_pd(0.5), kZero = _mm_setzero_pd();
    __m128d kRG = _mm_mul_pd(_mm_cvtps_pd(kRGBA), k255);
    __m128d kBA = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(kRGBA, kRGBA)), k255);
    // max picks its second operand for NaN, so NaN and negatives become 0;
    // at 254.5 and above the sum reaches 255 and is held there.
    kRG = _mm_min_pd(_mm_add_pd(_mm_max_pd(kRG, kZero), kHalf), k255);
    kBA = _mm_min_pd(_mm_add_pd(_mm_max_pd(kBA, kZero), kHalf), k255);
    __m128i kInts = _mm_unpacklo_epi64(_mm_cvttpd_epi32(kRG), _mm_cvttpd_epi32(kBA));   // r g b a
    kInts = _mm_shuffle_epi32(kInts, _MM_SHUFFLE(3, 0, 1, 2));                          // b g r a
    kInts = _mm_packs_epi32(kInts, kInts);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(kInts, kInts)));
}

// Four r, g, b, a colours (64 packed bytes) as four D3DCOLORs, the bits of
// PackColor: each channel, held at zero or more, is rounded in float, which
// gives the exact product's rounding unless the float product falls on a
// half of the integer grid (or beyond the conversion's range; see
// NearestShorts); then the four colours are rounded exactly.
inline __m128i PackColors4(const void* pv)
{
    const float* pf = static_cast<const float*>(pv);
    const __m128 kZero = _mm_setzero_ps(), k255 = _mm_set1_ps(255.0f), kSign = _mm_set1_ps(-0.0f);
    __m128 kFarthest = kZero;
    __m128i akInts[4];
    for (uint32_t j = 0; j < 4; j++)
    {
        // max picks its second operand for NaN, so NaN and negatives become 0.
        const __m128 kProduct = _mm_mul_ps(_mm_max_ps(_mm_loadu_ps(pf + 4 * j), kZero), k255);
        const __m128i kInts = _mm_cvtps_epi32(kProduct);
        kFarthest = _mm_max_ps(kFarthest, _mm_andnot_ps(kSign, _mm_sub_ps(kProduct, _mm_cvtepi32_ps(kInts))));
        akInts[j] = _mm_shuffle_epi32(kInts, _MM_SHUFFLE(3, 0, 1, 2));   // b g r a
    }
    if (_mm_movemask_ps(_mm_cmpge_ps(kFarthest, _mm_set1_ps(0.5f))))
        return _mm_setr_epi32(int32_t(PackColor(_mm_loadu_ps(pf))), int32_t(PackColor(_mm_loadu_ps(pf + 4))),
                              int32_t(PackColor(_mm_loadu_ps(pf + 8))), int32_t(PackColor(_mm_loadu_ps(pf + 12))));
    // Saturated into 0-255 channel by channel.
    return _mm_packus_epi16(_mm_packs_epi32(akInts[0], akInts[1]), _mm_packs_epi32(akInts[2], akInts[3]));
}

// Four floats from an unaligned address.
inline __m128 Load4(const void* pv) { return _mm_loadu_ps(static_cast<const float*>(pv)); }

// Three floats (x, y, z, then fW) without reading past the twelfth byte.
inline __m128 Load3(const void* pv, float fW)
{
    int64_t iXY;
    float fZ;
    memcpy(&iXY, pv, 8);
    memcpy(&fZ, static_cast<const uint8_t*>(pv) + 8, 4);
    return _mm_movelh_ps(_mm_castsi128_ps(_mm_cvtsi64_si128(iXY)), _mm_unpacklo_ps(_mm_set_ss(fZ), _mm_set_ss(fW)));
}

// Four floats each as a rounded short of 32767ths: the exact double
// product, half away from zero, held in [-32767, 32767]. NaN must be
// cleared before.
inline __m128i UnitsToShorts(__m128 kValues)
{
    const __m128d kScale = _mm_set1_pd(32767.0), kHalf = _mm_set1_pd(0.5);
    const __m128d kSign = _mm_set1_pd(-0.0), kMax = _mm_set1_pd(32767.0), kMin = _mm_set1_pd(-32767.0);
    __m128d kLo = _mm_mul_pd(_mm_cvtps_pd(kValues), kScale);
    __m128d kHi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(kValues, kValues)), kScale);
    kLo = _mm_add_pd(kLo, _mm_or_pd(_mm_and_pd(kLo, kSign), kHalf));
    kHi = _mm_add_pd(kHi, _mm_or_pd(_mm_and_pd(kHi, kSign), kHalf));
    kLo = _mm_max_pd(_mm_min_pd(kLo, kMax), kMin);
    kHi = _mm_max_pd(_mm_min_pd(kHi, kMax), kMin);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(kLo), _mm_cvttpd_epi32(kHi));
}

// Four floats times 32767, each rounded to the nearest integer. While the
// float product is below 2^23 in size every half of the integer grid is a
// float, and rounding to float is monotonic, so the exact product lies
// strictly between the same two halves as the float product unless the
// float product falls on a half: every other lane rounds as the exact
// product does (half away from zero). Returns the mask of the lanes on a
// half, or whose conversion was out of range: only those need the exact
// rounding. Larger products saturate when packed, as the exact ones do; the
// difference from the nearest integer is exact.
inline int NearestShorts(__m128 kValues, __m128i& kInts)
{
    const __m128 kProduct = _mm_mul_ps(kValues, _mm_set1_ps(32767.0f));
    kInts = _mm_cvtps_epi32(kProduct);
    const __m128 kOff = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(kProduct, _mm_cvtepi32_ps(kInts)));
    return _mm_movemask_ps(_mm_cmpge_ps(kOff, _mm_set1_ps(0.5f)));
}

// Four x, y, z triples (48 packed bytes) as the vectors of their x, y and z.
inline void Transpose3(const uint8_t* puc, __m128& kX, __m128& kY, __m128& kZ)
{
    const __m128 k0 = Load4(puc), k1 = Load4(puc + 16), k2 = Load4(puc + 32);   // x0y0z0x1 y1z1x2y2 z2x3y3z3
    const __m128 kXY23 = _mm_shuffle_ps(k1, k2, _MM_SHUFFLE(2, 1, 3, 2));          // x2 y2 x3 y3
    const __m128 kYZ01 = _mm_shuffle_ps(k0, k1, _MM_SHUFFLE(1, 0, 2, 1));          // y0 z0 y1 z1
    kX = _mm_shuffle_ps(k0, kXY23, _MM_SHUFFLE(2, 0, 3, 0));
    kY = _mm_shuffle_ps(kYZ01, kXY23, _MM_SHUFFLE(3, 1, 2, 0));
    kZ = _mm_shuffle_ps(kYZ01, k2, _MM_SHUFFLE(3, 0, 3, 1));
}
}
