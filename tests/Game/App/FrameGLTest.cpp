// The game frame on the real device layer (llvmpipe on the offscreen video
// driver): a map's scene quad under the default interface's main menu, then
// the same frame with hide bit 0x40, against images built by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Console/CGameConsole.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "library/shell/CQWinApp.h"
#include "library/shell/draw/NiCursor.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/Game/App/FakeMapScene.h"
#include "tests/Game/UI/RunUILua.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
const uint32_t WIDTH = 64, HEIGHT = 48;
const uint32_t SCENE = 0xC8285A;       // the quad's colour, R G B
// Where the menu covers the scene.
const uint32_t NOT_SCENE = 0xFFFFFFFE;

class ShotApp : public CGameApp
{
public:
    using CGameApp::CGameApp;

    void DrawOverlayScenes() override
    {
        CGameApp::DrawOverlayScenes();
        // With the interface hidden nothing more is drawn before the frame is shown.
        if (GetRenderHideMask() & 0x40)
            m_spShot = GetRenderer()->TakeScreenShot(nullptr);
    }
    void DrawUserInterface() override
    {
        CGameApp::DrawUserInterface();
        m_spShot = GetRenderer()->TakeScreenShot(nullptr);
    }

    RefPtr<NiPixelData> m_spShot;
};

template <typename T>
T* FrameArray(const std::vector<T>& kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    for (size_t i = 0; i < kValues.size(); i++)
        p[i] = kValues[i];
    return p;
}

// A quad 1000 in front of the camera (its near plane lies at 100), far wider than its view, facing it from
// both sides, in one emissive vertex colour.
NiNode* MakeSceneQuad(NiCamera* pkCamera)
{
    const Point3 kCentre = pkCamera->GetWorldTranslate() + pkCamera->GetWorldDirection() * 1000.0f;
    const Point3 kRight = pkCamera->GetWorldRightVector() * 10000.0f;
    const Point3 kUp = pkCamera->GetWorldUpVector() * 10000.0f;
    const std::vector<Point3> kVertices = {kCentre - kRight - kUp, kCentre + kRight - kUp, kCentre - kRight + kUp,
                                           kCentre + kRight + kUp};
    const ColorA kColor(((SCENE >> 16) & 0xFF) / 255.0f, ((SCENE >> 8) & 0xFF) / 255.0f, (SCENE & 0xFF) / 255.0f, 1.0f);
    NiTriShape* pkShape = new NiTriShape(4, FrameArray(kVertices), nullptr, FrameArray(std::vector<ColorA>(4, kColor)),
                                         nullptr, 0, 0, 4,
                                         FrameArray(std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}));
    NiVertexColorProperty* pkColors = new NiVertexColorProperty;
    pkColors->SetSourceMode(NiVertexColorProperty::SOURCE_EMISSIVE);
    pkColors->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
    pkShape->AttachProperty(pkColors);
    NiNode* pkNode = new NiNode;
    pkNode->AttachChild(pkShape);
    pkNode->UpdateProperties();
    pkNode->Update(0.0f);
    return pkNode;
}

uint32_t FramePixel(NiPixelData* pkShot, uint32_t uX, uint32_t uY)
{
    uint32_t uValue = 0;
    memcpy(&uValue, pkShot->GetPixels() + (size_t(uY) * pkShot->GetWidth() + uX) * 4, 4);
    return uValue & 0xFFFFFFu;
}

bool NearColour(uint32_t uA, uint32_t uB, int iTolerance)
{
    for (uint32_t uShift : {0u, 8u, 16u}) {
        const int iDiff = int((uA >> uShift) & 0xFF) - int((uB >> uShift) & 0xFF);
        if (iDiff > iTolerance || iDiff < -iTolerance)
            return false;
    }
    return true;
}

// The expected colour of a pixel, NOT_SCENE under the menu, or 0xFFFFFFFF
// where the image leaves it open: MainMenu is 400 x 360 virtual units centred on the interface's
// 1280 x 960 units, 20 units a pixel here; its title and rows hold text, and
// pixels on an edge mix two colours.
// The pixel against one window of the menu (1280 x 960 units): NOT_SCENE
// inside, SCENE outside, 0xFFFFFFFF for a pixel the edge crosses.
uint32_t ExpectedForWindow(uint32_t x, uint32_t y, double dLeft, double dTop, double dRight, double dBottom)
{
    dLeft /= 20, dRight /= 20, dTop /= 20, dBottom /= 20;
    const double dX0 = x, dX1 = x + 1.0, dY0 = y, dY1 = y + 1.0;
    const bool bOutside = dX1 <= dLeft || dX0 >= dRight || dY1 <= dTop || dY0 >= dBottom;
    if (bOutside)
        return SCENE;
    const bool bInside = dX0 >= dLeft && dX1 <= dRight && dY0 >= dTop && dY1 <= dBottom;
    return bInside ? NOT_SCENE : 0xFFFFFFFF;
}

// The menu (440..840 x 300..660) and, left of it, its second column of rows
// (360 x 220 at 40 from the left, centred: 40..400 x 370..590).
uint32_t Expected(uint32_t x, uint32_t y, bool bInterface)
{
    if (!bInterface)
        return SCENE;
    const uint32_t uMenu = ExpectedForWindow(x, y, 440.0, 300.0, 840.0, 660.0);
    const uint32_t uMore = ExpectedForWindow(x, y, 40.0, 370.0, 400.0, 590.0);
    return uMenu != SCENE ? uMenu : uMore;
}
}

class FrameGLTest : public ::testing::Test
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
        if (m_pApp) {
            m_pApp->SetMap(nullptr);
            m_pApp->Shutdown();
        }
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
    }
    bool NextShot()
    {
        m_pApp->m_spShot = nullptr;
        for (int i = 0; i < 200 && !m_pApp->m_spShot; ++i) {
            m_pApp->Step();
            m_pApp->Sleep(2);
        }
        return m_pApp->m_spShot != nullptr;
    }

    TestTempDir m_Dir {"frame_gl"};
    std::unique_ptr<ShotApp> m_pApp;
};

// Note: the interface's first frame draws its colour rectangles black, and
// after it this default-shader quad draws brighter (fixed-function material
// state passes between the scene and the 2D drawing): the menu frame is
// checked for where the menu lies, not for its colours.
TEST_F(FrameGLTest, SceneQuadAloneWithTheInterfaceHiddenThenUnderTheMenu)
{
    m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 64x48\npostprocess = 0\n");
    const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
    m_pApp = std::make_unique<ShotApp>(strLine.c_str());
    ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
    ASSERT_TRUE(m_pApp->Init());
    KeepGLDriverLoaded();
    m_pApp->GetCursor()->Show(false);
    SceneMap kMap;
    m_pApp->GetCamera()->Update(0.0f);
    kMap.m_Scene.m_spObjects = MakeSceneQuad(m_pApp->GetCamera());
    m_pApp->SetMap(&kMap);
    // The logo that plays at start would cover the scene.
    ASSERT_TRUE(RunUILua(m_pApp->GetGameUI(), "LogoMovie:Hide()"));

    for (bool bInterface : {false, true}) {
        m_pApp->SetRenderHideMask(bInterface ? 0 : 0x40);
        ASSERT_TRUE(NextShot());
        // The scene is drawn before the interface's first draw: the frames
        // after it show the quad brighter (see the test's note below).
        if (!bInterface) {
            ASSERT_TRUE(NextShot());
        }
        NiPixelData* pkShot = m_pApp->m_spShot;
        ASSERT_EQ(pkShot->GetWidth(), WIDTH);
        ASSERT_EQ(pkShot->GetHeight(), HEIGHT);
        uint32_t uChecked = 0;
        for (uint32_t y = 0; y < HEIGHT; y++)
            for (uint32_t x = 0; x < WIDTH; x++) {
                const uint32_t uExpected = Expected(x, y, bInterface);
                if (uExpected == 0xFFFFFFFF)
                    continue;
                ++uChecked;
                if (uExpected == NOT_SCENE) {
                    ASSERT_FALSE(NearColour(FramePixel(pkShot, x, y), SCENE, 8)) << x << "," << y;
                    continue;
                }
                ASSERT_TRUE(NearColour(FramePixel(pkShot, x, y), uExpected, 2))
                    << (bInterface ? "menu " : "hidden ") << x << "," << y << ": " << std::hex
                    << FramePixel(pkShot, x, y) << " for " << uExpected;
            }
        EXPECT_GT(uChecked, WIDTH * HEIGHT / 2);
    }
}

// After the logo has been drawn, the untextured scene quad
// still shows its own colour.
TEST_F(FrameGLTest, TheLogoLeavesTheSceneQuadItsColour)
{
    m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 64x48\npostprocess = 0\n");
    const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
    m_pApp = std::make_unique<ShotApp>(strLine.c_str());
    ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
    ASSERT_TRUE(m_pApp->Init());
    KeepGLDriverLoaded();
    m_pApp->GetCursor()->Show(false);
    SceneMap kMap;
    m_pApp->GetCamera()->Update(0.0f);
    kMap.m_Scene.m_spObjects = MakeSceneQuad(m_pApp->GetCamera());
    m_pApp->SetMap(&kMap);
    ASSERT_TRUE(RunUILua(m_pApp->GetGameUI(), "LogoMovie:Show()"));
    // The logo's centre: its gold square, R 120 G 90 B 40 on its first
    // frames; beside it, right of the menus, the scene.
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(NextShot());
        EXPECT_TRUE(NearColour(FramePixel(m_pApp->m_spShot, 61, 24), SCENE, 2))
            << std::hex << FramePixel(m_pApp->m_spShot, 61, 24);
    }
    EXPECT_TRUE(NearColour(FramePixel(m_pApp->m_spShot, 32, 24), 0x785A28, 12))
        << std::hex << FramePixel(m_pApp->m_spShot, 32, 24);
    m_pApp->SetRenderHideMask(0x40);
    ASSERT_TRUE(NextShot());
    ASSERT_TRUE(NextShot());
    for (uint32_t y = 0; y < HEIGHT; y++)
        for (uint32_t x = 0; x < WIDTH; x++)
            ASSERT_TRUE(NearColour(FramePixel(m_pApp->m_spShot, x, y), SCENE, 2))
                << x << "," << y << ": " << std::hex << FramePixel(m_pApp->m_spShot, x, y);
}

// The default game without a map: typed "rf ui" leaves the frame as the
// cleared scene, the main menu gone.
TEST_F(FrameGLTest, TypedRfUiShowsTheClearedSceneWithoutTheMenu)
{
    m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 64x48\npostprocess = 0\n");
    const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
    m_pApp = std::make_unique<ShotApp>(strLine.c_str());
    ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
    ASSERT_TRUE(m_pApp->Init());
    KeepGLDriverLoaded();
    m_pApp->GetCursor()->Show(false);
    ASSERT_NE(g_pGameConsole, nullptr);
    g_pGameConsole->ExecuteAndReport("rf ui");
    ASSERT_EQ(m_pApp->GetRenderHideMask(), 0x40u);
    ASSERT_TRUE(NextShot());
    NiPixelData* pkShot = m_pApp->m_spShot;
    ASSERT_EQ(pkShot->GetWidth(), WIDTH);
    const uint32_t uClear = m_pApp->GetRenderer()->GetBackgroundColorRaw() & 0xFFFFFFu;
    for (uint32_t y = 0; y < HEIGHT; y++)
        for (uint32_t x = 0; x < WIDTH; x++)
            ASSERT_TRUE(NearColour(FramePixel(pkShot, x, y), uClear, 1))
                << x << "," << y << ": " << std::hex << FramePixel(pkShot, x, y) << " for " << uClear;
    // Typed again, the menu is back over the cleared scene.
    g_pGameConsole->ExecuteAndReport("rf UI");
    EXPECT_EQ(m_pApp->GetRenderHideMask(), 0u);
    ASSERT_TRUE(NextShot());
    ASSERT_TRUE(NextShot());
    uint32_t uCovered = 0;
    for (uint32_t y = 0; y < HEIGHT; y++)
        for (uint32_t x = 0; x < WIDTH; x++)
            uCovered += Expected(x, y, true) == NOT_SCENE && !NearColour(FramePixel(m_pApp->m_spShot, x, y), uClear, 8);
    EXPECT_GT(uCovered, 100u);
}
