/*
 * Exercises the scene renderer base class, the palettes that register with it and the renderer
 * group manager. A recording renderer stands in for a real device, and its call list and public
 * size fields let the tests see and steer what happens. Constructing a renderer makes it the
 * current one, so the order in which renderers and palettes are created decides what each test
 * observes. Each test body runs between engine startup and shutdown.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiPalette.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneLoaders.h"
#include "tests/scene/TestRecordingRenderer.h"

namespace
{
// Locals of a test body are destroyed before TearDown, so their references are dropped by the time
// the engine shuts down.
class NiRendererTest : public ::testing::Test
{
protected:
    void SetUp() override { NiMainStartup(); }
    void TearDown() override { NiMainShutdown(); }
};
}

TEST_F(NiRendererTest, ConstructionMakesItCurrentAndDestructionClearsIt)
{
    EXPECT_EQ(NiRenderer::GetRenderer(), nullptr);
    {
        // This pointer holds the reference that keeps the renderer alive, so closing the scope
        // destroys it and must reset the current renderer.
        NiRendererPtr spRenderer = new TestRecordingRenderer;
        EXPECT_EQ(NiRenderer::GetRenderer(), spRenderer);
        EXPECT_EQ(spRenderer->GetSorter(), nullptr);
    }
    EXPECT_EQ(NiRenderer::GetRenderer(), nullptr);
}

TEST_F(NiRendererTest, PixelToViewportMapsCornersAndRefusesAnEmptyTarget)
{
    RefPtr<TestRecordingRenderer> spRenderer = new TestRecordingRenderer;
    struct Case
    {
        uint32_t x, y;
        float u, v;
    };
    // Pixel y grows downwards but v grows upwards: on the 640 by 480 target, y = 120 gives 1 -
    // 120/480 = 0.75.
    const Case akCases[] = {{0, 0, 0.0f, 1.0f}, {640, 480, 1.0f, 0.0f}, {320, 120, 0.5f, 0.75f}};
    for (const Case& c : akCases)
    {
        float fU = -1.0f, fV = -1.0f;
        ASSERT_TRUE(spRenderer->PixelToViewport(c.x, c.y, fU, fV));
        EXPECT_FLOAT_EQ(fU, c.u) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(fV, c.v) << c.x << "," << c.y;
    }
    spRenderer->m_uiWidth = 0;
    // The sentinel 7 shows that a refused call leaves both outputs untouched.
    float fU = 7.0f, fV = 7.0f;
    EXPECT_FALSE(spRenderer->PixelToViewport(1, 1, fU, fV));
    EXPECT_EQ(fU, 7.0f);
    EXPECT_EQ(fV, 7.0f);
}

TEST_F(NiRendererTest, BaseDefaultsAndStateOverride)
{
    RefPtr<TestRecordingRenderer> spRenderer = new TestRecordingRenderer;
    NiRenderer* pkBase = spRenderer;
    EXPECT_FALSE(pkBase->GetLeftRightSwap());
    EXPECT_FALSE(pkBase->SetLeftRightSwap(true));
    EXPECT_TRUE(pkBase->UseWBuffer(false));
    EXPECT_FALSE(pkBase->UseWBuffer(true));
    EXPECT_EQ(pkBase->GetMaxFogValue(), 1.0f);
    EXPECT_FALSE(pkBase->CreateRenderedCubeMapData(nullptr));
    EXPECT_FALSE(pkBase->CreateSourceCubeMapData(nullptr));
    EXPECT_TRUE(pkBase->CreateBltSourceData(nullptr));

    // Made-up addresses suffice because the test just compares these pointers.
    NiPropertySet* pkProps = reinterpret_cast<NiPropertySet*>(0x10);
    NiEffectSet* pkEffects = reinterpret_cast<NiEffectSet*>(0x20);
    pkBase->SetStateOverride(pkProps, pkEffects);
    EXPECT_TRUE(pkBase->GetStateOverride());
    EXPECT_EQ(pkBase->GetCurrentProperties(), pkProps);
    EXPECT_EQ(pkBase->GetCurrentEffects(), pkEffects);
    pkBase->ClearStateOverride();
    EXPECT_FALSE(pkBase->GetStateOverride());
    // Clearing drops the override flag but leaves the stored pointers in place.
    EXPECT_EQ(pkBase->GetCurrentProperties(), pkProps);

    DebugLineList kLines;
    pkBase->AppendDebugLines(kLines);
    ASSERT_GE(kLines.GetSize(), 1u);
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 1), "--- NiRenderer ---");
    FreeDebugLines(kLines);
}

TEST_F(NiRendererTest, PalettesAskTheRendererForTheirDataOnlyWhenOneExists)
{
    NiPalettePtr spAlone = new NiPalette(4, false, nullptr);
    EXPECT_EQ(spAlone->GetRendererData(), nullptr);

    RefPtr<TestRecordingRenderer> spRenderer = new TestRecordingRenderer;
    NiPalettePtr spPalette = new NiPalette(4, true, nullptr);
    // The list was empty before, so this one entry comes from constructing the palette.
    ASSERT_EQ(spRenderer->m_kCalls.size(), 1u);
    EXPECT_EQ(spRenderer->m_kCalls[0], "UpdatePaletteData");
}

TEST_F(NiRendererTest, GroupManagerDestructionClearsTheSingleton)
{
    RendererGroupManager* pkManager = new RendererGroupManager;
    RendererGroupManager::SetManager(pkManager);
    EXPECT_EQ(RendererGroupManager::GetManager(), pkManager);
    EXPECT_EQ(pkManager->CreateGroup(0, 0), nullptr);
    EXPECT_TRUE(pkManager->IsGroupEmpty(nullptr));
    EXPECT_FALSE(pkManager->AddGeometry(nullptr, nullptr));
    // Deleting through the plain pointer must also clear the registered one, or GetManager would
    // dangle.
    delete pkManager;
    EXPECT_EQ(RendererGroupManager::GetManager(), nullptr);
}
