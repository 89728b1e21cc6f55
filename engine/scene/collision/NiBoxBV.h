#pragma once
// Oriented box volume (kind 1): a centre, three axes (unit and orthogonal by
// convention, never enforced) and a half-extent along each.
#include <cstdint>

#include "engine/scene/NiPoint3.h"
#include "engine/scene/collision/NiBoundingVolume.h"

class BoxBV : public BoundingVolume
{
public:
    // Centre (0, 0, 0), identity axes, extents (1, 1, 1).
    BoxBV();
    // Identity axes.
    BoxBV(const Point3& kCenter, const float afExtent[3]);

    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) const override;
    // Axes are rotated, not renormalised; centre and extents scale.
    void UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform) override;
    BoundingVolume* Create() const override { return new BoxBV; }
    BoundingVolume* Clone() const override;
    void Copy(const BoundingVolume& kOther) override;
    bool IsEqual(const BoundingVolume& kOther) const override;
    void AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const override;

    // Centre, then each axis with its extent; stops at the first difference.
    bool EqualsBox(const BoxBV& kOther) const;

    // The creation-table entry of kind 1.
    static BoundingVolume* CreateFromStream(NiSceneStream& kStream);
    // The point-set hook: none for no points, else a new fitted box.
    static BoundingVolume* FromPoints(uint16_t usCount, const Point3* pkPoints);

    Point3 m_kCenter;
    Point3 m_akAxis[3];
    float m_afExtent[3];
};

// Fits a box to usCount >= 1 points. Points flat along x, y or z get the
// identity axes and half-extents of at least 0.1; otherwise the axes are the
// eigenvectors of the scatter matrix (not divided by the count) and the box
// is the tight one along them.
void FitBoxToPoints(uint16_t usCount, const Point3* pkPoints, Point3& kCenter, Point3 akAxis[3],
                    float afExtent[3]);
