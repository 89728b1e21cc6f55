/*
 * Two separate conversions to quaternions, from a rotation matrix and from a pair of directions,
 * each choosing its branch so that the root it divides by is not zero.
 */
#include "Src/Common/Physics/PhysDescMath.h"

PhysDescQuat PhysDescQuatFromRows(const float afRows[9])
{
    auto m = [afRows](int i, int j) { return afRows[3 * i + j]; };
    PhysDescQuat q;
    const float fTrace = m(0, 0) + m(1, 1) + m(2, 2);
    if (fTrace >= 0.0f)
    {
        const float fRoot = std::sqrt(fTrace + 1.0f);
        q.w = 0.5f * fRoot;
        const float f = 0.5f / fRoot;
        q.x = (m(2, 1) - m(1, 2)) * f;
        q.y = (m(0, 2) - m(2, 0)) * f;
        q.z = (m(1, 0) - m(0, 1)) * f;
        return q;
    }
    static const int s_aiNext[3] = {1, 2, 0};
    int i = m(0, 0) >= m(1, 1) ? 0 : 1;
    if (!(m(i, i) >= m(2, 2)))
        i = 2;
    const int j = s_aiNext[i];
    const int k = s_aiNext[j];
    float* apf[3] = {&q.x, &q.y, &q.z};
    // A half turn about x has the diagonal 1, -1, -1 and trace -1: i is 0, the root is 2 and q.x
    // becomes 1.
    const float fRoot = std::sqrt(1.0f + (m(i, i) - m(j, j) - m(k, k)));
    *apf[i] = 0.5f * fRoot;
    const float f = 0.5f / fRoot;
    q.w = (m(k, j) - m(j, k)) * f;
    *apf[j] = (m(i, j) + m(j, i)) * f;
    *apf[k] = (m(i, k) + m(k, i)) * f;
    return q;
}

PhysDescQuat PhysDescShortestArc(const Point3& a, const Point3& b)
{
    const float fA = std::sqrt(a.SqrLength());
    const float fB = std::sqrt(b.SqrLength());
    const Point3 kA = fA > 0.0f ? a / fA : a;
    const Point3 kB = fB > 0.0f ? b / fB : b;
    const float d = kA.Dot(kB);
    // Opposite directions would make s zero and their cross product gives no axis, so a fixed one
    // is used.
    if (d <= -1.0f)
        return PhysDescQuat{1.0f, 0.0f, 0.0f, 0.0f};
    const float s = std::sqrt(2.0f * (1.0f + d));
    const Point3 kAxis = kA.Cross(kB) / s;
    // From x to y, d is 0 and s is 1.414, giving z = w = 0.707, a quarter turn.
    return PhysDescQuat{kAxis.x, kAxis.y, kAxis.z, 0.5f * s};
}
