/*
 * Builds small grid maps in memory, runs the terrain patch builder on them and compares the
 * vertices, triangles, splat layers and cliff strips it produces with values worked out by hand or
 * recomputed independently. A test sets heights, materials and cliff flags on the map, rebuilds
 * the cliffs if it flagged any, calls Build for one patch and then reads the result through the
 * builder's getters. One builder serves several builds within a test, and its getters describe the
 * latest build. The random tests build a map's patches one after another and compare what
 * neighbours share along their seams. The last tests turn meshes into scene shapes and check the
 * texture projection on a single vertex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "Src/Common/MapScene/TerrainPatchGeometry.h"
#include "Src/Common/MapScene/TerrainShapes.h"
#include "Src/Common/Terrain/TerrainMaterials.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
// The host scope is declared before the map pointer and the builder, so it is constructed first
// and destroyed last. TearDown runs before any member is destroyed, so the map is freed while the
// host scope still exists.
class TerrainPatchGeometryTest : public testing::Test
{
protected:
    // W and H count cells and P is the patch edge in cells, so Make(48, 48, 16) gives 3 x 3
    // patches over 49 x 49 grid vertices.
    void Make(int W, int H, int P)
    {
        // The pointer is overwritten without freeing the map it held, so a test that needs another
        // map calls FreeMap first.
        m_pMap = MakeGridMap(W, H, P);
        // Material 1 gives each vertex a nonzero key, so a plain map yields exactly one splat
        // layer. Vertices left at material 0 would have key 0, which gets no layer of its own.
        for (int k = 0; k < m_pMap->GetVertexCount(); k++)
            m_pMap->GetTerrains()[k] = 1;
    }
    void TearDown() override { FreeMap(m_pMap); }
    // Grid vertices are stored row by row: i runs along x within a row and j selects the row. The
    // stride comes from the map and is not assumed to equal the vertex count of a row.
    int K(int i, int j) const { return i + j * m_pMap->GetRowStride(); }
    // Base height and every corner layer.
    void SetHeight(int i, int j, float h)
    {
        m_pMap->GetHeights()[K(i, j)] = h;
        // The corner layers hold heights of their own beside the base height. Writing the same
        // value to all four leaves the vertex unsplit until a cliff rebuild separates them.
        for (int k = 0; k < 4; k++)
            m_pMap->GetCornerLayer(k)[K(i, j)] = h;
    }
    // Call this after the heights and the cliff flags are set and before Build. The tests with
    // cliffs rely on it to split the flagged vertices into top and foot.
    void RebuildCliffs()
    {
        // The upper bounds are the numbers of grid vertices per axis, one more than the cells: {0,
        // 0, 9, 9} for an 8 x 8 map.
        const int aiRect[4] = {0, 0, m_pMap->GetCellsX() + 1, m_pMap->GetCellsY() + 1};
        m_pMap->RebuildCliffs(aiRect);
    }

    HostScope m_Host;
    CMap* m_pMap = nullptr;
    CTerrainPatchBuilder m_kBuilder;
};

TEST_F(TerrainPatchGeometryTest, FlatPatchHasOneVertexPerGridVertexAndAlternatingDiagonals)
{
    // The middle one of 3 x 3 patches has neighbours on all sides, so its range is not cut by the
    // map edge.
    Make(48, 48, 16);
    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 1, 1, false, nullptr, nullptr));
    // Vertices 15..33 on both axes: (s + 3)^2, two triangles per cell.
    EXPECT_EQ(m_kBuilder.GetVertexCount(), 19 * 19);
    EXPECT_EQ(m_kBuilder.GetTriangleCount(), 18 * 18 * 2);
    for (int x = 15; x < 33; x++)
    {
        for (int y = 15; y < 33; y++)
        {
            // Cells are numbered with y running fastest and two triangles each: cell (15, 15)
            // starts at triangle 0, (15, 16) at 2 and (16, 15) at 36.
            const int iCell = 2 * ((x - 15) * 18 + (y - 15));
            const int c0 = m_kBuilder.GetLayerVertex(x, y, 0);
            const int c1 = m_kBuilder.GetLayerVertex(x + 1, y, 0);
            const int c2 = m_kBuilder.GetLayerVertex(x + 1, y + 1, 0);
            const int c3 = m_kBuilder.GetLayerVertex(x, y + 1, 0);
            // The parity uses grid coordinates, not patch coordinates, so two patches split a cell
            // they both cover along the same diagonal. An even cell is cut from c1 to c3, an odd
            // one from c0 to c2.
            const bool bEven = (x + y) % 2 == 0;
            const std::array<int, 6> aExpected =
                bEven ? std::array<int, 6>{c0, c1, c3, c1, c2, c3} : std::array<int, 6>{c0, c1, c2, c0, c2, c3};
            const uint16_t* pA = m_kBuilder.GetTriangle(iCell);
            const uint16_t* pB = m_kBuilder.GetTriangle(iCell + 1);
            const std::array<int, 6> aGot{pA[0], pA[1], pA[2], pB[0], pB[1], pB[2]};
            EXPECT_EQ(aGot, aExpected) << x << "," << y;
        }
    }
    // A corner patch clamps its range to the grid.
    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 0, 0, false, nullptr, nullptr));
    // The ring vertex at -1 does not exist here, so each axis runs over 0..17, which is 18
    // vertices instead of 19.
    EXPECT_EQ(m_kBuilder.GetVertexCount(), 18 * 18);
    // Flat ground: every normal (0, 0, 1), the cone axis up with angle 0.
    for (int i = 0; i < m_kBuilder.GetVertexCount(); i++)
        EXPECT_TRUE(m_kBuilder.GetVertex(i).kNormal == Point3(0.0f, 0.0f, 1.0f)) << i;
    EXPECT_TRUE(m_kBuilder.GetConeAxis() == Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(m_kBuilder.GetConeAngle(), 0.0f);
}

// Positions and area-weighted normals against the grid evaluated in double.
TEST_F(TerrainPatchGeometryTest, PositionsAndNormalsMatchADoubleOracle)
{
    Make(16, 16, 8);
    DeterminismDraw draw(87u);
    for (int j = 0; j <= 16; j++)
        for (int i = 0; i <= 16; i++)
        {
            // Heights are multiples of 0.5 up to 149.5, which a float holds exactly. The z
            // comparison further down can therefore ask for equality.
            const int iStep = draw.Next() % 300;
            SetHeight(i, j, static_cast<float>(iStep) * 0.5f);
        }
    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 1, 0, false, nullptr, nullptr));
    auto H = [&](int i, int j) { return static_cast<double>(m_pMap->GetHeights()[K(i, j)]); };
    struct D3
    {
        double x, y, z;
    };
    // Per grid vertex: the sum of the face normals and the sum of their lengths.
    std::map<std::pair<int, int>, std::pair<D3, double>> accum;
    auto P = [&](int i, int j) { return D3{200.0 * i, 200.0 * j, H(i, j)}; };
    // The cross product is left unnormalised. Its length is twice the triangle's area, so adding
    // it up weights each face by area: a flat half cell contributes (0, 0, 40000) with length
    // 40000.
    auto AddFace = [&](std::pair<int, int> a, std::pair<int, int> b, std::pair<int, int> c) {
        const D3 pa = P(a.first, a.second), pb = P(b.first, b.second), pc = P(c.first, c.second);
        const D3 u{pb.x - pa.x, pb.y - pa.y, pb.z - pa.z}, v{pc.x - pa.x, pc.y - pa.y, pc.z - pa.z};
        const D3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        for (auto g : {a, b, c})
        {
            auto& e = accum[g];
            e.first.x += n.x;
            e.first.y += n.y;
            e.first.z += n.z;
            e.second += len;
        }
    };
    // The builder's range for patch (1, 0) of size 8: x 7..16, y 0..9.
    for (int x = 7; x < 16; x++)
        for (int y = 0; y < 9; y++)
        {
            const std::pair<int, int> c0{x, y}, c1{x + 1, y}, c2{x + 1, y + 1}, c3{x, y + 1};
            if ((x + y) % 2 == 0)
            {
                // The split has to follow the builder's diagonals. On uneven ground the other
                // diagonal gives different faces and so different normals.
                AddFace(c0, c1, c3);
                AddFace(c1, c2, c3);
            }
            else
            {
                AddFace(c0, c1, c2);
                AddFace(c0, c2, c3);
            }
        }
    // On x the patch owns 8..16 and the ring adds 7, since 17 is off the map. On y it owns 0..8
    // and the ring adds 9. That makes ten vertices per axis.
    ASSERT_EQ(m_kBuilder.GetVertexCount(), 10 * 10);
    for (int i = 0; i < m_kBuilder.GetVertexCount(); i++)
    {
        const TTerrainVertex& v = m_kBuilder.GetVertex(i);
        EXPECT_EQ(v.kPos.x, 200.0f * static_cast<float>(v.iGridX));
        EXPECT_EQ(v.kPos.y, 200.0f * static_cast<float>(v.iGridY));
        EXPECT_EQ(v.kPos.z, static_cast<float>(H(v.iGridX, v.iGridY)));
        // Looking the sums up with at() makes the test fail on a vertex outside the expected
        // range, where operator[] would quietly insert zeros.
        const auto& e = accum.at({v.iGridX, v.iGridY});
        // The divisor is the sum of the lengths, not the length of the sum. The expected normal is
        // thus an area-weighted mean that gets shorter than 1 where the faces around a vertex tilt
        // differently.
        EXPECT_NEAR(v.kNormal.x, e.first.x / e.second, 1e-5) << v.iGridX << "," << v.iGridY;
        EXPECT_NEAR(v.kNormal.y, e.first.y / e.second, 1e-5) << v.iGridX << "," << v.iGridY;
        EXPECT_NEAR(v.kNormal.z, e.first.z / e.second, 1e-5) << v.iGridX << "," << v.iGridY;
        // The far edge counts as owned, so vertices on a seam belong to both patches. Here 81 of
        // the 100 vertices are owned and the 19 with x = 7 or y = 9 carry BORDER.
        const bool bOwn = v.iGridX >= 8 && v.iGridX <= 16 && v.iGridY >= 0 && v.iGridY <= 8;
        EXPECT_EQ((v.uFlags & TTerrainVertex::BORDER) != 0, !bOwn);
    }
}

TEST_F(TerrainPatchGeometryTest, CliffVertexLayersShareEqualHeights)
{
    Make(8, 8, 8);
    for (int j = 0; j <= 8; j++)
        for (int i = 0; i <= 8; i++)
            SetHeight(i, j, i >= 4 ? 1000.0f : 0.0f);
    // Only the column x = 4, where the ground steps from 0 to 1000, is flagged.
    for (int j = 0; j <= 8; j++)
        m_pMap->GetFlags()[K(4, j)] = BaseMap::VF_CLIFF;
    RebuildCliffs();
    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 0, 0, false, nullptr, nullptr));
    // Each edge vertex: layers 0 and 3 on top, 1 and 2 at the foot; the
    // terrain vertices come first, 81 + 9 of them.
    int iTerrainVertices = 0;
    // The highest index used by a corner layer, plus one, is the terrain vertex count, because
    // lips and strip vertices are stored after them. The 81 grid vertices gain one extra for each
    // of the 9 split ones.
    for (int x = 0; x <= 8; x++)
        for (int y = 0; y <= 8; y++)
            for (int k = 0; k < 4; k++)
                iTerrainVertices = std::max(iTerrainVertices, m_kBuilder.GetLayerVertex(x, y, k) + 1);
    EXPECT_EQ(iTerrainVertices, 81 + 9);
    for (int j = 1; j < 8; j++)
    {
        const int iTop = m_kBuilder.GetLayerVertex(4, j, 0);
        const int iFoot = m_kBuilder.GetLayerVertex(4, j, 1);
        // Layers of equal height share a single vertex, so a split vertex costs two entries here
        // and not four.
        EXPECT_NE(iTop, iFoot);
        EXPECT_EQ(m_kBuilder.GetLayerVertex(4, j, 3), iTop);
        EXPECT_EQ(m_kBuilder.GetLayerVertex(4, j, 2), iFoot);
        EXPECT_EQ(m_kBuilder.GetVertex(iTop).kPos.z, 1000.0f);
        EXPECT_EQ(m_kBuilder.GetVertex(iFoot).kPos.z, 0.0f);
    }
}

// Every triangle of every cell is drawn by exactly one patch's splats, and
// a grid vertex two patches share gets the same bits in both.
TEST_F(TerrainPatchGeometryTest, RandomMapsCoverEveryCellOnceAcrossPatches)
{
    for (uint32_t uSeed : {1u, 2u, 3u})
    {
        Make(24, 24, 8);
        DeterminismDraw draw(uSeed * 1000u + 87u);
        for (int j = 0; j <= 24; j++)
            for (int i = 0; i <= 24; i++)
            {
                // One draw per statement fixes the order in which the random sequence is used up.
                // Written as arguments of one call, the draws could come in any order and the map
                // would depend on the compiler.
                const int iHeight = draw.Next() % 2000;
                const int iMaterial = draw.Next() % 3;
                const int iLight = draw.Next() % 256;
                SetHeight(i, j, static_cast<float>(iHeight));
                m_pMap->GetTerrains()[K(i, j)] = static_cast<uint8_t>(iMaterial);
                m_pMap->GetLighting()[K(i, j)] = static_cast<uint8_t>(iLight);
                m_pMap->GetFlags()[K(i, j)] = 0;   // normals not cached yet
            }
        // A triangle is identified by the set of its three grid corners, which does not depend on
        // the order of its indices or on the patch that drew it. The value counts patches, not
        // layers.
        std::map<std::set<std::pair<int, int>>, int> drawn;
        std::map<std::pair<int, int>, std::array<uint32_t, 6>> seen;
        for (int py = 0; py < 3; py++)
            for (int px = 0; px < 3; px++)
            {
                ASSERT_TRUE(m_kBuilder.Build(*m_pMap, px, py, false, nullptr, nullptr));
                // Where materials meet, one triangle appears in several splat layers of the same
                // patch. The set folds these together so that the patch adds at most one to the
                // count.
                std::set<std::set<std::pair<int, int>>> inPatch;
                for (const TSplatMesh& kMesh : m_kBuilder.GetSplats())
                    for (size_t t = 0; t < kMesh.vecIndices.size(); t += 3)
                    {
                        std::set<std::pair<int, int>> tri;
                        for (int c = 0; c < 3; c++)
                        {
                            // Splat indices point into the mesh's own vertex list, and vecSource
                            // leads from there back to the builder's vertex.
                            const TTerrainVertex& v = m_kBuilder.GetVertex(kMesh.vecSource[kMesh.vecIndices[t + c]]);
                            tri.insert({v.iGridX, v.iGridY});
                        }
                        inPatch.insert(tri);
                    }
                for (const auto& tri : inPatch)
                    drawn[tri]++;
                for (int i = 0; i < m_kBuilder.GetVertexCount(); i++)
                {
                    const TTerrainVertex& v = m_kBuilder.GetVertex(i);
                    // Ring vertices lack some of their surrounding faces within this build, so
                    // their normals cannot match those of the patch that owns them.
                    if (v.uFlags & TTerrainVertex::BORDER)
                        continue;
                    // Comparing bit patterns demands identical results, which float comparison
                    // does not: 0.0 and -0.0 would compare equal as floats.
                    const std::array<uint32_t, 6> aBits{std::bit_cast<uint32_t>(v.kPos.z),
                                                        std::bit_cast<uint32_t>(v.kNormal.x),
                                                        std::bit_cast<uint32_t>(v.kNormal.y),
                                                        std::bit_cast<uint32_t>(v.kNormal.z),
                                                        std::bit_cast<uint32_t>(v.afColor[0]), v.uKey};
                    // emplace keeps the entry of the first patch that reached the vertex, so later
                    // patches are compared with that one.
                    auto [it, bNew] = seen.emplace(std::make_pair(v.iGridX, v.iGridY), aBits);
                    if (!bNew)
                    {
                        EXPECT_EQ(it->second, aBits) << v.iGridX << "," << v.iGridY;
                    }
                }
            }
        // A cell triangle is drawn once by its patch (its layers all listed
        // there); a cell whose six corners all have key 0 is in no layer.
        int nCellTriangles = 0;
        for (const auto& [tri, n] : drawn)
        {
            EXPECT_EQ(n, 1);
            nCellTriangles++;
        }
        int nExpected = 0;
        for (int x = 0; x < 24; x++)
            for (int y = 0; y < 24; y++)
            {
                const std::pair<int, int> c0{x, y}, c1{x + 1, y}, c2{x + 1, y + 1}, c3{x, y + 1};
                const std::vector<std::vector<std::pair<int, int>>> tris =
                    (x + y) % 2 == 0 ? std::vector<std::vector<std::pair<int, int>>>{{c0, c1, c3}, {c1, c2, c3}}
                                     : std::vector<std::vector<std::pair<int, int>>>{{c0, c1, c2}, {c0, c2, c3}};
                for (const auto& t : tris)
                {
                    bool bKeyed = false;
                    // One corner with a nonzero key is enough for the triangle to be drawn, since
                    // its other corners then take part as transparent ones.
                    for (const auto& g : t)
                        bKeyed |= TerrainVertexKey(*m_pMap, g.first, g.second) != 0;
                    const std::set<std::pair<int, int>> s(t.begin(), t.end());
                    EXPECT_EQ(drawn.count(s), bKeyed ? 1u : 0u) << x << "," << y;
                    nExpected += bKeyed ? 1 : 0;
                }
            }
        // The loop above looks up only real cell triangles. Equal totals also rule out drawn
        // triangles that match no cell.
        EXPECT_EQ(nCellTriangles, nExpected);
        FreeMap(m_pMap);
    }
}

TEST_F(TerrainPatchGeometryTest, KeyZeroKeepFlagAndDecalMasks)
{
    Make(4, 4, 4);
    // Material 0 (key 0) on the x = 0 column, material 2 at (2, 2).
    for (int j = 0; j <= 4; j++)
        m_pMap->GetTerrains()[K(0, j)] = 0;
    m_pMap->GetTerrains()[K(2, 2)] = 2;
    TPatchDecalRecord kDecals;
    kDecals.aiRect[0] = 0;
    kDecals.aiRect[1] = 0;
    kDecals.aiRect[2] = 4;
    kDecals.aiRect[3] = 4;
    // Marks the single vertex (3, 1), which lies inside the rectangle and touches neither the key
    // 0 column nor the key 2 centre.
    kDecals.m_pfnMarked = [](const TPatchDecalRecord&, int x, int y) { return x == 3 && y == 1; };

    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 0, 0, false, &kDecals, nullptr));
    // There are three materials but two layers: key 0 gets none, and the others come in ascending
    // key order.
    ASSERT_EQ(m_kBuilder.GetSplats().size(), 2u);
    const TSplatMesh& kLow = m_kBuilder.GetSplats()[0];
    const TSplatMesh& kHigh = m_kBuilder.GetSplats()[1];
    EXPECT_EQ(kLow.uKey, 1u << 17);
    EXPECT_EQ(kHigh.uKey, 2u << 17);
    // The key-1 layer: (0, y) take part transparent, not base; (2, 2) has a
    // higher key: opaque and base; the marked vertex (3, 1) gets (1, 0).
    for (size_t i = 0; i < kLow.vecSource.size(); i++)
    {
        const TTerrainVertex& v = m_kBuilder.GetVertex(kLow.vecSource[i]);
        const bool bZero = v.iGridX == 0;
        const bool bMarked = v.iGridX == 3 && v.iGridY == 1;
        // Colours have four floats per vertex with the opacity last, and the second texture set
        // has two: the first is the base mark, and the second follows it except at a marked
        // vertex, where it drops to 0.
        EXPECT_EQ(kLow.vecColors[4 * i + 3], bZero ? 0.0f : 1.0f) << v.iGridX << "," << v.iGridY;
        EXPECT_EQ(kLow.vecUV1[2 * i], bZero ? 0.0f : 1.0f);
        EXPECT_EQ(kLow.vecUV1[2 * i + 1], bZero ? 0.0f : (bMarked ? 0.0f : 1.0f));
        EXPECT_EQ(kLow.vecColors[4 * i + 1], 0.0f);
        EXPECT_EQ(kLow.vecColors[4 * i + 2], 1.0f);
    }
    // The key-2 layer holds the four triangles that meet at (2, 2) (an
    // even vertex: no diagonal through it), its neighbours transparent.
    EXPECT_EQ(kHigh.vecIndices.size(), 4u * 3u);
    EXPECT_EQ(kHigh.vecSource.size(), 5u);
    for (size_t i = 0; i < kHigh.vecSource.size(); i++)
    {
        const TTerrainVertex& v = m_kBuilder.GetVertex(kHigh.vecSource[i]);
        const bool bCentre = v.iGridX == 2 && v.iGridY == 2;
        EXPECT_EQ(kHigh.vecColors[4 * i + 3], bCentre ? 1.0f : 0.0f);
        EXPECT_EQ(kHigh.vecUV1[2 * i], bCentre ? 1.0f : 0.0f);
    }
    // With the keep flag every vertex is opaque and none is a base vertex.
    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 0, 0, true, &kDecals, nullptr));
    for (const TSplatMesh& kMesh : m_kBuilder.GetSplats())
        for (size_t i = 0; i < kMesh.vecSource.size(); i++)
        {
            EXPECT_EQ(kMesh.vecColors[4 * i + 3], 1.0f);
            EXPECT_EQ(kMesh.vecUV1[2 * i], 0.0f);
            EXPECT_EQ(kMesh.vecUV1[2 * i + 1], 0.0f);
        }
}

class CliffGeometryTest : public TerrainPatchGeometryTest
{
protected:
    // A W x W map with the block [b0, b1]^2 raised to fHeight, its rim
    // flagged as cliff vertices; or, with b0 < 0, the half x >= b1.
    void MakeCliff(int W, int b0, int b1, float fHeight)
    {
        Make(W, W, W);
        for (int j = 0; j <= W; j++)
            for (int i = 0; i <= W; i++)
            {
                const bool bIn = b0 < 0 ? i >= b1 : (i >= b0 && i <= b1 && j >= b0 && j <= b1);
                const bool bRim = b0 < 0 ? i == b1 : bIn && (i == b0 || i == b1 || j == b0 || j == b1);
                SetHeight(i, j, bIn ? fHeight : 0.0f);
                m_pMap->GetFlags()[K(i, j)] = bRim ? BaseMap::VF_CLIFF : 0u;
            }
        RebuildCliffs();
    }
    // The value is stored on the current map, so set it after MakeCliff, which creates a new one,
    // and before Build, which reads it.
    void SetRoughness(float f)
    {
        FLOAT kValue(f);
        m_pMap->SetVar(CQSID("cliff_roughness", true), kValue);
    }
    // The strip vertex of row r, column k.
    const TTerrainVertex& Strip(int r, int k) const
    {
        return m_kBuilder.GetVertex(m_kBuilder.GetStripStart() + r * m_kBuilder.GetStripColumns() + k);
    }
};

TEST_F(CliffGeometryTest, StraightCliffIsOneChainWithSharedLips)
{
    MakeCliff(8, -1, 4, 1000.0f);
    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 0, 0, false, nullptr, nullptr));
    // Cells x = 3, y = 0..6 (the last row has none): two segments each.
    ASSERT_EQ(m_kBuilder.GetChainLengths(), std::vector<int>{14});
    EXPECT_EQ(m_kBuilder.GetChainRings(), std::vector<bool>{false});
    // A chain of 14 segments needs 15 columns, one more than it has segments.
    EXPECT_EQ(m_kBuilder.GetStripColumns(), 15);
    // One lip copy per cliff vertex y = 1..7: 100 into the low cell, 50 down.
    for (int j = 1; j <= 7; j++)
    {
        int nLips = 0;
        // Lips are stored before the strip, so the search stops at the strip start. Two cells meet
        // at most of these cliff vertices, and a count of one shows that they share the copy.
        for (int i = 0; i < m_kBuilder.GetStripStart(); i++)
        {
            const TTerrainVertex& v = m_kBuilder.GetVertex(i);
            // The cliff edge is at x = 4 * 200 = 800 with its top at 1000, so the lip sits at 700
            // and 950.
            if (v.kPos == Point3(700.0f, 200.0f * j, 950.0f))
            {
                nLips++;
                EXPECT_EQ(v.uFlags & TTerrainVertex::TOP_ROW, TTerrainVertex::TOP_ROW);
                EXPECT_EQ(v.afColor[1], 1.0f);
            }
        }
        EXPECT_EQ(nLips, 1) << j;
    }
    // No cliff geometry reaches the last row of cells.
    for (int i = m_kBuilder.GetStripStart(); i < m_kBuilder.GetVertexCount(); i++)
        EXPECT_LE(m_kBuilder.GetVertex(i).kPos.y, 1400.0f);
}

TEST_F(CliffGeometryTest, SecondRowFollowsTheCliffHeight)
{
    struct TCase
    {
        float fHeight;
        float fSecondRowDrop;   // below the top of a lip column
    };
    // Lip top h - 50, foot -100: 1050 high drops 50; 550 high drops 550 / 14.
    const TCase aCases[] = {{1000.0f, 50.0f}, {500.0f, 550.0f / 14.0f}};
    for (const TCase& c : aCases)
    {
        MakeCliff(8, -1, 4, c.fHeight);
        SetRoughness(0.0f);
        ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 0, 0, false, nullptr, nullptr));
        int nLipColumns = 0;
        for (int k = 0; k < m_kBuilder.GetStripColumns(); k++)
        {
            // Skips the columns that do not hang from a lip, as the expected heights are worked
            // out for lip columns only.
            if (Strip(0, k).kPos.x != 700.0f || Strip(0, k).kPos.z != c.fHeight - 50.0f)
                continue;
            nLipColumns++;
            EXPECT_NEAR(Strip(1, k).kPos.z, c.fHeight - 50.0f - c.fSecondRowDrop, 1e-3) << c.fHeight;
            EXPECT_NEAR(Strip(7, k).kPos.z, -100.0f, 1e-3);
            EXPECT_NEAR(Strip(2, k).fFraction, 1.0f / 7.0f, 1e-7);
            // Roughness 0: the whole column hangs straight.
            for (int r = 1; r < 8; r++)
            {
                EXPECT_EQ(Strip(r, k).kPos.x, 700.0f);
                EXPECT_EQ(Strip(r, k).kPos.y, Strip(0, k).kPos.y);
            }
            // A value of 0 or more names the vertex this one duplicates. The top strip row thus
            // refers to vertices that already exist.
            EXPECT_EQ(m_kBuilder.GetAlias(m_kBuilder.GetStripStart() + k) >= 0, true);
        }
        // Without this count the test would pass if the filter above skipped every column.
        EXPECT_GE(nLipColumns, 6);
        FreeMap(m_pMap);
    }
}

TEST_F(CliffGeometryTest, RoughnessMovesOnlyHighStripRows)
{
    // The roughness is left as the new map has it, unlike the test above, which sets it to 0.
    MakeCliff(8, -1, 4, 1000.0f);
    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 0, 0, false, nullptr, nullptr));
    int nMoved = 0;
    for (int k = 0; k < m_kBuilder.GetStripColumns(); k++)
    {
        // A column less than 200 high must hang straight below its top. Higher ones may be
        // displaced, but the test asks only that at least one vertex has moved.
        const bool bLow = Strip(0, k).kPos.z - 200.0f < Strip(7, k).kPos.z;
        for (int r = 1; r < 8; r++)
        {
            const bool bMoved = Strip(r, k).kPos.x != Strip(0, k).kPos.x || Strip(r, k).kPos.y != Strip(0, k).kPos.y;
            if (bLow)
            {
                EXPECT_FALSE(bMoved) << k << "," << r;
            }
            nMoved += bMoved ? 1 : 0;
        }
    }
    EXPECT_GT(nMoved, 0);
}

TEST_F(CliffGeometryTest, ClosedRingIsOneChainAliasedAtItsEnd)
{
    // The raised block lies well inside the map, so its rim closes on itself and does not end at
    // the map edge.
    MakeCliff(12, 4, 7, 1000.0f);
    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 0, 0, false, nullptr, nullptr));
    ASSERT_EQ(m_kBuilder.GetChainRings(), std::vector<bool>{true});
    // The strip of a ring repeats its first column at the end, so the last column index equals the
    // number of segments.
    const int iLast = m_kBuilder.GetStripColumns() - 1;
    EXPECT_EQ(iLast, m_kBuilder.GetChainLengths()[0]);
    const int V = m_kBuilder.GetStripStart();
    const int L = m_kBuilder.GetStripColumns();
    // Row 0 is left out of the alias check and compared by position below.
    for (int r = 1; r < 8; r++)
        EXPECT_EQ(m_kBuilder.GetAlias(V + r * L + iLast), V + r * L) << r;
    EXPECT_TRUE(Strip(0, iLast).kPos == Strip(0, 0).kPos);
    // The aliased rows share their normals.
    for (int r = 1; r < 8; r++)
        EXPECT_TRUE(Strip(r, iLast).kNormal == Strip(r, 0).kNormal) << r;
}

// Random heights with random cliff flags: every patch builds, every index
// names a vertex of the build, and the terrain vertices two patches share
// get the same bits in both.
TEST_F(CliffGeometryTest, RandomCliffMapsBuildConsistentPatches)
{
    for (uint32_t uSeed : {11u, 12u, 13u, 14u})
    {
        Make(24, 24, 8);
        DeterminismDraw draw(uSeed);
        for (int j = 0; j <= 24; j++)
            for (int i = 0; i <= 24; i++)
            {
                const int iLevel = draw.Next() % 4;
                const int iFine = draw.Next() % 150;
                const int iCliff = draw.Next() % 2;
                // Four levels 400 apart plus up to 149 of noise, so heights run from 0 to 1349.
                SetHeight(i, j, static_cast<float>(iLevel * 400 + iFine));
                m_pMap->GetFlags()[K(i, j)] = iCliff ? BaseMap::VF_CLIFF : 0u;
            }
        RebuildCliffs();
        // The layer is part of the key because the four layers of a split vertex can lead to
        // different vertices with different heights.
        std::map<std::tuple<int, int, uint32_t>, std::array<uint32_t, 4>> seen;
        // Cliff faces reach a seam vertex's normal in another order in
        // each patch: equal to a few ulps there.
        std::map<std::tuple<int, int, uint32_t>, Point3> normals;
        for (int py = 0; py < 3; py++)
            for (int px = 0; px < 3; px++)
            {
                ASSERT_TRUE(m_kBuilder.Build(*m_pMap, px, py, false, nullptr, nullptr));
                for (int t = 0; t < m_kBuilder.GetTriangleCount(); t++)
                    for (int c = 0; c < 3; c++)
                        ASSERT_LT(m_kBuilder.GetTriangle(t)[c], m_kBuilder.GetVertexCount());
                for (const TSplatMesh& kMesh : m_kBuilder.GetSplats())
                    for (uint16_t u : kMesh.vecIndices)
                        ASSERT_LT(u, kMesh.vecSource.size());
                // Both ends are included, so vertices at 8 and 16 are visited by both patches on a
                // seam, and a corner such as (8, 8) by four.
                for (int x = px * 8; x <= px * 8 + 8; x++)
                    for (int y = py * 8; y <= py * 8 + 8; y++)
                        for (int k = 0; k < 4; k++)
                        {
                            const TTerrainVertex& v = m_kBuilder.GetVertex(m_kBuilder.GetLayerVertex(x, y, k));
                            // The grid position is packed into one number, 8016 for (8, 16), so a
                            // layer entry that leads to the wrong grid vertex shows up as well.
                            const std::array<uint32_t, 4> aBits{std::bit_cast<uint32_t>(v.kPos.z), v.uKey,
                                                                std::bit_cast<uint32_t>(v.afColor[0]),
                                                                static_cast<uint32_t>(v.iGridX * 1000 + v.iGridY)};
                            auto [it, bNew] = seen.emplace(std::make_tuple(x, y, static_cast<uint32_t>(k)), aBits);
                            if (!bNew)
                            {
                                EXPECT_EQ(it->second, aBits) << x << "," << y << " layer " << k;
                            }
                            auto [itN, bNewN] = normals.emplace(std::make_tuple(x, y, static_cast<uint32_t>(k)), v.kNormal);
                            if (!bNewN)
                            {
                                EXPECT_NEAR(itN->second.x, v.kNormal.x, 1e-6f);
                                EXPECT_NEAR(itN->second.y, v.kNormal.y, 1e-6f);
                                EXPECT_NEAR(itN->second.z, v.kNormal.z, 1e-6f);
                            }
                        }
            }
        FreeMap(m_pMap);
    }
}

TEST_F(TerrainPatchGeometryTest, MeshesBecomeTaggedShapes)
{
    Make(4, 4, 4);
    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 0, 0, false, nullptr, nullptr));
    ASSERT_EQ(m_kBuilder.GetSplats().size(), 1u);
    const TSplatMesh& kMesh = m_kBuilder.GetSplats()[0];
    RefPtr<NiTriShape> spShape(CreateTerrainMeshShape(kMesh));
    ASSERT_TRUE(spShape);
    TagTerrainSplat(spShape, kMesh.uKey, "_Terrain");
    // Tagging the same shape twice must not add its extra data again. The count of 2 checked below
    // depends on this second call.
    TagTerrainSplat(spShape, kMesh.uKey, "_Terrain");
    auto* pData = static_cast<NiTriShapeData*>(spShape->GetModelData());
    EXPECT_EQ(pData->GetVertexCount(), 25u);
    EXPECT_EQ(pData->GetTriangleCount(), 32u);
    EXPECT_EQ(pData->GetTextureSets(), 2u);
    EXPECT_EQ(pData->GetNBTMethod(), 0x1000u);
    EXPECT_EQ(pData->GetKeepFlags(), 9u);
    EXPECT_EQ(pData->GetConsistency(), 0u);
    // Bitangents and tangents follow the normals.
    EXPECT_TRUE(pData->GetNormals()[25] == kMesh.vecBitangents[0]);
    EXPECT_TRUE(pData->GetNormals()[50] == kMesh.vecTangents[0]);
    EXPECT_EQ(pData->GetTextures()[25].x, kMesh.vecUV1[0]);
    EXPECT_STREQ(spShape->GetName(), "__TerrainSplat");
    EXPECT_EQ(spShape->GetRenderClass(), 14);
    EXPECT_EQ(spShape->GetExtraDataCount(), 2u);
    auto* pSort = DynamicCast<NiIntegerExtraData>(spShape->GetExtraData(CQSID("iSortCode")));
    ASSERT_NE(pSort, nullptr);
    // A splat's sort code is its key, here material 1 shifted left by 17. A cliff's code puts its
    // first number in the same place and its second in the low bits.
    EXPECT_EQ(pSort->GetValue(), static_cast<int32_t>(1u << 17));

    RefPtr<NiTriShape> spCliff(CreateTerrainMeshShape(kMesh));
    TagTerrainCliff(spCliff, 3, 2, "_Terrain");
    pSort = DynamicCast<NiIntegerExtraData>(spCliff->GetExtraData(CQSID("iSortCode")));
    ASSERT_NE(pSort, nullptr);
    EXPECT_EQ(pSort->GetValue(), (3 << 17) | 2);
    EXPECT_EQ(spCliff->GetRenderClass(), 15);

    // The outline is made from the builder itself, not from a splat mesh, so it relies on the
    // build above still being the latest.
    RefPtr<NiTriShape> spOutline(CreateTerrainOutlineShape(m_kBuilder));
    ASSERT_TRUE(spOutline);
    TagTerrainOutline(spOutline);
    EXPECT_EQ(spOutline->GetModelData()->GetVertexCount(), 25u);
    EXPECT_EQ(spOutline->GetRenderClass(), 10);
    EXPECT_EQ(spOutline->GetModelData()->GetTextureSets(), 0u);
}

// The largest patch cut by cliffs everywhere (2 x 2 blocks alternating
// between 0 and 1200) needs more vertices than the store holds: the build
// fails and leaves nothing, and the next build works again.
TEST_F(CliffGeometryTest, OverflowingPatchFailsEmpty)
{
    Make(61, 61, 61);
    for (int j = 0; j <= 61; j++)
        for (int i = 0; i <= 61; i++)
        {
            // Halving the indices makes blocks of two vertices: i = 0, 1 low, 2, 3 high, and so
            // on, swapped for every second pair of rows.
            SetHeight(i, j, ((i / 2 + j / 2) % 2) ? 1200.0f : 0.0f);
            m_pMap->GetFlags()[K(i, j)] = BaseMap::VF_CLIFF;
        }
    RebuildCliffs();
    EXPECT_FALSE(m_kBuilder.Build(*m_pMap, 0, 0, false, nullptr, nullptr));
    // A failed build must not leave a partial mesh behind, so the counts and the splat list are
    // checked and not just the return value.
    EXPECT_EQ(m_kBuilder.GetVertexCount(), 0);
    EXPECT_EQ(m_kBuilder.GetTriangleCount(), 0);
    EXPECT_TRUE(m_kBuilder.GetSplats().empty());
    FreeMap(m_pMap);
    Make(61, 61, 61);
    ASSERT_TRUE(m_kBuilder.Build(*m_pMap, 0, 0, false, nullptr, nullptr));
    // The same patch size without cliffs fits, with 62 x 62 = 3844 vertices. The cliffs, not the
    // grid, exhaust the store above.
    EXPECT_EQ(m_kBuilder.GetVertexCount(), 62 * 62);
    EXPECT_EQ(m_kBuilder.GetSplats().size(), 1u);
}

TEST(SplatTexCoord, ProjectsByClassAndRotates)
{
    TTerrainVertex v;
    v.kPos = Point3(200.0f, 400.0f, 50.0f);
    // The signs matter: the negative x and positive y components select the direction of the
    // projected axes in the side cases.
    v.kNormal = Point3(-0.6f, 0.8f, 0.0f);
    struct TCase
    {
        uint32_t uProjection;
        float fSin, fCos, fSize;
        float u, v;
    };
    // At (200, 400, 50) the first case gives (200, -400) / 100 = (2, -4). The quarter turn gives
    // (e, -f) / 100 = (-4, -2). Along x, f = -50 and e = -400 over 50 give (-1, -8); along y, 50
    // and 200 over 50 give (1, 4).
    const TCase aCases[] = {
        // e = -y, f = x: rotation 0 gives (f, e) / |S|.
        {0, 0.0f, 1.0f, 100.0f, 2.0f, -4.0f},
        {0, 1.0f, 0.0f, -100.0f, -4.0f, -2.0f},
        // Along x: f = z negated (normal.x < 0).
        {1, 0.0f, 1.0f, 50.0f, -1.0f, -8.0f},
        // Along y: e = x, f = z (normal.y > 0).
        {2, 0.0f, 1.0f, 50.0f, 1.0f, 4.0f},
    };
    for (const TCase& c : aCases)
    {
        float af[2];
        SplatTexCoord(c.uProjection, af, v, c.fSin, c.fCos, c.fSize);
        EXPECT_EQ(af[0], c.u) << c.uProjection;
        EXPECT_EQ(af[1], c.v) << c.uProjection;
    }
}
}   // namespace
