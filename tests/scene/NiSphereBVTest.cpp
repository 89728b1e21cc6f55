/*
 * Tests the swept queries between two spheres and between a sphere and a triangle, plus the
 * transform of a sphere to world space. Each pair has a yes/no query and one that also yields
 * time, point and normals; the second goes through small wrappers that gather its outputs in one
 * FindResult. Scenes worked out by hand fix the rules for touching, concentric and very slow
 * cases. Random scenes compare both queries with a SweepOracle built on a double-precision gap
 * function, and feed inputs and outcomes to a CrossBuildHash that is written after the loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/scene/NiTransform.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "tests/scene/TestSweepOracle.h"

namespace
{
class SphereBVTest : public testing::Test
{
protected:
    // GoogleTest runs this before each TEST_F, so Startup is called again for every test that
    // shares the process.
    void SetUp() override { BoundingVolume::Startup(); }
};

// Callers read the time, point and normals only once m_bHit is true; on a miss the tests rely on
// none of them.
FindResult FindSpheres(float fT, const SphereBV& kA, const Point3& kVA, const SphereBV& kB, const Point3& kVB)
{
    FindResult r;
    r.m_bHit = FindSphereSphere(fT, kA, kVA, kB, kVB, r.m_fTime, r.m_kPoint, true, r.m_kNA, r.m_kNB);
    return r;
}

FindResult FindTriangle(float fT, const SphereBV& kS, const Point3& kVS, const Point3 akV[3], const Point3& kVT)
{
    FindResult r;
    r.m_bHit = FindSphereTriangle(fT, kS, kVS, akV[0], akV[1], akV[2], kVT, r.m_fTime, r.m_kPoint, true, r.m_kNA,
                                  r.m_kNB);
    return r;
}

// The length has a margin for rounding, but the second normal must be the exact negation of the
// first.
void ExpectUnitOpposite(const FindResult& r)
{
    EXPECT_NEAR(r.m_kNA.Length(), 1.0f, 1e-5f);
    EXPECT_EQ(r.m_kNB, -r.m_kNA);
}
} // namespace

TEST_F(SphereBVTest, WorldDataMovesTheCentreAndScalesTheRadius)
{
    const SphereBV kModel(Point3(1.0f, 0.0f, 0.0f), 2.0f);
    Transform kTransform;
    kTransform.m_Rotate = Matrix3(Point3(0.0f, -1.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    kTransform.m_Translate = Point3(0.0f, 0.0f, 3.0f);
    kTransform.m_fScale = 1.5f;
    SphereBV kWorld;
    kWorld.UpdateWorldData(kModel, kTransform);
    // Scale, rotate, then translate: (1, 0, 0) becomes (1.5, 0, 0), turns to (0, 1.5, 0) and moves
    // to (0, 1.5, 3). Rotating the other way would give -1.5 in y. The radius takes the scale
    // alone: 2 * 1.5 = 3.
    EXPECT_EQ(kWorld.m_kCenter, Point3(0.0f, 1.5f, 3.0f));
    EXPECT_EQ(kWorld.m_fRadius, 3.0f);
}

TEST_F(SphereBVTest, SpheresTouchingAtRestMeetAtTimeZeroBetweenTheCentres)
{
    const SphereBV kA(Point3(0.0f, 0.0f, 0.0f), 1.0f), kB(Point3(3.0f, 0.0f, 0.0f), 2.0f);
    // The centres are 3 apart and the radii sum to 3, so exact contact counts as a hit.
    EXPECT_TRUE(TestSphereSphere(1.0f, kA, Point3::ZERO, kB, Point3::ZERO));
    const FindResult r = FindSpheres(1.0f, kA, Point3::ZERO, kB, Point3::ZERO);
    ASSERT_TRUE(r.m_bHit);
    EXPECT_EQ(r.m_fTime, 0.0f);
    EXPECT_EQ(r.m_kPoint.y, 0.0f);
    // Any x between the two centres is accepted; the test does not pin the point more closely.
    EXPECT_GE(r.m_kPoint.x, 0.0f);
    EXPECT_LE(r.m_kPoint.x, 3.0f);
    ExpectUnitOpposite(r);

    const SphereBV kApart(Point3(3.0001f, 0.0f, 0.0f), 2.0f);
    // A gap of 0.0001 without motion is already a miss.
    EXPECT_FALSE(TestSphereSphere(1.0f, kA, Point3::ZERO, kApart, Point3::ZERO));
    EXPECT_FALSE(FindSpheres(1.0f, kA, Point3::ZERO, kApart, Point3::ZERO).m_bHit);
}

TEST_F(SphereBVTest, ConcentricSpheresTakeTheXAxisAsNormal)
{
    const SphereBV kA(Point3(1.0f, 1.0f, 1.0f), 1.0f), kB(Point3(1.0f, 1.0f, 1.0f), 0.5f);
    const FindResult r = FindSpheres(1.0f, kA, Point3::ZERO, kB, Point3(0.0f, 0.0f, -1.0f));
    ASSERT_TRUE(r.m_bHit);
    EXPECT_EQ(r.m_fTime, 0.0f);
    // Equal centres give no direction from A to B, and the relative motion along -z is not used in
    // its place.
    EXPECT_EQ(r.m_kNA, Point3::UNIT_X);
    EXPECT_EQ(r.m_kNB, -Point3::UNIT_X);
    EXPECT_EQ(r.m_kPoint, Point3(1.0f, 1.0f, 1.0f));
}

TEST_F(SphereBVTest, SpheresMovingApartNeverMeet)
{
    const SphereBV kA(Point3::ZERO, 1.0f), kB(Point3(2.5f, 0.0f, 0.0f), 1.0f);
    // The gap is 0.5, and the relative velocity (2, 0.5, 0) has a positive dot product with the
    // centre offset, so the distance grows from the start. However long the interval, there is no
    // contact.
    EXPECT_FALSE(TestSphereSphere(1e6f, kA, Point3(-1.0f, 0.0f, 0.0f), kB, Point3(1.0f, 0.5f, 0.0f)));
    EXPECT_FALSE(FindSpheres(1e6f, kA, Point3(-1.0f, 0.0f, 0.0f), kB, Point3(1.0f, 0.5f, 0.0f)).m_bHit);
}

TEST_F(SphereBVTest, ApproachingSpheresMeetWhenTheGapCloses)
{
    // Centres 10 apart closing at 4 per unit, radii 1 + 1: contact at 2.
    const SphereBV kA(Point3::ZERO, 1.0f), kB(Point3(10.0f, 0.0f, 0.0f), 1.0f);
    const Point3 kVA(1.0f, 0.0f, 0.0f), kVB(-3.0f, 0.0f, 0.0f);
    // At 1.9 the centres are still 10 - 7.6 = 2.4 apart; at 2.0 they are 2 apart, so contact at
    // the very end of the interval counts.
    EXPECT_FALSE(TestSphereSphere(1.9f, kA, kVA, kB, kVB));
    EXPECT_TRUE(TestSphereSphere(2.0f, kA, kVA, kB, kVB));
    const FindResult r = FindSpheres(5.0f, kA, kVA, kB, kVB);
    ASSERT_TRUE(r.m_bHit);
    EXPECT_FLOAT_EQ(r.m_fTime, 2.0f);
    // At time 2 A's centre is at x = 2 and B's at x = 4, so the surfaces meet at 3.
    EXPECT_NEAR(r.m_kPoint.x, 3.0f, 1e-5f);
    EXPECT_EQ(r.m_kNA, Point3::UNIT_X);
    EXPECT_EQ(r.m_kNB, -Point3::UNIT_X);
}

TEST_F(SphereBVTest, RandomMovingPairsAgreeWithSampledDistance)
{
    // The fixed seed repeats the same scenes with a given standard library. Adding, dropping or
    // reordering draws changes the scenes that follow.
    std::mt19937 kRandom(139);
    std::uniform_real_distribution<float> kPos(-5.0f, 5.0f), kRad(0.2f, 2.0f), kTime(0.0f, 2.0f);
    auto Pos = [&] { return kPos(kRandom); };
    CrossBuildHash kHash;
    int iMet = 0, iMissed = 0;
    for (int iCase = 0; iCase < 3000; iCase++)
    {
        SCOPED_TRACE(iCase);
        const Point3 kCA = DrawPoint3(Pos);
        const float fRA = kRad(kRandom);
        const Point3 kCB = DrawPoint3(Pos);
        const float fRB = kRad(kRandom);
        const SphereBV kA(kCA, fRA), kB(kCB, fRB);
        const Point3 kVA = iCase % 5 == 0 ? Point3::ZERO : DrawPoint3(Pos);
        const Point3 kVB = DrawPoint3(Pos);
        const float fT = kTime(kRandom);
        for (const Point3& kP : {kCA, kCB, kVA, kVB})
            kHash.Scene(kP);
        for (const float f : {fRA, fRB, fT})
            kHash.Scene(f);
        // The pair is reduced to one moving point: B's centre as seen from A's, starting at kD and
        // moving with kV.
        const D3 kD = ToD3(kB.m_kCenter) - ToD3(kA.m_kCenter), kV = ToD3(kVB) - ToD3(kVA);
        const double dSum = (double)kA.m_fRadius + kB.m_fRadius;
        const double dBand = 1e-3;
        // The gap is negative while the spheres overlap and zero when they touch.
        const SweepOracle kOracle([&](double s) { return Length(kD + kV * s) - dSum; }, fT, dBand);

        const bool bTest = TestSphereSphere(fT, kA, kVA, kB, kVB);
        const FindResult r = FindSpheres(fT, kA, kVA, kB, kVB);
        kHash.Result(bTest);
        kHash.Result(r.m_bHit);
        if (r.m_bHit)
            kHash.Result(r.m_fTime);
        // The queries must match the oracle only where it is decided, while the hash above takes
        // every case.
        if (kOracle.Decided(dBand))
        {
            EXPECT_EQ(bTest, kOracle.Meets());
            EXPECT_EQ(r.m_bHit, kOracle.Meets());
        }
        if (!r.m_bHit)
        {
            iMissed++;
            continue;
        }
        iMet++;
        EXPECT_GE(r.m_fTime, 0.0f);
        EXPECT_LE(r.m_fTime, fT);
        EXPECT_LE(r.m_fTime, kOracle.m_dFirstDeep + 1e-4);
        const double dGapAtTime = Length(kD + kV * r.m_fTime) - dSum;
        // The squared centre distance starts to change at the rate 2 * Dot(kV, kD), so a positive
        // value means the pair is separating. Zero relative velocity is left out because no gap
        // can close. The gap test below also drops pairs that already overlap deeply at the
        // reported time.
        const bool bApproaching = Dot(kV, kD) <= 0.0 && Dot(kV, kV) > 0.0;
        if (dGapAtTime > -dBand && bApproaching)
        {
            // First contact from apart: the gap has just closed, and A's
            // normal points from A's centre to B's.
            EXPECT_NEAR(dGapAtTime, 0.0, dBand);
            const D3 kAt = kD + kV * r.m_fTime;
            // The limit on the cosine allows about 0.8 degrees. It measures an angle only if the
            // normal has unit length, which is checked below.
            EXPECT_GT(Dot(ToD3(r.m_kNA), kAt) / Length(kAt), 0.9999);
        }
        ExpectUnitOpposite(r);
    }
    // The sample holds both outcomes.
    EXPECT_GT(iMet, 100);
    kHash.Write();
    EXPECT_GT(iMissed, 100);
}

// ------------------------------------------------------------------ triangle

TEST_F(SphereBVTest, SphereRestingOnATriangleMeetsAtTheClosestPointWithTheFaceNormal)
{
    const Point3 akV[3] = {Point3(-2.0f, 0.0f, -2.0f), Point3(0.0f, 0.0f, 2.0f), Point3(2.0f, 0.0f, -2.0f)};
    const SphereBV kS(Point3(0.5f, 0.9f, -0.5f), 1.0f);
    // The centre is 0.9 above the plane and over the interior of the triangle, so the sphere
    // overlaps it by 0.1 from the start.
    EXPECT_TRUE(TestSphereTriangle(1.0f, kS, Point3::ZERO, akV[0], akV[1], akV[2], Point3::ZERO));
    const FindResult r = FindTriangle(1.0f, kS, Point3::ZERO, akV, Point3::ZERO);
    ASSERT_TRUE(r.m_bHit);
    EXPECT_EQ(r.m_fTime, 0.0f);
    EXPECT_NEAR(r.m_kPoint.x, 0.5f, 1e-6f);
    EXPECT_NEAR(r.m_kPoint.y, 0.0f, 1e-6f);
    EXPECT_NEAR(r.m_kPoint.z, -0.5f, 1e-6f);
    // (V1 - V0) x (V2 - V0) points up.
    EXPECT_EQ(r.m_kNB, Point3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(r.m_kNA, Point3(0.0f, -1.0f, 0.0f));
}

TEST_F(SphereBVTest, SphereTooSlowToMatterMissesTheTriangle)
{
    const Point3 akV[3] = {Point3(-2.0f, 0.0f, -2.0f), Point3(0.0f, 0.0f, 2.0f), Point3(2.0f, 0.0f, -2.0f)};
    const SphereBV kS(Point3(0.0f, 1.001f, 0.0f), 1.0f);
    // |w|^2 t = 1e-5: the end would touch, but the motion is ignored.
    const Point3 kW(0.0f, -0.00316f, 0.0f);
    // The centre would end at y = 0.99784, less than the radius from the plane. At ten times the
    // speed |w|^2 t is about 1e-3, and the hit is reported.
    EXPECT_FALSE(FindTriangle(1.0f, kS, kW, akV, Point3::ZERO).m_bHit);
    EXPECT_TRUE(FindTriangle(1.0f, kS, kW * 10.0f, akV, Point3::ZERO).m_bHit);
}

TEST_F(SphereBVTest, SphereFallingOntoAMovingTriangleMeetsAtTheFirstContact)
{
    const Point3 akV[3] = {Point3(-2.0f, 0.0f, -2.0f), Point3(0.0f, 0.0f, 2.0f), Point3(2.0f, 0.0f, -2.0f)};
    const SphereBV kS(Point3(0.0f, 5.0f, 0.0f), 1.0f);
    // Closing at 2 per unit from a gap of 4: contact at 2.
    const FindResult r = FindTriangle(4.0f, kS, Point3(0.0f, -1.5f, 0.0f), akV, Point3(0.0f, 0.5f, 0.0f));
    ASSERT_TRUE(r.m_bHit);
    // The time may come out a little early, but at most 1e-4 late.
    EXPECT_LE(r.m_fTime, 2.0f + 1e-4f);
    EXPECT_GT(r.m_fTime, 1.9f);
    // The point is reported where the triangle has moved to: its plane rises 0.5 per unit, so y is
    // about 1 at time 2.
    EXPECT_NEAR(r.m_kPoint.y, 0.5f * r.m_fTime, 1e-5f);
}

TEST_F(SphereBVTest, RandomSpheresAndTrianglesAgreeWithSampledDistance)
{
    std::mt19937 kRandom(5139);
    std::uniform_real_distribution<float> kPos(-4.0f, 4.0f), kRad(0.3f, 1.5f), kTime(0.05f, 2.0f);
    auto Pos = [&] { return kPos(kRandom); };
    CrossBuildHash kHash;
    int iMet = 0;
    for (int iCase = 0; iCase < 1500; iCase++)
    {
        SCOPED_TRACE(iCase);
        const Point3 kCenter = DrawPoint3(Pos);
        const float fRadius = kRad(kRandom);
        const SphereBV kS(kCenter, fRadius);
        Point3 akV[3];
        for (Point3& kV : akV)
            kV = DrawPoint3(Pos) * 0.6f;
        const Point3 kVS = DrawPoint3(Pos);
        const Point3 kVT = iCase % 3 == 0 ? Point3::ZERO : DrawPoint3(Pos);
        const float fT = kTime(kRandom);
        for (const Point3& kP : {kCenter, akV[0], akV[1], akV[2], kVS, kVT})
            kHash.Scene(kP);
        kHash.Scene(fRadius);
        kHash.Scene(fT);
        const double dR = kS.m_fRadius;
        // Both bodies are carried to time s before measuring. Taking the closest point on the
        // whole triangle covers face, edge and corner contact without separate cases.
        auto Gap = [&](double s) {
            const D3 c = ToD3(kS.m_kCenter) + ToD3(kVS) * s, dv = ToD3(kVT) * s;
            return Length(c - ClosestOnTriangle(c, ToD3(akV[0]) + dv, ToD3(akV[1]) + dv, ToD3(akV[2]) + dv)) - dR;
        };
        const double dBand = 2e-3;
        const SweepOracle kOracle(Gap, fT, dBand);

        const bool bTest = TestSphereTriangle(fT, kS, kVS, akV[0], akV[1], akV[2], kVT);
        // Only the yes/no query has to agree both ways; the find is held to looser rules below.
        if (kOracle.Decided(dBand))
        {
            EXPECT_EQ(bTest, kOracle.Meets());
        }

        const FindResult r = FindTriangle(fT, kS, kVS, akV, kVT);
        kHash.Result(bTest);
        kHash.Result(r.m_bHit);
        if (r.m_bHit)
            kHash.Result(r.m_fTime);
        // The find's bracketing is shallow: it may miss a sphere that passes
        // through within the interval, never one that ends inside, and it
        // never reports a contact that does not happen.
        if (kOracle.m_dAtEnd < -dBand)
        {
            EXPECT_TRUE(r.m_bHit);
        }
        if (!r.m_bHit)
            continue;
        iMet++;
        // A reported hit needs a smallest sampled gap that is negative or within the band of zero.
        EXPECT_LT(kOracle.m_dMinimum, dBand);
        EXPECT_GE(r.m_fTime, 0.0f);
        EXPECT_LE(r.m_fTime, fT);
        EXPECT_LE(r.m_fTime, kOracle.m_dFirstDeep + 1e-4);
        // The point lies on the triangle where it is at that time.
        const D3 dv = ToD3(kVT) * r.m_fTime;
        const D3 kP = ToD3(r.m_kPoint);
        EXPECT_LT(Length(kP - ClosestOnTriangle(kP, ToD3(akV[0]) + dv, ToD3(akV[1]) + dv, ToD3(akV[2]) + dv)), 1e-4);
        const Point3 kFace = Point3::UnitCross(akV[1] - akV[0], akV[2] - akV[0]);
        // The normals follow from the order of the corners alone, not from the side the sphere
        // comes from. Swapping two corners would flip both.
        EXPECT_EQ(r.m_kNB, kFace);
        EXPECT_EQ(r.m_kNA, -kFace);
    }
    EXPECT_GT(iMet, 100);
    kHash.Write();
}
