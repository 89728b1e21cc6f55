// Compaction: live elements from the end of each array fill the holes at the
// front, every reference to a moved element is rewritten, and the arrays end
// at their high marks with empty free lists.
#include "Src/Common/Navigation/CNavMesh.h"

namespace
{
// The shared scheme: bDead(n) tells a hole, Move(from, to) moves an element.
template <typename TDead, typename TMove>
uint32_t CompactScheme(uint32_t uHigh, TDead bDead, TMove Move)
{
    // Trailing holes are dropped first, so n is the last live element or 0. With uHigh = 6 and
    // holes at 2, 5 and 6, n starts at 4, element 4 moves to 2, and the result is 3, the number of
    // live elements. The order of the elements is not kept.
    uint32_t n = uHigh;
    while (n > 0 && bDead(n))
        n--;
    for (uint32_t i = 1; i < n; i++)
    {
        if (!bDead(i))
            continue;
        Move(n, i);
        n--;
        // Restores the rule that n is live before the next move; it stops at i, which has just
        // been filled.
        while (n > i && bDead(n))
            n--;
    }
    return n;
}

template <typename T>
void CompactShrink(std::vector<T>& vec, uint32_t n)
{
    vec.resize(n);
    vec.shrink_to_fit();
}
}

void CNavMesh::CompactVertexUses()
{
    // A use entry does not store its vertex, and its list is singly linked. The reference to it is
    // therefore found by walking the ring of the entry's polygon and searching each vertex's list
    // for a head or a next equal to uFrom.
    const uint32_t n = CompactScheme(
        m_uUseHigh, [this](uint32_t u) { return GetUse(u).poly == 0; },
        [this](uint32_t uFrom, uint32_t uTo) {
            // The entry's vertex is one of its polygon's ring vertices.
            const uint32_t uPoly = GetUse(uFrom).poly;
            const uint32_t uFirst = GetPoly(uPoly).firstEdge;
            uint32_t e = uFirst;
            bool bDone = false;
            do
            {
                TNavVertex& v = GetVertex(GetEdge(e).vertex);
                if (v.firstUse == uFrom)
                {
                    v.firstUse = uTo;
                    bDone = true;
                }
                else
                    for (uint32_t u = v.firstUse; u; u = GetUse(u).next)
                        if (GetUse(u).next == uFrom)
                        {
                            GetUse(u).next = uTo;
                            bDone = true;
                            // The walk must stop here, because slot uTo is still a hole until the
                            // copy below.
                            break;
                        }
                e = GetEdge(e).next;
            } while (!bDone && e != uFirst);
            GetUse(uTo) = GetUse(uFrom);
            GetUse(uFrom) = {0, 0};
        });
    m_uUseHigh = n;
    // The free list ran through holes that no longer exist, so it has to be emptied along with the
    // shrink.
    m_uUseFree = 0;
    CompactShrink(m_vecUses, n);
}

void CNavMesh::CompactVertices()
{
    const uint32_t n = CompactScheme(
        m_uVertexHigh, [this](uint32_t v) { return IsVertexFree(GetVertex(v)); },
        [this](uint32_t uFrom, uint32_t uTo) {
            // The vertex's use list names the polygons that start an edge here, so only their
            // rings need rewriting. The uses themselves hold no vertex number and travel with
            // firstUse.
            for (uint32_t u = GetVertex(uFrom).firstUse; u; u = GetUse(u).next)
            {
                const uint32_t uPoly = GetUse(u).poly;
                const uint32_t uFirst = GetPoly(uPoly).firstEdge;
                uint32_t e = uFirst;
                do
                {
                    if (GetEdge(e).vertex == uFrom)
                        GetEdge(e).vertex = uTo;
                    e = GetEdge(e).next;
                } while (e != uFirst);
            }
            GetVertex(uTo) = GetVertex(uFrom);
            // This z value is the mark that IsVertexFree goes by for a free vertex.
            GetVertex(uFrom).z = 3.4028235e38f;
        });
    m_uVertexHigh = n;
    m_uVertexFree = 0;
    CompactShrink(m_vecVertices, n);
}

void CNavMesh::CompactEdges()
{
    const uint32_t n = CompactScheme(
        m_uEdgeHigh, [this](uint32_t e) { return GetEdge(e).vertex == 0; },
        [this](uint32_t uFrom, uint32_t uTo) {
            // An edge is referred to by number in two places: the next of the edge before it and
            // possibly the firstEdge of its polygon. That polygon has a use at the edge's start
            // vertex, so the list there is enough to find it. Links hold polygon numbers and need
            // no change.
            const uint32_t uPrev = PrevEdge(uFrom);
            GetEdge(uPrev).next = uTo;
            for (uint32_t u = GetVertex(GetEdge(uFrom).vertex).firstUse; u; u = GetUse(u).next)
            {
                TNavPoly& p = GetPoly(GetUse(u).poly);
                if (p.firstEdge == uFrom)
                    p.firstEdge = uTo;
            }
            GetEdge(uTo) = GetEdge(uFrom);
            GetEdge(uFrom) = {0, 0, 0};
        });
    m_uEdgeHigh = n;
    m_uEdgeFree = 0;
    CompactShrink(m_vecEdges, n);
}

void CNavMesh::MovePoly(uint32_t uFrom, uint32_t uTo)
{
    TNavPoly& p = GetPoly(uFrom);
    if (p.flags & NAVPOLY_ANCHOR)
        for (TNavAnchor& a : m_vecAnchors)
            if (a.poly == uFrom)
                a.poly = uTo;
    // The moved polygon leaves any pending optimisation.
    UnmarkPoly(uFrom);
    const uint32_t uFirst = p.firstEdge;
    uint32_t e = uFirst;
    do
    {
        // One use is changed per ring edge, since a polygon has a use for each edge it starts at a
        // vertex.
        for (uint32_t u = GetVertex(GetEdge(e).vertex).firstUse; u; u = GetUse(u).next)
            if (GetUse(u).poly == uFrom)
            {
                GetUse(u).poly = uTo;
                break;
            }
        // The neighbour across this edge names the polygon by number in its own link.
        RelinkTwin(e, uTo);
        e = GetEdge(e).next;
    } while (e != uFirst);
    TNavPoly& kTo = GetPoly(uTo);
    kTo = GetPoly(uFrom);
    // Blocked, anchor, pocket and highlight bits survive the move; optimisation and search marks
    // do not, and data is cleared with them. No search or flood fill may therefore be in progress.
    kTo.flags &= NAVPOLY_KEEP_MASK;
    kTo.data = 0;
    GetPoly(uFrom) = {NAVPOLY_REMOVED, 0, 0, 0, 0};
}

void CNavMesh::CompactPolys()
{
    const uint32_t n = CompactScheme(
        m_uPolyHigh, [this](uint32_t p) { return (GetPoly(p).flags & NAVPOLY_REMOVED) != 0; },
        [this](uint32_t uFrom, uint32_t uTo) { MovePoly(uFrom, uTo); });
    m_uPolyHigh = n;
    m_uPolyFree = 0;
    CompactShrink(m_vecPolys, n);
}

// Polygon, edge, vertex and use numbers held by a caller from before this call may name other
// elements afterwards, or none.
void CNavMesh::Compact()
{
    CompactVertexUses();
    CompactVertices();
    CompactEdges();
    CompactPolys();
}
