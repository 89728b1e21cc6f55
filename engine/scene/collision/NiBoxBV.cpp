/*
 * Keeps, transforms and streams an oriented box, and fits one to a set of points. World boxes are
 * derived from a model box by UpdateWorldData, which overwrites the target and leaves its source
 * alone. FromPoints allocates a box and lets FitBoxToPoints write its centre, axes and
 * half-extents directly. The virtual methods that take another volume check its kind before
 * casting it, so a volume of another kind changes nothing and compares unequal.
 */
#include "engine/scene/collision/NiBoxBV.h"

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"

BoxBV::BoxBV() : BoundingVolume(BOX_BV), m_akAxis{Point3::UNIT_X, Point3::UNIT_Y, Point3::UNIT_Z}, m_afExtent{1.0f, 1.0f, 1.0f}
{
}

BoxBV::BoxBV(const Point3& kCenter, const float afExtent[3])
    : BoundingVolume(BOX_BV), m_kCenter(kCenter), m_akAxis{Point3::UNIT_X, Point3::UNIT_Y, Point3::UNIT_Z},
      m_afExtent{afExtent[0], afExtent[1], afExtent[2]}
{
}

void BoxBV::LoadFromStream(NiSceneStream& kStream)
{
    // The read order must mirror SaveToStream: centre, three axes, then three extents, twelve
    // floats if a point is streamed as its three coordinates.
    ReadPoint(kStream, m_kCenter);
    for (Point3& kAxis : m_akAxis)
        ReadPoint(kStream, kAxis);
    for (float& fExtent : m_afExtent)
        kStream.ReadFloat(fExtent);
}

void BoxBV::SaveToStream(NiSceneStream& kStream) const
{
    BoundingVolume::SaveToStream(kStream);
    const Point3* apkPoint[4] = {&m_kCenter, &m_akAxis[0], &m_akAxis[1], &m_akAxis[2]};
    for (const Point3* pkPoint : apkPoint)
        WritePoint(kStream, *pkPoint);
    for (float fExtent : m_afExtent)
        kStream.WriteFloat(fExtent);
}

void BoxBV::UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform)
{
    if (kModel.GetType() != BOX_BV)
        return;
    const BoxBV& kBox = static_cast<const BoxBV&>(kModel);
    m_kCenter = kTransform.TransformPoint(kBox.m_kCenter);
    for (int i = 0; i < 3; i++)
    {
        // The scale goes into the extent and only the rotation into the axis, so unit axes stay
        // unit under a pure rotation. With scale 2, extents (1, 2, 3) become (2, 4, 6).
        m_akAxis[i] = kTransform.m_Rotate * kBox.m_akAxis[i];
        m_afExtent[i] = kTransform.m_fScale * kBox.m_afExtent[i];
    }
}

BoundingVolume* BoxBV::Clone() const
{
    BoxBV* pkBox = new BoxBV;
    pkBox->Copy(*this);
    return pkBox;
}

void BoxBV::Copy(const BoundingVolume& kOther)
{
    if (kOther.GetType() != BOX_BV)
        return;
    const BoxBV& kBox = static_cast<const BoxBV&>(kOther);
    m_kCenter = kBox.m_kCenter;
    for (int i = 0; i < 3; i++)
    {
        m_akAxis[i] = kBox.m_akAxis[i];
        m_afExtent[i] = kBox.m_afExtent[i];
    }
}

bool BoxBV::IsEqual(const BoundingVolume& kOther) const
{
    return kOther.GetType() == BOX_BV && EqualsBox(static_cast<const BoxBV&>(kOther));
}

// The comparison is exact, with no tolerance, and goes by stored values: the same solid with its
// axes listed in another order is unequal. A NaN extent makes a box unequal even to itself.
bool BoxBV::EqualsBox(const BoxBV& kOther) const
{
    if (m_kCenter != kOther.m_kCenter)
        return false;
    for (int i = 0; i < 3; i++)
    {
        if (m_akAxis[i] != kOther.m_akAxis[i] || !(m_afExtent[i] == kOther.m_afExtent[i]))
            return false;
    }
    return true;
}

void BoxBV::AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const
{
    AppendKindLine(pcName, "BOX_BV", kLines);
}

BoundingVolume* BoxBV::CreateFromStream(NiSceneStream& kStream)
{
    BoxBV* pkBox = new BoxBV;
    pkBox->LoadFromStream(kStream);
    return pkBox;
}

BoundingVolume* BoxBV::FromPoints(uint16_t usCount, const Point3* pkPoints)
{
    // FitBoxToPoints reads the first point unconditionally, so an empty set has to be stopped
    // here.
    if (usCount == 0 || !pkPoints)
        return nullptr;
    BoxBV* pkBox = new BoxBV;
    FitBoxToPoints(usCount, pkPoints, pkBox->m_kCenter, pkBox->m_akAxis, pkBox->m_afExtent);
    return pkBox;
}

namespace
{
float Coordinate(const Point3& kP, int k)
{
    return k == 0 ? kP.x : (k == 1 ? kP.y : kP.z);
}
} // namespace

void FitBoxToPoints(uint16_t usCount, const Point3* pkPoints, Point3& kCenter, Point3 akAxis[3],
                    float afExtent[3])
{
    Point3 kSum, kMin = pkPoints[0], kMax = pkPoints[0];
    for (uint32_t i = 0; i < usCount; i++)
    {
        const Point3& kP = pkPoints[i];
        kSum += kP;
        kMin = Point3(kP.x < kMin.x ? kP.x : kMin.x, kP.y < kMin.y ? kP.y : kMin.y, kP.z < kMin.z ? kP.z : kMin.z);
        kMax = Point3(kP.x > kMax.x ? kP.x : kMax.x, kP.y > kMax.y ? kP.y : kMax.y, kP.z > kMax.z ? kP.z : kMax.z);
    }
    const Point3 kMean = kSum * (1.0f / (float)usCount);

    Matrix3 kAxes;
    // Only flatness along a coordinate axis counts, and the comparison is exact. Points that all
    // have z = 2 are flat; points on a tilted plane are not and go on to the scatter matrix.
    bool bFlat = kMin.x == kMax.x || kMin.y == kMax.y || kMin.z == kMax.z;
    if (!bFlat)
    {
        float afScatter[9] = {};
        for (uint32_t i = 0; i < usCount; i++)
        {
            const Point3 kD = pkPoints[i] - kMean;
            const float afD[3] = {kD.x, kD.y, kD.z};
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    afScatter[3 * r + c] += afD[r] * afD[c];
        }
        float afEigenvalue[3];
        // A decomposition that does not converge leaves no usable axes; the
        // flat case's axis-aligned box still holds every point.
        bFlat = !Matrix3::SymmetricEigenvectors(afScatter, afEigenvalue, kAxes);
    }

    if (bFlat)
    {
        for (int k = 0; k < 3; k++)
        {
            akAxis[k] = Matrix3::IDENTITY.GetRow(k);
            const float fHalf = (Coordinate(kMax, k) - Coordinate(kMin, k)) * 0.5f;
            // A zero extent is replaced so that the box keeps some thickness: a single point gives
            // 0.1 on all three axes, while x from 2 to 6 gives half-extent 2 around 4.
            afExtent[k] = fHalf > 0.0f ? fHalf : 0.1f;
        }
        kCenter = (kMin + kMax) * 0.5f;
        return;
    }

    float afLo[3], afHi[3];
    for (int k = 0; k < 3; k++)
    {
        akAxis[k] = kAxes.GetRow(k);
        // Ranges are measured from the mean and seeded with point 0, which is why the next loop
        // starts at 1.
        afLo[k] = afHi[k] = akAxis[k].Dot(pkPoints[0] - kMean);
    }
    for (uint32_t i = 1; i < usCount; i++)
    {
        const Point3 kD = pkPoints[i] - kMean;
        for (int k = 0; k < 3; k++)
        {
            const float fProjection = akAxis[k].Dot(kD);
            afLo[k] = fProjection < afLo[k] ? fProjection : afLo[k];
            afHi[k] = fProjection > afHi[k] ? fProjection : afHi[k];
        }
    }
    kCenter = kMean;
    for (int k = 0; k < 3; k++)
    {
        // The mean is rarely the middle of the range, so the centre is shifted along each axis.
        // Projections from -1 to 3 move it by 1 and give half-extent 2.
        kCenter += akAxis[k] * ((afLo[k] + afHi[k]) * 0.5f);
        afExtent[k] = (afHi[k] - afLo[k]) * 0.5f;
    }
}
