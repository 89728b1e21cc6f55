/*
 * Answers whether a moving box meets a sphere, box, capsule or triangle at some time in [0, fT],
 * without giving a time or point. Each test moves only the second shape, with W = U - V. Sphere
 * and capsule are tested by the distance from the box to the path of the centre or core segment,
 * against the radius. Boxes and triangles use separating axes, numbered from 1 and supplied by
 * BoxPairAxes and BoxTriangleFrame from values prepared once per pair.
 */
#include "engine/scene/collision/NiBoxBVMovingTests.h"

#include <cmath>

#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiConvexSweep.h"
#include "engine/scene/collision/NiSphereBV.h"

CornerBox BoxCornerForm(const BoxBV& kBox)
{
    CornerBox kCorner;
    // Edges have full length, so parameters from 0 to 1 along them span the box. Extents (1, 2, 3)
    // around the origin with identity axes give edges of length 2, 4 and 6 from corner (-1, -2,
    // -3).
    for (int i = 0; i < 3; i++)
        kCorner.m_akEdge[i] = kBox.m_akAxis[i] * (2.0f * kBox.m_afExtent[i]);
    kCorner.m_kCorner = kBox.m_kCenter - (kCorner.m_akEdge[0] + kCorner.m_akEdge[1] + kCorner.m_akEdge[2]) * 0.5f;
    return kCorner;
}

bool BoxHoldsPoint(const BoxBV& kBox, const Point3& kPoint)
{
    const Point3 kD = kPoint - kBox.m_kCenter;
    for (int i = 0; i < 3; i++)
    {
        // A point on the surface counts as inside, and a NaN projection as outside. The products
        // are distances only if the axes are unit.
        if (!(std::fabs(kBox.m_akAxis[i].Dot(kD)) <= kBox.m_afExtent[i]))
            return false;
    }
    return true;
}

float BoxSegmentGapAt(float fS, void* pvContext)
{
    BoxSegmentGap& kGap = *static_cast<BoxSegmentGap*>(pvContext);
    const Segment kMoved(kGap.m_kSegment.m_kOrigin + kGap.m_kW * fS, kGap.m_kSegment.m_kDirection);
    // Besides returning the gap, this stores the closest parameters on segment and box in the
    // context; FindBoxCapsule builds its contact point from them.
    return SquaredDistanceSegmentBox(kMoved, kGap.m_kBox, kGap.m_fS, kGap.m_afS[0], kGap.m_afS[1], kGap.m_afS[2]) -
           kGap.m_fSqrRadius;
}

// ------------------------------------------------------------------ box-sphere

bool TestBoxSphere(float fT, const BoundingVolume& kBox, const Point3& kV, const BoundingVolume& kSphere,
                   const Point3& kU)
{
    const BoxBV& kB = static_cast<const BoxBV&>(kBox);
    const SphereBV& kS = static_cast<const SphereBV&>(kSphere);
    if (BoxHoldsPoint(kB, kS.m_kCenter))
        return true;
    const Point3 kW = kU - kV;
    const CornerBox kCorner = BoxCornerForm(kB);
    float fS, afS[3], fSqr;
    // Over time the centre traces a segment, so one distance query covers the whole span. Without
    // relative motion that segment would have no direction, so the point query takes its place.
    if (kW != Point3::ZERO)
        fSqr = SquaredDistanceSegmentBox(Segment(kS.m_kCenter, kW * fT), kCorner, fS, afS[0], afS[1], afS[2]);
    else
        fSqr = SquaredDistancePointBox(kS.m_kCenter, kCorner, afS[0], afS[1], afS[2]);
    return fSqr <= kS.m_fRadius * kS.m_fRadius;
}

// --------------------------------------------------------------------- box-box

BoxPairAxes::BoxPairAxes(const BoxBV& kA, const BoxBV& kB, const Point3& kD, const Point3& kD1) : m_kA(kA), m_kB(kB)
{
    // kD and kD1 are the centre offsets from A to B at the start and end of the motion. Projecting
    // both on all six box axes here lets Get form the cross-product axes without computing a cross
    // product.
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
        {
            m_aafC[i][j] = kA.m_akAxis[i].Dot(kB.m_akAxis[j]);
            m_aafAbsC[i][j] = std::fabs(m_aafC[i][j]);
        }
        m_afAD[i] = kA.m_akAxis[i].Dot(kD);
        m_afAD1[i] = kA.m_akAxis[i].Dot(kD1);
        m_afBD[i] = kB.m_akAxis[i].Dot(kD);
        m_afBD1[i] = kB.m_akAxis[i].Dot(kD1);
    }
}

void BoxPairAxes::Get(int iAxis, float& fP0, float& fP1, float& fR) const
{
    const float* afE = m_kA.m_afExtent;
    const float* afF = m_kB.m_afExtent;
    if (iAxis <= 3)
    {
        const int i = iAxis - 1;
        fP0 = m_afAD[i];
        fP1 = m_afAD1[i];
        // The sum of both boxes' half-widths on ai. For two boxes with extents 1, one turned 45
        // degrees about z, the x axis gives 1 + 0.707 + 0.707 = 2.414.
        fR = afE[i] + afF[0] * m_aafAbsC[i][0] + afF[1] * m_aafAbsC[i][1] + afF[2] * m_aafAbsC[i][2];
        return;
    }
    if (iAxis <= 6)
    {
        const int j = iAxis - 4;
        fP0 = m_afBD[j];
        fP1 = m_afBD1[j];
        fR = afF[j] + afE[0] * m_aafAbsC[0][j] + afE[1] * m_aafAbsC[1][j] + afE[2] * m_aafAbsC[2][j];
        return;
    }
    // ai x bj = Ci1j ai2 - Ci2j ai1 with (i, i1, i2) and (j, j1, j2) cyclic.
    const int i = (iAxis - 7) / 3, j = (iAxis - 7) % 3;
    // Axis 12 gives i = 1, j = 2, hence i1 = 2, i2 = 0, j1 = 0, j2 = 1. The axis is not made unit;
    // projections and radius carry the same factor, so comparing them still holds. If ai and bj
    // are exactly parallel all three are zero and the axis separates nothing.
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
    fP0 = m_aafC[i1][j] * m_afAD[i2] - m_aafC[i2][j] * m_afAD[i1];
    fP1 = m_aafC[i1][j] * m_afAD1[i2] - m_aafC[i2][j] * m_afAD1[i1];
    fR = afE[i1] * m_aafAbsC[i2][j] + afE[i2] * m_aafAbsC[i1][j] + afF[j1] * m_aafAbsC[i][j2] +
         afF[j2] * m_aafAbsC[i][j1];
}

bool TestBoxBox(float fT, const BoundingVolume& kA, const Point3& kV, const BoundingVolume& kB, const Point3& kU)
{
    const BoxBV& kBA = static_cast<const BoxBV&>(kA);
    const BoxBV& kBB = static_cast<const BoxBV&>(kB);
    const Point3 kW = kU - kV;
    const Point3 kD = kBB.m_kCenter - kBA.m_kCenter;
    const BoxPairAxes kAxes(kBA, kBB, kD, kD + kW * fT);
    for (int iAxis = 1; iAxis <= 15; iAxis++)
    {
        float fP0, fP1, fR;
        kAxes.Get(iAxis, fP0, fP1, fR);
        // The offset's projection is linear in time, so being beyond the radius on the same side
        // at both ends means being apart throughout. With fR = 2, going from 5 to 3 separates;
        // going from 5 to -5 passes through and does not.
        if ((fP0 > fR && fP1 > fR) || (fP0 < -fR && fP1 < -fR))
            return false;
    }

    // Axes across the motion, W x ai and W x bj: the centre offset's
    // projection on them does not change with time.
    const Point3 kWxD = kW.Cross(kD);
    const float* afE = kBA.m_afExtent;
    const float* afF = kBB.m_afExtent;
    float afWA[3], afWB[3];
    for (int i = 0; i < 3; i++)
    {
        afWA[i] = kW.Dot(kBA.m_akAxis[i]);
        afWB[i] = kW.Dot(kBB.m_akAxis[i]);
    }
    for (int i = 0; i < 3; i++)
    {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        // The half-width of A on W x ai. For orthonormal axes, the product of a(i1) with W x ai
        // has the size of W . a(i2), hence the crossed indices. B's share, added below, uses the
        // same expansion of ai x bj as BoxPairAxes::Get.
        float fR = afE[i1] * std::fabs(afWA[i2]) + afE[i2] * std::fabs(afWA[i1]);
        for (int j = 0; j < 3; j++)
            fR += afF[j] * std::fabs(kAxes.m_aafC[i1][j] * afWA[i2] - kAxes.m_aafC[i2][j] * afWA[i1]);
        // The triple product ai . (W x D) equals the offset's projection on W x ai up to sign, and
        // the absolute value drops the sign. With W zero both sides are zero and nothing is
        // rejected.
        if (fR < std::fabs(kBA.m_akAxis[i].Dot(kWxD)))
            return false;
    }
    for (int j = 0; j < 3; j++)
    {
        const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        float fR = afF[j1] * std::fabs(afWB[j2]) + afF[j2] * std::fabs(afWB[j1]);
        for (int i = 0; i < 3; i++)
            fR += afE[i] * std::fabs(kAxes.m_aafC[i][j1] * afWB[j2] - kAxes.m_aafC[i][j2] * afWB[j1]);
        if (fR < std::fabs(kBB.m_akAxis[j].Dot(kWxD)))
            return false;
    }
    return true;
}

// ----------------------------------------------------------------- box-capsule

bool TestBoxCapsule(float fT, const BoundingVolume& kBox, const Point3& kV, const BoundingVolume& kCapsule,
                    const Point3& kU)
{
    const BoxBV& kB = static_cast<const BoxBV&>(kBox);
    const CapsuleBV& kC = static_cast<const CapsuleBV&>(kCapsule);
    if (BoxHoldsPoint(kB, kC.GetCenter()))
        return true;
    BoxSegmentGap kGap;
    kGap.m_kBox = BoxCornerForm(kB);
    kGap.m_kSegment = kC.GetSegment();
    kGap.m_kW = kU - kV;
    kGap.m_fSqrRadius = kC.GetRadius() * kC.GetRadius();
    const float fG0 = BoxSegmentGapAt(0.0f, &kGap);
    if (fG0 <= 0.0f)
        return true;
    // With an open gap and next to no relative motion the answer is no, and the parallelogram
    // below keeps a usable second side.
    if (kGap.m_kW.SqrLength() * fT <= 0.00001f)
        return false;
    // The box against the parallelogram the core segment sweeps over [0, t].
    const Parallelogram kSwept{kGap.m_kSegment.m_kOrigin, kGap.m_kSegment.m_kDirection, kGap.m_kW * fT};
    float fA, fB;
    return SquaredDistanceParallelogramBox(kSwept, kGap.m_kBox, fA, fB) <= kGap.m_fSqrRadius;
}

// ---------------------------------------------------------------- box-triangle

BoxTriangleFrame::BoxTriangleFrame(const BoxBV& kBox, const Point3& kP0, const Point3& kP1, const Point3& kP2)
    : m_kBox(kBox), m_akE{kP1 - kP0, kP2 - kP0, kP2 - kP1}, m_kN(m_akE[0].Cross(m_akE[1])), m_kD(kP0 - kBox.m_kCenter)
{
}

void BoxTriangleFrame::Get(int iAxis, BoxTriangleAxis& kAxis) const
{
    const Point3* akA = m_kBox.m_akAxis;
    const float* afE = m_kBox.m_afExtent;
    // Axis 1 is the triangle's normal, 2 to 4 are the box axes, and 5 to 13 are ai x Ej: axis 9 is
    // a1 x E1. None is scaled to unit length, which is harmless as m_fR and m_afP scale together.
    // A triangle without area has a zero normal, and axis 1 then separates nothing.
    if (iAxis == 1)
        kAxis.m_kL = m_kN;
    else if (iAxis <= 4)
        kAxis.m_kL = akA[iAxis - 2];
    else
        kAxis.m_kL = akA[(iAxis - 5) / 3].Cross(m_akE[(iAxis - 5) % 3]);
    const Point3& kL = kAxis.m_kL;
    kAxis.m_fR = afE[0] * std::fabs(akA[0].Dot(kL)) + afE[1] * std::fabs(akA[1].Dot(kL)) +
                 afE[2] * std::fabs(akA[2].Dot(kL));
    const float fLD = kL.Dot(m_kD);
    // Everything is measured from the box centre; P1 and P2 are reached from P0 by adding E0 and
    // E1.
    kAxis.m_afP[0] = fLD;
    kAxis.m_afP[1] = fLD + kL.Dot(m_akE[0]);
    kAxis.m_afP[2] = fLD + kL.Dot(m_akE[1]);
}

bool TestBoxTriangle(float fT, const BoundingVolume& kBox, const Point3& kV, const Point3& kP0, const Point3& kP1,
                     const Point3& kP2, const Point3& kU)
{
    const BoxTriangleFrame kFrame(static_cast<const BoxBV&>(kBox), kP0, kP1, kP2);
    const Point3 kW = kU - kV;
    BoxTriangleAxis kAxis;
    for (int iAxis = 1; iAxis <= 13; iAxis++)
    {
        kFrame.Get(iAxis, kAxis);
        float fLo, fHi;
        MinMax3(kAxis.m_afP[0], kAxis.m_afP[1], kAxis.m_afP[2], fLo, fHi);
        const float fMove = fT * kAxis.m_kL.Dot(kW);
        const float fR = kAxis.m_fR;
        // The triangle's interval slides by fMove over the whole span, so checking its near end at
        // start and finish is enough. With fLo = 3 and fR = 2, a move of -0.5 stays apart at 2.5,
        // while -2 reaches 1 and leaves the decision to the other axes.
        if ((fLo > fR && fLo + fMove > fR) || (fHi < -fR && fHi + fMove < -fR))
            return false;
    }
    return true;
}
