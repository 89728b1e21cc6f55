#pragma once
// Plane n . p = d; a point p is on the positive side when n . p - d > 0.
#include "engine/scene/NiPoint3.h"

class CQString;
class Matrix3;
class NiSceneStream;

class Plane
{
public:
    enum
    {
        NO_SIDE = 0,
        POSITIVE_SIDE = 1,
        NEGATIVE_SIDE = 2
    };

    Point3 m_kNormal;
    float m_fConstant = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(const Point3& kNormal, float fConstant) : m_kNormal(kNormal), m_fConstant(fConstant) {}

    // Normal = UnitCross(p1 - p0, p0 - p2), constant = normal . p2.
    void FromPoints(const Point3& kP0, const Point3& kP1, const Point3& kP2);
    float Distance(const Point3& kPoint) const { return m_kNormal.Dot(kPoint) - m_fConstant; }
    // POSITIVE_SIDE in front, NEGATIVE_SIDE behind, NO_SIDE exactly on it.
    int WhichSide(const Point3& kPoint) const;

    constexpr bool operator==(const Plane& kP) const
    {
        return m_kNormal == kP.m_kNormal && m_fConstant == kP.m_fConstant;
    }
    constexpr bool operator!=(const Plane& kP) const { return !(*this == kP); }

    // Four floats: the normal, then the constant.
    void LoadFromStream(NiSceneStream& kStream);
    void SaveToStream(NiSceneStream& kStream) const;

    // Appends "(nx,ny,nz), d"; planes print without a name.
    void DebugText(CQString& kText) const;
};

// Clip-plane arithmetic in binary32, each sum taken left to right, of the
// planes (a, b, c, d) with a x + b y + c z + d = 0.
struct PlaneMatrix
{
    // Row by row.
    float m_afEntry[4][4];
};

// The inverse of [R t; 0 0 0 1]: [R^-1, -R^-1 t; 0 0 0 1], R^-1 the adjugate
// over the determinant. False, and the identity, when R is singular.
bool PlaneInvertAffine(const Matrix3& kRotate, const Point3& kTranslate, PlaneMatrix& kOut);
// The plane as a row vector times the matrix.
void PlaneTransform(const float afPlane[4], const PlaneMatrix& kMatrix, float afOut[4]);
// The plane over |(a, b, c)|; all zero for a zero normal.
void PlaneNormalize(const float afPlane[4], float afOut[4]);
