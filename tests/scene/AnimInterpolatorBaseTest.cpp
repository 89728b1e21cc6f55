/*
 * Checks what the interpolator base classes do by themselves, and the value and curve helpers that
 * the concrete interpolators build on. Two small classes stand in for real interpolators: one
 * overrides nothing but cloning, the other serves two channels of float keys that a test fills in
 * directly. The marker -FLT_MAX runs through the value tests as the sign for "no value". The last
 * tests work through Hermite evaluation and splitting with numbers that can be checked by hand.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/animation/NiHermiteKeys.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiTransformInterpolator.h"
#include "tests/scene/AnimTestSupport.h"

namespace
{
// The bases alone: an interpolator of no kind, and a key-based one whose
// channels are plain float arrays.
class BareInterpolator : public NiInterpolator
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& kContext) override
    {
        BareInterpolator* pkClone = new BareInterpolator;
        // Records which clone belongs to this object, so that the cloning pass can look it up
        // through the context.
        kContext.m_CloneMap.SetAt(this, pkClone);
        return pkClone;
    }
};

// Answers for exactly two channels; a higher index yields zero, null or KEYCONTENT_NONE. Kind and
// key size are also 0 while a channel has no array, but its content stays float.
class ChannelInterpolator : public NiKeyBasedInterpolator
{
    NI_DECLARE_CLASS()
public:
    // The interpolator owns the arrays a test puts into it. A channel left empty passes a null
    // pointer to DeleteKeyArray.
    ~ChannelInterpolator() override
    {
        for (AnimKey* pkKeys : m_apkKeys)
            DeleteKeyArray(pkKeys);
    }
    // Cloning is not supported here, so this class cannot be used in tests that clone.
    NiObject* CreateClone(NiCloneContext&) override { return nullptr; }
    uint16_t GetChannelCount() const override { return 2; }
    uint32_t GetKeyCount(uint16_t c) const override { return c < 2 ? m_auiCount[c] : 0; }
    uint32_t GetKeyKind(uint16_t c) const override { return c < 2 && m_apkKeys[c] ? (uint32_t)KEYKIND_LINEAR : 0; }
    uint32_t GetKeyContent(uint16_t c) const override { return c < 2 ? (uint32_t)KEYCONTENT_FLOAT : KEYCONTENT_NONE; }
    AnimKey* GetKeys(uint16_t c) const override { return c < 2 ? m_apkKeys[c] : nullptr; }
    uint8_t GetKeySize(uint16_t c) const override { return c < 2 && m_apkKeys[c] ? 8 : 0; }
    bool IsConstant(uint16_t) const override { return false; }

    // The two arrays go together: whoever stores keys for a channel must also store their number
    // in m_auiCount, as the base class has no other way to learn it.
    AnimKey* m_apkKeys[2] = {};
    uint32_t m_auiCount[2] = {};
};

// Each record names its class and points to the parent's record. constinit forces initialisation
// at compile time, so the records do not depend on the start-up order of other globals.
constinit const NiTypeRecord BareInterpolator::ms_Type = {"BareInterpolator", &NiInterpolator::ms_Type};
constinit const NiTypeRecord ChannelInterpolator::ms_Type = {"ChannelInterpolator", &NiKeyBasedInterpolator::ms_Type};

using AnimInterpolatorBaseTest = AnimLibraryTest;
} // namespace

TEST(AnimInterpolatorBase, AValueIsInvalidOnlyWhenEveryComponentIsTheMarker)
{
    const float N = -FLT_MAX;
    EXPECT_FALSE(IsValidValue(N));
    // Lies just above -FLT_MAX, which is about -3.4028e38. The marker is matched exactly, so a
    // merely very large negative number still counts as a value.
    EXPECT_TRUE(IsValidValue(-3.4e38f));
    EXPECT_FALSE(IsValidValue(Point3(N, N, N)));
    EXPECT_TRUE(IsValidValue(Point3(N, 0, 0)));
    EXPECT_TRUE(IsValidValue(Point3(N, N, 0)));
    EXPECT_FALSE(IsValidValue(ColorA(N, N, N, N)));
    EXPECT_TRUE(IsValidValue(ColorA(N, N, N, 1)));
    EXPECT_FALSE(IsValidValue(Quaternion(N, N, N, N)));
    EXPECT_TRUE(IsValidValue(Quaternion(1, N, N, N)));

    // A transform marks each part in one component only.
    NiQuatTransform kTransform;
    EXPECT_TRUE(kTransform.IsFullyInvalid());
    kTransform.m_kTranslate = Point3(N, 1, 2);
    kTransform.m_kRotate = Quaternion(N, 0, 0, 0);
    // Only the first component decides for a translation: (N, 1, 2) is invalid here, while
    // IsValidValue would accept the same point. The rotation below has the marker in its first
    // argument and is still valid, so a different component decides there.
    EXPECT_FALSE(kTransform.IsTranslateValid());
    EXPECT_TRUE(kTransform.IsRotateValid());
    EXPECT_FALSE(kTransform.IsFullyInvalid());
}

TEST(AnimInterpolatorBase, TheBaseServesNoKindAndLeavesTheValueAlone)
{
    RefPtr<BareInterpolator> spInterp = new BareInterpolator;
    // The starting values differ from zero and false, so a base method that cleared its output
    // would be noticed.
    float fValue = 7.0f;
    bool bValue = true;
    Point3 kPoint(1, 2, 3);
    NiQuatTransform kTransform(Point3(1, 1, 1), Quaternion::IDENTITY, 1.0f);
    EXPECT_FALSE(spInterp->UpdateFloat(0.0f, nullptr, fValue));
    EXPECT_FALSE(spInterp->UpdateBool(0.0f, nullptr, bValue));
    EXPECT_FALSE(spInterp->UpdatePoint3(0.0f, nullptr, kPoint));
    EXPECT_FALSE(spInterp->UpdateTransform(0.0f, nullptr, kTransform));
    EXPECT_EQ(fValue, 7.0f);
    EXPECT_TRUE(bValue);
    EXPECT_EQ(kPoint, Point3(1, 2, 3));
    EXPECT_EQ(kTransform.m_fScale, 1.0f);
    EXPECT_FALSE(spInterp->IsFloatValue() || spInterp->IsBoolValue() || spInterp->IsTransformValue() ||
                 spInterp->IsColorValue() || spInterp->IsPoint3Value() || spInterp->IsQuaternionValue());
    EXPECT_FALSE(spInterp->AlwaysUpdate());
    EXPECT_TRUE(spInterp->ResolveTargets(nullptr));
    EXPECT_EQ(spInterp->GetLastTime(), -FLT_MAX);
    // Starts at 1 so that the zeros below prove both outputs were written.
    float fBegin = 1, fEnd = 1;
    spInterp->GetKeyTimeRange(fBegin, fEnd);
    EXPECT_EQ(fBegin, 0.0f);
    EXPECT_EQ(fEnd, 0.0f);
    // The result is a new object of the derived class, which the base can only get through the
    // CreateClone override.
    RefPtr<NiInterpolator> spClone = spInterp->CloneForTimeRange(0.0f, 1.0f);
    ASSERT_TRUE(spClone);
    EXPECT_NE(spClone.Get(), spInterp.Get());
    EXPECT_STREQ(spClone->GetClassName(), "BareInterpolator");
}

TEST(AnimInterpolatorBase, TheKeyTimeRangeSpansTheChannelsEndsAndIsZeroWithoutKeys)
{
    struct Case
    {
        std::vector<float> kFirst, kSecond;
        float fBegin, fEnd;
    };
    // The second row takes its begin from one channel and its end from the other: min(2, 1) = 1
    // and max(5, 3) = 5. The last row shows that an empty channel is left out and not counted as
    // time 0, which would give a begin of 0 instead of 2.
    const Case aCases[] = {
        {{}, {}, 0.0f, 0.0f},
        {{2, 3, 5}, {1, 3}, 1.0f, 5.0f},
        {{}, {-1, 4}, -1.0f, 4.0f},
        {{2}, {}, 2.0f, 2.0f},
    };
    for (const Case& k : aCases)
    {
        RefPtr<ChannelInterpolator> spInterp = new ChannelInterpolator;
        const std::vector<float>* apTimes[2] = {&k.kFirst, &k.kSecond};
        for (int c = 0; c < 2; c++)
        {
            if (apTimes[c]->empty())
                continue;
            // Ownership of the new array passes to the interpolator, whose destructor deletes it.
            spInterp->m_apkKeys[c] = MakeKeys(KEYCONTENT_FLOAT, KEYKIND_LINEAR, *apTimes[c]);
            spInterp->m_auiCount[c] = (uint32_t)apTimes[c]->size();
        }
        float fBegin = 99, fEnd = 99;
        spInterp->GetKeyTimeRange(fBegin, fEnd);
        EXPECT_EQ(fBegin, k.fBegin);
        EXPECT_EQ(fEnd, k.fEnd);
    }
}

TEST_F(AnimInterpolatorBaseTest, AChannelIndexPastTheChannelsHasContentSixEvenWithKeyData)
{
    RefPtr<NiTransformData> spData = new NiTransformData;
    // Only position keys are present, yet channels 1 and 2 still report their content below, so
    // content depends on the channel index and not on the keys.
    spData->ReplacePosKeys(MakeKeys(KEYCONTENT_POS, KEYKIND_LINEAR, {0, 1}), 2, KEYKIND_LINEAR);
    RefPtr<NiTransformInterpolator> spInterp = new NiTransformInterpolator(spData);
    EXPECT_EQ(spInterp->GetKeyContent(0), (uint32_t)KEYCONTENT_POS);
    EXPECT_EQ(spInterp->GetKeyContent(1), (uint32_t)KEYCONTENT_ROT);
    EXPECT_EQ(spInterp->GetKeyContent(2), (uint32_t)KEYCONTENT_FLOAT);
    EXPECT_EQ(spInterp->GetKeyContent(3), KEYCONTENT_NONE);
    EXPECT_EQ(spInterp->GetKeyContent(0xFFFF), 6u);
    EXPECT_EQ(spInterp->GetKeyCount(3), 0u);
    EXPECT_EQ(spInterp->GetKeys(3), nullptr);
}

TEST(AnimInterpolatorBase, HermiteEvaluateMeetsItsEndsAndWithChordTangentsIsTheLine)
{
    struct Case
    {
        float fU, fP0, fM0, fP1, fM1, fExpected;
    };
    // Tangents are measured per whole segment. In the first two rows they have no weight at u = 0
    // and u = 1, so the odd values 7 and 11 must not show. In the line rows both tangents equal 5
    // - 1 = 4, so u = 0.25 gives 1 + 0.25 * 4 = 2.
    const Case aCases[] = {
        {0.0f, 2.0f, 7.0f, -3.0f, 11.0f, 2.0f},     // start
        {1.0f, 2.0f, 7.0f, -3.0f, 11.0f, -3.0f},    // end
        {0.25f, 1.0f, 4.0f, 5.0f, 4.0f, 2.0f},      // tangents = d: the line
        {0.5f, 1.0f, 4.0f, 5.0f, 4.0f, 3.0f},
        {0.75f, 1.0f, 4.0f, 5.0f, 4.0f, 4.0f},
        // Flat tangents, halfway: the mean (smoothstep at 0.5).
        {0.5f, 0.0f, 0.0f, 8.0f, 0.0f, 4.0f},
        // Flat tangents at 0.25: 8 * (3u^2 - 2u^3) = 1.25.
        {0.25f, 0.0f, 0.0f, 8.0f, 0.0f, 1.25f},
    };
    for (const Case& k : aCases)
        EXPECT_FLOAT_EQ(HermiteEvaluate(k.fU, k.fP0, k.fM0, k.fP1, k.fM1), k.fExpected) << "u = " << k.fU;
}

TEST(AnimInterpolatorBase, SplittingHalfwayHalvesTheNeighbourTangents)
{
    // A straight segment from (0, 0) to (2, 4) with chord tangents 4: slope 2
    // per unit of time, so the new key's tangents over half segments are 2.
    float fM0 = 4.0f, fM1 = 4.0f, fIn = 0.0f, fOut = 0.0f;
    // fM0 and fM1 are read and then overwritten with values scaled to the shorter segments, here 4
    // * 1/2 = 2. fIn and fOut receive the tangents of the new key.
    SplitHermiteTangents(1.0f, 0.0f, 0.0f, fM0, 2.0f, 4.0f, fM1, fIn, fOut);
    EXPECT_FLOAT_EQ(fM0, 2.0f);
    EXPECT_FLOAT_EQ(fM1, 2.0f);
    EXPECT_FLOAT_EQ(fIn, 2.0f);
    EXPECT_FLOAT_EQ(fOut, 2.0f);

    // A quarter of the way along a curve with flat ends: the derivative of
    // 8 (3u^2 - 2u^3) at u = 1/4 is 8 * 6u(1 - u) = 9 per segment, 4.5 per
    // second over a 2 s segment; a = 0.5 s and b = 1.5 s.
    fM0 = 0.0f;
    // Both outer tangents have to be reset, because the first split left 2 in them.
    fM1 = 0.0f;
    SplitHermiteTangents(0.5f, 0.0f, 0.0f, fM0, 2.0f, 8.0f, fM1, fIn, fOut);
    // The slope of 4.5 per second is multiplied by the length of each part: 4.5 * 0.5 = 2.25
    // before the new key and 4.5 * 1.5 = 6.75 after it. The outer tangents stay 0 however they are
    // scaled.
    EXPECT_FLOAT_EQ(fIn, 2.25f);
    EXPECT_FLOAT_EQ(fOut, 6.75f);
    EXPECT_EQ(fM0, 0.0f);
    EXPECT_EQ(fM1, 0.0f);
}
