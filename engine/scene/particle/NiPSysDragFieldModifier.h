#pragma once
// A field that slows particles, either in every direction or by the share of
// their motion along a direction of the field object.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/particle/NiPSysFieldModifier.h"

class NiPSysDragFieldModifier : public NiPSysFieldModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysDragFieldModifier();

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;

    bool GetUseDirection() const { return m_bUseDirection; }
    void SetUseDirection(bool b) { m_bUseDirection = b; }
    const Point3& GetDirection() const { return m_kDirection; }
    void SetDirection(const Point3& kDirection) { m_kDirection = kDirection; }

private:
    bool m_bUseDirection = false;
    Point3 m_kDirection = Point3(0.0f, 0.0f, 0.0f);
};
