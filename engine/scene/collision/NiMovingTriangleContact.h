#pragma once
// Time and place of first contact of two triangles, each moving with a
// constant velocity over [0, T], found from the edges of each swept against
// the face of the other held still. Nothing rotates during the interval.
#include "engine/scene/NiPoint3.h"

class OBBTreeLeaf;

// On the leaves' world corners and their trees' velocities; T is A's tree's
// time span. The point moves with the triangle that was held still.
bool FindMovingTriangleContact(const OBBTreeLeaf& kLeafB, const OBBTreeLeaf& kLeafA, float& fTime,
                               Point3& kPoint);
// The same on plain corners.
bool FindMovingTriangleContact(const Point3 akB[3], const Point3& kVB, const Point3 akA[3], const Point3& kVA,
                               float fT, float& fTime, Point3& kPoint);

// The part of the parallelogram swept by P-Q moving with kW over [0, fT]
// that lies in the plane n . x = k: from q1 at time s1 to q2 at s2, s1 <= s2.
bool IntersectSweptSegmentPlane(const Point3& kP, const Point3& kQ, const Point3& kW, float fT,
                                const Point3& kNormal, float fConstant, Point3& kQ1, Point3& kQ2, float& fS1,
                                float& fS2);
// The edge P-Q swept with kW against the still triangle X (plane n, k): a
// candidate with a smaller time than fBestTime replaces the best. True when
// the edge touches X at all.
bool FindSweptEdgeTriangleContact(const Point3 akX[3], const Point3& kP, const Point3& kQ, const Point3& kNormal,
                                  float fConstant, const Point3& kW, float fT, float& fBestTime,
                                  Point3& kBestPoint);
// Y's three edges swept with kW against the still X.
bool FindTriangleEdgesContact(const Point3 akX[3], const Point3 akY[3], const Point3& kW, float fT,
                              float& fBestTime, Point3& kBestPoint);
// Weights of P against X0, X1, X2 (P = w0 X0 + w1 X1 + w2 X2 in the plane);
// false for a triangle without area, whose weights are undefined.
bool TriangleBarycentric(const Point3& kP, const Point3& kX0, const Point3& kX1, const Point3& kX2, float afW[3]);
