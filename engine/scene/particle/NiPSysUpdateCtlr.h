#pragma once
// Drives the particle simulation of its system with the controller's time.
// It keeps itself last in the system's controller chain, so the modifier and
// emitter controllers have set their values before the step runs.
#include "engine/scene/NiTimeController.h"

class NiPSysUpdateCtlr : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    // Key range [0, 0]: the update opens it only for its own time mapping.
    NiPSysUpdateCtlr();

    NiObject* CreateClone(NiCloneContext& context) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Clamped, over an unbounded key range, then one particle step.
    void Update(float fTime) override;
    void SetTarget(NiObjectNET* pTarget) override;
    bool AcceptsTarget(NiObjectNET* pTarget) const override;
};

using NiPSysUpdateCtlrPtr = RefPtr<NiPSysUpdateCtlr>;
