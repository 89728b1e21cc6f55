/*
 * Builds navigation meshes from generated grids and by hand from a few triangles, then holds the
 * results against answers worked out independently. In the grid tests an observer checks the
 * triangles' classes while the build runs, because merging destroys those triangles; it also
 * records which cells are steep, and the test reads that record afterwards. The hand-built tests
 * number vertices from 1 in the order added, join two triangles across a diagonal with TryMerge,
 * and then provoke one rule of merging, splitting, vertex removal or pocket marking. The last test
 * hashes the finished arrays, so that a change in element order or in a single bit shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshBuild.h"
#include "tests/Common/Navigation/NavMeshTestSupport.h"
#include "tests/DeterminismRecord.h"

namespace
{
// Three vertex numbers, counted from 1 and given counter-clockwise, in the order AddTriangle takes
// them.
struct BuildTri
{
    uint32_t a, b, c;
};

// Slope and aspect before truncation. The integer part is the class and the fraction tells how
// close the plane is to the next class.
struct DoubleClass
{
    double dSlope, dAspect;
};

// The classes of the triangle's plane in double precision.
DoubleClass DoubleClasses(const TNavPoint& a, const TNavPoint& b, const TNavPoint& c)
{
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    // The cross product of the two sides from a. Corners in counter-clockwise order give nz > 0; a
    // triangle without area would give l = 0 and a division by zero.
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= l, ny /= l, nz /= l;
    const double dPi = 3.14159265358979323846;
    // One slope step is 5 degrees from the horizontal and one aspect step is 10 degrees of compass
    // direction. A 45 degree plane has asin(nz) = pi/4, so its slope is 36 * (pi/4) / pi = 9. A
    // normal leaning towards +x has atan2 = 0 and so aspect 18.
    return {36.0 * (dPi / 2.0 - std::asin(nz)) / dPi, (std::atan2(ny, nx) + dPi) * 18.0 / dPi};
}

// Tells whether rounding could tip the value into the neighbouring class: 8.9995 is 0.0005 from 9
// and counts as near. Values up to 1e-6 are let through, because an exactly flat triangle gives 0,
// which is a whole number but not a doubtful class.
bool NearBoundary(double d)
{
    return d > 1e-6 && std::fabs(d - std::round(d)) < 1e-3;
}

// Checks the new triangles' classes against the double formula, and the
// mesh after every cell and pass.
struct OracleObserver : NavCheckingObserver
{
    explicit OracleObserver(int iEvery) : NavCheckingObserver(iEvery) {}
    // Runs while the two triangles of the cell are still separate polygons, so each has a single
    // plane to compare with.
    void OnCellAdded(CNavMesh& mesh, int x, int y, uint32_t uFirst, uint32_t uSecond) override
    {
        for (uint32_t p : {uFirst, uSecond})
        {
            // The start of the first edge, its end and the end of the next edge are the three
            // corners, in ring order.
            const uint32_t e = mesh.GetPoly(p).firstEdge;
            const DoubleClass d = DoubleClasses(mesh.GetNavVertex(e), mesh.GetEdgeEnd(e),
                                                mesh.GetEdgeEnd(mesh.GetEdge(e).next));
            // The aspect is only looked at when the slope class is above 0, since flat triangles
            // get aspect 0 whatever direction their normal leans.
            if (NearBoundary(d.dSlope) || (static_cast<int>(d.dSlope) > 0 && NearBoundary(d.dAspect)))
            {
                nAmbiguous++;
                continue;
            }
            const int iSlope = static_cast<int>(d.dSlope);
            int iAspect = iSlope == 0 ? 0 : static_cast<int>(d.dAspect);
            if (iAspect == 36)
                iAspect = 0;
            nClassified++;
            if (mesh.GetPoly(p).slope != iSlope || mesh.GetPoly(p).aspect != iAspect)
            {
                // Counts every mismatch but prints only the first five, so that a broken formula
                // does not flood the log.
                if (nWrong++ < 5)
                    ADD_FAILURE() << "cell (" << x << ", " << y << "): classes " << int(mesh.GetPoly(p).slope) << ", "
                                  << int(mesh.GetPoly(p).aspect) << " but the formula gives " << d.dSlope << ", "
                                  << d.dAspect;
            }
        }
        // The first triangle decides for the whole cell. A class above 8 means 45 degrees or more.
        const uint32_t e = mesh.GetPoly(uFirst).firstEdge;
        const DoubleClass d = DoubleClasses(mesh.GetNavVertex(e), mesh.GetEdgeEnd(e),
                                            mesh.GetEdgeEnd(mesh.GetEdge(e).next));
        mapSteep[{x, y}] = static_cast<int>(d.dSlope) > 8;
    }
    // Each triangle raises either nAmbiguous or nClassified, and nWrong counts mismatches among
    // the classified ones only.
    int nAmbiguous = 0, nClassified = 0, nWrong = 0;
    // Steepness by cell (x, y), kept here because the triangles it came from are gone once merging
    // is done.
    std::map<std::pair<int, int>, bool> mapSteep;
};

class NavMeshGridOracle : public testing::TestWithParam<GridCase>
{
};

// The names become the suffixes of the test names, so they must be unique and made of letters and
// digits.
const GridCase g_aGridCases[] = {
    {"Noise64", 64, 25, 0, false, false, 11, 4},
    {"Rects64", 64, 0, 30, false, false, 12, 1},
    {"SlopeBands64", 64, 0, 0, true, false, 13, 1},
    {"Lake64", 64, 5, 0, false, true, 14, 1},
    {"Noise128", 128, 15, 0, false, false, 15, 64},
    {"Everything128", 128, 8, 40, true, true, 16, 32},
};
}

// Compares the mesh with the grid in two ways: cell by cell through a lookup at each centre, and
// in total through areas. The lookup finds misplaced polygons, the areas find gaps and overlaps
// that the centres miss.
TEST_P(NavMeshGridOracle, CellsAreasAndClassesMatchTheGrid)
{
    const GridCase& c = GetParam();
    const NavTestGrid grid = MakeGrid(c);
    CNavMesh mesh;
    OracleObserver observer(c.iCheckEvery);
    BuildNavMeshFromGrid(mesh, grid, &observer);
    ASSERT_FALSE(observer.m_bFailed);
    ASSERT_NAVMESH_VALID(mesh);
    ASSERT_TRUE(NavMeshIsConvex(mesh));
    EXPECT_EQ(observer.nAmbiguous, 0) << "the fixture must keep clear of class boundaries";
    // Two triangles per cell, so 8192 for a side of 64. This total is only reached if no triangle
    // was skipped as ambiguous.
    EXPECT_EQ(observer.nClassified, 2 * c.iSize * c.iSize);
    EXPECT_EQ(observer.nWrong, 0);
    EXPECT_EQ(mesh.m_uPendingCount, 0u);
    EXPECT_EQ(mesh.m_uOptions, 0u);
    // Highest number equal to live count means there are no free slots left between live ones. The
    // area loop below relies on it when it visits 1 to m_uPolyHigh without asking whether a
    // polygon is live.
    EXPECT_EQ(mesh.m_uPolyHigh, mesh.m_uPolyLive);
    EXPECT_EQ(mesh.m_uEdgeHigh, mesh.m_uEdgeLive);

    // The expected state of every cell, from the grid alone. Steep polygons
    // join whatever their blocked bit, so that bit is only known on
    // walkable slopes.
    int nBlocked = 0, nSteep = 0, nClosed = 0;
    int nWrongCells = 0;
    for (int y = 0; y < c.iSize; y++)
        for (int x = 0; x < c.iSize; x++)
        {
            bool bBlocked = (grid.GetCellFlags(x, y) & CELL_BLOCKED) != 0;
            // k runs over the cell's four corners: (x, y), (x+1, y), (x, y+1), (x+1, y+1). One
            // corner with a depth of 100 or more is enough to block the cell.
            for (int k = 0; k < 4; k++)
                if (grid.GetWaterDepth(x + k % 2, y + k / 2) >= 100.0f)
                    bBlocked = true;
            const bool bSteep = observer.mapSteep.at({x, y});
            const bool bOpen = !bBlocked && !bSteep;
            // A cell both steep and blocked counts as steep only, the same precedence as in the
            // area sums below; otherwise the two could not be compared.
            nBlocked += bBlocked && !bSteep;
            nSteep += bSteep;
            nClosed += !bOpen;
            const TNavPoint kCentre{x + 0.5f, y + 0.5f, 0.0f};
            const uint32_t p = mesh.FindPoly(kCentre, 0, g_kNavInvalidPoint);
            // Four things must hold: the polygon found contains the centre, and its open state,
            // its steepness and, on walkable slopes, its blocked bit all match the grid.
            const bool bOk = mesh.PointInPoly(p, kCentre) && mesh.NavPolyIsOpen(p) == bOpen &&
                             (mesh.GetPoly(p).slope > 8) == bSteep &&
                             (bSteep || ((mesh.GetPoly(p).flags & NAVPOLY_BLOCKED) != 0) == bBlocked);
            if (!bOk && nWrongCells++ < 5)
                ADD_FAILURE() << "cell (" << x << ", " << y << ") open " << bOpen << " blocked " << bBlocked
                              << " found polygon " << p;
        }
    EXPECT_EQ(nWrongCells, 0);

    double dAll = 0.0, dBlocked = 0.0, dSteep = 0.0, dClosed = 0.0;
    for (uint32_t p = 1; p <= mesh.m_uPolyHigh; p++)
    {
        // A cell has area 1 in plan, so the sums of polygon areas can be compared directly with
        // the cell counts.
        const double dArea = NavPolyTwiceArea(mesh, p) / 2.0;
        EXPECT_GT(dArea, 0.0) << "polygon " << p;
        dAll += dArea;
        if (mesh.GetPoly(p).slope > 8)
            dSteep += dArea;
        else if (mesh.GetPoly(p).flags & NAVPOLY_BLOCKED)
            dBlocked += dArea;
        // Summed on its own rather than as blocked plus steep, so it tests NavPolyIsOpen and not
        // just the flags.
        if (!mesh.NavPolyIsOpen(p))
            dClosed += dArea;
    }
    EXPECT_NEAR(dAll, double(c.iSize) * c.iSize, 1e-3);
    EXPECT_NEAR(dBlocked, nBlocked, 1e-3);
    EXPECT_NEAR(dSteep, nSteep, 1e-3);
    EXPECT_NEAR(dClosed, nClosed, 1e-3);
    // Far fewer polygons than the two triangles per cell it started from.
    EXPECT_LT(mesh.m_uPolyLive, static_cast<uint32_t>(c.iSize * c.iSize));

    // Five anchors, each in a polygon that holds it.
    ASSERT_EQ(mesh.GetAnchors().size(), 5u);
    for (const TNavAnchor& a : mesh.GetAnchors())
    {
        EXPECT_TRUE(mesh.PointInPoly(a.poly, {a.x, a.y, a.z})) << a.x << ", " << a.y;
        EXPECT_TRUE(mesh.GetPoly(a.poly).flags & NAVPOLY_ANCHOR);
    }
    // These pin the order of the anchors as well as their places: for a side of 64 the values are
    // 48, 48 and 32.
    EXPECT_EQ(mesh.GetAnchors()[1].x, float(c.iSize * 3 / 4));
    EXPECT_EQ(mesh.GetAnchors()[2].y, float(c.iSize * 3 / 4));
    EXPECT_EQ(mesh.GetAnchors()[4].x, float(c.iSize / 2));
}

// The generator names each run after its case, for example Noise64, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Grids, NavMeshGridOracle, testing::ValuesIn(g_aGridCases),
                         [](const testing::TestParamInfo<GridCase>& info) { return std::string(info.param.pszName); });

// With nothing to separate the cells, 8192 triangles must shrink to a handful. The counts are
// upper bounds, so a different merge order may still pass.
TEST(NavMeshBuild, FlatOpenGridCollapsesToFewPolygons)
{
    const NavTestGrid grid(64, 64, 16);
    CNavMesh mesh;
    NavCheckingObserver observer(1);
    BuildNavMeshFromGrid(mesh, grid, &observer);
    ASSERT_FALSE(observer.m_bFailed);
    EXPECT_NAVMESH_VALID(mesh);
    EXPECT_LE(mesh.m_uPolyLive, 4u);
    EXPECT_GT(mesh.m_uOptimizePasses, 0u);
    EXPECT_GT(mesh.m_uChangeCount, 0u);
    // Every remaining vertex is a corner of the square or of a seam.
    EXPECT_LE(mesh.m_uVertexLive, 12u);
    EXPECT_EQ(mesh.FindPoly({63.5f, 0.5f, 0}, 0, g_kNavInvalidPoint) != 0, true);
    const std::string line = NavMeshStatsLine(mesh, false, 7);
    char acExpected[160];
    // The numbers come from the mesh itself, so what is tested is the wording and order of the
    // line, not the counts.
    std::snprintf(acExpected, sizeof(acExpected),
                  "NavMesh optimization passes: %u, vertices: %u, polygons: %u, edges: %u, build time: 7ms\n",
                  mesh.m_uOptimizePasses, mesh.m_uVertexLive, mesh.m_uPolyLive, mesh.m_uEdgeLive);
    EXPECT_EQ(line, acExpected);
    // No cut has run here, so the counter is set by hand to a value that can be recognised in the
    // line.
    mesh.m_uCutPasses = 3;
    // rfind with position 0 can only match at the very start, so this is a test for the prefix.
    EXPECT_EQ(NavMeshStatsLine(mesh, true, 12).rfind("Cut: optimization passes: 3, vertices: ", 0), 0u);
}

TEST(NavMeshBuild, BlockedCellsNeverJoinOpenOnes)
{
    // A blocked checkerboard: no two neighbouring cells may merge, so each
    // polygon is one cell (two triangles merged) or smaller.
    NavTestGrid grid(8, 8, 4);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            if ((x + y) % 2)
                grid.Block(x, y);
    CNavMesh mesh;
    NavCheckingObserver observer(1);
    BuildNavMeshFromGrid(mesh, grid, &observer);
    ASSERT_FALSE(observer.m_bFailed);
    EXPECT_NAVMESH_VALID(mesh);
    // 64 polygons of area 1 each: both triangles of every cell did join across their diagonal, and
    // nothing joined across a cell side.
    EXPECT_EQ(mesh.m_uPolyLive, 64u);
    for (uint32_t p = 1; p <= mesh.m_uPolyHigh; p++)
        EXPECT_DOUBLE_EQ(NavPolyTwiceArea(mesh, p), 2.0) << p;
}

namespace
{
// P = the rectangle (0,0) (1,0) (1,4) (0,4) made of two triangles, Q = the
// triangle (1,4) (1,0) (3,5) on its right. P and Q share (1,0)-(1,4); their
// union turns right at (1,4).
std::unique_ptr<CNavMesh> MakeSplitCase()
{
    // The vertices get the numbers 1 to 5 in this order, and the triangles and edge lookups below
    // refer to them by number.
    auto pMesh = std::make_unique<CNavMesh>();
    for (TNavPoint p : std::vector<TNavPoint>{{0, 0, 0}, {1, 0, 0}, {1, 4, 0}, {0, 4, 0}, {3, 5, 0}})
        pMesh->AddVertex(p);
    pMesh->AddTriangle(1, 2, 3, 0);
    pMesh->AddTriangle(1, 3, 4, 0);
    pMesh->AddTriangle(3, 2, 5, 0);
    // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions that
    // return void.
    EXPECT_NAVMESH_VALID(*pMesh);
    // Join the rectangle across its diagonal 3 -> 1.
    const uint32_t ec = pMesh->FindEdgeFromTo(1, 3, 1);
    // TryMerge takes the edge before the shared one, then the shared edge itself. It returns 1
    // when two polygons were joined, 3 when three were, and 0 when it refused.
    EXPECT_EQ(pMesh->TryMerge(1, pMesh->PrevEdge(ec), ec, false, nullptr), 1u);
    EXPECT_NAVMESH_VALID(*pMesh);
    EXPECT_EQ(pMesh->m_uPolyLive, 2u);
    return pMesh;
}
}

TEST(NavMeshOptimize, NonConvexUnionIsSplitNotMerged)
{
    auto pMesh = MakeSplitCase();
    const uint32_t uP = pMesh->FindPoly({0.5f, 2.0f, 0}, 0, g_kNavInvalidPoint);
    const uint32_t uQ = pMesh->FindPoly({2.0f, 3.0f, 0}, 0, g_kNavInvalidPoint);
    ASSERT_NE(uP, uQ);
    ASSERT_EQ(pMesh->RingLength(uP), 4u);
    // Dry: the corner at (1,4) is not convex, so a dry run refuses.
    const uint32_t ec = pMesh->FindEdgeFromTo(uP, 2, 3);
    ASSERT_NE(ec, 0u);
    float fLength = 0.0f;
    EXPECT_EQ(pMesh->TryMerge(uP, pMesh->PrevEdge(ec), ec, true, &fLength), 0u);
    // A refusal must leave the caller's length as it was.
    EXPECT_EQ(fLength, 0.0f);
    EXPECT_NAVMESH_VALID(*pMesh);
    // With splits allowed: the ray from (3,5) through (1,4) cuts P at (0,3.5);
    // the piece below the cut (length of the shared edge 4 > chord 1.118)
    // merges with Q, the triangle (1,4) (0,4) (0,3.5) stays.
    pMesh->m_uOptions = 0;
    EXPECT_EQ(pMesh->TryMerge(uP, pMesh->PrevEdge(ec), ec, false, nullptr), 1u);
    EXPECT_NAVMESH_VALID(*pMesh);
    EXPECT_TRUE(NavMeshIsConvex(*pMesh));
    ASSERT_EQ(pMesh->m_uPolyLive, 2u);
    // Sorted by size, because which piece gets which number is not part of the expectation.
    std::vector<double> vecAreas;
    for (uint32_t p = 1; p <= pMesh->m_uPolyHigh; p++)
        if (pMesh->IsPolyLive(p))
            vecAreas.push_back(NavPolyTwiceArea(*pMesh, p) / 2.0);
    std::sort(vecAreas.begin(), vecAreas.end());
    // The triangle left over has legs 1 and 0.5, so area 0.25. P and Q have area 4 each, which
    // leaves 8 - 0.25 = 7.75 for the merged piece.
    EXPECT_DOUBLE_EQ(vecAreas[0], 0.25);
    EXPECT_DOUBLE_EQ(vecAreas[1], 7.75);
    const uint32_t uCut = pMesh->FindPoly({0.0f, 3.5f, 0}, 0, g_kNavInvalidPoint);
    bool bHasCutVertex = false;
    // Free slots are skipped, since their coordinates say nothing about the mesh. The comparison
    // can be exact because 0 and 3.5 have exact float values.
    for (uint32_t v = 1; v <= pMesh->m_uVertexHigh; v++)
        if (!CNavMesh::IsVertexFree(pMesh->GetVertex(v)) && pMesh->GetVertex(v).x == 0.0f &&
            pMesh->GetVertex(v).y == 3.5f)
            bHasCutVertex = true;
    EXPECT_TRUE(bHasCutVertex);
    EXPECT_NE(uCut, 0u);
    // Both pieces are still marked for another look after the split, and it is the following
    // Optimize call that must take the marks away.
    EXPECT_EQ(pMesh->m_uPendingCount, 2u);
    // Nothing more to gain: the passes leave the two pieces and no marks.
    EXPECT_EQ(pMesh->Optimize(), 0u);
    EXPECT_NAVMESH_VALID(*pMesh);
    EXPECT_EQ(pMesh->m_uPendingCount, 0u);
    EXPECT_EQ(pMesh->m_uPolyLive, 2u);
}

// The counterpart of the split above. The ray from (4,3) through (2,2) would meet the left side at
// (0,1), a chord of sqrt(5) = 2.24, which is more than the 2 saved.
TEST(NavMeshOptimize, SplitRefusedWhenTheChordIsLongerThanTheGain)
{
    // The same shapes with P 2 wide and 2 high: the cut (2.24 long) would
    // only gain the shared edge of length 2, so nothing changes.
    auto pMesh = std::make_unique<CNavMesh>();
    for (TNavPoint p : std::vector<TNavPoint>{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {4, 3, 0}})
        pMesh->AddVertex(p);
    pMesh->AddTriangle(1, 2, 3, 0);
    pMesh->AddTriangle(1, 3, 4, 0);
    pMesh->AddTriangle(3, 2, 5, 0);
    const uint32_t uDiag = pMesh->FindEdgeFromTo(1, 3, 1);
    ASSERT_EQ(pMesh->TryMerge(1, pMesh->PrevEdge(uDiag), uDiag, false, nullptr), 1u);
    pMesh->m_uOptions = 0;
    // The text dump of the whole mesh is compared afterwards, so a refusal that had already
    // altered something would show.
    const std::string before = pMesh->ToString();
    const uint32_t ec = pMesh->FindEdgeFromTo(1, 2, 3);
    ASSERT_NE(ec, 0u);
    EXPECT_EQ(pMesh->TryMerge(1, pMesh->PrevEdge(ec), ec, false, nullptr), 0u);
    EXPECT_NAVMESH_VALID(*pMesh);
    EXPECT_EQ(pMesh->ToString(), before);
    EXPECT_EQ(pMesh->m_uPolyLive, 2u);
}

// Brackets the straightness limit from both sides: a bend with dot product 0.985 keeps its vertex,
// one with 0.995 loses it, unless the option to keep the border is set.
TEST(NavMeshOptimize, BorderVertexSurvivesBelowTheStraightnessLimit)
{
    // The quad U (0,0), V (2,-h), W (4,0), T (2,3) from two triangles; V sits
    // between two border edges whose directions have the given dot product
    // (4 - h^2) / (4 + h^2).
    const struct
    {
        const char* pszName;
        double dDot;
        uint32_t uOptions;
        bool bRemoved;
    } aCases[] = {
        {"dot 0.985", 0.985, 0, false},
        {"dot 0.995", 0.995, 0, true},
        {"dot 0.995, border kept", 0.995, NAVOPT_KEEP_BORDER, false},
    };
    for (const auto& c : aCases)
    {
        // The dot product solved for h: h^2 = 4 (1 - d) / (1 + d). For 0.985 this gives h of about
        // 0.174, for 0.995 about 0.100.
        const float h = static_cast<float>(std::sqrt(4.0 * (1.0 - c.dDot) / (1.0 + c.dDot)));
        CNavMesh mesh;
        for (TNavPoint p : std::vector<TNavPoint>{{0, 0, 0}, {2, -h, 0}, {4, 0, 0}, {2, 3, 0}})
            mesh.AddVertex(p);
        mesh.AddTriangle(1, 2, 3, 0);
        mesh.AddTriangle(1, 3, 4, 0);
        mesh.m_uOptions = c.uOptions;
        const uint32_t ec = mesh.FindEdgeFromTo(1, 3, 1);
        ASSERT_EQ(mesh.TryMerge(1, mesh.PrevEdge(ec), ec, false, nullptr), 1u) << c.pszName;
        EXPECT_NAVMESH_VALID(mesh);
        // Removal shows in two places that must agree: the vertex slot is free, and the ring has
        // dropped from four corners to three.
        EXPECT_EQ(CNavMesh::IsVertexFree(mesh.GetVertex(2)), c.bRemoved) << c.pszName;
        EXPECT_EQ(mesh.RingLength(1), c.bRemoved ? 3u : 4u) << c.pszName;
    }
}

TEST(NavMeshOptimize, SharedCollinearVertexIsRemovedFromBothPolygons)
{
    // Two rectangles side by side, the shared side split at (1, 1): the
    // vertex goes from both rings.
    auto pMesh = std::make_unique<CNavMesh>();
    for (TNavPoint p : std::vector<TNavPoint>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {2, 0, 0},
                                              {2, 2, 0}})
        pMesh->AddVertex(p);
    // The left rectangle is blocked and the right one open. Without that difference the two could
    // join into one square, and nothing would be learnt about the vertex on their common side.
    pMesh->AddTriangle(1, 2, 3, NAVPOLY_BLOCKED);
    pMesh->AddTriangle(1, 3, 4, NAVPOLY_BLOCKED);
    pMesh->AddTriangle(1, 4, 5, NAVPOLY_BLOCKED);
    pMesh->AddTriangle(2, 6, 7, 0);
    pMesh->AddTriangle(2, 7, 3, 0);
    pMesh->AddTriangle(3, 7, 4, 0);
    pMesh->m_uOptions = 0;
    pMesh->Optimize();
    EXPECT_NAVMESH_VALID(*pMesh);
    EXPECT_EQ(pMesh->m_uPolyLive, 2u);
    EXPECT_TRUE(CNavMesh::IsVertexFree(pMesh->GetVertex(3)));
    for (uint32_t p = 1; p <= pMesh->m_uPolyHigh; p++)
        if (pMesh->IsPolyLive(p))
        {
            // The corners alone remain. Had (1, 1) stayed in either ring, that ring would have
            // five.
            EXPECT_EQ(pMesh->RingLength(p), 4u);
            EXPECT_DOUBLE_EQ(NavPolyTwiceArea(*pMesh, p), 4.0);
        }
}

TEST(NavMeshOptimize, ThreePolygonsRoundAnInnerVertexBecomeOne)
{
    // The triangle (0,0) (4,0) (0,4) as a fan round (1,1): any two of the
    // three turn right at (1,1), all three together are the big triangle.
    CNavMesh mesh;
    for (TNavPoint p : std::vector<TNavPoint>{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0}})
        mesh.AddVertex(p);
    mesh.AddTriangle(1, 2, 4, 0);
    mesh.AddTriangle(2, 3, 4, 0);
    mesh.AddTriangle(3, 1, 4, 0);
    EXPECT_NAVMESH_VALID(mesh);
    // A dry run reports the three-polygon merge and the three spokes' length.
    const uint32_t ec = mesh.FindEdgeFromTo(1, 4, 1);
    float fLength = 0.0f;
    // MergeThree takes the spoke first and the edge before it second, the reverse of TryMerge.
    EXPECT_EQ(mesh.MergeThree(1, ec, mesh.PrevEdge(ec), true, &fLength), 3u);
    // The spokes run from (1,1) to (0,0), (4,0) and (0,4), with lengths sqrt(2), sqrt(10) and
    // sqrt(10), about 7.74 together.
    EXPECT_NEAR(fLength, std::sqrt(2.0) + 2.0 * std::sqrt(10.0), 1e-5);
    // The dry run leaves one of the other two polygons protected. The marks are cleared before the
    // real merge so that it starts as if no dry run had happened.
    EXPECT_TRUE(mesh.IsProtected(2) || mesh.IsProtected(3));
    mesh.ClearProtected();
    // Given only a pair, TryMerge finds the union of three by itself and reports it as 3.
    EXPECT_EQ(mesh.TryMerge(1, mesh.PrevEdge(ec), ec, false, nullptr), 3u);
    EXPECT_NAVMESH_VALID(mesh);
    ASSERT_EQ(mesh.m_uPolyLive, 1u);
    EXPECT_TRUE(mesh.IsPolyLive(1));
    EXPECT_TRUE(CNavMesh::IsVertexFree(mesh.GetVertex(4)));
    EXPECT_EQ(mesh.RingLength(1), 3u);
    // The big triangle has legs of 4, so twice its area is 16.
    EXPECT_DOUBLE_EQ(NavPolyTwiceArea(mesh, 1), 16.0);
}

// The perimeter is 2 (w + 2), so widths 1 and 1.25 give 6.0 and 6.5 and the limit lies between
// them, with 6.0 itself still a pocket. The third case shows that a blocked neighbour does not
// prevent the mark.
TEST(NavMeshOptimize, NarrowPocket)
{
    // A rectangle w x 2 with one open neighbour, the triangle (w,0) (w+1,3)
    // (w,2) on its right, whose union with it is not convex.
    const struct
    {
        const char* pszName;
        float w;
        uint16_t usNeighbourFlags;
        bool bPocket;
    } aCases[] = {
        {"perimeter 6.0", 1.0f, 0, true},
        {"perimeter 6.5", 1.25f, 0, false},
        {"perimeter 6.0, neighbour blocked", 1.0f, NAVPOLY_BLOCKED, true},
    };
    for (const auto& c : aCases)
    {
        CNavMesh mesh;
        for (TNavPoint p : std::vector<TNavPoint>{{0, 0, 0}, {c.w, 0, 0}, {c.w, 2, 0}, {0, 2, 0}, {c.w + 1, 3, 0}})
            mesh.AddVertex(p);
        mesh.AddTriangle(1, 2, 3, 0);
        mesh.AddTriangle(1, 3, 4, 0);
        mesh.AddTriangle(2, 5, 3, c.usNeighbourFlags);
        const uint32_t ec = mesh.FindEdgeFromTo(1, 3, 1);
        ASSERT_EQ(mesh.TryMerge(1, mesh.PrevEdge(ec), ec, false, nullptr), 1u) << c.pszName;
        // Looked up by a point, so the test does not depend on which number survived the merge.
        const uint32_t uRect = mesh.FindPoly({0.5f, 1.0f, 0}, 0, g_kNavInvalidPoint);
        ASSERT_EQ(mesh.RingLength(uRect), 4u);
        mesh.MarkPocket(uRect);
        EXPECT_EQ((mesh.GetPoly(uRect).flags & NAVPOLY_POCKET) != 0, c.bPocket) << c.pszName;
        EXPECT_NAVMESH_VALID(mesh);
        // A neighbour that is itself a pocket clears the mark.
        const uint32_t uTri = mesh.FindPoly({c.w + 0.2f, 1.0f, 0}, 0, g_kNavInvalidPoint);
        mesh.GetPoly(uTri).flags |= NAVPOLY_POCKET;
        // The second call must take away the mark the first one set, so MarkPocket decides afresh
        // and does not just add the flag.
        mesh.MarkPocket(uRect);
        EXPECT_FALSE(mesh.GetPoly(uRect).flags & NAVPOLY_POCKET) << c.pszName;
    }
}

TEST(NavMeshOptimize, PocketNeedsOneRunOfOpenNeighboursThatTouch)
{
    // The unit square with open triangles on two of its sides.
    const struct
    {
        const char* pszName;
        // The two triangles laid against the square's sides, by the vertex numbers below.
        BuildTri aTris[2];
        bool bPocket;
    } aCases[] = {
        {"opposite sides: two runs", {{1, 4, 5}, {2, 6, 3}}, false},
        {"left and bottom, apart", {{1, 4, 5}, {1, 7, 2}}, false},
        {"left and bottom, sharing an edge", {{1, 4, 8}, {1, 8, 2}}, true},
    };
    // The square's perimeter is 4, well under the 6.0 accepted in the test above, so only the
    // arrangement of the neighbours decides here.
    for (const auto& c : aCases)
    {
        CNavMesh mesh;
        // Vertices 1 to 4 are the square and 5 to 8 the outer tips. In the second case the
        // triangles meet only at the corner (0,0); in the third both use tip 8 and share the edge
        // from it to (0,0).
        for (TNavPoint p : std::vector<TNavPoint>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-0.5f, 0.5f, 0},
                                                  {1.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}})
            mesh.AddVertex(p);
        mesh.AddTriangle(1, 2, 3, 0);
        mesh.AddTriangle(1, 3, 4, 0);
        for (const BuildTri& t : c.aTris)
            mesh.AddTriangle(t.a, t.b, t.c, 0);
        EXPECT_TRUE(NavMeshIsValid(mesh, true)) << c.pszName;
        const uint32_t ec = mesh.FindEdgeFromTo(1, 3, 1);
        ASSERT_EQ(mesh.TryMerge(1, mesh.PrevEdge(ec), ec, false, nullptr), 1u) << c.pszName;
        EXPECT_TRUE(NavMeshIsValid(mesh, true)) << c.pszName;
        const uint32_t uSquare = mesh.FindPoly({0.5f, 0.5f, 0}, 0, g_kNavInvalidPoint);
        ASSERT_EQ(mesh.RingLength(uSquare), 4u) << c.pszName;
        mesh.MarkPocket(uSquare);
        EXPECT_EQ((mesh.GetPoly(uSquare).flags & NAVPOLY_POCKET) != 0, c.bPocket) << c.pszName;
    }
}

// Records hashes and counters of one large build, so that runs can be compared with each other.
TEST(NavMeshBuild, DeterministicArraysOf128Fixture)
{
    // The same grid as the last entry of the table above, here built without an observer.
    const GridCase c = {"Everything128", 128, 8, 40, true, true, 16, 0};
    const NavTestGrid grid = MakeGrid(c);
    CNavMesh mesh;
    BuildNavMeshFromGrid(mesh, grid);
    ASSERT_NAVMESH_VALID(mesh);
    // FNV-1a over every field of every element, in array order.
    const auto Hash = [](const auto& vec, auto Fields) {
        // Elements are reduced to 32-bit values and fed in byte by byte, lowest byte first.
        // Neither padding in the structs nor the machine's byte order can therefore affect the
        // hash.
        uint64_t h = 1469598103934665603ull;
        for (const auto& element : vec)
            for (uint32_t u : Fields(element))
                for (int i = 0; i < 4; i++)
                {
                    h ^= (u >> (8 * i)) & 0xff;
                    h *= 1099511628211ull;
                }
        return h;
    };
    DeterminismRecord record;
    record.Add("uses", Hash(mesh.GetUses(), [](const TNavVertexUse& u) { return std::vector<uint32_t>{u.poly, u.next}; }));
    // Coordinates go in by bit pattern, so even a difference in the last bit, or between 0 and -0,
    // changes the hash.
    record.Add("vertices", Hash(mesh.GetVertices(), [](const TNavVertex& v) {
                   return std::vector<uint32_t>{std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y),
                                                std::bit_cast<uint32_t>(v.z), v.firstUse};
               }));
    record.Add("edges", Hash(mesh.GetEdges(), [](const TNavEdge& e) { return std::vector<uint32_t>{e.vertex, e.next, e.link}; }));
    record.Add("polys", Hash(mesh.GetPolys(), [](const TNavPoly& p) {
                   return std::vector<uint32_t>{p.flags, p.slope, p.aspect, p.firstEdge, p.data};
               }));
    // The plain counters help to tell a different course of the optimizer from a mere change in
    // numbering.
    record.Add("polyLive", mesh.m_uPolyLive);
    record.Add("edgeLive", mesh.m_uEdgeLive);
    record.Add("passes", mesh.m_uOptimizePasses);
    record.Add("changes", mesh.m_uChangeCount);
    WriteDeterminism(record);
}
