/*
 * Does 3x3 matrix arithmetic for rotations and general transforms: building, taking apart,
 * multiplying, inverting, cleaning up and streaming. Entries are indexed [row][column] and
 * TransformVector treats vectors as columns, so in a product the right-hand matrix acts first.
 * EigenSolveSymmetric runs Tridiagonalize and then QLAlgorithm on the same work matrix and the
 * same two arrays, in that order. Inverse and Orthonormalize return false on degenerate input and
 * may by then have written part of their result.
 */
#include "engine/scene/NiMatrix3.h"

#include <cmath>

#include "engine/scene/NiMath.h"
#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQString.h"

Point3 Matrix3::GetRow(int iRow) const
{
    return Point3(m_afEntry[iRow][0], m_afEntry[iRow][1], m_afEntry[iRow][2]);
}

Point3 Matrix3::GetColumn(int iColumn) const
{
    return Point3(m_afEntry[0][iColumn], m_afEntry[1][iColumn], m_afEntry[2][iColumn]);
}

void Matrix3::SetColumn(int iColumn, const Point3& kColumn)
{
    m_afEntry[0][iColumn] = kColumn.x;
    m_afEntry[1][iColumn] = kColumn.y;
    m_afEntry[2][iColumn] = kColumn.z;
}

void Matrix3::SetColumns(const Point3& kColumn0, const Point3& kColumn1, const Point3& kColumn2)
{
    SetColumn(0, kColumn0);
    SetColumn(1, kColumn1);
    SetColumn(2, kColumn2);
}

void Matrix3::MakeIdentity()
{
    *this = IDENTITY;
}

void Matrix3::MakeZero()
{
    *this = ZERO;
}

void Matrix3::MakeXRotation(float fAngle)
{
    // With the points taken as rows, a positive angle turns +Y towards -Z under TransformVector.
    float fC = (float)std::cos((double)fAngle);
    float fS = (float)std::sin((double)fAngle);
    *this = Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, fC, fS), Point3(0.0f, -fS, fC));
}

void Matrix3::MakeYRotation(float fAngle)
{
    float fC = (float)std::cos((double)fAngle);
    float fS = (float)std::sin((double)fAngle);
    *this = Matrix3(Point3(fC, 0.0f, -fS), Point3(0.0f, 1.0f, 0.0f), Point3(fS, 0.0f, fC));
}

void Matrix3::MakeZRotation(float fAngle)
{
    // With the points as rows, NI_HALF_PI sends (1, 0, 0) to about (0, -1, 0) through
    // TransformVector.
    float fC = (float)std::cos((double)fAngle);
    float fS = (float)std::sin((double)fAngle);
    *this = Matrix3(Point3(fC, fS, 0.0f), Point3(-fS, fC, 0.0f), Point3(0.0f, 0.0f, 1.0f));
}

void Matrix3::MakeRotation(float fAngle, float fX, float fY, float fZ)
{
    float fC = (float)std::cos((double)fAngle);
    float fS = (float)std::sin((double)fAngle);
    // The axis must have length 1, as nothing here normalises it: (0, 0, 2) would make the last
    // diagonal entry fC + 4 * fT instead of 1. With (0, 0, 1) the result equals MakeZRotation.
    float fT = 1.0f - fC;
    *this = Matrix3(Point3(fC + fT * fX * fX, fS * fZ + fT * fX * fY, fT * fX * fZ - fS * fY),
                    Point3(fT * fX * fY - fS * fZ, fC + fT * fY * fY, fS * fX + fT * fY * fZ),
                    Point3(fT * fX * fZ + fS * fY, fT * fY * fZ - fS * fX, fC + fT * fZ * fZ));
}

void Matrix3::MakeRotation(float fAngle, const Point3& kAxis)
{
    MakeRotation(fAngle, kAxis.x, kAxis.y, kAxis.z);
}

void Matrix3::FromEulerAngles(float fA, float fB, float fC)
{
    // TransformVector on the product turns by fC about Y first, then by fB about Z, then by fA
    // about X.
    Matrix3 kX, kZ, kY;
    kX.MakeXRotation(fA);
    kZ.MakeZRotation(fB);
    kY.MakeYRotation(fC);
    *this = kX * kZ * kY;
}

bool Matrix3::ToEulerAngles(float& fFirst, float& fSecond, float& fThird) const
{
    const float (*m)[3] = m_afEntry;
    // The general case reads the angles of Z(fSecond) * X(fThird) * Y(fFirst), where entry [2][1]
    // is -sin(fThird); FromEulerAngles multiplies in the order X, Z, Y.
    fThird = -NiClampedASin(m[2][1]);
    if (fThird > -NI_HALF_PI)
    {
        if (fThird < NI_HALF_PI)
        {
            // Both entries of each pair carry the positive factor cos(fThird), which cancels in
            // the arc tangent.
            fFirst = -FastATan2(-m[2][0], m[2][2]);
            fSecond = -FastATan2(-m[0][1], m[1][1]);
            return true;
        }
        fFirst = 0.0f;
        fSecond = -FastATan2(m[0][2], m[0][0]);
        return false;
    }
    fFirst = 0.0f;
    fSecond = FastATan2(m[0][2], m[0][0]);
    return false;
}

void Matrix3::ToAngleAxis(float& fAngle, Point3& kAxis) const
{
    const float (*m)[3] = m_afEntry;
    float fTrace = m[0][0] + m[1][1] + m[2][2];
    // A rotation's trace is 1 + 2 cos(angle): 3 means no turn, 1 a quarter turn, -1 a half turn.
    // The clamp absorbs rounding past either end.
    fAngle = NiClampedACos((fTrace - 1.0f) * 0.5f);

    // For a rotation these differences are the axis times 2 sin(angle), so they vanish at no turn
    // and at a half turn, which need their own branches.
    kAxis = Point3(m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0]);
    float fLength = kAxis.Length();
    if (fLength > NI_SINGULAR_EPSILON)
    {
        kAxis = kAxis * (1.0f / fLength);
        return;
    }
    // Only angles near 0 or near pi get this far, so 1.0 merely tells them apart; with no turn
    // every axis fits and X is given.
    if (fAngle <= 1.0f)
    {
        kAxis = Point3::UNIT_X;
        return;
    }

    // A half turn: the matrix is symmetric, the axis comes from the diagonal
    // up to the signs, which the residual |M a - a|^2 settles. Clamping keeps
    // a diagonal entry rounded just below -1 from giving NaN.
    kAxis = Point3(std::sqrt(std::fmax(0.0f, (1.0f + m[0][0]) * 0.5f)),
                   std::sqrt(std::fmax(0.0f, (1.0f + m[1][1]) * 0.5f)),
                   std::sqrt(std::fmax(0.0f, (1.0f + m[2][2]) * 0.5f)));
    auto Residual = [this](const Point3& kA) { return (TransformVector(kA) - kA).SqrLength(); };
    // For a half turn about (0.707, -0.707, 0) the first guess has +0.707 in y and fails; flipping
    // the zero z changes nothing, and flipping y succeeds.
    if (Residual(kAxis) > NI_SINGULAR_EPSILON)
    {
        kAxis.z = -kAxis.z;
        if (Residual(kAxis) > NI_SINGULAR_EPSILON)
        {
            kAxis.y = -kAxis.y;
            // z then y leaves the sign pattern (+,-,+) untried; it is the
            // only one left when (+,-,-) fails too.
            if (Residual(kAxis) > NI_SINGULAR_EPSILON)
                kAxis.z = -kAxis.z;
        }
    }
}

bool Matrix3::Equals(const Matrix3& kM) const
{
    // Exact comparison: 0.0f and -0.0f match, and a NaN entry makes a matrix unequal even to
    // itself.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            if (!(m_afEntry[r][c] == kM.m_afEntry[r][c]))
                return false;
    return true;
}

Matrix3 Matrix3::operator+(const Matrix3& kM) const
{
    Matrix3 kResult;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kResult.m_afEntry[r][c] = m_afEntry[r][c] + kM.m_afEntry[r][c];
    return kResult;
}

Matrix3 Matrix3::operator-(const Matrix3& kM) const
{
    Matrix3 kResult;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kResult.m_afEntry[r][c] = m_afEntry[r][c] - kM.m_afEntry[r][c];
    return kResult;
}

Matrix3 Matrix3::operator*(float fScale) const
{
    Matrix3 kResult;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kResult.m_afEntry[r][c] = m_afEntry[r][c] * fScale;
    return kResult;
}

Matrix3 Matrix3::Multiply(const Matrix3& kA, const Matrix3& kB)
{
    Matrix3 kResult;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kResult.m_afEntry[r][c] = kA.m_afEntry[r][0] * kB.m_afEntry[0][c] +
                                      kA.m_afEntry[r][1] * kB.m_afEntry[1][c] +
                                      kA.m_afEntry[r][2] * kB.m_afEntry[2][c];
    return kResult;
}

Matrix3 Matrix3::TransposeTimes(const Matrix3& kA, const Matrix3& kB)
{
    // Equals kA.Transpose() times kB without forming the transpose; for a rotation kA that is its
    // inverse times kB.
    Matrix3 kResult;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kResult.m_afEntry[r][c] = kA.m_afEntry[0][r] * kB.m_afEntry[0][c] +
                                      kA.m_afEntry[1][r] * kB.m_afEntry[1][c] +
                                      kA.m_afEntry[2][r] * kB.m_afEntry[2][c];
    return kResult;
}

Point3 Matrix3::TransformVector(const Point3& kV) const
{
    const float (*m)[3] = m_afEntry;
    return Point3(m[0][0] * kV.x + m[0][1] * kV.y + m[0][2] * kV.z,
                  m[1][0] * kV.x + m[1][1] * kV.y + m[1][2] * kV.z,
                  m[2][0] * kV.x + m[2][1] * kV.y + m[2][2] * kV.z);
}

Point3 Matrix3::TransposeTransformVector(const Point3& kV) const
{
    // For a pure rotation this undoes TransformVector.
    const float (*m)[3] = m_afEntry;
    return Point3(m[0][0] * kV.x + m[1][0] * kV.y + m[2][0] * kV.z,
                  m[0][1] * kV.x + m[1][1] * kV.y + m[2][1] * kV.z,
                  m[0][2] * kV.x + m[1][2] * kV.y + m[2][2] * kV.z);
}

Matrix3 Matrix3::Transpose() const
{
    Matrix3 kResult;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            kResult.m_afEntry[r][c] = m_afEntry[c][r];
    return kResult;
}

float Matrix3::Determinant() const
{
    const float (*m)[3] = m_afEntry;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) +
           m[0][1] * (m[1][2] * m[2][0] - m[1][0] * m[2][2]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool Matrix3::Inverse(Matrix3& kInverse) const
{
    const float (*m)[3] = m_afEntry;
    float (*inv)[3] = kInverse.m_afEntry;
    // Work on a copy so that kInverse may be this matrix.
    float a[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            a[r][c] = m[r][c];

    // These are the cofactors, already transposed. They go into the output before the determinant
    // is known, so kInverse is overwritten even when the result is false.
    inv[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    inv[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    inv[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    inv[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    inv[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    inv[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    inv[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    inv[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    inv[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];

    float fDet = a[0][0] * inv[0][0] + a[0][1] * inv[1][0] + a[0][2] * inv[2][0];
    // The limit is absolute, so scale counts: a uniform scale of 0.005 has determinant 1.25e-7 and
    // is refused although it has an inverse.
    if (std::fabs(fDet) <= NI_SINGULAR_EPSILON)
        return false;

    float fInvDet = 1.0f / fDet;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            inv[r][c] *= fInvDet;
    return true;
}

bool Matrix3::Orthonormalize()
{
    // Gram-Schmidt by columns: column 0 keeps its direction, and each later column loses its share
    // along those before it.
    Point3 kC0 = GetColumn(0);
    float fLength = kC0.Length();
    if (fLength < NI_ORTHONORMAL_EPSILON)
        return false;
    kC0 = kC0 * (1.0f / fLength);
    SetColumn(0, kC0);

    Point3 kC1 = GetColumn(1);
    kC1 = kC1 - kC0 * kC1.Dot(kC0);
    fLength = kC1.Length();
    // Parallel columns end here: (1, 0, 0) and (2, 0, 0) leave a zero remainder. Column 0 has been
    // normalised by then and is not restored.
    if (fLength < NI_ORTHONORMAL_EPSILON)
        return false;
    kC1 = kC1 * (1.0f / fLength);
    SetColumn(1, kC1);

    Point3 kC2 = GetColumn(2);
    kC2 = kC2 - kC0 * kC2.Dot(kC0) - kC1 * kC2.Dot(kC1);
    fLength = kC2.Length();
    if (fLength < NI_ORTHONORMAL_EPSILON)
        return false;
    // Built from the old column and not from a cross product, so a mirrored matrix stays mirrored.
    SetColumn(2, kC2 * (1.0f / fLength));
    return true;
}

void Matrix3::SnapToZero()
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
        {
            float fValue = m_afEntry[r][c];
            // -0.0f fails the first test and so keeps its sign.
            if (fValue != 0.0f && std::fabs(fValue) <= NI_SNAP_EPSILON)
                m_afEntry[r][c] = 0.0f;
        }
}

void Matrix3::Tridiagonalize(Matrix3& kM, float afDiag[3], float afSubDiag[3])
{
    // Only the diagonal and the upper triangle are read, so kM has to be symmetric; it is then
    // reused to hold the reflection.
    float fA = kM.m_afEntry[0][0];
    float fB = kM.m_afEntry[0][1];
    float fC = kM.m_afEntry[0][2];
    float fD = kM.m_afEntry[1][1];
    float fE = kM.m_afEntry[1][2];
    float fF = kM.m_afEntry[2][2];

    afDiag[0] = fA;
    afSubDiag[2] = 0.0f;
    if (std::fabs(fC) >= NI_SNAP_EPSILON)
    {
        // One Householder reflection zeroes m02.
        float fEll = std::sqrt(fB * fB + fC * fC);
        // fB = 3 and fC = 4 give fEll = 5 and become 0.6 and 0.8, a unit pair. The test on fC
        // keeps fEll from being zero.
        fB /= fEll;
        fC /= fEll;
        float fQ = 2.0f * fB * fE + fC * (fF - fD);
        afDiag[1] = fD + fC * fQ;
        afDiag[2] = fF - fC * fQ;
        afSubDiag[0] = fEll;
        afSubDiag[1] = fE - fB * fQ;
        kM = Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, fB, fC), Point3(0.0f, fC, -fB));
    }
    else
    {
        afDiag[1] = fD;
        afDiag[2] = fF;
        afSubDiag[0] = fB;
        afSubDiag[1] = fE;
        kM.MakeIdentity();
    }
}

bool Matrix3::QLAlgorithm(Matrix3& kM, float afDiag[3], float afSubDiag[3])
{
    // Bounds the sweeps spent on one eigenvalue, so input that does not settle ends in false
    // instead of looping on.
    const int iMaxIterations = 32;
    float (*m)[3] = kM.m_afEntry;
    for (int i0 = 0; i0 < 3; i0++)
    {
        int i1;
        for (i1 = 0; i1 < iMaxIterations; i1++)
        {
            int i2;
            for (i2 = i0; i2 <= 1; i2++)
            {
                float fTmp = std::fabs(afDiag[i2]) + std::fabs(afDiag[i2 + 1]);
                // True when the entry is too small to change the sum in float, so the test scales
                // with the diagonal.
                if (std::fabs(afSubDiag[i2]) + fTmp == fTmp)
                    break;
            }
            // Entry i0 is no longer coupled to the next, so afDiag[i0] is an eigenvalue. For i0 =
            // 2 the search loop does not run and this holds at once.
            if (i2 == i0)
                break;

            // The shift comes from the 2x2 block at i0; choosing fG - fR or fG + fR by sign keeps
            // the two from cancelling in the divisor.
            float fG = (afDiag[i0 + 1] - afDiag[i0]) / (2.0f * afSubDiag[i0]);
            float fR = std::sqrt(fG * fG + 1.0f);
            if (fG < 0.0f)
                fG = afDiag[i2] - afDiag[i0] + afSubDiag[i0] / (fG - fR);
            else
                fG = afDiag[i2] - afDiag[i0] + afSubDiag[i0] / (fG + fR);

            float fSin = 1.0f, fCos = 1.0f, fP = 0.0f;
            for (int i3 = i2 - 1; i3 >= i0; i3--)
            {
                float fF = fSin * afSubDiag[i3];
                float fB = fCos * afSubDiag[i3];
                // Dividing by the larger magnitude keeps the ratio within [-1, 1], so its square
                // cannot overflow.
                if (std::fabs(fF) >= std::fabs(fG))
                {
                    fCos = fG / fF;
                    fR = std::sqrt(fCos * fCos + 1.0f);
                    afSubDiag[i3 + 1] = fF * fR;
                    fSin = 1.0f / fR;
                    fCos *= fSin;
                }
                else
                {
                    fSin = fF / fG;
                    fR = std::sqrt(fSin * fSin + 1.0f);
                    afSubDiag[i3 + 1] = fG * fR;
                    fCos = 1.0f / fR;
                    fSin *= fCos;
                }
                fG = afDiag[i3 + 1] - fP;
                fR = (afDiag[i3] - fG) * fSin + 2.0f * fB * fCos;
                fP = fSin * fR;
                afDiag[i3 + 1] = fG + fP;
                fG = fCos * fR - fB;

                // The same plane rotation is applied to columns i3 and i3 + 1, so the columns
                // build up into the eigenvectors.
                for (int i4 = 0; i4 < 3; i4++)
                {
                    fF = m[i4][i3 + 1];
                    m[i4][i3 + 1] = fSin * m[i4][i3] + fCos * fF;
                    m[i4][i3] = fCos * m[i4][i3] - fSin * fF;
                }
            }
            afDiag[i0] -= fP;
            afSubDiag[i0] = fG;
            // When i2 is 2 this clears the third slot, which the rotation loop used as scratch
            // space; a 3x3 matrix has only two off-diagonal values.
            afSubDiag[i2] = 0.0f;
        }
        if (i1 == iMaxIterations)
            return false;
    }
    return true;
}

bool Matrix3::EigenSolveSymmetric(const Matrix3& kM, float afEigenvalue[3], Matrix3& kEigenvectors)
{
    // Working on a copy lets kEigenvectors be the same object as kM. Eigenvalues come back
    // unsorted, with row i of kEigenvectors belonging to afEigenvalue[i].
    Matrix3 kWork = kM;
    float afSubDiag[3];
    Tridiagonalize(kWork, afEigenvalue, afSubDiag);
    bool bConverged = QLAlgorithm(kWork, afEigenvalue, afSubDiag);

    // The columns of kWork are the eigenvectors; hand them out as rows.
    kEigenvectors = kWork.Transpose();
    // Negating one row makes a mirrored set right-handed, and a negated eigenvector still belongs
    // to the same eigenvalue.
    if (kEigenvectors.Determinant() < 0.0f)
    {
        for (int c = 0; c < 3; c++)
            kEigenvectors.m_afEntry[2][c] = -kEigenvectors.m_afEntry[2][c];
    }
    // The outputs are filled in even when this is false, so callers have to test it.
    return bConverged;
}

bool Matrix3::SymmetricEigenvectors(const float afMatrix[9], float afEigenvalue[3], Matrix3& kEigenvectors)
{
    Matrix3 kM(Point3(afMatrix[0], afMatrix[1], afMatrix[2]), Point3(afMatrix[3], afMatrix[4], afMatrix[5]),
               Point3(afMatrix[6], afMatrix[7], afMatrix[8]));
    return EigenSolveSymmetric(kM, afEigenvalue, kEigenvectors);
}

void Matrix3::DebugText(const char* pszName, CQString& kText) const
{
    const float (*m)[3] = m_afEntry;
    CQString kLine;
    kLine.Format("%s = ((%g,%g,%g),(%g,%g,%g),(%g,%g,%g))", pszName, (double)m[0][0], (double)m[0][1],
                 (double)m[0][2], (double)m[1][0], (double)m[1][1], (double)m[1][2], (double)m[2][0],
                 (double)m[2][1], (double)m[2][2]);
    kText.AppendString(kLine);
}

void Matrix3::LoadFromStream(NiSceneStream& kStream)
{
    // Nine floats are read through the first entry, which relies on the rows lying one after
    // another in memory.
    kStream.ReadFloats(&m_afEntry[0][0], 9);
}

void Matrix3::SaveToStream(NiSceneStream& kStream) const
{
    // Snapping a copy leaves this matrix as it was: an entry of 5e-9 is written as 0 but kept in
    // memory.
    Matrix3 kSnapped = *this;
    kSnapped.SnapToZero();
    kStream.WriteFloats(&kSnapped.m_afEntry[0][0], 9);
}
