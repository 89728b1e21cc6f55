#pragma once
// The weighted sums of one transform blend, part by part. A part's weight
// loses the weight of every entry without that part; rotations are summed in
// the hemisphere of the first. The sums are kept in SSE registers: each lane
// does the scalar operations in the scalar order, so the bits are those of a
// component-by-component sum.
#include <xmmintrin.h>

#include "engine/scene/animation/NiBlendTransformInterpolator.h"

class NiBlendTransformInterpolator::PartSum
{
public:
    void Add(float w, const NiQuatTransform& kValue)
    {
        const __m128 kWeight = _mm_set1_ps(w);
        if (kValue.IsTranslateValid())
        {
            // The fourth lane holds the rotation's w; it is never read back.
            m_kTranslate = _mm_add_ps(m_kTranslate, _mm_mul_ps(_mm_loadu_ps(&kValue.m_kTranslate.x), kWeight));
            m_bTranslate = true;
        }
        else
            m_fTranslateWeight -= w;
        if (kValue.IsRotateValid())
        {
            // q and -q are one rotation; summing opposite signs would cancel.
            // The sum is zero before the first rotation, whose dot product is
            // then never below 0. Negating the weight instead of the rotation
            // gives the same bits.
            const __m128 kRotate = _mm_loadu_ps(&kValue.m_kRotate.m_fW);
            const __m128 kSigned =
                _mm_cvtss_f32(Dot(m_kRotate, kRotate)) < 0.0f ? _mm_xor_ps(kWeight, _mm_set1_ps(-0.0f)) : kWeight;
            m_kRotate = _mm_add_ps(m_kRotate, _mm_mul_ps(kRotate, kSigned));
            m_bRotate = true;
        }
        if (kValue.IsScaleValid())
        {
            m_fScale += w * kValue.m_fScale;
            m_bScale = true;
        }
        else
            m_fScaleWeight -= w;
    }
    // An entry that gave no value at all.
    void Fail(float w)
    {
        m_fTranslateWeight -= w;
        m_fScaleWeight -= w;
    }
    // The parts found (others invalid); false when none was. The scale is
    // divided by its weight, or multiplied by its inverse. A weight of
    // exactly 1 leaves a sum as it is, so it is not divided by.
    bool Finish(NiQuatTransform& kValue, bool bScaleByInverse) const
    {
        // Each part written once, valid or marked absent.
        if (m_bTranslate)
        {
            const __m128 kTranslate =
                m_fTranslateWeight == 1.0f ? m_kTranslate
                                           : _mm_mul_ps(m_kTranslate, _mm_set1_ps(1.0f / m_fTranslateWeight));
            _mm_storel_pi(reinterpret_cast<__m64*>(&kValue.m_kTranslate.x), kTranslate);
            _mm_store_ss(&kValue.m_kTranslate.z, _mm_movehl_ps(kTranslate, kTranslate));
        }
        else
            kValue.SetTranslateInvalid();
        if (m_bRotate)
        {
            // Quaternion::Normalize: every component times 1 / length.
            const __m128 kInverse = _mm_div_ss(_mm_set_ss(1.0f), _mm_sqrt_ss(Dot(m_kRotate, m_kRotate)));
            _mm_storeu_ps(&kValue.m_kRotate.m_fW, _mm_mul_ps(m_kRotate, _mm_shuffle_ps(kInverse, kInverse, 0)));
        }
        else
            kValue.SetRotateInvalid();
        if (!m_bScale)
            kValue.SetScaleInvalid();
        else if (m_fScaleWeight == 1.0f)
            kValue.m_fScale = m_fScale;
        else
            kValue.m_fScale = bScaleByInverse ? m_fScale * (1.0f / m_fScaleWeight) : m_fScale / m_fScaleWeight;
        return m_bTranslate || m_bRotate || m_bScale;
    }

private:
    // Quaternion::Dot of (w, x, y, z) lanes, summed in its order; lane 0.
    static __m128 Dot(__m128 kA, __m128 kB)
    {
        const __m128 kProducts = _mm_mul_ps(kA, kB);
        __m128 kSum = _mm_add_ss(kProducts, _mm_shuffle_ps(kProducts, kProducts, 1));
        kSum = _mm_add_ss(kSum, _mm_movehl_ps(kProducts, kProducts));
        return _mm_add_ss(kSum, _mm_shuffle_ps(kProducts, kProducts, 3));
    }

    __m128 m_kTranslate = _mm_setzero_ps();
    __m128 m_kRotate = _mm_setzero_ps();
    float m_fScale = 0.0f;
    float m_fTranslateWeight = 1.0f;
    float m_fScaleWeight = 1.0f;
    bool m_bTranslate = false;
    bool m_bRotate = false;
    bool m_bScale = false;
};
