/*
 * Colours each active particle by how far it is through its life. SetColorData takes the colour
 * keys and stores the times of the first and last key; Update divides a particle's age by its life
 * span, limits the result to those times and interpolates between the two keys around it. Nothing
 * is written when the particles have no colours or there are no keys. Cloning and linking also go
 * through SetColorData, so the stored times match the keys.
 */
#include "engine/scene/particle/NiPSysColorModifier.h"

#include <cstring>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiColorData.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

namespace
{
// The colour is taken from directly behind the key's time. Copying the bytes avoids reading the
// key through an unrelated type.
ColorA KeyColor(const AnimKey* pkKey)
{
    ColorA kValue;
    std::memcpy(&kValue, reinterpret_cast<const char*>(pkKey) + sizeof(float), sizeof(ColorA));
    return kValue;
}
} // namespace

NiPSysColorModifier::NiPSysColorModifier() = default;

NiPSysColorModifier::NiPSysColorModifier(const char* pcName, NiColorData* pkColorData) : NiPSysModifier(pcName, 0)
{
    SetColorData(pkColorData);
}

NiPSysColorModifier::~NiPSysColorModifier() = default;

// Relies on the keys being sorted by time, as the first and last give the range. The times are
// read just here, so the data must be set again if its keys change; without keys both are zero.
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
    // Held in locals: the colour stores could otherwise alias the members.
    const float fLoKeyTime = m_fLoKeyTime;
    const float fHiKeyTime = m_fHiKeyTime;
    const AnimKey* pkKeys = m_spColorData->GetKeys();
    const uint32_t uiKind = m_spColorData->GetKeyKind();
    const uint32_t uiKeys = m_spColorData->GetNumKeys();
    const uint8_t ucKeySize = m_spColorData->GetKeySize();
    // One key leaves no pair to interpolate, so its colour goes to all active particles.
    if (uiKeys == 1)
    {
        const ColorA kOnly = KeyColor(pkKeys);
        for (uint16_t i = 0; i < usActive; i++)
            pkColors[i] = kOnly;
        return;
    }
    // InterpolateColorKeys with the interpolation looked up once; each
    // particle searches from the first key.
    const InterpolateFunction pfnInterpolate =
        g_kKeyTypeTable.m_apfnInterpolate[KeyTypeTable::Index(KEYCONTENT_COLOR, uiKind)];
    const ColorA kLast = KeyColor(GetKeyAt(pkKeys, uiKeys - 1, ucKeySize));
    for (uint16_t i = 0; i < usActive; i++)
    {
        // Key times are fractions of a life, not seconds: an age of 1 in a life span of 4 looks up
        // 0.25. With keys from 0.5 to 1 that is raised to 0.5, the first key's time.
        float t = pkInfo[i].m_fAge / pkInfo[i].m_fLifeSpan;
        if (t < fLoKeyTime)
            t = fLoKeyTime;
        else if (t > fHiKeyTime)
            t = fHiKeyTime;
        uint32_t uiLastIndex = 0;
        float fU = 0.0f;
        // Where no pair of keys encloses t, the last key's colour is used.
        if (!FindKeyPair(t, pkKeys, uiKeys, ucKeySize, uiLastIndex, fU))
        {
            pkColors[i] = kLast;
            continue;
        }
        // Starts with all components zero, which is the colour written if the key kind has no
        // interpolation function.
        ColorA kResult{};
        if (pfnInterpolate)
            pfnInterpolate(fU, GetKeyAt(pkKeys, uiLastIndex, ucKeySize), GetKeyAt(pkKeys, uiLastIndex + 1, ucKeySize),
                           &kResult);
        pkColors[i] = kResult;
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysColorModifier::CreateClone(NiCloneContext& context)
{
    NiPSysColorModifier* pkClone = new NiPSysColorModifier;
    CopyMembers(pkClone, context);
    // The clone refers to the same colour data instead of copying the keys.
    pkClone->SetColorData(m_spColorData);
    return pkClone;
}

bool NiPSysColorModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiColorData* pkOther = static_cast<const NiPSysColorModifier*>(pOther)->m_spColorData;
    // Two modifiers with separate data objects are still equal if the contents match; if either
    // has none, both must have none.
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
    // Done here rather than in LoadFromStream, which reads just the link; the key times are
    // computed from the linked data.
    SetColorData(NextLinkedOf<NiColorData>(stream));
}

bool NiPSysColorModifier::RegisterForSave(NiSceneStream& stream)
{
    if (!NiPSysModifier::RegisterForSave(stream))
        return false;
    // The colour data is registered along with the modifier, so that the link written by
    // SaveToStream has an object to refer to.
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
