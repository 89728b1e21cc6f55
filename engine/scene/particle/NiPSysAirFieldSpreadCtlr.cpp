/*
 * Registers the spread controller with NiPSysModifierFloatCtlr as its base, passing over the
 * access template between them, and labels its debug dump.
 */
#include "engine/scene/particle/NiPSysAirFieldSpreadCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysAirFieldSpreadCtlr, NiPSysModifierFloatCtlr)

void NiPSysAirFieldSpreadCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysAirFieldSpreadCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysAirFieldSpreadCtlr", NiPSysAirFieldSpreadCtlr)
