/*
 * Builds small navigation meshes by hand and checks CNavMesh's storage, line walking, compaction
 * and text output against results worked out in advance. The helpers turn lists of points and
 * triangles into a mesh whose vertices and polygons are numbered from 1 in list order, with 0
 * standing for none. The tests name elements by these numbers, so reordering a helper's lists
 * changes the expected values. Walks report to a callback that appends to a vector, which has to
 * be cleared between walks. A test that frees a polygon or edits a use list by hand must mend the
 * links or uses before the consistency check runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "tests/Common/Navigation/NavMeshTestSupport.h"

namespace
{
// The corners are 1-based vertex numbers, so 1 means the first point of the list passed to
// MakeNavMesh.
struct Tri
{
    uint32_t a, b, c;
    uint16_t flags;
};

// A mesh of the points (numbered from 1) and counter-clockwise triangles.
std::unique_ptr<CNavMesh> MakeNavMesh(const std::vector<TNavPoint>& vecPoints, const std::vector<Tri>& vecTris)
{
    auto pMesh = std::make_unique<CNavMesh>();
    for (const TNavPoint& p : vecPoints)
        pMesh->AddVertex(p);
    for (const Tri& t : vecTris)
    {
        pMesh->AddTriangle(t.a, t.b, t.c, t.flags);
        // Unused vertices are allowed here because all points are added first and later triangles
        // have not claimed theirs yet. The strict check after the loop fails if a point is still
        // without a triangle.
        EXPECT_TRUE(NavMeshIsValid(*pMesh, true));
    }
    EXPECT_NAVMESH_VALID(*pMesh);
    return pMesh;
}

// The unit square as the triangles (0,0) (1,0) (0,1) and (1,0) (1,1) (0,1).
std::unique_ptr<CNavMesh> MakeSquareMesh()
{
    // Vertices 2 and 4 are the ends of the shared diagonal x + y = 1. Polygon 1 lies below it and
    // polygon 2 above it, which the tests use to place their points.
    return MakeNavMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 4, 0}, {2, 3, 4, 0}});
}

// Four triangles around the centre (0, 0) of the square [-1, 1]^2: right,
// top, left, bottom.
std::unique_ptr<CNavMesh> MakeFanMesh()
{
    // The centre is vertex 1 and belongs to all four triangles, so a line through it can pass
    // between two polygons that share no edge, such as 1 and 3.
    return MakeNavMesh({{0, 0, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}},
                    {{1, 2, 3, 0}, {1, 3, 4, 0}, {1, 4, 5, 0}, {1, 5, 2, 0}});
}

// One callback call of a walk. A next of 0 appears both in the first call, at the start point, and
// in the call made where the walk leaves the mesh.
struct WalkCall
{
    uint32_t poly, edge, next;
    float x, y;
};

// pUser must point to a std::vector<WalkCall>, as the cast is unchecked. Calls are appended, so
// results of an earlier walk stay in the vector until the test clears it.
bool RecordWalk(CNavMesh*, uint32_t uPoly, uint32_t uEdge, uint32_t uNext, const TNavPoint& p, void* pUser)
{
    static_cast<std::vector<WalkCall>*>(pUser)->push_back({uPoly, uEdge, uNext, p.x, p.y});
    return true;
}

// Global because the report hook receives only the text and has no user pointer to carry a vector.
std::vector<std::string> g_vecReports;
void RecordNavReport(const char* pszText)
{
    g_vecReports.push_back(pszText);
}

// The polygons as rings of coordinates, each ring started at its smallest
// point, so that two meshes compare by shape whatever their numbering.
std::set<std::vector<std::tuple<float, float, float>>> PolyShapes(const CNavMesh& mesh)
{
    std::set<std::vector<std::tuple<float, float, float>>> shapes;
    // Polygon numbers run from 1 to m_uPolyHigh inclusive. Freed polygons leave gaps in that
    // range, hence the live check.
    for (uint32_t p = 1; p <= mesh.m_uPolyHigh; p++)
    {
        if (!mesh.IsPolyLive(p))
            continue;
        std::vector<std::tuple<float, float, float>> ring;
        uint32_t e = mesh.GetPoly(p).firstEdge;
        // The loop ends on returning to the first edge, so the test has to come after the body;
        // tested up front it would stop before the first corner.
        do
        {
            const TNavPoint v = mesh.GetNavVertex(e);
            ring.emplace_back(v.x, v.y, v.z);
            e = mesh.GetEdge(e).next;
        } while (e != mesh.GetPoly(p).firstEdge);
        // Rotating keeps the winding order and changes only the starting corner: (1,0) (0,1) (0,0)
        // becomes (0,0) (1,0) (0,1). Sorting would instead make different rings over the same
        // points look equal.
        std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
        shapes.insert(ring);
    }
    return shapes;
}
}

TEST(NavMeshDataModel, LastUserOfAVertexFreesIt)
{
    auto pMesh = MakeSquareMesh();
    ASSERT_EQ(pMesh->m_uVertexLive, 4u);
    // Polygon 1 is the only user of vertex 1, so freeing it frees that vertex as well and the live
    // count drops from 4 to 3.
    pMesh->FreePoly(1);
    // The caller mends the neighbour's link.
    pMesh->GetEdge(pMesh->FindEdgeLinkingTo(2, 1)).link = 0;
    EXPECT_NAVMESH_VALID(*pMesh);
    // A freed vertex is marked by the largest finite float in z.
    EXPECT_EQ(pMesh->GetVertex(1).z, 3.4028235e38f);
    EXPECT_EQ(pMesh->m_uVertexLive, 3u);
    EXPECT_EQ(pMesh->GetPoly(1).flags, NAVPOLY_REMOVED);
    // Vertices 2 and 4 are still used by polygon 2.
    EXPECT_FALSE(CNavMesh::IsVertexFree(pMesh->GetVertex(2)));
    EXPECT_FALSE(CNavMesh::IsVertexFree(pMesh->GetVertex(4)));
    // Freed numbers come back before the arrays grow.
    EXPECT_EQ(pMesh->AddVertex({5, 5, 0}), 1u);
    // Number 1 was freed above, so it is handed out again and m_uPolyHigh stays at 2.
    EXPECT_EQ(pMesh->AllocPoly(), 1u);
    EXPECT_EQ(pMesh->m_uPolyHigh, 2u);
    // The array size is the room allocated, not the number of polygons in use; loops must stop at
    // m_uPolyHigh.
    EXPECT_EQ(pMesh->GetPolys().size(), 1024u);
}

TEST(NavMeshDataModel, NewPolygonDropsRemovedMarkAndSearchBits)
{
    // All sixteen bits go in. 0xff98 lacks bits 0, 1, 2, 5 and 6, so those are the ones not taken
    // over from the caller.
    auto pMesh = MakeNavMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3, 0xffff}});
    // 0xff98, plus the two optimise marks every new polygon gets.
    EXPECT_EQ(pMesh->GetPoly(1).flags, 0xff98 | NAVPOLY_SIMPLIFY | NAVPOLY_MERGE);
    // The polygon carries two marks but counts once: the counter is of polygons waiting, not of
    // marks.
    EXPECT_EQ(pMesh->m_uPendingCount, 1u);
    pMesh->UnmarkPoly(1);
    EXPECT_EQ(pMesh->GetPoly(1).flags, 0xff98);
    EXPECT_NAVMESH_VALID(*pMesh);
}

TEST(NavMeshDataModel, RemoveVertexUse)
{
    auto pMesh = MakeSquareMesh();
    // Vertex 2 is used by polygon 2 (newest, the head) and polygon 1.
    const uint32_t uHead = pMesh->GetVertex(2).firstUse;
    ASSERT_EQ(pMesh->GetUse(uHead).poly, 2u);
    const uint32_t uSecond = pMesh->GetUse(uHead).next;
    ASSERT_EQ(pMesh->GetUse(uSecond).poly, 1u);
    // The call takes the head of a use list and returns the head after removal. A polygon that is
    // not in the list, or an empty list (0), changes nothing, so the count stays at 2 triangles x
    // 3 corners = 6.
    EXPECT_EQ(pMesh->RemoveVertexUse(uHead, 7), uHead);
    EXPECT_EQ(pMesh->RemoveVertexUse(0, 2), 0u);
    EXPECT_EQ(pMesh->m_uUseLive, 6u);
    // Removing the head makes the second use the new head. The function is given no vertex, so the
    // caller has to store the result in firstUse, as is done two lines on.
    EXPECT_EQ(pMesh->RemoveVertexUse(uHead, 2), uSecond);
    EXPECT_EQ(pMesh->m_uUseLive, 5u);
    pMesh->GetVertex(2).firstUse = uSecond;
    // Puts polygon 2 back at the head of vertex 2's list. Without it the use list would no longer
    // match the rings and the check would fail.
    pMesh->AddVertexUse(2, 2);
    EXPECT_NAVMESH_VALID(*pMesh);
    // A removal behind the head keeps the head.
    const uint32_t uNewHead = pMesh->GetVertex(2).firstUse;
    EXPECT_EQ(pMesh->RemoveVertexUse(uNewHead, 1), uNewHead);
    EXPECT_EQ(pMesh->GetUse(uNewHead).next, 0u);
    pMesh->AddVertexUse(2, 1);
    EXPECT_NAVMESH_VALID(*pMesh);
}

TEST(NavMeshDataModel, CanJoin)
{
    // The cases pin three rules: two polygons of slope 9 or more join whatever their blocked
    // flags, a slope of 8 or less does not join one of 9 or more, and two of the lower slopes join
    // only if both or neither are blocked.
    const struct
    {
        const char* pszName;
        uint8_t ucSlopeP, ucSlopeQ;
        uint16_t usFlagsP, usFlagsQ;
        bool bJoin;
    } aCases[] = {
        {"blocked and open flat", 0, 0, NAVPOLY_BLOCKED, 0, false},
        {"open flat", 0, 3, 0, 0, true},
        {"blocked flat", 2, 0, NAVPOLY_BLOCKED, NAVPOLY_BLOCKED, true},
        {"steep 9 and 12, one blocked", 9, 12, NAVPOLY_BLOCKED, 0, true},
        {"steep 9 and 12, open", 9, 12, 0, 0, true},
        {"walkable 8 and steep 9", 8, 9, 0, 0, false},
        {"blocked steep and open flat", 9, 0, NAVPOLY_BLOCKED, 0, false},
    };
    for (const auto& c : aCases)
    {
        auto pMesh = MakeSquareMesh();
        pMesh->GetPoly(1).slope = c.ucSlopeP;
        pMesh->GetPoly(2).slope = c.ucSlopeQ;
        // The flag is or-ed in to keep the optimise marks of a new polygon. Overwriting them would
        // leave m_uPendingCount counting a mark that is gone.
        pMesh->GetPoly(1).flags |= c.usFlagsP;
        pMesh->GetPoly(2).flags |= c.usFlagsQ;
        EXPECT_EQ(pMesh->CanJoin(1, 2), c.bJoin) << c.pszName;
        // The answer must not depend on which polygon is named first.
        EXPECT_EQ(pMesh->CanJoin(2, 1), c.bJoin) << c.pszName;
        EXPECT_NAVMESH_VALID(*pMesh);
    }
}

TEST(NavMeshDataModel, ClassifyNormal)
{
    // An empty mesh is enough, since the classes depend only on the three points passed in.
    CNavMesh mesh;
    const struct
    {
        const char* pszName;
        TNavPoint a, b, c;
        int iSlope, iAspect;
    } aCases[] = {
        {"flat", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0},
        // Expected classes from the formula in double precision:
        // normal (-0.218, -0.436, 0.873): 5.84 and 6.34.
        {"gentle, downhill to -x -y", {0, 0, 0}, {1, 0, 0.25f}, {0, 1, 0.5f}, 5, 6},
        // (-0.174, -0.696, 0.696): 9.17 and 7.60.
        {"steep", {0, 0, 0}, {1, 0, 0.25f}, {0, 1, 1.0f}, 9, 7},
        // (0.286, -0.095, 0.953): 3.51 and 16.16.
        {"gentle, downhill to +x", {0, 0, 0}, {1, 0, -0.3f}, {0, 1, 0.1f}, 3, 16},
    };
    for (const auto& c : aCases)
    {
        uint8_t ucSlope, ucAspect;
        // The expected values fit a tilt in steps of 5 degrees and a direction in steps of 10
        // degrees, both cut to whole numbers. For the gentle case acos(0.873) is about 29.2
        // degrees, giving 5.84 and class 5; its direction lies 63.4 degrees round from -x, giving
        // 6.34 and class 6. Flat ground has no direction and gets aspect 0.
        mesh.ClassifyNormal(c.a, c.b, c.c, ucSlope, ucAspect);
        EXPECT_EQ(ucSlope, c.iSlope) << c.pszName;
        EXPECT_EQ(ucAspect, c.iAspect) << c.pszName;
    }
}

TEST(NavMeshWalk, PointOnASharedEdgeLiesInBoth)
{
    auto pMesh = MakeSquareMesh();
    const struct
    {
        TNavPoint p;
        bool bIn1, bIn2;
    } aCases[] = {
        {{0.5f, 0.5f, 0}, true, true},
        {{0.2f, 0.2f, 0}, true, false},
        {{0.8f, 0.8f, 0}, false, true},
        // Within the tolerance of the outer edge.
        {{1.005f, 0.5f, 0}, false, true},
        {{1.5f, 0.5f, 0}, false, false},
    };
    for (const auto& c : aCases)
    {
        EXPECT_EQ(pMesh->PointInPoly(1, c.p), c.bIn1) << c.p.x << ", " << c.p.y;
        EXPECT_EQ(pMesh->PointInPoly(2, c.p), c.bIn2) << c.p.x << ", " << c.p.y;
    }
    // Number 0 and a number above the highest polygon give false rather than reading an element,
    // even though the array has spare slots beyond 2.
    EXPECT_FALSE(pMesh->PointInPoly(0, {0.2f, 0.2f, 0}));
    EXPECT_FALSE(pMesh->PointInPoly(3, {0.2f, 0.2f, 0}));
    EXPECT_NAVMESH_VALID(*pMesh);
}

TEST(NavMeshWalk, WalkToTheStartCallsTheCallbackTwice)
{
    auto pMesh = MakeSquareMesh();
    std::vector<WalkCall> calls;
    // Both points lie in polygon 1. The last argument 0 names no starting polygon, so the walk has
    // to find it itself.
    EXPECT_TRUE(pMesh->WalkLine({0.2f, 0.2f, 0}, {0.205f, 0.2f, 0}, &RecordWalk, &calls, 0));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].poly, 1u);
    EXPECT_EQ(calls[0].edge, 0u);
    EXPECT_EQ(calls[0].next, 0u);
    EXPECT_EQ(calls[0].x, 0.2f);
    EXPECT_EQ(calls[1].poly, 1u);
    EXPECT_EQ(calls[1].edge, 0u);
    // On arrival next repeats the polygon the walk is in, which tells this call from the first
    // one, where next is 0.
    EXPECT_EQ(calls[1].next, 1u);
    EXPECT_EQ(calls[1].x, 0.205f);
    EXPECT_NAVMESH_VALID(*pMesh);
}

TEST(NavMeshWalk, CrossingReportsEdgeAndPoint)
{
    auto pMesh = MakeSquareMesh();
    std::vector<WalkCall> calls;
    EXPECT_TRUE(pMesh->WalkLine({0.25f, 0.25f, 0}, {0.75f, 0.75f, 0}, &RecordWalk, &calls, 1));
    // One call at the start, one at the crossing and one at the target.
    ASSERT_EQ(calls.size(), 3u);
    // Out of polygon 1 through its diagonal (edge 2, from vertex 2 to 4).
    EXPECT_EQ(calls[1].poly, 1u);
    EXPECT_EQ(calls[1].edge, 2u);
    EXPECT_EQ(calls[1].next, 2u);
    // The line y = x meets the diagonal x + y = 1 at (0.5, 0.5). The point is computed, so it is
    // compared with a tolerance, unlike the start and target points, which come back exactly.
    EXPECT_NEAR(calls[1].x, 0.5f, 1e-6);
    EXPECT_NEAR(calls[1].y, 0.5f, 1e-6);
    EXPECT_EQ(calls[2].poly, 2u);
    EXPECT_EQ(calls[2].next, 2u);
    // Leaving the mesh: the walk fails after reporting next polygon 0.
    calls.clear();
    // The line y = 0.25 crosses the diagonal at x = 0.75 into polygon 2 and reaches the outer edge
    // at x = 1, short of the target at x = 2.
    EXPECT_FALSE(pMesh->WalkLine({0.25f, 0.25f, 0}, {2.0f, 0.25f, 0}, &RecordWalk, &calls, 1));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().next, 0u);
    EXPECT_EQ(calls.back().poly, 2u);
    EXPECT_NEAR(calls.back().x, 1.0f, 1e-6);
    EXPECT_NAVMESH_VALID(*pMesh);
}

TEST(NavMeshWalk, ThroughAVertexTheWalkTakesTheWedgeOfTheTarget)
{
    auto pMesh = MakeFanMesh();
    // From the right triangle through the centre into the left one; the
    // centre's newest use is the bottom triangle, which the target is not in.
    std::vector<WalkCall> calls;
    EXPECT_TRUE(pMesh->WalkLine({0.5f, 0.25f, 0}, {-0.5f, -0.25f, 0}, &RecordWalk, &calls, 1));
    // Three calls mean that the walk steps from polygon 1 straight to 3 at the centre, without
    // reporting the top or bottom triangle in between.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].poly, 1u);
    EXPECT_EQ(calls[1].next, 3u);
    EXPECT_NEAR(calls[1].x, 0.0f, 1e-6);
    EXPECT_NEAR(calls[1].y, 0.0f, 1e-6);
    EXPECT_EQ(calls[2].poly, 3u);
    // The same through the other diagonal: right to top is across an edge,
    // then top to bottom is through the centre.
    calls.clear();
    EXPECT_TRUE(pMesh->WalkLine({0.1f, 0.5f, 0}, {-0.1f, -0.5f, 0}, &RecordWalk, &calls, 0));
    // No starting polygon is given; (0.1, 0.5) has y greater than |x| and so lies in the top
    // triangle, number 2.
    EXPECT_EQ(calls.front().poly, 2u);
    EXPECT_EQ(calls.back().poly, 4u);
    EXPECT_EQ(pMesh->FindPoly({-0.5f, -0.25f, 0}, 1, {0.5f, 0.25f, 0}), 3u);
    EXPECT_NAVMESH_VALID(*pMesh);
}

TEST(NavMeshWalk, FindPolyOutsideTheMeshGivesTheBorderPolygon)
{
    auto pMesh = MakeSquareMesh();
    // No anchors: the walk starts at polygon 1's first vertex (0, 0), crosses
    // into polygon 2 and leaves the mesh through its right edge.
    EXPECT_EQ(pMesh->FindPoly({3.0f, 0.5f, 0}, 0, g_kNavInvalidPoint), 2u);
    // From (0, 0) the line heads straight down out of the mesh, so the polygon it leaves, number
    // 1, is the answer.
    EXPECT_EQ(pMesh->FindPoly({0.5f, -3.0f, 0}, 0, g_kNavInvalidPoint), 1u);
    EXPECT_EQ(pMesh->FindPoly({0.9f, 0.9f, 0}, 0, g_kNavInvalidPoint), 2u);
    // A hint that holds its point is used; one that does not is ignored.
    EXPECT_EQ(pMesh->FindPoly({0.1f, 0.1f, 0}, 2, {0.9f, 0.9f, 0}), 1u);
    EXPECT_EQ(pMesh->FindPoly({0.9f, 0.9f, 0}, 1, {0.9f, 0.9f, 0}), 2u);
    // A mesh without polygons has nowhere to start: the search gives 0 and the walk fails, here
    // with a null callback.
    CNavMesh empty;
    EXPECT_EQ(empty.FindPoly({0, 0, 0}, 0, g_kNavInvalidPoint), 0u);
    EXPECT_FALSE(empty.WalkLine({0, 0, 0}, {1, 1, 0}, nullptr, nullptr, 0));
    EXPECT_NAVMESH_VALID(*pMesh);
}

TEST(NavMeshWalk, BadStartPolygonIsRefusedWithAMessage)
{
    auto pMesh = MakeSquareMesh();
    g_vecReports.clear();
    // The hook is shared by the whole program, so the old one is kept and put back before the
    // ASSERT below, which would leave the function early on failure.
    const TNavReportHook pfnOld = NavMeshSetReportHook(&RecordNavReport);
    std::vector<WalkCall> calls;
    EXPECT_FALSE(pMesh->WalkLine({0.2f, 0.2f, 0}, {0.8f, 0.8f, 0}, &RecordWalk, &calls, 3));
    // Polygon 2 is now freed but its number is still within range, so this reaches the second
    // refusal and not the range check.
    pMesh->FreePoly(2);
    pMesh->GetEdge(pMesh->FindEdgeLinkingTo(1, 2)).link = 0;
    EXPECT_NAVMESH_VALID(*pMesh);
    EXPECT_FALSE(pMesh->WalkLine({0.8f, 0.8f, 0}, {0.2f, 0.2f, 0}, &RecordWalk, &calls, 2));
    NavMeshSetReportHook(pfnOld);
    // A refused walk does not call the callback at all, not even for the start point.
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(g_vecReports.size(), 2u);
    // The size in the message is the highest polygon number, 2, not the length of the allocated
    // array.
    EXPECT_EQ(g_vecReports[0], "NavMesh shielded crash: dwPoly(3) > m_dwPolyArrSize(2)\n");
    EXPECT_EQ(g_vecReports[1], "NavMesh shielded crash: !dwPoly(2)->IsValid()\n");
}

TEST(NavMeshWalk, AnchorsOnSharedEdgesTakeTheHighestNumber)
{
    auto pMesh = MakeSquareMesh();
    pMesh->AddAnchor({0.5f, 0.5f, 0});
    pMesh->AddAnchor({0.2f, 0.2f, 0});
    pMesh->AddAnchor({4.0f, 4.0f, 0});
    pMesh->ResolveAnchors();
    // (0.5, 0.5) lies on the diagonal and so in both polygons; the higher number wins. The third
    // anchor is outside the mesh and keeps polygon 0.
    EXPECT_EQ(pMesh->GetAnchors()[0].poly, 2u);
    EXPECT_EQ(pMesh->GetAnchors()[1].poly, 1u);
    EXPECT_EQ(pMesh->GetAnchors()[2].poly, 0u);
    EXPECT_TRUE(pMesh->GetPoly(1).flags & NAVPOLY_ANCHOR);
    EXPECT_TRUE(pMesh->GetPoly(2).flags & NAVPOLY_ANCHOR);
    // The nearest anchor seeds the walk: from (0.5, 0.5) in polygon 2.
    uint32_t uStart = 0;
    TNavPoint kStart;
    // The squared distance from (0.9, 0.6) is 0.17 to the first anchor and 0.65 to the second, so
    // the walk would start at the first. From (0.1, 0) below it is 0.41 against 0.05, and the
    // second is taken.
    pMesh->FindStartPoly({0.9f, 0.6f, 0}, 0, g_kNavInvalidPoint, uStart, kStart);
    EXPECT_EQ(uStart, 2u);
    EXPECT_EQ(kStart.x, 0.5f);
    pMesh->FindStartPoly({0.1f, 0.0f, 0}, 0, g_kNavInvalidPoint, uStart, kStart);
    EXPECT_EQ(uStart, 1u);
    EXPECT_EQ(kStart.x, 0.2f);
    // A polygon that no longer holds an anchor loses it and its bit.
    pMesh->GetAnchors()[1].x = 0.9f;
    pMesh->GetAnchors()[1].y = 0.9f;
    pMesh->UpdatePolyAnchors(1);
    // The anchor now lies in polygon 2 but gets 0: updating polygon 1 only releases the anchor and
    // does not look for its new polygon.
    EXPECT_EQ(pMesh->GetAnchors()[1].poly, 0u);
    // At (0.5, 0.5) this anchor still touched polygon 1 along the diagonal. Moving it to (0.8,
    // 0.5) leaves no anchor in polygon 1, so its bit can go.
    pMesh->GetAnchors()[0].x = 0.8f;
    pMesh->UpdatePolyAnchors(1);
    EXPECT_FALSE(pMesh->GetPoly(1).flags & NAVPOLY_ANCHOR);
    EXPECT_NAVMESH_VALID(*pMesh);
}

TEST(NavMeshWalk, SegmentRayIntersect)
{
    TNavPoint p;
    // The segment from (0, 2, 4) to (2, 2, 0) against a vertical line x = 1.5.
    ASSERT_TRUE(CNavMesh::SegmentRayIntersect({0, 2, 4}, {2, 2, 0}, {1.5f, 0, 0}, {0, 1, 0}, p));
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, 2.0f);
    // x = 1.5 is three quarters along the segment, so z is 4 - 0.75 * 4 = 1. The height comes from
    // the segment, not from the line it is cut by.
    EXPECT_EQ(p.z, 1.0f);
    // Beyond an end (by more than the tolerance) and parallel: none.
    EXPECT_FALSE(CNavMesh::SegmentRayIntersect({0, 2, 0}, {2, 2, 0}, {2.01f, 0, 0}, {0, 1, 0}, p));
    EXPECT_FALSE(CNavMesh::SegmentRayIntersect({0, 2, 0}, {2, 2, 0}, {0, 0, 0}, {1, 0, 0}, p));
    // Within the tolerance of an end.
    EXPECT_TRUE(CNavMesh::SegmentRayIntersect({0, 2, 0}, {2, 2, 0}, {2.0001f, 0, 0}, {0, 1, 0}, p));
}

TEST(NavMeshCompaction, FillsHolesAndKeepsShapesAndAnchors)
{
    // A 4 x 3 grid of flat open cells; optimising merges them and leaves holes.
    std::vector<TNavPoint> vecPoints;
    for (int j = 0; j <= 3; j++)
        for (int i = 0; i <= 4; i++)
            vecPoints.push_back({float(i), float(j), 0});
    std::vector<Tri> vecTris;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
        {
            // A row has 5 points, so cell (1, 1) has corners 7, 8, 12 and 13. Both triangles run
            // counter-clockwise and share the diagonal from q00 to q11.
            const uint32_t q00 = uint32_t(y * 5 + x + 1), q10 = q00 + 1, q01 = q00 + 5, q11 = q01 + 1;
            const uint16_t usFlags = x == 1 && y == 1 ? NAVPOLY_BLOCKED : 0;
            vecTris.push_back({q00, q10, q11, usFlags});
            vecTris.push_back({q11, q01, q00, usFlags});
        }
    auto pMesh = MakeNavMesh(vecPoints, vecTris);
    pMesh->Optimize();
    ASSERT_NAVMESH_VALID(*pMesh);
    // These guard the test itself: if optimising left no holes, compaction would have nothing to
    // move and the checks below would prove little.
    ASSERT_LT(pMesh->m_uPolyLive, pMesh->m_uPolyHigh);
    ASSERT_LT(pMesh->m_uEdgeLive, pMesh->m_uEdgeHigh);
    ASSERT_LT(pMesh->m_uUseLive, pMesh->m_uUseHigh);
    // An anchor in the highest-numbered polygon, which compaction must move.
    uint32_t uLast = pMesh->m_uPolyHigh;
    while (!pMesh->IsPolyLive(uLast))
        uLast--;
    // After compaction the numbers end at the live count, so a polygon numbered above it cannot
    // keep its number.
    ASSERT_GT(uLast, pMesh->m_uPolyLive);
    // In a convex polygon the point halfway between the midpoints of two successive edges belongs
    // to the polygon, whatever shape merging has produced.
    const TNavPoint kMid = pMesh->EdgeMidpoint(pMesh->GetPoly(uLast).firstEdge);
    const TNavPoint kNext = pMesh->EdgeMidpoint(pMesh->GetEdge(pMesh->GetPoly(uLast).firstEdge).next);
    pMesh->AddAnchor({(kMid.x + kNext.x) / 2, (kMid.y + kNext.y) / 2, 0});
    pMesh->ResolveAnchors();
    ASSERT_EQ(pMesh->GetAnchors()[0].poly, uLast);
    const auto shapes = PolyShapes(*pMesh);
    // Taken before compaction, because these live counts are what the highest numbers must come
    // down to.
    const uint32_t uLive[4] = {pMesh->m_uUseLive, pMesh->m_uVertexLive, pMesh->m_uEdgeLive, pMesh->m_uPolyLive};

    pMesh->Compact();
    EXPECT_NAVMESH_VALID(*pMesh);
    EXPECT_EQ(pMesh->m_uUseHigh, uLive[0]);
    EXPECT_EQ(pMesh->m_uVertexHigh, uLive[1]);
    EXPECT_EQ(pMesh->m_uEdgeHigh, uLive[2]);
    EXPECT_EQ(pMesh->m_uPolyHigh, uLive[3]);
    EXPECT_EQ(pMesh->m_uUseLive, uLive[0]);
    EXPECT_EQ(pMesh->m_uPolyLive, uLive[3]);
    EXPECT_EQ(pMesh->m_uUseFree, 0u);
    EXPECT_EQ(pMesh->m_uVertexFree, 0u);
    EXPECT_EQ(pMesh->m_uEdgeFree, 0u);
    EXPECT_EQ(pMesh->m_uPolyFree, 0u);
    // Compaction also trims the arrays to the elements in use, dropping the spare slots.
    EXPECT_EQ(pMesh->GetPolys().size(), uLive[3]);
    EXPECT_EQ(pMesh->GetEdges().size(), uLive[2]);
    EXPECT_EQ(PolyShapes(*pMesh), shapes);
    const TNavAnchor& a = pMesh->GetAnchors()[0];
    ASSERT_NE(a.poly, 0u);
    EXPECT_LE(a.poly, pMesh->m_uPolyHigh);
    // The anchor's number may change, so it is checked by position: whichever polygon it names
    // must contain the point and carry the anchor bit.
    EXPECT_TRUE(pMesh->PointInPoly(a.poly, {a.x, a.y, a.z}));
    EXPECT_TRUE(pMesh->GetPoly(a.poly).flags & NAVPOLY_ANCHOR);
    // The blocked cell is still its own blocked square of area 1.
    double dBlocked = 0.0;
    // No live check is needed, as compaction has left no gaps up to m_uPolyHigh.
    for (uint32_t p = 1; p <= pMesh->m_uPolyHigh; p++)
        if (pMesh->GetPoly(p).flags & NAVPOLY_BLOCKED)
            dBlocked += NavPolyTwiceArea(*pMesh, p) / 2.0;
    // The sum is 1 whether the cell is one square or still two triangles of 0.5 each. More would
    // mean that open ground had been merged into it.
    EXPECT_DOUBLE_EQ(dBlocked, 1.0);
}

TEST(NavMeshCompaction, MeshWithoutHolesIsUnchanged)
{
    auto pMesh = MakeFanMesh();
    const std::string before = pMesh->ToString();
    // Copies, since compaction works on the mesh's own arrays, and only up to the highest number
    // in use, so that the sizes can be compared with the trimmed arrays afterwards.
    const std::vector<TNavEdge> edges(pMesh->GetEdges().begin(), pMesh->GetEdges().begin() + pMesh->m_uEdgeHigh);
    const std::vector<TNavPoly> polys(pMesh->GetPolys().begin(), pMesh->GetPolys().begin() + pMesh->m_uPolyHigh);
    pMesh->Compact();
    EXPECT_NAVMESH_VALID(*pMesh);
    EXPECT_EQ(pMesh->ToString(), before);
    ASSERT_EQ(pMesh->GetEdges().size(), edges.size());
    // The text shows no edge numbers, so a renumbering of the edges would go unnoticed without
    // this comparison.
    for (size_t i = 0; i < edges.size(); i++)
    {
        EXPECT_EQ(pMesh->GetEdges()[i].vertex, edges[i].vertex);
        EXPECT_EQ(pMesh->GetEdges()[i].next, edges[i].next);
        EXPECT_EQ(pMesh->GetEdges()[i].link, edges[i].link);
    }
    ASSERT_EQ(pMesh->GetPolys().size(), polys.size());
    for (size_t i = 0; i < polys.size(); i++)
        EXPECT_EQ(pMesh->GetPolys()[i].firstEdge, polys[i].firstEdge);
}

TEST(NavMeshText, TwoTriangles)
{
    auto pMesh = MakeSquareMesh();
    // Users of a vertex are listed newest first, hence "2, 1". The link is printed as the number
    // of the polygon across the edge, with 0 at the border.
    const char* pszExpected = "Vertices\n"
                              "--------\n"
                              "[ 1] (0, 0, 0) used in 1\n"
                              "[ 2] (1, 0, 0) used in 2, 1\n"
                              "[ 3] (1, 1, 0) used in 2\n"
                              "[ 4] (0, 1, 0) used in 2, 1\n"
                              "\n"
                              "Polys\n"
                              "-----\n"
                              "[ 1] 1 (link: 0), 2 (link: 2), 4 (link: 0)\n"
                              "[ 2] 2 (link: 0), 3 (link: 0), 4 (link: 1)\n";
    EXPECT_EQ(pMesh->ToString(), pszExpected);
    // The buffer form cuts to fit and terminates.
    char acSmall[12];
    // The 12 bytes hold 11 characters and the terminator: "Vertices", the line break and two
    // dashes. The return value is the buffer itself.
    EXPECT_EQ(pMesh->ToString(acSmall, sizeof(acSmall)), acSmall);
    EXPECT_STREQ(acSmall, "Vertices\n--");
    EXPECT_NAVMESH_VALID(*pMesh);
}

TEST(NavMeshText, CoordinatesTruncateAndFreeElementsAreSkipped)
{
    // Coordinates are cut towards zero, not rounded down: -3.7 prints as -3 and -0.5 as 0 without
    // a sign.
    auto pMesh = MakeNavMesh({{2.9f, -0.5f, 1.99f}, {12.0f, 0, 0}, {0, 10.5f, -3.7f}}, {{1, 2, 3, 0}});
    EXPECT_EQ(pMesh->ToString(), "Vertices\n--------\n"
                                 "[ 1] (2, 0, 1) used in 1\n"
                                 "[ 2] (12, 0, 0) used in 1\n"
                                 "[ 3] (0, 10, -3) used in 1\n"
                                 "\nPolys\n-----\n"
                                 "[ 1] 1 (link: 0), 2 (link: 0), 3 (link: 0)\n");
    // Freeing the only polygon frees its three vertices too, so just the headings remain.
    pMesh->FreePoly(1);
    EXPECT_NAVMESH_VALID(*pMesh);
    EXPECT_EQ(pMesh->ToString(), "Vertices\n--------\n\nPolys\n-----\n");
    // A vertex without polygons still has its line.
    CNavMesh loose;
    loose.AddVertex({1, 2, 3});
    // Unused vertices have to be allowed here, as the strict form accepts a vertex without a use
    // only if it is free.
    EXPECT_TRUE(NavMeshIsValid(loose, true));
    EXPECT_EQ(loose.ToString(), "Vertices\n--------\n[ 1] (1, 2, 3) used in \n\nPolys\n-----\n");
}
