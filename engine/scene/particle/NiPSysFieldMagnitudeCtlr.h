/*
 * Hands the modifier access template the magnitude getter and setter of NiPSysFieldModifier; a
 * field whose magnitude is set to exactly zero stops acting, since Acts then returns false.
 */
#pragma once
// Animates the magnitude of a field.
#include "engine/scene/particle/NiPSysFieldModifier.h"
#include "engine/scene/particle/NiPSysModifierAccessCtlr.h"

class NiPSysFieldMagnitudeCtlr
    : public NiTPSysModifierAccessCtlr<NiPSysFieldMagnitudeCtlr, NiPSysFieldModifier,
                                       &NiPSysFieldModifier::GetMagnitude, &NiPSysFieldModifier::SetMagnitude>
{
    NI_DECLARE_CLASS()
public:
    NiPSysFieldMagnitudeCtlr() = default;
    explicit NiPSysFieldMagnitudeCtlr(const char* pcModifierName) : NiTPSysModifierAccessCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
