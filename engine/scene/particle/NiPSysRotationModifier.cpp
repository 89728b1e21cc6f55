/*
 * Recovers each particle's angle from its quaternion, advances it and rebuilds the quaternion
 * about the axis kept in the particle's info. InitializeNewParticle sets that axis and a zero
 * angle, so it has to run for a particle before Update turns it. Both do nothing when the data has
 * no rotations. The last update stamp is only read here, which leaves the step intact for the
 * position modifier.
 */
#include "engine/scene/particle/NiPSysRotationModifier.h"

#include <cmath>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysRandom.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

namespace
{
// The angle ToAngleAxis gives, without forming the axis.
inline float AngleOf(const Quaternion& q)
{
    // The vector part has the length of the half angle's sine and w is its cosine, so w = 0 gives
    // pi. A vanishing vector part means no turn or a full one, both returned as 0. The tests on w
    // keep acos within its domain when rounding takes w past 1 or -1.
    const float fLength = std::sqrt(q.m_fX * q.m_fX + q.m_fY * q.m_fY + q.m_fZ * q.m_fZ);
    if (fLength < NI_QUATERNION_EPSILON || q.m_fW >= 1.0f)
        return 0.0f;
    // NiClampedACos, inline.
    return 2.0f * (q.m_fW <= -1.0f ? NI_PI : std::acos(q.m_fW));
}
} // namespace

NiPSysRotationModifier::NiPSysRotationModifier() = default;

NiPSysRotationModifier::NiPSysRotationModifier(const char* pcName, float fRotationSpeed, bool bRandomInitialAxis,
                                               const Point3& kInitialAxis)
    : NiPSysModifier(pcName, 0), m_fRotationSpeed(fRotationSpeed), m_bRandomInitialAxis(bRandomInitialAxis),
      m_kInitialAxis(kInitialAxis)
{
}

void NiPSysRotationModifier::Update(float fTime, NiPSysData* pkData)
{
    Quaternion* pkRotations = pkData->GetRotations();
    if (!pkRotations)
        return;
    const ParticleInfo* pkInfo = pkData->GetParticleInfo();
    const uint16_t usActive = pkData->GetActiveVertexCount();
    // Held in a local: the rotation stores could otherwise alias the member.
    const float fSpeed = m_fRotationSpeed;
    // Two passes, each a run of independent library calls: the new angles
    // first, held in the x slots, then the rotations made from them.
    for (uint16_t i = 0; i < usActive; i++)
    {
        float fAngle = AngleOf(pkRotations[i]);
        // An angle of 6 advanced by 1 gives 7, which wraps to about 0.717. The cutoff at five
        // turns also keeps the loop below short after a very long step.
        fAngle += (fTime - pkInfo[i].m_fLastUpdate) * fSpeed;
        // A runaway angle starts over; otherwise it is kept within one turn.
        if (fAngle > 10.0f * NI_PI)
            fAngle = 0.0f;
        else
        {
            while (fAngle > NI_TWO_PI)
                fAngle -= NI_TWO_PI;
        }
        // This overwrites part of the quaternion, so the array holds no valid rotations until the
        // second pass has covered the same particles.
        pkRotations[i].m_fX = fAngle;
    }
    for (uint16_t i = 0; i < usActive; i++)
        pkRotations[i].FromAngleAxis(pkRotations[i].m_fX, pkInfo[i].m_kRotationAxis);
}

void NiPSysRotationModifier::InitializeNewParticle(NiPSysData* pkData, uint16_t usIndex)
{
    Quaternion* pkRotations = pkData->GetRotations();
    if (!pkRotations)
        return;
    ParticleInfo& kInfo = pkData->GetParticleInfo()[usIndex];
    if (m_bRandomInitialAxis)
    {
        // The polar angle is drawn evenly from 0 to pi, where its sine is not negative, so the
        // root gives that sine and the axis has unit length. A draw of 0.5 gives z near 0 and an
        // axis in the xy plane. This branch takes two draws from the shared generator, the fixed
        // axis none.
        const float z = std::cos(NI_PI * NiPSysUnitRandom());
        const float s = std::sqrt(1.0f - z * z);
        const float fPhi = NI_TWO_PI * NiPSysUnitRandom();
        kInfo.m_kRotationAxis = Point3(std::cos(fPhi) * s, s * std::sin(fPhi), z);
    }
    else
        kInfo.m_kRotationAxis = m_kInitialAxis;
    // At a zero angle the quaternion holds no trace of the axis, which is why the axis is kept in
    // the particle's info.
    pkRotations[usIndex].FromAngleAxis(0.0f, kInfo.m_kRotationAxis);
}

// ---------------------------------------------------------------------------
NiObject* NiPSysRotationModifier::CreateClone(NiCloneContext& context)
{
    NiPSysRotationModifier* pkClone = new NiPSysRotationModifier;
    CopyMembers(pkClone, context);
    pkClone->m_fRotationSpeed = m_fRotationSpeed;
    pkClone->m_bRandomInitialAxis = m_bRandomInitialAxis;
    pkClone->m_kInitialAxis = m_kInitialAxis;
    return pkClone;
}

bool NiPSysRotationModifier::IsEqual(const NiObject* pOther) const
{
    // The base comparison comes first, as the cast relies on it.
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiPSysRotationModifier* p = static_cast<const NiPSysRotationModifier*>(pOther);
    return m_fRotationSpeed == p->m_fRotationSpeed && m_bRandomInitialAxis == p->m_bRandomInitialAxis &&
           m_kInitialAxis == p->m_kInitialAxis;
}

void NiPSysRotationModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysRotationModifier"));
    lines.Add(DebugTextFloat("Rotation Speed", m_fRotationSpeed));
    lines.Add(DebugTextBool("Random Initial Axis", m_bRandomInitialAxis));
    lines.Add(DebugTextPoint3("Initial Axis", m_kInitialAxis));
}

void NiPSysRotationModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    stream.ReadFloat(m_fRotationSpeed);
    // The flag is a single byte in the stream, and any value but zero reads as true.
    uint8_t ucRandom = 0;
    stream.ReadU8(ucRandom);
    m_bRandomInitialAxis = ucRandom != 0;
    stream.ReadFloats(&m_kInitialAxis.x, 3);
}

void NiPSysRotationModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.WriteFloat(m_fRotationSpeed);
    stream.WriteU8(m_bRandomInitialAxis ? 1 : 0);
    stream.WriteFloats(&m_kInitialAxis.x, 3);
}

NI_IMPLEMENT_CLASS(NiPSysRotationModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysRotationModifier", NiPSysRotationModifier)
