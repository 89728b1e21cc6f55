#pragma once
// Writes the scene time into its geometry's float extra datum
// "SGE_UpdateTime", which effect parameters read. Its key range is the whole
// time line, so the time is never folded.
#include "engine/renderer/NiD3DController.h"
#include "library/foundation/CQSID.h"

class NiFloatExtraData;

class NiD3DTimeSyncController : public NiD3DController
{
    NI_DECLARE_CLASS()
public:
    NiD3DTimeSyncController();
    ~NiD3DTimeSyncController() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void Update(float fTime) override;
    // Finds the target's datum, or gives the target a new one with value 0.
    void SetTarget(NiObjectNET* pTarget) override;
    // Geometry only.
    bool AcceptsTarget(NiObjectNET* pTarget) const override;

    NiFloatExtraData* GetTimeData() const;
    // The name of the datum ("SGE_UpdateTime").
    static CQSID GetTimeDataName();

private:
    RefPtr<NiFloatExtraData> m_spTimeData;
};
