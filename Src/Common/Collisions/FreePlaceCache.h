#pragma once
// What the free-place search remembers of its last call. Each map keeps one,
// empty when the map is made and when a map or saved game is loaded into it,
// so every machine of a lockstep game starts a game with the same record.
#include <cstdint>

#include "library/foundation/FixpVector.h"

struct TFreePlaceCache
{
    bool m_bValid = false;  // false: empty, the next search starts over
    Vec3 m_kPoint{};
    TFixp m_xRadius{};
    TFixp m_xMinRing{};
    TFixp m_xMaxRing{};
    TFixp m_xClearance{};
    uint32_t m_uFlags = 0;
    TFixp m_xStartAngle{};
    TFixp m_xRing{};  // the ring radius at which the last search ended
};
