/*
 * Checks a volume made of other volumes: collision queries go to the members in order, and the
 * first one that meets the other volume leaves its position in the union's hit index. Most scenes
 * are laid out so that an early member misses and a later one touches, which makes the index tell
 * which member answered. The remaining checks cover saving, cloning, copying and world updates,
 * where members must keep their kinds and slots.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiTransform.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiHalfSpaceBV.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "engine/scene/collision/NiUnionBV.h"
#include "tests/scene/TestVolumeStream.h"

namespace
{
class UnionBVTest : public testing::Test
{
protected:
    // Runs before each test, ahead of the static queries and the function lookups by volume kind
    // that the tests use.
    void SetUp() override { BoundingVolume::Startup(); }
};

// Both spheres have radius 1. The result is a raw pointer that the caller must hand to an owner,
// either a VolumePtr or another union.
UnionBV* TwoSpheres(const Point3& kFirst, const Point3& kSecond)
{
    UnionBV* pkUnion = new UnionBV;
    pkUnion->AddMember(new SphereBV(kFirst, 1.0f));
    pkUnion->AddMember(new SphereBV(kSecond, 1.0f));
    return pkUnion;
}
} // namespace

TEST_F(UnionBVTest, EmptyUnionMeetsNothingAndSavesNoMembers)
{
    UnionBV kEmpty;
    SphereBV kSphere;
    EXPECT_FALSE(BoundingVolume::Test(1.0f, kEmpty, Point3::ZERO, kSphere, Point3::ZERO));
    // The same pair with the union second, since a query may receive it on either side.
    EXPECT_FALSE(BoundingVolume::Test(1.0f, kSphere, Point3::ZERO, kEmpty, Point3::ZERO));
    RecordBytes kExpected;
    kExpected.I32(4).I32(0);
    EXPECT_EQ(SaveVolume(kEmpty), kExpected.m_kBytes);
    EXPECT_TRUE(kEmpty.IsEqual(UnionBV()));
}

TEST_F(UnionBVTest, FirstMemberThatMeetsSetsTheHitIndex)
{
    VolumePtr spUnion(TwoSpheres(Point3(-10.0f, 0.0f, 0.0f), Point3(1.5f, 0.0f, 0.0f)));
    SphereBV kSphere;
    EXPECT_TRUE(BoundingVolume::Test(0.0f, *spUnion, Point3::ZERO, kSphere, Point3::ZERO));
    EXPECT_EQ(spUnion->GetHitIndex(), 1);
    // Members move with the union's velocity: the first member reaches the
    // sphere only when the union moves.
    EXPECT_TRUE(BoundingVolume::Test(1.0f, kSphere, Point3::ZERO, *spUnion, Point3(9.0f, 0.0f, 0.0f)));
    EXPECT_EQ(spUnion->GetHitIndex(), 0);

    float fTime;
    Point3 kPoint, kNSphere, kNUnion;
    ASSERT_TRUE(BoundingVolume::FindIntersection(0.0f, kSphere, Point3::ZERO, *spUnion, Point3::ZERO, fTime, kPoint,
                                                 true, kNSphere, kNUnion));
    // The previous query left 0 here, so the find must set the index itself.
    EXPECT_EQ(spUnion->GetHitIndex(), 1);
    // The sphere is the first volume passed, so its normal points along +x to the member at x =
    // 1.5, and the union's normal is the opposite.
    EXPECT_EQ(kNSphere, Point3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(kNUnion, Point3(-1.0f, 0.0f, 0.0f));
}

TEST_F(UnionBVTest, UnionPairsAreTriedInOrderAndBothIndicesSet)
{
    // Only the second members touch, so (0,0), (0,1) and (1,0) fail first.
    VolumePtr spA(TwoSpheres(Point3(-50.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 0.0f)));
    // The second members are 1.5 apart with radii adding up to 2. The other pairs are at least 50
    // apart.
    VolumePtr spB(TwoSpheres(Point3(50.0f, 0.0f, 0.0f), Point3(1.5f, 0.0f, 0.0f)));
    EXPECT_TRUE(BoundingVolume::Test(0.0f, *spA, Point3::ZERO, *spB, Point3::ZERO));
    EXPECT_EQ(spA->GetHitIndex(), 1);
    EXPECT_EQ(spB->GetHitIndex(), 1);

    float fTime;
    Point3 kPoint, kNA, kNB;
    ASSERT_TRUE(BoundingVolume::FindIntersection(0.0f, *spA, Point3::ZERO, *spB, Point3::ZERO, fTime, kPoint, true,
                                                 kNA, kNB));
    // A's normal points from A's member towards B's.
    EXPECT_EQ(kNA, Point3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(kNB, Point3(-1.0f, 0.0f, 0.0f));
}

TEST_F(UnionBVTest, NestedUnionAnswersAndKeepsItsOwnHitIndex)
{
    // The raw pointer is kept to read the inner hit index after the outer union has taken the
    // member.
    UnionBV* pkInner = TwoSpheres(Point3(0.0f, 20.0f, 0.0f), Point3(0.0f, 0.0f, 0.0f));
    UnionBV kOuter;
    kOuter.AddMember(new SphereBV(Point3(5.0f, 20.0f, 0.0f), 1.0f));
    kOuter.AddMember(pkInner);
    // The solid y <= -0.5, which only the inner union's second sphere reaches.
    HalfSpaceBV kWall;
    kWall.m_kPlane = Plane(Point3(0.0f, -1.0f, 0.0f), 0.5f);
    // The inner second sphere reaches down to y = -1, half a unit into the wall, while the spheres
    // at y = 20 stop at 19. The outer index names the inner union and the inner index names the
    // sphere in it.
    EXPECT_TRUE(BoundingVolume::Test(0.0f, kWall, Point3::ZERO, kOuter, Point3::ZERO));
    EXPECT_EQ(kOuter.GetHitIndex(), 1);
    EXPECT_EQ(pkInner->GetHitIndex(), 1);
}

TEST_F(UnionBVTest, TriangleRoutinesRunPerMemberKind)
{
    UnionBV kUnion;
    kUnion.AddMember(new SphereBV(Point3(0.0f, 5.0f, 0.0f), 1.0f));
    kUnion.AddMember(new SphereBV(Point3(0.0f, 0.5f, 0.0f), 1.0f));
    // The triangle lies in the plane y = 0. The first sphere ends at y = 4 above it; the second
    // spans y = -0.5 to 1.5 and cuts through it.
    const Point3 kV0(-1.0f, 0.0f, -1.0f), kV1(1.0f, 0.0f, -1.0f), kV2(0.0f, 0.0f, 1.0f);
    BoundingVolume::TriTestFunction pfnTest = BoundingVolume::GetTriTestFunction(BoundingVolume::UNION_BV);
    ASSERT_NE(pfnTest, nullptr);
    EXPECT_TRUE(pfnTest(0.0f, kUnion, Point3::ZERO, kV0, kV1, kV2, Point3::ZERO));
    EXPECT_EQ(kUnion.GetHitIndex(), 1);
    BoundingVolume::TriFindFunction pfnFind = BoundingVolume::GetTriFindFunction(BoundingVolume::UNION_BV);
    float fTime;
    Point3 kPoint, kNU, kNT;
    ASSERT_TRUE(pfnFind(0.0f, kUnion, Point3::ZERO, kV0, kV1, kV2, Point3::ZERO, fTime, kPoint, true, kNU, kNT));
    // The overlap exists before anything moves, so the hit time is the start.
    EXPECT_EQ(fTime, 0.0f);
    EXPECT_EQ(kUnion.GetHitIndex(), 1);
}

TEST_F(UnionBVTest, CloneCreateAndCopyKeepKindsInTheirSlots)
{
    UnionBV kUnion;
    kUnion.AddMember(new SphereBV(Point3(1.0f, 0.0f, 0.0f), 2.0f));
    const float afExtent[3] = {1.0f, 2.0f, 3.0f};
    kUnion.AddMember(new BoxBV(Point3(0.0f, 1.0f, 0.0f), afExtent));
    kUnion.AddMember(new CapsuleBV(0.5f, 2.0f, Point3::ZERO, Point3::UNIT_Y));

    VolumePtr spClone(kUnion.Clone());
    EXPECT_TRUE(spClone->IsEqual(kUnion));
    const UnionBV& kClone = static_cast<const UnionBV&>(*spClone);
    ASSERT_EQ(kClone.GetMemberCount(), 3u);
    for (uint32_t i = 0; i < 3; i++)
    {
        // A clone owns separate members; sharing them would let a change to one union reach the
        // other.
        EXPECT_NE(kClone.GetMember(i), kUnion.GetMember(i));
        EXPECT_TRUE(kClone.GetMember(i)->IsEqual(*kUnion.GetMember(i)));
    }

    // Create keeps the number and kinds of the members but not their values: each slot holds a
    // default volume.
    VolumePtr spCreated(kUnion.Create());
    const UnionBV& kCreated = static_cast<const UnionBV&>(*spCreated);
    ASSERT_EQ(kCreated.GetMemberCount(), 3u);
    EXPECT_TRUE(kCreated.GetMember(0)->IsEqual(SphereBV()));
    EXPECT_TRUE(kCreated.GetMember(1)->IsEqual(BoxBV()));
    EXPECT_TRUE(kCreated.GetMember(2)->IsEqual(CapsuleBV()));
    EXPECT_FALSE(kCreated.IsEqual(kUnion));

    UnionBV kCopy;
    // Starting with a half-space proves that Copy replaces the old members. Appending would leave
    // four, with the wrong kind in slot 0.
    kCopy.AddMember(new HalfSpaceBV);
    kCopy.Copy(kUnion);
    EXPECT_TRUE(kCopy.IsEqual(kUnion));

    // Member-wise world data.
    Transform kShift;
    kShift.m_Translate = Point3(0.0f, 0.0f, 10.0f);
    // Reads the members of kUnion, moves them by the transform and writes the results into the
    // same slots of kCopy. The casts below depend on slot 0 being a sphere and slot 2 a capsule.
    kCopy.UpdateWorldData(kUnion, kShift);
    EXPECT_EQ(static_cast<const SphereBV*>(kCopy.GetMember(0))->m_kCenter, Point3(1.0f, 0.0f, 10.0f));
    EXPECT_EQ(static_cast<const CapsuleBV*>(kCopy.GetMember(2))->GetCenter(), Point3(0.0f, 0.0f, 10.0f));
}
