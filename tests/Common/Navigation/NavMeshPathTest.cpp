/*
 * Tests path finding over the polygons of a navigation mesh, from the straight-line try through
 * the search to smoothing and measuring a finished path. Small hand-made meshes and grids pin down
 * single rules with worked positions. Larger generated grids are compared with two independent
 * models: a sorted-list A* that must visit the polygons in the same order, and a cell-by-cell
 * Dijkstra that decides whether a goal can be reached and bounds the path's length. The final test
 * hashes the results of many searches into a determinism record. Paths handed out by FindPath or
 * built by the helpers are released with FreeNavPath.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <list>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshBuild.h"
#include "Src/Common/Navigation/CNavMeshPath.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/FixpVector.h"
#include "tests/Common/Navigation/NavMeshTestSupport.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestLogChannel.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// A polygon from vertex numbers in counter-clockwise order.
uint32_t AddPathTestPoly(CNavMesh& mesh, const std::vector<uint32_t>& vecVertices, uint16_t usFlags)
{
    std::vector<uint32_t> vecEdges;
    for (uint32_t v : vecVertices)
        vecEdges.push_back(mesh.AllocEdge(v, 0, 0));
    // The ring is closed in a second pass because an edge's successor is not allocated yet when
    // the edge is made; the modulo leads the last edge back to the first.
    for (size_t i = 0; i < vecEdges.size(); i++)
        mesh.GetEdge(vecEdges[i]).next = vecEdges[(i + 1) % vecEdges.size()];
    const uint32_t n = mesh.AllocPoly();
    mesh.GetPoly(n).flags = usFlags;
    mesh.GetPoly(n).firstEdge = vecEdges[0];
    // Linking comes last, since it needs the finished ring. Neighbours are joined when the later
    // of the two is added, so the order of the polygons does not matter.
    mesh.LinkPoly(n);
    return n;
}

// Three open 3 x 3 squares in a row and a blocked 3 x 1 strip on top of the
// middle one.
struct CorridorMesh
{
    // The loops number the vertices 1 to 4 along y = 0 and 5 to 8 along y = 3. Polygon a is
    // therefore {1, 2, 6, 5}: (0, 0), (3, 0), (3, 3), (0, 3). The strip d shares the side from
    // vertex 6 to vertex 7 with b.
    CorridorMesh()
    {
        const float afX[] = {0, 3, 6, 9};
        for (float y : {0.0f, 3.0f})
            for (float x : afX)
                mesh.AddVertex({x, y, 0});
        const uint32_t v34 = mesh.AddVertex({3, 4, 0});
        const uint32_t v64 = mesh.AddVertex({6, 4, 0});
        a = AddPathTestPoly(mesh, {1, 2, 6, 5}, 0);
        b = AddPathTestPoly(mesh, {2, 3, 7, 6}, 0);
        c = AddPathTestPoly(mesh, {3, 4, 8, 7}, 0);
        d = AddPathTestPoly(mesh, {6, 7, v64, v34}, NAVPOLY_BLOCKED);
    }
    CNavMesh mesh;
    uint32_t a, b, c, d;
};

NavTestGrid PathOpenGrid(int w, int h, const std::vector<std::pair<int, int>>& vecBlocked)
{
    NavTestGrid grid(w, h, 8);
    for (auto [x, y] : vecBlocked)
        grid.Block(x, y);
    return grid;
}

double PathLength2D(const TNavPath& path)
{
    // The loop starts at the second point, so a path of one point or none has length 0.
    // Coordinates are widened before subtracting to keep float rounding out of the sum.
    double d = 0.0;
    for (uint32_t i = 1; i < path.count; i++)
        d += std::hypot(double(path.points[i].x) - path.points[i - 1].x, double(path.points[i].y) - path.points[i - 1].y);
    return d;
}

TNavPath* MakeTestPath(const std::vector<TNavPoint>& vecPoints)
{
    // Polygon and edge stay 0 in each point; a test that needs them fills them in afterwards. The
    // caller frees the path.
    TNavPath* pPath = AllocNavPath(static_cast<uint32_t>(vecPoints.size()));
    for (size_t i = 0; i < vecPoints.size(); i++)
        pPath->points[i] = {vecPoints[i].x, vecPoints[i].y, vecPoints[i].z, 0, 0};
    return pPath;
}

// The line stays on open polygons and on the mesh.
bool PathOpenOnly(CNavMesh* pMesh, uint32_t, uint32_t uEdge, uint32_t uNext, const TNavPoint&, void*)
{
    // Without a next polygon the step is accepted only when there is no edge either, which is the
    // end of the line inside a polygon. An edge with nothing behind it is the mesh border, and
    // crossing it is refused.
    if (!uNext)
        return uEdge == 0;
    return pMesh->NavPolyIsOpen(uNext);
}

// Kept outside any object because the log's print hook is a plain function pointer and carries no
// context.
std::vector<std::string> s_vecPathLogLines;
void CapturePathLogLine(const char* pszLine)
{
    s_vecPathLogLines.push_back(pszLine);
}
}

TEST(NavMeshPath, EmptyMeshGivesNoPathAndZeroStatistics)
{
    CNavMesh mesh;
    // The statistics start at 9 so that the zeros checked below must have been written by FindPath
    // itself.
    mesh.m_uLastSearchSteps = 9;
    mesh.m_uLastSearchTime = 9;
    // The out pointer starts out non-null to show that the call overwrites it. The old path is not
    // released by that, so the test keeps its own pointer and frees it.
    TNavPath* pOld = AllocNavPath(1);
    TNavPath* pPath = pOld;
    EXPECT_FALSE(mesh.FindPath({1, 1, 0}, {2, 2, 0}, 0.0f, &pPath, 0));
    EXPECT_EQ(pPath, nullptr);
    FreeNavPath(pOld);
    EXPECT_EQ(mesh.m_uLastSearchSteps, 0u);
    EXPECT_EQ(mesh.m_uLastSearchTime, 0u);
}

TEST(NavMeshPath, OneOpenPolygonGivesTwoPointsWithoutSearch)
{
    CNavMesh mesh;
    BuildNavMeshFromGrid(mesh, PathOpenGrid(6, 6, {}));
    mesh.m_uLastSearchSteps = 77;
    TNavPath* pPath = nullptr;
    // The destination is the first argument and the start the second, but the path runs from start
    // to destination: points[0] is (1.25, 0.5).
    ASSERT_TRUE(mesh.FindPath({4.5f, 5.0f, 0}, {1.25f, 0.5f, 0}, 0.0f, &pPath, 0));
    ASSERT_NE(pPath, nullptr);
    ASSERT_EQ(pPath->count, 2u);
    EXPECT_EQ(pPath->points[0].x, 1.25f);
    EXPECT_EQ(pPath->points[0].y, 0.5f);
    EXPECT_EQ(pPath->points[1].x, 4.5f);
    EXPECT_EQ(pPath->points[1].y, 5.0f);
    EXPECT_EQ(pPath->points[0].edge, 0u);
    EXPECT_EQ(pPath->points[1].edge, 0u);
    EXPECT_TRUE(mesh.PointInPoly(pPath->points[0].poly, {1.25f, 0.5f, 0}));
    EXPECT_EQ(mesh.m_uLastSearchSteps, 77u) << "the straight try keeps the statistics";
    FreeNavPath(pPath);
    EXPECT_NAVMESH_VALID(mesh);
}

TEST(NavMeshPath, StraightLinesKeepOneCellFromBlockedCorners)
{
    // The line crosses x = 3 and x = 6; the corners (3, 3) and (6, 3) touch
    // the blocked strip.
    const struct
    {
        float y;
        bool bPasses;
    } aCases[] = {{1.5f, true}, {1.9f, true}, {2.1f, false}, {2.5f, false}, {0.2f, true}};
    // At y = 1.9 the line passes the corners at a distance of 1.1 and is accepted, at y = 2.1 the
    // distance is 0.9 and it is refused. At y = 0.2 it runs close to the mesh border and still
    // passes, so corners without a blocked polygon do not hold it off.
    for (const auto& c : aCases)
    {
        CorridorMesh m;
        const bool bWalk = m.mesh.WalkLine({1.5f, c.y, 0}, {7.5f, c.y, 0}, &PathWalkFilter, nullptr, 0);
        EXPECT_EQ(bWalk, c.bPasses) << "y = " << c.y;
    }
    // Refused straight, the search still finds the way along the corridor.
    CorridorMesh m;
    TNavPath* pPath = nullptr;
    EXPECT_TRUE(m.mesh.FindPath({7.5f, 2.5f, 0}, {1.5f, 2.5f, 0}, 0.0f, &pPath, 0));
    ASSERT_NE(pPath, nullptr);
    EXPECT_GE(pPath->count, 2u);
    // A step count above 0 proves that the path came from the search, not from the straight try.
    EXPECT_GT(m.mesh.m_uLastSearchSteps, 0u);
    EXPECT_EQ(pPath->points[pPath->count - 1].x, 7.5f);
    FreeNavPath(pPath);
    EXPECT_NAVMESH_VALID(m.mesh);
}

TEST(NavMeshPath, BlockedDestinationMovesOntoAnOpenEdge)
{
    // Cell (2, 1) of a 5 x 3 grid is blocked; distances squared to its
    // sides decide, within 10 % the one nearer the start.
    const struct
    {
        const char* pszName;
        TNavPoint kDest, kStart;
        float fRadius;
        TNavPoint kExpected;
    } aCases[] = {
        {"nearest side", {2.7f, 1.5f, 0}, {0.5f, 1.5f, 0}, 0.0f, {3.0f, 1.5f, 0}},
        {"within 10 percent, start on the left", {2.51f, 1.5f, 0}, {0.5f, 1.5f, 0}, 0.0f, {2.0f, 1.5f, 0}},
        {"within 10 percent, start on the right", {2.51f, 1.5f, 0}, {4.5f, 1.5f, 0}, 0.0f, {3.0f, 1.5f, 0}},
        {"inside the radius, nearest the start", {2.7f, 1.5f, 0}, {0.5f, 1.7f, 0}, 0.6f, {2.7f, 2.0f, 0}},
    };
    // The blocked cell covers x 2 to 3 and y 1 to 2. From (2.51, 1.5) the squared distances are
    // 0.2401 to the right side, 0.25 to top and bottom and 0.2601 to the left. All are within 10 %
    // of the smallest, so the start decides. From (2.7, 1.5) a radius of 0.6 takes in the right,
    // top and bottom sides but not the left at 0.7; the start (0.5, 1.7) is nearest to (2.7, 2.0).
    for (const auto& c : aCases)
    {
        CNavMesh mesh;
        BuildNavMeshFromGrid(mesh, PathOpenGrid(5, 3, {{2, 1}}));
        uint32_t uPoly = mesh.FindPoly(c.kDest, 0, g_kNavInvalidPoint);
        ASSERT_FALSE(mesh.NavPolyIsOpen(uPoly)) << c.pszName;
        TNavPoint k = c.kDest;
        // Polygon and point are both in and out arguments. The result is false because the point
        // had to move, yet afterwards they name an open polygon and a point in it.
        EXPECT_FALSE(mesh.MoveToOpenPoly(uPoly, k, c.kStart, c.fRadius)) << c.pszName;
        EXPECT_NEAR(k.x, c.kExpected.x, 1e-6) << c.pszName;
        EXPECT_NEAR(k.y, c.kExpected.y, 1e-6) << c.pszName;
        EXPECT_TRUE(mesh.NavPolyIsOpen(uPoly)) << c.pszName;
        EXPECT_TRUE(mesh.PointInPoly(uPoly, k)) << c.pszName;

        TNavPath* pPath = nullptr;
        // FindPath also reports false here, although it hands out a path: that path ends at the
        // moved point, not at the requested destination.
        EXPECT_FALSE(mesh.FindPath(c.kDest, c.kStart, c.fRadius, &pPath, 0)) << c.pszName;
        ASSERT_NE(pPath, nullptr) << c.pszName;
        EXPECT_NEAR(pPath->points[pPath->count - 1].x, c.kExpected.x, 1e-6) << c.pszName;
        EXPECT_NEAR(pPath->points[pPath->count - 1].y, c.kExpected.y, 1e-6) << c.pszName;
        FreeNavPath(pPath);
        EXPECT_NAVMESH_VALID(mesh);
    }
    // An open polygon stays as it is.
    CNavMesh mesh;
    BuildNavMeshFromGrid(mesh, PathOpenGrid(5, 3, {{2, 1}}));
    uint32_t uPoly = mesh.FindPoly({0.5f, 0.5f, 0}, 0, g_kNavInvalidPoint);
    const uint32_t uBefore = uPoly;
    TNavPoint k{0.5f, 0.5f, 0};
    EXPECT_TRUE(mesh.MoveToOpenPoly(uPoly, k, k, 0.0f));
    EXPECT_EQ(uPoly, uBefore);
    EXPECT_EQ(k.x, 0.5f);
}

TEST(NavMeshPath, PortalsLongerThanTwoCellsRelaxTowardsTheLine)
{
    // Two squares sharing the edge x = 2 from (2, 0) to (2, L); the middle
    // point starts at the edge's midpoint.
    const struct
    {
        const char* pszName;
        float fLength;
        TNavPoint kNext;
        float fExpectedY;
    } aCases[] = {
        {"a portal of 2.0 is left alone", 2.0f, {3, 0.4f, 0}, 1.0f},
        {"clamped to 1.0 from the portal's end", 3.0f, {3, 0.4f, 0}, 1.0f},
        {"the crossing of the straight line", 3.0f, {3, 2.6f, 0}, 1.4f},
        {"clamped to 1.0 from the other end", 3.0f, {3, 4.2f, 0}, 2.0f},
    };
    // The first point is (1, 0.2), so the straight line crosses x = 2 at the mean of both y
    // values. With L = 3 the point may lie between y = 1 and y = 2. A next point at 0.4 gives 0.3,
    // clamped to 1; 2.6 gives 1.4, used as it is; 4.2 gives 2.2, clamped to 2.
    for (const auto& c : aCases)
    {
        CNavMesh mesh;
        const float L = c.fLength;
        for (TNavPoint p : std::vector<TNavPoint>{{0, 0, 0}, {2, 0, 0}, {2, L, 0}, {0, L, 0}, {4, 0, 0}, {4, L, 0}})
            mesh.AddVertex(p);
        const uint32_t a = AddPathTestPoly(mesh, {1, 2, 3, 4}, 0);
        const uint32_t b = AddPathTestPoly(mesh, {2, 5, 6, 3}, 0);
        const uint32_t uPortal = mesh.FindEdgeLinkingTo(a, b);
        TNavPath* pPath = MakeTestPath({{1, 0.2f, 0}, mesh.EdgeMidpoint(uPortal), c.kNext});
        // No polygon on the first point: no shortcut replaces the middle one.
        pPath->points[1].poly = b;
        pPath->points[1].edge = uPortal;
        pPath->points[2].poly = b;
        mesh.SmoothPath(*pPath);
        ASSERT_EQ(pPath->count, 3u) << c.pszName;
        // The comparison is exact because the point may only slide along the portal, never off it.
        EXPECT_EQ(pPath->points[1].x, 2.0f) << c.pszName;
        EXPECT_NEAR(pPath->points[1].y, c.fExpectedY, 1e-5) << c.pszName;
        FreeNavPath(pPath);
    }
}

TEST(NavMeshPath, PointAtDistanceAndNearestPoint)
{
    TNavPath* pPath = MakeTestPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    const struct
    {
        float fDistance;
        TNavPoint kExpected;
    } aAt[] = {
        {0.0f, {0, 0, 0}},   {4.0f, {4, 0, 0}},   {15.0f, {10, 5, 0}}, {25.0f, {10, 10, 0}},
        {-3.0f, {10, 7, 0}}, {-12.0f, {8, 0, 0}}, {-40.0f, {10, 10, 0}},
    };
    // The path is 20 long with its corner at 10. Negative distances count back from the end: -3 is
    // (10, 7), and -12 goes 2 past the corner to (8, 0). Values beyond the length, 25 as well as
    // -40, give the last point.
    for (const auto& c : aAt)
    {
        const TNavPoint p = PathPointAtDistance(*pPath, c.fDistance);
        EXPECT_NEAR(p.x, c.kExpected.x, 1e-5) << c.fDistance;
        EXPECT_NEAR(p.y, c.kExpected.y, 1e-5) << c.fDistance;
    }

    const struct
    {
        const char* pszName;
        TNavPoint kPosition;
        float fAccept;
        float fDistance;
        TNavPoint kPoint;
        float fRemaining;
        uint32_t uSegment;
    } aNear[] = {
        {"equal distances: the later segment stays", {9, 1, 0}, 0.0f, 1.0f, {10, 1, 0}, -9.0f, 1},
        {"the nearer first segment", {5, 2, 0}, 0.0f, 2.0f, {5, 0, 0}, -15.0f, 0},
        {"accepted on the last segment", {5, 2, 0}, 6.0f, 5.0f, {10, 2, 0}, -8.0f, 1},
        {"outside the accept radius", {5, 2, 0}, 3.0f, 2.0f, {5, 0, 0}, -15.0f, 0},
    };
    // The remaining length is negative, which fits PathPointAtDistance: -9 there leads back to
    // (10, 1). From (5, 2) the first segment is 2 away and the last 5. An accept radius of 6 takes
    // the last segment although the first is nearer; a radius of 3 does not reach it, so the
    // nearest wins.
    for (const auto& c : aNear)
    {
        TNavPoint k{};
        float fRemaining = 0.0f;
        // 99 is no segment of this path, so the check below fails if the index is not written.
        uint32_t uSegment = 99;
        const float d = PathNearestPoint(*pPath, c.kPosition, c.fAccept, &k, &fRemaining, &uSegment);
        EXPECT_NEAR(d, c.fDistance, 1e-5) << c.pszName;
        EXPECT_NEAR(k.x, c.kPoint.x, 1e-5) << c.pszName;
        EXPECT_NEAR(k.y, c.kPoint.y, 1e-5) << c.pszName;
        EXPECT_NEAR(fRemaining, c.fRemaining, 1e-4) << c.pszName;
        EXPECT_EQ(uSegment, c.uSegment) << c.pszName;
    }
    FreeNavPath(pPath);

    // Two equal points: a segment without length has only its start.
    TNavPath* pSame = MakeTestPath({{1, 1, 0}, {1, 1, 0}});
    TNavPoint k{};
    // The distance is that from (1, 1) to (4, 5), a 3-4-5 triangle. The remaining length and the
    // segment index are optional and may be null.
    EXPECT_NEAR(PathNearestPoint(*pSame, {4, 5, 0}, 0.0f, &k, nullptr, nullptr), 5.0f, 1e-5);
    EXPECT_EQ(k.x, 1.0f);
    FreeNavPath(pSame);
}

TEST(NavMeshPath, RunningOutOfNodesEndsAsUnreachableWithAnError)
{
    // A wall with one gap far from the straight line.
    std::vector<std::pair<int, int>> vecWall;
    // The wall fills x = 8 for y 0 to 14, which leaves (8, 15) as the one way through.
    for (int y = 0; y < 15; y++)
        vecWall.push_back({8, y});
    CNavMesh mesh;
    BuildNavMeshFromGrid(mesh, PathOpenGrid(16, 16, vecWall));
    TNavPath* pPath = nullptr;
    // With the usual node limit the goal is reached, so the failure further down can only come
    // from the lowered limit.
    ASSERT_TRUE(mesh.FindPath({14.5f, 2.5f, 0}, {1.5f, 2.5f, 0}, 0.0f, &pPath, 0));
    FreeNavPath(pPath);

    TestFilesScope kNoFiles;
    TLogConsolePrint pfnOld = LogSetConsolePrint(CapturePathLogLine);
    TestLogChannel kErr("ERR", "err.log", true);
    // Drops whatever was captured while the channel was being set up.
    s_vecPathLogLines.clear();
    mesh.SetSearchNodeLimit(2);
    pPath = nullptr;
    const bool bFound = mesh.FindPath({14.5f, 2.5f, 0}, {1.5f, 2.5f, 0}, 0.0f, &pPath, 0);
    kErr.Close();
    // The old print function goes back before the assertions, because a failing ASSERT leaves the
    // test at once and would leave the hook in place for later tests.
    LogSetConsolePrint(pfnOld);
    EXPECT_FALSE(bFound);
    ASSERT_NE(pPath, nullptr);
    EXPECT_GE(pPath->count, 1u);
    // Even a search cut short gives a path, and it begins at the start.
    EXPECT_EQ(pPath->points[0].x, 1.5f);
    FreeNavPath(pPath);
    bool bErr = false;
    for (const std::string& s : s_vecPathLogLines)
        bErr |= s.find("ERR") != std::string::npos && s.find("path search node") != std::string::npos;
    EXPECT_TRUE(bErr);
    EXPECT_NAVMESH_VALID(mesh);
}

namespace
{
// A* over the polygons with a plain sorted list, as the search is
// specified; gives the polygons in the order they leave the open list.
struct ListSearchOracle
{
    // f is the sum of g, the cost so far, and h, the estimate to the goal, all in whole
    // thousandths. An edge of 0 marks the start node, which was not entered through any edge.
    struct Node
    {
        uint32_t g = 0, h = 0, f = 0;
        Node* parent = nullptr;
        uint32_t poly = 0, edge = 0;
        bool bOpen = false, bClosed = false;
    };

    ListSearchOracle(const CNavMesh& kMesh, uint32_t uStart, uint32_t uGoal, TNavPoint kStart, TNavPoint kGoal)
        : mesh(kMesh), startPoly(uStart), goalPoly(uGoal), startPoint(kStart), goalPoint(kGoal)
    {
    }

    // A polygon is represented by the midpoint of the edge it was entered through. This holds for
    // the goal polygon as well, so its h is the distance from that midpoint to the goal point and
    // is usually not 0.
    TNavPoint Point(const Node& n) const
    {
        if (n.edge)
            return mesh.EdgeMidpoint(n.edge);
        return n.poly == startPoly ? startPoint : goalPoint;
    }
    // Costs are cut to whole thousandths, not rounded: a distance of 1.4142 counts as 1414. The
    // same cut is needed here as in the mesh's search, since a difference of 1 can change the
    // visiting order.
    static uint32_t Thousandths(TFixp x) { return static_cast<uint32_t>(FixpToIntTrunc(FixpFromInt(1000) * x)); }
    // Takes over the float's bit pattern unchanged instead of converting its value.
    static TFixp F(float f) { return FixpFromBits(std::bit_cast<uint32_t>(f)); }
    uint32_t H(const Node& n) const
    {
        const TNavPoint p = Point(n);
        return Thousandths(Vec3Length({F(goalPoint.x - p.x), F(goalPoint.y - p.y), F(goalPoint.z - p.z)}));
    }
    // Keeps the list sorted by rising f and puts a new node before those of equal f. With 5, 7, 7
    // in the list another 7 lands directly behind the 5, so among equals the latest leaves first.
    // The shortcut to the back needs a strictly greater f, or it would turn that order round.
    void Insert(Node* p)
    {
        if (!open.empty() && open.back()->f < p->f)
        {
            open.push_back(p);
            return;
        }
        auto it = open.begin();
        while (it != open.end() && (*it)->f < p->f)
            ++it;
        if (it != open.end() && (*it)->f == p->f)
            nTies++;
        open.insert(it, p);
    }

    // The search succeeds when the goal polygon leaves the open list, not when it is first
    // reached, because a cheaper way to it may still turn up. The goal is therefore the last entry
    // in order.
    bool Run()
    {
        Node* pStart = &nodes[startPoly];
        pStart->poly = startPoly;
        pStart->h = pStart->f = H(*pStart);
        pStart->bOpen = true;
        open.push_back(pStart);
        while (!open.empty())
        {
            Node* n = open.front();
            open.pop_front();
            n->bOpen = false;
            order.push_back(n->poly);
            if (n->poly == goalPoly)
                return true;
            n->bClosed = true;
            if (n->poly != startPoly && !mesh.NavPolyIsOpen(n->poly))
                continue;
            // Polygon numbers start at 1, so 0 stands for the start's missing parent and excludes
            // no neighbour.
            const uint32_t uParent = n->parent ? n->parent->poly : 0;
            const TNavPoint from = Point(*n);
            const uint32_t uFirst = mesh.GetPoly(n->poly).firstEdge;
            uint32_t e = uFirst;
            do
            {
                const uint32_t q = mesh.GetEdge(e).link;
                // The goal is let in whatever its flags are. Other polygons must be open and must
                // not be pockets, and the way straight back to the parent is left out.
                const bool bUse = q && q != uParent &&
                                  (q == goalPoly ||
                                   (mesh.NavPolyIsOpen(q) && !(mesh.GetPoly(q).flags & NAVPOLY_POCKET)));
                if (bUse)
                {
                    const TNavPoint m = mesh.EdgeMidpoint(e);
                    const float dx = m.x - from.x, dy = m.y - from.y, dz = m.z - from.z;
                    // Each step is cut to thousandths on its own before it is added, so g can fall
                    // slightly short of the true length of the way.
                    const uint32_t g = n->g + Thousandths(FixpSqrt(F(dx * dx + dy * dy + dz * dz)));
                    auto it = nodes.find(q);
                    if (it == nodes.end())
                    {
                        Node& s = nodes[q];
                        s.poly = q;
                        s.edge = e;
                        s.g = g;
                        s.parent = n;
                        s.h = H(s);
                        s.f = g + s.h;
                        s.bOpen = true;
                        Insert(&s);
                    }
                    else if (it->second.g > g)
                    {
                        // A cheaper way was found. The start never gets here, as its g is 0 and
                        // nothing unsigned is smaller. An open node is taken out before its f
                        // changes so that Insert can place it again; a closed one is opened once
                        // more. h keeps the value from the first entry edge even though the edge,
                        // and with it the node's point, is replaced.
                        Node& s = it->second;
                        if (s.bOpen)
                            open.remove(&s);
                        else
                            nReopened++;
                        s.g = g;
                        s.f = g + s.h;
                        s.parent = n;
                        s.edge = e;
                        s.bOpen = true;
                        s.bClosed = false;
                        Insert(&s);
                    }
                }
                e = mesh.GetEdge(e).next;
            } while (e != uFirst);
        }
        return false;
    }

    const CNavMesh& mesh;
    uint32_t startPoly, goalPoly;
    TNavPoint startPoint, goalPoint;
    // The open list and the parent links hold pointers into this map. A std::map never moves its
    // elements when others are inserted, so they stay valid; a vector would not do.
    std::map<uint32_t, Node> nodes;
    std::list<Node*> open;
    std::vector<uint32_t> order;
    int nTies = 0, nReopened = 0;
};

// Dijkstra over the cells: 8 neighbours, a diagonal step only with both
// cells beside it open (no corner cutting). -1 when the goal is not reached.
double GridOracleDistance(const NavTestGrid& grid, int sx, int sy, int gx, int gy)
{
    // The bounds are tested first, so GetCellFlags is never asked about a cell outside the grid.
    const auto Open = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < grid.W && y < grid.H && !(grid.GetCellFlags(x, y) & CELL_BLOCKED);
    };
    std::vector<double> dist(static_cast<size_t>(grid.W * grid.H), DBL_MAX);
    using Item = std::pair<double, int>;
    // std::greater turns the queue round so that the smallest distance comes out first.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    dist[static_cast<size_t>(sy * grid.W + sx)] = 0.0;
    queue.push({0.0, sy * grid.W + sx});
    while (!queue.empty())
    {
        const auto [d, i] = queue.top();
        queue.pop();
        // A cell is queued again whenever its distance improves, and the older entries stay
        // behind. They are recognised by being larger than the stored distance.
        if (d > dist[static_cast<size_t>(i)])
            continue;
        const int x = i % grid.W, y = i / grid.W;
        // When a cell leaves the queue its distance is final. Equal start and goal give 0, which
        // still counts as reached because only -1 means unreachable.
        if (x == gx && y == gy)
            return d;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
            {
                if ((!dx && !dy) || !Open(x + dx, y + dy))
                    continue;
                if (dx && dy && (!Open(x + dx, y) || !Open(x, y + dy)))
                    continue;
                const double nd = d + ((dx && dy) ? std::sqrt(2.0) : 1.0);
                const size_t j = static_cast<size_t>((y + dy) * grid.W + x + dx);
                if (nd < dist[j])
                {
                    dist[j] = nd;
                    queue.push({nd, static_cast<int>(j)});
                }
            }
    }
    return -1.0;
}

struct PathOracleCase
{
    const char* pszName;
    // iSize is the side of a square grid. A noise percentage or rectangle count of 0 leaves that
    // kind of obstacle out.
    int iSize;
    int iNoisePercent;
    int nRects;
    uint32_t uSeed;
    int nPairs;
};

// googletest uses this operator to print the parameter, so a failure shows the case's name instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const PathOracleCase& c)
{
    return os << c.pszName;
}

class NavMeshPathOracle : public testing::TestWithParam<PathOracleCase>
{
};

const PathOracleCase g_aPathOracleCases[] = {
    {"Noise24", 24, 22, 0, 31, 120},
    {"Rects32", 32, 0, 14, 32, 120},
    {"NoiseAndRects40", 40, 12, 10, 33, 120},
    {"Maze32", 32, 35, 0, 34, 120},
};

// The polygons the open ground around the start polygon holds, by a flood
// over links.
std::vector<uint32_t> OpenRegionOf(const CNavMesh& mesh, uint32_t uStart)
{
    // The result serves as the work queue too. The loop goes by index because push_back may move
    // the storage and would invalidate iterators.
    std::vector<uint32_t> vecRegion{uStart};
    // Polygon numbers run up to and including m_uPolyHigh, hence the extra element.
    std::vector<bool> vecSeen(mesh.m_uPolyHigh + 1, false);
    vecSeen[uStart] = true;
    for (size_t i = 0; i < vecRegion.size(); i++)
    {
        const uint32_t p = vecRegion[i];
        if (p != uStart && !mesh.NavPolyIsOpen(p))
            continue;
        uint32_t e = mesh.GetPoly(p).firstEdge;
        do
        {
            const uint32_t q = mesh.GetEdge(e).link;
            if (q && !vecSeen[q] && mesh.NavPolyIsOpen(q) && !(mesh.GetPoly(q).flags & NAVPOLY_POCKET))
            {
                vecSeen[q] = true;
                vecRegion.push_back(q);
            }
            e = mesh.GetEdge(e).next;
        } while (e != mesh.GetPoly(p).firstEdge);
    }
    return vecRegion;
}
}

TEST_P(NavMeshPathOracle, PathsAgreeWithTheGridAndTheSortedListSearch)
{
    const PathOracleCase& c = GetParam();
    NavTestGrid grid(c.iSize, c.iSize, 8);
    if (c.iNoisePercent)
        AddNoise(grid, c.iNoisePercent, c.uSeed);
    if (c.nRects)
        AddRects(grid, c.nRects, c.uSeed + 7);
    CNavMesh mesh;
    BuildNavMeshFromGrid(mesh, grid);
    ASSERT_NAVMESH_VALID(mesh);

    DeterminismDraw draw(c.uSeed * 101);
    std::vector<uint32_t> vecTrace;
    int nSearched = 0, nUnreachable = 0;
    for (int iPair = 0; iPair < c.nPairs; iPair++)
    {
        // All four numbers are drawn before a blocked pair is skipped, so each pair uses up the
        // same share of the sequence whatever the grid looks like.
        int sx = draw.Next() % c.iSize;
        int sy = draw.Next() % c.iSize;
        int gx = draw.Next() % c.iSize;
        int gy = draw.Next() % c.iSize;
        if ((grid.GetCellFlags(sx, sy) & CELL_BLOCKED) || (grid.GetCellFlags(gx, gy) & CELL_BLOCKED))
            continue;
        const TNavPoint kStart{sx + 0.5f, sy + 0.5f, 0};
        const TNavPoint kGoal{gx + 0.5f, gy + 0.5f, 0};
        const std::string sWhat = "pair " + std::to_string(iPair) + " (" + std::to_string(sx) + ", " +
                                  std::to_string(sy) + ") -> (" + std::to_string(gx) + ", " + std::to_string(gy) + ")";
        // Cleared for each pair, so an empty trace afterwards means that no search ran, as when
        // the straight line was already enough.
        vecTrace.clear();
        mesh.SetSearchTrace(&vecTrace);
        TNavPath* pPath = nullptr;
        const bool bFound = mesh.FindPath(kGoal, kStart, 0.0f, &pPath, 0);
        mesh.SetSearchTrace(nullptr);
        ASSERT_NE(pPath, nullptr) << sWhat;
        const double dOracle = GridOracleDistance(grid, sx, sy, gx, gy);
        // Both cells are open, so the destination is never moved and the result tells only whether
        // the goal can be reached. The cell search must agree: its diagonal steps need both cells
        // beside them open, so it never joins areas that merely touch at a corner.
        EXPECT_EQ(bFound, dOracle >= 0.0) << sWhat;

        const uint32_t uStartPoly = mesh.FindPoly(kStart, 0, g_kNavInvalidPoint);
        const uint32_t uGoalPoly = mesh.FindPoly(kGoal, 0, g_kNavInvalidPoint);
        if (!vecTrace.empty())
        {
            // The model starts from the same two polygons as FindPath. The whole visiting order is
            // compared, which also covers ties and reopened polygons that a correct result alone
            // would hide.
            nSearched++;
            ListSearchOracle oracle(mesh, uStartPoly, uGoalPoly, kStart, kGoal);
            EXPECT_EQ(oracle.Run(), bFound) << sWhat;
            EXPECT_EQ(oracle.order, vecTrace) << sWhat;
        }

        const TNavPathPoint& kLast = pPath->points[pPath->count - 1];
        if (bFound)
        {
            for (uint32_t i = 0; i < pPath->count; i++)
            {
                const TNavPathPoint& p = pPath->points[i];
                EXPECT_TRUE(mesh.NavPolyIsOpen(p.poly) && mesh.PointInPoly(p.poly, {p.x, p.y, p.z}))
                    << sWhat << ", point " << i;
            }
            for (uint32_t i = 0; i + 1 < pPath->count; i++)
            {
                const TNavPathPoint& a = pPath->points[i];
                const TNavPathPoint& b = pPath->points[i + 1];
                // Each segment is walked from the polygon stored in its first point, which checks
                // that polygon number along with the line.
                EXPECT_TRUE(mesh.WalkLine({a.x, a.y, a.z}, {b.x, b.y, b.z}, &PathOpenOnly, nullptr, a.poly))
                    << sWhat << ", segment " << i;
            }
            const double dLength = PathLength2D(*pPath);
            // Both ends are shifted by the same half cell, so the differences of the cell numbers
            // give the true distance.
            const double dStraight = std::hypot(double(gx) - sx, double(gy) - sy);
            EXPECT_GE(dLength, dStraight - 1e-4) << sWhat;
            // The path follows edge midpoints and is then smoothed, so it need not be the
            // shortest. It may be up to half as long again as the cell distance.
            EXPECT_LE(dLength, 1.5 * dOracle + 1e-4) << sWhat;
            EXPECT_EQ(kLast.x, kGoal.x) << sWhat;
            EXPECT_EQ(kLast.y, kGoal.y) << sWhat;
        }
        else
        {
            // Towards the reached polygon nearest the goal by heuristic. A
            // polygon's heuristic is the distance from one of its entry
            // edges' midpoints, so the last polygon's nearest entry lies no
            // farther than the best any region polygon can guarantee (its
            // farthest entry), and the point is one of its entries.
            nUnreachable++;
            const std::vector<uint32_t> vecRegion = OpenRegionOf(mesh, uStartPoly);
            std::vector<bool> vecIn(mesh.m_uPolyHigh + 1, false);
            for (uint32_t p : vecRegion)
                vecIn[p] = true;
            const double dStartH = std::hypot(double(kGoal.x) - kStart.x, double(kGoal.y) - kStart.y);
            // The start polygon is a candidate too, with the distance from the start point itself
            // as its estimate; it has no entry edge and is skipped in the loop.
            double dHigh = dStartH;
            std::map<uint32_t, std::pair<double, double>> mapEntries;
            for (uint32_t p : vecRegion)
            {
                if (p == uStartPoly)
                    continue;
                double dMin = DBL_MAX, dMax = 0.0;
                uint32_t e = mesh.GetPoly(p).firstEdge;
                do
                {
                    const uint32_t q = mesh.GetEdge(e).link;
                    // Only an edge shared with another polygon of the region can have been an
                    // entry.
                    if (q && vecIn[q])
                    {
                        const TNavPoint m = mesh.EdgeMidpoint(e);
                        const double d = std::hypot(double(kGoal.x) - m.x, double(kGoal.y) - m.y);
                        dMin = std::min(dMin, d);
                        dMax = std::max(dMax, d);
                    }
                    e = mesh.GetEdge(e).next;
                } while (e != mesh.GetPoly(p).firstEdge);
                mapEntries[p] = {dMin, dMax};
                // Takes the smallest of the farthest entries. If one polygon has entries at 4 and
                // 6 and another a single one at 5, the bound is 5. The first may still be the end
                // of the path, because it could have been entered at 4.
                dHigh = std::min(dHigh, dMax);
            }
            const double dLast = std::hypot(double(kGoal.x) - kLast.x, double(kGoal.y) - kLast.y);
            // A path of one point means that no reached polygon came nearer than the start. The
            // slack of 2e-3 allows for estimates cut to thousandths.
            if (pPath->count == 1)
                EXPECT_LE(dStartH, dHigh + 2e-3) << sWhat;
            else
            {
                // Asked before the lookup below, which would otherwise add an empty entry for an
                // unknown polygon.
                ASSERT_TRUE(mapEntries.count(kLast.poly)) << sWhat;
                const auto [dMin, dMax] = mapEntries[kLast.poly];
                EXPECT_LE(dMin, dHigh + 2e-3) << sWhat;
                EXPECT_TRUE(dLast >= dMin - 1e-4 && dLast <= dMax + 1e-4) << sWhat;
            }
            EXPECT_TRUE(vecIn[kLast.poly]) << sWhat << ": the path ends outside the start's region";
        }
        FreeNavPath(pPath);
    }
    ASSERT_NAVMESH_VALID(mesh);
    // The fixture must exercise the search and the unreachable case.
    EXPECT_GT(nSearched, 0);
    // Only Noise24 and Maze32, with 22 and 35 percent, are dense enough to be held to this; the
    // other two cases may reach every goal drawn.
    if (c.iNoisePercent >= 20)
    {
        EXPECT_GT(nUnreachable, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, NavMeshPathOracle, testing::ValuesIn(g_aPathOracleCases),
                         [](const testing::TestParamInfo<PathOracleCase>& info) { return std::string(info.param.pszName); });

TEST(NavMeshPath, APolygonWithMoreThan32NeighboursOffersThemAll)
{
    // A 40-gon with a triangle on each side; the triangles touch only the
    // 40-gon, so a line between two of them leaves the mesh. From triangle
    // 0 the last side in the 40-gon's ring leads to the goal.
    constexpr int N = 40;
    CNavMesh mesh;
    std::vector<uint32_t> vecRing, vecOuter;
    for (int i = 0; i < N; i++)
    {
        const double a = 2.0 * 3.14159265358979 * i / N;
        const double b = 2.0 * 3.14159265358979 * (i + 0.5) / N;
        // The ring lies on a circle of radius 10 around (20, 20). Each outer corner sits at radius
        // 12, half a step further round, and so beyond the middle of its side.
        vecRing.push_back(mesh.AddVertex({float(20 + 10 * std::cos(a)), float(20 + 10 * std::sin(a)), 0}));
        vecOuter.push_back(mesh.AddVertex({float(20 + 12 * std::cos(b)), float(20 + 12 * std::sin(b)), 0}));
    }
    const uint32_t uCentre = AddPathTestPoly(mesh, vecRing, 0);
    std::vector<uint32_t> vecTris;
    // The two ring corners are given in reverse, because a shared side runs in opposite directions
    // in its two polygons. This keeps the triangle counter-clockwise like the 40-gon.
    for (int i = 0; i < N; i++)
        vecTris.push_back(mesh.AddTriangle(vecRing[(i + 1) % N], vecRing[i], vecOuter[i], 0));
    ASSERT_NAVMESH_VALID(mesh);
    ASSERT_EQ(mesh.RingLength(uCentre), static_cast<uint32_t>(N));
    // Works for triangles only: the start and end of the first edge and the end of the second are
    // taken as the three corners.
    const auto Centroid = [&](uint32_t t) {
        const uint32_t e = mesh.GetPoly(t).firstEdge;
        const TNavPoint a = mesh.GetNavVertex(e), b = mesh.GetEdgeEnd(e), c = mesh.GetEdgeEnd(mesh.GetEdge(e).next);
        return TNavPoint{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, 0};
    };
    const TNavPoint kStart = Centroid(vecTris[0]);
    const TNavPoint kGoal = Centroid(vecTris[N - 1]);
    std::vector<uint32_t> vecTrace;
    mesh.SetSearchTrace(&vecTrace);
    TNavPath* pPath = nullptr;
    EXPECT_TRUE(mesh.FindPath(kGoal, kStart, 0.0f, &pPath, 0));
    mesh.SetSearchTrace(nullptr);
    ASSERT_NE(pPath, nullptr);
    EXPECT_EQ(pPath->points[pPath->count - 1].poly, vecTris[N - 1]);
    ListSearchOracle oracle(mesh, vecTris[0], vecTris[N - 1], kStart, kGoal);
    EXPECT_TRUE(oracle.Run());
    EXPECT_EQ(oracle.order, vecTrace);
    FreeNavPath(pPath);
    EXPECT_NAVMESH_VALID(mesh);
}

TEST(NavMeshPath, TiesAndReopenedPolygonsMatchTheSortedListSearch)
{
    // Rooms with several doors: entry edges change the node points, so a
    // polygon closed early is reached again more cheaply.
    NavTestGrid grid(48, 48, 8);
    AddNoise(grid, 28, 77);
    CNavMesh mesh;
    BuildNavMeshFromGrid(mesh, grid);
    DeterminismDraw draw(4242);
    int nReopened = 0, nTies = 0;
    std::vector<uint32_t> vecTrace;
    // Stops as soon as both a reopened polygon and a tie have been seen, after at most 400 pairs.
    // The checks behind the loop fail if either never turned up.
    for (int i = 0; i < 400 && (nReopened == 0 || nTies == 0); i++)
    {
        const int sx = draw.Next() % 48;
        const int sy = draw.Next() % 48;
        const int gx = draw.Next() % 48;
        const int gy = draw.Next() % 48;
        if ((grid.GetCellFlags(sx, sy) & CELL_BLOCKED) || (grid.GetCellFlags(gx, gy) & CELL_BLOCKED))
            continue;
        const TNavPoint kStart{sx + 0.5f, sy + 0.5f, 0};
        const TNavPoint kGoal{gx + 0.5f, gy + 0.5f, 0};
        vecTrace.clear();
        mesh.SetSearchTrace(&vecTrace);
        // The path itself is not wanted, so null is passed for it; the result and the trace are
        // enough for the comparison.
        const bool bFound = mesh.FindPath(kGoal, kStart, 0.0f, nullptr, 0);
        mesh.SetSearchTrace(nullptr);
        if (vecTrace.empty())
            continue;
        ListSearchOracle oracle(mesh, mesh.FindPoly(kStart, 0, g_kNavInvalidPoint),
                                mesh.FindPoly(kGoal, 0, g_kNavInvalidPoint), kStart, kGoal);
        EXPECT_EQ(oracle.Run(), bFound);
        EXPECT_EQ(oracle.order, vecTrace);
        nReopened += oracle.nReopened;
        nTies += oracle.nTies;
    }
    EXPECT_GT(nReopened, 0) << "no search of the fixture reopened a closed polygon";
    EXPECT_GT(nTies, 0) << "no search of the fixture met two nodes of equal f";
    EXPECT_NAVMESH_VALID(mesh);
}

TEST(NavMeshPath, DeterministicPathsOn128Fixture)
{
    const GridCase c = {"Everything128", 128, 8, 40, true, true, 16, 0};
    const NavTestGrid grid = MakeGrid(c);
    CNavMesh mesh;
    BuildNavMeshFromGrid(mesh, grid);
    DeterminismDraw draw(9001);
    uint64_t uHash = 1469598103934665603ull;
    // Takes in a value byte by byte, lowest first, with an exclusive or followed by a
    // multiplication. The hash thus depends on the order of the values as well as on the values.
    const auto Mix = [&uHash](uint32_t u) {
        for (int i = 0; i < 4; i++)
        {
            uHash ^= (u >> (8 * i)) & 0xff;
            uHash *= 1099511628211ull;
        }
    };
    uint32_t nFound = 0, nPoints = 0, uSteps = 0;
    for (int i = 0; i < 1000; i++)
    {
        const auto [sxWhole, sxFrac] = draw.WholeAndFraction(63);
        const auto [syWhole, syFrac] = draw.WholeAndFraction(63);
        const auto [gxWhole, gxFrac] = draw.WholeAndFraction(63);
        const auto [gyWhole, gyFrac] = draw.WholeAndFraction(63);
        // The fraction counts in steps of 1/32768. With a whole part below 128 that takes at most
        // 22 bits, which a float holds exactly, so the coordinates are not rounded.
        const float sx = 64.0f + sxWhole + sxFrac / 32768.0f;
        const float sy = 64.0f + syWhole + syFrac / 32768.0f;
        const float gx = 64.0f + gxWhole + gxFrac / 32768.0f;
        const float gy = 64.0f + gyWhole + gyFrac / 32768.0f;
        const TNavPoint kStart{sx, sy, 0};
        const TNavPoint kGoal{gx, gy, 0};
        TNavPath* pPath = nullptr;
        const bool bFound = mesh.FindPath(kGoal, kStart, 0.0f, &pPath, 0);
        nFound += bFound;
        // The result is mixed in before the check for a missing path, so a search that gives no
        // path still leaves its mark on the hash.
        Mix(bFound);
        uSteps += mesh.m_uLastSearchSteps;
        if (!pPath)
            continue;
        for (uint32_t k = 0; k < pPath->count; k++)
        {
            const TNavPathPoint& p = pPath->points[k];
            // The bits are hashed, not a rounded value, so a change in the last place of a
            // coordinate is enough to change the record.
            Mix(std::bit_cast<uint32_t>(p.x));
            Mix(std::bit_cast<uint32_t>(p.y));
            Mix(std::bit_cast<uint32_t>(p.z));
            Mix(p.poly);
            Mix(p.edge);
        }
        nPoints += pPath->count;
        FreeNavPath(pPath);
    }
    EXPECT_NAVMESH_VALID(mesh);
    // The totals stand beside the hash to show the kind of difference: a changed hash with equal
    // counts points to moved coordinates or other polygons rather than to more or fewer points.
    DeterminismRecord record;
    record.Add("paths", uHash);
    record.Add("found", nFound);
    record.Add("points", nPoints);
    record.Add("steps", uSteps);
    WriteDeterminism(record);
}
