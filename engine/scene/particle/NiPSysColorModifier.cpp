#include "engine/scene/particle/NiPSysColorModifier.h"

#include "engine/scene/NiColor.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiColorData.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

NiPSysColorModifier::NiPSysColorModifier() = default;

NiPSysColorModifier::NiPSysColorModifier(const char* pcName, NiColorData* pkColorData) : NiPSysModifier(pcName, 0)
{
    SetColorData(pkColorData);
}

NiPSysColorModifier::~NiPSysColorModifier() = default;

void NiPSysColorModifier::SetColorData(NiColorData* pkColorData)
{
    m_spColorData = pkColorData;
    m_fLoKeyTime = 0.0f;
    m_fHiKeyTime = 0.0f;
    if (pkColorData && pkColorData->GetNumKeys() > 0)
    {
        const uint8_t ucSize = pkColorData->GetKeySize();
        m_fLoKeyTime = GetKeyAt(pkColorData->GetKeys(), 0, ucSize)->m_fTime;
        m_fHiKeyTime = GetKeyAt(pkColorData->GetKeys(), pkColorData->GetNumKeys() - 1, ucSize)->m_fTime;
    }
}

void NiPSysColorModifier::Update(float, NiPSysData* pkData)
{
    ColorA* pkColors = pkData->GetColors();
    if (!pkColors || !m_spColorData || m_spColorData->GetNumKeys() == 0)
        return;
    const ParticleInfo* pkInfo = pkData->GetParticleInfo();
    const uint16_t usActive = pkData->GetActiveVertexCount();
    for (uint16_t i = 0; i < usActive; i++)
    {
        float t = pkInfo[i].m_fAge / pkInfo[i].m_fLifeSpan;
        if (t < m_fLoKeyTime)
            t = m_fLoKeyTime;
        else if (t > m_fHiKeyTime)
            t = m_fHiKeyTime;
        // Each particle searches from the first key.
        uint32_t uiLastIndex = 0;
        pkColors[i] = InterpolateColorKeys(t, m_spColorData->GetKeys(), m_spColorData->GetKeyKind(),
                                           m_spColorData->GetNumKeys(), m_spColorData->GetKeySize(), uiLastIndex);
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysColorModifier::CreateClone(NiCloneContext& context)
{
    NiPSysColorModifier* pkClone = new NiPSysColorModifier;
    CopyMembers(pkClone, context);
    pkClone->SetColorData(m_spColorData);
    return pkClone;
}

bool NiPSysColorModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiColorData* pkOther = static_cast<const NiPSysColorModifier*>(pOther)->m_spColorData;
    if (!m_spColorData || !pkOther)
        return !m_spColorData == !pkOther;
    return m_spColorData->IsEqual(pkOther);
}

void NiPSysColorModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysColorModifier"));
    if (m_spColorData)
        m_spColorData->AppendDebugLines(lines);
}

void NiPSysColorModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    stream.ReadLinkID();
}

void NiPSysColorModifier::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LinkFromStream(stream);
    NiObject* pkObject = stream.GetNextLinkedObject();
    NiColorData* pkData = DynamicCast<NiColorData>(pkObject);
    if (pkObject && !pkData)
        stream.GetReader().Fail();
    SetColorData(pkData);
}

bool NiPSysColorModifier::RegisterForSave(NiSceneStream& stream)
{
    if (!NiPSysModifier::RegisterForSave(stream))
        return false;
    if (m_spColorData)
        m_spColorData->RegisterForSave(stream);
    return true;
}

void NiPSysColorModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.SaveLinkID(m_spColorData);
}

NI_IMPLEMENT_CLASS(NiPSysColorModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysColorModifier", NiPSysColorModifier)
