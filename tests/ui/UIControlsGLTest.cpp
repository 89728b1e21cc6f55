// The scripted controls drawn by the retained drawing object on the
// renderer's OpenGL backend (Mesa through SDL's offscreen driver): a button
// in its three states, an edit field with its text selected and a slider at
// 40 %, compared with images built from rectangles worked out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiPixelData.h"
#include "library/script/GameLogicEnvironment.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/shell/draw/CQNewDraw.h"
#include "library/ui/UISlider.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/renderer/GLRendererTest.h"
#include "tests/shell/RendererDrawHost.h"
#include "tests/ui/UIScriptFixture.h"

namespace
{
// Half the interface's virtual size of 1280 x 960.
constexpr int SCREEN_W = 640, SCREEN_H = 480;

// Virtual units: the button 100..300 x 100..200, the field 100..500 x
// 400..460, the slider 100..700 x 700..740 with a 100-wide thumb.
const char s_szControls[] =
    "DESKTOP = uiwnd {}\n"
    "W = uiwnd { hidden = false, size = {1280, 960}, anchors = { TOPLEFT = {'TOPLEFT', 0, 0} },\n"
    "  B = uibtn { size = {200, 100}, anchors = { TOPLEFT = {'TOPLEFT', 100, 100} },\n"
    "    NormalImage = uiimg { color = {255, 0, 0, 255} },\n"
    "    HighImage = uiimg { color = {0, 255, 0, 255} },\n"
    "    PushImage = uiimg { color = {0, 0, 255, 255} } },\n"
    "  E = uiedit { size = {400, 60}, anchors = { TOPLEFT = {'TOPLEFT', 100, 400} }, color = {255, 255, 255, 255} },\n"
    "  S = uislider { range = {0, 10, 1}, size = {600, 40}, anchors = { TOPLEFT = {'TOPLEFT', 100, 700} },\n"
    "    Track = uiimg { color = {0, 0, 128, 255} },\n"
    "    ThumbBtn = uibtn { size = {100, 40}, anchors = { LEFT = {'LEFT', 0, 0} },\n"
    "      NormalImage = uiimg { layer = 1, color = {255, 255, 0, 255} } } } }\n"
    "function W.E:OnLoad() self:SetStr('abcdef') end\n";

struct TControlRGB
{
    int r, g, b;
};

struct TControlBox
{
    int l, t, r, b;
    TControlRGB c;
};

class UIControlsGLTest : public GLRendererTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpRenderer(SCREEN_W, SCREEN_H));
        m_kHost.m_pkRenderer = m_spRenderer;
        SetDrawHost(&m_kHost);
        m_pOldCache = g_pFontCache;
        g_pFontCache = &m_kFonts;
        m_kFonts.CreateFont("Default", 20, 0);
    }
    void TearDown() override
    {
        g_pFontCache = m_pOldCache;
        SetDrawHost(nullptr);
        TearDownRenderer();
    }

    RefPtr<NiPixelData> Shoot(CQUI& ui)
    {
        for (int i = 0; i < 2; ++i)
        {
            m_spRenderer->BeginFrame();
            m_spRenderer->ClearBuffer(nullptr, NiDX9Renderer::CLEAR_ALL);
            ui.Render(0.0f);
            m_spRenderer->EndFrame();
        }
        RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
        m_spRenderer->DisplayFrame();
        return spShot;
    }
    // Pixels off by more than 8 in a channel from the boxes drawn in order
    // on black, outside the columns left out.
    static uint32_t CountWrong(const NiPixelData& kShot, const std::vector<TControlBox>& boxes, int iSkipL, int iSkipR,
                               int iSkipT, int iSkipB)
    {
        std::vector<TControlRGB> expected(size_t(SCREEN_W) * SCREEN_H, TControlRGB{0, 0, 0});
        for (const TControlBox& box : boxes)
            for (int y = box.t; y < box.b; ++y)
                for (int x = box.l; x < box.r; ++x)
                    expected[size_t(y) * SCREEN_W + x] = box.c;
        uint32_t uWrong = 0;
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x)
            {
                if (x >= iSkipL && x < iSkipR && y >= iSkipT && y < iSkipB)
                    continue;
                const uint8_t* p = kShot.GetPixels() + (size_t(y) * SCREEN_W + x) * 4;
                const TControlRGB& want = expected[size_t(y) * SCREEN_W + x];
                if (std::abs(p[2] - want.r) > 8 || std::abs(p[1] - want.g) > 8 || std::abs(p[0] - want.b) > 8)
                    ++uWrong;
            }
        return uWrong;
    }
    static CQInput::CEvent Mouse(const uint32_t& uId, int iX, int iY)
    {
        CQInput::CEvent e(&uId);
        e.m_iX = iX, e.m_iY = iY;
        return e;
    }

    RendererDrawHost m_kHost;
    UITestFontCache m_kFonts;
    CQFontCache* m_pOldCache = nullptr;
};

TEST_F(UIControlsGLTest, AButtonInItsThreeStatesAFieldWithASelectionAndASliderAtFortyPercent)
{
    TestDiskFiles disk("uicontrolsgl", "CTLGL/");
    disk.Write("index.txt", "main.lua\n");
    disk.Write("main.lua", s_szControls);
    GameLogicEnvironment environment;
    CQUI ui;
    ui.SetDraw(new CQNewDraw);
    ui.Resize(SCREEN_W, SCREEN_H);
    ui.InitScriptThread(environment.GetScriptState());
    ui.Load("CTLGL/");
    ASSERT_NE(ui.GetDesktop(), nullptr);
    m_spRenderer->SetBackgroundColorRaw(0xFF000000u);
    Shoot(ui);
    auto* pSlider = uislider::DynamicCast(ui.GetDesktop()->FindByPath(CQSID("W.S")));
    ASSERT_NE(pSlider, nullptr);
    pSlider->SetPos(4.0f);   // 200 of the 500-unit track
    // A click on the field (screen 60, 215) focuses it and selects its six
    // characters: 6 x 10 units from its left edge, one 20-unit line tall.
    for (const uint32_t* pId : {&CQInput::MOUSE_MOVE, &CQInput::MOUSE_LBD, &CQInput::MOUSE_LBU})
    {
        CQInput::CEvent e = Mouse(*pId, 60, 215);
        ui.OnInput(&e);
    }

    // On screen: the button 50..150 x 50..100; the highlight, white at 0.3
    // over black, 50..80 x 200..210 with the 3-unit cursor after it (left
    // out); the track 50..350 x 350..370 with the thumb 150..200.
    const TControlRGB kGrey{77, 77, 77};
    auto boxesWithButton = [&](TControlRGB kButton) {
        return std::vector<TControlBox>{{50, 50, 150, 100, kButton},
                                 {50, 200, 80, 210, kGrey},
                                 {50, 350, 350, 370, {0, 0, 128}},
                                 {150, 350, 200, 370, {255, 255, 0}}};
    };
    // The rectangles fall on whole screen pixels: only a few edge pixels
    // may round the other way.
    const uint32_t uOutlines = 64;
    struct TControlStep
    {
        const char* m_pszName;
        const uint32_t* m_pId;
        TControlRGB m_kButton;
    } aSteps[] = {{"normal", nullptr, {255, 0, 0}},
                  {"high", &CQInput::MOUSE_MOVE, {0, 255, 0}},
                  {"push", &CQInput::MOUSE_LBD, {0, 0, 255}}};
    for (const TControlStep& step : aSteps)
    {
        if (step.m_pId)
        {
            CQInput::CEvent e = Mouse(*step.m_pId, 100, 75);
            ui.OnInput(&e);
        }
        RefPtr<NiPixelData> spShot = Shoot(ui);
        ASSERT_NE(spShot, nullptr);
        ASSERT_EQ(spShot->GetWidth(), uint32_t(SCREEN_W));
        EXPECT_LT(CountWrong(*spShot, boxesWithButton(step.m_kButton), 78, 84, 198, 212), uOutlines)
            << step.m_pszName;
        const uint8_t* pInside = spShot->GetPixels() + (size_t(75) * SCREEN_W + 100) * 4;
        EXPECT_NEAR(pInside[2], step.m_kButton.r, 8) << step.m_pszName;
        EXPECT_NEAR(pInside[1], step.m_kButton.g, 8) << step.m_pszName;
        EXPECT_NEAR(pInside[0], step.m_kButton.b, 8) << step.m_pszName;
        const uint8_t* pSelected = spShot->GetPixels() + (size_t(205) * SCREEN_W + 65) * 4;
        EXPECT_NEAR(pSelected[1], 77, 8) << step.m_pszName;
        // The thumb's edges: track, thumb, thumb, track.
        const int aiThumbColumns[] = {148, 151, 198, 201};
        for (size_t i = 0; i < 4; ++i)
        {
            const uint8_t* p = spShot->GetPixels() + (size_t(360) * SCREEN_W + size_t(aiThumbColumns[i])) * 4;
            const bool bThumb = i == 1 || i == 2;
            EXPECT_NEAR(p[2], bThumb ? 255 : 0, 8) << step.m_pszName << " column " << aiThumbColumns[i];
            EXPECT_NEAR(p[0], bThumb ? 0 : 128, 8) << step.m_pszName << " column " << aiThumbColumns[i];
        }
    }
    CQInput::CEvent kUp = Mouse(CQInput::MOUSE_LBU, 100, 75);
    ui.OnInput(&kUp);
    ui.ReleaseScriptThread();
}
}  // namespace
