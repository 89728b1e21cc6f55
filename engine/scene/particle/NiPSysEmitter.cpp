/*
 * Gives newborn particles their starting state from a set of base values and variations.
 * EmitParticles draws a life span for each requested age, claims a slot from the target's particle
 * data, fills in its record and arrays, and lets ComputeInitialPositionVelocity place it. The new
 * particles lie in the data's added block and do not become live until that block is committed.
 * The other methods carry the parameters through cloning, comparison, debug output and streaming.
 */
#include "engine/scene/particle/NiPSysEmitter.h"

#include <cmath>

#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysRandom.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"

namespace
{
constexpr uint32_t VERSION_RADIUS_VARIATION = NiStreamVersion(10, 4, 0, 0);
} // namespace

NiPSysEmitter::NiPSysEmitter() = default;

NiPSysEmitter::NiPSysEmitter(const char* pcName, const Parameters& kParameters)
    : NiPSysModifier(pcName, 1000), m_kParameters(kParameters)
{
}

// Does nothing for existing particles; an emitter acts through EmitParticles.
void NiPSysEmitter::Update(float, NiPSysData*)
{
}

// pfAges must hold usCount entries, each the age that a particle has already reached at fTime.
void NiPSysEmitter::EmitParticles(float fTime, uint16_t usCount, const float* pfAges)
{
    NiPSysData* pkData = m_pkTarget ? m_pkTarget->GetPSysData() : nullptr;
    if (!pkData)
        return;
    const Parameters& p = m_kParameters;
    for (uint16_t k = 0; k < usCount; k++)
    {
        const float fAge = pfAges[k];
        // The variation is the full width of the range: with a span of 2 and a variation of 1, a
        // draw of 0.25 gives 1.75.
        const float fLifeSpan = (NiPSysUnitRandom() - 0.5f) * p.m_fLifeSpanVar + p.m_fLifeSpan;
        // Already dead at the emission time (a NaN life span is not).
        if (fLifeSpan < fAge)
            continue;
        // Claimed only after the life span test, so a particle that is already dead uses up no
        // slot.
        const uint16_t usSlot = pkData->AddParticle();
        // The block is full and nothing here frees a slot, so the remaining ages are dropped.
        if (usSlot == NiPSysData::NO_SLOT)
            return;
        const float fSpeed = (NiPSysUnitRandom() - 0.5f) * p.m_fSpeedVar + p.m_fSpeed;
        // Unlike speed and life span, the angles and the radius scale a symmetric draw by the
        // whole variation.
        const float fDeclination = p.m_fDeclinationVar * NiPSysSymmetricRandom() + p.m_fDeclination;
        const float fPlanar = p.m_fPlanarAngleVar * NiPSysSymmetricRandom() + p.m_fPlanarAngle;
        const float fSinDeclination = std::sin(fDeclination);

        ParticleInfo& kInfo = pkData->GetParticleInfo()[usSlot];
        // Spherical angles to a unit vector, then scaled by speed. A declination of 0 points along
        // +z whatever the planar angle; a declination of a quarter turn with planar angle 0 points
        // along +x.
        kInfo.m_kVelocity = Point3(fSinDeclination * std::cos(fPlanar), fSinDeclination * std::sin(fPlanar),
                                   std::cos(fDeclination)) *
                            fSpeed;
        kInfo.m_usGeneration = 0;
        kInfo.m_fAge = fAge;
        kInfo.m_fLifeSpan = fLifeSpan;
        kInfo.m_kRotationAxis = Point3(1.0f, 0.0f, 0.0f);
        // Called with velocity, age and life span already set, because it receives the record and
        // can adjust the velocity to the chosen position.
        ComputeInitialPositionVelocity(pkData->GetVertices()[usSlot], kInfo);
        // Colours, radii and sizes are optional arrays. Where present they must be written, as the
        // slot may still hold values of a removed particle.
        if (ColorA* pkColors = pkData->GetColors())
            pkColors[usSlot] = p.m_kInitialColor;
        if (float* pfRadii = pkData->GetRadii())
            pfRadii[usSlot] = p.m_fRadiusVar * NiPSysSymmetricRandom() + p.m_fInitialRadius;
        if (float* pfSizes = pkData->GetSizes())
            pfSizes[usSlot] = 1.0f;
        // Set to the moment of birth: at time 10 with age 0.2 this is 9.8, so a modifier that
        // measures time since the last update covers the 0.2 s already lived.
        kInfo.m_fLastUpdate = fTime - fAge;
        // Comes last, when the slot is completely filled in. The target cannot be null here, since
        // the data was obtained from it.
        m_pkTarget->InitializeNewParticle(usSlot);
    }
}

// ---------------------------------------------------------------------------
void NiPSysEmitter::CopyMembers(NiPSysEmitter* pkDest, NiCloneContext& context)
{
    NiPSysModifier::CopyMembers(pkDest, context);
    // One assignment copies the whole set, so a new parameter is cloned without a change here, but
    // IsEqual and the stream methods list each one by hand.
    pkDest->m_kParameters = m_kParameters;
}

bool NiPSysEmitter::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const Parameters& a = m_kParameters;
    const Parameters& b = static_cast<const NiPSysEmitter*>(pOther)->m_kParameters;
    return a.m_fSpeed == b.m_fSpeed && a.m_fSpeedVar == b.m_fSpeedVar && a.m_fDeclination == b.m_fDeclination &&
           a.m_fDeclinationVar == b.m_fDeclinationVar && a.m_fPlanarAngle == b.m_fPlanarAngle &&
           a.m_fPlanarAngleVar == b.m_fPlanarAngleVar && a.m_kInitialColor == b.m_kInitialColor &&
           a.m_fInitialRadius == b.m_fInitialRadius && a.m_fRadiusVar == b.m_fRadiusVar &&
           a.m_fLifeSpan == b.m_fLifeSpan && a.m_fLifeSpanVar == b.m_fLifeSpanVar;
}

void NiPSysEmitter::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader(GetClassName()));
    const Parameters& p = m_kParameters;
    lines.Add(DebugTextFloat("Speed", p.m_fSpeed));
    lines.Add(DebugTextFloat("Speed Variation", p.m_fSpeedVar));
    lines.Add(DebugTextFloat("Declination", p.m_fDeclination));
    lines.Add(DebugTextFloat("Declination Variation", p.m_fDeclinationVar));
    lines.Add(DebugTextFloat("Planar Angle", p.m_fPlanarAngle));
    lines.Add(DebugTextFloat("Planar Angle Variation", p.m_fPlanarAngleVar));
    lines.Add(DebugTextColorA("Initial Color", p.m_kInitialColor));
    lines.Add(DebugTextFloat("Initial Radius", p.m_fInitialRadius));
    lines.Add(DebugTextFloat("Initial Radius Variation", p.m_fRadiusVar));
    lines.Add(DebugTextFloat("Life Span", p.m_fLifeSpan));
    lines.Add(DebugTextFloat("Life Span Variation", p.m_fLifeSpanVar));
}

// ---------------------------------------------------------------------------
void NiPSysEmitter::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    Parameters& p = m_kParameters;
    stream.ReadFloat(p.m_fSpeed);
    stream.ReadFloat(p.m_fSpeedVar);
    stream.ReadFloat(p.m_fDeclination);
    stream.ReadFloat(p.m_fDeclinationVar);
    stream.ReadFloat(p.m_fPlanarAngle);
    stream.ReadFloat(p.m_fPlanarAngleVar);
    stream.ReadFloats(&p.m_kInitialColor.r, 4);
    stream.ReadFloat(p.m_fInitialRadius);
    // Cleared first, so that a stream without the value does not leave an earlier one in place.
    p.m_fRadiusVar = 0.0f;
    if (stream.GetFileVersion() > VERSION_RADIUS_VARIATION)
        stream.ReadFloat(p.m_fRadiusVar);
    stream.ReadFloat(p.m_fLifeSpan);
    stream.ReadFloat(p.m_fLifeSpanVar);
}

void NiPSysEmitter::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    const Parameters& p = m_kParameters;
    stream.WriteFloat(p.m_fSpeed);
    stream.WriteFloat(p.m_fSpeedVar);
    stream.WriteFloat(p.m_fDeclination);
    stream.WriteFloat(p.m_fDeclinationVar);
    stream.WriteFloat(p.m_fPlanarAngle);
    stream.WriteFloat(p.m_fPlanarAngleVar);
    stream.WriteFloats(&p.m_kInitialColor.r, 4);
    stream.WriteFloat(p.m_fInitialRadius);
    // Written unconditionally, so the output reads back in step only under a version above
    // VERSION_RADIUS_VARIATION.
    stream.WriteFloat(p.m_fRadiusVar);
    stream.WriteFloat(p.m_fLifeSpan);
    stream.WriteFloat(p.m_fLifeSpanVar);
}

// No loader is registered beside the class here, unlike for NiPSysCylinderEmitter.
NI_IMPLEMENT_CLASS(NiPSysEmitter, NiPSysModifier)
