#pragma once
// Moving tests and first-contact finds of a capsule against spheres,
// capsules and triangles, on the capsule's core segment and radius. Touching
// counts as contact.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSqrDistance.h"

class BoundingVolume;
class CapsuleBV;

// The triangle at rest, the capsule's core segment moving with w.
struct CapsuleTriangleGap
{
    Triangle m_kTriangle;
    Segment m_kSegment;
    Point3 m_kW;
    float m_fSqrRadius = 0.0f;
    // Parameters of the last evaluation: on the segment, then on the triangle.
    float m_fS = 0.0f;
    float m_fA = 0.0f;
    float m_fB = 0.0f;
};
// Squared distance between the segment displaced by fS * w and the triangle,
// minus the squared radius.
float CapsuleTriangleGapAt(float fS, void* pvContext);

// The capsule's core at rest, a sphere's centre moving with w.
struct CapsuleSphereGap
{
    Segment m_kSegment;
    Point3 m_kCenter;
    Point3 m_kW;
    float m_fSqrReach = 0.0f; // (capsule radius + sphere radius)^2
    // Segment parameter of the last evaluation.
    float m_fU = 0.0f;
};
// Squared distance between the segment and the centre displaced by fS * w,
// minus the squared reach.
float CapsuleSphereGapAt(float fS, void* pvContext);

// Capsule A's core at rest, B's core moving with w.
struct CapsuleCapsuleGap
{
    Segment m_kA;
    Segment m_kB;
    Point3 m_kW;
    float m_fSqrReach = 0.0f; // (radius A + radius B)^2
    // Segment parameters of the last evaluation.
    float m_fUA = 0.0f;
    float m_fUB = 0.0f;
};
// Squared distance between A's segment and B's displaced by fS * w, minus the
// squared reach.
float CapsuleCapsuleGapAt(float fS, void* pvContext);

// True when a sphere around the capsule (radius the larger of extent and
// radius) is clear of the triangle's plane and does not cross it within
// [0, t] under the motion w of the capsule relative to the triangle.
bool CapsuleMissesTrianglePlane(float fT, const CapsuleBV& kCapsule, const Point3& kW, const Point3& kV0,
                                const Point3& kV1, const Point3& kV2);

bool TestCapsuleSphere(float fT, const BoundingVolume& kCapsule, const Point3& kVC, const BoundingVolume& kSphere,
                       const Point3& kVS);
bool TestCapsuleCapsule(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                        const Point3& kVB);
bool TestCapsuleTriangle(float fT, const BoundingVolume& kCapsule, const Point3& kVC, const Point3& kV0,
                         const Point3& kV1, const Point3& kV2, const Point3& kVT);

// Tries spheres of the capsule's radius at the segment's ends, at its point
// nearest to the sphere's path and at its point nearest to the sphere at the
// first contact (found by bisection on the swept gap), and keeps the earliest
// contact; false when none of them meets the sphere.
bool FindCapsuleSphere(float fT, const BoundingVolume& kCapsule, const Point3& kVC, const BoundingVolume& kSphere,
                       const Point3& kVS, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalC,
                       Point3& kNormalS);
// At rest: time 0, the midpoint of the closest points and A's normal towards
// B, (0, 0, 1) where the closest points coincide. Moving: the capsule-sphere
// find of B against a sphere of A's radius at A's point nearest to B, taken
// where the swept parallelogram is nearest and at the first contact.
bool FindCapsuleCapsule(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                        const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                        Point3& kNormalB);
// The triangle's normal is (V1 - V0) x (V2 - V0) made unit, the capsule's its
// negation.
bool FindCapsuleTriangle(float fT, const BoundingVolume& kCapsule, const Point3& kVC, const Point3& kV0,
                         const Point3& kV1, const Point3& kV2, const Point3& kVT, float& fTime, Point3& kPoint,
                         bool bCalcNormals, Point3& kNormalC, Point3& kNormalT);
