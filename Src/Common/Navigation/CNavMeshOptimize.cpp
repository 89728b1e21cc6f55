// Optimisation of the navigation mesh: vertex removal, merging across an
// edge and around a vertex, and splitting a polygon so that a piece merges.
#include <bit>
#include <utility>

#include "Src/Common/Navigation/CNavMesh.h"
#include "library/foundation/FixpVector.h"
#include "library/foundation/TFixp.h"

namespace
{
// The two kinds of pending work. OptimizePass visits a polygon when at least one bit is set.
constexpr uint16_t NAV_BOTH_MARKS = NAVPOLY_SIMPLIFY | NAVPOLY_MERGE;

// The float's bit pattern is carried over unchanged, with no numeric conversion, and OptFloat
// reverses it. Values for the Vec3 functions must pass through this pair on the way in and out.
TFixp OptFixp(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

float OptFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

float OptCross2(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

float OptDist2(const TNavPoint& a, const TNavPoint& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// |twice the signed area| of the triangle in the xy plane.
float OptTwiceArea(const TNavPoint& a, const TNavPoint& b, const TNavPoint& c)
{
    const float f = OptCross2(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    return f < 0.0f ? -f : f;
}

float OptLength(const TNavPoint& a, const TNavPoint& b)
{
    const Vec3 d{OptFixp(b.x - a.x), OptFixp(b.y - a.y), OptFixp(b.z - a.z)};
    return OptFloat(Vec3Length(d));
}
}

// The turn from Y over V to Z must go left or run straight on. Both products are twice the
// triangle's signed area, taken from two corners, and rounding must not push either below zero.
// With Y (0,0), V (1,0) and Z (1,1) both are 1 and the corner passes; Z at (1,-1) gives -1 and
// fails.
bool CNavMesh::ConvexCorner(const TNavPoint& kY, const TNavPoint& kV, const TNavPoint& kZ)
{
    const float f1 = OptCross2(kV.x - kY.x, kV.y - kY.y, kZ.x - kY.x, kZ.y - kY.y);
    const float f2 = OptCross2(kZ.x - kV.x, kZ.y - kV.y, kY.x - kV.x, kY.y - kV.y);
    return f1 >= 0.0f && f2 >= 0.0f;
}

// Takes the corner V, where uPrev (U to V) meets uCur (V to W), out of uPoly and out of the
// neighbour, if there is one. uCur must follow uPrev directly. False means that nothing changed;
// after true uCur is freed, so the caller must read the next edge from uPrev again. bForce matters
// for border corners alone, where it skips the option and the straightness test.
bool CNavMesh::TryRemoveVertex(uint32_t uPoly, uint32_t uPrev, uint32_t uCur, bool bForce)
{
    const uint32_t uLink = GetEdge(uPrev).link;
    // If the neighbours differ, the border changes hands at V, so V has to stay.
    if (uLink != GetEdge(uCur).link)
        return false;
    const uint32_t uAfter = GetEdge(uCur).next;
    const uint32_t U = GetEdge(uPrev).vertex;
    const uint32_t V = GetEdge(uCur).vertex;
    const uint32_t W = GetEdge(uAfter).vertex;
    // The second test catches a triangle, where the edge after W starts at U again; removing V
    // would leave two edges.
    if (U == W || U == GetEdge(GetEdge(uAfter).next).vertex)
        return false;

    if (uLink)
    {
        // The neighbour runs along the border the other way: g arrives at V and h leaves it. Its
        // ring gets the same triangle test, and both rings are checked before either is changed.
        const uint32_t g = FindEdgeTo(uLink, V);
        if (!g)
            return false;
        const uint32_t h = GetEdge(g).next;
        if (GetEdge(h).link != uPoly)
            return false;
        const uint32_t X = GetEdge(g).vertex;
        const uint32_t uHNext = GetEdge(h).next;
        if (X == GetEdge(uHNext).vertex || X == GetEdge(GetEdge(uHNext).next).vertex)
            return false;
        // A shared corner needs no straightness test: V leaves both rings in the same step, so the
        // two polygons still meet along one border.
        GetEdge(uPrev).next = uAfter;
        if (GetPoly(uPoly).firstEdge == uCur)
            GetPoly(uPoly).firstEdge = uPrev;
        GetEdge(g).next = uHNext;
        if (GetPoly(uLink).firstEdge == h)
            GetPoly(uLink).firstEdge = g;
        FreeEdge(uCur);
        FreeEdge(h);
        RemoveUseOf(V, uPoly);
        RemoveUseOf(V, uLink);
        if (!GetVertex(V).firstUse)
            FreeVertex(V);
        m_uChangeCount += 2;
        return true;
    }

    if (!bForce)
    {
        if (m_uOptions & NAVOPT_KEEP_BORDER)
            return false;
        const TNavVertex& u = GetVertex(U);
        const TNavVertex& v = GetVertex(V);
        const TNavVertex& w = GetVertex(W);
        Vec3 d1{OptFixp(v.x - u.x), OptFixp(v.y - u.y), g_fixpZero};
        Vec3 d2{OptFixp(w.x - v.x), OptFixp(w.y - v.y), g_fixpZero};
        Vec3Normalize(d1);
        Vec3Normalize(d2);
        const float fDot = OptFloat(Vec3Dot(d1, d2));
        // With unit vectors the dot product is the cosine of the turn, so 0.99 allows about 8
        // degrees, in xy alone. A step of (10,1) after (1,0) gives 0.995 and V goes; (5,1) gives
        // 0.981 and V stays. The negated form also refuses a NaN.
        if (!(fDot >= 0.99f && fDot <= 1.01f))
            return false;
    }
    GetEdge(uPrev).next = uAfter;
    if (GetPoly(uPoly).firstEdge == uCur)
        GetPoly(uPoly).firstEdge = uPrev;
    FreeEdge(uCur);
    RemoveUseOf(V, uPoly);
    if (!GetVertex(V).firstUse)
        FreeVertex(V);
    m_uChangeCount += 2;
    return true;
}

uint32_t CNavMesh::SimplifyPoly(uint32_t n)
{
    // Each step settles one corner of the ring as it was on entry: after a
    // removal the same previous edge meets the next corner.
    const uint32_t uCorners = RingLength(n);
    uint32_t uPrev = GetPoly(n).firstEdge;
    uint32_t uCur = GetEdge(uPrev).next;
    uint32_t uRemoved = 0;
    for (uint32_t i = 0; i < uCorners; i++)
    {
        if (TryRemoveVertex(n, uPrev, uCur, false))
        {
            uRemoved++;
            // The removal freed uCur, while uPrev survived and now points past the gap.
            uCur = GetEdge(uPrev).next;
        }
        else
        {
            uPrev = uCur;
            uCur = GetEdge(uCur).next;
        }
    }
    return uRemoved;
}

// Frees a polygon record whose ring lives on in another polygon.
static void NavFreePolyRecord(CNavMesh& mesh, uint32_t n)
{
    // Unmarking comes first, while the flags still hold the marks. firstEdge then becomes the free
    // list's link, with the last record freed at the head. The ring's edges are left alone because
    // the merged polygon goes on using them.
    mesh.UnmarkPoly(n);
    TNavPoly& p = mesh.GetPoly(n);
    p.flags = NAVPOLY_REMOVED;
    p.firstEdge = mesh.m_uPolyFree;
    p.data = 0;
    mesh.m_uPolyFree = n;
    mesh.m_uPolyLive--;
}

// Tries to join uP with its neighbour Q across uCur (U to V); uPrev arrives at U from W. Returns 1
// for a plain merge, 3 for a merge around U, the sum from SplitAndMerge after a split, and 0 for
// none. A dry run changes no ring, but protects the neighbours it would use and adds the lengths
// of the edges that would vanish. After a real merge uCur is freed and uP may be gone.
uint32_t CNavMesh::TryMerge(uint32_t uP, uint32_t uPrev, uint32_t uCur, bool bDryRun, float* pfLengthSum)
{
    const uint32_t uQ = GetEdge(uCur).link;
    // If uPrev borders Q as well, the two share more than one edge, and splicing at uCur alone
    // would leave the other edge inside the merged ring. uBefore and uAfterTwin are tested below
    // for the same reason.
    if (!uQ || IsProtected(uQ) || uQ == GetEdge(uPrev).link || !CanJoin(uP, uQ))
        return 0;
    const uint32_t U = GetEdge(uCur).vertex;
    const uint32_t uAfterCur = GetEdge(uCur).next;
    const uint32_t V = GetEdge(uAfterCur).vertex;
    const uint32_t uTwin = FindEdgeTo(uQ, U);
    if (!uTwin || GetEdge(uTwin).link != uP || GetEdge(uTwin).vertex != V)
        return 0;
    const uint32_t uBefore = FindEdgeTo(uQ, V);
    if (!uBefore || GetEdge(uBefore).link == uP)
        return 0;

    const uint32_t Y = GetEdge(uBefore).vertex;
    const uint32_t Z = GetEdge(GetEdge(uAfterCur).next).vertex;
    const TNavVertex& y = GetVertex(Y);
    const TNavVertex& v = GetVertex(V);
    const TNavVertex& z = GetVertex(Z);
    // After the join V lies between Y, from Q, and Z, from uP. If it bends inwards, cutting uP
    // from V may still give a piece that fits. Dry runs and NAVOPT_NO_SPREAD stop here, which
    // keeps the merges inside TrySplit from splitting again.
    if (!ConvexCorner({y.x, y.y, y.z}, {v.x, v.y, v.z}, {z.x, z.y, z.z}))
    {
        if (bDryRun || (m_uOptions & NAVOPT_NO_SPREAD))
            return 0;
        return SplitAndMerge(uP, uCur, Y, pfLengthSum);
    }

    const uint32_t uAfterTwin = GetEdge(uTwin).next;
    if (GetEdge(uAfterTwin).link == uP)
        return 0;
    const uint32_t X = GetEdge(GetEdge(uAfterTwin).next).vertex;
    const uint32_t W = GetEdge(uPrev).vertex;
    const TNavVertex& w = GetVertex(W);
    const TNavVertex& u = GetVertex(U);
    const TNavVertex& x = GetVertex(X);
    // At the other end U lies between W and X. A bad corner there disappears if the third polygon
    // around U joins too, so MergeThree is asked first, even in a dry run, and a split from U
    // comes last.
    if (!ConvexCorner({w.x, w.y, w.z}, {u.x, u.y, u.z}, {x.x, x.y, x.z}))
    {
        const uint32_t uThree = MergeThree(uP, uCur, uPrev, bDryRun, pfLengthSum);
        if (uThree)
            return uThree;
        if (bDryRun || (m_uOptions & NAVOPT_NO_SPREAD))
            return 0;
        return SplitAndMerge(uP, uPrev, X, pfLengthSum);
    }

    if (pfLengthSum)
        *pfLengthSum += EdgeLength(uCur);
    if (bDryRun)
    {
        // Keeps a later trial from counting the same neighbour twice; TrySplit tries both of its
        // pieces before it clears the protection.
        Protect(uQ);
        return 1;
    }

    m_uChangeCount += 1;
    const TNavPoly p = GetPoly(uP);
    const TNavPoly q = GetPoly(uQ);
    // What the merged polygon inherits is worked out before the two records are freed. The means
    // are cut to whole numbers, 10 and 13 giving 11, and the blocked bit comes from uP alone.
    const uint8_t ucSlope = static_cast<uint8_t>((p.slope + q.slope) / 2);
    const uint8_t ucAspect = static_cast<uint8_t>((p.aspect + q.aspect) / 2);
    const uint16_t usFlags = p.flags & NAVPOLY_BLOCKED;
    const bool bAnchors = ((p.flags | q.flags) & NAVPOLY_ANCHOR) != 0;

    // The two rings become one by crossing over at both ends of the edge: at U uPrev goes on into
    // Q, and at V uBefore comes back into uP. uCur and its twin are then in no ring and can be
    // freed.
    GetEdge(uPrev).next = uAfterTwin;
    GetEdge(uBefore).next = uAfterCur;
    FreeEdge(uCur);
    FreeEdge(uTwin);
    // The higher number first, so that the merged polygon takes the lower.
    NavFreePolyRecord(*this, uP > uQ ? uP : uQ);
    NavFreePolyRecord(*this, uP > uQ ? uQ : uP);
    const uint32_t uNew = AllocPoly();
    TNavPoly& kNew = GetPoly(uNew);
    kNew.flags = usFlags;
    kNew.slope = ucSlope;
    kNew.aspect = ucAspect;
    kNew.firstEdge = uPrev;
    kNew.data = 0;
    const uint32_t auOld[2] = {uP, uQ};
    AdoptRing(uNew, auOld, 2);
    // Simplifying waits until the ring has its new owner. U and V may now lie between two edges
    // with the same neighbour and so be removable.
    SimplifyPoly(uNew);
    if (bAnchors)
        UpdatePolyAnchors(uNew);
    m_uChangeCount += 1;
    MarkPoly(uNew, NAVPOLY_MERGE);
    MarkNeighbours(uNew, NAVPOLY_MERGE);
    return 1;
}

// Joins uP with Q1 across uCur and Q2 across uPrev when exactly these three meet at U, which then
// vanishes inside. The arguments put uCur before uPrev, the reverse of TryMerge. TryMerge has
// already found V convex and Q1 unprotected, so neither is checked here.
uint32_t CNavMesh::MergeThree(uint32_t uP, uint32_t uCur, uint32_t uPrev, bool bDryRun, float* pfLengthSum)
{
    const uint32_t uQ1 = GetEdge(uCur).link;
    const uint32_t uQ2 = GetEdge(uPrev).link;
    if (!uQ1 || !uQ2 || uQ1 == uQ2 || IsProtected(uQ2) || !CanJoin(uP, uQ1) || !CanJoin(uP, uQ2))
        return 0;
    const uint32_t U = GetEdge(uCur).vertex;
    const uint32_t V = GetEdge(GetEdge(uCur).next).vertex;
    const uint32_t W = GetEdge(uPrev).vertex;
    // The three spokes at U and their twins: ec | tEc, g | tG, ep | tEp.
    const uint32_t tEc = FindEdgeFromTo(uQ1, V, U);
    if (!tEc || GetEdge(tEc).link != uP)
        return 0;
    // The walk around U goes from Q1 over g into Q2 and must come back to uP over tEp. If a link
    // differs, something else meets U and the merge is refused.
    const uint32_t g = GetEdge(tEc).next;
    if (GetEdge(g).link != uQ2)
        return 0;
    const uint32_t S = GetEdge(GetEdge(g).next).vertex;
    const uint32_t tG = FindEdgeFromTo(uQ2, S, U);
    if (!tG || GetEdge(tG).link != uQ1)
        return 0;
    const uint32_t tEp = GetEdge(tG).next;
    if (GetEdge(tEp).link != uP || GetEdge(GetEdge(tEp).next).vertex != W)
        return 0;

    const uint32_t q2S = FindEdgeTo(uQ2, S);
    const uint32_t T = GetEdge(GetEdge(GetEdge(g).next).next).vertex;
    const TNavPoint kSPrev = GetNavVertex(q2S);
    const TNavPoint kS = GetNavVertex(tG);
    const TNavVertex& t = GetVertex(T);
    // S, the far end of g, becomes a corner between Q2 and Q1; the next test does the same for W,
    // between uP and Q2.
    if (!ConvexCorner(kSPrev, kS, {t.x, t.y, t.z}))
        return 0;
    const uint32_t pW = FindEdgeTo(uP, W);
    const uint32_t W2 = GetEdge(GetEdge(GetEdge(tEp).next).next).vertex;
    const TNavVertex& w2 = GetVertex(W2);
    if (!ConvexCorner(GetNavVertex(pW), GetNavVertex(uPrev), {w2.x, w2.y, w2.z}))
        return 0;

    if (bDryRun)
    {
        Protect(uQ1);
        Protect(uQ2);
        if (pfLengthSum)
            *pfLengthSum += EdgeLength(uCur) + EdgeLength(uPrev) + EdgeLength(g);
        return 3;
    }

    const uint32_t q1V = FindEdgeTo(uQ1, V);
    m_uChangeCount += 1;
    const TNavPoly p = GetPoly(uP);
    const TNavPoly q1 = GetPoly(uQ1);
    const TNavPoly q2 = GetPoly(uQ2);
    const uint8_t ucSlope = static_cast<uint8_t>((p.slope + q1.slope + q2.slope) / 3);
    const uint8_t ucAspect = static_cast<uint8_t>((p.aspect + q1.aspect + q2.aspect) / 3);
    const uint16_t usFlags = p.flags & NAVPOLY_BLOCKED;
    const bool bAnchors = ((p.flags | q1.flags | q2.flags) & NAVPOLY_ANCHOR) != 0;

    // The outer ring runs from uP through W into Q2, through S into Q1 and through V back into uP,
    // bypassing the six spoke edges.
    GetEdge(pW).next = GetEdge(tEp).next;
    GetEdge(q2S).next = GetEdge(g).next;
    GetEdge(q1V).next = GetEdge(uCur).next;
    const uint32_t auSpokes[6] = {uCur, tEc, g, tG, uPrev, tEp};
    for (uint32_t e : auSpokes)
        FreeEdge(e);
    // U is no corner of the new ring, so its three uses are taken off here, while the old polygon
    // numbers still stand.
    RemoveUseOf(U, uP);
    RemoveUseOf(U, uQ1);
    RemoveUseOf(U, uQ2);
    if (!GetVertex(U).firstUse)
        FreeVertex(U);
    uint32_t auOld[3] = {uP, uQ1, uQ2};
    uint32_t auOrder[3] = {uP, uQ1, uQ2};
    // Highest number first.
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++)
            if (auOrder[j] > auOrder[i])
                std::swap(auOrder[i], auOrder[j]);
    // For 4, 9 and 6 the order is 9, 6, 4, which leaves 4 at the head of the free list.
    for (uint32_t n : auOrder)
        NavFreePolyRecord(*this, n);
    const uint32_t uNew = AllocPoly();
    TNavPoly& kNew = GetPoly(uNew);
    kNew.flags = usFlags;
    kNew.slope = ucSlope;
    kNew.aspect = ucAspect;
    kNew.firstEdge = pW;
    kNew.data = 0;
    AdoptRing(uNew, auOld, 3);
    SimplifyPoly(uNew);
    if (bAnchors)
        UpdatePolyAnchors(uNew);
    m_uChangeCount += 1;
    MarkPoly(uNew, NAVPOLY_MERGE);
    MarkNeighbours(uNew, NAVPOLY_MERGE);
    return 3;
}

// Puts a new vertex into uEdge and into its twin, so that both rings keep the same corners along
// the border. uEdge keeps the half from a to v and e runs from v to b; in the neighbour the twin
// ends at v and t runs from v to a.
uint32_t CNavMesh::SplitEdge(const TNavPoint& kPoint, uint32_t uPoly, uint32_t uEdge)
{
    const uint32_t uLink = GetEdge(uEdge).link;
    const uint32_t a = GetEdge(uEdge).vertex;
    const uint32_t b = GetEdge(GetEdge(uEdge).next).vertex;
    const uint32_t uTwin = uLink ? FindEdgeFromTo(uLink, b, a) : 0;
    const uint32_t v = AddVertex(kPoint);
    const uint32_t e = AllocEdge(v, GetEdge(uEdge).next, uLink);
    GetEdge(uEdge).next = e;
    AddVertexUse(v, uPoly);
    if (uTwin)
    {
        const uint32_t t = AllocEdge(v, GetEdge(uTwin).next, uPoly);
        GetEdge(uTwin).next = t;
        AddVertexUse(v, uLink);
    }
    return v;
}

// Extends the line from kY through E, the end of uEdge, across uP and gives the vertex where it
// leaves in uEnd. A cut along that line makes the corner at E straight once the piece is joined,
// so ConvexCorner can accept it. bInserted tells the caller that a vertex was made for the cut and
// has to go if the cut is refused.
bool CNavMesh::FindSplitThrough(uint32_t uP, uint32_t uEdge, const TNavPoint& kY, uint32_t& uEnd, bool& bInserted,
                                uint32_t& uCrossed)
{
    bInserted = false;
    uCrossed = 0;
    const uint32_t uLeave = GetEdge(uEdge).next;
    const TNavPoint kE = GetNavVertex(uLeave);
    const TNavPoint kDir{kE.x - kY.x, kE.y - kY.y, kE.z - kY.z};
    for (uint32_t a = GetEdge(uLeave).next; a != uEdge; a = GetEdge(a).next)
    {
        const TNavPoint kA = GetNavVertex(a);
        const TNavPoint kB = GetEdgeEnd(a);
        TNavPoint kX;
        if (!SegmentRayIntersect(kA, kB, kY, kDir, kX))
            continue;
        uCrossed = a;
        if (OptDist2(kX, kA) < 0.1f || OptDist2(kX, kE) < 0.1f)
            return false;
        // The limit is squared, so it means about 0.32 units. Nearer than that to the edge's end,
        // the existing corner is used instead of a new vertex. It will not do if uEdge comes next,
        // as the piece would be uEdge and the chord alone, or if the next edge runs nearly along
        // the cut.
        if (OptDist2(kX, kB) >= 0.1f)
        {
            uEnd = SplitEdge(kX, uP, a);
            bInserted = true;
            return true;
        }
        const uint32_t uFollow = GetEdge(a).next;
        if (uFollow == uEdge)
            return false;
        const TNavPoint kF = GetEdgeEnd(uFollow);
        float fCross = OptCross2(kF.x - kB.x, kF.y - kB.y, kDir.x, kDir.y);
        if (fCross < 0.0f)
            fCross = -fCross;
        if (fCross < 0.1f)
            return false;
        uEnd = GetEdge(uFollow).vertex;
        return true;
    }
    return false;
}

// Picks the corner three steps on from E if the triangles on both sides of the cut have area,
// otherwise the one two steps on. In a unit square the fourth step is E again, so the first choice
// has an empty triangle; the second has twice-areas of 1 and 1 and gives the opposite corner. A
// triangle yields 0.
uint32_t CNavMesh::FindSplitInside(uint32_t uEdge) const
{
    const uint32_t f1 = GetEdge(uEdge).next;
    const uint32_t f2 = GetEdge(f1).next;
    const uint32_t f3 = GetEdge(f2).next;
    const uint32_t f4 = GetEdge(f3).next;
    const uint32_t f5 = GetEdge(f4).next;
    const TNavPoint kE = GetNavVertex(f1);
    const TNavPoint k1 = GetNavVertex(f2);
    const TNavPoint k2 = GetNavVertex(f3);
    const TNavPoint k3 = GetNavVertex(f4);
    const TNavPoint k4 = GetNavVertex(f5);
    if (OptTwiceArea(kE, k1, k3) >= 0.1f && OptTwiceArea(k3, k4, kE) >= 0.1f)
        return GetEdge(f4).vertex;
    if (OptTwiceArea(kE, k1, k2) >= 0.1f && OptTwiceArea(k2, k3, kE) >= 0.1f)
        return GetEdge(f3).vertex;
    return 0;
}

// Cuts uP from E, the end of uEdge, to uEnd if trial merges show that it pays. False leaves the
// ring as it was. On true uP got the piece with uEdge and uNew the other, and real merges were
// tried, so uP may be gone; uResult is the sum of their results.
bool CNavMesh::TrySplit(uint32_t uP, uint32_t uEdge, uint32_t uEnd, float* pfLengthSum, uint32_t& uResult)
{
    const uint32_t uLeave = GetEdge(uEdge).next;
    const uint32_t E = GetEdge(uLeave).vertex;
    const uint32_t uArrive = FindEdgeTo(uP, uEnd);
    if (!uArrive || uArrive == uEdge || uArrive == uLeave)
        return false;
    const uint32_t uFromEnd = GetEdge(uArrive).next;
    const TNavVertex& kE = GetVertex(E);
    const TNavVertex& kC = GetVertex(uEnd);
    const float fChord = OptLength({kE.x, kE.y, kE.z}, {kC.x, kC.y, kC.z});

    // The chord's two edges: cA closes the piece with the edge, cB the other.
    const uint32_t cA = AllocEdge(E, uFromEnd, 0);
    const uint32_t cB = AllocEdge(uEnd, uLeave, 0);
    const uint32_t uFirst = GetPoly(uP).firstEdge;
    // Each piece is tried as if it were the whole polygon; the neighbours
    // still link to uP, so the dry merges see them as they will be.
    GetEdge(uEdge).next = cA;
    GetPoly(uP).firstEdge = cA;
    float fLengthA = 0.0f;
    const uint32_t uTrialA = TryMergeAll(uP, true, &fLengthA);
    // The first trial is undone before the second bends uArrive to cB. The chord's edges have link
    // 0 for now, so neither trial merges across it, and neighbours protected by the first stay
    // taken in the second.
    GetEdge(uEdge).next = uLeave;
    GetEdge(uArrive).next = cB;
    GetPoly(uP).firstEdge = cB;
    float fLengthB = 0.0f;
    const uint32_t uTrialB = TryMergeAll(uP, true, &fLengthB);
    GetEdge(uArrive).next = uFromEnd;
    GetPoly(uP).firstEdge = uFirst;
    ClearProtected();

    // The cut pays if more edge length vanishes than the chord adds, or if enough merges come of
    // it. With a chord of 3.0, a single merge over an edge of 2.0 is refused and one over 4.0
    // accepted; one merge for each piece makes 1 + 1 = 2 and passes at any length.
    const bool bAccept = uTrialA == 3 || fLengthA > fChord || uTrialA + uTrialB >= 2 || fLengthA + fLengthB > fChord;
    if (!bAccept)
    {
        FreeEdge(cB);
        FreeEdge(cA);
        return false;
    }

    m_uChangeCount += 2;
    MarkNeighbours(uP, NAV_BOTH_MARKS);
    // The edges from uLeave to uArrive go to uNew. If uP's first edge is among them uP needs
    // another, and uEdge is sure to stay with it.
    bool bFirstInOther = false;
    for (uint32_t e = uLeave;; e = GetEdge(e).next)
    {
        if (e == uFirst)
            bFirstInOther = true;
        if (e == uArrive)
            break;
    }
    const uint32_t uNew = AllocPoly();
    {
        const TNavPoly& p = GetPoly(uP);
        TNavPoly& kNew = GetPoly(uNew);
        kNew.flags = p.flags & NAVPOLY_KEEP_MASK;
        kNew.slope = p.slope;
        kNew.aspect = p.aspect;
        kNew.firstEdge = cB;
        kNew.data = 0;
    }
    GetEdge(uEdge).next = cA;
    GetEdge(uArrive).next = cB;
    GetEdge(cA).link = uNew;
    GetEdge(cB).link = uP;
    if (bFirstInOther)
        GetPoly(uP).firstEdge = uEdge;
    for (uint32_t e = cB;;)
    {
        const uint32_t v = GetEdge(e).vertex;
        // The chord's ends keep uP's use (cA and the edge after uArrive).
        if (e != cB && e != uLeave)
            RemoveUseOf(v, uP);
        AddVertexUse(v, uNew);
        if (e != cB)
            RelinkTwin(e, uNew);
        e = GetEdge(e).next;
        if (e == cB)
            break;
    }

    const bool bAnchor = (GetPoly(uP).flags & NAVPOLY_ANCHOR) != 0;
    const uint32_t uSavedOptions = m_uOptions;
    // Without spreading, TryMerge does not split again, which ends the recursion. Protecting uNew
    // keeps uP from joining it again across the fresh chord.
    m_uOptions |= NAVOPT_NO_SPREAD;
    Protect(uNew);
    const uint32_t uMergedP = uTrialA ? TryMergeAll(uP, false, nullptr) : 0;
    const uint32_t uMergedNew = TryMergeAll(uNew, false, nullptr);
    if (!uMergedP && IsPolyLive(uP))
    {
        MarkPoly(uP, NAV_BOTH_MARKS);
        if (bAnchor)
            UpdatePolyAnchors(uP);
    }
    if (!uMergedNew)
    {
        MarkPoly(uNew, NAV_BOTH_MARKS);
        if (bAnchor)
            UpdatePolyAnchors(uNew);
    }
    ClearProtected();
    m_uOptions = uSavedOptions;
    if (pfLengthSum)
        *pfLengthSum -= fChord;
    uResult = uMergedP + uMergedNew;
    return true;
}

// Tries up to two cuts from the end of uEdge: along the line from uY, then to a corner from
// FindSplitInside. Returns 0 if both are refused.
uint32_t CNavMesh::SplitAndMerge(uint32_t uP, uint32_t uEdge, uint32_t uY, float* pfLengthSum)
{
    const TNavVertex& y = GetVertex(uY);
    uint32_t uResult = 0;
    uint32_t uEnd = 0;
    uint32_t uFirstEnd = 0;
    bool bInserted = false;
    uint32_t uCrossed = 0;
    if (FindSplitThrough(uP, uEdge, {y.x, y.y, y.z}, uEnd, bInserted, uCrossed))
    {
        if (TrySplit(uP, uEdge, uEnd, pfLengthSum, uResult))
            return uResult;
        if (bInserted)
        {
            // The vertex made for the refused cut is taken out again. On the border this needs
            // bForce, since NAVOPT_KEEP_BORDER would otherwise leave it in the ring.
            const uint32_t uPrev = FindEdgeTo(uP, uEnd);
            TryRemoveVertex(uP, uPrev, GetEdge(uPrev).next, true);
        }
        else
            uFirstEnd = uEnd;
    }
    const uint32_t uSecond = FindSplitInside(uEdge);
    // A corner that has just been refused is not tried twice.
    if (uSecond && uSecond != uFirstEnd && TrySplit(uP, uEdge, uSecond, pfLengthSum, uResult))
        return uResult;
    ClearProtected();
    return 0;
}

// Offers the ring's edges in turn, the first edge last, and stops at the first success, because a
// merge may have freed n and the edges the walk stands on. A dry run therefore reports one merge
// at most.
uint32_t CNavMesh::TryMergeAll(uint32_t n, bool bDryRun, float* pfLengthSum)
{
    const uint32_t uFirst = GetPoly(n).firstEdge;
    uint32_t uPrev = uFirst;
    uint32_t uCur = GetEdge(uFirst).next;
    for (;;)
    {
        const uint32_t uResult = TryMerge(n, uPrev, uCur, bDryRun, pfLengthSum);
        if (uResult)
            return uResult;
        if (uCur == uFirst)
            return 0;
        uPrev = uCur;
        uCur = GetEdge(uCur).next;
    }
}

// Marks a small polygon that a route need not cross: its perimeter is at most 6.0, no neighbour is
// a pocket, and its open neighbours form one run in which each touches the next. PathExpandNode
// leaves it out unless it is the goal.
void CNavMesh::MarkPocket(uint32_t n)
{
    const uint32_t uFirst = GetPoly(n).firstEdge;
    const auto Clear = [this, n] { GetPoly(n).flags &= static_cast<uint16_t>(~NAVPOLY_POCKET); };
    const uint32_t uFirstLink = GetEdge(uFirst).link;
    if (uFirstLink && (GetPoly(uFirstLink).flags & NAVPOLY_POCKET))
        return Clear();
    float fPerimeter = 0.0f;
    uint32_t uChanges = 0;
    bool bAllOpen = true;
    bool bFirstOpen = false;
    bool bPrevOpen = false;
    uint32_t uPrevLink = 0;
    uint32_t e = uFirst;
    do
    {
        fPerimeter += EdgeLength(e);
        if (fPerimeter > 6.0f)
            return Clear();
        const uint32_t L = GetEdge(e).link;
        if (L && (GetPoly(L).flags & NAVPOLY_POCKET))
            return Clear();
        const bool bOpen = L && NavPolyIsOpen(L);
        if (!bOpen)
            bAllOpen = false;
        if (e == uFirst)
            bFirstOpen = bOpen;
        else if (bOpen != bPrevOpen)
        {
            // Shut, open, shut changes twice and passes. Open, shut, open, shut changes three
            // times, which means two separate ways in, and fails.
            if (++uChanges > 2)
                return Clear();
        }
        else if (bOpen && L != uPrevLink && !FindEdgeLinkingTo(uPrevLink, L))
            return Clear();
        bPrevOpen = bOpen;
        uPrevLink = L;
        e = GetEdge(e).next;
    } while (e != uFirst);
    if ((bPrevOpen != bFirstOpen && uChanges > 1) || bAllOpen)
        return Clear();
    GetPoly(n).flags |= NAVPOLY_POCKET;
}

uint32_t CNavMesh::OptimizePoly(uint32_t n)
{
    uint32_t uRemoved = 0;
    if (GetPoly(n).flags & NAVPOLY_SIMPLIFY)
        uRemoved = SimplifyPoly(n);
    if (GetPoly(n).flags & NAVPOLY_MERGE)
    {
        const uint32_t uMerged = TryMergeAll(n, false, nullptr);
        // n must not be touched after a merge, as its record may be freed or reused; the merged
        // polygon has its own mark for a later visit. With no merge n is settled, so it loses its
        // marks and gets the pocket test.
        if (uMerged)
            return uRemoved + uMerged;
    }
    UnmarkPoly(n);
    MarkPocket(n);
    return uRemoved;
}

uint32_t CNavMesh::OptimizePass()
{
    if (!m_uPendingCount)
        return 0;
    uint32_t uWork = 0;
    // Polygons made during the pass are visited when their number lies ahead.
    for (uint32_t n = 1; n <= m_uPolyHigh; n++)
    {
        const uint16_t usFlags = GetPoly(n).flags;
        if ((usFlags & NAVPOLY_REMOVED) || !(usFlags & NAV_BOTH_MARKS))
            continue;
        uWork += OptimizePoly(n);
        if (!m_uPendingCount)
            break;
    }
    return uWork;
}

// One pass is not enough, because a merge marks neighbours whose numbers the pass may already have
// gone by. The result leaves out the last pass, which found no work.
uint32_t CNavMesh::Optimize()
{
    if (!m_uPendingCount)
        return 0;
    uint32_t uPasses = 0;
    while (OptimizePass())
        uPasses++;
    return uPasses;
}
