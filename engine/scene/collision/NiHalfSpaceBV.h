#pragma once
// Half-space volume (kind 5): the solid normal . x >= constant, on the side
// the normal points into. The centre only places the volume's display.
#include "engine/scene/NiPlane.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/collision/NiBoundingVolume.h"

class HalfSpaceBV : public BoundingVolume
{
public:
    // Normal (0, 1, 0), constant 0, centre (0, 0, 0).
    HalfSpaceBV();

    // The plane is kept as stored, without normalising.
    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) const override;
    // Rotates the normal and moves the constant; the centre stays.
    void UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform) override;
    BoundingVolume* Create() const override { return new HalfSpaceBV; }
    BoundingVolume* Clone() const override;
    // The plane only, normalised; the centre stays.
    void Copy(const BoundingVolume& kOther) override;
    bool IsEqual(const BoundingVolume& kOther) const override;
    void AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const override;

    // Stores the normal normalised and the constant divided by the normal's
    // former length. A zero normal is kept as zero (the constant unchanged):
    // such a half-space meets nothing.
    void SetPlane(const Plane& kPlane);
    const Plane& GetPlane() const { return m_kPlane; }
    bool IsEmpty() const { return m_kPlane.m_kNormal == Point3::ZERO; }

    // The creation-table entry of kind 5.
    static BoundingVolume* CreateFromStream(NiSceneStream& kStream);

    Plane m_kPlane;
    Point3 m_kCenter;
};

// The half-space is always the first party. Touching counts as contact; a
// half-space with a zero normal meets nothing. The finds give A's normal as
// -n; B's is n except where noted (the box's is the offset from its start
// centre to the contact point, not unit length).
bool TestHalfSpaceSphere(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                         const Point3& kVB);
bool FindHalfSpaceSphere(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                         const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                         Point3& kNormalB);
bool TestHalfSpaceBox(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                      const Point3& kVB);
bool FindHalfSpaceBox(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                      const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                      Point3& kNormalB);
bool TestHalfSpaceCapsule(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                          const Point3& kVB);
bool FindHalfSpaceCapsule(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                          const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                          Point3& kNormalB);
// Normals that are not opposite: overlapping half-spaces give -n and -m.
bool TestHalfSpaces(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB);
bool FindHalfSpaces(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                    const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                    Point3& kNormalB);
bool TestHalfSpaceTriangle(float fT, const BoundingVolume& kA, const Point3& kVA, const Point3& kV0,
                           const Point3& kV1, const Point3& kV2, const Point3& kVT);
bool FindHalfSpaceTriangle(float fT, const BoundingVolume& kA, const Point3& kVA, const Point3& kV0,
                           const Point3& kV1, const Point3& kV2, const Point3& kVT, float& fTime, Point3& kPoint,
                           bool bCalcNormals, Point3& kNormalA, Point3& kNormalT);
