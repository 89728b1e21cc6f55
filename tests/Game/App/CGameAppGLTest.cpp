// The game's frame on the real device layer (llvmpipe on the offscreen video
// driver), read back from the renderer just before each frame is presented:
// the cleared background and the cursor, the same with "postprocess" 0 and 1
// (the default data holds no post effect).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Src/Game/App/CGameApp.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiPixelData.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/Game/App/GameAppFixture.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
class ShotGameApp : public CGameApp
{
public:
    using CGameApp::CGameApp;

    void DrawUserInterface() override
    {
        CGameApp::DrawUserInterface();
        m_spShot = GetRenderer()->TakeScreenShot(nullptr);
    }

    RefPtr<NiPixelData> m_spShot;
};

uint32_t ShotPixel(NiPixelData* pkShot, uint32_t uX, uint32_t uY)
{
    uint32_t uValue = 0;
    memcpy(&uValue, pkShot->GetPixels() + (size_t(uY) * pkShot->GetWidth() + uX) * 4, 4);
    return uValue & 0xFFFFFFu;
}

bool Near(uint32_t uA, uint32_t uB, int iTolerance)
{
    for (uint32_t uShift : {0u, 8u, 16u}) {
        const int iDiff = int((uA >> uShift) & 0xFF) - int((uB >> uShift) & 0xFF);
        if (iDiff > iTolerance || iDiff < -iTolerance)
            return false;
    }
    return true;
}

class GameAppGLTest : public ::testing::TestWithParam<int>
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

    TestTempDir m_Dir {"gameapp_gl"};
    std::unique_ptr<ShotGameApp> m_pApp;
};

void PrintPostprocess(const ::testing::TestParamInfo<int>& info, std::string* pName)
{
    *pName = info.param ? "PostprocessOne" : "PostprocessZero";
}
}

TEST_P(GameAppGLTest, FrameShowsTheClearedBackgroundAndTheCursor)
{
    const int iPostprocess = GetParam();
    m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 640x480\npostprocess = " +
                                        std::to_string(iPostprocess) + "\n");
    const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
    m_pApp = std::make_unique<ShotGameApp>(strLine.c_str());
    ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
    ASSERT_TRUE(m_pApp->Init());
    CloseStartGlobe(*m_pApp);
    KeepGLDriverLoaded();
    // "postprocess" 1 draws through the default data's bloom chain.
    EXPECT_EQ(m_pApp->IsOffscreenEnabled(), iPostprocess == 1);
    // Without the default interface's windows the frame is the background and the cursor.
    ASSERT_NE(m_pApp->GetGameUI(), nullptr);
    m_pApp->GetGameUI()->Reset();
    auto NextShot = [&]() {
        m_pApp->m_spShot = nullptr;
        for (int i = 0; i < 200 && !m_pApp->m_spShot; ++i) {
            m_pApp->Step();
            m_pApp->Sleep(2);
        }
        return m_pApp->m_spShot != nullptr;
    };
    if (iPostprocess == 1) {
        // The background's glow adds its own value: twice the default
        // grey's 128, beyond white.
        ASSERT_TRUE(NextShot());
        EXPECT_TRUE(Near(ShotPixel(m_pApp->m_spShot, 3, 3), 0xFFFFFF, 1)) << std::hex
                                                                        << ShotPixel(m_pApp->m_spShot, 3, 3);
        // Without the bloom the frame is the one of "postprocess" 0.
        m_pApp->SetBloomMode(0, 1.0f);
    }
    ASSERT_TRUE(NextShot());
    NiPixelData* pkShot = m_pApp->m_spShot;
    ASSERT_NE(pkShot, nullptr);
    const uint32_t uWidth = pkShot->GetWidth(), uHeight = pkShot->GetHeight();
    // The background: with the start's globe closed no map sets a clear
    // colour, and the frame is cleared with the renderer's default grey.
    const uint32_t uBackground = 0x808080;
    EXPECT_TRUE(Near(ShotPixel(pkShot, 3, 3), uBackground, 1)) << std::hex << ShotPixel(pkShot, 3, 3);
    EXPECT_TRUE(Near(ShotPixel(pkShot, uWidth - 4, uHeight - 4), uBackground, 1));
    // The cursor: its arrow white inside a black outline; its clear texels
    // show the background, so only the arrow's own extent is off it.
    uint32_t uLeft = uWidth, uTop = uHeight, uRight = 0, uBottom = 0, uWhite = 0;
    for (uint32_t y = 0; y < uHeight; ++y) {
        for (uint32_t x = 0; x < uWidth; ++x) {
            const uint32_t uPixel = ShotPixel(pkShot, x, y);
            if (Near(uPixel, uBackground, 1))
                continue;
            uLeft = std::min(uLeft, x);
            uTop = std::min(uTop, y);
            uRight = std::max(uRight, x + 1);
            uBottom = std::max(uBottom, y + 1);
            uWhite += Near(uPixel, 0xFFFFFF, 2) ? 1 : 0;
        }
    }
    // The arrow of tools/make_default_data.py: 13 columns (its tail's last
    // row, x 9-12) by 23 rows (y 0-22).
    EXPECT_EQ(uRight - uLeft, 13u);
    EXPECT_EQ(uBottom - uTop, 23u);
    EXPECT_GT(uWhite, 40u);
    EXPECT_TRUE(Near(ShotPixel(pkShot, uLeft, uTop), 0x000000, 2)) << std::hex << ShotPixel(pkShot, uLeft, uTop);
}

INSTANTIATE_TEST_SUITE_P(Postprocess, GameAppGLTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string strName;
                             PrintPostprocess(info, &strName);
                             return strName;
                         });
