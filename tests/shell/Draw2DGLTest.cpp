// The 2D back-ends on the renderer's OpenGL backend, drawn by Mesa's
// software rasteriser through SDL's offscreen video driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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
#include "library/shell/draw/CQNewDraw.h"
#include "library/shell/draw/CQNiDraw.h"
#include "tests/renderer/GLRendererTest.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/shell/RendererDrawHost.h"

namespace
{
using R = NiDX9Renderer;

// The smallest screen whose virtual units are its pixels.
constexpr uint32_t WIDTH = 1280, HEIGHT = 960;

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
uint32_t BrightPixels(NiPixelData* pkShot, uint32_t uiLeft, uint32_t uiTop, uint32_t uiRight,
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
// Channel sums of the rectangle's bright pixels.
void SumLabel(NiPixelData* pkShot, uint32_t uiLeft, uint32_t uiTop, uint32_t uiRight, uint32_t uiBottom,
              uint32_t& uiRed, uint32_t& uiGreen, uint32_t& uiBlue)
{
    for (uint32_t y = uiTop; y < uiBottom; y++)
    {
        for (uint32_t x = uiLeft; x < uiRight; x++)
        {
            const uint8_t* p = pkShot->GetPixels() + (size_t(y) * pkShot->GetWidth() + x) * 4;
            if (p[0] > 128 || p[1] > 128 || p[2] > 128)
            {
                uiBlue += p[0];
                uiGreen += p[1];
                uiRed += p[2];
            }
        }
    }
}

class Draw2DGLTest : public GLRendererTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpRenderer(WIDTH, HEIGHT));
        m_kHost.m_pkRenderer = m_spRenderer;
        SetDrawHost(&m_kHost);
        SetFontSubstitutionPath("");
        m_kUI.Resize(int32_t(WIDTH), int32_t(HEIGHT));
        m_pImage = HalvesTexture();
        ASSERT_NE(m_pImage->GetTexture(), nullptr);
        m_pFont = std::make_unique<CNiFont>(12, 0, "DejaVu Sans");
    }
    void TearDown() override
    {
        m_pFont.reset();
        m_pImage.reset();
        SetDrawHost(nullptr);
        TearDownRenderer();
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
    RendererDrawHost m_kHost;
    CQUI m_kUI;
    // The panel's image, font and element handles.
    std::unique_ptr<CNiTexture> m_pImage;
    std::unique_ptr<CNiFont> m_pFont;
    int32_t m_aiHandles[4] = {};
};

// One interface panel drawn the same way through either back-end: a box, a
// stretched image, a nine-slice image and a yellow label. The cache renders
// in its End, between frames; the sprite back-end draws into the caller's.
void DrawPanel(CQUI::Draw& kDraw, CNiTexture* pImage, CNiFont* pkFont, int32_t* piHandles)
{
    static const int32_t s_aiMargins[4] = {4, 4, 4, 4};
    ASSERT_TRUE(kDraw.Begin());
    kDraw.DrawBox(piHandles[0], 4, 4, 20, 20, 0.0f, 0.0f, 1.0f, 1.0f, false);
    kDraw.DrawImage(piHandles[1], pImage, 0, 0, 0, 0, 32, 4, 64, 20, false, nullptr, nullptr, false, nullptr);
    kDraw.DrawImage(piHandles[2], pImage, 0, 0, 16, 16, 80, 4, 144, 36, true, s_aiMargins, nullptr, false, nullptr);
    kDraw.DrawText(CQStringW(u"HH"), 2, 4, 48, 120, 76, 0, pkFont, 1, 1, 0, 1, nullptr, nullptr);
    kDraw.End();
}

struct TPoint
{
    uint32_t x, y, rgb;
    const char* what;
};

// Points read off the panel's layout. The tiled image's 16-pixel source is
// red on its left half and green on its right; its corners hold whichever
// layout the back-end uses.
void CheckPanel(NiPixelData* pkShot, const std::vector<TPoint>& kCentre)
{
    std::vector<TPoint> kPoints = {
        {12, 12, 0x0000FF, "inside the box"},
        {2, 2, 0x000000, "outside it"},
        {36, 12, 0xFF0000, "left half of the stretched image"},
        {60, 12, 0x00FF00, "right half"},
        {81, 5, 0xFF0000, "top-left corner"},
        {142, 34, 0x00FF00, "bottom-right corner"},
        {112, 40, 0x000000, "below the frame"},
    };
    kPoints.insert(kPoints.end(), kCentre.begin(), kCentre.end());
    for (const TPoint& p : kPoints)
    {
        SCOPED_TRACE(p.what);
        ExpectPixel(pkShot, p.x, p.y, p.rgb, 24);
    }
    EXPECT_GT(BrightPixels(pkShot, 4, 48, 60, 76), 10u);
    EXPECT_EQ(BrightPixels(pkShot, 70, 48, 128, 80), 0u);
    // Yellow: red and green as bright as each other, no blue.
    uint32_t uiRed = 0, uiGreen = 0, uiBlue = 0;
    SumLabel(pkShot, 4, 48, 60, 76, uiRed, uiGreen, uiBlue);
    EXPECT_GT(uiRed, 0u);
    EXPECT_NEAR(double(uiGreen), double(uiRed), double(uiRed) * 0.1);
    EXPECT_LT(uiBlue, uiRed / 20);
}

TEST_F(Draw2DGLTest, TheSpriteBackEndShowsThePanel)
{
    CQNiDraw kDraw;
    kDraw.SetOwner(&m_kUI);
    BeginFrame();
    DrawPanel(kDraw, m_pImage.get(), m_pFont.get(), m_aiHandles);
    m_spRenderer->EndFrame();
    RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
    ASSERT_NE(spShot, nullptr);
    // The sprite back-end tiles in thirds: 5-pixel corners, the source's
    // columns 5 to 11 repeated unstretched from 85 on.
    CheckPanel(spShot, {{86, 20, 0xFF0000, "red of the first centre copy"},
                        {89, 20, 0x00FF00, "green of the first centre copy"},
                        {92, 20, 0xFF0000, "red of the second copy"}});
    m_spRenderer->DisplayFrame();
}

TEST_F(Draw2DGLTest, TheCacheShowsThePanelFromTheAtlas)
{
    CQNewDraw kDraw;
    kDraw.SetOwner(&m_kUI);
    // The second frame draws the elements the first one built.
    for (int i = 0; i < 2; i++)
    {
        BeginFrame();
        m_spRenderer->EndFrame();
        DrawPanel(kDraw, m_pImage.get(), m_pFont.get(), m_aiHandles);
        if (i == 0)
            m_spRenderer->DisplayFrame();
    }
    ASSERT_NE(kDraw.FindElement(m_aiHandles[2]), nullptr);
    EXPECT_NE(kDraw.FindElement(m_aiHandles[2])->m_pkCell, nullptr);
    EXPECT_EQ(kDraw.GetTextRunCount(), 1u);
    RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
    ASSERT_NE(spShot, nullptr);
    // Nine slices with 4-pixel margins: the source's columns 4 to 12
    // stretched over 84 to 140, red up to 112.
    CheckPanel(spShot, {{90, 20, 0xFF0000, "left of the centre"},
                        {134, 20, 0x00FF00, "right of the centre"},
                        {82, 20, 0xFF0000, "left edge"},
                        {142, 20, 0x00FF00, "right edge"}});
    m_spRenderer->DisplayFrame();
}

}   // namespace
