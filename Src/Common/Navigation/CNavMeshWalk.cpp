// Point location and line walking on the navigation mesh. Containment uses
// small tolerances, so a point on a shared edge lies in both polygons.
#include <cfloat>
#include <cstdio>

#include "Src/Common/Navigation/CNavMesh.h"

namespace
{
// Finds the polygon under a point by walking a straight line to it from a known place, and offers
// the same walk to callers through a callback. FindPoly gets a start from FindStartPoly and runs
// WalkLine, which asks PolyExit where the line leaves each polygon and then steps through the edge
// link or around a corner. WalkLine without a start polygon calls FindPoly, which always passes
// one back, so the recursion ends there. Anchors serve as starts only once they have been matched
// to a polygon.
float WalkCross2(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

float WalkDist2(const TNavPoint& a, const TNavPoint& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Keeps the last polygon the walk reported. When the line runs off the mesh the next polygon is 0,
// and the one being left stays as the result.
bool FindPolyStore(CNavMesh*, uint32_t uPoly, uint32_t, uint32_t uNextPoly, const TNavPoint&, void* pUserData)
{
    *static_cast<uint32_t*>(pUserData) = uNextPoly ? uNextPoly : uPoly;
    return true;
}
}

// Tests x and y only, with a margin of 0.01 cell; height plays no part.
bool CNavMesh::InBounds(const TNavPoint& kPoint, const TNavPoint& kMin, const TNavPoint& kMax)
{
    return kMin.x - 0.01f <= kPoint.x && kPoint.x <= kMax.x + 0.01f && kMin.y - 0.01f <= kPoint.y &&
           kPoint.y <= kMax.y + 0.01f;
}

void CNavMesh::PolyBounds(uint32_t n, TNavPoint& kMin, TNavPoint& kMax) const
{
    const uint32_t uFirst = GetPoly(n).firstEdge;
    kMin = kMax = GetNavVertex(uFirst);
    for (uint32_t e = GetEdge(uFirst).next; e != uFirst; e = GetEdge(e).next)
    {
        const TNavPoint p = GetNavVertex(e);
        kMin.x = p.x < kMin.x ? p.x : kMin.x;
        kMin.y = p.y < kMin.y ? p.y : kMin.y;
        kMin.z = p.z < kMin.z ? p.z : kMin.z;
        kMax.x = p.x > kMax.x ? p.x : kMax.x;
        kMax.y = p.y > kMax.y ? p.y : kMax.y;
        kMax.z = p.z > kMax.z ? p.z : kMax.z;
    }
}

bool CNavMesh::PointInPolyEdges(uint32_t n, const TNavPoint& kPoint, bool bCheckBounds) const
{
    if (bCheckBounds)
    {
        TNavPoint kMin, kMax;
        PolyBounds(n, kMin, kMax);
        if (!InBounds(kPoint, kMin, kMax))
            return false;
    }
    const uint32_t uFirst = GetPoly(n).firstEdge;
    uint32_t e = uFirst;
    do
    {
        const TNavPoint a = GetNavVertex(e);
        const TNavPoint b = GetEdgeEnd(e);
        // The point must lie left of each edge, which relies on convex, consistently wound rings.
        // The tolerance applies to the cross product, so it shrinks with edge length: on an edge
        // from (0,0) to (10,0), a point 0.0005 below gives -0.005 and passes, while 0.002 below
        // gives -0.02 and fails.
        if (WalkCross2(b.x - a.x, b.y - a.y, kPoint.x - a.x, kPoint.y - a.y) < -0.01f)
            return false;
        e = GetEdge(e).next;
    } while (e != uFirst);
    return true;
}

bool CNavMesh::PointInPoly(uint32_t n, const TNavPoint& kPoint) const
{
    // The number is checked before the polygon is read, so a hint of 0 simply counts as no match.
    if (!n || n > m_uPolyHigh || (GetPoly(n).flags & NAVPOLY_REMOVED))
        return false;
    return PointInPolyEdges(n, kPoint, true);
}

bool CNavMesh::SegmentRayIntersect(const TNavPoint& kA, const TNavPoint& kB, const TNavPoint& kOrigin,
                                   const TNavPoint& kDir, TNavPoint& kPoint)
{
    // Solves for s, the position on the segment counted from B (0) to A (1). With A (0,0), B
    // (4,0), origin (1,-2) and direction (0,1), the denominator is 4 and s is 3/4, giving the
    // point (1,0). The direction is treated as an endless line, so hits behind the origin are
    // returned too and PolyExit has to sort them out.
    const float fDenom = kDir.x * (kA.y - kB.y) - kDir.y * (kA.x - kB.x);
    if ((fDenom < 0.0f ? -fDenom : fDenom) < 0.0001f)
        return false;
    const float s = (kDir.x * (kOrigin.y - kB.y) - kDir.y * (kOrigin.x - kB.x)) / fDenom;
    // Written as a negated range so that a NaN is rejected as well.
    if (!(s >= -0.0001f && s <= 1.0001f))
        return false;
    kPoint = {kB.x + (kA.x - kB.x) * s, kB.y + (kA.y - kB.y) * s, kB.z + (kA.z - kB.z) * s};
    return true;
}

bool CNavMesh::PolyExit(uint32_t uPoly, const TNavPoint& kFrom, const TNavPoint& kDir, uint32_t uPrev,
                        TNavPoint& kExit, uint32_t& uExitEdge, uint32_t& uExitVertex, float& fT) const
{
    // Holds the squared distance of the farthest hit so far; -FLT_MAX means no hit yet and -1
    // means only hits behind the start. Either negative value makes the method return false.
    float fBest = -FLT_MAX;
    const uint32_t uFirst = GetPoly(uPoly).firstEdge;
    uint32_t e = uFirst;
    do
    {
        const TNavEdge& kEdge = GetEdge(e);
        const uint32_t uNext = kEdge.next;
        // The edge back into the previous polygon is skipped, since the walk stands on it and
        // would find its own entry again.
        if (uPrev && kEdge.link == uPrev)
        {
            e = uNext;
            continue;
        }
        const TNavPoint a = GetNavVertex(e);
        const TNavPoint b = GetNavVertex(uNext);
        TNavPoint x;
        if (!SegmentRayIntersect(a, b, kFrom, kDir, x))
        {
            e = uNext;
            continue;
        }
        const float t = WalkDist2(kFrom, x);
        const bool bHadCandidate = fBest >= -1.0f;
        // Hits within 0.01 cell of the start never count as behind, because rounding can put the
        // start slightly past an edge.
        const bool bBehind = t >= 0.0001f && (x.x - kFrom.x) * kDir.x + (x.y - kFrom.y) * kDir.y < 0.0f;
        if (t <= fBest || bBehind)
        {
            if (fBest == -FLT_MAX)
                fBest = -1.0f;
        }
        else
        {
            kExit = x;
            // A hit within 0.01 cell of a corner is reported as that vertex. The exit edge is then
            // the one ending there, hence the previous edge for corner a and this edge for corner
            // b.
            if (WalkDist2(x, a) < 0.0001f)
            {
                uExitVertex = kEdge.vertex;
                uExitEdge = PrevEdge(e);
            }
            else if (WalkDist2(x, b) < 0.0001f)
            {
                uExitVertex = GetEdge(uNext).vertex;
                uExitEdge = e;
            }
            else
            {
                uExitVertex = 0;
                uExitEdge = e;
            }
            fBest = t;
        }
        // A line meets a convex outline at two places, so a second hit settles the exit unless the
        // best is still closer than 0.1 cell to the start.
        if (bHadCandidate && fBest >= 0.01f)
            break;
        e = uNext;
    } while (e != uFirst);
    fT = fBest;
    return fBest >= 0.0f;
}

// Returns true when the target is reached and no callback call returned false. The callback hears
// the start with edge and next polygon 0, then each crossing, and finally the target with the next
// polygon equal to the current one.
bool CNavMesh::WalkLine(const TNavPoint& kFrom, const TNavPoint& kTo, TNavWalkCallback pfnCallback, void* pUserData,
                        uint32_t uStartPoly)
{
    if (!uStartPoly)
    {
        uStartPoly = FindPoly(kFrom, 0, g_kNavInvalidPoint);
        if (!uStartPoly)
            return false;
    }
    char acText[128];
    if (uStartPoly > m_uPolyHigh)
    {
        std::snprintf(acText, sizeof(acText), "NavMesh shielded crash: dwPoly(%d) > m_dwPolyArrSize(%d)\n",
                      static_cast<int>(uStartPoly), static_cast<int>(m_uPolyHigh));
        NavMeshReport(acText);
        return false;
    }
    if (GetPoly(uStartPoly).flags & NAVPOLY_REMOVED)
    {
        std::snprintf(acText, sizeof(acText), "NavMesh shielded crash: !dwPoly(%d)->IsValid()\n",
                      static_cast<int>(uStartPoly));
        NavMeshReport(acText);
        return false;
    }
    uint32_t uPrev = 0;
    uint32_t uPoly = uStartPoly;
    if (pfnCallback && !pfnCallback(this, uPoly, 0, 0, kFrom, pUserData))
        return false;
    TNavPoint kCur = kFrom;
    // A line crosses each convex polygon once; more steps than polygons
    // means the tolerances keep it circling.
    for (uint32_t uSteps = 0;; uSteps++)
    {
        if (uSteps > 2 * m_uPolyLive + 2)
            return false;
        const TNavPoint d{kTo.x - kCur.x, kTo.y - kCur.y, kTo.z - kCur.z};
        const float fLen2 = d.x * d.x + d.y * d.y;
        if (fLen2 < 0.0001f)
            break;
        TNavPoint kExit;
        uint32_t uExitEdge = 0, uExitVertex = 0;
        float t = 0.0f;
        if (!PolyExit(uPoly, kCur, d, uPrev, kExit, uExitEdge, uExitVertex, t))
            return false;
        // Both values are squared distances from the current point: a target 3 cells away (9) with
        // the exit at 5 (25) lies inside this polygon.
        if (fLen2 <= t)
            break;
        uint32_t uNext = 0;
        if (!uExitVertex)
            uNext = GetEdge(uExitEdge).link;
        else
        {
            // Through a corner no single edge link tells where the line continues. The polygons
            // sharing the vertex are searched for one whose two edges meeting there both have the
            // target on their left; the current and previous ones are left out so the walk cannot
            // turn back.
            const TNavVertex& v = GetVertex(uExitVertex);
            for (uint32_t u = v.firstUse; u; u = GetUse(u).next)
            {
                const uint32_t q = GetUse(u).poly;
                if (q == uPoly || q == uPrev)
                    continue;
                const uint32_t e1 = FindEdgeTo(q, uExitVertex);
                if (!e1)
                    continue;
                const TNavPoint a = GetNavVertex(e1);
                const TNavPoint b = GetEdgeEnd(GetEdge(e1).next);
                if (WalkCross2(v.x - a.x, v.y - a.y, kTo.x - a.x, kTo.y - a.y) >= -0.0001f &&
                    WalkCross2(b.x - v.x, b.y - v.y, kTo.x - v.x, kTo.y - v.y) >= -0.0001f)
                {
                    uNext = q;
                    break;
                }
            }
        }
        // Called before the check for a missing neighbour, so the callback also learns where the
        // line leaves the mesh.
        if (pfnCallback && !pfnCallback(this, uPoly, uExitEdge, uNext, kExit, pUserData))
            return false;
        uPrev = uPoly;
        uPoly = uNext;
        if (!uNext)
            return false;
        kCur = kExit;
    }
    return pfnCallback ? pfnCallback(this, uPoly, 0, uPoly, kTo, pUserData) : true;
}

void CNavMesh::FindStartPoly(const TNavPoint& kPoint, uint32_t uHintPoly, const TNavPoint& kHintPoint,
                             uint32_t& uStartPoly, TNavPoint& kStartPoint) const
{
    // The start point must belong to the start polygon, so a hint is used only if its point lies
    // inside. Otherwise the nearest matched anchor is taken, then the first vertex of the first
    // live polygon, and 0 if none exists.
    if (PointInPoly(uHintPoly, kHintPoint))
    {
        uStartPoly = uHintPoly;
        kStartPoint = kHintPoint;
        return;
    }
    const TNavAnchor* pBest = nullptr;
    float fBest = 0.0f;
    for (const TNavAnchor& a : m_vecAnchors)
    {
        if (!a.poly)
            continue;
        const float dx = a.x - kPoint.x;
        const float dy = a.y - kPoint.y;
        const float dz = a.z - kPoint.z;
        const float f = (dx * dx + dy * dy) + dz * dz;
        if (!pBest || f < fBest)
        {
            pBest = &a;
            fBest = f;
        }
    }
    if (pBest)
    {
        uStartPoly = pBest->poly;
        kStartPoint = {pBest->x, pBest->y, pBest->z};
        return;
    }
    for (uint32_t n = 1; n <= m_uPolyHigh; n++)
        if (!(GetPoly(n).flags & NAVPOLY_REMOVED))
        {
            uStartPoly = n;
            kStartPoint = GetNavVertex(GetPoly(n).firstEdge);
            return;
        }
    uStartPoly = 0;
    kStartPoint = kPoint;
}

uint32_t CNavMesh::FindPoly(const TNavPoint& kPoint, uint32_t uHintPoly, const TNavPoint& kHintPoint)
{
    uint32_t uStart = 0;
    TNavPoint kStart;
    FindStartPoly(kPoint, uHintPoly, kHintPoint, uStart, kStart);
    if (!uStart)
        return 0;
    uint32_t uResult = uStart;
    // The walk's own result is not needed: on failure uResult still holds the last polygon
    // reached.
    WalkLine(kStart, kPoint, &FindPolyStore, &uResult, uStart);
    return uResult;
}

void CNavMesh::AddAnchor(const TNavPoint& kPoint)
{
    // Polygon 0 marks the anchor as unmatched, and FindStartPoly passes over it until
    // UpdatePolyAnchors assigns one.
    m_vecAnchors.push_back({kPoint.x, kPoint.y, kPoint.z, 0});
}

void CNavMesh::UpdatePolyAnchors(uint32_t n)
{
    if (m_vecAnchors.empty())
        return;
    TNavPoint kMin, kMax;
    PolyBounds(n, kMin, kMax);
    bool bAny = false;
    for (TNavAnchor& a : m_vecAnchors)
    {
        const TNavPoint p{a.x, a.y, a.z};
        // The bounds are computed once for all anchors, so the edge test is told not to repeat
        // them.
        if (InBounds(p, kMin, kMax) && PointInPolyEdges(n, p, false))
        {
            a.poly = n;
            bAny = true;
        }
        else if (a.poly == n)
            a.poly = 0;
    }
    if (bAny)
        GetPoly(n).flags |= NAVPOLY_ANCHOR;
    else
        GetPoly(n).flags &= static_cast<uint16_t>(~NAVPOLY_ANCHOR);
}

void CNavMesh::ResolveAnchors()
{
    // Polygons are tested in ascending order and a later match overwrites an earlier one, so an
    // anchor on a shared edge ends up with the higher number.
    for (uint32_t n = 1; n <= m_uPolyHigh; n++)
        if (!(GetPoly(n).flags & NAVPOLY_REMOVED))
            UpdatePolyAnchors(n);
}
