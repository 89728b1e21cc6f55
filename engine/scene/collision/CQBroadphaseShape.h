#pragma once
// Deterministic collision shapes of game logic: axis-aligned box, oriented
// box, sphere and capsule over TFixp. Every step is a binary32 operation in
// the order written; boundaries count as inside, so touching shapes intersect.
// Pairwise tests are false when either operand is null or empty.
#include "library/foundation/CQObject.h"
#include "library/foundation/FixpVector.h"

class CQSAAB;
class CQSBox;
class CQSSphere;
class CQSCapsule;

// Largest finite binary32: the fraction of a segment test that hit nothing.
inline TFixp FixpNoHit()
{
    return FixpFromBits(0x7F7FFFFFu);
}

// v divided by its Vec3Length, or (0, 0, 0) when that length is not positive.
void Vec3NormalizeOrZero(Vec3& v);

class CQShape : public CQObject
{
    QCLASS_DECLARE(CQShape)

    virtual bool IsEqual(const CQShape* pOther) const = 0;
    virtual bool IsEmpty() const = 0;
    virtual void SetEmpty() = 0;
    virtual void GetBoundingSphere(Vec3& centre, TFixp& fRadius) const = 0;
    virtual void GetBounds(Vec3& vMin, Vec3& vMax) const = 0;
    // Into pDest (of this shape's class) or, when null, into a new shape the
    // caller owns; null when pDest is of another class or allocation fails.
    virtual CQShape* Transformed(const FixpTransform& xf, CQShape* pDest) const = 0;
    virtual bool IntersectsCapsule(const CQSCapsule* pCapsule) const = 0;
    virtual bool IntersectsSphere(const CQSSphere* pSphere) const = 0;
    virtual bool IntersectsBox(const CQSBox* pBox) const = 0;
    virtual bool IntersectsAAB(const CQSAAB* pAAB) const = 0;
    // Entry and exit as fractions of start..end (written also on a miss);
    // true when entry <= 1 and exit >= 0. A zero-length segment or an empty
    // shape gives the no-hit outputs and ContainsPoint(start).
    virtual bool IntersectsSegment(const Vec3& start, const Vec3& end, TFixp& fEntry, TFixp& fExit,
                                   Vec3* pEntryNormal, Vec3* pExitNormal) const = 0;
    virtual bool ContainsPoint(const Vec3& p) const = 0;
    // Dispatch on the other shape's class: AAB, box, sphere, capsule.
    virtual bool Intersects(const CQShape* pOther) const;
    // Fraction in [0, 1] of the motion to - from at which this shape first
    // touches pOther; -1 for no contact within the motion.
    virtual TFixp Sweep(const CQShape* pOther, const Vec3& to, const Vec3& from) const;

protected:
    CQShape() = default;
    CQShape(const CQShape&) = default;
    CQShape& operator=(const CQShape&) = default;
};

class CQSAAB : public CQShape
{
    QCLASS_DECLARE(CQSAAB)

    CQSAAB() { SetEmpty(); }
    CQSAAB(const Vec3& vMin, const Vec3& vMax) : m_vMin(vMin), m_vMax(vMax) {}

    bool IsEqual(const CQShape* pOther) const override;
    bool IsEmpty() const override { return m_vMin.x > m_vMax.x || m_vMin.y > m_vMax.y || m_vMin.z > m_vMax.z; }
    void SetEmpty() override;
    void GetBoundingSphere(Vec3& centre, TFixp& fRadius) const override;
    void GetBounds(Vec3& vMin, Vec3& vMax) const override;
    CQShape* Transformed(const FixpTransform& xf, CQShape* pDest) const override;
    bool IntersectsCapsule(const CQSCapsule* pCapsule) const override;
    bool IntersectsSphere(const CQSSphere* pSphere) const override;
    bool IntersectsBox(const CQSBox* pBox) const override;
    bool IntersectsAAB(const CQSAAB* pAAB) const override;
    bool IntersectsSegment(const Vec3& start, const Vec3& end, TFixp& fEntry, TFixp& fExit,
                           Vec3* pEntryNormal, Vec3* pExitNormal) const override;
    bool ContainsPoint(const Vec3& p) const override;

    Vec3 m_vMin, m_vMax;
};

// origin + u edge1 + v edge2 + w edge3 for u, v, w in [0, 1].
class CQSBox : public CQShape
{
    QCLASS_DECLARE(CQSBox)

    CQSBox() { SetEmpty(); }
    CQSBox(const Vec3& origin, const Vec3& e1, const Vec3& e2, const Vec3& e3)
        : m_vOrigin(origin), m_vEdge1(e1), m_vEdge2(e2), m_vEdge3(e3) {}

    bool IsEqual(const CQShape* pOther) const override;
    bool IsEmpty() const override;
    void SetEmpty() override;
    void GetBoundingSphere(Vec3& centre, TFixp& fRadius) const override;
    void GetBounds(Vec3& vMin, Vec3& vMax) const override;
    CQShape* Transformed(const FixpTransform& xf, CQShape* pDest) const override;
    bool IntersectsCapsule(const CQSCapsule* pCapsule) const override;
    bool IntersectsSphere(const CQSSphere* pSphere) const override;
    bool IntersectsBox(const CQSBox* pBox) const override;
    bool IntersectsAAB(const CQSAAB* pAAB) const override;
    bool IntersectsSegment(const Vec3& start, const Vec3& end, TFixp& fEntry, TFixp& fExit,
                           Vec3* pEntryNormal, Vec3* pExitNormal) const override;
    bool ContainsPoint(const Vec3& p) const override;

    // The orthonormal frame of the edges (translation origin, scale 1) and
    // the box in it, from (0, 0, 0) to the edge lengths.
    void GetLocalFrame(FixpTransform& frame, CQSAAB& localBox) const;
    // The eight corners: origin plus 0, e1, e2, e3, e1+e3, e2+e3, e1+e2, e1+e2+e3.
    void GetCorners(Vec3 aCorners[8]) const;

    Vec3 m_vOrigin, m_vEdge1, m_vEdge2, m_vEdge3;
};

class CQSSphere : public CQShape
{
    QCLASS_DECLARE(CQSSphere)

    CQSSphere() { SetEmpty(); }
    CQSSphere(const Vec3& centre, TFixp fRadius) : m_vCentre(centre), m_fRadius(fRadius) {}

    bool IsEqual(const CQShape* pOther) const override;
    bool IsEmpty() const override;
    void SetEmpty() override;
    void GetBoundingSphere(Vec3& centre, TFixp& fRadius) const override;
    void GetBounds(Vec3& vMin, Vec3& vMax) const override;
    CQShape* Transformed(const FixpTransform& xf, CQShape* pDest) const override;
    bool IntersectsCapsule(const CQSCapsule* pCapsule) const override;
    bool IntersectsSphere(const CQSSphere* pSphere) const override;
    bool IntersectsBox(const CQSBox* pBox) const override;
    bool IntersectsAAB(const CQSAAB* pAAB) const override;
    bool IntersectsSegment(const Vec3& start, const Vec3& end, TFixp& fEntry, TFixp& fExit,
                           Vec3* pEntryNormal, Vec3* pExitNormal) const override;
    bool ContainsPoint(const Vec3& p) const override;

    // Moving pMoving along to - from against the fixed pFixed.
    static TFixp SphereSweep(const CQSSphere* pMoving, const CQSSphere* pFixed, const Vec3& from, const Vec3& to);

    Vec3 m_vCentre;
    TFixp m_fRadius;
};

// The points within the radius of the segment p0-p1.
class CQSCapsule : public CQShape
{
    QCLASS_DECLARE(CQSCapsule)

    CQSCapsule() { SetEmpty(); }
    CQSCapsule(const Vec3& p0, const Vec3& p1, TFixp fRadius) : m_vP0(p0), m_vP1(p1), m_fRadius(fRadius) {}

    bool IsEqual(const CQShape* pOther) const override;
    bool IsEmpty() const override;
    void SetEmpty() override;
    void GetBoundingSphere(Vec3& centre, TFixp& fRadius) const override;
    void GetBounds(Vec3& vMin, Vec3& vMax) const override;
    CQShape* Transformed(const FixpTransform& xf, CQShape* pDest) const override;
    bool IntersectsCapsule(const CQSCapsule* pCapsule) const override;
    bool IntersectsSphere(const CQSSphere* pSphere) const override;
    bool IntersectsBox(const CQSBox* pBox) const override;
    bool IntersectsAAB(const CQSAAB* pAAB) const override;
    bool IntersectsSegment(const Vec3& start, const Vec3& end, TFixp& fEntry, TFixp& fExit,
                           Vec3* pEntryNormal, Vec3* pExitNormal) const override;
    bool ContainsPoint(const Vec3& p) const override;

    // Distance routines. u is a unit direction; t receives the projection
    // parameter along it.
    static TFixp PointLineDistance(const Vec3& q, const Vec3& o, const Vec3& u, TFixp& t);
    // Projection clamped to [0, fLength].
    static TFixp PointSegmentDistance(const Vec3& q, const Vec3& o, const Vec3& u, TFixp fLength);
    static TFixp SegmentSegmentDistance(const Vec3& s0, const Vec3& s1, const Vec3& t0, const Vec3& t1);
    // Distance to the parallelogram o + a A + b B, -1 when q lies behind it.
    static TFixp PointFaceDistance(const Vec3& q, const Vec3& o, const Vec3& A, const Vec3& B);
    TFixp SegmentFaceDistance(const Vec3& o, const Vec3& A, const Vec3& B) const;

    Vec3 m_vP0, m_vP1;
    TFixp m_fRadius;
};
