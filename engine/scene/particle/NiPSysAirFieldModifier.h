#pragma once
// Moving air: a stream along a direction (optionally turned with the field
// object), optionally carrying the field object's own motion and spreading
// in a cone from it, that pulls slower particles towards the air's velocity
// at the air-friction rate.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/particle/NiPSysFieldModifier.h"

class NiPSysAirFieldModifier : public NiPSysFieldModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysAirFieldModifier();

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;

    const Point3& GetDirection() const { return m_kDirection; }
    const Point3& GetUnitDirection() const { return m_kUnitDirection; }
    // Keeps the unit copy; a zero direction blows along +x.
    void SetDirection(const Point3& kDirection);
    float GetAirFriction() const { return m_fAirFriction; }
    void SetAirFriction(float f) { m_fAirFriction = f; }
    float GetInheritVelocity() const { return m_fInheritVelocity; }
    void SetInheritVelocity(float f) { m_fInheritVelocity = f; }
    bool GetInheritRotation() const { return m_bInheritRotation; }
    void SetInheritRotation(bool b) { m_bInheritRotation = b; }
    bool GetComponentOnly() const { return m_bComponentOnly; }
    void SetComponentOnly(bool b) { m_bComponentOnly = b; }
    bool GetEnableSpread() const { return m_bEnableSpread; }
    void SetEnableSpread(bool b) { m_bEnableSpread = b; }
    // A fraction of a right angle, 0 to 1.
    float GetSpread() const { return m_fSpread; }
    void SetSpread(float f) { m_fSpread = f; }

private:
    void UpdateFull(float fTime, NiPSysData* pkData, const Point3& Q, const Point3& d);

    // The field's position and time at the previous update, for its own
    // velocity by finite difference; none at first.
    Point3 m_kLastFieldPosition = Point3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    float m_fLastUpdateTime = 3.4028235e38f;
    Point3 m_kDirection = Point3(-1.0f, 0.0f, 0.0f);
    Point3 m_kUnitDirection = Point3(-1.0f, 0.0f, 0.0f);
    float m_fAirFriction = 0.0f;
    float m_fInheritVelocity = 0.0f;
    bool m_bInheritRotation = false;
    bool m_bComponentOnly = false;
    bool m_bEnableSpread = false;
    float m_fSpread = 0.0f;
};
