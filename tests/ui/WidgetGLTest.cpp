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
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuTypes.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/draw/CNiDraw.h"
#include "library/shell/draw/CNiFont.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/ui/CQBtnUI.h"
#include "library/ui/CQEditUI.h"
#include "library/ui/CQListUI.h"
#include "library/ui/CQProgressUI.h"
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

// Virtual 320 x 240 on the 640 x 480 screen, so every virtual unit is two
// pixels. A half-transparent blue window over black; in it a grey button, a
// focused empty edit whose caret is a white bar at its left edge, a list of
// three shown items (red, green, yellow; a fourth does not fit) and a
// progress bar half filled with green.
TEST_F(WidgetGLTest, TheToolkitsWidgetsMatchTheLaidOutImage)
{
    int32_t iCaretTop = 0, iCaretBottom = 0;
    {
        CQUIDesktop kDesktop;
        kDesktop.SetSize(int32_t(WIDTH), int32_t(HEIGHT));
        kDesktop.SetVirtualSize(int32_t(WIDTH / 2), int32_t(HEIGHT / 2));
        CQWndUI* pWindow = new CQWndUI;
        pWindow->Create(nullptr, 10, 10, 310, 230, 1);
        pWindow->SetDesktop(&kDesktop);
        pWindow->SetBackColor(ColorA(0.0f, 0.0f, 1.0f, 0.5f));
        pWindow->SetFont(m_pFont.get());
        CQBtnUI* pButton = new CQBtnUI;
        pButton->Create(pWindow, 20, 20, 100, 50, 0);
        pButton->SetBackColor(ColorA(0.5f, 0.5f, 0.5f, 1.0f));
        CQEditUI* pEdit = new CQEditUI;
        pEdit->Create(pWindow, 20, 60, 150, 80, 0);
        pEdit->SetBackColor(ColorA(0.2f, 0.2f, 0.2f, 1.0f));
        pEdit->SetText(CQStringW());
        CQEditUI::SetKeyboardFocus(pEdit);
        const int32_t iInset = (20 - m_pFont->GetHeight()) / 2;
        iCaretTop = 2 * (60 + iInset);
        iCaretBottom = 2 * (80 - iInset);
        CQListUI* pList = new CQListUI;
        pList->Create(pWindow, 170, 20, 300, 115, 0);
        const ColorA akItems[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {1, 0, 1, 1}};
        for (const ColorA& kColor : akItems)
        {
            CQListUI::CItemUI* pItem = new CQListUI::CItemUI;
            pItem->Create(pList, 30, 0);
            pItem->SetBackColor(kColor);
        }
        CQProgressUI* pBar = new CQProgressUI;
        pBar->Create(pWindow, 20, 100, 150, 120, 0);
        pBar->SetBackColor(ColorA(0.0f, 1.0f, 0.0f, 1.0f));
        pBar->SetValue(50);

        m_spRenderer->SetBackgroundColorRaw(0xFF000000u);
        m_spRenderer->BeginFrame();
        m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
        // Blending left off by earlier drawing must not reach the widgets.
        m_kHost.GetDevice()->SetRenderState(GpuRS::ALPHABLENDENABLE, 0);
        kDesktop.RenderTopWindows(0.5f);   // an odd blink phase: the caret shows
        m_spRenderer->EndFrame();
        g_pFocusWnd = nullptr;
    }
    RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
    ASSERT_NE(spShot, nullptr);
    ASSERT_EQ(spShot->GetWidth(), WIDTH);

    std::vector<TRGB> kExpected(size_t(WIDTH) * HEIGHT, TRGB{0, 0, 0});
    auto Fill = [&](uint32_t uL, uint32_t uT, uint32_t uR, uint32_t uB, TRGB k) {
        for (uint32_t y = uT; y < uB; ++y)
            for (uint32_t x = uL; x < uR; ++x)
                kExpected[size_t(y) * WIDTH + x] = k;
    };
    Fill(20, 20, 620, 460, {0, 0, 128});
    Fill(40, 40, 200, 100, {128, 128, 128});
    Fill(40, 120, 300, 160, {51, 51, 51});
    Fill(40, uint32_t(iCaretTop), 46, uint32_t(iCaretBottom), {255, 255, 255});
    Fill(340, 40, 600, 100, {255, 0, 0});
    Fill(340, 100, 600, 160, {0, 255, 0});
    Fill(340, 160, 600, 220, {255, 255, 0});
    Fill(40, 200, 170, 240, {0, 255, 0});

    uint32_t uWrong = 0;
    for (uint32_t y = 0; y < HEIGHT; ++y)
    {
        for (uint32_t x = 0; x < WIDTH; ++x)
        {
            const uint8_t* p = spShot->GetPixels() + (size_t(y) * WIDTH + x) * 4;
            const TRGB kGot{p[2], p[1], p[0]};
            const TRGB& kWant = kExpected[size_t(y) * WIDTH + x];
            if (std::abs(kGot.r - kWant.r) > 8 || std::abs(kGot.g - kWant.g) > 8 || std::abs(kGot.b - kWant.b) > 8)
                ++uWrong;
        }
    }
    // Rectangles map exactly to pixels; a few may round differently.
    EXPECT_LT(uWrong, 200u);
    const uint8_t* pCentre = spShot->GetPixels() + (size_t(300) * WIDTH + 400) * 4;
    EXPECT_NEAR(pCentre[0], 128, 8);   // the translucent window, blended
    EXPECT_NEAR(pCentre[2], 0, 8);
    m_spRenderer->DisplayFrame();
}
}  // namespace
