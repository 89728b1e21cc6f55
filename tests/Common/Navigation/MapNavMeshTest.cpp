// The map's navigation mesh: what the grid hands to the build (blocked bit,
// deep water, diagonals, seed points), the rebuild, and the island removal,
// checked against a flood fill over the cells on a mesh that keeps every
// triangle as its own polygon and on the real mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <set>
#include <vector>

#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshBuild.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "engine/scene/NiNode.h"
#include "tests/Common/Terrain/MapWorldFake.h"
#include "tests/DeterminismRecord.h"

namespace
{
// Every triangle of the grid as its own polygon, numbered in build order
// (blocks, then rows, then columns; two per cell), no passes.
class TriangleNavMesh : public IMapNavMesh
{
public:
    // Corners are in cell units and run counter-clockwise, which Inside relies on. Polygon n is
    // entry n - 1 of the list, so the number 0 can mean no polygon. Region 0 means none assigned.
    struct TTri
    {
        float ax, ay, bx, by, cx, cy;
        bool bBlocked;
        int32_t iRegion;
        std::vector<uint32_t> vecLinks;
    };

    uint32_t Build(const INavMeshGrid& kGrid) override
    {
        const int W = kGrid.GetCellsX(), H = kGrid.GetCellsY(), B = kGrid.GetBlockSize();
        m_iCellsX = W;
        m_vecCellOf.assign(static_cast<size_t>(W * H), 0);
        // Walks block by block, the inner bounds cutting off blocks that overrun the map. This
        // order numbers the polygons, and KeptByFloodFill visits the cells in the same order, so
        // that ties between equal regions fall the same way.
        for (int by = 0; by < H; by += B)
            for (int bx = 0; bx < W; bx += B)
                for (int y = by; y < by + B && y < H; y++)
                    for (int x = bx; x < bx + B && x < W; x++)
                    {
                        // The blocked bit is read from the cell's lower-left vertex alone. For
                        // water, d runs over the corners (0, 0), (1, 0), (0, 1) and (1, 1), and a
                        // single one that is 100 or deeper blocks the whole cell.
                        bool bBlocked = (kGrid.GetCellFlags(x, y) & 0x10) != 0;
                        for (int d = 0; d < 4; d++)
                            bBlocked = bBlocked || kGrid.GetWaterDepth(x + d % 2, y + d / 2) >= 100.0f;
                        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                        // Taken before the two pushes, so it is the number of the cell's first
                        // triangle; the second has the next number.
                        m_vecCellOf[static_cast<size_t>(y * W + x)] = static_cast<uint32_t>(m_vecTris.size() + 1);
                        // The diagonal alternates like the colours of a chessboard. Either way
                        // both triangles take the same blocked state, so a cell is open or closed
                        // as a whole until BlockPoly touches one half.
                        if ((x + y) % 2 == 0)
                        {
                            m_vecTris.push_back({fx, fy, fx + 1, fy, fx, fy + 1, bBlocked, 0, {}});
                            m_vecTris.push_back({fx + 1, fy, fx + 1, fy + 1, fx, fy + 1, bBlocked, 0, {}});
                        }
                        else
                        {
                            m_vecTris.push_back({fx, fy, fx + 1, fy, fx + 1, fy + 1, bBlocked, 0, {}});
                            m_vecTris.push_back({fx + 1, fy + 1, fx, fy + 1, fx, fy, bBlocked, 0, {}});
                        }
                    }
        // Links: triangles that share two corners.
        for (size_t p = 0; p < m_vecTris.size(); p++)
            for (size_t q = p + 1; q < m_vecTris.size(); q++)
                if (Shared(m_vecTris[p], m_vecTris[q]) == 2)
                {
                    // Links run both ways and are made for blocked triangles too, so whoever
                    // follows them has to ask IsPolyOpen. Cells that meet in one point share a
                    // single corner and stay unlinked. Testing each pair means about 295,000
                    // comparisons for the 768 triangles of a 24 x 16 map.
                    m_vecTris[p].vecLinks.push_back(static_cast<uint32_t>(q + 1));
                    m_vecTris[q].vecLinks.push_back(static_cast<uint32_t>(p + 1));
                }
        return 0;
    }
    std::string StatsLine(bool, uint32_t) const override { return std::string(); }
    void SetBuildTime(uint32_t) override {}
    bool HasPendingPolys() const override { return false; }
    uint32_t RunPendingPasses() override { return 0; }
    uint32_t CollectMarkedPolys() override { return 0; }
    // The highest number in use, not one past it: loops over the polygons run from 1 up to and
    // including it.
    uint32_t GetPolyHigh() const override { return static_cast<uint32_t>(m_vecTris.size()); }
    bool IsPolyRemoved(uint32_t) const override { return false; }
    bool IsPolyOpen(uint32_t n) const override { return !Tri(n).bBlocked; }
    void BlockPoly(uint32_t n) override { Tri(n).bBlocked = true; }
    // Each triangle is half a cell, so the area of an open region equals its number of cells, the
    // measure KeptByFloodFill uses, as long as both halves of its cells are open.
    float GetPolyArea(uint32_t) const override { return 0.5f; }
    void GetLinkedPolys(uint32_t n, std::vector<uint32_t>& vecOut) const override { vecOut = Tri(n).vecLinks; }
    int32_t GetRegion(uint32_t n) const override { return Tri(n).iRegion; }
    void SetRegion(uint32_t n, int32_t iRegion) override { Tri(n).iRegion = iRegion; }
    // Truncation finds the cell, so the caller has to pass a point inside the map. A point on the
    // diagonal belongs to the first triangle, since Inside accepts zero; one that is not in the
    // first is taken to be in the second.
    uint32_t FindPoly(float x, float y) override
    {
        const int cx = static_cast<int>(x), cy = static_cast<int>(y);
        const uint32_t uFirst = m_vecCellOf[static_cast<size_t>(cy * m_iCellsX + cx)];
        return Inside(Tri(uFirst), x, y) ? uFirst : uFirst + 1;
    }
    // The first triangle of the cell.
    uint32_t CellPoly(int x, int y) const { return m_vecCellOf[static_cast<size_t>(y * m_iCellsX + x)]; }

    TTri& Tri(uint32_t n) { return m_vecTris[n - 1]; }
    const TTri& Tri(uint32_t n) const { return m_vecTris[n - 1]; }

private:
    // Counts equal corners: 2 means a common edge, 1 a touching point. Comparing with == works
    // because the coordinates are small whole numbers, which a float holds exactly.
    static int Shared(const TTri& a, const TTri& b)
    {
        const float ap[3][2] = {{a.ax, a.ay}, {a.bx, a.by}, {a.cx, a.cy}};
        const float bp[3][2] = {{b.ax, b.ay}, {b.bx, b.by}, {b.cx, b.cy}};
        int n = 0;
        for (auto& p : ap)
            for (auto& q : bp)
                n += p[0] == q[0] && p[1] == q[1];
        return n;
    }
    static bool Inside(const TTri& t, float x, float y)
    {
        // The cross product is positive when the point lies to the left of the edge. With
        // counter-clockwise corners three values of zero or more mean inside or on the border:
        // (0.25, 0.25) in the first triangle of cell (0, 0) gives 0.25, 0.5 and 0.25.
        auto side = [](float x0, float y0, float x1, float y1, float px, float py) {
            return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
        };
        return side(t.ax, t.ay, t.bx, t.by, x, y) >= 0 && side(t.bx, t.by, t.cx, t.cy, x, y) >= 0 &&
               side(t.cx, t.cy, t.ax, t.ay, x, y) >= 0;
    }

    int m_iCellsX = 0;
    std::vector<uint32_t> m_vecCellOf;
    std::vector<TTri> m_vecTris;
};

std::unique_ptr<IMapNavMesh> MakeTriangleMesh()
{
    return std::make_unique<TriangleNavMesh>();
}

class MapNavMeshTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // The factory is static and would reach later tests; null selects the real mesh. Unfile
        // comes before FreeMap, while the map that the objects were placed on still exists.
        IMapNavMesh::SetFactory(nullptr);
        m_World.Unfile();
        FreeMap(m_pMap);
    }
    void Make(int W, int H, int P, bool bTriangles)
    {
        m_pMap = MakeGridMap(W, H, P);
        IMapNavMesh::SetFactory(bTriangles ? &MakeTriangleMesh : nullptr);
    }
    uint32_t& Flags(int i, int j) { return m_pMap->GetFlags()[i + j * m_pMap->GetRowStride()]; }
    void Block(int x, int y) { Flags(x, y) |= 0x10; }
    // Valid only after Make with bTriangles true and a BuildNavMesh, since the cast itself does
    // not check the type.
    TriangleNavMesh& Tris() { return *static_cast<TriangleNavMesh*>(m_pMap->GetNavMesh()); }
    // A ring of blocked cells around the open square [x0, x1) x [y0, y1).
    void Wall(int x0, int y0, int x1, int y1)
    {
        // Wall(10, 10, 13, 13) covers 9 to 13 both ways and skips 10 to 12: 16 blocked cells,
        // corners included, around 9 open ones. The ring is not clipped, so it has to fit inside
        // the map.
        for (int y = y0 - 1; y <= y1; y++)
            for (int x = x0 - 1; x <= x1; x++)
                if (x < x0 || x >= x1 || y < y0 || y >= y1)
                    Block(x, y);
    }
    bool CellOpen(int x, int y)
    {
        IMapNavMesh& kMesh = *m_pMap->GetNavMesh();
        // The point (0.5, 0.25) within the cell lies off both possible diagonals. On the triangle
        // mesh it falls into the first triangle under either split, so the state of the second
        // does not show here.
        const uint32_t uPoly = kMesh.FindPoly(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.25f);
        return uPoly && kMesh.IsPolyOpen(uPoly);
    }
    // Takes world units, 200 to a cell. The area refers to its corner by object id, so the object
    // has to be placed first.
    void AddAreaCorner(float x, float y)
    {
        m_World.Define("Corner", "Prop");
        FakeWorldObject* pCorner = m_World.Place(*m_pMap, "Corner", x, y);
        auto* pArea = new CMissionArea;
        pArea->m_vecIds.push_back(pCorner->m_iId);
        m_pMap->GetNamedThings().AddMissionArea(pArea);
    }

    FakeWorld m_World;
    CMap* m_pMap = nullptr;
};

// Records the triangles of each cell as the build adds them.
class CellObserver : public INavMeshBuildObserver
{
public:
    void OnCellAdded(CNavMesh& mesh, int x, int y, uint32_t uFirst, uint32_t uSecond) override
    {
        // Corners and flags are copied during the callback, so the record does not change with the
        // mesh afterwards.
        TCell kCell{x, y, {}, {}, mesh.GetPoly(uFirst).flags, mesh.GetPoly(uSecond).flags};
        Corners(mesh, uFirst, kCell.setFirst);
        Corners(mesh, uSecond, kCell.setSecond);
        m_vecCells.push_back(kCell);
    }
    struct TCell
    {
        int x, y;
        std::set<std::pair<int, int>> setFirst, setSecond;
        uint16_t usFirstFlags, usSecondFlags;
    };
    const TCell* Find(int x, int y) const
    {
        for (const TCell& k : m_vecCells)
            if (k.x == x && k.y == y)
                return &k;
        return nullptr;
    }
    std::vector<TCell> m_vecCells;

private:
    static void Corners(CNavMesh& mesh, uint32_t uPoly, std::set<std::pair<int, int>>& setOut)
    {
        const uint32_t uFirst = mesh.GetPoly(uPoly).firstEdge;
        // The edges of a polygon form a closed ring. The loop tests after the step because the
        // walk starts on the very edge where it has to end.
        uint32_t uEdge = uFirst;
        do
        {
            const TNavPoint p = mesh.GetNavVertex(uEdge);
            setOut.insert({static_cast<int>(p.x), static_cast<int>(p.y)});
            uEdge = mesh.GetEdge(uEdge).next;
        } while (uEdge != uFirst);
    }
};

TEST_F(MapNavMeshTest, TheGridHandsBlockedBitsDeepWaterAndAlternatingDiagonals)
{
    Make(4, 4, 4, false);
    m_pMap->GetWaterBasins().push_back(new CWaterBasin);
    m_pMap->GetWaterBasins().push_back(new CWaterBasin);
    // The water layer holds a basin index for each vertex. Untouched vertices such as (2, 2) hold
    // 0 and read as depth 0, so the two levels under test sit in basins 1 and 2.
    m_pMap->GetWaterBasins()[1]->SetWaterLevel(100.0f);
    m_pMap->GetWaterBasins().push_back(new CWaterBasin);
    m_pMap->GetWaterBasins()[2]->SetWaterLevel(99.99f);
    // Vertex (3, 3) exactly 100 deep blocks its four cells; vertex (0, 4)
    // 99.99 deep blocks none; cell (3, 0) has the blocked bit on its
    // lower-left corner.
    m_pMap->GetWaterLayer()[3 + 3 * 5] = 1;
    // The layer is indexed by vertex, not by cell: a row of 4 cells has 5 vertices.
    m_pMap->GetWaterLayer()[0 + 4 * 5] = 2;
    Block(3, 0);
    // A bit other than 0x10, so cell (1, 1) must stay open.
    Flags(1, 1) |= 0x8;

    std::unique_ptr<INavMeshGrid> spGrid = MakeNavMeshGrid(*m_pMap);
    EXPECT_EQ(spGrid->GetWaterDepth(3, 3), 100.0f);
    EXPECT_EQ(spGrid->GetWaterDepth(2, 2), 0.0f);
    EXPECT_EQ(spGrid->GetBlockSize(), 4);
    CNavMesh kMesh;
    CellObserver kObserver;
    BuildNavMeshFromGrid(kMesh, *spGrid, &kObserver);
    ASSERT_EQ(kObserver.m_vecCells.size(), 16u);
    for (const CellObserver::TCell& k : kObserver.m_vecCells)
    {
        const bool bBlocked = (k.x >= 2 && k.y >= 2) || (k.x == 3 && k.y == 0);
        EXPECT_EQ((k.usFirstFlags & NAVPOLY_BLOCKED) != 0, bBlocked) << k.x << "," << k.y;
        EXPECT_EQ((k.usSecondFlags & NAVPOLY_BLOCKED) != 0, bBlocked) << k.x << "," << k.y;
    }
    // (0, 0) splits along (1, 0)-(0, 1); (1, 0) along (1, 0)-(2, 1).
    const CellObserver::TCell* pA = kObserver.Find(0, 0);
    const CellObserver::TCell* pB = kObserver.Find(1, 0);
    ASSERT_TRUE(pA && pB);
    using P = std::set<std::pair<int, int>>;
    EXPECT_EQ(pA->setFirst, (P{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(pA->setSecond, (P{{1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(pB->setFirst, (P{{1, 0}, {2, 0}, {2, 1}}));
    EXPECT_EQ(pB->setSecond, (P{{2, 1}, {1, 1}, {1, 0}}));
}

TEST_F(MapNavMeshTest, SeedPointsOfATenBySixMap)
{
    Make(10, 6, 2, false);
    m_pMap->BuildNavMesh(true);
    ASSERT_NE(m_pMap->GetNavMesh(), nullptr);
    const std::vector<TNavAnchor>& vecSeeds = m_pMap->GetNavMesh()->GetMesh()->GetAnchors();
    // The quarter and three-quarter points rounded down, then the centre: 10 / 4 = 2, 6 / 4 = 1,
    // 30 / 4 = 7, 18 / 4 = 4.
    const float afExpected[5][2] = {{2, 1}, {7, 1}, {2, 4}, {7, 4}, {5, 3}};
    ASSERT_EQ(vecSeeds.size(), 5u);
    for (int k = 0; k < 5; k++)
    {
        EXPECT_EQ(vecSeeds[k].x, afExpected[k][0]) << k;
        EXPECT_EQ(vecSeeds[k].y, afExpected[k][1]) << k;
    }
}

TEST_F(MapNavMeshTest, ASecondBuildReplacesTheMeshAndItsDisplay)
{
    Make(8, 8, 4, false);
    m_pMap->ShowNavMeshDebug(true);
    EXPECT_EQ(m_pMap->GetNavMeshDisplay(), nullptr);
    m_pMap->BuildNavMesh(false);
    EXPECT_TRUE(CellOpen(5, 5));
    m_pMap->ShowNavMeshDebug(true);
    // The reference keeps the first node alive across the rebuild. Once freed, its address could
    // be used again for the new node, and the inequality below would prove nothing.
    RefPtr<NiNode> spFirst = m_pMap->GetNavMeshDisplay();
    ASSERT_NE(spFirst.Get(), nullptr);
    EXPECT_EQ(spFirst->GetScale(), 200.0f);

    // The changed flag reaches the mesh only with the next build, which also renews the display
    // without another ShowNavMeshDebug call.
    Block(5, 5);
    m_pMap->BuildNavMesh(false);
    EXPECT_FALSE(CellOpen(5, 5));
    ASSERT_NE(m_pMap->GetNavMeshDisplay(), nullptr);
    EXPECT_NE(m_pMap->GetNavMeshDisplay(), spFirst.Get());
    EXPECT_EQ(m_pMap->GetNavMeshDisplay()->GetScale(), 200.0f);
    m_pMap->ShowNavMeshDebug(false);
    EXPECT_EQ(m_pMap->GetNavMeshDisplay(), nullptr);
    EXPECT_TRUE(m_World.m_Cuts.empty());
}

TEST_F(MapNavMeshTest, ObjectsCutIntoTheNewMeshAndTheMarkedPolygonsArePassed)
{
    Make(8, 8, 4, false);
    m_World.Define("Rock", "Prop");
    FakeWorldObject* pRock = m_World.Place(*m_pMap, "Rock", 5.5f * 200.0f, 5.5f * 200.0f);
    // The stand-in's holes mark every polygon for the cut and merge steps.
    m_World.m_pfnCut = [](BaseMap& kMap, CMapObject&) {
        // Polygon numbers can have gaps, hence the IsPolyLive test. The function only sets marks
        // and opens no hole, so cell (5, 5) is still open at the end.
        CNavMesh* pMesh = kMap.GetNavMesh()->GetMesh();
        for (uint32_t n = 1; n <= pMesh->m_uPolyHigh; n++)
            if (pMesh->IsPolyLive(n))
                pMesh->MarkPoly(n, NAVPOLY_SIMPLIFY | NAVPOLY_MERGE);
    };
    m_pMap->BuildNavMesh(true);
    EXPECT_EQ(m_World.m_Cuts, (std::vector<int32_t>{pRock->m_iId}));
    CNavMesh* pMesh = m_pMap->GetNavMesh()->GetMesh();
    // The marks were set during the cuts, so a count of zero shows that the passes ran after them.
    EXPECT_EQ(pMesh->m_uPendingCount, 0u);
    EXPECT_TRUE(CellOpen(5, 5));
}

TEST_F(MapNavMeshTest, AWalledPlateauIsBlockedUnlessAMissionAreaCornerStandsOnIt)
{
    for (bool bCorner : {false, true})
    {
        SCOPED_TRACE(bCorner ? "corner on the plateau" : "no mission area");
        Make(16, 16, 8, true);
        Wall(10, 10, 13, 13);
        if (bCorner)
            AddAreaCorner(11.5f * 200.0f, 11.5f * 200.0f);
        m_pMap->BuildNavMesh(true);
        EXPECT_TRUE(m_pMap->RemoveNavIslands());
        // Without a mission area size decides: the 9 enclosed cells lose against the 231 outside
        // the wall. With the corner on the plateau its region is kept however small, and the
        // outside is blocked instead.
        EXPECT_EQ(CellOpen(11, 11), bCorner);
        EXPECT_EQ(CellOpen(12, 10), bCorner);
        EXPECT_EQ(CellOpen(2, 2), !bCorner);
        EXPECT_EQ(CellOpen(15, 15), !bCorner);
        // Region numbers are cleared again.
        for (uint32_t n = 1; n <= Tris().GetPolyHigh(); n++)
            ASSERT_EQ(Tris().GetRegion(n), 0) << n;
        // Each round needs its own map, and the next Make overwrites m_pMap, so the objects and
        // the map go here, in the order TearDown uses.
        m_World.Unfile();
        FreeMap(m_pMap);
    }
}

TEST_F(MapNavMeshTest, ALoneProtectedPolygonIsBlockedOnlyWhenSomeRegionExists)
{
    for (bool bOtherRegion : {true, false})
    {
        SCOPED_TRACE(bOtherRegion ? "with another region" : "alone");
        // With bOtherRegion the columns 0 to 2 stay open, 24 cells; otherwise (5, 5) is the only
        // open cell.
        Make(8, 8, 8, true);
        // Cell (5, 5) is open; its second triangle is blocked by hand, so the
        // first stands alone.
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                if ((x == 5 && y == 5) ? false : (!bOtherRegion || x >= 3))
                    Block(x, y);
        AddAreaCorner(5.25f * 200.0f, 5.25f * 200.0f);
        m_pMap->BuildNavMesh(true);
        const uint32_t uLone = Tris().CellPoly(5, 5);
        // Done after the build because the grid's flag closes both halves of a cell. 5 + 5 is
        // even, so the corner at (0.25, 0.25) within the cell falls into the first triangle, as
        // the next check confirms.
        Tris().BlockPoly(uLone + 1);
        ASSERT_EQ(Tris().FindPoly(5.25f, 5.25f), uLone);

        EXPECT_FALSE(m_pMap->RemoveNavIslands());
        // The corner does not save a triangle without open neighbours once another region exists:
        // it is blocked and its region goes back to 0. With no region at all nothing is blocked,
        // and the mark -1 stays on it.
        EXPECT_EQ(Tris().IsPolyOpen(uLone), !bOtherRegion);
        EXPECT_EQ(Tris().GetRegion(uLone), bOtherRegion ? 0 : -1);
        if (bOtherRegion) {
            EXPECT_TRUE(CellOpen(1, 1));
        }
        m_World.Unfile();
        FreeMap(m_pMap);
    }
}

TEST_F(MapNavMeshTest, NoMeshNoRemoval)
{
    Make(4, 4, 4, true);
    EXPECT_FALSE(m_pMap->RemoveNavIslands());
}

// The oracle: 4-connected open cells; the largest component stays open, the
// first found in build order on equal sizes.
std::vector<bool> KeptByFloodFill(const std::vector<bool>& vecOpen, int W, int H, int B, bool& bTie)
{
    // Component 0 means not reached; its entry in vecSizes stays at size 0, so real components
    // count from 1.
    std::vector<int> vecComponent(vecOpen.size(), 0);
    std::vector<int> vecSizes{0};
    // Blocks are not clipped here, so W and H must be multiples of B, as 24 and 16 are of 8.
    for (int by = 0; by < H; by += B)
        for (int bx = 0; bx < W; bx += B)
            for (int y = by; y < by + B; y++)
                for (int x = bx; x < bx + B; x++)
                {
                    if (!vecOpen[y * W + x] || vecComponent[y * W + x])
                        continue;
                    const int c = static_cast<int>(vecSizes.size());
                    vecSizes.push_back(0);
                    std::vector<std::pair<int, int>> stack{{x, y}};
                    vecComponent[y * W + x] = c;
                    while (!stack.empty())
                    {
                        auto [cx, cy] = stack.back();
                        stack.pop_back();
                        vecSizes[c]++;
                        // Steps to the four sides match the mesh, where cells join across a whole
                        // side and not at a corner.
                        const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                        for (auto& e : d)
                        {
                            const int nx = cx + e[0], ny = cy + e[1];
                            if (nx < 0 || ny < 0 || nx >= W || ny >= H || !vecOpen[ny * W + nx] ||
                                vecComponent[ny * W + nx])
                                continue;
                            // Marked when pushed, not when popped, so no cell gets onto the stack
                            // twice and each is counted once.
                            vecComponent[ny * W + nx] = c;
                            stack.push_back({nx, ny});
                        }
                    }
                }
    int iBest = 0;
    bTie = false;
    // The strict comparison keeps the earliest of equal components. With no open cell iBest stays
    // 0, bTie stays false and nothing is kept.
    for (int c = 1; c < static_cast<int>(vecSizes.size()); c++)
        if (vecSizes[c] > vecSizes[iBest])
            iBest = c;
    for (int c = 1; c < static_cast<int>(vecSizes.size()); c++)
        bTie = bTie || (c != iBest && vecSizes[c] == vecSizes[iBest]);
    std::vector<bool> vecKept(vecOpen.size());
    for (size_t k = 0; k < vecOpen.size(); k++)
        vecKept[k] = iBest != 0 && vecComponent[k] == iBest;
    return vecKept;
}

TEST_F(MapNavMeshTest, IslandRemovalEqualsAFloodFillOverTheCellsOnRandomMaps)
{
    const int W = 24, H = 16, B = 8;
    // Each map takes 1 + 24 x 16 = 385 draws from this one sequence, so an added or dropped draw
    // changes the later maps and the recorded counts.
    DeterminismDraw draw(86u);
    DeterminismRecord record;
    for (int iMap = 0; iMap < 24; iMap++)
    {
        SCOPED_TRACE(iMap);
        const int iPercent = 30 + draw.Next() % 25;
        std::vector<bool> vecOpen(static_cast<size_t>(W * H));
        for (int k = 0; k < W * H; k++)
        {
            const int iRoll = draw.Next() % 100;
            vecOpen[static_cast<size_t>(k)] = iRoll >= iPercent;
        }
        bool bTie = false;
        const std::vector<bool> vecKept = KeptByFloodFill(vecOpen, W, H, B, bTie);
        for (bool bTriangles : {true, false})
        {
            // On a tie the answer hangs on the order in which regions are found. The flood fill
            // follows the build order of the triangles, so the real mesh is compared only where
            // one component is the largest.
            if (bTie && !bTriangles)
                continue;
            Make(W, H, B, bTriangles);
            for (int k = 0; k < W * H; k++)
                if (!vecOpen[static_cast<size_t>(k)])
                    Block(k % W, k / W);
            m_pMap->BuildNavMesh(true);
            m_pMap->RemoveNavIslands();
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    ASSERT_EQ(CellOpen(x, y), vecKept[static_cast<size_t>(y * W + x)])
                        << x << "," << y << (bTriangles ? " triangles" : " real mesh");
            // Counted after the removal, so the blocked number includes polygons closed as
            // islands.
            if (!bTriangles)
            {
                CNavMesh* pMesh = m_pMap->GetNavMesh()->GetMesh();
                record.Add("polys", static_cast<int>(pMesh->m_uPolyLive));
                uint32_t uBlocked = 0;
                for (uint32_t n = 1; n <= pMesh->m_uPolyHigh; n++)
                    uBlocked += pMesh->IsPolyLive(n) && !pMesh->NavPolyIsOpen(n);
                record.Add("blocked", uBlocked);
            }
            // Freed inside the loop because the next Make overwrites m_pMap. No objects were
            // placed, so there is nothing to unfile first.
            FreeMap(m_pMap);
        }
    }
    WriteDeterminism(record);
}
} // namespace
