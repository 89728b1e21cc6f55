/*
 * Reads and writes one particle record field by field, in the same order both ways.
 */
#include "engine/scene/particle/NiParticleInfo.h"

#include "engine/scene/NiSceneStream.h"

// Two vectors of three floats, three single floats and two 16-bit values make 24 + 12 + 4 = 40
// bytes, which is STREAM_SIZE.
void ParticleInfo::LoadFromStream(NiSceneStream& stream)
{
    stream.ReadFloats(&m_kVelocity.x, 3);
    stream.ReadFloats(&m_kRotationAxis.x, 3);
    stream.ReadFloat(m_fAge);
    stream.ReadFloat(m_fLifeSpan);
    stream.ReadFloat(m_fLastUpdate);
    stream.ReadU16(m_usGeneration);
    stream.ReadU16(m_usCode);
}

void ParticleInfo::SaveToStream(NiSceneStream& stream) const
{
    stream.WriteFloats(&m_kVelocity.x, 3);
    stream.WriteFloats(&m_kRotationAxis.x, 3);
    stream.WriteFloat(m_fAge);
    stream.WriteFloat(m_fLifeSpan);
    stream.WriteFloat(m_fLastUpdate);
    stream.WriteU16(m_usGeneration);
    stream.WriteU16(m_usCode);
}
