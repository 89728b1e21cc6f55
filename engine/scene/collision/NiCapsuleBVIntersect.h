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

// Tries spheres of the capsule's radius at the segment's ends and at its
// point nearest to the sphere's path, and keeps the earliest contact; false
// when none of them meets the sphere.
bool FindCapsuleSphere(float fT, const BoundingVolume& kCapsule, const Point3& kVC, const BoundingVolume& kSphere,
                       const Point3& kVS, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalC,
                       Point3& kNormalS);
// At rest: time 0, the midpoint of the closest points and A's normal towards
// B, (0, 0, 1) where the closest points coincide.
bool FindCapsuleCapsule(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                        const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                        Point3& kNormalB);
// The triangle's normal is (V1 - V0) x (V2 - V0) made unit, the capsule's its
// negation.
bool FindCapsuleTriangle(float fT, const BoundingVolume& kCapsule, const Point3& kVC, const Point3& kV0,
                         const Point3& kV1, const Point3& kV2, const Point3& kVT, float& fTime, Point3& kPoint,
                         bool bCalcNormals, Point3& kNormalC, Point3& kNormalT);
