// The 2D back-ends on the renderer's OpenGL backend, drawn by Mesa's
// software rasteriser through SDL's offscreen video driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiPixelLayout.h"
#include "engine/scene/NiSourceTexture.h"
#include "platform/gpu/GpuTypes.h"
#include "library/foundation/CQString.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CNiTexture.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/shell/draw/CQNiDraw.h"
#include "tests/renderer/GLDriverKeeper.h"
#include "tests/scene/NiSceneRecords.h"

namespace
{
using R = NiDX9Renderer;

// The smallest screen whose virtual units are its pixels.
constexpr uint32_t WIDTH = 1280, HEIGHT = 960;

class GLDrawHost : public CQDrawHost
{
public:
    NiRenderer* GetRenderer() override { return m_pkRenderer; }
    NiRenderer* m_pkRenderer = nullptr;
};

class Draw2DGLTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        if (!dynamic_cast<NiImageLoader*>(NiImageLoaderBase::GetLoader()))
            NiImageLoaderBase::SetLoader(new NiImageLoader);
        NiSceneClassTest::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        R::UnloadD3D9();
        R::SetSystemFactory(nullptr);
        m_spRenderer = R::Create(WIDTH, HEIGHT, R::USE_MULTITHREADED, nullptr, nullptr, 0, 3, GpuFmt::D24S8, 0, 0, 0);
        ASSERT_NE(m_spRenderer, nullptr) << R::GetLastErrorString();
        KeepGLDriverLoaded();
        m_kHost.m_pkRenderer = m_spRenderer;
        SetDrawHost(&m_kHost);
        SetFontSubstitutionPath("");
        m_kUI.Resize(int32_t(WIDTH), int32_t(HEIGHT));
    }
    void TearDown() override
    {
        SetDrawHost(nullptr);
        m_spRenderer = nullptr;
        R::UnloadD3D9();
        NiSceneClassTest::TearDown();
    }
    void BeginFrame()
    {
        m_spRenderer->SetBackgroundColorRaw(0xFF000000u);
        m_spRenderer->BeginFrame();
        m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
    }
    // A 16 x 16 image: red left half, green right half, opaque.
    std::unique_ptr<CNiTexture> HalvesTexture()
    {
        RefPtr<NiPixelData> spPixels = new NiPixelData(16, 16, NiPixelLayout::RGBA32);
        uint8_t* p = spPixels->GetPixels();
        for (uint32_t y = 0; y < 16; y++)
        {
            for (uint32_t x = 0; x < 16; x++, p += 4)
            {
                p[0] = x < 8 ? 255 : 0;
                p[1] = x < 8 ? 0 : 255;
                p[2] = 0;
                p[3] = 255;
            }
        }
        NiSourceTexture* pkTexture = NiSourceTexture::Create(TexturePrefs(), spPixels);
        if (pkTexture)
            pkTexture->CreateRendererData();
        return std::make_unique<CNiTexture>(pkTexture);
    }
    // Red, green and blue of the pixel, rows top first.
    void ExpectPixel(NiPixelData* pkShot, uint32_t uiX, uint32_t uiY, uint32_t uiRGB, int iTolerance = 8)
    {
        uint32_t uiValue = 0;
        memcpy(&uiValue, pkShot->GetPixels() + (size_t(uiY) * pkShot->GetWidth() + uiX) * 4, 4);
        for (uint32_t uiShift : {0u, 8u, 16u})
            EXPECT_NEAR(int((uiValue >> uiShift) & 0xFF), int((uiRGB >> uiShift) & 0xFF), iTolerance)
                << uiX << "," << uiY << " shift " << uiShift;
    }
    // Pixels of the rectangle brighter than half in any channel.
    static uint32_t BrightPixels(NiPixelData* pkShot, uint32_t uiLeft, uint32_t uiTop, uint32_t uiRight,
                                 uint32_t uiBottom)
    {
        uint32_t uiCount = 0;
        for (uint32_t y = uiTop; y < uiBottom; y++)
        {
            for (uint32_t x = uiLeft; x < uiRight; x++)
            {
                const uint8_t* p = pkShot->GetPixels() + (size_t(y) * pkShot->GetWidth() + x) * 4;
                uiCount += (p[0] > 128 || p[1] > 128 || p[2] > 128) ? 1 : 0;
            }
        }
        return uiCount;
    }

    NiDX9RendererPtr m_spRenderer;
    GLDrawHost m_kHost;
    CQUI m_kUI;
};

TEST_F(Draw2DGLTest, TheSpriteBackEndShowsABoxAnImageAndALabel)
{
    std::unique_ptr<CNiTexture> pImage = HalvesTexture();
    ASSERT_NE(pImage->GetTexture(), nullptr);
    CNiFont kFont(12, 0, "DejaVu Sans");
    CQNiDraw kDraw;
    kDraw.SetOwner(&m_kUI);
    int32_t iHandle = 0;
    BeginFrame();
    ASSERT_TRUE(kDraw.Begin());
    kDraw.DrawBox(iHandle, 4, 4, 20, 20, 0.0f, 0.0f, 1.0f, 1.0f, false);
    kDraw.DrawImage(iHandle, pImage.get(), 0, 0, 0, 0, 32, 4, 64, 20, false, nullptr, nullptr, false, nullptr);
    kDraw.DrawText(CQStringW(u"HH"), 2, 4, 32, 120, 60, 0, &kFont, 1, 1, 1, 1, nullptr, nullptr);
    kDraw.End();
    m_spRenderer->EndFrame();
    RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
    ASSERT_NE(spShot, nullptr);
    ExpectPixel(spShot, 12, 12, 0x0000FF);   // inside the box
    ExpectPixel(spShot, 2, 2, 0x000000);     // outside it
    ExpectPixel(spShot, 36, 12, 0xFF0000);   // left half of the stretched image
    ExpectPixel(spShot, 60, 12, 0x00FF00);   // right half
    EXPECT_GT(BrightPixels(spShot, 4, 32, 60, 60), 10u);
    EXPECT_EQ(BrightPixels(spShot, 70, 32, 128, 64), 0u);
    m_spRenderer->DisplayFrame();
}

}   // namespace
