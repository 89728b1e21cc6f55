#pragma once
// Rigid transform with uniform scale: a point p maps to
// translate + scale * (rotate * p), a direction d to rotate * d.
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"

class Transform
{
public:
    Matrix3 m_Rotate;
    Point3 m_Translate;
    float m_fScale = 1.0f;

    void MakeIdentity();
    // Any rotation entry, translate component or the scale differs (exact).
    bool Differs(const Transform& kT) const;

    // A then B: scale sA sB, rotate RA RB, translate TA + sA (RA TB).
    static Transform Compose(const Transform& kA, const Transform& kB);
    // Transposed rotation, reciprocal scale, translate -(R^T T) / s.
    Transform Invert() const;

    Point3 TransformPoint(const Point3& kPoint) const;
    Point3 TransformDirection(const Point3& kDirection) const;
};
