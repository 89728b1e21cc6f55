/*
 * Checks the interpolators that turn keys or a fixed pose into float, point, colour, quaternion
 * and bool values. The in-memory tests give key data to an interpolator and ask for values in a
 * chosen order of times, since it remembers the last time, its value and a key cursor between
 * updates. Key data may be shared by several interpolators, which matters for collapsing, cloning
 * and extending. The file tests write interpolator and data as linked records and check loading,
 * saving, reloading and wrong links.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiBoolTimelineInterpolator.h"
#include "engine/scene/animation/NiColorInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"
#include "engine/scene/animation/NiQuaternionInterpolator.h"
#include "engine/scene/animation/NiRotKey.h"
#include "tests/scene/AnimTestSupport.h"

namespace
{
using AnimKeyInterpolatorTest = AnimLibraryTest;

// The local pointer to the data ends with this function, so the interpolator's own reference keeps
// the keys alive. The kind goes to both calls, because it tells ReplaceKeys how the array is laid
// out.
RefPtr<NiFloatInterpolator> FloatInterp(uint32_t uiKind, const std::vector<std::pair<float, float>>& kKeys)
{
    RefPtr<NiFloatData> spData = new NiFloatData;
    spData->ReplaceKeys(FloatKeys(uiKind, kKeys), (uint32_t)kKeys.size(), uiKind);
    return new NiFloatInterpolator(spData);
}

// Runs one fresh interpolator through the times in order and returns its answers as 0 and 1. The
// order is part of the input, because the timeline class answers by what lies between two updates.
template <class TInterp> std::vector<int> BoolRun(const std::vector<std::pair<float, uint8_t>>& kKeys,
                                                  const std::vector<float>& kTimes)
{
    RefPtr<NiBoolData> spData = new NiBoolData;
    spData->ReplaceKeys(BoolKeys(kKeys), (uint32_t)kKeys.size(), KEYKIND_STEP);
    RefPtr<TInterp> spInterp = new TInterp(spData);
    std::vector<int> kResults;
    for (float fTime : kTimes)
    {
        bool bValue = false;
        EXPECT_TRUE(spInterp->UpdateBool(fTime, nullptr, bValue));
        kResults.push_back(bValue ? 1 : 0);
    }
    return kResults;
}
} // namespace

TEST_F(AnimKeyInterpolatorTest, WithoutKeysThePoseIsTheValueAtEveryTime)
{
    RefPtr<NiFloatInterpolator> spInterp = new NiFloatInterpolator;
    spInterp->SetPoseValue(2.5f);
    // The repeated 3 asks once at an unchanged time, where the answer comes from the cache.
    for (float fTime : {-1.0f, 0.0f, 3.0f, 3.0f})
    {
        float fValue = 0.0f;
        EXPECT_TRUE(spInterp->UpdateFloat(fTime, nullptr, fValue));
        EXPECT_EQ(fValue, 2.5f);
    }
    EXPECT_TRUE(spInterp->IsConstant(0));
    float fBegin = 1, fEnd = 1;
    spInterp->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.0f);
    EXPECT_EQ(fEnd, 0.0f);
    EXPECT_TRUE(spInterp->IsFloatValue());
    EXPECT_FALSE(spInterp->IsBoolValue());
}

TEST_F(AnimKeyInterpolatorTest, AnUpdateAtTheLastTimeGivesTheCachedValueWithoutASearch)
{
    RefPtr<NiFloatInterpolator> spInterp = FloatInterp(KEYKIND_LINEAR, {{0, 0}, {1, 10}, {2, 20}});
    float fValue = 0.0f;
    ASSERT_TRUE(spInterp->UpdateFloat(0.5f, nullptr, fValue));
    EXPECT_FLOAT_EQ(fValue, 5.0f);
    EXPECT_EQ(spInterp->GetLastTime(), 0.5f);
    // Keys changed behind the cache: the same time still answers from it.
    KeyAt<FloatKey>(spInterp->GetKeyData()->GetKeys(), 1).m_fValue = 30.0f;
    ASSERT_TRUE(spInterp->UpdateFloat(0.5f, nullptr, fValue));
    // A new search would give 15, half way from 0 to 30.
    EXPECT_FLOAT_EQ(fValue, 5.0f);
    ASSERT_TRUE(spInterp->UpdateFloat(1.5f, nullptr, fValue));
    // A new time reads the changed key: half way from 30 to 20 is 25, in the segment that starts
    // at key 1.
    EXPECT_FLOAT_EQ(fValue, 25.0f);
    EXPECT_EQ(spInterp->GetKeyCursor(), 1u);
    EXPECT_FALSE(spInterp->IsConstant(0));
}

TEST_F(AnimKeyInterpolatorTest, WithoutAValidValueTheUpdatesFailAsEachKindStates)
{
    // No keys, no pose: false, out value untouched, the last time kept.
    RefPtr<NiFloatInterpolator> spFloat = new NiFloatInterpolator;
    // A marker value: the failed update must leave it alone.
    float fValue = 7.0f;
    EXPECT_FALSE(spFloat->UpdateFloat(1.0f, nullptr, fValue));
    EXPECT_EQ(fValue, 7.0f);
    // Still the starting value, since the failed update did not record its time.
    EXPECT_EQ(spFloat->GetLastTime(), -FLT_MAX);
    RefPtr<NiPoint3Interpolator> spPoint = new NiPoint3Interpolator;
    Point3 kPoint(1, 2, 3);
    EXPECT_FALSE(spPoint->UpdatePoint3(1.0f, nullptr, kPoint));
    EXPECT_EQ(kPoint, Point3(1, 2, 3));
    EXPECT_FALSE(spPoint->IsConstant(0));

    // The pose made invalid after a valid update: the cache hit hands out the
    // invalid value and fails.
    spFloat->SetPoseValue(1.0f);
    ASSERT_TRUE(spFloat->UpdateFloat(2.0f, nullptr, fValue));
    // Setting the pose also replaces the value that a repeated time returns.
    spFloat->SetPoseValue(INVALID_FLOAT);
    EXPECT_FALSE(spFloat->UpdateFloat(2.0f, nullptr, fValue));
    EXPECT_EQ(fValue, INVALID_FLOAT);

    // Bools write false in both cases.
    RefPtr<NiBoolInterpolator> spBool = new NiBoolInterpolator;
    spBool->SetPoseValue(INVALID_BOOL);
    bool bValue = true;
    EXPECT_FALSE(spBool->UpdateBool(1.0f, nullptr, bValue));
    EXPECT_FALSE(bValue);
    spBool->SetPoseValue(1);
    ASSERT_TRUE(spBool->UpdateBool(3.0f, nullptr, bValue));
    EXPECT_TRUE(bValue);
    // Time 3 is now the last time, so this failure comes through the cached value, while the one
    // at time 1 came through a first evaluation.
    spBool->SetPoseValue(INVALID_BOOL);
    bValue = true;
    EXPECT_FALSE(spBool->UpdateBool(3.0f, nullptr, bValue));
    EXPECT_FALSE(bValue);
}

TEST_F(AnimKeyInterpolatorTest, EachKindReadsItsKeys)
{
    RefPtr<NiPosData> spPos = new NiPosData;
    AnimKey* pkPos = MakeKeys(KEYCONTENT_POS, KEYKIND_LINEAR, {0, 2});
    // Key 0 is left as MakeKeys made it and counts as the zero point. Time 0.5 is a quarter of the
    // way from 0 to 2, and (2, 4, -6) / 4 = (0.5, 1, -1.5).
    KeyAt<PosKey>(pkPos, 1).m_kValue = Point3(2, 4, -6);
    spPos->ReplaceKeys(pkPos, 2, KEYKIND_LINEAR);
    RefPtr<NiPoint3Interpolator> spPoint = new NiPoint3Interpolator(spPos);
    Point3 kPoint;
    ASSERT_TRUE(spPoint->UpdatePoint3(0.5f, nullptr, kPoint));
    EXPECT_EQ(kPoint, Point3(0.5f, 1, -1.5f));
    // Index 7 gets an answer too: with a single channel the index plays no part.
    EXPECT_EQ(spPoint->GetKeyContent(7), (uint32_t)KEYCONTENT_POS);

    RefPtr<NiColorData> spColors = new NiColorData;
    AnimKey* pkColors = MakeKeys(KEYCONTENT_COLOR, KEYKIND_STEP, {0, 1});
    KeyAt<ColorKey>(pkColors, 0).m_kValue = ColorA(1, 0, 0, 1);
    KeyAt<ColorKey>(pkColors, 1).m_kValue = ColorA(0, 1, 0, 1);
    spColors->ReplaceKeys(pkColors, 2, KEYKIND_STEP);
    RefPtr<NiColorInterpolator> spColor = new NiColorInterpolator(spColors);
    ColorA kColor;
    ASSERT_TRUE(spColor->UpdateColor(0.9f, nullptr, kColor));
    EXPECT_EQ(kColor, ColorA(1, 0, 0, 1));
    // A step key takes effect at its own time: 0.9 still shows key 0 and 1.0 already key 1.
    ASSERT_TRUE(spColor->UpdateColor(1.0f, nullptr, kColor));
    EXPECT_EQ(kColor, ColorA(0, 1, 0, 1));

    RefPtr<NiRotData> spRots = new NiRotData;
    AnimKey* pkRots = MakeKeys(KEYCONTENT_ROT, KEYKIND_STEP, {0, 1});
    KeyAt<RotKey>(pkRots, 0).m_kValue = Quaternion::IDENTITY;
    KeyAt<RotKey>(pkRots, 1).m_kValue = Quaternion(0, 1, 0, 0);
    spRots->ReplaceKeys(pkRots, 2, KEYKIND_STEP);
    RefPtr<NiQuaternionInterpolator> spRot = new NiQuaternionInterpolator(spRots);
    Quaternion kRot;
    ASSERT_TRUE(spRot->UpdateQuaternion(2.0f, nullptr, kRot));
    EXPECT_EQ(kRot, Quaternion(0, 1, 0, 0));
}

// A state shorter than the gap between two updates must still be seen once. In these runs, when a
// passed key holds the opposite of the value at the new time, the timeline class reports that
// opposite, and the next update gives the value as it stands.
TEST_F(AnimKeyInterpolatorTest, TheTimelineReportsAStatePassedOverBetweenUpdates)
{
    // From 0.5 to 1.5 the keys at 1 (true) and 1.1 (false) are both passed: the value at 1.5 is
    // false, so true is reported there, and 2.0 gives false.
    const std::vector<std::pair<float, uint8_t>> kBlink = {{0, 0}, {1, 1}, {1.1f, 0}};
    EXPECT_EQ(BoolRun<NiBoolTimelineInterpolator>(kBlink, {0.5f, 1.5f, 2.0f}), (std::vector<int>{0, 1, 0}));
    // The plain interpolator misses it.
    EXPECT_EQ(BoolRun<NiBoolInterpolator>(kBlink, {0.5f, 1.5f, 2.0f}), (std::vector<int>{0, 0, 0}));
    // Landing inside the short state reports it as it stands.
    EXPECT_EQ(BoolRun<NiBoolTimelineInterpolator>(kBlink, {0.5f, 1.05f, 1.5f}), (std::vector<int>{0, 1, 0}));

    // Across a wrap (1.9 back to 0.8): keys after the old cursor, then from
    // the first key.
    const std::vector<std::pair<float, uint8_t>> kCycle = {{0, 0}, {0.5f, 1}, {0.6f, 0}, {1.5f, 0}};
    // At 1.0 the true key at 0.5 has been passed, hence 1; at 1.9 just the false key at 1.5, hence
    // 0. Going back to 0.8, nothing lies after the old cursor, but from the start the true key at
    // 0.5 is passed again, hence 1.
    EXPECT_EQ(BoolRun<NiBoolTimelineInterpolator>(kCycle, {0.2f, 1.0f, 1.9f, 0.8f, 0.9f}),
              (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(BoolRun<NiBoolInterpolator>(kCycle, {0.2f, 1.0f, 1.9f, 0.8f, 0.9f}), (std::vector<int>{0, 0, 0, 0, 0}));
    // A wrap from 1.9 to 0.2 passes no opposite key.
    const std::vector<std::pair<float, uint8_t>> kLate = {{0, 0}, {1, 1}, {1.5f, 0}};
    EXPECT_EQ(BoolRun<NiBoolTimelineInterpolator>(kLate, {0.2f, 1.2f, 1.9f, 0.2f}), (std::vector<int>{0, 1, 0, 0}));
    // The key search starts at the first key, so a first update late in the
    // track reports a state passed since then.
    EXPECT_EQ(BoolRun<NiBoolTimelineInterpolator>(kLate, {1.9f, 2.0f}), (std::vector<int>{1, 0}));
    // A true state passed over the other way round.
    const std::vector<std::pair<float, uint8_t>> kDip = {{0, 1}, {1, 0}, {1.2f, 1}};
    // The false key at 1 is passed on the way to 2.0, where the value is true again, so 0 is
    // reported once.
    EXPECT_EQ(BoolRun<NiBoolTimelineInterpolator>(kDip, {0.5f, 2.0f, 2.5f}), (std::vector<int>{1, 0, 1}));
}

// Linear, step and bool keys may go when they are all equal, or when there is one or none, and
// their common value becomes the pose. TCB and Euler keys, tested after the table, stay.
TEST_F(AnimKeyInterpolatorTest, CollapseReplacesKeysThatCannotChangeTheValueByThePose)
{
    struct Case
    {
        const char* pcName;
        uint32_t uiKind;
        std::vector<std::pair<float, float>> kKeys;
        bool bCollapses;
        // The pose after the call: the common value, or INVALID_FLOAT when the keys stay or there
        // were none to take it from.
        float fPose;
    };
    const Case aCases[] = {
        {"equal linear keys", KEYKIND_LINEAR, {{0, 3}, {1, 3}, {2, 3}}, true, 3.0f},
        {"equal step keys", KEYKIND_STEP, {{0, -1}, {5, -1}}, true, -1.0f},
        {"one key", KEYKIND_LINEAR, {{4, 8}}, true, 8.0f},
        {"linear keys that differ", KEYKIND_LINEAR, {{0, 3}, {1, 3}, {2, 3.5f}}, false, INVALID_FLOAT},
        {"no keys", KEYKIND_LINEAR, {}, true, INVALID_FLOAT},
    };
    for (const Case& k : aCases)
    {
        SCOPED_TRACE(k.pcName);
        // FloatInterp returns a temporary reference that lives to the end of this statement, by
        // which time spInterp holds its own.
        RefPtr<NiFloatInterpolator> spInterp =
            k.kKeys.empty() ? new NiFloatInterpolator(new NiFloatData) : FloatInterp(k.uiKind, k.kKeys).Get();
        // Held here because collapsing makes the interpolator let go of the data, and its key
        // count is read afterwards.
        RefPtr<NiFloatData> spData = spInterp->GetKeyData();
        spInterp->CollapseConstantKeys();
        EXPECT_EQ(spInterp->GetKeyData() == nullptr, k.bCollapses);
        EXPECT_EQ(spInterp->GetValue(), k.fPose);
        // The data object itself keeps its keys for its other holders.
        EXPECT_EQ(spData->GetNumKeys(), k.kKeys.size());
    }

    // TCB keys of equal values are never collapsed (their tangents may bend).
    RefPtr<NiFloatData> spTCB = new NiFloatData;
    AnimKey* pkTCB = MakeKeys(KEYCONTENT_FLOAT, KEYKIND_TCB, {0, 1});
    KeyAt<FloatTCBKey>(pkTCB, 0).m_fValue = 2.0f;
    KeyAt<FloatTCBKey>(pkTCB, 1).m_fValue = 2.0f;
    spTCB->ReplaceKeys(pkTCB, 2, KEYKIND_TCB);
    RefPtr<NiFloatInterpolator> spInterp = new NiFloatInterpolator(spTCB);
    spInterp->CollapseConstantKeys();
    EXPECT_EQ(spInterp->GetKeyData(), spTCB.Get());

    // Nor is the single key of Euler rotations.
    RefPtr<NiRotData> spEuler = new NiRotData;
    spEuler->ReplaceKeys(MakeKeys(KEYCONTENT_ROT, KEYKIND_EULER, {0}), 1, KEYKIND_EULER);
    RefPtr<NiQuaternionInterpolator> spRot = new NiQuaternionInterpolator(spEuler);
    // An Euler key wraps three angle channels, so a key count of 1 does not mean a fixed rotation.
    spRot->CollapseConstantKeys();
    EXPECT_EQ(spRot->GetKeyData(), spEuler.Get());

    // Bool keys compare their bytes.
    RefPtr<NiBoolData> spBools = new NiBoolData;
    spBools->ReplaceKeys(BoolKeys({{0, 1}, {1, 1}}), 2, KEYKIND_STEP);
    RefPtr<NiBoolInterpolator> spBool = new NiBoolInterpolator(spBools);
    spBool->CollapseConstantKeys();
    EXPECT_FALSE(spBool->GetKeyData());
    EXPECT_EQ(spBool->GetValue(), 1);
}

TEST_F(AnimKeyInterpolatorTest, EulerRotationsTakeTheirTimeRangeFromTheAngleChannelsWithKeys)
{
    RefPtr<NiRotData> spData = new NiRotData;
    AnimKey* pkEuler = MakeKeys(KEYCONTENT_ROT, KEYKIND_EULER, {0});
    // x runs from 1 to 2, z from 0.5 to 3, and y has no keys. The range is the earliest begin and
    // the latest end, 0.5 to 3; counting the empty y as time 0 would pull the begin down to 0.
    static_cast<EulerKey*>(pkEuler)->SetChannels(FloatKeys(KEYKIND_LINEAR, {{1, 0}, {2, 1}}), nullptr,
                                                 FloatKeys(KEYKIND_LINEAR, {{0.5f, 0}, {3, 1}}), KEYKIND_LINEAR, 0,
                                                 KEYKIND_LINEAR, 2, 0, 2);
    spData->ReplaceKeys(pkEuler, 1, KEYKIND_EULER);
    RefPtr<NiQuaternionInterpolator> spInterp = new NiQuaternionInterpolator(spData);
    float fBegin = 0, fEnd = 0;
    spInterp->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.5f);
    EXPECT_EQ(fEnd, 3.0f);

    // Plain rotation keys: first and last key.
    RefPtr<NiRotData> spPlain = new NiRotData;
    spPlain->ReplaceKeys(MakeKeys(KEYCONTENT_ROT, KEYKIND_LINEAR, {-2, 0, 7}), 3, KEYKIND_LINEAR);
    // Puts other data into the same interpolator, so the range must come from the new keys and not
    // from the earlier answer.
    spInterp->SetKeyData(spPlain);
    spInterp->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, -2.0f);
    EXPECT_EQ(fEnd, 7.0f);
}

TEST_F(AnimKeyInterpolatorTest, ARangeCloneHoldsTheCutKeysAndTheOriginalKeepsItsOwn)
{
    RefPtr<NiFloatInterpolator> spInterp = FloatInterp(KEYKIND_LINEAR, {{0, 1}, {1.5f, 2}, {3, 3}});
    float fValue = 0.0f;
    // Moves the cursor and last time away from their starting values, so the clone's 0 and
    // -FLT_MAX below show that it starts afresh.
    ASSERT_TRUE(spInterp->UpdateFloat(2.0f, nullptr, fValue));
    RefPtr<NiInterpolator> spClone = spInterp->CloneForTimeRange(1.0f, 2.0f);
    NiFloatInterpolator* pkClone = DynamicCast<NiFloatInterpolator>(spClone.Get());
    ASSERT_TRUE(pkClone);
    ASSERT_TRUE(pkClone->GetKeyData());
    EXPECT_NE(pkClone->GetKeyData(), spInterp->GetKeyData());
    EXPECT_EQ(pkClone->GetKeyData()->GetNumKeys(), 1u);
    EXPECT_EQ(pkClone->GetKeyCursor(), 0u);
    EXPECT_EQ(pkClone->GetLastTime(), -FLT_MAX);
    EXPECT_EQ(spInterp->GetKeyData()->GetNumKeys(), 3u);

    // A plain clone shares the data and copies the value and cursor.
    RefPtr<NiObject> spShared = spInterp->Clone();
    NiFloatInterpolator* pkShared = static_cast<NiFloatInterpolator*>(spShared.Get());
    EXPECT_EQ(pkShared->GetKeyData(), spInterp->GetKeyData());
    EXPECT_EQ(pkShared->GetKeyCursor(), spInterp->GetKeyCursor());
    EXPECT_TRUE(pkShared->IsEqual(spInterp));
}

TEST_F(AnimKeyInterpolatorTest, ExtendingToARangeInsertsKeysIntoTheSharedData)
{
    RefPtr<NiFloatInterpolator> spInterp = FloatInterp(KEYKIND_LINEAR, {{1, 10}, {2, 20}});
    // A second holder of the same data, used below to read the keys: extending changes the shared
    // object, so this one sees it too.
    RefPtr<NiFloatInterpolator> spOther = new NiFloatInterpolator(spInterp->GetKeyData());
    spInterp->ExtendToTimeRange(0.0f, 3.0f);
    NiFloatData* pkData = spOther->GetKeyData();
    ASSERT_EQ(pkData->GetNumKeys(), 4u);
    EXPECT_EQ(KeyAt<FloatKey>(pkData->GetKeys(), 0).m_fTime, 0.0f);
    // The new end keys repeat their neighbours' values, 10 at time 0 and 20 at time 3, so the
    // value holds still in the added spans.
    EXPECT_EQ(KeyAt<FloatKey>(pkData->GetKeys(), 0).m_fValue, 10.0f);
    EXPECT_EQ(KeyAt<FloatKey>(pkData->GetKeys(), 3).m_fTime, 3.0f);
    EXPECT_EQ(KeyAt<FloatKey>(pkData->GetKeys(), 3).m_fValue, 20.0f);
}

TEST_F(AnimKeyInterpolatorTest, SetKeysGivesAFloatInterpolatorDataOrEmptiesIt)
{
    RefPtr<NiFloatInterpolator> spInterp = new NiFloatInterpolator;
    NiFloatInterpolator::SetKeys(spInterp, 2, FloatKeys(KEYKIND_STEP, {{0, 1}, {1, 2}}), KEYKIND_STEP);
    ASSERT_TRUE(spInterp->GetKeyData());
    EXPECT_EQ(spInterp->GetKeyData()->GetNumKeys(), 2u);
    EXPECT_EQ(spInterp->GetKeyKind(0), (uint32_t)KEYKIND_STEP);
    // Zero keys empty the channel but leave the data object in place.
    NiFloatInterpolator::SetKeys(spInterp, 0, nullptr, 0);
    ASSERT_TRUE(spInterp->GetKeyData());
    EXPECT_EQ(spInterp->GetKeyCount(0), 0u);
    // Data without keys: the pose answers.
    spInterp->SetPoseValue(4.0f);
    float fValue = 0.0f;
    EXPECT_TRUE(spInterp->UpdateFloat(0.0f, nullptr, fValue));
    EXPECT_EQ(fValue, 4.0f);
    // The update found no keys and dropped the data, so from here on the pose stands alone.
    EXPECT_FALSE(spInterp->GetKeyData());
}

// ---------------------------------------------------------------------------
namespace
{
struct InterpCase
{
    const char* pcInterp;
    const char* pcData;
    Body kPose;         // the pose as it is written
    Body kSavedPose;    // as it is saved again
    // The body of the linked data record. The bool bodies carry a kind word, so they fit versions
    // from V10_1_0_104 on.
    Body kData;
};

std::vector<InterpCase> InterpCases()
{
    Body kFloatKeys = Body().U32(2).U32(KEYKIND_LINEAR).Floats({0, 1, 1, 2});
    std::vector<InterpCase> k;
    k.push_back({"NiFloatInterpolator", "NiFloatData", Body().F32(1.5f), Body().F32(1.5f), kFloatKeys});
    k.push_back({"NiPoint3Interpolator", "NiPosData", Body().Floats({1, 2, 3}), Body().Floats({1, 2, 3}),
                 Body().U32(1).U32(KEYKIND_LINEAR).Floats({0, 4, 5, 6})});
    k.push_back({"NiColorInterpolator", "NiColorData", Body().Floats({0.1f, 0.2f, 0.3f, 1}),
                 Body().Floats({0.1f, 0.2f, 0.3f, 1}), Body().U32(1).U32(KEYKIND_LINEAR).Floats({0, 1, 1, 1, 1})});
    // Components of magnitude at most 1e-8 are saved as 0.
    k.push_back({"NiQuaternionInterpolator", "NiRotData", Body().Floats({1, 1e-9f, -1e-8f, 0}),
                 Body().Floats({1, 0, 0, 0}), Body().U32(1).U32(KEYKIND_LINEAR).Floats({0, 1, 0, 0, 0})});
    // The pose byte 2 must come back as 2, so it is kept as a byte and not turned into true.
    k.push_back({"NiBoolInterpolator", "NiBoolData", Body().U8(2), Body().U8(2),
                 Body().U32(1).U32(KEYKIND_STEP).F32(0).U8(1)});
    k.push_back({"NiBoolTimelineInterpolator", "NiBoolData", Body().U8(1), Body().U8(1),
                 Body().U32(1).U32(KEYKIND_STEP).F32(0).U8(0)});
    return k;
}

// An interpolator record is its pose followed by the index of its data record. -1 means no data
// and goes out as 0xFFFFFFFF.
TestRecord InterpRecord(const char* pcClass, const Body& kPose, int32_t iLink)
{
    Body kBody = kPose;
    kBody.U32((uint32_t)iLink);
    return RawRecord(pcClass, kBody);
}
} // namespace

TEST_F(AnimKeyInterpolatorTest, EveryKeyInterpolatorSavesAndReloadsEqualWithAndWithoutData)
{
    for (const InterpCase& k : InterpCases())
    {
        for (uint32_t uiVersion : {V10_1_0_104, V10_4_0_1})
        {
            SCOPED_TRACE(std::string(k.pcInterp) + " at " + VersionText(uiVersion));
            NiObjectPtr spLoaded =
                LoadTop(SceneFile(uiVersion, {InterpRecord(k.pcInterp, k.kPose, 1), RawRecord(k.pcData, k.kData)}));
            ASSERT_TRUE(spLoaded);
            EXPECT_STREQ(spLoaded->GetClassName(), k.pcInterp);
            NiKeyBasedInterpolator* pkInterp = DynamicCast<NiKeyBasedInterpolator>(spLoaded.Get());
            ASSERT_TRUE(pkInterp);
            // The comparison is true for the float case alone and adds 1 to the count: two keys
            // there, one elsewhere.
            EXPECT_EQ(pkInterp->GetKeyCount(0), 1u + (k.pcData == std::string("NiFloatData")));

            const std::vector<uint8_t> kSaved = SaveObject(spLoaded);
            EXPECT_EQ(kSaved, SceneFile(V10_4_0_1, {InterpRecord(k.pcInterp, k.kSavedPose, 1),
                                                    RawRecord(k.pcData, k.kData)}));
            NiObjectPtr spAgain = LoadTop(kSaved);
            ASSERT_TRUE(spAgain);
            EXPECT_TRUE(spAgain->IsEqual(spLoaded));

            // The same interpolator without data: it must differ from the linked one, and its link
            // is saved as -1 again.
            NiObjectPtr spAlone = LoadTop(SceneFile(uiVersion, {InterpRecord(k.pcInterp, k.kSavedPose, -1)}));
            ASSERT_TRUE(spAlone);
            EXPECT_EQ(DynamicCast<NiKeyBasedInterpolator>(spAlone.Get())->GetKeys(0), nullptr);
            EXPECT_FALSE(spAlone->IsEqual(spLoaded));
            EXPECT_EQ(SaveObject(spAlone), SceneFile(V10_4_0_1, {InterpRecord(k.pcInterp, k.kSavedPose, -1)}));
        }
    }
}

TEST_F(AnimKeyInterpolatorTest, ALinkToKeyDataOfAnotherKindFailsTheLoad)
{
    uint32_t uiError = 0;
    // Record 1 exists but holds bool data, so the link points at a real object and fails on its
    // type.
    EXPECT_FALSE(LoadTop(SceneFile(V10_4_0_1, {InterpRecord("NiFloatInterpolator", Body().F32(0), 1),
                                               RawRecord("NiBoolData", Body().U32(0))}),
                         &uiError));
    EXPECT_EQ(uiError, (uint32_t)NiSceneStream::ERROR_BAD_DATA);
    // A link to itself.
    EXPECT_FALSE(LoadTop(SceneFile(V10_4_0_1, {InterpRecord("NiFloatInterpolator", Body().F32(0), 0)}), &uiError));
    EXPECT_EQ(uiError, (uint32_t)NiSceneStream::ERROR_BAD_DATA);
}

TEST_F(AnimKeyInterpolatorTest, TheTimelineStateIsNotComparedAndStartsFreshInAClone)
{
    RefPtr<NiBoolData> spData = new NiBoolData;
    spData->ReplaceKeys(BoolKeys({{0, 0}, {1, 1}, {1.1f, 0}}), 3, KEYKIND_STEP);
    RefPtr<NiBoolTimelineInterpolator> spInterp = new NiBoolTimelineInterpolator(spData);
    bool bValue = false;
    // Gives the original a timeline state before the clone is made; whatever state the clone
    // starts with, the two must still compare equal.
    spInterp->UpdateBool(0.5f, nullptr, bValue);
    RefPtr<NiObject> spClone = spInterp->Clone();
    ASSERT_STREQ(spClone->GetClassName(), "NiBoolTimelineInterpolator");
    EXPECT_TRUE(spClone->IsEqual(spInterp));
    spInterp->UpdateBool(1.5f, nullptr, bValue);
    // The keys at 1 and 1.1 lie between the updates, so the passed true state is reported although
    // the value at 1.5 is false.
    EXPECT_TRUE(bValue);
    EXPECT_FALSE(spClone->IsEqual(spInterp));    // the cached value differs now
}
