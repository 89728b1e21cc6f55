/*
 * Implements planes in two forms: the Plane class with n . p = d, and loose arrays (a, b, c, d)
 * with a x + b y + c z + d = 0. A Plane's constant therefore changes sign when it is moved into an
 * array. To carry an array plane along with a point transform, invert that transform with
 * PlaneInvertAffine, pass the result to PlaneTransform, and normalise afterwards if unit length is
 * needed.
 */
#include "engine/scene/NiPlane.h"

#include <cmath>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQString.h"

void Plane::FromPoints(const Point3& kP0, const Point3& kP1, const Point3& kP2)
{
    // The winding sets the direction: (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,-1). Points
    // on one line give a zero normal and constant 0, and WhichSide then answers NO_SIDE.
    m_kNormal = Point3::UnitCross(kP1 - kP0, kP0 - kP2);
    m_fConstant = m_kNormal.Dot(kP2);
}

int Plane::WhichSide(const Point3& kPoint) const
{
    float fDistance = Distance(kPoint);
    if (fDistance > 0.0f)
        return POSITIVE_SIDE;
    if (fDistance < 0.0f)
        return NEGATIVE_SIDE;
    // Reached for exactly 0, as there is no tolerance, and also for a NaN distance.
    return NO_SIDE;
}

void Plane::DebugText(CQString& kText) const
{
    CQString kLine;
    kLine.Format("(%g,%g,%g), %g", (double)m_kNormal.x, (double)m_kNormal.y, (double)m_kNormal.z,
                 (double)m_fConstant);
    kText.AppendString(kLine);
}

void Plane::LoadFromStream(NiSceneStream& kStream)
{
    float afValue[4];
    kStream.ReadFloats(afValue, 4);
    *this = Plane(Point3(afValue[0], afValue[1], afValue[2]), afValue[3]);
}

void Plane::SaveToStream(NiSceneStream& kStream) const
{
    const float afValue[4] = {m_kNormal.x, m_kNormal.y, m_kNormal.z, m_fConstant};
    kStream.WriteFloats(afValue, 4);
}

bool PlaneInvertAffine(const Matrix3& kRotate, const Point3& kTranslate, PlaneMatrix& kOut)
{
    const float(&r)[3][3] = kRotate.m_afEntry;
    // Starting from the identity supplies the bottom row 0 0 0 1 and the result for the singular
    // case.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            kOut.m_afEntry[i][j] = i == j ? 1.0f : 0.0f;
    const float c00 = r[1][1] * r[2][2] - r[1][2] * r[2][1];
    const float c01 = r[1][2] * r[2][0] - r[1][0] * r[2][2];
    const float c02 = r[1][0] * r[2][1] - r[1][1] * r[2][0];
    const float fDet = r[0][0] * c00 + r[0][1] * c01 + r[0][2] * c02;
    if (fDet == 0.0f)
        return false;
    float inv[3][3];
    // The cofactors of row 0 go into column 0, since the adjugate is the transposed cofactor
    // matrix.
    inv[0][0] = c00 / fDet;
    inv[1][0] = c01 / fDet;
    inv[2][0] = c02 / fDet;
    inv[0][1] = (r[0][2] * r[2][1] - r[0][1] * r[2][2]) / fDet;
    inv[1][1] = (r[0][0] * r[2][2] - r[0][2] * r[2][0]) / fDet;
    inv[2][1] = (r[0][1] * r[2][0] - r[0][0] * r[2][1]) / fDet;
    inv[0][2] = (r[0][1] * r[1][2] - r[0][2] * r[1][1]) / fDet;
    inv[1][2] = (r[0][2] * r[1][0] - r[0][0] * r[1][2]) / fDet;
    inv[2][2] = (r[0][0] * r[1][1] - r[0][1] * r[1][0]) / fDet;
    const float t[3] = {kTranslate.x, kTranslate.y, kTranslate.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            kOut.m_afEntry[i][j] = inv[i][j];
        // Undoes the translation after the inverse rotation: for R = 2I and t = (1,0,0) this
        // column is (-0.5, 0, 0).
        kOut.m_afEntry[i][3] = -(inv[i][0] * t[0] + inv[i][1] * t[1] + inv[i][2] * t[2]);
    }
    return true;
}

void PlaneTransform(const float afPlane[4], const PlaneMatrix& kMatrix, float afOut[4])
{
    const float(&m)[4][4] = kMatrix.m_afEntry;
    // The temporary lets afOut be the same array as afPlane.
    float afResult[4];
    for (int j = 0; j < 4; ++j)
        afResult[j] = afPlane[0] * m[0][j] + afPlane[1] * m[1][j] + afPlane[2] * m[2][j] + afPlane[3] * m[3][j];
    for (int j = 0; j < 4; ++j)
        afOut[j] = afResult[j];
}

void PlaneNormalize(const float afPlane[4], float afOut[4])
{
    const float fLength = std::sqrt(afPlane[0] * afPlane[0] + afPlane[1] * afPlane[1] + afPlane[2] * afPlane[2]);
    // The constant is divided too, which keeps the plane in place: (0,0,2,-6) becomes (0,0,1,-3).
    for (int j = 0; j < 4; ++j)
        afOut[j] = fLength != 0.0f ? afPlane[j] / fLength : 0.0f;
}
