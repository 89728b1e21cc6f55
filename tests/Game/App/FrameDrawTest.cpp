// The frame's shader constants and the map's scene layers under the hide
// bits, on the recording device, with a map scene that records what the
// frame asks of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/Models/IMapScene.h"
#include "engine/renderer/NiD3DShaderConstant.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/CQUITransition.h"
#include "library/shell/CQWinUIDesktopWnd.h"
#include "tests/Game/App/FakeMapScene.h"
#include "tests/Game/App/GameAppFixture.h"
#include "tests/Game/UI/RunUILua.h"

namespace
{
// Counts the interface draws and still performs them, so a test can tell whether a frame got as
// far as the interface.
class FrameApp : public TestGameApp
{
public:
    using TestGameApp::TestGameApp;
    void DrawUserInterface() override
    {
        ++m_iInterfaceDraws;
        TestGameApp::DrawUserInterface();
    }
    int m_iInterfaceDraws = 0;
};

// Declares the constants as a loaded shader would, each holding a marker;
// one that a shipped shader has declared already just takes the marker.
void DeclareConstants(const std::vector<std::pair<const char*, uint32_t>>& kConstants)
{
    // No expectation in these tests computes -7, so reading it back means that the frame has not
    // written the constant.
    const float afMarker[16] = {-7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7};
    for (const auto& k : kConstants)
        if (!NiD3DShaderRegistry::SetGlobalConstant(k.second, afMarker, CQSID(k.first))) {
            // ASSERT_TRUE works only in a void function and leaves just this helper: after a
            // failure the remaining constants stay unmarked, while the calling test goes on.
            ASSERT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_FLOATARRAY, k.second,
                                                                  afMarker, CQSID(k.first)))
                << k.first;
        }
}

std::vector<float> Constant(const char* pszName)
{
    uint32_t uiSize = 0;
    const void* pvData = nullptr;
    // An unknown name gives an empty vector, which matches none of the expected values, so a
    // missing constant fails the comparison instead of stopping the test.
    if (!NiD3DShaderRegistry::GetGlobalConstant(uiSize, pvData, CQSID(pszName)))
        return {};
    // The registry reports the size in bytes, so 12 becomes three floats.
    std::vector<float> kValues(uiSize / sizeof(float));
    memcpy(kValues.data(), pvData, kValues.size() * sizeof(float));
    return kValues;
}

using Floats = std::vector<float>;
}

class FrameDrawTest : public GameAppFixture
{
protected:
    void TearDown() override
    {
        if (m_pFrameApp) {
            // A test that leaves early skips its own SetMap(nullptr), so the map is detached here
            // before the application shuts down.
            m_pFrameApp->SetMap(nullptr);
            m_pFrameApp->Shutdown();
            m_pFrameApp.reset();
        }
        GameAppFixture::TearDown();
    }
    FrameApp& InitFrameApp()
    {
        // The order matters: the settings must be on disk before the application starts, and the
        // constants are marked last, so values written during start-up are replaced by the marker
        // and only the test's own frames show.
        WriteSettings("start_fullscreen = 0\nrect_windowed = 0, 0, 160x120\n");
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pFrameApp = std::make_unique<FrameApp>(strLine.c_str());
        // EXPECT is used because ASSERT cannot appear in a function that returns a value; a failed
        // start is reported, but the test still runs on.
        EXPECT_TRUE(m_pFrameApp->Create(nullptr, strLine.c_str()));
        EXPECT_TRUE(m_pFrameApp->Init());
        CloseStartGlobe(*m_pFrameApp);
        // Sizes are in bytes: 4 is one float, 12 a vector or colour of three and 16 a group of
        // four.
        DeclareConstants({{"fSkyGradient", 4}, {"fFogDepth", 4}, {"fBacklightStrength", 4},
                          {"fTerrainBacklightStrength", 4}, {"fRimlightStrength", 4}, {"fSkyBrightness", 4},
                          {"fCameraSpecular", 4}, {"cShadow", 16}, {"fTime", 4}, {"vMapDimMin", 12},
                          {"vMapDimMax", 12}, {"vWindDirection", 12}, {"fWindPower", 4}, {"fVOCoordScale", 4},
                          {"cSkyHorizon", 12}, {"vSelZone", 12}, {"cFogColor", 12}, {"fFogFarPlane", 4}});
        return *m_pFrameApp;
    }

    std::unique_ptr<FrameApp> m_pFrameApp;
};

TEST_F(FrameDrawTest, WithoutAMapOnlyTheFloatDefaultsAreWritten)
{
    FrameApp& app = InitFrameApp();
    app.Update();
    EXPECT_EQ(Constant("fSkyGradient"), Floats{0.5f});
    EXPECT_EQ(Constant("fFogDepth"), Floats{0.0f});
    EXPECT_EQ(Constant("fBacklightStrength"), Floats{0.5f});
    EXPECT_EQ(Constant("fTerrainBacklightStrength"), Floats{0.25f});
    EXPECT_EQ(Constant("fRimlightStrength"), Floats{10.0f});
    EXPECT_EQ(Constant("fSkyBrightness"), Floats{1.0f});
    EXPECT_EQ(Constant("fCameraSpecular"), Floats{1.0f});
    // From here on the marker is still in place: these constants depend on a map, and Update
    // leaves them alone when there is none.
    EXPECT_EQ(Constant("cShadow"), (Floats{-7, -7, -7, -7}));
    EXPECT_EQ(Constant("fTime"), Floats{-7});
    EXPECT_EQ(Constant("vMapDimMin"), (Floats{-7, -7, -7}));
    EXPECT_EQ(Constant("cSkyHorizon"), (Floats{-7, -7, -7}));
    // The frame still draws the interface.
    app.Draw();
    EXPECT_EQ(app.m_iInterfaceDraws, 1);
    EXPECT_EQ(Constant("vSelZone"), (Floats{1, 1, 1}));
}

// A movie playing holds textures of the device's own memory: they are let
// go for a reset, so the device comes back, and the frames go on drawing.
TEST_F(FrameDrawTest, AMoviePlayingLetsTheDeviceReset)
{
    FrameApp& app = InitFrameApp();
    ASSERT_TRUE(RunUILua(app.GetGameUI(), "LogoMovie:Show()"));
    app.Update();
    app.Draw();
    NiDX9Renderer* pkRenderer = app.GetRenderer();
    ASSERT_FALSE(pkRenderer->IsDeviceLost());
    // Read before Recreate, so the check below asks for exactly one further reset, however many
    // start-up needed.
    const uint32_t uResets = pkRenderer->GetResetCount();
    EXPECT_TRUE(pkRenderer->Recreate());
    EXPECT_FALSE(pkRenderer->IsDeviceLost());
    EXPECT_EQ(pkRenderer->GetResetCount(), uResets + 1);
    // Zeroed so that only the draw after the reset counts; an interface that stopped drawing would
    // leave it at 0.
    app.m_iInterfaceDraws = 0;
    app.Update();
    app.Draw();
    EXPECT_FALSE(pkRenderer->IsDeviceLost());
    EXPECT_EQ(app.m_iInterfaceDraws, 1);
}

TEST_F(FrameDrawTest, MapConstantsAndUnsetBoundsRecomputedFirst)
{
    FrameApp& app = InitFrameApp();
    SceneMap kMap;
    FakeMapScene& kScene = kMap.m_Scene;
    // Only two variables are set, so the others must fall back to the same defaults as without a
    // map, such as 0.5 for fBacklightStrength.
    kScene.m_spVars->SetVar(CQSID("sky_gradient"), FLOAT(0.75f));
    kScene.m_spVars->SetVar(CQSID("rimlight_strength"), FLOAT(4.0f));
    app.SetMap(&kMap);
    app.Update();
    // The scene starts with its lowest height above its highest, which is what brings "bounds" in
    // here, after the three updates.
    EXPECT_EQ(kScene.m_Calls, (std::vector<std::string>{"objects", "environment", "terrain", "bounds"}));
    EXPECT_EQ(Constant("fSkyGradient"), Floats{0.75f});
    EXPECT_EQ(Constant("fRimlightStrength"), Floats{4.0f});
    EXPECT_EQ(Constant("fBacklightStrength"), Floats{0.5f});
    EXPECT_EQ(Constant("cShadow"), (Floats{0, 0, 0, 1}));
    EXPECT_EQ(Constant("fTime"), Floats{12.5f});
    EXPECT_EQ(Constant("fWindPower"), Floats{3.0f});
    // (3, 0, 4) normalised, in the map's own vector too.
    EXPECT_EQ(Constant("vWindDirection"), (Floats{0.6f, 0.0f, 0.8f}));
    EXPECT_FLOAT_EQ(kScene.m_kWind.z, 0.8f);
    // A flat map: the lowest height one below the highest.
    EXPECT_EQ(Constant("vMapDimMin"), (Floats{0.0f, -10.0f, 39.0f}));
    EXPECT_EQ(Constant("vMapDimMax"), (Floats{6400.0f, 3200.0f, 40.0f}));
    // No coordinate texture: the size value over 1.
    EXPECT_EQ(Constant("fVOCoordScale"), Floats{64.0f});

    // Bounds already set are kept; a paused map is not updated.
    kScene.m_Calls.clear();
    kScene.m_fLowest = -20.0f;
    kScene.m_fHighest = 300.0f;
    app.SetLoading(true);
    app.Update();
    app.SetLoading(false);
    EXPECT_TRUE(kScene.m_Calls.empty());
    // The constants are written even while loading. With bounds of -20 and 300 the map is not
    // flat, so the lowest height passes unchanged.
    EXPECT_EQ(Constant("vMapDimMin"), (Floats{0.0f, -10.0f, -20.0f}));

    // The camera's constants: fog depth from the map's distance, the far
    // plane from "fog_far_plane" x 100.
    kScene.m_spVars->SetVar(CQSID("fog_far_plane"), FLOAT(30.0f));
    // Called directly, without drawing a frame. The scene's fog distance of 250 becomes a depth of
    // 2.5, a hundredth of it, and the colour's green of 2.0 comes through without being cut to 1.
    app.SetShaderConstants(app.GetCamera());
    EXPECT_EQ(Constant("fFogDepth"), Floats{2.5f});
    EXPECT_EQ(Constant("fFogFarPlane"), Floats{3000.0f});
    EXPECT_EQ(Constant("cFogColor"), (Floats{0.5f, 2.0f, 0.25f}));
    // The map lives on this test's stack and is destroyed before TearDown runs, so the application
    // has to let go of it here.
    app.SetMap(nullptr);
}

TEST_F(FrameDrawTest, EachHideBitRemovesItsLayer)
{
    FrameApp& app = InitFrameApp();
    SceneMap kMap;
    FakeMapScene& kScene = kMap.m_Scene;
    app.SetMap(&kMap);
    // The comparison is element by element, so this is also the order in which the layers must be
    // collected. "extra" is absent because m_bExtra is still false.
    const std::vector<std::string> kAll = {"effect pass", "trees",      "objects", "terrain",
                                           "decals",      "flora",      "ground fog", "sky",
                                           "effects",     "post hook",  "final effects"};
    // Builds an expected list by leaving out the named layers and keeping the order of the rest.
    const auto Without = [&](std::initializer_list<const char*> kGone) {
        std::vector<std::string> kLayers;
        for (const std::string& s : kAll) {
            bool bGone = false;
            for (const char* p : kGone)
                bGone = bGone || s == p;
            if (!bGone)
                kLayers.push_back(s);
        }
        return kLayers;
    };
    const struct
    {
        uint32_t uMask;
        std::vector<std::string> kLayers;
    } aCases[] = {
        {0x0, kAll},
        {0x1, Without({"terrain"})},
        {0x2, Without({"sky"})},
        {0x4, Without({"decals"})},
        {0x8, Without({"objects"})},
        {0x10, Without({"effect pass", "effects", "post hook", "final effects"})},
        {0x20, Without({"flora"})},
        {0x40, kAll},
        {0x80, Without({"ground fog"})},
        {0x100, Without({"trees"})},
        {0x1FF, {}},
    };
    for (const auto& c : aCases) {
        // The application and scene are shared by all cases and their logs only grow, so they are
        // emptied before each draw.
        kScene.m_Layers.clear();
        kScene.m_Calls.clear();
        app.m_iInterfaceDraws = 0;
        app.SetRenderHideMask(c.uMask);
        app.Draw();
        EXPECT_EQ(kScene.m_Layers, c.kLayers) << std::hex << c.uMask;
        // One batch sorter is requested per draw whatever the mask, even for 0x1FF, where nothing
        // is left to collect.
        EXPECT_EQ(kScene.m_Calls, std::vector<std::string>{"batch sorter"}) << std::hex << c.uMask;
        // 0x40 hides the interface, not the scene.
        EXPECT_EQ(app.m_iInterfaceDraws, (c.uMask & 0x40) ? 0 : 1) << std::hex << c.uMask;
    }

    // Depth only: no decals, sky or effect layers; the map's extra layer when it has one.
    app.SetRenderHideMask(0);
    kScene.m_bExtra = true;
    kScene.m_Layers.clear();
    kScene.m_Calls.clear();
    // RenderScene is called directly, with the last argument choosing depth only. The extra layer
    // takes its place between the terrain and the flora.
    app.RenderScene(app.GetCamera(), false, true);
    EXPECT_EQ(kScene.m_Layers,
              (std::vector<std::string>{"effect pass", "trees", "objects", "terrain", "extra", "flora", "ground fog"}));
    EXPECT_EQ(kScene.m_Calls, std::vector<std::string>{"depth sorter"});
    app.SetMap(nullptr);
}

namespace
{
// Replaces the transition's own update with a counter. The time starts at -1, so a value from a
// real update can be told from none at all.
class CountingTransition : public CQUITransition
{
public:
    void Update(float fTime) override
    {
        ++m_iUpdates;
        m_fLastTime = fTime;
    }
    int m_iUpdates = 0;
    float m_fLastTime = -1.0f;
};
}

TEST_F(FrameDrawTest, EveryFrameUpdatesTheDesktopsTransitionsAfterItIsShown)
{
    FrameApp& app = InitFrameApp();
    ASSERT_NE(app.GetRenderWindow(), nullptr);
    CQUIDesktop* pDesktop = app.GetRenderWindow()->GetDesktop();
    ASSERT_NE(pDesktop, nullptr);
    CountingTransition kTransition;
    pDesktop->AddUpdatable(&kTransition);
    app.Draw();
    app.Draw();
    // Update is not called in this test, so the two counted updates come from the two draws.
    EXPECT_EQ(kTransition.m_iUpdates, 2);
    EXPECT_EQ(kTransition.m_fLastTime, app.GetTime());
    // Hiding the interface leaves the widgets' updates on.
    app.SetRenderHideMask(0x40);
    app.Draw();
    EXPECT_EQ(kTransition.m_iUpdates, 3);
    // The desktop holds a pointer to a transition on this stack, so it must be removed before the
    // test returns.
    pDesktop->RemoveUpdatable(&kTransition);
}
