/*
 * Ties the initial radius controller to its class and loader registration macros, and ends its
 * debug dump with its own class header after the NiPSysModifierFloatCtlr lines.
 */
#include "engine/scene/particle/NiPSysEmitterInitialRadiusCtlr.h"

#include "engine/scene/particle/NiParticle.h"

NI_IMPLEMENT_CLASS(NiPSysEmitterInitialRadiusCtlr, NiPSysModifierFloatCtlr)

void NiPSysEmitterInitialRadiusCtlr::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifierFloatCtlr::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysEmitterInitialRadiusCtlr"));
}

NI_REGISTER_PARTICLE_LOADER("NiPSysEmitterInitialRadiusCtlr", NiPSysEmitterInitialRadiusCtlr)
