/*
 * Pins how a capsule derives its core segment from centre, axis, extent and radius. The half
 * length is the extent less the radius, so the segment joins the centres of the two caps. Setting,
 * transforming, copying and cloning must each leave a segment that matches, and equality is judged
 * on segment and radius, not on the axis.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiTransform.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiSphereBV.h"

TEST(CapsuleBV, SegmentRunsBetweenTheCapCentres)
{
    CapsuleBV kCapsule(1.0f, 3.0f, Point3::ZERO, Point3::UNIT_Z);
    EXPECT_EQ(kCapsule.GetSegment().m_kOrigin, Point3(0.0f, 0.0f, -2.0f));
    EXPECT_EQ(kCapsule.GetSegment().PointAt(1.0f), Point3(0.0f, 0.0f, 2.0f));
    // Extent below the radius turns the direction round.
    kCapsule.Set(2.0f, 1.0f, Point3(1.0f, 0.0f, 0.0f), Point3::UNIT_X);
    // Extent 1 less radius 2 gives a half length of -1, so the origin lands at x = 2 and the
    // direction is -2.
    EXPECT_EQ(kCapsule.GetSegment().m_kOrigin, Point3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(kCapsule.GetSegment().m_kDirection, Point3(-2.0f, 0.0f, 0.0f));

    const CapsuleBV kDefault;
    EXPECT_EQ(kDefault.GetSegment().m_kDirection, Point3::ZERO);
    EXPECT_EQ(kDefault.GetRadius(), 1.0f);
    EXPECT_EQ(kDefault.GetAxis(), Point3::UNIT_X);
}

TEST(CapsuleBV, WorldDataScalesExtentAndRadiusButNotTheAxis)
{
    const CapsuleBV kModel(0.5f, 2.0f, Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    Transform kTransform;
    // A quarter turn about z that takes +x to +y: the centre (1, 0, 0) turns to (0, 1, 0), doubles
    // to (0, 2, 0) and then moves by 5 in z.
    kTransform.m_Rotate = Matrix3(Point3(0.0f, -1.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    kTransform.m_Translate = Point3(0.0f, 0.0f, 5.0f);
    kTransform.m_fScale = 2.0f;
    CapsuleBV kWorld;
    kWorld.UpdateWorldData(kModel, kTransform);
    EXPECT_EQ(kWorld.GetCenter(), Point3(0.0f, 2.0f, 5.0f));
    EXPECT_EQ(kWorld.GetAxis(), Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(kWorld.GetExtent(), 4.0f);
    EXPECT_EQ(kWorld.GetRadius(), 1.0f);
    // The segment follows: half length 2 (extent - radius) times 2.
    EXPECT_EQ(kWorld.GetSegment().m_kOrigin, Point3(0.0f, 2.0f, 2.0f));
    // World extent 4 less radius 1 is a half length of 3, so the core runs from z = 2 to z = 8.
    EXPECT_EQ(kWorld.GetSegment().m_kDirection, Point3(0.0f, 0.0f, 6.0f));
}

TEST(CapsuleBV, EqualityComparesDerivedSegmentsAndRadii)
{
    // Extent equal to the radius: a sphere, whatever the axis.
    const CapsuleBV kA(1.0f, 1.0f, Point3(1.0f, 2.0f, 3.0f), Point3::UNIT_X);
    const CapsuleBV kB(1.0f, 1.0f, Point3(1.0f, 2.0f, 3.0f), Point3(0.0f, 0.6f, 0.8f));
    EXPECT_TRUE(kA.IsEqual(kB));
    EXPECT_FALSE(kA.IsEqual(CapsuleBV(1.5f, 1.5f, Point3(1.0f, 2.0f, 3.0f), Point3::UNIT_X)));
    EXPECT_FALSE(kA.IsEqual(CapsuleBV(1.0f, 2.0f, Point3(1.0f, 2.0f, 3.0f), Point3::UNIT_X)));
    // Another kind of volume is unequal even when it fills the same space.
    EXPECT_FALSE(kA.IsEqual(SphereBV(Point3(1.0f, 2.0f, 3.0f), 1.0f)));

    CapsuleBV kCopy;
    kCopy.Copy(CapsuleBV(0.25f, 3.0f, Point3(0.0f, 1.0f, 0.0f), Point3::UNIT_Y));
    EXPECT_EQ(kCopy.GetSegment().m_kOrigin, Point3(0.0f, -1.75f, 0.0f));
    // The clone belongs to the caller, who deletes it through the base class.
    BoundingVolume* pkClone = kCopy.Clone();
    EXPECT_TRUE(pkClone->IsEqual(kCopy));
    delete pkClone;
}
