#pragma once
// The debug display's wire shapes that the actors' and the computer
// players' debug views hang under the map's roots: lines, wire boxes and
// quads, coloured by red, green, blue and alpha. The shell's scene helpers
// define them (DebugGeometry.cpp).
#include <cstdint>

class ColorA;
class NiLines;
class NiNode;
class NiTriShape;
class Point3;

// Triangles (0, 1, 2) and (2, 1, 3); blended by source alpha when the
// colour's alpha is not 1.
NiTriShape* CreateQuadGeometry(const Point3& kP0, const Point3& kP1, const Point3& kP2, const Point3& kP3,
                               const ColorA& kColor);
// Each point joined to the next.
NiLines* CreateLineGeometry(uint16_t usCount, const Point3* pkPoints, const ColorA& kColor);
NiLines* CreateLine(const Point3& kFrom, const Point3& kTo, const ColorA& kColor);
// Twelve lines from -1 to +1, four along each axis, placed by
// SetBoxLineExtents.
NiNode* CreateBoxLines(const Point3& kHalfExtents, const ColorA& kColor);
void SetBoxLineExtents(NiNode* pkBox, const Point3& kHalfExtents);
