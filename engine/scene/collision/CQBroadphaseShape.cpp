/*
 * Answers overlap, containment, segment and sweep queries for axis-aligned boxes, oriented boxes
 * and spheres in TFixp arithmetic. CQShape::Intersects finds the concrete type of the other shape
 * and calls the matching pair test; mixed pairs are worked out in one class, and the mirrored
 * method forwards to it. GetLocalFrame turns an oriented box into an axis-aligned one in its own
 * frame, so the CQSAAB code can handle points, spheres and segments for it. Segment tests give
 * entry and exit as fractions of the way from start to end, while sweeps give a fraction of the
 * motion or minus one. The three shapes mark emptiness with special field values, so transforms
 * and the pair tests written here look for those first.
 */
#include "engine/scene/collision/CQBroadphaseShape.h"

#include <utility>

#include "engine/scene/collision/CQBroadphaseMath.h"

using namespace BroadphaseMath;

namespace
{
inline Vec3 Axis(int a)
{
    Vec3 v{};
    Comp(v, a) = g_fixpOne;
    return v;
}

// The bounds of n points, taken in order with strict comparisons.
void PointBounds(const Vec3* p, int n, Vec3& vMin, Vec3& vMax)
{
    // Seeding from p[0] requires n to be at least 1; both callers pass eight corners.
    vMin = vMax = p[0];
    for (int i = 1; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            if (Comp(vMin, a) > Comp(p[i], a))
                Comp(vMin, a) = Comp(p[i], a);
            if (Comp(p[i], a) > Comp(vMax, a))
                Comp(vMax, a) = Comp(p[i], a);
        }
}

// Offsets are relative to the box origin, so a[0] is the origin corner itself and the caller
// accounts for the origin.
void CornerOffsets(const Vec3& e1, const Vec3& e2, const Vec3& e3, Vec3 a[8])
{
    const Vec3 e12 = Vec3Add(e1, e2);
    a[0] = kZero;
    a[1] = e1;
    a[2] = e2;
    a[3] = e3;
    a[4] = Vec3Add(e1, e3);
    a[5] = Vec3Add(e2, e3);
    a[6] = e12;
    a[7] = Vec3Add(e12, e3);
}

// True when every corner of the box lies strictly beyond one face of the AAB.
bool CornersSeparated(const CQSBox& box, const CQSAAB& aab)
{
    // Shifting the AAB by the box origin once lets the bare offsets be compared directly, instead
    // of adding the origin to eight corners.
    const Vec3 lo = Vec3Sub(aab.m_vMin, box.m_vOrigin);
    const Vec3 hi = Vec3Sub(aab.m_vMax, box.m_vOrigin);
    Vec3 aOffsets[8];
    CornerOffsets(box.m_vEdge1, box.m_vEdge2, box.m_vEdge3, aOffsets);
    // One flag per AAB face, six in all, each starting as a claim that all corners lie beyond that
    // face. A corner that does not clears the flag, and the loop ends early once iLeft reaches 0.
    // With AAB x from 0 to 1 and box x from 2 to 3, hi is -1 and the offsets are 0 and 1, so
    // abAbove[0] survives and the boxes are separated. With box x starting at 1, hi is 0 and
    // offset 0 clears it: touching counts as contact.
    bool abBelow[3] = {true, true, true}, abAbove[3] = {true, true, true};
    int iLeft = 6;
    for (int i = 0; i < 8 && iLeft > 0; ++i)
        for (int a = 0; a < 3; ++a) {
            const TFixp c = Comp(aOffsets[i], a);
            if (abBelow[a] && !(Comp(lo, a) > c)) {
                abBelow[a] = false;
                --iLeft;
            }
            if (abAbove[a] && !(c > Comp(hi, a))) {
                abAbove[a] = false;
                --iLeft;
            }
        }
    return iLeft > 0;
}

// The common rule; true when the segment test is over (degenerate segment or
// empty shape) with bResult as its result.
bool DegenerateSegment(const CQShape& shape, const Vec3& start, const Vec3& end, TFixp& fEntry, TFixp& fExit,
                       Vec3* pEntryNormal, Vec3* pExitNormal, bool& bResult)
{
    if (!Vec3Equal(start, end) && !shape.IsEmpty())
        return false;
    // The fractions and normals get their no-hit values even if the point test below succeeds, so
    // a true result does not by itself mean that fEntry holds a hit.
    SetNoHit(fEntry, fExit, pEntryNormal, pExitNormal);
    bResult = shape.ContainsPoint(start);
    return true;
}

// Checks that the range from entry to exit overlaps 0 to 1. A segment wholly inside a shape, say
// with entry -0.5 and exit 2, therefore counts as a hit although neither end crosses the surface.
inline bool SegmentResult(TFixp fEntry, TFixp fExit)
{
    return g_fixpOne >= fEntry && fExit >= g_fixpZero;
}

// Picks the object that Transformed writes to. A null pDest gives a new T, which goes back to the
// caller; a pDest of another type gives null, and Transformed then returns null without writing.
template <class T>
T* Destination(CQShape* pDest)
{
    if (!pDest)
        return new T;
    return T::DynamicCast(pDest);
}
}

void Vec3NormalizeOrZero(Vec3& v)
{
    Vec3Unitize(v);
}

// CQShape

bool CQShape::Intersects(const CQShape* pOther) const
{
    // Each branch passes the concrete type on, so the overload called on this object knows both
    // shapes. A new shape type needs a branch here, or it falls through to false.
    if (const CQSAAB* p = CQSAAB::DynamicCast(pOther))
        return IntersectsAAB(p);
    if (const CQSBox* p = CQSBox::DynamicCast(pOther))
        return IntersectsBox(p);
    if (const CQSSphere* p = CQSSphere::DynamicCast(pOther))
        return IntersectsSphere(p);
    if (const CQSCapsule* p = CQSCapsule::DynamicCast(pOther))
        return IntersectsCapsule(p);
    return false;
}

// Moves this shape by the vector from "from" to "to", starting at its present place, and returns
// the fraction of the motion at first contact, or minus one for none. Note that "to" comes before
// "from" here, while SphereSweep takes them the other way round.
TFixp CQShape::Sweep(const CQShape* pOther, const Vec3& to, const Vec3& from) const
{
    const Vec3 m = Vec3Sub(to, from);
    // A motion this short has no usable direction, so the answer is a plain overlap test: 0 for
    // contact now, -1 otherwise.
    if (FixpLess(Vec3SqrLength(m), EpsilonSqr()))
        return Intersects(pOther) ? g_fixpZero : -g_fixpOne;
    const CQSSphere* pSelf = CQSSphere::DynamicCast(this);
    const CQSSphere* pSphere = CQSSphere::DynamicCast(pOther);
    if (pSelf && pSphere)
        return CQSSphere::SphereSweep(pSelf, pSphere, from, to);
    if (!pOther)
        return -g_fixpOne;
    // Any pair other than two spheres is swept by bounding spheres, so a hit can be reported where
    // the shapes themselves would pass each other.
    CQSSphere s1, s2;
    GetBoundingSphere(s1.m_vCentre, s1.m_fRadius);
    pOther->GetBoundingSphere(s2.m_vCentre, s2.m_fRadius);
    return CQSSphere::SphereSweep(&s1, &s2, from, to);
}

// CQSAAB

bool CQSAAB::IsEqual(const CQShape* pOther) const
{
    const CQSAAB* p = CQSAAB::DynamicCast(pOther);
    return p && Vec3Equal(m_vMin, p->m_vMin) && Vec3Equal(m_vMax, p->m_vMax);
}

// Inverted limits, with min above max on every axis, so no point can satisfy ContainsPoint.
void CQSAAB::SetEmpty()
{
    const TFixp f = FixpNoHit();
    m_vMin = {f, f, f};
    m_vMax = {-f, -f, -f};
}

// The radius is half the diagonal: for min (0,0,0) and max (2,4,4) the diagonal is 6, giving
// radius 3 around (1,2,2).
void CQSAAB::GetBoundingSphere(Vec3& centre, TFixp& fRadius) const
{
    centre = Vec3Mul(Vec3Add(m_vMin, m_vMax), g_fixpHalf);
    fRadius = Vec3Length(Vec3Sub(m_vMax, m_vMin)) * g_fixpHalf;
}

void CQSAAB::GetBounds(Vec3& vMin, Vec3& vMax) const
{
    vMin = m_vMin;
    vMax = m_vMax;
}

// Rebuilds axis-aligned bounds around the eight transformed corners, so rotation can enlarge the
// box: a unit cube turned 45 degrees about z becomes about 1.414 wide in x and y. Chained calls
// add up this growth.
CQShape* CQSAAB::Transformed(const FixpTransform& xf, CQShape* pDest) const
{
    CQSAAB* p = Destination<CQSAAB>(pDest);
    if (!p)
        return nullptr;
    // Must come first, because taking bounds over the corners of an inverted box would sort them
    // into a huge box that is no longer empty.
    if (IsEmpty()) {
        p->SetEmpty();
        return p;
    }
    Vec3 a[8];
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose max or min for x, y and z, so i = 5 gives (max, min, max).
        const Vec3 c{(i & 1) ? m_vMax.x : m_vMin.x, (i & 2) ? m_vMax.y : m_vMin.y, (i & 4) ? m_vMax.z : m_vMin.z};
        a[i] = TransformPoint(c, xf);
    }
    PointBounds(a, 8, p->m_vMin, p->m_vMax);
    return p;
}

bool CQSAAB::ContainsPoint(const Vec3& p) const
{
    return p.x >= m_vMin.x && m_vMax.x >= p.x && p.y >= m_vMin.y && m_vMax.y >= p.y && p.z >= m_vMin.z &&
           m_vMax.z >= p.z;
}

bool CQSAAB::IntersectsAAB(const CQSAAB* pOther) const
{
    if (!pOther || pOther->IsEmpty() || IsEmpty())
        return false;
    for (int a = 0; a < 3; ++a)
        if (Comp(m_vMin, a) > Comp(pOther->m_vMax, a) || Comp(pOther->m_vMin, a) > Comp(m_vMax, a))
            return false;
    return true;
}

bool CQSAAB::IntersectsSphere(const CQSSphere* pSphere) const
{
    if (!pSphere || pSphere->IsEmpty() || IsEmpty())
        return false;
    const Vec3& c = pSphere->m_vCentre;
    const TFixp r = pSphere->m_fRadius;
    // Cheap rejection against the bounds of the sphere. It cannot settle corners: for a box from 0
    // to 1 and a sphere of radius 1 at (2,2,1) it passes, but the nearest point (1,1,1) is at
    // squared distance 2, more than 1.
    for (int a = 0; a < 3; ++a)
        if (Comp(m_vMin, a) > Comp(c, a) + r || Comp(c, a) - r > Comp(m_vMax, a))
            return false;
    if (ContainsPoint(c))
        return true;
    // Clamping the centre to the box gives the box point nearest to it.
    const Vec3 q{FixpClamp(c.x, m_vMin.x, m_vMax.x), FixpClamp(c.y, m_vMin.y, m_vMax.y),
                 FixpClamp(c.z, m_vMin.z, m_vMax.z)};
    return r * r >= Vec3SqrLength(Vec3Sub(c, q));
}

bool CQSAAB::IntersectsBox(const CQSBox* pBox) const
{
    if (!pBox || pBox->IsEmpty() || IsEmpty())
        return false;
    // First the faces of this AAB are tried as separating planes, then those of pBox in its own
    // frame. A true result means that no face direction of either box separates them; directions
    // built from pairs of edges are not tried.
    if (CornersSeparated(*pBox, *this))
        return false;
    FixpTransform frame;
    CQSAAB local;
    pBox->GetLocalFrame(frame, local);
    const FixpTransform inv = TransformInvert(frame);
    const Vec3 ext = Vec3Sub(m_vMax, m_vMin);
    const TFixp z = g_fixpZero;
    // This AAB is rewritten as an oriented box in the frame of pBox. GetLocalFrame sets the scale
    // to one, so the edges need rotation only.
    const CQSBox mine(TransformPoint(m_vMin, inv), Mat3MulVec(inv.m_Rotate, {ext.x, z, z}),
                      Mat3MulVec(inv.m_Rotate, {z, ext.y, z}), Mat3MulVec(inv.m_Rotate, {z, z, ext.z}));
    return !CornersSeparated(mine, local);
}

bool CQSAAB::IntersectsCapsule(const CQSCapsule* pCapsule) const
{
    return pCapsule && pCapsule->IntersectsAAB(this);
}

bool CQSAAB::IntersectsSegment(const Vec3& start, const Vec3& end, TFixp& fEntry, TFixp& fExit, Vec3* pEntryNormal,
                               Vec3* pExitNormal) const
{
    bool bResult;
    if (DegenerateSegment(*this, start, end, fEntry, fExit, pEntryNormal, pExitNormal, bResult))
        return bResult;
    const Vec3 d = Vec3Sub(end, start);
    TFixp afHit[2];
    Vec3 aNormal[2];
    int iHits = 0;
    for (int a = 0; a < 3 && iHits < 2; ++a) {
        const TFixp da = Comp(d, a);
        // A line nearly parallel to these faces would mean dividing by almost zero. Its position
        // on this axis is still checked as b or c when another axis is handled.
        if (FixpLess(Abs(da), g_fixpEpsilon))
            continue;
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        for (int iFace = 0; iFace < 2 && iHits < 2; ++iFace) {
            const TFixp fPlane = Comp(iFace ? m_vMax : m_vMin, a);
            // Finds where the line meets the face plane, then accepts the hit if the other two
            // coordinates lie within the face. For a box from 0 to 1 and a segment from x = -1 to
            // x = 3 through its middle, the hits are at 0.25 and 0.5.
            const TFixp t = (fPlane - Comp(start, a)) / da;
            const TFixp fB = t * Comp(d, b) + Comp(start, b);
            const TFixp fC = t * Comp(d, c) + Comp(start, c);
            if (fB >= Comp(m_vMin, b) && Comp(m_vMax, b) >= fB && fC >= Comp(m_vMin, c) && Comp(m_vMax, c) >= fC) {
                afHit[iHits] = t;
                aNormal[iHits] = kZero;
                Comp(aNormal[iHits], a) = iFace ? g_fixpOne : -g_fixpOne;
                ++iHits;
            }
        }
    }
    if (iHits == 0) {
        SetNoHit(fEntry, fExit, pEntryNormal, pExitNormal);
        return false;
    }
    // A single hit serves as both entry and exit.
    if (iHits == 1) {
        afHit[1] = afHit[0];
        aNormal[1] = aNormal[0];
    } else if (afHit[0] > afHit[1]) {
        // Faces are visited min first, so a segment running towards negative values finds its exit
        // first; the normals must be swapped along with the fractions.
        std::swap(afHit[0], afHit[1]);
        std::swap(aNormal[0], aNormal[1]);
    }
    fEntry = afHit[0];
    fExit = afHit[1];
    if (pEntryNormal)
        *pEntryNormal = aNormal[0];
    if (pExitNormal)
        *pExitNormal = aNormal[1];
    // When this is false the fractions and normals still describe the crossing of the infinite
    // line, unlike the no-hit values set above.
    return SegmentResult(fEntry, fExit);
}

// CQSBox

bool CQSBox::IsEqual(const CQShape* pOther) const
{
    const CQSBox* p = CQSBox::DynamicCast(pOther);
    return p && Vec3Equal(m_vOrigin, p->m_vOrigin) && Vec3Equal(m_vEdge1, p->m_vEdge1) &&
           Vec3Equal(m_vEdge2, p->m_vEdge2) && Vec3Equal(m_vEdge3, p->m_vEdge3);
}

// The marker is an exact match on all three origin components; the edges play no part.
bool CQSBox::IsEmpty() const
{
    const TFixp f = FixpNoHit();
    return m_vOrigin.x == f && m_vOrigin.y == f && m_vOrigin.z == f;
}

void CQSBox::SetEmpty()
{
    const TFixp f = FixpNoHit();
    m_vOrigin = {f, f, f};
    m_vEdge1 = m_vEdge2 = m_vEdge3 = kZero;
}

void CQSBox::GetCorners(Vec3 aCorners[8]) const
{
    CornerOffsets(m_vEdge1, m_vEdge2, m_vEdge3, aCorners);
    for (int i = 0; i < 8; ++i)
        aCorners[i] = Vec3Add(m_vOrigin, aCorners[i]);
}

void CQSBox::GetBoundingSphere(Vec3& centre, TFixp& fRadius) const
{
    // Half the sum of the edges leads from the origin corner to the centre. Its length reaches all
    // corners provided the edges are perpendicular.
    const Vec3 half = Vec3Div(Vec3Add(Vec3Add(m_vEdge1, m_vEdge2), m_vEdge3), g_fixpTwo);
    centre = Vec3Add(m_vOrigin, half);
    fRadius = Vec3Length(half);
}

void CQSBox::GetBounds(Vec3& vMin, Vec3& vMax) const
{
    Vec3 a[8];
    GetCorners(a);
    PointBounds(a, 8, vMin, vMax);
}

CQShape* CQSBox::Transformed(const FixpTransform& xf, CQShape* pDest) const
{
    CQSBox* p = Destination<CQSBox>(pDest);
    if (!p)
        return nullptr;
    // Transforming the marker origin would change it, and the box would stop being recognised as
    // empty.
    if (IsEmpty()) {
        p->SetEmpty();
        return p;
    }
    p->m_vOrigin = TransformPoint(m_vOrigin, xf);
    // Edges are directions, so they take rotation and scale but no translation.
    p->m_vEdge1 = Vec3Mul(Mat3MulVec(xf.m_Rotate, m_vEdge1), xf.m_fScale);
    p->m_vEdge2 = Vec3Mul(Mat3MulVec(xf.m_Rotate, m_vEdge2), xf.m_fScale);
    p->m_vEdge3 = Vec3Mul(Mat3MulVec(xf.m_Rotate, m_vEdge3), xf.m_fScale);
    return p;
}

// Builds a frame that maps local to world space with scale one, and the box as seen in it, running
// from zero to the edge lengths. Edges (0,2,0), (-3,0,0) and zero give axes (0,1,0), (-1,0,0) and
// (0,0,1) and a local max of (2,3,0).
void CQSBox::GetLocalFrame(FixpTransform& frame, CQSAAB& localBox) const
{
    const TFixp o = g_fixpOne, z = g_fixpZero;
    frame.m_Rotate = {{{o, z, z}, {z, o, z}, {z, z, o}}};
    frame.m_Translate = kZero;
    frame.m_fScale = o;
    if (IsEmpty()) {
        localBox.SetEmpty();
        return;
    }
    const Vec3* apEdge[3] = {&m_vEdge1, &m_vEdge2, &m_vEdge3};
    const TFixp fEps2 = EpsilonSqr();
    bool abLong[3];
    // An edge no longer than the epsilon is treated as zero: its extent stays 0 and its direction
    // is made up from the others.
    for (int a = 0; a < 3; ++a)
        abLong[a] = Vec3SqrLength(*apEdge[a]) > fEps2;
    Vec3 aAxis[3], ext{};
    for (int a = 0; a < 3; ++a) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        if (abLong[a]) {
            aAxis[a] = *apEdge[a];
            Comp(ext, a) = Vec3Normalize(aAxis[a]);
        } else if (!abLong[b] && !abLong[c]) {
            // Reached when all three edges are short; the box is a point and the world axes will
            // do.
            aAxis[a] = Axis(a);
        } else if (!abLong[b]) {
            // With one long edge, the two missing axes come from this call and the one below. Both
            // pass the same edge, and each takes a different output, so the two axes belong to one
            // perpendicular pair.
            Vec3MakePerpendicularAxes(*apEdge[c], &aAxis[a], nullptr);
        } else if (!abLong[c]) {
            Vec3MakePerpendicularAxes(*apEdge[b], nullptr, &aAxis[a]);
        } else {
            // The cyclic order b, c keeps the frame right-handed. The product is not unit length
            // yet; Mat3Orthonormalize below sees to that.
            Vec3Cross(*apEdge[b], *apEdge[c], aAxis[a]);
        }
    }
    for (int a = 0; a < 3; ++a) {
        // The axes go into the columns, so the matrix takes local directions to world ones.
        frame.m_Rotate.m[0][a] = aAxis[a].x;
        frame.m_Rotate.m[1][a] = aAxis[a].y;
        frame.m_Rotate.m[2][a] = aAxis[a].z;
    }
    Mat3Orthonormalize(frame.m_Rotate);
    frame.m_Translate = m_vOrigin;
    localBox.m_vMin = kZero;
    localBox.m_vMax = ext;
}

bool CQSBox::ContainsPoint(const Vec3& p) const
{
    if (IsEmpty())
        return false;
    // In the local frame a zero edge gives a zero extent; projections on the
    // edges themselves would let a flat box hold its whole prism.
    FixpTransform frame;
    CQSAAB local;
    GetLocalFrame(frame, local);
    return local.ContainsPoint(TransformPoint(p, TransformInvert(frame)));
}

bool CQSBox::IntersectsAAB(const CQSAAB* pAAB) const
{
    return pAAB && pAAB->IntersectsBox(this);
}

bool CQSBox::IntersectsBox(const CQSBox* pBox) const
{
    if (!pBox || pBox->IsEmpty() || IsEmpty())
        return false;
    FixpTransform frame;
    CQSAAB local;
    CQSBox moved;
    GetLocalFrame(frame, local);
    // The other box is expressed in the frame of this one and tested against its faces; then the
    // roles are exchanged, since either box may own the separating face.
    pBox->Transformed(TransformInvert(frame), &moved);
    if (CornersSeparated(moved, local))
        return false;
    pBox->GetLocalFrame(frame, local);
    Transformed(TransformInvert(frame), &moved);
    return !CornersSeparated(moved, local);
}

bool CQSBox::IntersectsSphere(const CQSSphere* pSphere) const
{
    if (!pSphere || pSphere->IsEmpty() || IsEmpty())
        return false;
    FixpTransform frame;
    CQSAAB local;
    CQSSphere moved;
    GetLocalFrame(frame, local);
    // The inverse frame has no scaling, so the sphere keeps its radius and the box becomes
    // axis-aligned.
    pSphere->Transformed(TransformInvert(frame), &moved);
    return local.IntersectsSphere(&moved);
}

bool CQSBox::IntersectsCapsule(const CQSCapsule* pCapsule) const
{
    return pCapsule && pCapsule->IntersectsBox(this);
}

bool CQSBox::IntersectsSegment(const Vec3& start, const Vec3& end, TFixp& fEntry, TFixp& fExit, Vec3* pEntryNormal,
                               Vec3* pExitNormal) const
{
    bool bResult;
    if (DegenerateSegment(*this, start, end, fEntry, fExit, pEntryNormal, pExitNormal, bResult))
        return bResult;
    FixpTransform frame;
    CQSAAB local;
    GetLocalFrame(frame, local);
    const FixpTransform inv = TransformInvert(frame);
    Vec3 nEntry, nExit;
    // Fractions along the segment are the same in both frames, so fEntry and fExit need no
    // conversion; only the normals must be rotated back.
    bResult = local.IntersectsSegment(TransformPoint(start, inv), TransformPoint(end, inv), fEntry, fExit, &nEntry,
                                      &nExit);
    // The no-hit normals stay exactly zero.
    if (fEntry != FixpNoHit()) {
        nEntry = Mat3MulVec(frame.m_Rotate, nEntry);
        nExit = Mat3MulVec(frame.m_Rotate, nExit);
    }
    if (pEntryNormal)
        *pEntryNormal = nEntry;
    if (pExitNormal)
        *pExitNormal = nExit;
    return bResult;
}

// CQSSphere

bool CQSSphere::IsEqual(const CQShape* pOther) const
{
    const CQSSphere* p = CQSSphere::DynamicCast(pOther);
    return p && Vec3Equal(m_vCentre, p->m_vCentre) && m_fRadius == p->m_fRadius;
}

// A radius of zero is not empty: it is a single point that can still be hit.
bool CQSSphere::IsEmpty() const
{
    return g_fixpZero > m_fRadius;
}

void CQSSphere::SetEmpty()
{
    m_vCentre = kZero;
    m_fRadius = -g_fixpOne;
}

void CQSSphere::GetBoundingSphere(Vec3& centre, TFixp& fRadius) const
{
    centre = m_vCentre;
    fRadius = m_fRadius;
}

void CQSSphere::GetBounds(Vec3& vMin, Vec3& vMax) const
{
    const TFixp r = m_fRadius;
    vMin = {m_vCentre.x - r, m_vCentre.y - r, m_vCentre.z - r};
    vMax = {m_vCentre.x + r, m_vCentre.y + r, m_vCentre.z + r};
}

CQShape* CQSSphere::Transformed(const FixpTransform& xf, CQShape* pDest) const
{
    CQSSphere* p = Destination<CQSSphere>(pDest);
    if (!p)
        return nullptr;
    if (IsEmpty()) {
        p->SetEmpty();
        return p;
    }
    p->m_vCentre = TransformPoint(m_vCentre, xf);
    p->m_fRadius = m_fRadius * xf.m_fScale;
    return p;
}

bool CQSSphere::ContainsPoint(const Vec3& p) const
{
    // The empty check is needed because squaring hides the sign: radius -1 would otherwise contain
    // everything within 1 of the centre.
    return !IsEmpty() && m_fRadius * m_fRadius >= Vec3SqrLength(Vec3Sub(p, m_vCentre));
}

bool CQSSphere::IntersectsSphere(const CQSSphere* pSphere) const
{
    if (!pSphere || pSphere->IsEmpty() || IsEmpty())
        return false;
    const TFixp r = m_fRadius + pSphere->m_fRadius;
    return r * r >= Vec3SqrLength(Vec3Sub(m_vCentre, pSphere->m_vCentre));
}

bool CQSSphere::IntersectsAAB(const CQSAAB* pAAB) const
{
    return pAAB && pAAB->IntersectsSphere(this);
}

bool CQSSphere::IntersectsBox(const CQSBox* pBox) const
{
    return pBox && pBox->IntersectsSphere(this);
}

bool CQSSphere::IntersectsCapsule(const CQSCapsule* pCapsule) const
{
    return pCapsule && pCapsule->IntersectsSphere(this);
}

bool CQSSphere::IntersectsSegment(const Vec3& start, const Vec3& end, TFixp& fEntry, TFixp& fExit,
                                  Vec3* pEntryNormal, Vec3* pExitNormal) const
{
    bool bResult;
    if (DegenerateSegment(*this, start, end, fEntry, fExit, pEntryNormal, pExitNormal, bResult))
        return bResult;
    // Puts start + t * d into the sphere equation and solves for t. With radius 1 at the origin
    // and a segment from x = -2 to x = 2, a = 16, b = -16 and k = 3, giving 0.25 and 0.75. The
    // code relies on the smaller root coming first, and reads fExit even when there is one root.
    const Vec3 d = Vec3Sub(end, start);
    const Vec3 w = Vec3Sub(start, m_vCentre);
    const TFixp a = Vec3Dot(d, d);
    const TFixp b = g_fixpTwo * Vec3Dot(w, d);
    const TFixp k = Vec3Dot(w, w) - m_fRadius * m_fRadius;
    const int n = SolveQuadratic(a, b, k, fEntry, fExit);
    if (n == 0) {
        SetNoHit(fEntry, fExit, pEntryNormal, pExitNormal);
        return false;
    }
    if (pEntryNormal) {
        *pEntryNormal = Vec3Sub(Vec3Add(start, Vec3Mul(d, fEntry)), m_vCentre);
        Vec3Normalize(*pEntryNormal);
    }
    if (pExitNormal) {
        // With a single root, entry and exit are the same point, so the normal is reused if it was
        // computed.
        if (n <= 1 && pEntryNormal) {
            *pExitNormal = *pEntryNormal;
        } else {
            *pExitNormal = Vec3Sub(Vec3Add(start, Vec3Mul(d, fExit)), m_vCentre);
            Vec3Normalize(*pExitNormal);
        }
    }
    return SegmentResult(fEntry, fExit);
}

// Only the difference between from and to matters; the moving sphere starts at its own centre. The
// sweep becomes a point against a sphere whose radius is the sum of both radii.
TFixp CQSSphere::SphereSweep(const CQSSphere* pMoving, const CQSSphere* pFixed, const Vec3& from, const Vec3& to)
{
    const TFixp fNone = -g_fixpOne;
    if (!pMoving || !pFixed || pMoving->IsEmpty() || pFixed->IsEmpty())
        return fNone;
    // Points against the motion, so that w + t * u is the gap between the centres after travelling
    // a distance t.
    Vec3 u = Vec3Sub(from, to);
    const TFixp L = Vec3Normalize(u);
    const TFixp R = pMoving->m_fRadius + pFixed->m_fRadius;
    // Guards the division by L at the end as well as the direction u.
    if (FixpLess(L, g_fixpEpsilon))
        return pMoving->IntersectsSphere(pFixed) ? g_fixpZero : fNone;
    const Vec3 w = Vec3Sub(pFixed->m_vCentre, pMoving->m_vCentre);
    TFixp t1, t2;
    // With radii 1 and 1, a fixed centre 10 ahead and a motion of 16, this solves t * t - 20t + 96
    // = 0. The roots are 8 and 12, and the result is 8 / 16 = 0.5.
    if (SolveQuadratic(g_fixpOne, Vec3Dot(u, Vec3Mul(w, g_fixpTwo)), Vec3Dot(w, w) - R * R, t1, t2) == 0)
        return fNone;
    // Contact that ended before the start, or begins after the full motion, is no hit.
    if (FixpLess(t2, g_fixpZero) || t1 > L)
        return fNone;
    // A negative first root with a later second one means the spheres overlap at the start, so
    // contact is at 0. This also keeps hits apart from the -1 that means none.
    if (FixpLess(t1, g_fixpZero))
        t1 = g_fixpZero;
    return t1 / L;
}

// Each entry pairs a class with its parent: CQObject for CQShape, and CQShape for the three
// shapes.
QCLASS_REGISTER_ABSTRACT(CQShape, CQObject)
QCLASS_REGISTER(CQSAAB, CQShape)
QCLASS_REGISTER(CQSBox, CQShape)
QCLASS_REGISTER(CQSSphere, CQShape)
