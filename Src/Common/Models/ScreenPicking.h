#pragma once
// The per-object pick rule: for one object and one pick ray, whether the
// ray hits it, by its bounding sphere or precisely on its triangles, and
// the nearest-object search over the grid.
#include <cstdint>

#include "engine/scene/NiPoint3.h"

class IMapPickGrid;
class IPickObject;

struct TPickQuery
{
    Point3 kOrigin;
    Point3 kDirection;
    // Optional: false rejects the object.
    bool (*pfnAccept)(IPickObject* pObject) = nullptr;
    IPickObject* pBest = nullptr;
    // Squared distance along the ray for a sphere hit, distance from the
    // origin to the hit point for a precise hit.
    float fBestDistance = 0.0f;
    bool bPrecise = false;
};

enum : int
{
    PICK_MISS = 0,
    PICK_HIT = 2,
};

// The in-game interface's filter: 0 rejects, 2 accepts by sphere, any other
// value lets the object be tested normally. Null: none.
using TPickFilter = int (*)(IPickObject* pObject, const TPickQuery& kQuery);
void SetPickFilter(TPickFilter pfnFilter);
TPickFilter GetPickFilter();

// Distance along the ray (from its origin) to the point nearest to the
// sphere's centre; false when the ray passes outside the sphere or the
// point lies behind the origin.
bool RayToSphereDistance(const Point3& kOrigin, const Point3& kDirection, const Point3& kCentre, float fRadius,
                         float& rfDistance);

// PICK_HIT after recording the object in the query, else PICK_MISS.
int TestObjectPick(IPickObject* pObject, TPickQuery& kQuery);

// The object nearest to the point (the last of equally near ones); none
// farther than 1,000,000.
IPickObject* FindNearestObject(IMapPickGrid& kGrid, const Point3& kPoint);
