/*
 * Tests how a time controller turns application time into key time, and how it hangs on a target
 * object. The timing tests drive controllers directly: elapsed time is scaled by the frequency,
 * shifted by the phase, then mapped into the key range by cycle type and direction. The stream
 * tests write raw records by hand, with a property at index 0 and its controllers from index 1,
 * and load them through a scene stream. Several tests hold plain controller pointers, which are
 * good only while a target's chain keeps the controller alive.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "engine/scene/NiWireframeProperty.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestController.h"

namespace
{
class NiTimeControllerTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        RegisterTestControllers();
    }
};

// A fresh APP_TIME controller with frequency 1 and phase 0 maps its first
// time t as the scaled time t itself.
float MapFresh(NiTimeController::CycleType eCycle, float fLo, float fHi, bool bBackwards, float fScaled)
{
    // Every call needs a new controller, because ComputeScaledTime keeps the start and last time
    // in the object and a second call would no longer be the first update.
    NiTimeControllerPtr spController = new TestController;
    spController->SetCycleType(eCycle);
    spController->SetKeyTimes(fLo, fHi);
    spController->SetPlayBackwards(bBackwards);
    return spController->ComputeScaledTime(fScaled);
}

// Record of a controller after the object part.
void WriteController(NiSceneWriter& kBody, int32_t iNext, uint16_t usFlags, int32_t iTarget, int iBackwardsByte = -1)
{
    kBody.U32(static_cast<uint32_t>(iNext));
    kBody.U16(usFlags);
    kBody.F32(2.0f);
    kBody.F32(0.25f);
    kBody.F32(1.0f);
    kBody.F32(5.0f);
    kBody.U32(static_cast<uint32_t>(iTarget));
    if (kBody.GetVersion() == NiStreamVersion(10, 0, 1, 1))
        kBody.U8(static_cast<uint8_t>(iBackwardsByte < 0 ? 0 : iBackwardsByte));
}

// A wireframe property (0) animated by one controller (1).
std::vector<TestRecord> TargetAndController(uint32_t uiVersion, uint16_t usFlags, int iBackwardsByte = -1)
{
    NiSceneWriter kTarget(uiVersion);
    // The last argument links the property to record 1, and the controller's target link of 0
    // points back, so the loader has to resolve the pair in both directions.
    WriteNETPart(kTarget, "target", {}, 1);
    kTarget.U16(0);
    NiSceneWriter kController(uiVersion);
    WriteController(kController, -1, usFlags, 0, iBackwardsByte);
    return {RawRecord("NiWireframeProperty", kTarget), RawRecord("TestController", kController)};
}
} // namespace

TEST_F(NiTimeControllerTest, ScaledTimeMapsIntoTheKeyRangeForEveryCycleAndDirection)
{
    using C = NiTimeController;
    // LOOP over [1, 3] takes 6.5 - 1 = 5.5, drops whole lengths of 2 to leave 1.5, and returns
    // 2.5. REVERSE over [0, 2] repeats after 4, so 5 becomes 1, while 3 is already on the way back
    // at 4 - 3 = 1. Over [1, 3] it folds 1.0 first and then adds the low key, giving 2. Backwards
    // mirrors the result as low + high - t, so 0.5 becomes 1.5. A range of zero length gives its
    // one key at time 7.
    struct Row
    {
        C::CycleType m_eCycle;
        float m_fLo, m_fHi;
        bool m_bBackwards;
        float m_fScaled, m_fExpected;
    };
    // Worked by hand: LOOP folds from the low key, REVERSE from time 0.
    const Row aRows[] = {
        {C::LOOP, 0, 2, false, 5.0f, 1.0f},      {C::LOOP, 0, 2, false, -0.5f, 1.5f},
        {C::LOOP, 1, 3, false, 6.5f, 2.5f},      {C::LOOP, 0, 2, true, 0.5f, 1.5f},
        {C::REVERSE, 0, 2, false, 3.0f, 1.0f},   {C::REVERSE, 0, 2, false, 5.0f, 1.0f},
        {C::REVERSE, 0, 2, false, 4.0f, 0.0f},   {C::REVERSE, 1, 3, false, 1.0f, 2.0f},
        {C::REVERSE, 0, 2, false, -0.5f, 0.5f},  {C::REVERSE, 0, 2, true, 3.0f, 1.0f},
        {C::CLAMP, 0, 2, false, 5.0f, 2.0f},     {C::CLAMP, 0, 2, false, -1.0f, 0.0f},
        {C::CLAMP, 0, 2, true, 0.5f, 1.5f},      {C::CLAMP, 0, 2, true, 5.0f, 0.0f},
        {C::LOOP, 1, 1, false, 7.0f, 1.0f},      {C::REVERSE, 1, 1, false, 7.0f, 1.0f},
        {C::CLAMP, 1, 1, false, 7.0f, 1.0f},
    };
    for (const Row& kRow : aRows)
    {
        SCOPED_TRACE("cycle " + std::to_string(kRow.m_eCycle) + " [" + std::to_string(kRow.m_fLo) + ", " +
                     std::to_string(kRow.m_fHi) + "] backwards " + std::to_string(kRow.m_bBackwards) + " scaled " +
                     std::to_string(kRow.m_fScaled));
        EXPECT_EQ(MapFresh(kRow.m_eCycle, kRow.m_fLo, kRow.m_fHi, kRow.m_bBackwards, kRow.m_fScaled), kRow.m_fExpected);
    }
}

TEST_F(NiTimeControllerTest, TheSharedMappingCacheTellsDirectionAndCycleApart)
{
    // Consecutive mappings that share range and time but not direction or
    // cycle type must not be served from one cache entry.
    EXPECT_EQ(MapFresh(NiTimeController::CLAMP, 0, 2, false, 0.5f), 0.5f);
    EXPECT_EQ(MapFresh(NiTimeController::CLAMP, 0, 2, true, 0.5f), 1.5f);
    EXPECT_EQ(MapFresh(NiTimeController::CLAMP, 0, 2, false, 0.5f), 0.5f);
    // Time 3 lies past the end of [0, 2]: CLAMP stops at 2 and LOOP wraps to 1. With the high key
    // at 4, LOOP leaves 3 as it is, so the key range has to be part of the cache comparison too.
    EXPECT_EQ(MapFresh(NiTimeController::CLAMP, 0, 2, false, 3.0f), 2.0f);
    EXPECT_EQ(MapFresh(NiTimeController::LOOP, 0, 2, false, 3.0f), 1.0f);
    EXPECT_EQ(MapFresh(NiTimeController::LOOP, 0, 4, false, 3.0f), 3.0f);
}

TEST_F(NiTimeControllerTest, FrequencyPhaseAndTheAnimTypeShapeTheElapsedTime)
{
    // APP_INIT: the first update after the start counts as no time.
    NiTimeControllerPtr spInit = new TestController;
    spInit->SetAnimType(NiTimeController::APP_INIT);
    // The results below stay inside [0, 10], so the cycle mapping passes them through and the
    // checks see the scaled time itself.
    spInit->SetKeyTimes(0.0f, 10.0f);
    spInit->SetFrequency(2.0f);
    spInit->Start(10.0f);
    EXPECT_EQ(spInit->GetStartTime(), 10.0f);
    EXPECT_EQ(spInit->ComputeScaledTime(10.0f), 0.0f);
    EXPECT_EQ(spInit->ComputeScaledTime(11.0f), 2.0f);
    spInit->Stop();
    EXPECT_FALSE(spInit->GetActive());
    EXPECT_EQ(spInit->GetStartTime(), NiTimeController::TIME_NOT_SET);

    // APP_TIME takes the first time itself as elapsed time.
    NiTimeControllerPtr spApp = new TestController;
    spApp->SetKeyTimes(0.0f, 10.0f);
    spApp->SetFrequency(2.0f);
    spApp->SetPhase(0.5f);
    // The phase is added after the frequency is applied: 1 * 2 + 0.5 = 2.5, where (1 + 0.5) * 2
    // would give 3.
    EXPECT_EQ(spApp->ComputeScaledTime(1.0f), 2.5f);
    EXPECT_EQ(spApp->GetStartTime(), 1.0f);
    EXPECT_EQ(spApp->ComputeScaledTime(2.0f), 4.5f);
    // A restart forgets the last time: the next update counts from zero again.
    spApp->Start(0.0f);
    EXPECT_EQ(spApp->ComputeScaledTime(3.0f), 6.5f);
}

TEST_F(NiTimeControllerTest, ANewControllerIsActiveClampedAndAppTimed)
{
    NiTimeControllerPtr spController = new TestController;
    // 12 is 0x000C, which leaves the direction bit 0x10 clear, so a new controller plays forwards.
    EXPECT_EQ(spController->GetFlags(), 12u);
    EXPECT_EQ(spController->GetFrequency(), 1.0f);
    // The range starts inverted, with its begin above its end, until SetKeyTimes supplies real
    // keys.
    EXPECT_EQ(spController->GetBeginKeyTime(), FLT_MAX);
    EXPECT_EQ(spController->GetEndKeyTime(), -FLT_MAX);
}

TEST_F(NiTimeControllerTest, SetTargetKeepsOneChainEntryAndTheControllerAlive)
{
    NiPropertyPtr spOld = new NiWireframeProperty, spNew = new NiWireframeProperty;
    TestController* pController = new TestController;
    pController->SetTarget(spOld);
    // Setting the same target again must not link the controller a second time, or the chain could
    // lead back to itself.
    pController->SetTarget(spOld);
    EXPECT_EQ(spOld->GetControllers(), pController);
    EXPECT_EQ(pController->GetNext(), nullptr);

    // Held by nothing but its old target's chain, it survives the move.
    pController->SetTarget(spNew);
    EXPECT_EQ(spOld->GetControllers(), nullptr);
    EXPECT_EQ(spNew->GetControllers(), pController);
    EXPECT_EQ(pController->GetRefCount(), 1u);
    EXPECT_EQ(pController->GetTarget(), spNew.Get());

    // Leaving the last chain drops the last reference and deletes the controller, which the live
    // count shows. pController dangles after the next call and must not be used again.
    const uint32_t uiLive = LiveObjectCount;
    pController->SetTarget(nullptr);
    EXPECT_EQ(spNew->GetControllers(), nullptr);
    EXPECT_EQ(LiveObjectCount, uiLive - 1);
}

TEST_F(NiTimeControllerTest, StartAndStopAnimationsReachEveryControllerOfTheObject)
{
    NiPropertyPtr spTarget = new NiWireframeProperty;
    TestController* pA = new TestController;
    TestController* pB = new TestController;
    pA->SetTarget(spTarget);
    pB->SetTarget(spTarget);
    // With APP_INIT the start time passed to StartAnimationsAt can be checked on pB.
    // StartAnimations takes no time and replaces the 3 with -FLT_MAX.
    pB->SetAnimType(NiTimeController::APP_INIT);
    NiTimeController::StopAnimations(spTarget);
    EXPECT_FALSE(pA->GetActive());
    EXPECT_FALSE(pB->GetActive());
    NiTimeController::StartAnimationsAt(spTarget, 3.0f);
    EXPECT_TRUE(pA->GetActive());
    EXPECT_TRUE(pB->GetActive());
    EXPECT_EQ(pB->GetStartTime(), 3.0f);
    NiTimeController::StartAnimations(spTarget);
    EXPECT_EQ(pB->GetStartTime(), -FLT_MAX);
}

TEST_F(NiTimeControllerTest, OldFilesHaveTheirFlagsRewritten)
{
    struct Row
    {
        uint32_t m_uiVersion;
        uint16_t m_usFileFlags;
        int m_iBackwardsByte;
        uint16_t m_usFlags;
        uint16_t m_usSaved;   // the stream's saved controller flags (0: untouched)
    };
    const Row aRows[] = {
        // No direction bit yet: bits 4 and up move up one, then only 0x1F stays.
        {NiStreamVersion(3, 3, 0, 11), 0x00FF, -1, 0x000F, 0x01EF},
        {NiStreamVersion(10, 0, 1, 0), 0x001D, -1, 0x000D, 0x002D},
        // The direction comes from its own byte.
        {NiStreamVersion(10, 0, 1, 1), 0x000C, 1, 0x001C, 0x001C},
        {NiStreamVersion(10, 0, 1, 1), 0x001C, 0, 0x000C, 0x000C},
        {NiStreamVersion(10, 0, 1, 1), 0xFFEC, 1, 0x001C, 0xFFFC},
        // Bit 5 is cleared until 10.1.0.109.
        {NiStreamVersion(10, 0, 1, 2), 0x003C, -1, 0x001C, 0},
        {NiStreamVersion(10, 1, 0, 108), 0x003C, -1, 0x001C, 0},
        {NiStreamVersion(10, 1, 0, 109), 0x003C, -1, 0x003C, 0},
        {V_CURRENT, 0xFFFF, -1, 0xFFFF, 0},
    };
    for (const Row& kRow : aRows)
    {
        SCOPED_TRACE(VersionText(kRow.m_uiVersion) + " flags " + std::to_string(kRow.m_usFileFlags));
        // The saved flags live in the stream, so each row needs a new one; a reused stream could
        // carry an old value into rows that expect 0.
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(kRow.m_uiVersion, TargetAndController(kRow.m_uiVersion, kRow.m_usFileFlags,
                                                                                             kRow.m_iBackwardsByte))))
            << kStream.GetErrorText();
        NiTimeController* pController = DynamicCast<NiObjectNET>(kStream.GetObjectAt(0))->GetControllers();
        ASSERT_NE(pController, nullptr);
        EXPECT_EQ(pController->GetFlags(), kRow.m_usFlags);
        EXPECT_EQ(kStream.m_usSavedControllerFlags, kRow.m_usSaved);
    }
}

TEST_F(NiTimeControllerTest, ControllersLoadAtEachVersionAndSaveTheCurrentForm)
{
    // Flags 0x000C have no bit from 4 up and the direction byte defaults to 0, so the rewriting
    // for old versions changes nothing and all four files must load to equal settings.
    for (uint32_t uiVersion : {NiStreamVersion(4, 0, 0, 2), NiStreamVersion(10, 0, 1, 1), NiStreamVersion(10, 1, 0, 113),
                               V_CURRENT})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, TargetAndController(uiVersion, 0x000C))))
            << kStream.GetErrorText();
        NiObjectNET* pTarget = DynamicCast<NiObjectNET>(kStream.GetObjectAt(0));
        NiTimeController* pController = pTarget->GetControllers();
        ASSERT_NE(pController, nullptr);
        EXPECT_EQ(pController->GetTarget(), pTarget);
        EXPECT_EQ(pController->GetFrequency(), 2.0f);
        EXPECT_EQ(pController->GetPhase(), 0.25f);
        EXPECT_EQ(pController->GetBeginKeyTime(), 1.0f);
        EXPECT_EQ(pController->GetEndKeyTime(), 5.0f);

        // Saving writes the current version whatever was loaded, so the bytes must match a file
        // built by hand for V_CURRENT.
        const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
        EXPECT_EQ(kSaved, SceneBytes(V_CURRENT, TargetAndController(V_CURRENT, 0x000C)));
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, kSaved));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pTarget));
    }
}

TEST_F(NiTimeControllerTest, ClonesCopyTheTimingAndTheChain)
{
    NiPropertyPtr spTarget = new NiWireframeProperty;
    TestController* pA = new TestController;
    TestController* pB = new TestDerivedController;
    // SetTarget puts a controller at the head of the chain, so setting pB first leaves pA in front
    // with pB as its next.
    pB->SetTarget(spTarget);
    pA->SetTarget(spTarget);
    pA->SetKeyTimes(1.0f, 2.0f);
    pA->SetPlayBackwards(true);
    pA->ComputeScaledTime(1.5f);

    NiPropertyPtr spCopy = static_cast<NiProperty*>(spTarget->Clone());
    NiTimeController* pCopyA = spCopy->GetControllers();
    ASSERT_NE(pCopyA, nullptr);
    EXPECT_TRUE(pCopyA->IsEqual(pA));
    EXPECT_EQ(pCopyA->GetLastTime(), 1.5f);
    ASSERT_NE(pCopyA->GetNext(), nullptr);
    EXPECT_STREQ(pCopyA->GetNext()->GetClassName(), "TestDerivedController");
    EXPECT_EQ(pCopyA->GetNext()->GetTarget(), spCopy.Get());

    // A controller cloned alone, without its target, has none.
    NiTimeControllerPtr spLone = static_cast<NiTimeController*>(pB->Clone());
    EXPECT_EQ(spLone->GetTarget(), nullptr);
    EXPECT_FALSE(spLone->IsEqual(pB));
}

TEST_F(NiTimeControllerTest, AControllerChainThatLoopsFailsTheLoadAndLeavesNothingBehind)
{
    // target(0) -> 1 -> 2 -> 3 -> 2 ...; and a controller linked to itself.
    for (const std::vector<int32_t>& kNext : {std::vector<int32_t>{2, 3, 2}, std::vector<int32_t>{1}})
    {
        SCOPED_TRACE(kNext.size());
        NiSceneWriter kTarget(V_CURRENT);
        WriteNETPart(kTarget, "target", {}, 1);
        kTarget.U16(0);
        std::vector<TestRecord> kRecords = {RawRecord("NiWireframeProperty", kTarget)};
        // Entry i becomes record i + 1, since record 0 is the target. In {2, 3, 2} the third
        // controller links back to the second and not to the head, so a walk that only watched for
        // the head or a null link would never end.
        for (int32_t iNext : kNext)
        {
            NiSceneWriter kController(V_CURRENT);
            WriteController(kController, iNext, 0x000C, 0);
            kRecords.push_back(RawRecord("TestController", kController));
        }
        NiSceneStream kStream;
        EXPECT_FALSE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, kRecords)));
        EXPECT_EQ(kStream.GetErrorCode(), (uint32_t)NiSceneStream::ERROR_BAD_DATA);
    }
}

TEST_F(NiTimeControllerTest, DebugLinesNameTheAnimAndCycleTypes)
{
    NiTimeControllerPtr spController = new TestController;
    spController->SetAnimType(NiTimeController::APP_INIT);
    spController->SetCycleType(NiTimeController::REVERSE);
    spController->SetPlayBackwards(true);
    DebugLineList kLines;
    spController->AppendDebugLines(kLines);
    const uint32_t n = kLines.GetSize();
    // An assert, so that a shorter list ends the test before the fixed indices below are read. The
    // controller's own block runs from index 3 to 14.
    ASSERT_EQ(n, 15u);
    EXPECT_STREQ(kLines.GetAt(3), "--- NiTimeController ---");
    EXPECT_STREQ(kLines.GetAt(4), "m_fFrequency = 1");
    EXPECT_STREQ(kLines.GetAt(11), "anim type = APP_INIT");
    EXPECT_STREQ(kLines.GetAt(12), "cycle type = REVERSE");
    EXPECT_STREQ(kLines.GetAt(13), "Active = true");
    EXPECT_STREQ(kLines.GetAt(14), "Play Backwards = true");
    FreeDebugLines(kLines);
}
