#pragma once
// Small operations compiled with the map: text, point and rectangle helpers,
// interpolation, and the software-float conversions that must agree between
// machines (RadToDegExact and AddIntExact call no maths library).
#include <bit>
#include <cstdint>

#include "library/foundation/FixpVector.h"

class BaseMap;
class CQString;
class Point3;

// The bits of a binary32 value seen as the other type.
inline TFixp FixpOfFloat(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}
inline float FloatOfFixp(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}
// Toward zero through the TFixp conversion: saturates instead of overflowing.
inline int FloatToIntTrunc(float f)
{
    return FixpToIntTrunc(FixpOfFloat(f));
}

// Removes every occurrence, searching again from the start after each one;
// returns the count. A null or empty text removes nothing.
int StrRemoveAll(CQString& strText, const char* pszRemove, bool bIgnoreCase);

bool IntPairEqual(const int* piA, const int* piB);
// (max x0, max y0, min x1, min y1); an empty result is kept as it is.
void IntRectIntersect(int* piOut, const int* piA, const int* piB);
bool InRectInclusive(const FloatRect& kRect, float x, float y);
float Clamp01(float f);
// (a + b) / 2 when |r1 - r0| < 0.00001, else a + (b - a) (value - r0) / (r1 - r0).
float LerpByRange(float a, float b, float fValue, float r0, float r1);
Point3& Point3Lerp(Point3& kOut, const Point3& kP0, const Point3& kP1, float t);
Point3& Point3LerpByRange(Point3& kOut, const Point3& kP0, const Point3& kP1, float fValue, float r0, float r1);
Vec3& Point3LerpByRangeExact(Vec3& kOut, const Vec3& kP0, const Vec3& kP1, TFixp xValue, TFixp r0, TFixp r1);
// The plane is (normal x, y, z, distance); false when the ray runs parallel
// to it (|direction . normal| < 0.001).
bool RayPlaneIntersect(const Point3& kDirection, const Point3& kOrigin, const float* pfPlane, Point3& kOut);
// Returns the former length; at or below the engine's epsilon the vector
// becomes (0, 0) and 0 is returned.
float Vec2Normalize(float* pfVector);
// The engine's table square root of x^2 + y^2 + z^2; 0 for a zero vector.
float Vec3FastLength(const float* pfVector);

struct TNeighbourStep
{
    int m_iOutX, m_iOutY;
    int m_iDirection;  // 0 to 7, clockwise from (-1, -1)
    int m_iCentreX, m_iCentreY;
};
// Directions outside 0..7 leave the output as it is.
TNeighbourStep& Neighbour8(TNeighbourStep& kStep);

// (180 angle) / pi in single precision, 180 converted exactly.
TFixp& RadToDegExact(TFixp& xOut, TFixp xAngle);
// Adds the integer, converted exactly from sign and magnitude.
TFixp* AddIntExact(int iValue, TFixp* pxValue);
// The water depth over the vertex's raised height: 0 outside the vertex
// rectangle or where the vertex has no water.
TFixp& WaterDepthAtVertexTop(const BaseMap& kMap, const int* piVertex, TFixp& xOut);
