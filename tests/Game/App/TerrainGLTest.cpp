// The terrain on the real device layer (llvmpipe on the offscreen video
// driver): a 16 x 16 map of tools/map_writer.py with a plateau, the shipped
// Desert set and data/shaders/Terrain.fx, with the sun constants set through
// the shader registry. Seen from above, flat sand is the texture's mean times
// the sun term; seen from the side, the cliff face rises to the plateau's
// height and no higher.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/MapScene/MapScene.h"
#include "Src/Common/MapScene/TerrainShaderWalks.h"
#include "Src/Common/Render/ShadowMap.h"
#include "Src/Common/Render/ShadowPass.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQNoise.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/scenegraph/SceneTraversal.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/TestPython.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
constexpr int kShotSize = 64;
// Sun and ambient of the test: flat ground, sun straight above: 0.5 + 0.3.
constexpr float kSun = 0.5f;
constexpr float kAmbient = 0.3f;
constexpr float kPlateau = 600.0f;

class TerrainTestApp : public CGameApp
{
public:
    using CGameApp::CGameApp;
    // The file host answers the map's own path while it loads its side file.
    void SetMapPath(const char* pszPath)
    {
        m_strStartMap = pszPath;
        GetFileHost()->SetMapPath(pszPath);
    }
    // While a draw is asked for, the interface's turn in the frame draws it
    // in a scene of its own and reads the screen back.
    void DrawUserInterface() override
    {
        if (m_fnDraw)
            m_fnDraw();
        else
            CGameApp::DrawUserInterface();
    }
    std::function<void()> m_fnDraw;
};

int RenderTerrainGeometry(NiAVObject* pObject, const char*, void* pvRenderer)
{
    if (NiGeometry* pGeometry = DynamicCast<NiGeometry>(pObject))
        pGeometry->Render(static_cast<NiRenderer*>(pvRenderer));
    return 1;
}

std::string ReadTerrainBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// B, G, R means of a 24-bit bitmap's pixels.
std::vector<double> BitmapMean(const std::string& strFile)
{
    std::vector<double> mean(3, 0.0);
    const size_t uPixels = (strFile.size() - 54) / 3;
    for (size_t i = 0; i < uPixels; i++)
        for (int c = 0; c < 3; c++)
            mean[c] += static_cast<uint8_t>(strFile[54 + 3 * i + c]);
    for (double& d : mean)
        d /= static_cast<double>(uPixels);
    return mean;
}
}   // namespace

class TerrainGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
        m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 64x64\npostprocess = 0\n");
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pApp = std::make_unique<TerrainTestApp>(strLine.c_str());
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        ASSERT_TRUE(m_pApp->Init());
        KeepGLDriverLoaded();
        if (IMapHost* pHost = IMapHost::GetCurrent())
            pHost->EnableShadows(false);
        SetSun();
    }
    void TearDown() override
    {
        if (m_pMap)
        {
            m_pMap->Release();
            m_pMap = nullptr;
        }
        if (m_pApp)
            m_pApp->Shutdown();
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
    }

    static void SetSun()
    {
        static const float s_afSun[3] = {kSun, kSun, kSun};
        static const float s_afAmbient[3] = {kAmbient, kAmbient, kAmbient};
        static const float s_afDirection[3] = {0.0f, 0.0f, 1.0f};
        const struct
        {
            const char* pszName;
            const float* pfValue;
        } aConstants[] = {{"cSunColor", s_afSun}, {"cAmbientLight", s_afAmbient}, {"vSunDirection", s_afDirection}};
        for (const auto& k : aConstants)
        {
            const CQSID sid(k.pszName, true);
            if (!NiD3DShaderRegistry::SetGlobalConstant(12, k.pfValue, sid))
                NiD3DShaderRegistry::AddGlobalConstantRef(6, 12, k.pfValue, sid);
        }
    }

    // The writer's 16 x 16 map: sand everywhere, lit 255, a plateau of
    // kPlateau over the vertices 6..10 on both axes, whose vertices are
    // cliff vertices; or flat sand only.
    bool WriteMap(bool bPlateau = true, float fHeight = kPlateau)
    {
        const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../../tools";
        const std::string strPath = m_Dir.Root() + "/maps/plateau.map";
        std::filesystem::create_directories(m_Dir.Root() + "/maps");
        const std::string strScript =
            "import sys; sys.path.insert(0, '" + strRoot + "'); import map_writer as w\n"
            "m = w.MapSpec(16, 16, 16)\n"
            "m.terrain_set = 'Desert'\n"
            "top = lambda i, j: " + std::string(bPlateau ? "6 <= i <= 10 and 6 <= j <= 10" : "False") + "\n"
            "m.set_heights(lambda i, j: " + std::to_string(fHeight) + " if top(i, j) else 0.0)\n"
            "m.terrains = [1] * m.vertex_count()\n"
            "m.lighting = [255] * m.vertex_count()\n"
            "m.flags = [0x100 if top(k % 17, k // 17) else 0 for k in range(m.vertex_count())]\n"
            "w.write_map(m, '" + strPath + "')\n";
        const std::string strScriptPath = m_Dir.Root() + "/write_plateau.py";
        std::ofstream(strScriptPath) << strScript;
        return std::system((TestPython() + " " + strScriptPath).c_str()) == 0;
    }

    CMap* LoadMap()
    {
        m_pApp->SetMapPath("LOCAL/maps/plateau.map");
        CQIni* pIni = CQIni::CreateFromFile("LOCAL/maps/plateau.map", false);
        CQVarObjectPtr spIni(pIni);
        CMap* pMap = pIni ? CMap::DynamicCast(pIni->GetObject(CQSID("map", true))) : nullptr;
        if (pMap)
            pMap->AddRef();
        return pMap;
    }

    // The screen after drawing the terrain root from kFrom along kDir with an
    // orthographic view of half-width fHalf, the sun constants set by fnLight
    // (the test's fixed sun by default).
    std::vector<uint8_t> Draw(NiNode* pRoot, const Point3& kFrom, const Point3& kDir, const Point3& kUp,
                              const Point3& kRight, float fHalf, const std::function<void()>& fnLight = &SetSun)
    {
        NiDX9Renderer* pRenderer = m_pApp->GetRenderer();
        ViewFrustum kFrustum;
        kFrustum.m_fLeft = -fHalf;
        kFrustum.m_fRight = fHalf;
        kFrustum.m_fTop = fHalf;
        kFrustum.m_fBottom = -fHalf;
        kFrustum.m_fNear = 10.0f;
        kFrustum.m_fFar = 20000.0f;
        kFrustum.m_bOrtho = true;
        RefPtr<NiPixelData> spShot;
        m_pApp->m_fnDraw = [&]() {
            // The frame's own passes may have set the sun of the map's light set.
            fnLight();
            pRenderer->BeginFrame();
            pRenderer->SetBackgroundColorRaw(0xFF000000);
            pRenderer->ClearBuffer(nullptr, NiDX9Renderer::CLEAR_ALL);
            pRenderer->SetCameraData(kFrom, kDir, kUp, kRight, kFrustum, NiViewport());
            TraverseScene(pRoot, &RenderTerrainGeometry, nullptr, pRenderer);
            pRenderer->EndFrame();
            spShot = pRenderer->TakeScreenShot(nullptr);
        };
        for (int i = 0; i < 200 && !spShot; ++i)
        {
            m_pApp->Step();
            m_pApp->Sleep(2);
        }
        m_pApp->m_fnDraw = nullptr;
        if (!spShot)
            return {};
        return std::vector<uint8_t>(spShot->GetPixels(), spShot->GetPixels() + spShot->GetSizeInBytes(0));
    }

    TestTempDir m_Dir{"terrain_gl"};
    std::unique_ptr<TerrainTestApp> m_pApp;
    CMap* m_pMap = nullptr;
};

TEST_F(TerrainGLTest, FlatSandAndThePlateausCliffDrawAsPredicted)
{
    ASSERT_TRUE(WriteMap());
    m_pMap = LoadMap();
    ASSERT_NE(m_pMap, nullptr);
    ASSERT_NE(g_Data, nullptr);
    ASSERT_NE(g_Data->GetCurrentTerrainSet(), nullptr);
    EXPECT_STREQ(g_Data->GetCurrentTerrainSet()->GetName().GetText(), "Desert");
    m_pMap->RebuildTerrainScene(true);
    NiNode* pTerrain = m_pMap->GetSceneRoot(BaseMap::ROOT_TERRAIN);
    ASSERT_NE(pTerrain, nullptr);
    pTerrain->UpdateProperties();

    // From above, over the world square [0, 1000)^2: exactly one repeat of
    // the sand texture (1000 units), far from the plateau. The camera's
    // frame is right-handed (right = direction x up), as the game's cameras
    // are: a mirrored one sees the ground's back faces only.
    const std::vector<uint8_t> top = Draw(pTerrain, Point3(500.0f, 500.0f, 5000.0f), Point3(0.0f, 0.0f, -1.0f),
                                          Point3(0.0f, 1.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), 500.0f);
    ASSERT_EQ(top.size(), size_t(kShotSize) * kShotSize * 4);
    const std::vector<double> texture =
        BitmapMean(ReadTerrainBytes(std::string(QUANDOR_TEST_DATA) + "/../../data/terrain/textures/sand/sand.bmp"));
    std::vector<double> shown(3, 0.0);
    for (int i = 0; i < kShotSize * kShotSize; i++)
        for (int c = 0; c < 3; c++)
            shown[c] += top[4 * i + c];
    for (int c = 0; c < 3; c++)
    {
        shown[c] /= kShotSize * kShotSize;
        EXPECT_NEAR(shown[c], texture[c] * (kSun + kAmbient), 3.0) << "channel " << c;
    }

    // From the side (looking along +y at the map's near edge), 3200 units
    // across: the plateau's vertices x 1200..2000 stand 600 high. Pixel row r
    // holds z = 1600 - (r + 0.5) x 50: the face tops out between rows 19 and
    // 20; above it, and beside the plateau above the ground, lies nothing.
    const std::vector<uint8_t> side = Draw(pTerrain, Point3(1600.0f, -5000.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f),
                                           Point3(0.0f, 0.0f, 1.0f), Point3(1.0f, 0.0f, 0.0f), 1600.0f);
    ASSERT_EQ(side.size(), size_t(kShotSize) * kShotSize * 4);
    auto Lit = [&](int x, int y) {
        const uint8_t* p = side.data() + (size_t(y) * kShotSize + x) * 4;
        return p[0] + p[1] + p[2] > 0;
    };
    const int iColumn = 32;   // x = 1625, the plateau's middle
    int iTopRow = -1;
    for (int y = 0; y < kShotSize && iTopRow < 0; y++)
        if (Lit(iColumn, y))
            iTopRow = y;
    const int iPredicted = static_cast<int>(std::floor((1600.0f - kPlateau) / 50.0f));
    EXPECT_NEAR(iTopRow, iPredicted, 1);
    // Rows 22..30 (z 475 .. 75): the face at the plateau, nothing at x = 425.
    for (int y = 22; y <= 30; y++)
    {
        EXPECT_TRUE(Lit(iColumn, y)) << y;
        EXPECT_FALSE(Lit(8, y)) << y;
    }
}

// The map's own sun at altitudes 30 and 60 over flat sand, through its
// lighting preset: the ground shows texture x (ambient + (sun - ambient) x
// sin(altitude)) x brightness, so the brightness ratio of the two views is
// (0.2 + 0.6 sin 60) / (0.2 + 0.6 sin 30) = 1.4392.
TEST_F(TerrainGLTest, FlatGroundBrightensWithTheSunsAltitudeAsTheSunTermSays)
{
    ASSERT_TRUE(WriteMap(false));
    m_pMap = LoadMap();
    ASSERT_NE(m_pMap, nullptr);
    m_pMap->RebuildTerrainScene(true);
    NiNode* pTerrain = m_pMap->GetSceneRoot(BaseMap::ROOT_TERRAIN);
    ASSERT_NE(pTerrain, nullptr);
    pTerrain->UpdateProperties();
    const float fSun = 0.8f, fAmbient = 0.2f;
    m_pMap->SetVar(CQSID("color_sun", true), color(fSun, fSun, fSun));
    m_pMap->SetVar(CQSID("color_ambient", true), color(fAmbient, fAmbient, fAmbient));
    m_pMap->SetVar(CQSID("brightness", true), FLOAT(1.0f));
    m_pMap->SetVar(CQSID("sun_azimuth", true), FLOAT(40.0f));

    double afBrightness[2] = {};
    const float afAltitudes[2] = {30.0f, 60.0f};
    for (int k = 0; k < 2; k++)
    {
        m_pMap->SetSunAltitude(afAltitudes[k]);
        m_pMap->ApplyEnvironmentChangers(nullptr);
        m_pMap->ComputeLightDirection(0);
        const std::vector<uint8_t> top =
            Draw(pTerrain, Point3(1600.0f, 1600.0f, 5000.0f), Point3(0.0f, 0.0f, -1.0f), Point3(0.0f, 1.0f, 0.0f),
                 Point3(1.0f, 0.0f, 0.0f), 1000.0f, [this] { m_pMap->ApplyLightingPreset(true, 0); });
        ASSERT_EQ(top.size(), size_t(kShotSize) * kShotSize * 4);
        for (int i = 0; i < kShotSize * kShotSize; i++)
            afBrightness[k] += top[4 * i] + top[4 * i + 1] + top[4 * i + 2];
    }
    const double dSin30 = 0.5, dSin60 = std::sqrt(3.0) / 2.0;
    const double dExpected = (fAmbient + (fSun - fAmbient) * dSin60) / (fAmbient + (fSun - fAmbient) * dSin30);
    ASSERT_GT(afBrightness[0], 0.0);
    EXPECT_NEAR(afBrightness[1] / afBrightness[0], dExpected, 0.02 * dExpected);
}

// The plateau's shadow, the sun at 45 degrees (azimuth 0: the light runs
// along +x): the shadow map is drawn for a view camera over the map, then
// the ground is seen from above with the shadowed terrain shaders and, for
// reference, with the plain ones. Ground in the shadow keeps only the
// ambient part of its light: against the plain view, ambient / (ambient +
// sun) = 0.3 / 0.8 = 0.375. The plateau (x, y 1200 .. 2000, 600 high)
// throws its shadow 600 / tan 45 = 600 along +x: x 2000 .. 2600 over its
// rows. Ground on its other side stays as lit as in the plain view. The
// cliff's vertices are pushed out by up to its roughness (100) along the
// map's noise, which a new map seeds from the tick count: the noise is seeded
// here, and the measured ground starts clear of the cliff strip (x 2000 ..
// 2200 and its roughening), at x 2300.
TEST_F(TerrainGLTest, GroundInThePlateausShadowKeepsOnlyTheAmbientLight)
{
    ASSERT_TRUE(WriteMap());
    m_pMap = LoadMap();
    ASSERT_NE(m_pMap, nullptr);
    ASSERT_NE(m_pMap->GetRandomQuiet(), nullptr);
    ASSERT_NE(m_pMap->GetNoise(), nullptr);
    m_pMap->GetRandomQuiet()->Seed(1307);
    m_pMap->GetNoise()->Init();
    IMapHost* pHost = IMapHost::GetCurrent();
    ASSERT_NE(pHost, nullptr);
    pHost->SetCurrentMap(m_pMap);
    m_pMap->SetSunAltitude(45.0f);
    m_pMap->SetVar(CQSID("sun_azimuth", true), FLOAT(0.0f));
    m_pMap->ApplyEnvironmentChangers(nullptr);
    m_pMap->RebuildTerrainScene(true);
    NiNode* pTerrain = m_pMap->GetSceneRoot(BaseMap::ROOT_TERRAIN);
    ASSERT_NE(pTerrain, nullptr);

    TShadowMap* pRecord = CreateShadowMap(1, m_pMap, m_pApp->GetRenderer());
    ASSERT_NE(pRecord, nullptr);
    TShadowMap* pHeld = CurrentShadowMap();
    CurrentShadowMap() = pRecord;
    RefPtr<NiCamera> spView = new NiCamera;
    spView->SetTranslate(Point3(1600.0f, -2000.0f, 4000.0f));
    spView->Update(0.0f);
    spView->LookAt(Point3(1600.0f, 1600.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    ViewFrustum kView;
    kView.m_fLeft = -0.6f, kView.m_fRight = 0.6f, kView.m_fTop = 0.6f, kView.m_fBottom = -0.6f;
    kView.m_fNear = 10.0f, kView.m_fFar = 20000.0f;
    SetCameraFrustum(kView, spView);
    spView->Update(0.0f);
    pRecord->spViewCamera = spView;
    bool bDrawn = false;
    m_pApp->m_fnDraw = [&]() { bDrawn = RenderShadowMap(1.0f); };
    for (int i = 0; i < 200 && !bDrawn; ++i)
    {
        m_pApp->Step();
        m_pApp->Sleep(2);
    }
    m_pApp->m_fnDraw = nullptr;
    ASSERT_TRUE(bDrawn);

    // From above over the whole map (one pixel is 50 units); the frame's
    // constants come from this map, as the game's frame takes them from the
    // map it draws.
    auto DrawTop = [&](bool bShadows) {
        ApplyTerrainShadersToTree(pTerrain, false, bShadows, GetShadowDepthTexture());
        pTerrain->UpdateProperties();
        return Draw(pTerrain, Point3(1600.0f, 1600.0f, 5000.0f), Point3(0.0f, 0.0f, -1.0f), Point3(0.0f, 1.0f, 0.0f),
                    Point3(1.0f, 0.0f, 0.0f), 1600.0f, [this] {
                        SetSun();
                        float afAfterLight[16], afCombined[16];
                        CMapScene(m_pMap).GetShadowMatrices(afAfterLight, afCombined);
                        SetShadowMatrixConstants(afAfterLight, afCombined);
                    });
    };
    const std::vector<uint8_t> shadowed = DrawTop(true);
    const std::vector<uint8_t> plain = DrawTop(false);
    CurrentShadowMap() = pHeld;
    DestroyShadowMap(pRecord);
    pHost->SetCurrentMap(nullptr);
    ASSERT_EQ(shadowed.size(), size_t(kShotSize) * kShotSize * 4);
    ASSERT_EQ(plain.size(), shadowed.size());
    // The ratio over the world rectangle, clear of the shadow's ragged edges.
    auto Ratio = [&](float x0, float x1, float y0, float y1) {
        double dShadowed = 0.0, dPlain = 0.0;
        for (int j = int((3200.0f - y1) / 50.0f); j < int((3200.0f - y0) / 50.0f); j++)
            for (int i = int(x0 / 50.0f); i < int(x1 / 50.0f); i++)
                for (size_t c = 0; c < 3; c++) {
                    dShadowed += shadowed[(size_t(j) * kShotSize + size_t(i)) * 4 + c];
                    dPlain += plain[(size_t(j) * kShotSize + size_t(i)) * 4 + c];
                }
        return dPlain > 0.0 ? dShadowed / dPlain : -1.0;
    };
    EXPECT_NEAR(Ratio(2300.0f, 2500.0f, 1350.0f, 1850.0f), kAmbient / (kAmbient + kSun), 0.005);
    EXPECT_NEAR(Ratio(400.0f, 1000.0f, 1350.0f, 1850.0f), 1.0, 0.01);
    EXPECT_NEAR(Ratio(1300.0f, 1900.0f, 2400.0f, 3000.0f), 1.0, 0.01);
}

TEST_F(TerrainGLTest, ShadowMapRecordHasTheTargetsOfItsLevel)
{
    TShadowMap* pShadowMap = CreateShadowMap(1, nullptr, m_pApp->GetRenderer());
    ASSERT_NE(pShadowMap, nullptr);
    EXPECT_EQ(pShadowMap->ucEnabled, 1);
    ASSERT_NE(pShadowMap->spDepthTexture, nullptr);
    EXPECT_EQ(pShadowMap->spDepthTexture->GetWidth(), 1024u);
    ASSERT_NE(pShadowMap->spColorTarget, nullptr);
    EXPECT_EQ(pShadowMap->spColorTarget->GetWidth(), 1024u);
    EXPECT_EQ(pShadowMap->ucFocusCulling, 1);
    EXPECT_EQ(pShadowMap->spShadowCamera->GetViewFrustum().m_fNear, 1000.0f);
    EXPECT_EQ(pShadowMap->spShadowCamera->GetViewFrustum().m_fFar, 140000.0f);
    // The globe behind the menu may hold a record of its own: it is put back.
    TShadowMap* pHeld = CurrentShadowMap();
    CurrentShadowMap() = pShadowMap;
    EXPECT_EQ(GetShadowDepthTexture(), pShadowMap->spDepthTexture.Get());
    DestroyShadowMap(pShadowMap);
    EXPECT_EQ(CurrentShadowMap(), nullptr);
    EXPECT_EQ(GetShadowDepthTexture(), nullptr);
    EXPECT_EQ(CreateShadowMap(0, nullptr, nullptr), nullptr);
    CurrentShadowMap() = pHeld;
}
