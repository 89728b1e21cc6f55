#pragma once
// Switches a modifier of any kind on and off.
#include "engine/scene/particle/NiPSysModifierBoolCtlr.h"

class NiPSysModifierActiveCtlr : public NiPSysModifierBoolCtlr
{
    NI_DECLARE_CLASS()
public:
    NiPSysModifierActiveCtlr() = default;
    explicit NiPSysModifierActiveCtlr(const char* pcModifierName) : NiPSysModifierBoolCtlr(pcModifierName) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void ReadModifierValue(bool& bValue) override;
    // Activates or deactivates only on a change, so a modifier's own
    // activation work runs once per switch.
    void WriteModifierValue(bool bValue) override;
};
