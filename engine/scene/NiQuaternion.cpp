/*
 * Implements the rotation arithmetic: products, conversion to and from matrices and angle-axis
 * form, logarithm and exponential, and blending. Squad nests three Slerp calls around inner
 * control points, the kind that Intermediate derives from three neighbouring keys through Log and
 * Exp. Most of the formulas take unit length for granted and do not check it.
 */
#include "engine/scene/NiQuaternion.h"

#include <cmath>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiMatrix3.h"
#include "library/foundation/CQString.h"

namespace
{
// Centre of the linear reciprocal-square-root fit of the fast normalisation.
constexpr float CENTRE = 0.959066f;
// FAST_NORM_B and FAST_NORM_A are the value and the slope of 1 / sqrt(x) at CENTRE, both scaled by
// 1.000311. At x = 1 the line gives about 0.9996.
const float FAST_NORM_B = (float)(1.000311 / std::sqrt((double)CENTRE));
const float FAST_NORM_A = (float)(-0.5 / (std::sqrt((double)CENTRE) * (double)CENTRE) * 1.000311);

// Bends the blend parameter so that a straight blend follows the arc more evenly. The result
// equals x * (1 + K * (2x - 1) * (x - 1)), so the correction vanishes at 0, 0.5 and 1. For x =
// 0.25 and a dot product of 0 it gives about 0.305.
float BlendFactor(float fX, float fDot)
{
    float fFactor = 1.0f - 0.8227969f * fDot;
    float fK = 0.5854922f * fFactor * fFactor;
    return fX * (fK + (fK * fX * (2.0f * fX - 3.0f) + 1.0f));
}
} // namespace

Quaternion Quaternion::Multiply(const Quaternion& kA, const Quaternion& kB)
{
    // The cross product enters as B x A, so this is the usual Hamilton product with its factors
    // swapped: i times j gives -k. Through ToRotation the result turns a column vector by kA first
    // and then by kB, so argument order matters to callers.
    return Quaternion(kA.m_fW * kB.m_fW - kA.m_fX * kB.m_fX - kA.m_fY * kB.m_fY - kA.m_fZ * kB.m_fZ,
                      kA.m_fW * kB.m_fX + kA.m_fX * kB.m_fW + kA.m_fZ * kB.m_fY - kA.m_fY * kB.m_fZ,
                      kA.m_fW * kB.m_fY + kA.m_fY * kB.m_fW + kA.m_fX * kB.m_fZ - kA.m_fZ * kB.m_fX,
                      kA.m_fW * kB.m_fZ + kA.m_fZ * kB.m_fW + kA.m_fY * kB.m_fX - kA.m_fX * kB.m_fY);
}

void Quaternion::ToAngleAxis(float& fAngle, Point3& kAxis) const
{
    float fLength = std::sqrt(m_fX * m_fX + m_fY * m_fY + m_fZ * m_fZ);
    if (fLength < NI_QUATERNION_EPSILON)
    {
        fAngle = 0.0f;
        kAxis = Point3::ZERO;
        return;
    }
    // The angle comes from w alone, so it is right only for a unit quaternion; the vector length
    // merely scales the axis.
    fAngle = 2.0f * NiClampedACos(m_fW);
    float fInverse = 1.0f / fLength;
    kAxis = Point3(m_fX * fInverse, m_fY * fInverse, m_fZ * fInverse);
}

void Quaternion::FromRotation(const Matrix3& kRotation)
{
    const float (*m)[3] = kRotation.m_afEntry;
    float fTrace = m[0][0] + m[1][1] + m[2][2];
    // For a rotation matrix the trace is 4w*w - 1, so here w exceeds 0.5 and the division by fRoot
    // is well conditioned. Identity has trace 3, which gives fRoot 2, w = 1 and a zero vector
    // part.
    if (fTrace > 0.0f)
    {
        float fRoot = std::sqrt(fTrace + 1.0f);
        m_fW = 0.5f * fRoot;
        float fF = 0.5f / fRoot;
        m_fX = (m[2][1] - m[1][2]) * fF;
        m_fY = (m[0][2] - m[2][0]) * fF;
        m_fZ = (m[1][0] - m[0][1]) * fF;
        return;
    }

    // With a small w, the largest diagonal entry marks the largest vector component, which keeps
    // fRoot away from zero. A half turn about y has the diagonal -1, 1, -1: i becomes 1, fRoot is
    // 2 and y is 1.
    static const int s_aiNext[3] = {1, 2, 0};
    int i = m[0][0] >= m[1][1] ? 0 : 1;
    if (!(m[i][i] >= m[2][2]))
        i = 2;
    int j = s_aiNext[i];
    int k = s_aiNext[j];

    float fRoot = std::sqrt(1.0f + (m[i][i] - m[j][j] - m[k][k]));
    float* apfComponent[3] = {&m_fX, &m_fY, &m_fZ};
    *apfComponent[i] = 0.5f * fRoot;
    float fF = 0.5f / fRoot;
    m_fW = (m[k][j] - m[j][k]) * fF;
    *apfComponent[j] = fF * (m[i][j] + m[j][i]);
    *apfComponent[k] = fF * (m[i][k] + m[k][i]);
}

void Quaternion::ToRotation(Matrix3& kRotation) const
{
    float fX2 = 2.0f * m_fX, fY2 = 2.0f * m_fY, fZ2 = 2.0f * m_fZ;
    kRotation = Matrix3(
        Point3(1.0f - (fZ2 * m_fZ + fY2 * m_fY), fY2 * m_fX - fZ2 * m_fW, fZ2 * m_fX + fY2 * m_fW),
        Point3(fY2 * m_fX + fZ2 * m_fW, 1.0f - (fZ2 * m_fZ + fX2 * m_fX), fZ2 * m_fY - fX2 * m_fW),
        Point3(fZ2 * m_fX - fY2 * m_fW, fZ2 * m_fY + fX2 * m_fW, 1.0f - (fY2 * m_fY + fX2 * m_fX)));
}

Quaternion Quaternion::Log() const
{
    float fTheta = NiClampedACos(m_fW);
    float fSin = std::sin(fTheta);
    // At w = 1 the quotient would be 0 / 0; its limit of 1 is used instead.
    float fK = std::fabs(fSin) < NI_QUATERNION_EPSILON ? 1.0f : fTheta / fSin;
    return Quaternion(0.0f, m_fX * fK, m_fY * fK, m_fZ * fK);
}

Quaternion Quaternion::Exp() const
{
    // m_fW is not read: the input is taken as a pure vector, as Log returns it.
    float fTheta = std::sqrt(m_fX * m_fX + m_fY * m_fY + m_fZ * m_fZ);
    float fSin = std::sin(fTheta);
    float fK = std::fabs(fSin) < NI_QUATERNION_EPSILON ? 1.0f : fSin / fTheta;
    return Quaternion(std::cos(fTheta), m_fX * fK, m_fY * fK, m_fZ * fK);
}

void Quaternion::SnapToZero()
{
    float* apfComponent[4] = {&m_fW, &m_fX, &m_fY, &m_fZ};
    for (float* pfValue : apfComponent)
        if (*pfValue != 0.0f && std::fabs(*pfValue) <= NI_SNAP_EPSILON)
            *pfValue = 0.0f;
}

Quaternion Quaternion::Slerp(const Quaternion& kFrom, const Quaternion& kTo, float fT)
{
    float fDot = Dot(kFrom, kTo);
    // The upper half mirrors the lower, so swapping the ends and using 1 - t gives the same blend.
    float fU = fT <= 0.5f ? BlendFactor(fT, fDot) : 1.0f - BlendFactor(1.0f - fT, fDot);
    Quaternion kResult = kFrom + (kTo - kFrom) * fU;

    // Reciprocal square root from a linear fit around CENTRE, refined by up
    // to two Newton steps for lengths far below it.
    float fM = Dot(kResult, kResult);
    float fR = (fM - CENTRE) * FAST_NORM_A + FAST_NORM_B;
    if (fM <= 0.915212f)
    {
        // fM * fR * fR is the squared length after scaling by fR, and the fit on it yields the
        // factor still lacking. For fM = 0.5, fR goes from about 1.266 to 1.399 and then 1.414.
        fR = fR * (FAST_NORM_B + FAST_NORM_A * (fM * fR * fR - CENTRE));
        if (fM <= 0.6521197f)
            fR = fR * (FAST_NORM_B + FAST_NORM_A * (fM * fR * fR - CENTRE));
    }
    return kResult * fR;
}

Quaternion Quaternion::Intermediate(const Quaternion& kQ0, const Quaternion& kQ1, const Quaternion& kQ2)
{
    Quaternion kConjugate(kQ1.m_fW, -kQ1.m_fX, -kQ1.m_fY, -kQ1.m_fZ);
    // The conjugate serves as the inverse, which needs a unit kQ1. If the neighbours lie evenly on
    // both sides of it, the logarithms cancel and the result is kQ1 itself.
    Quaternion kSum = Multiply(kQ0, kConjugate).Log() + Multiply(kQ2, kConjugate).Log();
    return Multiply((kSum * -0.25f).Exp(), kQ1);
}

Quaternion Quaternion::Squad(float fT, const Quaternion& kP, const Quaternion& kA, const Quaternion& kB,
                             const Quaternion& kQ)
{
    // The outer weight is 0 at both ends and 0.5 in the middle, so the curve meets kP and kQ
    // there, up to Slerp's approximate scaling.
    return Slerp(Slerp(kP, kQ, fT), Slerp(kA, kB, fT), 2.0f * fT * (1.0f - fT));
}

void Quaternion::DebugText(const char* pszName, CQString& kText) const
{
    CQString kLine;
    kLine.Format("%s: (w=%g,x=%g,y=%g,z=%g)", pszName, (double)m_fW, (double)m_fX, (double)m_fY, (double)m_fZ);
    kText.AppendString(kLine);
}

void Quaternion::LoadFromStream(NiSceneStream& kStream)
{
    float afValue[4];
    kStream.ReadFloats(afValue, 4);
    *this = Quaternion(afValue[0], afValue[1], afValue[2], afValue[3]);
}

void Quaternion::SaveToStream(NiSceneStream& kStream) const
{
    // Snapping works on a copy, so saving leaves the value in memory as it was.
    Quaternion kSnapped = *this;
    kSnapped.SnapToZero();
    const float afValue[4] = {kSnapped.m_fW, kSnapped.m_fX, kSnapped.m_fY, kSnapped.m_fZ};
    kStream.WriteFloats(afValue, 4);
}
