// Obstacle outlines cut into the navigation mesh: a polygon is split along
// each edge of a convex outline, and the pieces inside are collected so the
// caller can block or open them.
#include <algorithm>

#include "Src/Common/Navigation/CNavMesh.h"

namespace
{
constexpr uint16_t NAV_CUT_MARKS = NAVPOLY_SIMPLIFY | NAVPOLY_MERGE;

// Returns 1 left of the line, -1 right of it and 0 on it. The tolerance applies to the cross
// product, which is the distance times the length of kDir: for a direction 2 cells long, points
// within 0.005 cells count as on the line.
int CutSide(const TNavPoint& kA, const TNavPoint& kDir, const TNavPoint& kV)
{
    const float s = kDir.x * (kV.y - kA.y) - kDir.y * (kV.x - kA.x);
    if (s < -0.01f)
        return -1;
    if (s > 0.01f)
        return 1;
    return 0;
}

bool CutListed(const std::vector<uint32_t>& vec, uint32_t n)
{
    return std::find(vec.begin(), vec.end(), n) != vec.end();
}
}

// Returns true only when the polygon was split; uLeft then keeps the old number and uRight is a
// new polygon. On false nothing was changed, and uPoly is handed back whole on one side with 0 on
// the other.
bool CNavMesh::CutPolyByLine(uint32_t uPoly, const TNavPoint& kPoint, const TNavPoint& kDir, uint32_t& uLeft,
                             uint32_t& uRight)
{
    uLeft = uPoly;
    uRight = 0;
    // Where the ring enters the left side and where it leaves it: the edge
    // crossed (with the point inside it) or the vertex on the line.
    struct TCrossing
    {
        uint32_t edge;     // edge crossed inside, 0 at a vertex
        uint32_t vertex;   // the vertex on the line, 0 inside an edge
        TNavPoint point;
    };
    TCrossing kEntry{}, kExit{};
    bool bEntry = false, bExit = false, bAlong = false, bTwice = false;
    int iFirstSide = 0;
    const uint32_t uFirst = GetPoly(uPoly).firstEdge;
    uint32_t e = uFirst;
    do
    {
        const uint32_t f = GetEdge(e).next;
        const TNavPoint a = GetNavVertex(e);
        const TNavPoint b = GetNavVertex(f);
        const int sa = CutSide(kPoint, kDir, a);
        const int sb = CutSide(kPoint, kDir, b);
        // An edge along the line means that a convex polygon lies wholly on one side, so there is
        // nothing to split.
        if (sa == 0 && sb == 0)
        {
            bAlong = true;
            break;
        }
        TCrossing c{};
        int iKind = 0;   // +1 entry, -1 exit
        if (sa * sb < 0)
        {
            if (!SegmentRayIntersect(a, b, kPoint, kDir, c.point))
                return false;
            c.edge = e;
            iKind = sb;
        }
        else if (sa != 0 && sb == 0)
        {
            // Only the edge that ends on the line records the vertex; the edge that starts there
            // is skipped, or the crossing would count twice. Arriving from the right (sa = -1)
            // gives +1, an entry. A polygon that merely touches the line with a corner gets an
            // entry or an exit but not both, and is not split.
            c.vertex = GetEdge(f).vertex;
            c.point = b;
            iKind = -sa;
        }
        if (iKind > 0)
        {
            bTwice |= bEntry;
            bEntry = true;
            kEntry = c;
        }
        else if (iKind < 0)
        {
            bTwice |= bExit;
            bExit = true;
            kExit = c;
        }
        if (bTwice || (bEntry && bExit))
            break;
        e = f;
    } while (e != uFirst);

    if (bAlong || bTwice || !(bEntry && bExit))
    {
        // The side of the first vertex off the line.
        uint32_t v = uFirst;
        // Vertices on the line do not tell the side, so the search goes on past them. If all are
        // on it, the polygon counts as left.
        do
        {
            iFirstSide = CutSide(kPoint, kDir, GetNavVertex(v));
            v = GetEdge(v).next;
        } while (!iFirstSide && v != uFirst);
        if (iFirstSide < 0)
        {
            uLeft = 0;
            uRight = uPoly;
        }
        return false;
    }

    // Done while the ring is still whole, so that the neighbours of both future pieces are
    // reached.
    MarkNeighbours(uPoly, NAV_CUT_MARKS);
    m_uChangeCount++;
    const uint32_t vEntry = kEntry.edge ? SplitEdge(kEntry.point, uPoly, kEntry.edge) : kEntry.vertex;
    const uint32_t vExit = kExit.edge ? SplitEdge(kExit.point, uPoly, kExit.edge) : kExit.vertex;

    // Both successors are read before the chords go in, as that overwrites the next of the
    // arriving edges. Example: the unit square A(0,0) B(1,0) C(1,1) D(0,1), cut upwards at x =
    // 0.5, is left at E(0.5,0) and entered at N(0.5,1). The left ring becomes E N D A, the right
    // one N E B C.
    const uint32_t eArrEntry = FindEdgeTo(uPoly, vEntry);
    const uint32_t eFromEntry = GetEdge(eArrEntry).next;
    const uint32_t eArrExit = FindEdgeTo(uPoly, vExit);
    const uint32_t eFromExit = GetEdge(eArrExit).next;
    const uint32_t uNew = AllocPoly();
    // The left piece closes with cL (exit -> entry), the right with cR.
    const uint32_t cL = AllocEdge(vExit, eFromEntry, uNew);
    const uint32_t cR = AllocEdge(vEntry, eFromExit, uPoly);
    GetEdge(eArrExit).next = cL;
    GetEdge(eArrEntry).next = cR;
    {
        // The references are taken after AllocPoly, since growth of the polygon array would
        // invalidate earlier ones.
        const TNavPoly& p = GetPoly(uPoly);
        TNavPoly& q = GetPoly(uNew);
        q.flags = p.flags & NAVPOLY_KEEP_MASK;
        q.slope = p.slope;
        q.aspect = p.aspect;
        q.firstEdge = cR;
        q.data = 0;
    }
    // The old first edge may now belong to the right piece.
    GetPoly(uPoly).firstEdge = cL;
    // The right piece's old edges move to the new polygon; the chord's ends
    // keep the old polygon's uses too.
    for (uint32_t r = eFromExit; r != cR; r = GetEdge(r).next)
    {
        const uint32_t v = GetEdge(r).vertex;
        // The first edge starts at vExit, where the left piece now starts cL and still needs its
        // use.
        if (r != eFromExit)
            RemoveUseOf(v, uPoly);
        AddVertexUse(v, uNew);
        RelinkTwin(r, uNew);
    }
    // The loop ends before cR, so the use for its start vertex is added here.
    AddVertexUse(vEntry, uNew);
    MarkPoly(uPoly, NAV_CUT_MARKS);
    MarkPoly(uNew, NAV_CUT_MARKS);
    m_uChangeCount++;
    uRight = uNew;
    return true;
}

// Clips the polygon against the line through each outline edge in turn. The interior is on the
// left, so a right piece is finished as outside and the left piece goes on to the next edge. As
// the left piece keeps its number, uInside ends as uPoly or 0; a polygon wholly outside is itself
// put in vecOutside.
bool CNavMesh::CutPolyByOutline(uint32_t uPoly, const std::vector<TNavPoint>& vecOutline,
                                std::vector<uint32_t>& vecOutside, uint32_t& uInside)
{
    const bool bAnchor = (GetPoly(uPoly).flags & NAVPOLY_ANCHOR) != 0;
    bool bChanged = false;
    uint32_t uCurrent = uPoly;
    const size_t n = vecOutline.size();
    for (size_t i = 0; i < n && uCurrent; i++)
    {
        const TNavPoint& a = vecOutline[i];
        const TNavPoint& b = vecOutline[(i + 1) % n];
        uint32_t uLeft = 0, uRight = 0;
        bChanged |= CutPolyByLine(uCurrent, a, {b.x - a.x, b.y - a.y, b.z - a.z}, uLeft, uRight);
        if (uRight)
        {
            vecOutside.push_back(uRight);
            // Both pieces of a split inherit NAVPOLY_ANCHOR from the original, so each finished
            // piece is updated.
            if (bAnchor)
                UpdatePolyAnchors(uRight);
        }
        uCurrent = uLeft;
    }
    if (uCurrent && bAnchor)
        UpdatePolyAnchors(uCurrent);
    uInside = uCurrent;
    return bChanged;
}

// Spreads from the polygon under an outline vertex to its neighbours, cutting each one, and
// returns the number of inside pieces. The result is 0 for fewer than three points or when no
// vertex on the map finds a polygon. Both lists are appended to, and polygons already in them are
// not queued.
uint32_t CNavMesh::CutOutline(const std::vector<TNavPoint>& vecOutline, std::vector<uint32_t>& vecInside,
                              std::vector<uint32_t>& vecOutside, float fMapWidth, float fMapHeight)
{
    if (vecOutline.size() < 3)
        return 0;
    uint32_t uSeed = 0;
    for (const TNavPoint& p : vecOutline)
    {
        const float x = p.x * 200.0f;
        const float y = p.y * 200.0f;
        if (!(x >= 0.0f && x < fMapWidth && y >= 0.0f && y < fMapHeight))
            continue;
        uSeed = FindPoly(p, 0, g_kNavInvalidPoint);
        if (uSeed)
            break;
    }
    if (!uSeed)
        return 0;
    uint32_t uCount = 0;
    std::vector<uint32_t> vecWork{uSeed};
    size_t uNext = 0;
    while (uNext < vecWork.size())
    {
        uint32_t L = vecWork[uNext++];
        uint32_t uInside = 0;
        CutPolyByOutline(L, vecOutline, vecOutside, uInside);
        if (uInside)
        {
            vecInside.push_back(uInside);
            uCount++;
            L = uInside;
        }
        else if (L != uSeed)
            continue;
        const uint32_t uFirst = GetPoly(L).firstEdge;
        uint32_t e = uFirst;
        do
        {
            const uint32_t N = GetEdge(e).link;
            // Only the waiting part of the queue is searched. A polygon already handled is in
            // vecInside or vecOutside under its own number, which also makes the loop end.
            const bool bQueued = std::find(vecWork.begin() + static_cast<std::ptrdiff_t>(uNext), vecWork.end(), N) !=
                                 vecWork.end();
            if (N && !bQueued && !CutListed(vecInside, N) && !CutListed(vecOutside, N))
                vecWork.push_back(N);
            e = GetEdge(e).next;
        } while (e != uFirst);
    }
    return uCount;
}
