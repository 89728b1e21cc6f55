/*
 * Accelerates particles along an axis or towards a point given by a scene object, with optional
 * exponential decay and random kicks. Update brings the object into the particle system's frame,
 * scales strength and turbulence to their working units, and adds acceleration times elapsed time
 * to each velocity. Particle positions are only read, and m_fLastUpdate is left as it was. The
 * remaining methods carry the same seven settings through cloning, comparison, debug output and
 * the load, link and post-link stages, so a new setting has to be added to each of them.
 */
#include "engine/scene/particle/NiPSysGravityModifier.h"

#include <cmath>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysObjectFrame.h"
#include "engine/scene/particle/NiPSysRandom.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

namespace
{
constexpr uint32_t VERSION_TURBULENCE = NiStreamVersion(10, 0, 1, 14);
// Strength and turbulence are in units of these per second squared.
constexpr float STRENGTH_UNIT = 1.6f;
constexpr float TURBULENCE_UNIT = 500.0f;

// Takes the raw number instead of the enum because a stream can supply any value; unlisted ones
// are shown as "Unknown".
const char* ForceTypeName(uint32_t e)
{
    switch (e)
    {
    case NiPSysGravityModifier::FORCE_PLANAR: return "FORCE_PLANAR";
    case NiPSysGravityModifier::FORCE_SPHERICAL: return "FORCE_SPHERICAL";
    default: return "Unknown";
    }
}

// Three draws, x then y then z.
Point3 Turbulence(float u)
{
    // Separate statements fix the order of the draws. As constructor arguments they could be
    // evaluated in any order, and the same random sequence could then give different kicks.
    const float x = NiPSysSymmetricRandom();
    const float y = NiPSysSymmetricRandom();
    const float z = NiPSysSymmetricRandom();
    return Point3(x, y, z) * u;
}
} // namespace

NiPSysGravityModifier::NiPSysGravityModifier() = default;

NiPSysGravityModifier::NiPSysGravityModifier(NiAVObject* pkGravityObj, const Point3& kGravityAxis, float fDecay,
                                             float fStrength, ForceType eForceType, float fTurbulence,
                                             float fTurbulenceScale)
    : NiPSysModifier("NiPSysGravityModifier:6", 4000), m_pkGravityObj(pkGravityObj), m_kGravityAxis(kGravityAxis),
      m_fDecay(fDecay), m_fStrength(fStrength), m_eForceType(eForceType), m_fTurbulence(fTurbulence),
      m_fTurbulenceScale(fTurbulenceScale)
{
}

void NiPSysGravityModifier::Update(float fTime, NiPSysData* pkData)
{
    const uint16_t usActive = pkData->GetActiveVertexCount();
    if (usActive == 0 || !m_pkGravityObj)
        return;
    // An unknown force type leaves the velocities alone. The loop below depends on this, as its
    // else branch takes whatever is not planar to be spherical.
    if (m_eForceType != FORCE_PLANAR && m_eForceType != FORCE_SPHERICAL)
        return;
    const Transform kFrame = NiPSysObjectFrame(m_pkTarget, m_pkGravityObj);
    const Point3& O = kFrame.m_Translate;
    Point3 a = kFrame.m_Rotate * m_kGravityAxis;
    // With a unit axis the strength alone sets the size of the planar pull, and the dot product
    // further down yields a true distance.
    a.Unitize();
    // A strength of 2 becomes an acceleration of 3.2.
    const float m = m_fStrength * STRENGTH_UNIT;
    // Scale and turbulence multiply: 1 and 0.01 give a factor of 5 on each random component. A
    // zero scale still consumes the draws, because bTurbulence looks at m_fTurbulence alone.
    const float u = m_fTurbulenceScale * m_fTurbulence * TURBULENCE_UNIT;
    const bool bTurbulence = m_fTurbulence != 0.0f;
    const bool bDecay = m_fDecay != 0.0f;

    const Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    if (m_eForceType == FORCE_PLANAR && !bDecay && !bTurbulence)
    {
        // The common case: one pull for every particle.
        const Point3 kPull = a * m;
        // Each particle has its own elapsed time, so one updated 0.5 seconds ago gains half of
        // kPull.
        for (uint16_t i = 0; i < usActive; i++)
            pkInfo[i].m_kVelocity += kPull * (fTime - pkInfo[i].m_fLastUpdate);
        return;
    }
    for (uint16_t i = 0; i < usActive; i++)
    {
        ParticleInfo& kInfo = pkInfo[i];
        const float dt = fTime - kInfo.m_fLastUpdate;
        // The draws come before the decay terms.
        const Point3 kKick = bTurbulence ? Turbulence(u) : Point3::ZERO;
        Point3 kPull;
        if (m_eForceType == FORCE_PLANAR)
        {
            kPull = a * m;
            if (bDecay)
            {
                // Distance from the plane through the anchor at right angles to the axis. Its sign
                // tells the side, and the fabs below makes both sides decay alike: at d = -2 with
                // decay 0.5 the pull shrinks to exp(-1), about 0.37 of its strength.
                const float d = (O - pkPositions[i]).Dot(a);
                kPull = kPull * std::exp(-std::fabs(d) * m_fDecay);
            }
        }
        else
        {
            // Runs from the particle to the anchor, so a positive strength attracts and a negative
            // one repels.
            Point3 r = O - pkPositions[i];
            // Unitize hands back the length from before the scaling, which serves as the distance
            // for the decay.
            const float L = r.Unitize();
            kPull = r * m;
            if (bDecay)
                kPull = kPull * std::exp(-L * m_fDecay);
        }
        // The kick joins after the decay, so turbulence does not weaken with distance. Both parts
        // are scaled by the elapsed time.
        kInfo.m_kVelocity += (bTurbulence ? kPull + kKick : kPull) * dt;
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysGravityModifier::CreateClone(NiCloneContext& context)
{
    // CopyMembers handles only the base modifier's part, so this class's settings are copied one
    // by one. The anchor is still the source's object until ProcessClone runs.
    NiPSysGravityModifier* pkClone = new NiPSysGravityModifier;
    CopyMembers(pkClone, context);
    pkClone->m_pkGravityObj = m_pkGravityObj;
    pkClone->m_kGravityAxis = m_kGravityAxis;
    pkClone->m_fDecay = m_fDecay;
    pkClone->m_fStrength = m_fStrength;
    pkClone->m_eForceType = m_eForceType;
    pkClone->m_fTurbulence = m_fTurbulence;
    pkClone->m_fTurbulenceScale = m_fTurbulenceScale;
    return pkClone;
}

void NiPSysGravityModifier::ProcessClone(NiCloneContext& context)
{
    NiPSysModifier::ProcessClone(context);
    // Replaces the copied anchor with the one CloneOrSelf selects for this clone operation.
    if (NiObject* pkClone = context.GetClone(this))
        static_cast<NiPSysGravityModifier*>(pkClone)->m_pkGravityObj = CloneOrSelf(context, m_pkGravityObj);
}

bool NiPSysGravityModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    // Reached only after the base comparison succeeds, which the cast depends on. The floats are
    // compared exactly, without a tolerance.
    const NiPSysGravityModifier* pkOther = static_cast<const NiPSysGravityModifier*>(pOther);
    return NiPSysSameAnchor(m_pkGravityObj, pkOther->m_pkGravityObj) && m_kGravityAxis == pkOther->m_kGravityAxis &&
           m_fDecay == pkOther->m_fDecay && m_fStrength == pkOther->m_fStrength &&
           m_eForceType == pkOther->m_eForceType && m_fTurbulence == pkOther->m_fTurbulence &&
           m_fTurbulenceScale == pkOther->m_fTurbulenceScale;
}

void NiPSysGravityModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysGravityModifier"));
    lines.Add(DebugTextString("Gravity Object", NiPSysAnchorName(m_pkGravityObj)));
    lines.Add(DebugTextPoint3("Gravity Axis", m_kGravityAxis));
    lines.Add(DebugTextFloat("Decay", m_fDecay));
    lines.Add(DebugTextFloat("Strength", m_fStrength));
    lines.Add(DebugTextString("Force Type", ForceTypeName(m_eForceType)));
    lines.Add(DebugTextFloat("Turbulence", m_fTurbulence));
    lines.Add(DebugTextFloat("TurbulenceScale", m_fTurbulenceScale));
}

// ---------------------------------------------------------------------------
void NiPSysGravityModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    // Takes in the anchor's link id at the point where SaveToStream writes it; the pointer itself
    // is set in LinkFromStream.
    stream.ReadLinkID();
    stream.ReadFloats(&m_kGravityAxis.x, 3);
    stream.ReadFloat(m_fDecay);
    stream.ReadFloat(m_fStrength);
    // Stored as read, without a range check; Update ignores values it does not know.
    stream.ReadU32(m_eForceType);
    // Older streams lack these two floats. Reading them anyway would consume the data that
    // follows, so the members keep their values, 0 and 1 after default construction, which means
    // no turbulence.
    if (stream.GetFileVersion() >= VERSION_TURBULENCE)
    {
        stream.ReadFloat(m_fTurbulence);
        stream.ReadFloat(m_fTurbulenceScale);
    }
}

void NiPSysGravityModifier::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LinkFromStream(stream);
    // Links come back in sequence, so the base class must take its own before this one is fetched.
    m_pkGravityObj = NextLinkedOf<NiAVObject>(stream);
}

void NiPSysGravityModifier::PostLinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::PostLinkFromStream(stream);
    // Runs after linking, since it needs the resolved pointer, and may clear the anchor; Update
    // then does nothing.
    NiPSysDropUnkeptAnchor(stream, m_pkGravityObj);
}

void NiPSysGravityModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.SaveLinkID(m_pkGravityObj);
    stream.WriteFloats(&m_kGravityAxis.x, 3);
    stream.WriteFloat(m_fDecay);
    stream.WriteFloat(m_fStrength);
    stream.WriteU32(m_eForceType);
    stream.WriteFloat(m_fTurbulence);
    stream.WriteFloat(m_fTurbulenceScale);
}

NI_IMPLEMENT_CLASS(NiPSysGravityModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysGravityModifier", NiPSysGravityModifier)
