// The post-processing chain on the real device layer (llvmpipe on the
// offscreen video driver): a known image in the off-screen target runs
// through two test effects of tests/data/posteffects and lands on the back
// buffer as a double-precision reference computes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/Render/CPostProcessEffect.h"
#include "Src/Game/App/CGameApp.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiRenderedTexture.h"
#include "library/shell/CQWinApp.h"
#include "library/shell/draw/NiCursor.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuResource.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
const uint32_t WIDTH = 32, HEIGHT = 24;

// The scene: B = 8x + 5, G = 10y, R = 3xy (mod 256).
uint8_t Channel(uint32_t x, uint32_t y, uint32_t c)
{
    return c == 0 ? uint8_t(8 * x + 5) : c == 1 ? uint8_t(10 * y) : uint8_t((3 * x * y) & 255);
}

class KnownSceneApp : public CGameApp
{
public:
    using CGameApp::CGameApp;

    // The scene is the known image, written into the off-screen target.
    void RenderScene(NiCamera*, bool, bool) override
    {
        GpuDevice* pkDevice = GetRenderer()->GetD3DDevice();
        GpuTexture* pkTarget = D3DTextureOf(GetOffscreenTexture());
        ASSERT_NE(pkTarget, nullptr);
        GpuSurfaceDesc kDesc;
        ASSERT_EQ(GpuErr::OK, pkTarget->GetLevelDesc(0, &kDesc));
        GpuSurface* pkSystem = nullptr;
        ASSERT_EQ(GpuErr::OK, pkDevice->CreateOffscreenPlainSurface(WIDTH, HEIGHT, kDesc.Format, GpuPool::SYSTEMMEM,
                                                                    &pkSystem));
        GpuLockedRect kLocked;
        ASSERT_EQ(GpuErr::OK, pkSystem->LockRect(&kLocked, nullptr, 0));
        for (uint32_t y = 0; y < HEIGHT; y++)
            for (uint32_t x = 0; x < WIDTH; x++) {
                uint8_t* puc = static_cast<uint8_t*>(kLocked.pBits) + size_t(y) * kLocked.Pitch + x * 4;
                puc[0] = Channel(x, y, 0);
                puc[1] = Channel(x, y, 1);
                puc[2] = Channel(x, y, 2);
                puc[3] = 255;
            }
        pkSystem->UnlockRect();
        GpuSurface* pkLevel = nullptr;
        ASSERT_EQ(GpuErr::OK, pkTarget->GetSurfaceLevel(0, &pkLevel));
        EXPECT_EQ(GpuErr::OK, pkDevice->UpdateSurface(pkSystem, nullptr, pkLevel, nullptr));
        pkLevel->Release();
        pkSystem->Release();
        ++m_iScenes;
    }
    // Read back before anything of the interface is drawn.
    void DrawUserInterface() override { m_spShot = GetRenderer()->TakeScreenShot(nullptr); }

    int m_iScenes = 0;
    RefPtr<NiPixelData> m_spShot;
};

uint8_t ShotChannel(NiPixelData* pkShot, uint32_t x, uint32_t y, uint32_t c)
{
    return pkShot->GetPixels()[(size_t(y) * pkShot->GetWidth() + x) * 4 + c];
}
}

class PostEffectsGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
    }
    void TearDown() override
    {
        if (m_pApp)
            m_pApp->Shutdown();
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
    }

    TestTempDir m_Dir {"post_effects_gl"};
    std::unique_ptr<KnownSceneApp> m_pApp;
};

TEST_F(PostEffectsGLTest, TwoEffectsOnAKnownImageMatchTheReference)
{
    m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 32x24\npostprocess = 1\n");
    const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
    m_pApp = std::make_unique<KnownSceneApp>(strLine.c_str());
    ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
    ASSERT_TRUE(m_pApp->Init());
    KeepGLDriverLoaded();
    NiD3DXEffectShaderLib* pkLibrary = NiD3DXEffectShaderLib::GetEffectShaderLibrary();
    ASSERT_NE(pkLibrary, nullptr);
    // The game's file system serves its own mounts: the fixtures go to the local folder.
    for (const char* pszFile : {"TestPostInvert.fx", "TestPostMix.fx"}) {
        std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/posteffects/" + pszFile,
                                   m_Dir.Root() + "/" + pszFile, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile((std::string("LOCAL/") + pszFile).c_str(), pkLibrary))
            << pszFile;
    }
    ASSERT_EQ(m_pApp->GetRenderer()->GetTargetWidth(), WIDTH);
    // The bloom chain stays out: only the two test effects run.
    m_pApp->SetBloomMode(0, 1.0f);

    auto* pkMix = new CPostProcessEffect("TestPostMix", nullptr, nullptr);
    m_pApp->AddPostEffects(new CPostProcessEffect("TestPostInvert", "Test", pkMix));
    ASSERT_TRUE(m_pApp->IsOffscreenEnabled());
    // The software cursor would cover the centre.
    m_pApp->GetCursor()->Show(false);
    for (int i = 0; i < 200 && !m_pApp->m_spShot; ++i) {
        m_pApp->Step();
        m_pApp->Sleep(2);
    }
    ASSERT_NE(m_pApp->m_spShot, nullptr);
    EXPECT_GE(m_pApp->m_iScenes, 1);
    NiPixelData* pkShot = m_pApp->m_spShot;
    ASSERT_EQ(pkShot->GetWidth(), WIDTH);
    ASSERT_EQ(pkShot->GetHeight(), HEIGHT);
    int iWorst = 0;
    for (uint32_t y = 0; y < HEIGHT; y++)
        for (uint32_t x = 0; x < WIDTH; x++)
            for (uint32_t c = 0; c < 3; c++) {
                // Inverted, then the mean with the right neighbour (clamped).
                const uint32_t uRight = x + 1 < WIDTH ? x + 1 : x;
                const double dHere = 1.0 - Channel(x, y, c) / 255.0;
                const double dRight = 1.0 - Channel(uRight, y, c) / 255.0;
                const int iExpected = int(std::lround(0.5 * (dHere + dRight) * 255.0));
                const int iDiff = std::abs(int(ShotChannel(pkShot, x, y, c)) - iExpected);
                iWorst = std::max(iWorst, iDiff);
                ASSERT_LE(iDiff, 1) << "x " << x << " y " << y << " channel " << c << ": "
                                    << int(ShotChannel(pkShot, x, y, c)) << " for " << iExpected;
            }
    EXPECT_LE(iWorst, 1);

    // The test group removed: no chain is left and the frame draws directly.
    m_pApp->RemovePostEffects("Test");
    EXPECT_FALSE(m_pApp->IsOffscreenEnabled());
}
