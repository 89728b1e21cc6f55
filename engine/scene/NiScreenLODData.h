#pragma once
// Levels by the share of the view the node's bound covers: N proportions in
// decreasing order give N + 1 levels.
#include <cstdint>

#include "engine/scene/NiBound.h"
#include "engine/scene/NiLODData.h"

class NiScreenLODData : public NiLODData
{
    NI_DECLARE_CLASS()
public:
    NiScreenLODData() = default;
    ~NiScreenLODData() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    int32_t GetLODLevel(const NiCamera* pkCamera, NiLODNode* pkNode) const override;
    // A zero bound is first taken from the children and kept in node space.
    void UpdateWorldData(NiLODNode* pkNode) override;
    NiLODData* Duplicate() const override;
    int32_t GetLODIndex(int32_t iLevel) const override;

    void SetProportions(uint32_t uiCount, const float* pfProportions);
    uint32_t GetProportionCount() const { return m_uiProportionCount; }
    float GetProportion(uint32_t uiIndex) const { return m_pfProportions[uiIndex]; }
    const SphereBound& GetBound() const { return m_kBound; }
    void SetBound(const SphereBound& kBound) { m_kBound = kBound; }
    const SphereBound& GetWorldBound() const { return m_kWorldBound; }

private:
    SphereBound m_kBound;
    SphereBound m_kWorldBound;
    uint32_t m_uiProportionCount = 0;
    float* m_pfProportions = nullptr;
};

using NiScreenLODDataPtr = RefPtr<NiScreenLODData>;
