/*
 * Starts particles at random points within a radius of the emitter object's origin. The base class
 * builds the transform and calls ComputeVolumePosition, which draws a point in the emitter's own
 * axes and passes it to PlacePoint to bring it into the system's space. The radius is the one
 * value added here; cloning, comparing and streaming do the base's share first.
 */
#include "engine/scene/particle/NiPSysSphereEmitter.h"

#include <cmath>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/particle/NiPSysRandom.h"
#include "engine/scene/particle/NiParticle.h"

NiPSysSphereEmitter::NiPSysSphereEmitter() = default;

NiPSysSphereEmitter::NiPSysSphereEmitter(const char* pcName, const Parameters& kParameters, NiAVObject* pkEmitterObject, float fRadius)
    : NiPSysVolumeEmitter(pcName, kParameters, pkEmitterObject), m_fEmitterRadius(fRadius)
{
}

void NiPSysSphereEmitter::ComputeVolumePosition(const Transform& kTransform, Point3& kPosition, ParticleInfo& kInfo)
{
    // A linear draw crowds points towards the centre: about half fall within half the radius,
    // which is an eighth of the volume.
    const float r = m_fEmitterRadius * NiPSysUnitRandom();
    const float fPhi = NI_TWO_PI * NiPSysUnitRandom();
    // A full turn, not half of one, so two angle pairs reach the same direction: psi 3pi/2 with
    // phi 0 and psi pi/2 with phi pi both give (-r, 0, 0).
    const float fPsi = NI_TWO_PI * NiPSysUnitRandom();
    const float fSinPsi = std::sin(fPsi);
    const Point3 kPoint(r * fSinPsi * std::cos(fPhi), r * fSinPsi * std::sin(fPhi), r * std::cos(fPsi));
    PlacePoint(kTransform, kPoint, kPosition, kInfo);
}

// ---------------------------------------------------------------------------
NiObject* NiPSysSphereEmitter::CreateClone(NiCloneContext& context)
{
    NiPSysSphereEmitter* pkClone = new NiPSysSphereEmitter;
    CopyMembers(pkClone, context);
    pkClone->m_fEmitterRadius = m_fEmitterRadius;
    return pkClone;
}

bool NiPSysSphereEmitter::IsEqual(const NiObject* pOther) const
{
    // The cast below relies on this comparison having turned away objects of other classes.
    if (!NiPSysVolumeEmitter::IsEqual(pOther))
        return false;
    const NiPSysSphereEmitter* pkOther = static_cast<const NiPSysSphereEmitter*>(pOther);
    return m_fEmitterRadius == pkOther->m_fEmitterRadius;
}

void NiPSysSphereEmitter::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysVolumeEmitter::AppendDebugLines(lines);
    lines.Add(DebugTextFloat("Radius", m_fEmitterRadius));
}

void NiPSysSphereEmitter::LoadFromStream(NiSceneStream& stream)
{
    NiPSysVolumeEmitter::LoadFromStream(stream);
    stream.ReadFloat(m_fEmitterRadius);
}

void NiPSysSphereEmitter::SaveToStream(NiSceneStream& stream)
{
    NiPSysVolumeEmitter::SaveToStream(stream);
    stream.WriteFloat(m_fEmitterRadius);
}

NI_IMPLEMENT_CLASS(NiPSysSphereEmitter, NiPSysVolumeEmitter)
NI_REGISTER_PARTICLE_LOADER("NiPSysSphereEmitter", NiPSysSphereEmitter)
