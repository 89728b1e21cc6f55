#pragma once
// Bounding sphere of the scene engine; radius 0 means empty.
#include "engine/scene/NiPoint3.h"

class Transform;

class SphereBound
{
public:
    Point3 m_kCenter;
    float m_fRadius = 0.0f;

    constexpr SphereBound() = default;
    constexpr SphereBound(const Point3& kCenter, float fRadius) : m_kCenter(kCenter), m_fRadius(fRadius) {}

    bool IsEmpty() const { return m_fRadius == 0.0f; }
    // Centre of the points' axis-aligned box, radius to the farthest point.
    void ComputeFromPoints(unsigned int uiCount, const Point3* pkPoints);
    // The smallest sphere around this one and the other: a sphere that holds
    // the other is kept exactly, one held by the other is replaced by it.
    void Merge(const SphereBound& kOther);
    // The bound moved by a transform into kOut.
    void Transform(const ::Transform& kTransform, SphereBound& kOut) const;
    // Whether A, moving from start to end, meets B by time t.
    static bool TestSweptOverlap(const SphereBound& kA, const Point3& kStart, const Point3& kEnd, float fTime,
                                 const SphereBound& kB);

    // Any of the four floats differs (exact).
    bool Differs(const SphereBound& kB) const { return m_kCenter != kB.m_kCenter || !(m_fRadius == kB.m_fRadius); }
    bool operator==(const SphereBound& kB) const { return !Differs(kB); }
    bool operator!=(const SphereBound& kB) const { return Differs(kB); }

    // "name = (x, y, z) , r" as an engine-allocated debug line.
    char* DebugText(const char* pcName) const;
};
