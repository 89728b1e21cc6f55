#pragma once
// Capsule volume (kind 2): a core segment swept by a sphere. The segment is
// derived from centre, axis, extent and radius and recomputed whenever they
// change; every test reads the segment and the radius.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSqrDistance.h"
#include "engine/scene/collision/NiBoundingVolume.h"

class CapsuleBV : public BoundingVolume
{
public:
    // Radius 1, extent 1, centre (0, 0, 0), axis (1, 0, 0).
    CapsuleBV();
    CapsuleBV(float fRadius, float fExtent, const Point3& kCenter, const Point3& kAxis);

    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) const override;
    // The axis is rotated but not scaled; extent and radius scale.
    void UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform) override;
    BoundingVolume* Create() const override { return new CapsuleBV; }
    BoundingVolume* Clone() const override;
    void Copy(const BoundingVolume& kOther) override;
    // Compares the derived segments and the radii, so capsules whose extent
    // equals their radius are equal whatever their axes.
    bool IsEqual(const BoundingVolume& kOther) const override;
    void AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const override;

    void Set(float fRadius, float fExtent, const Point3& kCenter, const Point3& kAxis);
    const Point3& GetCenter() const { return m_kCenter; }
    const Point3& GetAxis() const { return m_kAxis; }
    float GetExtent() const { return m_fExtent; }
    float GetRadius() const { return m_fRadius; }
    // Origin centre - (extent - radius) axis, direction 2 (extent - radius) axis.
    const Segment& GetSegment() const { return m_kSegment; }

    // The creation-table entry of kind 2.
    static BoundingVolume* CreateFromStream(NiSceneStream& kStream);

private:
    void ComputeSegment();

    Point3 m_kCenter;
    Point3 m_kAxis;
    float m_fExtent;
    Segment m_kSegment;
    float m_fRadius;
};
