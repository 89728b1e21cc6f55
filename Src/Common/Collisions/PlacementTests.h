#pragma once
// Whether something fits at a place: a circle at a point (IsPlaceFree) or an
// object about to be placed (IsObjectPlaceFree), against the map objects
// registered in the 3 x 3 terrain patches around it and the flatness of the
// ground under it. Lockstep logic on TFixp; patch and cell indices come from
// TFixp truncation.
#include <cstdint>
#include <vector>

#include "library/foundation/FixpVector.h"

class BaseMap;
class CMapObject;

// Flags of both tests (the free-place search passes them on).
enum : uint32_t
{
    PLACE_ALL_BLOCKERS = 0x1,    // false still, but the walk goes on
    PLACE_NO_FLATNESS = 0x2,     // no terrain flatness test
    PLACE_SPHERES_FIRST = 0x4,   // reject by bounding spheres first
    PLACE_EVERY_OBJECT = 0x8,    // no collision-volume and "passable" filters
};

// The largest height difference under a place that still counts as flat.
inline TFixp PlaceFlatnessLimit()
{
    return FixpFromInt(100);
}

// Over the grid vertices of the cells under the square of half side
// radius + 100 around (x, y): the highest navigation height (kind -2) and
// the lowest; the largest float and its negative when there are none.
void GetTerrainHeightSpread(BaseMap& kMap, TFixp x, TFixp y, TFixp xRadius, TFixp& rxLowest, TFixp& rxHighest);

// The blocker question of IsPlaceFree, asked with (0, object, data): 0 not a
// blocker, 1 a blocker when the shapes overlap, anything else a blocker.
using TPlaceFilter = int (*)(int iQuery, CMapObject* pObject, void* pData);

bool IsPlaceFree(BaseMap& kMap, const Vec3& kPoint, TFixp xRadius, uint32_t uFlags, TPlaceFilter pfnFilter,
                 void* pData);

// The construction rules' blocker question for an object being placed: 0 the
// other does not block, 1 it blocks when the collision shapes overlap, other
// values it blocks. The default answers 1.
class IConstructionRules
{
public:
    virtual ~IConstructionRules() = default;
    virtual int CanBlock(CMapObject& kPlaced, CMapObject& kOther, void* pState);

    // The installed rules, else the default (never null).
    static IConstructionRules& Get();
    static void SetCurrent(IConstructionRules* pRules);
};

// The object's bounding sphere against the objects around it (silent ones
// included, itself skipped); every blocker is appended to the list when one
// is given. The flatness limit is its "max_delta_height" when it has one.
bool IsObjectPlaceFree(CMapObject& kObject, uint32_t uFlags, std::vector<CMapObject*>* pBlockers, void* pState);
