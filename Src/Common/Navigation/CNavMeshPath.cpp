// Path search over the navigation mesh: a straight try, A* over the
// polygons with integer costs, the partial path towards the nearest reached
// polygon, smoothing, and the queries on a finished path.
#include "Src/Common/Navigation/CNavMeshPath.h"

#include <bit>
#include <cassert>
#include <cfloat>
#include <new>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"
#include "platform/os/OSTime.h"

namespace
{
// Hands the float's bits on as they are; PathFloat turns them back.
TFixp PathFixp(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

float PathFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

float PathLength3(const TNavPoint& a, const TNavPoint& b)
{
    const Vec3 d{PathFixp(b.x - a.x), PathFixp(b.y - a.y), PathFixp(b.z - a.z)};
    return PathFloat(Vec3Length(d));
}

float PathDist3Sq(const TNavPoint& a, const TNavPoint& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// 1000 x the length, truncated toward zero (saturating).
uint32_t PathCost(TFixp xLength)
{
    // A length of 1.2345 costs 1234. Whole numbers add up exactly, so equal f values do occur and
    // the stamp has to decide between them.
    const int i = FixpToIntTrunc(FixpFromInt(1000) * xLength);
    return i < 0 ? 0u : static_cast<uint32_t>(i);
}

TNavPoint PathPointOf(const TNavPathPoint& p)
{
    return {p.x, p.y, p.z};
}

// Heap order: smaller f first, the newer stamp first among equal f.
bool PathHeapBefore(const TNavSearchNode* a, const TNavSearchNode* b)
{
    return a->f < b->f || (a->f == b->f && a->stamp > b->stamp);
}

// The slot is one more than the index, which leaves 0 for a node outside the heap. Moves within
// the heap must go through here, or PathOpenReinsert and PathOpenRemove would look in the wrong
// place.
void PathHeapSet(std::vector<TNavSearchNode*>& heap, size_t i, TNavSearchNode* pNode)
{
    heap[i] = pNode;
    pNode->heapSlot = static_cast<uint32_t>(i + 1);
}

// The node is held aside while parents that belong after it move down, and is written once at the
// end. That last write also gives a freshly pushed node its slot when it does not move. The parent
// of index 4 is (4 - 1) / 2 = 1.
void PathHeapUp(std::vector<TNavSearchNode*>& heap, size_t i)
{
    TNavSearchNode* pNode = heap[i];
    while (i > 0)
    {
        const size_t uParent = (i - 1) / 2;
        if (!PathHeapBefore(pNode, heap[uParent]))
            break;
        PathHeapSet(heap, i, heap[uParent]);
        i = uParent;
    }
    PathHeapSet(heap, i, pNode);
}

void PathHeapDown(std::vector<TNavSearchNode*>& heap, size_t i)
{
    TNavSearchNode* pNode = heap[i];
    const size_t n = heap.size();
    for (;;)
    {
        size_t c = 2 * i + 1;
        if (c >= n)
            break;
        // The child that comes first of the two must be the one to move up, or it would end up
        // below its sibling.
        if (c + 1 < n && PathHeapBefore(heap[c + 1], heap[c]))
            c++;
        if (!PathHeapBefore(heap[c], pNode))
            break;
        PathHeapSet(heap, i, heap[c]);
        i = c;
    }
    PathHeapSet(heap, i, pNode);
}

// Into the open set as the newest node of its f.
void PathOpenPush(TNavSearch& s, TNavSearchNode* pNode)
{
    pNode->stamp = ++s.nextStamp;
    s.open.push_back(pNode);
    PathHeapUp(s.open, s.open.size() - 1);
}

// A node whose f changed moves to its sorted place, again as the newest.
void PathOpenReinsert(TNavSearch& s, TNavSearchNode* pNode)
{
    pNode->stamp = ++s.nextStamp;
    const size_t i = pNode->heapSlot - 1;
    PathHeapUp(s.open, i);
    // The slot is read again because the climb may have moved the node.
    PathHeapDown(s.open, pNode->heapSlot - 1);
}

void PathOpenRemove(TNavSearch& s, TNavSearchNode* pNode)
{
    const size_t i = pNode->heapSlot - 1;
    pNode->heapSlot = 0;
    TNavSearchNode* pLast = s.open.back();
    s.open.pop_back();
    if (pLast == pNode)
        return;
    // The last node fills the gap. It may come from another branch and belong above or below this
    // place, so both directions are tried.
    PathHeapSet(s.open, i, pLast);
    PathHeapUp(s.open, i);
    PathHeapDown(s.open, pLast->heapSlot - 1);
}

// The open set must not be empty; SearchPolys tests this before the call.
TNavSearchNode* PathOpenPop(TNavSearch& s)
{
    TNavSearchNode* pTop = s.open.front();
    PathOpenRemove(s, pTop);
    return pTop;
}

// Nodes go in at the head, so the list runs from the most recently closed backwards, an order that
// SearchPolys relies on for ties.
void PathClosedPush(TNavSearch& s, TNavSearchNode* pNode)
{
    pNode->prev = nullptr;
    pNode->next = s.closedHead;
    if (s.closedHead)
        s.closedHead->prev = pNode;
    s.closedHead = pNode;
    s.closedCount++;
}

void PathClosedRemove(TNavSearch& s, TNavSearchNode* pNode)
{
    if (pNode->prev)
        pNode->prev->next = pNode->next;
    else
        s.closedHead = pNode->next;
    if (pNode->next)
        pNode->next->prev = pNode->prev;
    pNode->prev = pNode->next = nullptr;
    s.closedCount--;
}
}

CNavSearchPool::~CNavSearchPool()
{
    // The blocks are released as raw memory, so node pointers, those in a search result included,
    // are good only as long as the pool.
    for (TNavSearchNode* pBlock : m_vecBlocks)
        QFree(pBlock);
}

// Hands out nodes in order from fixed blocks. A block stays where it is when the pool grows, so
// parent, heap and list pointers into it remain valid. Null means that the limit is reached, with
// 0 standing for no limit, or that memory ran out.
TNavSearchNode* CNavSearchPool::Alloc()
{
    if (m_uLimit && m_uCount >= m_uLimit)
        return nullptr;
    if (m_uCount == m_vecBlocks.size() * BLOCK)
    {
        void* pBlock = QAlloc(sizeof(TNavSearchNode) * BLOCK);
        if (!pBlock)
            return nullptr;
        m_vecBlocks.push_back(static_cast<TNavSearchNode*>(pBlock));
    }
    TNavSearchNode* pNode = &m_vecBlocks[m_uCount / BLOCK][m_uCount % BLOCK];
    *pNode = TNavSearchNode{};
    // Ids start at 1 and Get takes the one off again: the first node of the second block has id
    // BLOCK + 1. An id of 0 is left free for a polygon without a node.
    pNode->id = ++m_uCount;
    return pNode;
}

TNavSearchNode* CNavSearchPool::Get(uint32_t uId) const
{
    assert(uId >= 1 && uId <= m_uCount);
    return &m_vecBlocks[(uId - 1) / BLOCK][(uId - 1) % BLOCK];
}

// Gives a path with room for uCount points, still to be filled in, or null with nothing left
// allocated. The caller releases it with FreeNavPath.
TNavPath* AllocNavPath(uint32_t uCount)
{
    TNavPath* pPath = static_cast<TNavPath*>(QAlloc(sizeof(TNavPath)));
    if (!pPath)
        return nullptr;
    pPath->count = uCount;
    pPath->points = uCount ? static_cast<TNavPathPoint*>(QAlloc(sizeof(TNavPathPoint) * uCount)) : nullptr;
    if (uCount && !pPath->points)
    {
        QFree(pPath);
        return nullptr;
    }
    return pPath;
}

void FreeNavPath(TNavPath* pPath)
{
    if (!pPath)
        return;
    QFree(pPath->points);
    QFree(pPath);
}

float DistanceSq2D(const TNavPoint& a, const TNavPoint& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Tells WalkLine whether the line may go on. With no next polygon, a step over an edge is refused
// because it leaves the mesh, while a call without an edge passes.
bool PathWalkFilter(CNavMesh* pMesh, uint32_t, uint32_t uEdge, uint32_t uNextPoly, const TNavPoint& kPoint, void*)
{
    if (!uNextPoly)
        return uEdge == 0;
    if (!pMesh->NavPolyIsOpen(uNextPoly))
        return false;
    if (!uEdge)
        return true;
    const uint32_t aEnds[2] = {pMesh->GetEdge(uEdge).vertex, pMesh->GetEdge(pMesh->GetEdge(uEdge).next).vertex};
    for (uint32_t v : aEnds)
    {
        const TNavVertex& kVertex = pMesh->GetVertex(v);
        // Within 1.0 of an end of the edge, the polygons around that vertex must be open as well;
        // otherwise the line would clip the corner of a shut one.
        if (PathDist3Sq(kPoint, {kVertex.x, kVertex.y, kVertex.z}) > 1.0f)
            continue;
        for (uint32_t u = kVertex.firstUse; u; u = pMesh->GetUse(u).next)
            if (!pMesh->NavPolyIsOpen(pMesh->GetUse(u).poly))
                return false;
    }
    return true;
}

// Returns whether uPoly was open to begin with. If it was not, uPoly and kPoint move to the best
// point on an edge towards an open neighbour, and the result is still false. With no such
// neighbour both stay as they are. The distance from kPoint is taken in xy, the one from
// kReference in three dimensions.
bool CNavMesh::MoveToOpenPoly(uint32_t& uPoly, TNavPoint& kPoint, const TNavPoint& kReference, float fRadius) const
{
    if (NavPolyIsOpen(uPoly))
        return true;
    bool bHave = false;
    TNavPoint kBest{};
    uint32_t uBestEdge = 0;
    float fBestD2 = 0.0f, fBestRefD2 = 0.0f;
    bool bBestInside = false;
    const uint32_t uFirst = GetPoly(uPoly).firstEdge;
    uint32_t e = uFirst;
    do
    {
        const uint32_t uLink = GetEdge(e).link;
        if (uLink && NavPolyIsOpen(uLink))
        {
            const TNavPoint a = GetNavVertex(e);
            const TNavPoint b = GetEdgeEnd(e);
            const TNavPoint ab{b.x - a.x, b.y - a.y, b.z - a.z};
            const float fLen2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
            // t is the projection multiplied by the edge's length, hence the comparison with
            // fLen2. An edge of no length gives 0 and takes the first branch, so the division is
            // not reached.
            const float t = (kPoint.x - a.x) * ab.x + (kPoint.y - a.y) * ab.y + (kPoint.z - a.z) * ab.z;
            TNavPoint k;
            if (t <= 0.0f)
                k = a;
            else if (t >= fLen2)
                k = b;
            else
            {
                const float s = t / fLen2;
                k = {a.x + ab.x * s, a.y + ab.y * s, a.z + ab.z * s};
            }
            const float d2 = DistanceSq2D(kPoint, k);
            const bool bInside = fRadius == 0.0f || d2 <= fRadius * fRadius;
            const float fRefD2 = PathDist3Sq(kReference, k);
            bool bTake;
            if (!bHave)
                bTake = true;
            else if (bBestInside && !bInside)
                bTake = false;
            else if (bInside && !bBestInside)
                bTake = true;
            else if (fRadius == 0.0f)
            {
                // Squared distances within a tenth of each other count as equal, and kReference
                // decides. Against a best of 4.0, 3.0 wins outright because 3.3 < 4.0, 5.0 loses
                // because it exceeds 4.4, and 3.8 is left to the reference. With a radius set, the
                // reference decides whenever both points are inside or both outside.
                if (d2 > 1.1f * fBestD2)
                    bTake = false;
                else if (1.1f * d2 < fBestD2)
                    bTake = true;
                else
                    bTake = fRefD2 < fBestRefD2;
            }
            else
                bTake = fRefD2 < fBestRefD2;
            if (bTake)
            {
                bHave = true;
                kBest = k;
                uBestEdge = e;
                fBestD2 = d2;
                fBestRefD2 = fRefD2;
                bBestInside = bInside;
            }
        }
        e = GetEdge(e).next;
    } while (e != uFirst);
    if (bHave)
    {
        uPoly = GetEdge(uBestEdge).link;
        kPoint = kBest;
    }
    return false;
}

namespace
{
// A node stands at the middle of the edge it was entered by. The start node has no edge and never
// gets one, since its g of 0 cannot be bettered.
TNavPoint PathNodePoint(const CNavMesh& mesh, const TNavSearch& s, const TNavSearchNode& node)
{
    if (node.edge)
        return mesh.EdgeMidpoint(node.edge);
    if (node.poly == s.startPoly)
        return s.startPoint;
    if (node.poly == s.goalPoly)
        return s.goalPoint;
    return g_kNavInvalidPoint;
}

uint32_t PathHeuristic(const CNavMesh& mesh, const TNavSearch& s, const TNavSearchNode& node)
{
    const TNavPoint p = PathNodePoint(mesh, s, node);
    const Vec3 d{PathFixp(s.goalPoint.x - p.x), PathFixp(s.goalPoint.y - p.y), PathFixp(s.goalPoint.z - p.z)};
    return PathCost(Vec3Length(d));
}

// Lists the steps out of the node's polygon. A shut start can still be left and a shut goal still
// entered. Other shut polygons, pockets and the parent's polygon are passed over.
void PathExpandNode(const CNavMesh& mesh, TNavSearch& s, const TNavSearchNode& node)
{
    s.successors.clear();
    if (node.poly != s.startPoly && !mesh.NavPolyIsOpen(node.poly))
        return;
    const uint32_t uParentPoly = node.parent ? node.parent->poly : 0;
    const TNavPoint kFrom = PathNodePoint(mesh, s, node);
    const uint32_t uFirst = mesh.GetPoly(node.poly).firstEdge;
    uint32_t e = uFirst;
    do
    {
        const uint32_t q = mesh.GetEdge(e).link;
        const bool bSkip = !q || q == uParentPoly ||
                           (q != s.goalPoly && (!mesh.NavPolyIsOpen(q) || (mesh.GetPoly(q).flags & NAVPOLY_POCKET)));
        if (!bSkip)
        {
            // The step is measured from the node's own point to the middle of the crossed edge,
            // which is where the new node will stand.
            const TNavPoint m = mesh.EdgeMidpoint(e);
            const float dx = m.x - kFrom.x;
            const float dy = m.y - kFrom.y;
            const float dz = m.z - kFrom.z;
            const float fSum = dx * dx + dy * dy + dz * dz;
            s.successors.push_back({q, e, PathCost(FixpSqrt(PathFixp(fSum)))});
        }
        e = mesh.GetEdge(e).next;
    } while (e != uFirst);
}

void PathClearNodePoly(CNavMesh& mesh, const TNavSearchNode& node)
{
    TNavPoly& p = mesh.GetPoly(node.poly);
    // The marks are wiped only if the polygon still refers to this node.
    if (p.data == node.id)
    {
        p.flags &= static_cast<uint16_t>(~(NAVPOLY_OPEN_SET | NAVPOLY_CLOSED_SET));
        p.data = 0;
    }
}

// The chain from R back to the start, then every node let go and every
// polygon cleared.
void PathBuildResult(CNavMesh& mesh, TNavSearch& s, TNavSearchNode* pResult, uint32_t uStartTime)
{
    s.pathCost = pResult->g;
    s.result.clear();
    // The chain comes out with its far end first, and FindPath turns it round.
    for (TNavSearchNode* p = pResult; p; p = p->parent)
        s.result.push_back(p);
    // Marks left behind would make the next search take these polygons for visited and look up
    // their ids in its own pool.
    for (uint32_t i = 1; i <= s.pool.Count(); i++)
        PathClearNodePoly(mesh, *s.pool.Get(i));
    s.open.clear();
    s.closedHead = nullptr;
    s.closedCount = 0;
    s.elapsed = OSTickCount() - uStartTime;
}
}

// A* with at most one node for a polygon: the open or closed flag says that there is one, and the
// polygon's data holds its id. True means that the goal polygon was taken from the open set.
// Otherwise the result leads to the closed node with the smallest h, or is empty if even the start
// node could not be allocated.
bool CNavMesh::SearchPolys(TNavSearch& s)
{
    s.steps = 0;
    s.result.clear();
    const uint32_t uStartTime = OSTickCount();
    TNavSearchNode* pStart = s.pool.Alloc();
    if (!pStart)
    {
        LogPrintf("ERR", "NavMesh: no memory for a path search node\n");
        s.outOfNodes = true;
        s.elapsed = OSTickCount() - uStartTime;
        return false;
    }
    pStart->poly = s.startPoly;
    pStart->h = pStart->f = PathHeuristic(*this, s, *pStart);
    PathOpenPush(s, pStart);
    {
        TNavPoly& p = GetPoly(s.startPoly);
        p.flags = static_cast<uint16_t>((p.flags | NAVPOLY_OPEN_SET) & ~NAVPOLY_CLOSED_SET);
        p.data = pStart->id;
    }
    for (;;)
    {
        if (s.open.empty() || s.outOfNodes)
        {
            // Unreachable: towards the closed node nearest the goal, the most
            // recently closed winning ties.
            TNavSearchNode* pBest = nullptr;
            for (TNavSearchNode* p = s.closedHead; p; p = p->next)
                if (!pBest || p->h < pBest->h)
                    pBest = p;
            PathBuildResult(*this, s, pBest ? pBest : pStart, uStartTime);
            return false;
        }
        TNavSearchNode* pNode = PathOpenPop(s);
        s.steps++;
        if (m_pSearchTrace)
            m_pSearchTrace->push_back(pNode->poly);
        // The goal counts when it is popped, not when it is first seen, since a cheaper way in may
        // turn up while it is still open.
        if (pNode->poly == s.goalPoly)
        {
            PathBuildResult(*this, s, pNode, uStartTime);
            return true;
        }
        PathClosedPush(s, pNode);
        {
            TNavPoly& p = GetPoly(pNode->poly);
            p.flags = static_cast<uint16_t>((p.flags | NAVPOLY_CLOSED_SET) & ~NAVPOLY_OPEN_SET);
            p.data = pNode->id;
        }
        PathExpandNode(*this, s, *pNode);
        for (const TNavSuccessor& kSucc : s.successors)
        {
            const uint32_t g = pNode->g + kSucc.cost;
            TNavPoly& q = GetPoly(kSucc.poly);
            if (q.flags & (NAVPOLY_OPEN_SET | NAVPOLY_CLOSED_SET))
            {
                TNavSearchNode* pOld = s.pool.Get(q.data);
                // An equal or dearer way changes nothing. With h at 1000, a new g of 4200 in place
                // of 5000 lowers f from 6000 to 5200.
                if (pOld->g <= g)
                    continue;
                pOld->g = g;
                pOld->f = g + pOld->h;
                pOld->parent = pNode;
                pOld->edge = kSucc.edge;
                if (q.flags & NAVPOLY_OPEN_SET)
                    PathOpenReinsert(s, pOld);
                else
                {
                    // A closed node reached more cheaply is opened again, so that its neighbours
                    // can profit from the lower cost.
                    PathClosedRemove(s, pOld);
                    PathOpenPush(s, pOld);
                    q.flags = static_cast<uint16_t>((q.flags | NAVPOLY_OPEN_SET) & ~NAVPOLY_CLOSED_SET);
                }
                continue;
            }
            TNavSearchNode* pNew = s.pool.Alloc();
            if (!pNew)
            {
                LogPrintf("ERR", "NavMesh: no memory for a path search node\n");
                // The break leaves the successor loop alone; the flag then ends the search at the
                // top of the next round with a partial path.
                s.outOfNodes = true;
                break;
            }
            pNew->poly = kSucc.poly;
            pNew->edge = kSucc.edge;
            pNew->g = g;
            pNew->parent = pNode;
            pNew->h = PathHeuristic(*this, s, *pNew);
            pNew->f = g + pNew->h;
            PathOpenPush(s, pNew);
            q.flags |= NAVPOLY_OPEN_SET;
            q.data = pNew->id;
        }
    }
}

// True means that the destination's own polygon is open and can be reached. False may still come
// with a path, to a substitute point or as far as the search got. The caller owns *ppOutPath and
// frees it with FreeNavPath; it is null when there is no path or no memory for one, so test it
// apart from the return value. A uStartPoly of 0 has the start looked up.
bool CNavMesh::FindPath(const TNavPoint& kDestination, const TNavPoint& kStart, float fRadius, TNavPath** ppOutPath,
                        uint32_t uStartPoly)
{
    // A flood fill keeps its marks in the same flag bit.
    assert(m_uActiveWaves == 0);
    if (ppOutPath)
        *ppOutPath = nullptr;
    if (!uStartPoly)
        uStartPoly = FindPoly(kStart, 0, g_kNavInvalidPoint);
    uint32_t uDestPoly = FindPoly(kDestination, 0, g_kNavInvalidPoint);
    if (!uStartPoly || !uDestPoly || !IsPolyLive(uStartPoly))
    {
        m_uLastSearchSteps = 0;
        m_uLastSearchTime = 0;
        return false;
    }
    TNavPoint kStart2 = kStart;
    // The start goes first because the moved start is the reference for choosing a substitute
    // destination. fRadius applies to the destination alone.
    MoveToOpenPoly(uStartPoly, kStart2, kStart, 0.0f);
    TNavPoint kDest2 = kDestination;
    const bool bDestOpen = MoveToOpenPoly(uDestPoly, kDest2, kStart2, fRadius);

    if (WalkLine(kStart2, kDest2, &PathWalkFilter, nullptr, uStartPoly))
    {
        if (ppOutPath)
        {
            TNavPath* pPath = AllocNavPath(2);
            if (pPath)
            {
                pPath->points[0] = {kStart2.x, kStart2.y, kStart2.z, uStartPoly, 0};
                pPath->points[1] = {kDest2.x, kDest2.y, kDest2.z, uDestPoly, 0};
            }
            *ppOutPath = pPath;
        }
        return bDestOpen;
    }

    TNavSearch s(m_uSearchNodeLimit);
    s.startPoly = uStartPoly;
    s.goalPoly = uDestPoly;
    s.startPoint = kStart2;
    s.goalPoint = kDest2;
    // A destination without an open neighbour stays in its shut polygon. The search may enter that
    // polygon as the goal, but this does not count as reached.
    const bool bReached = SearchPolys(s) && NavPolyIsOpen(uDestPoly);
    m_uLastSearchSteps = s.steps;
    m_uLastSearchTime = s.elapsed;
    if (ppOutPath && !s.result.empty())
    {
        // A complete path gets the destination as one more point. A chain of three nodes then
        // gives four points: the start, two edge middles and the destination. A partial path ends
        // at the middle of the last edge crossed.
        const uint32_t uCount = static_cast<uint32_t>(s.result.size()) + (bReached ? 1u : 0u);
        TNavPath* pPath = AllocNavPath(uCount);
        if (pPath)
        {
            uint32_t i = 0;
            for (size_t k = s.result.size(); k-- > 0;)
            {
                const TNavSearchNode& node = *s.result[k];
                const TNavPoint p = PathNodePoint(*this, s, node);
                pPath->points[i++] = {p.x, p.y, p.z, node.poly, node.edge};
            }
            if (bReached)
                pPath->points[i] = {kDest2.x, kDest2.y, kDest2.z, uDestPoly, 0};
            SmoothPath(*pPath);
        }
        *ppOutPath = pPath;
    }
    return bReached && bDestOpen;
}

namespace
{
// The line through P along D meets the portal A'B' (xy); the point stays
// when they run parallel.
TNavPoint PathClampToPortal(const TNavPoint& p, const TNavPoint& d, const TNavPoint& a, const TNavPoint& b,
                        const TNavPoint& kKeep)
{
    const float ex = b.x - a.x;
    const float ey = b.y - a.y;
    const float fCross = ex * d.y - ey * d.x;
    if ((fCross < 0.0f ? -fCross : fCross) < 0.01f)
        return kKeep;
    // s is the place of the crossing along the portal, 0 at a and 1 at b. For a (0,0), b (4,0), p
    // (1,-1) and d (0,2) it is 2 / 8 = 0.25, the point (1,0). A crossing beyond the portal is
    // moved to the nearer end.
    const float s = ((p.x - a.x) * d.y - (p.y - a.y) * d.x) / fCross;
    if (s < -0.0001f)
        return a;
    if (s > 1.0001f)
        return b;
    return {a.x + ex * s, a.y + ey * s, a.z + (b.z - a.z) * s};
}

// The xy direction as a unit vector, zero when it is too short.
void PathUnit2(float dx, float dy, float& ux, float& uy)
{
    Vec3 v{PathFixp(dx), PathFixp(dy), PathFixp(0.0f)};
    Vec3Normalize(v);
    ux = PathFloat(v.x);
    uy = PathFloat(v.y);
}

// Shifts the point only if the new place lies in uPoly; otherwise the point is untouched and the
// result is false. The negated length test also stops a direction of no length before the
// division.
bool PathNudgeIntoPoly(const CNavMesh& mesh, TNavPathPoint& point, const TNavPoint& kDir, float fDistance, uint32_t uPoly)
{
    const float fLen = PathLength3({0.0f, 0.0f, 0.0f}, kDir);
    if (!(fLen > 0.0f))
        return false;
    const TNavPoint p{point.x + kDir.x / fLen * fDistance, point.y + kDir.y / fLen * fDistance,
                      point.z + kDir.z / fLen * fDistance};
    if (!mesh.PointInPoly(uPoly, p))
        return false;
    point.x = p.x;
    point.y = p.y;
    point.z = p.z;
    return true;
}
}

// Works in place in three stages and may lower path.count, while the array itself stays the same.
// The first and last points keep their positions.
void CNavMesh::SmoothPath(TNavPath& path)
{
    TNavPathPoint* pts = path.points;
    // Portals: each crossing slides along its edge, kept 1.0 from its ends,
    // towards the line between its neighbours.
    for (int iPass = 0; iPass < 10 && path.count >= 3; iPass++)
    {
        bool bMoved = false;
        for (uint32_t i = 1; i + 1 < path.count; i++)
        {
            if (!pts[i].edge || !pts[i].poly)
                continue;
            const TNavPoint a = GetNavVertex(pts[i].edge);
            const TNavPoint b = GetEdgeEnd(pts[i].edge);
            const float L = PathLength3(a, b);
            // An edge of 2.0 or less has no room between the two margins, so its point stays. One
            // of 5.0 leaves the stretch from 1.0 to 4.0.
            if (L <= 2.0f)
                continue;
            const TNavPoint u{(b.x - a.x) / L, (b.y - a.y) / L, (b.z - a.z) / L};
            const TNavPoint a2{a.x + u.x * 1.0f, a.y + u.y * 1.0f, a.z + u.z * 1.0f};
            const float L1 = L - 1.0f;
            const TNavPoint b2{a.x + u.x * L1, a.y + u.y * L1, a.z + u.z * L1};
            // The point before may already have moved in this pass, so a shift travels down the
            // path at once, while one further on takes effect in the next pass. The passes end
            // when no point moves more than 0.1, or after ten.
            const TNavPoint p0 = PathPointOf(pts[i - 1]);
            const TNavPoint p2 = PathPointOf(pts[i + 1]);
            const TNavPoint kOld = PathPointOf(pts[i]);
            const TNavPoint kNew = PathClampToPortal(p0, {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z}, a2, b2, kOld);
            if (PathDist3Sq(kOld, kNew) > 0.01f)
                bMoved = true;
            pts[i].x = kNew.x;
            pts[i].y = kNew.y;
            pts[i].z = kNew.z;
        }
        if (!bMoved)
            break;
    }

    // Crossings that run nearly along their edge are pushed into the
    // polygons on either side.
    if (path.count >= 3)
        for (uint32_t i = 1; i + 1 < path.count; i++)
        {
            if (!pts[i].edge || !pts[i].poly)
                continue;
            const TNavPoint a = GetNavVertex(pts[i].edge);
            const TNavPoint b = GetEdgeEnd(pts[i].edge);
            float ex, ey, sx, sy;
            PathUnit2(b.x - a.x, b.y - a.y, ex, ey);
            PathUnit2(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y, sx, sy);
            const float fCross = sx * ey - sy * ex;
            // Between unit vectors this product is the sine of the angle, so a step that meets the
            // edge at more than about 11.5 degrees is left alone.
            if ((fCross < 0.0f ? -fCross : fCross) > 0.2f)
                continue;
            PathNudgeIntoPoly(*this, pts[i],
                          {pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y, pts[i].z - pts[i - 1].z}, 1.0f,
                          pts[i].poly);
            if (i + 2 < path.count &&
                PathNudgeIntoPoly(*this, pts[i + 1],
                              {pts[i + 1].x - pts[i + 2].x, pts[i + 1].y - pts[i + 2].y, pts[i + 1].z - pts[i + 2].z},
                              1.0f, pts[i + 1].poly))
                pts[i + 1].poly = pts[i].poly;
        }

    // Shortcuts: from each point, the farthest later point a filtered
    // straight line reaches.
    for (uint32_t j = 0; j + 2 < path.count; j++)
    {
        if (!pts[j].poly)
            continue;
        // Going from the far end means that the first line to succeed drops the most points. k
        // stops at j + 2 because direct neighbours have nothing between them.
        for (uint32_t k = path.count - 1; k >= j + 2; k--)
        {
            if (!WalkLine(PathPointOf(pts[j]), PathPointOf(pts[k]), &PathWalkFilter, nullptr, pts[j].poly))
                continue;
            // With j = 0, k = 3 and five points the gap is 2: points 3 and 4 move to places 1 and
            // 2, and the count falls to 3.
            const uint32_t uGap = k - j - 1;
            for (uint32_t m = k; m < path.count; m++)
                pts[m - uGap] = pts[m];
            path.count -= uGap;
            break;
        }
    }
}

// Searches from the last segment to the first. With a radius, the first segment found within it
// ends the search, so where the path comes by twice the later passage wins even if the earlier one
// is nearer. A radius of 0 turns this off. With fewer than two points the result is FLT_MAX and
// the outputs are not written.
float PathNearestPoint(const TNavPath& path, const TNavPoint& kPosition, float fAcceptRadius, TNavPoint* pOutPoint,
                       float* pfOutRemaining, uint32_t* puOutSegment)
{
    float fBest = FLT_MAX;
    float fAfter = 0.0f;   // the path length behind the current segment
    for (uint32_t n = path.count; n-- > 1;)
    {
        const TNavPoint p0 = PathPointOf(path.points[n - 1]);
        const TNavPoint p1 = PathPointOf(path.points[n]);
        const float L = PathLength3(p0, p1);
        TNavPoint k = p0;
        float t = 0.0f;
        // A segment of no length has only its start.
        if (L > 0.0f)
        {
            // Divided by L, t is the distance along the segment in plain units; within 0.01 of an
            // end it snaps to that end.
            t = ((kPosition.x - p0.x) * (p1.x - p0.x) + (kPosition.y - p0.y) * (p1.y - p0.y) +
                 (kPosition.z - p0.z) * (p1.z - p0.z)) /
                L;
            if (t <= 0.01f)
                t = 0.0f;
            else if (t < L - 0.01f)
                k = {p0.x + (p1.x - p0.x) / L * t, p0.y + (p1.y - p0.y) / L * t, p0.z + (p1.z - p0.z) / L * t};
            else
            {
                t = L;
                k = p1;
            }
        }
        const float D = PathFloat(FixpSqrt(PathFixp(DistanceSq2D(kPosition, k))));
        // The remaining length is negative, the form in which PathPointAtDistance counts back from
        // the end. At 4.0 along a segment of 10.0 with 6.0 behind it, the value is -(6.0 + 6.0) =
        // -12.0.
        const float fRemaining = -((L - t) + fAfter);
        fAfter += L;
        const bool bAccept = fAcceptRadius != 0.0f && D <= fAcceptRadius;
        if (bAccept || D < fBest)
        {
            fBest = D;
            if (pOutPoint)
                *pOutPoint = k;
            if (pfOutRemaining)
                *pfOutRemaining = fRemaining;
            if (puOutSegment)
                *puOutSegment = n - 1;
        }
        if (bAccept)
            return D;
    }
    return fBest;
}

TNavPoint PathPointAtDistance(const TNavPath& path, float fDistance)
{
    if (!path.count)
        return g_kNavInvalidPoint;
    const TNavPoint kLast = PathPointOf(path.points[path.count - 1]);
    // Positive distances count from the first point and negative ones from the last. Zero,
    // negative zero included, gives the first point.
    if (fDistance == 0.0f)
        return PathPointOf(path.points[0]);
    const bool bBackwards = fDistance < 0.0f;
    float fLeft = bBackwards ? -fDistance : fDistance;
    for (uint32_t i = 0; i + 1 < path.count; i++)
    {
        // Going backwards over four points, the first segment runs from point 3 to point 2.
        const uint32_t a = bBackwards ? path.count - 1 - i : i;
        const uint32_t b = bBackwards ? a - 1 : a + 1;
        const TNavPoint p0 = PathPointOf(path.points[a]);
        const TNavPoint p1 = PathPointOf(path.points[b]);
        const float L = PathLength3(p0, p1);
        // Two points in the same place give L = 0; they are passed over so that s is not zero
        // divided by zero.
        if (fLeft <= L && L > 0.0f)
        {
            const float s = fLeft / L;
            return {p0.x + (p1.x - p0.x) * s, p0.y + (p1.y - p0.y) * s, p0.z + (p1.z - p0.z) * s};
        }
        fLeft -= L;
    }
    return kLast;
}
