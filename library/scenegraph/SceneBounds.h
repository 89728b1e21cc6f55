#pragma once
// Frustum tests against a camera's six culling planes (normals into the
// visible volume), world boxes of subtrees and a perpendicular of a vector.
class AABox;
class NiAVObject;
class NiCamera;
class Point3;
class SphereBound;
class Transform;

// False as soon as the sphere lies at or beyond -radius behind one plane.
bool IsSphereInFrustum(const NiCamera* pkCamera, const SphereBound& kSphere);
// False for an inverted range and when all eight corners lie at or behind
// one plane.
bool IsBoxInFrustum(float fMinX, float fMaxX, float fMinY, float fMaxY, float fMinZ, float fMaxZ,
                    const NiCamera* pkCamera);
// Grows the box by every vertex of every geometry below the object, placed
// by the world transforms, or with a parent transform by that transform
// composed with the local ones. bSkipCulled leaves out app-culled objects
// with their subtrees.
void ComputeWorldAABB(const NiAVObject* pkObject, AABox& kBox, const Transform* pkParentTransform, bool bSkipCulled);
// A unit vector perpendicular to v: v crossed with the axis of its smallest
// component in size (on ties y before x, x or y before z).
Point3 AnyPerpendicular(const Point3& kV);
