/*
 * Ties a float controller to the air field's spread getter and setter as template arguments, so
 * changing either accessor's signature breaks the build here. The class itself adds just
 * constructors and a debug dump.
 */
#pragma once
// Animates the spread of an air field, kept within [0, 1].
#include "engine/scene/particle/NiPSysAirFieldModifier.h"
#include "engine/scene/particle/NiPSysModifierAccessCtlr.h"

class NiPSysAirFieldSpreadCtlr
    : public NiTPSysModifierAccessCtlr<NiPSysAirFieldSpreadCtlr, NiPSysAirFieldModifier,
                                       &NiPSysAirFieldModifier::GetSpread, &NiPSysAirFieldModifier::SetSpread, true>
{
    NI_DECLARE_CLASS()
public:
    NiPSysAirFieldSpreadCtlr() = default;
    explicit NiPSysAirFieldSpreadCtlr(const char* pcModifierName) : NiTPSysModifierAccessCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
