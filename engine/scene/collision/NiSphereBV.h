#pragma once
// Sphere volume (kind 0) and its moving tests against spheres and triangles.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/collision/NiBoundingVolume.h"

class SphereBV : public BoundingVolume
{
public:
    SphereBV() : BoundingVolume(SPHERE_BV) {}
    SphereBV(const Point3& kCenter, float fRadius) : BoundingVolume(SPHERE_BV), m_kCenter(kCenter), m_fRadius(fRadius)
    {
    }

    void LoadFromStream(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) const override;
    void UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform) override;
    BoundingVolume* Create() const override { return new SphereBV; }
    BoundingVolume* Clone() const override { return new SphereBV(m_kCenter, m_fRadius); }
    void Copy(const BoundingVolume& kOther) override;
    bool IsEqual(const BoundingVolume& kOther) const override;
    // The kind line, then "     center = (x,y,z)" and "     radius = r" with
    // the radius cut to two decimals.
    void AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const override;

    // The creation-table entry of kind 0.
    static BoundingVolume* CreateFromStream(NiSceneStream& kStream);

    Point3 m_kCenter;
    float m_fRadius = 1.0f;
};

// Touching counts as contact. The finds write the time of first contact in
// [0, fT] (0 when already overlapping), a contact point and, when asked, the
// unit normals of A and B (B's the negation of A's).
bool TestSphereSphere(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                      const Point3& kVB);
bool FindSphereSphere(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                      const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals, Point3& kNormalA,
                      Point3& kNormalB);
bool TestSphereTriangle(float fT, const BoundingVolume& kSphere, const Point3& kVS, const Point3& kV0,
                        const Point3& kV1, const Point3& kV2, const Point3& kVT);
// The triangle normal is (V1 - V0) x (V2 - V0) normalised, the sphere's its
// negation, whichever side the sphere comes from.
bool FindSphereTriangle(float fT, const BoundingVolume& kSphere, const Point3& kVS, const Point3& kV0,
                        const Point3& kV1, const Point3& kV2, const Point3& kVT, float& fTime, Point3& kPoint,
                        bool bCalcNormals, Point3& kNormalS, Point3& kNormalT);
