#pragma once
// CTarget: what a move or an attack aims at, an object or a point. The
// movement code reads the first data word as the largest and the second as
// the smallest distance to keep from it.
#include <cfloat>
#include <cstdint>

#include "library/foundation/FixpVector.h"

class CTarget
{
public:
    CTarget();
    CTarget(uint32_t uHandle, const Vec3& kPoint, TFixp xMaxDist, TFixp xMinDist);

    // True for a point target (no object). An object target is false when
    // the object is gone or dead, or silent in a multiplayer game; otherwise
    // the point becomes the object's centre, led by its movement
    // controller's velocity times the lead time when the lead time is not 0.
    bool IsValid(TFixp xLeadTime, bool bFlag);

    bool HasPoint() const { return m_kPoint.x != FixpFromBits(0x7F7FFFFFu); }

    uint32_t m_uHandle = 0;
    Vec3 m_kPoint;
    TFixp m_axData[2];
};
