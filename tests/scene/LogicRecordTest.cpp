// Records the scene maths' results on a fixed run of inputs; CI compares the
// record between the Release, sanitizer, x86-64-v3 and clang builds, so that
// a build whose arithmetic differs by one bit fails.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiTransform.h"
#include "tests/DeterminismRecord.h"

namespace
{
// Values are exact binary fractions.
class InputDraw : public DeterminismDraw
{
public:
    using DeterminismDraw::DeterminismDraw;
    // Dividing by 32768, a power of two, only moves the exponent, so the quotient is not rounded:
    // whole 2 and fraction 16384 give exactly 2.5.
    float Value(int iRange)
    {
        const auto [iWhole, iFraction] = WholeAndFraction(iRange);
        return static_cast<float>(iWhole) + static_cast<float>(iFraction) / 32768.0f;
    }
};

// The components share one name, so the order x, y, z is what tells them apart in the record.
void AddPoint(DeterminismRecord& record, const char* pszName, const Point3& p)
{
    record.Add(pszName, p.x);
    record.Add(pszName, p.y);
    record.Add(pszName, p.z);
}

void AddQuat(DeterminismRecord& record, const char* pszName, const Quaternion& q)
{
    record.Add(pszName, q.m_fW);
    record.Add(pszName, q.m_fX);
    record.Add(pszName, q.m_fY);
    record.Add(pszName, q.m_fZ);
}

void AddMatrix(DeterminismRecord& record, const char* pszName, const Matrix3& m)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            record.Add(pszName, m.GetEntry(r, c));
}
}  // namespace

// Carries results forward within each pass, from rotation and Euler matrices to product,
// quaternions and transform, so a difference in an early step can also show in later entries. No
// value is checked for correctness here.
TEST(SceneLogicRecord, MatricesQuaternionsAndTransforms)
{
    // The seed fixes the whole run of inputs; one draw more or less in the loop shifts the inputs
    // that follow and so changes the record.
    InputDraw draw(20261216u);
    DeterminismRecord record;
    for (int i = 0; i < 100; i++)
    {
        // Drawn one by one: compilers order a call's arguments differently.
        const float fPx = draw.Value(100);
        const float fPy = draw.Value(100);
        const float fPz = draw.Value(100);
        const float fAx = draw.Value(1);
        const float fAy = draw.Value(1);
        const float fAz = draw.Value(1);
        const Point3 p(fPx, fPy, fPz);
        const Point3 axis(fAx, fAy, fAz);
        const float fAngle = draw.Value(3);
        const float fEulerA = draw.Value(3);
        const float fEulerB = draw.Value(3);
        const float fEulerC = draw.Value(3);
        const float fT = draw.Value(1);
        // The same draw sets the scale here and the slerp weight below: 0.5 gives scale 2.5 and
        // weight 0.5.
        const float fScale = 2.0f + fT;

        Matrix3 rotation;
        // The axis goes in as drawn, with no step here making it unit length; the product is
        // orthonormalized before it serves as a rotation.
        rotation.MakeRotation(fAngle, axis);
        Matrix3 euler;
        euler.FromEulerAngles(fEulerA, fEulerB, fEulerC);
        Matrix3 product = Matrix3::Multiply(rotation, euler);
        product.Orthonormalize();
        AddMatrix(record, "product", product);
        record.Add("det", product.Determinant());
        Matrix3 inverse;
        // Yes-or-no results go in as 1 or 0, so a build that decides a case differently shows up
        // too.
        record.Add("invertible", product.Inverse(inverse) ? 1 : 0);
        AddMatrix(record, "inverse", inverse);
        float fFirst = 0.0f, fSecond = 0.0f, fThird = 0.0f;
        record.Add("euler", product.ToEulerAngles(fFirst, fSecond, fThird) ? 1 : 0);
        record.Add("euler", fFirst);
        record.Add("euler", fSecond);
        record.Add("euler", fThird);

        // A symmetric matrix's eigen-decomposition.
        const Matrix3 symmetric = Matrix3::TransposeTimes(product, euler) + Matrix3::TransposeTimes(euler, product);
        float afEigen[3] = {};
        Matrix3 vectors;
        // The input is its own transpose, because transposing the sum above only swaps its two
        // terms.
        record.Add("eigen", Matrix3::EigenSolveSymmetric(symmetric, afEigen, vectors) ? 1 : 0);
        record.Add("eigen", afEigen[0]);
        record.Add("eigen", afEigen[1]);
        record.Add("eigen", afEigen[2]);
        AddMatrix(record, "vectors", vectors);

        Quaternion q1, q2;
        q1.FromRotation(rotation);
        q2.FromRotation(euler);
        AddQuat(record, "slerp", Quaternion::Slerp(q1, q2, fT));
        AddQuat(record, "multiply", Quaternion::Multiply(q1, q2));
        // The third argument multiplies in the reverse order of the entry above; quaternion
        // products do not commute, so it is a different value.
        AddQuat(record, "intermediate", Quaternion::Intermediate(q1, q2, Quaternion::Multiply(q2, q1)));
        AddQuat(record, "logexp", q1.Log().Exp());
        Matrix3 back;
        q2.ToRotation(back);
        AddMatrix(record, "back", back);

        Transform transform;
        transform.m_Rotate = product;
        transform.m_Translate = p;
        transform.m_fScale = fScale;
        // A transform composed with its own inverse is the identity but for rounding, so the point
        // recorded from it should lie close to axis.
        const Transform composed = Transform::Compose(transform, transform.Invert());
        AddPoint(record, "point", composed.TransformPoint(axis));
        AddPoint(record, "direction", transform.TransformDirection(axis));
        AddPoint(record, "unitcross", Point3::UnitCross(p, axis));
    }
    WriteDeterminism(record);
}
