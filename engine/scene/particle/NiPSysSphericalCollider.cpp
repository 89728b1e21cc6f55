/*
 * Bounces particles off a sphere by solving for the moment their straight path meets its surface.
 * UpdateTransforms caches the centre and radius in the system's space, and TestCollision runs
 * TestPath against them and hands the result to ChainHit. A hit leaves its time and point in
 * members that ResolveCollision reads to reflect the velocity. The calls therefore have to come in
 * that order, with the transforms current before a test and a hit found before it is resolved.
 */
#include "engine/scene/particle/NiPSysSphericalCollider.h"

#include <cfloat>
#include <cmath>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysObjectFrame.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"

namespace
{
// Files older than this carry no radius, so a collider loaded from one keeps the default of 1.
constexpr uint32_t VERSION_RADIUS = NiStreamVersion(10, 0, 1, 19);
// Squared distances from the surface below this count as on it.
constexpr float SURFACE_EPSILON = 0.001f;

// Matches no transform a scene holds, so the first update computes.
Transform NeverSeen()
{
    Transform k;
    k.m_Translate = Point3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    k.m_fScale = -FLT_MAX;
    return k;
}
} // namespace

NiPSysSphericalCollider::NiPSysSphericalCollider()
    : m_kLastColliderWorld(NeverSeen()), m_kLastSystemWorld(NeverSeen())
{
}

NiPSysSphericalCollider::NiPSysSphericalCollider(float fBounce, bool bSpawnOnCollide, bool bDieOnCollide,
                                                 NiPSysSpawnModifier* pkSpawnModifier, NiAVObject* pkColliderObj,
                                                 float fRadius)
    : NiPSysSphericalCollider()
{
    // The delegated constructor has already set both remembered transforms to NeverSeen, so only
    // the settings remain.
    m_fBounce = fBounce;
    m_bSpawnOnCollide = bSpawnOnCollide;
    m_bDieOnCollide = bDieOnCollide;
    m_pkSpawnModifier = pkSpawnModifier;
    m_pkColliderObj = pkColliderObj;
    if (fRadius >= 0.0f)
        m_fRadius = fRadius;
}

void NiPSysSphericalCollider::UpdateTransforms()
{
    Transform kColliderWorld;
    if (m_pkColliderObj)
        kColliderWorld = m_pkColliderObj->GetWorldTransform();
    Transform kSystemWorld;
    if (NiParticleSystem* pkSystem = GetSystem())
        kSystemWorld = pkSystem->GetWorldTransform();
    if (kColliderWorld.Differs(m_kLastColliderWorld) || kSystemWorld.Differs(m_kLastSystemWorld))
    {
        // Maps the collider's space into the system's. With the system at x = 10 and the collider
        // at x = 13 with scale 2, neither rotated, a radius of 1 gives centre (3, 0, 0) and scaled
        // radius 2.
        const Transform T = Transform::Compose(kSystemWorld.Invert(), kColliderWorld);
        m_kCentre = T.m_Translate;
        m_fScaledRadius = m_fRadius * T.m_fScale;
        m_fScaledRadiusSqr = m_fScaledRadius * m_fScaledRadius;
        m_kLastColliderWorld = kColliderWorld;
        m_kLastSystemWorld = kSystemWorld;
    }
    // Outside the test above, so it runs even when this sphere's own transforms have not changed.
    UpdateNextTransforms();
}

NiPSysCollider* NiPSysSphericalCollider::TestCollision(float fStartTime, float& fEndTime, NiPSysData* pkData,
                                                       uint16_t usIndex)
{
    const bool bHit = TestPath(fStartTime, fEndTime, pkData->GetVertices()[usIndex],
                               pkData->GetParticleInfo()[usIndex].m_kVelocity);
    return ChainHit(bHit, fStartTime, fEndTime, pkData, usIndex);
}

bool NiPSysSphericalCollider::TestPath(float fStartTime, float& fEndTime, const Point3& p, const Point3& v)
{
    const Point3 w = p - m_kCentre;
    const float h = w.SqrLength() - m_fScaledRadiusSqr;
    // The margin applies to squared distances, so its width depends on the radius: about 0.0005
    // either side at radius 1, but 0.00005 at radius 10.
    const bool bInside = -h > SURFACE_EPSILON;
    const bool bOutside = h > SURFACE_EPSILON;
    const float cv = -w.Dot(v);
    const float b = v.SqrLength();
    // A particle on the surface, leaving from outside, or standing still
    // (no path, so no time of closest approach) does not hit.
    if (!((bInside || (bOutside && cv > 0.0f)) && b != 0.0f))
        return false;
    float a = cv / b;
    // Squared distance at closest approach. From outside, a path that only grazes the surface is a
    // miss. From inside, this point is no farther out than the start, so the square root below
    // stays real.
    const float e = (p + v * a - m_kCentre).SqrLength();
    if (!(bInside || e < m_fScaledRadiusSqr))
        return false;
    const float k = std::sqrt((m_fScaledRadiusSqr - e) / b);
    a = bInside ? a + k : a - k;
    // Strictly less: a contact exactly at the end of the interval is not a hit for this step.
    if (!(a < fEndTime - fStartTime))
        return false;
    // Shortening the caller's interval means that whatever is tested next with it has to hit
    // earlier to count.
    fEndTime = fStartTime + a;
    m_fCollisionTime = fEndTime;
    m_kCollisionPoint = p + v * a;
    return true;
}

void NiPSysSphericalCollider::ResolveCollision(float fTime, NiPSysData* pkData, uint16_t usIndex)
{
    Point3& v = pkData->GetParticleInfo()[usIndex].m_kVelocity;
    // Unit length because the collision point lies on the sphere. A sphere of radius 0 never
    // reports a hit, so a hit on the same cached sphere does not divide by zero.
    const Point3 n = (m_kCollisionPoint - m_kCentre) / m_fScaledRadius;
    const float vn = v.Dot(n);
    // Mirrors the velocity about the surface, then scales all of it, the part along the surface
    // included. With v = (2, 0, 0), n = (-1, 0, 0) and bounce 0.5, the result is (-1, 0, 0). The
    // sign of n cancels out, so one formula serves hits from inside and outside.
    v = (v - n * (2.0f * vn)) * m_fBounce;
    NiPSysCollider::ResolveCollision(fTime, pkData, usIndex);
}

// ---------------------------------------------------------------------------
NiObject* NiPSysSphericalCollider::CreateClone(NiCloneContext& context)
{
    NiPSysSphericalCollider* pkClone = new NiPSysSphericalCollider;
    CopyMembers(pkClone, context);
    // Still the original's object; ProcessClone replaces it later. The cached sphere is not copied
    // here, as the clone starts from NeverSeen and computes its own.
    pkClone->m_pkColliderObj = m_pkColliderObj;
    pkClone->m_fRadius = m_fRadius;
    return pkClone;
}

void NiPSysSphericalCollider::ProcessClone(NiCloneContext& context)
{
    if (NiObject* pkClone = context.GetClone(this))
        static_cast<NiPSysSphericalCollider*>(pkClone)->m_pkColliderObj =
            NiPSysCloneOrSelfAs(context, m_pkColliderObj);
    NiPSysCollider::ProcessClone(context);
}

bool NiPSysSphericalCollider::IsEqual(const NiObject* pOther) const
{
    // The collider object is not compared here, only the base's members and the radius.
    return NiPSysCollider::IsEqual(pOther) &&
           m_fRadius == static_cast<const NiPSysSphericalCollider*>(pOther)->m_fRadius;
}

void NiPSysSphericalCollider::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysCollider::AppendDebugLines(lines);
    lines.Add(DebugTextString("Collider Object", NiPSysAnchorName(m_pkColliderObj)));
    lines.Add(DebugTextFloat("Radius", m_fRadius));
}

// ---------------------------------------------------------------------------
void NiPSysSphericalCollider::LoadFromStream(NiSceneStream& stream)
{
    NiPSysCollider::LoadFromStream(stream);
    stream.ReadLinkID();
    if (stream.GetFileVersion() >= VERSION_RADIUS)
        stream.ReadFloat(m_fRadius);
}

void NiPSysSphericalCollider::LinkFromStream(NiSceneStream& stream)
{
    // Links are taken in the order LoadFromStream read their IDs, so the base has to take its own
    // first.
    NiPSysCollider::LinkFromStream(stream);
    m_pkColliderObj = static_cast<NiAVObject*>(NiPSysNextLinkedOfClass(stream, &NiAVObject::ms_Type));
}

void NiPSysSphericalCollider::PostLinkFromStream(NiSceneStream& stream)
{
    NiPSysCollider::PostLinkFromStream(stream);
    NiPSysDropUnkeptAnchor(stream, m_pkColliderObj);
}

void NiPSysSphericalCollider::SaveToStream(NiSceneStream& stream)
{
    NiPSysCollider::SaveToStream(stream);
    stream.SaveLinkID(m_pkColliderObj);
    stream.WriteFloat(m_fRadius);
}

NI_IMPLEMENT_CLASS(NiPSysSphericalCollider, NiPSysCollider)
NI_REGISTER_PARTICLE_LOADER("NiPSysSphericalCollider", NiPSysSphericalCollider)
