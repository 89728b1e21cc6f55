#pragma once
// A field that pulls particles along a direction of the field object,
// weakening with distance by the attenuation.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/particle/NiPSysFieldModifier.h"

class NiPSysGravityFieldModifier : public NiPSysFieldModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysGravityFieldModifier();

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;

    const Point3& GetDirection() const { return m_kDirection; }
    // Keeps the unit copy beside it.
    void SetDirection(const Point3& kDirection);

private:
    Point3 m_kDirection = Point3(0.0f, -1.0f, 0.0f);
    Point3 m_kUnitDirection = Point3(0.0f, -1.0f, 0.0f);
};
