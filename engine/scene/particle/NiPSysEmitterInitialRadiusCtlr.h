/*
 * Binds the shared emitter float controller template to the m_fInitialRadius parameter through a
 * member pointer, so the class adds just its constructors and debug dump.
 */
#pragma once
// Animates the initial radius of an emitter.
#include "engine/scene/particle/NiPSysEmitterFloatCtlr.h"

class NiPSysEmitterInitialRadiusCtlr : public NiTPSysEmitterFloatCtlr<NiPSysEmitterInitialRadiusCtlr, &NiPSysEmitter::Parameters::m_fInitialRadius>
{
    NI_DECLARE_CLASS()
public:
    NiPSysEmitterInitialRadiusCtlr() = default;
    explicit NiPSysEmitterInitialRadiusCtlr(const char* pcModifierName) : NiTPSysEmitterFloatCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
