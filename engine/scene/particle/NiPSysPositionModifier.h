#pragma once
// Moves every particle by its velocity over the time since its last update;
// the particles added earlier in the update become live here.
#include "engine/scene/particle/NiPSysModifier.h"

class NiPSysPositionModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    NiPSysPositionModifier();
    NiPSysPositionModifier(const char* pcName);

    NiObject* CreateClone(NiCloneContext& context) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime, NiPSysData* pkData) override;
};
