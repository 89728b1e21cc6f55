/*
 * Checks the transform value built on a quaternion and the interpolator that samples it from keys.
 * A transform has a translation, a rotation and a scale, and each of these can be absent on its
 * own. The interpolator holds a pose of that type and, if given, key data with a channel per part:
 * a part comes from its channel when that has keys and otherwise from the pose. The tests start
 * with composing and inverting values, go on to sampling, time ranges and collapsing, and end with
 * files built byte by byte, which are loaded, saved again and compared with expected bytes.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiRotKey.h"
#include "engine/scene/animation/NiTransformInterpolator.h"
#include "tests/scene/AnimTestSupport.h"

namespace
{
using AnimTransformInterpolatorTest = AnimLibraryTest;

const float SQRT_HALF = 0.70710678f;

// The quaternions are compared component by component, so q and -q count as different here
// although they describe the same rotation. An expected rotation must therefore have the sign the
// code produces.
void ExpectNear(const NiQuatTransform& kActual, const Point3& kT, const Quaternion& kR, float fS)
{
    EXPECT_NEAR(kActual.m_kTranslate.x, kT.x, 1e-5f);
    EXPECT_NEAR(kActual.m_kTranslate.y, kT.y, 1e-5f);
    EXPECT_NEAR(kActual.m_kTranslate.z, kT.z, 1e-5f);
    EXPECT_NEAR(kActual.m_kRotate.m_fW, kR.m_fW, 1e-6f);
    EXPECT_NEAR(kActual.m_kRotate.m_fX, kR.m_fX, 1e-6f);
    EXPECT_NEAR(kActual.m_kRotate.m_fY, kR.m_fY, 1e-6f);
    EXPECT_NEAR(kActual.m_kRotate.m_fZ, kR.m_fZ, 1e-6f);
    EXPECT_NEAR(kActual.m_fScale, fS, 1e-6f);
}

// A unit quaternion of 0.9 rad about the axis (2, -1, 2) / 3.
Quaternion SomeRotation()
{
    // A quaternion takes half the angle: 0.9 / 2 = 0.45. The axis has length 1 because 4 + 1 + 4 =
    // 9, so the sine is only shared out as 2/3, -1/3 and 2/3, and W comes first in the
    // constructor.
    const double dHalf = 0.45;
    const double dSin = std::sin(dHalf);
    return Quaternion((float)std::cos(dHalf), (float)(dSin * 2 / 3), (float)(-dSin / 3), (float)(dSin * 2 / 3));
}

} // namespace

TEST(AnimQuatTransform, ComposeAppliesTheSecondFirstThenTheFirst)
{
    // W and Z of sqrt(1/2) are the cosine and sine of 45 degrees, a turn of 90 degrees about z.
    // B's (1, 0, 0) becomes (0, 1, 0), doubled (0, 2, 0), and with A's translation (1, 2, 0).
    const NiQuatTransform kA(Point3(1, 0, 0), Quaternion(SQRT_HALF, 0, 0, SQRT_HALF), 2.0f);
    const NiQuatTransform kB(Point3(1, 0, 0), Quaternion::IDENTITY, 1.0f);
    // B's translation turned a quarter about z and doubled, then moved by A's.
    ExpectNear(NiQuatTransform::Compose(kA, kB), Point3(1, 2, 0), Quaternion(SQRT_HALF, 0, 0, SQRT_HALF), 2.0f);

    // Without B's rotation no rotation is used for B's translation, and the
    // result has none.
    NiQuatTransform kNoRotation = kB;
    // Now B's (1, 0, 0) is only doubled and moved: (2, 0, 0) + (1, 0, 0) = (3, 0, 0). A's own
    // rotation is left out as well, although it is valid.
    kNoRotation.SetRotateInvalid();
    const NiQuatTransform kPartial = NiQuatTransform::Compose(kA, kNoRotation);
    EXPECT_FALSE(kPartial.IsRotateValid());
    EXPECT_EQ(kPartial.m_kTranslate, Point3(3, 0, 0));
    EXPECT_EQ(kPartial.m_fScale, 2.0f);
    // Without A's scale, B's translation is not scaled.
    NiQuatTransform kNoScale = kA;
    // The quarter turn still applies, so B's translation arrives as (0, 1, 0) and y is 1 where the
    // scaled case had 2.
    kNoScale.SetScaleInvalid();
    const NiQuatTransform kUnscaled = NiQuatTransform::Compose(kNoScale, kB);
    EXPECT_FALSE(kUnscaled.IsScaleValid());
    EXPECT_NEAR(kUnscaled.m_kTranslate.y, 1.0f, 1e-6f);
    // Parts absent on either side stay absent.
    EXPECT_TRUE(NiQuatTransform::Compose(NiQuatTransform(), kB).IsFullyInvalid());
}

TEST(AnimQuatTransform, ATransformComposedWithItsInverseIsTheIdentity)
{
    const NiQuatTransform kA(Point3(3, 4, 5), SomeRotation(), 2.0f);
    // The inverse has to undo the translation through the rotation and scale, not just negate it.
    // Both orders of composition are checked, because composing is not commutative and a wrong
    // translation could cancel in one order alone.
    const NiQuatTransform kInverse = NiQuatTransform::Invert(kA);
    ExpectNear(NiQuatTransform::Compose(kA, kInverse), Point3(0, 0, 0), Quaternion::IDENTITY, 1.0f);
    ExpectNear(NiQuatTransform::Compose(kInverse, kA), Point3(0, 0, 0), Quaternion::IDENTITY, 1.0f);

    // Parts invert by themselves; absent parts stay absent.
    NiQuatTransform kOnlyTranslate;
    // A default transform has all its parts absent; storing an ordinary translation is enough to
    // make that part valid. With no rotation or scale to undo, the inverse is the plain negation.
    kOnlyTranslate.m_kTranslate = Point3(1, -2, 3);
    const NiQuatTransform kInvertedAlone = NiQuatTransform::Invert(kOnlyTranslate);
    EXPECT_EQ(kInvertedAlone.m_kTranslate, Point3(-1, 2, -3));
    EXPECT_FALSE(kInvertedAlone.IsRotateValid());
    EXPECT_FALSE(kInvertedAlone.IsScaleValid());

    // InvertParts treats the parts separately, unlike Invert: the translation is negated without
    // being turned or halved, the rotation is conjugated and the scale 2 becomes 0.5. These steps
    // are exact in floating point, so the checks use equality.
    const NiQuatTransform kParts = NiQuatTransform::InvertParts(kA);
    EXPECT_EQ(kParts.m_kTranslate, Point3(-3, -4, -5));
    const Quaternion kR = SomeRotation();
    EXPECT_EQ(kParts.m_kRotate, Quaternion(kR.m_fW, -kR.m_fX, -kR.m_fY, -kR.m_fZ));
    EXPECT_EQ(kParts.m_fScale, 0.5f);
}

TEST(AnimQuatTransform, ComposeDeltaAddsTranslationsWhateverTheRotations)
{
    const NiQuatTransform kA(Point3(1, 0, 0), SomeRotation(), 2.0f);
    const NiQuatTransform kB(Point3(0, 1, 0), Quaternion(SQRT_HALF, SQRT_HALF, 0, 0), 3.0f);
    // Translations add, (1, 0, 0) + (0, 1, 0), and scales multiply, 2 * 3 = 6. Compose would have
    // turned and doubled B's translation first.
    const NiQuatTransform kDelta = NiQuatTransform::ComposeDelta(kA, kB);
    EXPECT_EQ(kDelta.m_kTranslate, Point3(1, 1, 0));
    EXPECT_EQ(kDelta.m_fScale, 6.0f);
    // The second call with the same arguments yields the same values, which gives Equals a
    // matching pair; kA then serves as the differing one.
    EXPECT_TRUE(NiQuatTransform::Equals(kDelta, NiQuatTransform::ComposeDelta(kA, kB)));
    EXPECT_FALSE(NiQuatTransform::Equals(kDelta, kA));
}

TEST_F(AnimTransformInterpolatorTest, PartsWithoutKeysKeepThePoseAndAFullyInvalidValueFails)
{
    RefPtr<NiTransformData> spData = new NiTransformData;
    // Scale is the one channel with keys. At time 1, halfway between value 1 at time 0 and value 3
    // at time 2, it gives 2. Translation comes from the pose, and rotation has neither source and
    // stays absent.
    spData->ReplaceScaleKeys(FloatKeys(KEYKIND_LINEAR, {{0, 1}, {2, 3}}), 2, KEYKIND_LINEAR);
    RefPtr<NiTransformInterpolator> spInterp = new NiTransformInterpolator(spData);
    NiQuatTransform kPose;
    kPose.m_kTranslate = Point3(5, 0, 0);
    spInterp->SetPoseTransform(kPose);
    NiQuatTransform kValue;
    ASSERT_TRUE(spInterp->UpdateTransform(1.0f, nullptr, kValue));
    EXPECT_EQ(kValue.m_kTranslate, Point3(5, 0, 0));
    EXPECT_FLOAT_EQ(kValue.m_fScale, 2.0f);
    EXPECT_FALSE(kValue.IsRotateValid());
    // A channel counts as constant when it has no keys and the pose supplies the part. Rotation
    // fails for want of a pose value, scale because it has keys, and 3 because it names no
    // channel.
    EXPECT_TRUE(spInterp->IsConstant(NiTransformInterpolator::POSITION));
    EXPECT_FALSE(spInterp->IsConstant(NiTransformInterpolator::ROTATION));
    EXPECT_FALSE(spInterp->IsConstant(NiTransformInterpolator::SCALE));
    EXPECT_FALSE(spInterp->IsConstant(3));

    RefPtr<NiTransformInterpolator> spEmpty = new NiTransformInterpolator;
    // The value is filled with valid parts beforehand to show that a failing update overwrites
    // them instead of leaving the old result in place. The last time stays at -FLT_MAX, so the
    // failed sample is not recorded as a cached time.
    kValue = NiQuatTransform(Point3(1, 1, 1), Quaternion::IDENTITY, 1.0f);
    EXPECT_FALSE(spEmpty->UpdateTransform(0.0f, nullptr, kValue));
    EXPECT_TRUE(kValue.IsFullyInvalid());
    EXPECT_EQ(spEmpty->GetLastTime(), -FLT_MAX);
}

TEST_F(AnimTransformInterpolatorTest, EachChannelIsSampledWithItsOwnCursorAndTheCacheAnswersTheSameTime)
{
    RefPtr<NiTransformData> spData = new NiTransformData;
    spData->ReplacePosKeys(PosKeys({{0, Point3(0, 0, 0)}, {1, Point3(2, 0, 0)}, {2, Point3(2, 2, 0)}}), 3,
                           KEYKIND_LINEAR);
    // MakeKeys is given the times; the values are set afterwards, key by key. The second value is
    // a half turn about y.
    AnimKey* pkRot = MakeKeys(KEYCONTENT_ROT, KEYKIND_STEP, {0, 1.5f});
    KeyAt<RotKey>(pkRot, 0).m_kValue = Quaternion::IDENTITY;
    KeyAt<RotKey>(pkRot, 1).m_kValue = Quaternion(0, 0, 1, 0);
    spData->ReplaceRotKeys(pkRot, 2, KEYKIND_STEP);
    RefPtr<NiTransformInterpolator> spInterp = new NiTransformInterpolator(spData);
    NiQuatTransform kValue;
    // Time 1.5 is halfway along the second position segment, from (2, 0, 0) to (2, 1, 0). It is
    // also exactly the time of the second step key, and a step key takes effect at its own time.
    ASSERT_TRUE(spInterp->UpdateTransform(1.5f, nullptr, kValue));
    EXPECT_EQ(kValue.m_kTranslate, Point3(2, 1, 0));
    EXPECT_EQ(kValue.m_kRotate, Quaternion(0, 0, 1, 0));
    EXPECT_FALSE(kValue.IsScaleValid());
    // Changed keys are not seen at the cached time.
    KeyAt<PosKey>(spData->GetPosChannel().GetKeys(), 2).m_kValue = Point3(9, 9, 9);
    ASSERT_TRUE(spInterp->UpdateTransform(1.5f, nullptr, kValue));
    EXPECT_EQ(kValue.m_kTranslate, Point3(2, 1, 0));
    // Going back in time must move both cursors back: the position is now in its first segment, at
    // (1, 0, 0), and the rotation is again that of the first key. The changed third key plays no
    // part at 0.5.
    ASSERT_TRUE(spInterp->UpdateTransform(0.5f, nullptr, kValue));
    EXPECT_EQ(kValue.m_kTranslate, Point3(1, 0, 0));
    EXPECT_EQ(kValue.m_kRotate, Quaternion::IDENTITY);
}

TEST_F(AnimTransformInterpolatorTest, TheTimeRangeSpansEveryChannelWithKeys)
{
    RefPtr<NiTransformInterpolator> spInterp = new NiTransformInterpolator;
    // Both start at 9 so that the zeros expected without key data must have been written by the
    // call.
    float fBegin = 9, fEnd = 9;
    spInterp->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.0f);
    EXPECT_EQ(fEnd, 0.0f);

    RefPtr<NiTransformData> spData = new NiTransformData;
    // The key values do not matter here. Positions cover 2 to 5 and scales 1 to 3, so the range
    // takes its begin from one channel and its end from the other.
    spData->ReplacePosKeys(PosKeys({{2, Point3()}, {3, Point3()}, {5, Point3()}}), 3, KEYKIND_LINEAR);
    spData->ReplaceScaleKeys(FloatKeys(KEYKIND_LINEAR, {{1, 1}, {3, 1}}), 2, KEYKIND_LINEAR);
    spInterp->SetKeyData(spData);
    spInterp->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 1.0f);
    EXPECT_EQ(fEnd, 5.0f);

    // Euler rotations take part through their angle channels.
    AnimKey* pkEuler = MakeKeys(KEYCONTENT_ROT, KEYKIND_EULER, {0});
    // Only the middle angle has keys; the other two pass a null pointer with a count of 0. Its
    // times, -1 to 6, lie outside the other channels on both sides, so both ends of the range must
    // move.
    static_cast<EulerKey*>(pkEuler)->SetChannels(nullptr, FloatKeys(KEYKIND_LINEAR, {{-1, 0}, {6, 1}}), nullptr, 0,
                                                 KEYKIND_LINEAR, 0, 0, 2, 0);
    spData->ReplaceRotKeys(pkEuler, 1, KEYKIND_EULER);
    spInterp->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, -1.0f);
    EXPECT_EQ(fEnd, 6.0f);
}

TEST_F(AnimTransformInterpolatorTest, CollapseClearsConstantChannelsOfTheSharedDataIntoThePose)
{
    RefPtr<NiTransformData> spData = new NiTransformData;
    // Two equal linear keys never change the value, so the channel can be replaced by a pose
    // value. The TCB rotation below also has two equal keys, yet it is kept and the pose rotation
    // stays absent.
    spData->ReplacePosKeys(PosKeys({{0, Point3(1, 2, 3)}, {1, Point3(1, 2, 3)}}), 2, KEYKIND_LINEAR);
    AnimKey* pkTCB = MakeKeys(KEYCONTENT_ROT, KEYKIND_TCB, {0, 1});
    KeyAt<RotTCBKey>(pkTCB, 0).m_kValue = Quaternion::IDENTITY;
    KeyAt<RotTCBKey>(pkTCB, 1).m_kValue = Quaternion::IDENTITY;
    spData->ReplaceRotKeys(pkTCB, 2, KEYKIND_TCB);
    RefPtr<NiTransformInterpolator> spInterp = new NiTransformInterpolator(spData);
    spInterp->CollapseConstantKeys();
    // The channel is emptied in the same data object the interpolator was given, so other holders
    // of that data see it too. The data stays attached because the rotation still has keys.
    ASSERT_EQ(spInterp->GetKeyData(), spData.Get());
    EXPECT_EQ(spData->GetPosChannel().GetNumKeys(), 0u);
    EXPECT_EQ(spData->GetPosChannel().GetKind(), 0u);
    EXPECT_EQ(spInterp->GetPoseTransform().m_kTranslate, Point3(1, 2, 3));
    EXPECT_EQ(spData->GetRotChannel().GetNumKeys(), 2u);
    EXPECT_FALSE(spInterp->GetPoseTransform().IsRotateValid());

    // One rotation key and a single scale key: every channel empty, the data
    // released.
    AnimKey* pkOne = MakeKeys(KEYCONTENT_ROT, KEYKIND_LINEAR, {0});
    KeyAt<RotKey>(pkOne, 0).m_kValue = Quaternion(0, 1, 0, 0);
    spData->ReplaceRotKeys(pkOne, 1, KEYKIND_LINEAR);
    spData->ReplaceScaleKeys(FloatKeys(KEYKIND_LINEAR, {{3, 4}}), 1, KEYKIND_LINEAR);
    // The second call finds no position keys and must leave the (1, 2, 3) already collapsed into
    // the pose alone. The test's own pointer keeps the data alive after the interpolator drops it.
    spInterp->CollapseConstantKeys();
    EXPECT_FALSE(spInterp->GetKeyData());
    EXPECT_EQ(spInterp->GetPoseTransform().m_kRotate, Quaternion(0, 1, 0, 0));
    EXPECT_EQ(spInterp->GetPoseTransform().m_fScale, 4.0f);
}

TEST_F(AnimTransformInterpolatorTest, RangeClonesCutEveryChannelAndExtensionInsertsEndKeys)
{
    RefPtr<NiTransformData> spData = new NiTransformData;
    spData->ReplacePosKeys(PosKeys({{0, Point3(0, 0, 0)}, {2, Point3(4, 0, 0)}, {4, Point3(4, 4, 0)}}), 3,
                           KEYKIND_LINEAR);
    spData->ReplaceScaleKeys(FloatKeys(KEYKIND_LINEAR, {{1, 1}, {3, 3}}), 2, KEYKIND_LINEAR);
    RefPtr<NiTransformInterpolator> spInterp = new NiTransformInterpolator(spData);
    // Between 1.5 and 3.5 lie the position key at 2 and the scale key at 3, and no keys are made
    // at the cut ends. Times are counted from the start of the range, so 2 becomes 2 - 1.5 = 0.5.
    RefPtr<NiInterpolator> spClone = spInterp->CloneForTimeRange(1.5f, 3.5f);
    NiTransformInterpolator* pkClone = DynamicCast<NiTransformInterpolator>(spClone.Get());
    ASSERT_TRUE(pkClone && pkClone->GetKeyData());
    EXPECT_EQ(pkClone->GetKeyCount(NiTransformInterpolator::POSITION), 1u);
    EXPECT_EQ(pkClone->GetKeyCount(NiTransformInterpolator::SCALE), 1u);
    EXPECT_EQ(pkClone->GetKeys(NiTransformInterpolator::POSITION)->m_fTime, 0.5f);

    // This changes spData itself, so the clone has to be taken first. Positions go from 3 to 5
    // keys even though the key at 0 already lies before 0.5. The new scale keys repeat the nearest
    // end value, 1 and 3; continuing the line would have given 0.5 and 5.
    spInterp->ExtendToTimeRange(0.5f, 5.0f);
    EXPECT_EQ(spData->GetPosChannel().GetNumKeys(), 5u);
    ASSERT_EQ(spData->GetScaleChannel().GetNumKeys(), 4u);
    EXPECT_EQ(KeyAt<FloatKey>(spData->GetScaleChannel().GetKeys(), 0).m_fValue, 1.0f);
    EXPECT_EQ(KeyAt<FloatKey>(spData->GetScaleChannel().GetKeys(), 3).m_fValue, 3.0f);
}

// ---------------------------------------------------------------------------
namespace
{
Body PoseBody(uint32_t uiVersion, const std::vector<uint8_t>& kValid, int32_t iLink)
{
    // The order of the calls is the order of the bytes: translation, rotation with W first, scale,
    // then one validity byte per part in older versions, then the link. A link of -1 is written as
    // 0xFFFFFFFF and means no data; 1 refers to the second record of the file.
    Body b;
    b.Floats({-4, 5, 6}).Floats({1, 0, 0, 0}).F32(1.5f);
    if (uiVersion < V10_1_0_110)
        for (uint8_t uc : kValid)
            b.U8(uc);
    return b.U32((uint32_t)iLink);
}

Body TransformDataBody()
{
    // Each channel is a key count, a key kind and the keys, every key led by its time. A rotation
    // key thus takes five floats, a position key four and a scale key two.
    Body b;
    b.U32(2).U32(KEYKIND_LINEAR).Floats({0, 1, 0, 0, 0, 1, 0, 1, 0, 0});       // rotation
    b.U32(2).U32(KEYKIND_LINEAR).Floats({0, 1, 2, 3, 1, 4, 5, 6});             // position
    return b.U32(1).U32(KEYKIND_STEP).Floats({0, 2});                          // scale
}
} // namespace

TEST_F(AnimTransformInterpolatorTest, OldFilesCarryValidityBytesThatMarkPartsAbsent)
{
    // The bytes stand for translation, rotation and scale in that order, so {0, 1, 1} drops the
    // translation alone.
    NiObjectPtr spLoaded = LoadTop(SceneFile(V10_1_0_106, {RawRecord("NiTransformInterpolator",
                                                                     PoseBody(V10_1_0_106, {0, 1, 1}, -1))}));
    NiTransformInterpolator* pkInterp = DynamicCast<NiTransformInterpolator>(spLoaded.Get());
    ASSERT_TRUE(pkInterp);
    const NiQuatTransform& kPose = pkInterp->GetPoseTransform();
    EXPECT_FALSE(kPose.IsTranslateValid());
    // Absence is marked in x only; y and z keep what the file held, which is why the saved form
    // below still has 5 and 6.
    EXPECT_EQ(kPose.m_kTranslate.y, 5.0f);
    EXPECT_EQ(kPose.m_kRotate, Quaternion::IDENTITY);
    EXPECT_EQ(kPose.m_fScale, 1.5f);

    // Saved in the current form: validity in the values, no bytes.
    Body kExpected;
    kExpected.Floats({-FLT_MAX, 5, 6}).Floats({1, 0, 0, 0}).F32(1.5f).U32(0xFFFFFFFF);
    EXPECT_EQ(SaveObject(pkInterp), SceneFile(V10_4_0_1, {RawRecord("NiTransformInterpolator", kExpected)}));

    spLoaded = LoadTop(SceneFile(V10_1_0_106, {RawRecord("NiTransformInterpolator",
                                                         PoseBody(V10_1_0_106, {1, 0, 0}, -1))}));
    // The pointer is fetched again because spLoaded now holds another object; kPose refers to the
    // earlier one and must not be used from here on.
    pkInterp = DynamicCast<NiTransformInterpolator>(spLoaded.Get());
    ASSERT_TRUE(pkInterp);
    EXPECT_EQ(pkInterp->GetPoseTransform().m_kTranslate, Point3(-4, 5, 6));
    EXPECT_FALSE(pkInterp->GetPoseTransform().IsRotateValid());
    EXPECT_FALSE(pkInterp->GetPoseTransform().IsScaleValid());
}

TEST_F(AnimTransformInterpolatorTest, SavesAndReloadsEqualAtEachVersionWithItsData)
{
    for (uint32_t uiVersion : {V10_1_0_106, V10_1_0_110, V10_4_0_1})
    {
        // Both record names load into the same kind of data, but saving writes NiTransformData
        // whichever was read. The expected bytes are therefore the same for all six combinations.
        for (const char* pcData : {"NiTransformData", "NiKeyframeData"})
        {
            SCOPED_TRACE(std::string(pcData) + " at " + VersionText(uiVersion));
            NiObjectPtr spLoaded = LoadTop(SceneFile(uiVersion, {RawRecord("NiTransformInterpolator",
                                                                           PoseBody(uiVersion, {1, 1, 1}, 1)),
                                                                 RawRecord(pcData, TransformDataBody())}));
            NiTransformInterpolator* pkInterp = DynamicCast<NiTransformInterpolator>(spLoaded.Get());
            ASSERT_TRUE(pkInterp && pkInterp->GetKeyData());
            EXPECT_EQ(pkInterp->GetKeyCount(NiTransformInterpolator::ROTATION), 2u);
            EXPECT_EQ(pkInterp->GetKeyCount(NiTransformInterpolator::POSITION), 2u);
            EXPECT_EQ(pkInterp->GetKeyCount(NiTransformInterpolator::SCALE), 1u);

            const std::vector<uint8_t> kSaved = SaveObject(pkInterp);
            EXPECT_EQ(kSaved, SceneFile(V10_4_0_1, {RawRecord("NiTransformInterpolator",
                                                              PoseBody(V10_4_0_1, {}, 1)),
                                                    RawRecord("NiTransformData", TransformDataBody())}));
            // Equal bytes alone do not show that the saved form can be read, so it is loaded once
            // more and compared as an object.
            NiObjectPtr spAgain = LoadTop(kSaved);
            ASSERT_TRUE(spAgain);
            EXPECT_TRUE(spAgain->IsEqual(pkInterp));
        }
    }
    // Another pose is not equal.
    NiObjectPtr spA =
        LoadTop(SceneFile(V10_4_0_1, {RawRecord("NiTransformInterpolator", PoseBody(V10_4_0_1, {}, -1))}));
    // Built by hand without key data, to match a loaded interpolator whose link is -1. Only the
    // scale is changed afterwards, from 1.5 to 1.25.
    RefPtr<NiTransformInterpolator> spB = new NiTransformInterpolator(
        NiQuatTransform(Point3(-4, 5, 6), Quaternion::IDENTITY, 1.5f));
    EXPECT_TRUE(spA->IsEqual(spB));
    spB->SetPoseTransform(NiQuatTransform(Point3(-4, 5, 6), Quaternion::IDENTITY, 1.25f));
    EXPECT_FALSE(spA->IsEqual(spB));
}
