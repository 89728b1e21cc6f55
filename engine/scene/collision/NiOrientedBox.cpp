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
    const Point3 kV = kOther.m_pkTree->GetVelocity() - m_pkTree->GetVelocity();
    const float fT = m_pkTree->GetTimeSpan();
    // Without motion d1 equals d0 exactly, so the sweep term can be skipped.
    const bool bMoving = fT != 0.0f && kV != Point3::ZERO;
    const Point3 kD = kOther.m_kWorldCenter - m_kWorldCenter;
    for (int iAxis = 0; iAxis < 15; iAxis++)
    {
        const Point3 kL = SeparatingAxis(*this, kOther, iAxis);
        const float fR = ProjectedRadius(*this, kL) + ProjectedRadius(kOther, kL);
        const float fD0 = kL.Dot(kD);
        const float fD1 = bMoving ? fD0 + fT * kL.Dot(kV) : fD0;
        if ((fD0 > fR && fD1 > fR) || (fD0 < -fR && fD1 < -fR))
            return false;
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
        const float fDenominator = 1.0f - fAB * fAB;
        float fS = 0.0f;
        if (std::fabs(fDenominator) > 1e-6f)
        {
            const Point3 kDelta = kEdgeB - kEdgeA;
            fS = (kAi.Dot(kDelta) - fAB * kBj.Dot(kDelta)) / fDenominator;
        }
        kPoint = kEdgeA + kAi * fS;
    }
    return true;
}
