#pragma once
// The walk of a ray pick: a world-space ray followed down the scene graph,
// subtrees pruned by their world bounds, triangle geometry intersected
// triangle by triangle in its model space. Plain binary32 arithmetic: map
// code casts rays through it.
class NiAVObject;
class NiPicker;
class Point3;
class SphereBound;

// True when the object or anything below it added a record to the picker.
// The direction need not be unit length.
bool PickObject(const Point3& kOrigin, const Point3& kDirection, NiPicker& kPicker, NiAVObject* pkObject);

// The ray as a half-line: an origin inside or on the sphere always hits; a
// sphere behind the origin is missed.
bool RayHitsBound(const Point3& kOrigin, const Point3& kDirection, const SphereBound& kBound);

// Hit of the half-line origin + t * direction (t >= 0) with the triangle;
// u and v weigh V1 and V2. A determinant below 1e-5 in size misses, and
// with bFrontOnly so does a triangle seen from the side its normal
// (V1 - V0) x (V2 - V0) points away from.
bool IntersectRayTriangle(const Point3& kV0, const Point3& kV1, const Point3& kV2, const Point3& kDirection,
                          const Point3& kOrigin, bool bFrontOnly, Point3& kPoint, float& fT, float& fU, float& fV);
