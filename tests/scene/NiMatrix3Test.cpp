/*
 * Checks matrices, quaternions, transforms and their stream form against hand-worked values,
 * double-precision formulas or a round trip. Matrix rotations and quaternion rotations turn
 * opposite ways here, so the tests fix the sign, the product order and the Euler order that
 * callers depend on. Exact comparison is used where the arithmetic leaves no rounding or a value
 * must pass through unchanged, and a tolerance elsewhere. Random cases use fixed seeds and so
 * repeat from run to run. The last test sends one object holding four maths values through a save
 * and a load, which needs its loader registered first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiPlane.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"
#include "library/foundation/CQString.h"

namespace
{
// Compares entry by entry and prints the row and column of a mismatch. EXPECT_NEAR does not stop
// the test, so one failing call can report up to nine entries.
void ExpectNear(const Matrix3& kA, const Matrix3& kB, double dTolerance)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(kA.GetEntry(r, c), kB.GetEntry(r, c), dTolerance) << r << "," << c;
}

void ExpectNear(const Point3& kA, const Point3& kB, double dTolerance)
{
    EXPECT_NEAR(kA.x, kB.x, dTolerance);
    EXPECT_NEAR(kA.y, kB.y, dTolerance);
    EXPECT_NEAR(kA.z, kB.z, dTolerance);
}

Matrix3 RandomRotation(std::mt19937& kRng)
{
    std::uniform_real_distribution<float> kU(-1.0f, 1.0f);
    Point3 kAxis(kU(kRng), kU(kRng), kU(kRng));
    kAxis.Unitize();
    Matrix3 kM;
    kM.MakeRotation(kU(kRng) * 3.1f, kAxis);
    return kM;
}
} // namespace

// Pins the sign of the sine terms. With rows (c, s, 0) and (-s, c, 0), a positive Z angle applied
// to the column vector (1, 0, 0) gives (c, -s, 0), so the point turns clockwise. Flipping one sign
// would reverse the rotations that callers build.
TEST(NiMatrix3, RotationsFollowTheRowConvention)
{
    const float fAngle = 0.6f;
    const float c = (float)std::cos(0.6), s = (float)std::sin(0.6);
    Matrix3 kX, kY, kZ;
    kX.MakeXRotation(fAngle);
    kY.MakeYRotation(fAngle);
    kZ.MakeZRotation(fAngle);
    EXPECT_EQ(kX, Matrix3(Point3(1, 0, 0), Point3(0, c, s), Point3(0, -s, c)));
    EXPECT_EQ(kY, Matrix3(Point3(c, 0, -s), Point3(0, 1, 0), Point3(s, 0, c)));
    EXPECT_EQ(kZ, Matrix3(Point3(c, s, 0), Point3(-s, c, 0), Point3(0, 0, 1)));

    // The axis form agrees with each of them.
    Matrix3 kAxis;
    kAxis.MakeRotation(fAngle, Point3::UNIT_X);
    ExpectNear(kAxis, kX, 1e-7);
    kAxis.MakeRotation(fAngle, Point3::UNIT_Y);
    ExpectNear(kAxis, kY, 1e-7);
    kAxis.MakeRotation(fAngle, 0.0f, 0.0f, 1.0f);
    ExpectNear(kAxis, kZ, 1e-7);

    // The three arguments are the X, Z and Y angles in that order, and the product is X * Z * Y.
    // ToEulerAngles, tested further down, reads a different order, so the two functions are not
    // inverses of each other.
    Matrix3 kEuler;
    kEuler.FromEulerAngles(0.1f, 0.2f, 0.3f);
    Matrix3 kA, kB, kC;
    kA.MakeXRotation(0.1f);
    kB.MakeZRotation(0.2f);
    kC.MakeYRotation(0.3f);
    ExpectNear(kEuler, kA * (kB * kC), 1e-6);
}

// Small integers keep each result exact, so equality can be used. The first product row comes from
// (1, 2, 3) against the columns of kB: 0 - 2 + 9 = 7, then 1, then 4 + 3 = 7.
TEST(NiMatrix3, ProductsTransposeAndTransform)
{
    Matrix3 kA(Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 10));
    Matrix3 kB(Point3(0, 1, 0), Point3(-1, 0, 2), Point3(3, 0, 1));
    EXPECT_EQ(kA * kB, Matrix3(Point3(7, 1, 7), Point3(13, 4, 16), Point3(22, 7, 26)));
    EXPECT_EQ(Matrix3::TransposeTimes(kA, kB), kA.Transpose() * kB);
    // A vector on the right is a column, dotted with each row: 1 - 3 = -2, 4 - 6 = -2, 7 - 10 =
    // -3. The transposed form dots it with the columns instead, giving 1 - 7 = -6, 2 - 8 = -6 and
    // 3 - 10 = -7.
    EXPECT_EQ(kA * Point3(1, 0, -1), Point3(-2, -2, -3));
    EXPECT_EQ(kA.TransposeTransformVector(Point3(1, 0, -1)), Point3(-6, -6, -7));
    EXPECT_EQ(kA + kB - kB, kA);
    EXPECT_EQ(kA * 2.0f, kA + kA);

    Matrix3 kColumns;
    kColumns.SetColumns(Point3(1, 4, 7), Point3(2, 5, 8), Point3(3, 6, 10));
    EXPECT_EQ(kColumns, kA);
    EXPECT_EQ(kA.GetColumn(1), Point3(2, 5, 8));
    EXPECT_EQ(kA.GetRow(2), Point3(7, 8, 10));
    EXPECT_FALSE(kA.Equals(kB));
}

// The first matrix has determinant 2 * 12 + 1 * 1 = 25, far from the singular limit, so
// multiplying back must give the identity.
TEST(NiMatrix3, InverseAndSingularThreshold)
{
    Matrix3 kA(Point3(2, 0, 1), Point3(1, 3, 0), Point3(0, 1, 4));
    Matrix3 kInverse;
    ASSERT_TRUE(kA.Inverse(kInverse));
    ExpectNear(kA * kInverse, Matrix3::IDENTITY, 1e-6);

    // Source and destination may be the same matrix, so the inverse has to finish reading its
    // entries before it overwrites them.
    Matrix3 kSame = kA;
    ASSERT_TRUE(kSame.Inverse(kSame));
    EXPECT_EQ(kSame, kInverse);

    // Determinant 1e-7.
    Matrix3 kFlat(Point3(1e-7f, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1));
    // A refused inversion still writes to its output: the cofactors are left there undivided by
    // the determinant. For diag(1e-7, 1, 1) they are 1 * 1, 1e-7 * 1 and 1e-7 * 1. A caller that
    // ignores the result therefore does not keep its old matrix.
    EXPECT_FALSE(kFlat.Inverse(kInverse));
    EXPECT_EQ(kInverse, Matrix3(Point3(1, 0, 0), Point3(0, 1e-7f, 0), Point3(0, 0, 1e-7f)));
}

TEST(NiMatrix3, OrthonormalizeRepairsDriftAndRefusesShortColumns)
{
    std::mt19937 kRng(7);
    for (int i = 0; i < 50; i++)
    {
        // The drift is added to entries (0,0), (1,2) and (2,1), so each column is disturbed once.
        // Column 0 gains (1e-3, 0, 0), which is the same offset used below to predict its repaired
        // direction.
        Matrix3 kRotation = RandomRotation(kRng);
        Matrix3 kDrifted = kRotation + Matrix3(Point3(1e-3f, 0, 0), Point3(0, 0, 2e-3f), Point3(0, -1e-3f, 0));
        ASSERT_TRUE(kDrifted.Orthonormalize());
        ExpectNear(Matrix3::TransposeTimes(kDrifted, kDrifted), Matrix3::IDENTITY, 1e-6);
        // The first column only changes length.
        Point3 kC0 = kRotation.GetColumn(0) + Point3(1e-3f, 0, 0);
        kC0.Unitize();
        ExpectNear(kDrifted.GetColumn(0), kC0, 1e-6);
        // Orthonormal columns could also form a mirror image, so the positive determinant is
        // checked separately to show that the result is still a rotation.
        EXPECT_GT(kDrifted.Determinant(), 0.0f);
    }

    // Columns are (1, 0, 0), (1, 1e-6, 0) and (0, 0, 1). Taking the part along column 0 out of
    // column 1 leaves (0, 1e-6, 0), which is too short to give a reliable direction, so the call
    // returns false.
    Matrix3 kShort(Point3(1, 1, 0), Point3(0, 1e-6f, 0), Point3(0, 0, 1));
    EXPECT_FALSE(kShort.Orthonormalize());
    // Column 1 equals column 0 after normalisation: nothing is left of it.
    Matrix3 kDependent(Point3(1, 2, 0), Point3(0, 0, 0), Point3(0, 0, 1));
    EXPECT_FALSE(kDependent.Orthonormalize());
}

TEST(NiMatrix3, AngleAxisRoundTripsIncludingHalfTurns)
{
    std::mt19937 kRng(11);
    std::uniform_real_distribution<float> kU(-1.0f, 1.0f);
    for (int i = 0; i < 200; i++)
    {
        Point3 kAxis(kU(kRng), kU(kRng), kU(kRng));
        kAxis.Unitize();
        // Maps the draw from -1..1 to 0.05..3.05 radians. Staying above zero keeps the axis
        // defined, and staying below pi keeps its sign unique, so the axis can be compared
        // directly.
        float fAngle = 0.05f + 3.0f * (kU(kRng) + 1.0f) * 0.5f;
        Matrix3 kM;
        kM.MakeRotation(fAngle, kAxis);
        float fOutAngle;
        Point3 kOutAxis;
        kM.ToAngleAxis(fOutAngle, kOutAxis);
        EXPECT_NEAR(fOutAngle, fAngle, 2e-3);
        ExpectNear(kOutAxis, kAxis, 2e-3);
    }

    // Half turns have no antisymmetric part; every sign pattern of the axis
    // must come back up to the overall sign.
    const Point3 akAxis[] = {Point3(1, 1, 1), Point3(1, 1, -1), Point3(1, -1, 1), Point3(1, -1, -1),
                             Point3(0, 1, -1), Point3(0, 0, 1)};
    // Each axis is copied by the loop because Unitize changes it in place and the array is const.
    for (Point3 kAxis : akAxis)
    {
        kAxis.Unitize();
        Matrix3 kM;
        kM.MakeRotation(NI_PI, kAxis);
        float fAngle;
        Point3 kOut;
        kM.ToAngleAxis(fAngle, kOut);
        EXPECT_NEAR(fAngle, NI_PI, 1e-3);
        // A half turn about an axis and about its opposite give the same matrix, so the returned
        // axis is flipped to the side of the expected one before comparing.
        float fSign = kOut.Dot(kAxis) < 0.0f ? -1.0f : 1.0f;
        ExpectNear(kOut * fSign, kAxis, 1e-3);
    }

    float fAngle;
    Point3 kAxis;
    // No rotation has no axis of its own. The matrix form then reports UNIT_X, while the
    // quaternion form tested below reports a zero vector.
    Matrix3::IDENTITY.ToAngleAxis(fAngle, kAxis);
    EXPECT_EQ(fAngle, 0.0f);
    EXPECT_EQ(kAxis, Point3::UNIT_X);
}

TEST(NiMatrix3, EulerAnglesInvertZXYProducts)
{
    // ToEulerAngles reads M = Z(second) X(third) Y(first).
    const float afCases[][3] = {{0.3f, -0.5f, 0.7f}, {-2.0f, 2.5f, -1.2f}, {0.0f, 0.0f, 0.0f}, {3.0f, -3.0f, 1.5f}};
    for (const auto& afAngles : afCases)
    {
        // The third angle, about X, has to stay inside plus or minus pi/2 for a unique answer,
        // which is why the cases stop at 1.5. The other two may lie anywhere between -pi and pi,
        // as -3.0 and 3.0 do.
        Matrix3 kZ, kX, kY;
        kZ.MakeZRotation(afAngles[1]);
        kX.MakeXRotation(afAngles[2]);
        kY.MakeYRotation(afAngles[0]);
        float fFirst, fSecond, fThird;
        EXPECT_TRUE((kZ * kX * kY).ToEulerAngles(fFirst, fSecond, fThird));
        EXPECT_NEAR(fFirst, afAngles[0], 1e-4);
        EXPECT_NEAR(fSecond, afAngles[1], 1e-4);
        EXPECT_NEAR(fThird, afAngles[2], 1e-4);
    }

    // At the poles the first angle is 0 and the second absorbs it.
    Matrix3 kPole, kZ, kY;
    // Entry (2,1) of the product is minus the sine of the X angle, so a quarter turn puts it at
    // -1. It is then set to exactly -1, so that rounding in the products cannot move the matrix
    // off the pole.
    kPole.MakeXRotation(NI_HALF_PI);
    kZ.MakeZRotation(0.4f);
    kY.MakeYRotation(0.0f);
    Matrix3 kM = kZ * kPole * kY;
    kM.SetEntry(2, 1, -1.0f);
    float fFirst, fSecond, fThird;
    EXPECT_FALSE(kM.ToEulerAngles(fFirst, fSecond, fThird));
    EXPECT_EQ(fThird, NI_HALF_PI);
    EXPECT_EQ(fFirst, 0.0f);
    EXPECT_FLOAT_EQ(fSecond, -FastATan2(kM.GetEntry(0, 2), kM.GetEntry(0, 0)));
    // Changing this one entry selects the opposite pole. Entries (0,2) and (0,0) are untouched, so
    // the two expected second angles come from the same pair with opposite signs.
    kM.SetEntry(2, 1, 1.0f);
    EXPECT_FALSE(kM.ToEulerAngles(fFirst, fSecond, fThird));
    EXPECT_EQ(fThird, -NI_HALF_PI);
    EXPECT_FLOAT_EQ(fSecond, FastATan2(kM.GetEntry(0, 2), kM.GetEntry(0, 0)));
}

TEST(NiMatrix3, EigenSolveSymmetricGivesRightHandedUnitRows)
{
    std::mt19937 kRng(3);
    std::uniform_real_distribution<float> kU(-5.0f, 5.0f);
    for (int i = 0; i < 200; i++)
    {
        float a = kU(kRng), b = kU(kRng), c = kU(kRng), d = kU(kRng), e = kU(kRng), f = kU(kRng);
        if (i % 4 == 0)
            c = 0.0f; // already tridiagonal: the reduction is skipped
        // The six free values fill a symmetric 3x3 array, so it reads the same by rows or by
        // columns.
        const float afM[9] = {a, b, c, b, d, e, c, e, f};
        float afValue[3];
        Matrix3 kVectors;
        ASSERT_TRUE(Matrix3::SymmetricEigenvectors(afM, afValue, kVectors));
        Matrix3 kM(Point3(a, b, c), Point3(b, d, e), Point3(c, e, f));
        for (int r = 0; r < 3; r++)
        {
            // Eigenvectors are the rows of the result, and row r belongs to afValue[r]. Reading
            // columns would pair the wrong vectors and values.
            Point3 kV = kVectors.GetRow(r);
            EXPECT_NEAR(kV.Length(), 1.0f, 1e-5);
            // With entries up to 5 in size, a row sums to at most 15 in absolute value, which
            // bounds the eigenvalues. The tolerance grows by that factor.
            ExpectNear(kM * kV, kV * afValue[r], 1e-4 * 15.0);
        }
        // TransposeTimes(A, B) is A^T * B, so passing transposes gives V * V^T, the dot products
        // between rows. A determinant of +1 is then required as well, since each eigenvector could
        // equally be negated and leave a left-handed set.
        ExpectNear(Matrix3::TransposeTimes(kVectors.Transpose(), kVectors.Transpose()), Matrix3::IDENTITY, 1e-5);
        EXPECT_NEAR(kVectors.Determinant(), 1.0f, 1e-5);
    }

    Matrix3 kDiagonal(Point3(3, 0, 0), Point3(0, -1, 0), Point3(0, 0, 2));
    float afValue[3];
    Matrix3 kVectors;
    ASSERT_TRUE(Matrix3::EigenSolveSymmetric(kDiagonal, afValue, kVectors));
    for (int r = 0; r < 3; r++)
    {
        Point3 kRow = kVectors.GetRow(r);
        // The order of the eigenvalues is not assumed. Absolute components add up to 1 for a
        // signed axis such as (0, -1, 0), while a unit vector halfway between two axes gives about
        // 1.414. The value is then recovered from the row itself, for example 3 for the x axis.
        EXPECT_NEAR(std::fabs(kRow.x) + std::fabs(kRow.y) + std::fabs(kRow.z), 1.0, 1e-6);
        EXPECT_FLOAT_EQ((kDiagonal * kRow).Dot(kRow), afValue[r]);
    }
    EXPECT_NEAR(kVectors.Determinant(), 1.0f, 1e-6);
}

TEST(NiMatrix3, SnapToZeroAndText)
{
    // Brackets the snapping limit: a magnitude of 1e-8 becomes zero and 2e-8 survives, whichever
    // the sign. The -0.0 entry compares equal to 0.
    Matrix3 kM(Point3(1e-8f, -1e-9f, 2e-8f), Point3(1, 0, -1e-8f), Point3(0.5f, -0.0f, 3));
    kM.SnapToZero();
    EXPECT_EQ(kM, Matrix3(Point3(0, 0, 2e-8f), Point3(1, 0, 0), Point3(0.5f, 0, 3)));

    CQString kText;
    Matrix3(Point3(1, 0, 0), Point3(0, 0.5f, -2), Point3(0, 1e20f, 1)).DebugText("m_kRotate", kText);
    EXPECT_STREQ(kText.GetText(), "m_kRotate = ((1,0,0),(0,0.5,-2),(0,1e+20,1))");
}

TEST(NiQuaternion, MatrixRoundTripsAndConventions)
{
    std::mt19937 kRng(5);
    for (int i = 0; i < 300; i++)
    {
        // One case in three is multiplied by a half turn about x. That changes the trace from R00
        // + R11 + R22 to R00 - R11 - R22, so the identity, for instance, goes from 3 to -1.
        Matrix3 kRotation = RandomRotation(kRng);
        // Also the branches where the trace is not positive.
        if (i % 3 == 1)
            kRotation = kRotation * Matrix3(Point3(1, 0, 0), Point3(0, -1, 0), Point3(0, 0, -1));
        Quaternion kQ;
        kQ.FromRotation(kRotation);
        EXPECT_NEAR(Quaternion::Dot(kQ, kQ), 1.0f, 1e-5);
        // The round trip is compared as matrices because a quaternion and its negation describe
        // the same rotation, and either may be returned.
        Matrix3 kBack;
        kQ.ToRotation(kBack);
        ExpectNear(kBack, kRotation, 2e-5);
    }

    // The quaternion of an angle-axis pair is the matrix rotation by the
    // opposite angle: the matrices rotate the frame, the quaternion the point.
    Quaternion kQ;
    kQ.FromAngleAxis(0.8f, Point3::UNIT_Z);
    Matrix3 kFromQ, kZ;
    kQ.ToRotation(kFromQ);
    kZ.MakeZRotation(-0.8f);
    ExpectNear(kFromQ, kZ, 1e-6);

    float fAngle;
    Point3 kAxis;
    kQ.ToAngleAxis(fAngle, kAxis);
    EXPECT_NEAR(fAngle, 0.8f, 1e-5);
    ExpectNear(kAxis, Point3::UNIT_Z, 1e-6);
    // A vector part of length 0.0005 counts as no rotation: the angle becomes exactly 0 and the
    // axis is zeroed. A caller must not expect a unit axis back in that case.
    Quaternion(1.0f, 0.0f, 0.0005f, 0.0f).ToAngleAxis(fAngle, kAxis);
    EXPECT_EQ(fAngle, 0.0f);
    EXPECT_EQ(kAxis, Point3::ZERO);
}

TEST(NiQuaternion, MultiplyLogExpAndNormalize)
{
    // The product runs in the order of the transposed rotations: i * j = -k,
    // and the rotation of a * b is the rotation of b times that of a.
    EXPECT_EQ(Quaternion(0, 1, 0, 0) * Quaternion(0, 0, 1, 0), Quaternion(0, 0, 0, -1));
    EXPECT_EQ(Quaternion(0, 0, 1, 0) * Quaternion(0, 1, 0, 0), Quaternion(0, 0, 0, 1));
    Quaternion kRotA, kRotB;
    kRotA.FromAngleAxis(0.7f, Point3(0.6f, 0.8f, 0));
    kRotB.FromAngleAxis(-1.3f, Point3(0, 0, 1));
    Matrix3 kMA, kMB, kMAB;
    kRotA.ToRotation(kMA);
    kRotB.ToRotation(kMB);
    (kRotA * kRotB).ToRotation(kMAB);
    ExpectNear(kMAB, kMB * kMA, 1e-6);
    // The w part, 1 + 0.5 + 1 - 0.25 = 2.25, is the same for both product orders. The x part, 0.25
    // - 2 - 0.125 - 2 = -3.875, shows the order, because its last two terms have the opposite
    // signs of the usual product.
    Quaternion kA(0.5f, -1, 2, 0.25f), kB(2, 0.5f, -0.5f, 1);
    Quaternion kProduct = kA * kB;
    EXPECT_FLOAT_EQ(kProduct.m_fW, 0.5f * 2 + 1 * 0.5f + 2 * 0.5f - 0.25f);
    EXPECT_FLOAT_EQ(kProduct.m_fX, 0.5f * 0.5f - 1 * 2 + 0.25f * -0.5f - 2 * 1);

    Quaternion kQ;
    kQ.FromAngleAxis(1.2f, Point3(0, 0.6f, 0.8f));
    // The logarithm stores axis times half angle with w = 0. Half of 1.2 is 0.6 and the axis has y
    // = 0.6, hence 0.36. Exp takes it back to the unit quaternion.
    Quaternion kLog = kQ.Log();
    EXPECT_EQ(kLog.m_fW, 0.0f);
    EXPECT_NEAR(kLog.m_fY, 0.6f * 0.6f, 1e-6);
    Quaternion kBack = kLog.Exp();
    EXPECT_NEAR(kBack.m_fW, kQ.m_fW, 1e-6);
    EXPECT_NEAR(kBack.m_fZ, kQ.m_fZ, 1e-6);
    // Below the threshold both keep the vector part.
    EXPECT_EQ(Quaternion(1, 1e-4f, 0, 0).Log(), Quaternion(0, 1e-4f, 0, 0));
    EXPECT_EQ(Quaternion(0, 1e-4f, 0, 0).Exp().m_fX, 1e-4f);

    Quaternion kLong(2, 0, 0, 0);
    kLong.Normalize();
    EXPECT_EQ(kLong, Quaternion::IDENTITY);
    Quaternion kSnap(1e-9f, 1, -1e-8f, 0.1f);
    kSnap.SnapToZero();
    EXPECT_EQ(kSnap, Quaternion(0, 1, 0, 0.1f));
}

TEST(NiQuaternion, FastSlerpTracksTheTrueSlerp)
{
    Quaternion kFrom, kTo;
    kFrom.FromAngleAxis(0.3f, Point3::UNIT_X);
    kTo.FromAngleAxis(2.1f, Point3(0, 0.6f, 0.8f));
    // The dot product is about 0.492, so the angle between the two is about 1.06 radians and the
    // sines used as divisors stay well away from zero. Halfway, both reference weights are about
    // 0.58.
    double dDot = Quaternion::Dot(kFrom, kTo);
    double dTheta = std::acos(dDot);
    for (int i = 0; i <= 20; i++)
    {
        float fT = i / 20.0f;
        Quaternion kFast = Quaternion::Slerp(kFrom, kTo, fT);
        double dA = std::sin((1 - fT) * dTheta) / std::sin(dTheta), dB = std::sin(fT * dTheta) / std::sin(dTheta);
        EXPECT_NEAR(kFast.m_fW, dA * kFrom.m_fW + dB * kTo.m_fW, 2e-3) << fT;
        EXPECT_NEAR(kFast.m_fX, dA * kFrom.m_fX + dB * kTo.m_fX, 2e-3) << fT;
        EXPECT_NEAR(kFast.m_fY, dA * kFrom.m_fY + dB * kTo.m_fY, 2e-3) << fT;
        EXPECT_NEAR(kFast.m_fZ, dA * kFrom.m_fZ + dB * kTo.m_fZ, 2e-3) << fT;
    }
    // The ends up to the fast normalisation's error.
    Quaternion kStart = Quaternion::Slerp(kFrom, kTo, 0.0f);
    Quaternion kEnd = Quaternion::Slerp(kFrom, kTo, 1.0f);
    EXPECT_NEAR(kStart.m_fW, kFrom.m_fW, 1e-3);
    EXPECT_NEAR(kStart.m_fX, kFrom.m_fX, 1e-3);
    EXPECT_NEAR(kEnd.m_fY, kTo.m_fY, 1e-3);
    EXPECT_NEAR(kEnd.m_fZ, kTo.m_fZ, 1e-3);
    // No sign flip: the blend towards -from passes through a short quaternion.
    Quaternion kHalf = Quaternion::Slerp(kFrom, -kFrom, 0.5f);
    EXPECT_LT(Quaternion::Dot(kHalf, kHalf), 0.01f);
}

TEST(NiQuaternion, SquadAndIntermediate)
{
    Quaternion kP, kQ, kA, kB;
    kP.FromAngleAxis(0.2f, Point3::UNIT_Y);
    kQ.FromAngleAxis(0.9f, Point3::UNIT_Y);
    kA.FromAngleAxis(0.4f, Point3::UNIT_Y);
    kB.FromAngleAxis(0.7f, Point3::UNIT_Y);
    // At the end of the curve the two control quaternions must have no influence, so the result
    // has to land on kQ.
    Quaternion kEnd = Quaternion::Squad(1.0f, kP, kA, kB, kQ);
    EXPECT_NEAR(kEnd.m_fW, kQ.m_fW, 1e-3);
    EXPECT_NEAR(kEnd.m_fY, kQ.m_fY, 1e-3);
    Quaternion kMid = Quaternion::Squad(0.5f, kP, kA, kB, kQ);
    // The outer blend factor is 2t(1 - t), which is 0.5 at t = 0.5 and 0 at both ends. The nested
    // calls take the same steps, so the match is exact.
    Quaternion kExpected = Quaternion::Slerp(Quaternion::Slerp(kP, kQ, 0.5f), Quaternion::Slerp(kA, kB, 0.5f), 0.5f);
    EXPECT_EQ(kMid, kExpected);

    // Evenly spaced rotations about one axis: the control point is the middle one.
    Quaternion kQ0, kQ1, kQ2;
    kQ0.FromAngleAxis(0.2f, Point3::UNIT_X);
    kQ1.FromAngleAxis(0.5f, Point3::UNIT_X);
    kQ2.FromAngleAxis(0.8f, Point3::UNIT_X);
    // The steps to both neighbours are 0.3 radians in opposite directions. Their logarithms
    // cancel, which leaves kQ1 itself.
    Quaternion kControl = Quaternion::Intermediate(kQ0, kQ1, kQ2);
    EXPECT_NEAR(kControl.m_fW, kQ1.m_fW, 1e-5);
    EXPECT_NEAR(kControl.m_fX, kQ1.m_fX, 1e-5);

    CQString kText;
    Quaternion(1, 0, -0.5f, 2).DebugText("m_kRot", kText);
    EXPECT_STREQ(kText.GetText(), "m_kRot: (w=1,x=0,y=-0.5,z=2)");
}

TEST(NiTransform, ComposeInvertAndMapPoints)
{
    Transform kA, kB;
    kA.m_Rotate.MakeZRotation(0.7f);
    kA.m_Translate = Point3(1, -2, 3);
    kA.m_fScale = 2.0f;
    kB.m_Rotate.MakeRotation(1.1f, Point3(0.6f, 0, 0.8f));
    kB.m_Translate = Point3(-4, 0.5f, 2);
    kB.m_fScale = 0.5f;

    // Compose(kA, kB) applies kB first and then kA. Scales multiply, 2 * 0.5 = 1, and kB's
    // translation is rotated and scaled by kA before kA's own is added.
    Transform kAB = Transform::Compose(kA, kB);
    EXPECT_EQ(kAB.m_fScale, 1.0f);
    const Point3 akPoint[] = {Point3(0, 0, 0), Point3(1, 2, 3), Point3(-5, 0.25f, 7)};
    for (const Point3& kP : akPoint)
    {
        ExpectNear(kAB.TransformPoint(kP), kA.TransformPoint(kB.TransformPoint(kP)), 1e-5);
        ExpectNear(kA.Invert().TransformPoint(kA.TransformPoint(kP)), kP, 1e-5);
    }
    Transform kIdentity = Transform::Compose(kA, kA.Invert());
    ExpectNear(kIdentity.m_Rotate, Matrix3::IDENTITY, 1e-6);
    ExpectNear(kIdentity.m_Translate, Point3::ZERO, 1e-6);
    EXPECT_FLOAT_EQ(kIdentity.m_fScale, 1.0f);
    // A direction is rotated but neither scaled nor moved, despite the scale of 2 and the
    // translation. The zero tolerance demands the exact rotation column.
    ExpectNear(kA.TransformDirection(Point3(1, 0, 0)), kA.m_Rotate.GetColumn(0), 0.0);

    Transform kCopy = kA;
    EXPECT_FALSE(kCopy.Differs(kA));
    kCopy.m_fScale = 2.0001f;
    EXPECT_TRUE(kCopy.Differs(kA));
    kCopy = kA;
    // Differs has no tolerance. This entry is 0 in a Z rotation, and even 1e-9 in its place must
    // be reported as a change.
    kCopy.m_Rotate.SetEntry(2, 1, 1e-9f);
    EXPECT_TRUE(kCopy.Differs(kA));
    kCopy.MakeIdentity();
    EXPECT_EQ(kCopy.TransformPoint(Point3(1, 2, 3)), Point3(1, 2, 3));
}

namespace
{
// A scene object made of one value of each maths type with a stream form.
class TestMaths : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext&) override { return nullptr; }
    // The fields must be read in the order in which SaveToStream writes them, base class first,
    // because the values follow each other with nothing to tell them apart.
    void LoadFromStream(NiSceneStream& kStream) override
    {
        NiObject::LoadFromStream(kStream);
        m_kMatrix.LoadFromStream(kStream);
        m_kQuat.LoadFromStream(kStream);
        m_kPlane.LoadFromStream(kStream);
        m_kColor.LoadFromStream(kStream);
    }
    void SaveToStream(NiSceneStream& kStream) override
    {
        NiObject::SaveToStream(kStream);
        m_kMatrix.SaveToStream(kStream);
        m_kQuat.SaveToStream(kStream);
        m_kPlane.SaveToStream(kStream);
        m_kColor.SaveToStream(kStream);
    }

    Matrix3 m_kMatrix;
    Quaternion m_kQuat;
    Plane m_kPlane;
    ColorA m_kColor;
};
// The name here has to match the one given to NiRegisterLoader in the test. constinit fixes the
// record at compile time, so its address can be used before any dynamic initialisation runs.
inline constinit const NiTypeRecord TestMaths::ms_Type = {"TestMaths", &NiObject::ms_Type};

// Copies the bit pattern of each float and emits its low byte first, whatever the byte order of
// the machine. For example 1.0f is 0x3F800000 and becomes 00 00 80 3F.
std::vector<uint8_t> FloatBytes(std::initializer_list<float> kValues)
{
    std::vector<uint8_t> k;
    for (float f : kValues)
    {
        uint32_t ui;
        memcpy(&ui, &f, 4);
        for (int i = 0; i < 4; i++)
            k.push_back(static_cast<uint8_t>(ui >> (8 * i)));
    }
    return k;
}
} // namespace

// Matrices and quaternions are written with tiny values snapped to zero (the
// values in memory stay as they are); planes and colours as they are. The
// bytes are the little-endian floats in storage order, and loading gives the
// saved values back.
TEST(NiSceneMathsStream, MatrixQuaternionPlaneAndColourSaveAndLoad)
{
    // Another test in the same program may already have created the registry, so it is set up here
    // only when absent.
    if (!g_pLoaderRegistry)
        NiLoaderRegistryInit();
    NiRegisterLoader("TestMaths", []() -> NiObject* { return new TestMaths; });

    RefPtr<TestMaths> spSaved = new TestMaths;
    spSaved->m_kMatrix = Matrix3(Point3(1, 1e-9f, -2), Point3(-1e-9f, 0.5f, 3), Point3(1e-8f, 2e-8f, -0.0f));
    spSaved->m_kQuat = Quaternion(0.5f, -1e-9f, 0.25f, 1e-7f);
    spSaved->m_kPlane = Plane(Point3(0, 1e-9f, 1), -4.5f);
    spSaved->m_kColor = ColorA(0.25f, 1e-9f, 1, 0.5f);

    NiSceneStream kSave;
    kSave.InsertTopObject(spSaved);
    char* pcBuffer = nullptr;
    size_t uSize = 0;
    ASSERT_TRUE(kSave.SaveToMemory(pcBuffer, uSize));
    // The bytes are copied out so that the buffer handed over by SaveToMemory can be released at
    // once and later failures do not leak it.
    const std::vector<uint8_t> kFile(pcBuffer, pcBuffer + uSize);
    QFreeObject(pcBuffer);

    // Nine matrix entries by rows, then w, x, y, z, then the plane normal and constant, then the
    // colour: 21 floats or 84 bytes. The comparison is on bytes, so the snapped -1e-9 must become
    // +0 while the stored -0.0 keeps its sign bit.
    const std::vector<uint8_t> kExpected =
        FloatBytes({1, 0, -2, 0, 0.5f, 3, 0, 2e-8f, -0.0f, 0.5f, 0, 0.25f, 1e-7f, 0, 1e-9f, 1, -4.5f, 0.25f, 1e-9f, 1, 0.5f});
    // Searching for the run avoids depending on the header and base class data around it, but the
    // four values must be contiguous.
    EXPECT_NE(std::search(kFile.begin(), kFile.end(), kExpected.begin(), kExpected.end()), kFile.end());
    EXPECT_EQ(spSaved->m_kMatrix.GetEntry(0, 1), 1e-9f) << "saving leaves the object's values alone";
    EXPECT_EQ(spSaved->m_kQuat.m_fX, -1e-9f);

    NiSceneStream kLoad;
    ASSERT_TRUE(kLoad.LoadFromMemory(kFile.data(), kFile.size())) << kLoad.GetErrorText();
    ASSERT_EQ(kLoad.GetTopObjectCount(), 1u);
    const TestMaths* pkLoaded = static_cast<const TestMaths*>(kLoad.GetObjectAt(0));
    ASSERT_NE(pkLoaded, nullptr);
    EXPECT_TRUE(pkLoaded->m_kMatrix == Matrix3(Point3(1, 0, -2), Point3(0, 0.5f, 3), Point3(0, 2e-8f, -0.0f)));
    EXPECT_EQ(pkLoaded->m_kQuat, Quaternion(0.5f, 0, 0.25f, 1e-7f));
    EXPECT_EQ(pkLoaded->m_kPlane, spSaved->m_kPlane);
    EXPECT_EQ(pkLoaded->m_kColor, spSaved->m_kColor);
    // pkLoaded is a plain pointer, so the checks on it come before the stream drops its objects.
    // The loader name is then taken out again to leave the shared registry without it.
    kLoad.RemoveAllObjects();
    kLoad.RemoveAllTopObjects();
    NiUnregisterLoader("TestMaths");
}
