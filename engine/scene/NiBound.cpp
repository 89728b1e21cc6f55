/*
 * Builds, merges, transforms and tests bounding spheres. Tests work on squared distances where
 * they can, and a square root is taken only when a real length is needed.
 */
#include "engine/scene/NiBound.h"

#include <cmath>

#include "engine/scene/NiObject.h"
#include "engine/scene/NiTransform.h"

void SphereBound::ComputeFromPoints(unsigned int uiCount, const Point3* pkPoints)
{
    if (uiCount == 0 || !pkPoints)
    {
        *this = SphereBound();
        return;
    }
    // Seeded from the first point rather than from zero, which would pull the origin into the box.
    Point3 kMin = pkPoints[0];
    Point3 kMax = pkPoints[0];
    for (unsigned int i = 1; i < uiCount; i++)
    {
        const Point3& p = pkPoints[i];
        kMin = Point3(std::fmin(kMin.x, p.x), std::fmin(kMin.y, p.y), std::fmin(kMin.z, p.z));
        kMax = Point3(std::fmax(kMax.x, p.x), std::fmax(kMax.y, p.y), std::fmax(kMax.z, p.z));
    }
    m_kCenter = (kMin + kMax) * 0.5f;
    float fMaxSqr = 0.0f;
    // A second pass is needed because the radius depends on the finished centre. Points at x = 0
    // and x = 4 give centre 2 and radius 2.
    for (unsigned int i = 0; i < uiCount; i++)
    {
        const float fSqr = (pkPoints[i] - m_kCenter).SqrLength();
        if (fSqr > fMaxSqr)
            fMaxSqr = fSqr;
    }
    m_fRadius = std::sqrt(fMaxSqr);
}

void SphereBound::Merge(const SphereBound& kOther)
{
    const Point3 kDiff = m_kCenter - kOther.m_kCenter;
    const float fA = kOther.m_fRadius - m_fRadius;
    const float fSqrDist = kDiff.SqrLength();
    // The centres lie no farther apart than the radii differ, so the sphere with the larger radius
    // holds the other.
    if (fSqrDist <= fA * fA)
    {
        // One sphere holds the other.
        if (fA >= 0.0f)
            *this = kOther;
        return;
    }
    const float fDist = std::sqrt(fSqrDist);
    // The centre slides along the line between both centres. Radius 1 at x = 0 and radius 3 at x =
    // 6 give fA = 2, centre 6 - 6 * 4 / 12 = 4 and radius (1 + 6 + 3) / 2 = 5, which spans -1 to
    // 9. Nearly equal centres skip the division.
    if (fDist > 1e-6f)
        m_kCenter = kOther.m_kCenter + kDiff * ((fDist - fA) / (2.0f * fDist));
    m_fRadius = (m_fRadius + (fDist + kOther.m_fRadius)) * 0.5f;
}

void SphereBound::Transform(const ::Transform& kTransform, SphereBound& kOut) const
{
    kOut.m_kCenter = kTransform.m_Translate + (kTransform.m_Rotate * m_kCenter) * kTransform.m_fScale;
    // The scale is a single factor for all axes, so the sphere stays a sphere.
    kOut.m_fRadius = m_fRadius * kTransform.m_fScale;
}

bool SphereBound::TestSweptOverlap(const SphereBound& kA, const Point3& kStart, const Point3& kEnd, float fTime,
                                   const SphereBound& kB)
{
    const Point3 kV = kStart - kEnd;
    const float fB = kV.Dot(kV);
    const float fR = kA.m_fRadius + kB.m_fRadius;
    const Point3 kDelta = kA.m_kCenter - kB.m_kCenter;
    float fRR = fR * fR;
    float fF = kDelta.Dot(kDelta);
    // When start and end coincide fB is 0, and the answer is whether the spheres already touch;
    // touching counts as overlap.
    if (fB > 0.0f)
    {
        const float fDot = kV.Dot(kDelta);
        if (fDot <= 0.0f)
        {
            if (fDot >= -fB * fTime)
            {
                // Closest approach inside the time span, scaled by b.
                fRR = fB * fRR;
                fF = fB * fF - fDot * fDot;
            }
            else
                fF = fF + fTime * (fB * fTime + 2.0f * fDot);
        }
    }
    return fRR >= fF;
}

char* SphereBound::DebugText(const char* pcName) const
{
    return DebugTextFormat("%s = (%g, %g, %g) , %g", pcName, (double)m_kCenter.x, (double)m_kCenter.y,
                           (double)m_kCenter.z, (double)m_fRadius);
}
