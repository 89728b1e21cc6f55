/*
 * Carries out vector, matrix, transform and quaternion arithmetic as free functions that keep no
 * state between calls beyond fixed constants. Vec3Dot feeds the length functions, which feed the
 * normalizing and orthonormalizing ones; Mat3Mul and Mat3MulVec carry the Euler, transform and
 * axis-angle code. Degenerate input is mostly handled by comparing against g_fixpEpsilon or
 * g_fixpZero, and the direction of each comparison decides where a NaN ends up. Mat4Invert and
 * RectOverlaps work on hardware floats and ISqrt on plain integers.
 */
#include "library/foundation/FixpVector.h"

namespace
{
// Ordered comparison: false when either operand is NaN (TFixp's own < is not).
inline bool Less(TFixp a, TFixp b)
{
    return b > a;
}

// Clears only the sign bit, so -0 becomes +0 and a NaN stays a NaN.
inline TFixp Abs(TFixp x)
{
    return FixpFromBits(x.m_uBits & 0x7FFFFFFFu);
}

const Vec3 kZero{};
}

Vec3 Vec3Add(const Vec3& a, const Vec3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec3 Vec3Sub(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The factor is passed by value, so one of v's own components can be given as s without changing
// midway.
void Vec3Scale(Vec3& v, TFixp s)
{
    v.x *= s;
    v.y *= s;
    v.z *= s;
}

Vec3 Vec3Mul(const Vec3& v, TFixp s)
{
    return {v.x * s, v.y * s, v.z * s};
}

Vec3 Vec3Div(const Vec3& v, TFixp s)
{
    return {v.x / s, v.y / s, v.z / s};
}

Vec3 Vec3Negate(const Vec3& v)
{
    return {-v.x, -v.y, -v.z};
}

void Vec3Swap(Vec3& a, Vec3& b)
{
    const Vec3 t = a;
    a = b;
    b = t;
}

TFixp Vec3Dot(const Vec3& a, const Vec3& b)
{
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

TFixp Vec3SqrLength(const Vec3& v)
{
    return Vec3Dot(v, v);
}

TFixp Vec3Length(const Vec3& v)
{
    return FixpSqrt(Vec3Dot(v, v));
}

TFixp Vec3Normalize(Vec3& v)
{
    const TFixp fLength = Vec3Length(v);
    // A NaN length fails this test, so the vector is scaled and the NaN spreads to all three
    // components.
    if (g_fixpEpsilon >= fLength) {
        v = kZero;
        return g_fixpZero;
    }
    // One division and three multiplications round differently from the three divisions in
    // Vec3Unitize, so swapping the two functions can change result bits.
    Vec3Scale(v, g_fixpOne / fLength);
    return fLength;
}

TFixp Vec3Unitize(Vec3& v)
{
    const TFixp fLength = Vec3Length(v);
    if (g_fixpZero >= fLength) {
        v = kZero;
        return fLength;
    }
    v = Vec3Div(v, fLength);
    return fLength;
}

bool Vec3NotEqual(const Vec3& a, const Vec3& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// Shortens v to fMax when it is longer and reports the length from before the change. With v = (3,
// 4) and fMax = 2, pLength gets 5, f is 0.4 and v becomes (1.2, 1.6).
void Vec2ClampLength(Vec2& v, TFixp* pLength, TFixp fMax)
{
    const TFixp fLength = FixpSqrt(v.x * v.x + v.y * v.y);
    if (pLength)
        *pLength = fLength;
    // A NaN length fails this test and leaves v alone, whereas Vec3ClampLength goes on to scale in
    // that case.
    if (fLength > fMax) {
        const TFixp f = fMax / fLength;
        v.x *= f;
        v.y *= f;
    }
}

void Vec3SetLength(Vec3& v, TFixp* pLength, TFixp fTarget)
{
    const TFixp fLength = Vec3Length(v);
    if (pLength)
        *pLength = fLength;
    if (Less(fLength, g_fixpEpsilon))
        return;
    Vec3Scale(v, fTarget / fLength);
}

void Vec3ClampLength(Vec3& v, TFixp* pLength, TFixp fMax)
{
    const TFixp fLength = Vec3Length(v);
    if (pLength)
        *pLength = fLength;
    if (fMax >= fLength)
        return;
    Vec3Scale(v, fMax / fLength);
}

void Vec3Cross(const Vec3& a, const Vec3& b, Vec3& out)
{
    // The product is built in a local, so out may be the same object as a or b.
    const Vec3 w{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const TFixp fLength = Vec3Length(w);
    // A NaN length also fails this test and therefore gives the zero vector.
    if (fLength > g_fixpEpsilon)
        out = Vec3Div(w, fLength);
    else
        out = kZero;
}

void Vec3ProjectOnto(const Vec3& v, const Vec3& axis, Vec3& out)
{
    const TFixp s = (axis.y * axis.y + axis.x * axis.x) + axis.z * axis.z;
    if (Less(s, g_fixpEpsilon)) {
        out = axis;
        return;
    }
    out = Vec3Mul(axis, Vec3Dot(v, axis) / s);
}

void Vec3RemoveComponent(const Vec3& v, const Vec3& axis, Vec3& out)
{
    // The projection goes to a local so that v and axis are still intact for the subtraction when
    // out is one of them.
    Vec3 p;
    Vec3ProjectOnto(v, axis, p);
    out = Vec3Sub(v, p);
}

void Vec3Scaled(Vec3& out, const Vec3& v, TFixp k)
{
    out = Vec3Mul(v, k);
}

// Gram-Schmidt in the order u, a, b: u keeps its direction, a loses its part along u, and b loses
// its parts along both. A vector left with zero length after the subtraction comes out as the zero
// vector.
void Vec3Orthonormalize(Vec3& u, Vec3& a, Vec3& b)
{
    Vec3Unitize(u);
    const TFixp fAU = Vec3Dot(a, u);
    a = {a.x - fAU * u.x, a.y - fAU * u.y, a.z - fAU * u.z};
    Vec3Unitize(a);
    // Both dot products are taken from the unchanged b, and only after a has unit length; the
    // subtraction is a true projection only for unit axes.
    const TFixp fBA = Vec3Dot(b, a);
    const TFixp fBU = Vec3Dot(b, u);
    b = {b.x - (fBA * a.x + fBU * u.x), b.y - (fBA * a.y + fBU * u.y), b.z - (fBA * a.z + fBU * u.z)};
    Vec3Unitize(b);
}

// Seeds a and b with the two coordinate axes other than that of v's largest component, then lets
// Vec3Orthonormalize straighten them against a copy of v. The seeds are in cyclic order, so a x b
// points along v for v = (0, 0, 5): a = X, b = Y.
void Vec3MakePerpendicularAxes(const Vec3& v, Vec3* pA, Vec3* pB)
{
    const TFixp o = g_fixpOne, z = g_fixpZero;
    const Vec3 X{o, z, z}, Y{z, o, z}, Z{z, z, o};
    Vec3 u = v, a, b;
    // The choice looks at the raw components, not their magnitudes.
    if (v.y >= v.x) {
        if (v.z >= v.y) {
            a = X;
            b = Y;
            // A zero vector has equal components and so lands in this branch; Z stands in as the
            // direction and the result is X and Y.
            if (g_fixpZero >= Vec3Dot(v, v))
                u = Z;
        } else {
            a = Z;
            b = X;
        }
    } else if (v.z >= v.x) {
        a = X;
        b = Y;
    } else {
        a = Y;
        b = Z;
    }
    Vec3Orthonormalize(u, a, b);
    if (pA)
        *pA = a;
    if (pB)
        *pB = b;
}

// The low bound is tested first, so with fLow > fHigh an x under fLow gives fLow and any other
// number gives fHigh. A NaN fails both tests and gives fHigh.
TFixp FixpClamp(TFixp x, TFixp fLow, TFixp fHigh)
{
    if (fLow > x)
        return fLow;
    if (fHigh >= x)
        return x;
    return fHigh;
}

TFixp FixpSaturate(TFixp x)
{
    if (Less(x, g_fixpZero))
        return g_fixpZero;
    // Written as a negated >= so that a NaN, which passed the first test, ends up as one.
    if (!(g_fixpOne >= x))
        return g_fixpOne;
    return x;
}

// Gives b when the two are equal or either is NaN, so the argument order matters for +0 against
// -0.
TFixp FixpMin(TFixp a, TFixp b)
{
    return b > a ? a : b;
}

TFixp FixpSign(TFixp x)
{
    if (Less(x, g_fixpZero))
        return -g_fixpOne;
    if (x != g_fixpZero)
        return g_fixpOne;
    return g_fixpZero;
}

// The tolerance is absolute and strict: a difference of exactly epsilon is not near, and neither
// is a NaN.
bool FixpNearlyEqual(TFixp a, TFixp b)
{
    return Less(Abs(a - b), g_fixpEpsilon);
}

// When the result is 0, r1 and r2 are left as they were. For 1, -3, 2 the discriminant is 9 - 8 =
// 1, giving r1 = 1, r2 = 2 and a result of 2. A negative a puts the larger root in r1.
int SolveQuadratic(TFixp a, TFixp b, TFixp c, TFixp& r1, TFixp& r2)
{
    // With a this small the equation is treated as b x + c = 0, which also keeps the division by
    // 2a away from zero.
    if (Less(Abs(a), g_fixpEpsilon)) {
        if (Abs(b) >= g_fixpEpsilon) {
            r1 = r2 = -c / b;
            return 1;
        }
        if (FixpNearlyEqual(c, g_fixpZero)) {
            r1 = r2 = g_fixpZero;
            return -1;
        }
        return 0;
    }
    const TFixp fD = b * b - (a * FixpFromUInt(4)) * c;
    if (Less(fD, g_fixpZero))
        return 0;
    const TFixp s = FixpSqrt(fD);
    const TFixp fTwoA = a * g_fixpTwo;
    r1 = (-b - s) / fTwoA;
    r2 = (s + (-b)) / fTwoA;
    // A square root within epsilon of zero counts as one root, though r1 and r2 may still differ
    // slightly.
    return FixpNearlyEqual(s, g_fixpZero) ? 1 : 2;
}

// Integer Newton iteration giving the root rounded down, and 0 for n <= 0. For n = 10 the start is
// 4, the next value (4 + 2) / 2 = 3, then 3 again, so 3 is returned.
int ISqrt(int n)
{
    if (n <= 0)
        return 0;
    // Finds a power of two at or above the root. The loop below stops at the first value that does
    // not fall, so a start below the root would be returned at once: for n = 100, a start of 4
    // gives c = 14 and would end with 4.
    int k = 4;
    while (k < 32 && (int64_t(1) << k) < n)
        k += 2;
    int b = 1 << (k / 2);
    for (;;) {
        const int c = (b + n / b) / 2;
        if (!(c < b))
            return b;
        b = c;
    }
}

void Mat3Copy(Mat3& dst, const Mat3& src)
{
    dst = src;
}

Mat3 Mat3Transpose(const Mat3& m)
{
    Mat3 t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.m[r][c] = m.m[c][r];
    return t;
}

bool Mat3Equal(const Mat3& a, const Mat3& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}

Mat3 Mat3Mul(const Mat3& a, const Mat3& b)
{
    Mat3 p;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Accumulated from +0, so a -0 first product gives +0.
            TFixp s = g_fixpZero;
            for (int k = 0; k < 3; ++k)
                s = s + a.m[r][k] * b.m[k][c];
            p.m[r][c] = s;
        }
    return p;
}

// Sums start from the first product instead of +0, so a row whose products are all -0 yields -0
// here but +0 in Mat3Mul.
Vec3 Mat3MulVec(const Mat3& m, const Vec3& v)
{
    return {(m.m[0][0] * v.x + m.m[0][1] * v.y) + m.m[0][2] * v.z,
            (m.m[1][0] * v.x + m.m[1][1] * v.y) + m.m[1][2] * v.z,
            (m.m[2][0] * v.x + m.m[2][1] * v.y) + m.m[2][2] * v.z};
}

// Applied to a column vector, a positive angle turns Y towards -Z. The Y and Z rotations and
// Mat3FromAxisAngle follow the same sense.
Mat3 Mat3RotationX(TFixp fAngle)
{
    const TFixp c = FixpCos(fAngle), s = FixpSin(fAngle), o = g_fixpOne, z = g_fixpZero;
    return {{{o, z, z}, {z, c, s}, {z, -s, c}}};
}

Mat3 Mat3RotationY(TFixp fAngle)
{
    const TFixp c = FixpCos(fAngle), s = FixpSin(fAngle), o = g_fixpOne, z = g_fixpZero;
    return {{{c, z, -s}, {z, o, z}, {s, z, c}}};
}

Mat3 Mat3RotationZ(TFixp fAngle)
{
    const TFixp c = FixpCos(fAngle), s = FixpSin(fAngle), o = g_fixpOne, z = g_fixpZero;
    return {{{c, s, z}, {-s, c, z}, {z, z, o}}};
}

// The axis must already have unit length, since nothing here normalizes it. The axis (0, 0, 1)
// reproduces Mat3RotationZ.
Mat3 Mat3FromAxisAngle(TFixp fAngle, const Vec3& axis)
{
    const TFixp c = FixpCos(fAngle), s = FixpSin(fAngle), t = g_fixpOne - c;
    const TFixp x = axis.x, y = axis.y, z = axis.z;
    return {{{t * (x * x) + c, t * (x * y) + s * z, t * (x * z) - s * y},
             {t * (x * y) - s * z, t * (y * y) + c, t * (y * z) + s * x},
             {t * (x * z) + s * y, t * (y * z) - s * x, t * (z * z) + c}}};
}

// For a column vector the turn about Y by c acts first, then X by b, then Z by a.
Mat3 Mat3FromEuler(TFixp a, TFixp b, TFixp c)
{
    return Mat3Mul(Mat3RotationZ(a), Mat3Mul(Mat3RotationX(b), Mat3RotationY(c)));
}

// Works on the columns: the first keeps its direction and the later ones are adjusted to it. A
// column whose remaining length is at or below epsilon becomes zero.
void Mat3Orthonormalize(Mat3& m)
{
    Vec3 c0{m.m[0][0], m.m[1][0], m.m[2][0]};
    Vec3 c1{m.m[0][1], m.m[1][1], m.m[2][1]};
    Vec3 c2{m.m[0][2], m.m[1][2], m.m[2][2]};
    Vec3Normalize(c0);
    const TFixp f10 = Vec3Dot(c1, c0);
    c1 = {c1.x - f10 * c0.x, c1.y - f10 * c0.y, c1.z - f10 * c0.z};
    Vec3Normalize(c1);
    const TFixp f21 = Vec3Dot(c2, c1);
    const TFixp f20 = Vec3Dot(c2, c0);
    c2 = {c2.x - (f21 * c1.x + f20 * c0.x), c2.y - (f21 * c1.y + f20 * c0.y), c2.z - (f21 * c1.z + f20 * c0.z)};
    Vec3Normalize(c2);
    const Vec3* cols[3] = {&c0, &c1, &c2};
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = cols[c]->x;
        m.m[1][c] = cols[c]->y;
        m.m[2][c] = cols[c]->z;
    }
}

void Mat3ToAxisAngle(const Mat3& m, TFixp& fAngle, Vec3& axis)
{
    const TFixp o = g_fixpOne;
    // The trace of a rotation is 1 + 2 cos(angle), and pi/2 - asin(x) serves as the arc cosine, so
    // the angle lies between 0 and pi.
    fAngle = g_fixpHalfPi - FixpAsin((((m.m[0][0] + m.m[1][1]) + m.m[2][2]) - o) * g_fixpHalf);
    // These differences equal 2 sin(angle) times the axis, in the sign convention of
    // Mat3FromAxisAngle. They vanish at angles 0 and pi, which are handled separately below.
    axis = {m.m[1][2] - m.m[2][1], m.m[2][0] - m.m[0][2], m.m[0][1] - m.m[1][0]};
    const TFixp fLength = FixpSqrt(Vec3SqrLength(axis));
    if (fLength > g_fixpZero) {
        Vec3Scale(axis, o / fLength);
        return;
    }
    // With no usable differences the angle is near 0 or near pi, and one separates the two.
    // Without a turn any axis fits, so X is used.
    if (o >= fAngle) {
        axis = {o, g_fixpZero, g_fixpZero};
        return;
    }
    // At a half turn each diagonal entry is 2 a^2 - 1 for its axis component a. A half turn about
    // Z has the diagonal -1, -1, 1 and gives (0, 0, 1).
    axis = {FixpSqrt((o + m.m[0][0]) * g_fixpHalf), FixpSqrt((o + m.m[1][1]) * g_fixpHalf),
            FixpSqrt((m.m[2][2] + o) * g_fixpHalf)};
    // The square roots lose the signs; the residual |M a - a|^2 settles them.
    auto residual = [&] { return Vec3SqrLength(Vec3Sub(Mat3MulVec(m, axis), axis)); };
    if (residual() > g_fixpZero) {
        axis.z = -axis.z;
        if (residual() > g_fixpZero)
            axis.y = -axis.y;
    }
}

// Gauss-Jordan elimination that stores the inverse over the input, one pivot per pass. A diagonal
// of 2, 1, 1, 1 with m[0][3] = 6 ends with m[0][0] = 0.5 and m[0][3] = -3.
bool Mat4Invert(float m[4][4])
{
    for (int k = 0; k < 4; ++k) {
        const float p = 1.0f / m[k][k];
        for (int j = 0; j < 4; ++j)
            if (j != k)
                m[k][j] *= p;
        for (int i = 0; i < 4; ++i) {
            if (i == k)
                continue;
            for (int j = 0; j < 4; ++j)
                if (j != k)
                    m[i][j] -= m[i][k] * m[k][j];
            // Column k must be replaced after the loop above, which still needs the old m[i][k] as
            // its factor.
            m[i][k] = -m[i][k] * p;
        }
        m[k][k] = p;
    }
    return true;
}

void TransformCopy(FixpTransform& dst, const FixpTransform& src)
{
    dst = src;
}

// The product applies b first, then a. Without rotation, scale 2 and offset 1 times scale 3 and
// offset 5 gives scale 6 and offset 1 + 2 * 5 = 11.
FixpTransform TransformMul(const FixpTransform& a, const FixpTransform& b)
{
    FixpTransform r;
    r.m_Rotate = Mat3Mul(a.m_Rotate, b.m_Rotate);
    r.m_fScale = b.m_fScale * a.m_fScale;
    const Vec3 v = Mat3MulVec(a.m_Rotate, b.m_Translate);
    r.m_Translate = {a.m_Translate.x + a.m_fScale * v.x, a.m_Translate.y + a.m_fScale * v.y,
                     a.m_Translate.z + a.m_fScale * v.z};
    return r;
}

// The transpose is the inverse only for an orthonormal rotation, and the scale must not be zero.
// Scale 2 with offset 6 inverts to scale 0.5 with offset -3.
FixpTransform TransformInvert(const FixpTransform& a)
{
    FixpTransform r;
    r.m_Rotate = Mat3Transpose(a.m_Rotate);
    r.m_fScale = g_fixpOne / a.m_fScale;
    const TFixp fNeg = -r.m_fScale;
    const Vec3 v = Mat3MulVec(r.m_Rotate, a.m_Translate);
    r.m_Translate = {fNeg * v.x, fNeg * v.y, fNeg * v.z};
    return r;
}

Vec3 TransformPoint(const Vec3& p, const FixpTransform& a)
{
    const Vec3 v = Mat3MulVec(a.m_Rotate, p);
    return {a.m_Translate.x + a.m_fScale * v.x, a.m_Translate.y + a.m_fScale * v.y,
            a.m_Translate.z + a.m_fScale * v.z};
}

Quat QuatNegate(const Quat& q)
{
    return {-q.w, -q.x, -q.y, -q.z};
}

TFixp QuatDot(const Quat& a, const Quat& b)
{
    return ((a.w * b.w + a.x * b.x) + a.y * b.y) + a.z * b.z;
}

TFixp QuatLength(const Quat& q)
{
    return FixpSqrt(QuatDot(q, q));
}

Quat QuatNormalize(const Quat& q)
{
    const TFixp f = g_fixpOne / QuatLength(q);
    return {q.w * f, q.x * f, q.y * f, q.z * f};
}

// Expects a unit quaternion. The signs are the transpose of Mat3FromAxisAngle's: w = z = sqrt(0.5)
// gives m[0][1] = -1, where Mat3RotationZ of a quarter turn gives +1.
Mat3 QuatToMat3(const Quat& q)
{
    const TFixp o = g_fixpOne, two = g_fixpTwo;
    const TFixp x2 = q.x * two, y2 = q.y * two, z2 = q.z * two;
    return {{{o - (z2 * q.z + y2 * q.y), y2 * q.x - z2 * q.w, z2 * q.x + y2 * q.w},
             {y2 * q.x + z2 * q.w, o - (z2 * q.z + x2 * q.x), z2 * q.y - x2 * q.w},
             {z2 * q.x - y2 * q.w, z2 * q.y + x2 * q.w, o - (y2 * q.y + x2 * q.x)}}};
}

Quat QuatFromMat3(const Mat3& m)
{
    const TFixp o = g_fixpOne, two = g_fixpTwo;
    const TFixp s = (m.m[0][0] + m.m[1][1]) + m.m[2][2];
    // Here r is twice w, and a positive trace keeps it above one, so the division is well
    // conditioned.
    if (s > g_fixpZero) {
        const TFixp r = FixpSqrt(s + o);
        const TFixp f = g_fixpHalf / r;
        return {r / two, (m.m[2][1] - m.m[1][2]) * f, (m.m[0][2] - m.m[2][0]) * f, (m.m[1][0] - m.m[0][1]) * f};
    }
    // Otherwise the largest diagonal entry picks the component to extract by square root, which
    // keeps r away from zero. The diagonal 1, -1, -1 gives i = 0, r = 2 and the quaternion (0, 1,
    // 0, 0).
    int i = m.m[0][0] >= m.m[1][1] ? 0 : 1;
    if (!(m.m[i][i] >= m.m[2][2]))
        i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const TFixp r = FixpSqrt(o + ((m.m[i][i] - m.m[j][j]) - m.m[k][k]));
    const TFixp f = g_fixpHalf / r;
    TFixp v[3];
    v[i] = r / two;
    v[j] = f * (m.m[i][j] + m.m[j][i]);
    v[k] = f * (m.m[i][k] + m.m[k][i]);
    return {(m.m[k][j] - m.m[j][k]) * f, v[0], v[1], v[2]};
}

Quat QuatSlerp(const Quat& q1, const Quat& q2, TFixp t)
{
    static const TFixp s_fLinear = FixpFromDouble(0.9995);
    const TFixp d = QuatDot(q1, q2);
    // For nearly equal inputs the sine below approaches zero, so a normalized straight blend
    // replaces it.
    if (d > s_fLinear) {
        return QuatNormalize({q1.w + t * (q2.w - q1.w), q1.x + t * (q2.x - q1.x), q1.y + t * (q2.y - q1.y),
                              q1.z + t * (q2.z - q1.z)});
    }
    const TFixp fTheta = g_fixpHalfPi - FixpAsin(d);
    const TFixp f = g_fixpOne / FixpSin(fTheta);
    // The part of q2 at right angles to q1, divided by the sine to reach unit length; the result
    // then turns from q1 towards it by t * fTheta. Both inputs must be unit quaternions.
    const Quat q3{(q2.w - d * q1.w) * f, (q2.x - d * q1.x) * f, (q2.y - d * q1.y) * f, (q2.z - d * q1.z) * f};
    const TFixp c = FixpCos(t * fTheta), s = FixpSin(t * fTheta);
    return {q1.w * c + q3.w * s, q1.x * c + q3.x * s, q1.y * c + q3.y * s, q1.z * c + q3.z * s};
}

// Minimum and maximum are tested independently, so a box that starts inverted takes both bounds
// from its first point. A NaN coordinate changes nothing.
void BoxExtend(FixpBox& box, const Vec3& p)
{
    if (Less(p.x, box.m_fMinX))
        box.m_fMinX = p.x;
    if (p.x > box.m_fMaxX)
        box.m_fMaxX = p.x;
    if (Less(p.y, box.m_fMinY))
        box.m_fMinY = p.y;
    if (p.y > box.m_fMaxY)
        box.m_fMaxY = p.y;
    if (Less(p.z, box.m_fMinZ))
        box.m_fMinZ = p.z;
    if (p.z > box.m_fMaxZ)
        box.m_fMaxZ = p.z;
}

bool RectOverlaps(const FloatRect& a, const FloatRect& b)
{
    // Needed because the inclusive tests below would otherwise accept a zero-width rectangle lying
    // on or inside the other.
    if (a.right <= a.left || a.bottom <= a.top || b.right <= b.left || b.bottom <= b.top)
        return false;
    return a.right >= b.left && b.right >= a.left && a.bottom >= b.top && b.bottom >= a.top;
}
