/*
 * Scales down particle velocities by a share that grows with the field's magnitude and the time
 * since each particle's last update. Update takes a short loop when neither direction nor
 * attenuation matters, and otherwise works out a share per particle from its distance and heading.
 * Only velocities are written; positions and update times are read. The remaining methods carry
 * the direction flag and vector through cloning, comparison and streaming, after the base field's
 * own values.
 */
#include "engine/scene/particle/NiPSysDragFieldModifier.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

namespace
{
// A share d of the velocity removed; all of it from 1 on.
void Slow(Point3& v, float d)
{
    // The limit at 1 keeps a long time step from reversing the motion.
    if (d < 1.0f)
        v = v - v * d;
    else
        v = Point3::ZERO;
}
} // namespace

NiPSysDragFieldModifier::NiPSysDragFieldModifier() = default;

void NiPSysDragFieldModifier::Update(float fTime, NiPSysData* pkData)
{
    if (!Acts(pkData))
        return;
    const Transform kFrame = FieldFrame();
    const Point3& Q = kFrame.m_Translate;
    const uint16_t usActive = pkData->GetActiveVertexCount();
    const Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    // With no attenuation the divisor below is 1 and with no direction h is 1, so the share is
    // just time times magnitude. A magnitude of 2 over 0.1 s gives d = 0.2 and leaves 0.8 of the
    // velocity.
    if (!m_bUseDirection && m_fAttenuation == 0.0f)
    {
        for (uint16_t i = 0; i < usActive; i++)
        {
            const float d = (fTime - pkInfo[i].m_fLastUpdate) * m_fMagnitude;
            // Compares squares to spare the root. A d of 0 would leave the velocity unchanged, so
            // the distance need not be computed for it.
            if (m_bUseMaxDistance && (d == 0.0f || (pkPositions[i] - Q).SqrLength() > m_fMaxDistanceSqr))
                continue;
            if (d < 1.0f)
                pkInfo[i].m_kVelocity = pkInfo[i].m_kVelocity * (1.0f - d);
            else
                pkInfo[i].m_kVelocity = Point3::ZERO;
        }
        return;
    }
    // A zero direction defines no axis: the drag then acts in full (h = 1).
    const bool bAlong = m_bUseDirection && m_kDirection != Point3::ZERO;
    Point3 g = Point3::ZERO;
    if (bAlong)
    {
        // The direction is given in the field object's space; it is rotated once here, and made
        // unit length so that the dot product below is a cosine.
        g = kFrame.m_Rotate * m_kDirection;
        g.Unitize();
    }
    for (uint16_t i = 0; i < usActive; i++)
    {
        ParticleInfo& kInfo = pkInfo[i];
        const float dt = fTime - kInfo.m_fLastUpdate;
        if (dt == 0.0f)
            continue;
        const float D = (pkPositions[i] - Q).Length();
        if (m_bUseMaxDistance && D > m_fMaxDistance)
            continue;
        float h = 1.0f;
        if (bAlong)
        {
            Point3 u = kInfo.m_kVelocity;
            u.Unitize();
            // Depends on heading and not on speed: 1 for motion along the direction, 0 for motion
            // across it, which is then not slowed.
            h = u.Dot(g);
        }
        // With h = 0.5, magnitude 2, dt = 0.1, attenuation 0.1 and D = 10 the share is 0.1 / 2 =
        // 0.05. The added 1 keeps the divisor from being 0 at the field's centre.
        Slow(kInfo.m_kVelocity, h * m_fMagnitude * dt / (m_fAttenuation * D + 1.0f));
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysDragFieldModifier::CreateClone(NiCloneContext& context)
{
    NiPSysDragFieldModifier* pkClone = new NiPSysDragFieldModifier;
    CopyMembers(pkClone, context);
    pkClone->m_bUseDirection = m_bUseDirection;
    pkClone->m_kDirection = m_kDirection;
    return pkClone;
}

bool NiPSysDragFieldModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysFieldModifier::IsEqual(pOther))
        return false;
    const NiPSysDragFieldModifier* pkOther = static_cast<const NiPSysDragFieldModifier*>(pOther);
    return m_bUseDirection == pkOther->m_bUseDirection && m_kDirection == pkOther->m_kDirection;
}

void NiPSysDragFieldModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysFieldModifier::AppendDebugLines(lines);
    lines.Add(DebugTextBool("Use Direction", m_bUseDirection));
    lines.Add(DebugTextPoint3("Direction", m_kDirection));
}

void NiPSysDragFieldModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::LoadFromStream(stream);
    uint8_t ucUse = 0;
    stream.ReadU8(ucUse);
    // Any nonzero byte counts as true; saving writes just 0 or 1.
    m_bUseDirection = ucUse != 0;
    stream.ReadFloats(&m_kDirection.x, 3);
}

void NiPSysDragFieldModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::SaveToStream(stream);
    stream.WriteU8(m_bUseDirection ? 1 : 0);
    stream.WriteFloats(&m_kDirection.x, 3);
}

NI_IMPLEMENT_CLASS(NiPSysDragFieldModifier, NiPSysFieldModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysDragFieldModifier", NiPSysDragFieldModifier)
