// The minimap: the fog overlay's size and sampling (rows from the far y
// edge), nothing shown without the fog of war, and the ray's meeting with
// the ground plane.
#include "Src/Common/Models/Minimap.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
class MinimapTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_pMap)
            FreeMap(m_pMap);
    }
    CMinimap& Minimap(int iPatch, int W, int H)
    {
        m_pMap = new CMap;
        m_pMap->AddRef();
        EXPECT_TRUE(m_pMap->AllocTerrainArrays(iPatch, W, H));
        m_pMap->GetMinimap()->SetMap(m_pMap);
        return *m_pMap->GetMinimap();
    }
    // The display value of a cell: a pattern no two nearby cells share.
    static uint8_t Pattern(int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13) & 0xFF); }
    void FillPattern()
    {
        for (int y = 0; y <= m_pMap->GetCellsY(); ++y)
            for (int x = 0; x <= m_pMap->GetCellsX(); ++x)
                m_pMap->GetFogDisplay()[y * m_pMap->GetRowStride() + x] = Pattern(x, y);
    }
    static const uint8_t* Pixel(NiPixelData& kPixels, int i, int j)
    {
        return kPixels.GetPixels() + 4 * (i * static_cast<int>(kPixels.GetWidth()) + j);
    }

    CMap* m_pMap = nullptr;
    HostScope m_Host;
};
}  // namespace

TEST_F(MinimapTest, ASmallMapGetsOnePixelPerCell)
{
    CMinimap& kMinimap = Minimap(20, 100, 60);
    EXPECT_EQ(kMinimap.GetFogTexture(), nullptr);
    m_pMap->SetFogOfWar(true);
    FillPattern();
    kMinimap.UpdateFogTexture();
    ASSERT_NE(kMinimap.GetFogTexture(), nullptr);
    NiPixelData* pPixels = kMinimap.GetFogTexture()->GetPixelData();
    ASSERT_NE(pPixels, nullptr);
    EXPECT_EQ(pPixels->GetWidth(), 100u);
    EXPECT_EQ(pPixels->GetHeight(), 60u);
    EXPECT_EQ(pPixels->GetNumMipmapLevels(), 1u);
    EXPECT_EQ(pPixels->GetBytesPerPixel(), 4u);
    // Row 0 is the far edge y = 59; black, the display value as alpha.
    const struct
    {
        int i, j, x, y;
    } aCases[] = {{0, 0, 0, 59}, {59, 0, 0, 0}, {0, 99, 99, 59}, {30, 40, 40, 29}};
    for (const auto& c : aCases) {
        const uint8_t* p = Pixel(*pPixels, c.i, c.j);
        EXPECT_EQ(p[0] | p[1] | p[2], 0);
        EXPECT_EQ(p[3], Pattern(c.x, c.y)) << "pixel " << c.i << ", " << c.j;
    }
}

TEST_F(MinimapTest, ALargeMapSamplesEveryFewCells)
{
    CMinimap& kMinimap = Minimap(50, 300, 200);
    m_pMap->SetFogOfWar(true);
    FillPattern();
    kMinimap.UpdateFogTexture();
    NiPixelData* pPixels = kMinimap.GetFogTexture()->GetPixelData();
    ASSERT_NE(pPixels, nullptr);
    EXPECT_EQ(pPixels->GetWidth(), 128u);
    EXPECT_EQ(pPixels->GetHeight(), 128u);
    // Column j samples cell j x 300 / 128, row i cell (127 - i) x 200 / 128.
    const struct
    {
        int i, j, x, y;
    } aCases[] = {{0, 0, 0, 198}, {127, 127, 297, 0}, {64, 1, 2, 98}, {100, 50, 117, 42}};
    for (const auto& c : aCases)
        EXPECT_EQ(Pixel(*pPixels, c.i, c.j)[3], Pattern(c.x, c.y)) << "pixel " << c.i << ", " << c.j;
    // A second update rewrites the same texture and tells the renderer.
    const uint32_t uRevision = pPixels->GetRevision();
    NiSourceTexture* pTexture = kMinimap.GetFogTexture();
    m_pMap->GetFogDisplay()[0] = 77;
    kMinimap.UpdateFogTexture();
    EXPECT_EQ(kMinimap.GetFogTexture(), pTexture);
    EXPECT_EQ(Pixel(*pPixels, 127, 0)[3], 77);
    EXPECT_GT(pPixels->GetRevision(), uRevision);
}

TEST_F(MinimapTest, WithoutTheFogOfWarNothingIsCovered)
{
    CMinimap& kMinimap = Minimap(20, 100, 60);
    m_pMap->SetFogOfWar(false);
    FillPattern();
    kMinimap.UpdateFogTexture();
    NiPixelData* pPixels = kMinimap.GetFogTexture()->GetPixelData();
    ASSERT_NE(pPixels, nullptr);
    int iCovered = 0;
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 100; ++j)
            iCovered += Pixel(*pPixels, i, j)[3] != 0;
    EXPECT_EQ(iCovered, 0);
}

TEST_F(MinimapTest, WithoutAMapNoFogTextureIsMade)
{
    CMinimap kMinimap;
    kMinimap.UpdateFogTexture();
    EXPECT_EQ(kMinimap.GetFogTexture(), nullptr);
}

TEST_F(MinimapTest, ARayMeetsThePlaneAheadOfItsStartOnly)
{
    const float afUp[3] = {0.0f, 0.0f, 1.0f};
    const struct
    {
        const char* pszWhat;
        float afStart[3], afSecond[3];
        float fDistance;
        bool bHit;
        float afPoint[3];
    } aCases[] = {
        {"straight down", {100, 200, 50}, {100, 200, 40}, 0.0f, true, {100, 200, 0}},
        {"slanting, beyond the second point", {0, 0, 100}, {10, 20, 90}, 0.0f, true, {100, 200, 0}},
        {"a raised plane", {0, 0, 100}, {0, 10, 80}, 20.0f, true, {0, 40, 20}},
        {"parallel", {0, 0, 100}, {10, 0, 100.005f}, 0.0f, false, {}},
        {"pointing away", {0, 0, 100}, {0, 0, 110}, 0.0f, false, {}},
    };
    for (const auto& c : aCases) {
        float afOut[3] = {-1, -1, -1};
        EXPECT_EQ(RayPlaneIntersect(c.afStart, c.afSecond, afUp, c.fDistance, afOut), c.bHit) << c.pszWhat;
        if (c.bHit) {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(afOut[i], c.afPoint[i], 1e-3) << c.pszWhat;
        }
    }
}

namespace
{
class CameraHost : public FakeMapHost
{
public:
    NiCamera* GetMainCamera() override { return m_spCamera; }
    RefPtr<NiCamera> m_spCamera = new NiCamera;
};
}  // namespace

// The game's view: 4,500 units from the point it looks at, 40 degrees down,
// a horizontal field of 60 degrees on a 4 : 3 screen (frustum half-widths
// tan 30 = 0.57735 and 0.75 x that = 0.43301). Looking north at (6400,
// 6400) from (6400, 2952.80, 2892.54), the corner rays d = D + x R + y U
// with D = (0, cos 40, -sin 40), U = (0, sin 40, cos 40), R = (1, 0, 0) meet
// the ground at y 4400.443 (x 6400 -+ 1713.72) and y 12663.833 (x 6400 -+
// 5368.42): their mean is (6400, 8532.138), 2132.138 beyond the point looked
// at, the middle of the trapezium the view shows.
TEST_F(MinimapTest, TheViewMarkerStandsOverTheMiddleOfTheGroundTheViewShows)
{
    CameraHost kHost;
    IMapHost::SetCurrent(&kHost);
    ViewFrustum kFrustum;
    kFrustum.m_fRight = 0.577350269f;
    kFrustum.m_fLeft = -kFrustum.m_fRight;
    kFrustum.m_fTop = 0.433012702f;
    kFrustum.m_fBottom = -kFrustum.m_fTop;
    kFrustum.m_fNear = 10.0f;
    kFrustum.m_fFar = 100000.0f;
    SetCameraFrustum(kFrustum, kHost.m_spCamera);
    const struct
    {
        const char* pszWhat;
        Point3 kFrom, kAt, kUp;
        bool bHit;
        float afPoint[2];
    } aCases[] = {
        {"the game's view heading north", {6400.0f, 2952.8000f, 2892.5442f}, {6400, 6400, 0}, {0, 0, 1}, true,
         {6400.0f, 8532.138f}},
        {"the game's view heading west", {9847.2000f, 6400.0f, 2892.5442f}, {6400, 6400, 0}, {0, 0, 1}, true,
         {4267.862f, 6400.0f}},
        {"straight down", {1600, 4800, 3000}, {1600, 4800, 0}, {0, 1, 0}, true, {1600.0f, 4800.0f}},
        // 10 degrees down: the upper corners look above the horizon, and the
        // line of sight meets the ground at the point looked at.
        {"the horizon in view", {6400.0f, 1968.3651f, 781.4168f}, {6400, 6400, 0}, {0, 0, 1}, true,
         {6400.0f, 6400.0f}},
        {"level", {1600, 1800, 1000}, {1600, 2800, 1000}, {0, 0, 1}, false, {}},
        {"looking up", {1600, 1800, 1000}, {1600, 2800, 2000}, {0, 0, 1}, false, {}},
    };
    float afOut[3] = {};
    CMinimap kLoose;
    EXPECT_FALSE(kLoose.GetCameraGroundPoint(afOut)) << "no map remembered";
    CMinimap& kMinimap = Minimap(16, 64, 64);
    for (const auto& c : aCases) {
        kHost.m_spCamera->SetTranslate(c.kFrom);
        kHost.m_spCamera->Update(0.0f);
        ASSERT_TRUE(kHost.m_spCamera->LookAt(c.kAt, c.kUp)) << c.pszWhat;
        kHost.m_spCamera->Update(0.0f);
        EXPECT_EQ(kMinimap.GetCameraGroundPoint(afOut), c.bHit) << c.pszWhat;
        if (c.bHit) {
            EXPECT_NEAR(afOut[0], c.afPoint[0], 0.25f) << c.pszWhat;
            EXPECT_NEAR(afOut[1], c.afPoint[1], 0.25f) << c.pszWhat;
            EXPECT_NEAR(afOut[2], 0.0f, 0.01f) << c.pszWhat;
        }
    }
    IMapHost::SetCurrent(&m_Host.m_Host);
}

namespace
{
// The scene's half of the render: records the side asked for and answers a
// picture of that side whose pixel (x, y) is (x, y, 7, 255).
struct TPaintLog
{
    std::vector<int> m_vecSides;
    std::vector<bool> m_vecDecalsHidden;
};
TPaintLog* g_pPaintLog = nullptr;

NiTexture* PaintForTest(CMinimap&, BaseMap& kMap, int iSide)
{
    g_pPaintLog->m_vecSides.push_back(iSide);
    NiNode* pDecals = kMap.GetSceneRoot(BaseMap::ROOT_DECAL);
    g_pPaintLog->m_vecDecalsHidden.push_back(pDecals && pDecals->GetAppCulled());
    NiPixelLayout kLayout;
    NiPixelLayout::GetStandard(NiPixelLayout::LAYOUT_RGBA, 32, kLayout);
    NiPixelData* pPixels = NiPixelData::Create(uint32_t(iSide), uint32_t(iSide), kLayout, 1);
    for (int y = 0; y < iSide; ++y)
        for (int x = 0; x < iSide; ++x) {
            uint8_t* p = pPixels->GetPixels() + 4 * (y * iSide + x);
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
            p[3] = 255;
        }
    return NiSourceTexture::Create(TexturePrefs(), pPixels);
}

// A host whose current map was read from a file of that path.
class MissionHost : public FakeMapHost
{
public:
    CQString GetCurrentMapPath() override { return CQString(m_strPath.c_str()); }
    std::string m_strPath;
};

class MinimapRenderTest : public MinimapTest
{
protected:
    void SetUp() override
    {
        IMapHost::SetCurrent(&m_Mission);
        std::random_device rd;
        m_strFolder = (std::filesystem::temp_directory_path() / ("quandor_minimap_" + std::to_string(rd()))).string();
        std::filesystem::create_directories(m_strFolder + "/maps/missions");
        m_pFiles = new CQFiles;
        m_pFiles->AddContainer(new CQWinContainer("DATA/", m_strFolder.c_str()));
        m_pOldFiles = g_Files;
        g_Files = m_pFiles;
        g_pPaintLog = &m_Log;
        CMinimap::Painter() = &PaintForTest;
    }
    void TearDown() override
    {
        CMinimap::Painter() = nullptr;
        g_pPaintLog = nullptr;
        MinimapTest::TearDown();
        g_Files = m_pOldFiles;
        delete m_pFiles;
        std::error_code ec;
        std::filesystem::remove_all(m_strFolder, ec);
    }
    // The little-endian 32-bit field of the file at the offset.
    static int32_t Field(const std::string& strBytes, size_t uOffset)
    {
        uint32_t u = 0;
        for (int i = 3; i >= 0; --i)
            u = (u << 8) | uint8_t(strBytes[uOffset + size_t(i)]);
        return int32_t(u);
    }
    std::string Read(const std::string& strPath)
    {
        std::ifstream in(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_strFolder;
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    TPaintLog m_Log;
    MissionHost m_Mission;
};
}  // namespace

TEST_F(MinimapRenderTest, ASavedRenderWritesA512BitmapAndTheNextIs256)
{
    CMinimap& kMinimap = Minimap(20, 100, 60);
    m_Mission.SetCurrentMap(m_pMap);
    kMinimap.SetSaveName("DATA/overview.bmp");
    kMinimap.Render(false);
    EXPECT_TRUE(kMinimap.GetSaveName().IsEmpty());
    ASSERT_NE(kMinimap.GetMapPicture(), nullptr);
    const std::string strBmp = Read(m_strFolder + "/overview.bmp");
    ASSERT_GE(strBmp.size(), 54u);
    EXPECT_EQ(strBmp.substr(0, 2), "BM");
    EXPECT_EQ(Field(strBmp, 18), 512);
    EXPECT_EQ(std::abs(Field(strBmp, 22)), 512);
    EXPECT_EQ(Field(strBmp, 28) & 0xFFFF, 24);
    // Rows top first, B, G, R: the pixel (3, 0) is (3, 0, 7).
    const size_t uData = size_t(Field(strBmp, 10));
    ASSERT_GE(strBmp.size(), uData + 512 * 512 * 3);
    EXPECT_EQ(uint8_t(strBmp[uData + 9]), 7);
    EXPECT_EQ(uint8_t(strBmp[uData + 10]), 0);
    EXPECT_EQ(uint8_t(strBmp[uData + 11]), 3);
    std::filesystem::remove(m_strFolder + "/overview.bmp");

    kMinimap.Render(false);
    EXPECT_EQ(m_Log.m_vecSides, (std::vector<int>{512, 256}));
    EXPECT_FALSE(std::filesystem::exists(m_strFolder + "/overview.bmp"));
    m_Mission.SetCurrentMap(nullptr);
}

TEST_F(MinimapRenderTest, AMissionBitmapIsUsedOnlyWhenAskedFor)
{
    std::ofstream(m_strFolder + "/maps/missions/island.bmp") << "BM";
    CMinimap& kMinimap = Minimap(20, 100, 60);
    m_Mission.SetCurrentMap(m_pMap);
    // "map_file" is the map file's name in lower case.
    m_Mission.m_strPath = "maps/missions/Island";
    kMinimap.Render(true);
    EXPECT_TRUE(m_Log.m_vecSides.empty()) << "the bitmap is the picture";
    NiSourceTexture* pBitmap = ::DynamicCast<NiSourceTexture>(kMinimap.GetMapPicture());
    ASSERT_NE(pBitmap, nullptr);
    EXPECT_EQ(pBitmap->GetPixelData(), nullptr) << "a file texture, not a render";
    kMinimap.Render(false);
    EXPECT_EQ(m_Log.m_vecSides.size(), 1u) << "without the flag it renders all the same";
    // A missing bitmap falls back to rendering.
    m_Mission.m_strPath = "maps/missions/Nowhere";
    kMinimap.Render(true);
    EXPECT_EQ(m_Log.m_vecSides.size(), 2u);
    m_Mission.SetCurrentMap(nullptr);
}
