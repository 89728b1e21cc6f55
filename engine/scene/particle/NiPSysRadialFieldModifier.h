#pragma once
// A field that pushes particles away from the field object in proportion to
// their distance, weakened by the attenuation and the radial type.
#include "engine/scene/particle/NiPSysFieldModifier.h"

class NiPSysRadialFieldModifier : public NiPSysFieldModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysRadialFieldModifier();

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;

    float GetRadialType() const { return m_fRadialType; }
    void SetRadialType(float f) { m_fRadialType = f; }

private:
    float m_fRadialType = 0.0f;
};
