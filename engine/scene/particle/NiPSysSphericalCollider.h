#pragma once
// A sphere around the collider object's origin (the system's world origin
// without an object) that particles bounce off from outside or inside.
#include "engine/scene/NiTransform.h"
#include "engine/scene/particle/NiPSysCollider.h"

class NiAVObject;

class NiPSysSphericalCollider : public NiPSysCollider
{
    NI_DECLARE_CLASS()
public:
    NiPSysSphericalCollider();
    // A radius below 0 keeps 1.
    NiPSysSphericalCollider(float fBounce, bool bSpawnOnCollide, bool bDieOnCollide,
                            NiPSysSpawnModifier* pkSpawnModifier, NiAVObject* pkColliderObj, float fRadius);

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
    // This sphere's own test of the path from p at velocity v over [start,
    // end]: on a hit end, the collision time and point become the hit's.
    bool TestPath(float fStartTime, float& fEndTime, const Point3& p, const Point3& v);

    NiAVObject* GetColliderObj() const { return m_pkColliderObj; }
    void SetColliderObj(NiAVObject* pkObject) { m_pkColliderObj = pkObject; }
    float GetRadius() const { return m_fRadius; }
    void SetRadius(float f) { m_fRadius = f; }
    float GetScaledRadius() const { return m_fScaledRadius; }
    const Point3& GetCentre() const { return m_kCentre; }

private:
    NiAVObject* m_pkColliderObj = nullptr;   // not held
    float m_fRadius = 1.0f;

    // In the system's space, from the last computation.
    float m_fScaledRadius = 0.0f;
    float m_fScaledRadiusSqr = 0.0f;
    Point3 m_kCentre = Point3(0.0f, 0.0f, 0.0f);
    Transform m_kLastColliderWorld;
    Transform m_kLastSystemWorld;
};
