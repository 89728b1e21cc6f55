/*
 * Finds where a particle's straight path crosses a bounded rectangle, then reflects the particle's
 * velocity there or lets it slide. UpdateTransforms brings the rectangle into the system's space
 * and caches its normal, distance, axes and squared half extents; TestPath and Inside read those
 * caches and not the width, height or axes themselves, so it has to run first. TestPath records
 * the hit's time and point in the collider, and ResolveCollision compares that time with its own.
 * A collider holds one hit at a time, so a particle's hit has to be resolved before another
 * particle's test replaces it.
 */
#include "engine/scene/particle/NiPSysPlanarCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysObjectFrame.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"

namespace
{
// Distances to the plane below this count as on it.
constexpr float PLANE_EPSILON = 0.001f;
// The push back of a hit point that rounding put beyond the plane, relative
// to its largest coordinate: 2^-21.
constexpr float PUSH_BACK = 4.76837158203125e-07f;
} // namespace

NiPSysPlanarCollider::NiPSysPlanarCollider() = default;

void NiPSysPlanarCollider::UpdateTransforms()
{
    // A zero normal with a zero distance is the state the members start in, so the first call
    // computes. After that only a moved collider object or a moved system calls for new values;
    // without an object the rectangle is fixed in the system's space and depends on neither.
    bool bCompute = m_kNormal == Point3::ZERO && m_fPlaneDistance == 0.0f;
    Transform kSystemWorld;
    if (NiParticleSystem* pkSystem = GetSystem())
        kSystemWorld = pkSystem->GetWorldTransform();
    if (!bCompute && m_pkColliderObj)
        bCompute = m_pkColliderObj->GetWorldTransform().Differs(m_kLastColliderWorld) ||
                   kSystemWorld.Differs(m_kLastSystemWorld);
    if (bCompute)
    {
        // Start from the case without an object: a rectangle around the system's own origin,
        // unrotated.
        m_kOrigin = Point3::ZERO;
        m_kRotation = Matrix3::IDENTITY;
        m_kNormal = Point3::UnitCross(m_kXAxis, m_kYAxis);
        float w = m_fWidth;
        float h = m_fHeight;
        if (m_pkColliderObj)
        {
            const Transform T = NiPSysObjectFrame(GetSystem(), m_pkColliderObj);
            m_kOrigin = T.m_Translate;
            m_kRotation = T.m_Rotate;
            m_kNormal = m_kRotation * m_kNormal;
            // TestPath measures distances by dot products with the normal, which needs unit
            // length.
            m_kNormal.Unitize();
            w = w * T.m_fScale;
            h = h * T.m_fScale;
            m_kLastColliderWorld = m_pkColliderObj->GetWorldTransform();
            m_kLastSystemWorld = kSystemWorld;
        }
        // Kept squared so that Inside needs no square root: a width of 3 under a scale of 2 gives
        // 6, half of it 3, stored as 9.
        m_fHalfWidthSqr = (w * 0.5f) * (w * 0.5f);
        m_fHalfHeightSqr = (h * 0.5f) * (h * 0.5f);
        m_fPlaneDistance = m_kNormal.Dot(m_kOrigin);
        m_kRotatedX = m_kRotation * m_kXAxis;
        m_kRotatedY = m_kRotation * m_kYAxis;
    }
    UpdateNextTransforms();
}

// Projects the offset from the centre on each rotated axis and compares squared lengths. The
// comparison is strict, so the edge is outside: with a width of 2 and a unit axis, an offset of
// 0.5 gives 0.25 < 1, but an offset of 1 fails.
bool NiPSysPlanarCollider::Inside(const Point3& x) const
{
    const Point3 r = x - m_kOrigin;
    return (m_kRotatedX * r.Dot(m_kRotatedX)).SqrLength() < m_fHalfWidthSqr &&
           (m_kRotatedY * r.Dot(m_kRotatedY)).SqrLength() < m_fHalfHeightSqr;
}

NiPSysCollider* NiPSysPlanarCollider::TestCollision(float fStartTime, float& fEndTime, NiPSysData* pkData,
                                                    uint16_t usIndex)
{
    bool bFinal = false;
    const bool bHit = TestPath(fStartTime, fEndTime, pkData->GetVertices()[usIndex],
                               pkData->GetParticleInfo()[usIndex].m_kVelocity, bFinal);
    // A particle already lying on the rectangle skips the rest of the chain; otherwise ChainHit
    // gets the end time, which a hit here has already shortened.
    if (bFinal)
        return this;
    return ChainHit(bHit, fStartTime, fEndTime, pkData, usIndex);
}

bool NiPSysPlanarCollider::TestPath(float fStartTime, float& fEndTime, const Point3& p, const Point3& v, bool& bFinal)
{
    const Point3& n = m_kNormal;
    const float g = n.Dot(p) - m_fPlaneDistance;
    if (std::fabs(g) < PLANE_EPSILON)
    {
        // On the plane at the start: a hit at once that ends the chain.
        if (!Inside(p))
            return false;
        fEndTime = fStartTime;
        m_fCollisionTime = fStartTime;
        m_kCollisionPoint = p;
        bFinal = true;
        return true;
    }
    const float fSpan = fEndTime - fStartTime;
    // The change of signed distance over the whole span; a hit needs the start distance g and the
    // end distance e on opposite sides.
    const float m = n.Dot(v * fSpan);
    float e = g + m;
    if (std::fabs(e) < PLANE_EPSILON)
        e = 0.0f;
    // A path that ends on the plane has e set to 0 and is no crossing. This also guards the
    // division below: with m at zero, e equals g and the product cannot be negative.
    if (!(g * e < 0.0f))
        return false;
    // Solves g + m * u / span = 0. From g = 2 with m = -4 over a span of 1, u is 0.5.
    const float u = -g * fSpan / m;
    Point3 H = p + v * u;
    // Rounding may leave the point beyond the plane, which would put the particle on the wrong
    // side. The push goes back to the starting side and grows with the coordinates, as float
    // rounding does: at 1024 it is 2^-11.
    if (g * (n.Dot(H) - m_fPlaneDistance) < 0.0f)
    {
        const float K = std::max(std::fabs(H.x), std::max(std::fabs(H.y), std::fabs(H.z))) * PUSH_BACK;
        H = g < 0.0f ? H - n * K : H + n * K;
    }
    // A miss returns before any output is written, so the end time and the recorded hit stay as
    // they were.
    if (!Inside(H))
        return false;
    fEndTime = fStartTime + u;
    m_fCollisionTime = fStartTime + u;
    m_kCollisionPoint = H;
    return true;
}

// Removing the normal part once leaves a slide; removing it twice mirrors the velocity. The bounce
// scales the part along the plane too: with normal (0, 0, 1), velocity (3, 0, -4) and bounce 0.5,
// vn is -4 and the result is (1.5, 0, 2).
void NiPSysPlanarCollider::ResolveCollision(float fTime, NiPSysData* pkData, uint16_t usIndex)
{
    Point3& v = pkData->GetParticleInfo()[usIndex].m_kVelocity;
    const float vn = v.Dot(m_kNormal);
    // Reaching the plane just as the update ends, without speed towards it:
    // the particle rests on or slides along the plane.
    if (fTime == m_fCollisionTime && vn < PLANE_EPSILON)
        v = v - m_kNormal * vn;
    else
        v = (v - m_kNormal * (2.0f * vn)) * m_fBounce;
    NiPSysCollider::ResolveCollision(fTime, pkData, usIndex);
}

// ---------------------------------------------------------------------------
NiObject* NiPSysPlanarCollider::CreateClone(NiCloneContext& context)
{
    NiPSysPlanarCollider* pkClone = new NiPSysPlanarCollider;
    CopyMembers(pkClone, context);
    // Still the original's object; ProcessClone redirects it later. The cached plane is not copied
    // here.
    pkClone->m_pkColliderObj = m_pkColliderObj;
    pkClone->m_fWidth = m_fWidth;
    pkClone->m_fHeight = m_fHeight;
    pkClone->m_kXAxis = m_kXAxis;
    pkClone->m_kYAxis = m_kYAxis;
    return pkClone;
}

void NiPSysPlanarCollider::ProcessClone(NiCloneContext& context)
{
    if (NiObject* pkClone = context.GetClone(this))
        static_cast<NiPSysPlanarCollider*>(pkClone)->m_pkColliderObj = NiPSysCloneOrSelfAs(context, m_pkColliderObj);
    NiPSysCollider::ProcessClone(context);
}

bool NiPSysPlanarCollider::IsEqual(const NiObject* pOther) const
{
    // The base comparison goes first, as the cast relies on it. The collider object and the cached
    // plane take no part here.
    if (!NiPSysCollider::IsEqual(pOther))
        return false;
    const NiPSysPlanarCollider* pkOther = static_cast<const NiPSysPlanarCollider*>(pOther);
    return m_fWidth == pkOther->m_fWidth && m_fHeight == pkOther->m_fHeight && m_kXAxis == pkOther->m_kXAxis &&
           m_kYAxis == pkOther->m_kYAxis;
}

void NiPSysPlanarCollider::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysCollider::AppendDebugLines(lines);
    lines.Add(DebugTextString("Collider Object", NiPSysAnchorName(m_pkColliderObj)));
    lines.Add(DebugTextFloat("Width", m_fWidth));
    lines.Add(DebugTextFloat("Height", m_fHeight));
    lines.Add(DebugTextPoint3("X-Axis", m_kXAxis));
    lines.Add(DebugTextPoint3("Y-Axis", m_kYAxis));
}

// ---------------------------------------------------------------------------
void NiPSysPlanarCollider::LoadFromStream(NiSceneStream& stream)
{
    // The fields have no names in the stream, so this order has to match SaveToStream: base, link,
    // width, height, axes. The link is only read here and becomes a pointer in LinkFromStream.
    NiPSysCollider::LoadFromStream(stream);
    stream.ReadLinkID();
    stream.ReadFloat(m_fWidth);
    stream.ReadFloat(m_fHeight);
    stream.ReadFloats(&m_kXAxis.x, 3);
    stream.ReadFloats(&m_kYAxis.x, 3);
}

void NiPSysPlanarCollider::LinkFromStream(NiSceneStream& stream)
{
    // Links are taken in the order they were read, so the base takes its own first.
    NiPSysCollider::LinkFromStream(stream);
    m_pkColliderObj = static_cast<NiAVObject*>(NiPSysNextLinkedOfClass(stream, &NiAVObject::ms_Type));
}

void NiPSysPlanarCollider::PostLinkFromStream(NiSceneStream& stream)
{
    NiPSysCollider::PostLinkFromStream(stream);
    NiPSysDropUnkeptAnchor(stream, m_pkColliderObj);
}

void NiPSysPlanarCollider::SaveToStream(NiSceneStream& stream)
{
    NiPSysCollider::SaveToStream(stream);
    stream.SaveLinkID(m_pkColliderObj);
    stream.WriteFloat(m_fWidth);
    stream.WriteFloat(m_fHeight);
    stream.WriteFloats(&m_kXAxis.x, 3);
    stream.WriteFloats(&m_kYAxis.x, 3);
}

NI_IMPLEMENT_CLASS(NiPSysPlanarCollider, NiPSysCollider)
NI_REGISTER_PARTICLE_LOADER("NiPSysPlanarCollider", NiPSysPlanarCollider)
