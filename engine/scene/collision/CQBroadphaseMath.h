#pragma once
// Small TFixp helpers shared by the shape family and the broadphase collider's
// sources. Each is the exact binary32 step it names, nothing fused.
#include "engine/scene/collision/CQBroadphaseShape.h"

namespace BroadphaseMath
{
inline const Vec3 kZero{};

// Component a (0 x, 1 y, 2 z) of v.
inline TFixp& Comp(Vec3& v, int a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}
inline TFixp Comp(const Vec3& v, int a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

// The sign bit cleared: exact for every value, NaN included.
inline TFixp Abs(TFixp x)
{
    return FixpFromBits(x.m_uBits & 0x7FFFFFFFu);
}

inline TFixp EpsilonSqr()
{
    return g_fixpEpsilon * g_fixpEpsilon;
}

inline bool Vec3Equal(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The result of a segment test that hit nothing.
inline void SetNoHit(TFixp& fEntry, TFixp& fExit, Vec3* pEntryNormal, Vec3* pExitNormal)
{
    fEntry = fExit = FixpNoHit();
    if (pEntryNormal)
        *pEntryNormal = kZero;
    if (pExitNormal)
        *pExitNormal = kZero;
}
}
