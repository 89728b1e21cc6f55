/*
 * Places a box in the world and answers queries there: whether it meets another moving box,
 * whether a ray crosses it, its normal at a point, and when and where two boxes first touch. The
 * queries read the world fields, so UpdateWorld or CopyModelToWorld has to run first. Both
 * box-against-box tests use the same 15 axes and treat motion as a linear change of the centre
 * distance. Overlaps only says yes or no; FindContact also keeps the latest entry time and builds
 * the point from it.
 */
#include "engine/scene/collision/NiOrientedBox.h"

#include <cmath>

#include "engine/scene/NiTransform.h"
#include "engine/scene/collision/NiOBBTree.h"

namespace
{
constexpr float MAX_FLOAT = 3.4028235e38f;

// The 15 separating axes in their fixed order: A's faces, B's faces, then
// Ai x Bj row by row (not normalised). Numbered from 0 here.
Point3 SeparatingAxis(const OrientedBox& kA, const OrientedBox& kB, int iAxis)
{
    if (iAxis < 3)
        return kA.m_akWorldAxis[iAxis];
    if (iAxis < 6)
        return kB.m_akWorldAxis[iAxis - 3];
    const int i = (iAxis - 6) / 3, j = (iAxis - 6) % 3;
    return kA.m_akWorldAxis[i].Cross(kB.m_akWorldAxis[j]);
}

float ProjectedRadius(const OrientedBox& kBox, const Point3& kAxis)
{
    // Half the length of the box's shadow on the axis, times the axis's own length. The centre
    // distance carries the same factor, so unnormalised axes compare correctly.
    return std::fabs(kAxis.Dot(kBox.m_akWorldAxis[0])) * kBox.m_afWorldExtent[0] +
           std::fabs(kAxis.Dot(kBox.m_akWorldAxis[1])) * kBox.m_afWorldExtent[1] +
           std::fabs(kAxis.Dot(kBox.m_akWorldAxis[2])) * kBox.m_afWorldExtent[2];
}

float Sign(float f)
{
    return f > 0.0f ? 1.0f : (f < 0.0f ? -1.0f : 0.0f);
}

// The feature of a box that faces the direction fSide * kAxis: each axis
// contributes its extent towards that side, none where it is perpendicular
// (exactly) or skipped.
Point3 FacingFeature(const Point3& kCenter, const OrientedBox& kBox, const Point3& kAxis, float fSide, int iSkip)
{
    Point3 kPoint = kCenter;
    for (int k = 0; k < 3; k++)
    {
        // The touching edge's own axis is left out so that the result is the edge's midpoint;
        // rounding in its dot product could otherwise push the point to an end.
        if (k == iSkip)
            continue;
        const float fSign = fSide * Sign(kBox.m_akWorldAxis[k].Dot(kAxis));
        if (fSign != 0.0f)
            kPoint += kBox.m_akWorldAxis[k] * (kBox.m_afWorldExtent[k] * fSign);
    }
    return kPoint;
}
} // namespace

void OrientedBox::UpdateWorld(const Transform& kTransform)
{
    m_kWorldCenter = kTransform.m_Translate + kTransform.m_Rotate.TransformVector(m_kCenter) * kTransform.m_fScale;
    for (int i = 0; i < 3; i++)
    {
        // The scale goes into the extents alone, so the axes stay unit length, which the
        // projections rely on.
        m_akWorldAxis[i] = kTransform.m_Rotate.TransformVector(m_akAxis[i]);
        m_afWorldExtent[i] = kTransform.m_fScale * m_afExtent[i];
    }
}

void OrientedBox::CopyModelToWorld()
{
    m_kWorldCenter = m_kCenter;
    for (int i = 0; i < 3; i++)
    {
        m_akWorldAxis[i] = m_akAxis[i];
        m_afWorldExtent[i] = m_afExtent[i];
    }
}

bool OrientedBox::Overlaps(const OrientedBox& kOther) const
{
    // The 15 axes in A's frame: R[i][j] = Ai . Bj, t = D in A's frame and w
    // the relative motion over the span in A's frame. With orthonormal axes
    // each axis's radius and distances follow from R, t and w alone.
    const Point3* akA = m_akWorldAxis;
    const Point3* akB = kOther.m_akWorldAxis;
    const float* afA = m_afWorldExtent;
    const float* afB = kOther.m_afWorldExtent;
    const Point3 kD = kOther.m_kWorldCenter - m_kWorldCenter;
    const float fT = m_pkTree->GetTimeSpan();
    const Point3 kV = kOther.m_pkTree->GetVelocity() - m_pkTree->GetVelocity();
    // Without motion d1 equals d0 and the sweep term drops out.
    const bool bMoving = fT != 0.0f && kV != Point3::ZERO;
    const Point3 kSweep = bMoving ? kV * fT : Point3::ZERO;
    float aafR[3][3], aafAbs[3][3], afT[3], afW[3];
    for (int i = 0; i < 3; i++)
    {
        afT[i] = akA[i].Dot(kD);
        afW[i] = akA[i].Dot(kSweep);
        for (int j = 0; j < 3; j++)
        {
            aafR[i][j] = akA[i].Dot(akB[j]);
            aafAbs[i][j] = std::fabs(aafR[i][j]);
        }
    }
    // The distance changes linearly, so being beyond the radius sum on the same side at both ends
    // means apart all the time between. Going from 5 to -5 with radius 1 crosses the overlap and
    // is not apart.
    auto Apart = [](float fD0, float fD1, float fR) { return (fD0 > fR && fD1 > fR) || (fD0 < -fR && fD1 < -fR); };
    for (int i = 0; i < 3; i++)
    {
        const float fR = afA[i] + afB[0] * aafAbs[i][0] + afB[1] * aafAbs[i][1] + afB[2] * aafAbs[i][2];
        if (Apart(afT[i], afT[i] + afW[i], fR))
            return false;
    }
    // Column j of R turns t and w from A's frame into components along Bj.
    for (int j = 0; j < 3; j++)
    {
        const float fR = afA[0] * aafAbs[0][j] + afA[1] * aafAbs[1][j] + afA[2] * aafAbs[2][j] + afB[j];
        const float fD0 = afT[0] * aafR[0][j] + afT[1] * aafR[1][j] + afT[2] * aafR[2][j];
        const float fDW = afW[0] * aafR[0][j] + afW[1] * aafR[1][j] + afW[2] * aafR[2][j];
        if (Apart(fD0, fD0 + fDW, fR))
            return false;
    }
    // Each crossed edge is perpendicular to the axis, which leaves two extents per box. Exactly
    // parallel edges make radius and distances 0, and the strict comparison then separates
    // nothing.
    for (int i = 0; i < 3; i++)
    {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; j++)
        {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float fR = afA[i1] * aafAbs[i2][j] + afA[i2] * aafAbs[i1][j] + afB[j1] * aafAbs[i][j2] +
                             afB[j2] * aafAbs[i][j1];
            const float fD0 = afT[i2] * aafR[i1][j] - afT[i1] * aafR[i2][j];
            const float fDW = afW[i2] * aafR[i1][j] - afW[i1] * aafR[i2][j];
            if (Apart(fD0, fD0 + fDW, fR))
                return false;
        }
    }
    return true;
}

bool OrientedBox::IntersectsRay(const Point3& kOrigin, const Point3& kDirection) const
{
    float fMin = -MAX_FLOAT, fMax = MAX_FLOAT;
    const Point3 kToCenter = m_kWorldCenter - kOrigin;
    for (int i = 0; i < 3; i++)
    {
        const float fE = std::fabs(m_afWorldExtent[i]);
        const float fF = m_akWorldAxis[i].Dot(kDirection);
        const float fG = m_akWorldAxis[i].Dot(kToCenter);
        if (std::fabs(fF) > 1e-7f)
        {
            // Centre 5 ahead, extent 1 and direction component 2 give 2 and 3; a negative
            // component reverses the two, hence the swap.
            float fT1 = (fG - fE) / fF, fT2 = (fG + fE) / fF;
            if (fT1 > fT2)
            {
                const float fSwap = fT1;
                fT1 = fT2;
                fT2 = fSwap;
            }
            if (fT1 > fMin)
                fMin = fT1;
            if (fT2 < fMax)
                fMax = fT2;
            // Either the slabs share no stretch of the ray or the box lies wholly behind the
            // origin.
            if (fMax < fMin || fMax < 0.0f)
                return false;
        }
        else if (fE < std::fabs(fG))
            return false;
    }
    return true;
}

Point3 OrientedBox::ContactNormal(const Point3& kPoint) const
{
    // Extents are judged relative to one another: (10, 10, 0.0005) gives about 0.00004 for z,
    // which counts as flat and so never reaches the divisions below.
    Point3 kU(m_afWorldExtent[0], m_afWorldExtent[1], m_afWorldExtent[2]);
    kU.Unitize();
    if (kU.x <= 0.0001f)
        return m_akWorldAxis[0];
    if (kU.y <= 0.0001f)
        return m_akWorldAxis[1];
    if (kU.z <= 0.0001f)
        return m_akWorldAxis[2];
    const Point3 kD = kPoint - m_kWorldCenter;
    Point3 kN(kD.Dot(m_akWorldAxis[0]) / (m_afWorldExtent[0] * m_afWorldExtent[0]),
              kD.Dot(m_akWorldAxis[1]) / (m_afWorldExtent[1] * m_afWorldExtent[1]),
              kD.Dot(m_akWorldAxis[2]) / (m_afWorldExtent[2] * m_afWorldExtent[2]));
    kN.Unitize();
    return kN;
}

bool OrientedBox::FindContact(const OrientedBox& kA, const OrientedBox& kB, float& fTime, Point3& kPoint)
{
    const Point3 kVA = kA.m_pkTree->GetVelocity(), kVB = kB.m_pkTree->GetVelocity();
    const Point3 kV = kVB - kVA;
    const float fT = kA.m_pkTree->GetTimeSpan();
    const Point3 kD = kB.m_kWorldCenter - kA.m_kWorldCenter;
    // Boxes touch only while all axes overlap, so the latest entry time decides, together with its
    // axis and side.
    float fBest = 0.0f, fBestSide = 0.0f;
    int iBest = -1;
    for (int iAxis = 0; iAxis < 15; iAxis++)
    {
        const Point3 kL = SeparatingAxis(kA, kB, iAxis);
        const float fR = ProjectedRadius(kA, kL) + ProjectedRadius(kB, kL);
        const float fD0 = kL.Dot(kD);
        const float fD1 = fD0 + fT * kL.Dot(kV);
        float fEntry, fSide;
        if (fD0 > fR)
        {
            if (fD1 > fR)
                return false;
            // Interpolates to the moment the distance equals the radius sum: from 5 to 1 with
            // radius 3 over a span of 1 gives 0.5. The early return ensures that fD1 differs from
            // fD0.
            fEntry = fT * (fR - fD0) / (fD1 - fD0);
            fSide = 1.0f;
        }
        else if (fD0 < -fR)
        {
            if (fD1 < -fR)
                return false;
            fEntry = fT * (-fR - fD0) / (fD1 - fD0);
            fSide = -1.0f;
        }
        else
            continue;
        // Ties keep the earlier axis.
        if (fEntry > fBest)
        {
            fBest = fEntry;
            fBestSide = fSide;
            iBest = iAxis;
        }
    }
    fTime = fBest;
    if (iBest < 0)
    {
        kPoint = (kA.m_kWorldCenter + kB.m_kWorldCenter) * 0.5f;
        return true;
    }
    const Point3 kCA = kA.m_kWorldCenter + kVA * fBest;
    const Point3 kCB = kB.m_kWorldCenter + kVB * fBest;
    const Point3 kL = SeparatingAxis(kA, kB, iBest);
    // Side 1 means B lies on the positive side of the axis. When a face of A is met, the point is
    // B's feature looking back at A; for a face of B the roles swap.
    if (iBest < 3)
        kPoint = FacingFeature(kCB, kB, kL, -fBestSide, -1);
    else if (iBest < 6)
        kPoint = FacingFeature(kCA, kA, kL, fBestSide, -1);
    else
    {
        const int i = (iBest - 6) / 3, j = (iBest - 6) % 3;
        const Point3 kEdgeA = FacingFeature(kCA, kA, kL, fBestSide, i);
        const Point3 kEdgeB = FacingFeature(kCB, kB, kL, -fBestSide, j);
        const Point3& kAi = kA.m_akWorldAxis[i];
        const Point3& kBj = kB.m_akWorldAxis[j];
        const float fAB = kAi.Dot(kBj);
        // Both axes are unit length, so this is the squared sine of their angle. Near-parallel
        // edges have no single closest point; fS then stays 0, the middle of A's edge.
        const float fDenominator = 1.0f - fAB * fAB;
        float fS = 0.0f;
        if (std::fabs(fDenominator) > 1e-6f)
        {
            const Point3 kDelta = kEdgeB - kEdgeA;
            // Steps along A's edge line to its closest point to B's: with Ai along x, Bj along y
            // and a delta of (2, -3, 0), fS is 2.
            fS = (kAi.Dot(kDelta) - fAB * kBj.Dot(kDelta)) / fDenominator;
        }
        kPoint = kEdgeA + kAi * fS;
    }
    return true;
}
