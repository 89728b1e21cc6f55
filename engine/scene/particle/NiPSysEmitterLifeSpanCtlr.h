/*
 * Points the shared emitter float controller template at the m_fLifeSpan parameter by member
 * pointer, leaving the constructors and the debug dump to this class.
 */
#pragma once
// Animates the life span of an emitter.
#include "engine/scene/particle/NiPSysEmitterFloatCtlr.h"

class NiPSysEmitterLifeSpanCtlr : public NiTPSysEmitterFloatCtlr<NiPSysEmitterLifeSpanCtlr, &NiPSysEmitter::Parameters::m_fLifeSpan>
{
    NI_DECLARE_CLASS()
public:
    NiPSysEmitterLifeSpanCtlr() = default;
    explicit NiPSysEmitterLifeSpanCtlr(const char* pcModifierName) : NiTPSysEmitterFloatCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
