#pragma once
// Collision shapes of world objects, built from their models' bounds, and the
// ray and overlap tests on them. Lockstep logic: every value is a TFixp, so
// each machine gets the same answer.
#include <cstdint>

#include "library/foundation/FixpVector.h"

class BaseMap;
class CMapObject;
class CQShape;
class CWorldObject;

// The model's collision kinds.
enum : int
{
    COLLISION_SPHERE = 0,
    COLLISION_CAPSULE = 1,
    COLLISION_BOX = 2,
};

// Builds a shape of the kind from the half extents under the transform
// (rotation, position, uniform scale). With a holder that already holds a
// shape of the kind's class the shape is updated in place; otherwise the held
// shape is deleted and a new one stored there. Null for an unknown kind (the
// holder is then emptied). Without a holder the caller owns the result.
CQShape* MakeCollisionShape(const Vec3& kHalfExtents, const FixpTransform& kTransform, int iKind,
                            CQShape** ppHolder);

// The object's collision shape at its place, made fresh (the caller deletes
// it); null without a model or for an unknown kind.
CQShape* GetObjectShape(CWorldObject& kObject);
// The same, built into the holder (see MakeCollisionShape): the map object's
// own shape is kept this way.
CQShape* GetObjectShapeCopy(CWorldObject& kObject, CQShape** ppHolder);

// Whether the ray from the origin along the direction meets the sphere; an
// origin inside always does.
bool RaySphereHit(const Vec3& kCentre, const Vec3& kDirection, const Vec3& kOrigin, TFixp xRadius);
// The direction scaled to twice the distance along it from the origin to the
// foot of the object's centre: |2 (d.(c - o)) / (d.d)| d.
Vec3 RayClosestToObject(const Vec3& kOrigin, CWorldObject& kObject, const Vec3& kDirection);
// Sphere models by their bounding sphere; the others by their shape over the
// segment from the origin along RayClosestToObject.
bool ObjectRayHit(CWorldObject& kObject, const Vec3& kOrigin, const Vec3& kDirection);
// How far along that segment the map object's own shape is entered (not
// before the origin); minus the largest float when it is not.
TFixp ObjectRayDistance(CMapObject& kObject, const Vec3& kOrigin, const Vec3& kDirection);

// The picking filter: 0 skips the object, 1 counts it when the ray hits it,
// any other answer counts it at once.
using TRayObjectFilter = int (*)(CMapObject& kObject, void* pUserData);
// Offers every object registered in a terrain patch whose bounding sphere the
// ray meets (patches in index order, each patch's list in order) to the
// filter (none: every object is tested); the number counted.
int CountObjectsAlongRay(BaseMap& kMap, const Vec3& kOrigin, const Vec3& kDirection, TRayObjectFilter pfnFilter,
                         void* pUserData);

// Overlap through the shapes' sweep with no motion; fresh shapes each time.
bool ObjectShapeHit(const CQShape& kQuery, CWorldObject& kObject);
bool ObjectsOverlap(CWorldObject& kFirst, CWorldObject& kSecond);
