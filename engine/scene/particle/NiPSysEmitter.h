#pragma once
// The modifier base of emitters: the initial speed, direction, colour,
// radius and life span of new particles, each with a variation, and the
// emission loop. Emission is driven from outside (the emitter controller);
// the concrete emitter only places each particle.
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "engine/scene/particle/NiPSysModifier.h"

class Point3;
struct ParticleInfo;

class NiPSysEmitter : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    struct Parameters
    {
        float m_fSpeed = 0.0f;
        float m_fSpeedVar = 0.0f;
        float m_fDeclination = 0.0f;
        float m_fDeclinationVar = 0.0f;
        float m_fPlanarAngle = 0.0f;
        float m_fPlanarAngleVar = 0.0f;
        ColorA m_kInitialColor = ColorA(1.0f, 1.0f, 1.0f, 1.0f);
        float m_fInitialRadius = 1.0f;
        float m_fRadiusVar = 0.0f;
        float m_fLifeSpan = 0.0f;
        float m_fLifeSpanVar = 0.0f;
    };

    NiPSysEmitter();
    // Order 1000, active.
    NiPSysEmitter(const char* pcName, const Parameters& kParameters);

    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;
    // Up to usCount particles into the system's added block; particle k has
    // lived pfAges[k] seconds at fTime. Stops when the data is full.
    virtual void EmitParticles(float fTime, uint16_t usCount, const float* pfAges);
    // Writes the new particle's position (in the system's space); the info's
    // velocity already holds the emission velocity.
    virtual void ComputeInitialPositionVelocity(Point3& kPosition, ParticleInfo& kInfo) = 0;

    const Parameters& GetParameters() const { return m_kParameters; }
    Parameters& GetParameters() { return m_kParameters; }

protected:
    void CopyMembers(NiPSysEmitter* pkDest, NiCloneContext& context);

    Parameters m_kParameters;
};
