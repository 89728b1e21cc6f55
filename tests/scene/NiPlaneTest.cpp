// The clip-plane arithmetic: the affine inverse, a plane through a matrix
// and its normalisation, in binary32.
#include <gtest/gtest.h>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPlane.h"

TEST(NiPlaneTransform, ThePlaneOfARotatedAndMovedFrame)
{
    // R turns x onto y; t = (10, 20, 30). The local plane x = 5 becomes
    // y = 25 in the world: (0, 1, 0, -25).
    Matrix3 kR(Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 1));
    PlaneMatrix kInverse;
    ASSERT_TRUE(PlaneInvertAffine(kR, Point3(10, 20, 30), kInverse));
    const float afLocal[4] = {1, 0, 0, -5};
    float afWorld[4];
    PlaneTransform(afLocal, kInverse, afWorld);
    EXPECT_EQ(afWorld[0], 0.0f);
    EXPECT_EQ(afWorld[1], 1.0f);
    EXPECT_EQ(afWorld[2], 0.0f);
    EXPECT_EQ(afWorld[3], -25.0f);
    // Normalising divides by the normal's length: (3, 4, 0, 10) / 5.
    const float afLong[4] = {3, 4, 0, 10};
    float afUnit[4];
    PlaneNormalize(afLong, afUnit);
    EXPECT_EQ(afUnit[0], 0.6f);
    EXPECT_EQ(afUnit[1], 0.8f);
    EXPECT_EQ(afUnit[3], 2.0f);
    const float afNone[4] = {0, 0, 0, 7};
    PlaneNormalize(afNone, afUnit);
    EXPECT_EQ(afUnit[3], 0.0f);
    // A singular rotation has no inverse.
    Matrix3 kFlat(Point3(1, 0, 0), Point3(1, 0, 0), Point3(0, 0, 1));
    EXPECT_FALSE(PlaneInvertAffine(kFlat, Point3(0, 0, 0), kInverse));
}
