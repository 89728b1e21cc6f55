/*
 * Selects m_fSpeed as the parameter that the shared emitter float controller template works on,
 * and adds constructors and a debug dump.
 */
#pragma once
// Animates the speed of an emitter.
#include "engine/scene/particle/NiPSysEmitterFloatCtlr.h"

class NiPSysEmitterSpeedCtlr : public NiTPSysEmitterFloatCtlr<NiPSysEmitterSpeedCtlr, &NiPSysEmitter::Parameters::m_fSpeed>
{
    NI_DECLARE_CLASS()
public:
    NiPSysEmitterSpeedCtlr() = default;
    explicit NiPSysEmitterSpeedCtlr(const char* pcModifierName) : NiTPSysEmitterFloatCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
