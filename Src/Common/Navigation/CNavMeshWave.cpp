/*
 * Floods a navigation mesh outwards from one polygon, keeping the border of the flooded area as a
 * circular list of edges. WaveStart puts the first polygon's edges on the list; a WaveStep that
 * returns 0 has swapped one of them for the other edges of the polygon behind it. Edges that meet
 * from both sides cancel out. The closed-set flag is kept in the mesh's own polygons, so WaveClear
 * or the destructor must run while the mesh still exists.
 */
#include "Src/Common/Navigation/CNavMeshWave.h"

namespace
{
// Set on an entry that cannot be crossed, so later steps pass over it. The entry stays in the
// ring, where a new neighbour can still cancel it.
constexpr uint16_t NAV_FRONT_DONE = 0x1;

// An edge stores only its start vertex; its end is the start of the next edge in the polygon's
// loop.
uint32_t WaveEdgeEnd(const CNavMesh& mesh, uint32_t uEdge)
{
    return mesh.GetEdge(mesh.GetEdge(uEdge).next).vertex;
}

void WaveRemoveEntry(TNavWave& wave, TNavFrontEntry* pEntry)
{
    if (pEntry->next == pEntry)
        wave.front = nullptr;
    else
    {
        pEntry->prev->next = pEntry->next;
        pEntry->next->prev = pEntry->prev;
        if (wave.front == pEntry)
            wave.front = pEntry->next;
    }
    wave.frontSize--;
    delete pEntry;
}

// Inserts after pAfter (or as the only entry); with bCancel, entries that lie
// on one edge from its two sides remove each other, zipping the front up.
// Returns where the next entry of the same ring goes.
TNavFrontEntry* AddFrontEntry(TNavWave& wave, uint32_t uFromPoly, uint32_t uEdge, TNavFrontEntry* pAfter,
                              uint16_t usLevel, bool bCancel)
{
    TNavFrontEntry* pNew = new TNavFrontEntry;
    pNew->fromPoly = uFromPoly;
    pNew->edge = uEdge;
    pNew->level = usLevel;
    if (++wave.frontSize > wave.maxFrontSize)
        wave.maxFrontSize = wave.frontSize;
    if (!pAfter || !wave.front)
    {
        pNew->prev = pNew->next = pNew;
        wave.front = pNew;
    }
    else
    {
        pNew->prev = pAfter;
        pNew->next = pAfter->next;
        pAfter->next->prev = pNew;
        pAfter->next = pNew;
    }
    if (!bCancel)
        return pNew;
    const CNavMesh& mesh = *wave.mesh;
    TNavFrontEntry* pCur = pNew;
    TNavFrontEntry* pResult = pNew;
    // Neighbours in the ring normally join end to start, so when the previous entry starts where
    // this one ends, both span the same two vertices: 5 to 7, then 7 to 5. Each removal brings two
    // other entries together, hence the loop.
    while (wave.front && pCur->next != pCur)
    {
        TNavFrontEntry* pPrev = pCur->prev;
        TNavFrontEntry* pNext = pCur->next;
        const uint32_t uCurEnd = WaveEdgeEnd(mesh, pCur->edge);
        const uint32_t uCurStart = mesh.GetEdge(pCur->edge).vertex;
        if (mesh.GetEdge(pPrev->edge).vertex == uCurEnd)
        {
            // Tested before the removals: in a ring of two, pNext is pPrev and would be freed
            // memory afterwards.
            const bool bPair = pNext == pPrev;
            WaveRemoveEntry(wave, pPrev);
            WaveRemoveEntry(wave, pCur);
            if (bPair || !wave.front)
                return nullptr;
            pCur = pNext;
        }
        else if (uCurStart == WaveEdgeEnd(mesh, pNext->edge))
        {
            TNavFrontEntry* pAfterNext = pNext->next;
            const bool bPair = pAfterNext == pCur;
            WaveRemoveEntry(wave, pNext);
            WaveRemoveEntry(wave, pCur);
            if (bPair || !wave.front)
                return nullptr;
            pCur = pAfterNext;
        }
        else
            break;
        pResult = pCur->prev;
    }
    return wave.front ? pResult : nullptr;
}

void WaveEnter(TNavWave& wave, uint32_t uPoly)
{
    wave.mesh->GetPoly(uPoly).flags |= NAVPOLY_CLOSED_SET;
    wave.visited.push_back(uPoly);
}
}

TNavWave::~TNavWave()
{
    WaveClear(*this);
}

float NavPolyArea(const CNavMesh& mesh, uint32_t uPoly)
{
    float fArea = 0.0f;
    const uint32_t uFirst = mesh.GetPoly(uPoly).firstEdge;
    uint32_t e = uFirst;
    do
    {
        const TNavPoint a = mesh.GetNavVertex(e);
        const TNavPoint b = mesh.GetEdgeEnd(e);
        // Trapezoid sum, signed by winding: the square (0,0), (1,0), (1,1), (0,1) gets its whole
        // area of 1 from the third edge, (1 + 1) * (1 - 0) / 2. The opposite winding gives -1.
        fArea += (a.y + b.y) * (a.x - b.x) / 2.0f;
        e = mesh.GetEdge(e).next;
    } while (e != uFirst);
    return fArea;
}

// WaveStep calls this through wave.callback. WaveStart enters the start polygon directly, so that
// one is neither labelled nor counted here. Without user data the flood still spreads but records
// nothing.
int NavRegionWaveCallback(TNavWave& wave, TNavFrontEntry& entry)
{
    CNavMesh& mesh = *wave.mesh;
    const uint32_t q = mesh.GetEdge(entry.edge).link;
    if (!q || !mesh.IsPolyLive(q) || !mesh.NavPolyIsOpen(q))
        return 1;
    TNavRegionTally* pTally = static_cast<TNavRegionTally*>(wave.userData);
    if (pTally)
    {
        mesh.GetPoly(q).data = pTally->region;
        pTally->count++;
        pTally->area += NavPolyArea(mesh, q);
    }
    return 0;
}

TNavFrontEntry* WaveStart(const TNavPoint& kPoint, TNavWave& wave, CNavMesh& mesh, uint32_t uPolyHint,
                          TNavWaveCallback pfnCallback, void* pUserData)
{
    WaveClear(wave);
    wave.mesh = &mesh;
    wave.point = kPoint;
    wave.callback = pfnCallback ? pfnCallback : &NavRegionWaveCallback;
    wave.userData = pUserData;
    wave.poly = uPolyHint;
    wave.frontSize = wave.maxFrontSize = wave.steps = 0;
    wave.maxLevel = 0;
    if (!mesh.PointInPoly(uPolyHint, kPoint))
        wave.poly = mesh.FindPoly(kPoint, 0, g_kNavInvalidPoint);
    if (!wave.poly)
        return nullptr;
    // Counted only once a start polygon is known; WaveClear takes a non-empty visited list as the
    // sign that this was done.
    mesh.m_uActiveWaves++;
    WaveEnter(wave, wave.poly);
    TNavFrontEntry* pLast = nullptr;
    const uint32_t uFirst = mesh.GetPoly(wave.poly).firstEdge;
    uint32_t e = uFirst;
    do
    {
        pLast = AddFrontEntry(wave, wave.poly, e, pLast, 0, false);
        e = mesh.GetEdge(e).next;
    } while (e != uFirst);
    return pLast;
}

int WaveStep(TNavWave& wave)
{
    wave.steps++;
    if (!wave.front)
        return 3;
    CNavMesh& mesh = *wave.mesh;
    TNavFrontEntry* pStart = wave.front;
    TNavFrontEntry* pEntry = pStart;
    do
    {
        TNavFrontEntry* pNext = pEntry->next;
        if (pEntry->flags & NAV_FRONT_DONE)
        {
            pEntry = pNext;
            continue;
        }
        const uint32_t q = mesh.GetEdge(pEntry->edge).link;
        // Besides a missing or already flooded polygon this rejects a one-way link: q must have an
        // edge back to fromPoly, which the fallback search for uBack relies on.
        if (!q || !mesh.IsPolyLive(q) || !mesh.FindEdgeLinkingTo(q, pEntry->fromPoly) ||
            (mesh.GetPoly(q).flags & NAVPOLY_CLOSED_SET))
        {
            pEntry->flags |= NAV_FRONT_DONE;
            pEntry = pNext;
            continue;
        }
        const int r = wave.callback(wave, *pEntry);
        // A stop leaves the entry in place and unmarked, so the next WaveStep offers it to the
        // callback again.
        if (r >= 2)
            return r;
        if (r == 1)
        {
            pEntry->flags |= NAV_FRONT_DONE;
            pEntry = pNext;
            continue;
        }

        const uint16_t usLevel = static_cast<uint16_t>(pEntry->level + 1);
        if (usLevel > wave.maxLevel)
            wave.maxLevel = usLevel;
        const uint32_t uFrom = pEntry->fromPoly;
        const uint32_t a = mesh.GetEdge(pEntry->edge).vertex;
        const uint32_t b = WaveEdgeEnd(mesh, pEntry->edge);
        // The walk goes on after the new entries, which take this one's place.
        TNavFrontEntry* pResume = pNext == pEntry ? nullptr : pNext;
        WaveRemoveEntry(wave, pEntry);
        // With front moved to the follower, front->prev borders the gap just left. The new edges
        // go there, and the next step begins with the older entries.
        if (pResume)
            wave.front = pResume;
        WaveEnter(wave, q);
        // The shared edge runs from a to b in the old polygon and from b to a in q. It is left out
        // below, so a four-sided q adds three entries.
        uint32_t uBack = mesh.FindEdgeFromTo(q, b, a);
        if (!uBack)
            uBack = mesh.FindEdgeLinkingTo(q, uFrom);
        TNavFrontEntry* pAfter = wave.front ? wave.front->prev : nullptr;
        for (uint32_t e = mesh.GetEdge(uBack).next; e != uBack; e = mesh.GetEdge(e).next)
            pAfter = AddFrontEntry(wave, q, e, pAfter, usLevel, true);
        return 0;
    } while (pEntry != pStart && wave.front);
    return 3;
}

void WaveClear(TNavWave& wave)
{
    if (wave.front)
    {
        TNavFrontEntry* p = wave.front->next;
        while (p != wave.front)
        {
            TNavFrontEntry* pNext = p->next;
            delete p;
            p = pNext;
        }
        delete wave.front;
        wave.front = nullptr;
    }
    wave.frontSize = 0;
    if (wave.mesh)
    {
        for (uint32_t n : wave.visited)
            if (n <= wave.mesh->m_uPolyHigh)
                wave.mesh->GetPoly(n).flags &= static_cast<uint16_t>(~NAVPOLY_CLOSED_SET);
        if (!wave.visited.empty() && wave.mesh->m_uActiveWaves)
            wave.mesh->m_uActiveWaves--;
    }
    wave.visited.clear();
    wave.mesh = nullptr;
}
