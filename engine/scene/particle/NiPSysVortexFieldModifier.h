#pragma once
// A field that drives particles around an axis through the field object;
// particles on the axis feel nothing.
#include "engine/scene/NiPoint3.h"
#include "engine/scene/particle/NiPSysFieldModifier.h"

class NiPSysVortexFieldModifier : public NiPSysFieldModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysVortexFieldModifier();

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;

    // The unit direction of travel around axis x (unit) through Q at p; zero
    // on the axis.
    static Point3 VortexTangent(const Point3& p, const Point3& Q, const Point3& x);

    const Point3& GetDirection() const { return m_kDirection; }
    void SetDirection(const Point3& kDirection) { m_kDirection = kDirection; }

private:
    Point3 m_kDirection = Point3(0.0f, 0.0f, 0.0f);
};
