/*
 * Sets particle sizes so that they grow in after birth and shrink before death, each effect
 * limited to one particle generation. Update recomputes each active size from age and life span
 * alone, so nothing accumulates between calls and the time argument goes unused. It handles four
 * particles at once with SSE2 and leaves the remainder to GrowFadeSize. The two forms must agree
 * bit for bit, or a particle's size would depend on its place in the array, so a change to one has
 * to be made in the other.
 */
#include "engine/scene/particle/NiPSysGrowFadeModifier.h"

#include <emmintrin.h>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

NiPSysGrowFadeModifier::NiPSysGrowFadeModifier() = default;

NiPSysGrowFadeModifier::NiPSysGrowFadeModifier(const char* pcName, float fGrowTime, uint16_t usGrowGeneration,
                                               float fFadeTime, uint16_t usFadeGeneration)
    : NiPSysModifier(pcName, 0), m_fGrowTime(fGrowTime), m_usGrowGeneration(usGrowGeneration), m_fFadeTime(fFadeTime),
      m_usFadeGeneration(usFadeGeneration)
{
}

namespace
{
// The size of one particle; Update's four-wide loop gives the same bits.
float GrowFadeSize(const ParticleInfo& kInfo, float fGrowTime, uint16_t usGrowGeneration, float fFadeTime,
                   uint16_t usFadeGeneration)
{
    const float a = kInfo.m_fAge;
    const float fLeft = kInfo.m_fLifeSpan - a;
    // With a grow time of 2, age 0.5 gives 0.25. The strict comparison also keeps a zero grow time
    // from dividing, as long as the age is not negative.
    const float fGrow = kInfo.m_usGeneration == usGrowGeneration && a < fGrowTime ? a / fGrowTime : 1.0f;
    // Mirrors the growth with the time left: life span 10, age 9 and fade time 4 give 0.25.
    const float fFade = kInfo.m_usGeneration == usFadeGeneration && fLeft < fFadeTime ? fLeft / fFadeTime : 1.0f;
    // The smaller factor wins where both apply; they are not multiplied.
    const float fSize = fGrow < fFade ? fGrow : fFade;
    // Never quite zero, even at the moment of death.
    return fSize < 0.0001f ? 0.0001f : fSize;
}

// Picks bit by bit, so each lane of the mask must be all ones or all zeros, as the SSE comparisons
// produce.
__m128 Select(__m128 kMask, __m128 kIfSet, __m128 kIfClear)
{
    return _mm_or_ps(_mm_and_ps(kMask, kIfSet), _mm_andnot_ps(kMask, kIfClear));
}
} // namespace

void NiPSysGrowFadeModifier::Update(float, NiPSysData* pkData)
{
    // Without a size array there is nothing to write, and the modifier has no effect.
    float* pfSizes = pkData->GetSizes();
    if (!pfSizes)
        return;
    const ParticleInfo* pkInfo = pkData->GetParticleInfo();
    const uint16_t usActive = pkData->GetActiveVertexCount();
    // Held in locals: the size stores could otherwise alias the members.
    const float fGrowTime = m_fGrowTime;
    const float fFadeTime = m_fFadeTime;
    const uint16_t usGrowGeneration = m_usGrowGeneration;
    const uint16_t usFadeGeneration = m_usFadeGeneration;
    const __m128 kGrowTime = _mm_set1_ps(fGrowTime);
    const __m128 kFadeTime = _mm_set1_ps(fFadeTime);
    // Generations are widened to 32 bits so that each comparison result fills a whole float lane
    // and can serve as a mask.
    const __m128i kGrowGeneration = _mm_set1_epi32(usGrowGeneration);
    const __m128i kFadeGeneration = _mm_set1_epi32(usFadeGeneration);
    const __m128 kOne = _mm_set1_ps(1.0f);
    const __m128 kFloor = _mm_set1_ps(0.0001f);
    uint32_t i = 0;
    // Four at a time, one division each: a particle both growing and fading
    // (rare) takes a second one.
    for (; i + 4 <= usActive; i += 4)
    {
        const ParticleInfo* p = pkInfo + i;
        // The fields sit inside separate ParticleInfo records, so each vector is gathered one
        // particle at a time.
        const __m128 a = _mm_setr_ps(p[0].m_fAge, p[1].m_fAge, p[2].m_fAge, p[3].m_fAge);
        const __m128 fLife = _mm_setr_ps(p[0].m_fLifeSpan, p[1].m_fLifeSpan, p[2].m_fLifeSpan, p[3].m_fLifeSpan);
        const __m128i g = _mm_setr_epi32(p[0].m_usGeneration, p[1].m_usGeneration, p[2].m_usGeneration,
                                         p[3].m_usGeneration);
        const __m128 fLeft = _mm_sub_ps(fLife, a);
        const __m128 kGrows = _mm_and_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(g, kGrowGeneration)), _mm_cmplt_ps(a, kGrowTime));
        const __m128 kFades =
            _mm_and_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(g, kFadeGeneration)), _mm_cmplt_ps(fLeft, kFadeTime));
        // Growing lanes divide age by grow time, the others time left by fade time. A lane that
        // does neither also gets a quotient, which the selections below replace with 1.
        const __m128 q = _mm_div_ps(Select(kGrows, a, fLeft), Select(kGrows, kGrowTime, kFadeTime));
        __m128 qFade = q;
        // In a lane that both grows and fades, q holds the growth quotient, so the fade needs its
        // own division. Lanes that do not grow already have the fade quotient in q.
        if (_mm_movemask_ps(_mm_and_ps(kGrows, kFades)))
            qFade = Select(kGrows, _mm_div_ps(fLeft, kFadeTime), q);
        // min and max pick as the comparisons of the single form do.
        const __m128 fSize = _mm_min_ps(Select(kGrows, q, kOne), Select(kFades, qFade, kOne));
        // The floor goes first because max returns its second operand when a NaN is involved, just
        // as the single form returns fSize. The unaligned store asks nothing of the array's
        // alignment.
        _mm_storeu_ps(pfSizes + i, _mm_max_ps(kFloor, fSize));
    }
    // Handles the last zero to three particles: with 10 active, the loop above covers 0 to 7 and
    // this one 8 and 9.
    for (; i < usActive; i++)
        pfSizes[i] = GrowFadeSize(pkInfo[i], fGrowTime, usGrowGeneration, fFadeTime, usFadeGeneration);
}

// ---------------------------------------------------------------------------
NiObject* NiPSysGrowFadeModifier::CreateClone(NiCloneContext& context)
{
    // Base state comes through CopyMembers; the four settings of this class are copied by hand.
    NiPSysGrowFadeModifier* pkClone = new NiPSysGrowFadeModifier;
    CopyMembers(pkClone, context);
    pkClone->m_fGrowTime = m_fGrowTime;
    pkClone->m_usGrowGeneration = m_usGrowGeneration;
    pkClone->m_fFadeTime = m_fFadeTime;
    pkClone->m_usFadeGeneration = m_usFadeGeneration;
    return pkClone;
}

bool NiPSysGrowFadeModifier::IsEqual(const NiObject* pOther) const
{
    // Has to succeed before the cast below, which takes pOther to be a grow and fade modifier.
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiPSysGrowFadeModifier* p = static_cast<const NiPSysGrowFadeModifier*>(pOther);
    return m_fGrowTime == p->m_fGrowTime && m_usGrowGeneration == p->m_usGrowGeneration &&
           m_fFadeTime == p->m_fFadeTime && m_usFadeGeneration == p->m_usFadeGeneration;
}

void NiPSysGrowFadeModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysGrowFadeModifier"));
    lines.Add(DebugTextFloat("Grow Time", m_fGrowTime));
    lines.Add(DebugTextFormat("%s = %hu", "Grow Generation", m_usGrowGeneration));
    lines.Add(DebugTextFloat("Fade Time", m_fFadeTime));
    lines.Add(DebugTextFormat("%s = %hu", "Fade Generation", m_usFadeGeneration));
}

void NiPSysGrowFadeModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    // Times are floats and generations 16-bit, alternating in the same order as SaveToStream
    // writes them; swapping two reads would misplace the values after them.
    stream.ReadFloat(m_fGrowTime);
    stream.ReadU16(m_usGrowGeneration);
    stream.ReadFloat(m_fFadeTime);
    stream.ReadU16(m_usFadeGeneration);
}

void NiPSysGrowFadeModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.WriteFloat(m_fGrowTime);
    stream.WriteU16(m_usGrowGeneration);
    stream.WriteFloat(m_fFadeTime);
    stream.WriteU16(m_usFadeGeneration);
}

NI_IMPLEMENT_CLASS(NiPSysGrowFadeModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysGrowFadeModifier", NiPSysGrowFadeModifier)
