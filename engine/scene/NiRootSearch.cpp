/*
 * Works out when, or whether, two moving shapes touch. FindRoot narrows the interval of a caller's
 * gap function, using Bracket to find a part that starts apart and ends touching, and then bisects
 * it. The triangle test only tells whether contact is possible: Init reduces both triangles to
 * edges, offset and velocity relative to A, and Test looks for an axis on which they stay apart
 * for the whole interval.
 */
#include "engine/scene/NiRootSearch.h"

#include <cmath>

#include "engine/scene/NiSqrDistance.h"

// Recurses into the earlier half first, so the earlier of two brackets at the same halving wins.
// Each level calls the function once per interval, at most 7 times for a depth of 3. With g 5 at
// 0, -1 at 0.5 and 4 at 1, the result is [0, 0.5]. On failure the arguments keep their values.
bool RootSearch::Bracket(const RootSearch& kRecord, int iDepth, float& fT0, float& fG0, float& fT1, float& fG1)
{
    const float e = TOLERANCE;
    if (fG0 >= -e && fG1 < e)
        return true;
    if (iDepth <= 0)
        return false;

    float fTm = (fT0 + fT1) * 0.5f;
    float fGm = kRecord.m_pfnFunction(fTm, kRecord.m_pvContext);

    float fLo = fT0, fGLo = fG0, fHi = fTm, fGHi = fGm;
    if (Bracket(kRecord, iDepth - 1, fLo, fGLo, fHi, fGHi))
    {
        fT0 = fLo;
        fG0 = fGLo;
        fT1 = fHi;
        fG1 = fGHi;
        return true;
    }
    fLo = fTm;
    fGLo = fGm;
    fHi = fT1;
    fGHi = fG1;
    if (Bracket(kRecord, iDepth - 1, fLo, fGLo, fHi, fGHi))
    {
        fT0 = fLo;
        fG0 = fGLo;
        fT1 = fHi;
        fG1 = fGHi;
        return true;
    }
    return false;
}

bool RootSearch::FindRoot(const RootSearch& kRecord, float fT0, float fG0, float fT1, float fG1, float& fTime)
{
    const float e = TOLERANCE;
    float fLo = fT0, fGLo = fG0, fHi = fT1, fGHi = fG1;
    // An end value below the tolerance needs no search: the interval is either a bracket already
    // or touching from its start.
    if (fGHi >= -e && !Bracket(kRecord, kRecord.m_iBracketDepth, fLo, fGLo, fHi, fGHi))
        return false;

    if (std::fabs(fGLo) <= e)
    {
        fTime = fLo;
        return true;
    }
    if (std::fabs(fGHi) <= e)
    {
        fTime = fHi;
        return true;
    }
    if (fGLo < -e || fGHi >= e)
    {
        // Already touching at the start of the interval.
        if (fGLo < e && fGHi < e)
        {
            fTime = 0.0f;
            return true;
        }
        return false;
    }

    float fBest = fLo;
    float fTm = fLo, fGm = 0.0f;
    int iSteps = 0;
    // Here g is positive at fLo and negative at fHi, and each step keeps it so or lands within
    // tolerance. fBest follows the last midpoint that is not too deep. For g = 1 - 3t on [0, 1],
    // three steps try 0.5, 0.25 and 0.375 and return 0.25, just before the root.
    for (int i = 0; i < kRecord.m_iBisectionSteps; i++)
    {
        fTm = (fLo + fHi) * 0.5f;
        fGm = kRecord.m_pfnFunction(fTm, kRecord.m_pvContext);
        iSteps++;
        if (fGLo >= -e && fGm < e)
        {
            fHi = fTm;
            fGHi = fGm;
        }
        else if (fGm < -e || fGHi >= e)
        {
            break;
        }
        else
        {
            fLo = fTm;
            fGLo = fGm;
        }
        if (fGm >= -e)
            fBest = fTm;
    }

    fTime = (iSteps > 0 && fGm >= e) ? fTm : fBest;
    return true;
}

// Taking everything relative to A's first corner lets Test hold A still and move only B.
void MovingTriangleTest::Init(const Point3 akA[3], const Point3 akB[3], const Point3& kVelocityA,
                              const Point3& kVelocityB)
{
    for (int i = 0; i < 3; i++)
    {
        m_akA[i] = akA[i];
        m_akB[i] = akB[i];
    }
    m_kVelocityA = kVelocityA;
    m_kVelocityB = kVelocityB;
    m_kU = kVelocityB - kVelocityA;
    m_kD = akB[0] - akA[0];
    m_kA0 = akA[1] - akA[0];
    m_kA1 = akA[2] - akA[0];
    m_kB0 = akB[1] - akB[0];
    m_kB1 = akB[2] - akB[0];
}

bool MovingTriangleTest::Separates(const Point3& kAxis, const Point3& kD, const Point3& kU) const
{
    // Projections relative to A0, B's corners offset by D.
    float fMinA, fMaxA, fMinB, fMaxB;
    MinMax3(0.0f, kAxis.Dot(m_kA0), kAxis.Dot(m_kA1), fMinA, fMaxA);
    float fD = kAxis.Dot(kD);
    MinMax3(fD, fD + kAxis.Dot(m_kB0), fD + kAxis.Dot(m_kB1), fMinB, fMaxB);
    float fSpeedT = kAxis.Dot(kU) * m_fT;
    // Projections move linearly, so being apart on the same side at both ends means apart
    // throughout. With A at [0, 1] and B at [3, 4], a shift of -1 separates, but -5 carries B
    // through A and does not.
    if (fMaxA < fMinB && fMaxA < fMinB + fSpeedT)
        return true;
    if (fMinA > fMaxB && fMinA > fMaxB + fSpeedT)
        return true;
    return false;
}

bool MovingTriangleTest::Test(float fT)
{
    m_fT = fT;
    // Working copies, because the parallel case changes them and a repeated Test needs the members
    // intact.
    Point3 kD = m_kD;
    Point3 kU = m_kU;

    Point3 kNA = m_kA0.Cross(m_kA1);
    Point3 kNB = m_kB0.Cross(m_kB1);

    // A's own normal: A projects to the single value 0.
    {
        float fD = kNA.Dot(kD);
        float fMinB, fMaxB;
        MinMax3(fD, fD + kNA.Dot(m_kB0), fD + kNA.Dot(m_kB1), fMinB, fMaxB);
        float fSpeedT = kNA.Dot(kU) * fT;
        if ((0.0f < fMinB && 0.0f < fMinB + fSpeedT) || (0.0f > fMaxB && 0.0f > fMaxB + fSpeedT))
            return false;
    }
    // B's normal: B projects to the single value NB . D.
    {
        float fMinA, fMaxA;
        MinMax3(0.0f, kNB.Dot(m_kA0), kNB.Dot(m_kA1), fMinA, fMaxA);
        float fB = kNB.Dot(kD);
        float fSpeedT = kNB.Dot(kU) * fT;
        if ((fMaxA < fB && fMaxA < fB + fSpeedT) || (fMinA > fB && fMinA > fB + fSpeedT))
            return false;
    }

    Point3 kA2 = m_kA1 - m_kA0;
    Point3 kB2 = m_kB1 - m_kB0;
    const Point3* apkA[3] = {&m_kA0, &m_kA1, &kA2};
    const Point3* apkB[3] = {&m_kB0, &m_kB1, &kB2};

    if (kNA.Cross(kNB).SqrLength() > 0.00001f)
    {
        for (const Point3* pkA : apkA)
            for (const Point3* pkB : apkB)
                if (Separates(pkA->Cross(*pkB), kD, kU))
                    return false;
        return true;
    }

    // Parallel planes: bring B to the moment the planes coincide (not
    // limited to the interval), then test the in-plane axes.
    float fApproach = kNA.Dot(kU);
    // Once moved to the coinciding moment, B must not be swept again, hence the zero velocity.
    // With NA . D = 6 and NA . U = -2 the time is 3, and the new offset along NA is 0.
    if (std::fabs(fApproach) > 0.00001f)
    {
        float fTime = -kNA.Dot(kD) / fApproach;
        kD += kU * fTime;
        kU = Point3::ZERO;
    }
    for (const Point3* pkB : apkB)
        if (Separates(kNB.Cross(*pkB), kD, kU))
            return false;
    for (const Point3* pkA : apkA)
        if (Separates(kNA.Cross(*pkA), kD, kU))
            return false;
    return true;
}

Point3 TriangleNormal(const Triangle& kTriangle)
{
    return Point3::UnitCross(kTriangle.m_kEdge0, kTriangle.m_kEdge1);
}

void MinMax3(float fA, float fB, float fC, float& fMin, float& fMax)
{
    fMin = fA;
    fMax = fA;
    if (fB < fMin)
        fMin = fB;
    if (fB > fMax)
        fMax = fB;
    if (fC < fMin)
        fMin = fC;
    if (fC > fMax)
        fMax = fC;
}
