/*
 * Checks how a NiControllerSequence turns frame time into key time and passes weight, ease factor
 * and time on to the blends it feeds. Clip() gives the tests of scaling, easing, text keys and
 * sync partners a sequence without interpolators. A sequence takes its start and its ease window
 * from the first update after the call that begins them, so the tests update once to set the
 * origin and again to see movement. The last test plays two clips through one manager and reads
 * the blend slots.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/animation/NiFloatInterpolator.h"
#include "tests/scene/AnimSequenceTestSupport.h"

namespace
{
class AnimControllerSequence : public AnimLibraryTest
{
};

RefPtr<NiControllerSequence> Clip(uint32_t eCycle, float fBegin, float fEnd, float fFrequency = 1.0f,
                                  float fPhase = 0.0f)
{
    RefPtr<NiControllerSequence> spClip = new NiControllerSequence("clip", 0, 1);
    spClip->SetCycleType(eCycle);
    spClip->SetKeyTimes(fBegin, fEnd);
    spClip->SetFrequency(fFrequency);
    spClip->SetPhase(fPhase);
    return spClip;
}
} // namespace

TEST_F(AnimControllerSequence, ScaledTimeWrapsLoopsAndClampsEveryCycle)
{
    struct Row
    {
        const char* m_pcCase;
        uint32_t m_eCycle;
        // The phase is added after the scaling: with frequency 2 and phase 0.5, local time 0.25
        // gives 0.25 * 2 + 0.5 = 1.0, where (0.25 + 0.5) * 2 would give 1.5.
        float m_fFrequency, m_fPhase, m_fLocal, m_fExpected;
    };
    // Over the range 0 to 2 a loop takes 5.0 down by two spans to 1.0 and lifts -0.5 by one span
    // to 1.5. The end itself is kept: 2.0 stays 2.0 and does not wrap to 0.
    const Row aRows[] = {
        {"loop wraps", NiControllerSequence::LOOP, 1.0f, 0.0f, 5.0f, 1.0f},
        {"loop end stays the end", NiControllerSequence::LOOP, 1.0f, 0.0f, 2.0f, 2.0f},
        {"loop below the start", NiControllerSequence::LOOP, 1.0f, 0.0f, -0.5f, 1.5f},
        {"clamp above the end", NiControllerSequence::CLAMP, 1.0f, 0.0f, 5.0f, 2.0f},
        {"clamp below the start", NiControllerSequence::CLAMP, 1.0f, 0.0f, -1.0f, 0.0f},
        {"frequency and phase", NiControllerSequence::CLAMP, 2.0f, 0.5f, 0.25f, 1.0f},
        {"any other cycle clamps", NiControllerSequence::REVERSE, 1.0f, 0.0f, 3.0f, 2.0f},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.m_pcCase);
        RefPtr<NiControllerSequence> spClip = Clip(r.m_eCycle, 0.0f, 2.0f, r.m_fFrequency, r.m_fPhase);
        // False asks without recording, so the last time is still TIME_NOT_SET. This has to come
        // before the call with true, which records the time and would hide a stray write here.
        EXPECT_EQ(spClip->ComputeScaledTime(r.m_fLocal, false), r.m_fExpected);
        EXPECT_EQ(spClip->GetLastTime(), NiControllerSequence::TIME_NOT_SET);
        EXPECT_EQ(spClip->ComputeScaledTime(r.m_fLocal, true), r.m_fExpected);
        EXPECT_EQ(spClip->GetLastKeyTime(), r.m_fExpected);
    }
    // A clip of no span stays at its start.
    EXPECT_EQ(Clip(NiControllerSequence::LOOP, 1.0f, 1.0f)->ComputeScaledTime(7.0f, false), 1.0f);
}

TEST_F(AnimControllerSequence, AFrequencyChangeScalesOnlyTheLaterSteps)
{
    // Scaled time is carried forward: a recorded call adds the step since the last one times the
    // current frequency. After the change to 2, local 1.5 gives 1.0 + 0.5 * 2 = 2.0. Scaling the
    // whole local time instead would make the clip jump from 1.0 to 2.0 at the moment of the
    // change.
    RefPtr<NiControllerSequence> spClip = Clip(NiControllerSequence::CLAMP, 0.0f, 10.0f);
    EXPECT_EQ(spClip->ComputeScaledTime(1.0f, true), 1.0f);
    spClip->SetFrequency(2.0f);
    EXPECT_EQ(spClip->ComputeScaledTime(1.0f, true), 1.0f);
    EXPECT_EQ(spClip->ComputeScaledTime(1.5f, true), 2.0f);
    EXPECT_EQ(spClip->ComputeScaledTime(2.0f, true), 3.0f);
}

TEST_F(AnimControllerSequence, EasingInAndOutFollowsTheFrameTime)
{
    RefPtr<NiControllerSequence> spClip = Clip(NiControllerSequence::LOOP, 0.0f, 2.0f);
    // Weight 1 and an ease-in of 0.5 s. The window is not known yet; the update at 10.0 fixes it
    // at 10.0 to 10.5 and makes 10.0 the clip's key time 0.
    ASSERT_TRUE(spClip->Activate(nullptr, 0, true, 1.0f, 0.5f));
    EXPECT_EQ(spClip->GetState(), NiControllerSequence::EASINGIN);
    spClip->Update(10.0f, true);
    EXPECT_EQ(spClip->GetEaseStartTime(), 10.0f);
    EXPECT_EQ(spClip->GetEaseEndTime(), 10.5f);
    EXPECT_EQ(spClip->GetLastKeyTime(), 0.0f);
    spClip->Update(10.25f, true);
    EXPECT_EQ(spClip->GetEaseFactor(), 0.5f);
    spClip->Update(10.5f, true);
    EXPECT_EQ(spClip->GetState(), NiControllerSequence::ANIMATING);
    EXPECT_EQ(spClip->GetEaseFactor(), 1.0f);

    ASSERT_TRUE(spClip->Deactivate(0.2f));
    EXPECT_EQ(spClip->GetState(), NiControllerSequence::EASINGOUT);
    // The ease-out window also starts at the next update, here 3.0, although the clock stood at
    // 10.5 before. At 3.1 the factor is about (3.2 - 3.1) / 0.2 = 0.5; these times are not exact
    // in float, hence the tolerance.
    spClip->Update(3.0f, true);
    spClip->Update(3.1f, true);
    EXPECT_NEAR(spClip->GetEaseFactor(), 0.5f, 1e-5f);
    EXPECT_EQ(spClip->GetState(), NiControllerSequence::EASINGOUT);
    spClip->Update(3.2f, true);
    EXPECT_EQ(spClip->GetState(), NiControllerSequence::INACTIVE);
    // Inactive clips ignore updates.
    const float fLast = spClip->GetLastTime();
    spClip->Update(4.0f, true);
    EXPECT_EQ(spClip->GetLastTime(), fLast);
}

TEST_F(AnimControllerSequence, AnUpdateWithoutInterpolatorsAdvancesOnlyTheEase)
{
    RefPtr<NiControllerSequence> spClip = Clip(NiControllerSequence::LOOP, 0.0f, 2.0f);
    spClip->Activate(nullptr, 0, true, 1.0f, 1.0f);
    // With false no key time is computed. The ease window opens at 0.0 and has run half of its 1 s
    // at 0.5, while the last time remains TIME_NOT_SET.
    spClip->Update(0.0f, false);
    spClip->Update(0.5f, false);
    EXPECT_EQ(spClip->GetEaseFactor(), 0.5f);
    EXPECT_EQ(spClip->GetLastTime(), NiControllerSequence::TIME_NOT_SET);
}

TEST_F(AnimControllerSequence, TextKeysAreFoundByExactText)
{
    RefPtr<NiControllerSequence> spClip = Clip(NiControllerSequence::LOOP, 0.0f, 2.0f);
    // A clip without text keys gives the same answer as an unknown text, a mere prefix or null.
    // Zero could not mean "not found", as it is a valid key time.
    EXPECT_EQ(spClip->GetKeyTime("start"), -FLT_MAX);
    spClip->SetTextKeys(TextKeys({{0.0f, "start"}, {0.7f, "Foot01_down"}, {0.9f, "foot01_down"}, {2.0f, "end"}}));
    EXPECT_EQ(spClip->GetKeyTime("Foot01_down"), 0.7f);
    EXPECT_EQ(spClip->GetKeyTime("foot01_down"), 0.9f);
    EXPECT_EQ(spClip->GetKeyTime("Foot"), -FLT_MAX);
    EXPECT_EQ(spClip->GetKeyTime(nullptr), -FLT_MAX);
}

TEST_F(AnimControllerSequence, TheNextKeyTimeLiesAheadOnTheFrameClock)
{
    struct Row
    {
        const char* m_pcCase;
        uint32_t m_eCycle;
        const char* m_pcKey;
        float m_fFrameAt15, m_fExpectedAfter;   // key time 1.5 is shown at frame time 11.5
    };
    // At key time 1.5 the end is 0.5 ahead, at frame time 12.0. In a loop "step" has passed and
    // returns after 0.5 to the end plus 1.0 from the start, at 13.0. A clamped clip does not come
    // round again and answers the frame time of its start, 11.5 - 1.5 = 10.0.
    const Row aRows[] = {
        {"end ahead", NiControllerSequence::LOOP, "end", 11.5f, 0.5f},
        {"loop: next cycle", NiControllerSequence::LOOP, "step", 11.5f, 1.5f},
        {"clamp: the start", NiControllerSequence::CLAMP, "step", 11.5f, -1.5f},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.m_pcCase);
        RefPtr<NiControllerSequence> spClip = Clip(r.m_eCycle, 0.0f, 2.0f);
        spClip->SetTextKeys(TextKeys({{0.0f, "start"}, {1.0f, "step"}, {2.0f, "end"}}));
        spClip->Activate(nullptr, 0, true, 1.0f, 0.0f);
        // Ties key time 0 to frame time 10.0. Without this update 11.5 would itself become the
        // start, and the key time there would be 0.
        spClip->Update(10.0f, true);
        spClip->Update(r.m_fFrameAt15, true);
        ASSERT_EQ(spClip->GetLastKeyTime(), 1.5f);
        EXPECT_FLOAT_EQ(spClip->FindNextKeyTime(r.m_pcKey, r.m_fFrameAt15), r.m_fFrameAt15 + r.m_fExpectedAfter);
        EXPECT_EQ(spClip->FindNextKeyTime("missing", r.m_fFrameAt15), -FLT_MAX);
    }
    // A paused clip never reaches a key ahead.
    RefPtr<NiControllerSequence> spPaused = Clip(NiControllerSequence::LOOP, 0.0f, 2.0f, 0.0f);
    spPaused->SetTextKeys(TextKeys({{1.0f, "step"}}));
    spPaused->Activate(nullptr, 0, true, 1.0f, 0.0f);
    spPaused->Update(0.0f, true);
    // At frequency 0 the key time stands still, so the wait has no finite length. FLT_MAX means
    // never, as opposed to -FLT_MAX for a key that does not exist.
    EXPECT_EQ(spPaused->FindNextKeyTime("step", 1.0f), FLT_MAX);
}

TEST_F(AnimControllerSequence, MorphTimeMapsBetweenCorrespondingKeys)
{
    RefPtr<NiControllerSequence> spA = Clip(NiControllerSequence::LOOP, 0.0f, 1.0f);
    spA->SetTextKeys(TextKeys({{0.0f, "morph:a"}, {1.0f, "morph:b"}}));
    RefPtr<NiControllerSequence> spB = Clip(NiControllerSequence::LOOP, 0.0f, 2.0f);
    spB->SetTextKeys(TextKeys({{0.0f, "morph:a"}, {2.0f, "morph:b"}}));
    // The position between two morph keys is kept as a fraction: halfway from 0 to 1 in A is
    // halfway from 0 to 2 in B, time 1.0, and a quarter gives 0.5.
    EXPECT_EQ(spA->MapMorphTime(spB, 0.5f), 1.0f);
    EXPECT_EQ(spA->MapMorphTime(spB, 0.25f), 0.5f);
    // Two morph keys at one time leave no span: the previous key (the last,
    // "morph:b", as none lies before time 0) gives B's time 2.
    RefPtr<NiControllerSequence> spFlat = Clip(NiControllerSequence::CLAMP, 0.0f, 0.0f);
    spFlat->SetTextKeys(TextKeys({{0.0f, "morph:a"}, {0.0f, "morph:b"}}));
    EXPECT_EQ(spFlat->MapMorphTime(spB, 0.0f), 2.0f);
    // Without morph keys nothing is read from the other clip.
    RefPtr<NiControllerSequence> spNone = Clip(NiControllerSequence::CLAMP, 0.0f, 2.0f);
    EXPECT_EQ(spNone->MapMorphTime(spB, 1.0f), 1.0f);
}

TEST_F(AnimControllerSequence, APartnerNeedsCorrespondingMorphKeysAndNoLoop)
{
    RefPtr<NiControllerSequence> spA = Clip(NiControllerSequence::LOOP, 0.0f, 1.0f);
    RefPtr<NiControllerSequence> spB = Clip(NiControllerSequence::LOOP, 0.0f, 2.0f);
    RefPtr<NiControllerSequence> spC = Clip(NiControllerSequence::LOOP, 0.0f, 2.0f);
    EXPECT_FALSE(spA->Activate(spB, 0, true, 1.0f, 0.0f));
    EXPECT_EQ(spA->GetState(), NiControllerSequence::INACTIVE);
    spA->SetTextKeys(TextKeys({{0.0f, "morph:a"}, {1.0f, "end"}}));
    spB->SetTextKeys(TextKeys({{0.0f, "morph:a"}, {0.5f, "morph:b"}}));
    spC->SetTextKeys(TextKeys({{0.0f, "morph:a"}}));
    // B has a morph key that A lacks.
    EXPECT_FALSE(spA->Activate(spB, 0, true, 1.0f, 0.0f));
    // "end" is no morph key and does not count: A and C correspond by "morph:a" alone.
    EXPECT_TRUE(spA->Activate(spC, 0, true, 1.0f, 0.0f));
    EXPECT_EQ(spA->GetSyncPartner(), spC.Get());
    // C following A would close a loop.
    EXPECT_FALSE(spC->Activate(spA, 0, true, 1.0f, 0.0f));
    EXPECT_EQ(spC->GetSyncPartner(), nullptr);
    EXPECT_EQ(spC->GetState(), NiControllerSequence::INACTIVE);
}

TEST_F(AnimControllerSequence, AFileSizedGrowByGrowsTheItemsWithoutWrapping)
{
    // A grow-by of 2^32 - 1 once wrapped the new capacity to 0.
    RefPtr<NiControllerSequence> spClip = new NiControllerSequence("clip", 1, UINT32_MAX);
    NiControllerSequence::IDTag kTag;
    RefPtr<NiFloatInterpolator> spFirst = new NiFloatInterpolator;
    RefPtr<NiFloatInterpolator> spSecond = new NiFloatInterpolator;
    EXPECT_EQ(spClip->AddInterpolator(spFirst, kTag), 0);
    // The single slot is taken, so this call has to grow the array. In 32 bits 1 + 4294967295 is
    // 0, which would leave no room for either item.
    EXPECT_EQ(spClip->AddInterpolator(spSecond, kTag), 1);
    EXPECT_GT(spClip->GetArraySize(), 1u);
    EXPECT_LE(spClip->GetArraySize(), 1025u);
    EXPECT_EQ(spClip->GetItem(0).m_spInterpolator, spFirst);
    EXPECT_EQ(spClip->GetItem(1).m_spInterpolator, spSecond);
    EXPECT_EQ(spClip->GetGrowBy(), UINT32_MAX);
}

// ---------------------------------------------------------------------------
namespace
{
// A clip holding Bone0 ... Bone<n-1> (and, where asked, a bone the actor lacks).
RefPtr<NiControllerSequence> BonesClip(const char* pcName, uint32_t uiBones, bool bWithMissing)
{
    // Pointers into these strings are taken below, so all names, "Missing" included, have to be in
    // place before the first c_str(); a later insertion could move the strings and leave the
    // pointers dangling.
    std::vector<std::string> kNames;
    for (uint32_t i = 0; i < uiBones; i++)
        kNames.push_back("Bone" + std::to_string(i));
    // The missing bone goes into the middle, after Bone5 when there are twelve, so bound items
    // follow it and the last item is bound.
    if (bWithMissing)
        kNames.insert(kNames.begin() + uiBones / 2, "Missing");
    std::vector<std::pair<const char*, float>> kBones;
    for (const std::string& kName : kNames)
        kBones.push_back({kName.c_str(), 1.0f});
    return ConstantClip(pcName, kBones);
}

struct SlotValues
{
    float fWeight;
    float fEase;
    float fTime;
};

// Every bound item's slot holds the values; the unbound item is skipped.
void ExpectSlots(const NiControllerSequence& kClip, uint32_t uiBound, const SlotValues& kExpected)
{
    // The count keeps the check from passing when nothing was bound and each item was skipped.
    uint32_t uiSeen = 0;
    for (uint32_t i = 0; i < kClip.GetArraySize(); i++)
    {
        const NiControllerSequence::InterpItem& kItem = kClip.GetItem(i);
        if (!kItem.m_pkBlender)
            continue;
        SCOPED_TRACE(i);
        uiSeen++;
        const NiBlendInterpolator::BlendItem& kSlot = kItem.m_pkBlender->GetItem(kItem.m_ucBlendSlot);
        EXPECT_EQ(kSlot.m_fWeight, kExpected.fWeight);
        EXPECT_EQ(kSlot.m_fEaseFactor, kExpected.fEase);
        EXPECT_EQ(kSlot.m_fEntryTime, kExpected.fTime);
    }
    EXPECT_EQ(uiSeen, uiBound);
}

// Looks at the last item's blend only, so that item must be bound; BonesClip sees to it. The flag
// says that the normalised weights have to be computed again.
bool WeightsMarkedChanged(const NiControllerSequence& kClip)
{
    return (kClip.GetItem(kClip.GetArraySize() - 1).m_pkBlender->GetFlags() &
            NiBlendInterpolator::COMPUTE_NORMALIZED_WEIGHTS_MASK) != 0;
}

// Computing the weights clears the changed mark, so a mark found after the next update was set by
// that update.
void NormalizeEveryBlend(const NiControllerSequence& kClip)
{
    for (uint32_t i = 0; i < kClip.GetArraySize(); i++)
    {
        if (NiBlendInterpolator* pkBlend = kClip.GetItem(i).m_pkBlender)
            pkBlend->ComputeNormalizedWeights();
    }
}
} // namespace

// Twelve bones and a missing one: more items than an update fetches ahead.
// Clip A plays alone at weight 0.5, then B joins at weight 2 easing in over
// 1 s; the key times are frame time - start time (LOOP over [0, 2]).
TEST_F(AnimControllerSequence, AnUpdateWritesWeightEaseAndTimeIntoEverySlotItFeeds)
{
    constexpr uint32_t BONES = 12;
    TestActor kActor(BONES);
    NiControllerManager* pkManager = kActor.MakeManager();
    RefPtr<NiControllerSequence> spA = BonesClip("a", BONES, true);
    RefPtr<NiControllerSequence> spB = BonesClip("b", BONES, false);
    ASSERT_TRUE(pkManager->AddSequence(spA));
    ASSERT_TRUE(pkManager->AddSequence(spB));

    // Alone, A is each blend's single entry: only the single time is written.
    spA->Activate(nullptr, 0, true, 0.5f, 0.0f);
    pkManager->Update(1.0f);
    pkManager->Update(1.5f);
    ExpectSlots(*spA, BONES, {0.0f, 1.0f, -FLT_MAX});
    for (uint32_t i = 0; i < spA->GetArraySize(); i++)
    {
        if (const NiBlendInterpolator* pkBlend = spA->GetItem(i).m_pkBlender)
        {
            EXPECT_EQ(pkBlend->GetSingleTime(), 0.5f);
        }
    }

    spB->Activate(nullptr, 0, true, 2.0f, 1.0f);
    struct Step
    {
        float fTime;
        SlotValues kA;
        SlotValues kB;
        bool bChanged;
    };
    // A started at 1.0 and B starts at 2.0, so at 2.25 A stands at 1.25 and B at 0.25, a quarter
    // through its ease. At 3.5 A has run 2.5 and wraps to 0.5.
    const Step akSteps[] = {
        {2.0f, {0.5f, 1.0f, 1.0f}, {2.0f, 0.0f, 0.0f}, true},
        {2.25f, {0.5f, 1.0f, 1.25f}, {2.0f, 0.25f, 0.25f}, true},
        // The ease ends: B's ease factor goes back to 1. A stands at its end
        // time, which does not wrap.
        {3.0f, {0.5f, 1.0f, 2.0f}, {2.0f, 1.0f, 1.0f}, true},
        // Nothing but the times changed: the weights stay normalised.
        {3.5f, {0.5f, 1.0f, 0.5f}, {2.0f, 1.0f, 1.5f}, false},
    };
    for (const Step& k : akSteps)
    {
        SCOPED_TRACE(k.fTime);
        // A has an item on each blend that B feeds, so clearing through A is enough. Left out, the
        // mark of an earlier step would still be there at 3.5, where none is expected.
        NormalizeEveryBlend(*spA);
        pkManager->Update(k.fTime);
        ExpectSlots(*spA, BONES, k.kA);
        ExpectSlots(*spB, BONES, k.kB);
        EXPECT_EQ(WeightsMarkedChanged(*spA), k.bChanged);
    }
    spA->SetWeight(1.0f);
    NormalizeEveryBlend(*spA);
    pkManager->Update(3.75f);
    ExpectSlots(*spA, BONES, {1.0f, 1.0f, 0.75f});
    EXPECT_TRUE(WeightsMarkedChanged(*spA));
}
