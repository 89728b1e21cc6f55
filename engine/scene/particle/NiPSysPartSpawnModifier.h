#pragma once
// Makes every live particle shed children continuously at a rate per second
// (trails), through a spawn modifier.
#include <cstdint>

#include "engine/scene/particle/NiPSysModifier.h"

class NiPSysSpawnModifier;

// The parent whose children are being initialised, or 0xFFFF: carried from
// the update to InitializeNewParticle (single-threaded use).
extern uint16_t CurrentSpawnParent;

class NiPSysPartSpawnModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t { NO_PARENT = 0xFFFF };

    NiPSysPartSpawnModifier();
    NiPSysPartSpawnModifier(const char* pcName, NiPSysSpawnModifier* pkSpawnModifier, float fParticlesPerSecond);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void Update(float fTime, NiPSysData* pkData) override;
    // A child's normal: the part of its velocity across its parent's.
    void InitializeNewParticle(NiPSysData* pkData, uint16_t usIndex) override;
    void ResetModifier() override;

    NiPSysSpawnModifier* GetSpawnModifier() const { return m_pkSpawnModifier; }
    void SetSpawnModifier(NiPSysSpawnModifier* pkModifier) { m_pkSpawnModifier = pkModifier; }
    float GetParticlesPerSecond() const { return m_fParticlesPerSecond; }
    void SetParticlesPerSecond(float f) { m_fParticlesPerSecond = f; }
    float GetLastSpawnTime() const { return m_fLastSpawnTime; }

private:
    NiPSysSpawnModifier* m_pkSpawnModifier = nullptr;   // not held
    float m_fParticlesPerSecond = 0.0f;
    float m_fLastSpawnTime;
};
