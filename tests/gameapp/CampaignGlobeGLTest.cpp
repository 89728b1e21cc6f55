// The campaign globe behind the menu on the real device layer (llvmpipe on
// the offscreen video driver) with the default data: the start loads the
// globe's map, and the frame's scene, read back before the interface is
// drawn, shows a lit globe at the centre on the dark blue of space, turning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "Src/Game/CGameApp.h"
#include "Src/Game/CGameUI.h"
#include "Src/Game/CampaignGlobe.h"
#include "Src/Game/GameSceneLibraries.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiPixelData.h"
#include "library/shell/CNiApp.h"
#include "platform/window/OSEventSource.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
double s_dGlobeGLSeconds = 0.0;
float GlobeGLSeconds()
{
    return static_cast<float>(s_dGlobeGLSeconds);
}

// The scene of the frame, read back before the interface draws over it.
class GlobeShotApp : public CGameApp
{
public:
    using CGameApp::CGameApp;

    void DrawUserInterface() override
    {
        if (m_bShoot)
            m_spScene = GetRenderer()->TakeScreenShot(nullptr);
        CGameApp::DrawUserInterface();
    }

    bool m_bShoot = false;
    RefPtr<NiPixelData> m_spScene;
};

struct TGlobeRGB
{
    int r = 0, g = 0, b = 0;
};

// Rows top first, four bytes a pixel in the order blue, green, red.
TGlobeRGB GlobePixel(const NiPixelData& kShot, uint32_t x, uint32_t y)
{
    const uint8_t* puc = kShot.GetPixels() + (size_t(y) * kShot.GetWidth() + x) * 4;
    return {puc[2], puc[1], puc[0]};
}
}  // namespace

class CampaignGlobeGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(nullptr);
        OSEventSource::SetCurrent(nullptr);
        StartGameSceneLibraries();
        s_dGlobeGLSeconds = 0.0;
        CNiApp::SetSecondsSource(&GlobeGLSeconds);
    }
    void TearDown() override
    {
        if (m_pApp) {
            m_pApp->CloseMap();
            m_pApp->Shutdown();
        }
        m_pApp.reset();
        CNiApp::SetSecondsSource(nullptr);
        NiDX9Renderer::UnloadD3D9();
        StopGameSceneLibraries();
    }

    // Frames of 50 ms of the application's clock until the condition holds.
    template <class TCondition>
    bool Frames(TCondition fnDone, int iFrames)
    {
        for (int i = 0; i < iFrames; ++i) {
            if (fnDone())
                return true;
            if (OSEventSource* pSource = OSEventSource::GetCurrent()) {
                OSMessage kMessage;
                while (pSource->PeekMessage(kMessage) && kMessage.uMessage != OSMSG_QUIT) {
                    pSource->TranslateMessage(kMessage);
                    pSource->DispatchMessage(kMessage);
                }
            }
            s_dGlobeGLSeconds += 0.05;
            m_pApp->Step();
        }
        return fnDone();
    }
    RefPtr<NiPixelData> Shoot()
    {
        m_pApp->m_spScene = nullptr;
        m_pApp->m_bShoot = true;
        Frames([&] { return m_pApp->m_spScene != nullptr; }, 10);
        m_pApp->m_bShoot = false;
        return m_pApp->m_spScene;
    }

    TestTempDir m_Dir {"globe_gl"};
    std::unique_ptr<GlobeShotApp> m_pApp;
};

// The globe's sphere (radius 5000) fills about half the height of the
// 640 x 480 view from state 0. Its material's own glow is (0.05, 0.05,
// 0.08): lit by nothing but that, no channel of the textured sphere passes
// 0.08 x 255 = 20. Lit by the earth settings' sun, its sea and land pass
// twice that. Outside the sphere lies the globe map's fog, (0.02, 0.03,
// 0.08) of space: (5, 8, 20).
TEST_F(CampaignGlobeGLTest, TheStartShowsTheGlobeLitAtTheCentreOnSpaceAndTurning)
{
    m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 640x480\nlang = en\n"
                                    "postprocess = 0\n");
    const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
    m_pApp = std::make_unique<GlobeShotApp>(strLine.c_str());
    ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
    ASSERT_TRUE(m_pApp->Init());
    KeepGLDriverLoaded();
    ASSERT_TRUE(Frames([] { return CEarthUI::GetCurrent() != nullptr; }, 200));
    ASSERT_NE(m_pApp->GetGameMap(), nullptr);
    EXPECT_TRUE(m_pApp->GetGameMap()->IsGlobe());
    Frames([] { return false; }, 4);

    RefPtr<NiPixelData> spFirst = Shoot();
    ASSERT_TRUE(spFirst);
    ASSERT_EQ(spFirst->GetWidth(), 640u);
    ASSERT_EQ(spFirst->GetHeight(), 480u);

    // A 7 x 7 grid within 80 pixels of the centre: all on the sphere.
    int iLit = 0, iPoints = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const TGlobeRGB c = GlobePixel(*spFirst, uint32_t(320 + dx * 18), uint32_t(240 + dy * 18));
            ++iPoints;
            if (std::max({c.r, c.g, c.b}) > 40)
                ++iLit;
        }
    EXPECT_GE(iLit, iPoints * 3 / 4) << iLit << " of " << iPoints;
    for (const auto& corner : {std::pair<uint32_t, uint32_t>{5, 5}, {634, 5}, {5, 474}, {634, 474}}) {
        const TGlobeRGB c = GlobePixel(*spFirst, corner.first, corner.second);
        EXPECT_LE(std::abs(c.r - 5) + std::abs(c.g - 8) + std::abs(c.b - 20), 4)
            << corner.first << "," << corner.second << ": " << c.r << "," << c.g << "," << c.b;
    }

    // Two seconds later the turning globe shows other pixels.
    Frames([] { return false; }, 40);
    RefPtr<NiPixelData> spLater = Shoot();
    ASSERT_TRUE(spLater);
    int iChanged = 0;
    for (uint32_t y = 160; y < 320; ++y)
        for (uint32_t x = 240; x < 400; ++x) {
            const TGlobeRGB a = GlobePixel(*spFirst, x, y), b = GlobePixel(*spLater, x, y);
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6)
                ++iChanged;
        }
    EXPECT_GT(iChanged, 20);
}
