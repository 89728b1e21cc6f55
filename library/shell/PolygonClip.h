#pragma once
// Convex polygons cut by planes, the cut closed by a cap polygon (the view
// volume of the shadow set-up is cut this way). A point is behind a plane
// when its signed distance is negative; points on the plane are in front.
#include <vector>

#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQAllocator.h"

class Plane;

using TPolygon = std::vector<Point3, CQSTLAllocator<Point3>>;
using TPolygonList = std::vector<TPolygon, CQSTLAllocator<TPolygon>>;

// Only for points strictly on opposite sides whose segment is not within
// fEpsilon of parallel to the plane (|n . (p1 - p0)| >= fEpsilon).
bool IntersectSegmentPlane(const Plane& kPlane, const Point3& kP0, const Point3& kP1, Point3& kPoint, float fEpsilon);

// The part in front of the plane, starting at the vertex after the first,
// and in kCut the points where the outline crosses the plane.
void ClipPolygon(const TPolygon& kPolygon, const Plane& kPlane, TPolygon& kClipped, TPolygon& kCut);

// Every polygon clipped (those cut away entirely dropped), then the cap
// over the cuts when the plane crossed any polygon.
void ClipPolygonList(const TPolygonList& kPolygons, const Plane& kPlane, TPolygonList& kResult);

// Chains two-point segments into one outline, joining ends within
// fThreshold and searching from the last segment backwards; stops when no
// segment continues the outline. The segments used are taken from kCuts.
void JoinSegments(TPolygonList& kCuts, TPolygon& kPolygon, float fThreshold);
