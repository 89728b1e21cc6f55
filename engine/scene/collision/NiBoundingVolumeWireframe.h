#pragma once
// Collision volumes shown as coloured wire frames: small scene graphs of
// triangle shapes (positions and triangles only) under a node whose
// collision data never tests. Presentation code.
class BoundingVolume;
class BoxBV;
class CapsuleBV;
class Color;
class HalfSpaceBV;
class NiNode;
class NiTriShape;
class SphereBV;
class UnionBV;

// Null for no volume or a kind without a display.
NiNode* CreateBoundingVolumeWireframe(const BoundingVolume* pkVolume, const Color& kColor, float fScale);
// 72 vertices, 80 triangles at 1.05 times the scaled radius.
NiTriShape* CreateSphereWireframe(const SphereBV& kSphere, float fScale);
NiTriShape* CreateBoxWireframe(const BoxBV& kBox, float fScale);
// 66 vertices, 128 triangles; a capsule without a segment shows as a sphere.
NiTriShape* CreateCapsuleWireframe(const CapsuleBV& kCapsule, float fScale);
NiTriShape* CreateHalfSpaceWireframe(const HalfSpaceBV& kHalfSpace, float fScale);
// The sphere, box and capsule members, and unions as nodes of their own.
void AddUnionWireframe(const UnionBV& kUnion, NiNode* pkNode, float fScale);
