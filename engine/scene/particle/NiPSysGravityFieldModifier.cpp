/*
 * Adds a directional pull to particle velocities, in proportion to the time since each particle's
 * last update. Update stops early when Acts fails, then takes a uniform path if neither range nor
 * attenuation is in play, or else a path that measures each particle's distance from the field
 * object. SetDirection keeps the raw and unit directions in step, so cloning and loading both go
 * through it.
 */
#include "engine/scene/particle/NiPSysGravityFieldModifier.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

NiPSysGravityFieldModifier::NiPSysGravityFieldModifier() = default;

void NiPSysGravityFieldModifier::SetDirection(const Point3& kDirection)
{
    m_kDirection = kDirection;
    m_kUnitDirection = kDirection;
    m_kUnitDirection.Unitize();
}

void NiPSysGravityFieldModifier::Update(float fTime, NiPSysData* pkData)
{
    if (!Acts(pkData))
        return;
    const Transform kFrame = FieldFrame();
    const Point3& Q = kFrame.m_Translate;
    const uint16_t usActive = pkData->GetActiveVertexCount();
    const Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    if (!m_bUseMaxDistance && m_fAttenuation == 0.0f)
    {
        // Unitized after the rotation, so the magnitude alone sets the strength and the length of
        // m_kDirection has no effect.
        Point3 g = kFrame.m_Rotate * m_kDirection;
        g.Unitize();
        g = g * m_fMagnitude;
        for (uint16_t i = 0; i < usActive; i++)
        {
            const float dt = fTime - pkInfo[i].m_fLastUpdate;
            if (dt != 0.0f)
                pkInfo[i].m_kVelocity += g * dt;
        }
        return;
    }
    // The rotated unit direction is not renormalised on this path.
    const Point3 g = kFrame.m_Rotate * m_kUnitDirection;
    for (uint16_t i = 0; i < usActive; i++)
    {
        const float dt = fTime - pkInfo[i].m_fLastUpdate;
        if (dt == 0.0f)
            continue;
        // Distances stay squared to spare a square root. The test is strict, so a particle exactly
        // at the limit is still pulled.
        const float s2 = (pkPositions[i] - Q).SqrLength();
        if (m_bUseMaxDistance && s2 > m_fMaxDistanceSqr)
            continue;
        float a = m_fMagnitude * dt;
        // Raising the squared distance to half the attenuation gives distance to the power of the
        // attenuation: at distance 4 with attenuation 2, 16 to the power 1 divides the pull by 16.
        // The floor of 1 keeps nearby particles from getting more than the full magnitude.
        if (m_fAttenuation != 0.0f && s2 != 0.0f)
            a = a / std::max(1.0f, std::pow(s2, m_fAttenuation * 0.5f));
        pkInfo[i].m_kVelocity += g * a;
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysGravityFieldModifier::CreateClone(NiCloneContext& context)
{
    NiPSysGravityFieldModifier* pkClone = new NiPSysGravityFieldModifier;
    CopyMembers(pkClone, context);
    // CopyMembers covers the shared field state only; the setter fills both direction vectors.
    pkClone->SetDirection(m_kDirection);
    return pkClone;
}

bool NiPSysGravityFieldModifier::IsEqual(const NiObject* pOther) const
{
    return NiPSysFieldModifier::IsEqual(pOther) &&
           m_kDirection == static_cast<const NiPSysGravityFieldModifier*>(pOther)->m_kDirection;
}

void NiPSysGravityFieldModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysFieldModifier::AppendDebugLines(lines);
    lines.Add(DebugTextPoint3("Direction", m_kDirection));
}

void NiPSysGravityFieldModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::LoadFromStream(stream);
    Point3 kDirection;
    // Reads x, y and z in one go, which relies on the three floats lying next to each other in
    // Point3.
    stream.ReadFloats(&kDirection.x, 3);
    SetDirection(kDirection);
}

void NiPSysGravityFieldModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::SaveToStream(stream);
    stream.WriteFloats(&m_kDirection.x, 3);
}

NI_IMPLEMENT_CLASS(NiPSysGravityFieldModifier, NiPSysFieldModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysGravityFieldModifier", NiPSysGravityFieldModifier)
