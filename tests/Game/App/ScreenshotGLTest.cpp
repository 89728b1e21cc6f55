// Screenshots on the real device layer (llvmpipe on the offscreen video
// driver): a known image saved by the "screenshot" command and read back by
// ImageMagick equals the device's own read-back of the frame, with and
// without the off-screen target; a 2 x 2 large shot of a shaded quad, box
// filtered down, and a 4x multisampled shot match the plain shot of the
// same frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Render/CPostProcessEffect.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Console/CGameConsole.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "library/shell/CQWinApp.h"
#include "library/shell/draw/NiCursor.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuResource.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/Game/App/FakeMapScene.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
// 30 pixels of 3 bytes leave two bytes of row padding in the file.
const uint32_t SHOT_WIDTH = 30, SHOT_HEIGHT = 20;

// The known image: B = 8x + 5, G = 12y, R = 3xy (mod 256).
uint8_t Known(uint32_t x, uint32_t y, uint32_t c)
{
    return c == 0 ? uint8_t(8 * x + 5) : c == 1 ? uint8_t(12 * y) : uint8_t((3 * x * y) & 255);
}

// Rows of B, G, R from ImageMagick's own reading of the file, top row first.
bool ReadWithImageMagick(const std::string& strPath, uint32_t uWidth, uint32_t uHeight, std::vector<uint8_t>& kBGR)
{
    const std::string strCommand = "convert '" + strPath + "' -depth 8 bgr:-";
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe)
        return false;
    kBGR.assign(size_t(uWidth) * uHeight * 3 + 1, 0);
    const size_t uRead = fread(kBGR.data(), 1, kBGR.size(), pPipe);
    const int iStatus = pclose(pPipe);
    kBGR.resize(size_t(uWidth) * uHeight * 3);
    return iStatus == 0 && uRead == kBGR.size();
}

template <typename T>
T* ShotArray(const std::vector<T>& kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    for (size_t i = 0; i < kValues.size(); i++)
        p[i] = kValues[i];
    return p;
}

// A quad filling the view, 1000 in front of the camera, its corners in four
// emissive colours.
NiNode* MakeShadedQuad(NiCamera* pkCamera)
{
    const Point3 kCentre = pkCamera->GetWorldTranslate() + pkCamera->GetWorldDirection() * 1000.0f;
    const Point3 kRight = pkCamera->GetWorldRightVector() * 1500.0f;
    const Point3 kUp = pkCamera->GetWorldUpVector() * 1500.0f;
    const std::vector<Point3> kVertices = {kCentre - kRight - kUp, kCentre + kRight - kUp, kCentre - kRight + kUp,
                                           kCentre + kRight + kUp};
    const std::vector<ColorA> kColors = {ColorA(0.9f, 0.1f, 0.2f, 1.0f), ColorA(0.1f, 0.8f, 0.3f, 1.0f),
                                         ColorA(0.2f, 0.3f, 0.9f, 1.0f), ColorA(0.8f, 0.9f, 0.1f, 1.0f)};
    NiTriShape* pkShape = new NiTriShape(4, ShotArray(kVertices), nullptr, ShotArray(kColors), nullptr, 0, 0, 4,
                                         ShotArray(std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}));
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

class ShotGLApp : public CGameApp
{
public:
    using CGameApp::CGameApp;

    // With bKnown the scene is the known image, written into the frame's
    // current target; otherwise the map's layers.
    void RenderScene(NiCamera* pkCamera, bool bClearAll, bool bDepthOnly) override
    {
        if (!m_bKnown) {
            CGameApp::RenderScene(pkCamera, bClearAll, bDepthOnly);
            return;
        }
        GpuDevice* pkDevice = GetRenderer()->GetD3DDevice();
        GpuSurface* pkTarget = nullptr;
        ASSERT_EQ(GpuErr::OK, pkDevice->GetRenderTarget(0, &pkTarget));
        GpuSurfaceDesc kDesc;
        ASSERT_EQ(GpuErr::OK, pkTarget->GetDesc(&kDesc));
        GpuSurface* pkSystem = nullptr;
        ASSERT_EQ(GpuErr::OK, pkDevice->CreateOffscreenPlainSurface(SHOT_WIDTH, SHOT_HEIGHT, kDesc.Format, GpuPool::SYSTEMMEM,
                                                                    &pkSystem));
        GpuLockedRect kLocked;
        ASSERT_EQ(GpuErr::OK, pkSystem->LockRect(&kLocked, nullptr, 0));
        for (uint32_t y = 0; y < SHOT_HEIGHT; y++)
            for (uint32_t x = 0; x < SHOT_WIDTH; x++) {
                uint8_t* puc = static_cast<uint8_t*>(kLocked.pBits) + size_t(y) * kLocked.Pitch + x * 4;
                for (uint32_t c = 0; c < 3; c++)
                    puc[c] = Known(x, y, c);
                puc[3] = 255;
            }
        pkSystem->UnlockRect();
        EXPECT_EQ(GpuErr::OK, pkDevice->UpdateSurface(pkSystem, nullptr, pkTarget, nullptr));
        pkTarget->Release();
        pkSystem->Release();
    }
    // The device's read-back of the frame as the shot sees it.
    void DrawUserInterface() override
    {
        if (GetScreenshotRequests())
            m_spFrame = GetRenderer()->TakeScreenShot(nullptr);
    }

    bool m_bKnown = true;
    RefPtr<NiPixelData> m_spFrame;
};
}  // namespace

class ScreenshotGLTest : public ::testing::Test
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

    void StartApp(const char* pszSize)
    {
        m_Dir.Write("Cfg/Settings.ini", std::string("start_fullscreen = 0\nrect_windowed = 0, 0, ") + pszSize +
                                            "\npostprocess = 1\n");
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pApp = std::make_unique<ShotGLApp>(strLine.c_str());
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        ASSERT_TRUE(m_pApp->Init());
        KeepGLDriverLoaded();
        // The known frame is not bloomed.
        m_pApp->SetBloomMode(0, 1.0f);
        m_pApp->GetCursor()->Show(false);
    }
    // Frames until the requests are taken.
    void TakeShots()
    {
        for (int i = 0; i < 200 && (m_pApp->GetScreenshotRequests() || m_pApp->IsLargeShotRequested()); ++i) {
            m_pApp->Step();
            m_pApp->Sleep(2);
        }
        ASSERT_EQ(m_pApp->GetScreenshotRequests(), 0u);
        ASSERT_FALSE(m_pApp->IsLargeShotRequested());
    }
    std::string ShotPath(const char* pszName) { return m_Dir.Root() + "/shots/" + pszName; }

    TestTempDir m_Dir {"screenshot_gl"};
    std::unique_ptr<ShotGLApp> m_pApp;
};

TEST_F(ScreenshotGLTest, AKnownFrameSavedAndReadByImageMagickEqualsTheDevicesReadBack)
{
    StartApp("30x20");
    ASSERT_EQ(m_pApp->GetRenderer()->GetTargetWidth(), SHOT_WIDTH);
    ASSERT_EQ(m_pApp->GetRenderer()->GetTargetHeight(), SHOT_HEIGHT);
    m_Dir.Write("shots/s0000041.bmp", "not an image");
    m_Dir.Write("shots/S0000007.z.bmp", "not an image");

    // First drawn directly, then through the off-screen target and an
    // inverting test effect.
    const char* const apszShots[] = {"s0000042.bmp", "s0000043.bmp"};
    for (int iPass = 0; iPass < 2; ++iPass) {
        SCOPED_TRACE(iPass ? "off-screen target" : "back buffer");
        if (iPass == 1) {
            NiD3DXEffectShaderLib* pkLibrary = NiD3DXEffectShaderLib::GetEffectShaderLibrary();
            ASSERT_NE(pkLibrary, nullptr);
            std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/posteffects/TestPostInvert.fx",
                                       m_Dir.Root() + "/TestPostInvert.fx",
                                       std::filesystem::copy_options::overwrite_existing);
            ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile("LOCAL/TestPostInvert.fx", pkLibrary));
            m_pApp->AddPostEffects(new CPostProcessEffect("TestPostInvert", "Test", nullptr));
            ASSERT_TRUE(m_pApp->IsOffscreenEnabled());
        }
        g_pGameConsole->ExecuteAndReport("screenshot");
        TakeShots();
        ASSERT_NE(m_pApp->m_spFrame, nullptr);
        NiPixelData* pkFrame = m_pApp->m_spFrame;
        ASSERT_EQ(pkFrame->GetWidth(), SHOT_WIDTH);
        std::vector<uint8_t> kRead;
        ASSERT_TRUE(ReadWithImageMagick(ShotPath(apszShots[iPass]), SHOT_WIDTH, SHOT_HEIGHT, kRead));
        for (uint32_t y = 0; y < SHOT_HEIGHT; y++)
            for (uint32_t x = 0; x < SHOT_WIDTH; x++)
                for (uint32_t c = 0; c < 3; c++) {
                    const uint8_t ucDevice = pkFrame->GetPixels()[(size_t(y) * SHOT_WIDTH + x) * 4 + c];
                    const uint8_t ucFile = kRead[(size_t(y) * SHOT_WIDTH + x) * 3 + c];
                    ASSERT_EQ(ucFile, ucDevice) << x << "," << y << " channel " << c;
                    // The frame holds the known image (inverted by the effect).
                    const int iKnown = iPass ? 255 - Known(x, y, c) : Known(x, y, c);
                    ASSERT_LE(std::abs(int(ucFile) - iKnown), 1) << x << "," << y << " channel " << c;
                }
        m_pApp->m_spFrame = nullptr;
    }
    EXPECT_FALSE(std::filesystem::exists(ShotPath("s0000042.z.bmp")));

    // A depth shot takes the colour shot's number.
    m_pApp->RequestScreenshot(CBaseApp::SHOT_DEPTH);
    TakeShots();
    EXPECT_TRUE(std::filesystem::exists(ShotPath("s0000044.bmp")));
    std::vector<uint8_t> kDepth;
    EXPECT_TRUE(ReadWithImageMagick(ShotPath("s0000044.z.bmp"), SHOT_WIDTH, SHOT_HEIGHT, kDepth));
}

TEST_F(ScreenshotGLTest, ABoxFilteredLargeShotMatchesThePlainShot)
{
    StartApp("32x24");
    m_pApp->m_bKnown = false;
    SceneMap kMap;
    m_pApp->GetCamera()->Update(0.0f);
    kMap.m_Scene.m_spObjects = MakeShadedQuad(m_pApp->GetCamera());
    m_pApp->SetMap(&kMap);
    // The interface hidden, so that the plain shot is the scene alone.
    m_pApp->SetRenderHideMask(0x40);
    for (int i = 0; i < 3; ++i) {
        m_pApp->Step();
        m_pApp->Sleep(2);
    }
    m_pApp->RequestScreenshot(CBaseApp::SHOT_COLOR);
    TakeShots();
    ASSERT_TRUE(m_pApp->RequestLargeScreenshot(2, false));
    TakeShots();

    const uint32_t uWidth = 32, uHeight = 24;
    std::vector<uint8_t> kPlain, kLarge;
    ASSERT_TRUE(ReadWithImageMagick(ShotPath("s0000001.bmp"), uWidth, uHeight, kPlain));
    ASSERT_TRUE(ReadWithImageMagick(ShotPath("s0000002.bmp"), uWidth * 2, uHeight * 2, kLarge));
    int iWorst = 0;
    for (uint32_t y = 0; y < uHeight; y++)
        for (uint32_t x = 0; x < uWidth; x++)
            for (uint32_t c = 0; c < 3; c++) {
                int iSum = 0;
                for (uint32_t dy = 0; dy < 2; dy++)
                    for (uint32_t dx = 0; dx < 2; dx++)
                        iSum += kLarge[((size_t(y) * 2 + dy) * uWidth * 2 + x * 2 + dx) * 3 + c];
                const int iDiff = std::abs((iSum + 2) / 4 - int(kPlain[(size_t(y) * uWidth + x) * 3 + c]));
                iWorst = std::max(iWorst, iDiff);
            }
    // The quad's shading changes by under 8 a pixel; the large shot samples
    // each pixel a quarter of a pixel off its centre.
    EXPECT_LE(iWorst, 6);
    // The quad fills the view: no background in the plain shot's middle.
    EXPECT_NE(kPlain[(size_t(12) * uWidth + 16) * 3 + 2], 0);

    // Rendered 4x multisampled and resolved: inside the quad each pixel's
    // samples agree, so the shot equals the plain one.
    g_pGameConsole->ExecuteAndReport("aascreenshot");
    TakeShots();
    std::vector<uint8_t> kAntialiased;
    ASSERT_TRUE(ReadWithImageMagick(ShotPath("s0000003.bmp"), uWidth, uHeight, kAntialiased));
    for (size_t i = 0; i < kPlain.size(); ++i)
        ASSERT_LE(std::abs(int(kAntialiased[i]) - int(kPlain[i])), 2) << i;
}
