/*
 * Ties a float controller to the air field's friction getter and setter as template arguments, so
 * changing either accessor's signature breaks the build here. The class itself adds just
 * constructors and a debug dump.
 */
#pragma once
// Animates the air friction of an air field, kept within [0, 1].
#include "engine/scene/particle/NiPSysAirFieldModifier.h"
#include "engine/scene/particle/NiPSysModifierAccessCtlr.h"

class NiPSysAirFieldAirFrictionCtlr
    : public NiTPSysModifierAccessCtlr<NiPSysAirFieldAirFrictionCtlr, NiPSysAirFieldModifier,
                                       &NiPSysAirFieldModifier::GetAirFriction, &NiPSysAirFieldModifier::SetAirFriction, true>
{
    NI_DECLARE_CLASS()
public:
    NiPSysAirFieldAirFrictionCtlr() = default;
    explicit NiPSysAirFieldAirFrictionCtlr(const char* pcModifierName) : NiTPSysModifierAccessCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
