/*
 * Checks half-space volumes against spheres, boxes, capsules, triangles and other half-spaces,
 * with either side moving. The solid is the side where normal . x >= constant, so a volume below
 * the floor y >= 0 meets it by rising. Worked cases fix the time, point and normals of a contact,
 * and a long random run then compares both the yes-or-no test and the find call with a gap
 * function sampled over time. Find and FindTriangle gather the output arguments in a FindResult,
 * whose other fields are read only after a hit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "engine/scene/NiTransform.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiHalfSpaceBV.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "tests/scene/TestSweepOracle.h"

namespace
{
class HalfSpaceBVTest : public testing::Test
{
protected:
    // Runs before each test, so Startup has to tolerate being called again in the same process.
    void SetUp() override { BoundingVolume::Startup(); }
};

// A plane kept as given, as a file stores it.
struct StoredHalfSpace : public HalfSpaceBV
{
    // Writes the plane directly, because SetPlane would scale the normal to unit length. This lets
    // a test hold a plane such as 4z >= 8 as it stands.
    StoredHalfSpace(const Point3& kNormal, float fConstant) { m_kPlane = Plane(kNormal, fConstant); }
};

// The half-space is the first operand, so m_kNA belongs to it and m_kNB to the other volume.
FindResult Find(float fT, const HalfSpaceBV& kA, const Point3& kVA, const BoundingVolume& kB, const Point3& kVB)
{
    FindResult r;
    r.m_bHit = BoundingVolume::FindIntersection(fT, kA, kVA, kB, kVB, r.m_fTime, r.m_kPoint, true, r.m_kNA, r.m_kNB);
    return r;
}

FindResult FindTriangle(float fT, const HalfSpaceBV& kA, const Point3& kVA, const Point3 akV[3], const Point3& kVT)
{
    FindResult r;
    r.m_bHit = FindHalfSpaceTriangle(fT, kA, kVA, akV[0], akV[1], akV[2], kVT, r.m_fTime, r.m_kPoint, true, r.m_kNA,
                                     r.m_kNB);
    return r;
}
} // namespace

// Clone and Copy both normalise the plane even though the source keeps it as stored. They differ
// on the centre: Clone takes it along, while Copy leaves the target's own.
TEST_F(HalfSpaceBVTest, SettingAPlaneNormalisesItAndCloneAndCopyUseThatRule)
{
    StoredHalfSpace kStored(Point3(0.0f, 0.0f, 4.0f), 8.0f);
    kStored.m_kCenter = Point3(1.0f, 2.0f, 3.0f);
    BoundingVolume* pkClone = kStored.Clone();
    const HalfSpaceBV& kClone = static_cast<const HalfSpaceBV&>(*pkClone);
    // Dividing by the normal's length of 4 turns 4z >= 8 into z >= 2.
    EXPECT_EQ(kClone.m_kPlane, Plane(Point3::UNIT_Z, 2.0f));
    EXPECT_EQ(kClone.m_kCenter, Point3(1.0f, 2.0f, 3.0f));
    // The solid is the same, but IsEqual goes by the stored numbers.
    EXPECT_FALSE(kClone.IsEqual(kStored));
    delete pkClone;

    HalfSpaceBV kCopy;
    kCopy.m_kCenter = Point3(-1.0f, 0.0f, 0.0f);
    kCopy.Copy(kStored);
    EXPECT_EQ(kCopy.m_kPlane, Plane(Point3::UNIT_Z, 2.0f));
    EXPECT_EQ(kCopy.m_kCenter, Point3(-1.0f, 0.0f, 0.0f));

    // A zero normal has no length to divide by, so the plane stays as given and the volume counts
    // as empty.
    kCopy.SetPlane(Plane(Point3::ZERO, 3.0f));
    EXPECT_EQ(kCopy.m_kPlane, Plane(Point3::ZERO, 3.0f));
    EXPECT_TRUE(kCopy.IsEmpty());
}

TEST_F(HalfSpaceBVTest, WorldDataTurnsThePlaneAndLeavesTheCentre)
{
    StoredHalfSpace kModel(Point3::UNIT_X, 2.0f);
    kModel.m_kCenter = Point3(5.0f, 5.0f, 5.0f);
    Transform kTransform;
    // The three points are the rows. The first column is therefore (0, 1, 0), which turns the x
    // axis into the y axis.
    kTransform.m_Rotate = Matrix3(Point3(0.0f, -1.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    kTransform.m_Translate = Point3(0.0f, 3.0f, 0.0f);
    kTransform.m_fScale = 2.0f;
    HalfSpaceBV kWorld;
    kWorld.m_kCenter = Point3(-7.0f, 0.0f, 0.0f);
    kWorld.UpdateWorldData(kModel, kTransform);
    // The model plane x = 2 becomes y = 3 + 2 * 2.
    EXPECT_EQ(kWorld.m_kPlane, Plane(Point3::UNIT_Y, 7.0f));
    EXPECT_EQ(kWorld.m_kCenter, Point3(-7.0f, 0.0f, 0.0f));
}

TEST_F(HalfSpaceBVTest, SphereExactlyItsRadiusAwayTouches)
{
    const StoredHalfSpace kFloor(Point3::UNIT_Y, 0.0f);
    // The top of the sphere is at -2 + 2 = 0, exactly on the plane, and touching counts as a hit.
    // The last check lowers the sphere by 0.001, which is already a miss.
    const SphereBV kSphere(Point3(1.0f, -2.0f, 0.0f), 2.0f);
    EXPECT_TRUE(BoundingVolume::Test(0.0f, kFloor, Point3::ZERO, kSphere, Point3::ZERO));
    const FindResult r = Find(0.0f, kFloor, Point3::ZERO, kSphere, Point3::ZERO);
    ASSERT_TRUE(r.m_bHit);
    EXPECT_EQ(r.m_fTime, 0.0f);
    EXPECT_EQ(r.m_kPoint, Point3(1.0f, 0.0f, 0.0f));
    // The half-space's normal is the negated plane normal and points out of the solid; the
    // sphere's points the opposite way.
    EXPECT_EQ(r.m_kNA, Point3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(r.m_kNB, Point3(0.0f, 1.0f, 0.0f));
    EXPECT_FALSE(BoundingVolume::Test(0.0f, kFloor, Point3::ZERO, SphereBV(Point3(1.0f, -2.001f, 0.0f), 2.0f),
                                      Point3::ZERO));
}

TEST_F(HalfSpaceBVTest, BoxSinkingFaceFirstMeetsAtTheCentreOfThatFace)
{
    const StoredHalfSpace kFloor(Point3::UNIT_Y, 0.0f);
    const float afExtent[3] = {1.0f, 0.5f, 2.0f};
    // The top face is at -4.5 + 0.5 = -4 and rises at 2 per unit, so it reaches y = 0 at time 2.
    // The centre is then at (5, -0.5, 1) and the middle of the top face at (5, 0, 1).
    const BoxBV kBox(Point3(3.0f, -4.5f, 1.0f), afExtent);
    const Point3 kVB(1.0f, 2.0f, 0.0f);
    const FindResult r = Find(5.0f, kFloor, Point3::ZERO, kBox, kVB);
    ASSERT_TRUE(r.m_bHit);
    EXPECT_FLOAT_EQ(r.m_fTime, 2.0f);
    EXPECT_EQ(r.m_kPoint, Point3(5.0f, 0.0f, 1.0f));
    EXPECT_EQ(r.m_kNA, Point3(0.0f, -1.0f, 0.0f));
    // From the box's start centre to the contact point.
    EXPECT_EQ(r.m_kNB, Point3(2.0f, 4.5f, 0.0f));
    // The end of the time range is included: 1.9 is too short, while exactly 2 is a hit.
    EXPECT_FALSE(BoundingVolume::Test(1.9f, kFloor, Point3::ZERO, kBox, kVB));
    EXPECT_TRUE(BoundingVolume::Test(2.0f, kFloor, Point3::ZERO, kBox, kVB));
}

TEST_F(HalfSpaceBVTest, OppositeHalfSpacesApartAndNotApproachingNeverMeet)
{
    const StoredHalfSpace kUp(Point3::UNIT_Y, 1.0f);            // y >= 1
    const StoredHalfSpace kDown(Point3(0.0f, -1.0f, 0.0f), 1.0f); // y <= -1
    // B moves down and away, so the gap of 2 widens. Its sideways speed of 5 has no effect, as the
    // planes are parallel.
    EXPECT_FALSE(BoundingVolume::Test(100.0f, kUp, Point3::ZERO, kDown, Point3(5.0f, -1.0f, 0.0f)));
    EXPECT_FALSE(Find(100.0f, kUp, Point3::ZERO, kDown, Point3(5.0f, -1.0f, 0.0f)).m_bHit);
    // Closing at 1 per unit over a gap of 2.
    const FindResult r = Find(3.0f, kUp, Point3(0.0f, -0.5f, 0.0f), kDown, Point3(0.0f, 0.5f, 0.0f));
    ASSERT_TRUE(r.m_bHit);
    // After 2 units A's plane has come down from 1 to 0 and B's has risen from -1 to 0.
    EXPECT_FLOAT_EQ(r.m_fTime, 2.0f);
    EXPECT_EQ(r.m_kPoint, Point3(0.0f, 0.0f, 0.0f));
    // With opposite planes the negated normal of one is the normal of the other, so this agrees
    // with the crossing case below.
    EXPECT_EQ(r.m_kNA, kDown.m_kPlane.m_kNormal);
    EXPECT_EQ(r.m_kNB, kUp.m_kPlane.m_kNormal);
}

TEST_F(HalfSpaceBVTest, CrossingHalfSpacesMeetOnBothPlanes)
{
    const StoredHalfSpace kA(Point3::UNIT_Y, 2.0f);
    const StoredHalfSpace kB(Point3(0.6f, 0.8f, 0.0f), -1.0f);
    const FindResult r = Find(1.0f, kA, Point3::ZERO, kB, Point3::ZERO);
    ASSERT_TRUE(r.m_bHit);
    EXPECT_EQ(r.m_fTime, 0.0f);
    EXPECT_NEAR(r.m_kPoint.Dot(kA.m_kPlane.m_kNormal), 2.0f, 1e-5f);
    EXPECT_NEAR(r.m_kPoint.Dot(kB.m_kPlane.m_kNormal), -1.0f, 1e-5f);
    EXPECT_EQ(r.m_kNA, -kA.m_kPlane.m_kNormal);
    EXPECT_EQ(r.m_kNB, -kB.m_kPlane.m_kNormal);
}

TEST_F(HalfSpaceBVTest, HalfSpacesFacingTheSameWayMeetAtTheFirstPlanesPoint)
{
    // z >= 3 lies wholly inside z >= -4, so they overlap from the start. The reported point is A's
    // normal times its constant.
    const StoredHalfSpace kA(Point3::UNIT_Z, 3.0f);
    const StoredHalfSpace kB(Point3::UNIT_Z, -4.0f);
    const FindResult r = Find(1.0f, kA, Point3::ZERO, kB, Point3::ZERO);
    ASSERT_TRUE(r.m_bHit);
    EXPECT_EQ(r.m_fTime, 0.0f);
    EXPECT_EQ(r.m_kPoint, Point3(0.0f, 0.0f, 3.0f));
    EXPECT_EQ(r.m_kNA, -Point3::UNIT_Z);
    EXPECT_EQ(r.m_kNB, -Point3::UNIT_Z);
}

TEST_F(HalfSpaceBVTest, TriangleWithACornerInsideMeetsAtTheFirstSuchCorner)
{
    const StoredHalfSpace kFloor(Point3::UNIT_Y, 0.0f);
    // The corners have heights -1, 0.5 and 3. Corner 1 is the first one inside in argument order;
    // corner 2 lies deeper but comes later.
    const Point3 akV[3] = {Point3(0.0f, -1.0f, 0.0f), Point3(1.0f, 0.5f, 0.0f), Point3(2.0f, 3.0f, 0.0f)};
    const FindResult r = FindTriangle(1.0f, kFloor, Point3::ZERO, akV, Point3::ZERO);
    ASSERT_TRUE(r.m_bHit);
    EXPECT_EQ(r.m_fTime, 0.0f);
    EXPECT_EQ(r.m_kPoint, akV[1]);
    EXPECT_EQ(r.m_kNA, -Point3::UNIT_Y);
    EXPECT_EQ(r.m_kNB, Point3::UNIT_Y);

    // All below: the highest corner leads, the earlier of two equal ones.
    const Point3 akLow[3] = {Point3(0.0f, -3.0f, 0.0f), Point3(1.0f, -1.0f, 0.0f), Point3(2.0f, -1.0f, 5.0f)};
    // The floor sinks at 1 per unit towards heights of -3, -1 and -1, so it reaches corners 1 and
    // 2 together at time 1.
    const FindResult rLow = FindTriangle(2.0f, kFloor, Point3(0.0f, -1.0f, 0.0f), akLow, Point3::ZERO);
    ASSERT_TRUE(rLow.m_bHit);
    EXPECT_EQ(rLow.m_fTime, 1.0f);
    EXPECT_EQ(rLow.m_kPoint, akLow[1]);
    EXPECT_FALSE(FindTriangle(0.99f, kFloor, Point3(0.0f, -1.0f, 0.0f), akLow, Point3::ZERO).m_bHit);
}

TEST_F(HalfSpaceBVTest, ZeroNormalMeetsNothing)
{
    // Taken literally, 0 >= -5 would hold at every point and the solid would fill all space. The
    // negative constant shows that a zero normal is treated as empty whatever the inequality says.
    const StoredHalfSpace kEmpty(Point3::ZERO, -5.0f);
    const StoredHalfSpace kFloor(Point3::UNIT_Y, 0.0f);
    const SphereBV kSphere(Point3::ZERO, 10.0f);
    const BoxBV kBox;
    const CapsuleBV kCapsule;
    const BoundingVolume* apkOther[] = {&kSphere, &kBox, &kCapsule, &kFloor};
    for (const BoundingVolume* pkOther : apkOther)
    {
        SCOPED_TRACE(pkOther->GetType());
        EXPECT_FALSE(BoundingVolume::Test(1.0f, kEmpty, Point3::ZERO, *pkOther, Point3::UNIT_X));
        EXPECT_FALSE(Find(1.0f, kEmpty, Point3::ZERO, *pkOther, Point3::UNIT_X).m_bHit);
    }
    // The empty solid also has to miss as the second operand.
    EXPECT_FALSE(BoundingVolume::Test(1.0f, kFloor, Point3::ZERO, kEmpty, Point3::ZERO));
    const Point3 akV[3] = {Point3::ZERO, Point3::UNIT_X, Point3::UNIT_Z};
    EXPECT_FALSE(TestHalfSpaceTriangle(1.0f, kEmpty, Point3::ZERO, akV[0], akV[1], akV[2], Point3::UNIT_Y));
    EXPECT_FALSE(FindTriangle(1.0f, kEmpty, Point3::ZERO, akV, Point3::UNIT_Y).m_bHit);
}

TEST_F(HalfSpaceBVTest, CapsuleCrossingThePlaneMeetsWhereItsSegmentCrosses)
{
    const StoredHalfSpace kFloor(Point3::UNIT_Y, 0.0f);
    // Segment from (0, -1, 0) to (0, 3, 0).
    const CapsuleBV kCapsule(0.5f, 2.5f, Point3(0.0f, 1.0f, 0.0f), Point3::UNIT_Y);
    // The extent of 2.5 includes the round cap, so the segment reaches 2.5 - 0.5 = 2 either way
    // from y = 1. The contact is where it passes y = 0, not its deepest end at y = 3.
    const FindResult r = Find(1.0f, kFloor, Point3::ZERO, kCapsule, Point3::ZERO);
    ASSERT_TRUE(r.m_bHit);
    EXPECT_EQ(r.m_fTime, 0.0f);
    EXPECT_EQ(r.m_kPoint, Point3::ZERO);
}

// Random moving pairs: the gap between the solid's plane (moving with A) and
// the deepest point of B, measured from B's corners or segment ends, sampled
// over [0, t].
TEST_F(HalfSpaceBVTest, RandomMovingPairsAgreeWithSampledDistance)
{
    // The fixed seed repeats the same cases on every run of a build, so the case number in a
    // failure's trace is enough to find it again.
    std::mt19937 kRandom(5140);
    std::uniform_real_distribution<float> kPos(-5.0f, 5.0f), kSize(0.2f, 2.0f), kTime(0.0f, 2.0f);
    auto Pos = [&] { return kPos(kRandom); };
    auto RandomUnit = [&]() {
        // Vectors shorter than 0.5 are drawn again, so that Unitize does not have to work on one
        // too short to give a reliable direction.
        Point3 kN;
        do
            kN = DrawPoint3(Pos);
        while (kN.Length() < 0.5f);
        kN.Unitize();
        return kN;
    };
    // Gaps this close to zero are left undecided, because float rounding may tip them either way.
    const double dBand = 2e-3;
    CrossBuildHash kHash;
    int aiMet[5] = {}, aiMissed[5] = {};
    for (int iCase = 0; iCase < 5000; iCase++)
    {
        SCOPED_TRACE(iCase);
        // Cycles through sphere, box, capsule, triangle and half-space, which gives each kind 1000
        // cases.
        const int iKind = iCase % 5;
        const Point3 kNormalA = RandomUnit();
        const float fConstantA = kPos(kRandom);
        const StoredHalfSpace kA(kNormalA, fConstantA);
        // Every seventh case leaves A at rest. As 7 and 5 share no factor, this falls on each kind
        // in turn.
        const Point3 kVA = iCase % 7 == 0 ? Point3::ZERO : DrawPoint3(Pos);
        const Point3 kVB = DrawPoint3(Pos);
        const float fT = kTime(kRandom);
        const D3 n = ToD3(kA.m_kPlane.m_kNormal);
        const double k = kA.m_kPlane.m_fConstant;
        // The plane's constant at time s. Moving a plane by a vector changes its constant by the
        // normal's dot product with that vector.
        auto PlaneAt = [&](double s) { return k + s * Dot(n, ToD3(kVA)); };
        // Below the plane by how much, for a point of B at time s.
        auto Below = [&](const Point3& kP, double s) { return PlaneAt(s) - Dot(n, ToD3(kP) + ToD3(kVB) * s); };

        // Every shape is drawn in every case although only one is tested, so the random sequence
        // does not depend on the kind.
        const Point3 kCenter = DrawPoint3(Pos);
        const float fRadius = kSize(kRandom);
        SphereBV kSphere(kCenter, fRadius);
        // Braced initialisers are evaluated in order.
        const float afExtent[3] = {kSize(kRandom), kSize(kRandom), kSize(kRandom)};
        BoxBV kBox(kSphere.m_kCenter, afExtent);
        const Point3 kU = RandomUnit();
        // kU and the unit cross product are perpendicular, so the plain cross product that follows
        // already has length 1 and the axes form an orthonormal frame.
        kBox.m_akAxis[0] = kU;
        kBox.m_akAxis[1] = Point3::UnitCross(kU, RandomUnit());
        kBox.m_akAxis[2] = kU.Cross(kBox.m_akAxis[1]);
        const float fCapsuleRadius = kSize(kRandom) * 0.5f;
        const float fCapsuleExtent = kSize(kRandom) * 2.0f;
        const Point3 kCapsuleAxis = RandomUnit();
        CapsuleBV kCapsule(fCapsuleRadius, fCapsuleExtent, kSphere.m_kCenter, kCapsuleAxis);
        Point3 akV[3];
        for (Point3& kV : akV)
            kV = kSphere.m_kCenter + DrawPoint3(Pos) * 0.3f;
        // Odd cases get the exact opposite normal. Two random directions would hardly come out
        // opposite, and only opposite half-spaces can miss each other.
        const Point3 kNormalB = iCase % 2 ? -kA.m_kPlane.m_kNormal : RandomUnit();
        const float fConstantB = kPos(kRandom);
        StoredHalfSpace kB(kNormalB, fConstantB);
        for (const Point3& kP : {kNormalA, kVA, kVB, kCenter, kBox.m_akAxis[0], kBox.m_akAxis[1], kBox.m_akAxis[2],
                                 kCapsuleAxis, akV[0], akV[1], akV[2], kNormalB})
            kHash.Scene(kP);
        for (const float f : {fConstantA, fT, fRadius, afExtent[0], afExtent[1], afExtent[2], fCapsuleRadius,
                              fCapsuleExtent, fConstantB})
            kHash.Scene(f);

        // Gives how far B falls short of A's plane at time s: positive while apart, zero or less
        // once they meet. The lambdas capture locals by reference, so it is valid only within this
        // pass of the loop.
        std::function<double(double)> fnGap;
        const BoundingVolume* pkB = nullptr;
        switch (iKind)
        {
        case 0:
            pkB = &kSphere;
            fnGap = [&](double s) { return Below(kSphere.m_kCenter, s) - kSphere.m_fRadius; };
            break;
        case 1:
            pkB = &kBox;
            // The corner nearest the solid decides. Bit i of c picks the sign along axis i, so c =
            // 5, binary 101, gives plus, minus, plus.
            fnGap = [&](double s) {
                double dGap = INFINITY;
                for (int c = 0; c < 8; c++)
                {
                    Point3 kCorner = kBox.m_kCenter;
                    for (int i = 0; i < 3; i++)
                        kCorner += kBox.m_akAxis[i] * (c >> i & 1 ? afExtent[i] : -afExtent[i]);
                    dGap = std::fmin(dGap, Below(kCorner, s));
                }
                return dGap;
            };
            break;
        case 2:
            pkB = &kCapsule;
            // Height changes linearly along the segment, so its extreme is at one of the two ends.
            // Subtracting the radius accounts for the rounding.
            fnGap = [&](double s) {
                const Segment& kSeg = kCapsule.GetSegment();
                return std::fmin(Below(kSeg.m_kOrigin, s), Below(kSeg.PointAt(1.0f), s)) - kCapsule.GetRadius();
            };
            break;
        case 3:
            fnGap = [&](double s) {
                double dGap = INFINITY;
                for (const Point3& kV : akV)
                    dGap = std::fmin(dGap, PlaneAt(s) - Dot(n, ToD3(kV) + ToD3(kVB) * s));
                return dGap;
            };
            break;
        default:
            pkB = &kB;
            fnGap = [&](double s) {
                const D3 m = ToD3(kB.m_kPlane.m_kNormal);
                // Half-spaces without opposite normals overlap at any time, so a constant negative
                // gap stands for contact throughout.
                if (Dot(n, m) > -0.999999)
                    return -1.0;
                // Opposite: the solids are n.x >= k(s) and n.x <= -l(s).
                const double dTopOfB = -(kB.m_kPlane.m_fConstant + s * Dot(m, ToD3(kVB)));
                // With both constants 1 and no motion, B's top is at -1 and the gap is 1 - (-1) =
                // 2.
                return PlaneAt(s) - dTopOfB;
            };
            break;
        }
        const SweepOracle kOracle(fnGap, fT, dBand);

        bool bTest;
        FindResult r;
        if (iKind == 3)
        {
            bTest = TestHalfSpaceTriangle(fT, kA, kVA, akV[0], akV[1], akV[2], kVB);
            r = FindTriangle(fT, kA, kVA, akV, kVB);
        }
        else
        {
            bTest = BoundingVolume::Test(fT, kA, kVA, *pkB, kVB);
            r = Find(fT, kA, kVA, *pkB, kVB);
        }
        kHash.Result(bTest);
        kHash.Result(r.m_bHit);
        if (r.m_bHit)
            kHash.Result(r.m_fTime);
        // Close calls skip the verdict, but their results still enter the hash and the counts, and
        // a hit still goes through the checks below.
        if (kOracle.Decided(dBand))
        {
            EXPECT_EQ(bTest, kOracle.Meets()) << iKind;
            EXPECT_EQ(r.m_bHit, kOracle.Meets()) << iKind;
        }
        (r.m_bHit ? aiMet : aiMissed)[iKind]++;
        if (!r.m_bHit)
            continue;
        EXPECT_GE(r.m_fTime, 0.0f);
        EXPECT_LE(r.m_fTime, fT + 1e-6f);
        // A contact may be reported before the oracle's first deep time but, apart from rounding,
        // not after it.
        EXPECT_LE(r.m_fTime, kOracle.m_dFirstDeep + 1e-4) << iKind;
        // The point and normals of two half-spaces depend on how their planes lie, which the
        // separate tests above cover.
        if (iKind == 4)
            continue;
        // Starting apart, the contact is the moment the gap closes, at a
        // point on the moving plane.
        if (fnGap(0.0) > dBand)
        {
            // Pairs already in contact at time 0 are left out here, because their gap may be well
            // below zero at the reported time.
            EXPECT_NEAR(fnGap(r.m_fTime), 0.0, dBand) << iKind;
            EXPECT_NEAR(Dot(n, ToD3(r.m_kPoint)), PlaneAt(r.m_fTime), 5e-3) << iKind;
        }
        EXPECT_EQ(r.m_kNA, -kA.m_kPlane.m_kNormal);
        // A box reports the vector from its start centre to the contact point, which in general is
        // not the plane normal.
        if (iKind != 1)
        {
            EXPECT_EQ(r.m_kNB, kA.m_kPlane.m_kNormal) << iKind;
        }
    }
    for (int iKind = 0; iKind < 5; iKind++)
    {
        // Makes sure that the random cases really produced both outcomes, since agreement on hits
        // alone would prove little. Half-spaces are excused from the miss count, because pairs
        // without opposite normals meet every time.
        EXPECT_GT(aiMet[iKind], 50) << iKind;
        if (iKind != 4)
        {
            EXPECT_GT(aiMissed[iKind], 50) << iKind;
        }
    }
    kHash.Write();
}
