#pragma once
// First contact of a moving box with a moving sphere, capsule or triangle.
// Each writes, in this order, the time, the point and, when asked, the box's
// normal and the other party's.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSqrDistance.h"

class BoundingVolume;
class BoxBV;

// The box at rest, a sphere centre moving with W.
struct BoxSphereGap
{
    CornerBox m_kBox;
    Point3 m_kCenter;
    Point3 m_kW;
    float m_fSqrRadius = 0.0f;
    // The box parameters of the last evaluation.
    float m_afS[3] = {0.0f, 0.0f, 0.0f};
};
// Squared distance from the box to the centre displaced by fS * W, minus the
// squared radius.
float BoxSphereGapAt(float fS, void* pvContext);

// The unit sum of +ai (code 1) and -ai (code -1) over the axes with
// |ai . d| > 1.1920929e-7; zero when that sum is too short.
Point3 BoxContactNormal(const BoxBV& kBox, int iCode0, int iCode1, int iCode2, const Point3& kD);

// Contact exactly when TestBoxSphere finds one, the first at the time the
// gap first closes; with no motion relative to the box only an overlap at
// time 0 counts.
bool FindBoxSphere(float fT, const BoundingVolume& kBox, const Point3& kV, const BoundingVolume& kSphere,
                   const Point3& kU, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalBox,
                   Point3& kNormalSphere);
// Contact exactly when TestBoxCapsule finds one, the first at the time the
// gap first closes. The box's normal is the
// outward normal of its face, edge or corner that holds the contact (zero where the centres differ only along axes whose
// parameters are interior); the capsule's is its negation.
bool FindBoxCapsule(float fT, const BoundingVolume& kBox, const Point3& kV, const BoundingVolume& kCapsule,
                    const Point3& kU, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalBox,
                    Point3& kNormalCapsule);
// The triangle's normal is (P1 - P0) x (P2 - P0) made unit (zero for a
// triangle without area), the box's its negation, whichever the axis.
bool FindBoxTriangle(float fT, const BoundingVolume& kBox, const Point3& kV, const Point3& kP0, const Point3& kP1,
                     const Point3& kP2, const Point3& kU, float& fTime, Point3& kPoint, bool bCalcNormals,
                     Point3& kNormalBox, Point3& kNormalTriangle);
