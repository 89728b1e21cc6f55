/*
 * Builds, copies, transforms and streams capsules. Set and LoadFromStream both end in
 * ComputeSegment, so the core segment agrees with the centre, axis, extent and radius after each
 * change. The loader must read fields in the order the saver writes them.
 */
#include "engine/scene/collision/NiCapsuleBV.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTransform.h"

// Extent equals radius here, so the core segment is a single point and the capsule starts out as a
// sphere.
CapsuleBV::CapsuleBV() : CapsuleBV(1.0f, 1.0f, Point3::ZERO, Point3::UNIT_X)
{
}

CapsuleBV::CapsuleBV(float fRadius, float fExtent, const Point3& kCenter, const Point3& kAxis)
    : BoundingVolume(CAPSULE_BV)
{
    Set(fRadius, fExtent, kCenter, kAxis);
}

void CapsuleBV::Set(float fRadius, float fExtent, const Point3& kCenter, const Point3& kAxis)
{
    m_fRadius = fRadius;
    m_fExtent = fExtent;
    m_kCenter = kCenter;
    m_kAxis = kAxis;
    ComputeSegment();
}

void CapsuleBV::ComputeSegment()
{
    // The extent runs from the centre to the tip, cap included. Extent 3 and radius 1 give a half
    // length of 2 and, with a unit axis, a segment of length 4. The axis is not normalised, so its
    // length scales the segment.
    const float fHalf = m_fExtent - m_fRadius;
    m_kSegment.m_kOrigin = m_kCenter - m_kAxis * fHalf;
    m_kSegment.m_kDirection = m_kAxis * (2.0f * fHalf);
}

void CapsuleBV::LoadFromStream(NiSceneStream& kStream)
{
    // The base part written by SaveToStream is not read here, so the stream must already stand at
    // the centre.
    ReadPoint(kStream, m_kCenter);
    ReadPoint(kStream, m_kAxis);
    kStream.ReadFloat(m_fExtent);
    kStream.ReadFloat(m_fRadius);
    ComputeSegment();
}

void CapsuleBV::SaveToStream(NiSceneStream& kStream) const
{
    BoundingVolume::SaveToStream(kStream);
    WritePoint(kStream, m_kCenter);
    WritePoint(kStream, m_kAxis);
    kStream.WriteFloat(m_fExtent);
    kStream.WriteFloat(m_fRadius);
}

void CapsuleBV::UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform)
{
    // A model of another kind leaves this volume unchanged.
    if (kModel.GetType() != CAPSULE_BV)
        return;
    const CapsuleBV& kCapsule = static_cast<const CapsuleBV&>(kModel);
    Set(kCapsule.m_fRadius * kTransform.m_fScale, kCapsule.m_fExtent * kTransform.m_fScale,
        kTransform.TransformPoint(kCapsule.m_kCenter), kTransform.m_Rotate * kCapsule.m_kAxis);
}

BoundingVolume* CapsuleBV::Clone() const
{
    // The caller owns the new capsule; its segment is recomputed by the constructor.
    return new CapsuleBV(m_fRadius, m_fExtent, m_kCenter, m_kAxis);
}

void CapsuleBV::Copy(const BoundingVolume& kOther)
{
    if (kOther.GetType() != CAPSULE_BV)
        return;
    const CapsuleBV& kCapsule = static_cast<const CapsuleBV&>(kOther);
    Set(kCapsule.m_fRadius, kCapsule.m_fExtent, kCapsule.m_kCenter, kCapsule.m_kAxis);
}

bool CapsuleBV::IsEqual(const BoundingVolume& kOther) const
{
    if (kOther.GetType() != CAPSULE_BV)
        return false;
    const CapsuleBV& kCapsule = static_cast<const CapsuleBV&>(kOther);
    return Segment::Equals(m_kSegment, kCapsule.m_kSegment) && m_fRadius == kCapsule.m_fRadius;
}

void CapsuleBV::AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const
{
    AppendKindLine(pcName, "CAPSULE_BV", kLines);
}

BoundingVolume* CapsuleBV::CreateFromStream(NiSceneStream& kStream)
{
    CapsuleBV* pkCapsule = new CapsuleBV;
    pkCapsule->LoadFromStream(kStream);
    return pkCapsule;
}
