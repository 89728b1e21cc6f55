/*
 * Checks the swept capsule tests and finds against spheres, other capsules and triangles. Cases
 * with results worked by hand come first; three random tests then compare both calls with an
 * oracle, which searches a double-precision gap function, the distance between the parties' cores
 * less their radii, for the first contact. The first number in a call is the step, and velocities
 * are per unit of it. A Test answers yes or no, while a Find also writes the time, the point and
 * both normals. The random cases draw from one seeded generator per test, so the order of the
 * draws decides which cases are run.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiCapsuleBVIntersect.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "tests/scene/TestSweepOracle.h"

namespace
{
// The tolerance holds for each coordinate by itself, so two points may be about 1.73 fTol apart
// and still pass.
void ExpectNear(const Point3& kA, const Point3& kB, float fTol)
{
    EXPECT_NEAR(kA.x, kB.x, fTol);
    EXPECT_NEAR(kA.y, kB.y, fTol);
    EXPECT_NEAR(kA.z, kB.z, fTol);
}

// Core segment from (-1, 0, 0) to (1, 0, 0), radius 0.5.
const CapsuleBV s_kAlongX(0.5f, 1.5f, Point3::ZERO, Point3::UNIT_X);
// The corners lie in the plane y = 0 and their order gives a normal along +y: (2, 0, 4) x (4, 0,
// 0) = (0, 16, 0). Tests that expect (0, 1, 0) as the triangle's normal depend on that order. The
// floor spans x from -1.25 to 1.25 at z = -0.5, and from -1 to 1 at z = 0.
const Point3 s_akFloor[3] = {Point3(-2.0f, 0.0f, -2.0f), Point3(0.0f, 0.0f, 2.0f), Point3(2.0f, 0.0f, -2.0f)};
} // namespace

TEST(CapsuleIntersection, TestCases)
{
    // Touching exactly at rest: 0.5 + 0.5 from the segment.
    EXPECT_TRUE(TestCapsuleSphere(1.0f, s_kAlongX, Point3::ZERO, SphereBV(Point3(0.5f, 1.0f, 0.0f), 0.5f),
                                  Point3::ZERO));
    // One thousandth beyond the radius sum of 1 must already miss, so the distance check may not
    // carry slack of that size.
    EXPECT_FALSE(TestCapsuleSphere(1.0f, s_kAlongX, Point3::ZERO, SphereBV(Point3(0.5f, 1.001f, 0.0f), 0.5f),
                                   Point3::ZERO));
    // Through the segment within the step, apart at both ends.
    EXPECT_TRUE(TestCapsuleSphere(1.0f, s_kAlongX, Point3::ZERO, SphereBV(Point3(0.0f, 5.0f, 0.0f), 0.5f),
                                  Point3(0.0f, -10.0f, 0.0f)));
    // B's core runs along y at z = 5, so its distance from A's core is 5 - 10 s until they cross,
    // and it reaches the radius sum of 1 at s = 0.4. Steps of 0.39 (distance 1.1) and 0.41
    // (distance 0.9) bracket that time. The full step ends at z = -5, out of touch again, so
    // looking at the two ends alone would miss the contact.
    const CapsuleBV kB(0.5f, 1.5f, Point3(0.0f, 0.0f, 5.0f), Point3::UNIT_Y);
    EXPECT_TRUE(TestCapsuleCapsule(1.0f, s_kAlongX, Point3::ZERO, kB, Point3(0.0f, 0.0f, -10.0f)));
    EXPECT_FALSE(TestCapsuleCapsule(0.39f, s_kAlongX, Point3::ZERO, kB, Point3(0.0f, 0.0f, -10.0f)));
    EXPECT_TRUE(TestCapsuleCapsule(0.41f, s_kAlongX, Point3::ZERO, kB, Point3(0.0f, 0.0f, -10.0f)));
    // Above the floor, moving away with any step: rejected by its plane.
    const CapsuleBV kUp(0.5f, 1.5f, Point3(0.0f, 2.0f, 0.0f), Point3::UNIT_X);
    // The capsule's lowest line is at y = 1.5 and rises, so the plane rules out contact even for a
    // step of a million. The full test must then agree for the same motion.
    EXPECT_TRUE(CapsuleMissesTrianglePlane(1e6f, kUp, Point3(0.0f, 1.0f, 0.0f), s_akFloor[0], s_akFloor[1],
                                           s_akFloor[2]));
    EXPECT_FALSE(TestCapsuleTriangle(1e6f, kUp, Point3(0.0f, 1.0f, 0.0f), s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                     Point3::ZERO));
    // Falling at 2 per unit, the lowest line at y = 1.5 reaches the floor at 0.75. A step of 1
    // meets it, and a step of 0.7 stops 0.1 above it.
    EXPECT_TRUE(TestCapsuleTriangle(1.0f, kUp, Point3(0.0f, -2.0f, 0.0f), s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                    Point3::ZERO));
    EXPECT_FALSE(TestCapsuleTriangle(0.7f, kUp, Point3(0.0f, -2.0f, 0.0f), s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                     Point3::ZERO));
}

TEST(CapsuleIntersection, CrossingCapsulesAtRestTakeTheZAxisAsNormal)
{
    // Both cores pass through the origin, so their closest points coincide and the difference
    // between them gives no direction. The expected normals pin what is used instead: +z for A and
    // the opposite for B.
    const CapsuleBV kB(0.5f, 1.5f, Point3::ZERO, Point3::UNIT_Y);
    // Starting at -1 shows whether the find wrote a time, since an untouched value fails the check
    // for 0.
    float fTime = -1.0f;
    Point3 kPoint, kNA, kNB;
    ASSERT_TRUE(FindCapsuleCapsule(1.0f, s_kAlongX, Point3::ZERO, kB, Point3::ZERO, fTime, kPoint, true, kNA, kNB));
    EXPECT_EQ(fTime, 0.0f);
    EXPECT_EQ(kPoint, Point3::ZERO);
    EXPECT_EQ(kNA, Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(kNB, Point3(0.0f, 0.0f, -1.0f));

    // Apart along z at rest: the midpoint of the closest points, A's normal
    // towards B.
    const CapsuleBV kAbove(0.5f, 1.5f, Point3(0.5f, 0.0f, 0.8f), Point3::UNIT_Y);
    // The cores are 0.8 apart, less than the radius sum of 1, so this is an overlap at time 0. The
    // closest points are (0.5, 0, 0) and (0.5, 0, 0.8), which puts the midpoint at z = 0.4.
    ASSERT_TRUE(
        FindCapsuleCapsule(1.0f, s_kAlongX, Point3::ZERO, kAbove, Point3::ZERO, fTime, kPoint, true, kNA, kNB));
    ExpectNear(kPoint, Point3(0.5f, 0.0f, 0.4f), 1e-6f);
    EXPECT_EQ(kNA, Point3(0.0f, 0.0f, 1.0f));
}

TEST(CapsuleIntersection, MovingCapsulesMeetWhenTheirCoresComeWithinTheRadii)
{
    const CapsuleBV kB(0.5f, 1.5f, Point3(0.3f, 0.0f, 5.0f), Point3::UNIT_Y);
    float fTime = -1.0f;
    Point3 kPoint, kNA, kNB;
    // The cores close from 5 to 1 at 10 per unit: contact at 0.4.
    ASSERT_TRUE(FindCapsuleCapsule(1.0f, s_kAlongX, Point3::ZERO, kB, Point3(0.0f, 0.0f, -10.0f), fTime, kPoint, true,
                                   kNA, kNB));
    EXPECT_NEAR(fTime, 0.4f, 1e-5f);
    // At 0.4 B's core has come down to z = 1 and crosses A's at x = 0.3. The radii are equal, so
    // the contact lies halfway between the cores, at z = 0.5.
    ExpectNear(kPoint, Point3(0.3f, 0.0f, 0.5f), 1e-5f);
    ExpectNear(kNA, Point3(0.0f, 0.0f, 1.0f), 1e-6f);
    EXPECT_EQ(kNB, -kNA);
    // After 0.3 the cores are still 2 apart, so the step ends before the contact and the find has
    // to answer false.
    EXPECT_FALSE(FindCapsuleCapsule(0.3f, s_kAlongX, Point3::ZERO, kB, Point3(0.0f, 0.0f, -10.0f), fTime, kPoint,
                                    true, kNA, kNB));
}

TEST(CapsuleIntersection, CapsuleRestingOnATriangleMeetsAtTimeZeroOnTheTriangle)
{
    // The core runs from x = -0.3 to 0.7 at y = 0.4, which is 0.1 less than the radius, so the
    // parties overlap before anything moves. The sideways velocity must not shift the contact time
    // off 0.
    const CapsuleBV kC(0.5f, 1.0f, Point3(0.2f, 0.4f, -0.5f), Point3::UNIT_X);
    float fTime = -1.0f;
    Point3 kPoint, kNC, kNT;
    ASSERT_TRUE(FindCapsuleTriangle(1.0f, kC, Point3(3.0f, 0.0f, 0.0f), s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                    Point3::ZERO, fTime, kPoint, true, kNC, kNT));
    EXPECT_EQ(fTime, 0.0f);
    EXPECT_NEAR(kPoint.y, 0.0f, 1e-6f);
    EXPECT_NEAR(kPoint.z, -0.5f, 1e-6f);
    // The core is parallel to the floor, so a whole line of floor points is equally close. Only
    // the range of x below the core is fixed, not one value.
    EXPECT_GE(kPoint.x, -0.3f - 1e-6f);
    EXPECT_LE(kPoint.x, 0.7f + 1e-6f);
    EXPECT_EQ(kNT, Point3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(kNC, Point3(0.0f, -1.0f, 0.0f));
}

TEST(CapsuleIntersection, CapsuleFallingOntoATriangleMeetsNoLaterThanTheContact)
{
    // The core starts at y = 3.5, and taking off the radius leaves the gap of 3. The capsule falls
    // at 1.5 while the floor rises at 0.5.
    const CapsuleBV kC(0.5f, 1.0f, Point3(0.2f, 3.5f, -0.5f), Point3::UNIT_X);
    float fTime = -1.0f;
    Point3 kPoint, kNC, kNT;
    // The gap of 3 closes at 2 per unit: contact at 1.5.
    ASSERT_TRUE(FindCapsuleTriangle(1.8f, kC, Point3(0.0f, -1.5f, 0.0f), s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                    Point3(0.0f, 0.5f, 0.0f), fTime, kPoint, true, kNC, kNT));
    // The find may answer a little before the true contact but not after it, so the time is held
    // to a range that ends at 1.5.
    EXPECT_LE(fTime, 1.5f);
    EXPECT_GT(fTime, 1.3f);
    // The point lies on the floor where the floor is at the found time, not where it started, so
    // its height is the floor's rise of 0.5 per unit.
    EXPECT_NEAR(kPoint.y, 0.5f * fTime, 1e-5f);
    EXPECT_EQ(kNT, Point3(0.0f, 1.0f, 0.0f));
}

TEST(CapsuleIntersection, GrazingCapsuleSphereFindAnswersAWrittenContactOrNone)
{
    // Grazing paths, where the swept distance admits the sphere but rounding
    // lets the candidate spheres at the ends and nearest the path miss: a
    // find that answers true has written a time within the step at which
    // the parties touch.
    std::mt19937 kRandom(125);
    std::uniform_real_distribution<float> kUnit(-1.0f, 1.0f);
    int iFound = 0;
    // Cases that pass the filters below are rare, so up to 20000 are drawn and the loop ends once
    // five have been found.
    for (int iCase = 0; iCase < 20000 && iFound < 5; iCase++)
    {
        const float fX = kUnit(kRandom) * 3.0f;
        // The centre starts at z = -3 and crosses z = 0 halfway through the step, with y within
        // about 2e-6 of the radius sum of 1. Rounding then decides whether the parties touch.
        const float fY = 1.0f + kUnit(kRandom) * 1e-6f;
        const SphereBV kS(Point3(fX, fY, -3.0f), 0.5f);
        const float fVX = kUnit(kRandom) * 2.0f;
        const float fVY = kUnit(kRandom) * 1e-6f;
        const Point3 kVS(fVX, fVY, 6.0f);
        const Segment& kSeg = s_kAlongX.GetSegment();
        float fU, fV;
        const float fR = 1.0f;
        // Spheres that touch at the start are dropped, as only a contact reached by motion matters
        // here.
        if (SquaredDistancePointSegment(kS.m_kCenter, kSeg, fU) < fR * fR)
            continue;
        // Over a step of 1 the centre's path is itself a segment, from its start along the
        // velocity. This call overwrites fU with the position on the core nearest to that path,
        // which the loop below needs, so it has to stay the later of the two distance calls.
        if (SquaredDistanceSegmentSegment(kSeg, Segment(kS.m_kCenter, kVS), fU, fV) > fR * fR)
            continue;
        bool bAnyHit = false;
        // Tries the three candidate contacts: a sphere of the capsule's radius at either end of
        // the core and one at the point nearest the path. Only cases in which none of them is hit
        // go on.
        for (float fAt : {0.0f, 1.0f, fU})
        {
            float fTime;
            Point3 kPoint, kNA, kNB;
            bAnyHit |= FindSphereSphere(1.0f, SphereBV(kSeg.PointAt(fAt), 0.5f), Point3::ZERO, kS, kVS, fTime, kPoint,
                                        true, kNA, kNB);
        }
        if (bAnyHit)
            continue;
        iFound++;
        float fTime = -1.0f;
        Point3 kPoint, kNC, kNS;
        // A miss is an accepted answer in these cases, because rounding alone separates it from a
        // hit.
        if (!FindCapsuleSphere(1.0f, s_kAlongX, Point3::ZERO, kS, kVS, fTime, kPoint, true, kNC, kNS))
            continue;
        EXPECT_GE(fTime, 0.0f);
        EXPECT_LE(fTime, 1.0f);
        // The centre is moved in double precision so that the check adds little rounding of its
        // own. Its distance from the core at the found time must be the radius sum of 1.
        const D3 kAt = ToD3(kS.m_kCenter) + ToD3(kVS) * fTime;
        EXPECT_NEAR(PointSegmentDistance(kAt, ToD3(kSeg.m_kOrigin), ToD3(kSeg.m_kDirection)), 1.0, 1e-4);
        EXPECT_NEAR(kNC.Length(), 1.0f, 1e-5f);
    }
    // Without this the test would pass with nothing checked if the filters let no case through.
    EXPECT_GT(iFound, 0);
}

// Hand-worked first contacts of moving capsules.
TEST(CapsuleIntersection, SweptContactCases)
{
    // One row describes B and its velocity, then A, which is at rest in the calls below, the step,
    // and the expected time and normal. The rows fill the fields by position, so their order
    // matters.
    struct Case
    {
        const char* m_pcName;
        // A capsule, or a sphere where the extent is 0.
        float m_fRadiusB, m_fExtentB;
        Point3 m_kCenterB, m_kAxisB, m_kVB;
        const CapsuleBV* m_pkA;
        float m_fT;
        float m_fTime;
        // A's normal.
        Point3 m_kNormal;
    };
    // An extent equal to the radius leaves a core of zero length, so the capsule has the shape of
    // a sphere but still goes through the capsule calls.
    const CapsuleBV kPoint(0.5f, 0.5f, Point3::ZERO, Point3::UNIT_X);
    // The head-on row closes from 5 to the radius sum of 1 at 10 per unit, hence 0.4. The oblique
    // capsule row repeats the sphere row's path: B's core runs along z through the same centre, so
    // its distance from A's core is the same and so is the time. The last row starts exactly 1
    // apart and must answer time 0.
    const Case akCase[] = {
        // Cores 0.75 apart in y, B's end reaches A's at s = 0.3 and they
        // slide in touch until 0.7.
        {"parallel capsules sliding past at their radius sum", 0.25f, 1.25f, Point3(-5.0f, 0.75f, 0.0f),
         Point3::UNIT_X, Point3(10.0f, 0.0f, 0.0f), &s_kAlongX, 1.0f, 0.3f, Point3(0.0f, 1.0f, 0.0f)},
        {"zero-length capsules head on", 0.5f, 0.5f, Point3(0.0f, 0.0f, 5.0f), Point3::UNIT_Y,
         Point3(0.0f, 0.0f, -10.0f), &kPoint, 1.0f, 0.4f, Point3(0.0f, 0.0f, 1.0f)},
        // The centre runs from (-2.5, 3) along (1, -1) and comes within 1 of
        // the core at s = 1 / 3, over the core's point x = -0.5: the core's
        // ends and its point nearest to the path (x = 0.5) meet later.
        {"sphere crossing a capsule obliquely", 0.5f, 0.0f, Point3(-2.5f, 3.0f, 0.0f), Point3::UNIT_X,
         Point3(6.0f, -6.0f, 0.0f), &s_kAlongX, 1.0f, 1.0f / 3.0f, Point3(0.0f, 1.0f, 0.0f)},
        {"capsule crossing a capsule obliquely", 0.5f, 1.0f, Point3(-2.5f, 3.0f, 0.0f), Point3::UNIT_Z,
         Point3(6.0f, -6.0f, 0.0f), &s_kAlongX, 1.0f, 1.0f / 3.0f, Point3(0.0f, 1.0f, 0.0f)},
        {"capsule touching a capsule at rest", 0.5f, 1.5f, Point3(0.3f, 1.0f, 0.0f), Point3::UNIT_Z,
         Point3::ZERO, &s_kAlongX, 1.0f, 0.0f, Point3(0.0f, 1.0f, 0.0f)},
    };
    for (const Case& k : akCase)
    {
        SCOPED_TRACE(k.m_pcName);
        float fTime = -1.0f;
        Point3 kP, kNA, kNB;
        bool bTest, bFind;
        // The rows write this zero as a literal, so an exact comparison picks out the spheres.
        if (k.m_fExtentB == 0.0f)
        {
            const SphereBV kS(k.m_kCenterB, k.m_fRadiusB);
            bTest = TestCapsuleSphere(k.m_fT, *k.m_pkA, Point3::ZERO, kS, k.m_kVB);
            bFind = FindCapsuleSphere(k.m_fT, *k.m_pkA, Point3::ZERO, kS, k.m_kVB, fTime, kP, true, kNA, kNB);
        }
        else
        {
            const CapsuleBV kB(k.m_fRadiusB, k.m_fExtentB, k.m_kCenterB, k.m_kAxisB);
            bTest = TestCapsuleCapsule(k.m_fT, *k.m_pkA, Point3::ZERO, kB, k.m_kVB);
            bFind = FindCapsuleCapsule(k.m_fT, *k.m_pkA, Point3::ZERO, kB, k.m_kVB, fTime, kP, true, kNA, kNB);
        }
        EXPECT_TRUE(bTest);
        // A miss ends the test here, since the time, point and normals checked below mean
        // something only after a hit.
        ASSERT_TRUE(bFind);
        EXPECT_NEAR(fTime, k.m_fTime, 1e-4f * k.m_fT);
        ExpectNear(kNA, k.m_kNormal, 1e-4f);
        EXPECT_EQ(kNB, -kNA);
        // The point lies on A's surface then (A is at rest).
        EXPECT_NEAR(PointSegmentDistance(ToD3(kP), ToD3(k.m_pkA->GetSegment().m_kOrigin),
                                         ToD3(k.m_pkA->GetSegment().m_kDirection)),
                    k.m_pkA->GetRadius(), 1e-4);
    }

    // A capsule resting exactly on a triangle, its core one radius above it.
    const CapsuleBV kOnFloor(0.5f, 1.0f, Point3(0.2f, 0.5f, -0.5f), Point3::UNIT_X);
    // Nothing moves, so the answer rests on the starting distance alone, and a distance equal to
    // the radius has to count as touching.
    EXPECT_TRUE(TestCapsuleTriangle(1.0f, kOnFloor, Point3::ZERO, s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                    Point3::ZERO));
    float fTime = -1.0f;
    Point3 kP, kNC, kNT;
    ASSERT_TRUE(FindCapsuleTriangle(1.0f, kOnFloor, Point3::ZERO, s_akFloor[0], s_akFloor[1], s_akFloor[2],
                                    Point3::ZERO, fTime, kP, true, kNC, kNT));
    EXPECT_EQ(fTime, 0.0f);
    EXPECT_NEAR(kP.y, 0.0f, 1e-6f);
    EXPECT_EQ(kNT, Point3(0.0f, 1.0f, 0.0f));
}

// ------------------------------------------------------- against the oracle

namespace
{
// Moving along the normal from the point brings it closer to the other party.
template <class F>
void ExpectNormalFacesTheOther(const FindResult& r, F fnDistanceToOther)
{
    // The callers measure the distance to the other party's centre or core, not to its surface. It
    // therefore still shrinks along a right normal when the point already lies on that surface,
    // where a distance to the surface could not fall further.
    EXPECT_LT(fnDistanceToOther(ToD3(r.m_kPoint + r.m_kNA * 0.01f)), fnDistanceToOther(ToD3(r.m_kPoint)));
}

// Adds the values that define a random capsule, so that the hash covers the inputs of a case as
// well as its results. The derived segment is left out.
void HashCapsule(CrossBuildHash& kHash, const CapsuleBV& kC)
{
    kHash.Scene(kC.GetCenter());
    kHash.Scene(kC.GetAxis());
    kHash.Scene(kC.GetExtent());
    kHash.Scene(kC.GetRadius());
}

// An exact test and find: both agree with the oracle outside the band, and
// a contact found lies within 1e-4 t of the first time the parties come
// within the band. True when the find hit.
bool ExpectExactSweep(bool bTest, const FindResult& r, const ConvexSweepOracle& kOracle, float fT, double dBand)
{
    // When the gap stays too close to zero to decide, float rounding may tip the answer either
    // way. Such a case skips these two checks, but the time of a hit is still checked below.
    if (kOracle.Decided(dBand))
    {
        EXPECT_EQ(bTest, kOracle.Meets());
        EXPECT_EQ(r.m_bHit, kOracle.Meets());
    }
    // Without a hit there is no contact to measure. Callers take false as the sign to skip their
    // own checks of the point and normals.
    if (!r.m_bHit)
        return false;
    EXPECT_GE(r.m_fTime, 0.0f);
    EXPECT_LE(r.m_fTime, fT);
    // The time is bounded by two moments of the oracle, the first near one and the first deep one,
    // each with slack in proportion to the step. A single exact time would be too strict for a
    // grazing contact, where a tiny change in the gap moves the crossing a long way.
    EXPECT_GE(r.m_fTime, kOracle.m_dFirstNear - 1e-4 * fT);
    EXPECT_LE(r.m_fTime, kOracle.m_dFirstDeep + 1e-4 * fT);
    return true;
}
} // namespace

TEST(CapsuleIntersection, RandomCapsuleSpheresAgreeWithTheOracle)
{
    std::mt19937 kRandom(1251);
    std::uniform_real_distribution<float> kRad(0.2f, 1.2f), kTime(0.05f, 2.0f);
    CrossBuildHash kHash;
    // Counts misses at index 0 and hits at index 1, with the find's bool as the index.
    int aiOutcome[2] = {0, 0};
    for (int iCase = 0; iCase < 4000; iCase++)
    {
        SCOPED_TRACE(iCase);
        const CapsuleBV kC = RandomCapsule(kRandom, 1.0f);
        const Point3 kCenter = RandomPoint(kRandom, 4.0f);
        const float fRadius = kRad(kRandom);
        const SphereBV kS(kCenter, fRadius);
        // One case in four keeps the capsule at rest. Odd cases take the sphere's velocity from
        // TowardsOrigin and even ones draw it freely, for a mix of hits and misses.
        const Point3 kVC = iCase % 4 == 0 ? Point3::ZERO : RandomPoint(kRandom, 3.0f);
        const Point3 kVS = iCase % 2 ? TowardsOrigin(kRandom, kCenter) : RandomPoint(kRandom, 4.0f);
        const float fT = kTime(kRandom);
        HashCapsule(kHash, kC);
        kHash.Scene(kCenter);
        kHash.Scene(fRadius);
        kHash.Scene(kVC);
        kHash.Scene(kVS);
        kHash.Scene(fT);
        // One radius is widened before the addition, so the sum is not rounded to float and the
        // oracle stays more exact than the code it judges.
        const double dSum = (double)kC.GetRadius() + fRadius;
        auto CoreAt = [&](double s) { return ToCapsuleCoreD(kC, ToD3(kVC) * s); };
        auto CentreAt = [&](double s) { return ToD3(kCenter) + ToD3(kVS) * s; };
        // Signed separation of the surfaces at time s: positive apart, zero in touch, negative in
        // overlap. Both parties are convex and move in straight lines, so it is convex in s and is
        // below zero over one unbroken stretch at most.
        auto Gap = [&](double s) {
            const CapsuleCoreD c = CoreAt(s);
            return PointSegmentDistance(CentreAt(s), c.o, c.d) - dSum;
        };
        const double dBand = 1e-4;
        const ConvexSweepOracle kOracle(Gap, fT, dBand);
        const bool bTest = TestCapsuleSphere(fT, kC, kVC, kS, kVS);
        FindResult r;
        r.m_bHit = FindCapsuleSphere(fT, kC, kVC, kS, kVS, r.m_fTime, r.m_kPoint, true, r.m_kNA, r.m_kNB);
        HashFind(kHash, bTest, r);
        aiOutcome[r.m_bHit]++;
        if (!ExpectExactSweep(bTest, r, kOracle, fT, dBand))
            continue;
        EXPECT_NEAR(r.m_kNA.Length(), 1.0f, 1e-5f);
        EXPECT_EQ(r.m_kNB, -r.m_kNA);
        // Parties that begin in overlap have no single touching point, so hits at time 0, or with
        // the oracle's first near time within 1e-3 of the start, skip the surface checks.
        if (r.m_fTime > 0.0f && kOracle.m_dFirstNear > 1e-3)
        {
            const CapsuleCoreD c = CoreAt(r.m_fTime);
            const D3 kCentre = CentreAt(r.m_fTime);
            // Both parties are taken where they are at the found time. The point must lie on the
            // sphere's surface and may be no more than 1e-3 outside the capsule.
            EXPECT_NEAR(Length(ToD3(r.m_kPoint) - kCentre), fRadius, 1e-3);
            EXPECT_LE(PointSegmentDistance(ToD3(r.m_kPoint), c.o, c.d), kC.GetRadius() + 1e-3);
            ExpectNormalFacesTheOther(r, [&](D3 p) { return Length(p - kCentre); });
        }
    }
    // Requires more than 300 misses and more than 300 hits, so a change of range or seed that
    // leaves one outcome rare fails here and does not quietly weaken the test.
    EXPECT_GT(aiOutcome[0], 300);
    EXPECT_GT(aiOutcome[1], 300);
    kHash.Write();
}

TEST(CapsuleIntersection, RandomCapsulePairsAgreeWithTheOracle)
{
    std::mt19937 kRandom(1252);
    std::uniform_real_distribution<float> kTime(0.05f, 2.0f);
    CrossBuildHash kHash;
    int aiOutcome[2] = {0, 0};
    for (int iCase = 0; iCase < 4000; iCase++)
    {
        SCOPED_TRACE(iCase);
        const CapsuleBV kA = RandomCapsule(kRandom, 1.0f);
        const CapsuleBV kB = RandomCapsule(kRandom, 4.0f);
        // One case in eight moves both alike.
        const Point3 kVA = iCase % 4 == 0 ? Point3::ZERO : RandomPoint(kRandom, 3.0f);
        // Out of eight cases, number 1 copies A's velocity, 3, 5 and 7 use TowardsOrigin and the
        // even ones draw freely. The copy draws nothing from the generator, so changing these
        // branches also shifts the cases that follow.
        const Point3 kVB = iCase % 8 == 1 ? kVA : (iCase % 2 ? TowardsOrigin(kRandom, kB.GetCenter())
                                                                 : RandomPoint(kRandom, 4.0f));
        const float fT = kTime(kRandom);
        HashCapsule(kHash, kA);
        HashCapsule(kHash, kB);
        kHash.Scene(kVA);
        kHash.Scene(kVB);
        kHash.Scene(fT);
        const double dSum = (double)kA.GetRadius() + kB.GetRadius();
        auto Gap = [&](double s) {
            const CapsuleCoreD a = ToCapsuleCoreD(kA, ToD3(kVA) * s), b = ToCapsuleCoreD(kB, ToD3(kVB) * s);
            return SegmentSegmentDistance(a.o, a.d, b.o, b.d) - dSum;
        };
        const double dBand = 1e-4;
        const ConvexSweepOracle kOracle(Gap, fT, dBand);
        const bool bTest = TestCapsuleCapsule(fT, kA, kVA, kB, kVB);
        FindResult r;
        r.m_bHit = FindCapsuleCapsule(fT, kA, kVA, kB, kVB, r.m_fTime, r.m_kPoint, true, r.m_kNA, r.m_kNB);
        HashFind(kHash, bTest, r);
        aiOutcome[r.m_bHit]++;
        if (!ExpectExactSweep(bTest, r, kOracle, fT, dBand))
            continue;
        EXPECT_NEAR(r.m_kNA.Length(), 1.0f, 1e-5f);
        EXPECT_EQ(r.m_kNB, -r.m_kNA);
        if (r.m_fTime > 0.0f && kOracle.m_dFirstNear > 1e-3)
        {
            const CapsuleCoreD a = ToCapsuleCoreD(kA, ToD3(kVA) * r.m_fTime);
            const CapsuleCoreD b = ToCapsuleCoreD(kB, ToD3(kVB) * r.m_fTime);
            // The point has to be within reach of both capsules at the found time. The normal is
            // A's, so it is checked against B's core alone.
            EXPECT_LE(PointSegmentDistance(ToD3(r.m_kPoint), a.o, a.d), kA.GetRadius() + 1e-3);
            EXPECT_LE(PointSegmentDistance(ToD3(r.m_kPoint), b.o, b.d), kB.GetRadius() + 1e-3);
            ExpectNormalFacesTheOther(r, [&](D3 p) { return PointSegmentDistance(p, b.o, b.d); });
        }
        // Equal velocities keep the distance constant, so a hit can only come from contact at the
        // start. With the cores within 1e-3 of each other the direction between them is poorly
        // defined, and the normal is not checked.
        if (kVA == kVB)
        {
            // At rest: A's normal runs from its closest point towards B's.
            const CapsuleCoreD a = ToCapsuleCoreD(kA, D3{}), b = ToCapsuleCoreD(kB, D3{});
            if (SegmentSegmentDistance(a.o, a.d, b.o, b.d) > 1e-3)
                ExpectNormalFacesTheOther(r, [&](D3 p) { return PointSegmentDistance(p, b.o, b.d); });
        }
    }
    EXPECT_GT(aiOutcome[0], 300);
    EXPECT_GT(aiOutcome[1], 300);
    kHash.Write();
}

TEST(CapsuleIntersection, RandomCapsuleTrianglesAgreeWithTheOracle)
{
    std::mt19937 kRandom(1253);
    std::uniform_real_distribution<float> kTime(0.05f, 2.0f);
    CrossBuildHash kHash;
    int aiOutcome[2] = {0, 0};
    for (int iCase = 0; iCase < 2000; iCase++)
    {
        SCOPED_TRACE(iCase);
        const CapsuleBV kC = RandomCapsule(kRandom, 1.0f);
        const Point3 kCentroid = RandomPoint(kRandom, 4.0f);
        Point3 akP[3];
        // The corners scatter round kCentroid with no fixed winding, so the triangle may face
        // either way.
        for (Point3& kP : akP)
            kP = kCentroid + RandomPoint(kRandom, 2.0f);
        const Point3 kVC = iCase % 4 == 0 ? Point3::ZERO : RandomPoint(kRandom, 3.0f);
        const Point3 kVT = iCase % 2 ? TowardsOrigin(kRandom, kCentroid) : RandomPoint(kRandom, 4.0f);
        const float fT = kTime(kRandom);
        HashCapsule(kHash, kC);
        for (const Point3& kP : akP)
            kHash.Scene(kP);
        kHash.Scene(kVC);
        kHash.Scene(kVT);
        kHash.Scene(fT);
        const double dR = kC.GetRadius();
        // Moves the corners to time s before measuring, so the point passed in has to be taken at
        // that same time.
        auto TriangleDistance = [&](D3 p, double s) {
            const D3 kShift = ToD3(kVT) * s;
            return PointTriangleDistance(p, ToD3(akP[0]) + kShift, ToD3(akP[1]) + kShift, ToD3(akP[2]) + kShift);
        };
        // Two searches are nested here. For a fixed s the distance from the core's point at u to
        // the triangle is convex in u, so a convex minimum over u gives the distance of the whole
        // core. The search over s is the oracle's.
        auto Gap = [&](double s) {
            const CapsuleCoreD c = ToCapsuleCoreD(kC, ToD3(kVC) * s);
            return ConvexMinimum([&](double u) { return TriangleDistance(c.o + c.d * u, s); }) - dR;
        };
        const double dBand = 1e-4;
        const ConvexSweepOracle kOracle(Gap, fT, dBand);
        const bool bTest = TestCapsuleTriangle(fT, kC, kVC, akP[0], akP[1], akP[2], kVT);
        FindResult r;
        r.m_bHit = FindCapsuleTriangle(fT, kC, kVC, akP[0], akP[1], akP[2], kVT, r.m_fTime, r.m_kPoint, true,
                                       r.m_kNA, r.m_kNB);
        HashFind(kHash, bTest, r);
        // Motion with |w|^2 t at most 0.00001 is taken as rest by the find.
        const bool bSlow = (kVC - kVT).SqrLength() * fT <= 0.00001f;
        // A relative speed of 0.003 over a step of 1 gives 0.000009 and counts as rest, so the
        // find may then differ from the test. Above the limit the two must agree.
        if (!bSlow)
        {
            EXPECT_EQ(r.m_bHit, bTest);
        }
        aiOutcome[r.m_bHit]++;
        if (!ExpectExactSweep(bTest, r, kOracle, fT, dBand))
            continue;
        // On the triangle then, within the capsule's reach.
        EXPECT_LE(TriangleDistance(ToD3(r.m_kPoint), r.m_fTime), 1e-4);
        // The point is held to the triangle within 1e-4 but to the capsule only within 1e-3,
        // because it is expected on the triangle while the capsule merely has to reach it.
        const CapsuleCoreD c = ToCapsuleCoreD(kC, ToD3(kVC) * r.m_fTime);
        EXPECT_LE(PointSegmentDistance(ToD3(r.m_kPoint), c.o, c.d), dR + 1e-3);
        EXPECT_NEAR(r.m_kNB.Length(), 1.0f, 1e-5f);
        EXPECT_EQ(r.m_kNA, -r.m_kNB);
    }
    EXPECT_GT(aiOutcome[0], 300);
    EXPECT_GT(aiOutcome[1], 300);
    kHash.Write();
}
