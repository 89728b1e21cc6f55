#pragma once
// Where a ray meets the map's terrain: a walk over the patches along the
// ray, a walk over the cells of every patch whose height range the ray
// crosses, and the two triangles of each cell crossed at a suitable height.
// MapPickRay serves the mouse; MapRayTerrainHit and MapRayTerrainHitExact
// serve flying projectiles, the exact form for the lockstep logic.
#include "Src/Common/Map/MapGrid.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/FixpVector.h"

class BaseMap;

// The direction is normalised; a zero direction hits nothing. The
// "heights2" layer raises the corners it covers unless picking ignores it.
bool MapPickRay(BaseMap& kMap, const Point3& kOrigin, const Point3& kDirection, float fLimit, Point3& kPoint);
// The cell under the hit: the whole parts of x / 200 and y / 200.
bool MapPickCell(BaseMap& kMap, const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell);
// The grid vertex nearest to the hit: the whole parts of x / 200 + 0.5 and
// y / 200 + 0.5.
bool MapPickCellRounded(BaseMap& kMap, const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell);

// The process-wide switch that makes MapPickRay ignore "heights2".
void SetMapPickIgnoresHeights2(bool bIgnore);
bool MapPickIgnoresHeights2();

// The ground of the vertex heights of kind -2 ("heights2" where it is
// higher). MapRayTerrainHit normalises the direction; the exact form uses it
// unchanged, so its limit is measured in direction lengths.
bool MapRayTerrainHit(BaseMap& kMap, const Point3& kOrigin, const Point3& kDirection, float fLimit,
                      Point3& kPoint);
bool MapRayTerrainHitExact(BaseMap& kMap, const Vec3& kOrigin, const Vec3& kDirection, TFixp xLimit,
                           Vec3& kPoint);
