/*
 * Checks how an interpolator turns a time into a place and an orientation on a keyed path. Helpers
 * build linear, Bezier or TCB path keys and a second set of percent keys; an evaluation reads the
 * percent at the given time, finds the path segment and parameter for it, and yields a translation
 * plus, when following is switched on, a rotation. Two models stand against the engine: a dense
 * double-precision chord table that bounds the error, and a plain float search whose results must
 * agree bit for bit. Derived key data is filled before a path is used, and a curve's lengths are
 * computed before its segment search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiPathInterpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "tests/scene/AnimTestSupport.h"

namespace
{
// The key count and the key kind passed to ReplaceKeys have to describe the array that PosKeys
// builds. The object comes back as a raw pointer, so the caller hands it straight to an
// interpolator or a RefPtr.
NiPosData* LinearPath(const std::vector<std::pair<float, Point3>>& kKeys)
{
    NiPosData* pkData = new NiPosData;
    pkData->ReplaceKeys(PosKeys(kKeys), (uint32_t)kKeys.size(), KEYKIND_LINEAR);
    return pkData;
}

// The key time is the animation time and the key value the fraction of the path reached then. A
// single key, or two keys of one value, pins the percent so that a test can predict one exact
// point.
NiFloatData* Percents(const std::vector<std::pair<float, float>>& kKeys)
{
    NiFloatData* pkData = new NiFloatData;
    pkData->ReplaceKeys(FloatKeys(KEYKIND_LINEAR, kKeys), (uint32_t)kKeys.size(), KEYKIND_LINEAR);
    return pkData;
}

struct BezierPoint
{
    // The order matters to the brace lists below: position, then the tangent arriving at the key,
    // then the tangent leaving it.
    Point3 kValue, kIn, kOut;
};

// Key i sits at time i, so without constant velocity a percent between 0 and 1 falls in the first
// segment and is its parameter u directly.
NiPosData* BezierPath(const std::vector<BezierPoint>& kPoints)
{
    std::vector<float> kTimes;
    for (size_t i = 0; i < kPoints.size(); i++)
        kTimes.push_back((float)i);
    AnimKey* pkKeys = MakeKeys(KEYCONTENT_POS, KEYKIND_BEZIER, kTimes);
    for (size_t i = 0; i < kPoints.size(); i++)
    {
        PosBezKey& kKey = KeyAt<PosBezKey>(pkKeys, (uint32_t)i);
        kKey.m_kValue = kPoints[i].kValue;
        kKey.m_kInTan = kPoints[i].kIn;
        kKey.m_kOutTan = kPoints[i].kOut;
    }
    const uint32_t uiIndex = KeyTypeTable::Index(KEYCONTENT_POS, KEYKIND_BEZIER);
    // The derived part is computed from values and tangents, so this runs after the loop has set
    // them and before the data object takes the array. The table is indexed by content and kind,
    // and the stride must be that of the same key type.
    g_kKeyTypeTable.m_apfnFillDerived[uiIndex](pkKeys, (uint32_t)kPoints.size(), sizeof(PosBezKey));
    NiPosData* pkData = new NiPosData;
    pkData->ReplaceKeys(pkKeys, (uint32_t)kPoints.size(), KEYKIND_BEZIER);
    return pkData;
}

// The cubic Hermite segment in double precision, from the key values and the
// tangents that shape it (the start's out-tangent, the end's in-tangent).
struct Vec
{
    double x, y, z;
};
Vec Hermite(const BezierPoint& k0, const BezierPoint& k1, double u)
{
    const double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u;
    const double h01 = -2 * u * u * u + 3 * u * u, h11 = u * u * u - u * u;
    auto fn = [&](float p0, float m0, float p1, float m1) { return h00 * p0 + h10 * m0 + h01 * p1 + h11 * m1; };
    return {fn(k0.kValue.x, k0.kOut.x, k1.kValue.x, k1.kIn.x), fn(k0.kValue.y, k0.kOut.y, k1.kValue.y, k1.kIn.y),
            fn(k0.kValue.z, k0.kOut.z, k1.kValue.z, k1.kIn.z)};
}
double Distance(const Vec& a, const Vec& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Dense chord sampling of the whole curve: the points and the arc length up
// to each.
struct ArcTable
{
    std::vector<Vec> kPoints;
    std::vector<double> kLength;

    // Needs at least two keys. Each segment starts its samples at i = 1 because its first point is
    // the last one of the segment before; three keys therefore give 2 * 20000 + 1 points, with no
    // repeated joint that would add a chord of zero length.
    explicit ArcTable(const std::vector<BezierPoint>& kKeys, int iSamples = 20000)
    {
        kPoints.push_back(Hermite(kKeys[0], kKeys[1], 0.0));
        kLength.push_back(0.0);
        for (size_t s = 0; s + 1 < kKeys.size(); s++)
        {
            for (int i = 1; i <= iSamples; i++)
            {
                const Vec p = Hermite(kKeys[s], kKeys[s + 1], (double)i / iSamples);
                kLength.push_back(kLength.back() + Distance(kPoints.back(), p));
                kPoints.push_back(p);
            }
        }
    }
    double Total() const { return kLength.back(); }
    // Finds the first sample at or beyond fArc and interpolates along the chord that ends there.
    // With lengths 0, 2, 5 and fArc = 3 the loop stops at i = 2 and t = (3 - 2) / (5 - 2) = 1/3.
    // Starting at 1 and stopping at the last index keeps both i - 1 and i inside the table.
    Vec At(double fArc) const
    {
        size_t i = 1;
        while (i + 1 < kLength.size() && kLength[i] < fArc)
            i++;
        const double t = (fArc - kLength[i - 1]) / (kLength[i] - kLength[i - 1]);
        const Vec &a = kPoints[i - 1], &b = kPoints[i];
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }
};

// The EXPECT reports an update that gives no value but does not stop the test; cases where failure
// is the expected result call UpdateTransform themselves.
NiQuatTransform Evaluate(NiPathInterpolator& kInterp, float fTime)
{
    NiQuatTransform kValue;
    EXPECT_TRUE(kInterp.UpdateTransform(fTime, nullptr, kValue));
    return kValue;
}

// Comparing matrices avoids the sign ambiguity of quaternions, where q and -q stand for the same
// rotation.
Matrix3 RotationOf(const NiQuatTransform& kValue)
{
    Matrix3 kM;
    kValue.m_kRotate.ToRotation(kM);
    return kM;
}

void ExpectNear(const Point3& kA, const Point3& kB, float fTolerance = 1e-5f)
{
    EXPECT_NEAR(kA.x, kB.x, fTolerance);
    EXPECT_NEAR(kA.y, kB.y, fTolerance);
    EXPECT_NEAR(kA.z, kB.z, fTolerance);
}

using PathInterpolator = AnimLibraryTest;
} // namespace

TEST_F(PathInterpolator, WithoutConstantVelocityKeyTimesAreThePercents)
{
    // Both percent keys hold 0.75, which is looked up among the path's key times 0, 0.5 and 1. It
    // falls between the last two, so u = (0.75 - 0.5) / 0.5 = 0.5, halfway from (10, 0, 0) to (10,
    // 10, 0).
    RefPtr<NiPathInterpolator> spInterp = new NiPathInterpolator(
        LinearPath({{0.0f, Point3(0, 0, 0)}, {0.5f, Point3(10, 0, 0)}, {1.0f, Point3(10, 10, 0)}}),
        Percents({{0.0f, 0.75f}, {1.0f, 0.75f}}));
    EXPECT_FALSE(spInterp->GetConstantVelocity());
    // Segment (1, 2) at u = 0.5.
    EXPECT_EQ(Evaluate(*spInterp, 0.0f).m_kTranslate, Point3(10, 5, 0));
    // The cursor is left on the first key of the segment that was used.
    EXPECT_EQ(spInterp->GetCurve().m_uiPathKeyCursor, 1u);
    // FOLLOW is not set, so the result carries a translation but no valid rotation.
    EXPECT_FALSE(Evaluate(*spInterp, 0.5f).IsRotateValid());
}

TEST_F(PathInterpolator, ConstantVelocityWrapsPercentsAlongAStraightPath)
{
    // Percents outside 0 to 1 lose their whole part: 1.25 becomes 0.25 and lands at 2.5, while
    // -0.25 becomes 0.75 and lands at 7.5. Exactly 1 is kept as the end of the path, yet 2 wraps
    // round to the start.
    const struct
    {
        float fPercent;
        float fX;
    } akCases[] = {{0.3f, 3.0f}, {1.25f, 2.5f}, {-0.25f, 7.5f}, {1.0f, 10.0f}, {0.0f, 0.0f}, {2.0f, 0.0f}};
    for (const auto& k : akCases)
    {
        SCOPED_TRACE(k.fPercent);
        RefPtr<NiPathInterpolator> spInterp = new NiPathInterpolator(
            LinearPath({{0.0f, Point3(0, 0, 0)}, {1.0f, Point3(10, 0, 0)}}), Percents({{0.0f, k.fPercent}}));
        spInterp->SetConstantVelocity(true);
        EXPECT_FLOAT_EQ(spInterp->GetPathLength(), 10.0f);
        // The tolerance equals the arc error at which the plain search in TableSegment stops, here
        // in units of the 10 long path.
        ExpectNear(Evaluate(*spInterp, 0.0f).m_kTranslate, Point3(k.fX, 0, 0), 1e-4f);
    }
}

TEST_F(PathInterpolator, ConstantVelocityPositionsMatchABruteForceArcLength)
{
    // The first key's in-tangent and the last key's out-tangent shape no segment, so they are left
    // at zero. The middle key has different tangents on its two sides, which makes the speed jump
    // between the segments.
    const std::vector<BezierPoint> kKeys = {
        {Point3(0, 0, 0), Point3(0, 0, 0), Point3(30, 0, 0)},
        {Point3(20, 10, 0), Point3(10, 30, 0), Point3(0, 20, 5)},
        {Point3(5, 30, 10), Point3(-20, 0, 10), Point3(0, 0, 0)},
    };
    const ArcTable kOracle(kKeys);
    for (float fPercent : {0.05f, 0.2f, 0.37f, 0.5f, 0.64f, 0.81f, 0.97f})
    {
        SCOPED_TRACE(fPercent);
        RefPtr<NiPathInterpolator> spInterp = new NiPathInterpolator(BezierPath(kKeys), Percents({{0.0f, fPercent}}));
        spInterp->SetConstantVelocity(true);
        // The bounds are relative to the path's length, so they remain meaningful if the key
        // positions are scaled.
        EXPECT_NEAR(spInterp->GetPathLength(), kOracle.Total(), 1e-4 * kOracle.Total());
        const Point3 kGot = Evaluate(*spInterp, 0.0f).m_kTranslate;
        const Vec kWant = kOracle.At(fPercent * kOracle.Total());
        // The distance along the curve bounds the distance in space.
        EXPECT_LT(Distance({kGot.x, kGot.y, kGot.z}, kWant), 1e-4 * kOracle.Total());
    }
}

TEST_F(PathInterpolator, FollowTurnsFlipsAndChangesAxis)
{
    // The path runs along +x, so the tangent is (1, 0, 0) and must appear in the column named by
    // the aim axis, negated under FLIP. The other columns turn along with it so that the frame
    // stays right-handed: under FLIP x and y are both negated and z is kept.
    const struct
    {
        uint16_t usExtraFlags;
        uint16_t usAxis;
        Point3 akColumns[3];
    } akCases[] = {
        {0, 0, {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)}},
        {NiPathCurve::FLIP, 0, {Point3(-1, 0, 0), Point3(0, -1, 0), Point3(0, 0, 1)}},
        {0, 2, {Point3(0, 0, -1), Point3(0, 1, 0), Point3(1, 0, 0)}},
        {0, 1, {Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 1)}},
    };
    for (const auto& k : akCases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << k.usExtraFlags << " axis " << k.usAxis);
        RefPtr<NiPathInterpolator> spInterp = new NiPathInterpolator(
            LinearPath({{0.0f, Point3(0, 0, 0)}, {1.0f, Point3(10, 0, 0)}}), Percents({{0.0f, 0.5f}}));
        // The flags are added with |= so that bits the curve already carries after construction
        // are kept.
        spInterp->GetCurve().m_usFlags |= NiPathCurve::FOLLOW | k.usExtraFlags;
        spInterp->GetCurve().m_usAimAxis = k.usAxis;
        const Matrix3 kM = RotationOf(Evaluate(*spInterp, 0.0f));
        for (int c = 0; c < 3; c++)
            ExpectNear(kM.GetColumn(c), k.akColumns[c]);
    }
}

TEST_F(PathInterpolator, BankingAtHalfTheCurvatureBoundTurnsAboutTheTangent)
{
    const std::vector<BezierPoint> kKeys = {
        {Point3(0, 0, 0), Point3(0, 0, 0), Point3(20, 0, 0)},
        {Point3(10, 10, 0), Point3(0, 20, 0), Point3(0, 0, 0)},
    };
    // The path is held here because two interpolators and the direct frame computation share it.
    RefPtr<NiPosData> spPath = BezierPath(kKeys);
    Point3 kT, kN, kB;
    float fK = 0.0f;
    // The percent used below is 0.5 and the keys lie at times 0 and 1, so this tangent and
    // curvature belong to the very point the interpolators evaluate.
    ComputePosKeyFrame(KEYKIND_BEZIER, 0.5f, GetKeyAt(spPath->GetKeys(), 0, sizeof(PosBezKey)),
                       GetKeyAt(spPath->GetKeys(), 1, sizeof(PosBezKey)), kT, kN, kB, fK);
    // The bound below is twice this curvature; at zero there would be no ratio for the bank to
    // work from.
    ASSERT_GT(fK, 0.0f);

    // Both calls build the same interpolator apart from the BANK bit. The curvature bound is
    // overwritten after construction, which puts the ratio of curvature to bound at exactly one
    // half.
    auto fnRotation = [&](bool bBank) {
        RefPtr<NiPathInterpolator> spInterp = new NiPathInterpolator(spPath, Percents({{0.0f, 0.5f}}));
        NiPathCurve& kCurve = spInterp->GetCurve();
        kCurve.m_usFlags |= NiPathCurve::FOLLOW | (bBank ? NiPathCurve::BANK : 0);
        kCurve.m_fBankAngleLimit = 0.8f;
        kCurve.m_fCurvatureBound = 2.0f * fK;
        return RotationOf(Evaluate(*spInterp, 0.0f));
    };
    // The bank is the turn between the plain and the banked frame.
    const Matrix3 kTurn = fnRotation(true) * fnRotation(false).Transpose();
    float fAngle = 0.0f;
    Point3 kAxis;
    kTurn.ToAngleAxis(fAngle, kAxis);
    // The bank is the limit times atan(ratio) * 4 / pi, which reaches the full limit at ratio 1.
    // Here atan(0.5) is about 0.4636, giving 0.5903 of the limit and an angle near 0.472.
    const double dExpected = 0.8 * std::atan(0.5) * 4.0 / 3.14159265358979;   // about 0.59 of the limit
    EXPECT_NEAR(fAngle, dExpected, 1e-4);
    // A turn about the tangent may come back with its axis along or against it, depending on the
    // direction of the bank, so the sign is dropped.
    EXPECT_NEAR(std::fabs(kAxis.Dot(kT)), 1.0f, 1e-4f);
}

TEST_F(PathInterpolator, TheSameTimeIsServedFromTheCacheAndMissingDataGivesNothing)
{
    RefPtr<NiFloatData> spPercents = Percents({{0.0f, 0.2f}, {1.0f, 0.2f}});
    RefPtr<NiPathInterpolator> spInterp =
        new NiPathInterpolator(LinearPath({{0.0f, Point3(0, 0, 0)}, {1.0f, Point3(10, 0, 0)}}), spPercents);
    EXPECT_EQ(Evaluate(*spInterp, 0.5f).m_kTranslate, Point3(2, 0, 0));
    // Editing the keys in place goes unnoticed by the interpolator. Asking again for time 0.5
    // returns the earlier point at 0.2 * 10 = 2; only the different time 0.25 makes it read the
    // new percent and arrive at 6.
    KeyAt<FloatKey>(spPercents->GetKeys(), 0).m_fValue = 0.6f;
    KeyAt<FloatKey>(spPercents->GetKeys(), 1).m_fValue = 0.6f;
    EXPECT_EQ(Evaluate(*spInterp, 0.5f).m_kTranslate, Point3(2, 0, 0));
    EXPECT_EQ(Evaluate(*spInterp, 0.25f).m_kTranslate, Point3(6, 0, 0));

    // One key makes no segment to interpolate in. The call reports failure and leaves the caller's
    // transform as it was, which the odd start value of 7 makes visible.
    RefPtr<NiPathInterpolator> spOneKey =
        new NiPathInterpolator(LinearPath({{0.0f, Point3(0, 0, 0)}}), Percents({{0.0f, 0.5f}}));
    NiQuatTransform kValue(Point3(7, 7, 7), Quaternion::IDENTITY, 1.0f);
    EXPECT_FALSE(spOneKey->UpdateTransform(0.0f, nullptr, kValue));
    EXPECT_EQ(kValue.m_kTranslate, Point3(7, 7, 7));
    RefPtr<NiPathInterpolator> spNoPercent = new NiPathInterpolator(spInterp->GetPathData(), nullptr);
    EXPECT_FALSE(spNoPercent->UpdateTransform(0.0f, nullptr, kValue));
}

TEST_F(PathInterpolator, ItReloadsEqualWithItsLengthsAndCurvatureBoundFromTheLink)
{
    const std::vector<BezierPoint> kKeys = {
        {Point3(0, 0, 0), Point3(0, 0, 0), Point3(20, 0, 0)},
        {Point3(10, 10, 0), Point3(0, 20, 0), Point3(0, 0, 0)},
    };
    // The percent keys run from 0.5 to 2 while the path keys run from 0 to 1, so the time range
    // read below shows which of the two sets it comes from.
    RefPtr<NiPathInterpolator> spInterp =
        new NiPathInterpolator(BezierPath(kKeys), Percents({{0.5f, 0.0f}, {2.0f, 1.0f}}));
    NiPathCurve& kCurve = spInterp->GetCurve();
    kCurve.m_usFlags |= NiPathCurve::FOLLOW | NiPathCurve::BANK;
    kCurve.m_iBankSense = -1;
    kCurve.m_fBankAngleLimit = 0.5f;
    kCurve.m_fSmoothSpan = 0.1f;
    kCurve.m_usAimAxis = 1;
    spInterp->SetConstantVelocity(true);

    RefPtr<NiPathInterpolator> spLoaded = DynamicCast<NiPathInterpolator>(LoadTop(SaveObject(spInterp)));
    ASSERT_NE(spLoaded, nullptr);
    EXPECT_TRUE(spLoaded->IsEqual(spInterp));
    // The bound and the lengths have to be ready once loading is done, without a prior evaluation:
    // the bound is positive and the dirty flag is already clear.
    EXPECT_GT(spLoaded->GetCurve().m_fCurvatureBound, 0.0f);
    EXPECT_FALSE(spLoaded->GetCurve().Has(NiPathCurve::LENGTHS_DIRTY));

    float fBegin = 0, fEnd = 0;
    spLoaded->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.5f);
    EXPECT_EQ(fEnd, 2.0f);
    // Content slot 0 is the path and slot 1 the percents; an index past them answers with
    // KEYCONTENT_NONE.
    EXPECT_EQ(spLoaded->GetKeyContent(0), (uint32_t)KEYCONTENT_POS);
    EXPECT_EQ(spLoaded->GetKeyContent(1), (uint32_t)KEYCONTENT_FLOAT);
    EXPECT_EQ(spLoaded->GetKeyContent(2), KEYCONTENT_NONE);
    EXPECT_EQ(spLoaded->GetKeyCount(0), 2u);

    RefPtr<NiPathInterpolator> spClone = static_cast<NiPathInterpolator*>(spInterp->Clone());
    EXPECT_TRUE(spClone->IsEqual(spInterp));
    // The copy for a time range is shifted to begin at zero, so 0.5 to 2 becomes 0 to 1.5.
    RefPtr<NiInterpolator> spPart = spInterp->CloneForTimeRange(0.5f, 2.0f);
    spPart->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.0f);
    EXPECT_EQ(fEnd, 1.5f);
}

TEST_F(PathInterpolator, SmoothingMakesTheCurveFrameContinuousAcrossAKey)
{
    // Two S-bends, one in the xy plane and one in the xz plane, meeting at
    // key 1 with one tangent: the curve's normal jumps there.
    RefPtr<NiPosData> spPath = BezierPath({
        {Point3(0, 0, 0), Point3(0, 0, 0), Point3(10, 0, 0)},
        {Point3(10, 5, 0), Point3(10, 0, 0), Point3(10, 0, 0)},
        {Point3(20, 5, 5), Point3(10, 0, 0), Point3(0, 0, 0)},
    });
    // A bare curve is enough here, since FollowRotation takes the path, the segment and u directly
    // and no percent has to be looked up.
    NiPathCurve kCurve;
    kCurve.m_usFlags |= NiPathCurve::CURVE_FRAME | NiPathCurve::FOLLOW;
    // Compares the frame at the end of segment 0 with that at the start of segment 1, the same
    // point reached from both sides, and returns the largest difference of an entry. It captures
    // the curve by reference, so the later change of the smoothing span takes effect in the second
    // call.
    auto fnGap = [&]() {
        const Matrix3 kEnd = kCurve.FollowRotation(spPath, 0, 1.0f);
        const Matrix3 kStart = kCurve.FollowRotation(spPath, 1, 0.0f);
        float fGap = 0.0f;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                fGap = std::max(fGap, std::fabs(kEnd.GetEntry(r, c) - kStart.GetEntry(r, c)));
        return fGap;
    };
    // By the Hermite form the curve bends towards -y just before the key and towards +z just after
    // it. These directions are perpendicular, hence a large gap until smoothing is on.
    EXPECT_GT(fnGap(), 0.5f);
    kCurve.m_fSmoothSpan = 0.2f;
    EXPECT_LT(fnGap(), 1e-5f);
    // The first column stays the tangent.
    const Matrix3 kMid = kCurve.FollowRotation(spPath, 0, 1.0f);
    ExpectNear(kMid.GetColumn(0), Point3(1, 0, 0));
}

namespace
{
// The constant-velocity search done the plain way: every speed through the
// key table's derivative, one quadrature node after another.
float TableSpeed(const NiPosData& kPath, uint32_t i, float fU)
{
    // The derivative is chosen by the path's own key kind, so the same reference code serves
    // Bezier and TCB paths.
    const uint32_t e = KeyTypeTable::Index(KEYCONTENT_POS, kPath.GetKeyKind());
    Point3 kVelocity;
    g_kKeyTypeTable.m_apfnFirstDerivative[e](fU, GetKeyAt(kPath.GetKeys(), i, kPath.GetKeySize()),
                                             GetKeyAt(kPath.GetKeys(), i + 1, kPath.GetKeySize()), &kVelocity);
    return std::sqrt(kVelocity.SqrLength());
}
// Integrates the speed from 0 to fU with five nodes scaled into that range. The weights add up to
// 1, so a constant speed of 10 and fU = 0.3 give 3.
float TableArcLength(const NiPosData& kPath, uint32_t i, float fU)
{
    static const float s_afNodes[5] = {0.046910077f, 0.23076534f, 0.5f, 0.76923466f, 0.9530899f};
    static const float s_afWeights[5] = {0.11846344f, 0.23931433f, 0.28444445f, 0.23931433f, 0.11846344f};
    float fSum = 0.0f;
    // Float addition depends on its order, and the callers compare bits, so the nodes are summed
    // from first to last in one running total.
    for (uint32_t k = 0; k < 5; k++)
        fSum += s_afWeights[k] * TableSpeed(kPath, i, fU * s_afNodes[k]);
    return fU * fSum;
}
// Needs at least two keys, as n - 2 is unsigned. With lengths 0, 10, 20 and percent 0.75 the
// target arc is 15: the segment is 1, the arc inside it 5, and the first guess for u is 5 / 10 =
// 0.5, which the Newton loop then refines.
void TableSegment(const NiPosData& kPath, const float* pfLengths, float fPathLength, float fPercent,
                  uint32_t& uiSegment, float& fU)
{
    const uint32_t n = kPath.GetNumKeys();
    const float fE = fPercent * fPathLength;
    uint32_t i = 0;
    // The strict comparison leaves an arc that ends exactly on a key in the earlier segment, and
    // the bound n - 2 keeps i + 1 on a real key.
    while (i < n - 2 && pfLengths[i + 1] < fE)
        i++;
    uiSegment = i;
    const float fB = fE - pfLengths[i];
    const float fSegment = pfLengths[i + 1] - pfLengths[i];
    fU = fSegment > 0.0f ? fB / fSegment : 0.0f;
    for (uint32_t k = 0; k < 32; k++)
    {
        const float fD = TableArcLength(kPath, i, fU) - fB;
        if (std::fabs(fD) <= 0.0001f)
            break;
        const float fSpeed = TableSpeed(kPath, i, fU);
        // A zero speed would make the step infinite or NaN, so the current parameter is kept.
        if (fSpeed == 0.0f)
            break;
        fU = (float)((double)fU - (double)fD / (double)fSpeed);
    }
}

// Compares representations rather than values: 0 and -0 count as different, and a difference of
// one unit in the last place is seen.
uint32_t Bits(float f)
{
    uint32_t ui;
    std::memcpy(&ui, &f, sizeof(ui));
    return ui;
}

NiPosData* TcbPath(const std::vector<Point3>& kPoints)
{
    std::vector<float> kTimes;
    for (size_t i = 0; i < kPoints.size(); i++)
        kTimes.push_back((float)i);
    AnimKey* pkKeys = MakeKeys(KEYCONTENT_POS, KEYKIND_TCB, kTimes);
    for (size_t i = 0; i < kPoints.size(); i++)
    {
        PosTCBKey& kKey = KeyAt<PosTCBKey>(pkKeys, (uint32_t)i);
        kKey.m_kValue = kPoints[i];
        // The settings vary from key to key: tension cycles through -0.25, 0 and 0.25, and
        // continuity alternates between 0 and 0.1. They must be in place before the derived data
        // is filled.
        kKey.m_fTension = 0.25f * (float)(i % 3) - 0.25f;
        kKey.m_fContinuity = 0.1f * (float)(i % 2);
        kKey.m_fBias = -0.2f;
    }
    const uint32_t uiIndex = KeyTypeTable::Index(KEYCONTENT_POS, KEYKIND_TCB);
    g_kKeyTypeTable.m_apfnFillDerived[uiIndex](pkKeys, (uint32_t)kPoints.size(), sizeof(PosTCBKey));
    NiPosData* pkData = new NiPosData;
    pkData->ReplaceKeys(pkKeys, (uint32_t)kPoints.size(), KEYKIND_TCB);
    return pkData;
}
} // namespace

TEST_F(PathInterpolator, ConstantVelocitySearchGivesTheBitsOfThePlainSearch)
{
    // Keys 2 and 3 share one position and have zero tangents between them, so that segment has no
    // length and the search has to pass over it.
    RefPtr<NiPosData> spBezier = BezierPath({
        {Point3(0, 0, 0), Point3(0, 0, 0), Point3(30, 0, 0)},
        {Point3(20, 10, 0), Point3(10, 30, 0), Point3(0, 20, 5)},
        {Point3(5, 30, 10), Point3(-20, 0, 10), Point3(0, 0, 0)},
        {Point3(5, 30, 10), Point3(0, 0, 0), Point3(0, 0, 0)},
        {Point3(-40, 2, 3), Point3(7, -9, 1), Point3(3, 3, 3)},
    });
    RefPtr<NiPosData> spTcb = TcbPath({Point3(0, 0, 0), Point3(100, 0, 0), Point3(100, 80, 5), Point3(-3, 40, 60),
                                       Point3(0, 0, 0), Point3(0.5f, 0.25f, 0)});
    for (NiPosData* pkPath : {static_cast<NiPosData*>(spBezier), static_cast<NiPosData*>(spTcb)})
    {
        SCOPED_TRACE(pkPath->GetKeyKind());
        NiPathCurve kCurve;
        kCurve.Set(NiPathCurve::CONSTANT_VELOCITY, true);
        // FindSegment works from the lengths computed here, so this comes before the searches.
        kCurve.ComputeLengths(pkPath);
        const uint32_t n = pkPath->GetNumKeys();
        std::vector<float> kLengths(n, 0.0f);
        for (uint32_t i = 0; i + 1 < n; i++)
        {
            kLengths[i + 1] = kLengths[i] + TableArcLength(*pkPath, i, 1.0f);
            // An ASSERT, because the searches below start from these sums and could not be
            // compared once a length differs.
            ASSERT_EQ(Bits(kCurve.m_pfLengthUpToKey[i + 1]), Bits(kLengths[i + 1])) << i;
            EXPECT_EQ(Bits(kCurve.Speed(pkPath, i, 0.375f)), Bits(TableSpeed(*pkPath, i, 0.375f)));
        }
        uint32_t uiState = 12345u;
        for (int k = 0; k < 4000; k++)
        {
            // The state wraps modulo 2^32. Its upper 24 bits divided by 2^24 fit a float exactly,
            // giving a repeatable percent from 0 up to but not including 1; zero is skipped below.
            uiState = uiState * 1664525u + 1013904223u;
            const float fPercent = (float)(uiState >> 8) / 16777216.0f;
            if (fPercent == 0.0f)
                continue;
            uint32_t uiGot = 0, uiWant = 0;
            float fGot = 0.0f, fWant = 0.0f;
            kCurve.FindSegment(pkPath, fPercent, uiGot, fGot);
            TableSegment(*pkPath, kLengths.data(), kLengths[n - 1], fPercent, uiWant, fWant);
            ASSERT_EQ(uiGot, uiWant) << fPercent;
            ASSERT_EQ(Bits(fGot), Bits(fWant)) << fPercent;
        }
    }
}

// Expected values from tools/newton_step_cases.py: zero and negative-zero
// differences, infinite and zero speeds, an infinite difference and
// quotients near both ends of the double range.
TEST_F(PathInterpolator, NewtonStepIsTheDoublePrecisionStepRoundedToFloat)
{
    // Each row holds the parameter, the arc difference, the speed and the expected result as float
    // bit patterns, which lets infinities, negative zero and exact roundings be written without
    // loss.
    static const uint32_t s_aauiCases[][4] = {
        {0x3F000000u, 0x3E800000u, 0x40000000u, 0x3EC00000u},
        {0x3F400000u, 0xC0400000u, 0x40E00000u, 0x3F96DB6Eu},
        {0x3DCCCCCDu, 0x3A83126Fu, 0x42F6E979u, 0x3DCCC88Eu},
        {0x3E99999Au, 0x3C4985F0u, 0x40400000u, 0x3E978035u},
        {0x3F666666u, 0x41480000u, 0x42440000u, 0x3F251808u},
        {0x3F800000u, 0x00000000u, 0x40400000u, 0x3F800000u},
        {0x3E800000u, 0x80000000u, 0x40A00000u, 0x3E800000u},
        {0x3ECCCCCDu, 0x40000000u, 0x7F800000u, 0x3ECCCCCDu},
        {0x3ECCCCCDu, 0x40000000u, 0x00000000u, 0xFF800000u},
        {0x3ECCCCCDu, 0x7F800000u, 0x40400000u, 0xFF800000u},
        {0xBFC00000u, 0x7F7FC99Eu, 0x006CE3EEu, 0xFF800000u},
        {0x3F19999Au, 0x0DA24260u, 0x7F61B1E6u, 0x3F19999Au},
    };
    for (const auto& auiCase : s_aauiCases)
    {
        const float fGot = NiPathCurve::NewtonStep(std::bit_cast<float>(auiCase[0]), std::bit_cast<float>(auiCase[1]),
                                                   std::bit_cast<float>(auiCase[2]));
        EXPECT_EQ(Bits(fGot), auiCase[3]) << std::hex << auiCase[0] << " " << auiCase[1] << " " << auiCase[2];
    }
    // A NaN difference or speed gives NaN, as the division does.
    EXPECT_TRUE(std::isnan(NiPathCurve::NewtonStep(0.5f, std::nanf(""), 2.0f)));
    EXPECT_TRUE(std::isnan(NiPathCurve::NewtonStep(0.5f, 1.0f, std::nanf(""))));
    // Zero over zero is NaN as well, unlike a zero difference over a non-zero speed, which leaves
    // the parameter unchanged.
    EXPECT_TRUE(std::isnan(NiPathCurve::NewtonStep(0.5f, 0.0f, 0.0f)));
}

// Steps over many magnitudes, against the plain double division.
TEST_F(PathInterpolator, NewtonStepMatchesTheDivisionBitForBit)
{
    // The fixed seed makes each run draw the same numbers.
    uint32_t uiState = 46u;
    auto Next = [&uiState] {
        uiState = uiState * 1664525u + 1013904223u;
        return uiState;
    };
    for (int k = 0; k < 200000; k++)
    {
        // A 24-bit draw divided by 2^23 lies in 0 to 2, so the parameter lies from -1 up to but
        // not including 1.
        const float fU = (float)(Next() >> 8) / 8388608.0f - 1.0f;
        // Mantissas at random, exponents over a wide range either side of 1.
        const float fD = std::ldexp((float)(Next() >> 8) / 16777216.0f + 0.5f, (int)(Next() % 60) - 40) *
                         ((Next() & 1) ? -1.0f : 1.0f);
        // The factor lies between 0.5 and 1.5 and the exponent between -20 and 19, so the speed is
        // positive and the quotient stays finite.
        const float fS = std::ldexp((float)(Next() >> 8) / 16777216.0f + 0.5f, (int)(Next() % 40) - 20);
        const float fWant = (float)((double)fU - (double)fD / (double)fS);
        ASSERT_EQ(Bits(NiPathCurve::NewtonStep(fU, fD, fS)), Bits(fWant)) << fU << " " << fD << " " << fS;
    }
}
