#pragma once
// A rectangle that particles bounce off or slide along: width by height
// around the collider object's origin, spanned by two axes of its space (the
// system's space without an object).
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/particle/NiPSysCollider.h"

class NiAVObject;

class NiPSysPlanarCollider : public NiPSysCollider
{
    NI_DECLARE_CLASS()
public:
    NiPSysPlanarCollider();

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    void PostLinkFromStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    NiPSysCollider* TestCollision(float fStartTime, float& fEndTime, NiPSysData* pkData, uint16_t usIndex) override;
    void ResolveCollision(float fTime, NiPSysData* pkData, uint16_t usIndex) override;
    void UpdateTransforms() override;
    // This plane's own test of the path from p at velocity v over [start,
    // end]: on a hit end, the collision time and point become the hit's.
    // bFinal is set for a particle lying on the plane inside the rectangle,
    // a hit at the start that ends the chain.
    bool TestPath(float fStartTime, float& fEndTime, const Point3& p, const Point3& v, bool& bFinal);

    NiAVObject* GetColliderObj() const { return m_pkColliderObj; }
    void SetColliderObj(NiAVObject* pkObject) { m_pkColliderObj = pkObject; }
    float GetWidth() const { return m_fWidth; }
    void SetWidth(float f) { m_fWidth = f; }
    float GetHeight() const { return m_fHeight; }
    void SetHeight(float f) { m_fHeight = f; }
    const Point3& GetXAxis() const { return m_kXAxis; }
    void SetXAxis(const Point3& k) { m_kXAxis = k; }
    const Point3& GetYAxis() const { return m_kYAxis; }
    void SetYAxis(const Point3& k) { m_kYAxis = k; }
    const Point3& GetPlaneNormal() const { return m_kNormal; }
    float GetPlaneDistance() const { return m_fPlaneDistance; }

private:
    bool Inside(const Point3& x) const;

    NiAVObject* m_pkColliderObj = nullptr;   // not held
    float m_fWidth = 1.0f;
    float m_fHeight = 1.0f;
    Point3 m_kXAxis = Point3(1.0f, 0.0f, 0.0f);
    Point3 m_kYAxis = Point3(0.0f, 1.0f, 0.0f);

    // In the system's space, from the last computation.
    float m_fHalfWidthSqr = 0.0f;
    float m_fHalfHeightSqr = 0.0f;
    Point3 m_kNormal = Point3(0.0f, 0.0f, 0.0f);
    float m_fPlaneDistance = 0.0f;
    Point3 m_kOrigin = Point3(0.0f, 0.0f, 0.0f);
    Matrix3 m_kRotation;
    Point3 m_kRotatedX = Point3(1.0f, 0.0f, 0.0f);
    Point3 m_kRotatedY = Point3(0.0f, 1.0f, 0.0f);
    Transform m_kLastColliderWorld;
    Transform m_kLastSystemWorld;
};
