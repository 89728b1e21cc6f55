/*
 * Checks how controllers carry a value from an interpolator into a scene object, with the alpha of
 * a material as the main subject. An update first runs a skip test on the clamped key time, then
 * asks the interpolator for a value, and writes to the target when one comes back. The tests
 * follow that path through the target's value, its revision number and the times a fake source
 * records. Later ones build small scene files in memory for several format versions and check what
 * loading, saving and cloning keep. Tests that attach a controller by hand also detach it with
 * SetTarget(nullptr) before they end.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/animation/NiAlphaController.h"
#include "engine/scene/animation/NiBlendBoolInterpolator.h"
#include "engine/scene/animation/NiBlendFloatInterpolator.h"
#include "engine/scene/animation/NiBlendPoint3Interpolator.h"
#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiMaterialColorController.h"
#include "engine/scene/animation/NiPoint3Interpolator.h"
#include "engine/scene/animation/NiVisController.h"
#include "tests/scene/AnimControllerTestSupport.h"
#include "tests/scene/TestAVObjects.h"

namespace
{
class AnimInterpController : public AnimLibraryTest
{
protected:
    void SetUp() override
    {
        AnimLibraryTest::SetUp();
        m_spMaterial = new NiMaterialProperty;
        m_spController = new NiAlphaController;
        m_spController->SetTarget(m_spMaterial);
        m_spController->SetKeyTimes(0.0f, 1.0f);
        m_spSource = new TestFloatSource(0.25f);
        m_spController->SetInterpolator(m_spSource, 0);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the controller leaves its target while both objects are still
        // held, then the references go, and the base fixture shuts down last, when this class no
        // longer holds any scene object.
        m_spController->SetTarget(nullptr);
        m_spController = nullptr;
        m_spMaterial = nullptr;
        m_spSource = nullptr;
        AnimLibraryTest::TearDown();
    }

    RefPtr<NiMaterialProperty> m_spMaterial;
    RefPtr<NiAlphaController> m_spController;
    RefPtr<TestFloatSource> m_spSource;
};
} // namespace

TEST_F(AnimInterpController, TheSkipTestLeavesTheTargetAloneWhenNothingMoved)
{
    NiAlphaController& c = *m_spController;
    // The wider range puts 1.0 inside it and leaves 3.0 and 4.0 past its end, which the clamping
    // checks below rely on.
    c.SetKeyTimes(0.0f, 2.0f);
    // A fresh controller without a key range clamps every time onto the
    // "none" time it starts with.
    RefPtr<NiAlphaController> spFresh = new NiAlphaController;
    EXPECT_TRUE(spFresh->ShouldSkipUpdate(1.0f));
    // The skip test is no plain query. When it lets a time through here, it also stores the
    // clamped key time, so the same call made again answers true. The checks below build on each
    // other for that reason, and an extra call in between would change the later answers.
    EXPECT_FALSE(c.ShouldSkipUpdate(1.0f));
    EXPECT_EQ(c.GetLastControllerTime(), 1.0f);
    EXPECT_TRUE(c.ShouldSkipUpdate(1.0f));
    // An update once is honoured a single time.
    c.SetUpdateOnce(true);
    // The call that honours the flag also clears it, so the unchanged time is skipped again
    // straight afterwards.
    EXPECT_FALSE(c.ShouldSkipUpdate(1.0f));
    EXPECT_FALSE(c.GetUpdateOnce());
    EXPECT_TRUE(c.ShouldSkipUpdate(1.0f));
    // A new time that clamps onto the same key time changes nothing either.
    EXPECT_FALSE(c.ShouldSkipUpdate(3.0f));
    // 3.0 clamps to 2.0, which differs from the stored 1.0, so the call passes. 4.0 clamps to 2.0
    // too and is then skipped.
    EXPECT_EQ(c.GetLastControllerTime(), 2.0f);
    EXPECT_TRUE(c.ShouldSkipUpdate(4.0f));
    // Without the scaled test every new call passes and keeps the old key time.
    c.SetScaleTimeOnSkipTest(false);
    EXPECT_FALSE(c.ShouldSkipUpdate(5.0f));
    EXPECT_FALSE(c.ShouldSkipUpdate(5.0f));
    EXPECT_EQ(c.GetLastControllerTime(), 2.0f);
    // Being inactive outweighs the rest: 6.0 is a new time, and the scaled test is still off,
    // which a moment ago let even a repeated 5.0 through.
    c.SetActive(false);
    EXPECT_TRUE(c.ShouldSkipUpdate(6.0f));
}

// Each row updates twice at the same time, so the length of the recorded list shows whether the
// second update got past the skip test.
TEST_F(AnimInterpController, TheUpdateRuleAsksTheInterpolatorOnlyWhenItMayWrite)
{
    struct Row
    {
        const char* m_pcCase;
        bool m_bActive;
        bool m_bManaged;
        bool m_bAlways;
        std::vector<float> m_kAskedAt;   // for two updates at time 0.5
    };
    // In the plain row the first update asks at 0.5 and the second finds the time unchanged.
    // Manager control bypasses both the active flag and the time test, and passes -FLT_MAX in
    // place of the time, so even the inactive managed row is asked twice.
    const Row aRows[] = {
        {"plain", true, false, false, {0.5f}},
        {"always updating", true, false, true, {0.5f, 0.5f}},
        {"inactive", false, false, false, {}},
        {"manager-controlled", true, true, false, {-FLT_MAX, -FLT_MAX}},
        {"manager-controlled and inactive", false, true, false, {-FLT_MAX, -FLT_MAX}},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.m_pcCase);
        RefPtr<NiMaterialProperty> spMaterial = new NiMaterialProperty;
        RefPtr<NiAlphaController> spController = new NiAlphaController;
        RefPtr<TestFloatSource> spSource = new TestFloatSource(0.25f);
        spSource->m_bAlways = r.m_bAlways;
        spController->SetInterpolator(spSource, 0);
        spController->SetTarget(spMaterial);
        spController->SetKeyTimes(0.0f, 1.0f);
        spController->SetActive(r.m_bActive);
        spController->SetManagerControlled(r.m_bManaged);
        // Read after the set-up calls, so that the difference checked below comes from the two
        // updates alone.
        const uint32_t uiRevision = spMaterial->GetRevisionID();
        spController->Update(0.5f);
        spController->Update(0.5f);
        EXPECT_EQ(spSource->m_kTimes, r.m_kAskedAt);
        // An empty list means the interpolator was not asked, so the alpha must still be the
        // initial 1.0.
        EXPECT_EQ(spMaterial->GetAlpha(), r.m_kAskedAt.empty() ? 1.0f : 0.25f);
        // The revision rises once per write, even if the value stays the same: the always updating
        // row writes 0.25 twice and ends at plus 2, the plain row at plus 1.
        EXPECT_EQ(spMaterial->GetRevisionID(), uiRevision + r.m_kAskedAt.size());
        spController->SetTarget(nullptr);
    }
}

TEST_F(AnimInterpController, NoInterpolatorOrNoValueWritesNothing)
{
    m_spSource->m_bValid = false;
    m_spController->Update(0.5f);
    EXPECT_EQ(m_spMaterial->GetAlpha(), 1.0f);
    // The source was asked once and reported no value, so the untouched alpha comes from that
    // answer and not from a skipped update.
    EXPECT_EQ(m_spSource->m_kTimes.size(), 1u);
    m_spController->SetInterpolator(nullptr, 0);
    // Uses a new time, because a repeated 0.5 could be stopped by the skip test before the missing
    // interpolator came into play.
    m_spController->Update(0.75f);
    EXPECT_EQ(m_spMaterial->GetAlpha(), 1.0f);
}

TEST_F(AnimInterpController, ASingleControllerAnswersForItsOneInterpolator)
{
    NiAlphaController& c = *m_spController;
    EXPECT_EQ(c.GetInterpolatorCount(), 1u);
    EXPECT_EQ(c.GetInterpolatorIndex("anything"), 0u);
    EXPECT_EQ(c.GetInterpolatorIndex(nullptr), 0u);
    EXPECT_EQ(c.GetInterpolatorID(0), nullptr);
    EXPECT_EQ(c.GetControllerKey(), nullptr);
    // The index is not checked against the count of 1: 7 still returns the single interpolator. A
    // loop over interpolators has to stop at GetInterpolatorCount, since it will not meet a null
    // at the end.
    EXPECT_EQ(c.GetInterpolator(7), m_spSource.Get());
    EXPECT_TRUE(c.AcceptsTarget(m_spMaterial));

    c.SetInterpolator(nullptr, 0);
    // With no interpolator to ask, the range falls back to 0 to 0 and replaces the 0 to 1 set by
    // the fixture.
    c.ResetTimeExtrema();
    EXPECT_EQ(c.GetBeginKeyTime(), 0.0f);
    EXPECT_EQ(c.GetEndKeyTime(), 0.0f);
    RefPtr<NiFloatInterpolator> spKeys = new NiFloatInterpolator;
    NiFloatInterpolator::SetKeys(spKeys, 2, FloatKeys(KEYKIND_LINEAR, {{0.5f, 0.0f}, {2.0f, 1.0f}}), KEYKIND_LINEAR);
    c.SetInterpolator(spKeys, 0);
    // Now the range comes from the first and last key, at 0.5 and 2.0.
    c.ResetTimeExtrema();
    EXPECT_EQ(c.GetBeginKeyTime(), 0.5f);
    EXPECT_EQ(c.GetEndKeyTime(), 2.0f);
}

TEST_F(AnimInterpController, TheTypedBasesPoseAndBlendTheirValueKind)
{
    // Differs from the initial alpha of 1.0, so the pose value checked below must have been read
    // from the target.
    m_spMaterial->SetAlpha(0.75f);
    m_spMaterial->SetAmbientColor(Color(0.1f, 0.2f, 0.3f));
    RefPtr<NiMaterialColorController> spColor = new NiMaterialColorController;
    spColor->SetTarget(m_spMaterial);
    RefPtr<TestShape> spShape = new TestShape;
    spShape->SetAppCulled(true);
    RefPtr<NiVisController> spVis = new NiVisController;
    spVis->SetTarget(spShape);

    RefPtr<NiInterpolator> spFloat = m_spController->CreatePoseInterpolator(0);
    // The assertion has to come before the static_cast on the next line, which does no check of
    // its own. The same pairing is used for the point and bool interpolators.
    ASSERT_TRUE(DynamicCast<NiFloatInterpolator>(spFloat.Get()));
    EXPECT_EQ(static_cast<NiFloatInterpolator*>(spFloat.Get())->GetValue(), 0.75f);
    RefPtr<NiInterpolator> spPoint = spColor->CreatePoseInterpolator(0);
    ASSERT_TRUE(DynamicCast<NiPoint3Interpolator>(spPoint.Get()));
    EXPECT_EQ(static_cast<NiPoint3Interpolator*>(spPoint.Get())->GetValue(), Point3(0.1f, 0.2f, 0.3f));
    RefPtr<NiInterpolator> spBool = spVis->CreatePoseInterpolator(0);
    ASSERT_TRUE(DynamicCast<NiBoolInterpolator>(spBool.Get()));
    // The bool value means visible, the inverse of the culled flag: the shape was culled above, so
    // its pose is 0.
    EXPECT_EQ(static_cast<NiBoolInterpolator*>(spBool.Get())->GetValue(), 0u);

    // Each blend carries the arguments; the type test follows the value kind.
    RefPtr<NiBlendInterpolator> spBlends[3] = {m_spController->CreateBlendInterpolator(0, true, false, 0.5f, 3),
                                               spColor->CreateBlendInterpolator(0, false, false, 0.25f, 4),
                                               spVis->CreateBlendInterpolator(0, true, false, 0.0f, 2)};
    EXPECT_TRUE(DynamicCast<NiBlendFloatInterpolator>(spBlends[0].Get()));
    EXPECT_TRUE(DynamicCast<NiBlendPoint3Interpolator>(spBlends[1].Get()));
    EXPECT_TRUE(DynamicCast<NiBlendBoolInterpolator>(spBlends[2].Get()));
    EXPECT_TRUE(spBlends[0]->GetManagerControlled());
    EXPECT_EQ(spBlends[0]->GetWeightThreshold(), 0.5f);
    EXPECT_EQ(spBlends[0]->GetArraySize(), 3u);
    EXPECT_FALSE(spBlends[1]->GetManagerControlled());
    EXPECT_EQ(spBlends[1]->GetArraySize(), 4u);
    EXPECT_TRUE(m_spController->InterpolatorIsCorrectType(spFloat, 0));
    EXPECT_FALSE(m_spController->InterpolatorIsCorrectType(spPoint, 0));
    EXPECT_TRUE(spColor->InterpolatorIsCorrectType(spPoint, 0));
    EXPECT_FALSE(spVis->InterpolatorIsCorrectType(spFloat, 0));
    // A blend interpolator passes as well as a plain one, because the test looks at the kind of
    // value and not at the exact class.
    EXPECT_TRUE(spVis->InterpolatorIsCorrectType(spBlends[2], 0));

    // Synchronising drops the keys and takes the target's present value.
    RefPtr<NiFloatInterpolator> spKeyed = new NiFloatInterpolator;
    NiFloatInterpolator::SetKeys(spKeyed, 2, FloatKeys(KEYKIND_LINEAR, {{0.0f, 0.0f}, {1.0f, 1.0f}}), KEYKIND_LINEAR);
    // Changed from 0.75 so that the value after synchronising can be told apart from the pose
    // taken earlier.
    m_spMaterial->SetAlpha(0.5f);
    m_spController->SynchronizePoseInterpolator(spKeyed, 0);
    EXPECT_EQ(spKeyed->GetKeyData(), nullptr);
    EXPECT_EQ(spKeyed->GetValue(), 0.5f);
    m_spController->SynchronizePoseInterpolator(spPoint, 0);   // another class: left alone
    EXPECT_EQ(static_cast<NiPoint3Interpolator*>(spPoint.Get())->GetValue(), Point3(0.1f, 0.2f, 0.3f));
    // TearDown detaches only the fixture's alpha controller, so the two controllers made here are
    // detached by hand.
    spColor->SetTarget(nullptr);
    spVis->SetTarget(nullptr);
}

namespace
{
// Material (0) with an alpha controller (1) whose keys are in a float
// interpolator (2) on data (3), or in old files the data (2) itself.
std::vector<uint8_t> AlphaFile(uint32_t uiVersion, uint16_t usFlags, uint8_t ucManaged)
{
    NiSceneWriter w(uiVersion);
    const bool bOld = uiVersion < V10_1_0_104;
    // The links 0 (target) and 2 are positions in the record list built below, so the order of the
    // records must match them.
    WriteSingleInterpPart(w, -1, usFlags, 0, 2, ucManaged);
    // Old files have no interpolator record. Their controller ends with a link to the key data,
    // which then sits at position 2 itself.
    if (bOld)
        w.U32(2);
    std::vector<TestRecord> kRecords = {MaterialRecord(uiVersion, 1), RawRecord("NiAlphaController", w)};
    // The interpolator takes position 2 and pushes the data to 3, the link it is given here.
    if (!bOld)
        kRecords.push_back(FloatInterpolatorRecord(3));
    // The value rises linearly from 0 to 0.5 over one second, so time 0.5 gives 0.25.
    kRecords.push_back(FloatDataRecord(uiVersion, {{0.0f, 0.0f}, {1.0f, 0.5f}}));
    return SceneFile(uiVersion, kRecords);
}
} // namespace

TEST_F(AnimInterpController, EachVersionCarriesTheManagerByteAndTheLinkItHas)
{
    struct Row
    {
        uint32_t m_uiVersion;
        uint16_t m_usFlags;
        uint8_t m_ucManaged;
        bool m_bManaged;
    };
    // 0x2C is 0x0C with bit 5 (0x20) added. In each row the flag bit and the manager byte
    // disagree, so the expected result shows which of the two the loader went by.
    const Row aRows[] = {
        // 10.0.1.0: key data in the controller, no manager byte.
        {V10_0_1_0, 0x0C, 1, false},
        // 10.1.0.106: the byte decides; bit 5 of the flags is cleared.
        {V10_1_0_106, 0x2C, 0, false},
        {V10_1_0_106, 0x0C, 1, true},
        // 10.2.0.0: only the link; the flag word carries bit 5.
        {V10_2_0_0, 0x2C, 0, true},
        {V10_2_0_0, 0x0C, 1, false},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(VersionText(r.m_uiVersion) + " flags " + std::to_string(r.m_usFlags));
        NiSceneStream kStream;
        const std::vector<uint8_t> kFile = AlphaFile(r.m_uiVersion, r.m_usFlags, r.m_ucManaged);
        ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
        NiMaterialProperty* pkMaterial = DynamicCast<NiMaterialProperty>(kStream.GetObjectAt(0));
        ASSERT_TRUE(pkMaterial);
        NiAlphaController* pkAlpha = DynamicCast<NiAlphaController>(pkMaterial->GetControllers());
        ASSERT_TRUE(pkAlpha);
        EXPECT_EQ(pkAlpha->GetManagerControlled(), r.m_bManaged);
        NiFloatInterpolator* pkInterp = DynamicCast<NiFloatInterpolator>(pkAlpha->GetInterpolator());
        ASSERT_TRUE(pkInterp) << (pkAlpha->GetInterpolator() ? pkAlpha->GetInterpolator()->GetClassName() : "none");
        ASSERT_TRUE(pkInterp->GetKeyData());
        EXPECT_EQ(pkInterp->GetKeyData()->GetNumKeys(), 2u);
        // Under manager control the update would ask with -FLT_MAX instead of 0.5, so control is
        // switched off before evaluating the keys.
        pkAlpha->SetManagerControlled(false);
        pkAlpha->Update(0.5f);
        EXPECT_FLOAT_EQ(pkMaterial->GetAlpha(), 0.25f);

        // Saved in the current form (no manager byte) and loaded back equal.
        const std::vector<uint8_t> kSaved = SaveBytes(kStream);
        NiSceneStream kReload;
        ASSERT_TRUE(kReload.LoadFromMemory(kSaved.data(), kSaved.size()));
        // The file was saved after the changes above, so both sides are compared with alpha 0.25
        // and manager control off.
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkMaterial));
    }
}

TEST_F(AnimInterpController, ALinkOfMinusOneLoadsAsNoInterpolator)
{
    NiSceneWriter w(V10_4_0_1);
    // The last argument is the interpolator link. With -1 it refers to no record, and the file
    // needs none beyond the material and the controller.
    WriteSingleInterpPart(w, -1, 0x0C, 0, -1);
    NiSceneStream kStream;
    const std::vector<uint8_t> kFile =
        SceneFile(V10_4_0_1, {MaterialRecord(V10_4_0_1, 1), RawRecord("NiAlphaController", w)});
    // A missing interpolator is a valid state and not a load error, so loading must succeed here.
    ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size()));
    NiAlphaController* pkAlpha =
        DynamicCast<NiAlphaController>(DynamicCast<NiObjectNET>(kStream.GetObjectAt(0))->GetControllers());
    ASSERT_TRUE(pkAlpha);
    EXPECT_EQ(pkAlpha->GetInterpolator(), nullptr);
}

TEST_F(AnimInterpController, AClonedControllerGetsItsOwnInterpolator)
{
    RefPtr<NiFloatInterpolator> spKeys = new NiFloatInterpolator;
    NiFloatInterpolator::SetKeys(spKeys, 2, FloatKeys(KEYKIND_LINEAR, {{0.0f, 0.0f}, {1.0f, 1.0f}}), KEYKIND_LINEAR);
    m_spController->SetInterpolator(spKeys, 0);
    // Set before cloning, so the comparison of the two controllers runs with the flag on. The
    // debug text checked below shows it too.
    m_spController->SetManagerControlled(true);
    // The clone is taken from the material, which brings its controller along. The copied
    // controller must then point at the copied material and not at the original.
    RefPtr<NiMaterialProperty> spCopy = static_cast<NiMaterialProperty*>(m_spMaterial->Clone());
    NiAlphaController* pkClone = DynamicCast<NiAlphaController>(spCopy->GetControllers());
    ASSERT_TRUE(pkClone);
    EXPECT_NE(pkClone->GetInterpolator(), spKeys.Get());
    EXPECT_TRUE(pkClone->GetInterpolator()->IsEqual(spKeys));
    EXPECT_TRUE(pkClone->IsEqual(m_spController));
    EXPECT_EQ(pkClone->GetTarget(), spCopy.Get());

    DebugLineList kLines;
    m_spController->AppendDebugLines(kLines);
    std::vector<std::string> kTexts;
    // The texts are copied into strings first, because FreeDebugLines releases the list before the
    // searches run.
    for (uint32_t i = 0; i < kLines.GetSize(); i++)
        kTexts.push_back(kLines.GetAt(i));
    FreeDebugLines(kLines);
    EXPECT_NE(std::find(kTexts.begin(), kTexts.end(), "IsManagerControlled = true"), kTexts.end());
    EXPECT_NE(std::find(kTexts.begin(), kTexts.end(), "--- NiFloatInterpController ---"), kTexts.end());
    // TearDown knows only the original controller, so the copy is detached from its own material
    // here.
    spCopy->GetControllers()->SetTarget(nullptr);
}
