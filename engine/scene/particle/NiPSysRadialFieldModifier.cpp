/*
 * Adds to each live particle's velocity a push along its offset from the field's origin, over the
 * particle's own time step. The step is read from the last update stamp, which is left for the
 * position modifier to move on. A plain linear form is used where neither a range limit nor a
 * falloff applies.
 */
#include "engine/scene/particle/NiPSysRadialFieldModifier.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

NiPSysRadialFieldModifier::NiPSysRadialFieldModifier() = default;

void NiPSysRadialFieldModifier::Update(float fTime, NiPSysData* pkData)
{
    if (!Acts(pkData))
        return;
    const Point3 Q = FieldFrame().m_Translate;
    const uint16_t usActive = pkData->GetActiveVertexCount();
    const Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    // A radial type of 0 makes the divisor below max(1, 0) = 1, so the attenuation has no effect
    // and the power can be skipped.
    const bool bSimple = !m_bUseMaxDistance && (m_fAttenuation == 0.0f || m_fRadialType == 0.0f);
    for (uint16_t i = 0; i < usActive; i++)
    {
        const float dt = fTime - pkInfo[i].m_fLastUpdate;
        if (dt == 0.0f)
            continue;
        const Point3 w = pkPositions[i] - Q;
        if (bSimple)
        {
            pkInfo[i].m_kVelocity += w * m_fMagnitude * dt;
            continue;
        }
        const float s2 = w.SqrLength();
        // Compared squared; a particle exactly at the limit is still pushed.
        if (m_bUseMaxDistance && s2 > m_fMaxDistanceSqr)
            continue;
        float a = m_fMagnitude * dt;
        // The power of the squared distance by half the attenuation is the distance to the
        // attenuation. At distance 4, attenuation 1 and radial type 0.5 the divisor is 2; at
        // distance 1 it would be 0.5 and is held at 1, so the falloff never strengthens the push.
        if (m_fAttenuation != 0.0f && s2 != 0.0f)
            a = a / std::max(1.0f, std::pow(s2, m_fAttenuation * 0.5f) * m_fRadialType);
        pkInfo[i].m_kVelocity += w * a;
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysRadialFieldModifier::CreateClone(NiCloneContext& context)
{
    NiPSysRadialFieldModifier* pkClone = new NiPSysRadialFieldModifier;
    CopyMembers(pkClone, context);
    pkClone->m_fRadialType = m_fRadialType;
    return pkClone;
}

bool NiPSysRadialFieldModifier::IsEqual(const NiObject* pOther) const
{
    // The base comparison comes first, as the cast relies on it.
    return NiPSysFieldModifier::IsEqual(pOther) &&
           m_fRadialType == static_cast<const NiPSysRadialFieldModifier*>(pOther)->m_fRadialType;
}

void NiPSysRadialFieldModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysFieldModifier::AppendDebugLines(lines);
    lines.Add(DebugTextFloat("RadialType", m_fRadialType));
}

void NiPSysRadialFieldModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::LoadFromStream(stream);
    stream.ReadFloat(m_fRadialType);
}

void NiPSysRadialFieldModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::SaveToStream(stream);
    stream.WriteFloat(m_fRadialType);
}

NI_IMPLEMENT_CLASS(NiPSysRadialFieldModifier, NiPSysFieldModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysRadialFieldModifier", NiPSysRadialFieldModifier)
