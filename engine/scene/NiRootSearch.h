#pragma once
// Shared pieces of the bounding-volume tests: the bracketing-and-bisection
// search for the first time a gap function reaches zero, the separating-axis
// test of two triangles in relative motion, and small triangle helpers.
#include "engine/scene/NiPoint3.h"

class Triangle;

// Filled by the caller before each search.
class RootSearch
{
public:
    // g(t): for example the squared distance at time t minus the squared
    // radius; at or below 0 means touching.
    typedef float (*Function)(float fTime, void* pvContext);

    Function m_pfnFunction = nullptr;
    // How often an interval may be halved while looking for a bracket.
    int m_iBracketDepth = 0;
    // How many bisection steps refine a bracket.
    int m_iBisectionSteps = 0;
    // Carried for the callers' records; the search does not read it.
    float m_fSpare = 0.0f;
    void* m_pvContext = nullptr;

    // Tolerance on g throughout the search.
    static constexpr float TOLERANCE = 0.001f;

    // g0 = g(t0) and g1 = g(t1) come from the caller. True with the time of
    // first contact, false when the search finds none.
    static bool FindRoot(const RootSearch& kRecord, float fT0, float fG0, float fT1, float fG1, float& fTime);
    // The bracket depth of a sweep at the given relative speed: the slow
    // depth, one more above 256 units per step and two more above 512.
    static int BracketDepthForSpeed(float fSpeed, int iSlowDepth)
    {
        return fSpeed > 512.0f ? iSlowDepth + 2 : (fSpeed > 256.0f ? iSlowDepth + 1 : iSlowDepth);
    }
    // Looks for a sub-interval that starts apart and ends touching,
    // halving at most iDepth times; the bracket replaces the arguments.
    static bool Bracket(const RootSearch& kRecord, int iDepth, float& fT0, float& fG0, float& fT1, float& fG1);
};

// Separating-axis test of two triangles, each moving with a constant velocity.
class MovingTriangleTest
{
public:
    void Init(const Point3 akA[3], const Point3 akB[3], const Point3& kVelocityA, const Point3& kVelocityB);
    // True when the triangles may touch during [0, fT]. The record is left
    // as Init made it, so Test may be repeated for other intervals.
    bool Test(float fT);

    Point3 m_akA[3];
    Point3 m_kVelocityA;
    Point3 m_akB[3];
    Point3 m_kVelocityB;
    Point3 m_kU;  // vB - vA
    Point3 m_kD;  // B0 - A0
    Point3 m_kA0; // A1 - A0
    Point3 m_kA1; // A2 - A0
    Point3 m_kB0; // B1 - B0
    Point3 m_kB1; // B2 - B0
    float m_fT = 0.0f;

private:
    bool Separates(const Point3& kAxis, const Point3& kD, const Point3& kU) const;
};

// Unit edge0 x edge1, zero for a triangle without area.
Point3 TriangleNormal(const Triangle& kTriangle);

void MinMax3(float fA, float fB, float fC, float& fMin, float& fMax);
