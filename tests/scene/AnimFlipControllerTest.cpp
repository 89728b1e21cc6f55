/*
 * Checks that a NiFlipController turns a float from its interpolator into a frame index and copies
 * that frame's pixels into one texture of its own, which it puts into a map of the texturing
 * property. Flipbook builds the property, the controller and a TestFloatSource; Show() sets the
 * value, moves the clock on and updates. Frames hold the pixel values 100, 101 and so on, so the
 * first shared pixel tells which frame was copied. The last test loads an old file record and
 * looks at the keys made from it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/animation/NiBlendFloatInterpolator.h"
#include "engine/scene/animation/NiFlipController.h"
#include "tests/scene/AnimControllerTestSupport.h"

namespace
{
// Preloading is a static switch shared by the whole process. It is off during each test and put
// back afterwards, so that other fixtures find it as it was.
class AnimFlipController : public AnimLibraryTest
{
protected:
    void SetUp() override
    {
        AnimLibraryTest::SetUp();
        m_bPreload = NiSourceTexture::s_bPreload;
        NiSourceTexture::s_bPreload = false;
    }
    void TearDown() override
    {
        NiSourceTexture::s_bPreload = m_bPreload;
        AnimLibraryTest::TearDown();
    }
    bool m_bPreload = true;
};

// A texture of w x 1 RGBA pixels, each holding the value.
NiSourceTexture* FrameTexture(uint32_t uiPixel, uint32_t uiWidth = 2)
{
    // RGBA32 takes 4 bytes a pixel, so the default width of 2 makes frames of 8 bytes, which the
    // size checks rely on.
    NiPixelData* pkPixels = NiPixelData::Create(uiWidth, 1, NiPixelLayout::RGBA32);
    for (uint32_t i = 0; i < uiWidth; i++)
        std::memcpy(pkPixels->GetPixels() + 4 * i, &uiPixel, 4);
    TexturePrefs kPrefs;
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_TRUE32;
    return NiSourceTexture::Create(kPrefs, pkPixels);
}

uint32_t FirstPixel(const NiPixelData* pkPixels)
{
    uint32_t ui = 0;
    std::memcpy(&ui, pkPixels->GetPixels(), 4);
    return ui;
}

// A flip controller on the property's slot with frames of pixel values
// 100, 101, ...; the source gives the frame value.
struct Flipbook
{
    RefPtr<NiTexturingProperty> m_spProperty = new NiTexturingProperty;
    RefPtr<NiFlipController> m_spFlip = new NiFlipController;
    RefPtr<TestFloatSource> m_spSource = new TestFloatSource;
    float m_fTime = 0.0f;

    Flipbook(uint32_t uiFrames, uint32_t uiSlot = 0)
    {
        m_spProperty->SetBaseTexture(nullptr);
        m_spFlip->SetTargetMapSlot(uiSlot);
        for (uint32_t i = 0; i < uiFrames; i++)
            m_spFlip->SetFrameTexture(FrameTexture(100 + i), i);
        m_spFlip->SetInterpolator(m_spSource, 0);
        m_spFlip->SetTarget(m_spProperty);
        m_spFlip->SetKeyTimes(0.0f, 1000.0f);
    }
    // Takes the controller off the property before either is released.
    ~Flipbook() { m_spFlip->SetTarget(nullptr); }
    void Show(float fValue)
    {
        m_spSource->m_fValue = fValue;
        // The clock moves on with each call, so no two updates share a time; the key range up to
        // 1000 leaves room for it.
        m_fTime += 1.0f;
        m_spFlip->Update(m_fTime);
    }
};
} // namespace

TEST_F(AnimFlipController, TheValuePlusAHundredthTruncatedChoosesTheFrame)
{
    struct Row
    {
        float m_fValue;
        uint32_t m_uiFrame;
    };
    // 2.995 + 0.01 = 3.005 gives frame 3, but 2.98 + 0.01 = 2.99 gives 2. Truncation goes toward
    // zero, so -0.5 + 0.01 = -0.49 is still frame 0. Index 9 and the -2 that comes from -3.0 both
    // lie outside the four frames and end at the last one, 3.
    const Row aRows[] = {{2.995f, 3}, {2.98f, 2}, {0.0f, 0}, {1.0f, 1}, {0.991f, 1}, {9.5f, 3}, {-0.5f, 0},
                         {-3.0f, 3}};
    Flipbook k(4);
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.m_fValue);
        k.Show(r.m_fValue);
        EXPECT_EQ(k.m_spFlip->GetIndex(), r.m_uiFrame);
        EXPECT_EQ(k.m_spFlip->GetShownFrame(), r.m_uiFrame);
        EXPECT_EQ(FirstPixel(k.m_spFlip->GetSharedPixelData()), 100 + r.m_uiFrame);
    }
    float fValue = 0.0f;
    // The target's value is the frame index, 3, not the -3.0 the source gave last.
    k.m_spFlip->GetTargetFloatValue(fValue);
    EXPECT_EQ(fValue, 3.0f);
}

TEST_F(AnimFlipController, TheMapGetsOneSharedTextureWhosePixelsChangeOncePerFrame)
{
    Flipbook k(3);
    NiTexturingProperty::Map* pkMap = k.m_spProperty->GetBaseMap();
    EXPECT_EQ(pkMap->GetTexture(), nullptr);
    k.Show(1.0f);
    NiSourceTexture* pkShared = k.m_spFlip->GetSharedTexture();
    ASSERT_TRUE(pkShared);
    EXPECT_TRUE(k.m_spFlip->GetAttached());
    EXPECT_EQ(pkMap->GetTexture(), pkShared);
    EXPECT_FALSE(pkShared->GetReleasable());
    EXPECT_EQ(pkShared->GetPixelData(), k.m_spFlip->GetSharedPixelData());
    EXPECT_EQ(pkShared->GetPrefs().m_ePixelPref, (uint32_t)TexturePrefs::PIXPREF_TRUE32);
    EXPECT_EQ(k.m_spFlip->GetFrameSize(), 8u);
    // The frame textures keep their own pixels.
    EXPECT_EQ(FirstPixel(k.m_spFlip->GetFrameTexture(0)->GetPixelData()), 100u);

    const uint32_t uiRevision = k.m_spFlip->GetSharedPixelData()->GetRevision();
    // 1.2 + 0.01 still truncates to 1, so nothing is copied and the revision stands; 2.0 brings
    // one copy and raises it by one.
    k.Show(1.2f);
    EXPECT_EQ(k.m_spFlip->GetSharedPixelData()->GetRevision(), uiRevision);
    k.Show(2.0f);
    EXPECT_EQ(k.m_spFlip->GetSharedPixelData()->GetRevision(), uiRevision + 1);
    EXPECT_EQ(pkMap->GetTexture(), pkShared);
    EXPECT_STREQ(k.m_spFlip->GetControllerKey(), "0");
}

TEST_F(AnimFlipController, SlotsFrom1024NameShaderMaps)
{
    // 1026 - 1024 = 2 addresses shader map 2, while the controller key keeps the whole slot
    // number. 1029 would be shader map 5, which the property lacks.
    Flipbook k(2, 1026);
    for (uint32_t i = 0; i < 3; i++)
        k.m_spProperty->SetShaderMap(i, new NiTexturingProperty::ShaderMap(nullptr, 0, 3, 1, i));
    k.Show(1.0f);
    EXPECT_EQ(k.m_spProperty->GetShaderMap(2)->GetTexture(), k.m_spFlip->GetSharedTexture());
    EXPECT_EQ(k.m_spProperty->GetShaderMap(0)->GetTexture(), nullptr);
    EXPECT_EQ(k.m_spProperty->GetBaseMap()->GetTexture(), nullptr);
    EXPECT_STREQ(k.m_spFlip->GetControllerKey(), "1026");

    // A slot that addresses no map waits: nothing attaches.
    Flipbook kNone(2, 1029);
    kNone.Show(1.0f);
    EXPECT_FALSE(kNone.m_spFlip->GetAttached());
}

TEST_F(AnimFlipController, WithoutFramesNothingIsCopiedAndTheMapLosesItsTexture)
{
    Flipbook k(0);
    RefPtr<NiSourceTexture> spOld = FrameTexture(7);
    k.m_spProperty->SetBaseTexture(spOld);
    k.Show(2.0f);
    EXPECT_EQ(k.m_spFlip->GetIndex(), NiFlipController::NO_FRAME);
    EXPECT_EQ(k.m_spFlip->GetShownFrame(), NiFlipController::NO_FRAME);
    EXPECT_EQ(k.m_spFlip->GetSharedPixelData(), nullptr);
    EXPECT_TRUE(k.m_spFlip->GetAttached());
    EXPECT_EQ(k.m_spProperty->GetBaseTexture(), nullptr);
}

TEST_F(AnimFlipController, AFrameOfAnotherSizeIsSkippedInsteadOfOverread)
{
    Flipbook k(2);
    k.m_spFlip->SetFrameTexture(FrameTexture(500, 1), 2);   // 4 bytes, the others 8
    k.m_spFlip->SetFrameTexture(FrameTexture(600, 8), 3);   // 32 bytes
    // The shared pixels hold 8 bytes. Neither the 4-byte nor the 32-byte frame matches, so frame 1
    // stays both in the pixels and as the shown frame.
    k.Show(1.0f);
    EXPECT_EQ(FirstPixel(k.m_spFlip->GetSharedPixelData()), 101u);
    for (float fValue : {2.0f, 3.0f})
    {
        k.Show(fValue);
        EXPECT_EQ(FirstPixel(k.m_spFlip->GetSharedPixelData()), 101u);
        EXPECT_EQ(k.m_spFlip->GetShownFrame(), 1u);
    }
    // Non-source textures are not frames.
    k.m_spFlip->SetFrameTexture(nullptr, 5);
    EXPECT_EQ(k.m_spFlip->GetFrameCount(), 4u);
}

TEST_F(AnimFlipController, TheBlendUsesOnlyTheHighestWeightAndClonesMakeTheirOwnPixels)
{
    Flipbook k(2);
    RefPtr<NiBlendInterpolator> spBlend = k.m_spFlip->CreateBlendInterpolator(0, true, false, 0.0f, 2);
    ASSERT_TRUE(DynamicCast<NiBlendFloatInterpolator>(spBlend.Get()));
    // Mixing frame numbers by weight would show a frame that neither side asked for: halfway
    // between 0 and 4 lies 2.
    EXPECT_TRUE(spBlend->GetOnlyUseHighestWeight());

    k.Show(1.0f);
    RefPtr<NiTexturingProperty> spCopy = static_cast<NiTexturingProperty*>(k.m_spProperty->Clone());
    NiFlipController* pkClone = DynamicCast<NiFlipController>(spCopy->GetControllers());
    ASSERT_TRUE(pkClone);
    EXPECT_EQ(pkClone->GetFrameCount(), 2u);
    // The frame textures are shared with the clone, but the pixels copied into are its own, so the
    // two can show different frames.
    EXPECT_EQ(pkClone->GetFrameTexture(1), k.m_spFlip->GetFrameTexture(1));
    ASSERT_TRUE(pkClone->GetSharedPixelData());
    EXPECT_NE(pkClone->GetSharedPixelData(), k.m_spFlip->GetSharedPixelData());
    EXPECT_TRUE(pkClone->IsEqual(k.m_spFlip));
    pkClone->SetTarget(nullptr);
}

TEST_F(AnimFlipController, AnOldFlipControllerGetsStepKeysFromItsStartAndDelta)
{
    // A flip controller of a 10.0.1.0 file: slot 0, start 1.0, delta 0.5 and
    // four texture links (none of them set).
    NiSceneWriter w(V10_0_1_0);
    // Writes the default key range 0 to 1. The times found after loading come from start, delta
    // and frame count instead: 1.0 and 1.0 + 4 * 0.5 = 3.0.
    WriteControllerPart(w, -1, 0x0C, -1);
    w.U32(0);
    w.F32(1.0f);
    w.F32(0.5f);
    w.U32(4);
    for (int i = 0; i < 4; i++)
        w.U32(0xFFFFFFFF);
    NiObjectPtr spLoaded = LoadTop(SceneFile(V10_0_1_0, {RawRecord("NiFlipController", w)}));
    NiFlipController* pkFlip = DynamicCast<NiFlipController>(spLoaded.Get());
    ASSERT_TRUE(pkFlip);
    EXPECT_EQ(pkFlip->GetBeginKeyTime(), 1.0f);
    EXPECT_EQ(pkFlip->GetEndKeyTime(), 3.0f);
    NiFloatInterpolator* pkInterp = DynamicCast<NiFloatInterpolator>(pkFlip->GetInterpolator());
    ASSERT_TRUE(pkInterp);
    NiFloatData* pkData = pkInterp->GetKeyData();
    ASSERT_TRUE(pkData);
    ASSERT_EQ(pkData->GetNumKeys(), 5u);
    EXPECT_EQ(pkData->GetKeyKind(), (uint32_t)KEYKIND_STEP);
    // One key per frame, 0.5 apart, and a closing key at 3.0 that repeats the last frame. Step
    // keys hold their value until the next one, so no fractional index arises between them.
    const float afTimes[5] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f};
    const float afValues[5] = {0.0f, 1.0f, 2.0f, 3.0f, 3.0f};
    for (uint32_t i = 0; i < 5; i++)
    {
        const FloatKey& kKey = KeyAt<FloatKey>(pkData->GetKeys(), i);
        EXPECT_EQ(kKey.m_fTime, afTimes[i]) << i;
        EXPECT_EQ(kKey.m_fValue, afValues[i]) << i;
    }
}
