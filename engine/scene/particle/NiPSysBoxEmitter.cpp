/*
 * Picks a start position inside a box for each particle the volume emitter asks about.
 * ComputeVolumePosition draws a point around the origin from the three box sizes and hands it to
 * PlacePoint with the transform, which fills in the position. The sizes are plain values that
 * cloning, comparing, loading and saving carry along after the base class has done its part.
 */
#include "engine/scene/particle/NiPSysBoxEmitter.h"

#include <cmath>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/particle/NiPSysRandom.h"
#include "engine/scene/particle/NiParticle.h"

NiPSysBoxEmitter::NiPSysBoxEmitter() = default;

NiPSysBoxEmitter::NiPSysBoxEmitter(const char* pcName, const Parameters& kParameters, NiAVObject* pkEmitterObject, float fWidth, float fHeight, float fDepth)
    : NiPSysVolumeEmitter(pcName, kParameters, pkEmitterObject), m_fEmitterWidth(fWidth), m_fEmitterHeight(fHeight), m_fEmitterDepth(fDepth)
{
}

void NiPSysBoxEmitter::ComputeVolumePosition(const Transform& kTransform, Point3& kPosition, ParticleInfo& kInfo)
{
    // Three separate statements fix the order of the draws; as constructor arguments they could be
    // evaluated in any order, and the same random sequence could give other positions.
    const float r1 = NiPSysUnitRandom();
    const float r2 = NiPSysUnitRandom();
    const float r3 = NiPSysUnitRandom();
    // Subtracting 0.5 centres the box on the origin: a draw of 0.75 with a width of 4 gives x = 1.
    // The first draw sets the depth and the last one the width.
    const Point3 kPoint((r3 - 0.5f) * m_fEmitterWidth, (r2 - 0.5f) * m_fEmitterHeight, (r1 - 0.5f) * m_fEmitterDepth);
    PlacePoint(kTransform, kPoint, kPosition, kInfo);
}

// ---------------------------------------------------------------------------
NiObject* NiPSysBoxEmitter::CreateClone(NiCloneContext& context)
{
    NiPSysBoxEmitter* pkClone = new NiPSysBoxEmitter;
    CopyMembers(pkClone, context);
    pkClone->m_fEmitterWidth = m_fEmitterWidth;
    pkClone->m_fEmitterHeight = m_fEmitterHeight;
    pkClone->m_fEmitterDepth = m_fEmitterDepth;
    return pkClone;
}

bool NiPSysBoxEmitter::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysVolumeEmitter::IsEqual(pOther))
        return false;
    const NiPSysBoxEmitter* pkOther = static_cast<const NiPSysBoxEmitter*>(pOther);
    // The sizes are compared exactly, without a tolerance.
    return m_fEmitterWidth == pkOther->m_fEmitterWidth && m_fEmitterHeight == pkOther->m_fEmitterHeight && m_fEmitterDepth == pkOther->m_fEmitterDepth;
}

void NiPSysBoxEmitter::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysVolumeEmitter::AppendDebugLines(lines);
    lines.Add(DebugTextFloat("Width", m_fEmitterWidth));
    lines.Add(DebugTextFloat("Height", m_fEmitterHeight));
    lines.Add(DebugTextFloat("Depth", m_fEmitterDepth));
}

void NiPSysBoxEmitter::LoadFromStream(NiSceneStream& stream)
{
    // The base class's data comes first, then width, height and depth, in the same order as
    // SaveToStream writes them.
    NiPSysVolumeEmitter::LoadFromStream(stream);
    stream.ReadFloat(m_fEmitterWidth);
    stream.ReadFloat(m_fEmitterHeight);
    stream.ReadFloat(m_fEmitterDepth);
}

void NiPSysBoxEmitter::SaveToStream(NiSceneStream& stream)
{
    NiPSysVolumeEmitter::SaveToStream(stream);
    stream.WriteFloat(m_fEmitterWidth);
    stream.WriteFloat(m_fEmitterHeight);
    stream.WriteFloat(m_fEmitterDepth);
}

NI_IMPLEMENT_CLASS(NiPSysBoxEmitter, NiPSysVolumeEmitter)
NI_REGISTER_PARTICLE_LOADER("NiPSysBoxEmitter", NiPSysBoxEmitter)
