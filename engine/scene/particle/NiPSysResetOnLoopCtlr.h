#pragma once
// Asks its particle system to drop every particle whenever the controller's
// looping time wraps around.
#include "engine/scene/NiTimeController.h"

class NiPSysResetOnLoopCtlr : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    NiPSysResetOnLoopCtlr() = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    bool AcceptsTarget(NiObjectNET* pTarget) const override;

private:
    float m_fLastScaledTime = -FLT_MAX;    // -FLT_MAX: no update yet
};
