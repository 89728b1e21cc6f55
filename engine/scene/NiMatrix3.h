#pragma once
// Row-major 3x3 hardware-float matrix. A matrix times a Point3 treats the
// point as a column. Rotations about X, Y and Z have the rows
// (1,0,0),(0,c,s),(0,-s,c); (c,0,-s),(0,1,0),(s,0,c); (c,s,0),(-s,c,0),(0,0,1).
#include "engine/scene/NiPoint3.h"

class CQString;
class NiSceneStream;

class Matrix3
{
public:
    float m_afEntry[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

    constexpr Matrix3() = default;
    constexpr Matrix3(const Point3& kRow0, const Point3& kRow1, const Point3& kRow2)
        : m_afEntry{{kRow0.x, kRow0.y, kRow0.z}, {kRow1.x, kRow1.y, kRow1.z}, {kRow2.x, kRow2.y, kRow2.z}}
    {
    }

    static const Matrix3 IDENTITY;
    static const Matrix3 ZERO;

    float GetEntry(int iRow, int iColumn) const { return m_afEntry[iRow][iColumn]; }
    void SetEntry(int iRow, int iColumn, float fValue) { m_afEntry[iRow][iColumn] = fValue; }
    Point3 GetRow(int iRow) const;
    Point3 GetColumn(int iColumn) const;
    void SetColumn(int iColumn, const Point3& kColumn);
    void SetColumns(const Point3& kColumn0, const Point3& kColumn1, const Point3& kColumn2);

    void MakeIdentity();
    void MakeZero();
    void MakeXRotation(float fAngle);
    void MakeYRotation(float fAngle);
    void MakeZRotation(float fAngle);
    // Rotation about a unit axis (x, y, z), same sign convention as above.
    void MakeRotation(float fAngle, float fX, float fY, float fZ);
    void MakeRotation(float fAngle, const Point3& kAxis);
    // MakeXRotation(a) * MakeZRotation(b) * MakeYRotation(c).
    void FromEulerAngles(float fA, float fB, float fC);
    // third = -asin(m21); false at the poles, where first is 0.
    bool ToEulerAngles(float& fFirst, float& fSecond, float& fThird) const;
    void ToAngleAxis(float& fAngle, Point3& kAxis) const;

    bool Equals(const Matrix3& kM) const;
    bool operator==(const Matrix3& kM) const { return Equals(kM); }
    bool operator!=(const Matrix3& kM) const { return !Equals(kM); }

    Matrix3 operator+(const Matrix3& kM) const;
    Matrix3 operator-(const Matrix3& kM) const;
    Matrix3 operator*(float fScale) const;
    Matrix3 operator*(const Matrix3& kM) const { return Multiply(*this, kM); }
    Point3 operator*(const Point3& kV) const { return TransformVector(kV); }

    static Matrix3 Multiply(const Matrix3& kA, const Matrix3& kB);
    // transpose(A) * B.
    static Matrix3 TransposeTimes(const Matrix3& kA, const Matrix3& kB);
    // M v.
    Point3 TransformVector(const Point3& kV) const;
    // transpose(M) v.
    Point3 TransposeTransformVector(const Point3& kV) const;
    Matrix3 Transpose() const;

    // Adjugate / determinant. When |determinant| <= 1e-6 the result is false
    // and kInverse holds the undivided adjugate (the transposed cofactors).
    bool Inverse(Matrix3& kInverse) const;
    float Determinant() const;

    // Gram-Schmidt on the columns; false as soon as a column is shorter
    // than 1e-5 (the matrix is then partly processed).
    bool Orthonormalize();

    // Every entry with 0 < |v| <= 1e-8 becomes 0.
    void SnapToZero();

    // Eigen-decomposition of a symmetric matrix: Householder reduction to
    // tridiagonal form, then QL with implicit shifts (at most 32 iterations
    // per eigenvalue; false when that does not converge). The eigenvectors
    // are the rows of kEigenvectors, always a right-handed set.
    static bool EigenSolveSymmetric(const Matrix3& kM, float afEigenvalue[3], Matrix3& kEigenvectors);
    // The same for a symmetric matrix given as nine floats row by row.
    static bool SymmetricEigenvectors(const float afMatrix[9], float afEigenvalue[3], Matrix3& kEigenvectors);
    // kM's rows become the reduction's orthogonal transform; afDiag and
    // afSubDiag receive the tridiagonal form.
    static void Tridiagonalize(Matrix3& kM, float afDiag[3], float afSubDiag[3]);
    static bool QLAlgorithm(Matrix3& kM, float afDiag[3], float afSubDiag[3]);

    // Nine floats in storage order; the saved values are snapped to zero.
    void LoadFromStream(NiSceneStream& kStream);
    void SaveToStream(NiSceneStream& kStream) const;

    // Appends "name = ((m00,m01,m02),(m10,m11,m12),(m20,m21,m22))".
    void DebugText(const char* pszName, CQString& kText) const;
};

inline const Matrix3 Matrix3::IDENTITY(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
inline const Matrix3 Matrix3::ZERO(Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 0.0f));
