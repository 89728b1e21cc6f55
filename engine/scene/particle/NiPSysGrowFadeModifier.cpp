#include "engine/scene/particle/NiPSysGrowFadeModifier.h"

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

void NiPSysGrowFadeModifier::Update(float, NiPSysData* pkData)
{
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
    for (uint16_t i = 0; i < usActive; i++)
    {
        const float a = pkInfo[i].m_fAge;
        const float fLeft = pkInfo[i].m_fLifeSpan - a;
        const uint16_t g = pkInfo[i].m_usGeneration;
        // Both quotients are formed and one kept, without a branch.
        const float fGrowQuotient = a / fGrowTime;
        const float fFadeQuotient = fLeft / fFadeTime;
        const float fGrow = ((g == usGrowGeneration) & (a < fGrowTime)) ? fGrowQuotient : 1.0f;
        const float fFade = ((g == usFadeGeneration) & (fLeft < fFadeTime)) ? fFadeQuotient : 1.0f;
        const float fSize = fGrow < fFade ? fGrow : fFade;
        // Never quite zero, even at the moment of death.
        pfSizes[i] = fSize < 0.0001f ? 0.0001f : fSize;
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysGrowFadeModifier::CreateClone(NiCloneContext& context)
{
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
