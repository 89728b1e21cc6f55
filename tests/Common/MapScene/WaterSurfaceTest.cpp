// Water surfaces over terrain patches: the shape's vertices and triangles,
// its streams from the shore field and the coverage texture, the shader
// choice with the reflections setting, the normal maps, the ramps, and the
// water children of a patch build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/MapScene/WaterSurface.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTriBasedGeomData.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiVectorExtraData.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "platform/gpu/GpuResource.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// A 2D coverage texture of fixed texels, counting its locks.
class CoverageTexture : public GpuTexture
{
public:
    // Four bytes per texel, all zero until a test fills them through Texel.
    CoverageTexture(uint32_t w, uint32_t h) : m_uWidth(w), m_uHeight(h), m_vecBits(4 * w * h, 0) {}
    uint32_t GetType() const override { return GpuRType::TEXTURE; }
    uint32_t GetLevelCount() override { return 1; }
    GpuResult GetLevelDesc(uint32_t, GpuSurfaceDesc* pDesc) override
    {
        pDesc->Width = m_uWidth;
        pDesc->Height = m_uHeight;
        return GpuErr::OK;
    }
    GpuResult GetSurfaceLevel(uint32_t, GpuSurface**) override { return GpuErr::INVALIDCALL; }
    // Ignores the level and the rectangle and hands out the whole image. The flags are kept for
    // the test to check, and the lock count goes up here and down in UnlockRect, so 0 afterwards
    // means each lock was matched.
    GpuResult LockRect(uint32_t, GpuLockedRect* pLocked, const GpuRect*, uint32_t uFlags) override
    {
        m_uFlags = uFlags;
        m_iLocks++;
        pLocked->Pitch = static_cast<int32_t>(4 * m_uWidth);
        pLocked->pBits = m_vecBits.data();
        return GpuErr::OK;
    }
    GpuResult UnlockRect(uint32_t) override
    {
        m_iLocks--;
        return GpuErr::OK;
    }
    // Rows are packed without padding, matching the pitch given by LockRect: in a 32-wide texture
    // texel (31, 31) starts at byte 4 * (31 * 32 + 31) = 4092. The coordinates are not checked.
    uint8_t* Texel(int x, int y) { return m_vecBits.data() + 4 * (y * m_uWidth + x); }

    uint32_t m_uWidth, m_uHeight;
    std::vector<uint8_t> m_vecBits;
    uint32_t m_uFlags = 0;
    int m_iLocks = 0;
};

class WaterHost : public FakeMapHost
{
public:
    // Null by default, in which case the surface gets full coverage (colour 1). The texture
    // belongs to the test, so the pointer has to be cleared before that texture goes out of scope.
    GpuBaseTexture* GetWaterCoverageTexture() override { return m_pCoverage; }
    GpuBaseTexture* m_pCoverage = nullptr;
};

// Keeps the child order of the patch's water root and skips children that are not triangle shapes.
// The pointers are borrowed: detaching a child can end the life of its shape.
std::vector<NiTriShape*> WaterShapes(CMap* pMap, int px, int py)
{
    std::vector<NiTriShape*> v;
    NiNode* pRoot = pMap->GetPatchAt(px, py)->GetRoot(CTerrainPatch::ROOT_WATER);
    for (uint32_t i = 0; i < pRoot->GetChildCount(); i++)
        if (auto* p = DynamicCast<NiTriShape>(pRoot->GetAt(i)))
            v.push_back(p);
    return v;
}

// Missing extra data and a null string both give "", so a failed lookup shows as a mismatch
// instead of a crash.
std::string ShaderOf(NiTriShape* pShape)
{
    auto* p = DynamicCast<NiStringExtraData>(pShape->GetExtraData(CQSID("sShader")));
    return p && p->GetValue() ? p->GetValue() : "";
}

class WaterSurfaceTest : public testing::Test
{
protected:
    // The host is made current before a test body creates its map. The destructor goes the other
    // way round: it frees the map while the host is still current, then clears the host.
    WaterSurfaceTest() { IMapHost::SetCurrent(&m_Host); }
    ~WaterSurfaceTest() override
    {
        FreeMap(m_pMap);
        IMapHost::SetCurrent(nullptr);
    }
    // W x H cells, patch 16, heights 0, basins 0 (empty) and the given ones.
    void Make(int W, int H, std::vector<std::pair<float, std::string>> vecBasins)
    {
        m_pMap = MakeGridMap(W, H, 16);
        // Basin 0 is a filler, so the first entry of vecBasins becomes basin 1, the number used in
        // the water layer.
        CWaterBasin* pEmpty = new CWaterBasin;
        pEmpty->AddRef();
        m_pMap->GetWaterBasins().push_back(pEmpty);
        for (auto& b : vecBasins)
        {
            CWaterBasin* p = new CWaterBasin;
            p->AddRef();
            p->SetWaterLevel(b.first);
            // An empty name leaves "shader_name" unset, which differs from setting it to an empty
            // string.
            if (!b.second.empty())
                p->SetVar(CQSID("shader_name", true), str(CQString(b.second.c_str())));
            m_pMap->GetWaterBasins().push_back(p);
        }
    }
    // Assigns the half-open vertex rectangle [x0, x1) x [y0, y1) to a basin. A later call takes
    // over vertices of an earlier basin but replaces only its own basin's bounds, so the earlier
    // bounds may still cover vertices that basin has lost.
    void Water(int x0, int y0, int x1, int y1, uint16_t usBasin)
    {
        for (int j = y0; j < y1; j++)
            for (int i = x0; i < x1; i++)
            {
                m_pMap->GetWaterLayer()[i + j * m_pMap->GetRowStride()] = usBasin;
                m_pMap->GetFlags()[i + j * m_pMap->GetRowStride()] |= BaseMap::VF_WATER_AREA;
            }
        const int32_t ai[4] = {x0, y0, x1, y1};
        m_pMap->GetWaterBasins()[usBasin]->SetBounds(ai);
    }

    WaterHost m_Host;
    CMap* m_pMap = nullptr;
};

TEST_F(WaterSurfaceTest, WholePatchGivesAllVerticesAndTrianglesOneSharedRowNone)
{
    Make(32, 32, {{40.0f, "Water"}, {40.0f, "Water"}});
    // Vertex (3, 2) lies at -60 under a level of 40, which gives the depth of 100 expected below;
    // the other vertices stay at height 0 and depth 40.
    m_pMap->GetHeights()[3 + 2 * m_pMap->GetRowStride()] = -60.0f;
    // A 16-cell patch has 17 vertices a side, counting the border row and column it shares with
    // its neighbours.
    Water(0, 0, 17, 17, 1);
    m_pMap->BuildWaterSurface(0, 0, 1);
    std::vector<NiTriShape*> v = WaterShapes(m_pMap, 0, 0);
    ASSERT_EQ(v.size(), 1u);
    NiTriShape* pShape = v[0];
    auto* pData = static_cast<NiTriShapeData*>(pShape->GetModelData());
    ASSERT_EQ(pData->GetVertexCount(), 17u * 17u);
    EXPECT_EQ(pData->GetTriangleCount(), 2u * 16u * 16u);
    EXPECT_EQ(pData->GetTextureSets(), 1u);
    // Members in order, y outer: vertex k is (k % 17, k / 17) at the level;
    // the normal stream's z is the depth.
    const int k = 3 + 2 * 17;
    // Cells are 200 units wide, so vertex (3, 2) lies at (600, 400); z is the water level, not the
    // terrain height.
    EXPECT_EQ(pData->GetVertices()[k], Point3(600.0f, 400.0f, 40.0f));
    EXPECT_EQ(pData->GetNormals()[k].z, 100.0f);
    EXPECT_EQ(pData->GetNormals()[0].z, 40.0f);
    EXPECT_EQ(pData->GetColors()[k].r, 1.0f);   // no coverage texture
    EXPECT_EQ(pShape->GetName(), std::string("__WaterSplat"));
    EXPECT_EQ(pShape->GetRenderClass(), RENDER_CLASS_WATER);
    auto* pMin = DynamicCast<NiVectorExtraData>(pShape->GetExtraData(CQSID("AABB_min")));
    auto* pMax = DynamicCast<NiVectorExtraData>(pShape->GetExtraData(CQSID("AABB_max")));
    ASSERT_TRUE(pMin && pMax);
    EXPECT_EQ(pMax->GetValue()[0], 3200.0f);
    EXPECT_EQ(pMax->GetValue()[2], 40.0f);
    EXPECT_EQ(pMin->GetValue()[1], 0.0f);
    auto* pIndex = DynamicCast<NiIntegerExtraData>(pShape->GetExtraData(CQSID("iBasinIndex")));
    ASSERT_NE(pIndex, nullptr);
    EXPECT_EQ(pIndex->GetValue(), 1);
    auto* pLevel = DynamicCast<NiFloatExtraData>(pShape->GetExtraData(CQSID("fWaterLevel")));
    ASSERT_NE(pLevel, nullptr);
    EXPECT_EQ(pLevel->GetValue(), 40.0f);
    // Cell (0, 0) has even parity: (c0, c1, c3), (c1, c2, c3); cell (1, 0)
    // odd: (c0, c1, c2), (c0, c2, c3).
    const uint16_t* t = pData->GetTriList();
    // With 17 vertices a row, cell (0, 0) has the corners 0, 1, 18, 17 and cell (1, 0) has 1, 2,
    // 19, 18, going round from c0 to c3. The diagonal flips between neighbouring cells.
    EXPECT_EQ(std::vector<uint16_t>(t, t + 12), (std::vector<uint16_t>{0, 1, 17, 1, 18, 17, 1, 2, 19, 1, 19, 18}));

    // Basin 2 only on the patch's last vertex row: no complete cell.
    Water(0, 16, 17, 17, 2);
    // Basin 1's shape is detached by hand so that the empty list below speaks for basin 2 alone.
    m_pMap->GetPatchAt(0, 0)->GetRoot(CTerrainPatch::ROOT_WATER)->DetachChildAt(0);
    m_pMap->BuildWaterSurface(0, 0, 2);
    // A cell needs its four corners in the basin, and a single vertex row has no second row to
    // supply them.
    EXPECT_TRUE(WaterShapes(m_pMap, 0, 0).empty());
    // "no_surface" set: nothing either.
    m_pMap->GetWaterBasins()[1]->SetInt(CQSID("no_surface", true), 1);
    // These 16 x 16 vertices would give 15 x 15 complete cells, so an empty result can only come
    // from "no_surface".
    Water(0, 0, 16, 16, 1);
    m_pMap->BuildWaterSurface(0, 0, 1);
    EXPECT_TRUE(WaterShapes(m_pMap, 0, 0).empty());
}

TEST_F(WaterSurfaceTest, ReflectionsSettingPicksTheShaderAndTheShaderNameTheNormalMap)
{
    Make(64, 16, {{0.0f, "SimpleWater"}, {0.0f, "Sea"}, {0.0f, "sea"}, {0.0f, "Ice"}});
    // Each basin gets its own patch. The 17th column of one is then taken over by the next, which
    // costs a basin one column of cells but still leaves it a surface.
    for (uint16_t b = 1; b <= 4; b++)
        Water(16 * (b - 1), 0, 16 * (b - 1) + 17, 17, b);
    const char* apszOwn[4] = {"SimpleWater", "Sea", "sea", "Ice"};
    const char* apszNoRef[4] = {"SimpleWater", "WaterNoRef", "WaterNoRef", "WaterNoRef"};
    // Pass 0 has no "reflections" entry, pass 1 sets it to 0 and pass 2 to 1. A missing setting
    // must act like 1; only pass 1 swaps shaders, and "SimpleWater" keeps its name even then.
    for (int iPass = 0; iPass < 3; iPass++)
    {
        m_Host.m_Settings.erase("reflections");
        if (iPass > 0)
            m_Host.m_Settings["reflections"] = iPass == 1 ? 0 : 1;
        for (int b = 1; b <= 4; b++)
        {
            NiNode* pRoot = m_pMap->GetPatchAt(b - 1, 0)->GetRoot(CTerrainPatch::ROOT_WATER);
            // Emptied before each build so that the size check counts only this pass's shape.
            // Taking the last child each time keeps the remaining indices valid.
            while (pRoot->GetChildCount())
                pRoot->DetachChildAt(pRoot->GetChildCount() - 1);
            m_pMap->BuildWaterSurface(b - 1, 0, static_cast<uint16_t>(b));
            std::vector<NiTriShape*> v = WaterShapes(m_pMap, b - 1, 0);
            ASSERT_EQ(v.size(), 1u);
            EXPECT_EQ(ShaderOf(v[0]), iPass == 1 ? apszNoRef[b - 1] : apszOwn[b - 1]) << iPass << " " << b;
        }
    }
    // The match is case-sensitive: "Sea" has its own map, while "sea" gets the lake map just as
    // "Water" does.
    EXPECT_STREQ(WaterNormalMapName("Sea"), "Sea Normals.dds");
    EXPECT_STREQ(WaterNormalMapName("sea"), "Lake Normals.dds");
    EXPECT_STREQ(WaterNormalMapName("Ice"), "Ice Normals.dds");
    EXPECT_STREQ(WaterNormalMapName("Water"), "Lake Normals.dds");
    // The texturing property: foam base map, the bump map at index 5 with
    // its values, and the reflection at shader map 3.
    NiTriShape* pShape = WaterShapes(m_pMap, 1, 0)[0];
    auto* pTexturing = static_cast<NiTexturingProperty*>(pShape->GetPropertyByType(NiProperty::TEXTURING));
    ASSERT_NE(pTexturing, nullptr);
    // GetMap returns the general map type; the cast relies on the entry at BUMP_INDEX being a
    // BumpMap.
    auto* pBump = static_cast<NiTexturingProperty::BumpMap*>(pTexturing->GetMap(NiTexturingProperty::BUMP_INDEX));
    ASSERT_NE(pBump, nullptr);
    EXPECT_EQ(pBump->m_fLumaScale, 0.75f);
    EXPECT_EQ(pBump->m_fBumpMat00, 0.5f);
    EXPECT_EQ(pBump->m_eFilter, 2u);
    ASSERT_NE(pTexturing->GetShaderMap(3), nullptr);
    EXPECT_EQ(pTexturing->GetShaderMap(3)->m_uiID, 3u);
    ASSERT_NE(pTexturing->GetShaderMap(7), nullptr);
    EXPECT_EQ(pTexturing->GetShaderMap(2)->m_eClamp, 0u);
}

TEST_F(WaterSurfaceTest, CoverageFollowsTheTexelHeightsAndTheTextureIsLockedReadOnly)
{
    // Height range 0 .. 255: a byte is its height.
    struct
    {
        uint8_t T0, T1, T2, F;
        float fLevel, fExpected;
    } aCases[] = {
        {100, 200, 50, 51, 49.0f, 0.0f},              // below T2
        {100, 200, 50, 51, 100.0f, 0.2f},             // at T0: F
        {100, 200, 50, 51, 75.0f, 0.1f},              // halfway T2..T0
        {100, 200, 50, 51, 150.0f, 0.6f},             // halfway T0..T1
        {100, 200, 50, 51, 200.0f, 1.0f},             // from T1 on
        {100, 100, 100, 51, 100.0f, 0.2f},            // T0 = T2: F
    };
    for (const auto& c : aCases)
    {
        const uint8_t au[4] = {c.T0, c.T1, c.T2, c.F};
        // F is a byte fraction, 51 / 255 = 0.2. Coverage climbs from 0 at T2 to F at T0, then to 1
        // at T1: level 150 is halfway from 100 to 200, so 0.2 + 0.5 * 0.8 = 0.6. With T0 = T2 the
        // lower span has no width, and the result at that height is F.
        EXPECT_NEAR(WaterCoverage(au, c.fLevel, 0.0f, 255.0f), c.fExpected, 1e-6) << c.fLevel;
    }
    // Through a build: texel (i, j) of the patch's cells; the last vertex
    // row and column read the last cell.
    Make(32, 32, {{150.0f, ""}});
    // One texel per cell: 32 a side against 33 vertices a side.
    CoverageTexture kTexture(32, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            std::memcpy(kTexture.Texel(x, y), (const uint8_t[4]){100, 200, 50, 51}, 4);
    // Here T2 is 160, above the water level of 150, so whatever reads this texel gets coverage 0.
    // That makes the reads at the far edge recognisable.
    std::memcpy(kTexture.Texel(31, 31), (const uint8_t[4]){100, 200, 160, 51}, 4);
    // These two heights stretch the map's range to 0 .. 255, so a texel byte equals a height. The
    // range is only taken up by UpdatePatchBounds, which has to run before the build.
    m_pMap->GetHeights()[0] = 0.0f;
    m_pMap->GetHeights()[33 * 33 - 1] = 255.0f;
    m_pMap->UpdatePatchBounds();
    ASSERT_EQ(m_pMap->GetMinHeight(), 0.0f);
    ASSERT_EQ(m_pMap->GetMaxHeight(), 255.0f);
    m_Host.m_pCoverage = &kTexture;
    Water(16, 16, 33, 33, 1);
    m_pMap->BuildWaterSurface(1, 1, 1);
    EXPECT_EQ(kTexture.m_iLocks, 0);
    EXPECT_EQ(kTexture.m_uFlags, GpuLock::READONLY);
    std::vector<NiTriShape*> v = WaterShapes(m_pMap, 1, 1);
    ASSERT_EQ(v.size(), 1u);
    NiGeometryData* pData = v[0]->GetModelData();
    // Vertex 0 of patch (1, 1) is map vertex (16, 16) and reads an ordinary texel: level 150
    // between 100 and 200 gives 0.6.
    EXPECT_NEAR(pData->GetColors()[0].r, 0.6f, 1e-6);
    // Map vertex (32, 32) has no texel of its own and falls back to (31, 31).
    EXPECT_EQ(pData->GetColors()[17 * 17 - 1].r, 0.0f);
    // Local vertex (15, 15) is map vertex (31, 31), which reads the same texel directly.
    EXPECT_EQ(pData->GetColors()[15 * 17 + 15].r, 0.0f);
    // The texture is a local of this test, while the host lives on until the fixture is destroyed.
    m_Host.m_pCoverage = nullptr;
}

TEST(WaterRamps, FoamAndCrestWeightsOverTheShoreValue)
{
    const struct
    {
        // A value of -1 marks a ramp that is not checked at that q.
        float q, fFoam, fCrest;
    } aCases[] = {
        {-0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.33f, 0.0f, 0.5f}, {0.5f, 0.0f, -1.0f},
        {0.625f, 0.5f, -1.0f}, {0.66f, -1.0f, 1.0f}, {0.75f, 1.0f, -1.0f}, {0.83f, 1.0f, 0.5f},
        {1.0f, 1.0f, 0.0f}, {1.5f, 1.0f, 0.0f},
    };
    for (const auto& c : aCases)
    {
        // Rises from 0 at 0.5 to 1 at 0.75 and holds the end values outside, so q = 0.625, the
        // midpoint, gives 0.5.
        const float fFoam = SineRamp(c.q, 0.5f, 0.0f, 0.75f, 1.0f);
        // Rises from 0 to 1 at 0.66 and falls back to 0 at 1. The midpoints of the two flanks,
        // 0.33 and 0.83, both give 0.5.
        const float fCrest = SineRampUpDown(c.q, 0.0f, 0.66f, 1.0f, 0.0f, 1.0f);
        if (c.fFoam >= 0.0f)
        {
            EXPECT_NEAR(fFoam, c.fFoam, 1e-6) << c.q;
        }
        if (c.fCrest >= 0.0f)
        {
            EXPECT_NEAR(fCrest, c.fCrest, 1e-6) << c.q;
        }
    }
    // Between the ends the ramp follows (sin((t - s) pi / (e - s) - pi / 2) + 1) / 2.
    for (double t = 0.5; t <= 0.75; t += 0.01)
        EXPECT_NEAR(SineRamp(static_cast<float>(t), 0.5f, 0.0f, 0.75f, 1.0f),
                    (std::sin((t - 0.5) * M_PI / 0.25 - M_PI / 2) + 1.0) / 2.0, 2e-6);
}

TEST_F(WaterSurfaceTest, PatchBuildsGiveOneWaterShapePerBasinAndARebuildKeepsOneSet)
{
    Make(32, 32, {{10.0f, ""}, {20.0f, ""}});
    // Basin 1 starts with 9 x 9 = 81 vertices. The next call takes (8, 8) from it, though its
    // bounds still include that vertex.
    Water(0, 0, 9, 9, 1);
    Water(8, 8, 17, 17, 2);
    // The two rectangles share vertex (8, 8): it belongs to basin 2.
    m_pMap->BuildPatchGeometry(0, 0, false, 0);
    ASSERT_EQ(WaterShapes(m_pMap, 0, 0).size(), 2u);
    // The second build of the same patch must replace the water shapes, not add two more.
    m_pMap->BuildPatchGeometry(0, 0, false, 0);
    std::vector<NiTriShape*> v = WaterShapes(m_pMap, 0, 0);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(DynamicCast<NiIntegerExtraData>(v[0]->GetExtraData(CQSID("iBasinIndex")))->GetValue(), 1);
    EXPECT_EQ(DynamicCast<NiIntegerExtraData>(v[1]->GetExtraData(CQSID("iBasinIndex")))->GetValue(), 2);
    EXPECT_EQ(v[0]->GetModelData()->GetVertices()[0].z, 10.0f);
    // Basin 1 lost (8, 8): 80 vertices, 2 x 64 - 2 triangles.
    EXPECT_EQ(v[0]->GetModelData()->GetVertexCount(), 80u);
    // Vertex (8, 8) is a corner of only one of basin 1's 64 cells, (7, 7), so 63 cells with two
    // triangles each remain.
    EXPECT_EQ(static_cast<NiTriBasedGeomData*>(v[0]->GetModelData())->GetTriangleCount(), 126u);
    // A patch without water has no water child.
    m_pMap->BuildPatchGeometry(1, 1, false, 0);
    // Basin 2 does reach this patch at the shared corner vertex (16, 16), but one vertex completes
    // no cell.
    EXPECT_TRUE(WaterShapes(m_pMap, 1, 1).empty());
}
} // namespace
