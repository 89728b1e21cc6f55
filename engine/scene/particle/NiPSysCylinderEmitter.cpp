/*
 * Draws a random point in a cylinder centred on the local origin and hands it, with the transform,
 * to PlacePoint for the particle's position and info. Radius and height are the only state added
 * to the volume emitter. Cloning, comparing, debug output and streaming each handle the base part
 * first and then these two values.
 */
#include "engine/scene/particle/NiPSysCylinderEmitter.h"

#include <cmath>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/particle/NiPSysRandom.h"
#include "engine/scene/particle/NiParticle.h"

NiPSysCylinderEmitter::NiPSysCylinderEmitter() = default;

NiPSysCylinderEmitter::NiPSysCylinderEmitter(const char* pcName, const Parameters& kParameters, NiAVObject* pkEmitterObject, float fRadius, float fHeight)
    : NiPSysVolumeEmitter(pcName, kParameters, pkEmitterObject), m_fEmitterRadius(fRadius), m_fEmitterHeight(fHeight)
{
}

void NiPSysCylinderEmitter::ComputeVolumePosition(const Transform& kTransform, Point3& kPosition, ParticleInfo& kInfo)
{
    // With a radius of 4, a draw of 0.5 gives r = 2, a circle that covers only a quarter of the
    // cross-section's area.
    const float r = m_fEmitterRadius * NiPSysUnitRandom();
    const float fTheta = NI_TWO_PI * NiPSysUnitRandom();
    // Subtracting a half centres the cylinder on the origin: with a height of 8, a draw of 0.25
    // gives z = -2.
    const float z = (NiPSysUnitRandom() - 0.5f) * m_fEmitterHeight;
    const Point3 kPoint(r * std::cos(fTheta), r * std::sin(fTheta), z);
    PlacePoint(kTransform, kPoint, kPosition, kInfo);
}

// ---------------------------------------------------------------------------
NiObject* NiPSysCylinderEmitter::CreateClone(NiCloneContext& context)
{
    NiPSysCylinderEmitter* pkClone = new NiPSysCylinderEmitter;
    CopyMembers(pkClone, context);
    pkClone->m_fEmitterRadius = m_fEmitterRadius;
    pkClone->m_fEmitterHeight = m_fEmitterHeight;
    return pkClone;
}

bool NiPSysCylinderEmitter::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysVolumeEmitter::IsEqual(pOther))
        return false;
    // The cast relies on the base comparison having rejected objects of another class.
    const NiPSysCylinderEmitter* pkOther = static_cast<const NiPSysCylinderEmitter*>(pOther);
    return m_fEmitterRadius == pkOther->m_fEmitterRadius && m_fEmitterHeight == pkOther->m_fEmitterHeight;
}

void NiPSysCylinderEmitter::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysVolumeEmitter::AppendDebugLines(lines);
    lines.Add(DebugTextFloat("Radius", m_fEmitterRadius));
    lines.Add(DebugTextFloat("Height", m_fEmitterHeight));
}

void NiPSysCylinderEmitter::LoadFromStream(NiSceneStream& stream)
{
    NiPSysVolumeEmitter::LoadFromStream(stream);
    // Radius comes before height, the order in which SaveToStream writes them.
    stream.ReadFloat(m_fEmitterRadius);
    stream.ReadFloat(m_fEmitterHeight);
}

void NiPSysCylinderEmitter::SaveToStream(NiSceneStream& stream)
{
    NiPSysVolumeEmitter::SaveToStream(stream);
    stream.WriteFloat(m_fEmitterRadius);
    stream.WriteFloat(m_fEmitterHeight);
}

NI_IMPLEMENT_CLASS(NiPSysCylinderEmitter, NiPSysVolumeEmitter)
NI_REGISTER_PARTICLE_LOADER("NiPSysCylinderEmitter", NiPSysCylinderEmitter)
