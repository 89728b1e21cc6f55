/*
 * Checks how a box is fitted to a point set and how the resulting box volume behaves when
 * transformed, cloned, copied and compared. The fitting cases pass their points through one helper
 * that gathers centre, axes and extents into a struct, then compare these with hand-computed
 * values or with an eigen decomposition done here by Eigen. Fitted axes may come back in a
 * different order or sign, so the general cases look an axis up by direction before reading its
 * extent. The volume cases build boxes directly and need no fit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <eigen3/Eigen/Eigenvalues>
#include <random>
#include <vector>

#include "engine/scene/NiTransform.h"
#include "engine/scene/collision/NiBoxBV.h"

namespace
{
struct Fit
{
    Point3 m_kCenter;
    Point3 m_akAxis[3];
    // Half-lengths, not full widths: entry k is measured from m_kCenter along m_akAxis[k], so both
    // arrays must be read with the same index.
    float m_afExtent[3];
};

Fit FitOf(const std::vector<Point3>& kPoints)
{
    Fit kFit;
    // The count is narrowed to 16 bits, so a test can pass at most 65535 points. The extents have
    // no initial value here and hold only what this call writes.
    FitBoxToPoints(static_cast<uint16_t>(kPoints.size()), kPoints.data(), kFit.m_kCenter, kFit.m_akAxis,
                   kFit.m_afExtent);
    return kFit;
}

// Compares exactly, with no tolerance, so it suits only the single-point and flat inputs, where
// the coordinate axes themselves are expected.
void ExpectIdentityAxes(const Fit& kFit)
{
    EXPECT_EQ(kFit.m_akAxis[0], Point3::UNIT_X);
    EXPECT_EQ(kFit.m_akAxis[1], Point3::UNIT_Y);
    EXPECT_EQ(kFit.m_akAxis[2], Point3::UNIT_Z);
}

// Index of the fitted axis parallel to the direction (either sign), or -1.
int ParallelAxis(const Fit& kFit, const Eigen::Vector3d& kDirection, double dTolerance)
{
    for (int k = 0; k < 3; k++)
    {
        const Point3& a = kFit.m_akAxis[k];
        const double dDot = a.x * kDirection.x() + a.y * kDirection.y() + a.z * kDirection.z();
        // For unit vectors the dot product falls short of 1 by about half the squared angle, so a
        // tolerance of 1e-3 admits roughly 2.6 degrees. An axis of the wrong length fails too.
        if (std::fabs(std::fabs(dDot) - 1.0) <= dTolerance)
            return k;
    }
    return -1;
}
} // namespace

TEST(BoxBVFit, SinglePointGivesTenthExtentsAroundIt)
{
    const Fit kFit = FitOf({Point3(3.0f, -4.0f, 5.0f)});
    EXPECT_EQ(kFit.m_kCenter, Point3(3.0f, -4.0f, 5.0f));
    ExpectIdentityAxes(kFit);
    for (float fExtent : kFit.m_afExtent)
        EXPECT_EQ(fExtent, 0.1f);
}

// The x values run from 0 to 4, giving centre 2 and half-length 2, whereas their mean would be
// 1.075. The z range is zero, so its extent is the 0.1 minimum.
TEST(BoxBVFit, PointsFlatInZGiveTheMidpointOfTheRanges)
{
    // Crowded at the low end of x: the centre is the middle of the range,
    // not the mean.
    const Fit kFit = FitOf({Point3(0.0f, 0.0f, 5.0f), Point3(0.1f, 2.0f, 5.0f), Point3(0.2f, 1.0f, 5.0f),
                            Point3(4.0f, 1.5f, 5.0f)});
    ExpectIdentityAxes(kFit);
    EXPECT_EQ(kFit.m_kCenter, Point3(2.0f, 1.0f, 5.0f));
    EXPECT_EQ(kFit.m_afExtent[0], 2.0f);
    EXPECT_EQ(kFit.m_afExtent[1], 1.0f);
    EXPECT_EQ(kFit.m_afExtent[2], 0.1f);
}

TEST(BoxBVFit, CornersOfAnAxisAlignedBoxGiveThatBox)
{
    std::vector<Point3> kCorners;
    // The bits of i select the high or low side per coordinate: i = 5 gives (2, 0, 6).
    for (int i = 0; i < 8; i++)
        kCorners.push_back(Point3(i & 1 ? 2.0f : 0.0f, i & 2 ? 4.0f : 0.0f, i & 4 ? 6.0f : 0.0f));
    const Fit kFit = FitOf(kCorners);
    EXPECT_NEAR(kFit.m_kCenter.x, 1.0f, 1e-5f);
    EXPECT_NEAR(kFit.m_kCenter.y, 2.0f, 1e-5f);
    EXPECT_NEAR(kFit.m_kCenter.z, 3.0f, 1e-5f);
    const float afHalf[3] = {1.0f, 2.0f, 3.0f};
    for (int c = 0; c < 3; c++)
    {
        Eigen::Vector3d kCoordinate = Eigen::Vector3d::Zero();
        kCoordinate[c] = 1.0;
        const int k = ParallelAxis(kFit, kCoordinate, 1e-5);
        // Must stop the test on -1, because k indexes m_afExtent next.
        ASSERT_GE(k, 0) << "no fitted axis along coordinate " << c;
        EXPECT_NEAR(kFit.m_afExtent[k], afHalf[c], 1e-5f);
    }
}

TEST(BoxBVFit, RandomCloudsTakeTheScatterEigenvectorsAndHoldEveryPoint)
{
    // The fixed seed repeats the same clouds on every run, so a failing index from SCOPED_TRACE
    // can be reproduced.
    std::mt19937 kRandom(51);
    std::uniform_real_distribution<float> kUnit(-1.0f, 1.0f);
    for (int iCloud = 0; iCloud < 200; iCloud++)
    {
        SCOPED_TRACE(iCloud);
        // An anisotropic cloud (well separated eigenvalues), turned at random
        // and moved off the origin.
        // Each draw in a named local: the arguments of one call are evaluated
        // in an order each compiler chooses.
        const double dQX = kUnit(kRandom), dQY = kUnit(kRandom), dQZ = kUnit(kRandom), dQW = kUnit(kRandom);
        const Eigen::Vector4d kQ(dQX, dQY, dQZ, dQW);
        Eigen::Matrix3d kTurn = Eigen::Quaterniond(kQ).normalized().toRotationMatrix();
        // Sizes cycle from 4 to 63 points.
        const int iCount = 4 + iCloud % 60;
        std::vector<Point3> kPoints;
        for (int i = 0; i < iCount; i++)
        {
            const double dX = kUnit(kRandom), dY = kUnit(kRandom), dZ = kUnit(kRandom);
            Eigen::Vector3d kLocal(6.0 * dX, 2.5 * dY, 0.7 * dZ);
            Eigen::Vector3d kWorld = kTurn * kLocal + Eigen::Vector3d(3.0, -1.0, 2.0);
            kPoints.push_back(Point3((float)kWorld.x(), (float)kWorld.y(), (float)kWorld.z()));
        }
        const Fit kFit = FitOf(kPoints);

        Eigen::Vector3d kMean = Eigen::Vector3d::Zero();
        for (const Point3& p : kPoints)
            kMean += Eigen::Vector3d(p.x, p.y, p.z);
        kMean /= iCount;
        Eigen::Matrix3d kScatter = Eigen::Matrix3d::Zero();
        for (const Point3& p : kPoints)
        {
            Eigen::Vector3d d = Eigen::Vector3d(p.x, p.y, p.z) - kMean;
            kScatter += d * d.transpose();
        }
        // The scatter sum is not divided by the count; that would scale the eigenvalues but leave
        // their directions unchanged. The solver returns eigenvalues in increasing order, which
        // the gap test below relies on.
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> kSolver(kScatter);
        const Eigen::Vector3d kValues = kSolver.eigenvalues();
        // Only directions of distinct eigenvalues are defined.
        if (kValues[1] - kValues[0] < 0.05 * kValues[2] || kValues[2] - kValues[1] < 0.05 * kValues[2])
            continue;
        // Each eigenvector has to claim a different fitted axis; otherwise one axis could match
        // twice while another went unchecked.
        bool abTaken[3] = {};
        for (int e = 0; e < 3; e++)
        {
            const int k = ParallelAxis(kFit, kSolver.eigenvectors().col(e), 1e-3);
            ASSERT_GE(k, 0) << "eigenvector " << e;
            EXPECT_FALSE(abTaken[k]);
            abTaken[k] = true;
        }
        const Point3& a0 = kFit.m_akAxis[0];
        // The triple product is +1 for a right-handed orthonormal set and -1 for a mirrored one,
        // which the sign-blind ParallelAxis cannot tell apart.
        EXPECT_GT(a0.Cross(kFit.m_akAxis[1]).Dot(kFit.m_akAxis[2]), 0.99f) << "right-handed";

        for (const Point3& p : kPoints)
        {
            for (int k = 0; k < 3; k++)
            {
                const Point3& a = kFit.m_akAxis[k];
                const double dAlong = (double)a.x * (p.x - kFit.m_kCenter.x) + (double)a.y * (p.y - kFit.m_kCenter.y) +
                                      (double)a.z * (p.z - kFit.m_kCenter.z);
                // The slack of 1e-4 absorbs float rounding for points lying on a face of the box.
                EXPECT_LE(std::fabs(dAlong), kFit.m_afExtent[k] + 1e-4);
            }
        }
    }
}

TEST(BoxBVFit, PointsOnATiltedPlaneGiveAZeroExtentAlongItsNormal)
{
    // x + y + z = 1: not flat along any coordinate, so no minimum applies.
    const Fit kFit = FitOf({Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f),
                            Point3(1.0f, 1.0f, -1.0f)});
    // Which axis lies along the normal is left open, so the smallest extent is tested. The bound
    // is far below the 0.1 used for coordinate-flat input.
    float fSmallest = kFit.m_afExtent[0];
    for (float fExtent : kFit.m_afExtent)
        fSmallest = std::fmin(fSmallest, fExtent);
    EXPECT_LT(fSmallest, 1e-5f);
}

TEST(BoxBV, WorldDataRotatesAndScalesWithoutRenormalising)
{
    const float afExtent[3] = {1.0f, 2.0f, 3.0f};
    BoxBV kModel(Point3(1.0f, 0.0f, 0.0f), afExtent);
    Transform kTransform;
    // A quarter turn about z taking x to y.
    kTransform.m_Rotate = Matrix3(Point3(0.0f, -1.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    kTransform.m_Translate = Point3(10.0f, 0.0f, 0.0f);
    kTransform.m_fScale = 2.0f;
    BoxBV kWorld;
    kWorld.UpdateWorldData(kModel, kTransform);
    // The model centre (1, 0, 0) turns to (0, 1, 0), doubles to (0, 2, 0), then moves by 10 in x.
    // Axes only turn, while extents only scale.
    EXPECT_EQ(kWorld.m_kCenter, Point3(10.0f, 2.0f, 0.0f));
    EXPECT_EQ(kWorld.m_akAxis[0], Point3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(kWorld.m_akAxis[1], Point3(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(kWorld.m_akAxis[2], Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(kWorld.m_afExtent[0], 2.0f);
    EXPECT_EQ(kWorld.m_afExtent[1], 4.0f);
    EXPECT_EQ(kWorld.m_afExtent[2], 6.0f);

    // An axis of length 2 shows the difference: normalising would give length 1 and applying the
    // scale would give 4, but 2 is expected.
    kModel.m_akAxis[0] = Point3(2.0f, 0.0f, 0.0f);
    kWorld.UpdateWorldData(kModel, kTransform);
    EXPECT_EQ(kWorld.m_akAxis[0], Point3(0.0f, 2.0f, 0.0f));
}

TEST(BoxBV, CloneCopyAndEqualityCoverEveryValue)
{
    BoxBV kBox;
    kBox.m_kCenter = Point3(1.0f, 2.0f, 3.0f);
    kBox.m_akAxis[2] = Point3(0.0f, 0.6f, 0.8f);
    kBox.m_afExtent[1] = 7.0f;
    BoundingVolume* pkClone = kBox.Clone();
    EXPECT_TRUE(pkClone->IsEqual(kBox));
    BoxBV kCopy;
    kCopy.Copy(kBox);
    EXPECT_TRUE(kCopy.EqualsBox(kBox));
    // Fifteen values: 0 to 2 are the centre, 3 to 11 the axes, 12 to 14 the extents. For example,
    // 7 selects m_akAxis[1].y.
    for (int iValue = 0; iValue < 15; iValue++)
    {
        BoxBV kChanged;
        kChanged.Copy(kBox);
        // The final % 3 keeps the index in range for 12 to 14, where kPoint is bound but not
        // written.
        Point3& kPoint = iValue < 3 ? kChanged.m_kCenter : kChanged.m_akAxis[(iValue - 3) / 3 % 3];
        const int iComponent = iValue % 3;
        // NaN compares unequal to everything, so one changed value is enough to break equality
        // whatever the box held there.
        if (iValue >= 12)
            kChanged.m_afExtent[iValue - 12] = NAN;
        else if (iComponent == 0)
            kPoint.x = NAN;
        else if (iComponent == 1)
            kPoint.y = NAN;
        else
            kPoint.z = NAN;
        EXPECT_FALSE(kChanged.IsEqual(kBox)) << iValue;
        EXPECT_TRUE(kChanged.IsNotEqual(kBox)) << iValue;
    }
    // The test owns the clone and frees it through the base pointer. The checks above are EXPECT,
    // which do not leave the function, so this line is still reached after a failure.
    delete pkClone;
}
