#pragma once
// The geometry of the shadow pass: the sun's shadow direction, where the
// orthographic shadow camera looks, the hull of the view volume in the
// light's view and the trapezoid around it, and the projective transform
// that spreads the trapezoid over the whole shadow texture (trapezoidal
// shadow maps). Render values in hardware floats; matrices act on row
// vectors except the 3 x 3 trapezoid transform, which acts on columns.
#include <vector>

#include "engine/scene/NiPoint3.h"

class NiCamera;

// The shadow elevation in radians: sun altitudes 0 to 90 degrees map
// linearly onto 30 to 60 degrees.
float ShadowElevation(float fAltitudeDegrees);
// (1, 0, 0) turned by the Euler angles (0, azimuth, -elevation).
Point3 ShadowLightDirection(float fAltitudeDegrees, float fAzimuthDegrees);
// The point 6500 ahead of the viewer, moved back along the view ray to the
// lowest ground height when it lies below it.
Point3 ShadowFocusTarget(const Point3& kEye, const Point3& kDirection, float fLowestHeight);
// The world axis least aligned with the light: the shadow camera's up.
Point3 ShadowUpAxis(const Point3& kLight);
// The focus parameter of the trapezoid: 0 looking straight down, 1 looking
// along the ground; shadow type 1 pulls it to 0.01 when the view follows the
// light (|L . d| > 0.9), type 2 always gives 0.01.
float ShadowFocusParameter(const Point3& kViewDirection, const Point3& kLight, int iShadowType);

// Drops each point whose x and y both lie within 0.1 of an earlier one's,
// then sorts by x, ties by y.
void SortHullPoints(std::vector<Point3>& kPoints);
// Andrew's monotone chain over sorted points in the xy plane: counter-
// clockwise, closed (the first point repeated at the end); empty for fewer
// than three distinct points.
std::vector<Point3> ComputeConvexHull(const std::vector<Point3>& kSorted);

struct TShadowTrapezoid
{
    // c0, c1 on the base line, c2, c3 on the top line; sides (c0, c3) and
    // (c1, c2). Only x and y are used.
    Point3 akCorners[4];
    Point3 kApex;
};
// The trapezoid around the closed hull along the centre line from the far
// centre B to the near centre A, its apex placed by the 80 % rule for the
// focus parameter. False when the hull does not give a top and base line
// apart and two side lines (a view volume too small or empty).
bool FitShadowTrapezoid(const std::vector<Point3>& kHull, const Point3& kNear, const Point3& kFar, float fFocus,
                        TShadowTrapezoid& kOut);

// The 3 x 3 transform (rows m0 m1 m2 / m3 m4 m5 / m6 m7 m8, on column
// vectors (x, y, 1)) that maps c0, c1, c2, c3 after division by w onto
// (-1, -1), (1, -1), (1, 1), (-1, 1). When m0 m4 - m1 m3 < 0 its first two
// rows are exchanged, so the picture is never mirrored. False for corners
// that give no transform (parallel sides or an edge of no length).
bool ComputeTrapezoidTransform(const Point3 akCorners[4], float afM[9]);
// The 4 x 4 row-vector form with z passed through:
// [m0 m3 0 m6; m1 m4 0 m7; 0 0 1 0; m2 m5 0 m8].
void EmbedTrapezoidTransform(const float afM[9], float afN[16]);

// Replaces the shadow camera's user planes by one plane per edge of the
// closed hull (in the camera's x = right, y = up coordinates), each facing
// into the prism the hull sweeps along the camera's direction; at most the
// camera's sixteen. Returns the number added.
unsigned int AddShadowFocusPlanes(NiCamera& kShadowCamera, const std::vector<Point3>& kHull);
