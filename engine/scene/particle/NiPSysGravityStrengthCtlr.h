/*
 * Hands the modifier access template the strength getter and setter of NiPSysGravityModifier;
 * Update rereads the strength on each call, so an animated value needs no further notification.
 */
#pragma once
// Animates the strength of a gravity modifier.
#include "engine/scene/particle/NiPSysGravityModifier.h"
#include "engine/scene/particle/NiPSysModifierAccessCtlr.h"

class NiPSysGravityStrengthCtlr
    : public NiTPSysModifierAccessCtlr<NiPSysGravityStrengthCtlr, NiPSysGravityModifier,
                                       &NiPSysGravityModifier::GetStrength, &NiPSysGravityModifier::SetStrength>
{
    NI_DECLARE_CLASS()
public:
    NiPSysGravityStrengthCtlr() = default;
    explicit NiPSysGravityStrengthCtlr(const char* pcModifierName) : NiTPSysModifierAccessCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
