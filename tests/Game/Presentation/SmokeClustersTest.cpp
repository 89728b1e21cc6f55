// Clustered smoke: when the clusters are rebuilt, what one cluster holds,
// how fast a particle's centre follows its cluster, the back-to-front order
// and new particles' clusters.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "Src/Game/Presentation/SmokeParticles.h"

namespace
{
const Point3 s_kSmokeCamera(0.0f, 0.0f, 0.0f);

// Two pairs 100 apart along x: with a radius of 10 they split in two; once
// the second pair comes over they fit one cluster, at the next clustering.
TEST(SmokeClusters, TheIntervalDecidesWhenClustersAreRebuilt)
{
    struct
    {
        float m_fInterval;
        size_t m_uClustersAfterMove;
    } aCases[] = {{0.0f, 1}, {10.0f, 2}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.m_fInterval);
        CSmokeClusters kSmoke;
        kSmoke.SetParams(8, 10.0f, c.m_fInterval, 30.0f);
        std::vector<Point3> kPoints = {{0, 0, 0}, {1, 0, 0}, {100, 0, 0}, {101, 0, 0}};
        kSmoke.Update(0.0f, kPoints.data(), 4, 8, s_kSmokeCamera);
        ASSERT_EQ(kSmoke.GetClusters().size(), 2u);
        EXPECT_EQ(kSmoke.GetClusterIndex()[0], kSmoke.GetClusterIndex()[1]);
        EXPECT_NE(kSmoke.GetClusterIndex()[0], kSmoke.GetClusterIndex()[2]);
        kPoints[2] = Point3(2, 0, 0);
        kPoints[3] = Point3(3, 0, 0);
        kSmoke.Update(0.1f, kPoints.data(), 4, 8, s_kSmokeCamera);
        EXPECT_EQ(kSmoke.GetClusters().size(), c.m_uClustersAfterMove);
    }
}

// Half extents (5, 5, 5) are within a radius of 10: one cluster about the
// box centre. A limit of 0 (also in the low 8 bits) reads as 1.
TEST(SmokeClusters, ParticlesWithinTheRadiusFormOneCluster)
{
    const std::vector<Point3> kBox = {{0, 0, 0}, {10, 10, 10}, {10, 0, 5}, {2, 8, 1}};
    const std::vector<Point3> kApart = {{0, 0, 0}, {500, 0, 0}, {0, 300, 0}};
    struct
    {
        int m_iLimit;
        const std::vector<Point3>* m_pPoints;
        size_t m_uClusters;
    } aCases[] = {{8, &kBox, 1}, {8, &kApart, 3}, {0, &kApart, 1}, {256, &kApart, 1}, {2, &kApart, 2}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.m_iLimit);
        CSmokeClusters kSmoke;
        kSmoke.SetParams(c.m_iLimit, 10.0f, 0.0f, 30.0f);
        kSmoke.Update(0.0f, c.m_pPoints->data(), uint16_t(c.m_pPoints->size()), 8, s_kSmokeCamera);
        EXPECT_EQ(kSmoke.GetClusters().size(), c.m_uClusters);
    }
    CSmokeClusters kSmoke;
    kSmoke.SetParams(8, 10.0f, 0.0f, 30.0f);
    kSmoke.Update(0.0f, kBox.data(), 4, 8, s_kSmokeCamera);
    EXPECT_EQ(kSmoke.GetClusters()[0].m_kCenter, Point3(5, 5, 5));
    EXPECT_EQ(kSmoke.GetClusters()[0].m_uCount, 4u);
}

// The first clustering snaps the centre; then 30 units a second toward the
// cluster 100 away, and the last 10 in one step.
TEST(SmokeClusters, CentreGlidesAtItsSpeedAndSnapsWithinOneStep)
{
    CSmokeClusters kSmoke;
    kSmoke.SetParams(8, 10.0f, 0.0f, 30.0f);
    Point3 kParticle(0, 0, 0);
    kSmoke.Update(0.0f, &kParticle, 1, 4, s_kSmokeCamera);
    EXPECT_EQ(kSmoke.GetCenters()[0], Point3(0, 0, 0));
    kParticle = Point3(100, 0, 0);
    const float afX[] = {30.0f, 60.0f, 90.0f, 100.0f};
    for (int i = 0; i < 4; ++i) {
        kSmoke.Update(float(i + 1), &kParticle, 1, 4, s_kSmokeCamera);
        EXPECT_EQ(kSmoke.GetCenters()[0], Point3(afX[i], 0, 0)) << i;
    }
}

// Farthest first; the two at 10 keep the reversed index order.
TEST(SmokeClusters, EqualDistancesKeepTheReversedIndexOrder)
{
    const std::vector<Point3> kPoints = {{5, 0, 0}, {0, 10, 0}, {0, 0, 20}, {-10, 0, 0}};
    CSmokeClusters kSmoke;
    kSmoke.SetParams(8, 100.0f, 0.0f, 30.0f);
    kSmoke.Update(0.0f, kPoints.data(), 4, 4, s_kSmokeCamera);
    EXPECT_EQ(kSmoke.GetOrder(), (std::vector<uint16_t>{2, 3, 1, 0}));
    const std::vector<Point3> kEqual(3, Point3(0, 0, 7));
    kSmoke.Update(1.0f, kEqual.data(), 3, 4, s_kSmokeCamera);
    EXPECT_EQ(kSmoke.GetOrder(), (std::vector<uint16_t>{2, 1, 0}));
}

// With an interval a new particle joins the nearest cluster at once and has
// no centre until the next update; a removed one takes the last's place.
TEST(SmokeClusters, NewParticlesJoinTheNearestClusterAndRemovalMovesTheLast)
{
    CSmokeClusters kSmoke;
    kSmoke.SetParams(8, 10.0f, 5.0f, 30.0f);
    std::vector<Point3> kPoints = {{0, 0, 0}, {1, 0, 0}, {100, 0, 0}, {101, 0, 0}, {99, 0, 0}};
    kSmoke.Update(0.0f, kPoints.data(), 4, 8, s_kSmokeCamera);
    const uint8_t ucFar = kSmoke.GetClusterIndex()[2];
    kSmoke.OnAdded(4, 1, kPoints.data());
    EXPECT_EQ(kSmoke.GetClusterIndex()[4], ucFar);
    EXPECT_EQ(kSmoke.GetCenters()[4].x, FLT_MAX);
    kSmoke.Update(0.1f, kPoints.data(), 5, 8, s_kSmokeCamera);
    EXPECT_EQ(kSmoke.GetCenters()[4], kSmoke.GetClusters()[ucFar].m_kCenter);
    kSmoke.OnRemoved(0, 4);
    EXPECT_EQ(kSmoke.GetClusterIndex()[0], ucFar);
    EXPECT_EQ(kSmoke.GetCenters()[0], kSmoke.GetClusters()[ucFar].m_kCenter);
}
}  // namespace
