/*
 * Adds random impulses to particle velocities, at most one round per period. Update first checks
 * the time window, then whether the field acts, and then kicks the active particles within range,
 * weakening the kick with distance when attenuation is set. SetFrequency keeps the period in step
 * with the frequency, so cloning and loading go through it instead of writing the member.
 */
#include "engine/scene/particle/NiPSysTurbulenceFieldModifier.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysRandom.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

namespace
{
// Three draws, x then y then z.
Point3 Kick(float fScale)
{
    // Separate statements fix the order of the draws; C++ leaves the evaluation order of
    // constructor arguments open.
    const float x = NiPSysSymmetricRandom();
    const float y = NiPSysSymmetricRandom();
    const float z = NiPSysSymmetricRandom();
    return Point3(x, y, z) * fScale;
}
} // namespace

NiPSysTurbulenceFieldModifier::NiPSysTurbulenceFieldModifier() = default;

void NiPSysTurbulenceFieldModifier::SetFrequency(float fFrequency)
{
    m_fFrequency = fFrequency;
    // The limit avoids dividing by zero and also catches negative frequencies. A frequency of 4
    // gives a period of 0.25.
    m_fPeriod = fFrequency < 0.0001f ? 10000.0f : 1.0f / fFrequency;
}

void NiPSysTurbulenceFieldModifier::Update(float fTime, NiPSysData* pkData)
{
    // The timing runs whether or not the field acts.
    if (m_fLastKickTime <= fTime && fTime < m_fLastKickTime + m_fPeriod)
        return;
    // Missed periods are not made up. With period 0.25 and a last kick at 1.0, an update at 1.2
    // returns, while one at 2.0 kicks once and restarts the window there. A time earlier than the
    // last kick also gets through, so rewinding does not stall the field.
    m_fLastKickTime = fTime;
    if (!Acts(pkData))
        return;
    const Point3 Q = FieldFrame().m_Translate;
    const uint16_t usActive = pkData->GetActiveVertexCount();
    const Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    for (uint16_t i = 0; i < usActive; i++)
    {
        if (m_fAttenuation == 0.0f)
        {
            // Without attenuation the distance itself is not needed, so comparing squares saves a
            // square root.
            if (m_bUseMaxDistance && (pkPositions[i] - Q).SqrLength() > m_fMaxDistanceSqr)
                continue;
            pkInfo[i].m_kVelocity += Kick(m_fMagnitude);
            continue;
        }
        const float D = (pkPositions[i] - Q).Length();
        if (m_bUseMaxDistance && D > m_fMaxDistance)
            continue;
        // The added 1 gives the full magnitude at distance 0. Magnitude 6 with attenuation 0.5 at
        // distance 4 gives 6 / 3 = 2.
        pkInfo[i].m_kVelocity += Kick(m_fMagnitude / (D * m_fAttenuation + 1.0f));
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysTurbulenceFieldModifier::CreateClone(NiCloneContext& context)
{
    NiPSysTurbulenceFieldModifier* pkClone = new NiPSysTurbulenceFieldModifier;
    CopyMembers(pkClone, context);
    // The last kick time is not carried over here, so the clone keeps its own timing.
    pkClone->SetFrequency(m_fFrequency);
    return pkClone;
}

bool NiPSysTurbulenceFieldModifier::IsEqual(const NiObject* pOther) const
{
    return NiPSysFieldModifier::IsEqual(pOther) &&
           m_fFrequency == static_cast<const NiPSysTurbulenceFieldModifier*>(pOther)->m_fFrequency;
}

void NiPSysTurbulenceFieldModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysFieldModifier::AppendDebugLines(lines);
    lines.Add(DebugTextFloat("Frequency", m_fFrequency));
}

void NiPSysTurbulenceFieldModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::LoadFromStream(stream);
    float fFrequency = 0.0f;
    stream.ReadFloat(fFrequency);
    // The period is not in the stream; it is derived again here.
    SetFrequency(fFrequency);
}

void NiPSysTurbulenceFieldModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::SaveToStream(stream);
    stream.WriteFloat(m_fFrequency);
}

NI_IMPLEMENT_CLASS(NiPSysTurbulenceFieldModifier, NiPSysFieldModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysTurbulenceFieldModifier", NiPSysTurbulenceFieldModifier)
