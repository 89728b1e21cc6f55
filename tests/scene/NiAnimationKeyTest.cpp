/*
 * Tests animation key arrays: creation, evaluation, insertion, range copying, derived tangents and
 * stream form. Functions are mostly reached through a table indexed by a pair of content and kind,
 * and keys are addressed by byte stride because record sizes differ between pairs. Kinds with
 * derived data need their FillDerived function run after key fields are edited and before the
 * curve is evaluated. Expected values are worked by hand or computed in double precision by the
 * oracle functions further down. Arrays are owned by the tests, which free them with
 * DeleteKeyArray or, for Euler keys, through FreeKeys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiRotKey.h"
#include "tests/scene/TestKeyStream.h"

namespace
{
constexpr uint32_t V10_4_0_1 = NiStreamVersion(10, 4, 0, 1);

struct Pair
{
    uint32_t uiContent;
    uint32_t uiKind;
};

// Table functions sit in flat arrays, so a lookup is T().m_apfn...[Entry(content, kind)]. Entry
// does no checking of its own here; pairs of doubtful origin go through IsKeyTypeRegistered or
// LoadKeyArray.
const KeyTypeTable& T() { return g_kKeyTypeTable; }
uint32_t Entry(uint32_t c, uint32_t k) { return KeyTypeTable::Index(c, k); }

// A fresh array of the pair, with the leading times set.
AnimKey* MakeKeys(uint32_t uiContent, uint32_t uiKind, const std::vector<float>& kTimes)
{
    // Only the times are written. Tests count on the remaining fields being zero: the bool test
    // sets one value of three, and several TCB tests leave tension, continuity and bias untouched.
    // The caller frees the array.
    AnimKey* pkKeys = T().m_apfnCreateKeyArray[Entry(uiContent, uiKind)]((uint32_t)kTimes.size());
    for (size_t i = 0; i < kTimes.size(); i++)
        GetKeyAt(pkKeys, (uint32_t)i, GetKeySize(uiContent, uiKind))->m_fTime = kTimes[i];
    return pkKeys;
}

// The stride is sizeof(R), so R must be the exact record type of the array's pair. Using FloatKey
// on a 16-byte Bezier array would land in the middle of a record.
template <class R> R& At(AnimKey* pkKeys, uint32_t i) { return *static_cast<R*>(GetKeyAt(pkKeys, i, sizeof(R))); }

// Keys (0 s, 0) and (1 s, 10) and (3 s, 20) of a float kind with 8-byte records.
AnimKey* FloatLine(uint32_t uiKind)
{
    // The slopes differ, 10 per second and then 5 per second, so a result also tells which segment
    // was used.
    AnimKey* pkKeys = MakeKeys(KEYCONTENT_FLOAT, uiKind, {0.0f, 1.0f, 3.0f});
    At<FloatKey>(pkKeys, 0).m_fValue = 0.0f;
    At<FloatKey>(pkKeys, 1).m_fValue = 10.0f;
    At<FloatKey>(pkKeys, 2).m_fValue = 20.0f;
    return pkKeys;
}
} // namespace

TEST(NiAnimationKey, TheTablesHoldTheRegisteredPairsAndNothingElse)
{
    RegisterAllKeyTypes();    // a second registration changes nothing
    // Rows are contents, columns are kinds, and a size of zero marks a pair that must not be
    // registered. The loop derives the expected presence of the other table functions from this
    // same array.
    const uint8_t aucSizes[KEYCONTENT_COUNT][KEYKIND_COUNT] = {
        {8, 8, 16, 28, 0, 8}, {16, 16, 64, 76, 0, 16}, {20, 20, 36, 64, 72, 20},
        {20, 20, 0, 0, 0, 20}, {0, 0, 0, 0, 0, 0},      {8, 0, 0, 0, 0, 8}};
    for (uint32_t c = 0; c < KEYCONTENT_COUNT; c++)
        for (uint32_t k = 0; k < KEYKIND_COUNT; k++)
        {
            SCOPED_TRACE(testing::Message() << "content " << c << " kind " << k);
            EXPECT_EQ(GetKeySize(c, k), aucSizes[c][k]);
            const bool bRegistered = aucSizes[c][k] != 0;
            EXPECT_EQ(T().m_apfnKeysEqual[Entry(c, k)] != nullptr, bRegistered);
            // The base kind has sizes and comparison functions for some contents but never an
            // insert function.
            EXPECT_EQ(T().m_apfnInsertKey[Entry(c, k)] != nullptr, bRegistered && k != KEYKIND_BASE);
            // The curvature bound belongs to the registered position kinds, with bool keys of the
            // base kind as the one exception.
            const bool bPosition = c == KEYCONTENT_POS || (c == KEYCONTENT_BOOL && k == KEYKIND_BASE);
            EXPECT_EQ(T().m_apfnCurvatureBound[Entry(c, k)] != nullptr, bRegistered && bPosition);
        }
    // Values outside the table must answer false instead of being turned into an index.
    EXPECT_FALSE(IsKeyTypeRegistered(7, 1));
    EXPECT_FALSE(IsKeyTypeRegistered(0, 6));
}

// The cached search and the evaluation without a cache, per pair: the u = 1
// rule, extrapolation of the first segment, the clamp after the last key.
TEST(NiAnimationKey, FloatKindsFollowTheSearchRules)
{
    struct Case
    {
        uint32_t uiKind;
        float fTime;
        float fCached;      // InterpolateFloatKeys from index 0
        float fUncached;    // EvaluateFloatKeys
        uint32_t uiIndex;   // cached index afterwards
    };
    // At -1 s the cached search extends the first slope to -10, while the uncached evaluation
    // clamps to 0. A time equal to the next key keeps the index and uses u = 1: at 1 s the index
    // stays 0 and the result is 10. Only a later time moves it on, so 2 s gives index 1 and 10 +
    // 0.5 * 10 = 15.
    const Case akCases[] = {
        {KEYKIND_LINEAR, -1.0f, -10.0f, 0.0f, 0}, {KEYKIND_LINEAR, 0.5f, 5.0f, 5.0f, 0},
        {KEYKIND_LINEAR, 1.0f, 10.0f, 10.0f, 0},  {KEYKIND_LINEAR, 2.0f, 15.0f, 15.0f, 1},
        {KEYKIND_LINEAR, 9.0f, 20.0f, 20.0f, 2},  {KEYKIND_STEP, -1.0f, 0.0f, 0.0f, 0},
        {KEYKIND_STEP, 0.99f, 0.0f, 0.0f, 0},     {KEYKIND_STEP, 1.0f, 10.0f, 10.0f, 0},
        {KEYKIND_STEP, 2.9f, 10.0f, 10.0f, 1},    {KEYKIND_STEP, 3.0f, 20.0f, 20.0f, 1},
        {KEYKIND_STEP, 4.0f, 20.0f, 20.0f, 2},
    };
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << k.uiKind << " time " << k.fTime);
        AnimKey* pkKeys = FloatLine(k.uiKind);
        // Each case starts from index 0, since the function changes the index and the expected
        // value is the one left by a single call.
        uint32_t uiIndex = 0;
        EXPECT_EQ(InterpolateFloatKeys(k.fTime, pkKeys, k.uiKind, 3, 8, uiIndex), k.fCached);
        EXPECT_EQ(uiIndex, k.uiIndex);
        EXPECT_EQ(EvaluateFloatKeys(k.fTime, pkKeys, 3, k.uiKind, 8), k.fUncached);
        DeleteKeyArray(pkKeys);
    }
}

TEST(NiAnimationKey, CachedIndexMovesForwardAndRestartsForEarlierTimes)
{
    AnimKey* pkKeys = FloatLine(KEYKIND_LINEAR);
    uint32_t uiIndex = 0;
    EXPECT_EQ(InterpolateFloatKeys(2.0f, pkKeys, KEYKIND_LINEAR, 3, 8, uiIndex), 15.0f);
    EXPECT_EQ(uiIndex, 1u);
    // The time is now before the cached segment, so the search has to start over from the first
    // key instead of continuing forward.
    EXPECT_EQ(InterpolateFloatKeys(0.5f, pkKeys, KEYKIND_LINEAR, 3, 8, uiIndex), 5.0f);
    EXPECT_EQ(uiIndex, 0u);
    // An index cached against a longer array must not read past this one.
    uiIndex = 40;
    EXPECT_EQ(InterpolateFloatKeys(2.0f, pkKeys, KEYKIND_LINEAR, 3, 8, uiIndex), 15.0f);
    DeleteKeyArray(pkKeys);
}

TEST(NiAnimationKey, PositionColourAndBoolKindsInterpolate)
{
    AnimKey* pkPos = MakeKeys(KEYCONTENT_POS, KEYKIND_LINEAR, {0.0f, 2.0f});
    At<PosKey>(pkPos, 0).m_kValue = Point3(0.0f, 2.0f, -4.0f);
    At<PosKey>(pkPos, 1).m_kValue = Point3(4.0f, 2.0f, 4.0f);
    uint32_t uiIndex = 0;
    EXPECT_EQ(InterpolatePosKeys(1.0f, pkPos, KEYKIND_LINEAR, 2, 16, uiIndex), Point3(2.0f, 2.0f, 0.0f));
    // Linear and step keys share the 16-byte record, so one array can be evaluated as either kind.
    // Halfway, the step kind still gives the first key's value.
    EXPECT_EQ(InterpolatePosKeys(1.0f, pkPos, KEYKIND_STEP, 2, 16, uiIndex), Point3(0.0f, 2.0f, -4.0f));
    EXPECT_EQ(InterpolatePosKeys(2.0f, pkPos, KEYKIND_STEP, 2, 16, uiIndex), Point3(4.0f, 2.0f, 4.0f));
    // The step kind's derivative is the reverse of the linear kind's.
    Point3 kLinear, kStep, kSecond(1.0f, 1.0f, 1.0f);
    T().m_apfnFirstDerivative[Entry(KEYCONTENT_POS, KEYKIND_LINEAR)](0.5f, pkPos, GetKeyAt(pkPos, 1, 16), &kLinear);
    T().m_apfnFirstDerivative[Entry(KEYCONTENT_POS, KEYKIND_STEP)](0.5f, pkPos, GetKeyAt(pkPos, 1, 16), &kStep);
    T().m_apfnSecondDerivative[Entry(KEYCONTENT_POS, KEYKIND_LINEAR)](0.5f, pkPos, GetKeyAt(pkPos, 1, 16), &kSecond);
    // Derivatives are taken over the segment parameter u, not over seconds: the result is the full
    // difference (4, 0, 8), not half of it for the 2 s span.
    EXPECT_EQ(kLinear, Point3(4.0f, 0.0f, 8.0f));
    EXPECT_EQ(kStep, Point3(-4.0f, 0.0f, -8.0f));
    EXPECT_EQ(kSecond, Point3::ZERO);
    DeleteKeyArray(pkPos);

    AnimKey* pkColor = MakeKeys(KEYCONTENT_COLOR, KEYKIND_LINEAR, {1.0f, 3.0f});
    At<ColorKey>(pkColor, 0).m_kValue = ColorA(0.0f, 1.0f, 0.5f, 0.0f);
    At<ColorKey>(pkColor, 1).m_kValue = ColorA(1.0f, 0.0f, 0.5f, 1.0f);
    // The index belongs to one array and is reset when another is searched.
    uiIndex = 0;
    // 1.5 s is a quarter of the way from 1 s to 3 s, so red is 0.25 and green is 0.75.
    EXPECT_EQ(InterpolateColorKeys(1.5f, pkColor, KEYKIND_LINEAR, 2, 20, uiIndex), ColorA(0.25f, 0.75f, 0.5f, 0.25f));
    EXPECT_EQ(InterpolateColorKeys(2.5f, pkColor, KEYKIND_STEP, 2, 20, uiIndex), ColorA(0.0f, 1.0f, 0.5f, 0.0f));
    EXPECT_EQ(EvaluateColorKeys(0.0f, pkColor, 2, KEYKIND_LINEAR, 20), ColorA(0.0f, 1.0f, 0.5f, 0.0f));
    DeleteKeyArray(pkColor);

    AnimKey* pkBool = MakeKeys(KEYCONTENT_BOOL, KEYKIND_STEP, {0.0f, 1.0f, 2.0f});
    // Only the middle key is true. The checks run forward in time with a shared index, and a time
    // equal to a key already gives that key's value, which is why 1 s is true and 2 s is false.
    At<BoolKey>(pkBool, 1).m_ucValue = 1;
    uiIndex = 0;
    EXPECT_FALSE(InterpolateBoolKeys(0.5f, pkBool, KEYKIND_STEP, 3, 8, uiIndex));
    EXPECT_TRUE(InterpolateBoolKeys(1.0f, pkBool, KEYKIND_STEP, 3, 8, uiIndex));
    EXPECT_TRUE(InterpolateBoolKeys(1.9f, pkBool, KEYKIND_STEP, 3, 8, uiIndex));
    EXPECT_FALSE(InterpolateBoolKeys(2.0f, pkBool, KEYKIND_STEP, 3, 8, uiIndex));
    // Whatever kind the caller names, the uncached bool evaluation steps.
    EXPECT_TRUE(EvaluateBoolKeys(1.5f, pkBool, 3, KEYKIND_LINEAR, 8));
    DeleteKeyArray(pkBool);
}

TEST(NiAnimationKey, OneKeyGivesItsValueAndNoKeysTheEmptyValue)
{
    const std::vector<float> kTimes = {5.0f};
    for (uint32_t k : {KEYKIND_LINEAR, KEYKIND_BEZIER, KEYKIND_TCB, KEYKIND_STEP})
    {
        AnimKey* pkF = MakeKeys(KEYCONTENT_FLOAT, k, kTimes);
        AnimKey* pkP = MakeKeys(KEYCONTENT_POS, k, kTimes);
        AnimKey* pkR = MakeKeys(KEYCONTENT_ROT, k, kTimes);
        // Time and value lead the record in each of these kinds, so the plain key type can write
        // the value whatever the record's full size.
        reinterpret_cast<FloatKey*>(pkF)->m_fValue = 7.0f;
        reinterpret_cast<PosKey*>(pkP)->m_kValue = Point3(1.0f, 2.0f, 3.0f);
        reinterpret_cast<RotKey*>(pkR)->m_kValue = Quaternion(0.0f, 0.0f, 1.0f, 0.0f);
        // One key before, at and after its time: there is no segment to extend, so the value is
        // constant even with the cached search.
        for (float fTime : {-3.0f, 5.0f, 100.0f})
        {
            uint32_t a = 0, b = 0, c = 0;
            EXPECT_EQ(InterpolateFloatKeys(fTime, pkF, k, 1, GetKeySize(0, k), a), 7.0f);
            EXPECT_EQ(InterpolatePosKeys(fTime, pkP, k, 1, GetKeySize(1, k), b), Point3(1.0f, 2.0f, 3.0f));
            EXPECT_EQ(InterpolateRotKeys(fTime, pkR, k, 1, GetKeySize(2, k), c), Quaternion(0.0f, 0.0f, 1.0f, 0.0f));
            EXPECT_EQ(EvaluateFloatKeys(fTime, pkF, 1, k, GetKeySize(0, k)), 7.0f);
        }
        DeleteKeyArray(pkF);
        DeleteKeyArray(pkP);
        DeleteKeyArray(pkR);
    }
    // With a count of zero the array may be null. The empty values are 0, the zero vector, the
    // identity rotation, opaque black and false.
    EXPECT_EQ(EvaluateFloatKeys(1.0f, nullptr, 0, KEYKIND_LINEAR, 8), 0.0f);
    EXPECT_EQ(EvaluatePosKeys(1.0f, nullptr, 0, KEYKIND_TCB, 76), Point3::ZERO);
    EXPECT_EQ(EvaluateRotKeys(1.0f, nullptr, 0, KEYKIND_LINEAR, 20), Quaternion::IDENTITY);
    EXPECT_EQ(EvaluateColorKeys(1.0f, nullptr, 0, KEYKIND_LINEAR, 20), ColorA(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(EvaluateBoolKeys(1.0f, nullptr, 0, KEYKIND_STEP, 8));
}

TEST(NiAnimationKey, InsertKeyTakesTheCurveValueAndRefusesAnExistingTime)
{
    AnimKey* pkKeys = FloatLine(KEYKIND_LINEAR);
    AnimKey* pkBefore = pkKeys;
    uint32_t uiCount = 3;
    InsertKeyFunction pfnInsert = T().m_apfnInsertKey[Entry(KEYCONTENT_FLOAT, KEYKIND_LINEAR)];
    // A refusal leaves both reference arguments alone, so the caller's pointer and count stay
    // usable.
    EXPECT_FALSE(pfnInsert(1.0f, pkKeys, uiCount));
    EXPECT_EQ(pkKeys, pkBefore);
    EXPECT_EQ(uiCount, 3u);

    // On success the pointer is updated to an array with one more key. The new value is read from
    // the curve: 2 s is halfway between 10 and 20, giving 15.
    ASSERT_TRUE(pfnInsert(2.0f, pkKeys, uiCount));
    ASSERT_EQ(uiCount, 4u);
    EXPECT_EQ(GetKeyArrayCount(pkKeys), 4u);
    const float afTimes[] = {0.0f, 1.0f, 2.0f, 3.0f};
    const float afValues[] = {0.0f, 10.0f, 15.0f, 20.0f};
    for (uint32_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(At<FloatKey>(pkKeys, i).m_fTime, afTimes[i]);
        EXPECT_EQ(At<FloatKey>(pkKeys, i).m_fValue, afValues[i]);
    }
    // Before the first key the uncached evaluation clamps.
    ASSERT_TRUE(pfnInsert(-1.0f, pkKeys, uiCount));
    // The clamp makes this 0; extending the first slope would have given -10.
    EXPECT_EQ(At<FloatKey>(pkKeys, 0).m_fValue, 0.0f);
    DeleteKeyArray(pkKeys);

    // Into an empty array: one key holding the content's empty value.
    const Pair akPairs[] = {{KEYCONTENT_ROT, KEYKIND_LINEAR}, {KEYCONTENT_COLOR, KEYKIND_STEP}};
    for (const Pair& p : akPairs)
    {
        AnimKey* pkEmpty = nullptr;
        uint32_t uiEmpty = 0;
        // The null pointer and zero count are valid input here; the call allocates the first
        // array.
        ASSERT_TRUE(T().m_apfnInsertKey[Entry(p.uiContent, p.uiKind)](4.0f, pkEmpty, uiEmpty));
        ASSERT_EQ(uiEmpty, 1u);
        EXPECT_EQ(pkEmpty->m_fTime, 4.0f);
        if (p.uiContent == KEYCONTENT_ROT)
            EXPECT_EQ(reinterpret_cast<RotKey*>(pkEmpty)->m_kValue, Quaternion::IDENTITY);
        else
            EXPECT_EQ(reinterpret_cast<ColorKey*>(pkEmpty)->m_kValue, ColorA(0.0f, 0.0f, 0.0f, 1.0f));
        DeleteKeyArray(pkEmpty);
    }
}

TEST(NiAnimationKey, RangeCopyAndExtension)
{
    AnimKey* pkKeys = MakeKeys(KEYCONTENT_FLOAT, KEYKIND_LINEAR, {1.0f, 2.0f, 3.0f, 5.0f});
    for (uint32_t i = 0; i < 4; i++)
        At<FloatKey>(pkKeys, i).m_fValue = (float)(i * 10);
    AnimKey* pkCopy = nullptr;
    uint32_t uiCopy = 0;
    // Of the times 1, 2, 3 and 5 only 2 and 3 lie in the range. They are stored relative to its
    // start as 0 and 1, with their values unchanged.
    CopyKeysInRange(KEYCONTENT_FLOAT, KEYKIND_LINEAR, pkKeys, 4, 2.0f, 4.0f, pkCopy, uiCopy);
    ASSERT_EQ(uiCopy, 2u);
    EXPECT_EQ(At<FloatKey>(pkCopy, 0).m_fTime, 0.0f);
    EXPECT_EQ(At<FloatKey>(pkCopy, 0).m_fValue, 10.0f);
    EXPECT_EQ(At<FloatKey>(pkCopy, 1).m_fTime, 1.0f);
    EXPECT_EQ(At<FloatKey>(pkCopy, 1).m_fValue, 20.0f);
    DeleteKeyArray(pkCopy);
    // pkCopy still holds the freed address and uiCopy is still 2, so the null and the zero below
    // must come from this call.
    CopyKeysInRange(KEYCONTENT_FLOAT, KEYKIND_LINEAR, pkKeys, 4, 3.5f, 4.5f, pkCopy, uiCopy);
    EXPECT_EQ(pkCopy, nullptr);
    EXPECT_EQ(uiCopy, 0u);
    DeleteKeyArray(pkKeys);

    // One key at the start time: nothing, even with another end time.
    AnimKey* pkOne = MakeKeys(KEYCONTENT_POS, KEYKIND_LINEAR, {2.0f});
    AnimKey* pkBefore = pkOne;
    uint32_t uiOne = 1;
    ExtendKeysToRange(KEYCONTENT_POS, KEYKIND_LINEAR, pkOne, uiOne, 2.0f, 8.0f);
    EXPECT_EQ(pkOne, pkBefore);
    EXPECT_EQ(uiOne, 1u);
    // The key at 2 s now lies strictly inside the range, so keys are added at both ends and the
    // original stays in the middle.
    ExtendKeysToRange(KEYCONTENT_POS, KEYKIND_LINEAR, pkOne, uiOne, 0.0f, 8.0f);
    ASSERT_EQ(uiOne, 3u);
    EXPECT_EQ(At<PosKey>(pkOne, 0).m_fTime, 0.0f);
    EXPECT_EQ(At<PosKey>(pkOne, 1).m_fTime, 2.0f);
    EXPECT_EQ(At<PosKey>(pkOne, 2).m_fTime, 8.0f);
    DeleteKeyArray(pkOne);
}

// ---------------------------------------------------------------------------
TEST(NiHermiteKeys, BezierInsertKeepsTheCurve)
{
    AnimKey* pkKeys = MakeKeys(KEYCONTENT_FLOAT, KEYKIND_BEZIER, {0.0f, 4.0f});
    // The fields are time, value, in tangent and out tangent. With two keys only the first out
    // tangent and the last in tangent shape the curve.
    At<FloatBezKey>(pkKeys, 0) = {{0.0f}, 1.0f, 0.0f, 6.0f};
    At<FloatBezKey>(pkKeys, 1) = {{4.0f}, 3.0f, -5.0f, 0.0f};
    const float afSample[] = {0.0f, 0.5f, 1.0f, 2.5f, 3.0f, 3.7f, 4.0f};
    float afBefore[7];
    for (int i = 0; i < 7; i++)
        afBefore[i] = EvaluateFloatKeys(afSample[i], pkKeys, 2, KEYKIND_BEZIER, 16);
    uint32_t uiCount = 2;
    // The key lands a quarter of the way into the segment. The samples include both ends and the
    // new key's own time, and lie on both sides of it, so each of the two new segments is compared
    // with the old curve.
    ASSERT_TRUE(T().m_apfnInsertKey[Entry(KEYCONTENT_FLOAT, KEYKIND_BEZIER)](1.0f, pkKeys, uiCount));
    for (int i = 0; i < 7; i++)
        EXPECT_NEAR(EvaluateFloatKeys(afSample[i], pkKeys, 3, KEYKIND_BEZIER, 16), afBefore[i], 1e-4f) << afSample[i];

    // The position kind splits per component and refreshes its coefficients.
    AnimKey* pkPos = MakeKeys(KEYCONTENT_POS, KEYKIND_BEZIER, {0.0f, 2.0f});
    At<PosBezKey>(pkPos, 0).m_kValue = Point3(0.0f, 1.0f, 2.0f);
    At<PosBezKey>(pkPos, 0).m_kOutTan = Point3(3.0f, 0.0f, -1.0f);
    At<PosBezKey>(pkPos, 1).m_kValue = Point3(1.0f, -1.0f, 0.0f);
    At<PosBezKey>(pkPos, 1).m_kInTan = Point3(0.0f, 2.0f, 1.0f);
    // The position kind evaluates from derived coefficients, so they are filled after the tangents
    // are set. No such call follows the insert, because the insert function has to do it itself.
    T().m_apfnFillDerived[Entry(KEYCONTENT_POS, KEYKIND_BEZIER)](pkPos, 2, 64);
    const Point3 kMid = EvaluatePosKeys(1.5f, pkPos, 2, KEYKIND_BEZIER, 64);
    uint32_t uiPos = 2;
    ASSERT_TRUE(T().m_apfnInsertKey[Entry(KEYCONTENT_POS, KEYKIND_BEZIER)](0.5f, pkPos, uiPos));
    const Point3 kAfter = EvaluatePosKeys(1.5f, pkPos, 3, KEYKIND_BEZIER, 64);
    EXPECT_NEAR(kAfter.x, kMid.x, 1e-4f);
    EXPECT_NEAR(kAfter.y, kMid.y, 1e-4f);
    EXPECT_NEAR(kAfter.z, kMid.z, 1e-4f);
    DeleteKeyArray(pkKeys);
    DeleteKeyArray(pkPos);
}

TEST(NiHermiteKeys, TCBTangentsFromNeighbours)
{
    AnimKey* pkKeys = MakeKeys(KEYCONTENT_FLOAT, KEYKIND_TCB, {0.0f, 1.0f, 2.0f});
    At<FloatTCBKey>(pkKeys, 0).m_fValue = 1.0f;
    At<FloatTCBKey>(pkKeys, 1).m_fValue = 4.0f;
    At<FloatTCBKey>(pkKeys, 2).m_fValue = 2.0f;
    T().m_apfnFillDerived[Entry(KEYCONTENT_FLOAT, KEYKIND_TCB)](pkKeys, 3, 28);
    // With zero tension, continuity and bias an inner tangent is the mean of the neighbouring
    // differences: (3 - 2) / 2 = 0.5. An end key takes its single difference, 4 - 1 = 3 or 2 - 4 =
    // -2.
    EXPECT_FLOAT_EQ(At<FloatTCBKey>(pkKeys, 0).m_fInTan, 3.0f);
    EXPECT_FLOAT_EQ(At<FloatTCBKey>(pkKeys, 0).m_fOutTan, 3.0f);
    EXPECT_FLOAT_EQ(At<FloatTCBKey>(pkKeys, 1).m_fInTan, 0.5f);
    EXPECT_FLOAT_EQ(At<FloatTCBKey>(pkKeys, 1).m_fOutTan, 0.5f);
    EXPECT_FLOAT_EQ(At<FloatTCBKey>(pkKeys, 2).m_fInTan, -2.0f);
    // Tension 1 flattens the key; unequal spans weight the tangents.
    At<FloatTCBKey>(pkKeys, 1).m_fTension = 1.0f;
    At<FloatTCBKey>(pkKeys, 2).m_fTime = 4.0f;
    // Derived tangents do not follow edits by themselves, so the fill function runs again after
    // each change to the fields.
    T().m_apfnFillDerived[Entry(KEYCONTENT_FLOAT, KEYKIND_TCB)](pkKeys, 3, 28);
    EXPECT_EQ(At<FloatTCBKey>(pkKeys, 1).m_fInTan, 0.0f);
    At<FloatTCBKey>(pkKeys, 1).m_fTension = 0.0f;
    T().m_apfnFillDerived[Entry(KEYCONTENT_FLOAT, KEYKIND_TCB)](pkKeys, 3, 28);
    // The spans are now 1 s and 3 s. The base tangent 0.5 is scaled by 2 * 1 / 4 on the incoming
    // side and 2 * 3 / 4 on the outgoing side, giving 0.25 and 0.75.
    EXPECT_FLOAT_EQ(At<FloatTCBKey>(pkKeys, 1).m_fInTan, 0.5f * 2.0f * 1.0f / 4.0f);
    EXPECT_FLOAT_EQ(At<FloatTCBKey>(pkKeys, 1).m_fOutTan, 0.5f * 2.0f * 3.0f / 4.0f);
    // The curve passes through its keys.
    uint32_t uiIndex = 0;
    EXPECT_FLOAT_EQ(InterpolateFloatKeys(1.0f, pkKeys, KEYKIND_TCB, 3, 28, uiIndex), 4.0f);
    DeleteKeyArray(pkKeys);

    AnimKey* pkPos = MakeKeys(KEYCONTENT_POS, KEYKIND_TCB, {0.0f, 1.0f, 2.0f});
    At<PosTCBKey>(pkPos, 0).m_kValue = Point3(0.0f, 0.0f, 0.0f);
    At<PosTCBKey>(pkPos, 1).m_kValue = Point3(1.0f, 2.0f, 0.0f);
    At<PosTCBKey>(pkPos, 2).m_kValue = Point3(2.0f, 0.0f, 4.0f);
    T().m_apfnFillDerived[Entry(KEYCONTENT_POS, KEYKIND_TCB)](pkPos, 3, 76);
    // Per component this is half the distance between the neighbours, (2, 0, 4) / 2. Key 0 takes
    // the difference to key 1.
    EXPECT_EQ(At<PosTCBKey>(pkPos, 1).m_kOutTan, Point3(1.0f, 0.0f, 2.0f));
    EXPECT_EQ(At<PosTCBKey>(pkPos, 0).m_kOutTan, Point3(1.0f, 2.0f, 0.0f));
    const Point3 kAtKey = EvaluatePosKeys(1.0f, pkPos, 3, KEYKIND_TCB, 76);
    EXPECT_NEAR(kAtKey.x, 1.0f, 1e-6f);
    EXPECT_NEAR(kAtKey.y, 2.0f, 1e-6f);
    EXPECT_NEAR(kAtKey.z, 0.0f, 1e-6f);
    DeleteKeyArray(pkPos);
}

TEST(NiHermiteKeys, CurvatureBoundAndFrame)
{
    CurvatureBoundFunction pfnBound = T().m_apfnCurvatureBound[Entry(KEYCONTENT_POS, KEYKIND_BEZIER)];
    AnimKey* pkKeys = MakeKeys(KEYCONTENT_POS, KEYKIND_BEZIER, {0.0f, 1.0f});
    // Both tangents equal the difference of the values, so the cubic reduces to a straight line at
    // constant speed and its curvature is zero.
    At<PosBezKey>(pkKeys, 1).m_kValue = Point3(0.0f, 0.0f, 3.0f);
    At<PosBezKey>(pkKeys, 0).m_kOutTan = Point3(0.0f, 0.0f, 3.0f);
    At<PosBezKey>(pkKeys, 1).m_kInTan = Point3(0.0f, 0.0f, 3.0f);
    T().m_apfnFillDerived[Entry(KEYCONTENT_POS, KEYKIND_BEZIER)](pkKeys, 2, 64);
    // A single key has no segment and therefore no curvature to bound.
    EXPECT_EQ(pfnBound(pkKeys, 1), 0.0f);
    EXPECT_EQ(pfnBound(pkKeys, 2), 0.0f);

    // A straight segment along +z takes the fallback normal.
    Point3 kT, kN, kB;
    // The -1 start shows that the zero is really written.
    float fK = -1.0f;
    ComputePosKeyFrame(KEYKIND_BEZIER, 0.5f, pkKeys, GetKeyAt(pkKeys, 1, 64), kT, kN, kB, fK);
    EXPECT_EQ(fK, 0.0f);
    EXPECT_EQ(kT, Point3(0.0f, 0.0f, 1.0f));
    // A straight line has no bending direction, so the normal is a fixed choice. The binormal is
    // still T x N: (0, 0, 1) x (0, -1, 0) = (1, 0, 0).
    EXPECT_EQ(kN, Point3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(kB, Point3(1.0f, 0.0f, 0.0f));

    // A quarter-circle-like bend: positive curvature, a unit normal across T.
    At<PosBezKey>(pkKeys, 1).m_kValue = Point3(1.0f, 1.0f, 0.0f);
    At<PosBezKey>(pkKeys, 0).m_kOutTan = Point3(1.5f, 0.0f, 0.0f);
    At<PosBezKey>(pkKeys, 1).m_kInTan = Point3(0.0f, 1.5f, 0.0f);
    T().m_apfnFillDerived[Entry(KEYCONTENT_POS, KEYKIND_BEZIER)](pkKeys, 2, 64);
    ComputePosKeyFrame(KEYKIND_BEZIER, 0.5f, pkKeys, GetKeyAt(pkKeys, 1, 64), kT, kN, kB, fK);
    // On the Hermite cubic with these ends the first derivative at u = 0.5 is (1.125, 1.125, 0)
    // and the second is (-1.5, 1.5, 0). The curvature is 3.375 / 4.027, about 0.84, and the turn
    // is to the left, so the binormal points along +z.
    EXPECT_GT(fK, 0.5f);
    EXPECT_NEAR(kN.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(kT.Dot(kN), 0.0f, 1e-5f);
    EXPECT_NEAR(kB.z, 1.0f, 1e-5f);
    // The bound covers the whole array, so it may not be smaller than the curvature found at one
    // point.
    EXPECT_GE(pfnBound(pkKeys, 2), fK);

    // Equal values and zero tangents: no direction, and no NaNs either.
    At<PosBezKey>(pkKeys, 1).m_kValue = Point3::ZERO;
    At<PosBezKey>(pkKeys, 0).m_kOutTan = At<PosBezKey>(pkKeys, 1).m_kInTan = Point3::ZERO;
    T().m_apfnFillDerived[Entry(KEYCONTENT_POS, KEYKIND_BEZIER)](pkKeys, 2, 64);
    ComputePosKeyFrame(KEYKIND_BEZIER, 0.5f, pkKeys, GetKeyAt(pkKeys, 1, 64), kT, kN, kB, fK);
    EXPECT_EQ(fK, 0.0f);
    // Exact comparison also rejects NaN, which is unequal to everything; normalising the zero
    // derivative by its length would produce it.
    EXPECT_EQ(kT, Point3::ZERO);
    EXPECT_EQ(pfnBound(pkKeys, 2), 0.0f);
    DeleteKeyArray(pkKeys);
}

// ---------------------------------------------------------------------------
namespace
{
// Keys with varied stream fields (times 0, 1.5, 3) for any non-base pair; Euler
// arrays get one key with two channels.
AnimKey* SampleKeys(const Pair& p, uint32_t& uiCount)
{
    const uint8_t ucSize = GetKeySize(p.uiContent, p.uiKind);
    if (p.uiKind == KEYKIND_EULER)
    {
        uiCount = 1;
        AnimKey* pkKeys = T().m_apfnCreateKeyArray[Entry(p.uiContent, p.uiKind)](1);
        // The recursive calls set uiCount to 3, the length of each channel, so it is put back to 1
        // afterwards. The middle channel stays null with count 0, so empty channels are covered as
        // well.
        AnimKey* pkX = SampleKeys({KEYCONTENT_FLOAT, KEYKIND_TCB}, uiCount);
        AnimKey* pkZ = SampleKeys({KEYCONTENT_FLOAT, KEYKIND_BEZIER}, uiCount);
        static_cast<EulerKey*>(pkKeys)->SetChannels(pkX, nullptr, pkZ, KEYKIND_TCB, 0, KEYKIND_BEZIER, 3, 0, 3);
        uiCount = 1;
        return pkKeys;
    }
    uiCount = 3;
    AnimKey* pkKeys = T().m_apfnCreateKeyArray[Entry(p.uiContent, p.uiKind)](3);
    for (uint32_t i = 0; i < 3; i++)
    {
        AnimKey* pkKey = GetKeyAt(pkKeys, i, ucSize);
        float* pfFields = reinterpret_cast<float*>(pkKey);
        pkKey->m_fTime = 1.5f * (float)i;
        // The stream fields lead every record; derived fields stay zero.
        for (uint32_t f = 1; f < GetKeyStreamSize(p.uiContent, p.uiKind) / 4u; f++)
            pfFields[f] = 0.25f * (float)(f + 3 * i) - 1.0f;
        if (p.uiContent == KEYCONTENT_ROT)
        {
            // The ramp written above is replaced by a unit quaternion that differs from key to
            // key.
            Quaternion& kQ = static_cast<RotKey*>(pkKey)->m_kValue;
            kQ = Quaternion(0.8f, 0.6f * (float)i / 3.0f, 0.1f, -0.2f);
            kQ.Normalize();
        }
        // The value is a single byte after the time, which the loop over whole floats does not
        // reach, so it is set here to 0, 1, 0.
        if (p.uiContent == KEYCONTENT_BOOL)
            static_cast<BoolKey*>(pkKey)->m_ucValue = (uint8_t)(i & 1);
    }
    return pkKeys;
}

void FreeKeys(const Pair& p, AnimKey* pkKeys, uint32_t uiCount)
{
    // The channel arrays hang from the Euler keys, so they are released while those keys still
    // exist.
    if (p.uiKind == KEYKIND_EULER)
        ReleaseEulerChannels(pkKeys, uiCount);
    T().m_apfnDeleteKeyArray[Entry(p.uiContent, p.uiKind)](pkKeys);
}
} // namespace

// Save, load and compare over every pair that has a stream form.
TEST(NiAnimationKey, StreamRoundTripOfEveryPair)
{
    for (uint32_t c = 0; c < KEYCONTENT_COUNT; c++)
        for (uint32_t k = 1; k < KEYKIND_COUNT; k++)
        {
            const Pair p = {c, k};
            if (!IsKeyTypeRegistered(c, k))
                continue;
            SCOPED_TRACE(testing::Message() << "content " << c << " kind " << k);
            const uint32_t e = Entry(c, k);
            const uint8_t ucSize = GetKeySize(c, k);
            uint32_t uiCount = 0;
            AnimKey* pkKeys = SampleKeys(p, uiCount);
            if (T().m_apfnFillDerived[e])
                T().m_apfnFillDerived[e](pkKeys, uiCount, ucSize);

            SceneMemoryStream kMemory;
            KeyStream kStream;
            kStream.BeginSave(kMemory);
            T().m_apfnSaveKeys[e](kStream, pkKeys, uiCount);
            if (k != KEYKIND_EULER)
            {
                // The saved size counts stream fields only, so derived data must not reach the
                // stream. Euler keys are exempt because their channels add bytes that depend on
                // the channels' own lengths.
                EXPECT_EQ(kMemory.GetSize(), GetKeyStreamSize(c, k) * uiCount);
            }

            kStream.BeginLoad(kMemory.GetBuffer(), kMemory.GetSize(), V10_4_0_1);
            AnimKey* pkLoaded = LoadKeyArray(kStream, c, k, uiCount);
            ASSERT_NE(pkLoaded, nullptr);
            EXPECT_FALSE(kStream.GetReader().HasFailed());
            // Nothing may be left over: the loader has to consume exactly what the saver wrote.
            EXPECT_EQ(kStream.GetReader().GetRemaining(), 0u);
            EXPECT_EQ(GetKeyArrayCount(pkLoaded), uiCount);
            if (T().m_apfnFillDerived[e])
                T().m_apfnFillDerived[e](pkLoaded, uiCount, ucSize);
            for (uint32_t i = 0; i < uiCount; i++)
                EXPECT_TRUE(T().m_apfnKeysEqual[e](*GetKeyAt(pkKeys, i, ucSize), *GetKeyAt(pkLoaded, i, ucSize)))
                    << "key " << i;
            // A changed key no longer compares equal.
            GetKeyAt(pkLoaded, uiCount - 1, ucSize)->m_fTime += 1.0f;
            if (k == KEYKIND_EULER)
                static_cast<EulerKey*>(pkLoaded)->m_apkKeys[2]->m_fTime += 1.0f;
            EXPECT_FALSE(T().m_apfnKeysEqual[e](*GetKeyAt(pkKeys, uiCount - 1, ucSize),
                                                *GetKeyAt(pkLoaded, uiCount - 1, ucSize)));
            FreeKeys(p, pkKeys, uiCount);
            FreeKeys(p, pkLoaded, uiCount);
        }
}

TEST(NiAnimationKey, BoolValueBytesLoadAsZeroOrOne)
{
    // Stream records are packed: five bytes each, a float time and a value byte, although a record
    // takes eight bytes in memory. The value 2 must come out as 1.
    const uint8_t aucData[] = {0, 0, 0, 0, 2, 0, 0, 128, 63, 0};    // (0 s, 2), (1 s, 0)
    KeyStream kStream;
    kStream.BeginLoad(aucData, sizeof(aucData), V10_4_0_1);
    AnimKey* pkKeys = LoadKeyArray(kStream, KEYCONTENT_BOOL, KEYKIND_STEP, 2);
    ASSERT_NE(pkKeys, nullptr);
    EXPECT_EQ(At<BoolKey>(pkKeys, 0).m_ucValue, 1);
    EXPECT_EQ(At<BoolKey>(pkKeys, 1).m_fTime, 1.0f);
    EXPECT_EQ(At<BoolKey>(pkKeys, 1).m_ucValue, 0);
    DeleteKeyArray(pkKeys);
}

// Pairs and counts from a file are checked before any table is indexed or
// anything allocated for them.
TEST(NiAnimationKey, MalformedPairsAndCountsFailTheLoad)
{
    std::vector<uint8_t> kData(64, 0);
    struct Case
    {
        uint32_t uiContent, uiKind, uiCount;
    };
    // The cases mix unregistered pairs, numbers outside the table, the base kind, which has a size
    // but no stream form, and counts too large for the data. Nine float keys need 72 of the 64
    // bytes. The count 0x40000000 times a record size divisible by four is zero in 32-bit
    // arithmetic, so a wrapped product would look small enough.
    const Case akCases[] = {
        {KEYCONTENT_TEXT, KEYKIND_LINEAR, 1},  {KEYCONTENT_COLOR, KEYKIND_TCB, 1},
        {KEYCONTENT_FLOAT, KEYKIND_EULER, 1},  {KEYCONTENT_BOOL, KEYKIND_LINEAR, 1},
        {KEYCONTENT_FLOAT, 6, 1},              {9, KEYKIND_LINEAR, 1},
        {KEYCONTENT_POS, 0x80000001u, 1},      {KEYCONTENT_FLOAT, KEYKIND_BASE, 1},
        {KEYCONTENT_ROT, KEYKIND_BASE, 1},     {KEYCONTENT_FLOAT, KEYKIND_LINEAR, 9},
        {KEYCONTENT_POS, KEYKIND_BEZIER, 2},   {KEYCONTENT_ROT, KEYKIND_TCB, 0x40000000u},
        {KEYCONTENT_ROT, KEYKIND_EULER, 6},
    };
    for (const Case& k : akCases)
    {
        SCOPED_TRACE(testing::Message() << k.uiContent << " " << k.uiKind << " " << k.uiCount);
        KeyStream kStream;
        kStream.BeginLoad(kData.data(), kData.size(), V10_4_0_1);
        EXPECT_EQ(LoadKeyArray(kStream, k.uiContent, k.uiKind, k.uiCount), nullptr);
        EXPECT_TRUE(kStream.GetReader().HasFailed());
        // Position 0 shows the refusal comes before a single byte is read. There is no array to
        // free, since the result is null.
        EXPECT_EQ(kStream.GetReader().GetPosition(), 0u);
    }
    // The same bytes hold eight float keys.
    KeyStream kStream;
    kStream.BeginLoad(kData.data(), kData.size(), V10_4_0_1);
    AnimKey* pkKeys = LoadKeyArray(kStream, KEYCONTENT_FLOAT, KEYKIND_LINEAR, 8);
    EXPECT_NE(pkKeys, nullptr);
    EXPECT_FALSE(kStream.GetReader().HasFailed());
    DeleteKeyArray(pkKeys);
}

TEST(NiAnimationKey, TextKeysOwnACopyOfTheirText)
{
    char acText[] = "Foot01_down";
    TextKey kKey;
    kKey.SetText(acText);
    // Changing the caller's buffer afterwards shows whether the key kept its own copy or just the
    // pointer.
    acText[0] = 'X';
    EXPECT_STREQ(kKey.GetText(), "Foot01_down");
    kKey.SetText(nullptr);
    EXPECT_EQ(kKey.GetText(), nullptr);
    kKey.SetText("start");
    EXPECT_STREQ(kKey.GetText(), "start");
}

namespace
{
// The tension-continuity-bias tangents of one key, in double precision.
void TCBOracle(double p, double pp, double pn, double dp, double dn, double t, double c, double b, double& in,
               double& out)
{
    // Continuity enters the two tangents with opposite signs, and each is scaled by the span on
    // its own side, so in and out agree when continuity is zero and the spans are equal. For p =
    // 4, pp = 1, pn = 2 with spans 1 and 3 and zero parameters, in is 0.25 and out is 0.75.
    const double back = p - pp, fwd = pn - p;
    in = ((1 - t) * (1 - c) * (1 + b) / 2 * back + (1 - t) * (1 + c) * (1 - b) / 2 * fwd) * 2 * dp / (dp + dn);
    out = ((1 - t) * (1 + c) * (1 + b) / 2 * back + (1 - t) * (1 - c) * (1 - b) / 2 * fwd) * 2 * dn / (dp + dn);
}

// Tangents of every key of a sequence, ends by the reflected neighbour.
void TCBOracleAll(const std::vector<double>& kTimes, const std::vector<double>& kValues, const std::vector<double>& kT,
                  const std::vector<double>& kC, const std::vector<double>& kB, std::vector<double>& kIn,
                  std::vector<double>& kOut)
{
    // At least two values are required, because both end cases read a neighbour.
    const size_t n = kValues.size();
    kIn.assign(n, 0);
    kOut.assign(n, 0);
    for (size_t i = 0; i < n; i++)
    {
        // The end keys keep spans of 1 and 1, which makes the span factor 1. Their missing
        // neighbour is mirrored: values 1, 4 give -2 before the first key, so both differences are
        // 3.
        double pp, pn, dp = 1, dn = 1;
        if (i == 0)
            pp = 2 * kValues[0] - kValues[1], pn = kValues[1];
        else if (i == n - 1)
            pp = kValues[n - 2], pn = 2 * kValues[n - 1] - kValues[n - 2];
        else
        {
            pp = kValues[i - 1], pn = kValues[i + 1];
            dp = kTimes[i] - kTimes[i - 1], dn = kTimes[i + 1] - kTimes[i];
        }
        TCBOracle(kValues[i], pp, pn, dp, dn, kT[i], kC[i], kB[i], kIn[i], kOut[i]);
    }
}

double HermiteOracle(double u, double p0, double m0, double p1, double m1)
{
    // The coefficients make the curve start at p0 with slope m0 and end at p1 with slope m1. At u
    // = 1 the sum m0 + a + b reduces to d, which is p1 - p0.
    const double d = p1 - p0, a = 3 * d - 2 * m0 - m1, b = m0 + m1 - 2 * d;
    return p0 + u * (m0 + u * (a + u * b));
}
} // namespace

// Random float and position TCB sequences on uneven times with tension,
// continuity and bias all non-zero: tangents and values between keys against
// the formulas in double precision.
TEST(NiHermiteKeys, TCBWithContinuityAndBiasAgreesWithTheFormulas)
{
    uint32_t uiState = 5;
    auto Uniform = [&](double lo, double hi) {
        // The unsigned state wraps at 32 bits. Dropping its low eight bits leaves 24, so the
        // fraction runs from 0 up to but not including 1, and the fixed start value repeats the
        // same sequence each run.
        uiState = uiState * 1664525u + 1013904223u;
        return lo + (hi - lo) * (uiState >> 8) / double(1u << 24);
    };
    for (int iCase = 0; iCase < 50; iCase++)
    {
        // Lengths run from 2 to 6. With 2 keys both are ends, so only longer sequences exercise
        // the span weighting.
        const uint32_t n = 2 + iCase % 5;
        std::vector<float> kTimes(n);
        float fTime = (float)Uniform(-1, 1);
        for (float& f : kTimes)
            f = fTime += (float)Uniform(0.25, 3);
        // Each step is at least 0.25, so times increase strictly and no segment has zero length.
        AnimKey* pkFloat = MakeKeys(KEYCONTENT_FLOAT, KEYKIND_TCB, kTimes);
        AnimKey* pkPos = MakeKeys(KEYCONTENT_POS, KEYKIND_TCB, kTimes);
        std::vector<double> kT(n), kC(n), kB(n), kTime(n), kValue[3];
        for (int a = 0; a < 3; a++)
            kValue[a].resize(n);
        for (uint32_t i = 0; i < n; i++)
        {
            FloatTCBKey& kF = At<FloatTCBKey>(pkFloat, i);
            PosTCBKey& kP = At<PosTCBKey>(pkPos, i);
            kF.m_fTension = kP.m_fTension = (float)Uniform(-0.5, 0.5);
            kF.m_fContinuity = kP.m_fContinuity = (float)Uniform(-0.9, 0.9);
            kF.m_fBias = kP.m_fBias = (float)Uniform(-0.9, 0.9);
            kF.m_fValue = (float)Uniform(-10, 10);
            // The x component repeats the float key's value, so one set of expectations serves
            // both arrays. C++ leaves open which of the other two draws runs first; that does not
            // matter, as the expected inputs are read back from the key.
            kP.m_kValue = Point3(kF.m_fValue, (float)Uniform(-10, 10), (float)Uniform(-10, 10));
            // The oracle gets the stored floats, not the unrounded doubles, so differences come
            // from the calculation rather than its input.
            kT[i] = kF.m_fTension, kC[i] = kF.m_fContinuity, kB[i] = kF.m_fBias, kTime[i] = kTimes[i];
            kValue[0][i] = kP.m_kValue.x, kValue[1][i] = kP.m_kValue.y, kValue[2][i] = kP.m_kValue.z;
        }
        T().m_apfnFillDerived[Entry(KEYCONTENT_FLOAT, KEYKIND_TCB)](pkFloat, n, 28);
        T().m_apfnFillDerived[Entry(KEYCONTENT_POS, KEYKIND_TCB)](pkPos, n, 76);

        std::vector<double> kIn[3], kOut[3];
        for (int a = 0; a < 3; a++)
            TCBOracleAll(kTime, kValue[a], kT, kC, kB, kIn[a], kOut[a]);
        for (uint32_t i = 0; i < n; i++)
        {
            SCOPED_TRACE(testing::Message() << "case " << iCase << " key " << i);
            const FloatTCBKey& kF = At<FloatTCBKey>(pkFloat, i);
            // The tolerance is absolute near zero and grows with the size of the expected value.
            EXPECT_NEAR(kF.m_fInTan, kIn[0][i], 1e-4 * (1 + std::fabs(kIn[0][i])));
            EXPECT_NEAR(kF.m_fOutTan, kOut[0][i], 1e-4 * (1 + std::fabs(kOut[0][i])));
            const PosTCBKey& kP = At<PosTCBKey>(pkPos, i);
            const float afIn[3] = {kP.m_kInTan.x, kP.m_kInTan.y, kP.m_kInTan.z};
            const float afOut[3] = {kP.m_kOutTan.x, kP.m_kOutTan.y, kP.m_kOutTan.z};
            for (int a = 0; a < 3; a++)
            {
                EXPECT_NEAR(afIn[a], kIn[a][i], 1e-4 * (1 + std::fabs(kIn[a][i])));
                EXPECT_NEAR(afOut[a], kOut[a][i], 1e-4 * (1 + std::fabs(kOut[a][i])));
            }
        }
        // Values a third of the way into every segment.
        uint32_t uiIndex = 0;
        for (uint32_t i = 0; i + 1 < n; i++)
        {
            // Segments are visited in rising time, so one cached index carries through the whole
            // sequence.
            const double u = 1.0 / 3;
            const float fAt = (float)(kTime[i] + u * (kTime[i + 1] - kTime[i]));
            // u is recomputed from the time after rounding to float, so the oracle is evaluated at
            // the time actually asked for.
            const double dU = (fAt - kTime[i]) / (kTime[i + 1] - kTime[i]);
            // A segment uses the out tangent of its first key and the in tangent of its second.
            const double dWant = HermiteOracle(dU, kValue[0][i], kOut[0][i], kValue[0][i + 1], kIn[0][i + 1]);
            EXPECT_NEAR(InterpolateFloatKeys(fAt, pkFloat, KEYKIND_TCB, n, 28, uiIndex), dWant,
                        1e-4 * (1 + std::fabs(dWant)))
                << "case " << iCase << " segment " << i;
            const Point3 kAt = EvaluatePosKeys(fAt, pkPos, n, KEYKIND_TCB, 76);
            const float afAt[3] = {kAt.x, kAt.y, kAt.z};
            for (int a = 0; a < 3; a++)
            {
                const double dPos = HermiteOracle(dU, kValue[a][i], kOut[a][i], kValue[a][i + 1], kIn[a][i + 1]);
                EXPECT_NEAR(afAt[a], dPos, 1e-4 * (1 + std::fabs(dPos))) << "case " << iCase << " segment " << i;
            }
        }
        DeleteKeyArray(pkFloat);
        DeleteKeyArray(pkPos);
    }
}

// A range whose end falls exactly on a key keeps that key; its time is
// reduced by the start and its derived tangents are copied as they are.
TEST(NiAnimationKey, RangeCopyEndingOnAKeyKeepsIt)
{
    AnimKey* pkKeys = MakeKeys(KEYCONTENT_FLOAT, KEYKIND_TCB, {1.0f, 2.0f, 3.0f, 5.0f});
    for (uint32_t i = 0; i < 4; i++)
    {
        // Squares give each segment a different slope, and the non-zero continuity and bias make
        // in and out tangents differ, so a swapped or recomputed tangent would show.
        At<FloatTCBKey>(pkKeys, i).m_fValue = (float)(i * i);
        At<FloatTCBKey>(pkKeys, i).m_fTension = 0.0f;
        At<FloatTCBKey>(pkKeys, i).m_fContinuity = 0.5f;
        At<FloatTCBKey>(pkKeys, i).m_fBias = -0.25f;
    }
    T().m_apfnFillDerived[Entry(KEYCONTENT_FLOAT, KEYKIND_TCB)](pkKeys, 4, 28);
    const struct
    {
        float fStart, fEnd;
        uint32_t uiFirst, uiCount;
    } akCases[] = {{2.0f, 3.0f, 1, 2}, {1.0f, 5.0f, 0, 4}, {3.0f, 3.0f, 2, 1}, {0.0f, 1.0f, 0, 1}};
    for (const auto& k : akCases)
    {
        AnimKey* pkCopy = nullptr;
        uint32_t uiCopy = 0;
        CopyKeysInRange(KEYCONTENT_FLOAT, KEYKIND_TCB, pkKeys, 4, k.fStart, k.fEnd, pkCopy, uiCopy);
        ASSERT_EQ(uiCopy, k.uiCount) << k.fStart << ".." << k.fEnd;
        for (uint32_t i = 0; i < uiCopy; i++)
        {
            const FloatTCBKey& kFrom = At<FloatTCBKey>(pkKeys, k.uiFirst + i);
            const FloatTCBKey& kTo = At<FloatTCBKey>(pkCopy, i);
            // For the range 2 to 3 the key times become 0 and 1.
            EXPECT_EQ(kTo.m_fTime, kFrom.m_fTime - k.fStart);
            EXPECT_EQ(kTo.m_fValue, kFrom.m_fValue);
            EXPECT_EQ(kTo.m_fContinuity, 0.5f);
            EXPECT_EQ(kTo.m_fBias, -0.25f);
            // Recomputing would show here: in the range 2 to 3 the first key's in tangent is 3.0
            // with its original neighbours, but would be 3.375 if the key were treated as an end.
            EXPECT_EQ(kTo.m_fInTan, kFrom.m_fInTan);
            EXPECT_EQ(kTo.m_fOutTan, kFrom.m_fOutTan);
        }
        DeleteKeyArray(pkCopy);
    }
    DeleteKeyArray(pkKeys);
}
