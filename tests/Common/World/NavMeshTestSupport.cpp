/*
 * Checks a navigation mesh from the inside and builds the grids such meshes are tested on. The
 * validity check walks the polygon rings first and records who owns each edge and how many corners
 * each vertex has; the later passes over edges, vertex uses, links and free lists compare against
 * those records. The convexity and area helpers follow rings without a bound, so they need a mesh
 * whose rings close. An observer repeats the validity check while a mesh is being optimized and
 * reports only its first failure. The grid builders take their random choices from seeded draws,
 * so a case gives the same grid on each run.
 */
#include "tests/Common/Navigation/NavMeshTestSupport.h"

#include <bit>
#include <cfloat>
#include <algorithm>
#include <sstream>

#include "tests/DeterminismRecord.h"
#include <utility>

namespace
{
// Walks a list through next numbers; false when it is longer than the bound.
template <typename TNext>
bool WalkBounded(uint32_t uHead, uint32_t uBound, TNext Next, std::vector<uint32_t>& out)
{
    // Index 0 ends a list, so slot 0 can never be an element. The bound keeps a cyclic list from
    // running forever. The size of out serves as the counter, so callers must pass it in empty.
    for (uint32_t u = uHead; u; u = Next(u))
    {
        if (out.size() > uBound)
            return false;
        out.push_back(u);
    }
    return true;
}
}

// Returns the first broken rule with the numbers needed to find it. The order of the passes
// matters: vecOwner and vecCorners are filled by the ring pass and read by the later ones. With
// bAllowUnused a live vertex may have an empty use list, which the observer below permits while
// work is under way.
testing::AssertionResult NavMeshIsValid(const CNavMesh& mesh, bool bAllowUnused)
{
    // The loops below run up to the high marks, so these are compared with the array sizes before
    // anything is indexed.
    const uint32_t uEdges = static_cast<uint32_t>(mesh.GetEdges().size());
    const uint32_t uVerts = static_cast<uint32_t>(mesh.GetVertices().size());
    const uint32_t uUses = static_cast<uint32_t>(mesh.GetUses().size());
    const uint32_t uPolys = static_cast<uint32_t>(mesh.GetPolys().size());
    if (mesh.m_uEdgeHigh > uEdges || mesh.m_uVertexHigh > uVerts || mesh.m_uUseHigh > uUses ||
        mesh.m_uPolyHigh > uPolys)
        return testing::AssertionFailure() << "a high mark exceeds its array";

    // Rings: closed, three or more edges on live vertices, each edge owned
    // once, each vertex once per ring.
    std::vector<uint32_t> vecOwner(mesh.m_uEdgeHigh + 1, 0);
    // Indexes start at 1, so these arrays have one entry more than the high mark and entry 0 stays
    // unused.
    std::vector<uint32_t> vecCorners(mesh.m_uVertexHigh + 1, 0);
    // Holds the last polygon that passed each vertex. Comparing with the current number saves
    // clearing the array between polygons: an entry of 3 left by polygon 3 does not match polygon
    // 4.
    std::vector<uint32_t> vecSeen(mesh.m_uVertexHigh + 1, 0);
    uint32_t nLivePolys = 0, nPending = 0;
    for (uint32_t p = 1; p <= mesh.m_uPolyHigh; p++)
    {
        const TNavPoly& kPoly = mesh.GetPoly(p);
        if (kPoly.flags & NAVPOLY_REMOVED)
        {
            // The flags must equal the removed bit exactly; a simplify or merge mark left on a
            // removed polygon fails here.
            if (kPoly.flags != NAVPOLY_REMOVED)
                return testing::AssertionFailure() << "removed polygon " << p << " has flags " << kPoly.flags;
            continue;
        }
        nLivePolys++;
        // A polygon with both marks counts once, as m_uPendingCount counts polygons and not marks.
        if (kPoly.flags & (NAVPOLY_SIMPLIFY | NAVPOLY_MERGE))
            nPending++;
        // Neither search bits nor data may stay behind on a live polygon once the mesh is at rest.
        if (kPoly.flags & (NAVPOLY_OPEN_SET | NAVPOLY_CLOSED_SET))
            return testing::AssertionFailure() << "polygon " << p << " has a search bit";
        if (kPoly.data)
            return testing::AssertionFailure() << "polygon " << p << " has data " << kPoly.data;
        uint32_t e = kPoly.firstEdge;
        uint32_t nRing = 0;
        do
        {
            // The range is tested before the edge is read, because a damaged next number could
            // point anywhere.
            if (e < 1 || e > mesh.m_uEdgeHigh)
                return testing::AssertionFailure() << "polygon " << p << " names edge " << e;
            const TNavEdge& kEdge = mesh.GetEdge(e);
            if (!kEdge.vertex || kEdge.vertex > mesh.m_uVertexHigh)
                return testing::AssertionFailure() << "edge " << e << " of polygon " << p << " has vertex " << kEdge.vertex;
            if (CNavMesh::IsVertexFree(mesh.GetVertex(kEdge.vertex)))
                return testing::AssertionFailure() << "edge " << e << " starts at free vertex " << kEdge.vertex;
            // This also stops a ring that runs into itself without reaching its first edge. With
            // edges 1, 2, 3, 2 the second visit to 2 finds it owned already, and the message names
            // the same polygon twice.
            if (vecOwner[e])
                return testing::AssertionFailure() << "edge " << e << " is in polygons " << vecOwner[e] << " and " << p;
            if (vecSeen[kEdge.vertex] == p)
                return testing::AssertionFailure() << "polygon " << p << " passes vertex " << kEdge.vertex << " twice";
            vecSeen[kEdge.vertex] = p;
            vecOwner[e] = p;
            vecCorners[kEdge.vertex]++;
            nRing++;
            e = kEdge.next;
        } while (e != kPoly.firstEdge && nRing <= mesh.m_uEdgeHigh);
        if (e != kPoly.firstEdge)
            return testing::AssertionFailure() << "ring of polygon " << p << " does not close";
        if (nRing < 3)
            return testing::AssertionFailure() << "polygon " << p << " has " << nRing << " edges";
    }
    // Both totals were counted from the flags, so a counter that missed a removal or a mark shows
    // up here.
    if (nLivePolys != mesh.m_uPolyLive)
        return testing::AssertionFailure() << "polyLive " << mesh.m_uPolyLive << " but " << nLivePolys << " live";
    if (nPending != mesh.m_uPendingCount)
        return testing::AssertionFailure() << "pendingCount " << mesh.m_uPendingCount << " but " << nPending << " marked";
    for (uint32_t i = 0; i < 3; i++)
        if (mesh.m_auProtected[i])
            return testing::AssertionFailure() << "protected slot " << i << " holds " << mesh.m_auProtected[i];

    // Edges: every live edge in one ring, the free ones on the free list.
    uint32_t nLiveEdges = 0;
    // A non-zero vertex is what makes an edge live. The ring pass has shown that no edge has two
    // owners, so finding an owner for each live edge leaves exactly one.
    for (uint32_t e = 1; e <= mesh.m_uEdgeHigh; e++)
    {
        const bool bLive = mesh.GetEdge(e).vertex != 0;
        nLiveEdges += bLive;
        if (bLive && !vecOwner[e])
            return testing::AssertionFailure() << "live edge " << e << " belongs to no polygon";
    }
    if (nLiveEdges != mesh.m_uEdgeLive)
        return testing::AssertionFailure() << "edgeLive " << mesh.m_uEdgeLive << " but " << nLiveEdges << " live";
    std::vector<uint32_t> vecFree;
    // Free edges are chained through next. A slot met twice would make the list cyclic and exceed
    // the bound, so the length counts distinct slots. With a high mark of 10 and 7 live edges the
    // list must hold 3.
    if (!WalkBounded(mesh.m_uEdgeFree, mesh.m_uEdgeHigh, [&](uint32_t e) { return mesh.GetEdge(e).next; }, vecFree) ||
        vecFree.size() != mesh.m_uEdgeHigh - mesh.m_uEdgeLive)
        return testing::AssertionFailure() << "edge free list holds " << vecFree.size() << " of "
                                           << mesh.m_uEdgeHigh - mesh.m_uEdgeLive;
    for (uint32_t e : vecFree)
        if (mesh.GetEdge(e).vertex)
            return testing::AssertionFailure() << "live edge " << e << " on the free list";

    // Vertex uses: each list names distinct live polygons that start an edge
    // at the vertex, as many as the rings have corners there.
    uint32_t nLiveVerts = 0, nListed = 0;
    std::vector<uint32_t> vecList;
    for (uint32_t v = 1; v <= mesh.m_uVertexHigh; v++)
    {
        const TNavVertex& kVertex = mesh.GetVertex(v);
        if (CNavMesh::IsVertexFree(kVertex))
        {
            if (vecCorners[v])
                return testing::AssertionFailure() << "a ring starts an edge at free vertex " << v;
            continue;
        }
        nLiveVerts++;
        vecList.clear();
        if (!WalkBounded(kVertex.firstUse, mesh.m_uUseHigh, [&](uint32_t u) { return mesh.GetUse(u).next; }, vecList))
            return testing::AssertionFailure() << "use list of vertex " << v << " does not end";
        // An empty list is an error only in a finished mesh; see bAllowUnused.
        if (vecList.empty() && !bAllowUnused)
            return testing::AssertionFailure() << "vertex " << v << " is live without a use";
        for (size_t i = 0; i < vecList.size(); i++)
        {
            const uint32_t u = vecList[i];
            // A use with polygon 0 is a free slot, so a list that reaches one still refers to
            // something already given back.
            if (u > mesh.m_uUseHigh || !mesh.GetUse(u).poly)
                return testing::AssertionFailure() << "vertex " << v << " lists free use " << u;
            const uint32_t q = mesh.GetUse(u).poly;
            if (!mesh.IsPolyLive(q))
                return testing::AssertionFailure() << "vertex " << v << " lists removed polygon " << q;
            // Comparing with the earlier entries only is enough to meet each pair once.
            for (size_t k = 0; k < i; k++)
                if (mesh.GetUse(vecList[k]).poly == q)
                    return testing::AssertionFailure() << "vertex " << v << " lists polygon " << q << " twice";
            // This walk needs no bound of its own, since the ring pass has already shown that the
            // ring of each live polygon closes.
            bool bStarts = false;
            uint32_t e = mesh.GetPoly(q).firstEdge;
            do
            {
                bStarts |= mesh.GetEdge(e).vertex == v;
                e = mesh.GetEdge(e).next;
            } while (e != mesh.GetPoly(q).firstEdge);
            if (!bStarts)
                return testing::AssertionFailure() << "vertex " << v << " lists polygon " << q << ", which has no edge there";
        }
        // The listed polygons are distinct, each has a corner here, and no ring passes a vertex
        // twice. Equal counts therefore mean that no polygon is missing: where three polygons
        // meet, both numbers are 3.
        if (vecList.size() != vecCorners[v])
            return testing::AssertionFailure() << "use list of vertex " << v << " holds " << vecList.size()
                                               << " polygons, the rings " << vecCorners[v];
        nListed += static_cast<uint32_t>(vecList.size());
    }
    if (nLiveVerts != mesh.m_uVertexLive)
        return testing::AssertionFailure() << "vertexLive " << mesh.m_uVertexLive << " but " << nLiveVerts << " live";
    // The lists together must account for all live uses, so a use that was dropped from its list
    // without being freed is found here.
    if (nListed != mesh.m_uUseLive)
        return testing::AssertionFailure() << "useLive " << mesh.m_uUseLive << " but " << nListed << " listed";

    // Links: symmetric, and present wherever the reverse edge exists.
    for (uint32_t e = 1; e <= mesh.m_uEdgeHigh; e++)
    {
        const uint32_t p = vecOwner[e];
        if (!p)
            continue;
        // The edge runs from a to b. A neighbour wound the same way holds the reverse edge, from b
        // to a.
        const uint32_t a = mesh.GetEdge(e).vertex;
        const uint32_t b = mesh.GetEdge(mesh.GetEdge(e).next).vertex;
        uint32_t uTwinPoly = 0, uTwin = 0;
        // The reverse edge starts at b, so its polygon must be in b's use list, and the search can
        // stay there instead of covering the whole mesh. The list was checked above, so the walk
        // ends.
        for (uint32_t u = mesh.GetVertex(b).firstUse; u && !uTwinPoly; u = mesh.GetUse(u).next)
        {
            const uint32_t q = mesh.GetUse(u).poly;
            if (q == p)
                continue;
            uTwin = mesh.FindEdgeFromTo(q, b, a);
            if (uTwin)
                uTwinPoly = q;
        }
        const uint32_t uLink = mesh.GetEdge(e).link;
        // A link holds a polygon number, not an edge number, and is 0 on a border. If polygon 4
        // has the edge 5->9 and polygon 7 has 9->5, the first must link to 7 and the second to 4.
        if (uLink != uTwinPoly || (uTwin && mesh.GetEdge(uTwin).link != p))
            return testing::AssertionFailure() << "edge " << e << " (" << a << "->" << b << ") of polygon " << p
                                               << " links to " << uLink << " but its twin is in " << uTwinPoly;
    }

    vecFree.clear();
    // A free vertex keeps the number of the next one in the bits of its x coordinate, so x must be
    // read as an integer and never as a position.
    if (!WalkBounded(mesh.m_uVertexFree, mesh.m_uVertexHigh,
                     [&](uint32_t v) { return std::bit_cast<uint32_t>(mesh.GetVertex(v).x); }, vecFree) ||
        vecFree.size() != mesh.m_uVertexHigh - mesh.m_uVertexLive)
        return testing::AssertionFailure() << "vertex free list holds " << vecFree.size();
    // The largest float in z is the mark of a free vertex.
    for (uint32_t v : vecFree)
        if (mesh.GetVertex(v).z != FLT_MAX)
            return testing::AssertionFailure() << "free vertex " << v << " has z " << mesh.GetVertex(v).z;
    vecFree.clear();
    if (!WalkBounded(mesh.m_uUseFree, mesh.m_uUseHigh, [&](uint32_t u) { return mesh.GetUse(u).next; }, vecFree) ||
        vecFree.size() != mesh.m_uUseHigh - mesh.m_uUseLive)
        return testing::AssertionFailure() << "use free list holds " << vecFree.size();
    vecFree.clear();
    // Removed polygons are chained through firstEdge, which then holds a polygon number. That is
    // why the ring pass must skip them.
    if (!WalkBounded(mesh.m_uPolyFree, mesh.m_uPolyHigh, [&](uint32_t p) { return mesh.GetPoly(p).firstEdge; }, vecFree) ||
        vecFree.size() != mesh.m_uPolyHigh - mesh.m_uPolyLive)
        return testing::AssertionFailure() << "polygon free list holds " << vecFree.size();
    for (uint32_t p : vecFree)
        if (mesh.GetPoly(p).flags != NAVPOLY_REMOVED)
            return testing::AssertionFailure() << "live polygon " << p << " on the free list";
    return testing::AssertionSuccess();
}

// Tests the turn at each corner of the live polygons. Rings run counterclockwise, so a turn to the
// right is a dent. Only x and y count. Call it on a mesh that has passed NavMeshIsValid, as a ring
// that does not close would never end the loop.
testing::AssertionResult NavMeshIsConvex(const CNavMesh& mesh)
{
    for (uint32_t p = 1; p <= mesh.m_uPolyHigh; p++)
    {
        if (!mesh.IsPolyLive(p))
            continue;
        uint32_t e = mesh.GetPoly(p).firstEdge;
        do
        {
            const uint32_t f = mesh.GetEdge(e).next;
            const TNavPoint a = mesh.GetNavVertex(e);
            const TNavPoint b = mesh.GetNavVertex(f);
            const TNavPoint c = mesh.GetEdgeEnd(f);
            // Cross product of the two edges that meet at b, positive for a left turn: (0,0),
            // (1,0), (1,1) gives 1 * 1 - 0 * 0 = 1. The casts make the differences and products
            // double, so large coordinates lose less to rounding.
            const double dCross = (double(b.x) - a.x) * (double(c.y) - b.y) - (double(b.y) - a.y) * (double(c.x) - b.x);
            // Corners on a straight line give about 0 and are allowed; the small margin absorbs
            // rounding. The product is not divided by the edge lengths, so the margin is an area
            // and not an angle.
            if (dCross < -1e-4)
                return testing::AssertionFailure() << "polygon " << p << " turns right at (" << b.x << ", " << b.y
                                                   << "): " << dCross;
            e = f;
        } while (e != mesh.GetPoly(p).firstEdge);
    }
    return testing::AssertionSuccess();
}

// Sums the cross products of each edge's ends, which gives twice the signed area, positive for a
// counterclockwise ring. The unit square gives 0 + 1 + 1 + 0 = 2. The polygon must be live and its
// ring closed.
double NavPolyTwiceArea(const CNavMesh& mesh, uint32_t uPoly)
{
    double dSum = 0.0;
    uint32_t e = mesh.GetPoly(uPoly).firstEdge;
    do
    {
        const TNavPoint a = mesh.GetNavVertex(e);
        const TNavPoint b = mesh.GetEdgeEnd(e);
        dSum += double(a.x) * double(b.y) - double(b.x) * double(a.y);
        e = mesh.GetEdge(e).next;
    } while (e != mesh.GetPoly(uPoly).firstEdge);
    return dSum;
}

// The arrays hold the corners of the cells, one more than the cells in each direction: 16 x 16
// cells need 17 * 17 = 289 entries. The heights and the water take their size from vecFlags, so
// vecFlags must stay declared before them.
NavTestGrid::NavTestGrid(int iW, int iH, int iBlock)
    : W(iW), H(iH), iBlockSize(iBlock), vecFlags(static_cast<size_t>((iW + 1) * (iH + 1)), 0),
      vecHeights(vecFlags.size(), 0.0f), vecWater(vecFlags.size(), 0.0f)
{
}

// Checks after each m_iEvery-th cell, so a value of 4 checks after cells 4, 8 and 12. m_iEvery
// must not be 0. After a failure the first condition holds and the cells are no longer counted.
void NavCheckingObserver::OnCellOptimized(CNavMesh& mesh, int, int)
{
    if (m_bFailed || ++m_nCells % m_iEvery)
        return;
    m_nChecks++;
    const testing::AssertionResult r = NavMeshIsValid(mesh, true);
    if (!r)
    {
        // The latch keeps one broken mesh from reporting the same damage again at each later cell.
        m_bFailed = true;
        ADD_FAILURE() << "after cell " << m_nCells << ": " << r.message();
    }
}

// A pass is checked each time, whatever m_iEvery is, and shares the failure latch with the cells.
void NavCheckingObserver::OnPass(CNavMesh& mesh)
{
    if (m_bFailed)
        return;
    m_nChecks++;
    const testing::AssertionResult r = NavMeshIsValid(mesh, true);
    if (!r)
    {
        m_bFailed = true;
        ADD_FAILURE() << "after a pass: " << r.message();
    }
}

// Rise per cell along x (world units) of the slope bands, eight columns each;
// every band also rises 37 per cell along y. The classes of these planes lie
// clear of the class boundaries: 2.4, 5.6, 8.8 (walkable), 9.5, 12.7 (steep),
// 7.5, 3.9 and 6.8.
static const int g_aiBandRise[] = {20, 100, 190, 215, 400, -150, -60, 130};
static constexpr int BAND_RISE_Y = 37;

// Sets the height of every grid corner, replacing what was there. Heights are summed as integers
// and converted only when stored.
void AddSlopeBands(NavTestGrid& grid)
{
    for (int j = 0; j <= grid.H; j++)
    {
        int iHeight = BAND_RISE_Y * j;
        for (int i = 0; i <= grid.W; i++)
        {
            grid.vecHeights[grid.Index(i, j)] = static_cast<float>(iHeight);
            // The rise is added after storing, so corner i holds the rises of the cells to its
            // left. In row 0 corner 8 is at 8 * 20 = 160 and corner 9 at 260. The bands repeat
            // after 64 columns.
            iHeight += g_aiBandRise[(i / 8) % 8];
        }
    }
}

// Blocks each cell with the given chance, from a fixed draw.
void AddNoise(NavTestGrid& grid, int iPercent, uint32_t uSeed)
{
    // Each cell takes one draw, blocked or not, so with the same seed and size a higher percentage
    // blocks the same cells and more.
    DeterminismDraw draw(uSeed);
    for (int y = 0; y < grid.H; y++)
        for (int x = 0; x < grid.W; x++)
        {
            const int iRoll = draw.Next() % 100;
            if (iRoll < iPercent)
                grid.Block(x, y);
        }
}

void AddRects(NavTestGrid& grid, int nRects, uint32_t uSeed)
{
    DeterminismDraw draw(uSeed);
    for (int r = 0; r < nRects; r++)
    {
        const int x0 = draw.Next() % grid.W;
        const int y0 = draw.Next() % grid.H;
        // Sides are 1 to 12 cells. The four draws are separate statements because their order
        // decides the grid.
        const int w = 1 + draw.Next() % 12;
        const int h = 1 + draw.Next() % 12;
        // Rectangles are cut off at the grid's far edges: on a grid 20 wide, one from 15 with
        // width 12 blocks columns 15 to 19. They may overlap.
        for (int y = y0; y < y0 + h && y < grid.H; y++)
            for (int x = x0; x < x0 + w && x < grid.W; x++)
                grid.Block(x, y);
    }
}

// A lake 150 deep at its core, 99 deep (not blocking) on a ring around it.
void AddLake(NavTestGrid& grid, int cx, int cy, int r)
{
    for (int j = 0; j <= grid.H; j++)
        for (int i = 0; i <= grid.W; i++)
        {
            // Squared distances avoid a root. With r = 8 corners up to 64 are core and those up to
            // 100 are ring; the rest keep their water.
            const int d2 = (i - cx) * (i - cx) + (j - cy) * (j - cy);
            if (d2 <= r * r)
                grid.vecWater[grid.Index(i, j)] = 150.0f;
            else if (d2 <= (r + 2) * (r + 2))
                grid.vecWater[grid.Index(i, j)] = 99.0f;
        }
}

std::ostream& operator<<(std::ostream& os, const GridCase& c)
{
    return os << c.pszName;
}

// Builds a square grid from the parts the case asks for. With a size of 64 the lake is centred at
// (21, 32) with radius 8.
NavTestGrid MakeGrid(const GridCase& c)
{
    NavTestGrid grid(c.iSize, c.iSize, 16);
    if (c.bSlopes)
        AddSlopeBands(grid);
    if (c.iNoisePercent)
        AddNoise(grid, c.iNoisePercent, c.uSeed);
    // The seed is moved by one so that the rectangles do not repeat the draws of the noise.
    if (c.nRects)
        AddRects(grid, c.nRects, c.uSeed + 1);
    if (c.bLake)
        AddLake(grid, c.iSize / 3, c.iSize / 2, c.iSize / 8);
    return grid;
}

