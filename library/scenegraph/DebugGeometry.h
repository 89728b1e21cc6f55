#pragma once
// Simple geometry for debug display and effects: quads, lines, wire boxes and
// beams. Colours are red, green, blue and alpha; each shape's material
// carries the colour in all four of its colours and its vertex colours are
// ignored.
#include <cstdint>

class ColorA;
class NiBillboardNode;
class NiLines;
class NiNode;
class NiTriShape;
class Point2;
class Point3;

// Triangles (0, 1, 2) and (2, 1, 3); blended by source alpha when the
// colour's alpha is not 1.
NiTriShape* CreateQuadGeometry(const Point3& kP0, const Point3& kP1, const Point3& kP2, const Point3& kP3,
                               const ColorA& kColor);
// Corners a, (b.x, a.y, a.z), (a.x, b.y, b.z) and b.
NiTriShape* CreateQuadFromCorners(const Point3& kA, const Point3& kB, const ColorA& kColor);
// The same quad in the z = 0 plane.
NiTriShape* CreateQuadXY(const Point2& kA, const Point2& kB, const ColorA& kColor);
// Each point joined to the next.
NiLines* CreateLineGeometry(uint16_t usCount, const Point3* pkPoints, const ColorA& kColor);
NiLines* CreateLine(const Point3& kFrom, const Point3& kTo, const ColorA& kColor);
// Twelve lines from -1 to +1, four along each axis, placed by
// SetBoxLineExtents.
NiNode* CreateBoxLines(const Point3& kHalfExtents, const ColorA& kColor);
// Lines along x at (0, -+hy, -+hz) in the order (-,-), (-,+), (+,-), (+,+)
// scaled by |hx|, then the y and the z lines the same way.
void SetBoxLineExtents(NiNode* pkBox, const Point3& kHalfExtents);
NiNode* CreateBoxFromCorners(const Point3& kMin, const Point3& kMax, const ColorA& kColor);
// A billboard turning about its y axis, which runs along the beam, holding a
// strip of the beam's length and width.
NiBillboardNode* CreateBeamGeometry(const Point3& kFrom, const Point3& kTo, float fWidth);
// Four vertices at the origin that the instancing shader places.
NiTriShape* CreateParticleQuad();
