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
    void Add(float w, const NiQuatTransform& kValue) { AddValue<false>(w, kValue); }
    // The same, before any rotation is in: the rotation sum is still zero,
    // whose dot product with a rotation is never below 0, so the hemisphere
    // test is left out.
    void AddBeforeRotation(float w, const NiQuatTransform& kValue) { AddValue<true>(w, kValue); }
    // An entry that gave no value at all.
    void Fail(float w)
    {
        m_fTranslateWeight -= w;
        m_fScaleWeight -= w;
        m_uiParts |= LOST;
    }
    // The parts found (others invalid); false when none was. The scale is
    // divided by its weight, or multiplied by its inverse. A weight of
    // exactly 1 leaves a sum as it is, so it is not divided by.
    bool Finish(NiQuatTransform& kValue, bool bScaleByInverse) const
    {
        if (m_uiParts == WHOLE)
        {
            // Every part found and no weight lost: the weights are 1.
            StoreTranslate(kValue, m_kTranslate);
            StoreRotation(kValue);
            kValue.m_fScale = m_fScale;
            return true;
        }
        // Each part written once, valid or marked absent.
        if (m_uiParts & TRANSLATE)
        {
            StoreTranslate(kValue, m_fTranslateWeight == 1.0f
                                       ? m_kTranslate
                                       : _mm_mul_ps(m_kTranslate, _mm_set1_ps(1.0f / m_fTranslateWeight)));
        }
        else
            kValue.SetTranslateInvalid();
        if (m_uiParts & ROTATE)
            StoreRotation(kValue);
        else
            kValue.SetRotateInvalid();
        if (!(m_uiParts & SCALE))
            kValue.SetScaleInvalid();
        else if (m_fScaleWeight == 1.0f)
            kValue.m_fScale = m_fScale;
        else
            kValue.m_fScale = bScaleByInverse ? m_fScale * (1.0f / m_fScaleWeight) : m_fScale / m_fScaleWeight;
        return (m_uiParts & WHOLE) != 0;
    }

private:
    enum : uint32_t
    {
        TRANSLATE = 1,
        ROTATE = 2,
        SCALE = 4,
        WHOLE = TRANSLATE | ROTATE | SCALE,
        // Some weight was taken from the translate or scale weight.
        LOST = 8,
    };

    static void StoreTranslate(NiQuatTransform& kValue, __m128 kTranslate)
    {
        _mm_storel_pi(reinterpret_cast<__m64*>(&kValue.m_kTranslate.x), kTranslate);
        _mm_store_ss(&kValue.m_kTranslate.z, _mm_movehl_ps(kTranslate, kTranslate));
    }
    // Quaternion::Normalize: every component times 1 / length.
    void StoreRotation(NiQuatTransform& kValue) const
    {
        const __m128 kInverse = _mm_div_ss(_mm_set_ss(1.0f), _mm_sqrt_ss(Dot(m_kRotate, m_kRotate)));
        _mm_storeu_ps(&kValue.m_kRotate.m_fW, _mm_mul_ps(m_kRotate, _mm_shuffle_ps(kInverse, kInverse, 0)));
    }

    template <bool bNoRotationYet> void AddValue(float w, const NiQuatTransform& kValue)
    {
        static_assert(sizeof(NiQuatTransform) == 32, "translate, rotate (w, x, y, z) and scale side by side");
        const __m128 kWeight = _mm_set1_ps(w);
        // (translate x, y, z, rotate w) and (rotate x, y, z, scale): the
        // three markers are tested at once.
        const __m128 kHead = _mm_loadu_ps(&kValue.m_kTranslate.x);
        const __m128 kTail = _mm_loadu_ps(&kValue.m_kRotate.m_fX);
        const __m128 kMarked = _mm_cmpeq_ps(_mm_shuffle_ps(kHead, kTail, _MM_SHUFFLE(3, 0, 0, 0)),
                                            _mm_set1_ps(INVALID_FLOAT));
        const int iMarked = _mm_movemask_ps(kMarked);
        if (iMarked == 0) [[likely]]
        {
            // The usual entry: every part there.
            m_kTranslate = _mm_add_ps(m_kTranslate, _mm_mul_ps(kHead, kWeight));
            AddRotation<bNoRotationYet>(kWeight, _mm_loadu_ps(&kValue.m_kRotate.m_fW));
            m_fScale += w * kValue.m_fScale;
            m_uiParts |= WHOLE;
            return;
        }
        // Lanes 0 and 1 test the translate, 2 the rotation, 3 the scale.
        if (!(iMarked & 1))
        {
            // The fourth lane holds the rotation's w; it is never read back.
            m_kTranslate = _mm_add_ps(m_kTranslate, _mm_mul_ps(kHead, kWeight));
            m_uiParts |= TRANSLATE;
        }
        else
        {
            m_fTranslateWeight -= w;
            m_uiParts |= LOST;
        }
        if (!(iMarked & 4))
        {
            AddRotation<bNoRotationYet>(kWeight, _mm_loadu_ps(&kValue.m_kRotate.m_fW));
            m_uiParts |= ROTATE;
        }
        if (!(iMarked & 8))
        {
            m_fScale += w * kValue.m_fScale;
            m_uiParts |= SCALE;
        }
        else
        {
            m_fScaleWeight -= w;
            m_uiParts |= LOST;
        }
    }

    template <bool bNoRotationYet> void AddRotation(__m128 kWeight, __m128 kRotate)
    {
        if (bNoRotationYet)
        {
            m_kRotate = _mm_add_ps(m_kRotate, _mm_mul_ps(kRotate, kWeight));
            return;
        }
        // q and -q are one rotation; summing opposite signs would cancel.
        // Negating the weight instead of the rotation gives the same bits.
        // A branch, not a select: the sum need not wait for the test.
        const __m128 kSigned =
            _mm_cvtss_f32(Dot(m_kRotate, kRotate)) < 0.0f ? _mm_xor_ps(kWeight, _mm_set1_ps(-0.0f)) : kWeight;
        m_kRotate = _mm_add_ps(m_kRotate, _mm_mul_ps(kRotate, kSigned));
    }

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
    uint32_t m_uiParts = 0;
};
