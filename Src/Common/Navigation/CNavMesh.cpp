/*
 * Stores a navigation mesh as vertices, vertex uses, edges and polygons in four arrays that refer
 * to each other by numbers starting at 1, with 0 for none. A polygon is a closed ring of edges,
 * and an edge's link names the polygon across it. A vertex lists the polygons that use it, which
 * is how a new polygon finds its neighbours. Freed elements are chained through one of their own
 * fields and reused before an array grows. Polygons waiting to be simplified or merged carry
 * flags, and a shared count must stay in step with them.
 */
#include "Src/Common/Navigation/CNavMesh.h"

#include <bit>
#include <cassert>
#include <cfloat>

#include "library/foundation/CQLog.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

// No real position reaches these values; the same z also marks a freed vertex.
const TNavPoint g_kNavInvalidPoint = {FLT_MAX, FLT_MAX, FLT_MAX};

namespace
{
// The arrays grow by this many elements when the high mark reaches their size.
constexpr size_t NAV_ARRAY_STEP = 1024;

void NavDefaultReport(const char* pszText)
{
    DebugPrintf("%s", pszText);
}

// Holds a callable function at all times, because the setter swaps null for the default;
// NavMeshReport relies on that and does not test it.
TNavReportHook g_pfnNavReport = &NavDefaultReport;

// Must run before the high mark is raised. With 1024 elements in use out of 1024 it grows to 2048,
// and number 1025 lands at index 1024. Growing may move the array, so references into it must not
// be held across an allocation.
template <typename T>
void NavGrowFor(std::vector<T>& vec, uint32_t uHigh)
{
    if (uHigh >= vec.size())
        vec.resize(vec.size() + NAV_ARRAY_STEP, T{});
}

// Reinterprets the bits of the float; no numeric conversion takes place.
TFixp NavFixp(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

float NavFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// Truncation toward zero of a value in [0, 255] as the class byte.
uint8_t NavClassByte(TFixp x)
{
    int i = FixpToIntTrunc(x);
    // The clamp has to come before the cast, which would otherwise wrap 256 to 0.
    if (i < 0)
        i = 0;
    if (i > 255)
        i = 255;
    return static_cast<uint8_t>(i);
}
}

// Returns the former hook so that the caller can put it back.
TNavReportHook NavMeshSetReportHook(TNavReportHook pfnHook)
{
    TNavReportHook pfnOld = g_pfnNavReport;
    g_pfnNavReport = pfnHook ? pfnHook : &NavDefaultReport;
    return pfnOld;
}

void NavMeshReport(const char* pszText)
{
    g_pfnNavReport(pszText);
}

CNavMesh::~CNavMesh() = default;

// Number n lives at index n - 1. The assert checks the array size, not the high mark, so a freed
// or unused number passes it.
TNavVertex& CNavMesh::GetVertex(uint32_t n)
{
    assert(n >= 1 && n <= m_vecVertices.size());
    return m_vecVertices[n - 1];
}

const TNavVertex& CNavMesh::GetVertex(uint32_t n) const
{
    assert(n >= 1 && n <= m_vecVertices.size());
    return m_vecVertices[n - 1];
}

TNavVertexUse& CNavMesh::GetUse(uint32_t n)
{
    assert(n >= 1 && n <= m_vecUses.size());
    return m_vecUses[n - 1];
}

const TNavVertexUse& CNavMesh::GetUse(uint32_t n) const
{
    assert(n >= 1 && n <= m_vecUses.size());
    return m_vecUses[n - 1];
}

TNavEdge& CNavMesh::GetEdge(uint32_t n)
{
    assert(n >= 1 && n <= m_vecEdges.size());
    return m_vecEdges[n - 1];
}

const TNavEdge& CNavMesh::GetEdge(uint32_t n) const
{
    assert(n >= 1 && n <= m_vecEdges.size());
    return m_vecEdges[n - 1];
}

TNavPoly& CNavMesh::GetPoly(uint32_t n)
{
    assert(n >= 1 && n <= m_vecPolys.size());
    return m_vecPolys[n - 1];
}

const TNavPoly& CNavMesh::GetPoly(uint32_t n) const
{
    assert(n >= 1 && n <= m_vecPolys.size());
    return m_vecPolys[n - 1];
}

TNavPoint CNavMesh::GetNavVertex(uint32_t uEdge) const
{
    const TNavVertex& v = GetVertex(GetEdge(uEdge).vertex);
    return {v.x, v.y, v.z};
}

// An edge stores only its start vertex; its end is the start of the next edge in the ring.
TNavPoint CNavMesh::GetEdgeEnd(uint32_t uEdge) const
{
    return GetNavVertex(GetEdge(uEdge).next);
}

TNavPoint CNavMesh::EdgeMidpoint(uint32_t uEdge) const
{
    const TNavPoint a = GetNavVertex(uEdge);
    const TNavPoint b = GetEdgeEnd(uEdge);
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.z + b.z) / 2.0f};
}

// The differences go through TFixp so that the length comes from the logic's own arithmetic.
float CNavMesh::EdgeLength(uint32_t uEdge) const
{
    const TNavPoint a = GetNavVertex(uEdge);
    const TNavPoint b = GetEdgeEnd(uEdge);
    const Vec3 d{NavFixp(b.x - a.x), NavFixp(b.y - a.y), NavFixp(b.z - a.z)};
    return NavFloat(Vec3Length(d));
}

// The range is tested first, so 0 and numbers past the high mark do not reach GetPoly.
bool CNavMesh::IsPolyLive(uint32_t n) const
{
    return n >= 1 && n <= m_uPolyHigh && !(GetPoly(n).flags & NAVPOLY_REMOVED);
}

bool CNavMesh::IsVertexFree(const TNavVertex& kVertex)
{
    return kVertex.z == FLT_MAX || kVertex.z == -FLT_MAX;
}

// Returns a number whose contents are stale or zero; AddVertex fills it. In a freed vertex the
// bits of x hold the next free number.
uint32_t CNavMesh::AllocVertex()
{
    uint32_t n = m_uVertexFree;
    if (n)
        m_uVertexFree = std::bit_cast<uint32_t>(GetVertex(n).x);
    else
    {
        NavGrowFor(m_vecVertices, m_uVertexHigh);
        n = ++m_uVertexHigh;
    }
    m_uVertexLive++;
    return n;
}

uint32_t CNavMesh::AddVertex(const TNavPoint& kPoint)
{
    const uint32_t n = AllocVertex();
    GetVertex(n) = {kPoint.x, kPoint.y, kPoint.z, 0};
    return n;
}

// The z value is what IsVertexFree looks for, so it must be written along with the chain link in
// x.
void CNavMesh::FreeVertex(uint32_t n)
{
    TNavVertex& v = GetVertex(n);
    v.x = std::bit_cast<float>(m_uVertexFree);
    v.y = 0.0f;
    v.z = FLT_MAX;
    v.firstUse = 0;
    m_uVertexFree = n;
    m_uVertexLive--;
}

uint32_t CNavMesh::AllocVertexUse(uint32_t uPoly, uint32_t uNext)
{
    uint32_t n = m_uUseFree;
    if (n)
        m_uUseFree = GetUse(n).next;
    else
    {
        NavGrowFor(m_vecUses, m_uUseHigh);
        n = ++m_uUseHigh;
    }
    GetUse(n) = {uPoly, uNext};
    m_uUseLive++;
    return n;
}

// next now belongs to the free chain, so a caller walking a list must read it before this call.
void CNavMesh::FreeVertexUse(uint32_t n)
{
    GetUse(n) = {0, m_uUseFree};
    m_uUseFree = n;
    m_uUseLive--;
}

// Removes the first use by the polygon and returns the list's head, which the caller must store.
// In 5, 7, 9, removing use 5 returns 7, while removing use 7 returns 5 and joins 5 to 9.
uint32_t CNavMesh::RemoveVertexUse(uint32_t uHead, uint32_t uPoly)
{
    uint32_t uPrev = 0;
    for (uint32_t u = uHead; u; uPrev = u, u = GetUse(u).next)
    {
        if (GetUse(u).poly != uPoly)
            continue;
        const uint32_t uNext = GetUse(u).next;
        FreeVertexUse(u);
        if (!uPrev)
            return uNext;
        GetUse(uPrev).next = uNext;
        return uHead;
    }
    return uHead;
}

// The new use goes in at the head, so the cost does not depend on how many polygons share the
// vertex.
void CNavMesh::AddVertexUse(uint32_t uVertex, uint32_t uPoly)
{
    const uint32_t u = AllocVertexUse(uPoly, GetVertex(uVertex).firstUse);
    GetVertex(uVertex).firstUse = u;
}

uint32_t CNavMesh::AllocEdge(uint32_t uVertex, uint32_t uNext, uint32_t uLink)
{
    uint32_t n = m_uEdgeFree;
    if (n)
        m_uEdgeFree = GetEdge(n).next;
    else
    {
        NavGrowFor(m_vecEdges, m_uEdgeHigh);
        n = ++m_uEdgeHigh;
    }
    GetEdge(n) = {uVertex, uNext, uLink};
    m_uEdgeLive++;
    return n;
}

void CNavMesh::FreeEdge(uint32_t n)
{
    GetEdge(n) = {0, m_uEdgeFree, 0};
    m_uEdgeFree = n;
    m_uEdgeLive--;
}

uint32_t CNavMesh::AllocPoly()
{
    uint32_t n = m_uPolyFree;
    if (n)
        m_uPolyFree = GetPoly(n).firstEdge;
    else
    {
        NavGrowFor(m_vecPolys, m_uPolyHigh);
        n = ++m_uPolyHigh;
    }
    GetPoly(n) = {0, 0, 0, 0, 0};
    m_uPolyLive++;
    return n;
}

// Releases the polygon's edges and its vertex uses, along with any vertex that no other polygon
// uses.
void CNavMesh::FreePoly(uint32_t n)
{
    // Must come before the flags are overwritten below, or the pending count would keep a polygon
    // that no longer exists.
    UnmarkPoly(n);
    const uint32_t uFirst = GetPoly(n).firstEdge;
    uint32_t e = uFirst;
    do
    {
        // Both values are read before FreeEdge overwrites them. The loop's end test compares
        // numbers only, so it still works once the first edge is freed.
        const uint32_t uNext = GetEdge(e).next;
        const uint32_t v = GetEdge(e).vertex;
        GetVertex(v).firstUse = RemoveVertexUse(GetVertex(v).firstUse, n);
        if (!GetVertex(v).firstUse)
            FreeVertex(v);
        FreeEdge(e);
        e = uNext;
    } while (e != uFirst);
    TNavPoly& p = GetPoly(n);
    p.flags = NAVPOLY_REMOVED;
    p.firstEdge = m_uPolyFree;
    p.data = 0;
    m_uPolyFree = n;
    m_uPolyLive--;
}

// A polygon counts once as pending however many bits it carries: marking it for simplify and then
// for merge raises the count by 1.
void CNavMesh::MarkPoly(uint32_t n, uint16_t usBits)
{
    TNavPoly& p = GetPoly(n);
    if (!(p.flags & (NAVPOLY_SIMPLIFY | NAVPOLY_MERGE)))
        m_uPendingCount++;
    p.flags |= usBits;
}

// A neighbour that shares several edges is marked repeatedly, which MarkPoly counts once.
void CNavMesh::MarkNeighbours(uint32_t n, uint16_t usBits)
{
    const uint32_t uFirst = GetPoly(n).firstEdge;
    uint32_t e = uFirst;
    do
    {
        if (GetEdge(e).link)
            MarkPoly(GetEdge(e).link, usBits);
        e = GetEdge(e).next;
    } while (e != uFirst);
}

// Clears both bits together, matching the single count that MarkPoly added.
void CNavMesh::UnmarkPoly(uint32_t n)
{
    TNavPoly& p = GetPoly(n);
    if (p.flags & (NAVPOLY_SIMPLIFY | NAVPOLY_MERGE))
        m_uPendingCount--;
    p.flags &= static_cast<uint16_t>(~(NAVPOLY_SIMPLIFY | NAVPOLY_MERGE));
}

// Takes the first empty slot; when none is empty the number is not kept.
void CNavMesh::Protect(uint32_t n)
{
    for (uint32_t& u : m_auProtected)
        if (!u)
        {
            u = n;
            return;
        }
}

// Empty slots hold 0, so without the first test polygon 0 would appear protected.
bool CNavMesh::IsProtected(uint32_t n) const
{
    return n && (m_auProtected[0] == n || m_auProtected[1] == n || m_auProtected[2] == n);
}

void CNavMesh::ClearProtected()
{
    m_auProtected[0] = m_auProtected[1] = m_auProtected[2] = 0;
}

// Finds the edge of the ring that ends at the vertex, or 0 when the ring does not contain it.
uint32_t CNavMesh::FindEdgeTo(uint32_t uPoly, uint32_t uVertex) const
{
    const uint32_t uFirst = GetPoly(uPoly).firstEdge;
    uint32_t e = uFirst;
    do
    {
        const uint32_t uNext = GetEdge(e).next;
        if (GetEdge(uNext).vertex == uVertex)
            return e;
        e = uNext;
    } while (e != uFirst);
    return 0;
}

// Returns the first match in ring order. Passing 0 as uOther finds a border edge.
uint32_t CNavMesh::FindEdgeLinkingTo(uint32_t uPoly, uint32_t uOther) const
{
    const uint32_t uFirst = GetPoly(uPoly).firstEdge;
    uint32_t e = uFirst;
    do
    {
        if (GetEdge(e).link == uOther)
            return e;
        e = GetEdge(e).next;
    } while (e != uFirst);
    return 0;
}

uint32_t CNavMesh::FindEdgeFromTo(uint32_t uPoly, uint32_t uFrom, uint32_t uTo) const
{
    const uint32_t uFirst = GetPoly(uPoly).firstEdge;
    uint32_t e = uFirst;
    do
    {
        const uint32_t uNext = GetEdge(e).next;
        if (GetEdge(e).vertex == uFrom && GetEdge(uNext).vertex == uTo)
            return e;
        e = uNext;
    } while (e != uFirst);
    return 0;
}

// Neighbours wind the same way, so a shared edge runs a to b in one and b to a in the other. A
// neighbour must use vertex a, so only that vertex's uses are searched.
uint32_t CNavMesh::FindTwin(uint32_t uEdge, uint32_t uPoly, uint32_t* puTwinEdge) const
{
    const uint32_t a = GetEdge(uEdge).vertex;
    const uint32_t b = GetEdge(GetEdge(uEdge).next).vertex;
    for (uint32_t u = GetVertex(a).firstUse; u; u = GetUse(u).next)
    {
        const uint32_t q = GetUse(u).poly;
        if (q == uPoly)
            continue;
        const uint32_t t = FindEdgeFromTo(q, b, a);
        if (t)
        {
            if (puTwinEdge)
                *puTwinEdge = t;
            return q;
        }
    }
    if (puTwinEdge)
        *puTwinEdge = 0;
    return 0;
}

// Rings are linked forward only, so this walks all the way round to the edge before uEdge.
uint32_t CNavMesh::PrevEdge(uint32_t uEdge) const
{
    uint32_t e = uEdge;
    while (GetEdge(e).next != uEdge)
        e = GetEdge(e).next;
    return e;
}

uint32_t CNavMesh::RingLength(uint32_t uPoly) const
{
    const uint32_t uFirst = GetPoly(uPoly).firstEdge;
    uint32_t n = 0;
    uint32_t e = uFirst;
    do
    {
        n++;
        e = GetEdge(e).next;
    } while (e != uFirst);
    return n;
}

// Two gentle polygons join only if they agree on being blocked. Two steep ones join regardless,
// since both are closed anyway, and a gentle one does not join a steep one.
bool CNavMesh::CanJoin(uint32_t uP, uint32_t uQ) const
{
    const TNavPoly& p = GetPoly(uP);
    const TNavPoly& q = GetPoly(uQ);
    if (p.slope <= 8 && q.slope <= 8)
        return (p.flags & NAVPOLY_BLOCKED) == (q.flags & NAVPOLY_BLOCKED);
    return p.slope > 8 && q.slope > 8;
}

bool CNavMesh::NavPolyIsOpen(uint32_t n) const
{
    const TNavPoly& p = GetPoly(n);
    return !(p.flags & NAVPOLY_BLOCKED) && p.slope <= 8;
}

void CNavMesh::ClassifyNormal(const TNavPoint& kP1, const TNavPoint& kP2, const TNavPoint& kP3, uint8_t& ucSlope,
                              uint8_t& ucAspect) const
{
    const Vec3 a{NavFixp(kP2.x - kP1.x), NavFixp(kP2.y - kP1.y), NavFixp(kP2.z - kP1.z)};
    const Vec3 b{NavFixp(kP3.x - kP1.x), NavFixp(kP3.y - kP1.y), NavFixp(kP3.z - kP1.z)};
    Vec3 n;
    Vec3Cross(a, b, n);
    // pi is the float 3.1415927; pi / 2 is its exact half.
    const TFixp fPi = g_fixpPi;
    const TFixp fHalfPi = fPi / g_fixpTwo;
    // Pi / 2 minus the arcsine is the tilt from upright, cut into classes of 5 degrees. A tilt of
    // 47 degrees gives 9.4 and so class 9, which is closed; classes up to 8 are those under 45
    // degrees.
    ucSlope = NavClassByte((FixpFromInt(36) * (fHalfPi - FixpAsin(n.z))) / fPi);
    ucAspect = 0;
    // A nearly level face has no meaningful direction, so its aspect stays 0.
    if (ucSlope == 0)
        return;
    // The direction falls into sectors of 10 degrees counted from -pi: 95 degrees gives 27.5 and
    // so 27. An angle of exactly pi gives 36, the same direction as -pi, and is folded to 0.
    const uint8_t ucA = NavClassByte(((FixpAtan2(n.y, n.x) + fPi) * FixpFromInt(18)) / fPi);
    ucAspect = ucA == 36 ? 0 : ucA;
}

uint32_t CNavMesh::AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint16_t usFlags)
{
    const TNavVertex& va = GetVertex(a);
    const TNavVertex& vb = GetVertex(b);
    const TNavVertex& vc = GetVertex(c);
    uint8_t ucSlope, ucAspect;
    ClassifyNormal({va.x, va.y, va.z}, {vb.x, vb.y, vb.z}, {vc.x, vc.y, vc.z}, ucSlope, ucAspect);
    const uint32_t eab = AllocEdge(a, 0, 0);
    const uint32_t ebc = AllocEdge(b, 0, 0);
    // The last edge can close the ring at once because eab exists; the other two get their next
    // edge afterwards, when its number is known.
    const uint32_t eca = AllocEdge(c, eab, 0);
    GetEdge(eab).next = ebc;
    GetEdge(ebc).next = eca;
    const uint32_t n = AllocPoly();
    TNavPoly& p = GetPoly(n);
    p.flags = usFlags & NAVPOLY_KEEP_MASK;
    p.slope = ucSlope;
    p.aspect = ucAspect;
    p.firstEdge = eab;
    p.data = 0;
    // Linking comes last, because it walks the finished ring and sets pending flags that the
    // assignment above would wipe out.
    LinkPoly(n);
    return n;
}

// Registers the polygon with its vertices and joins it to neighbours already in the mesh, setting
// the link on both sides of a shared edge.
void CNavMesh::LinkPoly(uint32_t n)
{
    MarkPoly(n, NAVPOLY_SIMPLIFY | NAVPOLY_MERGE);
    const uint32_t uFirst = GetPoly(n).firstEdge;
    uint32_t e = uFirst;
    do
    {
        AddVertexUse(GetEdge(e).vertex, n);
        uint32_t t = 0;
        const uint32_t q = FindTwin(e, n, &t);
        if (q)
        {
            GetEdge(e).link = q;
            GetEdge(t).link = n;
        }
        e = GetEdge(e).next;
    } while (e != uFirst);
    // A new neighbour may open up merges for the polygons around it, so they become pending too
    // unless the option forbids it.
    if (!(m_uOptions & NAVOPT_NO_SPREAD))
        MarkNeighbours(n, NAVPOLY_SIMPLIFY | NAVPOLY_MERGE);
}

// Changes only the neighbour's side of the edge; the link of uEdge itself stays as it was.
void CNavMesh::RelinkTwin(uint32_t uEdge, uint32_t uNewLink)
{
    const uint32_t q = GetEdge(uEdge).link;
    if (!q)
        return;
    const uint32_t a = GetEdge(uEdge).vertex;
    const uint32_t b = GetEdge(GetEdge(uEdge).next).vertex;
    const uint32_t t = FindEdgeFromTo(q, b, a);
    if (t)
        GetEdge(t).link = uNewLink;
}

bool CNavMesh::RemoveUseOf(uint32_t uVertex, uint32_t uPoly)
{
    for (uint32_t u = GetVertex(uVertex).firstUse; u; u = GetUse(u).next)
        if (GetUse(u).poly == uPoly)
        {
            // Returning right after the removal matters: the freed use's next now leads into the
            // free chain.
            GetVertex(uVertex).firstUse = RemoveVertexUse(GetVertex(uVertex).firstUse, uPoly);
            return true;
        }
    return false;
}

// Hands the ring's vertices and outer links over to uNew. A vertex whose list runs empty on the
// way is not freed, unlike in FreePoly, because it gets a new use straight away.
void CNavMesh::AdoptRing(uint32_t uNew, const uint32_t* puOld, int nOld)
{
    const uint32_t uFirst = GetPoly(uNew).firstEdge;
    uint32_t e = uFirst;
    do
    {
        const uint32_t v = GetEdge(e).vertex;
        // A vertex of the seam carries a use of each joined polygon.
        for (int i = 0; i < nOld; i++)
            while (RemoveUseOf(v, puOld[i]))
            {
            }
        // Added after the old uses are gone; the other way round, it would be stripped again if
        // uNew were one of the old numbers.
        AddVertexUse(v, uNew);
        RelinkTwin(e, uNew);
        e = GetEdge(e).next;
    } while (e != uFirst);
}
