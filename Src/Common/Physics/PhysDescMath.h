#pragma once
// Quaternion and vector helpers of the physics description code, on
// orientations stored x, y, z, w. Hardware floats: physics is cosmetic.
#include <cmath>

#include "Src/Common/Physics/PhysicsDescription.h"

inline PhysDescQuat PhysDescQuatMultiply(const PhysDescQuat& a, const PhysDescQuat& b)
{
    PhysDescQuat r;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    r.x = a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y);
    r.y = a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z);
    r.z = a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x);
    return r;
}

inline PhysDescQuat PhysDescQuatConjugate(const PhysDescQuat& q)
{
    return PhysDescQuat{-q.x, -q.y, -q.z, q.w};
}

// v (2w² - 1) + 2w (q.xyz × v) + 2 q.xyz (q.xyz · v)
inline Point3 PhysDescRotate(const PhysDescQuat& q, const Point3& v)
{
    const Point3 u(q.x, q.y, q.z);
    return v * (2.0f * q.w * q.w - 1.0f) + u.Cross(v) * (2.0f * q.w) + u * (2.0f * u.Dot(v));
}

// The rotation matrix of q, row by row.
inline void PhysDescQuatToRows(const PhysDescQuat& q, float afRows[9])
{
    const float x2 = 2.0f * q.x, y2 = 2.0f * q.y, z2 = 2.0f * q.z;
    afRows[0] = 1.0f - (y2 * q.y + z2 * q.z);
    afRows[1] = x2 * q.y - z2 * q.w;
    afRows[2] = x2 * q.z + y2 * q.w;
    afRows[3] = x2 * q.y + z2 * q.w;
    afRows[4] = 1.0f - (x2 * q.x + z2 * q.z);
    afRows[5] = y2 * q.z - x2 * q.w;
    afRows[6] = x2 * q.z - y2 * q.w;
    afRows[7] = y2 * q.z + x2 * q.w;
    afRows[8] = 1.0f - (x2 * q.x + y2 * q.y);
}

// The quaternion of a rotation matrix (row by row): from w when the trace is
// not negative, else from the largest diagonal element.
PhysDescQuat PhysDescQuatFromRows(const float afRows[9]);

// The rotation that turns a into b (both normalised first); half a turn
// about x when they point apart.
PhysDescQuat PhysDescShortestArc(const Point3& a, const Point3& b);
