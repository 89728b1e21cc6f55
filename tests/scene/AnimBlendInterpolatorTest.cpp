/*
 * Checks how blend interpolators turn weights, priorities, ease factors and a threshold into
 * shares, mix their entries' values with them, and clone, load and save. The early tests compare
 * small blends with numbers worked by hand. The transform tests build two equal blends, change
 * both alike, and compare one's own update bit for bit with SlotBySlotTransformBlend run on the
 * other. The last tests build scene records in memory or read seed files, and check what loads,
 * what is saved again and which records are refused. Throughout, -FLT_MAX marks a time, sum or
 * float that is not set.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/scene/animation/NiBlendAccumTransformInterpolator.h"
#include "engine/scene/animation/NiBlendBoolInterpolator.h"
#include "engine/scene/animation/NiBlendColorInterpolator.h"
#include "engine/scene/animation/NiBlendFloatInterpolator.h"
#include "engine/scene/animation/NiBlendPoint3Interpolator.h"
#include "engine/scene/animation/NiBlendQuaternionInterpolator.h"
#include "engine/scene/animation/NiBlendTransformInterpolator.h"
#include "tests/scene/AnimBlendTestSupport.h"

namespace
{
using AnimBlendInterpolatorTest = AnimLibraryTest;

// Arguments of one AddInterpolator call, in the order priority, weight, ease; the call itself
// takes the weight first, so FloatBlend passes them by field and not by position.
struct Entry
{
    int8_t cPriority;
    float fWeight;
    float fEase;
};

// One row of the share table. kExpected[i] belongs to slot i, which is also the place of the entry
// in kEntries, because a fresh blend fills its slots in the order of the adds.
struct WeightCase
{
    const char* pcName;
    std::vector<Entry> kEntries;
    float fThreshold;
    bool bOnlyHighest;
    std::vector<double> kExpected;
};

// Expected shares worked by hand (double precision).
std::vector<WeightCase> WeightCases()
{
    // With h as the ease of the top priority group, a top entry counts weight x ease x h and an
    // entry of the next group weight x ease x (1 - h); lower groups count nothing. For the two
    // entries where the higher eases in that is 1 x 0.5 x 0.5 = 0.25 against 1 x 1 x 0.5 = 0.5. On
    // a tie, or when both of two entries fall below the threshold, the first slot takes the whole
    // share.
    return {
        {"one priority, weights 1 1 2", {{10, 1, 1}, {10, 1, 1}, {10, 2, 1}}, 0, false, {0.25, 0.25, 0.5}},
        // h = 0.5, D = 1 x 0.5 + 1 x 0.5.
        {"top group easing in", {{10, 1, 0.5f}, {10, 1, 0.5f}, {5, 1, 1}}, 0, false, {0.25, 0.25, 0.5}},
        {"below the next priority", {{10, 1, 1}, {5, 1, 1}, {1, 5, 1}}, 0, false, {1, 0, 0}},
        // 0.25 and 0.25 fall below 0.3; the 0.5 left is renormalised to 1.
        {"threshold renormalises", {{10, 1, 1}, {10, 1, 1}, {10, 2, 1}}, 0.3f, false, {0, 0, 1}},
        {"only the highest", {{10, 2, 1}, {10, 2, 1}, {10, 1, 1}}, 0, true, {1, 0, 0}},
        {"two, equal priority, 3:1", {{10, 3, 1}, {10, 1, 1}}, 0, false, {0.75, 0.25}},
        {"two, 3:1 under threshold 0.3", {{10, 3, 1}, {10, 1, 1}}, 0.3f, false, {1, 0}},
        {"two, both below the threshold", {{10, 1, 1}, {10, 1, 1}}, 0.6f, false, {1, 0}},
        {"two, the higher fully in", {{5, 1, 1}, {10, 1, 1}}, 0.9f, false, {0, 1}},
        // WA = 0.5, WB = 1: 0.25 / 0.75 and 0.5 / 0.75.
        {"two, the higher easing in", {{10, 1, 0.5f}, {5, 1, 1}}, 0, false, {1.0 / 3, 2.0 / 3}},
        {"two, only the highest, a tie", {{10, 1, 1}, {10, 1, 1}}, 0, true, {1, 0}},
        {"two without weight", {{10, 0, 1}, {10, 1, 0}}, 0, false, {0, 0}},
    };
}

// Builds a blend that is not manager-controlled and grows by two slots. The entries all give 1.0,
// since these tests look at shares and never at the blended value.
RefPtr<NiBlendFloatInterpolator> FloatBlend(const std::vector<Entry>& kEntries, float fThreshold = 0.0f)
{
    RefPtr<NiBlendFloatInterpolator> sp = new NiBlendFloatInterpolator(false, fThreshold, 2);
    for (const Entry& e : kEntries)
        sp->AddInterpolator(ConstantEntry<NiFloatInterpolator>(1.0f), e.fWeight, e.cPriority, e.fEase);
    return sp;
}
} // namespace

TEST_F(AnimBlendInterpolatorTest, NormalizedWeightsFollowPrioritiesEaseAndThreshold)
{
    // Rows with two entries and rows with three are both needed: the expected results for two
    // under a threshold, such as {1, 0} when both miss 0.6, are cases of their own.
    for (const WeightCase& k : WeightCases())
    {
        SCOPED_TRACE(k.pcName);
        RefPtr<NiBlendFloatInterpolator> spBlend = FloatBlend(k.kEntries, k.fThreshold);
        // Set after the adds and before the computation, so the shares asked for below already
        // follow it.
        spBlend->SetOnlyUseHighestWeight(k.bOnlyHighest);
        spBlend->ComputeNormalizedWeights();
        for (uint8_t i = 0; i < k.kExpected.size(); i++)
            EXPECT_NEAR(spBlend->GetNormalizedWeight(i), k.kExpected[i], 1e-6) << "slot " << (int)i;
        // The computation has to clear the flag that asks for it; a flag left set would mean the
        // shares still count as out of date.
        EXPECT_FALSE(spBlend->GetFlags() & NiBlendInterpolator::COMPUTE_NORMALIZED_WEIGHTS_MASK);
    }
}

TEST_F(AnimBlendInterpolatorTest, WeightChangesAreSeenOnlyWhenTheyDiffer)
{
    // Weights 1, 1 and 2 in one priority group, fully eased in, so the high sum is 1 + 1 + 2 = 4.
    RefPtr<NiBlendFloatInterpolator> spBlend = FloatBlend({{10, 1, 1}, {10, 1, 1}, {10, 2, 1}});
    spBlend->ComputeNormalizedWeights();
    EXPECT_EQ(spBlend->GetHighWeightSum(), 4.0f);
    // Slot 2 already has weight 2, so this call must leave the computed shares and sums valid.
    spBlend->SetWeight(2, 2.0f);
    EXPECT_FALSE(spBlend->GetFlags() & NiBlendInterpolator::COMPUTE_NORMALIZED_WEIGHTS_MASK);
    spBlend->SetWeight(2, 6.0f);
    // A weight that differs drops the cached sum back to the unset mark; the next computation
    // makes it 1 + 1 + 6 = 8 and gives slot 2 the share 6 / 8 = 0.75.
    EXPECT_EQ(spBlend->GetHighWeightSum(), -FLT_MAX);
    spBlend->ComputeNormalizedWeights();
    EXPECT_NEAR(spBlend->GetNormalizedWeight(2), 0.75, 1e-7);
    EXPECT_EQ(spBlend->GetHighestWeightedIndex(), 2u);
    // With all three eases at 0 nothing is left to divide by. The shares must become 0 and no slot
    // may be named as the highest, although slot 2 still has the largest weight.
    spBlend->SetEaseFactor(0, 0.0f);
    spBlend->SetEaseFactor(1, 0.0f);
    spBlend->SetEaseFactor(2, 0.0f);
    spBlend->ComputeNormalizedWeights();
    EXPECT_EQ(spBlend->GetNormalizedWeight(2), 0.0f);
    EXPECT_EQ(spBlend->GetHighestWeightedIndex(), NiBlendInterpolator::INVALID_INDEX);
}

TEST_F(AnimBlendInterpolatorTest, SlotsGrowByTwoAndPrioritiesAreRebuiltOnRemoval)
{
    RefPtr<NiBlendFloatInterpolator> spBlend = new NiBlendFloatInterpolator(true, 0.0f, 2);
    RefPtr<NiFloatInterpolator> aspEntries[4];
    // Two entries share the top priority so that removing one of them must not lower it. Each add
    // is expected to return its loop index as the slot.
    const int8_t acPriorities[4] = {10, 20, 20, 5};
    for (int i = 0; i < 4; i++)
    {
        aspEntries[i] = ConstantEntry<NiFloatInterpolator>((float)i);
        EXPECT_EQ(spBlend->AddInterpolator(aspEntries[i], 1.0f, acPriorities[i], 1.0f), i);
        // The third add finds both slots taken and grows the array by the two given to the
        // constructor, 2 + 2 = 4, so the fourth add needs no growth.
        if (i == 2)
        {
            EXPECT_EQ(spBlend->GetArraySize(), 4u);
        }
    }
    EXPECT_EQ(spBlend->GetHighPriority(), 20);
    EXPECT_EQ(spBlend->GetNextPriority(), 10);
    EXPECT_EQ(spBlend->GetInterpCount(), 4u);
    // The single index names a slot only while exactly one entry is held; with four it is the
    // invalid index.
    EXPECT_EQ(spBlend->GetSingleIndex(), NiBlendInterpolator::INVALID_INDEX);

    // Slot 2 has priority 20, but so has slot 1, so high and next stay at 20 and 10. The removed
    // interpolator is handed back to the caller.
    EXPECT_EQ(spBlend->RemoveInterpolator(2).Get(), aspEntries[2].Get());
    EXPECT_EQ(spBlend->GetHighPriority(), 20);
    EXPECT_EQ(spBlend->GetNextPriority(), 10);
    // A freed slot goes back to its defaults, so nothing of the old entry's priority or time can
    // reach the next entry put there.
    EXPECT_EQ(spBlend->GetItem(2).m_cEntryPriority, 0);
    EXPECT_EQ(spBlend->GetItem(2).m_fEntryTime, -FLT_MAX);
    // This was the last entry of priority 20. The priorities are found again from the two that
    // remain, 10 in slot 0 and 5 in slot 3.
    spBlend->RemoveInterpolator(1);
    EXPECT_EQ(spBlend->GetHighPriority(), 10);
    EXPECT_EQ(spBlend->GetNextPriority(), 5);
    // A free slot or a failed add's index removes nothing.
    EXPECT_FALSE(spBlend->RemoveInterpolator(1));
    // Callers may pass on the result of a failed add without checking it first; the count stays at
    // 2.
    EXPECT_FALSE(spBlend->RemoveInterpolator(NiBlendInterpolator::INVALID_INDEX));
    EXPECT_EQ(spBlend->GetInterpCount(), 2u);

    // The last one left becomes the single entry, its time the single time.
    spBlend->SetTime(3, 7.0f);
    // While two entries are held, slot 3 keeps its time of 7 in the slot. Removing slot 0 leaves
    // slot 3 alone, and the time has to move with it or the blend would have no time to ask at.
    spBlend->RemoveInterpolator(0);
    EXPECT_EQ(spBlend->GetSingleIndex(), 3u);
    EXPECT_EQ(spBlend->GetSingleInterpolator(), aspEntries[3].Get());
    EXPECT_EQ(spBlend->GetSingleTime(), 7.0f);
    // The free slot is taken first again.
    EXPECT_EQ(spBlend->AddInterpolator(aspEntries[0], 1.0f, -100, 1.0f), 0u);
    // A second entry ends the single state, so the single time is unset again.
    EXPECT_EQ(spBlend->GetSingleTime(), -FLT_MAX);
}

TEST_F(AnimBlendInterpolatorTest, TheArrayStopsGrowingBefore255Slots)
{
    // The growth step equals the first size, so the second growth would ask for 253 + 253 = 506
    // slots and has to be cut to 255.
    RefPtr<NiBlendFloatInterpolator> spBlend = new NiBlendFloatInterpolator(false, 0.0f, 253);
    RefPtr<NiFloatInterpolator> spEntry = ConstantEntry<NiFloatInterpolator>(1.0f);
    // The same interpolator fills all the slots; being held more than once is allowed and counts
    // once for each slot.
    for (int i = 0; i < 253; i++)
        spBlend->AddInterpolator(spEntry, 1.0f, 0, 1.0f);
    EXPECT_EQ(spBlend->AddInterpolator(spEntry, 1.0f, 0, 1.0f), 253u);
    EXPECT_EQ(spBlend->GetArraySize(), 255u);
    EXPECT_EQ(spBlend->AddInterpolator(spEntry, 1.0f, 0, 1.0f), 254u);
    // Slot 254 is the last one handed out. A further add returns the invalid index and leaves the
    // count at 255.
    EXPECT_EQ(spBlend->AddInterpolator(spEntry, 1.0f, 0, 1.0f), NiBlendInterpolator::INVALID_INDEX);
    EXPECT_EQ(spBlend->GetInterpCount(), 255u);
}

TEST_F(AnimBlendInterpolatorTest, ASingleEntryIgnoresWeightAndEaseAndTakesTheSingleTime)
{
    RefPtr<NiBlendFloatInterpolator> spBlend = new NiBlendFloatInterpolator(true, 0.0f, 2);
    // The only entry of a blend always has the full share, so there is nothing its weight or ease
    // could change.
    const uint8_t ucSlot = spBlend->AddInterpolator(ConstantEntry<NiFloatInterpolator>(4.0f), 1.0f, 0, 1.0f);
    // Clears the compute flag first; the check further down then shows that the two setters did
    // not raise it again.
    spBlend->ComputeNormalizedWeights();
    spBlend->SetWeight(ucSlot, 0.25f);
    spBlend->SetEaseFactor(ucSlot, 0.0f);
    // The setters leave the stored values alone as well, so the entry keeps the 1.0 it was added
    // with.
    EXPECT_EQ(spBlend->GetItem(ucSlot).m_fWeight, 1.0f);
    EXPECT_EQ(spBlend->GetItem(ucSlot).m_fEaseFactor, 1.0f);
    EXPECT_FALSE(spBlend->GetFlags() & NiBlendInterpolator::COMPUTE_NORMALIZED_WEIGHTS_MASK);

    // Manager-controlled: no time from the sequence yet, no value.
    float fValue = 9.0f;
    // The float blend leaves the caller's value as it was when its single entry has no time; the 9
    // shows that. The rotation blend tested further down overwrites it instead.
    EXPECT_FALSE(spBlend->UpdateFloat(1.0f, nullptr, fValue));
    EXPECT_EQ(fValue, 9.0f);
    spBlend->SetTime(ucSlot, 2.0f);
    EXPECT_EQ(spBlend->GetSingleTime(), 2.0f);
    // For a single entry SetTime stores the time in the blend and not in the slot, which therefore
    // still reads as unset.
    EXPECT_EQ(spBlend->GetItem(ucSlot).m_fEntryTime, -FLT_MAX);
    ASSERT_TRUE(spBlend->UpdateFloat(1.0f, nullptr, fValue));
    EXPECT_EQ(fValue, 4.0f);
    // The last time is the time of the update call, 1, and not the time 2 at which the entry was
    // asked.
    EXPECT_EQ(spBlend->GetLastTime(), 1.0f);
    EXPECT_EQ(spBlend->GetHighestWeightedIndex(), ucSlot);
}

// ---------------------------------------------------------------------------
namespace
{
// A float interpolator with neither a constant nor keys. Asked for a value it gives none, which
// takes its share out of the blend.
RefPtr<NiFloatInterpolator> NoFloat()
{
    return new NiFloatInterpolator;
}

// Both entries get priority 0 and ease 1 and the threshold is 0, so the shares are plainly fWA /
// (fWA + fWB) and fWB / (fWA + fWB). Weights 3 and 1 give 0.75 and 0.25.
template <class TBlend> RefPtr<TBlend> TwoEntries(NiInterpolator* pkA, float fWA, NiInterpolator* pkB, float fWB)
{
    RefPtr<TBlend> sp = new TBlend(false, 0.0f, 2);
    sp->AddInterpolator(pkA, fWA, 0, 1.0f);
    sp->AddInterpolator(pkB, fWB, 0, 1.0f);
    return sp;
}
} // namespace

TEST_F(AnimBlendInterpolatorTest, FloatAndBoolBlendsRenormaliseOverTheEntriesThatGiveAValue)
{
    struct FloatCase
    {
        RefPtr<NiFloatInterpolator> spA, spB;
        float fWA, fWB;
        bool bResult;
        float fExpected;
    };
    // First row: 0.75 x 2 + 0.25 x 6 = 3. Second row: only 0.75 x 2 = 1.5 counts, and dividing by
    // the 0.75 that gave a value brings it back to 2. Third row: no entry gives a value, so the
    // update fails.
    const FloatCase akFloats[] = {
        {ConstantEntry<NiFloatInterpolator>(2.0f), ConstantEntry<NiFloatInterpolator>(6.0f), 3, 1, true, 3.0f},
        {ConstantEntry<NiFloatInterpolator>(2.0f), NoFloat(), 3, 1, true, 2.0f},
        {NoFloat(), NoFloat(), 1, 1, false, -FLT_MAX},
    };
    for (const FloatCase& k : akFloats)
    {
        RefPtr<NiBlendFloatInterpolator> spBlend =
            TwoEntries<NiBlendFloatInterpolator>(k.spA, k.fWA, k.spB, k.fWB);
        // The start value 5 is no row's result. Unlike the single entry without a time, two
        // entries without a value must overwrite it, with -FLT_MAX.
        float fValue = 5.0f;
        EXPECT_EQ(spBlend->UpdateFloat(0.5f, nullptr, fValue), k.bResult);
        EXPECT_EQ(fValue, k.fExpected);
        // The blend caches what it returned, and the mark for no value is cached as well.
        EXPECT_EQ(spBlend->GetValue(), k.fExpected);
    }

    struct BoolCase
    {
        float fTrueWeight, fFalseWeight;
        bool bExpected;
    };
    // The shares of the true entries are added up and the result is true from one half on, so 0.5
    // is still true and 0.4 is false.
    for (const BoolCase& k : {BoolCase{0.5f, 0.5f, true}, BoolCase{0.4f, 0.6f, false}})
    {
        RefPtr<NiBlendBoolInterpolator> spBlend = TwoEntries<NiBlendBoolInterpolator>(
            ConstantEntry<NiBoolInterpolator>((uint8_t)1), k.fTrueWeight,
            ConstantEntry<NiBoolInterpolator>((uint8_t)0), k.fFalseWeight);
        // Starts as the opposite of the expected result, so an update that writes nothing cannot
        // pass.
        bool bValue = !k.bExpected;
        ASSERT_TRUE(spBlend->UpdateBool(0.0f, nullptr, bValue));
        EXPECT_EQ(bValue, k.bExpected);
        EXPECT_EQ(spBlend->GetValue(), k.bExpected ? 1 : 0);
    }
    // A false entry with 0.4 against an entry without a value: 0 of 0.4.
    RefPtr<NiBlendBoolInterpolator> spBlend = TwoEntries<NiBlendBoolInterpolator>(
        ConstantEntry<NiBoolInterpolator>((uint8_t)0), 0.4f, new NiBoolInterpolator, 0.6f);
    // Starts as true, so the false below must come from the blend. Without dividing by the 0.4
    // that counted the result would be the same; the point is that the update still succeeds.
    bool bValue = true;
    ASSERT_TRUE(spBlend->UpdateBool(0.0f, nullptr, bValue));
    EXPECT_FALSE(bValue);
    // A single entry without a value: false, the cache invalid.
    spBlend->RemoveInterpolator(0);
    // Slot 1, which has no value, is now the single entry. The out value is set to false even
    // though the update fails, so it starts as true.
    bValue = true;
    EXPECT_FALSE(spBlend->UpdateBool(0.0f, nullptr, bValue));
    EXPECT_FALSE(bValue);
    EXPECT_EQ(spBlend->GetValue(), INVALID_BOOL);
}

TEST_F(AnimBlendInterpolatorTest, ColourPointAndRotationBlends)
{
    RefPtr<NiBlendColorInterpolator> spColor =
        TwoEntries<NiBlendColorInterpolator>(ConstantEntry<NiColorInterpolator>(ColorA(1, 0, 0, 1)), 1,
                                             ConstantEntry<NiColorInterpolator>(ColorA(0, 0, 1, 1)), 1);
    ColorA kColor;
    ASSERT_TRUE(spColor->UpdateColor(0.0f, nullptr, kColor));
    // Equal weights give 0.5 each, channel by channel; alpha is 1 in both entries and stays 1.
    EXPECT_EQ(kColor, ColorA(0.5f, 0, 0.5f, 1));

    // (1, 2, 3) with 0.25 alone: divided by the 0.25 that counted.
    RefPtr<NiBlendPoint3Interpolator> spPoint = TwoEntries<NiBlendPoint3Interpolator>(
        ConstantEntry<NiPoint3Interpolator>(Point3(1, 2, 3)), 1, new NiPoint3Interpolator, 3);
    Point3 kPoint;
    ASSERT_TRUE(spPoint->UpdatePoint3(0.0f, nullptr, kPoint));
    EXPECT_EQ(kPoint, Point3(1, 2, 3));

    // q and -q are one rotation: the blend is q, not zero.
    const Quaternion kQ(0.6f, 0.0f, 0.8f, 0.0f);
    RefPtr<NiBlendQuaternionInterpolator> spRotation = TwoEntries<NiBlendQuaternionInterpolator>(
        ConstantEntry<NiQuaternionInterpolator>(kQ), 1, ConstantEntry<NiQuaternionInterpolator>(-kQ), 1);
    Quaternion kRotation;
    ASSERT_TRUE(spRotation->UpdateQuaternion(0.0f, nullptr, kRotation));
    EXPECT_NEAR(kRotation.m_fW, 0.6f, 1e-6f);
    EXPECT_NEAR(kRotation.m_fY, 0.8f, 1e-6f);

    // Identity and a half turn about z, halves: a quarter turn (double-precision
    // normalisation of (0.5, 0, 0, 0.5)).
    spRotation = TwoEntries<NiBlendQuaternionInterpolator>(
        ConstantEntry<NiQuaternionInterpolator>(Quaternion::IDENTITY), 1,
        ConstantEntry<NiQuaternionInterpolator>(Quaternion(0, 0, 0, 1)), 1);
    ASSERT_TRUE(spRotation->UpdateQuaternion(0.0f, nullptr, kRotation));
    // The sum (0.5, 0, 0, 0.5) has length sqrt(0.5), and 0.5 / sqrt(0.5) = sqrt(0.5).
    EXPECT_NEAR(kRotation.m_fW, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(kRotation.m_fZ, std::sqrt(0.5), 1e-6);

    // A single entry without a time: the rotation blend marks both invalid.
    RefPtr<NiBlendQuaternionInterpolator> spManaged = new NiBlendQuaternionInterpolator(true, 0.0f, 2);
    spManaged->AddInterpolator(ConstantEntry<NiQuaternionInterpolator>(kQ), 1, 0, 1);
    // Starts with a valid rotation, so the invalid one found afterwards must have been written by
    // the failed update.
    kRotation = kQ;
    EXPECT_FALSE(spManaged->UpdateQuaternion(0.0f, nullptr, kRotation));
    EXPECT_EQ(kRotation, INVALID_QUATERNION);
    EXPECT_EQ(spManaged->GetValue(), INVALID_QUATERNION);
}

TEST_F(AnimBlendInterpolatorTest, TransformsBlendPartByPart)
{
    // The default transform has no valid part. Setting only the translate here and only the rotate
    // below gives each part exactly one entry that supplies it.
    NiQuatTransform kMove;
    kMove.m_kTranslate = Point3(2, 4, 6);
    NiQuatTransform kTurn;
    kTurn.m_kRotate = Quaternion(0, 1, 0, 0);
    RefPtr<NiBlendTransformInterpolator> spBlend =
        TwoEntries<NiBlendTransformInterpolator>(ConstantTransform(kMove), 1, ConstantTransform(kTurn), 3);
    NiQuatTransform kValue;
    ASSERT_TRUE(spBlend->UpdateTransform(0.0f, nullptr, kValue));
    // 0.25 x (2, 4, 6) renormalised by the 0.25 that had a translate.
    EXPECT_EQ(kValue.m_kTranslate, Point3(2, 4, 6));
    // The rotation comes from the second entry alone and is normalised, so its share of 0.75
    // leaves no trace.
    EXPECT_EQ(kValue.m_kRotate, Quaternion(0, 1, 0, 0));
    // Neither entry has a scale, and that one part stays invalid while the update as a whole
    // succeeds.
    EXPECT_FALSE(kValue.IsScaleValid());

    // Scales 1 and 3 at 0.25 and 0.75: 2.5.
    spBlend = TwoEntries<NiBlendTransformInterpolator>(
        ConstantTransform(NiQuatTransform(Point3(0, 0, 0), Quaternion::IDENTITY, 1.0f)), 1,
        ConstantTransform(NiQuatTransform(Point3(4, 0, 0), Quaternion(0, 0, 0, -1), 3.0f)), 3);
    ASSERT_TRUE(spBlend->UpdateTransform(0.0f, nullptr, kValue));
    // 0.25 x 0 + 0.75 x 4 = 3 for x. Both entries have all three parts here, so no part is divided
    // by less than the full share.
    EXPECT_EQ(kValue.m_kTranslate, Point3(3, 0, 0));
    EXPECT_FLOAT_EQ(kValue.m_fScale, 2.5f);
    // (0.25, 0, 0, 0) + 0.75 (0, 0, 0, -1), normalised.
    EXPECT_NEAR(kValue.m_kRotate.m_fW, 0.25 / std::sqrt(0.625), 1e-6);
    EXPECT_NEAR(kValue.m_kRotate.m_fZ, -0.75 / std::sqrt(0.625), 1e-6);

    // Without entries: false, the out value untouched.
    RefPtr<NiBlendTransformInterpolator> spEmpty = new NiBlendTransformInterpolator(false, 0.0f, 2);
    // A valid transform left over from before would be changed by an update that writes first and
    // checks for entries later.
    kValue = kMove;
    EXPECT_FALSE(spEmpty->UpdateTransform(0.0f, nullptr, kValue));
    EXPECT_TRUE(NiQuatTransform::Equals(kValue, kMove));
    // A single entry that fails marks every part invalid.
    spEmpty->AddInterpolator(new NiTransformInterpolator, 1, 0, 1);
    EXPECT_FALSE(spEmpty->UpdateTransform(0.0f, nullptr, kValue));
    EXPECT_TRUE(kValue.IsFullyInvalid());
}

namespace
{
// Settings for one scripted run. The seed fixes the whole script, so a failure can be repeated
// from the case alone.
struct ScriptCase
{
    const char* pcName;
    uint32_t uiSeed;
    bool bManaged;
    float fThreshold;
    bool bOnlyHighest;
    // Keeps most runs at a handful of entries; cases that need more give their own number.
    uint32_t uiMaxEntries = 6;
};

// Two blends built and changed alike: one updates itself, the twin is blended
// slot by slot from its own entries.
class TransformTwins
{
public:
    // Both blends get the same constructor arguments and the same switch. Any difference seen
    // later then comes from the way the value is worked out and not from the set-up.
    explicit TransformTwins(const ScriptCase& c)
        : m_spBlend(new NiBlendTransformInterpolator(c.bManaged, c.fThreshold, 2)),
          m_spTwin(new NiBlendTransformInterpolator(c.bManaged, c.fThreshold, 2)), m_uiMaxEntries(c.uiMaxEntries)
    {
        m_spBlend->SetOnlyUseHighestWeight(c.bOnlyHighest);
        m_spTwin->SetOnlyUseHighestWeight(c.bOnlyHighest);
    }

    // One scripted change, or an update whose results are compared.
    void Step(TestSequence& r, uint32_t& uiUpdates)
    {
        // 0.5 stands twice so that the same time is likely to come again in a row or in several
        // slots. The unset time must stay last, because the draw for updates picks it by its
        // index.
        static const float afTimes[] = {0.0f, 0.25f, 0.5f, 0.5f, 1.75f, 2.5f, 3.0f, -FLT_MAX};
        const uint32_t uiAction = r.Below(10);
        // An empty array is asked as if it had one slot, since a draw below 0 makes no sense. Slot
        // 0 is then past the end, which bHeld checks before reading it.
        const uint8_t ucSlot = (uint8_t)r.Below(m_spBlend->GetArraySize() ? m_spBlend->GetArraySize() : 1);
        const bool bHeld = ucSlot < m_spBlend->GetArraySize() && m_spBlend->GetItem(ucSlot).m_spInterpolator;
        // At the entry limit, actions 0 to 2 fall through to the update at the end, as does a
        // removal aimed at a free slot. No step is wasted.
        if (uiAction < 3 && m_spBlend->GetInterpCount() < m_uiMaxEntries)
        {
            // Everything random is drawn once, before the two adds. Drawing inside the calls would
            // give the twins different entries.
            const uint32_t uiKind = r.Below(4), uiSeed = r.Next();
            // About one entry in six has weight 0. Priorities are 0, 5 or 10 and about half the
            // entries are fully eased in, so top groups that hide the rest and groups that ease in
            // both occur.
            const float fWeight = r.Below(6) ? r.Range(0.1f, 2) : 0.0f;
            const int8_t cPriority = (int8_t)(5 * r.Below(3));
            const float fEase = r.Below(2) ? 1.0f : r.Range(0, 1);
            // TransformEntry runs once for each twin with the same kind and seed. The two entries
            // are equal but separate objects, so one blend's update cannot change what the other
            // one reads.
            ASSERT_EQ(m_spBlend->AddInterpolator(TransformEntry(uiKind, uiSeed), fWeight, cPriority, fEase),
                      m_spTwin->AddInterpolator(TransformEntry(uiKind, uiSeed), fWeight, cPriority, fEase));
        }
        else if (uiAction == 3 && bHeld)
        {
            m_spBlend->RemoveInterpolator(ucSlot);
            m_spTwin->RemoveInterpolator(ucSlot);
        }
        else if (uiAction == 4)
        {
            const float fWeight = r.Range(0, 2);
            // The slot may be free or past the end; the call is made on both all the same and must
            // leave them alike.
            m_spBlend->SetWeight(ucSlot, fWeight);
            m_spTwin->SetWeight(ucSlot, fWeight);
        }
        else if (uiAction == 5)
        {
            const float fEase = r.Range(0, 1);
            m_spBlend->SetEaseFactor(ucSlot, fEase);
            m_spTwin->SetEaseFactor(ucSlot, fEase);
        }
        else if (uiAction == 6)
        {
            const float fTime = afTimes[r.Below(8)];
            m_spBlend->SetTime(ucSlot, fTime);
            m_spTwin->SetTime(ucSlot, fTime);
        }
        else
        {
            // The unset time at index 7 is only in reach when the inner draw is 0, so it comes up
            // about once in 8 x 8 = 64 updates. More often would leave too few updates with a
            // value.
            const float fTime = afTimes[r.Below(r.Below(8) ? 7 : 8)];
            // Both start with the same odd transform of sevens, so a part that only one of the two
            // updates writes shows up as a difference, also when the update fails.
            NiQuatTransform kValue(Point3(7, 7, 7), Quaternion(7, 7, 7, 7), 7), kExpected = kValue;
            const bool bResult = m_spBlend->UpdateTransform(fTime, nullptr, kValue);
            ASSERT_EQ(bResult, SlotBySlotTransformBlend(*m_spTwin, fTime, kExpected)) << "update " << uiUpdates;
            ASSERT_TRUE(SameBits(kValue, kExpected)) << "update " << uiUpdates;
            // The blend records the time of the call whether or not it gave a value.
            ASSERT_EQ(m_spBlend->GetLastTime(), fTime);
            // Equal values are not enough: each entry must also have been asked, or passed over,
            // as in the slot-by-slot blend. A skipped or extra call would show in the entry's last
            // time.
            for (uint8_t i = 0; i < m_spBlend->GetArraySize(); i++)
            {
                const NiInterpolator* pkA = m_spBlend->GetItem(i).m_spInterpolator;
                const NiInterpolator* pkB = m_spTwin->GetItem(i).m_spInterpolator;
                ASSERT_EQ(!pkA, !pkB);
                if (pkA)
                {
                    ASSERT_EQ(pkA->GetLastTime(), pkB->GetLastTime()) << "slot " << (int)i;
                }
            }
            uiUpdates++;
        }
    }

private:
    RefPtr<NiBlendTransformInterpolator> m_spBlend;
    RefPtr<NiBlendTransformInterpolator> m_spTwin;
    uint32_t m_uiMaxEntries;
};
} // namespace

TEST_F(AnimBlendInterpolatorTest, TransformBlendsGiveTheBitsOfTheSlotBySlotBlend)
{
    // Each case has its own seed, so the scripts differ and no case repeats another with only a
    // switch changed.
    const ScriptCase acCases[] = {
        {"free", 1, false, 0.0f, false},
        {"free, other entries", 2, false, 0.0f, false},
        {"managed", 3, true, 0.0f, false},
        {"managed, threshold", 4, true, 0.2f, false},
        {"threshold", 5, false, 0.3f, false},
        {"only the highest", 6, false, 0.0f, true},
        // Past the eight entries that are asked in one batch.
        {"many entries", 7, false, 0.0f, false, 20},
        {"many managed entries", 8, true, 0.0f, false, 20},
    };
    for (const ScriptCase& c : acCases)
    {
        SCOPED_TRACE(c.pcName);
        TransformTwins kTwins(c);
        TestSequence r{c.uiSeed};
        uint32_t uiUpdates = 0;
        // A failed ASSERT leaves Step but not this loop, so the loop asks for it itself. Going on
        // with twins that differ would only repeat the failure.
        for (int i = 0; i < 600 && !HasFatalFailure(); i++)
            kTwins.Step(r, uiUpdates);
        // Guards against a script that hardly updates. Actions 7 to 9 alone should give about 180
        // of the 600 steps, so 100 leaves room for chance.
        EXPECT_GT(uiUpdates, 100u);
    }
}

namespace
{
// A change made to a blend and its twin between two updates.
struct BlendChange
{
    const char* pcName;
    // A plain function pointer; the lambdas in the table capture nothing and so convert to it. It
    // is called once for the blend and once for the twin and must do the same to both.
    void (*fnChange)(NiBlendTransformInterpolator& kBlend);
};

// One update of each, compared in result, bits and last time. The sevens show parts that were left
// unwritten. It returns void because ASSERT_EQ needs that.
void CompareWithTwin(NiBlendTransformInterpolator& kBlend, NiBlendTransformInterpolator& kTwin, float fTime)
{
    NiQuatTransform kValue(Point3(7, 7, 7), Quaternion(7, 7, 7, 7), 7), kExpected = kValue;
    const bool bResult = kBlend.UpdateTransform(fTime, nullptr, kValue);
    ASSERT_EQ(bResult, SlotBySlotTransformBlend(kTwin, fTime, kExpected));
    EXPECT_TRUE(SameBits(kValue, kExpected));
    EXPECT_EQ(kBlend.GetLastTime(), fTime);
}

// Three constant entries (slot 2 has no scale) and one keyed entry, with
// slot times apart from the update time.
RefPtr<NiBlendTransformInterpolator> ChangingBlend()
{
    // The weights 1, 2, 0.5 and 1.5 add up to 5, so the shares are 0.2, 0.4, 0.1 and 0.3 and slot
    // 1 is the highest.
    RefPtr<NiBlendTransformInterpolator> spBlend = new NiBlendTransformInterpolator(false, 0.0f, 2);
    spBlend->AddInterpolator(TransformEntry(0, 21), 1.0f, 0, 1.0f);
    spBlend->AddInterpolator(TransformEntry(0, 22), 2.0f, 0, 1.0f);
    NiQuatTransform kPose(Point3(1, 2, 3), Quaternion(-0.5f, 0.5f, 0.5f, 0.5f), INVALID_FLOAT);
    spBlend->AddInterpolator(new NiTransformInterpolator(kPose), 0.5f, 0, 1.0f);
    spBlend->AddInterpolator(TransformEntry(2, 23), 1.5f, 0, 1.0f);
    // Two growths by two make exactly four slots, all filled, with times 0.25, 0.5, 0.75 and 1. A
    // free blend asks at the update time, so these count only once a change makes it managed.
    for (uint8_t i = 0; i < spBlend->GetArraySize(); i++)
        spBlend->SetTime(i, 0.25f * (float)(i + 1));
    return spBlend;
}

std::vector<BlendChange> BlendChanges()
{
    // Each row undoes something an earlier update could have kept: who gives the time, the shares,
    // the number of entries, or what kind they are. The first row changes nothing and shows the
    // plain repeat.
    return {
        {"nothing", [](NiBlendTransformInterpolator&) {}},
        {"managed", [](NiBlendTransformInterpolator& k) { k.SetManagerControlled(true); }},
        {"managed, then free again",
         [](NiBlendTransformInterpolator& k) {
             k.SetManagerControlled(true);
             k.SetManagerControlled(false);
         }},
        {"a weight", [](NiBlendTransformInterpolator& k) { k.SetWeight(1, 0.25f); }},
        {"an ease", [](NiBlendTransformInterpolator& k) { k.SetEaseFactor(0, 0.5f); }},
        {"a weight of 0", [](NiBlendTransformInterpolator& k) { k.SetWeight(0, 0.0f); }},
        {"only the highest",
         [](NiBlendTransformInterpolator& k) {
             // Slot 1 led with weight 2. Raising slot 3 to 3 in the same change moves the lead, so
             // a highest slot remembered from before would be wrong.
             k.SetOnlyUseHighestWeight(true);
             k.SetWeight(3, 3.0f);
         }},
        {"removed down to one",
         [](NiBlendTransformInterpolator& k) {
             // Leaves slot 2, the entry without a scale, as the single one.
             k.RemoveInterpolator(0);
             k.RemoveInterpolator(1);
             k.RemoveInterpolator(3);
         }},
        {"removed down to none",
         [](NiBlendTransformInterpolator& k) {
             for (uint8_t i = 0; i < 4; i++)
                 k.RemoveInterpolator(i);
         }},
        {"an entry added", [](NiBlendTransformInterpolator& k) { k.AddInterpolator(TransformEntry(0, 24), 1, 0, 1); }},
        {"an entry of another kind",
         [](NiBlendTransformInterpolator& k) { k.AddInterpolator(TransformEntry(3, 25), 1, 0, 1); }},
        {"an entry twice",
         [](NiBlendTransformInterpolator& k) { k.AddInterpolator(k.GetItem(1).m_spInterpolator, 1, 0, 1); }},
        {"grown past the entries kept inside",
         [](NiBlendTransformInterpolator& k) {
             // Four entries and five more make nine, one past the eight that are asked in one
             // batch.
             for (uint32_t i = 0; i < 5; i++)
                 k.AddInterpolator(TransformEntry(0, 30 + i), 1.0f + (float)i, 0, 1);
         }},
    };
}

// The in-place update, its value read where it is.
void CompareInPlaceWithTwin(NiBlendTransformInterpolator& kBlend, NiBlendTransformInterpolator& kTwin, float fTime)
{
    // The result is read through the returned pointer, which may or may not point at kScratch, so
    // nothing is checked in kScratch itself.
    NiQuatTransform kScratch(Point3(7, 7, 7), Quaternion(7, 7, 7, 7), 7), kExpected = kScratch;
    const NiQuatTransform* pkValue = kBlend.UpdateTransformInPlace(fTime, nullptr, kScratch);
    ASSERT_EQ(pkValue != nullptr, SlotBySlotTransformBlend(kTwin, fTime, kExpected));
    // A null pointer means no value. There is then no transform to compare, unlike in
    // CompareWithTwin, which also checks what a failed update leaves behind.
    if (pkValue)
    {
        EXPECT_TRUE(SameBits(*pkValue, kExpected));
    }
    EXPECT_EQ(kBlend.GetLastTime(), fTime);
}
} // namespace

TEST_F(AnimBlendInterpolatorTest, ABlendFollowsEveryChangeMadeBetweenUpdates)
{
    for (const BlendChange& c : BlendChanges())
    {
        SCOPED_TRACE(c.pcName);
        RefPtr<NiBlendTransformInterpolator> spBlend = ChangingBlend();
        RefPtr<NiBlendTransformInterpolator> spTwin = ChangingBlend();
        // An update before the change lets the blend settle on whatever it keeps between updates;
        // without it the change would meet a fresh blend and prove nothing.
        CompareWithTwin(*spBlend, *spTwin, 0.5f);
        c.fnChange(*spBlend);
        c.fnChange(*spTwin);
        // The unset time stands in the middle, so the last update also shows that the blend
        // recovers from a failed one.
        for (const float fTime : {0.75f, 1.0f, -FLT_MAX, 1.25f})
            CompareWithTwin(*spBlend, *spTwin, fTime);
    }
}

// The in-place update, as controllers of many bones call it, keeps and
// leaves its path as the plain one does: the two take turns.
TEST_F(AnimBlendInterpolatorTest, AnInPlaceUpdateFollowsEveryChangeMadeBetweenUpdates)
{
    // Run in both modes, since a managed blend asks its entries at the slot times and a free one
    // at the update time.
    for (const bool bManaged : {false, true})
    {
        for (const BlendChange& c : BlendChanges())
        {
            SCOPED_TRACE(c.pcName);
            SCOPED_TRACE(bManaged);
            RefPtr<NiBlendTransformInterpolator> spBlend = ChangingBlend();
            RefPtr<NiBlendTransformInterpolator> spTwin = ChangingBlend();
            spBlend->SetManagerControlled(bManaged);
            spTwin->SetManagerControlled(bManaged);
            // Two updates at different times before the change: the second one already runs on
            // what the first one set up.
            CompareInPlaceWithTwin(*spBlend, *spTwin, 0.5f);
            CompareInPlaceWithTwin(*spBlend, *spTwin, 0.625f);
            c.fnChange(*spBlend);
            c.fnChange(*spTwin);
            CompareInPlaceWithTwin(*spBlend, *spTwin, 0.75f);
            CompareInPlaceWithTwin(*spBlend, *spTwin, 1.0f);
            // A plain update between in-place ones must neither upset what they keep nor rely on
            // it wrongly.
            CompareWithTwin(*spBlend, *spTwin, 1.125f);
            CompareInPlaceWithTwin(*spBlend, *spTwin, -FLT_MAX);
            CompareInPlaceWithTwin(*spBlend, *spTwin, 1.25f);
        }
    }
}

TEST_F(AnimBlendInterpolatorTest, AClonedBlendChoosesItsOwnUpdate)
{
    RefPtr<NiBlendTransformInterpolator> spBlend = ChangingBlend();
    RefPtr<NiBlendTransformInterpolator> spTwin = ChangingBlend();
    // The original is updated first, so the clone is taken from a blend that already holds state
    // from an update.
    CompareWithTwin(*spBlend, *spTwin, 0.5f);
    // The clone's entries are its own, and so is the update that reads them.
    RefPtr<NiBlendTransformInterpolator> spClone = static_cast<NiBlendTransformInterpolator*>(spBlend->Clone());
    // With the original gone, a clone that still pointed at the original's entries would no longer
    // have them to read.
    spBlend = nullptr;
    CompareWithTwin(*spClone, *spTwin, 1.0f);
}

namespace
{
// A managed blend whose entries share one keyed interpolator: slot 0 holds
// it, slot 1 holds it again or a blend that holds it.
RefPtr<NiBlendTransformInterpolator> SharedEntryBlend(bool bNested)
{
    // Managed, so that the two slots can have different times. The weights 1 and 3 give the shares
    // 0.25 and 0.75.
    RefPtr<NiBlendTransformInterpolator> spBlend = new NiBlendTransformInterpolator(true, 0.0f, 2);
    RefPtr<NiInterpolator> spShared = TransformEntry(2, 11);
    spBlend->AddInterpolator(spShared, 1, 0, 1);
    if (bNested)
    {
        // The inner blend is free and passes the time it is asked at on to both its entries, so
        // the shared one is asked at slot 1's time. The slot keeps the inner blend alive after
        // this block.
        RefPtr<NiBlendTransformInterpolator> spInner = new NiBlendTransformInterpolator(false, 0.0f, 2);
        spInner->AddInterpolator(spShared, 1, 0, 1);
        spInner->AddInterpolator(TransformEntry(0, 12), 1, 0, 1);
        spBlend->AddInterpolator(spInner.Get(), 3, 0, 1);
    }
    else
        spBlend->AddInterpolator(spShared, 3, 0, 1);
    return spBlend;
}
} // namespace

TEST_F(AnimBlendInterpolatorTest, AnEntryReachedFromTwoSlotsGivesEachSlotItsOwnTimesValue)
{
    for (const bool bNested : {false, true})
    {
        SCOPED_TRACE(bNested ? "inside another entry" : "in two slots");
        // Each call makes its own shared interpolator. Sharing one between the blend and its twin
        // would let their updates disturb each other.
        RefPtr<NiBlendTransformInterpolator> spBlend = SharedEntryBlend(bNested);
        RefPtr<NiBlendTransformInterpolator> spTwin = SharedEntryBlend(bNested);
        // The first pair comes twice to test a repeat, the third goes back in time, and the last
        // asks the shared entry twice at one time.
        const float afTimes[][2] = {{0.5f, 1.5f}, {0.5f, 1.5f}, {1.5f, 0.25f}, {2.0f, 2.0f}};
        for (const auto& afTime : afTimes)
        {
            for (uint8_t i = 0; i < 2; i++)
            {
                spBlend->SetTime(i, afTime[i]);
                spTwin->SetTime(i, afTime[i]);
            }
            NiQuatTransform kValue, kExpected;
            // A managed blend ignores the update time, so 0 serves for every pair. The shared
            // entry is asked again for slot 1, and slot 0 must still count with the value of its
            // own time.
            ASSERT_TRUE(spBlend->UpdateTransform(0.0f, nullptr, kValue));
            ASSERT_TRUE(SlotBySlotTransformBlend(*spTwin, 0.0f, kExpected));
            EXPECT_TRUE(SameBits(kValue, kExpected)) << afTime[0] << " " << afTime[1];
        }
    }
}

TEST_F(AnimBlendInterpolatorTest, AManagedBlendAsksEachEntryAtItsOwnTime)
{
    RefPtr<NiFloatData> spData = new NiFloatData;
    // Linear keys from 0 to 10 make the value equal to the time, so a result shows directly at
    // which time the entries were asked.
    spData->ReplaceKeys(FloatKeys(KEYKIND_LINEAR, {{0, 0}, {10, 10}}), 2, KEYKIND_LINEAR);
    RefPtr<NiBlendFloatInterpolator> spBlend = new NiBlendFloatInterpolator(true, 0.0f, 2);
    spBlend->AddInterpolator(new NiFloatInterpolator(spData), 1, 0, 1);
    spBlend->AddInterpolator(new NiFloatInterpolator(spData), 1, 0, 1);
    // Only slot 0 gets a time. The update time of 100 lies far past the last key and would give 10
    // if it were used by mistake.
    spBlend->SetTime(0, 2.0f);
    float fValue = 0.0f;
    // The second entry has no time yet: the first alone.
    ASSERT_TRUE(spBlend->UpdateFloat(100.0f, nullptr, fValue));
    EXPECT_EQ(fValue, 2.0f);
    spBlend->SetTime(1, 6.0f);
    ASSERT_TRUE(spBlend->UpdateFloat(100.0f, nullptr, fValue));
    // 0.5 x 2 + 0.5 x 6 = 4.
    EXPECT_EQ(fValue, 4.0f);
}

TEST_F(AnimBlendInterpolatorTest, ClonesCopyEntriesUnlessAManagerOwnsThem)
{
    RefPtr<NiBlendFloatInterpolator> spBlend = new NiBlendFloatInterpolator(false, 0.1f, 2);
    RefPtr<NiFloatInterpolator> spEntry = ConstantEntry<NiFloatInterpolator>(3.0f);
    spBlend->AddInterpolator(spEntry, 0.5f, 7, 1.0f);
    float fValue = 0.0f;
    // Fills the cached value, which the clone is then expected to carry over as 3.
    spBlend->UpdateFloat(0.0f, nullptr, fValue);
    NiObjectPtr spClone = spBlend->Clone();
    NiBlendFloatInterpolator* pkClone = DynamicCast<NiBlendFloatInterpolator>(spClone.Get());
    ASSERT_TRUE(pkClone);
    EXPECT_TRUE(pkClone->IsEqual(spBlend));
    EXPECT_EQ(pkClone->GetValue(), 3.0f);
    ASSERT_TRUE(pkClone->GetSingleInterpolator());
    // The clone of a free blend gets its own copy of the entry, and its single pointer has to lead
    // to that copy in slot 0 and not back to the original's entry.
    EXPECT_NE(pkClone->GetSingleInterpolator(), spEntry.Get());
    EXPECT_EQ(pkClone->GetSingleInterpolator(), pkClone->GetItem(0).m_spInterpolator.Get());

    // Under a manager the same blend clones its shape only: two slots and the threshold, but no
    // entries. The clone is therefore no longer equal to its source.
    spBlend->SetManagerControlled(true);
    spClone = spBlend->Clone();
    pkClone = DynamicCast<NiBlendFloatInterpolator>(spClone.Get());
    ASSERT_TRUE(pkClone);
    EXPECT_EQ(pkClone->GetArraySize(), 2u);
    EXPECT_EQ(pkClone->GetInterpCount(), 0u);
    EXPECT_FALSE(pkClone->GetItem(0).m_spInterpolator);
    EXPECT_FALSE(pkClone->GetSingleInterpolator());
    EXPECT_EQ(pkClone->GetWeightThreshold(), 0.1f);
    EXPECT_FALSE(pkClone->IsEqual(spBlend));
}

// ---------------------------------------------------------------------------
namespace
{
// A float blend over two constant float entries (records 1 and 2).
BlendFields TwoSlotFields()
{
    // The links 1 and 2 are places in the record list, with the blend itself at 0. The first sum
    // is 3 + 1 = 4, and the shares 0.75 and 0.25 agree with the weights 3 and 1.
    BlendFields k;
    k.m_fThreshold = 0.125f;
    k.m_ucCount = 2;
    k.m_iTop = 10;
    // Both slots have priority 10, so there is no next group, and -128 says so.
    k.m_iNext = -128;
    k.m_afSums[0] = 4;
    k.m_afSums[1] = 0;
    k.m_afSums[2] = 1;
    k.m_kSlots = {{1, 3, 0.75f, 10, 1}, {2, 1, 0.25f, 10, 1}};
    return k;
}

TestRecord FloatEntry(float f)
{
    // The last field is the link to key data. 0xFFFFFFFF has the same bits as the -1 that the slot
    // links use for no object, so the entry gives the constant f.
    return RawRecord("NiFloatInterpolator", Body().F32(f).U32(0xFFFFFFFF));
}

struct ClassCase
{
    const char* pcClass;
    Body kTail;    // the class's own fields after the blend part
};

std::vector<ClassCase> ClassCases(uint32_t uiVersion)
{
    Body kAccum;
    NiQuatTransform kLast(Point3(1, 0, 0), Quaternion::IDENTITY, 1.0f);
    NiQuatTransform kNone;
    // One block for each of the two slots of TwoSlotFields: two transforms and nine floats that
    // form an identity matrix. Another slot count there needs the same count here.
    for (int i = 0; i < 2; i++)
    {
        Append(kAccum, TransformBody(uiVersion, kLast));
        Append(kAccum, TransformBody(uiVersion, kNone));
        kAccum.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1});
    }
    // One more transform follows the blocks, once for the whole blend.
    Append(kAccum, TransformBody(uiVersion, NiQuatTransform(Point3(5, 0, 0), Quaternion::IDENTITY, 2.0f)));
    Body kTransform;
    if (uiVersion < V10_1_0_110)
        kTransform = TransformBody(uiVersion, kNone);
    // The order matters: the load test picks out the transform blend by its index 5.
    return {
        {"NiBlendBoolInterpolator", Body().U8(1)},
        {"NiBlendFloatInterpolator", Body().F32(2.5f)},
        {"NiBlendPoint3Interpolator", Body().Floats({1, 2, 3})},
        {"NiBlendColorInterpolator", Body().Floats({0.5f, 0.25f, 1, 1})},
        {"NiBlendQuaternionInterpolator", Body().Floats({0, 1, 0, 0})},
        {"NiBlendTransformInterpolator", kTransform},
        {"NiBlendAccumTransformInterpolator", kAccum},
    };
}
} // namespace

TEST_F(AnimBlendInterpolatorTest, EveryClassLoadsEachFormAndSavesTheCurrentOne)
{
    // Versions on both sides of the format changes, ending with the one that is written on save.
    for (uint32_t uiVersion : {V10_1_0_100, V10_1_0_108, V10_1_0_110, V10_1_0_112, V10_4_0_1})
    {
        const std::vector<ClassCase> kCases = ClassCases(uiVersion);
        // Whatever version was loaded, the expected bytes are built with the current version's
        // tails.
        const std::vector<ClassCase> kSavedCases = ClassCases(V10_4_0_1);
        for (size_t c = 0; c < kCases.size(); c++)
        {
            SCOPED_TRACE(std::string(kCases[c].pcClass) + " at " + VersionText(uiVersion));
            Body kBody = BlendBody(uiVersion, TwoSlotFields());
            Append(kBody, kCases[c].kTail);
            // The blend is record 0, so it is the top object, and the two entries stand at the
            // indexes its links name.
            NiObjectPtr spLoaded = LoadTop(
                SceneFile(uiVersion, {RawRecord(kCases[c].pcClass, kBody), FloatEntry(2), FloatEntry(6)}));
            NiBlendInterpolator* pkBlend = DynamicCast<NiBlendInterpolator>(spLoaded.Get());
            ASSERT_TRUE(pkBlend);
            EXPECT_STREQ(pkBlend->GetClassName(), kCases[c].pcClass);
            EXPECT_EQ(pkBlend->GetArraySize(), 2u);
            EXPECT_EQ(pkBlend->GetInterpCount(), 2u);
            EXPECT_EQ(pkBlend->GetHighPriority(), 10);
            EXPECT_EQ(pkBlend->GetNextPriority(), -128);
            EXPECT_EQ(pkBlend->GetWeightThreshold(), 0.125f);
            ASSERT_TRUE(pkBlend->GetItem(1).m_spInterpolator);
            EXPECT_EQ(pkBlend->GetItem(1).m_fShareOfWeight, 0.25f);
            // Slot times are set at run time by SetTime, so they start unset after a load.
            EXPECT_EQ(pkBlend->GetItem(1).m_fEntryTime, -FLT_MAX);

            // Saved in the current form; older files had no sums.
            BlendFields kSaved = TwoSlotFields();
            if (uiVersion < V10_1_0_112)
                kSaved.m_afSums[0] = kSaved.m_afSums[1] = kSaved.m_afSums[2] = -FLT_MAX;
            Body kExpected = BlendBody(V10_4_0_1, kSaved);
            // Index 5 is the transform blend, which has no fields after the blend part in the
            // current form.
            if (c != 5)
                Append(kExpected, kSavedCases[c].kTail);
            const std::vector<uint8_t> kBytes = SaveObject(pkBlend);
            // Comparing whole files also catches a field in the wrong order or an entry written
            // twice, which comparing single getters would not.
            EXPECT_EQ(kBytes, SceneFile(V10_4_0_1, {RawRecord(kCases[c].pcClass, kExpected), FloatEntry(2),
                                                    FloatEntry(6)}));
            // Loading the saved bytes once more shows that nothing the equality test looks at got
            // lost on the way.
            NiObjectPtr spAgain = LoadTop(kBytes);
            ASSERT_TRUE(spAgain);
            EXPECT_TRUE(spAgain->IsEqual(pkBlend));
        }
    }
}

TEST_F(AnimBlendInterpolatorTest, OldPrioritiesOfTheSignBitLoadAsNone)
{
    BlendFields k;
    k.m_ucCount = 1;
    k.m_ucSingle = 0;
    k.m_iTop = 3;
    k.m_iNext = -128;
    // The slot's priority is -128, the lowest value of eight signed bits and the sign bit alone,
    // while the top priority in the file is 3.
    k.m_kSlots = {{1, 1, 1, -128, 1}};
    Body kBody = BlendBody(V10_1_0_100, k);
    // The class's own field, the cached value, is 0 in the file. The 2 found at the end must
    // therefore come from the entry.
    kBody.F32(0);
    NiObjectPtr spLoaded =
        LoadTop(SceneFile(V10_1_0_100, {RawRecord("NiBlendFloatInterpolator", kBody), FloatEntry(2)}));
    NiBlendFloatInterpolator* pkBlend = DynamicCast<NiBlendFloatInterpolator>(spLoaded.Get());
    ASSERT_TRUE(pkBlend);
    EXPECT_EQ(pkBlend->GetItem(0).m_cEntryPriority, -128);
    EXPECT_EQ(pkBlend->GetNextPriority(), -128);
    // The top priority is taken as the file gives it and not worked out again from the slot.
    EXPECT_EQ(pkBlend->GetHighPriority(), 3);
    // Files before the single link take the single entry from its slot.
    ASSERT_TRUE(pkBlend->GetSingleInterpolator());
    float fValue = 0.0f;
    ASSERT_TRUE(pkBlend->UpdateFloat(0.0f, nullptr, fValue));
    EXPECT_EQ(fValue, 2.0f);
}

TEST_F(AnimBlendInterpolatorTest, ACountOrSingleIndexThatDoesNotFitTheSlotsFailsTheLoad)
{
    struct BadCase
    {
        const char* pcName;
        uint8_t ucCount, ucSingle;
        int32_t iSingleLink;
        int32_t iSecondSlotLink;
    };
    // Each row breaks one agreement between the count, the single index, the single link and the
    // two slots. In the last row slot 0 holds record 1 while the single link names record 2.
    const BadCase akCases[] = {
        {"more entries than slots", 3, 255, -1, 2},
        {"fewer entries than filled slots", 1, 0, 1, 2},
        {"single index past the slots", 2, 7, -1, 2},
        {"single entry in an empty slot", 1, 1, -1, -1},
        {"single link to another object", 1, 0, 2, -1},
    };
    for (const BadCase& b : akCases)
    {
        SCOPED_TRACE(b.pcName);
        BlendFields k;
        k.m_ucCount = b.ucCount;
        k.m_ucSingle = b.ucSingle;
        k.m_iSingleLink = b.iSingleLink;
        // Slot 0 links to record 1 in all rows; only slot 1 changes, and -1 leaves it empty.
        k.m_kSlots = {{1, 1, 1, 0, 1}, {b.iSecondSlotLink, 1, 1, 0, 1}};
        Body kBody = BlendBody(V10_4_0_1, k);
        kBody.F32(0);
        // Set to 0 for each row, so an error left from the row before cannot pass for this one's.
        uint32_t uiError = 0;
        EXPECT_FALSE(LoadTop(SceneFile(V10_4_0_1, {RawRecord("NiBlendFloatInterpolator", kBody), FloatEntry(2),
                                                   FloatEntry(6)}),
                             &uiError));
        EXPECT_EQ(uiError, (uint32_t)NiSceneStream::ERROR_BAD_DATA);
    }
    // A manager's record stops after the threshold and loads free slots;
    // the recompute bit is cleared.
    BlendFields k;
    // Bit 1 marks manager control and bit 4 asks for new shares; only the first is left after the
    // load.
    k.m_ucFlags = 1 | 4;
    k.m_kSlots.resize(3);
    Body kBody = BlendBody(V10_4_0_1, k);
    kBody.F32(1.5f);
    NiObjectPtr spLoaded = LoadTop(SceneFile(V10_4_0_1, {RawRecord("NiBlendFloatInterpolator", kBody)}));
    NiBlendFloatInterpolator* pkBlend = DynamicCast<NiBlendFloatInterpolator>(spLoaded.Get());
    ASSERT_TRUE(pkBlend);
    EXPECT_EQ(pkBlend->GetFlags(), 1u);
    EXPECT_EQ(pkBlend->GetArraySize(), 3u);
    EXPECT_EQ(pkBlend->GetInterpCount(), 0u);
    // The 1.5 directly follows the short blend part, so reading it correctly shows that the loader
    // stopped at the right place.
    EXPECT_EQ(pkBlend->GetValue(), 1.5f);
}

TEST_F(AnimBlendInterpolatorTest, BlendsThatReachThemselvesFailTheLoadAndAreFreed)
{
    // Makes one blend record from two links, each the index of a record in the list given to
    // SceneFile.
    auto Blend = [](int32_t iFirst, int32_t iSecond)
    {
        BlendFields k;
        k.m_ucCount = 2;
        k.m_kSlots = {{iFirst, 1, 1, 0, 1}, {iSecond, 1, 1, 0, 1}};
        Body kBody = BlendBody(V10_4_0_1, k);
        kBody.F32(0);
        return RawRecord("NiBlendFloatInterpolator", kBody);
    };
    // Objects that hold each other never reach a count of zero by themselves, so a refused load
    // has to break the cycle. The live count must come back to this number.
    const uint32_t uiLiveBefore = LiveObjectCount;
    uint32_t uiError = 0;
    // Its own entry.
    EXPECT_FALSE(LoadTop(SceneFile(V10_4_0_1, {Blend(0, 1), FloatEntry(2)}), &uiError));
    EXPECT_EQ(uiError, (uint32_t)NiSceneStream::ERROR_BAD_DATA);
    EXPECT_EQ(LiveObjectCount, uiLiveBefore);
    // Through another blend.
    EXPECT_FALSE(LoadTop(SceneFile(V10_4_0_1, {Blend(1, 2), Blend(0, 2), FloatEntry(2)}), &uiError));
    EXPECT_EQ(uiError, (uint32_t)NiSceneStream::ERROR_BAD_DATA);
    EXPECT_EQ(LiveObjectCount, uiLiveBefore);
    // Its own entry in a record that fails for another reason as well.
    BlendFields kBad;
    // The count of 3 does not fit two slots and slot 0 links to the record itself. Whichever
    // problem ends the load, the object must still be freed.
    kBad.m_ucCount = 3;
    kBad.m_kSlots = {{0, 1, 1, 0, 1}, {1, 1, 1, 0, 1}};
    Body kBadBody = BlendBody(V10_4_0_1, kBad);
    kBadBody.F32(0);
    EXPECT_FALSE(LoadTop(SceneFile(V10_4_0_1, {RawRecord("NiBlendFloatInterpolator", kBadBody), FloatEntry(2)}),
                         &uiError));
    EXPECT_EQ(LiveObjectCount, uiLiveBefore);
    // A blend of blends sharing one entry is no cycle.
    NiObjectPtr spTree = LoadTop(SceneFile(V10_4_0_1, {Blend(1, 2), Blend(3, 2), Blend(3, 3), FloatEntry(2)}));
    EXPECT_TRUE(spTree);
}

TEST_F(AnimBlendInterpolatorTest, TheFuzzSeedsOfEveryClassLoadAndReloadEqual)
{
    const char* const apcKinds[] = {"bool", "float", "point3", "color", "quaternion", "transform", "accumtransform"};
    for (const char* pcVersion : {"10.1.0.100", "10.1.0.110", "10.4.0.1"})
    {
        for (const char* pcKind : apcKinds)
        {
            const std::string kName = std::string("anim_") + pcKind + "_v" + pcVersion + ".nif";
            SCOPED_TRACE(kName);
            // Binary mode keeps the bytes as they are on platforms that translate line ends in
            // text files.
            std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../fuzz/corpus/fuzz_scene_stream/" + kName,
                                std::ios::binary);
            const std::vector<uint8_t> kSeed((std::istreambuf_iterator<char>(kFile)), {});
            // A file that cannot be opened reads as empty, so this also reports a wrong path
            // instead of a puzzling load failure.
            ASSERT_FALSE(kSeed.empty());
            NiObjectPtr spLoaded = LoadTop(kSeed);
            NiBlendInterpolator* pkBlend = DynamicCast<NiBlendInterpolator>(spLoaded.Get());
            ASSERT_TRUE(pkBlend);
            EXPECT_EQ(pkBlend->GetInterpCount(), 2u);
            // The seeds come in three versions but are saved in one form, so the second load reads
            // other bytes than the first and must still give an equal blend.
            NiObjectPtr spAgain = LoadTop(SaveObject(pkBlend));
            ASSERT_TRUE(spAgain);
            EXPECT_TRUE(spAgain->IsEqual(pkBlend));
            // Only the float blend's value is worked out by hand here; for the other classes the
            // equality after the reload has to do.
            if (NiBlendFloatInterpolator* pkFloat = DynamicCast<NiBlendFloatInterpolator>(pkBlend))
            {
                // 0.75 x 2 + 0.25 x 6 with the file's shares.
                float fValue = 0.0f;
                ASSERT_TRUE(pkFloat->UpdateFloat(0.0f, nullptr, fValue));
                EXPECT_EQ(fValue, 3.0f);
            }
        }
    }
}
