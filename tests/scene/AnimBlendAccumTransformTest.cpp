#include <gtest/gtest.h>

#include <cfloat>

#include "engine/scene/animation/NiBlendAccumTransformInterpolator.h"
#include "tests/scene/AnimBlendTestSupport.h"

namespace
{
using AnimBlendAccumTransformTest = AnimLibraryTest;

// Translate x from x0 at time 0 to x1 at time t1, linear; no rotation or
// scale keys.
RefPtr<NiTransformInterpolator> Walker(float fEnd, float fEndX)
{
    RefPtr<NiTransformData> spData = new NiTransformData;
    spData->ReplacePosKeys(PosKeys({{0, Point3(0, 0, 0)}, {fEnd, Point3(fEndX, 0, 0)}}), 2, KEYKIND_LINEAR);
    return new NiTransformInterpolator(spData);
}

float OutputX(NiBlendAccumTransformInterpolator* pkBlend, float fTime)
{
    NiQuatTransform kValue;
    EXPECT_TRUE(pkBlend->UpdateTransform(fTime, nullptr, kValue)) << "at " << fTime;
    EXPECT_TRUE(kValue.IsTranslateValid());
    return kValue.m_kTranslate.x;
}
} // namespace

TEST_F(AnimBlendAccumTransformTest, ASingleWalkerAccumulatesAcrossCycles)
{
    RefPtr<NiBlendAccumTransformInterpolator> spBlend = new NiBlendAccumTransformInterpolator(false, 0.0f, 2);
    NiQuatTransform kValue;
    EXPECT_FALSE(spBlend->GetAccumulatedTransform(kValue));
    EXPECT_FALSE(spBlend->UpdateTransform(0.5f, nullptr, kValue));
    spBlend->AddInterpolator(Walker(2, 2), 1.0f, 0, 1.0f);
    EXPECT_TRUE(spBlend->GetResetAccumulation());
    EXPECT_FALSE(spBlend->GetAccumulatedTransform(kValue));

    // Starts at the current value, then follows it; each restart of the
    // 2-second cycle adds its 2 units.
    const float afTimes[] = {0.5f, 1.5f, 0.5f, 1.5f, 1.5f, 0.25f};
    const float afExpected[] = {0, 1, 2, 3, 3, 3.75f};
    for (int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(OutputX(spBlend, afTimes[i]), afExpected[i]) << "step " << i;
    EXPECT_FALSE(spBlend->GetResetAccumulation());
    ASSERT_TRUE(spBlend->GetAccumulatedTransform(kValue));
    EXPECT_FLOAT_EQ(kValue.m_kTranslate.x, 3.75f);
    EXPECT_FALSE(kValue.IsRotateValid());
    EXPECT_FALSE(kValue.IsScaleValid());
    EXPECT_FLOAT_EQ(spBlend->GetAccumulated().m_kTranslate.x, 3.5f);
}

TEST_F(AnimBlendAccumTransformTest, AddingAndRemovingEntriesContinuesWithoutAJump)
{
    RefPtr<NiBlendAccumTransformInterpolator> spBlend = new NiBlendAccumTransformInterpolator(false, 0.0f, 2);
    spBlend->AddInterpolator(Walker(2, 2), 1.0f, 0, 1.0f);
    for (float fTime : {0.5f, 1.5f, 0.5f})
        OutputX(spBlend, fTime);
    EXPECT_FLOAT_EQ(OutputX(spBlend, 1.5f), 3.0f);

    // The output is folded in and both records restart.
    const uint8_t ucStill =
        spBlend->AddInterpolator(ConstantTransform(NiQuatTransform(Point3(7, 0, 0), Quaternion::IDENTITY, 1.0f)),
                                 1.0f, 0, 1.0f);
    EXPECT_FLOAT_EQ(spBlend->GetAccumulated().m_kTranslate.x, 3.0f);
    EXPECT_TRUE(spBlend->GetRecord(0).m_kLastValue.IsFullyInvalid());
    EXPECT_FLOAT_EQ(OutputX(spBlend, 1.8f), 3.0f);
    // Half of the walker's 0.1.
    EXPECT_NEAR(OutputX(spBlend, 1.9f), 3.05f, 1e-6f);

    // Back to one entry: the reset mark makes the single path continue.
    spBlend->RemoveInterpolator(ucStill);
    EXPECT_TRUE(spBlend->GetResetAccumulation());
    EXPECT_NEAR(OutputX(spBlend, 1.95f), 3.05f, 1e-6f);
    // The restart adds the cycle again, computed anew for the reset record.
    EXPECT_NEAR(OutputX(spBlend, 0.2f), 3.3f, 1e-6f);
    // Removing the last entry folds its value in.
    spBlend->RemoveInterpolator(0);
    NiQuatTransform kValue;
    ASSERT_TRUE(spBlend->GetAccumulatedTransform(kValue));
    EXPECT_NEAR(kValue.m_kTranslate.x, 3.3f, 1e-6f);
    EXPECT_FALSE(spBlend->UpdateTransform(0.3f, nullptr, kValue));
}

TEST_F(AnimBlendAccumTransformTest, BlendedDeltasMoveTheAccumulatedTransform)
{
    RefPtr<NiBlendAccumTransformInterpolator> spBlend = new NiBlendAccumTransformInterpolator(false, 0.0f, 2);
    spBlend->AddInterpolator(Walker(10, 10), 1.0f, 0, 1.0f);
    spBlend->AddInterpolator(Walker(10, 30), 1.0f, 0, 1.0f);
    // The first blended update places the root at the blended pose (1 and 3),
    // later ones add the blended change (+1 and +3 at half weight each).
    EXPECT_FLOAT_EQ(OutputX(spBlend, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(OutputX(spBlend, 2.0f), 4.0f);
    // The same time again: no change.
    EXPECT_FLOAT_EQ(OutputX(spBlend, 2.0f), 4.0f);
    NiQuatTransform kValue;
    ASSERT_TRUE(spBlend->UpdateTransform(3.0f, nullptr, kValue));
    EXPECT_FALSE(kValue.IsRotateValid());
    EXPECT_FALSE(kValue.IsScaleValid());
}

TEST_F(AnimBlendAccumTransformTest, ACycleRestartInTheBlendAddsTheRestOfTheCycleAndTheNewStart)
{
    RefPtr<NiBlendAccumTransformInterpolator> spBlend = new NiBlendAccumTransformInterpolator(false, 0.0f, 2);
    spBlend->AddInterpolator(Walker(2, 2), 1.0f, 0, 1.0f);
    spBlend->AddInterpolator(ConstantTransform(NiQuatTransform(Point3(0, 0, 0), Quaternion::IDENTITY, 1.0f)), 1.0f,
                             0, 1.0f);
    EXPECT_FLOAT_EQ(OutputX(spBlend, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ(OutputX(spBlend, 1.5f), 0.75f);
    // 0.5 to the end, 0.5 from the start: +1 at half weight.
    EXPECT_FLOAT_EQ(OutputX(spBlend, 0.5f), 1.25f);
}

TEST_F(AnimBlendAccumTransformTest, EntryTranslationsAreTurnedIntoTheAccumulatedFrame)
{
    // Both entries face a quarter turn about z and walk along their x.
    const Quaternion kQuarter(0.70710678f, 0, 0, 0.70710678f);
    auto fnFacing = [&]() {
        RefPtr<NiTransformInterpolator> sp = Walker(10, 10);
        NiQuatTransform kPose;
        kPose.m_kRotate = kQuarter;
        sp->SetPoseTransform(kPose);
        return sp;
    };
    RefPtr<NiBlendAccumTransformInterpolator> spBlend = new NiBlendAccumTransformInterpolator(false, 0.0f, 2);
    spBlend->AddInterpolator(fnFacing(), 1.0f, 0, 1.0f);
    spBlend->AddInterpolator(fnFacing(), 1.0f, 0, 1.0f);
    NiQuatTransform kValue;
    ASSERT_TRUE(spBlend->UpdateTransform(1.0f, nullptr, kValue));
    EXPECT_EQ(kValue.m_kTranslate.x, 1.0f);
    // The frames were taken before any accumulation: the conjugate of the
    // quarter turn, which turns +x into -y.
    ASSERT_TRUE(spBlend->UpdateTransform(2.0f, nullptr, kValue));
    EXPECT_NEAR(kValue.m_kTranslate.x, 1.0f, 1e-6f);
    EXPECT_NEAR(kValue.m_kTranslate.y, -1.0f, 1e-6f);
    // The rotation's own change is none: the quarter turn stays.
    EXPECT_NEAR(kValue.m_kRotate.m_fW, kQuarter.m_fW, 1e-6f);
    EXPECT_NEAR(kValue.m_kRotate.m_fZ, kQuarter.m_fZ, 1e-6f);
}

TEST_F(AnimBlendAccumTransformTest, WithoutTranslationKeysTheTranslateStaysInvalid)
{
    NiQuatTransform kPose;
    kPose.m_kRotate = Quaternion(0, 0, 1, 0);
    RefPtr<NiBlendAccumTransformInterpolator> spBlend = new NiBlendAccumTransformInterpolator(true, 0.0f, 2);
    const uint8_t ucSlot = spBlend->AddInterpolator(ConstantTransform(kPose), 1.0f, 0, 1.0f);
    NiQuatTransform kValue;
    // Manager-controlled without a time: nothing.
    EXPECT_FALSE(spBlend->UpdateTransform(0.0f, nullptr, kValue));
    spBlend->SetTime(ucSlot, 0.0f);
    ASSERT_TRUE(spBlend->UpdateTransform(0.0f, nullptr, kValue));
    EXPECT_FALSE(kValue.IsTranslateValid());
    EXPECT_EQ(kValue.m_kRotate, Quaternion::IDENTITY);
}

TEST_F(AnimBlendAccumTransformTest, ClonesCarryTheRecordsAndTheAccumulation)
{
    RefPtr<NiBlendAccumTransformInterpolator> spBlend = new NiBlendAccumTransformInterpolator(false, 0.0f, 2);
    spBlend->AddInterpolator(Walker(2, 2), 1.0f, 0, 1.0f);
    spBlend->AddInterpolator(Walker(2, 2), 1.0f, 0, 1.0f);
    // A third entry grows the slots and their records.
    spBlend->AddInterpolator(Walker(2, 4), 2.0f, 0, 1.0f);
    EXPECT_EQ(spBlend->GetArraySize(), 4u);
    EXPECT_FLOAT_EQ(OutputX(spBlend, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(OutputX(spBlend, 1.0f), 1.5f);
    NiObjectPtr spClone = spBlend->Clone();
    NiBlendAccumTransformInterpolator* pkClone = DynamicCast<NiBlendAccumTransformInterpolator>(spClone.Get());
    ASSERT_TRUE(pkClone);
    EXPECT_TRUE(pkClone->IsEqual(spBlend));
    EXPECT_FALSE(pkClone->GetResetAccumulation());
    for (uint8_t i = 0; i < 3; i++)
    {
        EXPECT_EQ(pkClone->GetRecord(i).m_fLastTime, 1.0f);
        EXPECT_TRUE(NiQuatTransform::Equals(pkClone->GetRecord(i).m_kDelta, spBlend->GetRecord(i).m_kDelta));
    }
    // Both continue alike: shares 0.25, 0.25 and 0.5 of the changes 0.5, 0.5
    // and 1 per half second, from 1.5 at time 1.
    EXPECT_FLOAT_EQ(OutputX(spBlend, 1.0f), 1.5f);
    EXPECT_FLOAT_EQ(OutputX(pkClone, 1.5f), 2.25f);
    EXPECT_FLOAT_EQ(OutputX(spBlend, 1.5f), 2.25f);
    EXPECT_FLOAT_EQ(OutputX(pkClone, 1.75f), 2.625f);
}
