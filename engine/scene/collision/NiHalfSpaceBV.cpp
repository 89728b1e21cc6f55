/*
 * Contact tests of the solid n . x >= K against spheres, boxes, capsules, triangles and other
 * half-spaces that move linearly over [0, fT], together with the volume's own storage and world
 * update. Each pair function first rejects a zero normal, then reduces the motion to one dimension
 * along n through MakeApproach and compares the other party's depth plus its reach with the plane.
 * The tests answer yes or no, while the finds also give the time, the world contact point and, on
 * request, the normals. A find that returns false leaves its outputs untouched. Distances along n
 * are true lengths only while the plane's normal is a unit vector, which SetPlane sees to and
 * loading does not.
 */
#include "engine/scene/collision/NiHalfSpaceBV.h"

#include <cmath>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiSphereBV.h"

HalfSpaceBV::HalfSpaceBV() : BoundingVolume(HALFSPACE_BV), m_kPlane(Point3::UNIT_Y, 0.0f)
{
}

// Dividing both parts by the length keeps the same solid: 2y >= 6 becomes y >= 3.
void HalfSpaceBV::SetPlane(const Plane& kPlane)
{
    Point3 kNormal = kPlane.m_kNormal;
    const float fLength = kNormal.Length();
    // Written as a negated compare so that a NaN length also ends up as the zero normal that
    // IsEmpty recognises.
    if (!(fLength > 0.0f))
    {
        m_kPlane = Plane(Point3::ZERO, kPlane.m_fConstant);
        return;
    }
    m_kPlane = Plane(kNormal / fLength, kPlane.m_fConstant / fLength);
}

// Reads in the order SaveToStream writes after its base call; whatever the base writes must be
// consumed before this runs.
void HalfSpaceBV::LoadFromStream(NiSceneStream& kStream)
{
    ReadPoint(kStream, m_kPlane.m_kNormal);
    kStream.ReadFloat(m_kPlane.m_fConstant);
    ReadPoint(kStream, m_kCenter);
}

void HalfSpaceBV::SaveToStream(NiSceneStream& kStream) const
{
    BoundingVolume::SaveToStream(kStream);
    WritePoint(kStream, m_kPlane.m_kNormal);
    kStream.WriteFloat(m_kPlane.m_fConstant);
    WritePoint(kStream, m_kCenter);
}

// Rewrites this volume's plane from the model's; a model of another kind leaves it as it was.
void HalfSpaceBV::UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform)
{
    if (kModel.GetType() != HALFSPACE_BV)
        return;
    const Plane& kModelPlane = static_cast<const HalfSpaceBV&>(kModel).m_kPlane;
    m_kPlane.m_kNormal = kTransform.m_Rotate * kModelPlane.m_kNormal;
    // The rotated normal must be in place first, as the constant is measured along it. For n = (0,
    // 1, 0), K = 2, no rotation, scale 3 and translation (0, 5, 0) the result is 5 + 3 * 2 = 11,
    // which is where the model point y = 2 lands.
    m_kPlane.m_fConstant =
        m_kPlane.m_kNormal.Dot(kTransform.m_Translate) + kTransform.m_fScale * kModelPlane.m_fConstant;
}

// The caller owns the result. The plane passes through SetPlane, so one that was loaded
// unnormalised comes out normalised in the clone.
BoundingVolume* HalfSpaceBV::Clone() const
{
    HalfSpaceBV* pkClone = new HalfSpaceBV;
    pkClone->SetPlane(m_kPlane);
    pkClone->m_kCenter = m_kCenter;
    return pkClone;
}

// A volume of another kind is ignored without notice.
void HalfSpaceBV::Copy(const BoundingVolume& kOther)
{
    if (kOther.GetType() == HALFSPACE_BV)
        SetPlane(static_cast<const HalfSpaceBV&>(kOther).m_kPlane);
}

// Compares kind and plane only; two half-spaces that differ in their centre count as equal.
bool HalfSpaceBV::IsEqual(const BoundingVolume& kOther) const
{
    return kOther.GetType() == HALFSPACE_BV && m_kPlane == static_cast<const HalfSpaceBV&>(kOther).m_kPlane;
}

void HalfSpaceBV::AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const
{
    AppendKindLine(pcName, "HALFSPACE_BV", kLines);
}

// The caller owns the returned volume.
BoundingVolume* HalfSpaceBV::CreateFromStream(NiSceneStream& kStream)
{
    HalfSpaceBV* pkHalfSpace = new HalfSpaceBV;
    pkHalfSpace->LoadFromStream(kStream);
    return pkHalfSpace;
}

// ---------------------------------------------------------------------------
// e is the signed distance of B's deepest reach below the plane at time 0
// (less its radius r), w the speed at which B approaches the solid along n.

namespace
{
// The relative motion seen along A's normal. Only the difference of the two velocities matters
// here, so A can be treated as standing still.
struct Approach
{
    Point3 m_kN;
    float m_fK;
    // Positive while the gap closes; zero or negative means that a party outside the solid never
    // gets in.
    float m_fW;
};

// The cast is unchecked: kA must be a half-space.
Approach MakeApproach(const BoundingVolume& kA, const Point3& kVA, const Point3& kVB)
{
    const Plane& kPlane = static_cast<const HalfSpaceBV&>(kA).m_kPlane;
    return Approach{kPlane.m_kNormal, kPlane.m_fConstant, kPlane.m_kNormal.Dot(kVB - kVA)};
}

bool IsEmpty(const BoundingVolume& kHalfSpace)
{
    return static_cast<const HalfSpaceBV&>(kHalfSpace).IsEmpty();
}

// True when B touches at time 0 or gets there by fT. With e = -5, r = 1 and w = 2 the depth at fT
// = 1.5 is -2, still short of -1; at fT = 2 it is -1, which counts as touching.
bool Reaches(float fE, float fR, float fW, float fT)
{
    return fE >= -fR || (fW > 0.0f && fE + fW * fT >= -fR);
}

// Sum of |n . Ai| ei: the box's reach along n from its centre.
float BoxReach(const BoxBV& kBox, const Point3& kN)
{
    float fR = 0.0f;
    for (int i = 0; i < 3; i++)
        fR += std::fabs(kN.Dot(kBox.m_akAxis[i]) * kBox.m_afExtent[i]);
    return fR;
}

// Leaves both outputs as they were when no normals are wanted.
void SetNormals(bool bCalcNormals, const Point3& kNA, const Point3& kNB, Point3& kNormalA, Point3& kNormalB)
{
    if (bCalcNormals)
    {
        kNormalA = kNA;
        kNormalB = kNB;
    }
}

// A sphere of centre p and radius r against the solid.
bool FindSphereAt(float fT, const Approach& kAp, const Point3& kP, float fR, const Point3& kVB, float& fTime,
                  Point3& kPoint, bool bCalcNormals, Point3& kNormalA, Point3& kNormalB)
{
    // Negative outside the solid, positive inside.
    const float fE = kAp.m_kN.Dot(kP) - kAp.m_fK;
    if (fE >= -fR)
    {
        fTime = 0.0f;
        // Already touching: the centre is projected onto the plane, so the point lies on the plane
        // however deep the sphere is.
        kPoint = kP - kAp.m_kN * fE;
    }
    else
    {
        // Rejecting w <= 0 here also keeps the division below away from zero.
        if (kAp.m_fW <= 0.0f || fE + kAp.m_fW * fT < -fR)
            return false;
        // Solves e + w * t = -r; e = -5, r = 1 and w = 2 give t = 2.
        fTime = -(fE + fR) / kAp.m_fW;
        // Moved by B's own velocity, not the relative one, so that the point is in world space at
        // the contact time. n points into the solid, hence the sphere's leading point is its
        // centre plus n * r.
        kPoint = kP + kVB * fTime + kAp.m_kN * fR;
    }
    // The solid lies on the side n points to, so its outward normal is -n.
    SetNormals(bCalcNormals, -kAp.m_kN, kAp.m_kN, kNormalA, kNormalB);
    return true;
}
} // namespace

bool TestHalfSpaceSphere(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                         const Point3& kVB)
{
    // With a zero normal, e would be just -K and the test would pass for K <= r wherever the
    // sphere is.
    if (IsEmpty(kA))
        return false;
    const Approach kAp = MakeApproach(kA, kVA, kVB);
    const SphereBV& kSphere = static_cast<const SphereBV&>(kB);
    return Reaches(kAp.m_kN.Dot(kSphere.m_kCenter) - kAp.m_fK, kSphere.m_fRadius, kAp.m_fW, fT);
}

bool FindHalfSpaceSphere(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                         const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                         Point3& kNormalB)
{
    if (IsEmpty(kA))
        return false;
    const SphereBV& kSphere = static_cast<const SphereBV&>(kB);
    return FindSphereAt(fT, MakeApproach(kA, kVA, kVB), kSphere.m_kCenter, kSphere.m_fRadius, kVB, fTime, kPoint,
                        bCalcNormals, kNormalA, kNormalB);
}

// The box does not turn during the step, so its reach along n is constant and it can be tested
// like a sphere of that radius.
bool TestHalfSpaceBox(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                      const Point3& kVB)
{
    if (IsEmpty(kA))
        return false;
    const Approach kAp = MakeApproach(kA, kVA, kVB);
    const BoxBV& kBox = static_cast<const BoxBV&>(kB);
    return Reaches(kAp.m_kN.Dot(kBox.m_kCenter) - kAp.m_fK, BoxReach(kBox, kAp.m_kN), kAp.m_fW, fT);
}

bool FindHalfSpaceBox(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                      const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                      Point3& kNormalB)
{
    if (IsEmpty(kA))
        return false;
    const Approach kAp = MakeApproach(kA, kVA, kVB);
    const BoxBV& kBox = static_cast<const BoxBV&>(kB);
    const Point3& kP = kBox.m_kCenter;
    const float fR = BoxReach(kBox, kAp.m_kN);
    const float fE = kAp.m_kN.Dot(kP) - kAp.m_fK;
    if (fE >= -fR)
    {
        fTime = 0.0f;
        // The centre's projection onto the plane, not the deepest corner.
        kPoint = kP - kAp.m_kN * fE;
        SetNormals(bCalcNormals, -kAp.m_kN, kAp.m_kN, kNormalA, kNormalB);
        return true;
    }
    if (kAp.m_fW <= 0.0f || fE + kAp.m_fW * fT < -fR)
        return false;
    fTime = -(fR + fE) / kAp.m_fW;
    // The corner, edge or face of the box deepest towards the solid; axes
    // (nearly) perpendicular to n add nothing.
    kPoint = kP + kVB * fTime;
    // Each axis is followed to the side that n favours. With axes along x, y, z, extents 1, 2, 3
    // and n = (0, 1, 0), only y contributes and the point is the middle of the top face, centre +
    // (0, 2, 0).
    for (int i = 0; i < 3; i++)
    {
        const float fAlong = kAp.m_kN.Dot(kBox.m_akAxis[i]);
        // The limit applies to the axis' share of the reach, so a very small extent is dropped as
        // well as a perpendicular axis.
        if (std::fabs(fAlong * kBox.m_afExtent[i]) > 0.001f)
            kPoint += kBox.m_akAxis[i] * (fAlong > 0.0f ? kBox.m_afExtent[i] : -kBox.m_afExtent[i]);
    }
    SetNormals(bCalcNormals, -kAp.m_kN, kPoint - kP, kNormalA, kNormalB);
    return true;
}

bool TestHalfSpaceCapsule(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                          const Point3& kVB)
{
    if (IsEmpty(kA))
        return false;
    const Approach kAp = MakeApproach(kA, kVA, kVB);
    const CapsuleBV& kCapsule = static_cast<const CapsuleBV&>(kB);
    const Segment& kSeg = kCapsule.GetSegment();
    const float fR = kCapsule.GetRadius();
    // Depths of the segment's two ends. Depth is linear along the segment, so its greatest value
    // is at an end and the ends suffice.
    const float fF = kAp.m_kN.Dot(kSeg.m_kOrigin) - kAp.m_fK;
    const float fG = fF + kAp.m_kN.Dot(kSeg.m_kDirection);
    if (fF >= -fR || fG >= -fR)
        return true;
    if (kAp.m_fW <= 0.0f)
        return false;
    // The depth an end must have at time 0 to touch by fT: f + w * fT >= -r, solved for f.
    const float fReach = -(fR + kAp.m_fW * fT);
    return fF >= fReach || fG >= fReach;
}

bool FindHalfSpaceCapsule(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                          const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                          Point3& kNormalB)
{
    if (IsEmpty(kA))
        return false;
    const Approach kAp = MakeApproach(kA, kVA, kVB);
    const CapsuleBV& kCapsule = static_cast<const CapsuleBV&>(kB);
    const Segment& kSeg = kCapsule.GetSegment();
    const Point3& kP = kSeg.m_kOrigin;
    const Point3& kD = kSeg.m_kDirection;
    const float fR = kCapsule.GetRadius();
    const float fF = kAp.m_kN.Dot(kP) - kAp.m_fK;
    const float fG = kAp.m_kN.Dot(kP + kD) - kAp.m_fK;

    // The ends lie strictly on opposite sides, so the axis itself crosses the plane at time 0.
    if ((fF < 0.0f && 0.0f < fG) || (fF > 0.0f && 0.0f > fG))
    {
        fTime = 0.0f;
        // Depth zero along the segment: f = -1 and g = 3 give -1 / -4 = 0.25 of the way from the
        // origin.
        kPoint = kP + kD * (fF / (fF - fG));
        SetNormals(bCalcNormals, -kAp.m_kN, kAp.m_kN, kNormalA, kNormalB);
        return true;
    }
    if (fF >= -fR)
    {
        // With both ends within the radius the capsule's centre stands for the contact, otherwise
        // the one end that is.
        const Point3& kCenter = fG >= -fR ? kCapsule.GetCenter() : kP;
        return FindSphereAt(fT, kAp, kCenter, fR, kVB, fTime, kPoint, bCalcNormals, kNormalA, kNormalB);
    }
    if (fG >= -fR)
        return FindSphereAt(fT, kAp, kP + kD, fR, kVB, fTime, kPoint, bCalcNormals, kNormalA, kNormalB);

    const float fW = kAp.m_fW;
    const float fReach = -(fR + fW * fT);
    // Neither end touches at the start, so a contact needs an approach and at least one end
    // arriving by fT.
    if (fW <= 0.0f || (fF < fReach && fG < fReach))
        return false;
    // The deeper end arrives first; depths within 1e-6 of each other fall through to the parallel
    // case.
    if (fF > fG + 1e-6f)
    {
        fTime = -(fF + fR) / fW;
        kPoint = kP + kVB * fTime + kAp.m_kN * fR;
    }
    else if (fG > fF + 1e-6f)
    {
        fTime = -(fG + fR) / fW;
        kPoint = kP + kD + kVB * fTime + kAp.m_kN * fR;
    }
    else
    {
        // Parallel to the plane: the middle of the segment.
        fTime = -(fG + fR) / fW;
        kPoint = kP + kD * 0.5f + kVB * fTime + kAp.m_kN * fR;
    }
    SetNormals(bCalcNormals, -kAp.m_kN, kAp.m_kN, kNormalA, kNormalB);
    return true;
}

namespace
{
// Normals closer to opposite than this are treated as opposite (and closer
// to equal as equal).
constexpr float PARALLEL_NORMALS = 0.999999f;
} // namespace

// Boundless solids can be apart only if their normals are opposite, so motion matters in that case
// alone.
bool TestHalfSpaces(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB)
{
    if (IsEmpty(kA) || IsEmpty(kB))
        return false;
    const Approach kAp = MakeApproach(kA, kVA, kVB);
    const Plane& kPlaneB = static_cast<const HalfSpaceBV&>(kB).m_kPlane;
    if (kAp.m_kN.Dot(kPlaneB.m_kNormal) > -PARALLEL_NORMALS)
        return true;
    // With m = -n, B is the solid n . x <= -L, and the two overlap when -L >= K.
    if (-kPlaneB.m_fConstant >= kAp.m_fK)
        return true;
    // For K = 5 and L = -3 the gap is 2, which w = 1 closes at time 2: 5 <= 1 * 2 + 3.
    return kAp.m_fW > 0.0f && kAp.m_fK <= kAp.m_fW * fT - kPlaneB.m_fConstant;
}

bool FindHalfSpaces(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                    Point3& kNormalB)
{
    if (IsEmpty(kA) || IsEmpty(kB))
        return false;
    const Approach kAp = MakeApproach(kA, kVA, kVB);
    const Point3& kN = kAp.m_kN;
    const float fK = kAp.m_fK;
    const Plane& kPlaneB = static_cast<const HalfSpaceBV&>(kB).m_kPlane;
    const Point3& kM = kPlaneB.m_kNormal;
    const float fL = kPlaneB.m_fConstant;
    const float fS = kN.Dot(kM);

    if (fS > -PARALLEL_NORMALS)
    {
        fTime = 0.0f;
        if (fS >= PARALLEL_NORMALS)
        {
            // Normals pointing the same way: the solids share everything
            // deep enough; the planes have no line in common to report.
            kPoint = kN * fK;
        }
        else
        {
            // A point on the line where the two planes meet.
            const float fZ = 1.0f / (1.0f - fS * fS);
            // Solves n . x = K and m . x = L for x = a * n + b * m. The two limits on s keep 1 - s
            // * s above zero; for perpendicular normals the point is simply n * K + m * L.
            kPoint = kN * ((fK - fS * fL) * fZ) + kM * ((fL - fS * fK) * fZ);
        }
        SetNormals(bCalcNormals, -kN, -kM, kNormalA, kNormalB);
        return true;
    }
    if (-fL >= fK)
    {
        fTime = 0.0f;
        kPoint = kN * (fK - fL);
        SetNormals(bCalcNormals, kM, kN, kNormalA, kNormalB);
        return true;
    }
    const float fW = kAp.m_fW;
    if (fW <= 0.0f || fK > fW * fT - fL)
        return false;
    // The gap K + L over the closing speed: (5 - 3) / 1 = 2.
    fTime = (fL + fK) / fW;
    // The point of A's plane nearest the origin, carried along with A.
    kPoint = kN * fK + kVA * fTime;
    // m is opposite to n within the limit here, so it serves as A's outward normal.
    SetNormals(bCalcNormals, kM, kN, kNormalA, kNormalB);
    return true;
}

// Depth is linear over the triangle, so its three corners decide; they have no radius and must
// reach the plane itself.
bool TestHalfSpaceTriangle(float fT, const BoundingVolume& kA, const Point3& kVA, const Point3& kV0,
                           const Point3& kV1, const Point3& kV2, const Point3& kVT)
{
    if (IsEmpty(kA))
        return false;
    const Approach kAp = MakeApproach(kA, kVA, kVT);
    const float afE[3] = {kAp.m_kN.Dot(kV0) - kAp.m_fK, kAp.m_kN.Dot(kV1) - kAp.m_fK, kAp.m_kN.Dot(kV2) - kAp.m_fK};
    if (afE[0] >= 0.0f || afE[1] >= 0.0f || afE[2] >= 0.0f)
        return true;
    if (kAp.m_fW <= 0.0f)
        return false;
    const float fReach = -kAp.m_fW * fT;
    return afE[0] >= fReach || afE[1] >= fReach || afE[2] >= fReach;
}

bool FindHalfSpaceTriangle(float fT, const BoundingVolume& kA, const Point3& kVA, const Point3& kV0,
                           const Point3& kV1, const Point3& kV2, const Point3& kVT, float& fTime, Point3& kPoint,
                           bool bCalcNormals, Point3& kNormalA, Point3& kNormalT)
{
    if (IsEmpty(kA))
        return false;
    const Approach kAp = MakeApproach(kA, kVA, kVT);
    const Point3* apkCorner[3] = {&kV0, &kV1, &kV2};
    float afE[3];
    int iDeepest = 0;
    for (int j = 0; j < 3; j++)
    {
        afE[j] = kAp.m_kN.Dot(*apkCorner[j]) - kAp.m_fK;
        // The first corner in order that is inside the solid is reported, even if a later one is
        // deeper.
        if (afE[j] >= 0.0f)
        {
            fTime = 0.0f;
            kPoint = *apkCorner[j];
            SetNormals(bCalcNormals, -kAp.m_kN, kAp.m_kN, kNormalA, kNormalT);
            return true;
        }
        // Reads only depths already filled in; on a tie the earlier corner stays.
        if (afE[j] > afE[iDeepest])
            iDeepest = j;
    }
    if (kAp.m_fW <= 0.0f || afE[iDeepest] < -kAp.m_fW * fT)
        return false;
    // A deepest corner at -3 with w = 2 arrives at 1.5.
    fTime = -afE[iDeepest] / kAp.m_fW;
    kPoint = *apkCorner[iDeepest] + kVT * fTime;
    SetNormals(bCalcNormals, -kAp.m_kN, kAp.m_kN, kNormalA, kNormalT);
    return true;
}
