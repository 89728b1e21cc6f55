// The minimal interface folder drawn by the retained drawing object on the
// renderer's OpenGL backend (Mesa through SDL's offscreen driver), compared
// with an image built from the rectangles worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiPixelData.h"
#include "library/script/GameLogicEnvironment.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/shell/draw/CQNewDraw.h"
#include "library/ui/UIElements.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/renderer/GLRendererTest.h"
#include "tests/shell/RendererDrawHost.h"

namespace
{
// Half the interface's virtual size of 1280 x 960.
constexpr uint32_t UI_SCREEN_WIDTH = 640, UI_SCREEN_HEIGHT = 480;

std::string ReadTestData(const char* pszName)
{
    std::string text;
    if (FILE* f = std::fopen((std::string(QUANDOR_TEST_DATA) + "/ui-min/" + pszName).c_str(), "rb"))
    {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

class UIScriptGLTest : public GLRendererTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpRenderer(UI_SCREEN_WIDTH, UI_SCREEN_HEIGHT));
        m_kHost.m_pkRenderer = m_spRenderer;
        SetDrawHost(&m_kHost);
    }
    void TearDown() override
    {
        SetDrawHost(nullptr);
        TearDownRenderer();
    }

    RendererDrawHost m_kHost;
};

struct TScriptRGB
{
    int r, g, b;
};

TEST_F(UIScriptGLTest, TheMinimalWindowMatchesItsHandWorkedRectangles)
{
    TestDiskFiles disk("uimingl", "MIN/");
    disk.Write("index.txt", ReadTestData("index.txt"));
    disk.Write("main.lua", ReadTestData("main.lua"));
    {
        GameLogicEnvironment environment;
        CQUI ui;
        ui.SetDraw(new CQNewDraw);
        ui.Resize(int32_t(UI_SCREEN_WIDTH), int32_t(UI_SCREEN_HEIGHT));
        ASSERT_EQ(ui.GetVirtualWidth(), 1280);
        ASSERT_EQ(ui.GetVirtualHeight(), 960);
        ui.InitScriptThread(environment.GetScriptState());
        ui.Load("MIN/");
        ui.PostEvent("APP_START");
        m_spRenderer->SetBackgroundColorRaw(0xFF000000u);
        for (int i = 0; i < 2; ++i)
        {
            m_spRenderer->BeginFrame();
            m_spRenderer->ClearBuffer(nullptr, NiDX9Renderer::CLEAR_ALL);
            ui.Render(0.0f);
            m_spRenderer->EndFrame();
        }
        RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
        ASSERT_NE(spShot, nullptr);
        ASSERT_EQ(spShot->GetWidth(), UI_SCREEN_WIDTH);
        // The image 290, 140 .. 490, 240 in virtual units is red on screen at
        // 145, 70 .. 245, 120; the caption 108, 56 .. 128, 76 at 54, 28 .. 64, 38
        // is left out of the comparison (its glyphs are the font's).
        std::vector<TScriptRGB> kExpected(size_t(UI_SCREEN_WIDTH) * UI_SCREEN_HEIGHT, TScriptRGB{0, 0, 0});
        for (uint32_t y = 70; y < 120; ++y)
            for (uint32_t x = 145; x < 245; ++x)
                kExpected[size_t(y) * UI_SCREEN_WIDTH + x] = {255, 0, 0};
        uint32_t uWrong = 0, uRed = 0;
        for (uint32_t y = 0; y < UI_SCREEN_HEIGHT; ++y)
            for (uint32_t x = 0; x < UI_SCREEN_WIDTH; ++x)
            {
                if (x >= 52 && x < 66 && y >= 26 && y < 40)
                    continue;
                const uint8_t* p = spShot->GetPixels() + (size_t(y) * UI_SCREEN_WIDTH + x) * 4;
                const TScriptRGB kGot{p[2], p[1], p[0]};
                const TScriptRGB& kWant = kExpected[size_t(y) * UI_SCREEN_WIDTH + x];
                if (kGot.r > 200 && kGot.g < 50 && kGot.b < 50)
                    ++uRed;
                if (std::abs(kGot.r - kWant.r) > 8 || std::abs(kGot.g - kWant.g) > 8 || std::abs(kGot.b - kWant.b) > 8)
                    ++uWrong;
            }
        // Edge rows and columns may round either way: at most the rectangle's outline.
        EXPECT_LT(uWrong, 2u * (100u + 50u) + 4u);
        EXPECT_GT(uRed, 98u * 48u);
        m_spRenderer->DisplayFrame();
    }
}
}  // namespace
