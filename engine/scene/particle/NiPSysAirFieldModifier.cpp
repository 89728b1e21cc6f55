/*
 * Accelerates particles that are slower than an air stream, along the stream's direction. Update
 * works out the field's position and direction, then handles the plain case itself or passes to
 * UpdateFull when attenuation, inherited velocity or spread is in use. Both paths record the
 * field's position and time, from which the next full update derives the field's own velocity.
 * Particle velocities are changed, but positions and last-update times are only read.
 */
#include "engine/scene/particle/NiPSysAirFieldModifier.h"

#include <cmath>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

namespace
{
// Marks that no earlier position or time is recorded. It is compared exactly, so it must equal the
// initial values of the two members in the header.
constexpr float NO_VALUE = 3.4028235e38f;
} // namespace

NiPSysAirFieldModifier::NiPSysAirFieldModifier() = default;

void NiPSysAirFieldModifier::SetDirection(const Point3& kDirection)
{
    m_kDirection = kDirection;
    // The direction as given is kept for saving and comparing, while the unit copy is what Update
    // uses, so length has no effect on strength.
    m_kUnitDirection = kDirection;
    if (m_kUnitDirection.Unitize() == 0.0f)
        m_kUnitDirection = Point3::UNIT_X;
}

void NiPSysAirFieldModifier::Update(float fTime, NiPSysData* pkData)
{
    if (pkData->GetActiveVertexCount() == 0 || !m_pkFieldObj)
        return;
    const Transform kFrame = FieldFrame();
    const Point3 Q = kFrame.m_Translate;
    const Point3 d = m_bInheritRotation ? kFrame.m_Rotate * m_kUnitDirection : m_kUnitDirection;
    if (m_fAttenuation != 0.0f || m_fInheritVelocity != 0.0f || m_bEnableSpread)
    {
        UpdateFull(fTime, pkData, Q, d);
        return;
    }
    // Without inherited velocity a zero magnitude means no air at all. UpdateFull cannot leave
    // this early, since the field's motion alone may still push.
    if (m_fMagnitude == 0.0f)
        return;
    // Recorded although this path does not use it, so that switching on inherited velocity later
    // finds a recent sample.
    m_kLastFieldPosition = Q;
    m_fLastUpdateTime = fTime;
    const Point3 A = d * m_fMagnitude;
    const uint16_t usActive = pkData->GetActiveVertexCount();
    const Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    for (uint16_t i = 0; i < usActive; i++)
    {
        ParticleInfo& kInfo = pkInfo[i];
        const float dt = fTime - kInfo.m_fLastUpdate;
        if (dt == 0.0f)
            continue;
        if (m_bUseMaxDistance && (pkPositions[i] - Q).SqrLength() > m_fMaxDistanceSqr)
            continue;
        // True while the particle's speed along A is below the air's. With A = (10, 0, 0),
        // velocity (4, 0, 0), friction 0.5 and dt 0.1, the product is -60 and the velocity rises
        // by 0.5 to 4.5.
        if ((kInfo.m_kVelocity - A).Dot(A) < 0.0f)
            kInfo.m_kVelocity += A * m_fAirFriction * dt;
    }
}

void NiPSysAirFieldModifier::UpdateFull(float fTime, NiPSysData* pkData, const Point3& Q, const Point3& d)
{
    Point3 W = Point3::ZERO;
    const bool bHavePrevious = m_kLastFieldPosition != Point3(NO_VALUE, NO_VALUE, NO_VALUE) &&
                               m_fLastUpdateTime != NO_VALUE;
    // Needs an earlier sample and a nonzero interval, or the division would fail; otherwise W
    // stays zero. A field that moved 2 units in 0.5 with a factor of 0.25 adds a wind of 1.
    if (bHavePrevious && fTime != m_fLastUpdateTime)
        W = (Q - m_kLastFieldPosition) * m_fInheritVelocity / (fTime - m_fLastUpdateTime);
    // Stored only after W has used the old values, and before the early return below, so a still
    // field also leaves a sample.
    m_fLastUpdateTime = fTime;
    m_kLastFieldPosition = Q;

    const Point3 F = d * m_fMagnitude + W;
    // Without any wind there is no direction to normalise and no cone axis.
    if (F.SqrLength() == 0.0f)
        return;
    Point3 uF = F;
    const float fSpeed = uF.Unitize();
    // The cosine of the cone's half-angle: a spread of 0.5 gives 45 degrees and about 0.707, and a
    // spread of 1 gives 0, the whole half-space ahead.
    const float cs = m_bEnableSpread ? std::cos(m_fSpread * NI_HALF_PI) : 0.0f;

    const uint16_t usActive = pkData->GetActiveVertexCount();
    const Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    for (uint16_t i = 0; i < usActive; i++)
    {
        ParticleInfo& kInfo = pkInfo[i];
        float dt = fTime - kInfo.m_fLastUpdate;
        if (dt == 0.0f)
            continue;
        const Point3 r = pkPositions[i] - Q;
        const float s2 = r.SqrLength();
        if (m_bUseMaxDistance && s2 > m_fMaxDistanceSqr)
            continue;
        Point3 A = F;
        if (m_bEnableSpread)
        {
            // Inside the cone the air blows radially out of the field object.
            Point3 u = r;
            u.Unitize();
            // A smaller cosine means a wider angle, so this skips particles outside the cone
            // around the wind.
            if (u.Dot(uF) < cs)
                continue;
            A = u * fSpeed;
        }
        if (!((kInfo.m_kVelocity - A).Dot(A) < 0.0f))
            continue;
        // Fades the push by shortening the step: at distance 5 of 10 with attenuation 2, the
        // factor is 0.5 squared, or 0.25. The distance check above keeps the base of the power
        // from going negative.
        if (m_bUseMaxDistance && m_fAttenuation != 0.0f)
            dt = dt * std::pow(1.0f - std::sqrt(s2) / m_fMaxDistance, m_fAttenuation);
        kInfo.m_kVelocity += A * m_fAirFriction * dt;
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysAirFieldModifier::CreateClone(NiCloneContext& context)
{
    NiPSysAirFieldModifier* pkClone = new NiPSysAirFieldModifier;
    CopyMembers(pkClone, context);
    // Goes through the setter so the unit copy is rebuilt. The last position and time are not
    // copied, so the clone inherits no motion on its first update.
    pkClone->SetDirection(m_kDirection);
    pkClone->m_fAirFriction = m_fAirFriction;
    pkClone->m_fInheritVelocity = m_fInheritVelocity;
    pkClone->m_bInheritRotation = m_bInheritRotation;
    pkClone->m_bComponentOnly = m_bComponentOnly;
    pkClone->m_bEnableSpread = m_bEnableSpread;
    pkClone->m_fSpread = m_fSpread;
    return pkClone;
}

bool NiPSysAirFieldModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysFieldModifier::IsEqual(pOther))
        return false;
    const NiPSysAirFieldModifier* pkOther = static_cast<const NiPSysAirFieldModifier*>(pOther);
    // The unit direction and the last sample are left out, being derived or run-time state.
    return m_kDirection == pkOther->m_kDirection && m_fAirFriction == pkOther->m_fAirFriction &&
           m_fInheritVelocity == pkOther->m_fInheritVelocity && m_bInheritRotation == pkOther->m_bInheritRotation &&
           m_bComponentOnly == pkOther->m_bComponentOnly && m_bEnableSpread == pkOther->m_bEnableSpread &&
           m_fSpread == pkOther->m_fSpread;
}

void NiPSysAirFieldModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysFieldModifier::AppendDebugLines(lines);
    lines.Add(DebugTextPoint3("Direction", m_kDirection));
    lines.Add(DebugTextPoint3("Unit Direction", m_kUnitDirection));
    lines.Add(DebugTextFloat("AirFriction", m_fAirFriction));
    lines.Add(DebugTextFloat("Inherit Velocity", m_fInheritVelocity));
    lines.Add(DebugTextBool("Inherit Rotation", m_bInheritRotation));
    lines.Add(DebugTextBool("Component Only", m_bComponentOnly));
    lines.Add(DebugTextBool("Enable Spread", m_bEnableSpread));
    lines.Add(DebugTextFloat("Spread", m_fSpread));
}

void NiPSysAirFieldModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::LoadFromStream(stream);
    Point3 kDirection;
    stream.ReadFloats(&kDirection.x, 3);
    SetDirection(kDirection);
    stream.ReadFloat(m_fAirFriction);
    stream.ReadFloat(m_fInheritVelocity);
    // Three separate bytes, in the order SaveToStream writes them: inherit rotation, component
    // only, enable spread.
    uint8_t aucFlags[3] = {};
    for (uint8_t& uc : aucFlags)
        stream.ReadU8(uc);
    m_bInheritRotation = aucFlags[0] != 0;
    m_bComponentOnly = aucFlags[1] != 0;
    m_bEnableSpread = aucFlags[2] != 0;
    stream.ReadFloat(m_fSpread);
}

void NiPSysAirFieldModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysFieldModifier::SaveToStream(stream);
    stream.WriteFloats(&m_kDirection.x, 3);
    stream.WriteFloat(m_fAirFriction);
    stream.WriteFloat(m_fInheritVelocity);
    stream.WriteU8(m_bInheritRotation ? 1 : 0);
    stream.WriteU8(m_bComponentOnly ? 1 : 0);
    stream.WriteU8(m_bEnableSpread ? 1 : 0);
    stream.WriteFloat(m_fSpread);
}

NI_IMPLEMENT_CLASS(NiPSysAirFieldModifier, NiPSysFieldModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysAirFieldModifier", NiPSysAirFieldModifier)
