#pragma once
// Sets each particle's colour from a colour curve over its normalised age
// (age / life span), held at the curve's first and last key times.
#include "engine/scene/particle/NiPSysModifier.h"

class NiColorData;

class NiPSysColorModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysColorModifier();
    NiPSysColorModifier(const char* pcName, NiColorData* pkColorData);
    ~NiPSysColorModifier() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;

    // Caches the first and last key times (0 without keys).
    void SetColorData(NiColorData* pkColorData);
    NiColorData* GetColorData() const { return m_spColorData; }
    float GetFirstKeyTime() const { return m_fLoKeyTime; }
    float GetLastKeyTime() const { return m_fHiKeyTime; }

private:
    RefPtr<NiColorData> m_spColorData;
    float m_fLoKeyTime = 0.0f;
    float m_fHiKeyTime = 0.0f;
};
