#pragma once
// Conversions between game space (z up) and physics space (y up).
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiQuaternion.h"

// (x, y, z) -> (y, z, x), no scale: shape data of physics descriptions.
Point3 GameToPhysicsAxes(const Point3& kPoint);
// The orientation's matrix with its axes permuted like a point's, turned back
// into a quaternion (largest-diagonal case selection).
Quaternion GameToPhysicsQuat(const Quaternion& kOrientation);
