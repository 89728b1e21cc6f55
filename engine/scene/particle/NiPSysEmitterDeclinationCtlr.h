/*
 * Binds the shared controller template to m_fDeclination; cloning, reading and writing come from
 * the template, and only the debug text is added here.
 */
#pragma once
// Animates the declination of an emitter.
#include "engine/scene/particle/NiPSysEmitterFloatCtlr.h"

class NiPSysEmitterDeclinationCtlr : public NiTPSysEmitterFloatCtlr<NiPSysEmitterDeclinationCtlr, &NiPSysEmitter::Parameters::m_fDeclination>
{
    NI_DECLARE_CLASS()
public:
    NiPSysEmitterDeclinationCtlr() = default;
    explicit NiPSysEmitterDeclinationCtlr(const char* pcModifierName) : NiTPSysEmitterFloatCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
