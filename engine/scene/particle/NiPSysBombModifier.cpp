/*
 * Pushes particles away from a point, an axis or a plane, optionally weaker with distance. For
 * each particle due an update, Update takes the offset from the bomb, asks Direction for a push
 * direction and distance, and passes that distance to Falloff for a strength factor; a refusal
 * from either leaves the velocity alone. The bomb object is a plain pointer, set in the link pass
 * on loading and remapped by ProcessClone on cloning.
 */
#include "engine/scene/particle/NiPSysBombModifier.h"

#include <cmath>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysObjectFrame.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"

namespace
{
// Takes a raw integer because the type is loaded from the stream unchecked and may match no
// enumerator.
const char* DecayTypeName(uint32_t e)
{
    switch (e)
    {
    case NiPSysBombModifier::NONE: return "NONE";
    case NiPSysBombModifier::LINEAR: return "LINEAR";
    case NiPSysBombModifier::EXPONENTIAL: return "EXPONENTIAL";
    default: return "Unknown";
    }
}

const char* SymmTypeName(uint32_t e)
{
    switch (e)
    {
    case NiPSysBombModifier::SPHERICAL: return "SPHERICAL";
    case NiPSysBombModifier::CYLINDRICAL: return "CYLINDRICAL";
    case NiPSysBombModifier::PLANAR: return "PLANAR";
    default: return "Unknown";
    }
}
} // namespace

NiPSysBombModifier::NiPSysBombModifier() = default;

// Gives the push direction in e and the distance to the centre, axis or plane in D. False means no
// push, which is also the answer for an unknown symmetry type.
bool NiPSysBombModifier::Direction(const Point3& w, const Point3& a, Point3& e, float& D) const
{
    switch (m_eSymmType)
    {
    case SPHERICAL:
    {
        const float fDist = w.Length();
        // A particle at the bomb's centre has no direction to be pushed in.
        if (fDist == 0.0f)
            return false;
        e = w / fDist;
        D = fDist;
        return true;
    }
    case CYLINDRICAL:
    {
        // Removing the part along the axis leaves the offset straight out from it: for axis (0, 0,
        // 1) and w = (3, 4, 5), k is (3, 4, 0), D is 5 and e is (0.6, 0.8, 0).
        const Point3 k = w - a * w.Dot(a);
        D = k.Length();
        // On the axis itself k is zero and is used as it stands, so the push comes out as zero
        // without a division.
        e = D != 0.0f ? k / D : k;
        return true;
    }
    case PLANAR:
        D = w.Dot(a);
        e = a;
        // Both sides are pushed away from the plane: with axis (0, 0, 1), a particle at -2 gets D
        // = 2 and direction (0, 0, -1). One lying on the plane goes along the axis.
        if (D < 0.0f)
        {
            D = -D;
            e = -a;
        }
        return true;
    default:
        return false;
    }
}

bool NiPSysBombModifier::Falloff(float D, float& F) const
{
    switch (m_eDecayType)
    {
    case LINEAR:
    case EXPONENTIAL:
        // A decay distance of 0 leaves only particles at the bomb, whose
        // falloff would be 0 / 0.
        if (m_fDecay == 0.0f)
            return false;
        // With a decay of 10 and D of 4, linear gives 0.6 and exponential about 0.67. At the full
        // decay distance linear reaches 0, while exponential still gives about 0.37.
        F = m_eDecayType == LINEAR ? (m_fDecay - D) / m_fDecay : std::exp(-D / m_fDecay);
        return true;
    // NONE and unknown types push at full strength, but Update still applies its range check to
    // unknown ones.
    default:
        F = 1.0f;
        return true;
    }
}

void NiPSysBombModifier::Update(float fTime, NiPSysData* pkData)
{
    const uint16_t usActive = pkData->GetActiveVertexCount();
    Point3 B = Point3::ZERO;
    Point3 a = m_kBombAxis;
    if (usActive != 0 && m_pkBombObj)
    {
        const Transform kFrame = NiPSysObjectFrame(m_pkTarget, m_pkBombObj);
        B = kFrame.m_Translate;
        a = kFrame.m_Rotate * m_kBombAxis;
        // Direction treats w.Dot(a) as a length, which holds only for a unit axis.
        a.Unitize();
    }
    const Point3* pkPositions = pkData->GetVertices();
    ParticleInfo* pkInfo = pkData->GetParticleInfo();
    for (uint16_t i = 0; i < usActive; i++)
    {
        ParticleInfo& kInfo = pkInfo[i];
        // Skips particles already brought up to this time or stamped later, so dt below is
        // positive.
        if (!(kInfo.m_fLastUpdate < fTime))
            continue;
        const float dt = fTime - kInfo.m_fLastUpdate;
        const Point3 w = pkPositions[i] - B;
        // The cutoff is the straight distance to the bomb for all symmetries. With a decay of 10,
        // a particle 1 from the plane but 12 from the bomb gets no push.
        if (m_eDecayType != NONE && w.Length() > m_fDecay)
            continue;
        Point3 e;
        float D = 0.0f;
        float F = 1.0f;
        if (!Direction(w, a, e, D) || !Falloff(D, F))
            continue;
        // m_fDeltaV acts as a rate over time: 20 with a falloff of 0.6 and a dt of 0.05 adds 0.6
        // along e.
        kInfo.m_kVelocity += e * (m_fDeltaV * F * dt);
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysBombModifier::CreateClone(NiCloneContext& context)
{
    NiPSysBombModifier* pkClone = new NiPSysBombModifier;
    CopyMembers(pkClone, context);
    // Still the original's bomb object; ProcessClone replaces it afterwards.
    pkClone->m_pkBombObj = m_pkBombObj;
    pkClone->m_kBombAxis = m_kBombAxis;
    pkClone->m_fDecay = m_fDecay;
    pkClone->m_fDeltaV = m_fDeltaV;
    pkClone->m_eDecayType = m_eDecayType;
    pkClone->m_eSymmType = m_eSymmType;
    return pkClone;
}

void NiPSysBombModifier::ProcessClone(NiCloneContext& context)
{
    NiPSysModifier::ProcessClone(context);
    if (NiObject* pkClone = context.GetClone(this))
        static_cast<NiPSysBombModifier*>(pkClone)->m_pkBombObj = CloneOrSelf(context, m_pkBombObj);
}

bool NiPSysBombModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiPSysBombModifier* pkOther = static_cast<const NiPSysBombModifier*>(pOther);
    return NiPSysSameAnchor(m_pkBombObj, pkOther->m_pkBombObj) && m_kBombAxis == pkOther->m_kBombAxis &&
           m_fDecay == pkOther->m_fDecay && m_fDeltaV == pkOther->m_fDeltaV &&
           m_eDecayType == pkOther->m_eDecayType && m_eSymmType == pkOther->m_eSymmType;
}

void NiPSysBombModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysBombModifier"));
    lines.Add(DebugTextString("Bomb Object", NiPSysAnchorName(m_pkBombObj)));
    lines.Add(DebugTextPoint3("Bomb Axis", m_kBombAxis));
    lines.Add(DebugTextFloat("Decay", m_fDecay));
    lines.Add(DebugTextFloat("DeltaV", m_fDeltaV));
    lines.Add(DebugTextString("Decay Type", DecayTypeName(m_eDecayType)));
    lines.Add(DebugTextString("Symmetry Type", SymmTypeName(m_eSymmType)));
}

// ---------------------------------------------------------------------------
void NiPSysBombModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    // The link ID comes before the numbers, as SaveToStream writes it; the object itself arrives
    // in LinkFromStream.
    stream.ReadLinkID();
    // Reads straight into x, y and z, which relies on the three lying next to each other in
    // Point3.
    stream.ReadFloats(&m_kBombAxis.x, 3);
    stream.ReadFloat(m_fDecay);
    stream.ReadFloat(m_fDeltaV);
    stream.ReadU32(m_eDecayType);
    stream.ReadU32(m_eSymmType);
}

void NiPSysBombModifier::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LinkFromStream(stream);
    m_pkBombObj = NextLinkedOf<NiAVObject>(stream);
}

void NiPSysBombModifier::PostLinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::PostLinkFromStream(stream);
    // Must wait for this pass, since it works on the pointer that LinkFromStream sets.
    NiPSysDropUnkeptAnchor(stream, m_pkBombObj);
}

void NiPSysBombModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    stream.SaveLinkID(m_pkBombObj);
    stream.WriteFloats(&m_kBombAxis.x, 3);
    stream.WriteFloat(m_fDecay);
    stream.WriteFloat(m_fDeltaV);
    stream.WriteU32(m_eDecayType);
    stream.WriteU32(m_eSymmType);
}

NI_IMPLEMENT_CLASS(NiPSysBombModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysBombModifier", NiPSysBombModifier)
