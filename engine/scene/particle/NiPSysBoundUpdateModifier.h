#pragma once
// Keeps the particle data's bound around the particles without visiting
// every particle every update: each update samples every m-th particle and
// merges the partial bounds of the last m updates.
#include <cstdint>

#include "engine/scene/NiBound.h"
#include "engine/scene/particle/NiPSysModifier.h"

class NiPSysBoundUpdateModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    enum : int16_t { AUTO_SKIP = -1 };

    NiPSysBoundUpdateModifier();
    NiPSysBoundUpdateModifier(const char* pcName, int16_t sUpdateSkip);
    ~NiPSysBoundUpdateModifier() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;

    // AUTO_SKIP asks for a value from the slot count at the next update.
    void SetUpdateSkip(int16_t sSkip);
    int16_t GetUpdateSkip() const { return m_sUpdateSkip; }
    uint16_t GetCurrentStep() const { return m_usCurrentStep; }

private:
    // Steps 6 to 8 of an update after step bound [current] was computed from
    // m; gives the merged bound.
    SphereBound FinishStep(uint16_t m, float fFallbackRadius);
    void UpdateMeshBound(NiPSysData* pkData, uint16_t usActive);

    int16_t m_sUpdateSkip = 0;
    uint16_t m_usCurrentStep = 0;
    SphereBound* m_pkStepBounds = nullptr;
};
