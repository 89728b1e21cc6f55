/*
 * Checks how map objects cut holes into the navigation mesh and into the terrain cells. For the
 * mesh, a box becomes an outline through ApplyHoleOutline, and SetOutlinePassable or
 * ChangeOutlinePassable cuts or opens the polygons under it. For the terrain, cell offsets from a
 * model are marked, moved and cleared as the object moves. FakeHoleMap stands for the map in both
 * paths and records hole calls, terrain rebuilds and display refreshes. Boxes and object positions
 * are in world units, while outlines and mesh queries are in cells of 200 units.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshBuild.h"
#include "Src/Common/World/MapObjectHoles.h"
#include "tests/Common/Navigation/NavMeshTestSupport.h"
#include "tests/DeterminismRecord.h"

namespace
{
// The map side: a mesh over a grid of W x H cells and the cell hole flags.
struct FakeHoleMap : IMapHoles
{
    // Without bMesh the mesh stays unbuilt and GetNavMesh returns null, which is the case of a map
    // that has none.
    FakeHoleMap(int iW, int iH, bool bMesh) : W(iW), H(iH), cells(static_cast<size_t>(iW * iH), false)
    {
        if (bMesh)
            BuildNavMeshFromGrid(mesh, NavTestGrid(iW, iH, 8));
        hasMesh = bMesh;
    }
    bool IsBeingDestroyed() const override { return destroyed; }
    CNavMesh* GetNavMesh() override { return hasMesh ? &mesh : nullptr; }
    float GetWorldWidth() const override { return W * 200.0f; }
    float GetWorldHeight() const override { return H * 200.0f; }
    bool IsNavMeshShown() const override { return shown; }
    void RefreshNavMeshDisplay() override { refreshes++; }
    // The upper bounds are exclusive: a map 8 cells wide reports 0 and 8, and its last cell is 7.
    void GetCellBounds(int& x0, int& y0, int& x1, int& y1) const override
    {
        x0 = 0;
        y0 = 0;
        x1 = W;
        y1 = H;
    }
    void SetCellHole(int x, int y, bool bSet) override
    {
        // A cell outside the map fails the test and returns before the vector is touched, so
        // holeCalls counts only cells inside.
        ASSERT_TRUE(x >= 0 && y >= 0 && x < W && y < H);
        cells[static_cast<size_t>(y * W + x)] = bSet;
        holeCalls++;
    }
    void RebuildTerrainRect(const int* r) override { rebuilt.push_back({r[0], r[1], r[2], r[3]}); }
    bool Hole(int x, int y) const { return cells[static_cast<size_t>(y * W + x)]; }
    // Takes cell coordinates: the world position 1600 is 8 here.
    bool OpenAt(float x, float y) { return mesh.NavPolyIsOpen(mesh.FindPoly({x, y, 0}, 0, g_kNavInvalidPoint)); }

    int W, H;
    std::vector<bool> cells;
    CNavMesh mesh;
    bool hasMesh = false, destroyed = false, shown = false;
    int refreshes = 0, holeCalls = 0;
    std::vector<std::vector<int>> rebuilt;
};

// Extents and centre are in world units and the angle is in degrees. The centre height is fixed at
// 300, which gives the 1.5 expected in the outlines.
THoleBox HoleBox(int hx, int hy, int hz, double cx, double cy, double fDegrees)
{
    THoleBox box;
    box.halfExtents = {FixpFromInt(hx), FixpFromInt(hy), FixpFromInt(hz)};
    box.scale = FixpFromInt(1);
    box.centre = {FixpFromDouble(cx), FixpFromDouble(cy), FixpFromInt(300)};
    box.rotation = Mat3RotationZ(FixpFromDouble(fDegrees * 3.14159265358979 / 180.0));
    return box;
}

// Cross product of the vectors from o to a and from o to b, positive for a counterclockwise turn.
// For (0, 0), (1, 0), (0, 1) it is 1.
double HoleCross(const TNavPoint& o, const TNavPoint& a, const TNavPoint& b)
{
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}
}

TEST(MapObjectHoles, OutlinesOfBoxes)
{
    // The first box has its centre at 2000 / 200 = 10 and half extents 2 and 1, so it spans 8 to
    // 12 by 9 to 11. The second would reach only 0.25 and 0.6 cells; both are raised to 1, giving
    // 4 to 6 around 5. Points start at the smallest x, with the largest y among those, and run
    // counterclockwise.
    const struct
    {
        const char* pszName;
        THoleBox box;
        std::vector<TNavPoint> expected;
    } aCases[] = {
        {"box (2, 1) at (10, 10)", HoleBox(400, 200, 100, 2000, 2000, 0), {{8, 11, 1.5f}, {8, 9, 1.5f}, {12, 9, 1.5f}, {12, 11, 1.5f}}},
        {"half extents below one cell", HoleBox(50, 120, 10, 1000, 1000, 0), {{4, 6, 1.5f}, {4, 4, 1.5f}, {6, 4, 1.5f}, {6, 6, 1.5f}}},
        {"45 degrees: four corners", HoleBox(200, 200, 200, 2000, 2000, 45),
         {{8.59f, 10, 1.5f}, {10, 8.59f, 1.5f}, {11.41f, 10, 1.5f}, {10, 11.41f, 1.5f}}},
    };
    for (const auto& c : aCases)
    {
        std::vector<TNavPoint> outline;
        ApplyHoleOutline(outline, c.box);
        ASSERT_EQ(outline.size(), c.expected.size()) << c.pszName;
        for (size_t i = 0; i < outline.size(); i++)
        {
            // The turned box has corners 1.4142 cells from its centre. The expected 8.59 and 11.41
            // are rounded to hundredths, and this tolerance would not accept the unrounded 8.5858.
            EXPECT_NEAR(outline[i].x, c.expected[i].x, 1e-5) << c.pszName << " point " << i;
            EXPECT_NEAR(outline[i].y, c.expected[i].y, 1e-5) << c.pszName << " point " << i;
            EXPECT_EQ(outline[i].z, c.expected[i].z) << c.pszName;
        }
        // Only into an empty list.
        std::vector<TNavPoint> kept{{1, 2, 3}};
        ApplyHoleOutline(kept, c.box);
        EXPECT_EQ(kept.size(), 1u);
    }
}

TEST(MapObjectHoles, HullOfRandomPointsIsConvexAndHoldsThemAll)
{
    DeterminismDraw draw(88);
    for (int iSet = 0; iSet < 200; iSet++)
    {
        const int n = 1 + draw.Next() % 14;
        std::vector<TNavPoint> pts;
        for (int i = 0; i < n; i++)
        {
            // A coarse lattice, so that points coincide and line up.
            const int ix = draw.Next() % 7;
            const int iy = draw.Next() % 7;
            pts.push_back({ix * 0.5f, iy * 0.5f, 0});
        }
        // The hull replaces the list it is given, so it works on a copy and the input points stay
        // available for comparison.
        std::vector<TNavPoint> hull = pts;
        NavConvexHull(hull);
        ASSERT_FALSE(hull.empty());
        // Starts at the smallest x, the largest y among those.
        for (const TNavPoint& p : pts)
            EXPECT_TRUE(hull[0].x < p.x || (hull[0].x == p.x && hull[0].y >= p.y)) << "set " << iSet;
        std::set<std::pair<float, float>> distinct;
        for (const TNavPoint& p : pts)
            distinct.insert({p.x, p.y});
        // One or two distinct points span no area, so only the starting point is checked for them.
        if (distinct.size() < 3)
            continue;
        // Each point is measured against two lines through the first point. If the second and last
        // points both coincide with the first, all products are zero and the set is skipped even
        // if it has area; that loses a sample but cannot cause a false failure.
        bool bCollinear = true;
        for (const TNavPoint& p : pts)
            bCollinear &= std::fabs(HoleCross(pts[0], pts[n - 1], p)) < 1e-9 && std::fabs(HoleCross(pts[0], pts[1], p)) < 1e-9;
        if (bCollinear)
            continue;
        const size_t m = hull.size();
        ASSERT_GE(m, 3u) << "set " << iSet;
        // Strictly positive means that no corner lies on a straight edge. On a lattice of 0.5 the
        // smallest nonzero product is 0.25, far above the tolerance.
        for (size_t i = 0; i < m; i++)
            EXPECT_GT(HoleCross(hull[i], hull[(i + 1) % m], hull[(i + 2) % m]), 1e-9) << "set " << iSet << " corner " << i;
        // Every input point must lie left of each edge or on it, which covers duplicates and
        // points along an edge.
        for (const TNavPoint& p : pts)
            for (size_t i = 0; i < m; i++)
                EXPECT_GE(HoleCross(hull[i], hull[(i + 1) % m], p), -1e-9) << "set " << iSet;
    }
}

TEST(MapObjectHoles, PassableOneOnlyOptimises)
{
    FakeHoleMap map(16, 16, true);
    map.shown = true;
    std::vector<TNavPoint> outline;
    ApplyHoleOutline(outline, HoleBox(400, 400, 100, 1600, 1600, 0));
    const uint32_t uLive = map.mesh.m_uPolyLive;
    // Leaves work pending, so that the zero count after the call shows that optimising ran. The
    // unchanged live count shows that nothing was cut.
    map.mesh.MarkPoly(1, NAVPOLY_MERGE);
    const int iPassable = 1;
    SetOutlinePassable(map, outline, true, true, &iPassable);
    EXPECT_EQ(map.mesh.m_uPendingCount, 0u);
    EXPECT_EQ(map.mesh.m_uPolyLive, uLive);
    EXPECT_TRUE(map.OpenAt(8, 8));
    EXPECT_EQ(map.refreshes, 1);
    EXPECT_EQ(outline.size(), 4u);
}

TEST(MapObjectHoles, PassableChangesCutAndOpen)
{
    FakeHoleMap map(16, 16, true);
    // The box covers cells 6 to 10 both ways, so (6.2, 9.8) is just inside and (5.8, 8) just
    // outside.
    const THoleBox box = HoleBox(400, 400, 100, 1600, 1600, 0);
    std::vector<TNavPoint> outline;
    ApplyHoleOutline(outline, box);
    const std::vector<TNavPoint> built = outline;

    // 1 -> 0: cut and blocked.
    const int iOne = 1;
    // The old value is passed by pointer and the new one by value.
    ChangeOutlinePassable(map, outline, box, &iOne, 0);
    ASSERT_NAVMESH_VALID(map.mesh);
    EXPECT_FALSE(map.OpenAt(8, 8));
    EXPECT_FALSE(map.OpenAt(6.2f, 9.8f));
    EXPECT_TRUE(map.OpenAt(5.8f, 8));
    EXPECT_EQ(map.mesh.m_uPendingCount, 0u);

    // 0 -> 1: opened, the outline emptied and built again.
    const int iZero = 0;
    ChangeOutlinePassable(map, outline, box, &iZero, 1);
    ASSERT_NAVMESH_VALID(map.mesh);
    EXPECT_TRUE(map.OpenAt(8, 8));
    EXPECT_EQ(map.mesh.m_uPendingCount, 0u);
    // Polygon numbers start at 1 and may include dead slots, which are skipped. Every live polygon
    // must be open again, not just the one at the centre.
    for (uint32_t p = 1; p <= map.mesh.m_uPolyHigh; p++)
        EXPECT_TRUE(!map.mesh.IsPolyLive(p) || map.mesh.NavPolyIsOpen(p)) << p;
    ASSERT_EQ(outline.size(), built.size());
    for (size_t i = 0; i < built.size(); i++)
        EXPECT_EQ(outline[i].x, built[i].x);

    // Opening without "passable" empties the list.
    SetOutlinePassable(map, outline, true, true, nullptr);
    EXPECT_FALSE(map.OpenAt(8, 8));
    SetOutlinePassable(map, outline, false, true, nullptr);
    EXPECT_TRUE(outline.empty());
    EXPECT_TRUE(map.OpenAt(8, 8));
}

TEST(MapObjectHoles, NothingHappensWithoutMeshOutlineOrLivingMap)
{
    std::vector<TNavPoint> outline;
    ApplyHoleOutline(outline, HoleBox(400, 400, 100, 1600, 1600, 0));
    FakeHoleMap noMesh(16, 16, false);
    SetOutlinePassable(noMesh, outline, true, true, nullptr);
    EXPECT_EQ(outline.size(), 4u);

    FakeHoleMap dying(16, 16, true);
    dying.destroyed = true;
    const uint32_t uLive = dying.mesh.m_uPolyLive;
    SetOutlinePassable(dying, outline, true, true, nullptr);
    EXPECT_TRUE(dying.OpenAt(8, 8));
    std::vector<TNavPoint> empty;
    // The map is alive again, so the empty outline is the only reason left for nothing to happen.
    dying.destroyed = false;
    SetOutlinePassable(dying, empty, true, true, nullptr);
    EXPECT_EQ(dying.mesh.m_uPolyLive, uLive);
    EXPECT_TRUE(dying.OpenAt(8, 8));
}

TEST(MapObjectHoles, StartUpCutsWithoutOptimising)
{
    FakeHoleMap map(16, 16, true);
    std::vector<TNavPoint> outline;
    ApplyHoleOutline(outline, HoleBox(400, 400, 100, 1600, 1600, 0));
    // The flag is shared state outside the map and has to be cleared again, or later cuts would
    // also skip optimising.
    SetNavObjectsStarting(true);
    SetOutlinePassable(map, outline, true, true, nullptr);
    SetNavObjectsStarting(false);
    EXPECT_GT(map.mesh.m_uPendingCount, 0u);
    EXPECT_FALSE(map.OpenAt(8, 8));
    // The postponed work can be done later in one call and must leave a valid mesh.
    map.mesh.Optimize();
    ASSERT_NAVMESH_VALID(map.mesh);
}

TEST(MapObjectHoles, ModelHoleCellsFollowTheObject)
{
    FakeHoleMap map(8, 8, false);
    TModelHoleCells holes;
    // Offsets are x, y pairs relative to the object's cell: (0, 0), (1, 0) and (-3, 0). The bounds
    // hold the smallest x and y, then the largest, both inclusive.
    holes.offsets = {0, 0, 1, 0, -3, 0};
    holes.hasBounds = true;
    holes.bounds[0] = -3;
    holes.bounds[1] = 0;
    holes.bounds[2] = 1;
    holes.bounds[3] = 0;
    // At cell (2, 2): (-1, 2) lies outside the map and is skipped.
    THoleRect rect;
    MarkModelHoles(map, holes, 2, 2, true, rect);
    EXPECT_TRUE(map.Hole(2, 2));
    EXPECT_TRUE(map.Hole(3, 2));
    EXPECT_EQ(map.holeCalls, 2);
    // The rectangle is the bounds moved by the cell, -3 + 2 and 1 + 2, and is not clipped to the
    // map.
    EXPECT_EQ(rect.rect[0], -1);
    EXPECT_EQ(rect.rect[2], 3);

    // One cell to the right: (3, 2) is under both and stays marked.
    MoveModelHoles(map, holes, {FixpFromInt(2 * 200 + 50), FixpFromInt(2 * 200 + 199), FixpFromInt(0)},
                   {FixpFromInt(3 * 200 + 10), FixpFromInt(2 * 200 + 1), FixpFromInt(0)});
    // World position (450, 599) is cell (2, 2) and (610, 401) is cell (3, 2). The new marks are 3,
    // 4 and 3 - 3 = 0, so only cell 2 is given up.
    EXPECT_FALSE(map.Hole(2, 2));
    EXPECT_TRUE(map.Hole(3, 2));
    EXPECT_TRUE(map.Hole(4, 2));
    EXPECT_TRUE(map.Hole(0, 2));
    ASSERT_EQ(map.rebuilt.size(), 1u);
    // One rebuild covers both places: x from -1 to 3 before and 0 to 4 after join to -1 to 4.
    EXPECT_EQ(map.rebuilt[0], (std::vector<int>{-1, 2, 4, 2}));

    ClearModelHoles(map, holes, {FixpFromInt(3 * 200 + 10), FixpFromInt(2 * 200 + 1), FixpFromInt(0)});
    for (int x = 0; x < 8; x++)
        EXPECT_FALSE(map.Hole(x, 2)) << x;
    // Clearing adds one more rebuild to the one from the move.
    ASSERT_EQ(map.rebuilt.size(), 2u);

    // Without "hole_bounds" the offsets themselves extend the rectangle.
    TModelHoleCells loose;
    loose.offsets = {5, 1, 7, 3};
    THoleRect r2;
    MarkModelHoles(map, loose, 0, 0, true, r2);
    EXPECT_EQ(r2.rect[0], 5);
    EXPECT_EQ(r2.rect[1], 1);
    EXPECT_EQ(r2.rect[2], 7);
    EXPECT_EQ(r2.rect[3], 3);
    EXPECT_TRUE(map.Hole(5, 1));
    EXPECT_TRUE(map.Hole(7, 3));

    // No offsets: nothing at all.
    THoleRect r3;
    MarkModelHoles(map, TModelHoleCells{}, 1, 1, true, r3);
    EXPECT_TRUE(r3.IsEmpty());
}
