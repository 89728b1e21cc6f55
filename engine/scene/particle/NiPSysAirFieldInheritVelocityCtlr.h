/*
 * Ties a float controller to the air field's inherited-velocity getter and setter as template
 * arguments, so renaming or retyping either accessor must be matched here. The class itself adds
 * just constructors and a debug dump.
 */
#pragma once
// Animates the inherited velocity of an air field, kept within [0, 1].
#include "engine/scene/particle/NiPSysAirFieldModifier.h"
#include "engine/scene/particle/NiPSysModifierAccessCtlr.h"

class NiPSysAirFieldInheritVelocityCtlr
    : public NiTPSysModifierAccessCtlr<NiPSysAirFieldInheritVelocityCtlr, NiPSysAirFieldModifier,
                                       &NiPSysAirFieldModifier::GetInheritVelocity, &NiPSysAirFieldModifier::SetInheritVelocity, true>
{
    NI_DECLARE_CLASS()
public:
    NiPSysAirFieldInheritVelocityCtlr() = default;
    explicit NiPSysAirFieldInheritVelocityCtlr(const char* pcModifierName) : NiTPSysModifierAccessCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
