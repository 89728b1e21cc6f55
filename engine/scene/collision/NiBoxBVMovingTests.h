#pragma once
// Moving tests of the box kind against spheres, boxes, capsules and
// triangles, each party moving with a constant velocity over [0, t]. Only the
// other party's velocity relative to the box, W = u - v, matters. Touching
// counts as contact.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSqrDistance.h"

class BoundingVolume;
class BoxBV;

// +1, -1 or 0: the side of a box feature along an axis.
inline float SignOf(float fX)
{
    return fX > 0.0f ? 1.0f : (fX < 0.0f ? -1.0f : 0.0f);
}

// The box as corner + s0 G0 + s1 G1 + s2 G2 with Gi = 2 ei ai.
CornerBox BoxCornerForm(const BoxBV& kBox);
// |ai . (q - k)| <= ei on every axis.
bool BoxHoldsPoint(const BoxBV& kBox, const Point3& kPoint);

// The box at rest, a capsule's core segment moving with W.
struct BoxSegmentGap
{
    CornerBox m_kBox;
    Segment m_kSegment;
    Point3 m_kW;
    float m_fSqrRadius = 0.0f;
    // Parameters of the last evaluation: on the segment, then on the box.
    float m_fS = 0.0f;
    float m_afS[3] = {0.0f, 0.0f, 0.0f};
};
// Squared distance between the box and the segment displaced by fS * W,
// minus the squared radius.
float BoxSegmentGapAt(float fS, void* pvContext);

// The box is the first party.
bool TestBoxSphere(float fT, const BoundingVolume& kBox, const Point3& kV, const BoundingVolume& kSphere,
                   const Point3& kU);
bool TestBoxBox(float fT, const BoundingVolume& kA, const Point3& kV, const BoundingVolume& kB, const Point3& kU);
// Beyond the checks at time 0, the box against the parallelogram the core
// segment sweeps; motion with |W|^2 t <= 0.00001 counts as none.
bool TestBoxCapsule(float fT, const BoundingVolume& kBox, const Point3& kV, const BoundingVolume& kCapsule,
                    const Point3& kU);
bool TestBoxTriangle(float fT, const BoundingVolume& kBox, const Point3& kV, const Point3& kP0, const Point3& kP1,
                     const Point3& kP2, const Point3& kU);

// The 15 separating axes of two boxes, numbered 1 to 15: a0, a1, a2, b0, b1,
// b2, then ai x bj for (i, j) = (0, 0), (0, 1), ... (2, 2). The axes of each
// box are taken as orthonormal, so every value comes from the dot products
// Cij = ai . bj and the centre offsets along the axes.
class BoxPairAxes
{
public:
    // D = k' - k at time 0, D1 = D + t W at time t.
    BoxPairAxes(const BoxBV& kA, const BoxBV& kB, const Point3& kD, const Point3& kD1);
    // B's centre projects to fP0 at time 0 and fP1 at time t; the boxes
    // overlap on the axis while the projection lies within [-fR, fR].
    void Get(int iAxis, float& fP0, float& fP1, float& fR) const;

    const BoxBV& m_kA;
    const BoxBV& m_kB;
    float m_aafC[3][3];
    float m_aafAbsC[3][3];
    float m_afAD[3], m_afAD1[3], m_afBD[3], m_afBD1[3];
};

// The 13 separating axes of a box and a triangle, numbered 1 to 13: N; a0,
// a1, a2; ai x Ej for i = 0, 1, 2 and, within each, j = 0, 1, 2.
struct BoxTriangleAxis
{
    Point3 m_kL;
    float m_fR = 0.0f;
    // The vertices' projections relative to the box centre.
    float m_afP[3] = {0.0f, 0.0f, 0.0f};
};
struct BoxTriangleFrame
{
    BoxTriangleFrame(const BoxBV& kBox, const Point3& kP0, const Point3& kP1, const Point3& kP2);
    void Get(int iAxis, BoxTriangleAxis& kAxis) const;

    const BoxBV& m_kBox;
    Point3 m_akE[3]; // P1 - P0, P2 - P0, P2 - P1
    Point3 m_kN;     // E0 x E1
    Point3 m_kD;     // P0 - k
};
