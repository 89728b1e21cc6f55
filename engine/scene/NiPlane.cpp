#include "engine/scene/NiPlane.h"

#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQString.h"

void Plane::FromPoints(const Point3& kP0, const Point3& kP1, const Point3& kP2)
{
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
