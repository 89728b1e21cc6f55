/*
 * Computes when and where a moving box touches a moving sphere, capsule or triangle within the
 * time span fT. The sphere and capsule searches hold the box at rest and give the other shape the
 * relative velocity W = U - V: a swept distance decides whether there is contact, and
 * FirstContactTime then works on a gap function to get the time. The triangle search instead goes
 * through separating axes and keeps the latest time at which an initially separated one closes.
 * Contact points are finally expressed at the shapes' real positions at that time.
 */
#include "engine/scene/collision/NiBoxBVIntersect.h"

#include <cmath>

#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiBoxBVMovingTests.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiConvexSweep.h"
#include "engine/scene/collision/NiSphereBV.h"

namespace
{
Point3 Unit(const Point3& kP)
{
    Point3 kN = kP;
    kN.Unitize();
    return kN;
}

void WriteNormals(bool bCalcNormals, const Point3& kNormalOther, Point3& kNormalBox, Point3& kNormalOut)
{
    // When normals are not wanted, both outputs keep whatever the caller had in them.
    if (!bCalcNormals)
        return;
    kNormalOut = kNormalOther;
    kNormalBox = -kNormalOther;
}
} // namespace

float BoxSphereGapAt(float fS, void* pvContext)
{
    // The signature suits FirstContactTime, which passes the context through untyped. The value is
    // positive while apart and zero or less on contact: distance 3 with radius 2 gives 9 - 4 = 5.
    // Each call overwrites m_afS, so those parameters belong to the latest fS only.
    BoxSphereGap& kGap = *static_cast<BoxSphereGap*>(pvContext);
    return SquaredDistancePointBox(kGap.m_kCenter + kGap.m_kW * fS, kGap.m_kBox, kGap.m_afS[0], kGap.m_afS[1],
                                   kGap.m_afS[2]) -
           kGap.m_fSqrRadius;
}

Point3 BoxContactNormal(const BoxBV& kBox, int iCode0, int iCode1, int iCode2, const Point3& kD)
{
    const int aiCode[3] = {iCode0, iCode1, iCode2};
    Point3 kN;
    for (int i = 0; i < 3; i++)
    {
        // An axis along which the centres do not differ gives no direction and is left out.
        // Otherwise codes (1, 0, -1) add up to a0 - a2, the outward direction of an edge, before
        // being made unit.
        if (!(std::fabs(kBox.m_akAxis[i].Dot(kD)) > 1.1920929e-7f))
            continue;
        if (aiCode[i] == 1)
            kN += kBox.m_akAxis[i];
        else if (aiCode[i] == -1)
            kN -= kBox.m_akAxis[i];
    }
    kN.Unitize();
    return kN;
}

// ------------------------------------------------------------------ box-sphere

bool FindBoxSphere(float fT, const BoundingVolume& kBox, const Point3& kV, const BoundingVolume& kSphere,
                   const Point3& kU, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalBox,
                   Point3& kNormalSphere)
{
    const BoxBV& kB = static_cast<const BoxBV&>(kBox);
    const SphereBV& kS = static_cast<const SphereBV&>(kSphere);
    const Point3& kQ = kS.m_kCenter;
    const float fR = kS.m_fRadius;
    BoxSphereGap kGap;
    kGap.m_kBox = BoxCornerForm(kB);
    kGap.m_kCenter = kQ;
    kGap.m_kW = kU - kV;
    kGap.m_fSqrRadius = fR * fR;
    const float fG0 = BoxSphereGapAt(0.0f, &kGap);

    // The shapes already touch at the start, so the time is 0 and only the point and normals
    // remain to be chosen. The choice depends on which shape is faster, compared by squared speed:
    // box speed 2 against sphere speed 1 gives fDelta = 1 - 4 = -3, the first branch.
    if (fG0 <= 0.0f)
    {
        fTime = 0.0f;
        const float fDelta = kU.SqrLength() - kV.SqrLength();
        if (fDelta < -0.00001f)
        {
            // The box moves faster: the sphere's normal faces the box's
            // motion.
            kNormalSphere = Unit(kB.m_kCenter - Unit(kV) * (2.0f * fR) - kQ);
            kPoint = kQ + kNormalSphere * fR;
        }
        else
        {
            // For a faster sphere, m_afS still holds the parameters of the evaluation at time 0,
            // so this is the box point nearest to the centre. With about equal speeds the midpoint
            // of the two centres is used.
            kPoint = fDelta > 0.00001f ? kGap.m_kBox.PointAt(kGap.m_afS[0], kGap.m_afS[1], kGap.m_afS[2])
                                       : (kB.m_kCenter + kQ) * 0.5f;
            if (bCalcNormals)
                kNormalSphere = Unit(kPoint - kQ);
        }
        if (bCalcNormals)
            kNormalBox = -kNormalSphere;
        return true;
    }

    // Contact exactly when the box test finds it: the centre inside the box,
    // or the box within the radius of the centre's path.
    if (BoxHoldsPoint(kB, kQ))
    {
        fTime = 0.0f;
    }
    else
    {
        // Without relative motion the gap stays at its positive starting value, so no later time
        // can close it.
        if (kGap.m_kW == Point3::ZERO)
            return false;
        float fS, afS[3];
        const float fSqr = SquaredDistanceSegmentBox(Segment(kQ, kGap.m_kW * fT), kGap.m_kBox, fS, afS[0], afS[1],
                                                     afS[2]);
        // Written as a negated comparison so that a NaN distance also counts as no contact.
        if (!(fSqr <= kGap.m_fSqrRadius))
            return false;
        // fS is a fraction of the path W * fT, so fS * fT is the time of closest approach: 0.25 of
        // a span of 2 is 0.5. The gap is positive at time 0 and has closed by then, so the first
        // contact lies in between.
        fTime = FirstContactTime(BoxSphereGapAt, &kGap, fS * fT);
    }

    const float fTau = fTime;
    CornerBox kMoved = kGap.m_kBox;
    // Box and centre are each moved by their own velocity, not by W, so that the point and normal
    // come out in world space.
    kMoved.m_kCorner += kV * fTau;
    const Point3 kQTau = kQ + kU * fTau;
    float afS[3];
    SquaredDistancePointBox(kQTau, kMoved, afS[0], afS[1], afS[2]);
    kPoint = kMoved.PointAt(afS[0], afS[1], afS[2]);
    WriteNormals(bCalcNormals, Unit(kPoint - kQTau), kNormalBox, kNormalSphere);
    return true;
}

// ----------------------------------------------------------------- box-capsule

bool FindBoxCapsule(float fT, const BoundingVolume& kBox, const Point3& kV, const BoundingVolume& kCapsule,
                    const Point3& kU, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalBox,
                    Point3& kNormalCapsule)
{
    const BoxBV& kB = static_cast<const BoxBV&>(kBox);
    const CapsuleBV& kC = static_cast<const CapsuleBV&>(kCapsule);
    BoxSegmentGap kGap;
    kGap.m_kBox = BoxCornerForm(kB);
    kGap.m_kSegment = kC.GetSegment();
    kGap.m_kW = kU - kV;
    kGap.m_fSqrRadius = kC.GetRadius() * kC.GetRadius();
    const float fG0 = BoxSegmentGapAt(0.0f, &kGap);

    if (fG0 > 0.0f)
    {
        // The gap is open and the relative motion is negligible, so contact is ruled out before a
        // nearly degenerate parallelogram is built. TestBoxCapsule uses the same threshold, which
        // keeps the two answers in step.
        if (kGap.m_kW.SqrLength() * fT <= 0.00001f)
            return false;
        // The box against the parallelogram the core sweeps over [0, t]; its
        // closest pair gives a time of closest approach.
        const Parallelogram kSwept{kGap.m_kSegment.m_kOrigin, kGap.m_kSegment.m_kDirection, kGap.m_kW * fT};
        float fA, fB;
        if (!(SquaredDistanceParallelogramBox(kSwept, kGap.m_kBox, fA, fB) <= kGap.m_fSqrRadius))
            return false;
        fTime = FirstContactTime(BoxSegmentGapAt, &kGap, fB * fT);
    }
    else
    {
        fTime = 0.0f;
    }

    // The box parameters are those of the gap's last evaluation, at the
    // contact time.
    const float* afS = kGap.m_afS;
    // The gap was evaluated with the box at rest, so the box's own travel is added back here. No
    // other BoxSegmentGapAt call on this context may come between the time search and this read.
    kPoint = kGap.m_kBox.PointAt(afS[0], afS[1], afS[2]) + kV * fTime;
    if (bCalcNormals)
    {
        int aiCode[3];
        // Only the exact end values 0 and 1 count as lying on a face. Parameters (1, 0.3, 0)
        // become codes (1, 0, -1).
        for (int i = 0; i < 3; i++)
            aiCode[i] = afS[i] == 0.0f ? -1 : (afS[i] == 1.0f ? 1 : 0);
        kNormalBox = BoxContactNormal(kB, aiCode[0], aiCode[1], aiCode[2], kB.m_kCenter - kC.GetCenter());
        kNormalCapsule = -kNormalBox;
    }
    return true;
}

// ---------------------------------------------------------------- box-triangle

namespace
{
// Vertex that gives the lowest (bHigh false) or highest projection on a box
// axis, from the axis's products with E0 and E1.
int BoxAxisVertex(float fAE0, float fAE1, bool bHigh)
{
    // The two products are the projections of P1 and P2 relative to P0, whose own is 0. For the
    // lowest, (-1, -3) picks vertex 2 and (2, 1) picks vertex 0.
    if (!bHigh)
    {
        if (fAE0 <= 0.0f)
            return fAE1 <= fAE0 ? 2 : 1;
        return fAE1 < 0.0f ? 2 : 0;
    }
    if (fAE0 > 0.0f)
        return fAE1 >= fAE0 ? 2 : 1;
    return fAE1 > 0.0f ? 2 : 0;
}

// On ai x Ej the two ends of Ej share a projection: the feature is that edge
// (named by its first vertex) or the opposite vertex.
int CrossAxisVertex(int j, const float afP[3], bool bHigh)
{
    // Indexed by edge: E0 runs from P0 to P1, E1 from P0 to P2 and E2 from P1 to P2. For E2 the
    // edge is thus named by vertex 1 and the opposite vertex is 0.
    static constexpr int aiStart[3] = {0, 0, 1};
    static constexpr int aiOpposite[3] = {2, 1, 0};
    const float fEdge = afP[aiStart[j]], fOpposite = afP[aiOpposite[j]];
    const bool bEdge = bHigh ? fEdge >= fOpposite : fEdge <= fOpposite;
    return bEdge ? aiStart[j] : aiOpposite[j];
}
} // namespace

bool FindBoxTriangle(float fT, const BoundingVolume& kBox, const Point3& kV, const Point3& kP0, const Point3& kP1,
                     const Point3& kP2, const Point3& kU, float& fTime, Point3& kPoint, bool bCalcNormals,
                     Point3& kNormalBox, Point3& kNormalTriangle)
{
    const BoxBV& kB = static_cast<const BoxBV&>(kBox);
    const BoxTriangleFrame kFrame(kB, kP0, kP1, kP2);
    const Point3 akP[3] = {kP0, kP1, kP2};
    const Point3 kW = kU - kV;

    fTime = 0.0f;
    int iContact = 0, iVertex = 0;
    float fSide = 1.0f;
    BoxTriangleAxis kAxis;
    for (int iAxis = 1; iAxis <= 13; iAxis++)
    {
        // Projections are relative to the box centre, so the box covers [-fR, fR] and the triangle
        // [fLo, fHi].
        kFrame.Get(iAxis, kAxis);
        float fLo, fHi;
        MinMax3(kAxis.m_afP[0], kAxis.m_afP[1], kAxis.m_afP[2], fLo, fHi);
        const float fR = kAxis.m_fR;
        const float fLW = kAxis.m_kL.Dot(kW);
        bool bHigh;
        float fS;
        if (fLo > fR)
        {
            if (fLo + fT * fLW > fR)
                return false;
            // An axis still separated at fT has returned already, so fLW is negative here and the
            // division is defined. With fLo = 5, fR = 2 and fLW = -3, the interval reaches the box
            // at (2 - 5) / -3 = 1.
            fS = (fR - fLo) / fLW;
            bHigh = false;
        }
        else if (fHi < -fR)
        {
            if (fHi + fT * fLW < -fR)
                return false;
            fS = -(fHi + fR) / fLW;
            bHigh = true;
        }
        else
        {
            continue;
        }
        // The comparison is strict, so on a tie the lower-numbered axis stays: the triangle's
        // normal before the box axes, and these before the cross products.
        if (!(fS > fTime))
            continue;
        fTime = fS;
        iContact = iAxis;
        fSide = bHigh ? -1.0f : 1.0f;
        if (iAxis >= 2 && iAxis <= 4)
            iVertex = BoxAxisVertex(kAxis.m_kL.Dot(kFrame.m_akE[0]), kAxis.m_kL.Dot(kFrame.m_akE[1]), bHigh);
        else if (iAxis >= 5)
            iVertex = CrossAxisVertex((iAxis - 5) % 3, kAxis.m_afP, bHigh);
    }

    const float fTau = fTime;
    const Point3* akA = kB.m_akAxis;
    const float* afE = kB.m_afExtent;
    const Point3 kCenter = kB.m_kCenter + kV * fTau;
    if (iContact == 0)
    {
        // No axis was separated at the start, so no feature is known; the point is halfway between
        // the triangle's centroid and the box centre.
        kPoint = ((kP0 + kP1 + kP2) / 3.0f + kB.m_kCenter) * 0.5f;
    }
    else if (iContact == 1)
    {
        // The box's support point towards the triangle's plane.
        kPoint = kCenter;
        for (int i = 0; i < 3; i++)
            kPoint += akA[i] * (fSide * afE[i] * SignOf(akA[i].Dot(kFrame.m_kN)));
    }
    else if (iContact <= 4)
    {
        // On a box axis the triangle meets a face with a vertex, and that vertex has travelled
        // with the triangle's velocity.
        kPoint = akP[iVertex] + kU * fTau;
    }
    else
    {
        // The box edge along ai, at its point nearest to the line through the
        // triangle feature along Ej.
        const int i = (iContact - 5) / 3, j = (iContact - 5) % 3;
        const Point3& kEj = kFrame.m_akE[j];
        const Point3 kL = akA[i].Cross(kEj);
        // Skipping k == i leaves this at the midpoint of the box edge that runs along ai.
        Point3 kEdge = kCenter;
        for (int k = 0; k < 3; k++)
        {
            if (k != i)
                kEdge += akA[k] * (fSide * afE[k] * SignOf(akA[k].Dot(kL)));
        }
        const Point3 kQ = akP[iVertex] + kU * fTau;
        // Writing kQ - kEdge as x ai + y Ej + z L, the cross product with Ej removes y, and the
        // product with L removes z and leaves x |L|^2. L is not zero here, because a zero axis
        // never counts as separated.
        const float fX = (kQ - kEdge).Cross(kEj).Dot(kL) / kL.SqrLength();
        kPoint = kEdge + akA[i] * fX;
    }
    if (bCalcNormals)
    {
        kNormalTriangle = Unit(kFrame.m_kN);
        kNormalBox = -kNormalTriangle;
    }
    return true;
}
