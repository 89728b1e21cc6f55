#pragma once
// The base of the old controllers that read float keys directly (not through
// an interpolator): the float data and the key search's cursor.
#include <cstdint>

#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiFloatData.h"

class NiFloatController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    NiFloatController() = default;
    ~NiFloatController() override;

    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& kContext) override;

    NiFloatData* GetFloatData() const { return m_spFloatData; }
    void SetFloatData(NiFloatData* pkData)
    {
        m_spFloatData = pkData;
        m_uiLastIdx = 0;
    }

protected:
    void CopyMembers(NiFloatController* pkDest, NiCloneContext& kContext);
    // The keys' value at the last controller time; 0 without keys.
    float KeyValue();

    uint32_t m_uiLastIdx = 0;
    RefPtr<NiFloatData> m_spFloatData;
};

// The float keys at a time, searching from a cursor; 0 without keys.
float FloatDataValue(const NiFloatData* pkData, float fTime, uint32_t& uiCursor);
