/*
 * Selects m_fPlanarAngle as the parameter that the shared emitter float controller template works
 * on, and adds constructors and a debug dump to it.
 */
#pragma once
// Animates the planar angle of an emitter.
#include "engine/scene/particle/NiPSysEmitterFloatCtlr.h"

class NiPSysEmitterPlanarAngleCtlr : public NiTPSysEmitterFloatCtlr<NiPSysEmitterPlanarAngleCtlr, &NiPSysEmitter::Parameters::m_fPlanarAngle>
{
    NI_DECLARE_CLASS()
public:
    NiPSysEmitterPlanarAngleCtlr() = default;
    explicit NiPSysEmitterPlanarAngleCtlr(const char* pcModifierName) : NiTPSysEmitterFloatCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
