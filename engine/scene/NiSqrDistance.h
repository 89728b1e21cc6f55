#pragma once
// Squared distances between the primitives of the collision tests, each with
// the parameters of one closest pair. Candidates are compared with a strict
// less-than, so among equal candidates the first one evaluated wins.
#include "engine/scene/NiPoint3.h"

// Points origin + s * direction, s in [0, 1].
class Segment
{
public:
    Point3 m_kOrigin;
    Point3 m_kDirection;

    constexpr Segment() = default;
    constexpr Segment(const Point3& kOrigin, const Point3& kDirection) : m_kOrigin(kOrigin), m_kDirection(kDirection)
    {
    }

    Point3 PointAt(float fS) const { return m_kOrigin + m_kDirection * fS; }
    // All six floats equal; a NaN makes segments differ.
    static bool Equals(const Segment& kA, const Segment& kB);
};

// Points origin + a * edge0 + b * edge1, a and b in [0, 1].
class Parallelogram
{
public:
    Point3 m_kOrigin;
    Point3 m_kEdge0;
    Point3 m_kEdge1;

    Point3 PointAt(float fA, float fB) const { return m_kOrigin + m_kEdge0 * fA + m_kEdge1 * fB; }
};

// Points origin + a * edge0 + b * edge1 with a, b >= 0 and a + b <= 1;
// edge0 = V1 - V0, edge1 = V2 - V0.
class Triangle
{
public:
    Point3 m_kOrigin;
    Point3 m_kEdge0;
    Point3 m_kEdge1;

    Point3 PointAt(float fA, float fB) const { return m_kOrigin + m_kEdge0 * fA + m_kEdge1 * fB; }
};

// Parallelepiped corner + s0 e0 + s1 e1 + s2 e2, each s in [0, 1]; the edges
// need not be orthogonal.
class CornerBox
{
public:
    Point3 m_kCorner;
    Point3 m_akEdge[3];

    Point3 PointAt(float fS0, float fS1, float fS2) const
    {
        return m_kCorner + m_akEdge[0] * fS0 + m_akEdge[1] * fS1 + m_akEdge[2] * fS2;
    }
};

float SquaredDistancePointSegment(const Point3& kPoint, const Segment& kSegment, float& fS);
float SquaredDistanceSegmentSegment(const Segment& kA, const Segment& kB, float& fUA, float& fUB);
float SquaredDistancePointParallelogram(const Point3& kPoint, const Parallelogram& kPgm, float& fA, float& fB);
float SquaredDistancePointBox(const Point3& kPoint, const CornerBox& kBox, float& fS0, float& fS1, float& fS2);
float SquaredDistanceSegmentParallelogram(const Segment& kSegment, const Parallelogram& kPgm, float& fS, float& fA,
                                          float& fB);
float SquaredDistanceSegmentBox(const Segment& kSegment, const CornerBox& kBox, float& fS, float& fS0, float& fS1,
                                float& fS2);
float SquaredDistancePointTriangle(const Point3& kPoint, const Triangle& kTriangle, float& fA, float& fB);
float SquaredDistanceSegmentTriangle(const Segment& kSegment, const Triangle& kTriangle, float& fS, float& fA,
                                     float& fB);
float SquaredDistanceTriangleParallelogram(const Triangle& kTriangle, const Parallelogram& kPgm, float& fTriangleA,
                                           float& fTriangleB, float& fPgmA, float& fPgmB);
