#pragma once
// Conversions between game space (z up, world units) and physics space
// (y up, 1 unit = 100 world units).
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiQuaternion.h"
#include "platform/physics/PhysicsTypes.h"

class PhysicsActor;

// (x, y, z) -> (y, z, x), no scale: shape data of physics descriptions.
Point3 GameToPhysicsAxes(const Point3& kPoint);
// The orientation's matrix with its axes permuted like a point's, turned back
// into a quaternion (largest-diagonal case selection).
Quaternion GameToPhysicsQuat(const Quaternion& kOrientation);
// (x, y, z) -> (0.01y, 0.01z, 0.01x) and back.
Point3 GameToPhysicsPoint(const Point3& kPoint);
Point3 PhysicsToGamePoint(const Point3& kPoint);
// The axis permutation applied to rows and columns.
Matrix3 GameToPhysicsMatrix(const Matrix3& kMatrix);
Matrix3 PhysicsToGameMatrix(const Matrix3& kMatrix);
// The actor's global pose with its axes permuted game-to-physics, unscaled.
void RebaseActorPose(PhysicsActor& kActor);

inline PhysVec3 ToPhysVec(const Point3& k) { return PhysVec3{k.x, k.y, k.z}; }
inline Point3 FromPhysVec(const PhysVec3& k) { return Point3(k.x, k.y, k.z); }
PhysQuat ToPhysQuat(const Matrix3& kRotation);
Matrix3 FromPhysQuat(const PhysQuat& kRotation);
