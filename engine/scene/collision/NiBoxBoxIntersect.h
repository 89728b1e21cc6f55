#pragma once
// First contact of two moving boxes, and the pull of a contact point onto
// both boxes.
#include "engine/scene/NiPoint3.h"

class BoundingVolume;
class BoxBV;

// The time of first contact is the latest time at which one of the 15
// separating axes starts to overlap; that axis names the features in
// contact (a face of A, a face of B or an edge of each). A's normal points
// from A towards B, B's is its negation. False, with the time output possibly
// changed, when an axis separates the boxes over the whole interval.
bool FindBoxBox(float fT, const BoundingVolume& kA, const Point3& kV, const BoundingVolume& kB, const Point3& kU,
                float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA, Point3& kNormalB);

// Pulls kPoint into X and then into Y, both taken at time fTau, unless a
// probe sphere of radius 0.01 at the incoming point already meets the box
// over [0, t].
void SnapContactToBoxes(const BoxBV& kX, const BoxBV& kY, float fT, const Point3& kVX, const Point3& kVY, float fTau,
                        Point3& kPoint);
