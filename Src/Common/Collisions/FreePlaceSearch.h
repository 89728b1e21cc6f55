#pragma once
// The free-place search: a spot near a point where something of a radius can
// stand, on rings of growing radius sampled about every 100 units from one
// random start angle. The map remembers the last search (TFreePlaceCache),
// so that repeated identical requests go on outward from where the last one
// found room. Lockstep logic on TFixp.
#include <cstdint>

#include "Src/Common/Collisions/PlacementTests.h"
#include "library/foundation/FixpVector.h"

class BaseMap;
class CNavMesh;
struct TNavPoint;
struct TNavPoly;

// Flags of FindFreePlace besides those of the placement tests.
enum : uint32_t
{
    FREE_PLACE_NO_FLATNESS = PLACE_NO_FLATNESS,  // no flatness test of the candidate
    FREE_PLACE_NO_NAVMESH = 0x10,                // no navigation-mesh tests
    FREE_PLACE_STRAIGHT_WALK = 0x20,             // a walk from the point over open ground
};

// On success the result holds x, y and the exact ground height there. The
// flags, with PLACE_NO_FLATNESS added, and the filter go on to IsPlaceFree
// with the radius plus the clearance.
bool FindFreePlace(BaseMap& kMap, const Vec3& kPoint, TFixp xRadius, Vec3& rkResult, TFixp xMinRing, TFixp xMaxRing,
                   TFixp xClearance, uint32_t uFlags, TPlaceFilter pfnFilter, void* pData);

// Open: not blocked (bit 0x8) and a slope class of at most 8; false for a
// number outside the polygon array.
bool NavPolyIsOpen(uint32_t uPoly, const CNavMesh& kMesh);

namespace NavMesh
{
// The start vertex of the polygon's first edge.
TNavPoint GetPolygonVertex(const TNavPoly& kPoly, const CNavMesh& kMesh);
}  // namespace NavMesh
