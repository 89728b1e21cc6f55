/*
 * Hands the modifier access template the attenuation getter and setter of NiPSysFieldModifier, the
 * base of the fields, so one controller class fits the fields derived from it.
 */
#pragma once
// Animates the attenuation of a field.
#include "engine/scene/particle/NiPSysFieldModifier.h"
#include "engine/scene/particle/NiPSysModifierAccessCtlr.h"

class NiPSysFieldAttenuationCtlr
    : public NiTPSysModifierAccessCtlr<NiPSysFieldAttenuationCtlr, NiPSysFieldModifier,
                                       &NiPSysFieldModifier::GetAttenuation, &NiPSysFieldModifier::SetAttenuation>
{
    NI_DECLARE_CLASS()
public:
    NiPSysFieldAttenuationCtlr() = default;
    explicit NiPSysFieldAttenuationCtlr(const char* pcModifierName) : NiTPSysModifierAccessCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
