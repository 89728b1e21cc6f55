/*
 * Adds a swirling velocity to each active particle, around an axis that passes through the field's
 * frame. Update takes the origin and rotation from FieldFrame, turns the stored direction by that
 * rotation and asks VortexTangent for the direction of travel at each particle. The push grows
 * with the time since the particle's own last update, and it can be weakened or cut off by
 * distance. Only velocities change here; positions and update times are read and left as they are.
 */
#include "engine/scene/particle/NiPSysVortexFieldModifier.h"

#include <cmath>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

NiPSysVortexFieldModifier::NiPSysVortexFieldModifier() = default;

Point3 NiPSysVortexFieldModifier::VortexTangent(const Point3& p, const Point3& Q, const Point3& x)
{
    const Point3 r = p - Q;
    // Removing the part of r along x leaves the offset square to the axis, which is right only for
    // a unit x. With x = (0,0,1) and r = (2,0,5), k is (2,0,0) and the result lies along the y
    // axis.
    const Point3 k = r - x * r.Dot(x);
    if (k == Point3::ZERO)
        return Point3::ZERO;
    return Point3::UnitCross(k, x);
}

void NiPSysVortexFieldModifier::Update(float fTime, NiPSysData* pkData)
{
    if (!Acts(pkData) || m_kDirection == Point3::ZERO)
        return;
    const Transform kFrame = FieldFrame();
    const Point3& Q = kFrame.m_Translate;
    Point3 x = kFrame.m_Rotate * m_kDirection;
    // VortexTangent needs a unit axis, and the stored direction may have any length other than
    // zero.
    x.Unitize();
    const uint16_t usActive = pkData->GetActiveVertexCount();
    const Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    for (uint16_t i = 0; i < usActive; i++)
    {
        const float dt = fTime - pkInfo[i].m_fLastUpdate;
        if (dt == 0.0f)
            continue;
        const Point3& p = pkPositions[i];
        if (m_fAttenuation == 0.0f)
        {
            // Without attenuation the distance matters only for the cut-off, so it is not computed
            // when there is none.
            if (m_bUseMaxDistance)
            {
                const float D = (p - Q).Length();
                if (!(D > 0.0f && D <= m_fMaxDistance))
                    continue;
            }
            pkInfo[i].m_kVelocity += VortexTangent(p, Q, x) * m_fMagnitude * dt;
            continue;
        }
        // The distance is taken from the point Q, not from the axis, so a particle far along the
        // axis is weakened too.
        const float D = (p - Q).Length();
        if (D == 0.0f || (m_bUseMaxDistance && D > m_fMaxDistance))
            continue;
        // With an attenuation of 2, a particle at distance 2 gets a quarter of the magnitude. The
        // zero test above keeps the divisor from being zero here.
        pkInfo[i].m_kVelocity += VortexTangent(p, Q, x) * m_fMagnitude * dt / std::pow(D, m_fAttenuation);
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysVortexFieldModifier::CreateClone(NiCloneContext& context)
{
    NiPSysVortexFieldModifier* pkClone = new NiPSysVortexFieldModifier;
    CopyMembers(pkClone, context);
    pkClone->m_kDirection = m_kDirection;
    return pkClone;
}

bool NiPSysVortexFieldModifier::IsEqual(const NiObject* pOther) const
{
    return NiPSysFieldModifier::IsEqual(pOther) &&
           m_kDirection == static_cast<const NiPSysVortexFieldModifier*>(pOther)->m_kDirection;
}

void NiPSysVortexFieldModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysFieldModifier::AppendDebugLines(lines);
    lines.Add(DebugTextPoint3("Direction", m_kDirection));
}

void NiPSysVortexFieldModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::LoadFromStream(stream);
    // Reads x, y and z in one go, so the three floats must lie next to each other in Point3.
    stream.ReadFloats(&m_kDirection.x, 3);
}

void NiPSysVortexFieldModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::SaveToStream(stream);
    stream.WriteFloats(&m_kDirection.x, 3);
}

NI_IMPLEMENT_CLASS(NiPSysVortexFieldModifier, NiPSysFieldModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysVortexFieldModifier", NiPSysVortexFieldModifier)
