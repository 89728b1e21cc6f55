/*
 * Finds when and where two boxes moving at constant velocity first meet. FindBoxBox runs through
 * the axes of BoxPairAxes, leaves early when one separates the boxes throughout, and otherwise
 * keeps the latest entry time with its axis and side. That axis selects how the contact point is
 * built from the box features at that time. SnapContactToBoxes then corrects the point, and the
 * normal follows from the same axis.
 */
#include "engine/scene/collision/NiBoxBoxIntersect.h"

#include <cmath>

#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiBoxBVMovingTests.h"
#include "engine/scene/collision/NiSphereBV.h"

namespace
{
// Clamps the point's coordinates along each axis of the box at fTau to the
// extents, where they lie beyond 0.99 of them.
Point3 PullIntoBox(const BoxBV& kBox, const Point3& kV, float fTau, const Point3& kPoint)
{
    // The box is moved to time fTau first, so the point must be given at that time too.
    // Coordinates just inside a face are moved out onto it: with extent 2 the limit is 1.98, so
    // 1.99 and 2.5 both become 2, while 1.9 stays.
    const Point3 kCenter = kBox.m_kCenter + kV * fTau;
    const Point3 kD = kPoint - kCenter;
    Point3 kPulled = kCenter;
    for (int i = 0; i < 3; i++)
    {
        const float fE = kBox.m_afExtent[i];
        float fQ = kBox.m_akAxis[i].Dot(kD);
        if (fQ > 0.99f * fE)
            fQ = fE;
        else if (fQ < -0.99f * fE)
            fQ = -fE;
        kPulled += kBox.m_akAxis[i] * fQ;
    }
    return kPulled;
}

// A unit vector; one too short to normalise becomes (1, 0, 0).
Point3 UnitOrX(const Point3& kN)
{
    const float fNN = kN.Dot(kN);
    // A vector already unit within one float epsilon is returned as it is, which avoids a square
    // root and further rounding.
    if (!(std::fabs(fNN - 1.0f) > 1.1920929e-7f))
        return kN;
    if (fNN > 1.1920929e-7f)
        return kN / std::sqrt(fNN);
    return Point3::UNIT_X;
}
} // namespace

void SnapContactToBoxes(const BoxBV& kX, const BoxBV& kY, float fT, const Point3& kVX, const Point3& kVY, float fTau,
                        Point3& kPoint)
{
    // The probe keeps the incoming position, so the test against Y does not see a pull into X. Y
    // is pulled last and has the final word, which is why callers pass the box whose face is
    // touched as Y.
    const SphereBV kProbe(kPoint, 0.01f);
    if (!TestBoxSphere(fT, kX, kVX, kProbe, Point3::ZERO))
        kPoint = PullIntoBox(kX, kVX, fTau, kPoint);
    if (TestBoxSphere(fT, kY, kVY, kProbe, Point3::ZERO))
        return;
    kPoint = PullIntoBox(kY, kVY, fTau, kPoint);
}

bool FindBoxBox(float fT, const BoundingVolume& kA, const Point3& kV, const BoundingVolume& kB, const Point3& kU,
                float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA, Point3& kNormalB)
{
    const BoxBV& kBA = static_cast<const BoxBV&>(kA);
    const BoxBV& kBB = static_cast<const BoxBV&>(kB);
    const Point3 kW = kU - kV;
    const Point3 kD = kBB.m_kCenter - kBA.m_kCenter;
    const BoxPairAxes kAxes(kBA, kBB, kD, kD + kW * fT);

    fTime = 0.0f;
    int iContact = 0;
    float fSide = 1.0f;
    for (int iAxis = 1; iAxis <= 15; iAxis++)
    {
        float fP0, fP1, fR;
        kAxes.Get(iAxis, fP0, fP1, fR);
        if (fP0 > fR)
        {
            if (fP1 > fR)
                return false;
            // The centre's projection moves linearly, so this solves for the moment it reaches fR.
            // With fP0 = 5, fP1 = 1, fR = 3 and fT = 2 the result is 2 * (3 - 5) / (1 - 5) = 1.
            // The divisor cannot be zero, because fP1 <= fR < fP0.
            const float fS = fT * (fR - fP0) / (fP1 - fP0);
            // The strict comparison leaves a tie with the lower axis number, so a face axis is
            // preferred to an edge pair entered at the same time.
            if (fS > fTime)
            {
                fTime = fS;
                iContact = iAxis;
                fSide = 1.0f;
            }
        }
        else if (fP0 < -fR)
        {
            if (fP1 < -fR)
                return false;
            const float fS = -fT * (fP0 + fR) / (fP1 - fP0);
            if (fS > fTime)
            {
                fTime = fS;
                iContact = iAxis;
                fSide = -1.0f;
            }
        }
    }

    const float fTau = fTime;
    const Point3* akA = kBA.m_akAxis;
    const Point3* akB = kBB.m_akAxis;
    const float* afE = kBA.m_afExtent;
    const float* afF = kBB.m_afExtent;
    const auto& aafC = kAxes.m_aafC;
    Point3 kN;
    // No axis set a later time, so contact is at time 0. The midpoint of the centres serves as the
    // point, and coincident centres give the normal (1, 0, 0).
    if (iContact == 0)
    {
        kPoint = (kBA.m_kCenter + kBB.m_kCenter) * 0.5f;
        kN = UnitOrX(kPoint - kBA.m_kCenter);
    }
    else if (iContact <= 3)
    {
        // B's corner, edge or face nearest to A's face.
        const int i = iContact - 1;
        // Each sign picks the end of B's axis that faces A. An axis perpendicular to A's normal
        // has sign 0 and stays at its middle, so one zero gives an edge midpoint and two give a
        // face centre.
        Point3 kP = kBB.m_kCenter + kU * fTau;
        for (int j = 0; j < 3; j++)
            kP += akB[j] * (-fSide * afF[j] * SignOf(aafC[i][j]));
        SnapContactToBoxes(kBB, kBA, fT, kU, kV, fTau, kP);
        kPoint = kP;
        kN = akA[i] * fSide;
    }
    else if (iContact <= 6)
    {
        const int j = iContact - 4;
        Point3 kP = kBA.m_kCenter + kV * fTau;
        for (int i = 0; i < 3; i++)
            kP += akA[i] * (fSide * afE[i] * SignOf(aafC[i][j]));
        SnapContactToBoxes(kBA, kBB, fT, kV, kU, fTau, kP);
        kPoint = kP;
        kN = akB[j] * fSide;
    }
    else
    {
        // A's edge along ai against B's edge along bj: the point of A's edge
        // line nearest to B's edge line, at the middle for parallel edges.
        const int i = (iContact - 7) / 3, j = (iContact - 7) % 3;
        const Point3 kL = akA[i].Cross(akB[j]);
        float afX[3], afY[3];
        for (int k = 0; k < 3; k++)
        {
            // The coordinate along the edge itself stays 0 here; the other two select which of the
            // four parallel edges faces the other box.
            afX[k] = k == i ? 0.0f : fSide * afE[k] * SignOf(akA[k].Dot(kL));
            afY[k] = k == j ? 0.0f : -fSide * afF[k] * SignOf(akB[k].Dot(kL));
        }
        const float fCij = aafC[i][j];
        const float fDenom = 1.0f - fCij * fCij;
        if (std::fabs(fDenom) > 0.000001f)
        {
            // Solves for the closest points of the two edge lines. fAlongB is the offset between
            // the lines along bj, and fCross adds the part of B's edge offset lying along ai.
            // fDenom is the squared sine of the angle between the edges, so near-parallel edges
            // skip the division.
            const Point3 kDTau = kD + kW * fTau;
            float fAlongB = akB[j].Dot(kDTau), fCross = 0.0f;
            for (int k = 0; k < 3; k++)
            {
                if (k != i)
                    fAlongB -= afX[k] * aafC[k][j];
                if (k != j)
                    fCross += afY[k] * aafC[i][k];
            }
            afX[i] = (akA[i].Dot(kDTau) - fCij * fAlongB + fCross) / fDenom;
        }
        Point3 kP = kBA.m_kCenter + kV * fTau;
        for (int k = 0; k < 3; k++)
            kP += akA[k] * afX[k];
        SnapContactToBoxes(kBA, kBB, fT, kV, kU, fTau, kP);
        kPoint = kP;
        kN = UnitOrX(kL * fSide);
    }
    if (!bCalcNormals)
        return true;
    kNormalA = kN;
    kNormalB = -kN;
    return true;
}
