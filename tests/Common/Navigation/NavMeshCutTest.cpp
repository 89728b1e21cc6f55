/*
 * Cuts outlines into meshes built from small grids and checks that the pieces reported as inside
 * cover exactly the outline's area. The usual course is to build, cut, set or clear the blocked
 * flag on the inside pieces, and optimize, with the mesh checked for validity between steps. Areas
 * are the main measure, computed once from the outline and once from the polygon list. The polygon
 * numbers in a list hold only until the next Optimize call, which is why a later change begins
 * with a new cut.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshBuild.h"
#include "Src/Common/World/MapObjectHoles.h"
#include "tests/Common/Navigation/NavMeshTestSupport.h"
#include "tests/DeterminismRecord.h"

namespace
{
// Corners run counter-clockwise from the lower left when x0 < x1 and y0 < y1, which makes
// CutOutlineArea positive.
std::vector<TNavPoint> CutSquare(float x0, float y0, float x1, float y1)
{
    return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

// The shoelace formula, with the last corner joined back to the first. Counter-clockwise outlines
// give a positive area: the one from (1.25, 5.5) to (6.75, 7.25) gives 5.5 * 1.75 = 9.625.
double CutOutlineArea(const std::vector<TNavPoint>& vec)
{
    double d = 0.0;
    for (size_t i = 0; i < vec.size(); i++)
    {
        const TNavPoint& a = vec[i];
        const TNavPoint& b = vec[(i + 1) % vec.size()];
        d += double(a.x) * b.y - double(b.x) * a.y;
    }
    return d / 2.0;
}

// A polygon listed twice is added twice, so comparing this sum with the outline's area also
// catches duplicates in the list.
double CutListArea(const CNavMesh& mesh, const std::vector<uint32_t>& vec)
{
    double d = 0.0;
    for (uint32_t p : vec)
        d += NavPolyTwiceArea(mesh, p) / 2.0;
    return d;
}

// An 8 x 8 open grid with cell (3, 3) blocked.
struct CutFixture
{
    CutFixture()
    {
        NavTestGrid grid(8, 8, 8);
        grid.Block(3, 3);
        BuildNavMeshFromGrid(mesh, grid);
        // The blocked cell cannot join the open ones round it, so its centre leads to a polygon
        // that is just this cell.
        blocked = mesh.FindPoly({3.5f, 3.5f, 0}, 0, g_kNavInvalidPoint);
    }
    uint32_t Cut(const std::vector<TNavPoint>& vecOutline)
    {
        // Emptied first, so that the lists describe the latest cut alone.
        inside.clear();
        outside.clear();
        // The outline is in cells, while the last two arguments are 200 per cell, 1600 for this
        // grid.
        return mesh.CutOutline(vecOutline, inside, outside, 8 * 200.0f, 8 * 200.0f);
    }
    CNavMesh mesh;
    uint32_t blocked = 0;
    std::vector<uint32_t> inside, outside;
};

bool CutListHas(const std::vector<uint32_t>& vec, uint32_t n)
{
    for (uint32_t u : vec)
        if (u == n)
            return true;
    return false;
}
}

TEST(NavMeshCut, OutlineCoveringAPolygonKeepsItWhole)
{
    CutFixture f;
    ASSERT_EQ(f.mesh.RingLength(f.blocked), 4u);
    // The outline is 2 by 2 with the blocked cell strictly within it, so no side of it crosses
    // that polygon. The cell must keep its number, its four corners and its area of 1.
    EXPECT_GT(f.Cut(CutSquare(2.5f, 2.5f, 4.5f, 4.5f)), 0u);
    ASSERT_NAVMESH_VALID(f.mesh);
    ASSERT_TRUE(NavMeshIsConvex(f.mesh));
    EXPECT_TRUE(CutListHas(f.inside, f.blocked));
    EXPECT_EQ(f.mesh.RingLength(f.blocked), 4u);
    EXPECT_NEAR(NavPolyTwiceArea(f.mesh, f.blocked), 2.0, 1e-9);
    EXPECT_NEAR(CutListArea(f.mesh, f.inside), 4.0, 1e-4);
    // Every piece lies wholly on one side of the outline.
    for (uint32_t p : f.inside)
    {
        TNavPoint a, b;
        f.mesh.PolyBounds(p, a, b);
        // Bounds are enough for this test because the outline's sides are parallel to the axes.
        EXPECT_TRUE(a.x >= 2.5f - 1e-4f && b.x <= 4.5f + 1e-4f && a.y >= 2.5f - 1e-4f && b.y <= 4.5f + 1e-4f);
    }
}

TEST(NavMeshCut, OutlineTouchingAlongAnEdgeSplitsNothingThere)
{
    CutFixture f;
    const uint32_t uChanges = f.mesh.m_uChangeCount;
    // The outline is exactly cell (4, 3), which shares the side x = 4 with the blocked cell.
    // Touching there must neither put the blocked polygon on the inside list nor add a vertex to
    // its ring.
    f.Cut(CutSquare(4.0f, 3.0f, 5.0f, 4.0f));
    ASSERT_NAVMESH_VALID(f.mesh);
    EXPECT_FALSE(CutListHas(f.inside, f.blocked));
    EXPECT_EQ(f.mesh.RingLength(f.blocked), 4u);
    EXPECT_NEAR(CutListArea(f.mesh, f.inside), 1.0, 1e-4);
    EXPECT_GE(f.mesh.m_uChangeCount, uChanges);
}

TEST(NavMeshCut, OutlineOutsideTheMapCutsNothing)
{
    CutFixture f;
    const uint32_t uLive = f.mesh.m_uPolyLive;
    const uint32_t uChanges = f.mesh.m_uChangeCount;
    // One outline lies past the lower left corner, the other starts at x = 9 on a map that ends at
    // 8. An unchanged change count shows that nothing was split and joined again.
    EXPECT_EQ(f.Cut(CutSquare(-5.0f, -5.0f, -3.0f, -3.0f)), 0u);
    EXPECT_EQ(f.Cut(CutSquare(9.0f, 1.0f, 12.0f, 3.0f)), 0u);
    EXPECT_TRUE(f.inside.empty());
    EXPECT_EQ(f.mesh.m_uPolyLive, uLive);
    EXPECT_EQ(f.mesh.m_uChangeCount, uChanges);
}

TEST(NavMeshCut, CuttingTwiceMakesNoNewPolygons)
{
    CutFixture f;
    const std::vector<TNavPoint> vecOutline = CutSquare(1.25f, 5.5f, 6.75f, 7.25f);
    f.Cut(vecOutline);
    ASSERT_NAVMESH_VALID(f.mesh);
    const uint32_t uLive = f.mesh.m_uPolyLive;
    const uint32_t uHigh = f.mesh.m_uPolyHigh;
    const double dInside = CutListArea(f.mesh, f.inside);
    EXPECT_NEAR(dInside, CutOutlineArea(vecOutline), 1e-4);
    f.Cut(vecOutline);
    ASSERT_NAVMESH_VALID(f.mesh);
    EXPECT_EQ(f.mesh.m_uPolyLive, uLive);
    // The highest number must stand still as well as the live count: the second cut finds edges
    // already lying along the outline and needs no new slots.
    EXPECT_EQ(f.mesh.m_uPolyHigh, uHigh);
    EXPECT_NEAR(CutListArea(f.mesh, f.inside), dInside, 1e-6);
}

TEST(NavMeshCut, BlockThenUnblockMergesAgain)
{
    NavTestGrid grid(16, 16, 8);
    CNavMesh mesh;
    BuildNavMeshFromGrid(mesh, grid);
    const uint32_t uOpenPolys = mesh.m_uPolyLive;
    // A skewed quadrilateral with corners off the grid lines, so every side has to cut through
    // open polygons at an angle.
    const std::vector<TNavPoint> vecOutline = {{5.3f, 6.1f, 0}, {9.7f, 5.2f, 0}, {10.4f, 9.9f, 0}, {6.2f, 10.3f, 0}};
    std::vector<uint32_t> vecInside, vecOutside;
    mesh.CutOutline(vecOutline, vecInside, vecOutside, 3200.0f, 3200.0f);
    ASSERT_NAVMESH_VALID(mesh);
    for (uint32_t p : vecInside)
        mesh.GetPoly(p).flags |= NAVPOLY_BLOCKED;
    mesh.Optimize();
    ASSERT_NAVMESH_VALID(mesh);
    ASSERT_TRUE(NavMeshIsConvex(mesh));
    const uint32_t uBlockedPolys = mesh.m_uPolyLive;
    EXPECT_GT(uBlockedPolys, uOpenPolys);
    EXPECT_FALSE(mesh.NavPolyIsOpen(mesh.FindPoly({8.0f, 8.0f, 0}, 0, g_kNavInvalidPoint)));

    // Optimize may have joined or freed polygons from the first list, so the numbers are collected
    // again by cutting along the same outline.
    vecInside.clear();
    vecOutside.clear();
    mesh.CutOutline(vecOutline, vecInside, vecOutside, 3200.0f, 3200.0f);
    ASSERT_NAVMESH_VALID(mesh);
    EXPECT_NEAR(CutListArea(mesh, vecInside), CutOutlineArea(vecOutline), 1e-3);
    // The complement is an int, so it is cast back to the width of the flags; the other bits stay
    // as they are.
    for (uint32_t p : vecInside)
        mesh.GetPoly(p).flags &= static_cast<uint16_t>(~NAVPOLY_BLOCKED);
    mesh.Optimize();
    ASSERT_NAVMESH_VALID(mesh);
    ASSERT_TRUE(NavMeshIsConvex(mesh));
    // Only a drop below the blocked count is asked for, not a return to the count before the first
    // cut.
    EXPECT_LT(mesh.m_uPolyLive, uBlockedPolys);
    for (uint32_t p = 1; p <= mesh.m_uPolyHigh; p++)
        EXPECT_TRUE(!mesh.IsPolyLive(p) || mesh.NavPolyIsOpen(p)) << "polygon " << p;
}

TEST(NavMeshCut, RandomOutlinesBlockExactlyTheirArea)
{
    // Disjoint rotated boxes on an open grid: after every cut the mesh holds
    // and the pieces inside cover the outline's area; at the end the blocked
    // area is the outlines' and sample points agree with them.
    const int W = 48;
    NavTestGrid grid(W, W, 8);
    CNavMesh mesh;
    BuildNavMeshFromGrid(mesh, grid);
    DeterminismDraw draw(515);
    std::vector<std::vector<TNavPoint>> vecOutlines;
    for (int k = 0; k < 25; k++)
    {
        const int iCell = k;
        // The centres form a 5 by 5 pattern 9.6 cells apart. For k = 7 the column is 2 and the row
        // 1, giving (24, 14.4).
        const float cx = 4.8f + 9.6f * static_cast<float>(iCell % 5);
        const float cy = 4.8f + 9.6f * static_cast<float>(iCell / 5);
        // The order of the draws matters: another draw here would change every later box and
        // sample point.
        const int iAngle = draw.Next() % 360;
        // Half extents run from 200 to 599, which is 1 to just under 3 cells. The half diagonal is
        // at most about 4.24 cells, less than the 4.8 from a centre to the edge of its share of
        // the map, so boxes stay disjoint at any angle.
        const int iHx = 200 + draw.Next() % 400;
        const int iHy = 200 + draw.Next() % 400;
        THoleBox box;
        box.halfExtents = {FixpFromInt(iHx), FixpFromInt(iHy), FixpFromInt(100)};
        box.scale = FixpFromInt(1);
        box.centre = {FixpFromDouble(cx * 200.0), FixpFromDouble(cy * 200.0), FixpFromInt(0)};
        box.rotation = Mat3RotationZ(FixpFromDouble(iAngle * 3.14159265358979 / 180.0));
        std::vector<TNavPoint> vecOutline;
        ApplyHoleOutline(vecOutline, box);
        ASSERT_GE(vecOutline.size(), 3u);
        std::vector<uint32_t> vecInside, vecOutside;
        EXPECT_GT(mesh.CutOutline(vecOutline, vecInside, vecOutside, W * 200.0f, W * 200.0f), 0u) << k;
        ASSERT_TRUE(NavMeshIsValid(mesh)) << "after cut " << k;
        ASSERT_TRUE(NavMeshIsConvex(mesh)) << "after cut " << k;
        EXPECT_NEAR(CutListArea(mesh, vecInside), CutOutlineArea(vecOutline), 1e-3) << k;
        for (uint32_t p : vecInside)
            mesh.GetPoly(p).flags |= NAVPOLY_BLOCKED;
        // Optimizing after every fifth box lets the cuts meet both freshly cut meshes and tidied
        // ones.
        if (k % 5 == 4)
        {
            mesh.Optimize();
            ASSERT_TRUE(NavMeshIsValid(mesh)) << "after optimising " << k;
        }
        vecOutlines.push_back(vecOutline);
    }
    mesh.Optimize();
    ASSERT_NAVMESH_VALID(mesh);
    double dBlocked = 0.0, dExpected = 0.0;
    for (uint32_t p = 1; p <= mesh.m_uPolyHigh; p++)
        if (mesh.IsPolyLive(p) && !mesh.NavPolyIsOpen(p))
            dBlocked += NavPolyTwiceArea(mesh, p) / 2.0;
    for (const auto& v : vecOutlines)
        dExpected += CutOutlineArea(v);
    EXPECT_NEAR(dBlocked, dExpected, 1e-2);

    // Points well inside an outline are blocked, points well away open.
    int nWrong = 0;
    for (int i = 0; i < 2000; i++)
    {
        const float x = static_cast<float>(draw.Next()) / 32768.0f * W;
        const float y = static_cast<float>(draw.Next()) / 32768.0f * W;
        int iSide = -1;   // -1 outside all, 1 inside one, 0 too near an edge
        for (const auto& v : vecOutlines)
        {
            // The smallest signed distance to the outline's sides, positive to the left of a side.
            // The outlines are convex and counter-clockwise, so a positive minimum means inside:
            // in a unit square the point (0.5, 0.25) gets 0.25.
            double dMin = 1e9;
            for (size_t e = 0; e < v.size(); e++)
            {
                const TNavPoint& a = v[e];
                const TNavPoint& b = v[(e + 1) % v.size()];
                const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
                dMin = std::min(dMin, (dx * (double(y) - a.y) - dy * (double(x) - a.x)) / std::hypot(dx, dy));
            }
            if (dMin > 0.01)
                iSide = 1;
            else if (dMin > -0.01 && iSide < 0)
                iSide = 0;
        }
        if (iSide == 0)
            continue;
        const uint32_t p = mesh.FindPoly({x, y, 0}, 0, g_kNavInvalidPoint);
        if (mesh.NavPolyIsOpen(p) != (iSide < 0) && nWrong++ < 5)
            ADD_FAILURE() << "(" << x << ", " << y << ") in polygon " << p;
    }
    EXPECT_EQ(nWrong, 0);
}

TEST(NavMeshCut, CutPiecesKeepTheUpperFlagBits)
{
    NavTestGrid grid(4, 4, 8);
    CNavMesh mesh;
    BuildNavMeshFromGrid(mesh, grid);
    // A flat open 4 by 4 grid ends as a single polygon, which the cuts below then divide.
    ASSERT_EQ(mesh.m_uPolyLive, 1u);
    const uint32_t p = mesh.FindPoly({2, 2, 0}, 0, g_kNavInvalidPoint);
    mesh.GetPoly(p).flags |= 0x5500;
    uint32_t uLeft = 0, uRight = 0;
    // The line is given as a point and a direction, here along +x at height 1.5. The left piece
    // keeps the old number and the right piece gets a new one.
    ASSERT_TRUE(mesh.CutPolyByLine(p, {0, 1.5f, 0}, {1, 0, 0}, uLeft, uRight));
    ASSERT_NAVMESH_VALID(mesh);
    EXPECT_EQ(uLeft, p);
    ASSERT_NE(uRight, 0u);
    EXPECT_EQ(mesh.GetPoly(uRight).flags & 0xff00, 0x5500);
    EXPECT_EQ(mesh.GetPoly(uLeft).flags & 0xff00, 0x5500);
    // The left piece lies above the line (left of +x), the right below.
    EXPECT_NEAR(NavPolyTwiceArea(mesh, uLeft), 2 * 4 * 2.5, 1e-4);
    EXPECT_NEAR(NavPolyTwiceArea(mesh, uRight), 2 * 4 * 1.5, 1e-4);
    // A line through two vertices splits there without new vertices; a line
    // along an edge does not split.
    const uint32_t uVerts = mesh.m_uVertexLive;
    // The direction (4, 2.5) from (0, 1.5) leads to (4, 4), so the line passes through two
    // existing corners of the upper piece.
    ASSERT_TRUE(mesh.CutPolyByLine(uLeft, {0, 1.5f, 0}, {4, 2.5f, 0}, uLeft, uRight));
    EXPECT_EQ(mesh.m_uVertexLive, uVerts);
    ASSERT_NAVMESH_VALID(mesh);
    uint32_t uL2 = 0, uR2 = 0;
    EXPECT_FALSE(mesh.CutPolyByLine(uRight, {0, 1.5f, 0}, {4, 2.5f, 0}, uL2, uR2));
    // An unsplit polygon is reported on one side with 0 on the other. The sum accepts either side.
    EXPECT_EQ(uL2 + uR2, uRight);
}
