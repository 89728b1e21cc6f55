// A window of the widget toolkit drawn by the shell's painter on the
// renderer's OpenGL backend (Mesa's software rasteriser through SDL's
// offscreen video driver), compared with an image laid out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiPixelData.h"
#include "platform/gpu/GpuTypes.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/draw/CNiDraw.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/ui/CQBtnUI.h"
#include "tests/renderer/GLRendererTest.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/shell/RendererDrawHost.h"

namespace
{
using R = NiDX9Renderer;

// The screen is twice the desktop's virtual size.
constexpr uint32_t WIDTH = 640, HEIGHT = 480;

CQObject* MakePainter()
{
    return new CNiDraw;
}

class WidgetGLTest : public GLRendererTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpRenderer(WIDTH, HEIGHT));
        m_kHost.m_pkRenderer = m_spRenderer;
        SetDrawHost(&m_kHost);
        SetFontSubstitutionPath("");
        m_pfnPreviousFactory = GetWidgetDrawFactory();
        SetWidgetDrawFactory(&MakePainter);
        m_pFont = std::make_unique<CNiFont>(12, 0, "DejaVu Sans");
    }
    void TearDown() override
    {
        SetWidgetDrawFactory(m_pfnPreviousFactory);
        m_pFont.reset();
        SetDrawHost(nullptr);
        TearDownRenderer();
    }

    RendererDrawHost m_kHost;
    std::unique_ptr<CNiFont> m_pFont;
    TWidgetDrawFactory m_pfnPreviousFactory = nullptr;
};

struct TRGB
{
    int r, g, b;
};

TEST_F(WidgetGLTest, AWindowWithAButtonAndATextMatchesTheLaidOutImage)
{
    {
        CQUIDesktop kDesktop;
        kDesktop.SetSize(int32_t(WIDTH), int32_t(HEIGHT));
        kDesktop.SetVirtualSize(int32_t(WIDTH / 2), int32_t(HEIGHT / 2));
        CQWndUI* pWindow = new CQWndUI;
        pWindow->Create(nullptr, 20, 20, 220, 140, 1);
        pWindow->SetDesktop(&kDesktop);
        pWindow->SetBackColor(ColorA(0.0f, 0.0f, 1.0f, 1.0f));
        pWindow->SetFont(m_pFont.get());
        CQBtnUI* pButton = new CQBtnUI;
        pButton->Create(pWindow, 40, 40, 140, 80, 0);
        pButton->SetBackColor(ColorA(0.5f, 0.5f, 0.5f, 1.0f));
        pButton->SetText(CQStringW(u"OK"));

        m_spRenderer->SetBackgroundColorRaw(0xFF000000u);
        m_spRenderer->BeginFrame();
        m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
        kDesktop.RenderTopWindows(0.0f);
        m_spRenderer->EndFrame();
    }
    RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
    ASSERT_NE(spShot, nullptr);
    ASSERT_EQ(spShot->GetWidth(), WIDTH);

    // The expected picture: black screen, the window blue over screen
    // (40, 40)-(440, 280), the button grey over (80, 80)-(280, 160).
    std::vector<TRGB> kExpected(size_t(WIDTH) * HEIGHT, TRGB{0, 0, 0});
    auto Fill = [&](uint32_t uL, uint32_t uT, uint32_t uR, uint32_t uB, TRGB k) {
        for (uint32_t y = uT; y < uB; ++y)
            for (uint32_t x = uL; x < uR; ++x)
                kExpected[size_t(y) * WIDTH + x] = k;
    };
    Fill(40, 40, 440, 280, {0, 0, 255});
    Fill(80, 80, 280, 160, {128, 128, 128});

    uint32_t uWrong = 0, uText = 0, uTextOutside = 0;
    for (uint32_t y = 0; y < HEIGHT; ++y)
    {
        for (uint32_t x = 0; x < WIDTH; ++x)
        {
            const uint8_t* p = spShot->GetPixels() + (size_t(y) * WIDTH + x) * 4;
            const TRGB kGot{p[2], p[1], p[0]};
            const TRGB& kWant = kExpected[size_t(y) * WIDTH + x];
            const bool bInButton = x >= 80 && x < 280 && y >= 80 && y < 160;
            // Text is white blended over the grey: grey levels at or above the button's.
            if (bInButton && kGot.r > 150 && std::abs(kGot.r - kGot.g) < 12 && std::abs(kGot.g - kGot.b) < 12)
            {
                ++uText;
                // The label is centred: it stays in the middle of the button.
                if (x < 150 || x >= 210 || y < 100 || y >= 140)
                    ++uTextOutside;
                continue;
            }
            if (std::abs(kGot.r - kWant.r) > 8 || std::abs(kGot.g - kWant.g) > 8 || std::abs(kGot.b - kWant.b) > 8)
                ++uWrong;
        }
    }
    // Edge pixels of the glyphs blend between the two greys: allow those few.
    EXPECT_LT(uWrong, 150u);
    EXPECT_GT(uText, 40u);
    EXPECT_EQ(uTextOutside, 0u);
    m_spRenderer->DisplayFrame();
}
}  // namespace
