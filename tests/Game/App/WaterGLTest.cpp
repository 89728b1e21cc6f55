// A water basin on the real device layer (llvmpipe on the offscreen video
// driver): a flat 16 x 16 map of tools/map_writer.py whose lake covers the
// vertices 4..12 on both axes 200 above the ground, drawn with the shipped
// data/shaders/Water.fx ("WaterNoRef"). The lake is painted only (no rim),
// so no foam shows. Its tint depth is 400, so at depth 200 its opacity is
// lerp(0.5, 1, 200 / 400) = 0.75: the depth must reach the shader in world
// units (a stream packed to unit range would give 0.50125). Seen from
// above over black, the lake's pixels are 0.75 of its surface colour and
// the ground around it is not drawn. The reflection pass draws the terrain into its target only while
// the map's reflections are on. A second lake reflects ("Water"): seen
// from the camera of the pass, a ridge 2,000 high along the far edge
// (vertex rows 14..16), the only ground above the water, mirrors onto the
// whole lake (a ray from the camera through the lake's nearest edge, 800,
// meets the mirrored ridge); with the reflections off the target is only
// cleared, and the lake mixes in that colour at half weight.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/MapScene/CWaterBasinDraw.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiAlphaAccumulator.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQSID.h"
#include "library/scenegraph/SceneTraversal.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/Game/App/GameAppFixture.h"
#include "tests/TestPython.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
constexpr int kWaterShotSize = 64;
const float kLakeSurface[3] = {0.2f, 0.4f, 0.6f};

class WaterTestApp : public CGameApp
{
public:
    using CGameApp::CGameApp;
    void SetMapPath(const char* pszPath)
    {
        m_strStartMap = pszPath;
        GetFileHost()->SetMapPath(pszPath);
    }
    void DrawUserInterface() override
    {
        if (m_fnDraw)
            m_fnDraw();
        else
            CGameApp::DrawUserInterface();
    }
    std::function<void()> m_fnDraw;
};

int RenderWaterGeometry(NiAVObject* pObject, const char*, void* pvRenderer)
{
    if (NiGeometry* pGeometry = DynamicCast<NiGeometry>(pObject))
        pGeometry->Render(static_cast<NiRenderer*>(pvRenderer));
    return 1;
}

// The reflection view's sorter, counting what the pass offers it.
int s_iOffered = 0;
class CountingSorter : public NiAlphaAccumulator
{
public:
    bool RegisterObject(NiGeometry* pkGeometry) override
    {
        s_iOffered++;
        return NiAlphaAccumulator::RegisterObject(pkGeometry);
    }
};
NiAccumulator* CountingSorterFactory()
{
    return new CountingSorter;
}
} // namespace

class WaterGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
        CWaterBasin::ReleaseReflectionTexture();
        m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 64x64\npostprocess = 0\n");
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pApp = std::make_unique<WaterTestApp>(strLine.c_str());
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        ASSERT_TRUE(m_pApp->Init());
        CloseStartGlobe(*m_pApp);
        KeepGLDriverLoaded();
        if (IMapHost* pHost = IMapHost::GetCurrent())
            pHost->EnableShadows(false);
    }
    void TearDown() override
    {
        ReflectionSorterFactory() = m_pfnOldFactory;
        if (IMapHost* pHost = IMapHost::GetCurrent())
            if (pHost->GetCurrentMap() == m_pMap)
                pHost->SetCurrentMap(nullptr);
        if (m_pMap)
            m_pMap->Release();
        m_pMap = nullptr;
        CWaterBasin::ReleaseReflectionTexture();
        if (m_pApp)
            m_pApp->Shutdown();
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
    }

    bool WriteMap(const char* pszShader = "WaterNoRef", const char* pszHeights = "0.0")
    {
        const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../../tools";
        const std::string strPath = m_Dir.Root() + "/maps/lake.map";
        std::filesystem::create_directories(m_Dir.Root() + "/maps");
        const std::string strScript =
            "import sys; sys.path.insert(0, '" + strRoot + "'); import map_writer as w\n"
            "m = w.MapSpec(16, 16, 16)\n"
            "m.terrain_set = 'Desert'\n"
            "lake = lambda k: 4 <= k % 17 <= 12 and 4 <= k // 17 <= 12\n"
            "m.set_heights(lambda i, j: " + std::string(pszHeights) + ")\n"
            "m.terrains = [1] * m.vertex_count()\n"
            "m.lighting = [255] * m.vertex_count()\n"
            "m.water = [1 if lake(k) else 0 for k in range(m.vertex_count())]\n"
            "m.flags = [0xC if lake(k) else 0 for k in range(m.vertex_count())]\n"
            "m.basins = [w.Basin(), w.Basin(level=200.0, area=81, bounds=(4, 4, 13, 13), values={\n"
            "    'shader_name': ('str', '" + std::string(pszShader) + "'), 'color_surface': ('color', '0.2,0.4,0.6'),\n"
            "    'tint_depth': ('FLOAT', '400')})]\n"
            "w.write_map(m, '" + strPath + "')\n";
        const std::string strScriptPath = m_Dir.Root() + "/write_lake.py";
        std::ofstream(strScriptPath) << strScript;
        return std::system((TestPython() + " " + strScriptPath).c_str()) == 0;
    }

    CMap* LoadMap()
    {
        m_pApp->SetMapPath("LOCAL/maps/lake.map");
        CQIni* pIni = CQIni::CreateFromFile("LOCAL/maps/lake.map", false);
        CQVarObjectPtr spIni(pIni);
        CMap* pMap = pIni ? CMap::DynamicCast(pIni->GetObject(CQSID("map", true))) : nullptr;
        if (pMap)
            pMap->AddRef();
        return pMap;
    }

    // Runs the function in the frame's interface turn.
    void InFrame(const std::function<void()>& fn)
    {
        bool bDone = false;
        m_pApp->m_fnDraw = [&]() {
            if (!bDone)
                fn();
            bDone = true;
        };
        for (int i = 0; i < 200 && !bDone; ++i)
        {
            m_pApp->Step();
            m_pApp->Sleep(2);
        }
        m_pApp->m_fnDraw = nullptr;
    }

    // The water root of the map's patch, drawn from above over the whole map
    // (or from the camera given).
    std::vector<uint8_t> DrawFromAbove(NiNode* pRoot, NiCamera* pCamera = nullptr)
    {
        NiDX9Renderer* pRenderer = m_pApp->GetRenderer();
        ViewFrustum kFrustum;
        kFrustum.m_fLeft = -1600.0f;
        kFrustum.m_fRight = 1600.0f;
        kFrustum.m_fTop = 1600.0f;
        kFrustum.m_fBottom = -1600.0f;
        kFrustum.m_fNear = 10.0f;
        kFrustum.m_fFar = 20000.0f;
        kFrustum.m_bOrtho = true;
        RefPtr<NiPixelData> spShot;
        InFrame([&]() {
            pRenderer->BeginFrame();
            pRenderer->SetBackgroundColorRaw(0xFF000000);
            pRenderer->ClearBuffer(nullptr, NiDX9Renderer::CLEAR_ALL);
            if (pCamera)
                pRenderer->SetCameraData(pCamera->GetWorldTranslate(), pCamera->GetWorldDirection(),
                                         pCamera->GetWorldUpVector(), pCamera->GetWorldRightVector(),
                                         pCamera->GetViewFrustum(), NiViewport());
            else
                pRenderer->SetCameraData(Point3(1600.0f, 1600.0f, 5000.0f), Point3(0.0f, 0.0f, -1.0f),
                                         Point3(0.0f, 1.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), kFrustum, NiViewport());
            TraverseScene(pRoot, &RenderWaterGeometry, nullptr, pRenderer);
            pRenderer->EndFrame();
            spShot = pRenderer->TakeScreenShot(nullptr);
        });
        if (!spShot)
            return {};
        return std::vector<uint8_t>(spShot->GetPixels(), spShot->GetPixels() + spShot->GetSizeInBytes(0));
    }

    TestTempDir m_Dir{"water_gl"};
    std::unique_ptr<WaterTestApp> m_pApp;
    CMap* m_pMap = nullptr;
    TReflectionSorterFactory m_pfnOldFactory = ReflectionSorterFactory();
};

TEST_F(WaterGLTest, LakeDrawsAtItsDepthsOpacityAndTheReflectionPassFollowsTheSwitch)
{
    ASSERT_TRUE(WriteMap());
    m_pMap = LoadMap();
    ASSERT_NE(m_pMap, nullptr);
    ASSERT_EQ(m_pMap->GetWaterBasins().size(), 2u);
    IMapHost* pHost = IMapHost::GetCurrent();
    ASSERT_NE(pHost, nullptr);
    pHost->SetCurrentMap(m_pMap);
    ASSERT_EQ(pHost->GetCurrentMap(), m_pMap);
    CWaterBasin* pBasin = m_pMap->GetWaterBasins()[1];
    pBasin->InitReflection();
    ASSERT_NE(CWaterBasin::GetReflectionTexture(), nullptr);
    m_pMap->RebuildTerrainScene(true);
    NiNode* pWater = m_pMap->GetPatchAt(0, 0)->GetRoot(CTerrainPatch::ROOT_WATER);
    ASSERT_EQ(pWater->GetChildCount(), 1u);
    m_pMap->GetSceneRoot(BaseMap::ROOT_MAP)->UpdateProperties();

    // The reflection pass: with the switch on the terrain reaches the
    // view's sorter; with it off the texture is only cleared.
    ReflectionSorterFactory() = &CountingSorterFactory;
    RefPtr<NiCamera> spCamera = new NiCamera;
    spCamera->SetTranslate(Point3(1600.0f, -3000.0f, 3000.0f));
    spCamera->Update(0.0f);
    spCamera->LookAt(Point3(1600.0f, 1600.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    ViewFrustum kView;
    kView.m_fLeft = -0.5f;
    kView.m_fRight = 0.5f;
    kView.m_fTop = 0.5f;
    kView.m_fBottom = -0.5f;
    kView.m_fNear = 10.0f;
    kView.m_fFar = 20000.0f;
    SetCameraFrustum(kView, spCamera);
    spCamera->Update(0.0f);
    NiDX9Renderer* pRenderer = m_pApp->GetRenderer();
    pRenderer->SetBackgroundColorRaw(0x00000000);
    bool bRendered = false;
    s_iOffered = 0;
    m_pMap->SetReflections(true);
    InFrame([&]() { bRendered = RenderWaterReflection(pBasin, spCamera, 1.0f); });
    EXPECT_TRUE(bRendered);
    EXPECT_GT(s_iOffered, 0);
    s_iOffered = 0;
    m_pMap->SetReflections(false);
    pRenderer->SetBackgroundColorRaw(0x00000000);
    InFrame([&]() { bRendered = RenderWaterReflection(pBasin, spCamera, 2.0f); });
    EXPECT_TRUE(bRendered);
    EXPECT_EQ(s_iOffered, 0);

    // From above: one pixel is 50 units; the lake spans x, y 800 .. 2400,
    // pixel columns 16 .. 48 (rows likewise, flipped).
    const std::vector<uint8_t> shot = DrawFromAbove(pWater);
    ASSERT_EQ(shot.size(), size_t(kWaterShotSize) * kWaterShotSize * 4);
    auto Pixel = [&](int x, int y, int c) { return static_cast<int>(shot[(size_t(y) * kWaterShotSize + x) * 4 + c]); };
    // Bytes B, G, R, blended at the opacity over black.
    const float fAlpha = 0.75f;
    const int aiExpected[3] = {static_cast<int>(kLakeSurface[2] * fAlpha * 255.0f + 0.5f),
                               static_cast<int>(kLakeSurface[1] * fAlpha * 255.0f + 0.5f),
                               static_cast<int>(kLakeSurface[0] * fAlpha * 255.0f + 0.5f)};
    int nChecked = 0;
    for (int y = 18; y < 46; y++)
        for (int x = 18; x < 46; x++, nChecked++)
            for (int c = 0; c < 3; c++)
                ASSERT_NEAR(Pixel(x, y, c), aiExpected[c], 3) << x << "," << y << " channel " << c;
    EXPECT_EQ(nChecked, 28 * 28);
    // Outside the lake nothing was drawn.
    for (int c = 0; c < 3; c++)
    {
        EXPECT_EQ(Pixel(4, 4, c), 0);
        EXPECT_EQ(Pixel(60, 32, c), 0);
    }
}

TEST_F(WaterGLTest, AReflectingLakeShowsTheRidgeOnlyWithReflectionsOn)
{
    ASSERT_TRUE(WriteMap("Water", "2000.0 if j >= 14 else 0.0"));
    m_pMap = LoadMap();
    ASSERT_NE(m_pMap, nullptr);
    IMapHost* pHost = IMapHost::GetCurrent();
    ASSERT_NE(pHost, nullptr);
    pHost->SetCurrentMap(m_pMap);
    CWaterBasin* pBasin = m_pMap->GetWaterBasins()[1];
    pBasin->InitReflection();
    m_pMap->RebuildTerrainScene(true);
    NiNode* pWater = m_pMap->GetPatchAt(0, 0)->GetRoot(CTerrainPatch::ROOT_WATER);
    m_pMap->GetSceneRoot(BaseMap::ROOT_MAP)->UpdateProperties();

    RefPtr<NiCamera> spCamera = new NiCamera;
    spCamera->SetTranslate(Point3(1600.0f, -3000.0f, 3000.0f));
    spCamera->Update(0.0f);
    spCamera->LookAt(Point3(1600.0f, 1600.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    ViewFrustum kView;
    kView.m_fLeft = -0.5f, kView.m_fRight = 0.5f, kView.m_fTop = 0.5f, kView.m_fBottom = -0.5f;
    kView.m_fNear = 10.0f, kView.m_fFar = 20000.0f;
    SetCameraFrustum(kView, spCamera);
    spCamera->Update(0.0f);
    NiDX9Renderer* pRenderer = m_pApp->GetRenderer();
    // The look-at point lies under the lake's middle, near the middle of the
    // shot: the red clear mixed in at half weight, at the lake's 0.75
    // opacity; with the reflections on the ridge's image takes its place.
    const int aiRed[3] = {int(0.75f * 0.5f * kLakeSurface[2] * 255.0f + 0.5f),
                          int(0.75f * 0.5f * kLakeSurface[1] * 255.0f + 0.5f),
                          int(0.75f * (0.5f * kLakeSurface[0] + 0.5f) * 255.0f + 0.5f)};
    float fTime = 1.0f;
    for (bool bOn : {false, true})
    {
        SCOPED_TRACE(bOn ? "reflections on" : "reflections off");
        pRenderer->SetBackgroundColorRaw(0xFFFF0000);
        m_pMap->SetReflections(false);
        bool bRendered = false;
        InFrame([&]() { bRendered = RenderWaterReflection(pBasin, spCamera, fTime); });
        fTime += 1.0f;
        ASSERT_TRUE(bRendered);
        if (bOn)
        {
            m_pMap->SetReflections(true);
            InFrame([&]() { bRendered = RenderWaterReflection(pBasin, spCamera, fTime); });
            fTime += 1.0f;
            ASSERT_TRUE(bRendered);
        }
        const std::vector<uint8_t> shot = DrawFromAbove(pWater, spCamera);
        ASSERT_EQ(shot.size(), size_t(kWaterShotSize) * kWaterShotSize * 4);
        for (int y = 30; y < 34; y++)
            for (int x = 30; x < 34; x++)
            {
                const uint8_t* p = &shot[(size_t(y) * kWaterShotSize + x) * 4];
                if (!bOn)
                    for (int c = 0; c < 3; c++)
                        EXPECT_NEAR(p[c], aiRed[c], 3) << x << "," << y << " channel " << c;
                else
                    EXPECT_LT(p[2], aiRed[2] - 12) << x << "," << y;
            }
    }
}

// The ridge's image in the reflection is shaded as the terrain is in the main
// pass: base x (ambient + sun x max(0, n . l)) x lighting byte / 255. With
// the sun's colour 0 it is the base times the ambient light, so its image at
// ambient 0.2 is half its image at 0.4. Seen from above, the lake's pixel is
// 0.75 x (0.5 x surface + 0.5 x reflection): the reflection's part is the
// pixel less 0.375 x surface. The map's light set is applied first, as the
// game's frames do: without it the terrain's light constants are black and
// so is the ridge's image.
TEST_F(WaterGLTest, TheRidgesReflectionIsLitByTheAmbientLight)
{
    ASSERT_TRUE(WriteMap("Water", "2000.0 if j >= 14 else 0.0"));
    m_pMap = LoadMap();
    ASSERT_NE(m_pMap, nullptr);
    IMapHost* pHost = IMapHost::GetCurrent();
    ASSERT_NE(pHost, nullptr);
    pHost->SetCurrentMap(m_pMap);
    CWaterBasin* pBasin = m_pMap->GetWaterBasins()[1];
    pBasin->InitReflection();
    m_pMap->RebuildTerrainScene(true);
    NiNode* pWater = m_pMap->GetPatchAt(0, 0)->GetRoot(CTerrainPatch::ROOT_WATER);
    m_pMap->GetSceneRoot(BaseMap::ROOT_MAP)->UpdateProperties();
    m_pMap->SetReflections(true);
    m_pMap->ApplyEnvironmentChangers(nullptr);
    m_pMap->ApplyLightingPreset(true, 0);

    RefPtr<NiCamera> spCamera = new NiCamera;
    spCamera->SetTranslate(Point3(1600.0f, -3000.0f, 3000.0f));
    spCamera->Update(0.0f);
    spCamera->LookAt(Point3(1600.0f, 1600.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    ViewFrustum kView;
    kView.m_fLeft = -0.5f, kView.m_fRight = 0.5f, kView.m_fTop = 0.5f, kView.m_fBottom = -0.5f;
    kView.m_fNear = 10.0f, kView.m_fFar = 20000.0f;
    SetCameraFrustum(kView, spCamera);
    spCamera->Update(0.0f);
    m_pApp->GetRenderer()->SetBackgroundColorRaw(0xFF000000);

    static float s_afAmbient[3], s_afSun[3], s_afDirection[3];
    // The reflection's part of the lake's pixels around the shot's middle,
    // summed over the channels.
    auto Reflected = [&](float fAmbient, float fTime) {
        bool bRendered = false;
        InFrame([&]() {
            for (int c = 0; c < 3; c++) {
                s_afAmbient[c] = fAmbient;
                s_afSun[c] = 0.0f;
                s_afDirection[c] = c == 2 ? 1.0f : 0.0f;
            }
            for (auto [pszName, pfValue] : {std::pair{"cAmbientLight", s_afAmbient}, std::pair{"cSunColor", s_afSun},
                                            std::pair{"vSunDirection", s_afDirection}}) {
                const CQSID sid(pszName, true);
                if (!NiD3DShaderRegistry::SetGlobalConstant(12, pfValue, sid))
                    NiD3DShaderRegistry::AddGlobalConstantRef(6, 12, pfValue, sid);
            }
            bRendered = RenderWaterReflection(pBasin, spCamera, fTime);
        });
        EXPECT_TRUE(bRendered);
        const std::vector<uint8_t> shot = DrawFromAbove(pWater, spCamera);
        double dSum = 0.0;
        if (shot.size() != size_t(kWaterShotSize) * kWaterShotSize * 4)
            return dSum;
        for (int y = 30; y < 34; y++)
            for (int x = 30; x < 34; x++)
                for (int c = 0; c < 3; c++)
                    dSum += shot[(size_t(y) * kWaterShotSize + x) * 4 + c] - 0.375 * kLakeSurface[2 - c] * 255.0;
        return dSum;
    };
    const double dFull = Reflected(0.8f, 1.0f);
    const double dHalf = Reflected(0.4f, 2.0f);
    // 16 pixels, three channels: the ridge is clearly there.
    EXPECT_GT(dFull, 16 * 3 * 10.0);
    EXPECT_NEAR(dHalf / dFull, 0.5, 0.03);
}
