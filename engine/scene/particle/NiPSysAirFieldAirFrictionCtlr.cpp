/*
 * Registers the air-friction controller with NiPSysModifierFloatCtlr as its base, passing over the
 * access template between them, and labels its debug dump.
 */
#include "engine/scene/particle/NiPSysAirFieldAirFrictionCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysAirFieldAirFrictionCtlr, NiPSysModifierFloatCtlr)

void NiPSysAirFieldAirFrictionCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysAirFieldAirFrictionCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysAirFieldAirFrictionCtlr", NiPSysAirFieldAirFrictionCtlr)
