#pragma once
// Levels by depth ranges: the depth of the centre along the camera's view
// direction, scaled by the camera's LOD adjust, picks the first range
// [near, far) that holds it.
#include <cstdint>

#include "engine/scene/NiLODData.h"
#include "engine/scene/NiPoint3.h"

class NiRangeLODData : public NiLODData
{
    NI_DECLARE_CLASS()
public:
    struct Range
    {
        float m_fNear;
        float m_fFar;
        float m_fWorldNear;
        float m_fWorldFar;
    };

    NiRangeLODData() = default;
    ~NiRangeLODData() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    int32_t GetLODLevel(const NiCamera* pkCamera, NiLODNode* pkNode) const override;
    void UpdateWorldData(NiLODNode* pkNode) override;
    NiLODData* Duplicate() const override;
    int32_t GetLODIndex(int32_t iLevel) const override;

    // The centre and count x {near, far}, as scene files hold them.
    void LoadRanges(NiSceneStream& stream);

    void SetRanges(uint32_t uiCount, const float* pfNearFar);
    uint32_t GetRangeCount() const { return m_uiRangeCount; }
    const Range& GetRange(uint32_t uiIndex) const { return m_pkRanges[uiIndex]; }
    const Point3& GetCenter() const { return m_kCenter; }
    void SetCenter(const Point3& kCenter) { m_kCenter = kCenter; }
    const Point3& GetWorldCenter() const { return m_kWorldCenter; }

private:
    void Resize(uint32_t uiCount);

    Point3 m_kCenter;
    Point3 m_kWorldCenter;
    uint32_t m_uiRangeCount = 0;
    Range* m_pkRanges = nullptr;
};

using NiRangeLODDataPtr = RefPtr<NiRangeLODData>;
