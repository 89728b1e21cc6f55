// The capsule's slots of the shape family and the distance routines they use.
#include "engine/scene/collision/CQBroadphaseShape.h"

#include <utility>

#include "engine/scene/collision/CQBroadphaseMath.h"

using namespace BroadphaseMath;

namespace
{
inline bool InRange(TFixp x, TFixp lo, TFixp hi)
{
    return x >= lo && hi >= x;
}

// Cosine above which two unit directions count as parallel, an angle of about 0.8 degrees. Past
// it, divisors of the form 1 - cos * cos become too small to divide by.
const TFixp& Parallel()
{
    static const TFixp s_f = FixpFromDouble(0.9999);
    return s_f;
}

// Distance from q to the segment a..b.
TFixp EdgeDistance(const Vec3& q, const Vec3& a, const Vec3& b)
{
    Vec3 u = Vec3Sub(b, a);
    const TFixp L = Vec3Normalize(u);
    return CQSCapsule::PointSegmentDistance(q, a, u, L);
}

// One crossing of a line with the capsule's surface: t is the distance along the unit direction,
// not yet a fraction of the segment, and n the outward normal.
struct CapHit
{
    TFixp t;
    Vec3 n;
};

// Hits of the ray start + t d (d a unit vector) with the sphere around the
// cap centre, kept only on the cap's outward half (toward dir); ascending t.
int CapHits(const Vec3& centre, TFixp r, const Vec3& dir, const Vec3& start, const Vec3& d, CapHit aHits[2])
{
    const Vec3 w = Vec3Sub(start, centre);
    TFixp r1, r2;
    // With d of unit length the quadratic's leading coefficient is one. The roots are not limited
    // to the segment, so hits behind the start come back with negative t.
    const int n = SolveQuadratic(g_fixpOne, g_fixpTwo * Vec3Dot(d, w), Vec3Dot(w, w) - r * r, r1, r2);
    if (n <= 0)
        return 0;
    const TFixp at[2] = {r1, r2};
    int iHits = 0;
    for (int i = 0; i < n; ++i) {
        Vec3 x = Vec3Sub(Vec3Add(start, Vec3Mul(d, at[i])), centre);
        // The inner half of the sphere lies inside the capsule and is no part of its surface. With
        // centre 0, radius 1, dir and d both +x and start at x = -3, the roots are 2 and 4; the
        // first lands at x = -1 and is dropped, the second at x = 1 is kept.
        if (!(Vec3Dot(x, dir) >= g_fixpZero))
            continue;
        Vec3Normalize(x);
        aHits[iHits++] = {at[i], x};
    }
    return iHits;
}

// Keeps the smallest non-negative distance; a negative running value is
// replaced by the next one.
void KeepNearest(TFixp& fBest, TFixp f)
{
    // Faces seen from behind report -1, which must not win as the smallest value. The run -1, 5,
    // -1, 2 leaves 5 after the second value, keeps it at the third and ends at 2.
    if (g_fixpZero > fBest)
        fBest = f;
    else if (f >= g_fixpZero && fBest > f)
        fBest = f;
}
}

bool CQSCapsule::IsEqual(const CQShape* pOther) const
{
    const CQSCapsule* p = CQSCapsule::DynamicCast(pOther);
    return p && Vec3Equal(m_vP0, p->m_vP0) && Vec3Equal(m_vP1, p->m_vP1) && m_fRadius == p->m_fRadius;
}

bool CQSCapsule::IsEmpty() const
{
    // A radius of zero is not empty: the capsule is then the bare segment. A negative radius is
    // the sole mark of emptiness.
    return g_fixpZero > m_fRadius;
}

void CQSCapsule::SetEmpty()
{
    m_vP0 = m_vP1 = kZero;
    m_fRadius = -g_fixpOne;
}

void CQSCapsule::GetBoundingSphere(Vec3& centre, TFixp& fRadius) const
{
    centre = Vec3Div(Vec3Add(m_vP0, m_vP1), g_fixpTwo);
    // Half the axis plus one cap radius reaches the tip of either cap. An axis from x = 0 to x = 4
    // with radius 1 gives centre 2 and radius 3.
    fRadius = Vec3Length(Vec3Sub(m_vP1, m_vP0)) / g_fixpTwo + m_fRadius;
}

void CQSCapsule::GetBounds(Vec3& vMin, Vec3& vMax) const
{
    const TFixp r = m_fRadius;
    // For a capsule emptied by SetEmpty the radius of -1 yields a minimum of 1 and a maximum of -1
    // on every axis, so the bounds come out inverted.
    vMin = {FixpMin(m_vP0.x, m_vP1.x) - r, FixpMin(m_vP0.y, m_vP1.y) - r, FixpMin(m_vP0.z, m_vP1.z) - r};
    vMax = {(m_vP0.x > m_vP1.x ? m_vP0.x : m_vP1.x) + r, (m_vP0.y > m_vP1.y ? m_vP0.y : m_vP1.y) + r,
            (m_vP0.z > m_vP1.z ? m_vP0.z : m_vP1.z) + r};
}

CQShape* CQSCapsule::Transformed(const FixpTransform& xf, CQShape* pDest) const
{
    // A destination of another shape type yields null and is left untouched; without a destination
    // the caller receives a new capsule.
    CQSCapsule* p = pDest ? CQSCapsule::DynamicCast(pDest) : new CQSCapsule;
    if (!p)
        return nullptr;
    // Emptiness is carried over explicitly because scaling cannot be relied on for it: -1 times a
    // scale of 0 is a radius of 0, which counts as a segment.
    if (IsEmpty()) {
        p->SetEmpty();
        return p;
    }
    p->m_vP0 = TransformPoint(m_vP0, xf);
    p->m_vP1 = TransformPoint(m_vP1, xf);
    p->m_fRadius = m_fRadius * xf.m_fScale;
    return p;
}

bool CQSCapsule::ContainsPoint(const Vec3& q) const
{
    if (IsEmpty())
        return false;
    const Vec3 axis = Vec3Sub(m_vP1, m_vP0);
    const TFixp fLen2 = Vec3SqrLength(axis);
    Vec3 closest = m_vP0;
    // The axis is not normalised here, so t is a fraction from 0 to 1 of its length. A nearly zero
    // axis skips the division and the test becomes that of a sphere around m_vP0.
    if (fLen2 > EpsilonSqr()) {
        const TFixp t = FixpSaturate(Vec3Dot(Vec3Sub(q, m_vP0), axis) / fLen2);
        closest = Vec3Add(m_vP0, Vec3Mul(axis, t));
    }
    // Comparing squares avoids a square root, and a point exactly on the surface counts as inside.
    return m_fRadius * m_fRadius >= Vec3SqrLength(Vec3Sub(q, closest));
}

bool CQSCapsule::IntersectsSphere(const CQSSphere* pSphere) const
{
    if (!pSphere || pSphere->IsEmpty() || IsEmpty())
        return false;
    Vec3 u = Vec3Sub(m_vP1, m_vP0);
    const TFixp L = Vec3Normalize(u);
    Vec3 closest = m_vP0;
    // Unlike in ContainsPoint, u has unit length here, so t is a distance and is clamped to L
    // rather than to one.
    if (L > g_fixpEpsilon) {
        const TFixp t = FixpClamp(Vec3Dot(u, Vec3Sub(pSphere->m_vCentre, m_vP0)), g_fixpZero, L);
        closest = Vec3Add(m_vP0, Vec3Mul(u, t));
    }
    const TFixp r = pSphere->m_fRadius + m_fRadius;
    return r * r >= Vec3SqrLength(Vec3Sub(pSphere->m_vCentre, closest));
}

bool CQSCapsule::IntersectsCapsule(const CQSCapsule* pCapsule) const
{
    if (!pCapsule || pCapsule->IsEmpty() || IsEmpty())
        return false;
    // Two capsules meet when their axes come as near as the sum of the radii; mere touching
    // counts.
    return m_fRadius + pCapsule->m_fRadius >= SegmentSegmentDistance(m_vP0, m_vP1, pCapsule->m_vP0, pCapsule->m_vP1);
}

TFixp CQSCapsule::PointLineDistance(const Vec3& q, const Vec3& o, const Vec3& u, TFixp& t)
{
    // u must have unit length. t also goes back to the caller as the signed distance from o to the
    // foot of the perpendicular, negative when q lies behind o.
    t = Vec3Dot(Vec3Sub(q, o), u);
    return Vec3Length(Vec3Sub(q, Vec3Add(o, Vec3Mul(u, t))));
}

TFixp CQSCapsule::PointSegmentDistance(const Vec3& q, const Vec3& o, const Vec3& u, TFixp fLength)
{
    // u must have unit length as well; the clamp turns points beyond either end into distances to
    // that end.
    const TFixp t = FixpClamp(Vec3Dot(Vec3Sub(q, o), u), g_fixpZero, fLength);
    return Vec3Length(Vec3Sub(q, Vec3Add(o, Vec3Mul(u, t))));
}

TFixp CQSCapsule::SegmentSegmentDistance(const Vec3& s0, const Vec3& s1, const Vec3& t0, const Vec3& t1)
{
    Vec3 uS = Vec3Sub(s1, s0), uT = Vec3Sub(t1, t0);
    const TFixp LS = Vec3Normalize(uS), LT = Vec3Normalize(uT);
    // Segments shorter than the epsilon have no usable direction, so they are handled as points
    // before the directions enter a dot product.
    const bool bPointS = FixpLess(LS, g_fixpEpsilon), bPointT = FixpLess(LT, g_fixpEpsilon);
    if (bPointS && bPointT)
        return Vec3Length(Vec3Sub(s0, t0));
    if (bPointS)
        return PointSegmentDistance(s0, t0, uT, LT);
    if (bPointT)
        return PointSegmentDistance(t0, s0, uS, LS);
    // The nearest pair has an end point of one segment whenever the closest
    // points of the lines are not inside both: the smallest of the four
    // end-point distances is then exact, in either argument order.
    auto EndPoints = [&] {
        TFixp fDist = PointSegmentDistance(s0, t0, uT, LT);
        fDist = FixpMin(fDist, PointSegmentDistance(s1, t0, uT, LT));
        fDist = FixpMin(fDist, PointSegmentDistance(t0, s0, uS, LS));
        return FixpMin(fDist, PointSegmentDistance(t1, s0, uS, LS));
    };
    const TFixp fCos = Vec3Dot(uS, uT);
    if (Abs(fCos) > Parallel())
        return EndPoints();

    const Vec3 w = Vec3Sub(t0, s0);
    const TFixp e = Vec3Dot(uT, w), f = Vec3Dot(uS, w);
    // Nearest points of the two infinite lines, as distances from s0 and t0. With s0 at the origin
    // along x, and t0 = (1, -1, 3) along y, fCos is 0, e is -1 and f is 1, so s = 1 and t = 1: the
    // points (1, 0, 0) and (1, 0, 3), 3 apart.
    const TFixp s = (fCos * e - f) / (fCos * fCos - g_fixpOne);
    const TFixp t = s * fCos - e;
    if (InRange(s, g_fixpZero, LS) && InRange(t, g_fixpZero, LT))
        return Vec3Length(Vec3Sub(Vec3Add(s0, Vec3Mul(uS, s)), Vec3Add(t0, Vec3Mul(uT, t))));
    return EndPoints();
}

TFixp CQSCapsule::PointFaceDistance(const Vec3& q, const Vec3& o, const Vec3& A, const Vec3& B)
{
    const TFixp fEps2 = EpsilonSqr();
    const TFixp fA2 = Vec3SqrLength(A), fB2 = Vec3SqrLength(B);
    const bool bShortA = FixpLess(fA2, fEps2), bShortB = FixpLess(fB2, fEps2);
    if (bShortA && bShortB)
        return Vec3Length(Vec3Sub(o, q));
    if (bShortA)
        return EdgeDistance(q, o, Vec3Add(o, B));
    if (bShortB)
        return EdgeDistance(q, o, Vec3Add(o, A));
    Vec3 n;
    Vec3Cross(A, B, n);
    const Vec3 w = Vec3Sub(q, o);
    // The order of A and B decides which side is the front, since it sets the direction of n.
    // Points behind the face get -1, a marker rather than a distance.
    const TFixp h = Vec3Dot(w, n);
    if (g_fixpZero > h)
        return -g_fixpOne;
    // a and b are the fractions of the point along the two edges. Treating them separately relies
    // on A and B being perpendicular. A point past both ranges needs no case of its own: the clamp
    // in the edge distance leads it to the corner.
    const TFixp a = Vec3Dot(w, A) / fA2;
    if (g_fixpZero > a)
        return EdgeDistance(q, o, Vec3Add(o, B));
    if (a > g_fixpOne) {
        const Vec3 oA = Vec3Add(o, A);
        return EdgeDistance(q, oA, Vec3Add(oA, B));
    }
    const TFixp b = Vec3Dot(w, B) / fB2;
    if (g_fixpZero > b)
        return EdgeDistance(q, o, Vec3Add(o, A));
    if (b > g_fixpOne) {
        const Vec3 oB = Vec3Add(o, B);
        return EdgeDistance(q, oB, Vec3Add(oB, A));
    }
    return h;
}

TFixp CQSCapsule::SegmentFaceDistance(const Vec3& o, const Vec3& A, const Vec3& B) const
{
    const TFixp dA = PointFaceDistance(m_vP0, o, A, B);
    const Vec3 axis = Vec3Sub(m_vP1, m_vP0);
    if (FixpLess(Vec3SqrLength(axis), EpsilonSqr()))
        return dA;
    const TFixp dB = PointFaceDistance(m_vP1, o, A, B);
    Vec3 n;
    Vec3Cross(A, B, n);
    const bool bNegA = g_fixpZero > dA, bNegB = g_fixpZero > dB;
    TFixp d;
    // With both ends behind, this face has nothing to report; KeepNearest skips the marker in
    // favour of another face.
    if (bNegA && bNegB)
        return -g_fixpOne;
    if (bNegA != bNegB) {
        // The ends lie on different sides, so the axis crosses the plane at fraction t. From
        // height 3 to height -1 this is -3 / -4 = 0.75. The length of n cancels out of the
        // quotient.
        const TFixp t = Vec3Dot(Vec3Sub(o, m_vP0), n) / Vec3Dot(axis, n);
        if (InRange(t, g_fixpZero, g_fixpOne)) {
            const Vec3 x = Vec3Sub(Vec3Add(m_vP0, Vec3Mul(axis, t)), o);
            const TFixp a = Vec3Dot(x, A) / Vec3SqrLength(A);
            const TFixp b = Vec3Dot(x, B) / Vec3SqrLength(B);
            // A crossing within both edge ranges pierces the face itself, hence distance zero. A
            // crossing outside them falls through to the edges.
            if (InRange(a, g_fixpZero, g_fixpOne) && InRange(b, g_fixpZero, g_fixpOne))
                return g_fixpZero;
        }
        d = bNegA ? dB : dA;
    } else {
        d = FixpMin(dA, dB);
    }
    const Vec3 oA = Vec3Add(o, A), oB = Vec3Add(o, B), oAB = Vec3Add(oA, B);
    const Vec3 aEdges[4][2] = {{o, oA}, {o, oB}, {oA, oAB}, {oB, oAB}};
    // The nearest point of the axis may lie between its ends, above an edge of the face, which the
    // two end-point distances alone would miss.
    for (const auto& e : aEdges) {
        const TFixp f = SegmentSegmentDistance(m_vP0, m_vP1, e[0], e[1]);
        if (d > f)
            d = f;
    }
    return d;
}

bool CQSCapsule::IntersectsAAB(const CQSAAB* pAAB) const
{
    if (!pAAB || pAAB->IsEmpty() || IsEmpty())
        return false;
    // An end inside the box is behind all six faces and would give nothing but markers. Once both
    // ends are known to be outside, at least one face has an end in front of it, so d ends as a
    // real distance.
    if (pAAB->ContainsPoint(m_vP0) || pAAB->ContainsPoint(m_vP1))
        return true;
    const Vec3& lo = pAAB->m_vMin;
    const Vec3& hi = pAAB->m_vMax;
    const TFixp z = g_fixpZero;
    const Vec3 X{hi.x - lo.x, z, z}, Y{z, hi.y - lo.y, z}, Z{z, z, hi.z - lo.z};
    const Vec3 nX = Vec3Negate(X), nY = Vec3Negate(Y), nZ = Vec3Negate(Z);
    // The edge order makes the normals point out of the box: Y before X gives -z at the low
    // corner, and the negated edges from the high corner give the opposite faces. Exchanging a
    // pair would turn its face inward.
    TFixp d = SegmentFaceDistance(lo, Y, X);
    KeepNearest(d, SegmentFaceDistance(lo, X, Z));
    KeepNearest(d, SegmentFaceDistance(lo, Z, Y));
    KeepNearest(d, SegmentFaceDistance(hi, nX, nY));
    KeepNearest(d, SegmentFaceDistance(hi, nZ, nX));
    KeepNearest(d, SegmentFaceDistance(hi, nY, nZ));
    return m_fRadius >= d;
}

bool CQSCapsule::IntersectsBox(const CQSBox* pBox) const
{
    if (!pBox || pBox->IsEmpty() || IsEmpty())
        return false;
    if (pBox->ContainsPoint(m_vP0) || pBox->ContainsPoint(m_vP1))
        return true;
    const Vec3 &o = pBox->m_vOrigin, &e1 = pBox->m_vEdge1, &e2 = pBox->m_vEdge2, &e3 = pBox->m_vEdge3;
    const Vec3 far = Vec3Add(Vec3Add(Vec3Add(o, e1), e2), e3);
    const Vec3 n1 = Vec3Negate(e1), n2 = Vec3Negate(e2), n3 = Vec3Negate(e3);
    // Same six faces as for the axis-aligned box, three from the origin and three from the far
    // corner. The normals point outward when e1 cross e2 runs along e3.
    TFixp d = SegmentFaceDistance(o, e2, e1);
    KeepNearest(d, SegmentFaceDistance(o, e1, e3));
    KeepNearest(d, SegmentFaceDistance(o, e3, e2));
    KeepNearest(d, SegmentFaceDistance(far, n1, n2));
    KeepNearest(d, SegmentFaceDistance(far, n3, n1));
    KeepNearest(d, SegmentFaceDistance(far, n2, n3));
    return m_fRadius >= d;
}

bool CQSCapsule::IntersectsSegment(const Vec3& start, const Vec3& end, TFixp& fEntry, TFixp& fExit,
                                   Vec3* pEntryNormal, Vec3* pExitNormal) const
{
    // A segment of no length has no entry or exit, so the distances are set to no hit even when
    // the point lies inside and the result is true.
    if (Vec3Equal(start, end) || IsEmpty()) {
        SetNoHit(fEntry, fExit, pEntryNormal, pExitNormal);
        return ContainsPoint(start);
    }
    Vec3 u = Vec3Sub(m_vP1, m_vP0);
    const TFixp La = Vec3Normalize(u);
    if (FixpLess(La, g_fixpEpsilon))
        return CQSSphere(m_vP0, m_fRadius).IntersectsSegment(start, end, fEntry, fExit, pEntryNormal, pExitNormal);
    Vec3 d = Vec3Sub(end, start);
    const TFixp Ld = Vec3Normalize(d);
    // Set before the tests below so that their early returns leave no-hit values in the outputs.
    SetNoHit(fEntry, fExit, pEntryNormal, pExitNormal);
    if (FixpLess(Ld, g_fixpEpsilon))
        return ContainsPoint(start);

    const TFixp r = m_fRadius;
    const TFixp k = Vec3Dot(u, d);
    CapHit entry{}, exit{};
    bool bEntry = false, bExit = false;
    CapHit aCap[2];
    if (!(Abs(k) > Parallel())) {
        const Vec3 w = Vec3Sub(start, m_vP0);
        const TFixp m = Vec3Dot(u, w);
        TFixp t1, t2;
        // Intersects the line with the endless cylinder around the axis by removing the part along
        // u from d and w. The leading coefficient 1 - k * k vanishes for parallel directions,
        // which is why those take the other branch.
        if (SolveQuadratic(g_fixpOne - k * k, g_fixpTwo * (Vec3Dot(d, w) - m * k), (Vec3Dot(w, w) - r * r) - m * m, t1,
                           t2) == 0)
            return false;
        const TFixp h1 = m + k * t1, h2 = m + k * t2;
        const TFixp fTop = La + r;
        // h1 and h2 are the heights of the two hits along the axis. With La = 4 and r = 1 the
        // capsule spans -1 to 5, so two hits both above 5 or both below -1 miss it.
        if ((-r > h1 && -r > h2) || (h1 > fTop && h2 > fTop))
            return false;
        auto Side = [&](TFixp t, TFixp h) {
            // Taking away the part along the axis leaves the radial direction, which is the normal
            // of the cylinder wall.
            Vec3 n = Vec3Sub(Vec3Add(w, Vec3Mul(d, t)), Vec3Mul(u, h));
            Vec3Normalize(n);
            return CapHit{t, n};
        };
        if (InRange(h1, g_fixpZero, La)) {
            entry = Side(t1, h1);
            bEntry = true;
        }
        if (InRange(h2, g_fixpZero, La)) {
            exit = Side(t2, h2);
            bExit = true;
        }
        auto TryCap = [&](const Vec3& centre, const Vec3& dir) {
            const int n = CapHits(centre, r, dir, start, d, aCap);
            // Two hits on one cap are the whole crossing, so the other cap need not be tried. A
            // single hit fills whichever of entry and exit is still open; the order is put right
            // at the end.
            if (n == 2) {
                entry = aCap[0];
                exit = aCap[1];
                bEntry = bExit = true;
            } else if (n == 1) {
                if (!bEntry) {
                    entry = aCap[0];
                    bEntry = true;
                } else {
                    exit = aCap[0];
                    bExit = true;
                }
            }
            return n == 2;
        };
        bool bDone = bEntry && bExit;
        if (!bDone && (g_fixpZero > h1 || g_fixpZero > h2))
            bDone = TryCap(m_vP0, Vec3Negate(u));
        if (!bDone && !(bEntry && bExit) && (h1 > La || h2 > La))
            TryCap(m_vP1, u);
        if (!bEntry && !bExit)
            return false;
        // A line that yields one surface point enters and leaves there.
        if (!bEntry)
            entry = exit;
        else if (!bExit)
            exit = entry;
    } else {
        TFixp t;
        // A line along the axis keeps its distance from it, so the start alone decides on a miss.
        // It then passes through both caps, and the sign of k tells which one comes first.
        if (PointLineDistance(start, m_vP0, u, t) > r)
            return false;
        if (CapHits(m_vP0, r, Vec3Negate(u), start, d, aCap) == 0)
            return false;
        entry = aCap[0];
        if (CapHits(m_vP1, r, u, start, d, aCap) == 0)
            return false;
        exit = aCap[0];
        if (g_fixpZero > k)
            std::swap(entry, exit);
    }
    // Distances become fractions of the segment: a hit at 4 on a segment of length 10 gives 0.4.
    fEntry = entry.t / Ld;
    fExit = exit.t / Ld;
    if (fEntry > fExit) {
        std::swap(fEntry, fExit);
        std::swap(entry.n, exit.n);
    }
    if (pEntryNormal)
        *pEntryNormal = entry.n;
    if (pExitNormal)
        *pExitNormal = exit.n;
    // True when the crossing overlaps the segment's 0 to 1. A start inside gives -0.5 to 0.5, say,
    // and hits; 1.3 to 2 lies past the end and does not, though the outputs are still filled.
    return g_fixpOne >= fEntry && fExit >= g_fixpZero;
}

QCLASS_REGISTER(CQSCapsule, CQShape)
