#pragma once
// Game-logic linear algebra over TFixp: vectors, 3x3 matrices, transforms
// with uniform scale, quaternions, boxes. Every routine is a fixed sequence of
// binary32 operations; sums of products are evaluated left to right as
// written, because a different association changes the bits.
#include "library/foundation/TFixp.h"

struct Vec2
{
    TFixp x, y;
};

struct Vec3
{
    TFixp x, y, z;
};

// Row by row: m[r][c]. A matrix times a vector takes the vector as a column.
struct Mat3
{
    TFixp m[3][3];
};

struct FixpTransform
{
    Mat3 m_Rotate;
    Vec3 m_Translate;
    TFixp m_fScale;
};

struct Quat
{
    TFixp w, x, y, z;
};

// Interleaved bounds: min x, max x, min y, max y, min z, max z.
struct FixpBox
{
    TFixp m_fMinX, m_fMaxX, m_fMinY, m_fMaxY, m_fMinZ, m_fMaxZ;
};

// Hardware floats: left, top, right, bottom.
struct FloatRect
{
    float left, top, right, bottom;
};

// Vectors
Vec3 Vec3Add(const Vec3& a, const Vec3& b);
Vec3 Vec3Sub(const Vec3& a, const Vec3& b);
void Vec3Scale(Vec3& v, TFixp s);
Vec3 Vec3Mul(const Vec3& v, TFixp s);
Vec3 Vec3Div(const Vec3& v, TFixp s);
Vec3 Vec3Negate(const Vec3& v);
void Vec3Swap(Vec3& a, Vec3& b);
TFixp Vec3Dot(const Vec3& a, const Vec3& b);
TFixp Vec3SqrLength(const Vec3& v);
TFixp Vec3Length(const Vec3& v);
// Length at or below epsilon: the vector and the result become 0; otherwise
// the vector is multiplied by the reciprocal of its length.
TFixp Vec3Normalize(Vec3& v);
// Divides by the length; only a length <= 0 gives the zero vector.
TFixp Vec3Unitize(Vec3& v);
bool Vec3NotEqual(const Vec3& a, const Vec3& b);
void Vec2ClampLength(Vec2& v, TFixp* pLength, TFixp fMax);
// Below epsilon the vector stays; otherwise it is scaled by fTarget / length.
// The length before scaling goes to pLength when given.
void Vec3SetLength(Vec3& v, TFixp* pLength, TFixp fTarget);
// Scaled by fMax / length only when the length exceeds fMax.
void Vec3ClampLength(Vec3& v, TFixp* pLength, TFixp fMax);
// The unit cross product a x b; the zero vector when the product's length is
// at or below epsilon.
void Vec3Cross(const Vec3& a, const Vec3& b, Vec3& out);
// axis * (v.axis / |axis|^2); the axis itself when |axis|^2 < epsilon.
void Vec3ProjectOnto(const Vec3& v, const Vec3& axis, Vec3& out);
// v minus its projection onto the axis.
void Vec3RemoveComponent(const Vec3& v, const Vec3& axis, Vec3& out);
void Vec3Scaled(Vec3& out, const Vec3& v, TFixp k);
void Vec3Orthonormalize(Vec3& u, Vec3& a, Vec3& b);
// Two unit axes perpendicular to v; either output may be null.
void Vec3MakePerpendicularAxes(const Vec3& v, Vec3* pA, Vec3* pB);

// Scalars. Comparisons here are ordered: a NaN fails each test.
TFixp FixpClamp(TFixp x, TFixp fLow, TFixp fHigh);
TFixp FixpSaturate(TFixp x);
TFixp FixpMin(TFixp a, TFixp b);
TFixp FixpSign(TFixp x);
bool FixpNearlyEqual(TFixp a, TFixp b);
// Real roots of a x^2 + b x + c: 0, 1, 2, or -1 when every x solves it.
int SolveQuadratic(TFixp a, TFixp b, TFixp c, TFixp& r1, TFixp& r2);
int ISqrt(int n);
// The larger float; b when the two compare equal or are unordered.
inline float FloatMax(float a, float b)
{
    return a > b ? a : b;
}

// Matrices
void Mat3Copy(Mat3& dst, const Mat3& src);
Mat3 Mat3Transpose(const Mat3& m);
bool Mat3Equal(const Mat3& a, const Mat3& b);
Mat3 Mat3Mul(const Mat3& a, const Mat3& b);
Vec3 Mat3MulVec(const Mat3& m, const Vec3& v);
Mat3 Mat3RotationX(TFixp fAngle);
Mat3 Mat3RotationY(TFixp fAngle);
Mat3 Mat3RotationZ(TFixp fAngle);
Mat3 Mat3FromAxisAngle(TFixp fAngle, const Vec3& axis);
Mat3 Mat3FromEuler(TFixp a, TFixp b, TFixp c);
void Mat3Orthonormalize(Mat3& m);
void Mat3ToAxisAngle(const Mat3& m, TFixp& fAngle, Vec3& axis);
// In place, without pivoting; a zero pivot is not detected.
bool Mat4Invert(float m[4][4]);

// Transforms
void TransformCopy(FixpTransform& dst, const FixpTransform& src);
FixpTransform TransformMul(const FixpTransform& a, const FixpTransform& b);
FixpTransform TransformInvert(const FixpTransform& a);
Vec3 TransformPoint(const Vec3& p, const FixpTransform& a);

// Quaternions
Quat QuatNegate(const Quat& q);
TFixp QuatDot(const Quat& a, const Quat& b);
TFixp QuatLength(const Quat& q);
// No zero check: a zero quaternion gives NaNs.
Quat QuatNormalize(const Quat& q);
Mat3 QuatToMat3(const Quat& q);
Quat QuatFromMat3(const Mat3& m);
// No sign flip for a negative dot product.
Quat QuatSlerp(const Quat& q1, const Quat& q2, TFixp t);

void BoxExtend(FixpBox& box, const Vec3& p);
// Empty rectangles never overlap; touching edges and corners do.
bool RectOverlaps(const FloatRect& a, const FloatRect& b);
