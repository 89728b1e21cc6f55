/*
 * Tests and finds contact of a moving capsule with spheres, capsules and triangles by comparing
 * the distance between cores with the sum of radii. The tests turn relative motion into a swept
 * segment or parallelogram and need only one distance query. The finds use the same sweep to
 * reject misses and to bound the contact time, then search a gap function for the first contact.
 * Capsule pairs are reduced to a capsule against a sphere, and those to two spheres. The gap
 * structs carry the nearest parameters from the search back to the finds.
 */
#include "engine/scene/collision/NiCapsuleBVIntersect.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/NiRootSearch.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiConvexSweep.h"
#include "engine/scene/collision/NiSphereBV.h"

// The gap is positive while apart, zero at touch and negative in overlap. Each call also
// overwrites the nearest parameters in the context, so a caller reading them gets those of the
// last time evaluated.
float CapsuleTriangleGapAt(float fS, void* pvContext)
{
    CapsuleTriangleGap& kGap = *static_cast<CapsuleTriangleGap*>(pvContext);
    const Segment kMoved(kGap.m_kSegment.m_kOrigin + kGap.m_kW * fS, kGap.m_kSegment.m_kDirection);
    return SquaredDistanceSegmentTriangle(kMoved, kGap.m_kTriangle, kGap.m_fS, kGap.m_fA, kGap.m_fB) -
           kGap.m_fSqrRadius;
}

// The capsule is held at rest and the sphere's centre moves, so m_kW must be the sphere's velocity
// minus the capsule's.
float CapsuleSphereGapAt(float fS, void* pvContext)
{
    CapsuleSphereGap& kGap = *static_cast<CapsuleSphereGap*>(pvContext);
    return SquaredDistancePointSegment(kGap.m_kCenter + kGap.m_kW * fS, kGap.m_kSegment, kGap.m_fU) -
           kGap.m_fSqrReach;
}

// A rests and B's segment slides by the relative velocity. Both nearest parameters are kept, and
// FindCapsuleCapsule uses the one on A.
float CapsuleCapsuleGapAt(float fS, void* pvContext)
{
    CapsuleCapsuleGap& kGap = *static_cast<CapsuleCapsuleGap*>(pvContext);
    const Segment kMoved(kGap.m_kB.m_kOrigin + kGap.m_kW * fS, kGap.m_kB.m_kDirection);
    return SquaredDistanceSegmentSegment(kGap.m_kA, kMoved, kGap.m_fUA, kGap.m_fUB) - kGap.m_fSqrReach;
}

// A cheap rejection ahead of the exact distance queries. True means the capsule cannot reach the
// triangle's plane; false only means that this check does not decide.
bool CapsuleMissesTrianglePlane(float fT, const CapsuleBV& kCapsule, const Point3& kW, const Point3& kV0,
                                const Point3& kV1, const Point3& kV2)
{
    Point3 kN = (kV2 - kV0).Cross(kV1 - kV0);
    const Point3& kK = kCapsule.GetCenter();
    // With a unit axis this is the radius of a sphere around the centre that holds the whole
    // capsule, whatever its direction.
    const float fRho = std::max(kCapsule.GetExtent(), kCapsule.GetRadius());
    const float fA = kN.Dot(kK) - kN.Dot(kV0);
    // Compares squares so that the normal need not be unit length yet. A degenerate triangle has a
    // zero normal, which makes this 0 < 0 and leaves the decision to the exact query.
    if (!(fRho * fRho * kN.SqrLength() < fA * fA))
        return false;
    kN.Unitize();
    const float fDelta = kN.Dot(kV0);
    Point3 kP;
    if (kN.Dot(kK) <= fDelta)
    {
        if (kN.Dot(kW) <= 0.0f)
            return true;
        kP = kK + kN * fRho;
    }
    else
    {
        if (kN.Dot(kW) >= 0.0f)
            return true;
        // The bounding sphere's lowest point must stay more than 0.001 above the plane at both
        // ends of the straight motion. With the plane at 0, the centre at 5, fRho = 2, a normal
        // speed of -1 and fT = 2, it goes from 3 to 1 and misses.
        kP = kK - kN * fRho;
    }
    return kN.Dot(kP) > fDelta + 0.001f && kN.Dot(kP + kW * fT) > fDelta + 0.001f;
}

// ------------------------------------------------------------------- the tests

bool TestCapsuleSphere(float fT, const BoundingVolume& kCapsule, const Point3& kVC, const BoundingVolume& kSphere,
                       const Point3& kVS)
{
    const CapsuleBV& kC = static_cast<const CapsuleBV&>(kCapsule);
    const SphereBV& kS = static_cast<const SphereBV&>(kSphere);
    // Seen from the capsule, the sphere's centre travels along a segment of length |W| t. Without
    // motion that segment would have no length, so a point query is used instead. Radii 1 and 0.5
    // touch at a squared distance of 2.25.
    const Point3 kW = kVS - kVC;
    const float fR = kC.GetRadius() + kS.m_fRadius;
    float fU, fV, fSqr;
    if (kW != Point3::ZERO)
        fSqr = SquaredDistanceSegmentSegment(kC.GetSegment(), Segment(kS.m_kCenter, kW * fT), fU, fV);
    else
        fSqr = SquaredDistancePointSegment(kS.m_kCenter, kC.GetSegment(), fU);
    return fSqr <= fR * fR;
}

bool TestCapsuleCapsule(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                        const Point3& kVB)
{
    const CapsuleBV& kCA = static_cast<const CapsuleBV&>(kA);
    const CapsuleBV& kCB = static_cast<const CapsuleBV&>(kB);
    // In A's frame B's core sweeps a parallelogram, with one edge along the core and the other
    // along the motion. The least distance to it covers the whole interval at once.
    const Point3 kW = kVB - kVA;
    const float fR = kCA.GetRadius() + kCB.GetRadius();
    const Segment& kSB = kCB.GetSegment();
    float fU, fA, fB, fSqr;
    if (kW != Point3::ZERO)
        fSqr = SquaredDistanceSegmentParallelogram(kCA.GetSegment(),
                                                   Parallelogram{kSB.m_kOrigin, kSB.m_kDirection, kW * fT}, fU, fA,
                                                   fB);
    else
        fSqr = SquaredDistanceSegmentSegment(kCA.GetSegment(), kSB, fU, fA);
    return fSqr <= fR * fR;
}

bool TestCapsuleTriangle(float fT, const BoundingVolume& kCapsule, const Point3& kVC, const Point3& kV0,
                         const Point3& kV1, const Point3& kV2, const Point3& kVT)
{
    const CapsuleBV& kC = static_cast<const CapsuleBV&>(kCapsule);
    // The capsule is the moving party here, so the velocity is the capsule's minus the triangle's,
    // the reverse of the sphere and capsule tests.
    const Point3 kW = kVC - kVT;
    if (CapsuleMissesTrianglePlane(fT, kC, kW, kV0, kV1, kV2))
        return false;
    const Triangle kTri{kV0, kV1 - kV0, kV2 - kV0};
    const Segment& kSeg = kC.GetSegment();
    float fS, fA, fB, fPA, fPB, fSqr;
    if (kW == Point3::ZERO)
        fSqr = SquaredDistanceSegmentTriangle(kSeg, kTri, fS, fA, fB);
    else
        fSqr = SquaredDistanceTriangleParallelogram(kTri, Parallelogram{kSeg.m_kOrigin, kSeg.m_kDirection, kW * fT},
                                                    fA, fB, fPA, fPB);
    return fSqr <= kC.GetRadius() * kC.GetRadius();
}

// ------------------------------------------------------------------- the finds

namespace
{
// Holds one candidate's answer, so that a rejected candidate does not touch the caller's outputs.
struct CapsuleFindOutput
{
    float m_fTime = 0.0f;
    Point3 m_kPoint, m_kNormalA, m_kNormalB;
};

// An answer of the exact first contact replaces the candidates' only when it
// is clearly earlier, so a candidate that already meets at the first contact
// keeps its answer.
bool ClearlyEarlier(float fTime, float fThan, float fT)
{
    // The margin scales with the interval: for fT = 2 a time must be more than 0.00002 earlier,
    // which keeps rounding in the search from replacing an equal answer.
    return fTime < fThan - 0.00001f * fT;
}

void WriteCapsuleFind(const CapsuleFindOutput& kOut, bool bCalcNormals, float& fTime, Point3& kPoint,
                      Point3& kNormalA, Point3& kNormalB)
{
    fTime = kOut.m_fTime;
    kPoint = kOut.m_kPoint;
    if (bCalcNormals)
    {
        kNormalA = kOut.m_kNormalA;
        kNormalB = kOut.m_kNormalB;
    }
}
} // namespace

bool FindCapsuleSphere(float fT, const BoundingVolume& kCapsule, const Point3& kVC, const BoundingVolume& kSphere,
                       const Point3& kVS, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalC,
                       Point3& kNormalS)
{
    const CapsuleBV& kC = static_cast<const CapsuleBV&>(kCapsule);
    const SphereBV& kS = static_cast<const SphereBV&>(kSphere);
    const Segment& kSeg = kC.GetSegment();
    const Point3 kW = kVS - kVC;
    const float fR = kC.GetRadius() + kS.m_fRadius;

    float fU;
    if (SquaredDistancePointSegment(kS.m_kCenter, kSeg, fU) < fR * fR)
    {
        // Already overlapping, so the capsule's sphere at the nearest core point stands in for the
        // whole capsule.
        const SphereBV kPart(kSeg.PointAt(fU), kC.GetRadius());
        return FindSphereSphere(fT, kPart, kVC, kS, kVS, fTime, kPoint, bCalcNormals, kNormalC, kNormalS);
    }
    if (kW == Point3::ZERO)
        return false;
    float fV;
    // Also overwrites fU and sets fV: the core parameter and the fraction of the interval at
    // closest approach, both used below.
    if (SquaredDistanceSegmentSegment(kSeg, Segment(kS.m_kCenter, kW * fT), fU, fV) > fR * fR)
        return false;

    // Candidate spheres along the segment; a later one takes over only with
    // a strictly earlier contact.
    float afAt[3] = {0.0f, 1.0f, fU};
    // At 0 or 1 the nearest point is an end that is already a candidate, so the third entry is
    // dropped.
    const int iCandidates = fU > 0.0f && fU < 1.0f ? 3 : 2;
    bool bHit = false;
    CapsuleFindOutput kBest;
    for (int i = 0; i < iCandidates; i++)
    {
        const SphereBV kPart(kSeg.PointAt(afAt[i]), kC.GetRadius());
        CapsuleFindOutput kOut;
        if (!FindSphereSphere(fT, kPart, kVC, kS, kVS, kOut.m_fTime, kOut.m_kPoint, bCalcNormals, kOut.m_kNormalA,
                              kOut.m_kNormalB))
            continue;
        if (!bHit || kOut.m_fTime < kBest.m_fTime)
            kBest = kOut;
        bHit = true;
    }

    // The sphere at the segment point nearest to the centre at the first
    // contact meets it then; the gap starts at or above 0 here.
    CapsuleSphereGap kGap;
    kGap.m_kSegment = kSeg;
    kGap.m_kCenter = kS.m_kCenter;
    kGap.m_kW = kW;
    kGap.m_fSqrReach = fR * fR;
    // This evaluation sets m_fU even when the search is skipped. At fV * fT the distance is within
    // reach, so a positive gap at 0 puts the first contact between the two times.
    if (CapsuleSphereGapAt(0.0f, &kGap) > 0.0f)
        FirstContactTime(CapsuleSphereGapAt, &kGap, fV * fT);
    const SphereBV kFirst(kSeg.PointAt(kGap.m_fU), kC.GetRadius());
    CapsuleFindOutput kOut;
    if (FindSphereSphere(fT, kFirst, kVC, kS, kVS, kOut.m_fTime, kOut.m_kPoint, bCalcNormals, kOut.m_kNormalA,
                         kOut.m_kNormalB) &&
        (!bHit || ClearlyEarlier(kOut.m_fTime, kBest.m_fTime, fT)))
    {
        kBest = kOut;
        bHit = true;
    }
    if (!bHit)
        return false;
    WriteCapsuleFind(kBest, bCalcNormals, fTime, kPoint, kNormalC, kNormalS);
    return true;
}

bool FindCapsuleCapsule(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                        const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                        Point3& kNormalB)
{
    const CapsuleBV& kCA = static_cast<const CapsuleBV&>(kA);
    const CapsuleBV& kCB = static_cast<const CapsuleBV&>(kB);
    const Segment& kSA = kCA.GetSegment();
    const Segment& kSB = kCB.GetSegment();
    const Point3 kW = kVB - kVA;
    const float fR = kCA.GetRadius() + kCB.GetRadius();

    // At rest the nearest core points decide everything at time 0. The contact is their midpoint
    // whatever the two radii are, and crossing cores, which give no direction, take the z axis as
    // normal.
    if (kW == Point3::ZERO)
    {
        float fUA, fUB;
        if (SquaredDistanceSegmentSegment(kSA, kSB, fUA, fUB) > fR * fR)
            return false;
        const Point3 kPA = kSA.PointAt(fUA), kPB = kSB.PointAt(fUB);
        fTime = 0.0f;
        kPoint = (kPA + kPB) * 0.5f;
        if (bCalcNormals)
        {
            if (kPA == kPB)
            {
                kNormalA = Point3::UNIT_Z;
            }
            else
            {
                kNormalA = kPB - kPA;
                kNormalA.Unitize();
            }
            kNormalB = -kNormalA;
        }
        return true;
    }
    float fUA, fA, fB;
    if (SquaredDistanceSegmentParallelogram(kSA, Parallelogram{kSB.m_kOrigin, kSB.m_kDirection, kW * fT}, fUA, fA,
                                            fB) > fR * fR)
        return false;
    // B against spheres of A's radius inside A: first at A's point nearest to
    // the swept parallelogram, then at A's point nearest to B at the first
    // contact, which meets B then.
    CapsuleFindOutput kBest, kOut;
    // B is passed as the capsule and A's sphere as the second party, so the normal outputs are
    // passed in swapped order to end up with their owners.
    const SphereBV kPart(kSA.PointAt(fUA), kCA.GetRadius());
    bool bHit = FindCapsuleSphere(fT, kCB, kVB, kPart, kVA, kBest.m_fTime, kBest.m_kPoint, bCalcNormals,
                                  kBest.m_kNormalB, kBest.m_kNormalA);

    CapsuleCapsuleGap kGap;
    kGap.m_kA = kSA;
    kGap.m_kB = kSB;
    kGap.m_kW = kW;
    kGap.m_fSqrReach = fR * fR;
    // fB is the fraction of the interval at closest approach, which bounds the search from above.
    // The evaluation at 0 supplies m_fUA if B already touches A.
    if (CapsuleCapsuleGapAt(0.0f, &kGap) > 0.0f)
        FirstContactTime(CapsuleCapsuleGapAt, &kGap, fB * fT);
    // An equal parameter would repeat the query just made.
    if (kGap.m_fUA != fUA)
    {
        const SphereBV kFirst(kSA.PointAt(kGap.m_fUA), kCA.GetRadius());
        if (FindCapsuleSphere(fT, kCB, kVB, kFirst, kVA, kOut.m_fTime, kOut.m_kPoint, bCalcNormals, kOut.m_kNormalB,
                              kOut.m_kNormalA) &&
            (!bHit || ClearlyEarlier(kOut.m_fTime, kBest.m_fTime, fT)))
        {
            kBest = kOut;
            bHit = true;
        }
    }
    if (!bHit)
        return false;
    WriteCapsuleFind(kBest, bCalcNormals, fTime, kPoint, kNormalA, kNormalB);
    return true;
}

bool FindCapsuleTriangle(float fT, const BoundingVolume& kCapsule, const Point3& kVC, const Point3& kV0,
                         const Point3& kV1, const Point3& kV2, const Point3& kVT, float& fTime, Point3& kPoint,
                         bool bCalcNormals, Point3& kNormalC, Point3& kNormalT)
{
    const CapsuleBV& kC = static_cast<const CapsuleBV&>(kCapsule);
    CapsuleTriangleGap kGap;
    kGap.m_kTriangle = Triangle{kV0, kV1 - kV0, kV2 - kV0};
    kGap.m_kSegment = kC.GetSegment();
    kGap.m_kW = kVC - kVT;
    kGap.m_fSqrRadius = kC.GetRadius() * kC.GetRadius();
    const Triangle& kTri = kGap.m_kTriangle;
    // Besides the starting gap, this stores the triangle parameters that give the contact point
    // when the capsule already touches at time 0.
    const float fG0 = CapsuleTriangleGapAt(0.0f, &kGap);

    if (fG0 <= 0.0f)
    {
        fTime = 0.0f;
        kPoint = kTri.PointAt(kGap.m_fA, kGap.m_fB);
    }
    else
    {
        const float fWW = kGap.m_kW.SqrLength();
        // Too little motion to turn a gap into contact: speed 0.001 over fT = 5 gives 0.000005 and
        // returns false. This also keeps a parallelogram with almost no width out of the query
        // below.
        if (fWW * fT <= 0.00001f)
            return false;
        if (CapsuleMissesTrianglePlane(fT, kC, kGap.m_kW, kV0, kV1, kV2))
            return false;
        // The triangle against the parallelogram the core sweeps over
        // [0, t]; its closest pair gives a time of closest approach.
        const Segment& kSeg = kGap.m_kSegment;
        float fTA, fTB, fPA, fPB;
        if (!(SquaredDistanceTriangleParallelogram(kTri, Parallelogram{kSeg.m_kOrigin, kSeg.m_kDirection, kGap.m_kW * fT},
                                                   fTA, fTB, fPA, fPB) <= kGap.m_fSqrRadius))
            return false;
        // The gap is positive at 0 and not positive at fPB * fT, the closest approach, so the
        // search has a bracket. It works in the triangle's rest frame, hence the contact point is
        // then shifted by the triangle's own motion up to fTime.
        fTime = FirstContactTime(CapsuleTriangleGapAt, &kGap, fPB * fT);
        // The triangle parameters are those of the gap's last evaluation, at
        // the contact time.
        kPoint = kTri.PointAt(kGap.m_fA, kGap.m_fB) + kVT * fTime;
    }
    if (bCalcNormals)
    {
        // The normal comes from the triangle alone, not from the direction between the nearest
        // points, so contacts at an edge or corner report the face normal too.
        kNormalT = TriangleNormal(kTri);
        kNormalC = -kNormalT;
    }
    return true;
}
