/*
 * Holds the motion and timing state of one particle as a plain value that can be streamed and
 * compared.
 */
#pragma once
// The per-particle record of particle data beside the vertex arrays.
#include <cstdint>

#include "engine/scene/NiPoint3.h"

class NiSceneStream;

struct ParticleInfo
{
    Point3 m_kVelocity = Point3(0.0f, 0.0f, 0.0f);
    Point3 m_kRotationAxis = Point3(1.0f, 0.0f, 0.0f);
    float m_fAge = 0.0f;
    float m_fLifeSpan = 0.0f;
    // Field modifiers take their time step from this value, so particles updated at different
    // times get different steps.
    float m_fLastUpdate = 0.0f;
    uint16_t m_usGeneration = 0;
    uint16_t m_usCode = 0;

    // Bytes of one record in a scene file.
    enum : uint32_t { STREAM_SIZE = 40 };
    void LoadFromStream(NiSceneStream& stream);
    void SaveToStream(NiSceneStream& stream) const;

    // Floats are compared exactly, without a tolerance, so a record holding a NaN differs even
    // from itself.
    bool operator==(const ParticleInfo& kOther) const
    {
        return m_kVelocity == kOther.m_kVelocity && m_kRotationAxis == kOther.m_kRotationAxis &&
               m_fAge == kOther.m_fAge && m_fLifeSpan == kOther.m_fLifeSpan &&
               m_fLastUpdate == kOther.m_fLastUpdate && m_usGeneration == kOther.m_usGeneration &&
               m_usCode == kOther.m_usCode;
    }
    bool operator!=(const ParticleInfo& kOther) const { return !(*this == kOther); }
};
