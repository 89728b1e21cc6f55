// Records the deterministic number code's results on a fixed run of inputs;
// CI compares the record between the Release, sanitizer, x86-64-v3 and
// clang builds, so that a build whose logic maths differs by one bit fails.
#include <gtest/gtest.h>

#include <cstdint>

#include "library/foundation/CQDeterministic.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"
#include "tests/DeterminismRecord.h"

namespace
{
class InputDraw : public DeterminismDraw
{
public:
    using DeterminismDraw::DeterminismDraw;
    // A value in [-iRange, iRange] with a fraction, built from integers.
    TFixp Value(int iRange)
    {
        const auto [iWhole, iFraction] = WholeAndFraction(iRange);
        // Dividing by 32768, a power of two, is exact: a whole part of 3 and a fraction of 16384
        // give 3.5. The sum may still round for large ranges, since the significand has 24 bits.
        return FixpFromInt(iWhole) + FixpFromInt(iFraction) / FixpFromInt(32768);
    }
};

// Adds three entries under one name, in the order x, y, z. Raw bits are stored, so a change in the
// last place or in the sign of a zero shows.
void AddVec(DeterminismRecord& record, const char* pszName, const Vec3& v)
{
    record.Add(pszName, v.x.m_uBits);
    record.Add(pszName, v.y.m_uBits);
    record.Add(pszName, v.z.m_uBits);
}
}  // namespace

TEST(LogicRecord, ScalarMathsOfTheDeterministicFloat)
{
    CQDeterministic::Enter();
    // The seed is fixed, and each draw moves the sequence on. Adding, removing or reordering a
    // draw changes all later inputs and so the record.
    InputDraw draw(20261216u);
    DeterminismRecord record;
    for (int i = 0; i < 200; i++)
    {
        // The ranges fit the functions below: t stays within the domain of asin, and b keeps exp
        // at about 22026 or less. Since a can be negative, square roots and logarithms of negative
        // values are recorded too.
        const TFixp a = draw.Value(1000);
        const TFixp b = draw.Value(10);
        const TFixp t = draw.Value(1);
        record.Add("mul", (a * b).m_uBits);
        record.Add("div", (a / b).m_uBits);
        record.Add("sqrt", FixpSqrt(a).m_uBits);
        record.Add("sin", FixpSin(b).m_uBits);
        record.Add("cos", FixpCos(b).m_uBits);
        record.Add("atan2", FixpAtan2(a, b).m_uBits);
        record.Add("asin", FixpAsin(t).m_uBits);
        record.Add("exp", FixpExp(b).m_uBits);
        record.Add("log", FixpLog(a).m_uBits);
        record.Add("pow", FixpPow(t, b).m_uBits);
        record.Add("remap", FloatRemap(t, g_fixpZero, g_fixpOne, a, b).m_uBits);
        record.Add("int", FixpToInt(a));
        TFixp r1, r2;
        const int iRoots = SolveQuadratic(t, b, a, r1, r2);
        record.Add("roots", iRoots);
        // A root is recorded only when the count says that it exists; otherwise the variable holds
        // no result worth comparing.
        if (iRoots > 0)
            record.Add("r1", r1.m_uBits);
        if (iRoots > 1)
            record.Add("r2", r2.m_uBits);
    }
    CQDeterministic::Leave();
    WriteDeterminism(record);
}

TEST(LogicRecord, VectorsRotationsAndTransforms)
{
    CQDeterministic::Enter();
    InputDraw draw(7u);
    DeterminismRecord record;
    for (int i = 0; i < 100; i++)
    {
        // Braces evaluate their parts from left to right, so x, y and z take their draws in the
        // same order on every compiler.
        const Vec3 p{draw.Value(100), draw.Value(100), draw.Value(100)};
        const Vec3 axis{draw.Value(1), draw.Value(1), draw.Value(1)};
        const TFixp fAngle = draw.Value(3);
        // The angles are drawn into variables first because the order in which call arguments are
        // evaluated is unspecified, and compilers could hand the draws out differently.
        const TFixp fEulerA = draw.Value(3);
        const TFixp fEulerB = draw.Value(3);
        const TFixp fEulerC = draw.Value(3);
        const TFixp fT = draw.Value(1);
        Vec3 unit = axis;
        // Normalising rewrites unit and returns the length, while axis keeps the drawn value for
        // the later steps.
        record.Add("normalize", Vec3Normalize(unit).m_uBits);
        AddVec(record, "unit", unit);
        Vec3 cross;
        Vec3Cross(p, axis, cross);
        AddVec(record, "cross", cross);
        const Mat3 rotation = Mat3FromAxisAngle(fAngle, unit);
        const Mat3 euler = Mat3FromEuler(fEulerA, fEulerB, fEulerC);
        Mat3 product = Mat3Mul(rotation, euler);
        // Later entries build on this product, so a one-bit difference here can carry through to
        // the axis, angle and point records.
        Mat3Orthonormalize(product);
        AddVec(record, "rotate", Mat3MulVec(product, p));
        TFixp fBack;
        Vec3 axisBack;
        Mat3ToAxisAngle(product, fBack, axisBack);
        record.Add("angle", fBack.m_uBits);
        AddVec(record, "axis", axisBack);
        const Quat q1 = QuatFromMat3(rotation);
        const Quat q2 = QuatFromMat3(euler);
        const Quat mid = QuatSlerp(q1, q2, fT);
        record.Add("slerp", mid.w.m_uBits);
        record.Add("slerp", mid.x.m_uBits);
        record.Add("slerp", mid.y.m_uBits);
        record.Add("slerp", mid.z.m_uBits);
        FixpTransform transform;
        transform.m_Rotate = product;
        transform.m_Translate = p;
        // With fT in [-1, 1] the scale lies between 1 and 3, so it is never zero and the inverse
        // exists.
        transform.m_fScale = FixpFromInt(2) + fT;
        const FixpTransform inverse = TransformInvert(transform);
        AddVec(record, "point", TransformPoint(axis, TransformMul(transform, inverse)));
    }
    CQDeterministic::Leave();
    WriteDeterminism(record);
}
