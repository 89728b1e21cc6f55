// Text icons on the screen: an icon registered from the icon table draws its
// rectangle of a TGA written here, byte by byte, at the place given to it
// (Mesa's software rasteriser through SDL's offscreen video driver).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Src/Common/Data/TextIcons.h"
#include "Src/Common/Models/TextIconsDraw.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQWinFile.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CNiTexture.h"
#include "library/shell/draw/CQNiDraw.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLRendererTest.h"
#include "tests/shell/RendererDrawHost.h"

namespace
{
// Draws two icons from a small generated texture into an offscreen frame and compares single
// screenshot pixels with the colours their rectangles should pick out. The icon table and the
// texture are written to a temporary folder that the fixture mounts as DATA/, so LoadTextIcons
// reads the test's own table through g_Files. SetUp swaps in that file system, a draw host and a
// UI; TearDown undoes this and takes the renderer down last.
constexpr uint32_t SCREEN_WIDTH = 1280, SCREEN_HEIGHT = 960;

// A 32 x 16 uncompressed 32-bit TGA stored top row first: the left half
// red; the right half green above row 8 and blue below.
std::string IconTextureBytes()
{
    // The header is 18 bytes and stays zero except where set. Its 16-bit sizes are stored low byte
    // first, so one byte each is enough for 32 and 16.
    std::string tga(18, '\0');
    tga[2] = 2;      // uncompressed true-colour
    tga[12] = 32;    // width
    tga[14] = 16;    // height
    tga[16] = 32;    // bits per pixel
    tga[17] = 0x28;  // 8 alpha bits, top-left origin
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool bRed = x < 16, bGreen = !bRed && y < 8, bBlue = !bRed && y >= 8;
            // TGA pixels are stored blue, green, red, alpha; in another order the red half would
            // come out in a different colour.
            const char acPixel[4] = {char(bBlue ? 255 : 0), char(bGreen ? 255 : 0), char(bRed ? 255 : 0), char(255)};
            tga.append(acPixel, 4);
        }
    return tga;
}

// Red, green and blue of the screen pixel (x, y), rows top first.
uint32_t ScreenRGB(NiPixelData* pkShot, uint32_t uiX, uint32_t uiY)
{
    uint32_t uiValue = 0;
    // Rows are taken as packed, 4 bytes a pixel: (108, 68) starts at byte (68 x 1280 + 108) x 4 =
    // 348592.
    memcpy(&uiValue, pkShot->GetPixels() + (size_t(uiY) * pkShot->GetWidth() + uiX) * 4, 4);
    return uiValue & 0xFFFFFF;
}

void ExpectScreenColour(NiPixelData* pkShot, uint32_t uiX, uint32_t uiY, uint32_t uiRGB, const char* pszWhat)
{
    const uint32_t uiValue = ScreenRGB(pkShot, uiX, uiY);
    // Channels are compared one by one, so a difference in one cannot carry into the next; 231
    // still passes for 255, and 24 for 0.
    for (uint32_t uiShift : {0u, 8u, 16u})
        EXPECT_NEAR(int((uiValue >> uiShift) & 0xFF), int((uiRGB >> uiShift) & 0xFF), 24)
            << pszWhat << " at " << uiX << "," << uiY;
}

class TextIconsDrawTest : public GLRendererTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpRenderer(SCREEN_WIDTH, SCREEN_HEIGHT));
        m_kHost.m_pkRenderer = m_spRenderer;
        SetDrawHost(&m_kHost);
        // UI and screen have the same size, so the positions given to the icons can be checked as
        // screen pixels.
        m_kUI.Resize(int32_t(SCREEN_WIDTH), int32_t(SCREEN_HEIGHT));
        m_pOldFiles = g_Files;
        m_pFiles = new CQFiles;
        m_pFiles->AddContainer(new CQWinContainer("DATA/", m_Dir.Folder("data").c_str()));
        g_Files = m_pFiles;
    }
    void TearDown() override
    {
        // The texture goes while the renderer still exists; left to the member's destructor, it
        // would be freed after TearDownRenderer.
        m_pTexture.reset();
        // g_Files is put back before the delete, so that it does not point to a destroyed object.
        g_Files = m_pOldFiles;
        delete m_pFiles;
        SetDrawHost(nullptr);
        TearDownRenderer();
    }

    TestTempDir m_Dir {"texticondraw"};
    RendererDrawHost m_kHost;
    CQUI m_kUI;
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    std::unique_ptr<CNiTexture> m_pTexture;
};
}  // namespace

TEST_F(TextIconsDrawTest, IconDrawsItsRectangleOfTheTextureAtItsPlace)
{
    m_Dir.Write("data/textures/ui/text_icons.tga", IconTextureBytes());
    m_Dir.Write("data/textures/ui/text_icons.txt",
                "red = lrect: 0, 0, 16, 16\n"
                "split = lrect: 16, 0, 32, 16\n");
    CQTexts texts;
    ASSERT_TRUE(LoadTextIcons(&texts));
    const TTextIconEntry* pRed = texts.FindEntry(CQSID("red", false));
    const TTextIconEntry* pSplit = texts.FindEntry(CQSID("split", false));
    ASSERT_NE(pRed, nullptr);
    ASSERT_NE(pSplit, nullptr);

    NiSourceTexture* pkTexture =
        NiSourceTexture::CreateFromFile(m_Dir.Folder("data/textures/ui/text_icons.tga").c_str(), TexturePrefs(), false);
    ASSERT_NE(pkTexture, nullptr);
    pkTexture->CreateRendererData();
    m_pTexture = std::make_unique<CNiTexture>(pkTexture);
    ASSERT_EQ(m_pTexture->GetWidth(), 32u);

    CQNiDraw kDraw;
    kDraw.SetOwner(&m_kUI);
    m_spRenderer->SetBackgroundColorRaw(0xFF000000u);
    m_spRenderer->BeginFrame();
    m_spRenderer->ClearBuffer(nullptr, NiDX9Renderer::CLEAR_ALL);
    ASSERT_TRUE(kDraw.Begin());
    int32_t aiHandles[2] = {};
    DrawTextIcon(kDraw, aiHandles[0], m_pTexture.get(), *pRed, 100.0f, 60.0f);
    DrawTextIcon(kDraw, aiHandles[1], m_pTexture.get(), *pSplit, 200.0f, 60.0f);
    kDraw.End();
    m_spRenderer->EndFrame();
    RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
    ASSERT_NE(spShot, nullptr);

    // Each icon covers 16 x 16 pixels from its corner, unscaled.
    ExpectScreenColour(spShot, 108, 68, 0xFF0000, "inside the red icon");
    // The icon covers x 100 to 115 and y 60 to 75; sampling one pixel inside the edge leaves room
    // for rounding.
    ExpectScreenColour(spShot, 101, 61, 0xFF0000, "its top-left corner");
    ExpectScreenColour(spShot, 114, 74, 0xFF0000, "its bottom-right corner");
    ExpectScreenColour(spShot, 97, 68, 0x000000, "left of it");
    ExpectScreenColour(spShot, 118, 68, 0x000000, "right of it");
    ExpectScreenColour(spShot, 108, 78, 0x000000, "below it");
    // Screen row 63 is texture row 3, green; row 72 is texture row 12, blue. A flipped texture or
    // a rectangle starting at x 0 would fail here.
    ExpectScreenColour(spShot, 208, 63, 0x00FF00, "the split icon's upper half");
    ExpectScreenColour(spShot, 208, 72, 0x0000FF, "its lower half");
    ExpectScreenColour(spShot, 190, 68, 0x000000, "between the icons");
    m_spRenderer->DisplayFrame();
}
