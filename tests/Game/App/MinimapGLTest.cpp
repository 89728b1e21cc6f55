// The minimap's picture rendered by the application on the real device layer
// (llvmpipe on the offscreen video driver): a flat 16 x 16 map of
// tools/map_writer.py whose lake covers the vertices 4..12 on both axes, so
// world x, y 800 .. 2400 of 3,200. From above over the whole map at 256
// pixels, one pixel is 12.5 units: the lake spans pixels 64 .. 192, the
// ground around it the rest. The lake's surface colour (0.2, 0.4, 0.6) makes
// its pixels bluer than the ground's; the camera, fog, shadows and water
// shaders are back as they were afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Models/Minimap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/DetailMapObject.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/UI/UIMinimap.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQSID.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/gpu/GpuResource.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/Game/App/GameAppFixture.h"
#include "tests/TestPython.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"

namespace
{
class MinimapTestApp : public CGameApp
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
} // namespace

class MinimapGLTest : public ::testing::Test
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
        m_pApp = std::make_unique<MinimapTestApp>(strLine.c_str());
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        ASSERT_TRUE(m_pApp->Init());
        CloseStartGlobe(*m_pApp);
        KeepGLDriverLoaded();
    }
    void TearDown() override
    {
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
        if (m_bStartedScene)
            NiMainShutdown();
    }

    bool WriteMap()
    {
        const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../../tools";
        const std::string strPath = m_Dir.Root() + "/maps/lake.map";
        std::filesystem::create_directories(m_Dir.Root() + "/maps");
        const std::string strScript =
            "import sys; sys.path.insert(0, '" + strRoot + "'); import map_writer as w\n"
            "m = w.MapSpec(16, 16, 16)\n"
            "m.terrain_set = 'Desert'\n"
            "lake = lambda k: 4 <= k % 17 <= 12 and 4 <= k // 17 <= 12\n"
            "m.set_heights(lambda i, j: 0.0)\n"
            "m.terrains = [1] * m.vertex_count()\n"
            "m.lighting = [255] * m.vertex_count()\n"
            "m.water = [1 if lake(k) else 0 for k in range(m.vertex_count())]\n"
            "m.flags = [0xC if lake(k) else 0 for k in range(m.vertex_count())]\n"
            "m.basins = [w.Basin(), w.Basin(level=200.0, area=81, bounds=(4, 4, 13, 13), values={\n"
            "    'shader_name': ('str', 'Water'), 'color_surface': ('color', '0.2,0.4,0.6'),\n"
            "    'tint_depth': ('FLOAT', '400')})]\n"
            "w.write_map(m, '" + strPath + "')\n";
        const std::string strScriptPath = m_Dir.Root() + "/write_lake.py";
        std::ofstream(strScriptPath) << strScript;
        return std::system((TestPython() + " " + strScriptPath).c_str()) == 0;
    }

    // The lake map written, loaded, made the host's current map and its
    // terrain scene built; false when one of them fails.
    bool StartLakeMap()
    {
        if (!WriteMap() || !(m_pMap = LoadMap()))
            return false;
        IMapHost* pHost = IMapHost::GetCurrent();
        if (!pHost)
            return false;
        pHost->SetCurrentMap(m_pMap);
        m_pMap->RebuildTerrainScene(true);
        return true;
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

    TestTempDir m_Dir{"minimap_gl"};
    std::unique_ptr<MinimapTestApp> m_pApp;
    CMap* m_pMap = nullptr;
    bool m_bStartedScene = false;
};

TEST_F(MinimapGLTest, TheLakeShowsBluerThanTheGroundAndEveryStateIsRestored)
{
    ASSERT_NE(CMinimap::Painter(), nullptr);
    ASSERT_TRUE(StartLakeMap());
    SetVarFloat(*m_pMap, CQSID("fog_distance", true), 0.25f);
    m_pMap->SetFogOfWar(true);
    const bool bShadows = m_pApp->AreShadowsEnabled();

    NiCamera* pCamera = m_pApp->GetCamera();
    ASSERT_NE(pCamera, nullptr);
    pCamera->SetTranslate(Point3(100.0f, -300.0f, 900.0f));
    pCamera->Update(0.0f);
    pCamera->LookAt(Point3(1600.0f, 1600.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    pCamera->Update(0.0f);
    const Point3 kOldPosition = pCamera->GetTranslate();
    const Point3 kOldDirection = pCamera->GetWorldDirection();
    const ViewFrustum kOldFrustum = pCamera->GetViewFrustum();

    CMinimap* pMinimap = m_pMap->GetMinimap();
    ASSERT_NE(pMinimap, nullptr);
    InFrame([&]() { pMinimap->Render(false); });
    NiSourceTexture* pPicture = DynamicCast<NiSourceTexture>(pMinimap->GetMapPicture());
    ASSERT_NE(pPicture, nullptr);
    NiPixelData* pPixels = pPicture->GetPixelData();
    ASSERT_NE(pPixels, nullptr);
    ASSERT_EQ(pPixels->GetWidth(), 256u);
    ASSERT_EQ(pPixels->GetHeight(), 256u);
    ASSERT_EQ(pPixels->GetBytesPerPixel(), 4u);
    const uint8_t* pucPixels = pPixels->GetPixels();
    // Red, green, blue: blue minus red, high over water.
    auto Blueness = [&](int x, int y) {
        const uint8_t* p = pucPixels + (size_t(y) * 256 + x) * 4;
        return int(p[2]) - int(p[0]);
    };
    for (int y : {80, 128, 176})
        for (int x : {80, 128, 176})
            for (auto [gx, gy] : {std::pair{16, 16}, std::pair{240, 128}, std::pair{128, 240}, std::pair{32, 220}})
                EXPECT_GT(Blueness(x, y), Blueness(gx, gy) + 20) << x << "," << y << " against " << gx << "," << gy;

    // Restored: the camera, the map's fog var and fog of war, shadows.
    EXPECT_EQ(pCamera->GetTranslate().x, kOldPosition.x);
    EXPECT_EQ(pCamera->GetTranslate().y, kOldPosition.y);
    EXPECT_EQ(pCamera->GetTranslate().z, kOldPosition.z);
    EXPECT_NEAR(pCamera->GetWorldDirection().x, kOldDirection.x, 1e-6f);
    EXPECT_NEAR(pCamera->GetWorldDirection().y, kOldDirection.y, 1e-6f);
    EXPECT_NEAR(pCamera->GetWorldDirection().z, kOldDirection.z, 1e-6f);
    EXPECT_EQ(pCamera->GetViewFrustum().m_bOrtho, kOldFrustum.m_bOrtho);
    EXPECT_EQ(pCamera->GetViewFrustum().m_fLeft, kOldFrustum.m_fLeft);
    EXPECT_EQ(pCamera->GetViewFrustum().m_fFar, kOldFrustum.m_fFar);
    float fFog = 0.0f;
    EXPECT_TRUE(GetVarFloat(m_pMap, fFog, CQSID("fog_distance", true)));
    EXPECT_FLOAT_EQ(fFog, 0.25f);
    EXPECT_TRUE(m_pMap->HasFogOfWar());
    EXPECT_EQ(m_pApp->AreShadowsEnabled(), bShadows);
}

// A depth-only pass at the end of a frame can leave the device's colour
// writes off; the picture rendered after it still shows the ground and the
// lake.
TEST_F(MinimapGLTest, ThePictureShowsTheGroundAfterAFrameThatLeftColourWritesOff)
{
    ASSERT_TRUE(StartLakeMap());
    // The sun and ambient light of the map, as the game's frames set them.
    m_pMap->ApplyEnvironmentChangers(nullptr);
    m_pMap->ApplyLightingPreset(true, 0);
    GpuDevice* pkDevice = m_pApp->GetRenderer() ? m_pApp->GetRenderer()->GetD3DDevice() : nullptr;
    ASSERT_NE(pkDevice, nullptr);
    CMinimap* pMinimap = m_pMap->GetMinimap();
    ASSERT_NE(pMinimap, nullptr);
    InFrame([&]() {
        pkDevice->SetRenderState(GpuRS::COLORWRITEENABLE, 0);
        pMinimap->Render(false);
    });
    NiSourceTexture* pPicture = DynamicCast<NiSourceTexture>(pMinimap->GetMapPicture());
    ASSERT_NE(pPicture, nullptr);
    NiPixelData* pPixels = pPicture->GetPixelData();
    ASSERT_NE(pPixels, nullptr);
    ASSERT_EQ(pPixels->GetWidth(), 256u);
    ASSERT_EQ(pPixels->GetBytesPerPixel(), 4u);
    const uint8_t* pucPixels = pPixels->GetPixels();
    auto Sum = [&](int x, int y) {
        const uint8_t* p = pucPixels + (size_t(y) * 256 + x) * 4;
        return int(p[0]) + int(p[1]) + int(p[2]);
    };
    // The lake spans pixels 64 .. 192, the ground the rest.
    for (auto [x, y] : {std::pair{16, 16}, std::pair{240, 128}, std::pair{128, 240}, std::pair{32, 220},
                        std::pair{128, 128}})
        EXPECT_GT(Sum(x, y), 60) << x << "," << y;
}

// The crossing map of tools/make_crossing_map.py (64 x 64 cells, 12,800
// units): at 256 pixels one pixel is 50 units, rows from the far y edge. Its
// lake (centre cell 48, 18, radius 7 cells) covers pixels around column 192,
// row (12800 - 3600) / 50 = 184, 28 pixels each way. A unit and a detail
// object, ten times their size (about 30 pixels across), stand on the hills;
// the picture is the same as the one taken before they came, while the
// painter on its own, without the minimap's hiding, shows the unit (a
// detail object made at run time is not drawn by the map's pass at all).
TEST_F(MinimapGLTest, TheCrossingMapsPictureLeavesOutUnitsAndDetailObjects)
{
    // The crossing map as its tool makes it, drawn with the shipped Desert
    // terrain set's sand (kind 1, full lighting) and a coloured lake
    // surface, against which the lake's blue is measured.
    const std::string strTools = std::string(QUANDOR_TEST_DATA) + "/../../tools";
    std::filesystem::create_directories(m_Dir.Root() + "/maps");
    const std::string strScript =
        "import sys; sys.path.insert(0, '" + strTools + "')\n"
        "import map_writer as w, make_crossing_map as c\n"
        "m = c.crossing_map()\n"
        "m.terrain_set = 'Desert'\n"
        "m.terrains = [1] * m.vertex_count()\n"
        "m.lighting = [255] * m.vertex_count()\n"
        "m.basins[1].values['color_surface'] = ('color', '0.2,0.4,0.6')\n"
        "w.write_map(m, '" + m_Dir.Root() + "/maps/crossing.map')\n";
    std::ofstream(m_Dir.Root() + "/write_crossing.py") << strScript;
    ASSERT_EQ(std::system((TestPython() + " " + m_Dir.Root() + "/write_crossing.py").c_str()), 0);
    m_pApp->SetMapPath("LOCAL/maps/crossing.map");
    CQIni* pIni = CQIni::CreateFromFile("LOCAL/maps/crossing.map", false);
    CQVarObjectPtr spIni(pIni);
    m_pMap = pIni ? CMap::DynamicCast(pIni->GetObject(CQSID("map", true))) : nullptr;
    ASSERT_NE(m_pMap, nullptr);
    m_pMap->AddRef();
    IMapHost* pHost = IMapHost::GetCurrent();
    ASSERT_NE(pHost, nullptr);
    pHost->SetCurrentMap(m_pMap);
    m_pMap->RebuildTerrainScene(true);
    // The sun and ambient light of the map, as the game's frames set them.
    m_pMap->ApplyEnvironmentChangers(nullptr);
    m_pMap->ApplyLightingPreset(true, 0);
    m_pMap->SetReflections(true);
    m_pMap->SetReflectionRectDebug(true);
    CMinimap* pMinimap = m_pMap->GetMinimap();
    ASSERT_NE(pMinimap, nullptr);
    auto Picture = [&]() {
        std::vector<uint8_t> vec;
        if (NiSourceTexture* p = DynamicCast<NiSourceTexture>(pMinimap->GetMapPicture()))
            if (NiPixelData* pPixels = p->GetPixelData(); pPixels && pPixels->GetWidth() == 256)
                vec.assign(pPixels->GetPixels(), pPixels->GetPixels() + 256 * 256 * 4);
        return vec;
    };
    InFrame([&]() { pMinimap->Render(false); });
    const std::vector<uint8_t> before = Picture();
    ASSERT_EQ(before.size(), size_t(256) * 256 * 4);
    auto Blueness = [](const std::vector<uint8_t>& v, int x, int y) {
        const uint8_t* p = &v[(size_t(y) * 256 + x) * 4];
        return int(p[2]) - int(p[0]);
    };
    for (auto [x, y] : {std::pair{192, 184}, std::pair{180, 184}, std::pair{204, 184}, std::pair{192, 172},
                        std::pair{192, 196}})
        for (auto [hx, hy] : {std::pair{40, 200}, std::pair{140, 120}, std::pair{230, 60}, std::pair{60, 156}})
            EXPECT_GT(Blueness(before, x, y), Blueness(before, hx, hy) + 10)
                << x << "," << y << " against " << hx << "," << hy;

    // The unit at pixel (140, 116), the detail object at (60, 156); their
    // models load through the scene library's readers.
    const bool bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    CMapObject* pUnit = CMapObject::Create(CQSID(), Vec3{FixpFromInt(7000), FixpFromInt(7000), FixpFromInt(0)}, 0,
                                           nullptr, "data/models/test/crate.nif", FindClassByName("Actor"), 0);
    CMapObject* pDetail = CMapObject::Create(CQSID(), Vec3{FixpFromInt(3000), FixpFromInt(5000), FixpFromInt(0)}, 0, nullptr,
                                             "data/models/test/crate.nif", &CDetailMapObject::s_ClassRecord, 0);
    ASSERT_NE(pUnit, nullptr);
    ASSERT_NE(pDetail, nullptr);
    for (CMapObject* p : {pUnit, pDetail}) {
        ASSERT_NE(p->GetModel(), nullptr);
        ASSERT_NE(p->GetModel()->GetRoot(), nullptr);
        p->GetModel()->GetRoot()->SetScale(10.0f);
        p->GetModel()->GetRoot()->Update(0.0f);
    }
    InFrame([&]() { pMinimap->Render(false); });
    const std::vector<uint8_t> after = Picture();
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); k++)
        ASSERT_NEAR(int(after[k]), int(before[k]), 2) << "pixel " << k / 4 % 256 << "," << k / 4 / 256;
    for (CMapObject* p : {pUnit, pDetail})
        EXPECT_FALSE(p->GetModel()->GetRoot()->GetAppCulled()) << "shown again";
    EXPECT_TRUE(m_pMap->GetReflections());
    EXPECT_TRUE(m_pMap->GetReflectionRectDebug());
    EXPECT_FALSE(m_pMap->GetSceneRoot(BaseMap::ROOT_DECAL)->GetAppCulled());
    for (int i = 0; i < m_pMap->GetPatchCount(); i++)
        EXPECT_FALSE(m_pMap->GetPatch(i)->GetRoot(CTerrainPatch::ROOT_DETAILS)->GetAppCulled()) << i;

    // Without the minimap's hiding both objects show.
    RefPtr<NiTexture> spShown;
    InFrame([&]() { spShown = CMinimap::Painter()(*pMinimap, *m_pMap, 256); });
    NiSourceTexture* pShown = DynamicCast<NiSourceTexture>(spShown.Get());
    ASSERT_NE(pShown, nullptr);
    const uint8_t* pucShown = pShown->GetPixelData()->GetPixels();
    auto Differs = [&](int x0, int y0) {
        int n = 0;
        for (int y = y0 - 4; y <= y0 + 4; y++)
            for (int x = x0 - 4; x <= x0 + 4; x++)
                for (int c = 0; c < 3; c++)
                    n += std::abs(int(pucShown[(size_t(y) * 256 + x) * 4 + c]) - int(after[(size_t(y) * 256 + x) * 4 + c])) > 8;
        return n;
    };
    EXPECT_GT(Differs(140, 116), 20) << "the unit";
    DestroyMapObject(pUnit);
    DestroyMapObject(pDetail);
    m_bStartedScene = bStartedScene;
}

namespace
{
// The object layer of four objects on a 25,600-unit world (100 units a
// layer pixel): a building, a xenolite, a turret and a unit, one in each
// quarter, with their facts given.
class LayerMinimap : public uiminimap
{
protected:
    bool GetWorldSize(float& fWidth, float& fHeight) override
    {
        fWidth = fHeight = 25600.0f;
        return true;
    }
    bool GetObjectIds(std::vector<uint32_t>& vecOut) override
    {
        vecOut = {1, 2, 3, 4};
        return true;
    }
    bool GetLocalDetection(bool& bDetection) override
    {
        bDetection = false;
        return true;
    }
    bool IsMissionMap() override { return false; }
    bool ReadObjectFacts(uint32_t uId, TObjectFacts& o) override
    {
        o = TObjectFacts();
        o.m_bActor = o.m_bHasFaction = true;
        o.m_afFactionColor[0] = 1.0f;
        o.m_afFactionColor[1] = o.m_afFactionColor[2] = 0.0f;
        o.m_fX = uId == 1 || uId == 3 ? 6400.0f : 19200.0f;
        o.m_fY = uId <= 2 ? 19200.0f : 6400.0f;
        o.m_bBuilding = o.m_bBuildingLike = uId == 1 || uId == 3;
        o.m_bTurret = uId == 3;
        o.m_bXenolite = uId == 2;
        return true;
    }
};
}  // namespace

TEST_F(MinimapGLTest, TheObjectLayerShowsEachSquareWithItsBlackBorder)
{
    LayerMinimap kMinimap;
    ASSERT_TRUE(kMinimap.CreateLayer());
    std::vector<uint8_t> vecBGRA;
    uint32_t uWidth = 0, uHeight = 0;
    InFrame([&]() {
        kMinimap.RebuildObjectLayer();
        kMinimap.RenderObjectLayer(true);
        GpuTexture* pkTexture = D3DTextureOf(kMinimap.GetLayerTexture());
        GpuSurface* pkSurface = nullptr;
        if (pkTexture && !GpuFailed(pkTexture->GetSurfaceLevel(0, &pkSurface))) {
            ReadSurfaceBGRA(pkSurface, vecBGRA, uWidth, uHeight);
            pkSurface->Release();
        }
    });
    ASSERT_EQ(uWidth, 256u);
    ASSERT_EQ(uHeight, 256u);
    // 'K' black border, 'R' red, 'P' xenolite purple (0.5, 0, 1), '.' clear.
    auto Kind = [&](int x, int y) {
        const uint8_t* p = vecBGRA.data() + (size_t(y) * 256 + size_t(x)) * 4;
        const int b = p[0], g = p[1], r = p[2], a = p[3];
        if (a < 40)
            return '.';
        if (r < 40 && g < 40 && b < 40)
            return 'K';
        if (r > 215 && g < 40 && b < 40)
            return 'R';
        if (r > 100 && r < 155 && g < 40 && b > 215)
            return 'P';
        return '?';
    };
    struct TSquareCase
    {
        const char* pszName;
        int iCentreX, iCentreY, iSide;
        char cFill;
    };
    // Centres: (64, 64), (192, 64), (64, 192), (192, 192); sides 12, 10, 6, 8.
    const TSquareCase aCases[] = {
        {"building", 64, 64, 12, 'R'}, {"xenolite", 192, 64, 10, 'P'},
        {"turret", 64, 192, 6, 'R'},   {"unit", 192, 192, 8, 'R'},
    };
    for (const TSquareCase& c : aCases) {
        const int iLeft = c.iCentreX - c.iSide / 2, iTop = c.iCentreY - c.iSide / 2;
        const int iRight = iLeft + c.iSide - 1, iBottom = iTop + c.iSide - 1;
        for (int y = iTop - 1; y <= iBottom + 1; ++y) {
            std::string strRow, strExpected;
            for (int x = iLeft - 1; x <= iRight + 1; ++x) {
                strRow += Kind(x, y);
                const bool bOutside = x < iLeft || x > iRight || y < iTop || y > iBottom;
                const bool bBorder = x == iLeft || x == iRight || y == iTop || y == iBottom;
                strExpected += bOutside ? '.' : bBorder ? 'K' : c.cFill;
            }
            EXPECT_EQ(strRow, strExpected) << c.pszName << " row " << y;
        }
    }
}
